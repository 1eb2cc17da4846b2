// Communication objects, operations and the control virtual device, through
// the entry points of the skeleton and the scriptable test module.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "CTCtrl.h"
#include "FuncObj.h"
#include "GdiCalls.h"
#include "PA_API4.h"
#include "TestModule.h"
#include "TestScript.h"
#include "TestSupport.h"
#include "VD.h"
#include "VDCtrl.h"

namespace {

using namespace std::chrono_literals;

using Callbacks = CoordinatorCalls;

// Holds a phase scripted with kActHold + an action until the test lets it
// go (TestScript::Hold).
class PhaseHold {
 public:
  PhaseHold() : m_Entered(GetPA().os_createSem(0, "entered")), m_Release(GetPA().os_createSem(0, "release")) {
    TestScript::Get().Push("hold.entered", static_cast<int32_t>(m_Entered));
    TestScript::Get().Push("hold.release", static_cast<int32_t>(m_Release));
  }
  ~PhaseHold() {
    LetGo();
    GetPA().os_deleteSem(m_Entered, "entered");
    GetPA().os_deleteSem(m_Release, "release");
  }
  PhaseHold(const PhaseHold&) = delete;
  PhaseHold& operator=(const PhaseHold&) = delete;
  bool WaitInside() { return GetPA().os_waitSem(m_Entered, 20000) == 0; }
  void LetGo() {
    if (!m_LetGo) GetPA().os_releaseSem(m_Release, "release");
    m_LetGo = true;
  }

 private:
  uint32_t m_Entered;
  uint32_t m_Release;
  bool m_LetGo = false;
};

class CommObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    Callbacks::Get().Clear();
    TestScript::Get().Clear();
    ASSERT_EQ(GDI_Attach(&Callbacks::Complete, &Callbacks::Accept, &Callbacks::Report), 0);
    m_Control = std::make_unique<ControlVD>();
    TestInitData init = DeviceInit("CommDevice");
    m_VD = InitiateVD(kTestModuleId, &init);
    ASSERT_NE(m_VD, 0u);
    ASSERT_EQ(m_Control->Run(11, m_VD), 0);  // PREPARATION
    EXE_ERROR record{};
    ASSERT_EQ(GDI_CreateFuncObject(m_VD, kTestFunctionClass, nullptr, &m_Fn, 0, &record), 0);
    for (uint32_t member : {kMemberValue, kMemberSerial, kMemberGain})
      ASSERT_EQ(GDI_CreateCommObject(m_VD, m_Fn, member, 500 + member, 0, &record), 0);
    CFuncObject* object = nullptr;
    GetFuncControl().Find(m_Fn, object);
    m_Function = dynamic_cast<TestFunction*>(object);
    ASSERT_NE(m_Function, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
    GDI_Abort(m_VD);
    m_Control.reset();
    TestScript::Get().Clear();
  }
  void ToWorking() {
    ASSERT_EQ(m_Control->Run(12, m_VD), 0);  // CHECK
    ASSERT_EQ(m_Control->Run(14, m_VD), 0);  // WORKING
  }
  int16_t Cycle(uint32_t member, bool infoReport, uint32_t period, uint32_t count, bool stop = false) {
    TestCycleRecord cycle{member, infoReport ? 1u : 0u, period, count, stop ? 1u : 0u};
    EXE_ERROR record{};
    int16_t r = GDI_Execute(m_VD, m_Fn, kOperationStartCycle, &cycle, nullptr, 0, &record);
    ResetGDIError(&record);
    return r;
  }
  // Starts a job with start and holds the coordinator's completion call of
  // it; meanwhile remove runs on the coordinator's thread (another thread
  // here). The completion call is let go once remove has begun ending the
  // job or has answered.
  template <class Start, class Remove>
  void RemoveWhileCompleting(uint32_t jobCO, Start start, Remove remove, int16_t& removed) {
    HeldCompletion held(jobCO);
    start();
    ASSERT_TRUE(held.WaitInside());
    CCommTask* job = held.Job();  // alive while its completion call is held
    ASSERT_NE(job, nullptr);
    auto call = std::async(std::launch::async, remove);
    ASSERT_TRUE(
        WaitUntil([&] { return job->IsStopped() || call.wait_for(0s) == std::future_status::ready; }));
    held.LetGo();
    ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
    removed = call.get();
  }
  std::unique_ptr<ControlVD> m_Control;
  uint32_t m_VD = 0;
  uint32_t m_Fn = 0;
  TestFunction* m_Function = nullptr;
};

