// Communication objects and operations of the 4.3 generation: the read and
// write machines of the state steps, information reports and their
// switches, the operation's phase machine, the kill path, and asynchronous
// reads, writes and executes on the device's loopback connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "GdiCalls.h"
#include "LoopbackExtension.h"
#include "TestModule43.h"
#include "TestScript.h"
#include "TestSupport.h"
#include "VD.h"
#include "VDCtrl.h"

namespace {

// Drives the entry points in one process against a loopback device and checks which steps ran and
// what came back. Values pushed into TestScript under a step's key steer that step, and Calls
// reads the run count kept under such a key. CoordinatorCalls gathers what arrives through the
// attached callbacks. Both are process-wide, so the fixture clears them before it attaches,
// initiates and creates members. The first tests go through synchronous calls or act on the
// members directly, and the last three pass a non-zero job number and wait for its completion.
int Calls(const std::string& key) {
  return TestScript::Get().Calls(key);
}

// An attached driver (with or without the coordinator's report callback),
// its control VD and an application VD in PREPARATION whose device's
// connection is open on the loopback extension, with a function object of
// class 200 whose value, serial and script members are created.
class Gen43Members : public ::testing::Test {
 protected:
  // The choice is fixed at construction because SetUp already needs it for GDI_Attach, which takes
  // the callbacks once.
  explicit Gen43Members(bool reports = true) : m_bReports(reports) {}

  void SetUp() override {
    TestScript::Get().Clear();
    CoordinatorCalls::Get().Clear();
    // The extension must be registered before the device is initiated, since the init data below
    // refers to it by name. A failed assertion in SetUp also keeps the test body from running.
    ASSERT_EQ(m_Extension.RegisterResult(), 0);
    // With echo on, written bytes would come back as input, and the write test could not be told
    // apart from a read.
    m_Extension.SetEcho(false);
    ASSERT_EQ(GDI_Attach(&CoordinatorCalls::Complete, &CoordinatorCalls::Accept,
                         m_bReports ? &CoordinatorCalls::Report : nullptr),
              0);
    // Built here and not as a plain member, because its constructor calls GDI_Initiate, which has
    // to come after GDI_Attach.
    m_Control.emplace();
    TestInitData init = DeviceInit("Members");
    std::strcpy(init.extension, "gen43_members");
    m_VD = InitiateVD(kTestModuleId, &init);
    ASSERT_NE(m_VD, 0u);
    ASSERT_EQ(m_Control->Run(11, m_VD), 0);
    ASSERT_EQ(GDI_CreateFuncObject(m_VD, kTestFunctionClass, nullptr, &m_Fn, 0, &m_Record), 0);
    // 301 is the coordinator's own handle for the member, and deleting the member hands it back.
    // The gain member is left out on purpose, so that tests have one that is declared but not
    // created.
    ASSERT_EQ(GDI_CreateCommObject(m_VD, m_Fn, kMemberValue, 301, 0, &m_Record), 0);
    ASSERT_EQ(GDI_CreateCommObject(m_VD, m_Fn, kMemberSerial, 302, 0, &m_Record), 0);
    ASSERT_EQ(GDI_CreateCommObject(m_VD, m_Fn, kMemberScript, 309, 0, &m_Record), 0);
    // Goes past the entry points to the function object itself, so that tests can look at fields
    // such as the last end record and call members directly.
    CVD* vd = nullptr;
    CCommTask task(GDI_Read_Call);
    ASSERT_EQ(GetVDControl().FindVD(m_VD, vd, &task, &m_Record), 0);
    CFuncObject* object = nullptr;
    ASSERT_EQ(vd->GetOwnFuncControl().Find(m_Fn, object), 0);
    m_Function = dynamic_cast<TestFunction43*>(object);
    ASSERT_NE(m_Function, nullptr);
  }
  void TearDown() override {
    // The application device goes before the control device, whose destructor aborts the control
    // VD. A test that has aborted the device itself sets m_VD to 0 to skip this call.
    if (m_VD) GDI_Abort(m_VD);
    m_Control.reset();
    ResetGDIError(&m_Record);
    TestScript::Get().Clear();
  }
  // WORKING, where reports are allowed.
  void ToWorking() {
    // Operation 12 leads from PREPARATION to CHECK and 14 from there to WORKING, so the order is
    // fixed. A failed assertion returns from this helper only, and the calling test goes on.
    ASSERT_EQ(m_Control->Run(12, m_VD), 0);
    ASSERT_EQ(m_Control->Run(14, m_VD), 0);
  }
  // The count limits the rounds: 3 gives three reads of the value, while 0 gives a report that is
  // still running when the abort test kills the device.
  int16_t StartReports(uint32_t count) {
    TestCycleRecord cycle{kMemberValue, 1, 5, count, 0};
    return GDI_Execute(m_VD, m_Fn, kOperationStartCycle, &cycle, nullptr, 0, &m_Record);
  }

