// Speed of the adapter's timers and mutexes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PaTestControl.h"
#include "Wexfort4_4.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct TTick {
  std::mutex lock;
  std::condition_variable fired;
  bool done = false;
  clock_type::time_point at;
};

TTick* g_tick = nullptr;

int32_t OnTick(uint32_t, uint32_t*) {
  auto now = clock_type::now();
  {
    std::lock_guard<std::mutex> guard(g_tick->lock);
    g_tick->at = now;
    g_tick->done = true;
  }
  g_tick->fired.notify_one();
  return 0;
}

// From the moment a one-shot timer of 1 ms falls due to its callback
// running: the wake-up latency of a timer thread (thread start included).
void BM_TimerTickLatency(benchmark::State& state) {
  TTick tick;
  g_tick = &tick;
  uint32_t jobPA = 1;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> guard(tick.lock);
      tick.done = false;
    }
    auto due = clock_type::now() + std::chrono::milliseconds(1);
    uint32_t timer = os_setLPTimer(OnTick, 1, jobPA++, 1);
    if (timer == 0) {
      state.SkipWithError("os_setLPTimer failed");
      break;
    }
    std::unique_lock<std::mutex> lock(tick.lock);
    tick.fired.wait(lock, [&] { return tick.done; });
    state.SetIterationTime(std::chrono::duration<double>(tick.at - due).count());
  }
  g_tick = nullptr;
}
BENCHMARK(BM_TimerTickLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// How late the ticks of a running timer come against their due times.
struct TLateness {
  std::mutex lock;
  std::condition_variable done;
  int ticks = 0;
  int wanted = 0;
  int64_t sumNs = 0;
  int64_t maxNs = 0;
  int64_t firstDueNs = 0;
  int64_t lastDueNs = 0;

  void Tick(int64_t dueNs, int64_t nowNs) {
    std::lock_guard<std::mutex> guard(lock);
    if (ticks == wanted) return;
    int64_t late = nowNs - dueNs;
    sumNs += late;
    maxNs = std::max(maxNs, late);
    if (ticks == 0) firstDueNs = dueNs;
    lastDueNs = dueNs;
    if (++ticks == wanted) done.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [&] { return ticks == wanted; });
  }
  // The due times that passed without a tick (skipped while a tick ran late).
  int64_t Skipped(std::chrono::nanoseconds period) const {
    return (lastDueNs - firstDueNs) / period.count() + 1 - ticks;
  }
};

// Lateness of the ticks that ran over all runs, and apart from them the
// skipped ticks per run.
struct TLatenessTotal {
  int64_t ticks = 0, sumNs = 0, maxNs = 0, skipped = 0, runs = 0;
  void Add(const TLateness& run, std::chrono::nanoseconds period) {
    ticks += run.ticks;
    sumNs += run.sumNs;
    maxNs = std::max(maxNs, run.maxNs);
    skipped += run.Skipped(period);
    ++runs;
  }
  void Report(benchmark::State& state) const {
    state.counters["late_mean_us"] = static_cast<double>(sumNs) / 1000.0 / static_cast<double>(ticks);
    state.counters["late_max_us"] = static_cast<double>(maxNs) / 1000.0;
    state.counters["skipped_per_run"] = static_cast<double>(skipped) / static_cast<double>(runs);
  }
};

TLateness* g_lateness = nullptr;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

int32_t OnLatenessTick(uint32_t, uint32_t*) {
  g_lateness->Tick(pa_testTickDue(), NowNs());
  return 0;
}

constexpr int kLatenessTicks = 200;
constexpr std::chrono::milliseconds kLatenessPeriod{1};

// A running 1 ms timer: how late each tick that runs comes against its own
// due time, which the adapter tells the callback.
void BM_PeriodicTickLateness(benchmark::State& state) {
  TLatenessTotal total;
  for (auto _ : state) {
    TLateness lateness;
    lateness.wanted = kLatenessTicks;
    g_lateness = &lateness;
    uint32_t timer = os_setLPTimer(OnLatenessTick, kLatenessPeriod.count(), 99, 0);
    if (timer == 0) {
      state.SkipWithError("os_setLPTimer failed");
      break;
    }
    lateness.Wait();
    os_killLPTimer(timer);
    // No callback of the killed timer starts any more; one may still run.
    while (pa_testRunningCallbacks() != 0) std::this_thread::yield();
    g_lateness = nullptr;
    total.Add(lateness, kLatenessPeriod);
  }
  total.Report(state);
}
BENCHMARK(BM_PeriodicTickLateness)->Iterations(3)->Unit(benchmark::kMillisecond);

// The reference of the same run: a bare thread that sleeps until each due
// time of the same period.
void BM_SleepUntilLatenessReference(benchmark::State& state) {
  TLatenessTotal total;
  for (auto _ : state) {
    TLateness lateness;
    lateness.wanted = kLatenessTicks;
    std::thread sleeper([&] {
      auto due = clock_type::now();
      for (int i = 0; i < kLatenessTicks; ++i) {
        due += kLatenessPeriod;
        std::this_thread::sleep_until(due);
        lateness.Tick(std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count(),
                      NowNs());
      }
    });
    lateness.Wait();
    sleeper.join();
    total.Add(lateness, kLatenessPeriod);
  }
  total.Report(state);
}
BENCHMARK(BM_SleepUntilLatenessReference)->Iterations(3)->Unit(benchmark::kMillisecond);

uint32_t g_mutex = 0;

// One os_waitMutex/os_releaseMutex pair; with several threads the mutex is
// contended.
void BM_MutexWaitRelease(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_mutex = os_createMutex();
  }
  for (auto _ : state) {
    if (os_waitMutex(g_mutex, PA_WAIT_FOREVER) != PA_OK) {
      state.SkipWithError("os_waitMutex failed");
      break;
    }
    os_releaseMutex(g_mutex);
  }
  if (state.thread_index() == 0) {
    os_deleteMutex(g_mutex);
  }
}
BENCHMARK(BM_MutexWaitRelease)->Threads(1)->Threads(2)->Threads(4);

// A re-entry by the holder on top of a held mutex.
void BM_MutexReenter(benchmark::State& state) {
  uint32_t mutex = os_createMutex();
  os_waitMutex(mutex, 0);
  for (auto _ : state) {
    os_waitMutex(mutex, 0);
    os_releaseMutex(mutex);
  }
  os_releaseMutex(mutex);
  os_deleteMutex(mutex);
}
BENCHMARK(BM_MutexReenter);

void BM_SemaphoreReleaseWait(benchmark::State& state) {
  uint32_t semaphore = os_createSem(0);
  for (auto _ : state) {
    os_releaseSem(semaphore);
    os_waitSem(semaphore, 0);
  }
  os_deleteSem(semaphore);
}
BENCHMARK(BM_SemaphoreReleaseWait);

}  // namespace

BENCHMARK_MAIN();