TEST_F(CommObjects, ReadThatPollsThreeTimesRunsItsStepFourTimes) {
  TestScript& script = TestScript::Get();
  for (int i = 0; i < 3; ++i) script.Push("value.ReadPoll.repeat", 1);
  m_Function->m_Value.m_Value = 42;
  int32_t data = 0;
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &record), 0);
  EXPECT_EQ(data, 42);
  EXPECT_EQ(script.Calls("value.ReadPrepare"), 1);
  EXPECT_EQ(script.Calls("value.ReadRun"), 4);
  EXPECT_EQ(script.Calls("value.ReadPoll"), 4);
  EXPECT_EQ(script.Calls("value.ReadFinish"), 1);
}

TEST_F(CommObjects, FailedReadStepHandsItsCopyToTheFinishStep) {
  TestScript::Get().Push("value.ReadRun", GDIERROR_EXE_AE_HW_ERR);
  int32_t data = 0;
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &record), -1);
  EXPECT_EQ(record.Qual, 2);
  EXPECT_EQ(record.Grade, 7);
  EXPECT_EQ(record.Code, 8);
  EXPECT_EQ(TestScript::Get().Calls("value.ReadFinish"), 1);
  EXPECT_EQ(TestScript::Get().Calls("value.ReadPoll"), 0);
  EXPECT_NE(m_Function->m_Value.m_LastFinishRecord, &record);
  EXPECT_NE(m_Function->m_Value.m_LastFinishRecord, nullptr);
  EXPECT_EQ(m_Function->m_Value.m_LastFinishCode, 8);
}

TEST_F(CommObjects, FinishFailureIsReturnedWithoutBeingRecorded) {
  TestScript::Get().Push("value.ReadFinish", GDIERROR_EXE_AE_OTHER);
  int32_t data = 0;
  EXE_ERROR record{};
  // The finish phase's own code is the step's result; the virtual device
  // records it as the call's outcome.
  EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &record), -1);
  EXPECT_EQ(record.Grade, 7);
  EXPECT_EQ(record.Code, 0);
}

TEST_F(CommObjects, WritesOfReadOnlyObjectsAndParametersInForbiddenPhases) {
  int32_t data = 3;
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Write(m_VD, m_Fn, kMemberSerial, &data, 0, &record), -1);
  EXPECT_EQ(record.Grade, 7);
  EXPECT_EQ(record.Code, 5);  // GDIERROR_EXE_AE_RO_OBJ
  EXPECT_EQ(GDI_Write(m_VD, m_Fn, kMemberGain, &data, 0, &record), 0);
  EXPECT_EQ(m_Function->m_Gain.m_Value, 3);
  ToWorking();
  data = 4;
  EXPECT_EQ(GDI_Write(m_VD, m_Fn, kMemberGain, &data, 0, &record), -1);
  EXPECT_EQ(record.Grade, 0);
  EXPECT_EQ(record.Code, 1);  // GDIERROR_EXE_SE_STATE_ERR
  EXPECT_EQ(m_Function->m_Gain.m_Value, 3);
  EXPECT_EQ(GDI_Write(m_VD, m_Fn, kMemberValue, &data, 0, &record), 0);
  EXPECT_EQ(m_Function->m_Value.m_Value, 4);
  EXPECT_EQ(GDI_Write(m_VD, m_Fn, 77, &data, 0, &record), -1);
  EXPECT_EQ(record.Code, 3);  // GDIERROR_EXE_AE_NO_FUNCMEM
  ResetGDIError(&record);
}

TEST_F(CommObjects, CreatingTwiceAndDuplicateIdentifiers) {
  EXE_ERROR record{};
  EXPECT_EQ(GDI_CreateCommObject(m_VD, m_Fn, kMemberValue, 600, 0, &record), -1);
  EXPECT_EQ(record.Grade, 2);
  EXPECT_EQ(record.Code, 5);  // GDIERROR_EXE_DE_OBJ_EXIST
  EXPECT_EQ(GDI_CreateCommObject(m_VD, m_Fn, kMemberScript, 501, 0, &record), -1);
  EXPECT_EQ(record.Grade, 3);
  EXPECT_EQ(record.Code, 1);  // identifier 501 is taken: GDIERROR_EXE_RE_MEM_UNA
  EXPECT_EQ(GDI_CreateCommObject(m_VD, m_Fn, kMemberScript, 509, 0, &record), 0);
  uint32_t glob = 0;
  EXPECT_EQ(GDI_DeleteCommObject(m_VD, m_Fn, kMemberScript, &glob, 0, &record), -1);  // PREPARATION
  ResetGDIError(&record);
}

