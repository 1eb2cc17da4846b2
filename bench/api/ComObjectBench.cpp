// A synchronous read of the test driver's "value" attribute through the
// API's communication object (GDICORead) beside the engine's own read of the
// same object (GDICOMOBJECT::Read), measured in the same run. The API read
// reports its ratio to the engine's read (the goal is at most 1.1) and both
// report the heap allocations of one call (the driver's and the engine's
// own included). BM_ApiReadAgainstEngineRead takes the two in turns, in
// rounds, and prints their ratio beside the allocations of each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AllocationCounter.h"
#include "GDIComObject_I.h"
#include "GDIDevFuncMember.h"
#include "InterleavedRounds.h"
#include "QuietStdout.h"
#include "TolvGDIObjAPI.h"

namespace {

constexpr int kReads = 2000;

// One workspace with the test driver, a connection, a device function and
// its "value" object, made once for both benchmarks.
struct CSetUp {
  GDICoordinator coordinator;
  GDIWorkSpace* workSpace = nullptr;
  GDIComObject* value = nullptr;
  GDICOMOBJECT* engineValue = nullptr;

  CSetUp() {
    CQuietStdout quiet;
    GDIERROR error{};
    if (coordinator.GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, 30000) != 0 ||
        workSpace->GDICOLoadDriver(TESTDRIVER_DCD, TEST_DRIVER_A, "en_US", &error, 1) != 0) {
      return;
    }
    DCDModuleIterator* modules = nullptr;
    DCDModule* module = nullptr;
    workSpace->GDICOGetDCDModuleIterator(modules);
    for (int16_t r = modules->GDICOGetFirstItem(module); r == 0; r = modules->GDICOGetNextItem(module)) {
      char identifier[256] = {};
      if (module->GDICOGetIdentifier(&identifier) == 0 && std::strcmp(identifier, "TestModule") == 0) break;
    }
    GDIDeviceConnection* connection = nullptr;
    GDIDeviceFunction* function = nullptr;
    if (module == nullptr ||
        module->GDICOCreateDeviceConnection(gdictSYNC, "bench", nullptr, connection, &error) != 0 ||
        connection->GDICOCreateDeviceFunction("TestFunction", "Func", nullptr, gdictSYNC, function, &error) !=
            0 ||
        function->GDICOCreateComObject("value", "v", gdictSYNC, value, &error) != 0 ||
        connection->GDICOCheckVDPreparation(gdictSYNC, &error) != 0) {
      value = nullptr;
      return;
    }
    engineValue = static_cast<GDIComObject_I*>(value->GetDCDBaseItemPtr())->GetEngineObject();
  }
  ~CSetUp() {
    CQuietStdout quiet;
    if (workSpace != nullptr) coordinator.GDICODeleteGDIWorkSpace(workSpace);
  }
};

CSetUp& SetUp() {
  static CSetUp setUp;
  return setUp;
}

using TClock = std::chrono::steady_clock;

// Seconds per read of the engine's road in this run; 0 before it ran.
double g_EngineReadSeconds = 0;

template <class TRead>
double Measure(benchmark::State& state, TRead&& read) {
  const uint64_t allocations = AllocationCount();
  const TClock::time_point start = TClock::now();
  for (auto _ : state) {
    if (read() != 0) {
      state.SkipWithError("the read failed");
      return 0;
    }
  }
  const double seconds =
      std::chrono::duration<double>(TClock::now() - start).count() / static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] =
      static_cast<double>(AllocationCount() - allocations) / static_cast<double>(state.iterations());
  return seconds;
}

void BM_EngineComObjectRead(benchmark::State& state) {
  CSetUp& setUp = SetUp();
  if (setUp.engineValue == nullptr) {
    state.SkipWithError("the test driver's value object could not be made");
    return;
  }
  g_EngineReadSeconds = Measure(state, [&] {
    GDIERROR error{};
    return setUp.engineValue->Read(0, &error);
  });
}
BENCHMARK(BM_EngineComObjectRead)->Iterations(kReads)->Unit(benchmark::kMicrosecond);

void BM_ApiComObjectRead(benchmark::State& state) {
  CSetUp& setUp = SetUp();
  if (setUp.value == nullptr) {
    state.SkipWithError("the test driver's value object could not be made");
    return;
  }
  const double own = Measure(state, [&] {
    GDIERROR error{};
    return setUp.value->GDICORead(gdictSYNC, &error);
  });
  if (g_EngineReadSeconds > 0 && own > 0) {
    state.counters["ratio_to_engine"] = own / g_EngineReadSeconds;
    state.counters["goal_ratio"] = 1.1;
  }
}
BENCHMARK(BM_ApiComObjectRead)->Iterations(kReads)->Unit(benchmark::kMicrosecond);

// Rounds of reads through the API and through the engine in turns; "ratio"
// is the API's time per read over the engine's, "api_allocs_per_call" the
// allocations of a read through the API, the driver's included (goal: at
// most 8).
void BM_ApiReadAgainstEngineRead(benchmark::State& state) {
  constexpr int kReadsPerRound = 500;
  CSetUp& setUp = SetUp();
  if (setUp.value == nullptr || setUp.engineValue == nullptr) {
    state.SkipWithError("the test driver's value object could not be made");
    return;
  }
  uint64_t apiAllocations = 0;
  uint64_t engineAllocations = 0;
  bool failed = false;
  CInterleavedRounds rounds;
  for (auto _ : state) {
    rounds.Run(
        [&] {
          CallCountingAllocations(apiAllocations, kReadsPerRound, [&] {
            GDIERROR error{};
            failed |= setUp.value->GDICORead(gdictSYNC, &error) != 0;
          });
        },
        [&] {
          CallCountingAllocations(engineAllocations, kReadsPerRound, [&] {
            GDIERROR error{};
            failed |= setUp.engineValue->Read(0, &error) != 0;
          });
        },
        kReadsPerRound);
  }
  if (failed) {
    state.SkipWithError("a read failed");
    return;
  }
  rounds.Report(state, "api", "engine");
  const double calls = static_cast<double>(state.iterations()) * kReadsPerRound;
  state.counters["api_allocs_per_call"] = static_cast<double>(apiAllocations) / calls;
  state.counters["engine_allocs_per_call"] = static_cast<double>(engineAllocations) / calls;
  state.counters["goal_api_allocs"] = 8;
}
BENCHMARK(BM_ApiReadAgainstEngineRead)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
