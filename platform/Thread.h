// Threads of the Windows kernel services on POSIX threads: creation, join
// and detach, names and priorities.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace platform {

using ThreadEntry = void* (*)(void* argument);

// A POSIX thread as its creator sees it. A started thread is either joined
// or detached exactly once.
class NativeThread {
 public:
  NativeThread() = default;
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  // Starts a joinable thread with the default stack size. False when the
  // thread cannot be created or one is still attached to this object.
  bool Start(ThreadEntry entry, void* argument) noexcept;
  // Waits for the thread to end and releases it. False without a thread or
  // when called on the thread itself.
  bool Join() noexcept;
  // Lets the thread run on by itself; nothing waits for it any more.
  bool Detach() noexcept;
  bool IsAttached() const noexcept { return m_attached; }
  bool IsCurrentThread() const noexcept;

 private:
  pthread_t m_thread{};
  bool m_attached = false;
};

// Names the calling thread for debuggers and tools; the name is cut to the
// 15 characters that the kernel keeps.
void SetCurrentThreadName(const char* name) noexcept;

// Thread priorities run from -15 (idle) to 15 (time critical), 0 being
// normal. On Linux they become the thread's nice value, relative to the
// nice value the process started with: 15 is 20 steps more favoured, -15
// 20 steps less, clamped to the range -20..19.
int PriorityToNice(int32_t priority) noexcept;
// Applies a priority to the thread with the given kernel thread id. False
// when the kernel refuses (raising a priority needs CAP_SYS_NICE).
bool SetThreadPriority(uint32_t threadId, int32_t priority) noexcept;

}  // namespace platform
