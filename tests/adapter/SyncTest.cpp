/*
 * Checks the adapter's mutexes and semaphores as callers see them, through their handles and
 * return codes. Mutex tests need a second thread, because the holder may take its mutex again;
 * semaphores have no holder, so their counts can be checked on one thread. Tests with blocked
 * waiters run them as futures and check within kPatience that they are ready before fetching the
 * result. The last tests cover what becomes of waiters and handles once an object is deleted.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ExtensionTestSupport.h"
#include "Wexfort4_4.h"

namespace {

using namespace std::chrono_literals;

using gditest::kPatience;

// Runs f on a new thread and waits for it, so the steps of a test stay in order. The async policy
// matters: a deferred call would run inside get() on the calling thread, which may itself hold the
// mutex.
template <class F>
auto OnOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

TEST(MutexTest, HolderReentersAndOtherThreadTimesOut) {
  uint32_t mutex = os_createMutex();
  ASSERT_NE(mutex, 0u);
  ASSERT_EQ(os_waitMutex(mutex, PA_WAIT_FOREVER), PA_OK);
  ASSERT_EQ(os_waitMutex(mutex, 0), PA_OK);  // the holder takes it again

  EXPECT_EQ(OnOtherThread([&] { return os_waitMutex(mutex, 20); }), PA_ERR_TIMEOUT);
  EXPECT_EQ(OnOtherThread([&] { return os_waitMutex(mutex, 0); }), PA_ERR_TIMEOUT);
  // Only the holder may release; the failed attempt must leave both takes in place, as the
  // releases below confirm.
  EXPECT_EQ(OnOtherThread([&] { return os_releaseMutex(mutex); }), PA_ERR_FAILED);

  // One release per take: after the first the mutex is still held.
  ASSERT_EQ(os_releaseMutex(mutex), PA_OK);
  EXPECT_EQ(OnOtherThread([&] { return os_waitMutex(mutex, 0); }), PA_ERR_TIMEOUT);
  ASSERT_EQ(os_releaseMutex(mutex), PA_OK);
  // Two takes were matched by two releases, so a third has nothing left to release.
  EXPECT_EQ(os_releaseMutex(mutex), PA_ERR_FAILED);

  // Take and release share one lambda because the mutex belongs to the thread that took it; a
  // second OnOtherThread call would be a different thread.
  EXPECT_EQ(OnOtherThread([&] {
              int16_t taken = os_waitMutex(mutex, 0);
              int16_t released = os_releaseMutex(mutex);
              return taken == PA_OK && released == PA_OK;
            }),
            true);
  EXPECT_EQ(os_deleteMutex(mutex), PA_OK);
}

TEST(MutexTest, WaiterWithoutLimitGetsTheMutexOnRelease) {
  uint32_t mutex = os_createMutex();
  ASSERT_EQ(os_waitMutex(mutex, 0), PA_OK);
  std::promise<void> waiting;
  auto waiter = std::async(std::launch::async, [&] {
    // Signals only that the thread is running, not that it already waits. The outcome is the same
    // either way: the waiter gets the mutex once it is released.
    waiting.set_value();
    int16_t taken = os_waitMutex(mutex, PA_WAIT_FOREVER);
    os_releaseMutex(mutex);
    return taken;
  });
  waiting.get_future().wait();
  ASSERT_EQ(os_releaseMutex(mutex), PA_OK);
  ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(waiter.get(), PA_OK);
  EXPECT_EQ(os_deleteMutex(mutex), PA_OK);
}

TEST(SemaphoreTest, CountsAndAWaitOfZeroPolls) {
  // The initial count is no upper limit: two waits use up the 2, then three releases raise the
  // count to 3 and exactly three waits succeed.
  uint32_t semaphore = os_createSem(2);
  ASSERT_NE(semaphore, 0u);
  EXPECT_EQ(os_waitSem(semaphore, 0), PA_OK);
  EXPECT_EQ(os_waitSem(semaphore, 0), PA_OK);
  EXPECT_EQ(os_waitSem(semaphore, 0), PA_ERR_TIMEOUT);
  EXPECT_EQ(os_waitSem(semaphore, 10), PA_ERR_TIMEOUT);
  ASSERT_EQ(os_releaseSem(semaphore), PA_OK);
  ASSERT_EQ(os_releaseSem(semaphore), PA_OK);
  ASSERT_EQ(os_releaseSem(semaphore), PA_OK);
  EXPECT_EQ(os_waitSem(semaphore, 0), PA_OK);
  EXPECT_EQ(os_waitSem(semaphore, 0), PA_OK);
  EXPECT_EQ(os_waitSem(semaphore, 0), PA_OK);
  EXPECT_EQ(os_waitSem(semaphore, 0), PA_ERR_TIMEOUT);
  EXPECT_EQ(os_deleteSem(semaphore), PA_OK);
}

TEST(SemaphoreTest, ReleaseWakesAWaiterOnAnotherThread) {
  uint32_t semaphore = os_createSem(0);
  auto waiter = std::async(std::launch::async, [&] { return os_waitSem(semaphore, PA_WAIT_FOREVER); });
  ASSERT_EQ(os_releaseSem(semaphore), PA_OK);
  ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(waiter.get(), PA_OK);
  // The single release was used up by the waiter, whether it came before or after the wait began,
  // so the count is back at 0.
  EXPECT_EQ(os_waitSem(semaphore, 0), PA_ERR_TIMEOUT);
  EXPECT_EQ(os_deleteSem(semaphore), PA_OK);
}

// Deleting an object that a thread waits on must not leave that thread
// waiting on freed memory, nor forever.
TEST(SyncObjectTest, DeletingWakesWaitersWithUnknownHandle) {
  uint32_t semaphore = os_createSem(0);
  uint32_t mutex = os_createMutex();
  // Holding the mutex here keeps the other thread from getting it, and the delete below is
  // expected to work on a held mutex.
  ASSERT_EQ(os_waitMutex(mutex, 0), PA_OK);
  auto semaphoreWaiter =
      std::async(std::launch::async, [&] { return os_waitSem(semaphore, PA_WAIT_FOREVER); });
  auto mutexWaiter = std::async(std::launch::async, [&] { return os_waitMutex(mutex, PA_WAIT_FOREVER); });
  // The waiters may not have started waiting yet. A wait that begins after the delete meets an
  // unknown handle and gives the same code, so the test does not depend on timing.
  ASSERT_EQ(os_deleteSem(semaphore), PA_OK);
  ASSERT_EQ(os_deleteMutex(mutex), PA_OK);
  ASSERT_EQ(semaphoreWaiter.wait_for(kPatience), std::future_status::ready);
  ASSERT_EQ(mutexWaiter.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(semaphoreWaiter.get(), PA_ERR_UNKNOWN_ID);
  EXPECT_EQ(mutexWaiter.get(), PA_ERR_UNKNOWN_ID);
}

TEST(SyncObjectTest, UnknownHandlesAnswerUnknownIdentifier) {
  // With a count of 1, a wait that still reached the deleted semaphore would return PA_OK and show
  // up here.
  uint32_t semaphore = os_createSem(1);
  uint32_t mutex = os_createMutex();
  ASSERT_EQ(os_deleteSem(semaphore), PA_OK);
  ASSERT_EQ(os_deleteMutex(mutex), PA_OK);
  // Tries zero, a handle that was valid until just now, and the largest value.
  for (uint32_t handle : {0u, semaphore, 0xFFFFFFFFu}) {
    EXPECT_EQ(os_waitSem(handle, 0), PA_ERR_UNKNOWN_ID);
    EXPECT_EQ(os_releaseSem(handle), PA_ERR_UNKNOWN_ID);
    EXPECT_EQ(os_deleteSem(handle), PA_ERR_UNKNOWN_ID);
  }
  for (uint32_t handle : {0u, mutex, 0xFFFFFFFFu}) {
    EXPECT_EQ(os_waitMutex(handle, 0), PA_ERR_UNKNOWN_ID);
    EXPECT_EQ(os_releaseMutex(handle), PA_ERR_UNKNOWN_ID);
    EXPECT_EQ(os_deleteMutex(handle), PA_ERR_UNKNOWN_ID);
  }
}

TEST(SyncObjectTest, HandlesAreSmallIntegersAndNotReusedAtOnce) {
  uint32_t first = os_createSem(0);
  ASSERT_GE(first, 1u);
  ASSERT_EQ(os_deleteSem(first), PA_OK);
  uint32_t second = os_createSem(0);
  // If the number were handed out again at once, a stale copy of the first handle would act on the
  // new semaphore.
  EXPECT_NE(second, first);
  EXPECT_EQ(os_deleteSem(second), PA_OK);
}

}  // namespace
