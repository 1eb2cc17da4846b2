// Call contexts, the job registry and the adapter's callbacks into the
// driver, on the real adapter's timers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "CTCtrl.h"
#include "Device.h"
#include "GDI_API4.h"
#include "LogCtrl.h"
#include "PA_API4.h"
#include "PaTestControl.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

using Completions = CoordinatorCalls;

class CommTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GDI_Attach(&Completions::Complete, nullptr, nullptr), 0);
    Completions::Get().Clear();
  }
  void TearDown() override {
    // Every continuation has ended before the objects go.
    EXPECT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  }
};

// An object whose continuation step is scripted by the test.
class ScriptedObject : public TestDCDObject {
 public:
  explicit ScriptedObject(CDevice* device = nullptr)
      : TestDCDObject(device, "Scripted", DCD_OPR, 3, 1, 7, 11, false, false) {}
  std::function<int16_t(CCommTask*, EXE_ERROR*)> step;
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override { return step ? step(task, record) : 0; }
};

// An object whose continuation steps wait until the test releases them.
class HeldObject : public ScriptedObject {
 public:
  HeldObject() {
    step = [released = m_Released, entered = &m_Entered](CCommTask*, EXE_ERROR*) -> int16_t {
      ++*entered;
      released.wait();
      return 0;
    };
  }
  void Release() { m_Release.set_value(); }
  size_t Entered() const { return m_Entered.load(); }

 private:
  std::promise<void> m_Release;
  std::shared_future<void> m_Released = m_Release.get_future().share();
  std::atomic<size_t> m_Entered{0};
};

// A step of a coordinator job that answers 2: the job goes on on the
// adapter's timer.
int16_t Continue(CDCDObject& object, uint32_t jobCO) {
  CCommTask task(GDI_Execute_Call, jobCO);
  object.BindTask(&task);
  EXE_ERROR record{};
  return object.ScheduleNextStep(&task, &record);
}

TEST_F(CommTaskTest, StepAnsweringTwoCompletesOnceThroughTheTimer) {
  ScriptedObject object;
  object.step = [](CCommTask*, EXE_ERROR*) -> int16_t { return 0; };
  CCommTask task(GDI_Execute_Call, 42);
  object.BindTask(&task);
  EXE_ERROR record{};
  EXPECT_EQ(object.ScheduleNextStep(&task, &record), GDIERROR_PART_OK);
  ASSERT_TRUE(Completions::Get().WaitForCompletions(1));
  EXPECT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  EXPECT_EQ(Completions::Get().CompletionCount(), 1u);
  EXPECT_EQ(Completions::Get().completed[0], 42u);
  EXPECT_EQ(Completions::Get().records[0].Qual, 0);
}

// Holds the thread that starts a continuation right after it let go of the
// new task's mutex (the first release of an in-process lock after the job's
// timer was set), until the job's callback has ended the job, deleted the
// task and returned.
struct StartWindow {
  std::thread::id starter = std::this_thread::get_id();
  uint32_t timersBefore = 0;
  size_t completionsBefore = 0;
  std::atomic<bool> opened{false};

  static void OnRelease(void* context, const void*) {
    auto* window = static_cast<StartWindow*>(context);
    if (std::this_thread::get_id() != window->starter || window->opened) return;
    PA_TEST_LIVE_HANDLES live{};
    pa_testLiveHandles(&live);
    if (live.timers <= window->timersBefore) return;
    window->opened = true;
    const size_t expected = window->completionsBefore + 1;
    WaitUntil([expected] {
      return Completions::Get().CompletionCount() == expected && pa_testRunningCallbacks() == 0;
    });
  }
};

