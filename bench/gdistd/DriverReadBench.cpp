// A synchronous GDI_Read of a trivial attribute through the harness, with
// the heap allocations each call makes: through the 4.3 test driver beside
// the same read through the reference test driver A (goal: at most 1.2
// times the reference's time), and through driver A beside the test
// module's own read step (its four read phases) called directly, the fixed
// cost of a driver call against the work it does (goal: at most 4 times).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AllocationCounter.h"
#include "BenchLogFolder.h"
#include "DriverHarness.h"
#include "FuncObj.h"
#include "GDI_API4.h"
#include "ReadTarget.h"
#include "TestModule.h"
#include "TestModuleDefs.h"

namespace {

// The 4.3 driver opens its debug channel on attach: it goes to a folder of
// its own unless GDI_LOG_DIR names one.
void ReportAllocations(benchmark::State& state, uint64_t before) {
  uint64_t allocations = AllocationCount() - before;
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_GdiReadOfTrivialAttribute(benchmark::State& state, const char* driver) {
  BenchLogFolder();
  CDriverHarness h;
  if (!h.Load(driver)) {
    state.SkipWithError(h.Error().c_str());
    return;
  }
  h.Attach();
  const TReadTarget t = OpenReadTarget(h);
  EXE_ERROR r{};
  int32_t value = 0;
  uint64_t before = AllocationCount();
  for (auto _ : state) {
    int16_t ret = h.Read(t.vd, t.fn, kMemberValue, &value, 0, &r);
    benchmark::DoNotOptimize(ret);
  }
  ReportAllocations(state, before);
  CloseReadTarget(h, t);
}
BENCHMARK_CAPTURE(BM_GdiReadOfTrivialAttribute, reference, TEST_DRIVER_A)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GdiReadOfTrivialAttribute, gen43, TEST_DRIVER_43)->Unit(benchmark::kMicrosecond);

// The reference: the same attribute's read phases, as the read step runs
// them, called directly on the test module linked into this program.
void BM_TestModuleReadStepDirectly(benchmark::State& state) {
  EXE_ERROR r{};
  const TReadTarget t = OpenReadTarget(TLinkedEntries());
  CFuncObject* object = nullptr;
  GetFuncControl().Find(t.fn, object);
  auto* function = dynamic_cast<TestFunction*>(object);
  if (!function) {
    state.SkipWithError("no test function object");
    return;
  }
  TestAttribute& attribute = function->m_Value;
  int32_t value = 0;
  CCommTask task(GDI_Read_Call, 0, nullptr, &value);
  uint64_t before = AllocationCount();
  for (auto _ : state) {
    bool repeat = false, report = false, finish = false;
    int16_t ret = attribute.ReadPrepare(&task, &r);
    ret |= attribute.ReadRun(&task, &r);
    ret |= attribute.ReadPoll(repeat, report, &task, &r);
    ret |= attribute.ReadFinish(finish, &task, &r);
    benchmark::DoNotOptimize(ret);
  }
  ReportAllocations(state, before);
  CloseReadTarget(TLinkedEntries(), t);
}
BENCHMARK(BM_TestModuleReadStepDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
