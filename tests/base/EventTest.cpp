/*
 * Checks events and waits on several handles: polling, time-outs, manual and automatic reset, and
 * which event a wait consumes. Tests with threads rely on an auto-reset event holding at most one
 * pending set, so they hand over one set at a time and wait until it is taken. A lost wake-up
 * mostly shows as a test that never ends, since many of the waits have no time-out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "OSLib/Handle.h"

namespace {

// Creation is checked with EXPECT because ASSERT returns without a value and cannot be used in a
// function that returns one.
std::unique_ptr<CFastEvent> MakeEvent(bool manualReset, bool initialState) {
  auto event = std::make_unique<CFastEvent>();
  EXPECT_TRUE(event->Create(nullptr, manualReset, initialState, "test"));
  return event;
}

TEST(EventTest, WaitWithZeroTimeOutPolls) {
  auto event = MakeEvent(true, false);
  bool timedOut = false;
  EXPECT_FALSE(event->Wait(0, &timedOut));
  EXPECT_TRUE(timedOut);
  ASSERT_TRUE(event->Set());
  // The flag still holds true from the wait before, so this also checks that a successful wait
  // clears it.
  EXPECT_TRUE(event->Wait(0, &timedOut));
  EXPECT_FALSE(timedOut);
}

TEST(EventTest, WithoutHandleEverythingFails) {
  CFastEvent event;
  // Starts as true: a wait that fails for want of a handle must set it to false, which tells
  // failure from a time-out.
  bool timedOut = true;
  EXPECT_FALSE(event.IsValid());
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Reset());
  EXPECT_FALSE(event.SetSpin(10));
  EXPECT_FALSE(event.Wait(0, &timedOut));
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(event.Close());
}

TEST(EventTest, ManualResetReleasesEveryWaitUntilReset) {
  auto event = MakeEvent(true, true);
  EXPECT_TRUE(event->Wait(0));
  EXPECT_TRUE(event->Wait(0));
  EXPECT_TRUE(event->Reset());
  EXPECT_FALSE(event->Wait(0));
}

TEST(EventTest, AutoResetReleasesOneWaitPerSet) {
  auto event = MakeEvent(false, true);
  EXPECT_TRUE(event->Wait(0));
  EXPECT_FALSE(event->Wait(0));

  constexpr int kWaiters = 4;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (event->Wait()) {
        ++released;
      }
    });
  }
  for (int i = 0; i < kWaiters; ++i) {
    // Two sets in a row could merge into one and leave a waiter asleep for good, so the next set
    // comes only after the count has moved to i + 1.
    ASSERT_TRUE(event->Set());
    // Each set releases exactly one waiter; wait until it has been consumed.
    while (released.load() != i + 1) {
      std::this_thread::yield();
    }
  }
  for (auto& t : waiters) {
    t.join();
  }
  EXPECT_EQ(released.load(), kWaiters);
  EXPECT_FALSE(event->Wait(0));
}

// Events whose waits watch them for a minute before sleeping: every set is
// taken once, by a wait that watches or one that sleeps, and a wait with a
// time-out still ends at its time-out.
TEST(EventTest, WatchedEventsHandOverEverySetAndKeepTheTimeOut) {
  // Far longer than the 10 ms wait below, so a watch that ignored the time-out would overrun the
  // 30 second limit.
  constexpr uint32_t kMinuteUs = 60'000'000;
  auto ping = MakeEvent(false, false);
  auto pong = MakeEvent(false, false);
  ASSERT_TRUE(ping->SetSpin(kMinuteUs));
  ASSERT_TRUE(pong->SetSpin(kMinuteUs));

  const auto start = std::chrono::steady_clock::now();
  bool timedOut = false;
  EXPECT_FALSE(ping->Wait(10, &timedOut));
  EXPECT_TRUE(timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
      << "the watch outlasted the time-out";

  constexpr int kTurns = 2000;
  std::atomic<bool> stop{false};
  int answered = 0;
  std::thread partner([&] {
    // Each turn takes one ping and answers with one pong, so neither event is ever set twice
    // before it is taken.
    while (ping->Wait() && !stop.load()) {
      ++answered;
      pong->Set();
    }
  });
  for (int i = 0; i < kTurns; ++i) {
    ASSERT_TRUE(ping->Set());
    ASSERT_TRUE(pong->Wait());
  }
  // The flag must be raised before the last set. In the other order the partner could wake, still
  // see false, count a turn too many and then wait for ever.
  stop = true;
  ping->Set();
  partner.join();
  EXPECT_EQ(answered, kTurns);
  EXPECT_FALSE(ping->Wait(0)) << "the last set was consumed";
  EXPECT_FALSE(pong->Wait(0));
}

TEST(EventTest, CreateAgainReplacesTheHandle) {
  // The first event is created set and its successor reset, so a wait that still reached the old
  // one would succeed.
  auto event = MakeEvent(true, true);
  KernelHandle first = event->GetHandle();
  ASSERT_TRUE(event->Create(nullptr, true, false, "second"));
  EXPECT_NE(event->GetHandle(), nullptr);
  EXPECT_FALSE(event->Wait(0)) << "the new event starts reset";
  EXPECT_EQ(event->GetName(), "second");
  (void)first;
}

TEST(WaitForHandlesTest, RefusesBadArgumentsWithoutWaiting) {
  std::vector<std::unique_ptr<CFastEvent>> events;
  std::vector<CHandle*> handles;
  // One handle more than the 64 that a later test waits on with success.
  for (int i = 0; i < 65; ++i) {
    events.push_back(MakeEvent(true, false));
    handles.push_back(events.back().get());
  }
  // The endless time-out makes a wait that is wrongly entered hang, as no event here is ever set.
  EXPECT_EQ(WaitForHandles(65, handles.data(), false, INFINITE_WAIT), -1);
  EXPECT_EQ(WaitForHandles(0, handles.data(), false, INFINITE_WAIT), -1);
  EXPECT_EQ(WaitForHandles(2, nullptr, false, INFINITE_WAIT), -1);
  // The null sits in the middle of the three handles passed, so checking only the first would miss
  // it.
  handles[1] = nullptr;
  EXPECT_EQ(WaitForHandles(3, handles.data(), false, INFINITE_WAIT), -1);
}

TEST(WaitForHandlesTest, ReturnsTheIndexOfTheEventSetByAnotherThread) {
  std::vector<std::unique_ptr<CFastEvent>> events;
  std::vector<CHandle*> handles;
  for (int i = 0; i < 64; ++i) {
    events.push_back(MakeEvent(false, false));
    handles.push_back(events.back().get());
  }
  std::atomic<bool> waiting{false};
  std::thread setter([&] {
    while (!waiting.load()) {
      std::this_thread::yield();
    }
    events[37]->Set();
  });
  // The setter may run before or during the wait; either way the event stays set until the wait
  // takes it, so index 37 comes back.
  waiting = true;
  EXPECT_EQ(WaitForHandles(64, handles.data(), false, INFINITE_WAIT), 37);
  setter.join();
  EXPECT_FALSE(events[37]->Wait(0)) << "the wait consumed the auto-reset event";
}

// Two events set at once for one wait on both: the wait returns on the
// first while the other set may still be waking it, and the thread waits
// again at once, often with its new wait in the same place. Each set is
// taken exactly once, on sleeping waits with and without a time-out.
TEST(WaitForHandlesTest, SetsRacingForOneWaitAreEachTakenOnce) {
  auto a = MakeEvent(false, false);
  auto b = MakeEvent(false, false);
  CHandle* handles[] = {a.get(), b.get()};
  constexpr int kRounds = 2000;
  std::atomic<int> round{0};  // the rounds whose sets may come
  auto setter = [&](CFastEvent* event) {
    for (int r = 0; r < kRounds; ++r) {
      // Round r is open once the counter exceeds r. Setting earlier could merge with a set of the
      // round before that is not yet taken, and one of the waits would then find nothing.
      while (round.load() <= r) {
        std::this_thread::yield();
      }
      event->Set();
    }
  };
  std::thread setA(setter, a.get());
  std::thread setB(setter, b.get());
  for (int r = 0; r < kRounds; ++r) {
    round = r + 1;
    int taken[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      // Even rounds wait without a time-out, odd ones for up to 60 seconds. Two waits per round
      // must return each index once, in either order.
      const int index = WaitForHandles(2, handles, false, r % 2 == 0 ? INFINITE_WAIT : 60'000);
      ASSERT_TRUE(index == 0 || index == 1) << "round " << r << ": " << index;
      ++taken[index];
    }
    ASSERT_EQ(taken[0], 1) << "round " << r;
    ASSERT_EQ(taken[1], 1) << "round " << r;
  }
  setA.join();
  setB.join();
  // Nothing may be left over: a set delivered twice would still be pending here.
  EXPECT_EQ(WaitForHandles(2, handles, false, 0), WAIT_TIMEOUT_RESULT);
}

TEST(WaitForHandlesTest, TimeOutGives258) {
  auto a = MakeEvent(true, false);
  auto b = MakeEvent(false, false);
  CHandle* handles[] = {a.get(), b.get()};
  EXPECT_EQ(WaitForHandles(2, handles, false, 0), WAIT_TIMEOUT_RESULT);
  EXPECT_EQ(WaitForHandles(2, handles, false, 20), WAIT_TIMEOUT_RESULT);
  // A wait for all ends the same way as a wait for any when its time runs out.
  EXPECT_EQ(WaitForHandles(2, handles, true, 20), WAIT_TIMEOUT_RESULT);
}

TEST(WaitForHandlesTest, LowestSignalledIndexWins) {
  auto a = MakeEvent(true, false);
  auto b = MakeEvent(true, true);
  auto c = MakeEvent(true, true);
  CHandle* handles[] = {a.get(), b.get(), c.get()};
  // Both index 1 and index 2 are set; the lower one is returned, not the last.
  EXPECT_EQ(WaitForHandles(3, handles, false, 0), 1);
}

TEST(WaitForHandlesTest, WaitForAllNeedsEveryEventAndConsumesAutoResetOnes) {
  auto manual = MakeEvent(true, false);
  auto automatic = MakeEvent(false, true);
  CHandle* handles[] = {manual.get(), automatic.get()};
  EXPECT_EQ(WaitForHandles(2, handles, true, 0), WAIT_TIMEOUT_RESULT);
  EXPECT_TRUE(automatic->Wait(0)) << "a failed wait for all consumes nothing";
  // The check above took the event, so it is set again for the wait for all.
  automatic->Set();

  std::thread setter([&] { manual->Set(); });
  EXPECT_EQ(WaitForHandles(2, handles, true, INFINITE_WAIT), 0);
  setter.join();
  // The manual-reset event stays set after the wait for all, while the automatic one has been
  // consumed.
  EXPECT_TRUE(manual->Wait(0));
  EXPECT_FALSE(automatic->Wait(0));

  // The same handle twice is refused with -1 although the event is set and the wait could end at
  // once.
  CHandle* twice[] = {manual.get(), manual.get()};
  EXPECT_EQ(WaitForHandles(2, twice, true, 0), -1);
}

}  // namespace