// The callback of a started job may take the task's mutex, end the job and
// delete the task as soon as Start lets go of that mutex: nothing may touch
// the task afterwards (the sanitizer builds see any touch).
//
// The window is the first release after the job's timer exists, told by
// the adapter's count of live timers; on a loaded machine another timer of
// the process may end meanwhile and hide the new one, so the start is tried
// again (with a new job) until the window has been held open once.
TEST_F(CommTaskTest, StartTouchesNothingOfItsTaskOnceItsCallbackMayRun) {
  ScriptedObject object;
  object.step = [](CCommTask*, EXE_ERROR*) -> int16_t { return 0; };
  constexpr uint32_t kTries = 20;
  bool opened = false;
  for (uint32_t attempt = 0; attempt < kTries && !opened; ++attempt) {
    SCOPED_TRACE(attempt);
    StartWindow window;
    PA_TEST_LIVE_HANDLES live{};
    ASSERT_EQ(pa_testLiveHandles(&live), PA_OK);
    window.timersBefore = live.timers;
    window.completionsBefore = Completions::Get().CompletionCount();
    const uint32_t job = 44 + attempt;
    CLocalMutex::SetReleaseHook(&StartWindow::OnRelease, &window);
    int16_t r = Continue(object, job);
    CLocalMutex::SetReleaseHook(nullptr, nullptr);
    EXPECT_EQ(r, GDIERROR_PART_OK);
    ASSERT_TRUE(Completions::Get().WaitForCompletions(window.completionsBefore + 1));
    EXPECT_EQ(Completions::Get().completed[window.completionsBefore], job);
    ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
    opened = window.opened;
  }
  EXPECT_TRUE(opened) << "the start was never held right after it let go of its task";
}

// The tear-down kills every job's timer while a callback may hold its
// task's mutex and then want the registry's, to end its job: the tear-down
// must not hold the registry's mutex while it waits for the task's, or both
// sides sit until a lock times out.
TEST_F(CommTaskTest, KillingAllTimersWaitsForATaskWithoutHoldingTheRegistry) {
  auto* task = new CCommTaskCallback(GDI_Execute_Call, 45);
  task->SetJobOwned(true);
  ASSERT_EQ(task->Start(&io_complete, 600000, 1), 0);  // never falls due
  const uint32_t timeouts = pa_testMutexTimeouts();
  // What a callback ending the job does: the task's mutex first...
  ASSERT_EQ(task->GetMutex().Lock(), 0);
  auto kill = std::async(std::launch::async, [] { return GetCommTaskControl().KillAllTimers(); });
  auto& taskMutex = dynamic_cast<CGDILocalMutex&>(task->GetMutex());
  ASSERT_TRUE(WaitUntil([&] { return taskMutex.GetWaiters() == 1; }));
  // ...then, with the tear-down waiting for it, the registry's.
  EXPECT_EQ(task->Countdown(PA_WAIT_FOREVER), 0);
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
  task->GetMutex().Unlock();
  ASSERT_EQ(kill.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(kill.get()) << "the ended job has no timer left";
  EXPECT_EQ(pa_testMutexTimeouts(), timeouts);
  CCommTask::Delete(task);
}

TEST_F(CommTaskTest, RepeatedCompletionOfAFinishedJobIsNotFound) {
  ScopedLogDir dir;
  ScopedDebugChannel channel("JobNotFound");
  GetStdLog().SetLevel(1);
  ScriptedObject object;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  object.step = [released](CCommTask*, EXE_ERROR*) -> int16_t {
    released.wait();
    return 0;
  };
  CCommTask task(GDI_Execute_Call, 5);
  object.BindTask(&task);
  EXE_ERROR record{};
  ASSERT_EQ(object.ScheduleNextStep(&task, &record), GDIERROR_PART_OK);
  CCommTask* job = OnlyJobOf(5);
  ASSERT_NE(job, nullptr);
  uint32_t jobPA = job->m_JobPA;  // the step holds the job alive
  release.set_value();
  ASSERT_TRUE(Completions::Get().WaitForCompletions(1));
  ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  EXPECT_EQ(io_complete(jobPA, nullptr), 0);
  EXPECT_EQ(io_complete(0, nullptr), 0);
  GetStdLog().SetLevel(0);
  EXPECT_EQ(Completions::Get().CompletionCount(), 1u);
  std::string log = dir.ReadFile("JobNotFound");
  std::string line = "::IOComplete  Begin \"ERROR:  Job not found  (JobPA: " + std::to_string(jobPA) + ")\"";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find("::IOComplete  EndError \"ERROR:  Job not found  (JobPA: " + std::to_string(jobPA) +
                     ")\"\n"
                     "  => GDI-ERROR (-32756)"),
            std::string::npos);
  EXPECT_NE(log.find("(JobPA: 0)"), std::string::npos);
}

