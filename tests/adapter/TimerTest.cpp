#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "PaTestControl.h"
#include "ExtensionTestSupport.h"
#include "Wexfort4_4.h"

namespace {

using namespace std::chrono_literals;

// Generous overall limit for waits on events; never a measure of speed.
using gditest::kPatience;

// What the callbacks of one test record. Timer callbacks are plain C
// functions, so they find it through one pointer.
struct TTimerLog {
  std::mutex lock;
  std::condition_variable changed;
  int calls = 0;
  int concurrent = 0;
  int maxConcurrent = 0;
  bool wrongArguments = false;
  bool wrongLPNumber = false;
  uint32_t ownHandle = 0;
  int killAfter = 0;  // the callback kills its own timer on this call
  bool blockInCallback = false;
  bool released = false;
  int entered = 0;
  int exited = 0;

  bool WaitForCalls(int n) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kPatience, [&] { return calls >= n; });
  }
  int Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> guard(lock);
      released = true;
    }
    changed.notify_all();
  }
};

TTimerLog* g_log = nullptr;

int32_t RecordingCallback(uint32_t jobPA, uint32_t* completionInfo) {
  TTimerLog& log = *g_log;
  uint32_t lpNumber = os_getLPNumber();
  {
    std::lock_guard<std::mutex> guard(log.lock);
    if (jobPA != 42 || completionInfo != nullptr) {
      log.wrongArguments = true;
    }
    if (lpNumber == 0 || (log.ownHandle != 0 && lpNumber != log.ownHandle)) {
      log.wrongLPNumber = true;
    }
    log.maxConcurrent = std::max(log.maxConcurrent, ++log.concurrent);
    ++log.entered;
  }
  // Give a second tick every chance to fall due while this one runs.
  std::this_thread::sleep_for(3ms);
  bool killNow = false;
  {
    std::unique_lock<std::mutex> guard(log.lock);
    --log.concurrent;
    ++log.calls;
    killNow = log.killAfter != 0 && log.calls == log.killAfter;
    log.changed.notify_all();
    if (log.blockInCallback) {
      log.changed.wait(guard, [&] { return log.released; });
    }
  }
  if (killNow) {
    EXPECT_EQ(os_killLPTimer(lpNumber), PA_OK);
  }
  // The last touch of the log: the test may end once every callback has
  // come this far.
  std::lock_guard<std::mutex> guard(log.lock);
  ++log.exited;
  log.changed.notify_all();
  return 0;
}

int32_t NoOpCallback(uint32_t, uint32_t*) {
  return 0;
}

std::atomic<int> g_witnessCalls{0};

int32_t WitnessCallback(uint32_t, uint32_t*) {
  ++g_witnessCalls;
  return 0;
}

// A timer of the same period running for `ticks` ticks: plenty of chances
// for a timer that should have stopped to be called again.
void LetTicksPass(int ticks) {
  g_witnessCalls = 0;
  uint32_t witness = os_setLPTimer(WitnessCallback, 1, 7, static_cast<uint32_t>(ticks));
  ASSERT_NE(witness, 0u);
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (g_witnessCalls < ticks && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(g_witnessCalls, ticks);
}

// Polls until the adapter no longer knows the timer: its thread has left
// its loop, so no further callback can come.
bool WaitUntilTimerGone(uint32_t handle) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (os_killLPTimer(handle) == PA_ERR_UNKNOWN_ID) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &m_log; }
  // Every test has killed or run out its timers, so no callback starts any
  // more; those still running must be done before the log goes away.
  void TearDown() override {
    m_log.Release();
    std::unique_lock<std::mutex> guard(m_log.lock);
    EXPECT_TRUE(m_log.changed.wait_for(guard, kPatience, [&] { return m_log.entered == m_log.exited; }));
    guard.unlock();
    g_log = nullptr;
  }
  TTimerLog m_log;
};