TEST_F(CommObjects, AcceptCycleWithCountThreeEndsAndCanBeRestarted) {
  ToWorking();
  ASSERT_EQ(Cycle(kMemberValue, false, 5, 3), 0);
  ASSERT_TRUE(Callbacks::Get().WaitFor([](Callbacks& c) { return c.accepts >= 3; }));
  ASSERT_TRUE(WaitUntil([&] { return m_Function->m_Value.GetAcceptTask() == nullptr; }));
  ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
  EXPECT_EQ(Callbacks::Get().accepts, 3);
  EXPECT_EQ(m_Function->m_Value.m_Value, 100);  // what the coordinator supplied
  ASSERT_EQ(Cycle(kMemberValue, false, 5, 3), 0);
  ASSERT_TRUE(Callbacks::Get().WaitFor([](Callbacks& c) { return c.accepts >= 6; }));
  ASSERT_TRUE(WaitUntil([&] { return m_Function->m_Value.GetAcceptTask() == nullptr; }));
  EXPECT_EQ(Callbacks::Get().accepts, 6);
}

TEST_F(CommObjects, InformationReportWithCountZeroRunsUntilStopped) {
  ToWorking();
  ASSERT_EQ(Cycle(kMemberValue, true, 2, 0), 0);
  ASSERT_TRUE(Callbacks::Get().WaitFor([](Callbacks& c) { return c.reports >= 5; }));
  EXPECT_NE(m_Function->m_Value.GetInfoReportTask(), nullptr);
  // An active report keeps the object from being deleted.
  ASSERT_EQ(m_Control->Run(15, m_VD), 0);  // EVALUATION
  uint32_t glob = 0;
  EXE_ERROR record{};
  EXPECT_EQ(GDI_DeleteCommObject(m_VD, m_Fn, kMemberValue, &glob, 0, &record), -15);  // GDIERROR_CALL_NOTEXE
  EXPECT_TRUE(m_Function->m_Value.IsEnabled());
  ASSERT_EQ(m_Function->m_Value.StopInfoReport(PA_WAIT_FOREVER, true), 0);
  EXPECT_EQ(m_Function->m_Value.GetInfoReportTask(), nullptr);
  m_Function->m_Value.SetInfoReportSwitch(false);
  EXPECT_EQ(GDI_DeleteCommObject(m_VD, m_Fn, kMemberValue, &glob, 0, &record), 0);
  EXPECT_EQ(glob, 501u);
  EXPECT_FALSE(m_Function->m_Value.IsEnabled());
  ResetGDIError(&record);
}

// A driver that ends its own report or accept from inside a tick of it:
// the tick finishes its step, and the task goes with the tick.
TEST_F(CommObjects, CycleStoppedFromInsideItsOwnTickEndsWithTheTick) {
  ToWorking();
  for (bool infoReport : {true, false}) {
    SCOPED_TRACE(infoReport ? "information report" : "accept");
    const char* key = infoReport ? "value.ReadRun" : "value.WriteRun";
    TestScript::Get().Push(key, 0);
    TestScript::Get().Push(key, kActStopOwnCycle);
    size_t tasks = GetCommTaskControl().GetTaskCount();
    ASSERT_EQ(Cycle(kMemberValue, infoReport, 2, 0), 0);
    ASSERT_TRUE(WaitUntil([&] {
      return (infoReport ? m_Function->m_Value.GetInfoReportTask() : m_Function->m_Value.GetAcceptTask()) ==
             nullptr;
    }));
    ASSERT_TRUE(WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; }));
    // The tick has ended and deleted the cycle's task.
    ASSERT_TRUE(WaitUntil([&] { return GetCommTaskControl().GetTaskCount() == tasks; }));
    EXPECT_EQ(TestScript::Get().Calls(key), 2);
  }
}