  bool m_bReports;
  ScopedLogDir m_Logs;
  gditest::CLoopbackExtension m_Extension{"gen43_members", 1027};
  std::optional<ControlVD> m_Control;
  uint32_t m_VD = 0;
  uint32_t m_Fn = 0;
  TestFunction43* m_Function = nullptr;
  EXE_ERROR m_Record{};
  // Used for direct calls on members. It keeps its last code between calls, so a check of GetCode
  // belongs right after the call it is about.
  CCommTask m_Task{GDI_Read_Call};
};

class Gen43MembersWithoutReports : public Gen43Members {
 protected:
  Gen43MembersWithoutReports() : Gen43Members(false) {}
};

// Each pushed 1 is used up by one response. Two of them make rounds one and two ask for more, and
// the third response finds no script and ends the loop: 2 + 1 = 3 requests and responses. The
// begin and end steps stay outside the loop and run once.
TEST_F(Gen43Members, ReadRunsRequestAndResponseAgainWhileTheResponseAsksForMore) {
  TestScript::Get().Push("value._ReadStateResponse.more", 1);
  TestScript::Get().Push("value._ReadStateResponse.more", 1);
  int32_t data = -1;
  EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &m_Record), 0);
  EXPECT_EQ(data, 0);
  EXPECT_EQ(Calls("value._ReadStateBegin"), 1);
  EXPECT_EQ(Calls("value._ReadStateRequest"), 3);
  EXPECT_EQ(Calls("value._ReadStateResponse"), 3);
  EXPECT_EQ(Calls("value._ReadStateEnd"), 1);
}

// A failing request skips the response but not the end step. That step gets a record at another
// address with the same code, so whatever it writes there leaves the caller's record alone. The
// stored pointer is compared here and not followed.
TEST_F(Gen43Members, AFailedStepHandsTheEndStepACopyOfTheRecord) {
  TestScript::Get().Push("value._ReadStateRequest", GDIERROR_EXE_AE_HW_ERR);
  int32_t data = 0;
  EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &m_Record), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_AE_HW_ERR));
  EXPECT_EQ(Calls("value._ReadStateResponse"), 0);
  EXPECT_EQ(Calls("value._ReadStateEnd"), 1);
  EXPECT_NE(m_Function->m_Value.m_LastEndRecord, &m_Record);
  EXPECT_NE(m_Function->m_Value.m_LastEndRecord, nullptr);
  EXPECT_EQ(m_Function->m_Value.m_LastEndCode, m_Record.Code);
}

