// A synchronous GDI_Read through the driver's order thread to the fake
// driver, whose GDI_Read answers 0 at once, with the protocols off and the
// signal guard on and off, and a synchronous GDICOMOBJECT::Read of an
// attribute through the whole call pattern (lock, transition check, the
// order thread, the read data refreshed); beside them, as the reference, a
// bare hand-off of the same call to a second thread over two events.
// BM_OrderThreadReadAgainstFutex runs the order thread's read in turns with
// a futex ping-pong between two threads calling the same driver function,
// and prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "InterleavedRounds.h"

#include "FakeDriverControl.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "GDIInstance.h"
#include "OSLib/Handle.h"
#include "OrderThread.h"
#include "VDConnection.h"

namespace {

class CTarget : public GDIINSTANCE {
 public:
  explicit CTarget(GDIDRIVER* driver) : GDIINSTANCE(STRING("Target"), STRING("target"), eKindParameter, driver) {}
  uint32_t GetVDHandle() override { return 7; }
  VDCONNECTION* GetVDObj() override { return nullptr; }
};

void BM_OrderThreadRead(benchmark::State& state) {
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING(FAKE_DRIVER), true);
  if (driver == nullptr || driver->LoadDriver() != 0 || driver->GetExceptionTablePtr()->Init(1, 1) != 0) {
    state.SkipWithError("the fake driver does not load");
    return;
  }
  driver->EnableExceptionHandling(state.range(0) != 0);
  auto* thread = new CGDIORDERTHREAD(0, driver, 30000, driver->GetExceptionTablePtr(), &JobTable());
  thread->Start();
  {
    CTarget target(driver);
    for (auto _ : state) {
      const int16_t result = thread->GDI_Read(0, target.GetResultRef(), &target);
      benchmark::DoNotOptimize(result);
    }
  }
  delete thread;
  engine.DeleteGDIDriver(driver);
}
BENCHMARK(BM_OrderThreadRead)->ArgName("guard")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ComObjectRead(benchmark::State& state) {
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING(FAKE_DRIVER), true);
  GDIERROR error{};
  if (driver == nullptr || driver->OpenDriver(STRING(TESTDRIVER_DCD), STRING(FAKE_DRIVER), STRING("en_US"), nullptr,
                                              30000, 0, &error) != 0) {
    state.SkipWithError("the fake driver does not load");
    return;
  }
  GDIINSTANCE* opened = nullptr;
  auto* connection = driver->OpenVDConnection(100, STRING("bench"), 0, opened, &error, nullptr) == 0
                         ? static_cast<VDCONNECTION*>(opened)
                         : nullptr;
  GDIDEVICEFUNCTION* function = nullptr;
  GDICOMOBJECT* value = nullptr;
  GDIDATA* writeData = nullptr;
  GDIDATA* readData = nullptr;
  if (connection == nullptr ||
      connection->CreateGDIDeviceFunction(STRING("TestFunction"), STRING("fn"), 0, function, nullptr, &error) != 0 ||
      function->CreateGDIComObj(STRING("value"), STRING("v"), 0, value, writeData, readData, &error) != 0) {
    state.SkipWithError("no attribute to read");
    engine.DeleteGDIDriver(driver);
    return;
  }
  for (auto _ : state) {
    const int16_t result = value->Read(0, &error);
    benchmark::DoNotOptimize(result);
  }
  engine.DeleteGDIDriver(driver);
}
BENCHMARK(BM_ComObjectRead)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The reference: the same driver call handed to a worker over two events.
void BM_TwoThreadHandOff(benchmark::State& state) {
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  auto read = library != nullptr ? reinterpret_cast<PFN_GDI_Read>(dlsym(library, "GDI_Read")) : nullptr;
  if (read == nullptr) {
    state.SkipWithError("the fake driver does not load");
    return;
  }
  CFastEvent start;
  CFastEvent done;
  start.Create(nullptr, false, false, nullptr);
  done.Create(nullptr, false, false, nullptr);
  std::atomic<bool> stop{false};
  int16_t result = 0;
  std::thread worker([&] {
    EXE_ERROR error{};
    while (start.Wait() && !stop.load()) {
      result = read(7, 0, 0, nullptr, 0, &error);
      done.Set();
    }
  });
  for (auto _ : state) {
    start.Set();
    done.Wait();
    benchmark::DoNotOptimize(result);
  }
  stop.store(true);
  start.Set();
  worker.join();
  dlclose(library);
}
BENCHMARK(BM_TwoThreadHandOff)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The futex reference: the caller hands the call over by flipping one word
// and waking the worker, which makes the call, flips the word back and wakes
// the caller; each waits on the word with FUTEX_WAIT while it is not its
// turn. Nothing else: no lock, no time-out, no record of the call.
class CFutexPingPong {
 public:
  explicit CFutexPingPong(PFN_GDI_Read read) : m_Read(read), m_Worker([this] { Work(); }) {}
  ~CFutexPingPong() {
    Hand(kStop);
    m_Worker.join();
  }
  int16_t Call() {
    Hand(kWorkerTurn);
    while (m_Turn.load(std::memory_order_acquire) == kWorkerTurn) {
      Wait(kWorkerTurn);
    }
    return m_Result;
  }