// A read continued on the timer resumes at its own phase, also when an
// information-report tick ran the object's read machine from start to end
// while the read's step was at work.
TEST_F(CommObjects, ContinuedReadResumesAtItsOwnPhaseAfterAReportTickRanTheMachine) {
  ToWorking();
  // A report whose timer never falls due: the test runs its tick itself.
  ASSERT_EQ(Cycle(kMemberValue, true, 3600000, 0), 0);
  CCommTaskCallback* cycle = m_Function->m_Value.GetInfoReportTask();
  ASSERT_NE(cycle, nullptr);
  const uint32_t tick = cycle->m_JobPA;
  TestScript& script = TestScript::Get();
  PhaseHold hold;
  script.Push("value.ReadRun", kActHold + kActContinued);
  m_Function->m_Value.m_Value = 42;
  int32_t data = 0;
  EXE_ERROR record{};
  auto read = std::async(std::launch::async,
                         [&] { return GDI_Read(m_VD, m_Fn, kMemberValue, &data, 81, &record); });
  ASSERT_TRUE(hold.WaitInside());
  std::thread([tick] { io_report(tick, nullptr); }).join();
  EXPECT_EQ(m_Function->m_Value.GetPhaseIndex(), 3) << "the tick's read ended";
  EXPECT_TRUE(Callbacks::Get().WaitFor([](Callbacks& c) { return c.reports == 1; }));
  hold.LetGo();
  ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(read.get(), 2);
  ASSERT_TRUE(Callbacks::Get().WaitForCompletions(1));
  EXPECT_EQ(Callbacks::Get().completed[0], 81u);
  EXPECT_EQ(Callbacks::Get().records[0].Qual, 0);
  EXPECT_EQ(data, 42) << "the continued read ran its run phase again";
  EXPECT_EQ(script.Calls("value.ReadRun"), 3);
  EXPECT_EQ(script.Calls("value.ReadFinish"), 2);
  ASSERT_EQ(m_Function->m_Value.StopInfoReport(PA_WAIT_FOREVER, true), 0);
  ResetGDIError(&record);
}

TEST_F(CommObjects, OperationPhasesRunAsOften) {
  TestScript& script = TestScript::Get();
  script.Push("run.Poll.repeat", 1);
  script.Push("run.Poll.repeat", 1);
  int32_t runs = 0;
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Execute(m_VD, m_Fn, kOperationRun, nullptr, &runs, 0, &record), 0);
  EXPECT_EQ(script.Calls("run.Prepare"), 1);
  EXPECT_EQ(script.Calls("run.Run"), 3);
  EXPECT_EQ(script.Calls("run.Poll"), 3);
  EXPECT_EQ(script.Calls("run.Finish"), 1);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(GDI_Execute(m_VD, m_Fn, 99, nullptr, nullptr, 0, &record), -1);
  EXPECT_EQ(record.Code, 4);  // GDIERROR_EXE_AE_NO_OPID
  ResetGDIError(&record);
}

TEST_F(CommObjects, ContinuedAndAcceptedStepsCompleteThroughTheCoordinator) {
  TestScript& script = TestScript::Get();
  script.Push("run.Run", kActContinued);
  int32_t runs = 0;
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Execute(m_VD, m_Fn, kOperationRun, nullptr, &runs, 77, &record), 2);
  ASSERT_TRUE(Callbacks::Get().WaitFor([](Callbacks& c) { return !c.completed.empty(); }));
  EXPECT_EQ(Callbacks::Get().completed[0], 77u);
  EXPECT_EQ(Callbacks::Get().records[0].Qual, 0);
  EXPECT_EQ(script.Calls("run.Run"), 2);
  EXPECT_EQ(script.Calls("run.Finish"), 1);

  script.Push("value.ReadRun", kActAccepted);
  m_Function->m_Value.m_Value = 9;
  int32_t data = 0;
  EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 78, &record), 1);
  ASSERT_TRUE(Callbacks::Get().WaitFor([](Callbacks& c) { return c.completed.size() >= 2; }));
  EXPECT_EQ(Callbacks::Get().completed[1], 78u);
  EXPECT_EQ(data, 9);
  ResetGDIError(&record);
}

// A coordinator deletes an object as soon as it has heard of the last job on
// it, while its completion call is still inside the driver: the delete
// waits for the job to leave the object instead of refusing, and the
// object goes only after it has left.
TEST_F(CommObjects, DeleteOfACommObjectRightAfterItsLastCompletionSucceeds) {
  ToWorking();
  TestScript::Get().Push("value.ReadRun", kActAccepted);
  m_Function->m_Value.m_Value = 4;
  int32_t data = 0;
  GdiResult read, del;
  uint32_t glob = 0;
  int16_t removed = -1;
  RemoveWhileCompleting(
      83, [&] { EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 83, &read.record), 1); },
      [&]() -> int16_t {
        EXPECT_EQ(m_Control->Run(15, m_VD), 0);  // EVALUATION
        return GDI_DeleteCommObject(m_VD, m_Fn, kMemberValue, &glob, 0, &del.record);
      },
      removed);
  if (HasFatalFailure()) return;
  EXPECT_EQ(removed, 0) << "Code " << del.record.Code;
  EXPECT_EQ(glob, 500 + kMemberValue);
  EXPECT_FALSE(m_Function->m_Value.IsEnabled());
  // The delete has ended the job.
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
  ASSERT_EQ(Callbacks::Get().CompletionCount(), 1u);
  EXPECT_EQ(Callbacks::Get().completed[0], 83u);
  EXPECT_EQ(Callbacks::Get().records[0].Qual, 0);
  EXPECT_EQ(data, 4);
}

