// Low-priority timers on a pool of adapter threads driven by one deadline
// queue. One thread of the pool watches the deadlines and hands each tick
// that falls due to the pool's other threads, which run the callbacks. The
// pool grows only when a tick has waited for a thread for a while with every
// thread busy, that is when callbacks block (on device I/O) or more ticks
// fall due than the threads get through: a burst of short callbacks is run
// by the threads there are, and a callback that blocks holds up another
// timer's tick only for that while. New threads are started by the watching
// thread outside the service's lock, one at a time; threads that have
// nothing to do for a while leave the pool.
//
// A callback never overlaps itself: a tick that falls due while the callback
// runs is skipped. Killing a timer never waits for its callback, works from
// inside the callback, and no callback starts once the kill has returned:
// a tick that a pool thread has taken from the queue but whose callback it
// has not called yet is left out, so that a driver that killed its timers
// may be unloaded without a thread still on its way into its code. (A
// callback that has been called runs on; the driver waits for those.)
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "PaCore.h"
#include "PaTestControl.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

using Clock = std::chrono::steady_clock;

// How long the unloading library waits for callbacks that are still running.
constexpr std::chrono::seconds kShutdownGrace{5};
// A thread of the pool that had nothing to do for this long (of the
// adapter's clock, shortened by the time scale) leaves it.
constexpr uint32_t kIdleExitMs = 1000;
// A tick that has waited this long for a thread, every thread being busy,
// makes the pool start one more: long enough for a burst of short callbacks
// to be run by the threads there are, short against the device I/O a
// blocking callback waits for.
constexpr std::chrono::microseconds kGrowAfter{1000};
// The most threads that run ticks: 200 timers whose callbacks all block at
// once are served by this many, never by a thread each.
constexpr uint32_t kMaxRunners = 63;

// Timer callbacks running right now, for the test-control interface.
std::atomic<uint32_t> g_runningCallbacks{0};
// The due time of the tick the calling thread runs, for the test-control
// interface; 0 outside a tick.
thread_local int64_t t_tickDueNs = 0;
CTestHookSlot<PA_TEST_TICK_HOOK> g_tickHook;

// Where a timer's tick stands between the deadline queue and its callback.
// A pool thread that took the tick calls the callback only if it turns
// kPicked into kCalled; a kill that turns kPicked into kLeftOut first keeps
// the callback from being called. Exactly one of the two wins.
enum ETick : uint8_t { kNoTick, kPicked, kCalled, kLeftOut };

void RunTickHook(uint32_t handle, int32_t stage) {
  if (const auto* hook = g_tickHook.Get()) {
    hook->hook(hook->context, handle, stage);
  }
}

struct CTimer;
using TQueue = std::multimap<Clock::time_point, std::shared_ptr<CTimer>>;

struct CTimer {
  PA_COMPLETE_FN callback = nullptr;
  uint32_t jobPA = 0;
  uint32_t count = 0;
  std::chrono::nanoseconds period{0};
  uint32_t periodMs = 0;  // as the caller gave it, before the time scale
  uint32_t handle = 0;

  // Under the service's lock.
  Clock::time_point due;
  uint32_t expiries = 0;
  bool ended = false;  // killed or run out: no callback starts any more
  bool queued = false;
  bool ready = false;      // due, waiting in the ready queue for a thread
  TQueue::iterator place;  // in the deadline queue while queued
  // Set under the lock, but turned from kPicked by the pool thread outside it.
  std::atomic<uint8_t> tick{kNoTick};
};

// A tick that fell due, and since when it waits for a thread.
struct TReadyTick {
  std::shared_ptr<CTimer> timer;
  Clock::time_point since;
};

