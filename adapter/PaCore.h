// Shared pieces of the adapter's services: the time scale, handle tables and
// the number of the adapter callback running on the calling thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PlatformAdapter.h"

namespace wexfort {

// GDI_TIME_SCALE, read once: the adapter's clock runs this many times
// faster, and delays, periods and time-outs shrink by the same factor.
double TimeScale() noexcept;

// A duration of the caller's milliseconds on the scaled clock. A non-zero
// duration never shrinks to zero.
std::chrono::nanoseconds ScaledDuration(uint32_t milliseconds) noexcept;

// A time-out handed on to an I/O extension: 0 (poll) and PA_WAIT_FOREVER stay
// as they are, anything else shrinks but stays at least 1 ms.
uint32_t ScaledTimeoutMs(uint32_t milliseconds) noexcept;

// Waits on `cv` until `ready` holds or the time-out passes; 0 polls and
// PA_WAIT_FOREVER waits without limit. Answers what `ready` answers last.
template <class Lock, class Pred>
bool WaitScaled(std::condition_variable& cv, Lock& lock, uint32_t timeoutMs, Pred ready) {
  if (timeoutMs == PA_WAIT_FOREVER) {
    cv.wait(lock, ready);
    return true;
  }
  if (timeoutMs == 0) {
    return ready();
  }
  return cv.wait_until(lock, std::chrono::steady_clock::now() + ScaledDuration(timeoutMs), ready);
}

// The number os_getLPNumber answers on this thread: non-zero only while the
// thread runs an adapter callback (a timer tick or an I/O completion).
uint32_t& CurrentLPNumber() noexcept;

class CLPNumberScope {
 public:
  explicit CLPNumberScope(uint32_t number) noexcept : m_previous(CurrentLPNumber()) {
    CurrentLPNumber() = number;
  }
  ~CLPNumberScope() { CurrentLPNumber() = m_previous; }
  CLPNumberScope(const CLPNumberScope&) = delete;
  CLPNumberScope& operator=(const CLPNumberScope&) = delete;

 private:
  uint32_t m_previous;
};

// LP numbers of I/O completion threads lie above every timer handle.
inline constexpr uint32_t kMaxTimerHandle = 0xFFFF;
inline constexpr uint32_t kFirstWorkerLPNumber = 0x10000;

// Objects by handle: small integers from 1 to `maxHandle`. Handles are handed
// out round-robin, so a handle that was just deleted is not reused at once.
template <class T>
class CHandleTable {
 public:
  explicit CHandleTable(uint32_t maxHandle) : m_maxHandle(maxHandle) {}

  // 0 when every handle is in use.
  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_objects.size() >= m_maxHandle) {
      return 0;
    }
    for (;;) {
      uint32_t handle = m_next;
      m_next = (m_next >= m_maxHandle) ? 1 : m_next + 1;
      if (m_objects.find(handle) == m_objects.end()) {
        m_objects.emplace(handle, std::move(object));
        return handle;
      }
    }
  }

  std::shared_ptr<T> Find(uint32_t handle) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : it->second;
  }

  std::shared_ptr<T> Remove(uint32_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_objects.find(handle);
    if (it == m_objects.end()) {
      return nullptr;
    }
    std::shared_ptr<T> object = std::move(it->second);
    m_objects.erase(it);
    return object;
  }

  std::vector<std::pair<uint32_t, std::shared_ptr<T>>> RemoveAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::pair<uint32_t, std::shared_ptr<T>>> all(m_objects.begin(), m_objects.end());
    m_objects.clear();
    return all;
  }

 private:
  mutable std::mutex m_lock;
  std::unordered_map<uint32_t, std::shared_ptr<T>> m_objects;
  uint32_t m_maxHandle;
  uint32_t m_next = 1;
};

}  // namespace wexfort
