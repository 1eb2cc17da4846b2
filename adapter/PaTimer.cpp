// Low-priority timers: one thread per timer. A callback never overlaps
// itself: a tick that falls due while the callback runs is skipped. Killing a
// timer never waits for its callback, works from inside the callback, and no
// callback starts once the kill has returned. Finished threads are joined
// later by another caller, or when the library unloads.
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "PaCore.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

// How long the unloading library waits for callbacks that are still running.
constexpr std::chrono::seconds kShutdownGrace{5};

// Timer callbacks running right now, for the test-control interface.
std::atomic<uint32_t> g_runningCallbacks{0};

struct CTimer {
  PA_COMPLETE_FN callback = nullptr;
  uint32_t jobPA = 0;
  uint32_t count = 0;
  std::chrono::nanoseconds period{0};
  uint32_t handle = 0;

  std::mutex lock;
  std::condition_variable wake;
  bool killed = false;  // under lock
  bool exited = false;  // under the service's lock: the thread has left its loop
  std::thread thread;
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

    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown) {
      return 0;
    }
    for (const auto& [handle, other] : m_active) {
      if (other->callback == callback && other->jobPA == jobPA) {
        return 0;  // this service id is already served by a running timer
      }
    }
    uint32_t handle = NextFreeKey(m_active, m_next, kMaxTimerHandle);
    if (handle == 0) {
      return 0;
    }
    timer->handle = handle;
    try {
      timer->thread = std::thread([this, timer] { Run(timer); });
    } catch (...) {
      return 0;
    }
    m_active.emplace(handle, timer);
    return handle;
  }

  uint32_t Live() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<uint32_t>(m_active.size());
  }

  int16_t Kill(uint32_t handle) {
    std::shared_ptr<CTimer> timer;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      timer = TakeEntry(m_active, handle);
      if (timer == nullptr) {
        return PA_ERR_UNKNOWN_ID;
      }
      m_retired.push_back(timer);
    }
    {
      std::lock_guard<std::mutex> guard(timer->lock);
      timer->killed = true;
    }
    timer->wake.notify_all();
    Reap();
    return PA_OK;
  }

 private:
  void Run(const std::shared_ptr<CTimer>& timer) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + timer->period;
    uint32_t expiries = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(timer->lock);
        timer->wake.wait_until(lock, next, [&] { return timer->killed; });
        if (timer->killed) {
          break;
        }
        // Deciding to run under the lock is what makes a kill that returned
        // earlier stop this tick; a kill after this point finds the callback
        // running, and does not wait for it.
      }
      {
        CLPNumberScope lpNumber(timer->handle);
        ++g_runningCallbacks;
        timer->callback(timer->jobPA, nullptr);
        --g_runningCallbacks;
      }
      ++expiries;
      if (timer->count != 0 && expiries >= timer->count) {
        break;
      }
      next += timer->period;
      auto now = clock::now();
      if (next <= now) {
        // Ticks that fell due while the callback ran are skipped.
        if (timer->period.count() > 0) {
          auto behind = (now - next) / timer->period + 1;
          next += behind * timer->period;
        } else {
          next = now;
        }
      }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_active.find(timer->handle);
    if (it != m_active.end() && it->second == timer) {
      m_active.erase(it);
      m_retired.push_back(timer);
    }
    timer->exited = true;
    m_exited.notify_all();
  }

  // Joins the threads that have left their loop; never the calling thread.
  void Reap() {
    std::list<std::shared_ptr<CTimer>> finished;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (auto it = m_retired.begin(); it != m_retired.end();) {
        if ((*it)->exited && (*it)->thread.get_id() != std::this_thread::get_id()) {
          finished.splice(finished.end(), m_retired, it++);
        } else {
          ++it;
        }
      }
    }
    for (auto& timer : finished) {
      timer->thread.join();
    }
  }

 public:
  // Stops every timer and joins its thread. A callback that does not return
  // within the grace period (it may wait for the unloading thread) is left
  // running: its thread is detached and the service is kept, so that the
  // thread never touches freed memory. Answers whether every thread ended.
  bool Shutdown() {
    std::list<std::shared_ptr<CTimer>> all;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_shutdown = true;
      for (auto& [handle, timer] : m_active) {
        all.push_back(timer);
      }
      m_active.clear();
      all.splice(all.end(), m_retired);
    }
    for (auto& timer : all) {
      {
        std::lock_guard<std::mutex> guard(timer->lock);
        timer->killed = true;
      }
      timer->wake.notify_all();
    }
    bool allEnded;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      allEnded = m_exited.wait_for(lock, kShutdownGrace, [&] {
        for (auto& timer : all) {
          if (!timer->exited && timer->thread.get_id() != std::this_thread::get_id()) {
            return false;
          }
        }
        return true;
      });
    }
    for (auto& timer : all) {
      if (!timer->thread.joinable()) {
        continue;
      }
      if (allEnded && timer->thread.get_id() != std::this_thread::get_id()) {
        timer->thread.join();
      } else {
        timer->thread.detach();
      }
    }
    if (!allEnded) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_retired.splice(m_retired.end(), all);
    }
    return allEnded;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_exited;
  std::unordered_map<uint32_t, std::shared_ptr<CTimer>> m_active;
  std::list<std::shared_ptr<CTimer>> m_retired;
  uint32_t m_next = 1;
  bool m_shutdown = false;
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

}  // namespace wexfort

using namespace wexfort;

extern "C" {

uint32_t os_setLPTimer(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA, uint32_t count) {
  return Timers().Set(callback, periodMs, jobPA, count);
}

int16_t os_killLPTimer(uint32_t timer) {
  return Timers().Kill(timer);
}

// The adapter has one kind of timer thread; the older timer entries are
// served by the same threads.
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
