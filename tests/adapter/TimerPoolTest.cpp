// The promises of the LP timers, kept by a pool of adapter threads that is
// smaller than the number of timers it serves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ExtensionTestSupport.h"
#include "PaTestControl.h"
#include "ProcessThreads.h"
#include "WaitUntil.h"
#include "Wexfort4_4.h"

namespace {

using namespace std::chrono_literals;

using gditest::kPatience;

const uint32_t kPatienceMs = static_cast<uint32_t>(std::chrono::milliseconds(kPatience).count());

// What the callbacks of one case see, by service id (the jobPA of a timer).
struct TPool {
  std::mutex lock;
  std::condition_variable changed;
  std::map<uint32_t, int> started;   // callbacks that began
  std::map<uint32_t, int> returned;  // callbacks that came back
  std::map<uint32_t, uint32_t> lpNumber;
  std::map<uint32_t, int16_t> ownKill;  // the answer of a kill from inside
  std::map<uint32_t, int> killOnCall;   // the callback kills its own timer on this call
  std::map<uint32_t, bool> blocks;      // the callback waits for the release
  bool released = false;

  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kPatience, [&] { return pred(); });
  }
  int Started(uint32_t id) {
    std::lock_guard<std::mutex> guard(lock);
    return started[id];
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
  }
};

TPool* g_pool = nullptr;

int32_t PoolCallback(uint32_t id, uint32_t*) {
  TPool& pool = *g_pool;
  const uint32_t lpNumber = os_getLPNumber();
  bool kill = false;
  {
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.lpNumber[id] = lpNumber;
    kill = ++pool.started[id] == pool.killOnCall[id];
    pool.changed.notify_all();
    if (pool.blocks[id]) pool.changed.wait(guard, [&] { return pool.released; });
  }
  const int16_t killed = kill ? os_killLPTimer(lpNumber) : int16_t(0);
  std::lock_guard<std::mutex> guard(pool.lock);
  if (kill) pool.ownKill[id] = killed;
  ++pool.returned[id];
  pool.changed.notify_all();
  return 0;
}

// The timers of a case, and the record their callbacks report to while it
// lives. When it goes, also when the case ends early, it kills them, lets
// the blocked callbacks return and waits until the adapter is done with
// every tick: a timer that has run out is ended by the adapter only after
// its callback came back, and until then its (callback, id) pair is refused
// and the callback may still touch the record.
class CCaseTimers {
 public:
  explicit CCaseTimers(TPool* pool) : m_pool(pool) {
    if (pool != nullptr) g_pool = pool;
  }
  ~CCaseTimers() {
    for (uint32_t timer : m_timers) os_killLPTimer(timer);
    if (m_pool != nullptr) m_pool->Release();
    EXPECT_TRUE(gditest::WaitUntil([] { return pa_testRunningCallbacks() == 0; }, kPatience))
        << "a tick of the case did not end";
    if (m_pool != nullptr) g_pool = nullptr;
  }
  CCaseTimers(const CCaseTimers&) = delete;
  CCaseTimers& operator=(const CCaseTimers&) = delete;

  uint32_t Set(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t id, uint32_t count) {
    const uint32_t timer = os_setLPTimer(callback, periodMs, id, count);
    if (timer != 0) m_timers.push_back(timer);
    return timer;
  }
  uint32_t Set(uint32_t periodMs, uint32_t id, uint32_t count) {
    return Set(PoolCallback, periodMs, id, count);
  }

 private:
  TPool* m_pool;
  std::vector<uint32_t> m_timers;
};

// A case: its timers are set on top of idle ones, so the pool serves more
// timers than it has threads.
struct PoolCase {
  const char* name;
  std::function<void(TPool&, CCaseTimers&)> run;
};

// Runs ticks of a fresh timer until n of them have come back.
void LetTicksPass(TPool& pool, CCaseTimers& timers, uint32_t id, int n) {
  uint32_t witness = timers.Set(1, id, static_cast<uint32_t>(n));
  ASSERT_NE(witness, 0u);
  EXPECT_TRUE(pool.WaitFor([&] { return pool.returned[id] == n; }));
}

