/*
 * Exercises the recursive critical section, its scoped locks, the holder classes and the library
 * lock kept per thread. State is probed through what Lock and Unlock return and through LockCount,
 * and a second thread steps in where ownership matters, since an owner can lock again without
 * waiting. Helper threads are joined before the test reads what they wrote.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "OSLib/CritSec.h"
#include "OSLib/Handle.h"

namespace {

TEST(CritSecTest, UnlockWithoutLockChangesNothing) {
  CFastCriticalSection section;
  EXPECT_FALSE(section.Unlock());
  EXPECT_EQ(section.LockCount(), 0);

  // The section is still free: another thread can take it at once.
  std::thread other([&] {
    // If the refused Unlock had left the section owned, this would hang rather than fail an
    // expectation.
    EXPECT_TRUE(section.Lock());
    EXPECT_TRUE(section.Unlock());
  });
  other.join();
}

TEST(CritSecTest, RecursiveLockIsCounted) {
  CFastCriticalSection section;
  EXPECT_TRUE(section.Lock());
  EXPECT_TRUE(section.Lock());
  EXPECT_EQ(section.LockCount(), 2);
  EXPECT_TRUE(section.Unlock());
  EXPECT_TRUE(section.Unlock());
  // Two locks allow two unlocks: the count goes 2, 1, 0, and a third call is refused instead of
  // taking it to -1.
  EXPECT_FALSE(section.Unlock());
  EXPECT_EQ(section.LockCount(), 0);
}

TEST(CritSecTest, UnlockFromAnotherThreadDoesNotReleaseTheOwner) {
  CFastCriticalSection section;
  ASSERT_TRUE(section.Lock());
  // Starts as true so that the false expected below can only come from the other thread's Unlock.
  bool foreignUnlock = true;
  std::thread other([&] { foreignUnlock = section.Unlock(); });
  other.join();
  EXPECT_FALSE(foreignUnlock);
  EXPECT_EQ(section.LockCount(), 1);
  EXPECT_TRUE(section.Unlock());
}

TEST(CritSecTest, ExcludesOtherThreads) {
  CFastCriticalSection section;
  // A plain integer: only the section keeps the increments apart, so 3 threads times 20000 gives
  // 60000 only if none is lost.
  int64_t counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      CCritSecLock lock(section);
      ++counter;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
  EXPECT_EQ(section.LockCount(), 0);
}

TEST(CritSecTest, DummySectionLocksNothing) {
  CDummyCritSec dummy;
  // Unlike the real section, the dummy reports success even for an Unlock without a Lock, and its
  // count stays 0.
  EXPECT_TRUE(dummy.Unlock());
  EXPECT_TRUE(dummy.Lock());
  EXPECT_EQ(dummy.LockCount(), 0);
}

TEST(CritSecTest, MultiLockOrdersByAddressWhateverTheArgumentOrder) {
  // Elements of one array have ascending addresses, which makes low, mid and high a known order.
  CFastCriticalSection sections[3];
  CFastCriticalSection* low = &sections[0];
  CFastCriticalSection* mid = &sections[1];
  CFastCriticalSection* high = &sections[2];
  {
    CCritSecMultiLock lock(high, low);
    ASSERT_EQ(lock.Count(), 2u);
    EXPECT_EQ(lock.At(0), low);
    EXPECT_EQ(lock.At(1), high);
    EXPECT_EQ(low->LockCount(), 1);
    EXPECT_EQ(high->LockCount(), 1);
  }
  {
    CCritSecMultiLock lock(low, high);
    EXPECT_EQ(lock.At(0), low);
    EXPECT_EQ(lock.At(1), high);
  }
  {
    // A null argument is skipped and leaves no gap: three arguments give a count of 2, at indexes
    // 0 and 1.
    CCritSecMultiLock lock(mid, nullptr, low);
    ASSERT_EQ(lock.Count(), 2u);
    EXPECT_EQ(lock.At(0), low);
    EXPECT_EQ(lock.At(1), mid);
  }
  EXPECT_EQ(low->LockCount(), 0);
  EXPECT_EQ(mid->LockCount(), 0);
  EXPECT_EQ(high->LockCount(), 0);
}

TEST(CritSecTest, OpposedMultiLocksDoNotDeadlock) {
  CFastCriticalSection a;
  CFastCriticalSection b;
  std::atomic<int> done{0};
  std::thread t1([&] {
    for (int i = 0; i < 5000; ++i) {
      // Without a common order, one thread could hold a and the other b, each waiting for the
      // other; the joins would then never return.
      CCritSecMultiLock lock(&a, &b);
    }
    ++done;
  });
  std::thread t2([&] {
    for (int i = 0; i < 5000; ++i) {
      CCritSecMultiLock lock(&b, &a);
    }
    ++done;
  });
  t1.join();
  t2.join();
  EXPECT_EQ(done.load(), 2);
}

TEST(CritSecTest, HoldersOwnTheirObjects) {
  CCritSecHolder holder;
  EXPECT_TRUE(holder.Lock());
  EXPECT_TRUE(holder.Unlock());
  EXPECT_FALSE(holder.Unlock());

  CEventHolder event;
  EXPECT_FALSE(event.Set()) << "an event that was never created has no handle";
  ASSERT_TRUE(event.Create(nullptr, true, false, "holder"));
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.Get()->Wait(0));
  EXPECT_TRUE(event.Reset());
  EXPECT_FALSE(event.Get()->Wait(0));
}

TEST(CritSecTest, UnregisteredThreadGetsTheDoNothingLock) {
  CFastCriticalSection* lock = GetOSLibLock();
  ASSERT_NE(lock, nullptr);
  EXPECT_NE(dynamic_cast<CDummyCritSec*>(lock), nullptr);
  EXPECT_EQ(lock, GetOSLibLock());

  CFastCriticalSection own;
  std::thread other([&] {
    SetOSLibLockOfCurrentThread(&own);
    EXPECT_EQ(GetOSLibLock(), &own);
    // Null takes the registration back, so the thread no longer refers to the section on the
    // test's stack.
    SetOSLibLockOfCurrentThread(nullptr);
    EXPECT_NE(GetOSLibLock(), &own);
  });
  other.join();
  EXPECT_EQ(GetOSLibLock(), lock);
}

}  // namespace
