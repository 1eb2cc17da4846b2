// A workspace's whole life with the test driver (create, load, unload,
// delete) beside the engine's own road for the same driver and description
// (CreateGDIDriver, OpenDriver with the control device held and no owner,
// CloseDriver, DeleteGDIDriver), measured in the same run. The workspace cycle reports
// its ratio to the engine's cycle: the goal is at most 1.2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "GDIDriver.h"
#include "GDIEngine.h"
#include "QuietStdout.h"
#include "TolvGDIObjAPI.h"

namespace {

constexpr int kCycles = 200;


using TClock = std::chrono::steady_clock;

// Seconds per cycle of the engine's road in this run; 0 before it ran.
double g_EngineCycleSeconds = 0;

double SecondsPerCycle(TClock::time_point start, int64_t cycles) {
  return std::chrono::duration<double>(TClock::now() - start).count() / static_cast<double>(cycles);
}

void BM_EngineOpenCloseCycle(benchmark::State& state) {
  GDIENGINE engine;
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
    if (driver->OpenDriver(dcd, file, STRING(""), nullptr, 30000, 1, &error) != 0) {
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
