// Continuations on the adapter's timers: latency from a step answering 2 to
// the coordinator's completion callback, and completions per second with
// many jobs in flight.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "CTCtrl.h"
#include "DCDObject.h"
#include "GDI_API4.h"

namespace {

std::mutex g_Lock;
std::condition_variable g_Changed;
uint64_t g_Completed = 0;

int16_t OnComplete(uint32_t, EXE_ERROR*) {
  std::lock_guard<std::mutex> guard(g_Lock);
  ++g_Completed;
  g_Changed.notify_all();
  return 0;
}

class Object : public CDCDObject {
 public:
  Object() : CDCDObject(nullptr, "bench", DCD_OPR, 3, 1, 7, 11, false, false) {}
  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
};

// The completion count that n more completions reach.
uint64_t CompletionsAfter(uint64_t n) {
  std::lock_guard<std::mutex> guard(g_Lock);
  return g_Completed + n;
}

void WaitForCompletions(uint64_t target) {
  std::unique_lock<std::mutex> guard(g_Lock);
  g_Changed.wait(guard, [&] { return g_Completed >= target; });
}

// A step of the job answering 2: its continuation runs on the adapter's timer.
void Continue(Object& object, uint32_t jobCO) {
  CCommTask task(GDI_Execute_Call, jobCO);
  object.BindTask(&task);
  EXE_ERROR record{};
  object.ScheduleNextStep(&task, &record);
}

void WaitUntilNoJobs() {
  while (GetCommTaskControl().GetJobCount() != 0) {
  }
}

void BM_ContinuationLatency(benchmark::State& state) {
  GDI_Attach(&OnComplete, nullptr, nullptr);
  Object object;
  uint32_t jobCO = 1;
  for (auto _ : state) {
    uint64_t target = CompletionsAfter(1);
    Continue(object, jobCO++);
    WaitForCompletions(target);
  }
  WaitUntilNoJobs();
}
BENCHMARK(BM_ContinuationLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CompletionsWithJobsInFlight(benchmark::State& state) {
  GDI_Attach(&OnComplete, nullptr, nullptr);
  const int inFlight = static_cast<int>(state.range(0));
  Object object;
  uint32_t jobCO = 1000000;
  for (auto _ : state) {
    uint64_t target = CompletionsAfter(inFlight);
    for (int i = 0; i < inFlight; ++i) Continue(object, jobCO++);
    WaitForCompletions(target);
  }
  WaitUntilNoJobs();
  state.SetItemsProcessed(state.iterations() * inFlight);
}
BENCHMARK(BM_CompletionsWithJobsInFlight)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
