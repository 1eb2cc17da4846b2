// Gates for tests of drivers shared by several users: a driver lock held
// by another thread (for what waits for the lock or gives up on it), two
// users of one driver object whose first load is held at its start, and
// the calls of a driver whose brief time-out a starved order thread must
// not be made to beat.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "EngineTestPoint.h"
#include "GDIDriver.h"
#include "OrderThread.h"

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

// Takes the engine's test hook while it lives, for a test whose driver
// calls have a brief time-out because something else must outlast it (a
// call the driver holds, a driver lock another thread holds): a caller that
// has handed its call to an order thread begins its timed wait only once
// the thread has ended the call, or for a held call once it has begun it
// (a call with a target). A starved order thread then never has a call
// taken back, or given up on, that the test needs to run. The test's own
// use of the engine's points runs in the gate's hook (Also), after the gate
// has seen a call begin and before a caller waits.
class COrderCallGate {
 public:
  enum class EAwait { kBegun, kEnded };
  static constexpr uint32_t kPatienceMs = 60000;

  explicit COrderCallGate(EAwait await = EAwait::kEnded) : m_await(await) { SetEngineTestHook(&Hook, this); }
  ~COrderCallGate() { SetEngineTestHook(nullptr, nullptr); }
  COrderCallGate(const COrderCallGate&) = delete;
  COrderCallGate& operator=(const COrderCallGate&) = delete;

  // What the calls handed over from now on are awaited to.
  void Await(EAwait await) { m_await = await; }
  // The answer of call() (on this thread), whose call is awaited to `await`.
  template <class TCall>
  auto Awaiting(EAwait await, TCall call) {
    const EAwait before = m_await.exchange(await);
    auto answer = call();
    m_await = before;
    return answer;
  }
  // The test's own use of the points (null: none).
  void Also(std::function<void(int32_t point, void* object)> also) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_also = std::move(also);
  }
  // Whether an order thread took a call up only after the patience.
  bool Late() const { return m_late; }

 private:
  static void Hook(int32_t point, void* object, void* context) {
    auto* gate = static_cast<COrderCallGate*>(context);
    std::function<void(int32_t, void*)> also;
    {
      std::lock_guard<std::mutex> guard(gate->m_lock);
      also = gate->m_also;
    }
    if (point == eTestPointOrderCallBegun) {
      // Marked begun before this point, whatever the test's own hook does
      // with the thread next.
      { std::lock_guard<std::mutex> guard(gate->m_lock); }
      gate->m_begun.notify_all();
    }
    if (also) also(point, object);
    if (point != eTestPointOrderCallHandedOver) return;
    // A call is handed over only when none is in flight: the one the
    // thread runs is this caller's.
    auto* thread = static_cast<CGDIORDERTHREAD*>(object);
    bool inTime = true;
    if (gate->m_await == EAwait::kEnded) {
      inTime = thread->WaitForCallEnd(kPatienceMs);
    } else {
      std::unique_lock<std::mutex> guard(gate->m_lock);
      inTime = gate->m_begun.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [thread] {
        return thread->IsCallRunningFor([](GDIINSTANCE*) { return true; });
      });
    }
    if (!inTime) gate->m_late = true;
  }

  std::atomic<EAwait> m_await;
  std::mutex m_lock;
  std::condition_variable m_begun;
  std::function<void(int32_t, void*)> m_also;
  std::atomic<bool> m_late{false};
};

}  // namespace enginetest