TEST_F(Gen43Members, WritesAreRefusedBeforeAnyStepRuns) {
  int32_t data = 3;
  struct Case {
    uint32_t member;
    int16_t code;
  } cases[] = {
      {kMemberSerial, GDIERROR_EXE_AE_RO_OBJ},     // read-only
      {kMemberGain, GDIERROR_EXE_AE_NO_FUNCMEM},  // not created
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GDI_Write(m_VD, m_Fn, c.member, &data, 0, &m_Record), -1) << c.member;
    EXPECT_TRUE(Describes(m_Record, c.code)) << c.member;
  }
  EXPECT_EQ(GDIERROR_EXE_AE_RO_OBJ, -32726);
  // A parameter while the virtual device checks or works.
  ASSERT_EQ(GDI_CreateCommObject(m_VD, m_Fn, kMemberGain, 303, 0, &m_Record), 0);
  ASSERT_EQ(m_Control->Run(12, m_VD), 0);  // CHECK
  // The member now exists, so the refusal comes from the device's state and no longer from the
  // missing member as in the loop above.
  EXPECT_EQ(GDI_Write(m_VD, m_Fn, kMemberGain, &data, 0, &m_Record), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_SE_STATE_ERR));
  // Counts cannot be negative, so a sum of 0 proves that neither member's begin step ran.
  EXPECT_EQ(Calls("serial._WriteStateBegin") + Calls("gain._WriteStateBegin"), 0);
}

TEST_F(Gen43Members, CreateAndDeleteKeepToTheCreatedFlag) {
  CCommObject& value = m_Function->m_Value;
  EXPECT_TRUE(value.IsCreated());
  // The refused second creation must not take over its handle: the delete below still returns 301,
  // not 401.
  EXPECT_EQ(value.Create(401, &m_Task, &m_Record), GDIERROR_EXE_DE_OBJ_EXIST);
  EXPECT_EQ(m_Function->FindCommObject("value"), &value);
  EXPECT_EQ(m_Function->FindCommObject("nothing"), nullptr);
  ASSERT_EQ(m_Control->Run(12, m_VD), 0);
  // The delete is accepted in EVALUATION, which is reached here from PREPARATION by way of CHECK.
  ASSERT_EQ(m_Control->Run(15, m_VD), 0);  // EVALUATION
  uint32_t glob = 0;
  EXPECT_EQ(GDI_DeleteCommObject(m_VD, m_Fn, kMemberValue, &glob, 0, &m_Record), 0);
  EXPECT_EQ(glob, 301u);
  EXPECT_FALSE(value.IsCreated());
  EXPECT_EQ(GDI_DeleteCommObject(m_VD, m_Fn, kMemberValue, &glob, 0, &m_Record), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_AE_NO_FUNCMEM));
  // The second delete was refused before the member's own delete step, so the count stays at 1.
  EXPECT_EQ(Calls("value._DeleteCommObject"), 1);
}

TEST_F(Gen43Members, InformationReportsGoOutOnlyWithTheReportFlag) {
  ToWorking();
  // Three reports: the first and the third clear the flag.
  for (int32_t action : {2, 0, 2}) TestScript::Get().Push("value._ReadStateResponse.report", action);
  ASSERT_EQ(StartReports(3), 0);
  // Waits on the end step because it counts all three rounds, while the coordinator sees just the
  // one round that kept its flag: 3 - 2 = 1.
  ASSERT_TRUE(WaitUntil([] { return Calls("value._ReadStateEnd") == 3; }));
  EXPECT_EQ(CoordinatorCalls::Get().reports, 1);
}

