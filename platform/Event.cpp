#include "Event.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>

namespace platform {

// One waiting thread. Every event it waits on links it in; Set turns the
// state to kNotified and, when the thread sleeps, wakes it through its own
// condition variable, notified with no lock held so that the woken thread
// runs into no lock of the setter's. A thread that is still watching the
// state (or has not reached its sleep yet) needs no wake-up call.
enum : uint32_t { kWatching = 0, kNotified = 1, kSleeping = 2 };
struct Waiter {
  std::atomic<uint32_t> state{kWatching};
  std::mutex mutex;
  std::condition_variable cv;
  // Wake-ups that setters counted in under an event's lock and have not
  // finished. A waiter lives on its thread's stack: it is gone once its
  // wait returns, and a condition variable must not be notified after it
  // has been destroyed.
  std::atomic<int> pending{0};

  Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  // Runs after the waiter left every event's list, when no setter can count
  // in another wake-up: waits out the ones still being made.
  ~Waiter() {
    while (pending.load(std::memory_order_acquire) != 0) {
      std::this_thread::yield();
    }
  }

  // The waiter's state was kSleeping when the caller turned it to kNotified.
  // Taking the mutex once makes sure the thread is inside its wait (it
  // checks the state under the mutex before it sleeps), so the notify
  // cannot be lost.
  void Wake() noexcept {
    { std::lock_guard<std::mutex> lock(mutex); }
    cv.notify_one();
  }
};

// Filled in when linked: a wait sets up only the links it uses.
struct WaitLink {
  WaitLink* prev;
  WaitLink* next;
  Waiter* waiter;
};

namespace {

// Watches the state for up to `spin` (while it is kWatching), then announces
// the sleep and sleeps until it is kNotified, until `deadline` (absolute, on
// steady_clock, whose waits glibc runs on the monotonic clock) unless
// `forever`. False when the deadline passed without a notification. The
// watch pauses for a few rounds (a fifth of a microsecond) and then yields
// the processor at every round, so that a setter placed on the same
// processor runs at once.
bool SleepOnWaiter(Waiter& waiter, std::chrono::nanoseconds spin, bool forever,
                   std::chrono::steady_clock::time_point deadline) noexcept {
  std::atomic<uint32_t>& state = waiter.state;
  if (spin.count() > 0) {
    constexpr uint32_t kPausedRounds = 8;
    auto spinUntil = std::chrono::steady_clock::now() + spin;
    if (!forever) {
      spinUntil = std::min(spinUntil, deadline);
    }
    for (uint32_t round = 1; state.load(std::memory_order_acquire) == kWatching; ++round) {
      if (round <= kPausedRounds) {
        __builtin_ia32_pause();
      } else if (std::chrono::steady_clock::now() < spinUntil) {
        sched_yield();
      } else {
        break;
      }
    }
  }
  uint32_t watching = kWatching;
  if (!state.compare_exchange_strong(watching, kSleeping, std::memory_order_acq_rel)) {
    return true;  // notified meanwhile
  }
  const auto notified = [&state] { return state.load(std::memory_order_acquire) != kSleeping; };
  std::unique_lock<std::mutex> lock(waiter.mutex);
  if (forever) {
    waiter.cv.wait(lock, notified);
    return true;
  }
  return waiter.cv.wait_until(lock, deadline, notified);
}

// Polling for a notification pays only where the setter can run meanwhile.
bool MayRunInParallel() noexcept {
  static const bool parallel = [] {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 1;
  }();
  return parallel;
}

}  // namespace

Event* Event::Create(bool manualReset, bool initialState) noexcept {
  return new (std::nothrow) Event(manualReset, initialState);
}

void Event::AddRef() noexcept {
  m_refs.fetch_add(1, std::memory_order_relaxed);
}

void Event::Release() noexcept {
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}

bool Event::Set() noexcept {
  // The waiters to wake, woken after the event's lock is left so that they
  // do not run into it; each is counted in its `pending` so that it stays
  // alive until then. Beyond the first few, waiters are woken under the
  // lock, which keeps them linked and so alive.
  constexpr int kWokenOutside = 4;
  Waiter* woken[kWokenOutside];
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    for (WaitLink* link = m_waiters; link != nullptr; link = link->next) {
      Waiter* waiter = link->waiter;
      if (waiter->state.exchange(kNotified, std::memory_order_acq_rel) != kSleeping) {
        continue;  // awake: already notified by another event, or not yet asleep
      }
      if (count < kWokenOutside) {
        waiter->pending.fetch_add(1, std::memory_order_relaxed);
        woken[count++] = waiter;
      } else {
        waiter->Wake();
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    woken[i]->Wake();
    woken[i]->pending.fetch_sub(1, std::memory_order_release);
  }
  return true;
}

bool Event::Reset() noexcept {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = false;
  return true;
}

bool Event::IsSignalled() noexcept {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_signalled;
}

bool Event::ConsumeLocked() noexcept {
  if (!m_signalled) {
    return false;
  }
  if (!m_manualReset) {
    m_signalled = false;
  }
  return true;
}

void Event::LinkLocked(WaitLink* link) noexcept {
  link->prev = nullptr;
  link->next = m_waiters;
  if (m_waiters != nullptr) {
    m_waiters->prev = link;
  }
  m_waiters = link;
}

void Event::UnlinkLocked(WaitLink* link) noexcept {
  if (link->prev != nullptr) {
    link->prev->next = link->next;
  } else {
    m_waiters = link->next;
  }
  if (link->next != nullptr) {
    link->next->prev = link->prev;
  }
  link->prev = link->next = nullptr;
}

namespace {

// Holds one reference on each event for the duration of a wait.
class WaitRefs {
 public:
  WaitRefs(uint32_t count, Event* const* events) noexcept : m_count(count), m_events(events) {
    for (uint32_t i = 0; i < m_count; ++i) {
      m_events[i]->AddRef();
    }
  }
  ~WaitRefs() {
    for (uint32_t i = 0; i < m_count; ++i) {
      m_events[i]->Release();
    }
  }

 private:
  uint32_t m_count;
  Event* const* m_events;
};

}  // namespace

uint32_t WaitForEvents(uint32_t count, Event* const* events, bool waitAll, uint32_t timeoutMs) noexcept {
  if (count == 0 || count > kMaximumWaitObjects || events == nullptr) {
    return kWaitFailed;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (events[i] == nullptr) {
      return kWaitFailed;
    }
  }

  // For a wait on all events, lock them in ascending address order so that
  // concurrent waits never deadlock; a duplicate is refused, as on Windows.
  std::array<Event*, kMaximumWaitObjects> sorted;  // filled only for a wait for all
  if (waitAll && count > 1) {
    std::copy(events, events + count, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + count);
    if (std::adjacent_find(sorted.begin(), sorted.begin() + count) != sorted.begin() + count) {
      return kWaitFailed;
    }
  }

  WaitRefs refs(count, events);
  Waiter waiter;
  std::array<WaitLink, kMaximumWaitObjects> links;
  uint32_t linked = 0;  // links[0..linked) are in their events' lists

  auto unlinkAll = [&]() {
    for (uint32_t i = 0; i < linked; ++i) {
      std::lock_guard<std::mutex> lock(events[i]->m_mutex);
      events[i]->UnlinkLocked(&links[i]);
    }
    linked = 0;
  };
  auto linkLocked = [&](uint32_t i) {
    if (timeoutMs != 0 && linked == i) {
      links[i].waiter = &waiter;
      events[i]->LinkLocked(&links[i]);
      ++linked;
    }
  };

  std::chrono::microseconds spin{0};
  if (timeoutMs != 0) {
    for (uint32_t i = 0; i < count; ++i) {
      spin = std::max(spin, std::chrono::microseconds(events[i]->m_spinUs.load(std::memory_order_relaxed)));
    }
    if (spin.count() > 0 && !MayRunInParallel()) {
      spin = std::chrono::microseconds(0);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (waitAll && count > 1) {
      for (uint32_t i = 0; i < count; ++i) {
        sorted[i]->m_mutex.lock();
      }
      bool all = true;
      for (uint32_t i = 0; i < count && all; ++i) {
        all = sorted[i]->m_signalled;
      }
      if (all) {
        for (uint32_t i = 0; i < count; ++i) {
          sorted[i]->ConsumeLocked();
        }
      } else {
        for (uint32_t i = linked; i < count; ++i) {
          linkLocked(i);
        }
      }
      for (uint32_t i = count; i-- > 0;) {
        sorted[i]->m_mutex.unlock();
      }
      if (all) {
        unlinkAll();
        return kWaitObject0;
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        bool consumed;
        {
          std::lock_guard<std::mutex> lock(events[i]->m_mutex);
          consumed = events[i]->ConsumeLocked();
          if (!consumed) {
            linkLocked(i);
          }
        }
        if (consumed) {
          unlinkAll();
          return kWaitObject0 + i;
        }
      }
    }

    if (timeoutMs == 0 || !SleepOnWaiter(waiter, spin, timeoutMs == kInfinite, deadline)) {
      unlinkAll();
      return kWaitTimeout;
    }
    waiter.state.store(kWatching);
  }
}

}  // namespace platform
