// Result codes: the table, adapter codes, placeholders, warnings, text lists
// and the error lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CTCtrl.h"
#include "GDIError.h"
#include "PA_API4.h"
#include "TestSupport.h"

namespace {

// Checks how SetError turns one code into a return value, the Qual, Grade and Code of a record, a
// name and a text. A table covers the plain mapping, one row per test, with a fresh task and
// record each time. The other tests mostly attach a device error class with its own code range,
// warning band and placeholder text, because stored warnings and text lists change what a later
// SetError leaves behind. A task works with its own error object or with one set by
// SetErrorObject; a test with a local object detaches it at the end or checks what its destruction
// leaves in the task.
struct Expected {
  int16_t code;
  int16_t qual;
  int16_t grade;
  // Expected Code field of the record, which is a detail number within Qual and Grade and not the
  // code passed to SetError.
  int16_t codeField;
  // Expected GetReturnCode. The codes 0, 1 and 2 come through unchanged, the GDIERROR_CALL rows
  // have values of their own such as -9 or -15, and every row with Qual 1 or 2 gives -1.
  int16_t returnValue;
  const char* name;
};

// Small negative codes come from the adapter and share the entry of a standard code. For example
// -40 fills the record with 2, 5, 1 exactly like -32732 and has the same name, yet SetError still
// returns -40. The test names count the rows, so a row inserted in the middle renumbers those
// after it.
const Expected kTable[] = {
    {0, 0, 0, 0, 0, "GDIERROR_SYNC_OK"},
    {1, 0, 0, 0, 1, "GDIERROR_ASYNC_OK"},
    {2, 0, 0, 0, 2, "GDIERROR_PART_OK"},
    {-32766, 0, 0, 0, -1, "GDIERROR_CALL_COM_ERR"},
    {-32765, 0, 0, 0, -2, "GDIERROR_CALL_NOTRUN"},
    {-32764, 0, 0, 0, -3, "GDIERROR_CALL_NOTINI"},
    {-32763, 0, 0, 0, -9, "GDIERROR_CALL_DRVERR_OPF"},
    {-32762, 0, 0, 0, -12, "GDIERROR_CALL_NOTASYNC"},
    {-32761, 0, 0, 0, -13, "GDIERROR_CALL_NOTAVA"},
    {-32760, 0, 0, 0, -15, "GDIERROR_CALL_NOTEXE"},
    {-32759, 1, 1, 0, -1, "GDIERROR_RUN_CONEC_ERR"},
    {-41, 1, 1, 0, -1, "GDIERROR_RUN_CONEC_ERR"},
    {-32758, 1, 2, 0, -1, "GDIERROR_RUN_IOCPL_ERR"},
    {-32757, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-100, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-101, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-102, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-103, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-104, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-105, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-106, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-107, 1, 3, 0, -1, "GDIERROR_RUN_KPAFU_ERR"},
    {-32756, 1, 4, 0, -1, "GDIERROR_RUN_IOHND_ERR"},
    {-10, 1, 4, 0, -1, "GDIERROR_RUN_IOHND_ERR"},
    {-30, 1, 4, 0, -1, "GDIERROR_RUN_IOHND_ERR"},
    {-90, 1, 4, 0, -1, "GDIERROR_RUN_IOHND_ERR"},
    {-32755, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-1, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-2, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-3, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-11, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-12, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-13, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-14, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-15, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-16, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-17, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-18, 1, 5, 0, -1, "GDIERROR_RUN_IOERR_OPEN"},
    {-32754, 1, 6, 0, -1, "GDIERROR_RUN_IOERR_WRITE"},
    {-32753, 1, 7, 0, -1, "GDIERROR_RUN_IOERR_READ"},
    {-32752, 1, 8, 0, -1, "GDIERROR_RUN_IOERR_EXECUTE"},
    {-32751, 2, 0, 0, -1, "GDIERROR_EXE_SE_OTHER"},
    {-32750, 2, 0, 1, -1, "GDIERROR_EXE_SE_STATE_ERR"},
    {-32749, 2, 1, 0, -1, "GDIERROR_EXE_AP_OTHER"},
    {-32748, 2, 1, 1, -1, "GDIERROR_EXE_AP_APP_UNR"},
    {-32747, 2, 2, 0, -1, "GDIERROR_EXE_DE_OTHER"},
    {-32746, 2, 2, 1, -1, "GDIERROR_EXE_DE_MODID_UNDEF"},
    {-32745, 2, 2, 2, -1, "GDIERROR_EXE_DE_FUNCID_UNDEF"},
    {-32744, 2, 2, 3, -1, "GDIERROR_EXE_DE_FUNCMEM_UNDEF"},
    {-32743, 2, 2, 4, -1, "GDIERROR_EXE_DE_DAT_ERR"},
    {-32742, 2, 2, 5, -1, "GDIERROR_EXE_DE_OBJ_EXIST"},
    {-32741, 2, 2, 6, -1, "GDIERROR_EXE_DE_CONF_MISMATCH"},
    {-32740, 2, 3, 0, -1, "GDIERROR_EXE_RE_OTHER"},
    {-32739, 2, 3, 1, -1, "GDIERROR_EXE_RE_MEM_UNA"},
    {-4, 2, 3, 1, -1, "GDIERROR_EXE_RE_MEM_UNA"},
    {-32738, 2, 3, 2, -1, "GDIERROR_EXE_RE_PROC_UNA"},
    {-42, 2, 3, 2, -1, "GDIERROR_EXE_RE_PROC_UNA"},
    {-91, 2, 3, 2, -1, "GDIERROR_EXE_RE_PROC_UNA"},
    {-32737, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-19, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-20, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-25, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-26, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-27, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-43, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-44, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-50, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-51, 2, 3, 4, -1, "GDIERROR_EXE_RE_CAP_UNA"},
    {-32736, 2, 3, 5, -1, "GDIERROR_EXE_RE_CONF_ERR1"},
    {-32735, 2, 3, 6, -1, "GDIERROR_EXE_RE_CONF_ERR2"},
    {-32734, 2, 3, 7, -1, "GDIERROR_EXE_RE_APPVD_EXIST"},
    {-32733, 2, 5, 0, -1, "GDIERROR_EXE_EE_OTHER"},
    {-32732, 2, 5, 1, -1, "GDIERROR_EXE_EE_TIMEOUT"},
    {-40, 2, 5, 1, -1, "GDIERROR_EXE_EE_TIMEOUT"},
    {-32731, 2, 5, 2, -1, "GDIERROR_EXE_EE_DEADLOCK"},
    {-32730, 2, 7, 0, -1, "GDIERROR_EXE_AE_OTHER"},
    {-32729, 2, 7, 1, -1, "GDIERROR_EXE_AE_NO_VDHND"},
    {-32728, 2, 7, 2, -1, "GDIERROR_EXE_AE_NO_FUNCHND"},
    {-32727, 2, 7, 3, -1, "GDIERROR_EXE_AE_NO_FUNCMEM"},
    {-32726, 2, 7, 4, -1, "GDIERROR_EXE_AE_NO_OPID"},
    {-32725, 2, 7, 5, -1, "GDIERROR_EXE_AE_RO_OBJ"},
    {-32724, 2, 7, 6, -1, "GDIERROR_EXE_AE_DOM_ERROR"},
    {-32723, 2, 7, 7, -1, "GDIERROR_EXE_AE_TRANS_ERR"},
    {-32722, 2, 7, 8, -1, "GDIERROR_EXE_AE_HW_ERR"},
    {-5, 2, 7, 8, -1, "GDIERROR_EXE_AE_HW_ERR"},
    {-32721, 2, 9, 0, -1, "GDIERROR_EXE_CE_OTHER"},
    {-32720, 2, 9, 1, -1, "GDIERROR_EXE_CE_FCOMREQ"},
    {-32719, 2, 9, 2, -1, "GDIERROR_EXE_CE_APPVD_CONTROL"},
    {-32718, 2, 10, 0, -1, "GDIERROR_EXE_CA_OTHER"},
    {-32717, 2, 10, 1, -1, "GDIERROR_EXE_CA_JOBID_ERR"},
    {-32716, 2, 10, 2, -1, "GDIERROR_EXE_CA_CANC_NP"},
    {-35, 2, 10, 2, -1, "GDIERROR_EXE_CA_CANC_NP"},
};

class CodeTable : public ::testing::TestWithParam<Expected> {};

TEST_P(CodeTable, FillsRecordAndReturnValue) {
  const Expected& e = GetParam();
  CCommTask task(GDI_Read_Call);
  EXE_ERROR record{};
  // SetError hands back the code it was given, even for adapter codes; the value meant for the
  // caller of the interface is read separately with GetReturnCode.
  int16_t r = task.SetError(e.code, &record);
  EXPECT_EQ(r, e.code) << e.name;
  EXPECT_EQ(record.Qual, e.qual) << e.name;
  EXPECT_EQ(record.Grade, e.grade) << e.name;
  EXPECT_EQ(record.Code, e.codeField) << e.name;
  EXPECT_EQ(task.GetReturnCode(), e.returnValue) << e.name;
  EXPECT_EQ(task.GetCode(), e.code) << e.name;
  if (e.code != 0) {
    // A first success on a fresh task describes nothing; every other code
    // carries its entry's name and explanation.
    EXPECT_EQ(task.GetErrorObject()->GetName(), e.name);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the text begins with the name, whatever explanation follows.
    EXPECT_EQ(task.GetErrorText().rfind(e.name, 0), 0u) << e.name;
  }
  ResetGDIError(&record);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, CodeTable, ::testing::ValuesIn(kTable));

TEST(GDIError, UnknownCodesAreNotDefined) {
  CCommTask task(GDI_Read_Call);
  EXE_ERROR record{};
  // -60 has no row in the table and has to stay without one. Such a code gets Qual 4 and goes into
  // the Code field as it is, so its number is not lost.
  EXPECT_EQ(task.SetError(-60, &record), -60);
  EXPECT_EQ(record.Qual, 4);
  EXPECT_EQ(record.Grade, 0);
  EXPECT_EQ(record.Code, -60);
  EXPECT_EQ(task.GetReturnCode(), -1);
  EXPECT_EQ(task.GetErrorText(), "ERROR_NOT_DEFINED");
}

// A device error class with a warning band and a placeholder text.
class CTestDITError : public CGDIError {
 public:
  // The character passed here encloses the placeholders, as in @1@ for the first string of the
  // text list.
  CTestDITError() : CGDIError('@') {}
  // The device's own codes begin right after -32716, the highest of the standard codes in the
  // table.
  int16_t FirstOwnCode() override { return -32715; }
  int16_t LastOwnCode() override { return -32600; }
  // The bands share their limits: -32600 is also the last own code, and -32500 ends the warnings
  // and starts the infos. The tests use -32700 and -32550, well away from these edges.
  int16_t WarningStart() override { return -32600; }
  int16_t WarningEnd() override { return -32500; }
  int16_t InfoStart() override { return -32500; }
  int16_t InfoEnd() override { return -32400; }
  // Describes a device code by filling the record directly and setting name and text on the
  // object. The -1 is the return value for an error; for a code in the warning band SetError still
  // returns 0.
  int16_t LookupDIT(int16_t code, CCommTask*, EXE_ERROR* record) override {
    record->Qual = 3;
    record->Grade = 1;
    record->Code = code;
    SetName("DIT");
    if (code == -32700)
      SetText("Value @1@ out of @2@ (@x@)");
    else
      SetText("device code");
    return -1;
  }
};

TEST(GDIError, PlaceholdersAreReplacedByTheTextList) {
  CTestDITError error;
  CCommTask task(GDI_Read_Call);
  task.SetErrorObject(&error);
  EXE_ERROR record{};
  record.pText = static_cast<char*>(GetPA().os_allocate(6));
  // The list is a row of terminated strings closed by an empty one: "ab" takes 3 bytes, "c" takes
  // 2 and the end 1, which makes the 6 expected below. The last zero is the literal's own
  // terminator.
  std::memcpy(record.pText, "ab\0c\0", 6);
  ASSERT_EQ(GetGDIErrorTextSize(&record), 6);
  EXPECT_EQ(task.SetError(-32700, &record, GetGDIErrorTextSize(&record)), -32700);
  // The strings replace @1@ and @2@ by position. @x@ has no number between its marks and is left
  // as it stands.
  EXPECT_EQ(error.GetText(), "Value ab out of c (@x@)");
  ResetGDIError(&record);

  // One string: the second placeholder stays.
  CTestDITError other;
  CCommTask task2(GDI_Read_Call);
  task2.SetErrorObject(&other);
  record.pText = static_cast<char*>(GetPA().os_allocate(4));
  // Three bytes for "ab" and one for the end of the list, so there is nothing to put in place of
  // @2@.
  std::memcpy(record.pText, "ab\0", 4);
  task2.SetError(-32700, &record, GetGDIErrorTextSize(&record));
  EXPECT_EQ(other.GetText(), "Value ab out of @2@ (@x@)");
  // The record keeps a copy of the list of the object.
  EXPECT_STREQ(record.pText, "ab");
  ResetGDIError(&record);
  // Detaches the local error objects, so that neither task refers to one of them while the locals
  // are destroyed.
  task.SetErrorObject(nullptr);
  task2.SetErrorObject(nullptr);
}

TEST(GDIError, SuccessKeepsAStoredWarning) {
  CTestDITError error;
  CCommTask task(GDI_Read_Call);
  task.SetErrorObject(&error);
  EXE_ERROR record{};
  EXPECT_EQ(task.SetError(-32550, &record), 0);  // a warning is no error
  EXPECT_TRUE(error.IsWarning(-32550));
  // The success returns 0 but does not replace the warning in the object or the record, so a
  // warning from an early step is still visible after later steps succeed.
  EXPECT_EQ(task.SetError(0, &record), 0);
  EXPECT_EQ(error.GetCode(), -32550);
  EXPECT_EQ(record.Code, -32550);
  // After an error a success overwrites it.
  EXPECT_EQ(task.SetError(-32727, &record), -32727);
  EXPECT_EQ(task.SetError(0, &record), 0);
  EXPECT_EQ(error.GetCode(), 0);
  EXPECT_EQ(record.Qual, 0);
  EXPECT_EQ(record.Grade, 0);
  EXPECT_EQ(record.Code, 0);
  EXPECT_EQ(task.GetReturnCode(), 0);
  ResetGDIError(&record);
  task.SetErrorObject(nullptr);
}

TEST(GDIError, DropErrorKeepsWarningsAndClearsErrors) {
  CTestDITError error;
  CCommTask task(GDI_Read_Call);
  task.SetErrorObject(&error);
  EXE_ERROR record{};
  task.SetError(-32722, &record);
  // -32722 lies in the standard range, so it counts as a standard error even though a device error
  // object is attached.
  EXPECT_TRUE(task.HasStandardError());
  task.DropError(&record);
  EXPECT_EQ(task.GetReturnCode(), 0);
  EXPECT_EQ(record.Qual, 0);
  task.SetError(-32550, &record);
  // The same call that cleared the error above leaves the warning in place.
  task.DropError(&record);
  EXPECT_TRUE(task.HasCode(-32550));
  task.SetErrorObject(nullptr);
}

TEST(GDIError, TextSizeOfRecords) {
  EXE_ERROR record{};
  EXPECT_EQ(GetGDIErrorTextSize(nullptr), 0);
  EXPECT_EQ(GetGDIErrorTextSize(&record), 0);
  // The literal holds two zero bytes, which is a list without strings. Its size is 0 and not 1,
  // although the closing byte is counted as soon as there is a string.
  char empty[] = "\0";
  record.pText = empty;
  EXPECT_EQ(GetGDIErrorTextSize(&record), 0);
}

TEST(GDIError, WritesErrorLinesExceptForCallbackTasks) {
  // Declared outside the inner block, so the directory is still there when the lines are read,
  // after the channel and the tasks have ended.
  ScopedLogDir dir;
  {
    ScopedDebugChannel channel("ErrorLines");
    EXE_ERROR record{};
    CCommTask task(GDI_Write_Call);
    task.SetError(-32727, &record);
    task.SetError(1, &record);
    // The third SetError uses a callback's task and must not write a line, which is why only two
    // lines are expected.
    CCommTask accept(GDI_Accept_Call);
    accept.SetError(-32727, &record);
  }
  std::vector<std::string> lines = dir.ReadLines("ErrorLines");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "GDI_Write()  GDI-ERROR (-32727)  Return:-1  Qual:2  Grade:7  Code:3  => "
            "'GDIERROR_EXE_AE_NO_FUNCMEM: Communication Object is not instantiated or valid in the specified "
            "function.'");
  // A code that is no error is written too, with the record fields back at 0 after the error
  // before it.
  EXPECT_EQ(lines[1],
            "GDI_Write()  GDI-ERROR (1)  Return:1  Qual:0  Grade:0  Code:0  => 'GDIERROR_ASYNC_OK'");
}

TEST(GDIError, AssignCopiesTheResult) {
  CCommTask a(GDI_Read_Call), b(GDI_Read_Call);
  EXE_ERROR record{};
  a.SetError(-32739, &record);
  // No code was ever set on b, so the values checked below can only come from a.
  ASSERT_EQ(b.GetErrorObject()->Assign(*a.GetErrorObject()), 0);
  EXPECT_EQ(b.GetErrorObject()->GetCode(), -32739);
  EXPECT_EQ(b.GetErrorObject()->GetReturnCode(), -1);
}

TEST(GDIError, DeletedErrorObjectLeavesTasksWithACopy) {
  CCommTask task(GDI_Read_Call);
  EXE_ERROR record{};
  {
    // The object is destroyed while the task still uses it, and deliberately not detached first.
    // Its destruction has to move the task to its own error object with the result copied;
    // otherwise the calls after the block would reach a dead object.
    CTestDITError error;
    task.SetErrorObject(&error);
    task.SetError(-32729, &record);
  }
  EXPECT_TRUE(task.UsesOwnErrorObject());
  EXPECT_EQ(task.GetCode(), -32729);
  EXPECT_EQ(task.GetReturnCode(), -1);
}

}  // namespace
