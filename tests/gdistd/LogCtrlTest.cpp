// The protocol log: line formats per level, text trimming, error lines and
// the entry ring.
#include <gtest/gtest.h>

#include <string>

#include "CTCtrl.h"
#include "LogCtrl.h"
#include "PA_API4.h"
#include "TestSupport.h"

namespace {

// Writes protocol log entries at several levels and compares the resulting text, both in the
// channel's file and in the log's entry ring. The format tests write inside an inner block through
// a ScopedDebugChannel and a CLogControl; when the block ends both are gone, and only then is the
// file read with Lines. The DCDObject tests need no log: they check the names, prefixes and call
// texts that an object supplies.
class LogFormat : public ::testing::Test {
 protected:
  ScopedLogDir m_Dir;
  std::vector<std::string> Lines() { return m_Dir.ReadLines("LogFormat"); }
};

TEST_F(LogFormat, LevelZeroWritesNothing) {
  {
    ScopedDebugChannel channel("LogFormat");
    CLogControl log(false, "test");
    CCommTask task(GDI_Initiate_Call);
    TestDCDObject object(nullptr, "Obj", DCD_ATTRIBUTE, 0, 5, 7, 3, false, true);
    // A suppressed entry still answers 0: leaving a line out because of the level is no failure
    // for the caller.
    EXPECT_EQ(log.LogGlobal(&task, Begin, "word"), 0);
    EXPECT_EQ(log.LogDCDObject(&object, &task, Begin, "READ"), 0);
    EXPECT_EQ(log.LogGDIPhase(&object, &task, Begin, "STATUS", nullptr), 0);
  }
  EXPECT_TRUE(Lines().empty());
}

TEST_F(LogFormat, LevelOneWritesCallLinesOnly) {
  {
    ScopedDebugChannel channel("LogFormat");
    CLogControl log(false, "test");
    log.SetLevel(1);
    CCommTask task(GDI_Initiate_Call);
    TestDCDObject object(nullptr, "Obj", DCD_ATTRIBUTE, 0, 5, 7, 3, false, true);
    EXPECT_EQ(log.LogGlobal(&task, Begin, "word"), 0);
    // Accepted but not written at level 1, so the four calls of this test leave three lines.
    EXPECT_EQ(log.LogDCDObject(&object, &task, Begin, "READ"), 0);
    // The trailing carriage return and line feed are cut before the text is quoted, so the entry
    // stays on one line.
    EXPECT_EQ(log.LogGlobal(&task, EndOk, "trimmed\r\n"), 0);
    CCommTask unknown(99);
    EXPECT_EQ(log.LogGlobal(&unknown, Info, ""), 0);
  }
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "::GDI_Initiate  Begin \"word\"");
  EXPECT_EQ(lines[1], "::GDI_Initiate  EndOk \"trimmed\"");
  EXPECT_EQ(lines[2], "::OpCode???  Info");
}

TEST_F(LogFormat, LevelFourWritesObjectLinesWithErrors) {
  {
    ScopedDebugChannel channel("LogFormat");
    CLogControl log(false, "test");
    log.SetLevel(4);
    CCommTask task(GDI_Read_Call);
    // The 1 after the kind makes this attribute appear as ARO; an attribute built with 0 appears
    // as ARW in the call text test below.
    TestDCDObject attribute(nullptr, "Fct::Value", DCD_ATTRIBUTE, 1, 5, 7, 3, false, true);
    TestDCDObject operation(nullptr, "Fct::Run", DCD_OPR, 3, 5, 7, 11, false, true);
    EXPECT_EQ(log.LogDCDObject(&attribute, &task, Begin, "READ"), 0);
    EXE_ERROR record{};
    // Has to come before the EndError entry, which prints the task's error as a second line. It
    // also writes a line of its own at once, so four log calls and this one give six lines.
    task.SetError(GDIERROR_EXE_AE_NO_FUNCMEM, &record);
    EXPECT_EQ(log.LogDCDObject(&attribute, &task, EndError, "READ"), 0);
    CCommTask create(GDI_CreateFuncObject_Call);
    EXPECT_EQ(log.LogDCDObject(&operation, &create, Begin, "CREATE"), 0);
    EXPECT_EQ(log.LogGDIPhase(&operation, &create, Begin, "=> TRANSITION", nullptr), 0);
  }
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "ID000.SN  Fct::Value(ARO).GDI_Read  Begin \"READ\"");
  // lines[1]: the error object's own GDI-ERROR line of the recorded code.
  EXPECT_EQ(lines[1].rfind("GDI_Read()  GDI-ERROR (-32727)  Return:-1", 0), 0u);
  EXPECT_EQ(lines[2], "ID000.SN  Fct::Value(ARO).GDI_Read  EndError \"READ\"");
  EXPECT_EQ(
      lines[3],
      "  => GDI-ERROR (-32727)  GDIERROR_EXE_AE_NO_FUNCMEM: Communication Object is not instantiated or "
      "valid in the specified function.");
  // For an operation the object line says CreateOperation and shows the kind. The phase line below
  // names the GDI call and leaves the kind out.
  EXPECT_EQ(lines[4], "ID000.SN  Fct::Run(OPR).CreateOperation  Begin \"CREATE\"");
  EXPECT_EQ(lines[5], "ID000.SN  Fct::Run.GDI_CreateFuncObject  Begin \"=> TRANSITION\"");
}

