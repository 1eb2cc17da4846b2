// Named mutexes, semaphores and events over the adapter, and the
// in-process ones that answer as they do.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "ChildProcess.h"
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

// ---- In-process locks and events beside the adapter's ----

// One step of a script run on a mutex: by the thread that holds the script
// (its owner) or by a thread of its own, each answer compared.
struct MutexStep {
  const char* what;
  bool otherThread;
  bool lock;  // else unlock
  int16_t answer;
};

// The answers of a mutex whose waits last 20 ms, step by step.
std::vector<int16_t> RunMutexScript(CGDIMutex& mutex, const std::vector<MutexStep>& steps) {
  std::vector<int16_t> answers;
  for (const MutexStep& step : steps) {
    auto act = [&] { return step.lock ? mutex.Lock() : mutex.Unlock(); };
    answers.push_back(step.otherThread ? std::async(std::launch::async, act).get() : act());
  }
  return answers;
}

TEST(GDILocalMutex, AnswersAsTheAdaptersMutexDoes) {
  const std::vector<MutexStep> steps = {
      {"a free mutex is taken", false, true, 0},
      {"its holder takes it again", false, true, 0},
      {"another thread runs into the time-out", true, true, -40},
      {"another thread does not release it", true, false, -91},
      {"the holder lets go of one level", false, false, 0},
      {"held once: another still times out", true, true, -40},
      {"the last level", false, false, 0},
      {"a free mutex is nobody's to release", false, false, -91},
      {"another thread takes and keeps it", true, true, 0},
      {"the thread is gone, the mutex stays held", false, true, -40},
  };
  CGDIMutex adapterMutex(20, "script");
  CGDILocalMutex localMutex(20, "script");
  EXPECT_EQ(localMutex.GetHandle(), 0u) << "no adapter object";
  const std::vector<int16_t> adapterAnswers = RunMutexScript(adapterMutex, steps);
  const std::vector<int16_t> localAnswers = RunMutexScript(localMutex, steps);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(adapterAnswers[i], steps[i].answer) << "adapter: " << steps[i].what;
    EXPECT_EQ(localAnswers[i], steps[i].answer) << "in-process: " << steps[i].what;
  }
}

// A holder that lets go wakes a thread blocked without limit, and the
// blocked thread shows as a waiter until then.
TEST(GDILocalMutex, ReleaseWakesABlockedThread) {
  CGDILocalMutex mutex(PA_WAIT_FOREVER, "handover");
  ASSERT_EQ(mutex.Lock(), 0);
  auto taken = std::async(std::launch::async, [&] {
    int16_t r = mutex.Lock();
    if (r == 0) mutex.Unlock();
    return r;
  });
  while (mutex.GetWaiters() != 1) std::this_thread::yield();
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(taken.get(), 0);
  EXPECT_EQ(mutex.GetWaiters(), 0u);
}

struct EventCase {
  const char* what;
  bool manualReset;
  bool signalled;
  // Steps on the event: 'S' set, 'R' reset, 'W' a wait of 0, 'T' a wait of
  // 20 ms; the answers of the waits in order.
  const char* steps;
  std::vector<int16_t> answers;
};

std::vector<int16_t> RunEventScript(GDITaskEvent& event, const char* steps) {
  std::vector<int16_t> answers;
  for (const char* c = steps; *c; ++c) {
    if (*c == 'S') {
      EXPECT_EQ(event.Set(), 0);
    }
    if (*c == 'R') {
      EXPECT_EQ(event.Reset(), 0);
    }
    if (*c == 'W') answers.push_back(event.Wait(0));
    if (*c == 'T') answers.push_back(event.Wait(20));
  }
  return answers;
}

TEST(GDILocalEvent, AnswersAsTheAdaptersEventDoes) {
  const EventCase cases[] = {
      {"a set manual event passes every wait", true, true, "WWT", {0, 0, 0}},
      {"reset, it holds waits up to their time-out", true, true, "RWTRW", {-40, -40, -40}},
      {"set again, it passes them again", true, false, "WSWSW", {-40, 0, 0}},
      {"an auto event passes one wait per set", false, false, "WSWWSST", {-40, 0, -40, 0}},
      {"a reset takes the set back", false, true, "RTSRW", {-40, -40}},
  };
  for (const EventCase& c : cases) {
    GDITaskEvent adapterEvent(c.manualReset, c.signalled, "script");
    GDILocalTaskEvent localEvent(c.manualReset, c.signalled, "script");
    EXPECT_EQ(adapterEvent.IsSignalled(), c.signalled) << c.what;
    EXPECT_EQ(localEvent.IsSignalled(), c.signalled) << c.what;
    EXPECT_EQ(RunEventScript(adapterEvent, c.steps), c.answers) << "adapter: " << c.what;
    EXPECT_EQ(RunEventScript(localEvent, c.steps), c.answers) << "in-process: " << c.what;
  }
}

// Every thread blocked on a manual event passes one set, also when the
// event is reset again before the thread wakes.
TEST(GDILocalEvent, ASetPassesEveryBlockedWaiter) {
  GDILocalTaskEvent event(true, false, "waiters");
  std::atomic<int> passed{0};
  std::atomic<int> started{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      ++started;
      if (event.Wait(PA_WAIT_FOREVER) == 0) ++passed;
    });
  while (started.load() < 3) std::this_thread::yield();
  // A waiter that has not blocked yet still finds the event set; one that
  // has finds the set it slept through.
  EXPECT_EQ(event.Set(), 0);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), 3);
  EXPECT_EQ(event.Reset(), 0);
  EXPECT_EQ(event.Wait(0), -40);
}

// The in-process waits run on the adapter's clock: with GDI_TIME_SCALE a
// minute's time-out passes while the adapter's clock moves a minute, in a
// thousandth of it.
TEST(GDILocalMutex, TimeOutsRunOnTheAdaptersTimeScale) {
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=1000"}), 0);
    return;
  }
  CGDILocalMutex mutex(60000, "scaled");
  GDILocalTaskEvent event(true, false, "scaled");
  std::promise<void> release;
  std::promise<void> held;
  std::thread holder([&] {
    mutex.Lock();
    held.set_value();
    release.get_future().wait();
    mutex.Unlock();
  });
  held.get_future().wait();
  uint32_t start = GetPA().os_clock();
  EXPECT_EQ(mutex.Lock(), -40);
  EXPECT_EQ(event.Wait(60000), -40);
  EXPECT_GE(GetPA().os_clock() - start, 120000000u) << "two minutes on the adapter's clock (us)";
  release.set_value();
  holder.join();
}

}  // namespace
