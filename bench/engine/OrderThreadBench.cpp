// A synchronous GDI_Read through the driver's order thread to the fake
// driver, whose GDI_Read answers 0 at once, with the protocols off and the
// signal guard on and off, and a synchronous GDICOMOBJECT::Read of an
// attribute through the whole call pattern (lock, transition check, the
// order thread, the read data refreshed); beside them, as the reference, a
// bare hand-off of the same call to a second thread over two events.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <thread>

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

}  // namespace

BENCHMARK_MAIN();
