// A lock and an event inside the driver's own process, for what nobody
// outside the driver waits on: a call context's lock and its finished event.
// They make no adapter object, so a call costs no adapter handle, yet they
// answer as the adapter's mutexes and events do: the holder of the lock may
// take it again and only it releases it (-91 for anyone else); a wait of 0
// polls, PA_WAIT_FOREVER has no limit, and a wait that runs out answers -40
// after the given time on the adapter's clock (GDI_TIME_SCALE).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CLocalMutex {
 public:
  CLocalMutex() = default;
  CLocalMutex(const CLocalMutex&) = delete;
  CLocalMutex& operator=(const CLocalMutex&) = delete;

  int16_t Lock(uint32_t waitMs);
  // Nothing of the lock is touched once it is free: the next holder may end
  // what it guards and the lock with it.
  int16_t Unlock();
  // Threads blocked in Lock, for tests that wait until one is.
  uint32_t GetWaiters();

  // Tests only: called on the releasing thread after each release that
  // freed a lock, with the lock's address (never to be followed).
  using ReleaseHook = void (*)(void* context, const void* lock);
  static void SetReleaseHook(ReleaseHook hook, void* context);

 private:
  std::mutex m_Guard;
  std::condition_variable m_Freed;
  std::thread::id m_Owner;
  uint32_t m_Depth = 0;
  uint32_t m_Waiters = 0;
};

// Manual- or auto-reset. A wait on a manual-reset event that is set while it
// waits returns 0 even when the event is reset again before it wakes.
class CLocalEvent {
 public:
  CLocalEvent(bool manualReset, bool signalled) : m_bManualReset(manualReset), m_bSignalled(signalled) {}
  CLocalEvent(const CLocalEvent&) = delete;
  CLocalEvent& operator=(const CLocalEvent&) = delete;

  int16_t Set();
  int16_t Reset();
  int16_t Wait(uint32_t waitMs);
  bool IsSignalled();

 private:
  std::mutex m_Guard;
  std::condition_variable m_Changed;
  const bool m_bManualReset;
  bool m_bSignalled;
  uint32_t m_nSets = 0;
};
