// The 4.3 test driver loaded as the coordinator loads drivers: the entry
// points end to end with the 4.3 codes, the kill path of GDI_Abort,
// exceptions leaving an entry point, and the driver beside a reference one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "DriverHarness.h"
#include "EnvVarScope.h"
#include "HarnessSession.h"
#include "TestFiles.h"

namespace {

// The record describes the code by qualifier, grade and code.
::testing::AssertionResult Holds(const EXE_ERROR& e, int16_t qual, int16_t grade, int16_t code) {
  // All three fields are compared at once, so a mismatch prints the complete record, such as
  // "record 2/7/7", and not just one differing number.
  if (e.Qual == qual && e.Grade == grade && e.Code == code) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "record " << e.Qual << "/" << e.Grade << "/" << e.Code;
}

// The text may stand anywhere in a line. An empty list never matches, so a check that a line is
// absent means something only beside one that finds a line in the same log.
bool HasLineWith(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The driver's debug channel goes to a folder of the test's own, with the
// skeleton's log at the level given.
class Gen43Driver : public ::testing::Test {
 protected:
  // The level has to be in the environment before the driver is loaded, because the driver reads
  // GDI_TEST_LOG_LEVEL while its globals are built. The fixture is constructed before the test
  // body opens its session, so this holds.
  explicit Gen43Driver(const char* level = "0") : m_Level("GDI_TEST_LOG_LEVEL", level) {}
  std::vector<std::string> LogLines() { return gditest::ReadLines(m_Logs.File("StdLog_PA.log")); }

  // The order of these members matters: m_LogDir takes its path from m_Logs, so the folder must
  // exist first. Destruction runs the other way round, and both variable scopes end before the
  // folder object does.
  gditest::CTempDir m_Logs;
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Logs.Path().c_str()};
  gditest::CEnvVarScope m_Level;
};

class Gen43DriverLogged : public Gen43Driver {
 protected:
  Gen43DriverLogged() : Gen43Driver("4") {}
};

TEST_F(Gen43DriverLogged, EntryPointsEndToEndAnswerByTheRuleWith43Codes) {
  {
    Session s;
    s.Open(TEST_DRIVER_43);
    auto& h = s.h;
    // Handles count up in the order of the Initiate calls in Session::Open: the control VD gets
    // 0x56440001, the application VD 0x56440002. The log line looked for at the end names the
    // second.
    EXPECT_EQ(s.control, 0x56440001u);
    EXPECT_EQ(s.vd, 0x56440002u);
    Record r;
    // StartDefinition again: GDIERROR_EXE_AE_TRANS_ERR, -32724 here.
    EXPECT_EQ(s.Transition(11), -1);
    // Session::Transition keeps its record to itself, so the refused transition is executed once
    // more directly to see the code.
    uint32_t target = s.vd;
    EXPECT_EQ(h.Execute(s.control, s.transitions, 11, &target, nullptr, 0, &r), -1);
    EXPECT_TRUE(Holds(r.e, 2, 7, 7));

    // The number 301 given here is the one DeleteCommObject must hand back below. The serial
    // member is left out for the refused write.
    EXPECT_EQ(h.CreateCommObject(s.vd, s.fn, kMemberValue, 301, 0, &r), 0);
    EXPECT_EQ(h.CreateCommObject(s.vd, s.fn, kMemberScript, 309, 0, &r), 0);
    int32_t value = 5, read = 0, runs = 0;
    EXPECT_EQ(h.Write(s.vd, s.fn, kMemberValue, &value, 0, &r), 0);
    EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 0, &r), 0);
    EXPECT_EQ(read, 5);
    EXPECT_EQ(h.Execute(s.vd, s.fn, kOperationRun, nullptr, &runs, 0, &r), 0);
    // TestOperation::Finish fills this with the number of "run.Run" calls counted so far, 1 after
    // the first execution.
    EXPECT_EQ(runs, 1);
    // A member not created: GDIERROR_EXE_AE_NO_FUNCMEM.
    EXPECT_EQ(h.Write(s.vd, s.fn, kMemberSerial, &value, 0, &r), -1);
    EXPECT_TRUE(Holds(r.e, 2, 7, 3));
    EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, nullptr, 0, &r), -15);
    // GDIERROR_EXE_CA_CANC_NP (-32718) and GDIERROR_EXE_AE_DOM_ERROR (-32725).
    EXPECT_EQ(h.Cancel(s.vd, 0, 0, &r), -1);
    EXPECT_TRUE(Holds(r.e, 2, 10, 2));
    EXPECT_EQ(h.Identify(s.vd, nullptr, 0, &r), -1);
    EXPECT_TRUE(Holds(r.e, 2, 7, 6));

    // Identify texts go into the buffers the record brings.
    char name[256], vendor[256];
    // The x's leave no terminator in the buffer, so the comparison below can succeed only if the
    // driver writes the text together with its closing zero.
    std::memset(name, 'x', sizeof(name));
    GDI_IDENT_RECORD ident{};
    ident.DriverName = name;
    ident.Factory = vendor;
    EXPECT_EQ(h.Identify(s.vd, &ident, 0, &r), 0);
    EXPECT_EQ(ident.DriverName, name);
    EXPECT_STREQ(name, "GdiTestDriver43.HarnessDevice.TestVD");
    EXPECT_STREQ(vendor, "Test Vendor");
    EXPECT_EQ(ident.DriverVersion, 0x01000001u);
    // A zeroed record brings no buffers, and the driver has to set the pointers. The control VD
    // answers with the driver name alone, while the application VD above adds the device name and
    // "TestVD" to it.
    GDI_IDENT_RECORD own{};
    EXPECT_EQ(h.Identify(s.control, &own, 0, &r), 0);
    ASSERT_NE(own.DriverName, nullptr);
    EXPECT_STREQ(own.DriverName, "GdiTestDriver43");

    ASSERT_EQ(s.Transition(12), 0);  // CHECK
    ASSERT_EQ(s.Transition(15), 0);  // EVALUATION
    uint32_t glob = 0;
    // Deletion goes from the inside out: members, function object, VD, and then the same for the
    // control VD.
    EXPECT_EQ(h.DeleteCommObject(s.vd, s.fn, kMemberValue, &glob, 0, &r), 0);
    EXPECT_EQ(glob, 301u);
    EXPECT_EQ(h.DeleteCommObject(s.vd, s.fn, kMemberScript, &glob, 0, &r), 0);
    EXPECT_EQ(h.DeleteFuncObject(s.vd, s.fn, 0, &r), 0);
    ASSERT_EQ(s.Transition(17), 0);  // ClearAllObject
    EXPECT_EQ(h.Conclude(s.vd, 0, &r), 0);
    EXPECT_EQ(h.Conclude(s.vd, 0, &r), -1);  // GDIERROR_EXE_AE_NO_VDHND, -32730 here
    EXPECT_TRUE(Holds(r.e, 2, 7, 1));
    EXPECT_EQ(h.DeleteFuncObject(s.control, s.transitions, 0, &r), 0);
    EXPECT_EQ(h.Conclude(s.control, 0, &r), 0);
    EXPECT_EQ(h.Attach(), 0);
  }
  // Read outside the block, when the session and its harness have been destroyed.
  std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(HasLineWith(lines, "=> VDHandle: 0x56440002 (VD02)"));
  // The banner of GDI_Attach is never logged.
  EXPECT_FALSE(HasLineWith(lines, "GDI-Driver:"));
  // Only the start is matched, since the address behind it is not fixed.
  EXPECT_TRUE(HasLineWith(lines, "(fnComplete: 0x"));
}

