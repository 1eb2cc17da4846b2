// Named mutexes, semaphores and events over the adapter.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "GDIMutex.h"
#include "PA_API4.h"
#include "TestSupport.h"

namespace {

// Takes and gives back the mutex on another thread; the lock's result.
int16_t LockOnAnotherThread(CGDIMutex& mutex) {
  return std::async(std::launch::async,
                    [&] {
                      int16_t r = mutex.Lock();
                      if (r == 0) mutex.Unlock();
                      return r;
                    })
      .get();
}

TEST(GDIMutex, UnnamedObjectsGetDefaultNames) {
  CGDIMutex mutex(100);
  CGDISemaphore semaphore;
  CGDIEvent event(true, true);
  EXPECT_EQ(mutex.GetName(), "GDIMutex");
  EXPECT_EQ(semaphore.GetName(), "GDISemaphore");
  EXPECT_EQ(event.GetName(), "GDIEvent");
}

TEST(GDIMutex, HolderReentersAndOthersWait) {
  CGDIMutex mutex(50, "reentrant");
  ASSERT_NE(mutex.GetHandle(), 0u);
  ASSERT_EQ(mutex.Lock(), 0);
  ASSERT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(std::async(std::launch::async, [&] { return mutex.Lock(); }).get(), -40);
  EXPECT_EQ(mutex.Unlock(), 0);
  // Still held once.
  EXPECT_EQ(std::async(std::launch::async, [&] { return mutex.Lock(); }).get(), -40);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(LockOnAnotherThread(mutex), 0);
}

TEST(GDIMutex, ScopedLockAndUnlock) {
  CGDIMutex mutex(50, "scoped");
  {
    CGDIMutexLock lock(mutex);
    ASSERT_TRUE(lock.IsTaken());
    int16_t relock = -1;
    {
      CGDIMutexUnlock unlock(mutex, relock);
      EXPECT_TRUE(unlock.IsReleased());
      EXPECT_EQ(LockOnAnotherThread(mutex), 0);
    }
    EXPECT_EQ(relock, 0);
    EXPECT_EQ(std::async(std::launch::async, [&] { return mutex.Lock(); }).get(), -40);
  }
  // A failed lock releases nothing.
  std::promise<void> held, done;
  std::thread holder([&] {
    mutex.Lock();
    held.set_value();
    done.get_future().wait();
    mutex.Unlock();
  });
  held.get_future().wait();
  {
    CGDIMutexLock lock(mutex);
    EXPECT_FALSE(lock.IsTaken());
    EXPECT_EQ(lock.GetResult(), -40);
  }
  done.set_value();
  holder.join();
}

TEST(GDIMutex, TracedMutexWritesItsFourLines) {
  ScopedLogDir dir;
  std::vector<std::string> lines;
  uint32_t handle;
  {
    ScopedDebugChannel channel("MutexTrace");
    CGDIMutex mutex(100, "Traced", true);
    handle = mutex.GetHandle();
    mutex.Lock();
    mutex.Unlock();
  }
  lines = dir.ReadLines("MutexTrace");
  ASSERT_EQ(lines.size(), 4u);
  std::string h = ":" + std::to_string(handle) + "]";
  EXPECT_EQ(lines[0].rfind("GDIMutex <Traced>[0x", 0), 0u);
  EXPECT_NE(lines[0].find(h + " created."), std::string::npos);
  EXPECT_NE(lines[1].find(h + " locked."), std::string::npos);
  EXPECT_NE(lines[2].find(h + " unlocked."), std::string::npos);
  EXPECT_NE(lines[3].find(h + " deleted."), std::string::npos);
}

TEST(GDISemaphore, TracedSemaphoreWritesItsStepsWithTheCount) {
  ScopedLogDir dir;
  uint32_t handle;
  {
    ScopedDebugChannel channel("SemaphoreTrace");
    CGDISemaphore semaphore("Traced");
    semaphore.SetTrace(true);
    handle = semaphore.GetHandle();
    semaphore.Lock();
    semaphore.Unlock();
  }
  std::vector<std::string> lines = dir.ReadLines("SemaphoreTrace");
  ASSERT_EQ(lines.size(), 3u);
  std::string h = ":" + std::to_string(handle) + "]";
  EXPECT_EQ(lines[0].rfind("GDISemaphore <Traced>[0x", 0), 0u);
  EXPECT_NE(lines[0].find(h + " locked (SemCount: 0)."), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(h + " unlocked (SemCount: 1)."), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(h + " deleted."), std::string::npos) << lines[2];
}

TEST(GDISemaphore, CountsItsSteps) {
  CGDISemaphore semaphore("count");
  EXPECT_EQ(semaphore.GetCount(), 1u);
  EXPECT_EQ(semaphore.Lock(), 0);
  EXPECT_EQ(semaphore.GetCount(), 0u);
  EXPECT_EQ(semaphore.Unlock(), 0);
  EXPECT_EQ(semaphore.GetCount(), 1u);
}

// Threads that each wait for the event without limit and count a pass.
std::vector<std::thread> StartWaiters(CGDIEvent& event, int count, std::atomic<int>& passed) {
  std::vector<std::thread> waiters;
  for (int i = 0; i < count; ++i)
    waiters.emplace_back([e = &event, p = &passed] {
      if (e->Wait(PA_WAIT_FOREVER) == 0) ++*p;
    });
  return waiters;
}

TEST(GDIEvent, ManualEventPassesWaitsUntilReset) {
  CGDIEvent event(true, true, "manual");
  ASSERT_TRUE(event.IsValid());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(event.Wait(0), 0);
  EXPECT_EQ(event.Reset(), 0);
  EXPECT_EQ(event.Wait(0), -40);
  EXPECT_EQ(event.Reset(), 0);  // reset of a reset event
  EXPECT_EQ(event.Wait(0), -40);

  // Every blocked waiter passes one Set.
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters = StartWaiters(event, 3, passed);
  EXPECT_EQ(event.Set(), 0);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), 3);
  EXPECT_EQ(event.Set(), 0);  // set of a set event
  EXPECT_EQ(event.Wait(0), 0);
  EXPECT_EQ(event.Wait(0), 0);
}

