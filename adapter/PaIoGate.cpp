/*
 * Turns a time-out into an absolute end time and polls a descriptor together with an eventfd, so
 * that another thread can end the wait. Enter counts calls in and Leave counts them out; Shut
 * raises the eventfd, then blocks until the count is zero. Wait belongs between the two, since it
 * uses the eventfd without the lock. A thread that calls Shut while still counted in would wait
 * for itself.
 */
#include "PaIoGate.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PlatformAdapter.h"

namespace wexfort {

CDeadline CDeadline::After(uint32_t timeoutMs) {
  if (timeoutMs == PA_WAIT_FOREVER) {
    CDeadline deadline;
    deadline.m_forever = true;
    return deadline;
  }
  return After(std::chrono::milliseconds(timeoutMs));
}

CDeadline CDeadline::After(std::chrono::nanoseconds duration) {
  CDeadline deadline;
  deadline.m_at = std::chrono::steady_clock::now() + duration;
  return deadline;
}

bool CDeadline::Passed() const {
  return !m_forever && std::chrono::steady_clock::now() >= m_at;
}

const timespec* CDeadline::Remaining(timespec& buffer) const {
  if (m_forever) {
    return nullptr;
  }
  auto left = m_at - std::chrono::steady_clock::now();
  // ppoll rejects a negative time with EINVAL, which Wait would report as a failed wait instead of
  // a time-out.
  if (left < std::chrono::nanoseconds(0)) {
    left = std::chrono::nanoseconds(0);
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  buffer.tv_sec = static_cast<time_t>(ns / 1000000000);
  buffer.tv_nsec = static_cast<long>(ns % 1000000000);
  return &buffer;
}

CIoGate::CIoGate() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CIoGate::~CIoGate() {
  if (m_wake >= 0) {
    close(m_wake);
  }
}

bool CIoGate::Enter() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_shut || m_wake < 0) {
    return false;
  }
  ++m_users;
  return true;
}

void CIoGate::Leave() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (--m_users == 0) {
    m_left.notify_all();
  }
}

int CIoGate::Wait(int fd, short events, const CDeadline& deadline) {
  pollfd fds[2] = {{m_wake, POLLIN, 0}, {fd, events, 0}};
  for (;;) {
    timespec buffer{};
    // The remainder is computed afresh each round, so signals cannot stretch the wait.
    int n = ppoll(fds, fd >= 0 ? 2 : 1, deadline.Remaining(buffer), nullptr);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return POLLERR | POLLNVAL;
    }
    // Checked first, so a shut wins over a ready descriptor. The eventfd is not read here and
    // stays readable for the other waiters.
    if (fds[0].revents != 0) {
      return -1;
    }
    if (n > 0 && fds[1].revents != 0) {
      return fds[1].revents;
    }
    if (deadline.Passed() || (n == 0 && !deadline.Forever())) {
      return 0;
    }
  }
}

void CIoGate::Shut(bool forGood) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_shutForGood = m_shutForGood || forGood;
  // A repeated Shut raises nothing but still waits for the users below.
  if (!m_shut && m_wake >= 0) {
    uint64_t one = 1;
    // The counter cannot overflow: it is reset by Open before it is raised again.
    (void)!write(m_wake, &one, sizeof(one));
  }
  m_shut = true;
  m_left.wait(lock, [&] { return m_users == 0; });
  if (m_shutForGood && m_wake >= 0) {
    // Nobody can wait on it any more; a closed connection holds no descriptor
    // even while a completion still holds the connection object.
    close(m_wake);
    m_wake = -1;
  }
}

void CIoGate::Open() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_shutForGood) {
    return;
  }
  if (m_shut && m_wake >= 0) {
    // Resets the counter to zero; otherwise the next Wait would return -1 at once.
    uint64_t count;
    (void)!read(m_wake, &count, sizeof(count));
  }
  m_shut = false;
}

bool ParseNumberedDevice(const char* name, const char* prefix, uint32_t& number) {
  const size_t prefixLength = std::strlen(prefix);
  if (name == nullptr || std::strncmp(name, prefix, prefixLength) != 0) {
    return false;
  }
  const char* digits = name + prefixLength;
  if (*digits == '\0') {
    return false;
  }
  uint32_t value = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return false;
    }
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    // Checked after each digit, so the product above stays far below 32-bit overflow: "65535"
    // passes, "65536" fails on its last digit. Leading zeros are accepted, and `number` is
    // untouched on failure.
    if (value > 0xFFFF) {
      return false;
    }
  }
  number = value;
  return true;
}

}  // namespace wexfort
