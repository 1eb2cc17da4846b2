// Waiting on descriptors for the adapter's own I/O extensions: a deadline
// taken from a caller's time-out, and a gate through which every call on a
// connection passes, so that a close (or a reconnect) can wake the calls
// blocked in poll and wait until they have left before the descriptor goes.
#pragma once

#include <poll.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace wexfort {

// The end of a wait: a time-out in milliseconds (already scaled by the
// adapter) from now; PA_WAIT_FOREVER never ends, 0 polls once.
class CDeadline {
 public:
  static CDeadline After(uint32_t timeoutMs);
  static CDeadline After(std::chrono::nanoseconds duration);

  bool Forever() const noexcept { return m_forever; }
  bool Passed() const;
  // What is left, for ppoll; null when the wait has no limit.
  const timespec* Remaining(timespec& buffer) const;

 private:
  bool m_forever = false;
  std::chrono::steady_clock::time_point m_at{};
};

// Every call on a connection enters the gate and leaves it when done. Shut
// wakes every call waiting inside and returns once the last one has left;
// until Open, no call gets in. A gate shut for good (the connection closed)
// stays shut.
class CIoGate {
 public:
  CIoGate();
  ~CIoGate();
  CIoGate(const CIoGate&) = delete;
  CIoGate& operator=(const CIoGate&) = delete;

  // Whether the wake-up descriptor could be made.
  bool Valid() const noexcept { return m_wake >= 0; }

  // False while the gate is shut.
  bool Enter();
  void Leave();

  // Waits until `fd` shows one of `events` (or an error or hang-up), the
  // deadline passes or the gate is shut. `fd` may be -1 to wait for the
  // deadline or the shut alone. Answers the descriptor's poll events (> 0;
  // POLLNVAL when the wait itself failed), 0 on time-out, -1 when the gate is
  // being shut.
  int Wait(int fd, short events, const CDeadline& deadline);

  void Shut(bool forGood = false);
  void Open();

 private:
  std::mutex m_lock;
  std::condition_variable m_left;
  int m_users = 0;
  bool m_shut = false;
  bool m_shutForGood = false;
  int m_wake = -1;  // an eventfd, readable while the gate is shut
};

// One call's passage through a gate.
class CGatePass {
 public:
  explicit CGatePass(CIoGate& gate) : m_gate(gate), m_entered(gate.Enter()) {}
  ~CGatePass() {
    if (m_entered) {
      m_gate.Leave();
    }
  }
  CGatePass(const CGatePass&) = delete;
  CGatePass& operator=(const CGatePass&) = delete;

  explicit operator bool() const noexcept { return m_entered; }

 private:
  CIoGate& m_gate;
  bool m_entered;
};

// The number in a device name made of `prefix` and decimal digits only
// ("COM3", "SOCK12"); false for anything else or a number above 0xFFFF.
bool ParseNumberedDevice(const char* name, const char* prefix, uint32_t& number);

}  // namespace wexfort
