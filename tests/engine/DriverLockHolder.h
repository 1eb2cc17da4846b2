// A driver lock held by another thread, for tests of what waits for the
// lock or gives up on it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "GDIDriver.h"

namespace enginetest {

// Holds the driver lock shared on a thread of its own, from its making
// until Release.
class CSharedHolder {
 public:
  explicit CSharedHolder(GDIDRIVER* driver)
      : m_thread([this, driver] {
          driver->GetObjSave().LockNonExclusive(true);
          std::unique_lock<std::mutex> guard(m_lock);
          m_held = true;
          m_changed.notify_all();
          m_changed.wait(guard, [&] { return m_letGo; });
          guard.unlock();
          driver->GetObjSave().UnLockNonExclusive();
        }) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [&] { return m_held; });
  }
  ~CSharedHolder() { Release(); }
  void Release() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_letGo = true;
      m_changed.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_letGo = false;
  std::thread m_thread;
};

}  // namespace enginetest
