// A workspace's whole life with the test driver (create, load, unload,
// delete) beside the engine's own road for the same driver and description
// (CreateGDIDriver, OpenDriver with the control device held, CloseDriver,
// DeleteGDIDriver), measured in the same run. The workspace cycle reports
// its ratio to the engine's cycle: the goal is at most 1.2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "EngineCallback.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "TolvGDIObjAPI.h"

namespace {

constexpr int kCycles = 200;

// Both roads print their console lines; they go nowhere while measured.
class CQuietStdout {
 public:
  CQuietStdout() {
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    const int none = open("/dev/null", O_WRONLY);
    if (none >= 0) {
      dup2(none, STDOUT_FILENO);
      close(none);
    }
  }
  ~CQuietStdout() {
    std::fflush(stdout);
    if (m_saved >= 0) {
      dup2(m_saved, STDOUT_FILENO);
      close(m_saved);
    }
  }
  CQuietStdout(const CQuietStdout&) = delete;
  CQuietStdout& operator=(const CQuietStdout&) = delete;

 private:
  int m_saved = -1;
};

class CQuietOwner : public CGDIENGINECALLBACK {
 public:
  int16_t GDIECB_Accept(GDICOMOBJECT*, GDIDATA*) override { return 0; }
  int16_t GDIECB_CreateCO(GDICOMOBJECT*, GDIERROR*) override { return 0; }
  int16_t GDIECB_InformationReport(GDICOMOBJECT*, GDIDATA*) override { return 0; }
  int16_t GDIECB_CompleteCO(GDICOMOBJECT*, GDIERROR*) override { return 0; }
  int16_t GDIECB_CompleteOP(GDIOPERATION*, GDIERROR*) override { return 0; }
  int16_t GDIECB_DeleteCO(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_CreateFO(GDIDEVICEFUNCTION*, GDIERROR*) override { return 0; }
  int16_t GDIECB_DeleteFO(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Exception(GDIINSTANCE*, int16_t) override { return 0; }
  int16_t GDIECB_Initiate(VDCONNECTION*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Conclude(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Ident(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Status(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Cancel(GDIINSTANCE*, GDIERROR*) override { return 0; }
};

using TClock = std::chrono::steady_clock;

// Seconds per cycle of the engine's road in this run; 0 before it ran.
double g_EngineCycleSeconds = 0;

double SecondsPerCycle(TClock::time_point start, int64_t cycles) {
  return std::chrono::duration<double>(TClock::now() - start).count() / static_cast<double>(cycles);
}

void BM_EngineOpenCloseCycle(benchmark::State& state) {
  GDIENGINE engine;
  CQuietOwner owner;
  const STRING dcd(TESTDRIVER_DCD);
  const STRING file(TEST_DRIVER_A);
  CQuietStdout quiet;
  const TClock::time_point start = TClock::now();
  for (auto _ : state) {
    GDIDRIVER* driver = engine.CreateGDIDriver(STRING(""), true);
    if (driver == nullptr) {
      state.SkipWithError("no driver object");
      return;
    }
    driver->SetDriverAlignment(1);
    GDIERROR error{};
    if (driver->OpenDriver(dcd, file, STRING(""), &owner, 30000, 1, &error) != 0) {
      state.SkipWithError("the test driver does not load");
      return;
    }
    driver->CloseDriver();
    engine.DeleteGDIDriver(driver);
  }
  g_EngineCycleSeconds = SecondsPerCycle(start, state.iterations());
}
BENCHMARK(BM_EngineOpenCloseCycle)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);

void BM_WorkspaceLoadCycle(benchmark::State& state) {
  GDICoordinator coordinator;
  CQuietStdout quiet;
  const TClock::time_point start = TClock::now();
  for (auto _ : state) {
    GDIWorkSpace* workSpace = nullptr;
    if (coordinator.GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, 30000) != 0) {
      state.SkipWithError("no workspace");
      return;
    }
    GDIERROR error{};
    if (workSpace->GDICOLoadDriver(TESTDRIVER_DCD, TEST_DRIVER_A, "", &error, 1) != 0) {
      state.SkipWithError("the test driver does not load");
      return;
    }
    workSpace->GDICOUnloadDriver();
    coordinator.GDICODeleteGDIWorkSpace(workSpace);
  }
  const double own = SecondsPerCycle(start, state.iterations());
  if (g_EngineCycleSeconds > 0) {
    state.counters["ratio_to_engine"] = own / g_EngineCycleSeconds;
    state.counters["goal_ratio"] = 1.2;
  }
}
BENCHMARK(BM_WorkspaceLoadCycle)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
