// Tells when a thread passes one test point with one object (the engine's
// test hook, for the life of the watcher): a thread begins to wait at an
// object lock, at a connection's call step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "EngineTestPoint.h"

namespace gditest {

class CTestPointSeen {
 public:
  CTestPointSeen() { SetEngineTestHook(&CTestPointSeen::Hook, this); }
  CTestPointSeen(int32_t point, const void* object) : CTestPointSeen() { Watch(point, object); }
  ~CTestPointSeen() { SetEngineTestHook(nullptr, nullptr); }
  CTestPointSeen(const CTestPointSeen&) = delete;
  CTestPointSeen& operator=(const CTestPointSeen&) = delete;

  void Watch(int32_t point, const void* object) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_point = point;
    m_object = object;
    m_seen = false;
  }
  // False only when nobody passed within the patience (a hung test).
  bool WaitForPass(std::chrono::seconds patience = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, patience, [this] { return m_seen; });
  }

 private:
  static void Hook(int32_t point, void* object, void* context) {
    auto* self = static_cast<CTestPointSeen*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    if (point == self->m_point && object == self->m_object) {
      self->m_seen = true;
      self->m_changed.notify_all();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  int32_t m_point = 0;
  const void* m_object = nullptr;
  bool m_seen = false;
};

}  // namespace gditest