TEST_F(TimerTest, RepeatCountGivesExactlyThatManyCallsNeverOverlapping) {
  uint32_t handle = os_setLPTimer(RecordingCallback, 1, 42, 3);
  ASSERT_NE(handle, 0u);
  {
    std::lock_guard<std::mutex> guard(m_log.lock);
    m_log.ownHandle = handle;
  }
  ASSERT_TRUE(m_log.WaitForCalls(3));
  ASSERT_TRUE(WaitUntilTimerGone(handle));
  EXPECT_EQ(m_log.Calls(), 3);
  EXPECT_EQ(m_log.maxConcurrent, 1);
  EXPECT_FALSE(m_log.wrongArguments);
  EXPECT_FALSE(m_log.wrongLPNumber);
}

TEST_F(TimerTest, CallbackThatKillsItsOwnTimerIsNotCalledAgain) {
  m_log.killAfter = 2;
  uint32_t handle = os_setLPTimer(RecordingCallback, 1, 42, 0);
  ASSERT_NE(handle, 0u);
  ASSERT_TRUE(m_log.WaitForCalls(2));
  LetTicksPass(20);
  EXPECT_EQ(m_log.Calls(), 2);
  EXPECT_EQ(os_killLPTimer(handle), PA_ERR_UNKNOWN_ID);
}

TEST_F(TimerTest, KillingATimerWhoseCallbackIsBlockedReturnsAtOnce) {
  m_log.blockInCallback = true;
  uint32_t handle = os_setLPTimer(RecordingCallback, 1, 42, 0);
  ASSERT_NE(handle, 0u);
  ASSERT_TRUE(m_log.WaitForCalls(1));

  // The callback is still blocked: a kill that waited for it would never end.
  auto kill = std::async(std::launch::async, [handle] { return os_killLPTimer(handle); });
  bool returned = kill.wait_for(kPatience) == std::future_status::ready;
  m_log.Release();
  ASSERT_TRUE(returned);
  EXPECT_EQ(kill.get(), PA_OK);

  LetTicksPass(20);
  EXPECT_EQ(m_log.Calls(), 1);
}

TEST_F(TimerTest, AServiceIdIsServedByOneRunningTimerAtATime) {
  m_log.blockInCallback = true;
  uint32_t first = os_setLPTimer(RecordingCallback, 1, 42, 0);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(os_setLPTimer(RecordingCallback, 1, 42, 0), 0u);
  uint32_t other = os_setLPTimer(NoOpCallback, 1, 42, 1);
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, first);
  EXPECT_EQ(os_killLPTimer(first), PA_OK);
  m_log.Release();
  uint32_t again = os_setLPTimer(RecordingCallback, 1000000, 42, 1);
  EXPECT_NE(again, 0u);
  EXPECT_EQ(os_killLPTimer(again), PA_OK);
}

TEST_F(TimerTest, LPNumberIsZeroOutsideACallbackAndBadRequestsFail) {
  EXPECT_EQ(os_getLPNumber(), 0u);
  EXPECT_EQ(os_setLPTimer(nullptr, 1, 1, 1), 0u);
  EXPECT_EQ(os_killLPTimer(0), PA_ERR_UNKNOWN_ID);
  EXPECT_EQ(os_killLPTimer(0xFFFFFFFF), PA_ERR_UNKNOWN_ID);
}

TEST_F(TimerTest, KillFromAnotherThreadStopsAnEndlessTimer) {
  uint32_t handle = os_setLPTimer(RecordingCallback, 1, 42, 0);
  ASSERT_NE(handle, 0u);
  ASSERT_TRUE(m_log.WaitForCalls(3));
  EXPECT_EQ(os_killLPTimer(handle), PA_OK);
  EXPECT_EQ(os_killLPTimer(handle), PA_ERR_UNKNOWN_ID);
  int calls = m_log.Calls();
  LetTicksPass(20);
  // At most the tick that had already started when the kill came.
  EXPECT_LE(m_log.Calls(), calls + 1);
}

// Holds the pool thread of one timer's tick at one stage (taken from the
// deadline queue, or over) until the test opens the gate. Lives for the whole
// program: a tick of another timer may still be passing through the hook
// when a test ends.
struct TTickGate {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;  // a timer is being set: its handle follows
  uint32_t timer = 0;
  int32_t holdAt = PA_TEST_TICK_PICKED;
  bool held = false;
  bool open = false;
  bool over = false;