TEST_F(Gen43DriverLogged, AbortKillsEveryObjectAndStopsARunningReport) {
  {
    Session s;
    s.Open(TEST_DRIVER_43);
    auto& h = s.h;
    Record r;
    ASSERT_EQ(h.CreateCommObject(s.vd, s.fn, kMemberValue, 301, 0, &r), 0);
    ASSERT_EQ(h.CreateCommObject(s.vd, s.fn, kMemberScript, 309, 0, &r), 0);
    ASSERT_EQ(s.Transition(12), 0);
    ASSERT_EQ(s.Transition(14), 0);  // WORKING
    TestCycleRecord cycle{kMemberValue, 1, 5, 0, 0};
    ASSERT_EQ(h.Execute(s.vd, s.fn, kOperationStartCycle, &cycle, nullptr, 0, &r), 0);
    // Two reports show that the cycle is really ticking, so the abort meets an active timer.
    ASSERT_TRUE(h.WaitForReports(2));
    EXPECT_EQ(h.Abort(s.vd), 0);
    int32_t read = 0;
    EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 0, &r), -1);
    EXPECT_TRUE(Holds(r.e, 2, 7, 1));  // GDIERROR_EXE_AE_NO_VDHND
    // The report's timer is gone with the killed object.
    for (uint32_t t = 1; t < 64; ++t) EXPECT_EQ(os_killLPTimer(t), PA_ERR_UNKNOWN_ID) << "timer " << t;
  }
  // The kill goes down the tree: the VD, its function object and the two created members leave a
  // line each.
  std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(HasLineWith(lines, "TestVD(VD).GDI_Abort  Begin \"KILL\""));
  EXPECT_TRUE(HasLineWith(lines, "TestFunction(FO).GDI_Abort  Begin \"KILL\""));
  EXPECT_TRUE(HasLineWith(lines, "value(ARW).GDI_Abort  Begin \"KILL\""));
  EXPECT_TRUE(HasLineWith(lines, "script(ARW).GDI_Abort  Begin \"KILL\""));
  // Members never created are not killed.
  EXPECT_FALSE(HasLineWith(lines, "serial(ARO).GDI_Abort"));
}

