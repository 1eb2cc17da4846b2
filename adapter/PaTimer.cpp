// Low-priority timers on a pool of adapter threads driven by one deadline
// queue. One idle thread of the pool waits for the earliest deadline; when a
// tick falls due it hands that wait on to another idle thread (or starts a
// new one, outside the service's lock, when every thread is busy) and runs
// the callback, so that a callback that blocks never delays another timer's
// tick. Threads that have nothing to do for a while leave the pool.
//
// A callback never overlaps itself: a tick that falls due while the callback
// runs is skipped. Killing a timer never waits for its callback, works from
// inside the callback, and no callback starts once the kill has returned:
// a tick that a pool thread has taken from the queue but whose callback it
// has not called yet is left out, so that a driver that killed its timers
// may be unloaded without a thread still on its way into its code. (A
// callback that has been called runs on; the driver waits for those.)
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "PaCore.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

using Clock = std::chrono::steady_clock;

// How long the unloading library waits for callbacks that are still running.
constexpr std::chrono::seconds kShutdownGrace{5};
// A thread of the pool that had nothing to do for this long leaves it.
constexpr std::chrono::milliseconds kIdleExit{1000};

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
  uint32_t handle = 0;

  // Under the service's lock.
  Clock::time_point due;
  uint32_t expiries = 0;
  bool ended = false;  // killed or run out: no callback starts any more
  bool queued = false;
  TQueue::iterator place;  // in the deadline queue while queued
  // Set under the lock, but turned from kPicked by the pool thread outside it.
  std::atomic<uint8_t> tick{kNoTick};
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
      start = ReserveThreadIfAllBusy();
    }
    if (start && !StartThread()) {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_threads == 0) {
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
      m_idle.notify_all();
      // The unloading thread may itself be one of the pool's (a callback
      // that ends the process): the service is then kept for it.
      const uint32_t own = IsWorker(self) ? 1 : 0;
      allEnded = m_changed.wait_for(lock, kShutdownGrace, [&] {
        return m_threads == own && m_starting == 0;
      }) && own == 0;
    }
    std::list<std::thread> workers;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      workers.swap(m_workers);
      m_exited.clear();
    }
    for (std::thread& worker : workers) {
      if (allEnded && worker.get_id() != self) {
        worker.join();
      } else {
        worker.detach();
      }
    }
    return allEnded;
  }

 private:
  using TServiceId = std::pair<PA_COMPLETE_FN, uint32_t>;
  static TServiceId ServiceId(const CTimer& timer) { return {timer.callback, timer.jobPA}; }

  // Under the lock. Puts the timer into the deadline queue and wakes the
  // thread that waits for the earliest deadline when this one comes first.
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
    m_active.erase(handle);
  }

  // Under the lock: when no thread of the pool is idle and none is on its
  // way, one more is counted in; the caller starts it after leaving the
  // lock. A thread on its way takes the watch when it arrives, so that a
  // loaded machine, slow to run new threads, does not start one per tick.
  bool ReserveThreadIfAllBusy() {
    if (m_idleThreads > 0 || m_arriving > 0 || m_shutdown) {
      return false;
    }
    ++m_threads;
    m_peakThreads = std::max(m_peakThreads, m_threads);
    ++m_starting;
    ++m_arriving;
    return true;
  }

  bool StartThread() {
    std::thread worker;
    bool started = true;
    try {
      worker = std::thread([this] { Work(); });
    } catch (...) {
      started = false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    --m_starting;
    if (started) {
      m_workers.push_back(std::move(worker));
    } else {
      --m_threads;
      --m_arriving;
    }
    m_changed.notify_all();
    return started;
  }

  bool IsWorker(std::thread::id id) const {
    for (const std::thread& worker : m_workers) {
      if (worker.get_id() == id) {
        return true;
      }
    }
    return false;
  }

  // The body of a pool thread.
  void Work() {
    std::unique_lock<std::mutex> lock(m_lock);
    --m_arriving;
    while (!m_shutdown) {
      if (m_leader) {
        // Another thread waits for the deadlines: wait to take over from it.
        ++m_idleThreads;
        bool leave = !m_idle.wait_for(lock, kIdleExit, [&] { return m_shutdown || !m_leader; });
        --m_idleThreads;
        if (leave) {
          break;
        }
        continue;
      }
      std::shared_ptr<CTimer> timer = TakeDueTimer(lock);
      if (!timer) {
        break;  // idle for long, or shutting down
      }
      RunTick(lock, timer);
    }
    --m_threads;
    m_exited.insert(std::this_thread::get_id());
    // A thread waiting to take over the deadlines finds nobody left to wait
    // for them.
    m_idle.notify_one();
    m_changed.notify_all();
  }

  // Under the lock: waits, as the thread that watches the deadlines, until
  // the earliest one falls due, and takes that timer out of the queue. Null
  // when the queue stayed empty for the idle time or the service shuts down.
  std::shared_ptr<CTimer> TakeDueTimer(std::unique_lock<std::mutex>& lock) {
    m_leader = true;
    ++m_idleThreads;
    std::shared_ptr<CTimer> timer;
    while (!m_shutdown) {
      if (m_queue.empty()) {
        if (m_deadline.wait_for(lock, kIdleExit) == std::cv_status::timeout && m_queue.empty()) {
          break;
        }
        continue;
      }
      auto first = m_queue.begin();
      if (first->first <= Clock::now()) {
        timer = first->second;
        m_queue.erase(first);
        timer->queued = false;
        break;
      }
      // A copy: the entry may go (a kill) while this thread waits.
      const Clock::time_point due = first->first;
      m_deadline.wait_until(lock, due);
    }
    --m_idleThreads;
    m_leader = false;
    // The next idle thread takes over the deadlines.
    m_idle.notify_one();
    return timer;
  }

  // Called under the lock with a timer that fell due; runs its callback
  // outside the lock and then schedules its next tick.
  void RunTick(std::unique_lock<std::mutex>& lock, const std::shared_ptr<CTimer>& timer) {
    // The deadlines of the other timers need a thread while this one runs.
    if (!m_queue.empty() && ReserveThreadIfAllBusy()) {
      lock.unlock();
      StartThread();
      lock.lock();
      if (timer->ended) {
        return;  // killed meanwhile: the tick does not start
      }
    }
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
      for (auto it = m_workers.begin(); it != m_workers.end();) {
        auto exited = m_exited.find(it->get_id());
        if (exited != m_exited.end() && it->get_id() != std::this_thread::get_id()) {
          m_exited.erase(exited);
          finished.splice(finished.end(), m_workers, it++);
        } else {
          ++it;
        }
      }
    }
    for (std::thread& worker : finished) {
      worker.join();
    }
  }

  std::mutex m_lock;
  // The thread watching the deadlines: an earlier deadline or shutdown.
  std::condition_variable m_deadline;
  // The other idle threads: the watch is free, or shutdown.
  std::condition_variable m_idle;
  // Threads started or ended, for the shutdown.
  std::condition_variable m_changed;
  // Timers not killed and not run out, by handle.
  std::unordered_map<uint32_t, std::shared_ptr<CTimer>> m_active;
  std::set<TServiceId> m_serving;
  TQueue m_queue;
  uint32_t m_next = 1;
  bool m_shutdown = false;
  bool m_leader = false;       // an idle thread watches the deadlines
  uint32_t m_threads = 0;      // threads of the pool, those being started included
  uint32_t m_peakThreads = 0;  // the most at once, for the test-control interface
  uint32_t m_starting = 0;     // counted in, not yet in m_workers
  uint32_t m_arriving = 0;     // counted in, not yet in their loop
  uint32_t m_idleThreads = 0;  // threads waiting for work, the watching one included
  std::list<std::thread> m_workers;
  std::set<std::thread::id> m_exited;  // left the pool, not joined yet
};

CTimerService& Timers() {
  return ServiceUntilUnload<CTimerService>();
}

}  // namespace

uint32_t LiveTimers() {
  return Timers().Live();
}

uint32_t RunningTimerCallbacks() {
  return g_runningCallbacks.load();
}

uint32_t WaitTimerThreads(uint32_t most, uint32_t timeoutMs) {
  return Timers().WaitThreads(most, std::chrono::milliseconds(timeoutMs));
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
