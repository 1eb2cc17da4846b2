// A synchronous GDI_Read of a trivial attribute through the 4.3 test driver
// loaded by the harness, in turns with the same attribute's read step (its
// four read states) called directly on the 4.3 test module linked into this
// program: the heap allocations the entry point adds to the step's own
// (goal: none) and the time of the whole call against the step's.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "BenchLogFolder.h"
#include "DriverHarness.h"
#include "FuncObj.h"
#include "GDI_API4.h"
#include "InterleavedRounds.h"
#include "ReadTarget.h"
#include "TestModule43.h"
#include "TestModuleDefs.h"

namespace {

constexpr int kReadsPerRound = 2000;

void BM_Gen43GdiReadAgainstReadStep(benchmark::State& state) {
  BenchLogFolder();
  CDriverHarness h;
  if (!h.Load(TEST_DRIVER_43)) {
    state.SkipWithError(h.Error().c_str());
    return;
  }
  h.Attach();
  const TReadTarget t = OpenReadTarget(h);
  const uint32_t vd = t.vd, fn = t.fn;
  EXE_ERROR r{};

  // The same objects in the copy of the skeleton linked into this program.
  const TReadTarget own43 = OpenReadTarget(TLinkedEntries());
  EXE_ERROR own{};
  CFuncObject* object = nullptr;
  GetFuncControl().Find(own43.fn, object);
  auto* function = dynamic_cast<TestFunction43*>(object);
  int32_t value = 0;
  if (function == nullptr || h.Read(vd, fn, kMemberValue, &value, 0, &r) != 0) {
    state.SkipWithError("no attribute to read");
    return;
  }
  TestAttribute43& attribute = function->m_Value;
  CCommTask task(GDI_Read_Call, 0, nullptr, &value);

  uint64_t entryAllocations = 0;
  uint64_t stepAllocations = 0;
  CInterleavedRounds rounds;
  for (auto _ : state) {
    rounds.Run(
        [&] {
          CallCountingAllocations(entryAllocations, kReadsPerRound, [&] {
            benchmark::DoNotOptimize(h.Read(vd, fn, kMemberValue, &value, 0, &r));
          });
        },
        [&] {
          CallCountingAllocations(stepAllocations, kReadsPerRound, [&] {
            bool more = false, report = false;
            int16_t ret = attribute._ReadStateBegin(&task, &own);
            ret |= attribute._ReadStateRequest(&task, &own);
            ret |= attribute._ReadStateResponse(&more, &report, &task, &own);
            ret |= attribute._ReadStateEnd(&task, &own);
            benchmark::DoNotOptimize(ret);
          });
        },
        kReadsPerRound);
  }
  rounds.Report(state, "entry", "step");
  const double calls = static_cast<double>(state.iterations()) * kReadsPerRound;
  state.counters["entry_allocs_per_call"] = static_cast<double>(entryAllocations) / calls;
  state.counters["step_allocs_per_call"] = static_cast<double>(stepAllocations) / calls;
  state.counters["allocs_added"] =
      (static_cast<double>(entryAllocations) - static_cast<double>(stepAllocations)) / calls;
  state.counters["goal_allocs_added"] = 0;

  CloseReadTarget(h, t);
  CloseReadTarget(TLinkedEntries(), own43);
}
BENCHMARK(BM_Gen43GdiReadAgainstReadStep)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