TEST_F(Gen43Driver, ABadAllocLeavesTheEntryPointOrEndsTheJobOnAnAdapterThread) {
  Session s;
  s.Open(TEST_DRIVER_43);
  auto& h = s.h;
  Record r;
  ASSERT_EQ(h.CreateCommObject(s.vd, s.fn, kMemberValue, 301, 0, &r), 0);
  // Session::Script writes through this member, so it must exist before a step can be scripted.
  ASSERT_EQ(h.CreateCommObject(s.vd, s.fn, kMemberScript, 309, 0, &r), 0);
  ASSERT_EQ(s.Script("value._ReadStateRequest", {kActThrowBadAlloc}), 0);
  int32_t read = 0;
  // With job number 0 the exception comes out of Read itself. It uses up the single scripted
  // action, so the next read succeeds.
  EXPECT_THROW(h.Read(s.vd, s.fn, kMemberValue, &read, 0, &r), std::bad_alloc);
  EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 0, &r), 0);  // the driver goes on

  // Job 71 takes two actions: the first accepts the job, and Read returns 1; the second throws
  // later, where no caller could catch it, so the job ends with 2/3/1 through the completion
  // callback.
  ASSERT_EQ(s.Script("value._ReadStateRequest", {kActAccepted, kActThrowBadAlloc}), 0);
  EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 71, &r), 1);
  ASSERT_TRUE(h.WaitForCompletions(1));
  CDriverHarness::Completion done = h.Completions()[0];
  EXPECT_EQ(done.jobCO, 71u);
  EXPECT_EQ(done.qual, 2);  // GDIERROR_EXE_RE_MEM_UNA
  EXPECT_EQ(done.grade, 3);
  EXPECT_EQ(done.code, 1);
}

TEST_F(Gen43Driver, UnloadWithAReportRunningLeavesNoAdapterObjectOpen) {
  {
    Session s;
    s.Open(TEST_DRIVER_43);
    Record r;
    ASSERT_EQ(s.h.CreateCommObject(s.vd, s.fn, kMemberValue, 301, 0, &r), 0);
    ASSERT_EQ(s.Transition(12), 0);
    ASSERT_EQ(s.Transition(14), 0);
    TestCycleRecord cycle{kMemberValue, 1, 5, 0, 0};
    ASSERT_EQ(s.h.Execute(s.vd, s.fn, kOperationStartCycle, &cycle, nullptr, 0, &r), 0);
    ASSERT_TRUE(s.h.WaitForReports(2));
    // Nothing was deleted or concluded before this, so the unload alone has to clear away the VD,
    // its objects and the ticking report.
    s.h.Unload();
  }
  ExpectNoAdapterObjectLeft();
}

TEST_F(Gen43Driver, BesideAReferenceDriverItKeepsItsOwnStateAndLeavesNothing) {
  {
    CDriverHarness a, b;
    ASSERT_TRUE(a.Load(TEST_DRIVER_A)) << a.Error();
    ASSERT_TRUE(b.Load(TEST_DRIVER_43)) << b.Error();
    ASSERT_EQ(a.Attach(), 0);
    ASSERT_EQ(b.Attach(), 0);
    Record r;
    uint32_t ca = 0, cb = 0;
    ASSERT_EQ(a.Initiate(0, &ca, nullptr, 0, &r), 0);
    // Only A has a control VD at this point. If the two shared their state, B's attach would be
    // refused as well, and B's first handle would not be 0x56440001 again.
    EXPECT_EQ(a.Attach(), -2);
    EXPECT_EQ(b.Attach(), 0);
    ASSERT_EQ(b.Initiate(0, &cb, nullptr, 0, &r), 0);
    EXPECT_EQ(ca, 0x56440001u);
    EXPECT_EQ(cb, 0x56440001u);
    GDI_IDENT_RECORD ia{}, ib{};
    ASSERT_EQ(a.Identify(ca, &ia, 0, &r), 0);
    ASSERT_EQ(b.Identify(cb, &ib, 0, &r), 0);
    EXPECT_STREQ(ia.DriverName, "GdiTestDriverA");
    // The 4.3 driver points a null text at its own, which is not freed.
    EXPECT_STREQ(ib.DriverName, "GdiTestDriver43");
    // Driver A allocates the texts for null pointers and leaves them to the caller, so only the
    // texts in ia are freed.
    os_free(ia.DriverName);
    os_free(ia.Factory);
    // One control VD ends by Conclude and the other by Abort; neither way may leave an adapter
    // object behind.
    EXPECT_EQ(a.Conclude(ca, 0, &r), 0);
    EXPECT_EQ(b.Abort(cb), 0);
  }
  ExpectNoAdapterObjectLeft();
}

}  // namespace