class CTimerService {
 public:
  uint32_t Set(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA, uint32_t count) {
    if (callback == nullptr) {
      return 0;
    }
    Reap();
    auto timer = std::make_shared<CTimer>();
    timer->callback = callback;
    timer->jobPA = jobPA;
    timer->count = count;
    timer->period = ScaledDuration(periodMs);
    timer->periodMs = periodMs;
    timer->due = Clock::now() + timer->period;

    bool start = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_shutdown || m_serving.count(ServiceId(*timer)) != 0) {
        return 0;  // a (callback, service id) pair already served by a timer is refused
      }
      uint32_t handle = NextFreeKey(m_active, m_next, kMaxTimerHandle);
      if (handle == 0) {
        return 0;
      }
      timer->handle = handle;
      m_active.emplace(handle, timer);
      m_serving.insert(ServiceId(*timer));
      Enqueue(timer);
      start = ReserveWatcher();
    }
    if (start && !StartThread(true)) {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_watching) {
        // Nobody would ever run it.
        End(*timer);
        return 0;
      }
    }
    return timer->handle;
  }

  uint32_t Live() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<uint32_t>(m_active.size());
  }

  int16_t Kill(uint32_t handle) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_active.find(handle);
      if (it == m_active.end()) {
        return PA_ERR_UNKNOWN_ID;
      }
      // Under the lock under which a thread decides to run a tick: from now
      // on no callback of the timer starts. One that runs goes on.
      End(*it->second);
    }
    Reap();
    return PA_OK;
  }

  // For the test-control interface: the period a timer that is still
  // there was set with, 0 for a handle that names none.
  uint32_t PeriodMs(uint32_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_active.find(handle);
    return it != m_active.end() ? it->second->periodMs : 0;
  }

  // For the test-control interface.
  uint32_t Peak(bool restart) {
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t peak = m_peakThreads;
    if (restart) {
      m_peakThreads = m_threads;
    }
    return peak;
  }

  // For the test-control interface: waits until the pool has at most `most`
  // threads, and joins those that have left.
  uint32_t WaitThreads(uint32_t most, std::chrono::milliseconds timeout) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait_for(lock, timeout, [&] { return m_threads <= most; });
    }
    Reap();
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threads;
  }

  // For the test-control interface: wakes the watching thread and waits
  // until it has looked at the timers once more and gone back to waiting,
  // or has left.
  bool WatcherLooked(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_watching) {
      return false;
    }
    const uint64_t request = ++m_lookRequests;
    m_deadline.notify_all();
    return m_changed.wait_for(lock, timeout, [&] { return !m_watching || m_looked >= request; });
  }

  // Ends every timer, waits for the running callbacks and joins the pool. A
  // callback that does not return within the grace period (it may wait for
  // the unloading thread) is left running: its thread is detached and the
  // service is kept, so that the thread never touches freed memory. Answers
  // whether every thread ended.
  bool Shutdown() {
    const std::thread::id self = std::this_thread::get_id();
    bool allEnded;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_shutdown = true;
      while (!m_active.empty()) {
        End(*m_active.begin()->second);
      }
      m_deadline.notify_all();
      m_work.notify_all();
      // The unloading thread may itself be one of the pool's (a callback
      // that ends the process): the service is then kept for it.
      const uint32_t own = IsPoolThread(self) ? 1 : 0;
      allEnded = m_changed.wait_for(lock, kShutdownGrace, [&] {
        return m_threads == own && m_starting == 0;
      }) && own == 0;
    }
    std::list<std::thread> threads;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      threads.swap(m_pool);
      m_exited.clear();
    }
    for (std::thread& thread : threads) {
      if (allEnded && thread.get_id() != self) {
        thread.join();
      } else {
        thread.detach();
      }
    }
    return allEnded;
  }

 private:
  using TServiceId = std::pair<PA_COMPLETE_FN, uint32_t>;
  static TServiceId ServiceId(const CTimer& timer) { return {timer.callback, timer.jobPA}; }

  // Under the lock. Puts the timer into the deadline queue and wakes the
  // watching thread when this one comes first.
  void Enqueue(const std::shared_ptr<CTimer>& timer) {
    timer->place = m_queue.emplace(timer->due, timer);
    timer->queued = true;
    if (timer->place == m_queue.begin()) {
      m_deadline.notify_one();
    }
  }

  // Under the lock: the timer is killed or has run out. The entries may hold
  // its last references: it is not touched once they are gone.
  void End(CTimer& timer) {
    if (timer.ended) {
      return;
    }
    timer.ended = true;
    // A tick on its way to the callback does not reach it.
    uint8_t picked = kPicked;
    timer.tick.compare_exchange_strong(picked, kLeftOut);
    m_serving.erase(ServiceId(timer));
    const uint32_t handle = timer.handle;
    if (timer.queued) {
      timer.queued = false;
      m_queue.erase(timer.place);
    }
    if (timer.ready) {
      timer.ready = false;
      m_ready.erase(std::find_if(m_ready.begin(), m_ready.end(),
                                 [&](const TReadyTick& tick) { return tick.timer.get() == &timer; }));
    }
    m_active.erase(handle);
    if (m_active.empty()) {
      // The watching thread may wait for nothing but a change (a callback
      // runs, no tick is queued) or for this timer's tick: it is to see
      // that the pool is idle, so that it leaves in its idle time.
      m_deadline.notify_one();
    }
  }

  // Under the lock: counts in a watching thread when there is none; the
  // caller starts it after leaving the lock.
  bool ReserveWatcher() {
    if (m_watching || m_shutdown) {
      return false;
    }
    m_watching = true;
    CountIn();
    return true;
  }

  // Under the lock, on the watching thread: counts in one more thread to run
  // ticks when ticks wait, no thread of the pool is free or on its way, and
  // either the pool runs no ticks yet or the longest waiting tick has waited
  // for kGrowAfter (every thread is stuck in a callback, or more falls due
  // than they get through). Otherwise, while ticks wait, `retry` is when to
  // look again: a free thread that was woken may take one tick and block in
  // its callback with others still waiting.
  bool ReserveRunnerIfStuck(Clock::time_point now, Clock::time_point& retry) {
    retry = Clock::time_point::max();
    if (m_ready.empty() || m_runners >= kMaxRunners || m_shutdown) {
      return false;
    }
    const Clock::time_point stuckAt = m_ready.front().since + kGrowAfter;
    if (m_idleRunners > 0 || m_arrivingRunners > 0 || (m_runners > 0 && now < stuckAt)) {
      retry = now < stuckAt ? stuckAt : now + kGrowAfter;
      return false;
    }
    ++m_runners;
    ++m_arrivingRunners;
    CountIn();
    return true;
  }

  void CountIn() {
    ++m_threads;
    ++m_starting;
    m_peakThreads = std::max(m_peakThreads, m_threads);
  }

  // Starts the thread counted in before: the watching thread or one that
  // runs ticks. False when it could not be started.
  bool StartThread(bool watcher) {
    std::thread thread;
    bool started = true;
    try {
      thread = watcher ? std::thread([this] {
        NameThread();
        Watch();
      })
                       : std::thread([this] {
                           NameThread();
                           Run();
                         });
    } catch (...) {
      started = false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    --m_starting;
    if (started) {
      m_pool.push_back(std::move(thread));
    } else {
      --m_threads;
      if (watcher) {
        m_watching = false;
      } else {
        --m_runners;
        --m_arrivingRunners;
      }
    }
    m_changed.notify_all();
    return started;
  }

  // Named, so that a debugger, and a test that waits for the threads the
  // pool joined to leave the kernel's list, can tell them.
  static void NameThread() { pthread_setname_np(pthread_self(), PA_TIMER_THREAD_NAME); }

  bool IsPoolThread(std::thread::id id) const {
    for (const std::thread& thread : m_pool) {
      if (thread.get_id() == id) {
        return true;
      }
    }
    return false;
  }

  // Under the lock: a thread of the pool leaves it.
  void Leave() {
    --m_threads;
    m_exited.insert(std::this_thread::get_id());
    m_changed.notify_all();
  }

  // The body of the watching thread: hands the ticks that fall due to the
  // threads that run them, and grows the pool when those are stuck. Leaves
  // when no timer has been active for the idle time; the end of the last
  // timer wakes it to count that time.
  void Watch() {
    std::unique_lock<std::mutex> lock(m_lock);
    Clock::time_point idleSince = Clock::now();
    while (!m_shutdown) {
      const Clock::time_point now = Clock::now();
      MoveDueTicks(now);
      Clock::time_point retry;
      if (ReserveRunnerIfStuck(now, retry)) {
        lock.unlock();
        StartThread(false);
        lock.lock();
        continue;
      }
      if (!m_active.empty()) {
        idleSince = now;
      } else if (now - idleSince >= m_idleExit) {
        break;
      }
      Clock::time_point wake = m_queue.empty() ? idleSince + m_idleExit : m_queue.begin()->first;
      if (!m_active.empty() && m_queue.empty()) {
        wake = Clock::time_point::max();
      }
      wake = std::min(wake, retry);
      if (m_looked != m_lookRequests) {
        m_looked = m_lookRequests;
        m_changed.notify_all();
      }
      if (wake == Clock::time_point::max()) {
        m_deadline.wait(lock);
      } else {
        m_deadline.wait_until(lock, wake);
      }
    }
    m_watching = false;
    Leave();
  }

  // Under the lock: moves the ticks that have fallen due from the deadline
  // queue to the ready queue and wakes as many free threads to run them.
  void MoveDueTicks(Clock::time_point now) {
    uint32_t moved = 0;
    while (!m_queue.empty() && m_queue.begin()->first <= now) {
      std::shared_ptr<CTimer> timer = std::move(m_queue.begin()->second);
      m_queue.erase(m_queue.begin());
      timer->queued = false;
      timer->ready = true;
      m_ready.push_back(TReadyTick{std::move(timer), now});
      ++moved;
    }
    for (uint32_t i = 0; i < moved && i < m_idleRunners; ++i) {
      m_work.notify_one();
    }
  }

  // The body of a thread that runs ticks: takes them from the ready queue
  // in the order they fell due; leaves when it had nothing to do for the
  // idle time.
  void Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    --m_arrivingRunners;
    // The watching thread may start the next one now.
    m_deadline.notify_one();
    while (!m_shutdown) {
      if (m_ready.empty()) {
        ++m_idleRunners;
        const bool work = m_work.wait_for(lock, m_idleExit, [&] { return m_shutdown || !m_ready.empty(); });
        --m_idleRunners;
        if (!work) {
          break;
        }
        continue;
      }
      std::shared_ptr<CTimer> timer = std::move(m_ready.front().timer);
      m_ready.pop_front();
      timer->ready = false;
      RunTick(lock, timer);
    }
    --m_runners;
    Leave();
  }

  // Called under the lock with a timer that fell due; runs its callback
  // outside the lock and then schedules its next tick.
  void RunTick(std::unique_lock<std::mutex>& lock, const std::shared_ptr<CTimer>& timer) {
    const int64_t dueNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(timer->due.time_since_epoch()).count();
    timer->tick.store(kPicked);
    // Counted from before the callback may be called until the timer's next
    // tick or its end is settled: a test that reads no tick in progress
    // right after a kill knows that no callback is called any more, and that
    // a timer that ran out is gone.
    ++g_runningCallbacks;
    lock.unlock();
    RunTickHook(timer->handle, PA_TEST_TICK_PICKED);
    {
      CLPNumberScope lpNumber(timer->handle);
      t_tickDueNs = dueNs;
      uint8_t picked = kPicked;
      // The last point at which a kill keeps the callback from being called.
      if (timer->tick.compare_exchange_strong(picked, kCalled)) {
        timer->callback(timer->jobPA, nullptr);
      }
      t_tickDueNs = 0;
    }
    RunTickHook(timer->handle, PA_TEST_TICK_OVER);
    lock.lock();
    const bool called = timer->tick.exchange(kNoTick) == kCalled;
    if (!timer->ended) {
      ScheduleAfterTick(timer, called);
    }
    --g_runningCallbacks;
  }

  // Under the lock, after a tick of a timer not ended: ends a timer that
  // has run out, or queues its next tick.
  void ScheduleAfterTick(const std::shared_ptr<CTimer>& timer, bool called) {
    if (called) {
      ++timer->expiries;
    }
    if (timer->count != 0 && timer->expiries >= timer->count) {
      End(*timer);
      return;
    }
    timer->due += timer->period;
    const Clock::time_point now = Clock::now();
    if (timer->due <= now) {
      // Ticks that fell due while the callback ran are skipped.
      if (timer->period.count() > 0) {
        timer->due += ((now - timer->due) / timer->period + 1) * timer->period;
      } else {
        timer->due = now;
      }
    }
    Enqueue(timer);
  }

  // Joins the threads that have left the pool; never the calling thread.
  void Reap() {
    std::list<std::thread> finished;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_exited.empty()) {
        return;
      }
      for (auto it = m_pool.begin(); it != m_pool.end();) {
        auto exited = m_exited.find(it->get_id());
        if (exited != m_exited.end() && it->get_id() != std::this_thread::get_id()) {
          m_exited.erase(exited);
          finished.splice(finished.end(), m_pool, it++);
        } else {
          ++it;
        }
      }
    }
    for (std::thread& thread : finished) {
      thread.join();
    }
  }

  const std::chrono::nanoseconds m_idleExit = ScaledDuration(kIdleExitMs);
  std::mutex m_lock;
  // The watching thread: an earlier deadline, or shutdown.
  std::condition_variable m_deadline;
  // The threads that run ticks: a tick is ready, or shutdown.
  std::condition_variable m_work;
  // Threads started or ended, for the shutdown.
  std::condition_variable m_changed;
  // Timers not killed and not run out, by handle.
  std::unordered_map<uint32_t, std::shared_ptr<CTimer>> m_active;
  std::set<TServiceId> m_serving;
  TQueue m_queue;
  std::deque<TReadyTick> m_ready;
  uint32_t m_next = 1;
  bool m_shutdown = false;
  bool m_watching = false;         // the watching thread runs or is being started
  uint32_t m_threads = 0;          // threads of the pool, those being started included
  uint32_t m_peakThreads = 0;      // the most at once, for the test-control interface
  uint32_t m_starting = 0;         // counted in, not yet in m_pool
  uint32_t m_runners = 0;          // threads that run ticks, those being started included
  uint32_t m_arrivingRunners = 0;  // counted in, not yet in their loop
  uint32_t m_idleRunners = 0;      // waiting for a ready tick
  uint64_t m_lookRequests = 0;     // asked by the test-control interface
  uint64_t m_looked = 0;           // the last of those the watching thread answered
  std::list<std::thread> m_pool;
  std::set<std::thread::id> m_exited;  // left the pool, not joined yet
};

