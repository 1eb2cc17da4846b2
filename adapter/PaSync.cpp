// Counting semaphores and recursive mutexes with timed waits. A wait of 0
// polls, PA_WAIT_FOREVER waits without limit, a wait that times out answers
// PA_ERR_TIMEOUT. Deleting an object wakes its waiters with
// PA_ERR_UNKNOWN_ID, as if they had asked after the deletion.
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "PaCore.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

constexpr uint32_t kMaxSyncHandles = 0x7FFFFFFF;

struct CSemaphore {
  std::mutex lock;
  std::condition_variable available;
  uint32_t count = 0;
  bool deleted = false;
};

struct CMutex {
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;
  uint32_t depth = 0;
  bool deleted = false;
};

CHandleTable<CSemaphore>& Semaphores() {
  static CHandleTable<CSemaphore> table(kMaxSyncHandles);
  return table;
}

CHandleTable<CMutex>& Mutexes() {
  static CHandleTable<CMutex> table(kMaxSyncHandles);
  return table;
}

}  // namespace

}  // namespace wexfort

using namespace wexfort;

extern "C" {

uint32_t os_createSem(uint32_t initialCount) {
  auto semaphore = std::make_shared<CSemaphore>();
  semaphore->count = initialCount;
  return Semaphores().Add(std::move(semaphore));
}

int16_t os_deleteSem(uint32_t handle) {
  auto semaphore = Semaphores().Remove(handle);
  if (semaphore == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  {
    std::lock_guard<std::mutex> guard(semaphore->lock);
    semaphore->deleted = true;
  }
  semaphore->available.notify_all();
  return PA_OK;
}

int16_t os_waitSem(uint32_t handle, uint32_t timeoutMs) {
  auto semaphore = Semaphores().Find(handle);
  if (semaphore == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  std::unique_lock<std::mutex> lock(semaphore->lock);
  bool ready = WaitScaled(semaphore->available, lock, timeoutMs,
                          [&] { return semaphore->count > 0 || semaphore->deleted; });
  if (semaphore->deleted) {
    return PA_ERR_UNKNOWN_ID;
  }
  if (!ready) {
    return PA_ERR_TIMEOUT;
  }
  --semaphore->count;
  return PA_OK;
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
  semaphore->available.notify_one();
  return PA_OK;
}

uint32_t os_createMutex(void) {
  return Mutexes().Add(std::make_shared<CMutex>());
}

int16_t os_deleteMutex(uint32_t handle) {
  auto mutex = Mutexes().Remove(handle);
  if (mutex == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  {
    std::lock_guard<std::mutex> guard(mutex->lock);
    mutex->deleted = true;
  }
  mutex->released.notify_all();
  return PA_OK;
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
  bool ready =
      WaitScaled(mutex->released, lock, timeoutMs, [&] { return mutex->depth == 0 || mutex->deleted; });
  if (mutex->deleted) {
    return PA_ERR_UNKNOWN_ID;
  }
  if (!ready) {
    return PA_ERR_TIMEOUT;
  }
  mutex->owner = self;
  mutex->depth = 1;
  return PA_OK;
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
  mutex->released.notify_one();
  return PA_OK;
}

}  // extern "C"
