// Counting semaphores and recursive mutexes with timed waits. A wait of 0
// polls, PA_WAIT_FOREVER waits without limit, a wait that times out answers
// PA_ERR_TIMEOUT. Deleting an object wakes its waiters with
// PA_ERR_UNKNOWN_ID, as if they had asked after the deletion.
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PaCore.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

constexpr uint32_t kMaxSyncHandles = 0x7FFFFFFF;

// What the waiters of a semaphore or a mutex wait on.
struct CSyncObject {
  std::mutex lock;
  std::condition_variable changed;
  bool deleted = false;
};

struct CSemaphore : CSyncObject {
  uint32_t count = 0;
};

struct CMutex : CSyncObject {
  std::thread::id owner;
  uint32_t depth = 0;
  uint32_t waiters = 0;  // threads blocked in os_waitMutex, for the test control
};

// For the test-control interface.
std::atomic<uint32_t> g_mutexTimeouts{0};
CTestHookSlot<PA_TEST_RELEASE_HOOK> g_releaseHook;

CHandleTable<CSemaphore>& Semaphores() {
  static CHandleTable<CSemaphore> table(kMaxSyncHandles);
  return table;
}

CHandleTable<CMutex>& Mutexes() {
  static CHandleTable<CMutex> table(kMaxSyncHandles);
  return table;
}

// Takes the object out of its table, so that nobody finds it any more, and
// wakes everyone waiting on it.
template <class T>
int16_t DeleteSyncObject(CHandleTable<T>& table, uint32_t handle) {
  auto object = table.Remove(handle);
  if (object == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  {
    std::lock_guard<std::mutex> guard(object->lock);
    object->deleted = true;
  }
  object->changed.notify_all();
  return PA_OK;
}

// The answer of a wait that has returned with `ready`: deleted before the
// waiter got its turn, timed out, or done.
int16_t WaitAnswer(const CSyncObject& object, bool ready) {
  if (object.deleted) {
    return PA_ERR_UNKNOWN_ID;
  }
  return ready ? PA_OK : PA_ERR_TIMEOUT;
}

}  // namespace

uint32_t LiveSemaphores() {
  return Semaphores().Count();
}

uint32_t LiveMutexes() {
  return Mutexes().Count();
}

uint32_t MutexTimeouts() {
  return g_mutexTimeouts.load();
}

uint32_t MutexWaiters(uint32_t handle) {
  auto mutex = Mutexes().Find(handle);
  if (mutex == nullptr) {
    return 0;
  }
  std::lock_guard<std::mutex> guard(mutex->lock);
  return mutex->waiters;
}

void SetMutexReleaseHook(PA_TEST_RELEASE_HOOK hook, void* context) {
  g_releaseHook.Set(hook, context);
}

}  // namespace wexfort

using namespace wexfort;

extern "C" {

uint32_t os_createSem(uint32_t initialCount) {
  auto semaphore = std::make_shared<CSemaphore>();
  semaphore->count = initialCount;
  return Semaphores().Add(std::move(semaphore));
}

int16_t os_deleteSem(uint32_t handle) {
  return DeleteSyncObject(Semaphores(), handle);
}

int16_t os_waitSem(uint32_t handle, uint32_t timeoutMs) {
  auto semaphore = Semaphores().Find(handle);
  if (semaphore == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  std::unique_lock<std::mutex> lock(semaphore->lock);
  bool ready = WaitScaled(semaphore->changed, lock, timeoutMs,
                          [&] { return semaphore->count > 0 || semaphore->deleted; });
  int16_t answer = WaitAnswer(*semaphore, ready);
  if (answer == PA_OK) {
    --semaphore->count;
  }
  return answer;
}

int16_t os_releaseSem(uint32_t handle) {
  auto semaphore = Semaphores().Find(handle);
  if (semaphore == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  {
    std::lock_guard<std::mutex> guard(semaphore->lock);
    if (semaphore->deleted) {
      return PA_ERR_UNKNOWN_ID;
    }
    if (semaphore->count == std::numeric_limits<uint32_t>::max()) {
      return PA_ERR_FAILED;
    }
    ++semaphore->count;
  }
  semaphore->changed.notify_one();
  return PA_OK;
}

uint32_t os_createMutex(void) {
  return Mutexes().Add(std::make_shared<CMutex>());
}

int16_t os_deleteMutex(uint32_t handle) {
  return DeleteSyncObject(Mutexes(), handle);
}

int16_t os_waitMutex(uint32_t handle, uint32_t timeoutMs) {
  auto mutex = Mutexes().Find(handle);
  if (mutex == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex->lock);
  if (mutex->deleted) {
    return PA_ERR_UNKNOWN_ID;
  }
  if (mutex->depth > 0 && mutex->owner == self) {
    if (mutex->depth == std::numeric_limits<uint32_t>::max()) {
      return PA_ERR_FAILED;
    }
    ++mutex->depth;
    return PA_OK;
  }
  ++mutex->waiters;
  bool ready =
      WaitScaled(mutex->changed, lock, timeoutMs, [&] { return mutex->depth == 0 || mutex->deleted; });
  --mutex->waiters;
  int16_t answer = WaitAnswer(*mutex, ready);
  if (answer == PA_OK) {
    mutex->owner = self;
    mutex->depth = 1;
  } else if (answer == PA_ERR_TIMEOUT) {
    ++g_mutexTimeouts;
  }
  return answer;
}

// Only the holder releases, one level per call.
int16_t os_releaseMutex(uint32_t handle) {
  auto mutex = Mutexes().Find(handle);
  if (mutex == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  {
    std::lock_guard<std::mutex> guard(mutex->lock);
    if (mutex->deleted) {
      return PA_ERR_UNKNOWN_ID;
    }
    if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id()) {
      return PA_ERR_FAILED;
    }
    if (--mutex->depth > 0) {
      return PA_OK;
    }
    mutex->owner = std::thread::id();
  }
  mutex->changed.notify_one();
  if (const auto* hook = g_releaseHook.Get()) {
    hook->hook(hook->context, handle);
  }
  return PA_OK;
}

}  // extern "C"