TEST_F(CommTaskTest, TwoTasksOfOneJobCompleteOnlyTheLast) {
  ScriptedObject first, second;
  std::promise<void> releaseFirst, releaseSecond;
  std::shared_future<void> f1 = releaseFirst.get_future().share(), f2 = releaseSecond.get_future().share();
  std::atomic<int> entered{0};
  first.step = [f1, &entered](CCommTask*, EXE_ERROR*) -> int16_t {
    ++entered;
    f1.wait();
    return 0;
  };
  second.step = [f2, &entered](CCommTask*, EXE_ERROR*) -> int16_t {
    ++entered;
    f2.wait();
    return 0;
  };
  EXE_ERROR record{};
  CCommTask t1(GDI_Execute_Call, 7), t2(GDI_Execute_Call, 7);
  first.BindTask(&t1);
  second.BindTask(&t2);
  ASSERT_EQ(first.ScheduleNextStep(&t1, &record), 2);
  ASSERT_EQ(second.ScheduleNextStep(&t2, &record), 2);
  ASSERT_TRUE(WaitUntil([&] { return entered.load() == 2; }));
  releaseFirst.set_value();
  ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 1; }));
  EXPECT_EQ(Completions::Get().CompletionCount(), 0u);
  releaseSecond.set_value();
  ASSERT_TRUE(Completions::Get().WaitForCompletions(1));
  ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  EXPECT_EQ(Completions::Get().CompletionCount(), 1u);
  EXPECT_EQ(Completions::Get().completed[0], 7u);
}

// Tasks of one coordinator job whose steps end at about the same time,
// each still registered when the other decides: exactly one reports the
// job, whatever the order in which they end and decide.
TEST_F(CommTaskTest, ExactlyOneOfTheTasksOfAJobReportsIt) {
  struct Order {
    const char* name;
    // Steps: 'a'/'b' marks that task leaving, 'A'/'B' lets it decide.
    const char* steps;
    const char* claimed;  // which decisions claim the report
  };
  const Order orders[] = {
      {"first ends, decides, then the second", "aAbB", "B"},
      {"both end, then decide", "abAB", "A"},
      {"both end, then decide the other way", "abBA", "B"},
      {"the second ends and decides first", "bBaA", "A"},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    CCommTaskCallback a(GDI_Execute_Call, 61), b(GDI_Execute_Call, 61);
    ASSERT_EQ(a.StartPending(1), 0);
    ASSERT_EQ(b.StartPending(1), 0);
    std::string claimed;
    for (const char* step = order.steps; *step; ++step) {
      CCommTask& task = (*step == 'a' || *step == 'A') ? static_cast<CCommTask&>(a) : b;
      if (*step == 'a' || *step == 'b') {
        task.MarkLeaving();
      } else if (GetCommTaskControl().ClaimCompletion(&task)) {
        claimed += *step;
      }
    }
    EXPECT_EQ(claimed, order.claimed);
    a.Stop(0);
    b.Stop(0);
  }
}

TEST_F(CommTaskTest, SecondContinuationEndsWithDeadlockCode) {
  ScriptedObject object;
  object.step = [&object](CCommTask* task, EXE_ERROR* record) -> int16_t {
    return object.ScheduleNextStep(task, record);
  };
  CCommTask task(GDI_Execute_Call, 9);
  object.BindTask(&task);
  EXE_ERROR record{};
  ASSERT_EQ(object.ScheduleNextStep(&task, &record), 2);
  ASSERT_TRUE(Completions::Get().WaitForCompletions(1));
  EXPECT_EQ(Completions::Get().completed[0], 9u);
  // GDIERROR_EXE_EE_DEADLOCK
  EXPECT_EQ(Completions::Get().records[0].Qual, 2);
  EXPECT_EQ(Completions::Get().records[0].Grade, 5);
  EXPECT_EQ(Completions::Get().records[0].Code, 2);
}