// Walks through the conditions one at a time: the switch must be on, the phase must allow reports,
// and the flag of the single report must be set. The query answers NOTRUN for the first two alike,
// so the steps have to be taken in this order to tell them apart.
TEST_F(Gen43Members, AReportIsAllowedOnceStartedWithItsCallbackBound) {
  CCommObject& value = m_Function->m_Value;
  EXPECT_EQ(value.IsCallbackInfoReportAllowed(&m_Task, &m_Record), GDIERROR_CALL_NOTRUN);
  EXPECT_EQ(m_Task.GetCode(), GDIERROR_CALL_NOTRUN);
  // A refusing driver keeps the switch off.
  TestScript::Get().Push("value._AllowCallbackInfoReport", GDIERROR_EXE_AE_HW_ERR);
  EXPECT_EQ(value.EnableCallbackInfoReport(1, &m_Task, &m_Record), GDIERROR_EXE_AE_HW_ERR);
  EXPECT_EQ(value.IsCallbackInfoReportAllowed(&m_Task, &m_Record), GDIERROR_CALL_NOTRUN);
  // The scripted refusal was used up by the call before, so this one succeeds. The switch then
  // stays on through the later change to WORKING.
  EXPECT_EQ(value.EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
  // PREPARATION allows no reports.
  EXPECT_EQ(value.IsCallbackInfoReportAllowed(&m_Task, &m_Record), GDIERROR_CALL_NOTRUN);
  EXPECT_EQ(value.CallbackInfoReport(&m_Task, &m_Function->m_Value.m_CycleData, &m_Record, true),
            GDIERROR_EXE_SE_STATE_ERR);
  ToWorking();
  EXPECT_EQ(value.IsCallbackInfoReportAllowed(&m_Task, &m_Record), 0);
  // Without the flag nothing goes out.
  EXPECT_EQ(value.CallbackInfoReport(&m_Task, &m_Function->m_Value.m_CycleData, &m_Record, false), 0);
  EXPECT_EQ(CoordinatorCalls::Get().reports, 0);
  EXPECT_EQ(value.CallbackInfoReport(&m_Task, &m_Function->m_Value.m_CycleData, &m_Record, true), 0);
  EXPECT_EQ(CoordinatorCalls::Get().reports, 1);
}

// The switch and the phase are both in order here, which leaves the null callback as the one
// reason for refusal. It has a code of its own, NOTINI, where a switched-off report gives NOTRUN.
TEST_F(Gen43MembersWithoutReports, AReportWithoutTheCoordinatorsCallbackIsRefused) {
  CCommObject& value = m_Function->m_Value;
  ToWorking();
  ASSERT_EQ(value.EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
  EXPECT_EQ(value.IsCallbackInfoReportAllowed(&m_Task, &m_Record), GDIERROR_CALL_NOTINI);
  EXPECT_EQ(GDIERROR_CALL_NOTINI, -32764);
}

TEST_F(Gen43Members, TimedReportsRefuseBadSettingsAndASecondStart) {
  CCommObject& value = m_Function->m_Value;
  int32_t data = 0;
  // Null data is a domain error, whereas a zero second argument or a negative third one counts as
  // a bad timer setting and gives DEADLOCK.
  EXPECT_EQ(value.StartInfoReportTimer(nullptr, 5, 0, &m_Task, &m_Record), GDIERROR_EXE_AE_DOM_ERROR);
  EXPECT_EQ(value.StartInfoReportTimer(&data, 0, 0, &m_Task, &m_Record), GDIERROR_EXE_EE_DEADLOCK);
  EXPECT_EQ(value.StartAcceptTimer(&data, 5, -1, &m_Task, &m_Record), GDIERROR_EXE_EE_DEADLOCK);
  // Reports need a phase that allows them.
  EXPECT_EQ(value.StartCallbackInfoReport(100, 0, 0, &m_Task, &m_Record), GDIERROR_EXE_SE_STATE_ERR);
  ToWorking();
  EXPECT_EQ(value.StartCallbackInfoReport(0, 0, 0, &m_Task, &m_Record), GDIERROR_EXE_EE_DEADLOCK);
  EXPECT_EQ(GDIERROR_EXE_EE_DEADLOCK, -32732);
  EXPECT_EQ(value.StartCallbackInfoReport(1, -1, 0, &m_Task, &m_Record), GDIERROR_EXE_EE_DEADLOCK);
  ASSERT_EQ(value.EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
  // The buffer is handed over here and used again by the last start below, which takes no buffer
  // argument, so data has to live until that report has gone out.
  ASSERT_EQ(value.StartInfoReportTimer(&data, 5, 0, &m_Task, &m_Record), 0);
  // The settings are valid and the phase allows reports, so it is the timer already running that
  // causes the refusal. It has to be stopped before the next start.
  EXPECT_EQ(value.StartCallbackInfoReport(100, 0, 0, &m_Task, &m_Record), GDIERROR_EXE_EE_DEADLOCK);
  EXPECT_EQ(value.StopInfoReportTimer(&m_Task, &m_Record), 0);
  // A single report of the same buffer after 1 ms.
  ASSERT_EQ(value.StartCallbackInfoReport(1, 1, 0, &m_Task, &m_Record), 0);
  ASSERT_TRUE(CoordinatorCalls::Get().WaitFor([](CoordinatorCalls& c) { return c.reports >= 1; }));
}

// Two scripted repeats give three rounds of Run and Poll, and Prepare and Finish frame them once.
// After success Finish works on the caller's own record, after a failure on a different one
// holding the same code.
TEST_F(Gen43Members, OperationRunsRunAgainWhilePollAsksAndTellsFinishTheResult) {
  TestScript::Get().Push("run.Poll.repeat", 1);
  TestScript::Get().Push("run.Poll.repeat", 1);
  int32_t runs = 0;
  EXPECT_EQ(GDI_Execute(m_VD, m_Fn, kOperationRun, nullptr, &runs, 0, &m_Record), 0);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(Calls("run.Prepare"), 1);
  EXPECT_EQ(Calls("run.Run"), 3);
  EXPECT_EQ(Calls("run.Poll"), 3);
  EXPECT_EQ(Calls("run.Finish"), 1);
  EXPECT_EQ(m_Function->m_Run.m_LastFinishResult, 0);
  EXPECT_EQ(m_Function->m_Run.m_LastFinishRecord, &m_Record);

  TestScript::Get().Push("run.Run", GDIERROR_EXE_AE_HW_ERR);
  EXPECT_EQ(GDI_Execute(m_VD, m_Fn, kOperationRun, nullptr, &runs, 0, &m_Record), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_AE_HW_ERR));
  // Counts add up over both executes. Poll stays at 3 because the failed Run skipped it, while
  // Finish rises from 1 to 2.
  EXPECT_EQ(Calls("run.Poll"), 3);
  EXPECT_EQ(Calls("run.Finish"), 2);
  EXPECT_EQ(m_Function->m_Run.m_LastFinishResult, GDIERROR_EXE_AE_HW_ERR);
  EXPECT_NE(m_Function->m_Run.m_LastFinishRecord, &m_Record);
  EXPECT_EQ(m_Function->m_Run.m_LastFinishCode, m_Record.Code);
}

TEST_F(Gen43Members, AbortKillsFunctionObjectsMembersAndTheirRunningReport) {
  ToWorking();
  // Taken before the report starts, so that the same number after the abort shows that the
  // report's job is gone too.
  size_t jobs = GetCommTaskControl().GetJobCount();
  ASSERT_EQ(StartReports(0), 0);
  // A second report proves that the job repeats and is still alive when the abort comes.
  ASSERT_TRUE(CoordinatorCalls::Get().WaitFor([](CoordinatorCalls& c) { return c.reports >= 2; }));
  // Tracing begins just before the abort, which keeps the earlier steps out of the list searched
  // below.
  TestScript::Get().StartTrace();
  EXPECT_EQ(GDI_Abort(m_VD), 0);
  std::vector<std::string> trace = TestScript::Get().TakeTrace();
  for (const char* key : {"fn.KillFunction", "value._KillCommObject", "script._KillCommObject",
                          "serial._KillCommObject", "run.OnKill", "startCycle.OnKill"})
    EXPECT_NE(std::find(trace.begin(), trace.end(), key), trace.end()) << key;
  // Members never created are not killed.
  EXPECT_EQ(std::find(trace.begin(), trace.end(), "gain._KillCommObject"), trace.end());
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), jobs);
  int32_t data = 0;
  EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 0, &m_Record), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_AE_NO_VDHND));
  // Tells TearDown that the device is already gone.
  m_VD = 0;
}

