#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "OSLib/Handle.h"

namespace {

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
  EXPECT_TRUE(event->Wait(0, &timedOut));
  EXPECT_FALSE(timedOut);
}

TEST(EventTest, WithoutHandleEverythingFails) {
  CFastEvent event;
  bool timedOut = true;
  EXPECT_FALSE(event.IsValid());
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Reset());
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

TEST(EventTest, CreateAgainReplacesTheHandle) {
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
  for (int i = 0; i < 65; ++i) {
    events.push_back(MakeEvent(true, false));
    handles.push_back(events.back().get());
  }
  EXPECT_EQ(WaitForHandles(65, handles.data(), false, INFINITE_WAIT), -1);
  EXPECT_EQ(WaitForHandles(0, handles.data(), false, INFINITE_WAIT), -1);
  EXPECT_EQ(WaitForHandles(2, nullptr, false, INFINITE_WAIT), -1);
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
  waiting = true;
  EXPECT_EQ(WaitForHandles(64, handles.data(), false, INFINITE_WAIT), 37);
  setter.join();
  EXPECT_FALSE(events[37]->Wait(0)) << "the wait consumed the auto-reset event";
}

TEST(WaitForHandlesTest, TimeOutGives258) {
  auto a = MakeEvent(true, false);
  auto b = MakeEvent(false, false);
  CHandle* handles[] = {a.get(), b.get()};
  EXPECT_EQ(WaitForHandles(2, handles, false, 0), WAIT_TIMEOUT_RESULT);
  EXPECT_EQ(WaitForHandles(2, handles, false, 20), WAIT_TIMEOUT_RESULT);
  EXPECT_EQ(WaitForHandles(2, handles, true, 20), WAIT_TIMEOUT_RESULT);
}

TEST(WaitForHandlesTest, LowestSignalledIndexWins) {
  auto a = MakeEvent(true, false);
  auto b = MakeEvent(true, true);
  auto c = MakeEvent(true, true);
  CHandle* handles[] = {a.get(), b.get(), c.get()};
  EXPECT_EQ(WaitForHandles(3, handles, false, 0), 1);
}

TEST(WaitForHandlesTest, WaitForAllNeedsEveryEventAndConsumesAutoResetOnes) {
  auto manual = MakeEvent(true, false);
  auto automatic = MakeEvent(false, true);
  CHandle* handles[] = {manual.get(), automatic.get()};
  EXPECT_EQ(WaitForHandles(2, handles, true, 0), WAIT_TIMEOUT_RESULT);
  EXPECT_TRUE(automatic->Wait(0)) << "a failed wait for all consumes nothing";
  automatic->Set();

  std::thread setter([&] { manual->Set(); });
  EXPECT_EQ(WaitForHandles(2, handles, true, INFINITE_WAIT), 0);
  setter.join();
  EXPECT_TRUE(manual->Wait(0));
  EXPECT_FALSE(automatic->Wait(0));

  CHandle* twice[] = {manual.get(), manual.get()};
  EXPECT_EQ(WaitForHandles(2, twice, true, 0), -1);
}

}  // namespace