  static void Hook(void* context, uint32_t timer, int32_t stage) {
    TTickGate& gate = *static_cast<TTickGate*>(context);
    std::unique_lock<std::mutex> guard(gate.lock);
    gate.changed.wait(guard, [&] { return !gate.armed || gate.timer != 0; });
    if (timer != gate.timer) {
      return;
    }
    if (stage == PA_TEST_TICK_OVER) {
      gate.over = true;
      gate.changed.notify_all();
    }
    if (stage == gate.holdAt) {
      gate.held = true;
      gate.changed.notify_all();
      gate.changed.wait(guard, [&] { return gate.open; });
    }
  }
  // Sets a timer of one tick whose tick the gate holds at `stage`.
  uint32_t Set(PA_COMPLETE_FN callback, int32_t stage) {
    {
      std::lock_guard<std::mutex> guard(lock);
      timer = 0;
      holdAt = stage;
      held = open = over = false;
      armed = true;
    }
    const uint32_t handle = os_setLPTimer(callback, 1, 77, 1);
    {
      std::lock_guard<std::mutex> guard(lock);
      timer = handle;
      armed = false;
    }
    changed.notify_all();
    return handle;
  }
  bool WaitFor(bool TTickGate::*flag) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kPatience, [&] { return this->*flag; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> guard(lock);
      open = true;
    }
    changed.notify_all();
  }
};

TTickGate& Gate() {
  static TTickGate* gate = new TTickGate;
  return *gate;
}

std::atomic<int> g_gatedCalls{0};

int32_t GatedCallback(uint32_t, uint32_t*) {
  ++g_gatedCalls;
  return 0;
}

class TimerKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gatedCalls = 0;
    pa_testSetTickHook(&TTickGate::Hook, &Gate());
  }
  void TearDown() override { pa_testSetTickHook(nullptr, nullptr); }
};

// A kill that comes after a pool thread took the timer's tick but before it
// called the callback keeps the callback from being called: once the kill
// has returned, the driver that owns the callback may be unloaded. The kill
// itself does not wait for the held thread.
TEST_F(TimerKillTest, AKillBetweenTakingATickAndCallingItsCallbackLeavesTheCallbackOut) {
  const struct {
    const char* name;
    bool kill;
    int calls;
  } cases[] = {{"killed while its tick is held", true, 0}, {"left alone", false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_gatedCalls = 0;
    const uint32_t handle = Gate().Set(GatedCallback, PA_TEST_TICK_PICKED);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(Gate().WaitFor(&TTickGate::held));
    EXPECT_EQ(pa_testTimerPeriod(handle), 1u);
    if (c.kill) {
      EXPECT_EQ(os_killLPTimer(handle), PA_OK);
    }
    Gate().Open();
    ASSERT_TRUE(Gate().WaitFor(&TTickGate::over));
    EXPECT_EQ(g_gatedCalls, c.calls);
    // Gone, whichever way: killed here, run out, or killed by the wait.
    EXPECT_TRUE(WaitUntilTimerGone(handle));
    EXPECT_EQ(pa_testTimerPeriod(handle), 0u);
  }
}

// A tick counts as in progress until its timer has been settled, so that a
// test that sees no tick in progress also sees every timer that ran out gone
// (and leaves nothing behind after an unload).
TEST_F(TimerKillTest, ATickIsInProgressUntilItsTimerThatRanOutIsGone) {
  const uint32_t handle = Gate().Set(GatedCallback, PA_TEST_TICK_OVER);
  ASSERT_NE(handle, 0u);
  ASSERT_TRUE(Gate().WaitFor(&TTickGate::held));
  // The callback has returned; the timer is not settled yet.
  EXPECT_EQ(g_gatedCalls, 1);
  EXPECT_GE(pa_testRunningCallbacks(), 1u);
  Gate().Open();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (pa_testRunningCallbacks() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(pa_testRunningCallbacks(), 0u);
  EXPECT_EQ(os_killLPTimer(handle), PA_ERR_UNKNOWN_ID);
}

}  // namespace
