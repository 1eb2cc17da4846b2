// Gates for tests of drivers shared by several users: a driver lock held
// by another thread (for what waits for the lock or gives up on it), and
// two users of one driver object whose first load is held at its start.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "EngineTestPoint.h"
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

// What RunWithTheFirstLoadHeld saw: how many first loads of driver objects
// began, and whether the second user waited for the first.
struct TFirstLoadRace {
  int firstLoads = 0;
  bool secondWaited = false;
};

// Runs first on a thread of its own and, once it has begun the first load
// of a driver object (held there), second on another. The first load goes
// on when the second waits (for that load, or for a preparation of the
// driver) or has begun a first load of its own. Uses the engine's test
// hook until both have returned.
inline TFirstLoadRace RunWithTheFirstLoadHeld(const std::function<void()>& first,
                                              const std::function<void()>& second) {
  struct TGate {
    std::mutex lock;
    std::condition_variable changed;
    TFirstLoadRace seen;
  } gate;
  SetEngineTestHook(
      [](int32_t point, void*, void* context) {
        auto* g = static_cast<TGate*>(context);
        std::unique_lock<std::mutex> guard(g->lock);
        if (point == eTestPointDriverLoadWaits || point == eTestPointDriverPreparationWaits) {
          g->seen.secondWaited = true;
        } else if (point == eTestPointDriverFirstLoad && ++g->seen.firstLoads == 1) {
          g->changed.notify_all();
          g->changed.wait(guard, [&] { return g->seen.secondWaited || g->seen.firstLoads > 1; });
          return;
        }
        g->changed.notify_all();
      },
      &gate);
  std::thread loading(first);
  {
    std::unique_lock<std::mutex> guard(gate.lock);
    gate.changed.wait(guard, [&] { return gate.seen.firstLoads > 0; });
  }
  std::thread joining(second);
  loading.join();
  joining.join();
  SetEngineTestHook(nullptr, nullptr);
  return gate.seen;
}

}  // namespace enginetest
