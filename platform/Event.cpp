#include "Event.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <new>

namespace platform {

// One waiting thread. Every event it waits on links it in; Set wakes it.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool notified = false;
};

struct WaitLink {
  WaitLink* prev = nullptr;
  WaitLink* next = nullptr;
  Waiter* waiter = nullptr;
};

Event* Event::Create(bool manualReset, bool initialState) noexcept {
  return new (std::nothrow) Event(manualReset, initialState);
}

void Event::AddRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }

void Event::Release() noexcept {
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}

bool Event::Set() noexcept {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = true;
  for (WaitLink* link = m_waiters; link != nullptr; link = link->next) {
    std::lock_guard<std::mutex> waiterLock(link->waiter->mutex);
    link->waiter->notified = true;
    link->waiter->cv.notify_one();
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
  std::array<Event*, kMaximumWaitObjects> sorted{};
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

    std::unique_lock<std::mutex> lock(waiter.mutex);
    if (!waiter.notified) {
      bool timedOut = timeoutMs == 0;
      if (!timedOut && timeoutMs == kInfinite) {
        waiter.cv.wait(lock, [&] { return waiter.notified; });
      } else if (!timedOut) {
        timedOut = !waiter.cv.wait_until(lock, deadline, [&] { return waiter.notified; });
      }
      if (timedOut) {
        lock.unlock();
        unlinkAll();
        return kWaitTimeout;
      }
    }
    waiter.notified = false;
  }
}

}  // namespace platform