// The same for an operation, whose function object is deleted and freed
// with it: nothing of the job touches them afterwards.
TEST_F(CommObjects, DeleteOfAFunctionObjectRightAfterItsOperationsLastCompletionSucceeds) {
  ToWorking();
  TestScript::Get().Push("run.Run", kActContinued);
  int32_t runs = 0;
  GdiResult execute, del;
  int16_t removed = -1;
  RemoveWhileCompleting(
      84, [&] { EXPECT_EQ(GDI_Execute(m_VD, m_Fn, kOperationRun, nullptr, &runs, 84, &execute.record), 2); },
      [&]() -> int16_t {
        EXPECT_EQ(m_Control->Run(15, m_VD), 0);  // EVALUATION
        for (uint32_t member : {kMemberValue, kMemberSerial, kMemberGain}) {
          uint32_t glob = 0;
          EXPECT_EQ(GDI_DeleteCommObject(m_VD, m_Fn, member, &glob, 0, &del.record), 0) << member;
        }
        return GDI_DeleteFuncObject(m_VD, m_Fn, 0, &del.record);
      },
      removed);
  if (HasFatalFailure()) return;
  EXPECT_EQ(removed, 0) << "Code " << del.record.Code;
  m_Function = nullptr;
  CFuncObject* gone = nullptr;
  EXPECT_NE(GetFuncControl().Find(m_Fn, gone), 0);
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
  ASSERT_EQ(Callbacks::Get().CompletionCount(), 1u);
  EXPECT_EQ(Callbacks::Get().completed[0], 84u);
  EXPECT_EQ(Callbacks::Get().records[0].Qual, 0);
}

TEST_F(CommObjects, ExceptionsOfStepsAreLoggedAndMappedOnCallsAndOnCallbacks) {
  ScopedLogDir dir;
  std::string call = m_Function->m_Value.GetLogPrefix();
  {
    ScopedDebugChannel channel("Exceptions");
    TestScript& script = TestScript::Get();
    for (int32_t action : {kActThrowBadAlloc, kActThrowCode, kActThrowOther})
      script.Push("value.ReadRun", action);
    int32_t data = 0;
    EXE_ERROR record{};
    EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &record), -1);
    EXPECT_EQ(record.Code, 1);  // GDIERROR_EXE_RE_MEM_UNA
    EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &record), -1);
    EXPECT_EQ(record.Code, 6);                                             // the thrown -32741
    EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &record), -2);  // GDIERROR_CALL_NOTRUN
    // On the adapter's thread: the continued read throws when it resumes,
    // and the coordinator hears of the job's end.
    script.Push("value.ReadRun", kActContinued);
    script.Push("value.ReadRun", kActThrowCode);
    EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 90, &record), 2);
    ASSERT_TRUE(Callbacks::Get().WaitFor([](Callbacks& c) { return !c.completed.empty(); }));
    EXPECT_EQ(Callbacks::Get().completed[0], 90u);
    EXPECT_EQ(Callbacks::Get().records[0].Code, 6);
    ResetGDIError(&record);
  }
  std::string log = dir.ReadFile("Exceptions");
  for (const std::string& line :
       {"EXCEPTION in GDI_Read(" + call + ") with GDIERROR_EXE_RE_MEM_UNA (bad_alloc) <std::bad_alloc>",
        "EXCEPTION in GDI_Read(" + call + ") with GDIERROR <-32741>",
        "EXCEPTION in GDI_Read(" + call + ") with UNKNOWN ERROR",
        "EXCEPTION in io_complete(" + call + ":CB) with GDIERROR <-32741>"})
    EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << "\n" << log;
}

