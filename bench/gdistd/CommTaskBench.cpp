// Continuations on the adapter's timers: latency from a step answering 2 to
// the coordinator's completion callback, and completions per second with
// many jobs in flight, beside a bare hand-off pool doing the same round
// trips (the reference of the same run). BM_CompletionsAgainstBarePool takes
// the two in turns, the pool calling the same callback for the same jobs,
// with the processor time per completion and the timers' peak thread count.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "CTCtrl.h"
#include "DCDObject.h"
#include "GDI_API4.h"
#include "InterleavedRounds.h"
#include "PaTestControl.h"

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

// The reference: the same round trips through a bare pool of two threads,
// one waiting for the due time of each job (1 ms after it was handed in,
// the period of a continuation's timer) and handing it to the other, which
// runs the job: the completion callback alone, or the driver's timer
// callback for the job's JobPA, as a timer tick does.
class CBarePool {
 public:
  using Clock = std::chrono::steady_clock;
  using TRun = void (*)(uint32_t jobPA);

  explicit CBarePool(TRun run) : m_Run(run), m_Timer([this] { Watch(); }), m_Worker([this] { Work(); }) {}
  ~CBarePool() {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Stop = true;
    }
    m_Due.notify_all();
    m_Ready.notify_all();
    m_Timer.join();
    m_Worker.join();
  }
  void HandIn(uint32_t jobPA) {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_Queue.emplace(Clock::now() + std::chrono::milliseconds(1), jobPA);
    if (it == m_Queue.begin()) m_Due.notify_one();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stop) {
      if (m_Queue.empty()) {
        m_Due.wait(lock);
      } else if (m_Queue.begin()->first <= Clock::now()) {
        m_Handed.push_back(m_Queue.begin()->second);
        m_Queue.erase(m_Queue.begin());
        m_Ready.notify_one();
      } else {
        m_Due.wait_until(lock, m_Queue.begin()->first);
      }
    }
  }
  void Work() {
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stop) {
      if (m_Handed.empty()) {
        m_Ready.wait(lock);
        continue;
      }
      const uint32_t jobPA = m_Handed.front();
      m_Handed.pop_front();
      lock.unlock();
      m_Run(jobPA);
      lock.lock();
    }
  }

  TRun m_Run;
  std::mutex m_Lock;
  std::condition_variable m_Due;
  std::condition_variable m_Ready;
  std::multimap<Clock::time_point, uint32_t> m_Queue;
  std::deque<uint32_t> m_Handed;
  bool m_Stop = false;
  std::thread m_Timer;
  std::thread m_Worker;
};

void BM_BareHandOffPoolReference(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  CBarePool pool([](uint32_t) { OnComplete(0, nullptr); });
  for (auto _ : state) {
    uint64_t target = CompletionsAfter(inFlight);
    for (int i = 0; i < inFlight; ++i) pool.HandIn(0);
    WaitForCompletions(target);
  }
  state.SetItemsProcessed(state.iterations() * inFlight);
}
BENCHMARK(BM_BareHandOffPoolReference)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// The continuation of a step answering 2, as ScheduleNextStep makes it, but
// registered without a timer: the pool runs its tick.
void ContinueOnPool(Object& object, uint32_t jobCO, CBarePool& pool) {
  CCommTask task(GDI_Execute_Call, jobCO);
  object.BindTask(&task);
  auto* copy = new CCommTaskCallback(task);
  copy->m_pObject = &object;
  copy->SetJobOwned(true);
  if (copy->StartPending(1) != 0) {
    CCommTask::Delete(copy);
    return;
  }
  pool.HandIn(copy->m_JobPA);
}

// Rounds of 100 jobs in flight, their continuations on the adapter's timers
// and on the bare pool in turns. "rate_ratio" is the timers' completions per
// second over the pool's (goal: at least 0.5), "cpu_ratio" the processor time
// per completion over the pool's (goal: at most 4), "peak_timer_threads" the
// most threads the timers' pool had at once (goal: at most 16).
void BM_CompletionsAgainstBarePool(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  GDI_Attach(&OnComplete, nullptr, nullptr);
  Object object;
  CBarePool pool([](uint32_t jobPA) { io_complete(jobPA, nullptr); });
  uint32_t jobCO = 2000000;
  pa_testTimerThreadPeak(1);
  CInterleavedRounds rounds;
  for (auto _ : state) {
    rounds.Run(
        [&] {
          uint64_t target = CompletionsAfter(inFlight);
          for (int i = 0; i < inFlight; ++i) Continue(object, jobCO++);
          WaitForCompletions(target);
          WaitUntilNoJobs();
        },
        [&] {
          uint64_t target = CompletionsAfter(inFlight);
          for (int i = 0; i < inFlight; ++i) ContinueOnPool(object, jobCO++, pool);
          WaitForCompletions(target);
          WaitUntilNoJobs();
        },
        inFlight);
  }
  rounds.Report(state, "timers", "pool");
  const double ratio = rounds.MedianRatio(&TRoundTimes::wall);
  state.counters["rate_ratio"] = ratio > 0 ? 1.0 / ratio : 0.0;
  state.counters["peak_timer_threads"] = pa_testTimerThreadPeak(0);
  state.counters["goal_rate_ratio"] = 0.5;
  state.counters["goal_cpu_ratio"] = 4;
  state.counters["goal_threads"] = 16;
}
BENCHMARK(BM_CompletionsAgainstBarePool)
    ->Arg(100)
    ->Iterations(21)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