const PoolCase kCases[] = {
    {"two timers whose callbacks block do not delay a third",
     [](TPool& pool, CCaseTimers& timers) {
       pool.blocks[1] = pool.blocks[2] = true;
       const uint32_t a = timers.Set(1, 1, 0);
       const uint32_t b = timers.Set(1, 2, 0);
       ASSERT_TRUE(pool.WaitFor([&] { return pool.started[1] == 1 && pool.started[2] == 1; }));
       LetTicksPass(pool, timers, 3, 10);
       EXPECT_EQ(os_killLPTimer(a), PA_OK);
       EXPECT_EQ(os_killLPTimer(b), PA_OK);
       pool.Release();
       EXPECT_EQ(pool.Started(1), 1) << "a blocked callback never overlaps itself";
       EXPECT_EQ(pool.Started(2), 1);
     }},
    {"a killed timer's callback never starts again",
     [](TPool& pool, CCaseTimers& timers) {
       const uint32_t timer = timers.Set(1, 4, 0);
       ASSERT_TRUE(pool.WaitFor([&] { return pool.started[4] >= 3; }));
       EXPECT_EQ(os_killLPTimer(timer), PA_OK);
       const int started = pool.Started(4);
       LetTicksPass(pool, timers, 5, 20);
       EXPECT_EQ(pool.Started(4), started);
       EXPECT_EQ(os_killLPTimer(timer), PA_ERR_UNKNOWN_ID);
     }},
    {"a callback that kills its own timer returns",
     [](TPool& pool, CCaseTimers& timers) {
       pool.killOnCall[6] = 2;
       const uint32_t timer = timers.Set(1, 6, 0);
       ASSERT_NE(timer, 0u);
       ASSERT_TRUE(pool.WaitFor([&] { return pool.returned[6] == 2; }));
       LetTicksPass(pool, timers, 7, 20);
       std::lock_guard<std::mutex> guard(pool.lock);
       EXPECT_EQ(pool.ownKill[6], PA_OK);
       EXPECT_EQ(pool.started[6], 2);
     }},
    {"os_getLPNumber is the timer's number inside a callback and 0 outside",
     [](TPool& pool, CCaseTimers& timers) {
       const uint32_t timer = timers.Set(1, 8, 1);
       ASSERT_NE(timer, 0u);
       ASSERT_TRUE(pool.WaitFor([&] { return pool.returned[8] == 1; }));
       EXPECT_EQ(os_getLPNumber(), 0u);
       std::lock_guard<std::mutex> guard(pool.lock);
       EXPECT_EQ(pool.lpNumber[8], timer);
     }},
};

int32_t IdleCallback(uint32_t, uint32_t*) {
  return 0;
}

TEST(TimerPoolTest, PromisesHoldWithFewerThreadsThanTimers) {
  // Timers that never fall due during the test: the pool serves them without
  // a thread each.
  constexpr uint32_t kIdle = 16;
  // Threads that an earlier test left in the pool leave before the count,
  // and the kernel's list too.
  ASSERT_EQ(pa_testWaitTimerThreads(0, kPatienceMs), 0u);
  ASSERT_TRUE(gditest::WaitUntilNoThreadNamed(PA_TIMER_THREAD_NAME));
  const size_t threadsBefore = gditest::ProcessThreadCount();
  CCaseTimers idleTimers(nullptr);
  std::vector<uint32_t> idle;
  for (uint32_t i = 0; i < kIdle; ++i) {
    idle.push_back(idleTimers.Set(IdleCallback, 3600000, 100 + i, 0));
    ASSERT_NE(idle.back(), 0u);
  }
  for (const PoolCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TPool pool;
    {
      CCaseTimers timers(&pool);
      c.run(pool, timers);
    }
    EXPECT_LT(gditest::ProcessThreadCount() - threadsBefore, kIdle) << "the pool has a thread per timer";
  }
  for (uint32_t timer : idle) EXPECT_EQ(os_killLPTimer(timer), PA_OK);
}

// What a test that counts the process's threads relies on: the pool's
// threads are known by their name; one that still runs (a callback that
// blocks) stays listed, so that a wait for the joined ones to leave the
// list gives up and the exact count after it fails, while the threads the
// pool joined leave the list.
TEST(TimerPoolTest, PoolThreadsStayListedWhileTheyRunAndLeaveTheListOnceJoined) {
  ASSERT_EQ(pa_testWaitTimerThreads(0, kPatienceMs), 0u);
  ASSERT_TRUE(gditest::WaitUntilNoThreadNamed(PA_TIMER_THREAD_NAME));
  // The process's first thread may start threads of the runtime's own
  // that stay (ThreadSanitizer's background thread): counted before.
  ASSERT_TRUE(gditest::RunOnAThreadUntilUnlisted([] {}));
  const size_t threadsBefore = gditest::ProcessThreadCount();
  {
    TPool pool;
    CCaseTimers timers(&pool);
    pool.blocks[1] = true;
    ASSERT_NE(timers.Set(1, 1, 1), 0u);
    ASSERT_TRUE(pool.WaitFor([&] { return pool.started[1] == 1; }));
    EXPECT_GE(gditest::ThreadsNamed(PA_TIMER_THREAD_NAME), 1u) << "the callback runs on a named pool thread";
    EXPECT_FALSE(gditest::WaitUntilNoThreadNamed(PA_TIMER_THREAD_NAME, 0s)) << "a running thread stays listed";
    EXPECT_GT(gditest::ProcessThreadCount(), threadsBefore);
  }
  ASSERT_EQ(pa_testWaitTimerThreads(0, kPatienceMs), 0u);
  EXPECT_TRUE(gditest::WaitUntilNoThreadNamed(PA_TIMER_THREAD_NAME));
  EXPECT_EQ(gditest::ProcessThreadCount(), threadsBefore);

  // A thread of the test's own: listed while it runs, off the list once
  // joined.
  std::mutex lock;
  std::condition_variable changed;
  pid_t id = 0;
  bool letGo = false;
  std::thread running([&] {
    std::unique_lock<std::mutex> guard(lock);
    id = gditest::CurrentKernelThreadId();
    changed.notify_all();
    changed.wait(guard, [&] { return letGo; });
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return id != 0; });
  }
  EXPECT_FALSE(gditest::WaitUntilUnlisted({id}, 0s)) << "a thread left running never leaves the list";
  EXPECT_EQ(gditest::ProcessThreadCount(), threadsBefore + 1);
  {
    std::lock_guard<std::mutex> guard(lock);
    letGo = true;
  }
  changed.notify_all();
  running.join();
  EXPECT_TRUE(gditest::WaitUntilUnlisted({id}));
  EXPECT_EQ(gditest::ProcessThreadCount(), threadsBefore);
}