TEST_F(CommObjects, ControlVDTransitionsAndClearAllObject) {
  CVD* vd = nullptr;
  {
    CCommTask task(GDI_Read_Call);
    GetVDControl().FindVD(m_VD, vd, &task, nullptr);
  }
  ASSERT_NE(vd, nullptr);
  EXPECT_EQ(vd->GetPhase(), PREPARATION);
  EXE_ERROR record{};
  // StartDefinition again: refused by the Prepare phase.
  EXPECT_EQ(Transition(m_Control->vd, m_Control->transitions, 11, m_VD, &record), -1);
  EXPECT_EQ(record.Grade, 7);
  EXPECT_EQ(record.Code, 7);  // GDIERROR_EXE_AE_TRANS_ERR
  EXPECT_EQ(vd->GetPhase(), PREPARATION);
  // StartWorking from PREPARATION is refused as well.
  EXPECT_EQ(Transition(m_Control->vd, m_Control->transitions, 14, m_VD, &record), -1);
  EXPECT_EQ(vd->GetPhase(), PREPARATION);
  // The control VD itself is no target.
  EXPECT_EQ(Transition(m_Control->vd, m_Control->transitions, 11, m_Control->vd, &record), -15);
  // An unknown operation.
  EXPECT_EQ(Transition(m_Control->vd, m_Control->transitions, 18, m_VD, &record), -1);
  EXPECT_EQ(record.Code, 4);  // GDIERROR_EXE_AE_NO_OPID
  // ClearAllObject from EVALUATION deletes the function objects.
  ASSERT_EQ(m_Control->Run(12, m_VD), 0);  // CHECK
  ASSERT_EQ(m_Control->Run(15, m_VD), 0);  // EVALUATION
  EXPECT_EQ(vd->GetPhase(), EVALUATION);
  uint32_t count = 9;
  vd->GetOwnFuncControl().GetCount(count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(m_Control->Run(17, m_VD), 0);
  vd->GetOwnFuncControl().GetCount(count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(vd->GetPhase(), INITIALIZED);
  m_Function = nullptr;
  // A failing Finish step of the target keeps the phase.
  TestScript::Get().Push("vd.StartDefinitionFinish", GDIERROR_EXE_AE_HW_ERR);
  EXPECT_EQ(Transition(m_Control->vd, m_Control->transitions, 11, m_VD, &record), -1);
  EXPECT_EQ(vd->GetPhase(), INITIALIZED);
  ResetGDIError(&record);
}

TEST_F(CommObjects, ControlVDRefusesWhileApplicationVDsExist) {
  EXE_ERROR record{};
  // Its function objects stay while an application VD exists.
  EXPECT_EQ(GDI_DeleteFuncObject(m_Control->vd, m_Control->transitions, 0, &record), -1);
  EXPECT_EQ(record.Grade, 3);
  EXPECT_EQ(record.Code, 7);  // GDIERROR_EXE_RE_APPVD_EXIST
  // A second control VD without function objects cannot conclude either.
  uint32_t second = InitiateVD(0);
  ASSERT_NE(second, 0u);
  int16_t ret = 0;
  EXPECT_EQ(InitiateVD(0, nullptr, &ret), 0u);  // a third is refused
  EXPECT_EQ(ret, -13);
  EXPECT_EQ(GDI_Conclude(second, 0, &record), -1);
  EXPECT_EQ(record.Grade, 9);
  EXPECT_EQ(record.Code, 2);  // GDIERROR_EXE_CE_APPVD_CONTROL
  EXPECT_EQ(GDI_Abort(second), 0);
  EXPECT_EQ(GDI_Attach(&Callbacks::Complete, nullptr, nullptr), -2);  // GDIERROR_CALL_NOTRUN
  GDI_STATUS_RECORD status{};
  EXPECT_EQ(GDI_Status(m_Control->vd, &status, 0, &record), -15);
  EXPECT_EQ(GDI_Status(m_VD, &status, 0, &record), 0);
  EXPECT_EQ(status.Phase, 2);
  EXPECT_EQ(status.Phys, 1);
  GDI_IDENT_RECORD ident{};
  EXPECT_EQ(GDI_Identify(m_VD, &ident, 0, &record), 0);
  EXPECT_STREQ(ident.DriverName, "gdistd_tests.TestVD");
  EXPECT_STREQ(ident.Factory, "Test Vendor");
  EXPECT_EQ(GDI_Identify(m_Control->vd, &ident, 0, &record), 0);
  EXPECT_STREQ(ident.DriverName, "gdistd_tests");
  EXPECT_EQ(ident.DeviceVersion, 0x01000000u);
  GetPA().os_free(ident.DriverName);
  GetPA().os_free(ident.Factory);
  ResetGDIError(&status.Error);
  ResetGDIError(&record);
}

}  // namespace
