// Shared pieces of the adapter's services: the time scale, handle tables and
// the number of the adapter callback running on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PaTestControl.h"
#include "PlatformAdapter.h"

namespace wexfort {

// GDI_TIME_SCALE, read once: the adapter's clock runs this many times
// faster, and delays, periods and time-outs shrink by the same factor.
double TimeScale() noexcept;

// A duration of the caller's milliseconds on the scaled clock. A non-zero
// duration never shrinks to zero.
std::chrono::nanoseconds ScaledDuration(uint32_t milliseconds) noexcept;

// A time-out handed on to an I/O extension: 0 (poll) and PA_WAIT_FOREVER stay
// as they are, anything else shrinks but stays at least 1 ms.
uint32_t ScaledTimeoutMs(uint32_t milliseconds) noexcept;

// Waits on `cv` until `ready` holds or the time-out passes; 0 polls and
// PA_WAIT_FOREVER waits without limit. Answers what `ready` answers last.
// What is ready at once is taken without reading the clock.
template <class Lock, class Pred>
bool WaitScaled(std::condition_variable& cv, Lock& lock, uint32_t timeoutMs, Pred ready) {
  if (ready()) {
    return true;
  }
  if (timeoutMs == PA_WAIT_FOREVER) {
    cv.wait(lock, ready);
    return true;
  }
  if (timeoutMs == 0) {
    return false;
  }
  return cv.wait_until(lock, std::chrono::steady_clock::now() + ScaledDuration(timeoutMs), ready);
}

// The number os_getLPNumber answers on this thread: non-zero only while the
// thread runs an adapter callback (a timer tick or an I/O completion).
uint32_t& CurrentLPNumber() noexcept;

class CLPNumberScope {
 public:
  explicit CLPNumberScope(uint32_t number) noexcept : m_previous(CurrentLPNumber()) {
    CurrentLPNumber() = number;
  }
  ~CLPNumberScope() { CurrentLPNumber() = m_previous; }
  CLPNumberScope(const CLPNumberScope&) = delete;
  CLPNumberScope& operator=(const CLPNumberScope&) = delete;