// ---- asynchronous I/O on the device's connection ----

TEST_F(Gen43Members, AnAsynchronousReadCompletesWithTheBytesTheDeviceSent) {
  // The bytes go into the integer as they arrive, lowest first on a little-endian machine: 44 33
  // 22 11 becomes 0x11223344.
  m_Extension.Feed("SOCK1", {0x44, 0x33, 0x22, 0x11});
  TestScript::Get().Push("value._ReadStateRequest", kActConnectionRead);
  int32_t data = 0;
  // The non-zero 81 makes the call asynchronous: it returns 1 at once, and the completion names
  // the same 81. Both data and the record must stay alive until then.
  EXPECT_EQ(GDI_Read(m_VD, m_Fn, kMemberValue, &data, 81, &m_Record), 1);
  ASSERT_TRUE(CoordinatorCalls::Get().WaitForCompletions(1));
  EXPECT_EQ(CoordinatorCalls::Get().completed[0], 81u);
  EXPECT_EQ(CoordinatorCalls::Get().records[0].Qual, 0);
  EXPECT_EQ(data, 0x11223344);
  // The request took its scripted action once; run again by the
  // completion, it only collected the result.
  EXPECT_EQ(Calls("value._ReadStateRequest"), 1);
  EXPECT_EQ(Calls("value._ReadStateResponse"), 1);
}