TEST_F(CommTaskTest, StopFromInsideTheOwnCallbackReturns) {
  ScriptedObject object;
  std::atomic<int16_t> stopResult{-1};
  object.step = [&stopResult](CCommTask* task, EXE_ERROR*) -> int16_t {
    stopResult = task->Stop(PA_WAIT_FOREVER);
    return 0;
  };
  CCommTask task(GDI_Execute_Call, 11);
  object.BindTask(&task);
  EXE_ERROR record{};
  ASSERT_EQ(object.ScheduleNextStep(&task, &record), 2);
  ASSERT_TRUE(Completions::Get().WaitForCompletions(1));
  EXPECT_EQ(stopResult.load(), 0);
}

TEST_F(CommTaskTest, AllocationFailureOnAnAdapterThreadEndsTheJob) {
  ScriptedObject object;
  object.step = [](CCommTask*, EXE_ERROR*) -> int16_t { throw std::bad_alloc(); };
  CCommTask task(GDI_Read_Call, 13);
  object.BindTask(&task);
  EXE_ERROR record{};
  ASSERT_EQ(object.ScheduleNextStep(&task, &record), 2);
  ASSERT_TRUE(Completions::Get().WaitForCompletions(1));
  EXPECT_EQ(Completions::Get().completed[0], 13u);
  // GDIERROR_EXE_RE_MEM_UNA
  EXPECT_EQ(Completions::Get().records[0].Qual, 2);
  EXPECT_EQ(Completions::Get().records[0].Grade, 3);
  EXPECT_EQ(Completions::Get().records[0].Code, 1);
}