// 200 timers fall due together and every callback blocks: the pool grows
// until all its threads but the one that watches the deadlines run a
// blocked callback, and no further, and the ticks that waited run once the
// callbacks come back.
TEST(TimerPoolTest, BlockingCallbacksDueTogetherGetThreadsUpToTheLimit) {
  constexpr uint32_t kTimers = 200;
  constexpr uint32_t kMostThreads = 64;
  TPool pool;
  CCaseTimers timers(&pool);
  pa_testTimerThreadPeak(1);
  for (uint32_t id = 1; id <= kTimers; ++id) {
    pool.blocks[id] = true;
  }
  for (uint32_t id = 1; id <= kTimers; ++id) {
    ASSERT_NE(timers.Set(1, id, 1), 0u);
  }
  EXPECT_TRUE(pool.WaitFor([&] {
    int running = 0;
    for (auto& [id, n] : pool.started) running += n;
    return running >= static_cast<int>(kMostThreads - 1);
  })) << "callbacks that block held up the ticks of the others";
  EXPECT_LE(pa_testTimerThreadPeak(0), kMostThreads);
  pool.Release();
  EXPECT_TRUE(pool.WaitFor([&] {
    for (uint32_t id = 1; id <= kTimers; ++id)
      if (pool.returned[id] != 1) return false;
    return true;
  }));
  EXPECT_LE(pa_testTimerThreadPeak(0), kMostThreads);
}

// How the last timer of the process ends while the thread that watches the
// deadlines waits: with a callback running and nothing queued it waits for
// nothing in particular, and with a tick queued it waits for that tick.
// Either way the end of the last timer must reach it, or it stays for good.
const PoolCase kLastTimerCases[] = {
    {"a one-shot timer runs out",
     [](TPool& pool, CCaseTimers& timers) {
       pool.blocks[1] = true;
       ASSERT_NE(timers.Set(1, 1, 1), 0u);
       ASSERT_TRUE(pool.WaitFor([&] { return pool.started[1] == 1; }));
       ASSERT_EQ(pa_testTimerWatcherLooked(kPatienceMs), 1);
       pool.Release();
     }},
    {"a timer is killed while its callback runs",
     [](TPool& pool, CCaseTimers& timers) {
       pool.blocks[2] = true;
       const uint32_t timer = timers.Set(1, 2, 0);
       ASSERT_TRUE(pool.WaitFor([&] { return pool.started[2] == 1; }));
       ASSERT_EQ(pa_testTimerWatcherLooked(kPatienceMs), 1);
       EXPECT_EQ(os_killLPTimer(timer), PA_OK);
       pool.Release();
     }},
    {"a callback kills its own timer",
     [](TPool& pool, CCaseTimers& timers) {
       pool.blocks[3] = true;
       pool.killOnCall[3] = 1;
       ASSERT_NE(timers.Set(1, 3, 0), 0u);
       ASSERT_TRUE(pool.WaitFor([&] { return pool.started[3] == 1; }));
       ASSERT_EQ(pa_testTimerWatcherLooked(kPatienceMs), 1);
       pool.Release();
       ASSERT_TRUE(pool.WaitFor([&] { return pool.returned[3] == 1; }));
       EXPECT_EQ(pool.ownKill[3], PA_OK);
     }},
    {"a timer is killed before its first tick",
     [](TPool&, CCaseTimers& timers) {
       const uint32_t timer = timers.Set(0xFFFFFFFFu, 4, 0);
       ASSERT_NE(timer, 0u);
       ASSERT_EQ(pa_testTimerWatcherLooked(kPatienceMs), 1);
       EXPECT_EQ(os_killLPTimer(timer), PA_OK);
     }},
};

// Once the last timer has ended, every thread of the pool leaves within
// its idle time, a second of the adapter's clock: a millisecond here, in a
// process of its own.
TEST(TimerPoolTest, EveryThreadLeavesOnceTheLastTimerHasEnded) {
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=1000"}), 0);
    return;
  }
  for (const PoolCase& c : kLastTimerCases) {
    SCOPED_TRACE(c.name);
    TPool pool;
    {
      CCaseTimers timers(&pool);
      c.run(pool, timers);
    }
    EXPECT_EQ(pa_testWaitTimerThreads(0, kPatienceMs), 0u)
        << "a thread of the pool stays with no timer to serve";
  }
}

}  // namespace