TEST_F(LogFormat, FullRingKeepsFlagAndLineButNeverFailsTheCaller) {
  {
    ScopedDebugChannel channel("LogFormat");
    CLogControl log(true, "ring");
    CCommTask task(GDI_Read_Call);
    // Starts at 1 and so writes kRingSize - 1 entries, leaving exactly one slot free.
    for (uint32_t i = 1; i < CLogControl::kRingSize; ++i) ASSERT_EQ(log.LogGlobal(&task, Begin, "x"), 0);
    EXPECT_FALSE(log.IsOverflow());
    // This entry takes the last slot: it is stored, and it already raises the overflow flag.
    EXPECT_EQ(log.LogGlobal(&task, Begin, "last"), 0);
    EXPECT_TRUE(log.IsOverflow());
    EXPECT_EQ(log.GetEntry(CLogControl::kRingSize - 1).line, "::GDI_Read  Begin \"last\"");
    // No slot is left. The call still answers 0, and the ring does not wrap: slot 0 keeps its
    // first line and sequence 1, while the entry count goes on to kRingSize + 1.
    EXPECT_EQ(log.LogGlobal(&task, Begin, "lost"), 0);
    EXPECT_EQ(log.GetEntry(0).line, "::GDI_Read  Begin \"x\"");
    EXPECT_EQ(log.GetEntry(0).sequence, 1u);
    EXPECT_EQ(log.GetEntryCount(), CLogControl::kRingSize + 1);
  }
  // Level 0: only the overflow lines reach the channel.
  std::vector<std::string> lines = Lines();
  // One line comes from the entry that filled the ring and one from the entry that was lost.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ID000.SN  ::.LogBuffer  OVERFLOW");
  EXPECT_EQ(lines[1], "ID000.SN  ::.LogBuffer  OVERFLOW");
}

TEST(DCDObject, NamesAndLogPrefixes) {
  TestDCDObject unnamed(nullptr, nullptr, DCD_VD, 3, 0, false, false);
  EXPECT_EQ(unnamed.GetName(), "Noname");

  TestDCDObject operation(nullptr, "Device::runSelftest", DCD_OPR, 3, 2000, 2100, 11, false, false);
  operation.SetHandles(0x56440002, 0x44460003);
  // Objects below a function print the second handle with the function and object numbers, 2100
  // and 11. Virtual device kinds, as in the next case, print the first handle and only the number
  // 2000.
  EXPECT_EQ(operation.GetLogPrefix(), "<OPR>[0x44460003][2100][11]: Device::runSelftest");

  TestDCDObject createVD(nullptr, "Init", DCD_CPA, 3, 2000, 0, 0, false, false);
  createVD.SetHandles(0x56440002, 0);
  EXPECT_EQ(createVD.GetLogPrefix(), "<CRVD>[0x56440002][2000]: Init");

  TestDCDObject param(nullptr, "Fct::p", DCD_PARAMETER, 1, 5, 7, 3, false, false);
  param.SetHandles(1, 0x44460001);
  EXPECT_EQ(param.GetLogPrefix(), "<PRO>[0x44460001][7][3]: Fct::p");

  TestDCDObject vd(nullptr, "HVMT", DCD_VD, 3, 2000, false, false);
  vd.SetHandles(0x56440001, 0);
  EXPECT_EQ(vd.GetLogPrefix(), "<VD>[0x56440001][2000]: HVMT");

  TestDCDObject odd(nullptr, "odd", 9, 3, 1, 7, 2, false, false);
  odd.SetHandles(1, 2);
  // An unknown kind gets a placeholder but keeps the layout of function-level objects. Handles are
  // padded to eight hex digits, so 2 becomes 0x00000002.
  EXPECT_EQ(odd.GetLogPrefix(), "<?OPA?>[0x00000002][7][2]: odd");

  std::string longName(600, 'n');
  TestDCDObject longObject(nullptr, longName.c_str(), DCD_FO, 3, 1, 7, 0, false, false);
  // The limit covers the whole prefix and not just the name: 600 characters plus the leading
  // fields are cut to 511.
  EXPECT_EQ(longObject.GetLogPrefix().size(), 511u);
}

TEST(DCDObject, CallTextNamesTheObjectAndTheCycle) {
  TestDCDObject attribute(nullptr, "Fct::a", DCD_ATTRIBUTE, 0, 5, 7, 3, false, false);
  attribute.SetHandles(1, 0x44460001);
  CCommTask accept(GDI_Accept_Call);
  // Binding is what gives the task its text; the unbound task below returns an empty string.
  attribute.BindTask(&accept);
  EXPECT_EQ(accept.GetCallText(), "<ARW>[0x44460001][7][3]: Fct::a(Accept)");
  CCommTask plain(GDI_Read_Call);
  EXPECT_EQ(plain.GetCallText(), "");
}

}  // namespace