class TestDevice : public CDevice {
 public:
  explicit TestDevice(const char* name) : CDevice(&m_Error, name, name, "0001", false) {}
  bool CanAddVD(uint32_t) override { return true; }
  int16_t CheckVDInitData(CDCDObject*, uintptr_t, uintptr_t, int32_t*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }
  int16_t DriverHookA(uintptr_t, uintptr_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t DriverHookB(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnIODeviceComplete(CCommTask*, EXE_ERROR*) override {
    ++completions;
    return 0;
  }
  std::atomic<int> completions{0};

 private:
  static CDITError m_Error;
};
CDITError TestDevice::m_Error;

TEST_F(CommTaskTest, DeviceCompletionRunsTheDeviceHookAndEndsTheJob) {
  TestDevice device("IODeviceOk");
  CCommTask* job = new CCommTaskCallback(IODevice_Call, 0, nullptr, nullptr, nullptr, &device);
  ASSERT_EQ(job->StartPending(1), 0);
  uint32_t jobPA = job->m_JobPA;
  uint32_t info[2] = {0, 17};
  std::thread([&] { io_complete(jobPA, info); }).join();
  EXPECT_EQ(device.completions.load(), 1);
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
}

TEST_F(CommTaskTest, CancellingAJobWhoseDeviceIsGoneReturns) {
  TestDevice* gone = new TestDevice("IODeviceGone");
  CCommTask* job = new CCommTaskCallback(IODevice_Call, 21, nullptr, nullptr, nullptr, gone);
  ASSERT_EQ(job->StartPending(1), 0);
  uint32_t jobPA = job->m_JobPA;
  delete gone;
  // The completion finds no device: the job is stopped, not left running.
  std::thread([&] { io_complete(jobPA, nullptr); }).join();
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
  TestDevice other("IODeviceOther");
  auto done = CancelOnOtherThread(other, 21);
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.get(), 0);
}

TEST_F(CommTaskTest, CancelWaitsForTheRunningStepOfItsJob) {
  HeldObject object;
  ASSERT_EQ(Continue(object, 23), 2);
  ASSERT_TRUE(WaitUntil([&] { return object.Entered() == 1; }));
  TestDevice device("CancelDevice");
  auto cancel = CancelOnOtherThread(device, 23);
  // The cancel waits for the step; the step then ends its job.
  EXPECT_EQ(cancel.wait_for(50ms), std::future_status::timeout);
  object.Release();
  ASSERT_EQ(cancel.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(cancel.get(), 0);
  EXPECT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
}

// A cancel that stops a job while its step runs: the step still reaches
// its device's connections (the cancel does not hold them while it waits),
// and the next step it asks for is not started, so the job ends with the
// cancel and is not reported.
TEST_F(CommTaskTest, CancelledStepReachesItsDeviceAndStartsNoFurtherStep) {
  TestDevice device("CancelStepDevice");
  ScriptedObject object(&device);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered{0};
  std::atomic<int16_t> deviceLock{-1};
  std::atomic<int16_t> scheduled{-1};
  object.step = [&, released](CCommTask* task, EXE_ERROR* record) -> int16_t {
    ++entered;
    released.wait();
    {
      CGDIMutexLock lock(device.GetConnectionMutex());
      deviceLock = lock.IsTaken() ? 0 : lock.GetResult();
    }
    int16_t r = object.ScheduleNextStep(task, record);
    scheduled = r;
    return r;
  };
  ASSERT_EQ(Continue(object, 25), 2);
  ASSERT_TRUE(WaitUntil([&] { return entered.load() == 1; }));
  CCommTask* job = OnlyJobOf(25);  // alive while its step is held
  ASSERT_NE(job, nullptr);
  auto cancel = CancelOnOtherThread(device, 25);
  ASSERT_TRUE(WaitUntil([&] { return job->IsStopped(); }));
  release.set_value();
  ASSERT_EQ(cancel.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(cancel.get(), 0);
  EXPECT_EQ(deviceLock.load(), 0);
  EXPECT_EQ(scheduled.load(), GDIERROR_PART_OK);
  EXPECT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  EXPECT_EQ(entered.load(), 1);
  EXPECT_EQ(Completions::Get().CompletionCount(), 0u);
}

// Jobs of one coordinator job whose steps end while a cancel works through
// its list of them: each round holds every step until the cancel has begun
// stopping the first job, then lets them all finish at once.
TEST_F(CommTaskTest, CancelOfJobsThatFinishMeanwhileStopsEachSafely) {
  TestDevice device("CancelRaceDevice");
  constexpr int kRounds = 150;
  constexpr size_t kJobs = 8;
  for (int round = 0; round < kRounds; ++round) {
    const uint32_t jobCO = 1000 + static_cast<uint32_t>(round);
    HeldObject object;
    for (size_t i = 0; i < kJobs; ++i) ASSERT_EQ(Continue(object, jobCO), 2);
    ASSERT_TRUE(WaitUntil([&] { return object.Entered() == kJobs; }));
    std::vector<CCommTask*> jobs;
    ASSERT_EQ(GetCommTaskControl().CollectJobsOfJobCO(jobCO, jobs), 0);
    ASSERT_EQ(jobs.size(), kJobs);
    CCommTask* first = jobs.front();  // alive while its step is held
    auto cancel = CancelOnOtherThread(device, jobCO);
    // The cancel has its list and waits for the first job's step.
    ASSERT_TRUE(WaitUntil([&] { return first->GetTimer() == 0; }));
    object.Release();
    ASSERT_EQ(cancel.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(cancel.get(), 0);
    ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  }
}

// Stopping the jobs of an object waits for a step that is running; the
// step itself still reaches the registry (to count the jobs of its
// coordinator job) and completes long before any lock time-out.
TEST_F(CommTaskTest, StopOfAnObjectsJobsLeavesTheRegistryToItsRunningStep) {
  HeldObject object;
  ASSERT_EQ(Continue(object, 31), 2);
  ASSERT_TRUE(WaitUntil([&] { return object.Entered() == 1; }));
  CCommTask* job = OnlyJobOf(31);  // alive while its step is held
  ASSERT_NE(job, nullptr);
  auto stop = std::async(std::launch::async, [&] { return GetCommTaskControl().StopJobsOfObject(&object); });
  // The stop has begun and waits for the step.
  ASSERT_TRUE(WaitUntil([&] { return job->GetTimer() == 0; }));
  object.Release();
  // The registry's lock time-out is 30 s: the completion comes well before.
  ASSERT_TRUE(Completions::Get().WaitForCompletions(1, 20s));
  EXPECT_EQ(Completions::Get().completed[0], 31u);
  ASSERT_EQ(stop.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(stop.get(), 0);
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
}

// A request that is refused while jobs work on an object counts only the
// jobs still at work; a job that only reports its result and leaves is
// waited for and ended instead, unless it is held up past the wait.
TEST_F(CommTaskTest, JobsLeavingAnObjectAreWaitedForAndJobsAtWorkCounted) {
  uint32_t working = 0;
  {
    // At work: a step that runs, and a repeating job, which no run ends.
    HeldObject object;
    ASSERT_EQ(Continue(object, 41), 2);
    ASSERT_TRUE(WaitUntil([&] { return object.Entered() == 1; }));
    CCommTaskCallback repeating(GDI_Execute_Call, 0, nullptr, nullptr, &object);
    ASSERT_EQ(repeating.StartPending(0), 0);
    repeating.MarkLeaving();
    EXPECT_FALSE(repeating.IsLeaving());
    EXPECT_EQ(GetCommTaskControl().EndLeavingJobsOfObject(&object, working), 0);
    EXPECT_EQ(working, 2u);
    std::vector<CCommTask*> jobs;
    ASSERT_EQ(GetCommTaskControl().CollectJobsOfJobCO(41, jobs), 0);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_FALSE(jobs[0]->IsStopped());  // left alone
    EXPECT_EQ(repeating.Stop(0), 0);
    object.Release();
    ASSERT_TRUE(Completions::Get().WaitForCompletions(1));
    ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  }
  {
    // Leaving, but held up past the wait: still counted, and it ends on its
    // own once its completion call returns.
    ScriptedObject object;
    HeldCompletion held(42);
    ASSERT_EQ(Continue(object, 42), 2);
    ASSERT_TRUE(held.WaitInside());
    ASSERT_NE(held.Job(), nullptr);
    EXPECT_TRUE(held.Job()->IsLeaving());
    EXPECT_EQ(GetCommTaskControl().EndLeavingJobsOfObject(&object, working, 0), 0);
    EXPECT_EQ(working, 1u);
    held.LetGo();
    ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  }
  {
    // Leaving: waited for until its completion call has returned, then ended.
    ScriptedObject object;
    HeldCompletion held(43);
    ASSERT_EQ(Continue(object, 43), 2);
    ASSERT_TRUE(held.WaitInside());
    CCommTask* job = held.Job();  // alive while its completion call is held
    ASSERT_NE(job, nullptr);
    auto settle = std::async(std::launch::async,
                             [&] { return GetCommTaskControl().EndLeavingJobsOfObject(&object, working); });
    ASSERT_TRUE(WaitUntil([&] { return job->IsStopped(); }));  // the wait has begun
    held.LetGo();
    ASSERT_EQ(settle.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(settle.get(), 0);
    EXPECT_EQ(working, 0u);
    EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
  }
  EXPECT_EQ(Completions::Get().CompletionCount(), 3u);
}

TEST(CommTask, DeviceEventsAreOnlyLogged) {
  ScopedLogDir dir;
  {
    ScopedDebugChannel channel("Events");
    GetStdLog().SetLevel(1);
    EXPECT_EQ(io_event(3, 17, nullptr), 0);
    GetStdLog().SetLevel(0);
  }
  std::vector<std::string> lines = dir.ReadLines("Events");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("::IOEvent  Begin \"(nDeviceId: 3, hEventId: 17, pEventMsg: 0x", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("::IOEvent  EndOk \"(nDeviceId: 3", 0), 0u) << lines[1];
}

TEST(CommTask, JobNumbersCountUpAndAreNotReused) {
  CCommTask a(GDI_Read_Call), b(GDI_Read_Call), c(GDI_Read_Call);
  ASSERT_EQ(a.StartPending(1), 0);
  ASSERT_EQ(b.StartPending(1), 0);
  uint32_t first = a.m_JobPA;
  EXPECT_EQ(b.m_JobPA, first + 1);
  EXPECT_EQ(a.Stop(0), 0);
  EXPECT_EQ(b.Stop(0), 0);
  EXPECT_EQ(a.Stop(0), 0);  // stopping a stopped task succeeds
  ASSERT_EQ(c.StartPending(1), 0);
  EXPECT_EQ(c.m_JobPA, first + 2);
  EXPECT_EQ(c.StartPending(1), GDIERROR_EXE_EE_DEADLOCK);
  EXPECT_EQ(c.Stop(0), 0);
}

TEST(CommTask, CountdownAndRegistryQueries) {
  CCommTask endless(GDI_InfoReport_Call);
  ASSERT_EQ(endless.StartPending(0), 0);
  EXPECT_EQ(endless.Countdown(0), 2);
  EXPECT_EQ(endless.Countdown(0), 2);
  CCommTask once(GDI_Read_Call, 3);
  ASSERT_EQ(once.StartPending(1), 0);
  uint32_t count = 99;
  EXPECT_EQ(GetCommTaskControl().CountJobsOfJobCO(0, count), GDIERROR_EXE_CA_JOBID_ERR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(GetCommTaskControl().CountJobsOfJobCO(3, count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(once.Countdown(0), 0);
  EXPECT_EQ(once.GetState(), Idle);
  EXPECT_EQ(GetCommTaskControl().CountJobsOfJobCO(3, count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(endless.Stop(0), 0);
  CCommTask* found = nullptr;
  EXPECT_EQ(GetCommTaskControl().FindJob(0, found), GDIERROR_EXE_CA_JOBID_ERR);
}

TEST(CommTask, TimerTaskStartedTwiceKeepsItsTimer) {
  CCommTaskCallback task(GDI_Read_Call);
  // A long period: the timer never fires during the test.
  ASSERT_EQ(task.Start(&io_complete, 600000, 1), 0);
  uint32_t timer = task.GetTimer();
  EXPECT_NE(timer, 0u);
  EXPECT_EQ(task.Start(&io_complete, 600000, 1), GDIERROR_EXE_EE_DEADLOCK);
  EXPECT_EQ(task.GetTimer(), timer);
  EXPECT_EQ(task.Stop(PA_WAIT_FOREVER), 0);
  EXPECT_EQ(task.GetTimer(), 0u);
}

TEST(CommTask, FreshTaskAndDroppedErrors) {
  CCommTask task(GDI_Read_Call);
  EXPECT_EQ(task.GetReturnCode(), 0);
  EXE_ERROR record{};
  task.SetError(GDIERROR_EXE_AE_HW_ERR, &record);
  EXPECT_EQ(task.GetReturnCode(), -1);
  task.DropError(&record);
  EXPECT_EQ(task.GetReturnCode(), 0);
  EXPECT_EQ(record.Qual, 0);
}

TEST(CommTask, DeletingAnObjectStopsItsJobsAndForgetsIt) {
  auto* object = new ScriptedObject();
  CCommTaskCallback job(GDI_Read_Call, 0, nullptr, nullptr, object);
  ASSERT_EQ(job.StartPending(0), 0);
  CCommTask context(GDI_Read_Call, 0, nullptr, nullptr, object);
  uint32_t count = 0;
  GetCommTaskControl().CountJobsOfObject(object, count);
  EXPECT_EQ(count, 1u);
  delete object;
  EXPECT_EQ(job.GetState(), Idle);
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
  EXPECT_EQ(context.m_pObject, nullptr);
}

}  // namespace
