// Holds one thread right after its first release of a lock (from the
// moment the thread marks itself) until the test lets it go: the thread is
// then between two steps that a lock's release separates, say between
// finding an object in a list and using it. A lock kind's release hook
// calls Hook with its own argument (the platform adapter's mutexes, a
// driver's own locks); the derived class sets and removes that hook.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace gditest {

class CFirstReleaseGate {
 public:
  CFirstReleaseGate() = default;
  CFirstReleaseGate(const CFirstReleaseGate&) = delete;
  CFirstReleaseGate& operator=(const CFirstReleaseGate&) = delete;

  // The calling thread is held at its next release.
  void Mark() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Target = std::this_thread::get_id();
  }
  // False only when no release held the thread within a minute.
  bool WaitHeld() {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, std::chrono::seconds(60), [&] { return m_Held; });
  }
  void LetGo() {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Open = true;
    }
    m_Changed.notify_all();
  }

  // A release hook, whatever the lock it names.
  template <class TLock>
  static void Hook(void* context, TLock) {
    static_cast<CFirstReleaseGate*>(context)->Released();
  }

 private:
  void Released() {
    std::unique_lock<std::mutex> guard(m_Lock);
    if (m_Target != std::this_thread::get_id() || m_Held) return;
    m_Held = true;
    m_Changed.notify_all();
    m_Changed.wait(guard, [&] { return m_Open; });
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::thread::id m_Target;
  bool m_Held = false;
  bool m_Open = false;
};

}  // namespace gditest
