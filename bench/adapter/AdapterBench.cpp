// Speed of the adapter's timers and mutexes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

struct TPeriodic {
  std::atomic<int> ticks{0};
  std::atomic<int64_t> latenessNs{0};
  clock_type::time_point start;
  std::chrono::milliseconds period{1};
};

TPeriodic* g_periodic = nullptr;

int32_t OnPeriodicTick(uint32_t, uint32_t*) {
  int n = ++g_periodic->ticks;
  auto due = g_periodic->start + n * g_periodic->period;
  auto late = clock_type::now() - due;
  if (late.count() > 0) {
    g_periodic->latenessNs += std::chrono::duration_cast<std::chrono::nanoseconds>(late).count();
  }
  return 0;
}

// A running 1 ms timer: how late each tick comes against its schedule.
void BM_PeriodicTickLateness(benchmark::State& state) {
  constexpr int kTicks = 200;
  for (auto _ : state) {
    TPeriodic periodic;
    g_periodic = &periodic;
    periodic.start = clock_type::now();
    uint32_t timer = os_setLPTimer(OnPeriodicTick, 1, 99, kTicks);
    if (timer == 0) {
      state.SkipWithError("os_setLPTimer failed");
      break;
    }
    while (periodic.ticks < kTicks) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (os_killLPTimer(timer) != PA_ERR_UNKNOWN_ID) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["lateness_us"] =
        benchmark::Counter(static_cast<double>(periodic.latenessNs) / 1000.0 / kTicks);
    g_periodic = nullptr;
  }
}
BENCHMARK(BM_PeriodicTickLateness)->Iterations(3)->Unit(benchmark::kMillisecond);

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
