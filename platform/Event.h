// Stand-in for Windows event objects and the waits on them.
//
// An Event is a reference-counted kernel object: its creator holds one
// reference (the "handle"), and every wait holds one more while it waits,
// so closing a handle while another thread waits on it is safe. Waits on up
// to 64 events at once either return the index of the first signalled event
// or wait for all of them; an auto-reset event is consumed by the wait that
// it releases.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr uint32_t kMaximumWaitObjects = 64;

struct WaitLink;

class Event {
 public:
  // Returns a new event holding one reference, or null when memory is short.
  static Event* Create(bool manualReset, bool initialState) noexcept;

  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void AddRef() noexcept;
  // Drops one reference; the last one frees the event.
  void Release() noexcept;

  bool Set() noexcept;
  bool Reset() noexcept;
  bool IsManualReset() const noexcept { return m_manualReset; }
  // How long a wait that includes this event watches for it before the
  // thread goes to sleep (0, the default: it sleeps at once). For events
  // that hand work between two threads in quick turns, where a sleep and a
  // wake-up on another processor cost more than the turn itself. Waits poll
  // only while the process may run on more than one processor.
  void SetSpin(uint32_t microseconds) noexcept { m_spinUs.store(microseconds, std::memory_order_relaxed); }
  // A snapshot of the state, for diagnostics and tests.
  bool IsSignalled() noexcept;

 private:
  friend uint32_t WaitForEvents(uint32_t, Event* const*, bool, uint32_t) noexcept;

  Event(bool manualReset, bool initialState) noexcept
      : m_signalled(initialState), m_manualReset(manualReset) {}
  ~Event() = default;

  // The caller holds m_mutex.
  bool ConsumeLocked() noexcept;
  void LinkLocked(WaitLink* link) noexcept;
  void UnlinkLocked(WaitLink* link) noexcept;

  std::atomic<int32_t> m_refs{1};
  std::mutex m_mutex;
  bool m_signalled;
  const bool m_manualReset;
  WaitLink* m_waiters = nullptr;
  std::atomic<uint32_t> m_spinUs{0};
};

// Waits for one (waitAll false) or all (waitAll true) of count events.
// Returns the index of the event that released the wait (0 when waiting for
// all), kWaitTimeout when the time-out passed, kWaitFailed for a count of 0
// or above 64, a null array or entry, or the same event twice in a wait for
// all. A time-out of 0 polls; kInfinite waits without limit.
uint32_t WaitForEvents(uint32_t count, Event* const* events, bool waitAll, uint32_t timeoutMs) noexcept;

inline uint32_t WaitForEvent(Event* event, uint32_t timeoutMs) noexcept {
  return WaitForEvents(1, &event, false, timeoutMs);
}

}  // namespace platform