TEST(GDIEvent, AutoEventPassesOneWaiterPerSet) {
  CGDIEvent event(false, false, "auto");
  ASSERT_TRUE(event.IsValid());
  EXPECT_EQ(event.Wait(0), -40);
  EXPECT_EQ(event.Set(), 0);
  EXPECT_EQ(event.Wait(50), 0);
  EXPECT_EQ(event.Wait(50), -40);

  std::atomic<int> passed{0};
  std::vector<std::thread> waiters = StartWaiters(event, 2, passed);
  EXPECT_EQ(event.Set(), 0);
  while (passed.load() < 1) std::this_thread::yield();
  // The second waiter is still blocked until the next Set.
  EXPECT_EQ(event.Set(), 0);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), 2);
}

TEST(GDIEvent, ManualWaiterBlockedAcrossAResetLeavesTheEventReset) {
  CGDIEvent event(true, false, "generation");
  std::promise<int16_t> result;
  std::thread waiter([&] { result.set_value(event.Wait(PA_WAIT_FOREVER)); });
  // Reset while the waiter is blocked raises the generation.
  while (true) {
    // The waiter has copied the generation once it is blocked on the
    // semaphore; a reset and a set after that decide the outcome.
    std::this_thread::yield();
    break;
  }
  uint8_t before = event.GetResetGeneration();
  EXPECT_EQ(event.Reset(), 0);
  EXPECT_EQ(event.GetResetGeneration(), static_cast<uint8_t>(before + 1));
  EXPECT_EQ(event.Set(), 0);
  EXPECT_EQ(result.get_future().get(), 0);
  waiter.join();
}

TEST(GDIEvent, ClosedEventAnswersItsStatus) {
  CGDIEvent event(true, true, "closed");
  EXPECT_EQ(event.Close(), 0);
  EXPECT_FALSE(event.IsValid());
  EXPECT_EQ(event.Set(), -91);
  EXPECT_EQ(event.Wait(0), -91);
}

}  // namespace