TEST_F(Gen43Members, AnAsynchronousWriteSendsTheValue) {
  TestScript::Get().Push("value._WriteStateRequest", kActConnectionWrite);
  int32_t data = 0x0A0B0C0D;
  EXPECT_EQ(GDI_Write(m_VD, m_Fn, kMemberValue, &data, 82, &m_Record), 1);
  ASSERT_TRUE(CoordinatorCalls::Get().WaitForCompletions(1));
  EXPECT_EQ(CoordinatorCalls::Get().completed[0], 82u);
  EXPECT_EQ(CoordinatorCalls::Get().records[0].Qual, 0);
  // The reverse of the read: 0x0A0B0C0D leaves with its lowest byte first, as 0D 0C 0B 0A.
  EXPECT_EQ(m_Extension.Written("SOCK1"), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST_F(Gen43Members, AnAsynchronousExecuteHandsBackTheFunctionsOutput) {
  // The output is scripted before the call, because the extension may serve the execute as soon as
  // GDI_Execute has started it.
  m_Extension.ScriptExecute(kTestExecuteFunction, 0, {9, 8, 7, 6});
  TestScript::Get().Push("run.Run", kActConnectionExecute);
  int32_t runs = 0;
  EXPECT_EQ(GDI_Execute(m_VD, m_Fn, kOperationRun, nullptr, &runs, 83, &m_Record), 1);
  ASSERT_TRUE(CoordinatorCalls::Get().WaitForCompletions(1));
  EXPECT_EQ(CoordinatorCalls::Get().completed[0], 83u);
  EXPECT_EQ(CoordinatorCalls::Get().records[0].Qual, 0);
  std::vector<gditest::CLoopbackExtension::TExecuteCall> calls = m_Extension.ExecuteCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, kTestExecuteFunction);
  // The function's output lands in the operation's own buffer, not in runs, so four bytes are
  // copied from there for the comparison.
  EXPECT_EQ(std::vector<uint8_t>(m_Function->m_Run.m_ExecuteOutput, m_Function->m_Run.m_ExecuteOutput + 4),
            (std::vector<uint8_t>{9, 8, 7, 6}));
}

}  // namespace