 private:
  enum : uint32_t { kCallerTurn, kWorkerTurn, kStop };

  void Hand(uint32_t turn) {
    m_Turn.store(turn, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_Turn), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  void Wait(uint32_t turn) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_Turn), FUTEX_WAIT_PRIVATE, turn, nullptr, nullptr, 0);
  }
  void Work() {
    EXE_ERROR error{};
    for (;;) {
      uint32_t turn = m_Turn.load(std::memory_order_acquire);
      if (turn == kCallerTurn) {
        Wait(kCallerTurn);
        continue;
      }
      if (turn == kStop) {
        return;
      }
      m_Result = m_Read(7, 0, 0, nullptr, 0, &error);
      Hand(kCallerTurn);
    }
  }

  PFN_GDI_Read m_Read;
  std::atomic<uint32_t> m_Turn{kCallerTurn};
  int16_t m_Result = 0;
  std::thread m_Worker;
};

// A synchronous GDI_Read through the order thread (signal guard on, as a
// driver is loaded by default), in turns with the futex ping-pong calling
// the same function of the same library; "ratio" is the order thread's time
// per call over the ping-pong's (goal: at most 2), "cpu_ratio" the same for
// the processor time of the whole process.
void BM_OrderThreadReadAgainstFutex(benchmark::State& state) {
  constexpr int kCallsPerRound = 2000;
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING(FAKE_DRIVER), true);
  if (driver == nullptr || driver->LoadDriver() != 0 || driver->GetExceptionTablePtr()->Init(1, 1) != 0) {
    state.SkipWithError("the fake driver does not load");
    return;
  }
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  auto read = library != nullptr ? reinterpret_cast<PFN_GDI_Read>(dlsym(library, "GDI_Read")) : nullptr;
  if (read == nullptr) {
    state.SkipWithError("the fake driver's GDI_Read is not found");
    return;
  }
  auto* thread = new CGDIORDERTHREAD(0, driver, 30000, driver->GetExceptionTablePtr(), &JobTable());
  thread->Start();
  {
    CTarget target(driver);
    auto pingPong = std::make_unique<CFutexPingPong>(read);
    CInterleavedRounds rounds;
    for (auto _ : state) {
      rounds.Run(
          [&] {
            for (int i = 0; i < kCallsPerRound; ++i) {
              benchmark::DoNotOptimize(thread->GDI_Read(0, target.GetResultRef(), &target));
            }
          },
          [&] {
            for (int i = 0; i < kCallsPerRound; ++i) {
              benchmark::DoNotOptimize(pingPong->Call());
            }
          },
          kCallsPerRound);
    }
    rounds.Report(state, "order_thread", "futex");
    state.counters["goal_ratio"] = 2.0;
  }
  delete thread;
  dlclose(library);
  engine.DeleteGDIDriver(driver);
}
BENCHMARK(BM_OrderThreadReadAgainstFutex)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