CTimerService& Timers() {
  return ServiceUntilUnload<CTimerService>();
}

}  // namespace

uint32_t LiveTimers() {
  return Timers().Live();
}

uint32_t TimerPeriodMs(uint32_t handle) {
  return Timers().PeriodMs(handle);
}

uint32_t RunningTimerCallbacks() {
  return g_runningCallbacks.load();
}

uint32_t WaitTimerThreads(uint32_t most, uint32_t timeoutMs) {
  return Timers().WaitThreads(most, std::chrono::milliseconds(timeoutMs));
}

bool TimerWatcherLooked(uint32_t timeoutMs) {
  return Timers().WatcherLooked(std::chrono::milliseconds(timeoutMs));
}

uint32_t TimerThreadPeak(bool restart) {
  return Timers().Peak(restart);
}

int64_t CurrentTickDueNs() {
  return t_tickDueNs;
}

void SetTickHook(PA_TEST_TICK_HOOK hook, void* context) {
  g_tickHook.Set(hook, context);
}

}  // namespace wexfort

using namespace wexfort;

extern "C" {

uint32_t os_setLPTimer(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA, uint32_t count) {
  return Timers().Set(callback, periodMs, jobPA, count);
}

int16_t os_killLPTimer(uint32_t timer) {
  return Timers().Kill(timer);
}

// The adapter has one kind of timer; the older timer entries are served by
// the same pool.
uint32_t os_settimer(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA, uint32_t count) {
  return Timers().Set(callback, periodMs, jobPA, count);
}

int16_t os_killtimer(uint32_t timer) {
  return Timers().Kill(timer);
}

uint32_t os_getLPNumber(void) {
  return CurrentLPNumber();
}

}  // extern "C"
