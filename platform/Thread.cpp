/*
 * Wraps a POSIX thread handle behind an attached flag and turns Windows-style priorities into
 * Linux nice values. A successful Start sets the flag and Join or Detach clears it, after which
 * the same object can start another thread.
 */
#include "Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

bool NativeThread::Start(ThreadEntry entry, void* argument) noexcept {
  if (m_attached || entry == nullptr) {
    return false;
  }
  if (::pthread_create(&m_thread, nullptr, entry, argument) != 0) {
    return false;
  }
  m_attached = true;
  return true;
}

bool NativeThread::Join() noexcept {
  // A thread that joined itself would wait for its own end, so this is refused and the handle
  // stays attached.
  if (!m_attached || IsCurrentThread()) {
    return false;
  }
  ::pthread_join(m_thread, nullptr);
  m_attached = false;
  return true;
}

bool NativeThread::Detach() noexcept {
  if (!m_attached) {
    return false;
  }
  ::pthread_detach(m_thread);
  m_attached = false;
  return true;
}

bool NativeThread::IsCurrentThread() const noexcept {
  return m_attached && ::pthread_equal(m_thread, ::pthread_self()) != 0;
}

void SetCurrentThreadName(const char* name) noexcept {
  char shortName[16];
  const char* source = name != nullptr ? name : "";
  ::strncpy(shortName, source, sizeof shortName - 1);
  // strncpy writes no terminator when the name fills all 15 bytes.
  shortName[sizeof shortName - 1] = '\0';
  ::pthread_setname_np(::pthread_self(), shortName);
}

namespace {

// The nice value of the process when the first priority was applied; thread
// priorities are relative to it, as Windows priorities are relative to the
// process's priority class.
int BaseNice() noexcept {
  static const int base = [] {
    // -1 is also a valid nice value, so only errno can tell a failure.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return errno != 0 ? 0 : value;
  }();
  return base;
}

}  // namespace

int PriorityToNice(int32_t priority) noexcept {
  const int32_t clamped = std::clamp<int32_t>(priority, -15, 15);
  // With base 0, priority 7 gives 140 / 15 = 9, so nice -9.
  const int nice = BaseNice() - (clamped * 20) / 15;
  return std::clamp(nice, -20, 19);
}

bool SetThreadPriority(uint32_t threadId, int32_t priority) noexcept {
  // setpriority would take 0 as the caller itself.
  if (threadId == 0) {
    return false;
  }
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), PriorityToNice(priority)) == 0;
}

}  // namespace platform