 private:
  uint32_t m_previous;
};

// LP numbers of I/O completion threads lie above every timer handle.
inline constexpr uint32_t kMaxTimerHandle = 0xFFFF;
inline constexpr uint32_t kFirstWorkerLPNumber = 0x10000;

// The next free key of `map` among 1 to `maxKey`, handed out round-robin from
// `next`, so that a key that was just freed is not reused at once. 0 when
// every key is in use.
template <class Map, class Key>
Key NextFreeKey(const Map& map, Key& next, Key maxKey) {
  if (map.size() >= static_cast<size_t>(maxKey)) {
    return 0;
  }
  for (;;) {
    Key key = next;
    next = (next >= maxKey) ? Key{1} : static_cast<Key>(next + 1);
    if (map.find(key) == map.end()) {
      return key;
    }
  }
}

// The object under `key`; null when there is none.
template <class Map>
typename Map::mapped_type FindEntry(const Map& map, const typename Map::key_type& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

// Takes the object under `key` out of `map`; null when there is none.
template <class Map>
typename Map::mapped_type TakeEntry(Map& map, const typename Map::key_type& key) {
  auto it = map.find(key);
  if (it == map.end()) {
    return nullptr;
  }
  typename Map::mapped_type object = std::move(it->second);
  map.erase(it);
  return object;
}

// Takes every object for which `belongs` holds out of `map`.
template <class Map, class Pred>
std::vector<typename Map::mapped_type> TakeEntriesIf(Map& map, Pred belongs) {
  std::vector<typename Map::mapped_type> taken;
  for (auto it = map.begin(); it != map.end();) {
    if (belongs(it->second)) {
      taken.push_back(std::move(it->second));
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

// A service that lives until the library unloads. Its Shutdown then ends
// what it still runs, and it is freed, unless Shutdown answers that a call
// or callback is still running inside it: that one must find it intact.
template <class TService>
TService& ServiceUntilUnload() {
  static TService* service = new TService;
  static struct CRelease {
    ~CRelease() {
      if (service->Shutdown()) {
        delete service;
      }
    }
  } release;
  return *service;
}

// Objects by handle: small integers from 1 to `maxHandle`, handed out by
// NextFreeKey.
template <class T>
class CHandleTable {
 public:
  explicit CHandleTable(uint32_t maxHandle) : m_maxHandle(maxHandle) {}

  // 0 when every handle is in use.
  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::shared_mutex> guard(m_lock);
    uint32_t handle = NextFreeKey(m_objects, m_next, m_maxHandle);
    if (handle != 0) {
      m_objects.emplace(handle, std::move(object));
    }
    return handle;
  }

  std::shared_ptr<T> Find(uint32_t handle) const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return FindEntry(m_objects, handle);
  }

  uint32_t Count() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return static_cast<uint32_t>(m_objects.size());
  }

  std::shared_ptr<T> Remove(uint32_t handle) {
    std::lock_guard<std::shared_mutex> guard(m_lock);
    return TakeEntry(m_objects, handle);
  }

  std::vector<std::pair<uint32_t, std::shared_ptr<T>>> RemoveAll() {
    std::lock_guard<std::shared_mutex> guard(m_lock);
    std::vector<std::pair<uint32_t, std::shared_ptr<T>>> all(m_objects.begin(), m_objects.end());
    m_objects.clear();
    return all;
  }

 private:
  // Finding, which every wait and release does, takes it shared.
  mutable std::shared_mutex m_lock;
  std::unordered_map<uint32_t, std::shared_ptr<T>> m_objects;
  uint32_t m_maxHandle;
  uint32_t m_next = 1;
};

// A hook of the test-control interface. A replaced hook stays allocated
// until the library unloads: another thread may still be calling it.
template <class Hook>
class CTestHookSlot {
 public:
  struct TEntry {
    Hook hook;
    void* context;
  };

  void Set(Hook hook, void* context) {
    const TEntry* installed = nullptr;
    if (hook != nullptr) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_kept.push_back(std::make_unique<TEntry>(TEntry{hook, context}));
      installed = m_kept.back().get();
    }
    m_current.store(installed, std::memory_order_release);
  }
  // Null when no hook is set.
  const TEntry* Get() const { return m_current.load(std::memory_order_acquire); }

 private:
  std::atomic<const TEntry*> m_current{nullptr};
  std::mutex m_lock;
  std::vector<std::unique_ptr<TEntry>> m_kept;
};

// The live objects of each service, for the test-control interface.
uint32_t LiveTimers();
uint32_t LiveSemaphores();
uint32_t LiveMutexes();
uint32_t LiveDebugChannels();
uint32_t LiveBlocks();
// os_time's reading in microseconds, with what tests did to it.
int64_t TimeMicroseconds() noexcept;
void HoldTime(bool hold) noexcept;
void AdvanceTime(uint32_t milliseconds) noexcept;
uint32_t RunningTimerCallbacks();
// The period in milliseconds that a timer still there was set with; 0 for a
// handle that names none.
uint32_t TimerPeriodMs(uint32_t handle);
// Waits until the timers' pool has at most `most` threads; answers how many
// it has.
uint32_t WaitTimerThreads(uint32_t most, uint32_t timeoutMs);
// Wakes the thread that watches the timers' deadlines and waits until it has
// looked at them once more; false when none runs or the time ran out.
bool TimerWatcherLooked(uint32_t timeoutMs);
// The most threads the timers' pool had at once since the last restart;
// restart begins a new count from the threads it has now.
uint32_t TimerThreadPeak(bool restart);
// The due time (steady clock, ns) of the tick the calling thread runs; 0
// outside a tick.
int64_t CurrentTickDueNs();
// What the test-control interface tells of the mutexes.
uint32_t MutexTimeouts();
uint32_t MutexWaiters(uint32_t handle);
void SetMutexReleaseHook(PA_TEST_RELEASE_HOOK hook, void* context);
void SetTickHook(PA_TEST_TICK_HOOK hook, void* context);
void AdvanceClock(uint32_t milliseconds) noexcept;
void LiveIoIdentifiers(uint32_t& interfaces, uint32_t& connections);

}  // namespace wexfort
