/*
 * Drives CThread through its whole life: start, run, stop, forced end and deletion, with
 * CThreadRegistry keeping track of the running threads. TestThread forwards the virtual hooks to
 * functions the test sets, and a Gate holds a thread at a chosen point so that the checks do not
 * race with it. StubbornThread ignores its stop request and shows what StopAll and the destructor
 * do then. Locals that a body captures must outlive its use of them, so the tests wait for that
 * work to finish before returning. The last test runs the unload of a whole process in a child
 * program.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "OSLib/Thread.h"
#include "platform/Clock.h"
#include "platform/ThreadId.h"

namespace {

// A gate the test opens for a thread body; waiting on it is a real wait.
class Gate {
 public:
  Gate() { m_event.Create(nullptr, true, false, "gate"); }
  void Open() { m_event.Set(); }
  bool Wait(uint32_t ms = INFINITE_WAIT) { return m_event.Wait(ms); }
  CFastEvent& Event() { return m_event; }

 private:
  CFastEvent m_event;
};

// A thread whose body and hooks are given by the test.
class TestThread : public CThread {
 public:
  explicit TestThread(const char* name = "TestThread", int32_t priority = 0) : CThread(name, priority) {}
  // Stops here and not in the base destructor: the hooks and the body are members of this class
  // and are destroyed before CThread's destructor runs, while the thread could still be calling
  // them.
  ~TestThread() override { StopAndWait(INFINITE_WAIT, nullptr, 0); }

  std::function<uint32_t(TestThread&)> body = [](TestThread& self) {
    self.WaitForStop(INFINITE_WAIT);
    return 0u;
  };
  std::function<bool()> onThreadStart = [] { return true; };
  std::function<bool()> onActivate = [] { return true; };
  std::function<void(TestThread&)> onStop = [](TestThread&) {};
  std::atomic<int> stopCalls{0};

  uint32_t Run() override { return body(*this); }
  bool OnThreadStart() override { return onThreadStart(); }
  bool OnActivate() override { return onActivate(); }
  void OnStop() override {
    ++stopCalls;
    onStop(*this);
  }
};

bool WaitForEnd(CThread& thread) {
  // WaitForHandles takes a count and an array of CHandle pointers, so a single thread is passed as
  // an array of one; 0 means it has ended.
  CHandle* handle = &thread;
  return WaitForHandles(1, &handle, false, INFINITE_WAIT) == 0;
}

TEST(ThreadTest, RunsBodyAndKeepsItsExitCode) {
  auto* thread = new TestThread();
  EXPECT_TRUE(thread->IsValid());
  EXPECT_EQ(thread->GetExitCode(), THREAD_EXIT_NOT_RUN);
  EXPECT_TRUE(WaitForEnd(*thread)) << "a thread that never started counts as ended";

  Gate gate;
  std::atomic<CFastCriticalSection*> lockInRun{nullptr};
  std::atomic<uint32_t> idInRun{0};
  char nameInRun[32] = {};
  // The body is set before Start, since the new thread reads it without a lock.
  thread->body = [&](TestThread& self) {
    lockInRun = GetOSLibLock();
    idInRun = platform::CurrentThreadId();
    pthread_getname_np(pthread_self(), nameInRun, sizeof nameInRun);
    EXPECT_TRUE(self.IsCurrentThread());
    gate.Wait();
    return 7u;
  };
  // The second argument puts the thread on the registry's shutdown list, which IsListed reads. The
  // third makes Start wait for the thread to get going, with the fourth as its time limit.
  ASSERT_TRUE(thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_EQ(thread->GetExitCode(), THREAD_EXIT_STILL_ACTIVE);
  EXPECT_TRUE(CThreadRegistry::Instance().IsListed(thread));
  EXPECT_FALSE(thread->IsCurrentThread());

  // Until now the body was held at the gate, so the running state checked above could not change
  // under the checks.
  gate.Open();
  ASSERT_TRUE(WaitForEnd(*thread));
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_EQ(thread->GetExitCode(), 7u);
  EXPECT_FALSE(CThreadRegistry::Instance().IsListed(thread));
  EXPECT_EQ(CThreadRegistry::Instance().FindThread(idInRun), nullptr);
  // On its own thread GetOSLibLock answered the object's call lock.
  EXPECT_EQ(lockInRun.load(), thread->GetCallLock());
  // The answer depends on the calling thread: this one is not the object's own and gets another
  // lock.
  EXPECT_NE(GetOSLibLock(), thread->GetCallLock());
  EXPECT_EQ(thread->GetThreadId(), idInRun.load());
  EXPECT_STREQ(nameInRun, "TestThread");
  delete thread;
}

TEST(ThreadTest, LongNameIsCutForTheKernel) {
  // The kernel keeps 15 characters, exactly EXCEPTIONTHREAD; the object itself keeps the full
  // name.
  auto* thread = new TestThread("EXCEPTIONTHREAD-of-a-driver");
  char name[32] = {};
  thread->body = [&](TestThread&) {
    pthread_getname_np(pthread_self(), name, sizeof name);
    return 0u;
  };
  ASSERT_TRUE(thread->Start(nullptr, false, false, 0, nullptr));
  ASSERT_TRUE(WaitForEnd(*thread));
  EXPECT_STREQ(name, "EXCEPTIONTHREAD");
  EXPECT_EQ(thread->GetThreadName(), "EXCEPTIONTHREAD-of-a-driver");
  delete thread;

  CThread* unnamed = new TestThread(nullptr);
  EXPECT_EQ(unnamed->GetThreadName(), "???");
  delete unnamed;
}

TEST(ThreadTest, RegisteredThreadIsFoundByItsId) {
  auto* thread = new TestThread();
  ASSERT_TRUE(thread->Start(nullptr, false, true, INFINITE_WAIT, nullptr));
  EXPECT_EQ(CThreadRegistry::Instance().FindThread(thread->GetThreadId()), thread);
  // Not on the shutdown list when the starter said so.
  EXPECT_FALSE(CThreadRegistry::Instance().IsListed(thread));
  EXPECT_EQ(CThreadRegistry::Instance().FindThread(platform::CurrentThreadId()), nullptr);
  // The thread obeys the stop, so the 99 is not used and its own 0 stays.
  EXPECT_TRUE(thread->StopAndWait(INFINITE_WAIT, nullptr, 99));
  EXPECT_EQ(thread->GetExitCode(), 0u);
  delete thread;
}

TEST(ThreadTest, FailedThreadStartEndsTheThreadWith260) {
  auto* thread = new TestThread();
  std::atomic<bool> ran{false};
  thread->onThreadStart = [] { return false; };
  thread->body = [&](TestThread&) {
    ran = true;
    return 0u;
  };
  // Starts true so that false proves Start wrote it: a refused OnThreadStart is reported as a
  // failure, not as a timeout.
  bool timedOut = true;
  EXPECT_FALSE(thread->Start(nullptr, true, true, INFINITE_WAIT, &timedOut));
  EXPECT_FALSE(timedOut);
  // Start came back only after the thread had finished.
  EXPECT_FALSE(thread->IsRunning());
  // The same code as for a thread that was never started: 260, because Run was not entered.
  EXPECT_EQ(thread->GetExitCode(), THREAD_EXIT_NOT_RUN);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(CThreadRegistry::Instance().IsListed(thread));
  delete thread;
}

TEST(ThreadTest, RefusedActivationDoesNotStart) {
  auto* thread = new TestThread();
  std::atomic<bool> started{false};
  thread->onActivate = [] { return false; };
  thread->onThreadStart = [&] {
    started = true;
    return true;
  };
  // Start does not wait here, so the false comes from OnActivate itself, before a thread exists to
  // call OnThreadStart.
  EXPECT_FALSE(thread->Start(nullptr, true, false, 0, nullptr));
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_EQ(thread->GetExitCode(), THREAD_EXIT_NOT_RUN);
  EXPECT_FALSE(started);
  delete thread;
}

TEST(ThreadTest, StartOnRunningThreadChangesNothing) {
  auto* thread = new TestThread();
  ASSERT_TRUE(thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  const uint32_t id = thread->GetThreadId();
  // Refused while the first thread runs; the id shows that no second thread took its place.
  EXPECT_FALSE(thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  EXPECT_EQ(thread->GetThreadId(), id);
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_TRUE(thread->StopAndWait(INFINITE_WAIT, nullptr, 0));

  // A finished thread can be started again.
  thread->body = [](TestThread&) { return 3u; };
  ASSERT_TRUE(thread->Start(nullptr, true, false, 0, nullptr));
  ASSERT_TRUE(WaitForEnd(*thread));
  EXPECT_EQ(thread->GetExitCode(), 3u);
  delete thread;
}

TEST(ThreadTest, SecondStopDoesNotCallOnStopAgain) {
  auto* thread = new TestThread();
  // Keeps the thread running between the two Stop calls, so the second one meets a pending request
  // and not a finished thread.
  Gate release;
  thread->body = [&](TestThread& self) {
    self.WaitForStop(INFINITE_WAIT);
    release.Wait();  // keeps running after the stop request
    return 0u;
  };
  ASSERT_TRUE(thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  EXPECT_TRUE(thread->Stop());
  EXPECT_TRUE(thread->Stop());
  EXPECT_EQ(thread->stopCalls.load(), 1);
  EXPECT_TRUE(thread->WaitForStop(0));
  release.Open();
  ASSERT_TRUE(WaitForEnd(*thread));
  EXPECT_TRUE(thread->Stop()) << "a stop of a finished thread does nothing";
  EXPECT_EQ(thread->stopCalls.load(), 1);
  delete thread;
}

TEST(ThreadTest, TerminateRules) {
  auto* thread = new TestThread();
  EXPECT_TRUE(thread->Terminate(5)) << "not running";
  // Terminate succeeds without doing anything, so the 5 is not stored.
  EXPECT_EQ(thread->GetExitCode(), THREAD_EXIT_NOT_RUN);

  bool insideStop = true;
  // insideStop starts true, so the check below passes only if the hook ran and was refused.
  thread->onStop = [&](TestThread& self) { insideStop = self.Terminate(5); };
  ASSERT_TRUE(thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  EXPECT_TRUE(thread->Stop());
  EXPECT_FALSE(insideStop) << "Terminate from inside OnStop is refused";
  ASSERT_TRUE(WaitForEnd(*thread));
  EXPECT_EQ(thread->GetExitCode(), 0u);
  delete thread;
}

// OnStop runs without the thread's locks. One that starts, deletes and
// terminates threads (each takes the registry's lock) while another thread
// terminates the stopping thread (registry lock first, then the thread's)
// would otherwise wait for that thread while it waits for the registry.
TEST(ThreadTest, OnStopStartsDeletesAndTerminatesThreadsWhileAnotherThreadTerminatesIt) {
  auto* stopping = new TestThread("Stopping");
  auto* victim = new TestThread("Victim");
  // inside tells the test that OnStop has begun, and go holds OnStop there while the other calls
  // are made.
  Gate inside, go;
  std::atomic<bool> childRan{false}, victimTerminated{false};
  stopping->onStop = [&](TestThread&) {
    inside.Open();
    go.Wait();
    auto* child = new TestThread("Child");
    child->body = [&](TestThread&) {
      childRan = true;
      return 0u;
    };
    if (child->Start(nullptr, true, true, INFINITE_WAIT, nullptr)) {
      WaitForEnd(*child);
    }
    delete child;
    victimTerminated = victim->Terminate(3);
  };
  ASSERT_TRUE(victim->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  ASSERT_TRUE(stopping->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  auto stop = std::async(std::launch::async, [&] { return stopping->Stop(); });
  ASSERT_TRUE(inside.Wait());
  // Refused while OnStop runs, without waiting for it.
  auto terminate = std::async(std::launch::async, [&] { return stopping->Terminate(5); });
  // go is still closed, so a Terminate that waited for OnStop to return could not be ready here.
  ASSERT_EQ(terminate.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(terminate.get());
  EXPECT_TRUE(stopping->Stop()) << "another thread's stop request is under way";
  go.Open();
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(stop.get());
  ASSERT_TRUE(WaitForEnd(*stopping));
  EXPECT_TRUE(childRan);
  EXPECT_TRUE(victimTerminated);
  EXPECT_EQ(victim->GetExitCode(), 3u);
  EXPECT_EQ(stopping->GetExitCode(), 0u);
  EXPECT_EQ(stopping->stopCalls.load(), 1);
  delete victim;
  delete stopping;
}

TEST(ThreadTest, TerminateOfACooperativeThreadKeepsTheGivenCode) {
  auto* thread = new TestThread();
  ASSERT_TRUE(thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  EXPECT_TRUE(thread->Terminate(42));
  EXPECT_FALSE(thread->IsRunning());
  // The body returns 0 after the stop request, but the code given to Terminate wins.
  EXPECT_EQ(thread->GetExitCode(), 42u);
  EXPECT_TRUE(WaitForEnd(*thread));
  EXPECT_FALSE(CThreadRegistry::Instance().IsListed(thread));
  delete thread;
}

TEST(ThreadTest, ThreadEndingItselfFinishesNormally) {
  auto* thread = new TestThread();
  std::atomic<bool> after{false};
  std::atomic<bool> result{false};
  thread->body = [&](TestThread& self) {
    // On its own thread Terminate records the code and returns; the 0 returned later does not
    // replace 17.
    result = self.Terminate(17);
    after = true;  // still runs: the thread is not killed
    return 0u;
  };
  ASSERT_TRUE(thread->Start(nullptr, true, false, 0, nullptr));
  while (!after) {
    platform::Sleep(1);
  }
  EXPECT_TRUE(result);
  EXPECT_TRUE(WaitForEnd(*thread));
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_EQ(thread->GetExitCode(), 17u);
  // Its thread may still be winding down: deleting the object is safe.
  delete thread;
}

struct PriorityCase {
  int32_t requested;
  int32_t stored;
};

class ThreadPriorityTest : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(ThreadPriorityTest, IsClampedToTheWindowsRange) {
  auto* thread = new TestThread();
  // A value out of range is cut and not rejected: 40 is stored as 15 and the call still returns
  // true. The constructor cuts in the same way.
  EXPECT_TRUE(thread->SetPriority(GetParam().requested));
  EXPECT_EQ(thread->GetPriority(), GetParam().stored);
  delete thread;
  auto* constructed = new TestThread("p", GetParam().requested);
  EXPECT_EQ(constructed->GetPriority(), GetParam().stored);
  delete constructed;
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadPriorityTest,
                         ::testing::Values(PriorityCase{40, 15}, PriorityCase{15, 15}, PriorityCase{-40, -15},
                                           PriorityCase{-15, -15}, PriorityCase{2, 2}, PriorityCase{0, 0}));

TEST(ThreadTest, LoweringThePriorityOfARunningThreadAppliesIt) {
  auto* thread = new TestThread();
  ASSERT_TRUE(thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  // Lowering needs no privilege.
  EXPECT_TRUE(thread->SetPriority(-2));
  EXPECT_EQ(thread->GetPriority(), -2);
  delete thread;
}

TEST(ThreadTest, WaitForEventOrStopTellsWhichCameFirst) {
  auto* thread = new TestThread();
  Gate event;
  std::atomic<int> phase{0};
  // Each flag starts at the opposite of its expected value, so a wait that is skipped shows up.
  std::atomic<bool> eventResult{true}, timeoutResult{true}, timeoutFlag{false}, stopResult{false};
  thread->body = [&](TestThread& self) {
    bool timedOut = false;
    // The result is true for a stop and false for an event or a timeout; the flag tells the last
    // two apart. With 0 and a closed gate this is a timeout.
    timeoutResult = self.WaitForEventOrStop(&event.Event(), 0, &timedOut);
    timeoutFlag = timedOut;
    phase = 1;
    eventResult = self.WaitForEventOrStop(&event.Event(), INFINITE_WAIT, nullptr);
    phase = 2;
    CFastEvent never;
    never.Create(nullptr, true, false, "never");
    stopResult = self.WaitForEventOrStop(&never, INFINITE_WAIT, nullptr);
    return 0u;
  };
  ASSERT_TRUE(thread->Start(nullptr, true, false, 0, nullptr));
  // The event is opened only after the poll has timed out, and Stop is called only after the event
  // was seen; otherwise two causes could be pending in one wait.
  while (phase.load() < 1) {
    platform::Sleep(1);
  }
  event.Open();
  while (phase.load() < 2) {
    platform::Sleep(1);
  }
  EXPECT_TRUE(thread->Stop());
  ASSERT_TRUE(WaitForEnd(*thread));
  EXPECT_FALSE(timeoutResult);
  EXPECT_TRUE(timeoutFlag);
  EXPECT_FALSE(eventResult);
  EXPECT_TRUE(stopResult);
  delete thread;
}

TEST(ThreadTest, DestructorStopsACooperativeThread) {
  // A bare CThread subclass without its own stop in the destructor.
  // The thread must be inside Run before the derived part goes away.
  static std::atomic<bool> inRun;
  // Static, since a local class cannot use the function's automatic variables, and so set again
  // for a repeated run.
  inRun = false;
  class Plain : public CThread {
   public:
    Plain() : CThread("Plain", 0) {}
    uint32_t Run() override {
      inRun = true;
      WaitForStop(INFINITE_WAIT);
      return 0;
    }
  };
  auto* thread = new Plain();
  ASSERT_TRUE(thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  while (!inRun) {
    platform::Sleep(1);
  }
  const uint32_t id = thread->GetThreadId();
  delete thread;
  EXPECT_EQ(CThreadRegistry::Instance().FindThread(id), nullptr);
}

// A thread that ignores its stop request until the test lets it go. What it
// touches after that lives outside the object, which may be gone by then.
struct StubbornState {
  Gate release;
  std::atomic<bool> entered{false};
  std::atomic<bool> done{false};
};

class StubbornThread : public CThread {
 public:
  // Borrows the state, which has to outlive the thread and not just this object.
  explicit StubbornThread(StubbornState* state) : CThread("Stubborn", 0), m_state(state) {}
  uint32_t Run() override {
    // Copies the pointer while the object is certain to exist; after the release this member must
    // not be read.
    StubbornState* state = m_state;
    state->entered = true;
    state->release.Wait();
    state->done = true;
    return 0;
  }

 private:
  StubbornState* m_state;
};

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) {
    platform::Sleep(1);
  }
}

TEST(ThreadTest, StopAllEndsAThreadThatIgnoresItsStopWith261) {
  StubbornState state;
  auto* stubborn = new StubbornThread(&state);
  auto* willing = new TestThread();
  ASSERT_TRUE(stubborn->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  ASSERT_TRUE(willing->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  WaitFor(state.entered);

  // The registry waits up to 100 ms for the threads to end, then marks the stubborn one ended with
  // 261 though its code still runs.
  EXPECT_TRUE(CThreadRegistry::Instance().StopAll(100));

  EXPECT_FALSE(stubborn->IsRunning());
  EXPECT_EQ(stubborn->GetExitCode(), THREAD_EXIT_UNLOADED);
  EXPECT_FALSE(CThreadRegistry::Instance().IsListed(stubborn));
  EXPECT_TRUE(WaitForEnd(*stubborn)) << "marked ended";
  EXPECT_EQ(willing->GetExitCode(), 0u) << "a thread that stops in time ends normally";
  EXPECT_FALSE(state.done) << "the stubborn thread still runs";

  // Its object may be deleted now; the memory waits until the thread is
  // done with it.
  delete stubborn;
  delete willing;
  state.release.Open();
  // state is a local that the thread still writes to, so the test may not return before done is
  // set.
  WaitFor(state.done);
}

TEST(ThreadTest, DestructorLetsGoOfAThreadThatDoesNotEnd) {
  StubbornState state;
  auto* stubborn = new StubbornThread(&state);
  ASSERT_TRUE(stubborn->Start(nullptr, true, true, INFINITE_WAIT, nullptr));
  WaitFor(state.entered);
  const uint32_t id = stubborn->GetThreadId();
  delete stubborn;  // waits its 5 s, then leaves the thread running
  // The registry forgets the id with the object, though the thread still waits at the gate.
  EXPECT_EQ(CThreadRegistry::Instance().FindThread(id), nullptr);
  EXPECT_FALSE(state.done);
  state.release.Open();
  WaitFor(state.done);
}

TEST(ThreadTest, ManyThreadsStartAndStopTogether) {
  constexpr int kThreads = 24;
  TestThread* threads[kThreads];
  for (auto*& thread : threads) {
    thread = new TestThread("Many");
    // Start does not wait, so a Stop may come before the thread reaches its body. The request must
    // last until the body asks for it, or the wait for the end would hang.
    ASSERT_TRUE(thread->Start(nullptr, true, false, 0, nullptr));
  }
  std::thread stopper([&] {
    // Takes the even indexes while the loop below takes the odd ones, 12 threads from each side at
    // the same time.
    for (int i = 0; i < kThreads; i += 2) {
      threads[i]->Stop();
    }
  });
  for (int i = 1; i < kThreads; i += 2) {
    threads[i]->Stop();
  }
  stopper.join();
  for (auto* thread : threads) {
    ASSERT_TRUE(WaitForEnd(*thread));
    EXPECT_EQ(thread->GetExitCode(), 0u);
    delete thread;
  }
}

// The unload of a process that still has a thread ignoring its stop: the
// registry ends it with 261 after 100 ms and the process exits normally.
TEST(ThreadTest, ProcessExitEndsAStubbornThreadAndGoesOn) {
  gditest::CChildProcess child;
  ASSERT_TRUE(child.Start({THREAD_UNLOAD_CHILD}));
  const std::string output = child.ReadAll();
  int status = 0;
  ASSERT_TRUE(child.Wait(status));
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("main done\n"), std::string::npos) << output;
  // The same code that StopAll gives a stubborn thread in the test above, here reported by the
  // child itself as it exits.
  EXPECT_NE(output.find("exit code at exit: 261\n"), std::string::npos) << output;
}

}  // namespace
