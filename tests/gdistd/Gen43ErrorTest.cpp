// The 4.3 generation's result codes, error objects and result recording.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "GDIError.h"
#include "PA_API4.h"
#include "TestSupport.h"

namespace {

// Follows a result code from its number to its description, its record and its log line. The first
// tests read the table directly. The recording tests send codes through an object's SetError,
// which describes standard codes from the table and passes others to the bound error object's
// LookupDIT. The record and the task keep the last result between calls, so the order of calls
// within a test matters.
struct CodeRow {
  int16_t value;
  const char* name;
  int16_t qual, grade, code, returnValue;
};

// Every code whose number differs from the current generation, and a few
// that keep theirs: the description is the current generation's, the name
// has no prefix.
const CodeRow kCodes[] = {
    {-32734, "EXE_EE_OTHER", 2, 5, 0, -1},       {-32733, "EXE_EE_TIMEOUT", 2, 5, 1, -1},
    {-32732, "EXE_EE_DEADLOCK", 2, 5, 2, -1},    {-32731, "EXE_AE_OTHER", 2, 7, 0, -1},
    {-32730, "EXE_AE_NO_VDHND", 2, 7, 1, -1},    {-32729, "EXE_AE_NO_FUNCHND", 2, 7, 2, -1},
    {-32728, "EXE_AE_NO_FUNCMEM", 2, 7, 3, -1},  {-32727, "EXE_AE_NO_OPID", 2, 7, 4, -1},
    {-32726, "EXE_AE_RO_OBJ", 2, 7, 5, -1},      {-32725, "EXE_AE_DOM_ERROR", 2, 7, 6, -1},
    {-32724, "EXE_AE_TRANS_ERR", 2, 7, 7, -1},   {-32723, "EXE_AE_HW_ERR", 2, 7, 8, -1},
    {-32722, "EXE_CE_OTHER", 2, 9, 0, -1},       {-32721, "EXE_CE_FCOMREQ", 2, 9, 1, -1},
    {-32720, "EXE_CA_OTHER", 2, 10, 0, -1},      {-32719, "EXE_CA_JOBID_ERR", 2, 10, 1, -1},
    {-32718, "EXE_CA_CANC_NP", 2, 10, 2, -1},
    // Equal in both generations.
    {0, "SYNC_OK", 0, 0, 0, 0},                  {1, "ASYNC_OK", 0, 0, 0, 1},
    {2, "PART_OK", 0, 0, 0, 2},                  {-32766, "CALL_COM_ERR", 0, 0, 0, -1},
    {-32765, "CALL_NOTRUN", 0, 0, 0, -2},        {-32760, "CALL_NOTEXE", 0, 0, 0, -15},
    {-32759, "RUN_CONEC_ERR", 1, 1, 0, -1},      {-32748, "EXE_AP_APP_UNR", 2, 1, 1, -1},
    {-32739, "EXE_RE_MEM_UNA", 2, 3, 1, -1},     {-32737, "EXE_RE_CAP_UNA", 2, 3, 4, -1},
    {-32735, "EXE_RE_CONF_ERR2", 2, 3, 6, -1},
};

// The numbers are written out as literals, so that a shifted constant fails here and does not move
// along with the expectation.
TEST(Gen43Codes, NumbersOfTheGeneration) {
  EXPECT_EQ(GDIERROR_EXE_EE_TIMEOUT, -32733);
  EXPECT_EQ(GDIERROR_EXE_AE_NO_VDHND, -32730);
  EXPECT_EQ(GDIERROR_EXE_AE_DOM_ERROR, -32725);
  EXPECT_EQ(GDIERROR_EXE_CE_FCOMREQ, -32721);
  EXPECT_EQ(GDIERROR_EXE_CA_CANC_NP, -32718);
  EXPECT_EQ(GDIERROR_EXE_RE_CONF_ERR2, -32735);
  EXPECT_EQ(KillFunction_Call, 18);
  EXPECT_EQ(ClearAllObject_Call, 21);
  EXPECT_EQ(IODevice_Call, 24);
  EXPECT_EQ(UnLockConnection_Call, 35);
  EXPECT_STREQ(GetCallKindName(KillFunction_Call), "KillFunction");
  EXPECT_STREQ(GetCallKindName(ClearAllObject_Call), "ClearAllObject");
  // The trailing blank is part of this name, and the comparison includes it.
  EXPECT_STREQ(GetCallKindName(Request_Call), "Request ");
  EXPECT_STREQ(GetCallKindName(UnLockConnection_Call), "UnLockConnection");
}

TEST(Gen43Codes, TableDescribesEachCodeByItsNameAlone) {
  for (const CodeRow& row : kCodes) {
    SCOPED_TRACE(row.name);
    const GDIErrorEntry* e = FindGDIErrorEntry(row.value);
    // Stops this test before a missing entry is dereferenced; the trace above names the row.
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, row.name);
    EXPECT_STREQ(e->text, row.name);
    EXPECT_EQ(e->qual, row.qual);
    EXPECT_EQ(e->grade, row.grade);
    EXPECT_EQ(e->code, row.code);
    EXPECT_EQ(e->returnValue, row.returnValue);
  }
  // The last standard code is -32718: nothing above it belongs to the table.
  EXPECT_EQ(FindGDIErrorEntry(-32717), nullptr);
}

TEST(Gen43Codes, AdapterCodesAreDescribedByTheCodeTheyStandFor) {
  const struct {
    int16_t adapterCode;
    const char* name;
  } kAdapter[] = {{-40, "EXE_EE_TIMEOUT"},  {-41, "EXE_RE_CAP_UNA"},  {-10, "RUN_IOHND_ERR"},
                  {-4, "EXE_RE_MEM_UNA"},   {-91, "EXE_RE_PROC_UNA"}, {-5, "EXE_AE_HW_ERR"},
                  {-35, "EXE_CA_CANC_NP"}};
  for (const auto& a : kAdapter) {
    SCOPED_TRACE(a.adapterCode);
    // The adapter's small negative numbers go through the same lookup as the standard codes: -40
    // finds the entry that -32733 has as well.
    const GDIErrorEntry* e = FindGDIErrorEntry(a.adapterCode);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, a.name);
  }
}

// A device's error class with a warning and message band and DIT texts that
// take two parameters.
class CTestDITError : public CGDIError {
 public:
  // The '@' has two uses: it encloses the parameter numbers in the DIT text, and it separates the
  // parameters in the format given to SetErrorText.
  CTestDITError() : CGDIError(nullptr, '@') {}
  // The three bands follow each other without a gap: errors from -32500 to -32483, warnings from
  // -32482 to -32460, messages from -32459 to -32452.
  int16_t GetErrorLowerBound() override { return -32500; }
  int16_t GetErrorUpperBound() override { return -32483; }
  int16_t GetWarningLowerBound() override { return -32482; }
  int16_t GetWarningUpperBound() override { return -32460; }
  int16_t GetMessageLowerBound() override { return -32459; }
  int16_t GetMessageUpperBound() override { return -32452; }
  int16_t LookupDIT(int16_t code, CCommTask*, EXE_ERROR* record) override {
    if (record) {
      record->Qual = 4;
      record->Grade = 1;
      record->Code = code;
    }
    SetText("Value @1@ outside @2@");
    // This value becomes the task's return code, while SetError still returns the code it was
    // given.
    return -7;
  }
};

// Walks a list of zero-terminated strings that ends with an empty one: "3", "x" and the empty
// string give two entries. A null pointer gives an empty list.
std::vector<std::string> TextList(const EXE_ERROR& record) {
  std::vector<std::string> list;
  for (const char* p = record.pText; p && *p; p += std::strlen(p) + 1) list.emplace_back(p);
  return list;
}

class Gen43Recording : public ::testing::Test {
 protected:
  // The record may own a parameter list, which has to be released after each test.
  ~Gen43Recording() override { ResetGDIError(&m_Record); }
  TestDCDObject m_Object{nullptr, "Object", DCD_ATTRIBUTE, 2, 100u, 200u, 3u, false, false};
  CTestDITError m_DIT;
  CCommTask m_Task{GDI_Read_Call};
  EXE_ERROR m_Record{};
};

TEST_F(Gen43Recording, ParameterTextsFillTheDITTextAndReplaceThePreviousList) {
  m_Object.SetErrorObject(&m_DIT);
  EXPECT_EQ(m_Object.SetErrorText(-32490, &m_Task, &m_Record, "'%s'@'%s'", "12", "0..9"), -32490);
  // In bytes the list is 4 + 1 for '12', 6 + 1 for '0..9' and 1 for the closing empty string,
  // which makes 13.
  EXPECT_EQ(TextList(m_Record), (std::vector<std::string>{"'12'", "'0..9'"}));
  // Both strings and the empty one that ends the list.
  EXPECT_EQ(GetGDIErrorTextSize(&m_Record), 13);
  EXPECT_EQ(m_Record.Qual, 4);
  EXPECT_EQ(m_Record.Code, -32490);
  EXPECT_EQ(m_Task.GetReturnCode(), -7);
  // The first parameter replaces @1@ and the second @2@, with the quotes that the format put
  // around them.
  EXPECT_EQ(m_Task.GetErrorText(), "Value '12' outside '0..9'");

  // A second list replaces the first (the sanitizer build finds a leak).
  EXPECT_EQ(m_Object.SetErrorWithParam(-32491, &m_Task, &m_Record, "%d@%s", 3, "x"), -32491);
  EXPECT_EQ(TextList(m_Record), (std::vector<std::string>{"3", "x"}));
  EXPECT_EQ(m_Task.GetErrorText(), "Value 3 outside x");
}

TEST_F(Gen43Recording, RecordingTheHeldCodeAgainChangesNothing) {
  EXPECT_EQ(m_Object.SetError(GDIERROR_EXE_AE_DOM_ERROR, &m_Task, &m_Record), GDIERROR_EXE_AE_DOM_ERROR);
  EXPECT_EQ(m_Task.GetCode(), GDIERROR_EXE_AE_DOM_ERROR);
  EXPECT_EQ(m_Task.GetErrorText(), "EXE_AE_DOM_ERROR");
  // A marker that a new recording would overwrite. It survives the next call because the record
  // still holds that same code.
  m_Record.Qual = 99;
  EXPECT_EQ(m_Object.SetError(GDIERROR_EXE_AE_DOM_ERROR, &m_Task, &m_Record), GDIERROR_EXE_AE_DOM_ERROR);
  EXPECT_EQ(m_Record.Qual, 99);
  // Without a record nothing is recorded at all.
  EXPECT_EQ(m_Object.SetError(GDIERROR_EXE_RE_MEM_UNA, &m_Task, nullptr), GDIERROR_EXE_RE_MEM_UNA);
  // The call without a record returned its code but left the task with the earlier one.
  EXPECT_EQ(m_Task.GetCode(), GDIERROR_EXE_AE_DOM_ERROR);
  // Another code replaces it, and 0 clears the record.
  EXPECT_EQ(m_Object.SetError(GDIERROR_EXE_RE_MEM_UNA, &m_Task, &m_Record), GDIERROR_EXE_RE_MEM_UNA);
  EXPECT_EQ(m_Record.Grade, 3);
  // Success is recorded as well, so an old failure does not linger in the record or the task.
  EXPECT_EQ(m_Object.SetError(0, &m_Task, &m_Record), 0);
  EXPECT_EQ(m_Record.Qual, 0);
  EXPECT_EQ(m_Record.Code, 0);
  EXPECT_EQ(m_Task.GetReturnCode(), 0);
}

TEST_F(Gen43Recording, CodesOutsideTheTableGoToTheBoundErrorObject) {
  // The standard object describes nothing of its own.
  EXPECT_EQ(m_Object.SetError(-32490, &m_Task, &m_Record), -32490);
  // With no description to be found, the return code falls back to -1, and the record and the text
  // stay empty.
  EXPECT_EQ(m_Task.GetReturnCode(), -1);
  EXPECT_EQ(m_Record.Qual, 0);
  EXPECT_EQ(m_Task.GetErrorText(), "");
  m_Object.SetErrorObject(&m_DIT);
  // Uses -32489 because -32490 is still held, and recording a held code again would change
  // nothing.
  EXPECT_EQ(m_Object.SetError(-32489, &m_Task, &m_Record), -32489);
  EXPECT_EQ(m_Task.GetReturnCode(), -7);
  EXPECT_EQ(m_Record.Qual, 4);
}

// The cases sit on the edges of the bands. With the test's error object bound, -32482 to -32452
// pass, and the neighbours -32483 and -32451 do not. The standard object lets -32717 pass but not
// -32718. Even 1, the code of an accepted asynchronous call, counts as an error for both.
TEST_F(Gen43Recording, OnlyTheErrorObjectsBandPassesAsNoFailure) {
  const struct {
    int16_t code;
    bool stdError;
    bool ditError;
  } kCases[] = {
      {0, false, false},          {-32717, false, true},      {-32718, true, true},
      {-32482, true, false},      {-32470, true, false},      {-32452, true, false},
      {-32483, true, true},       {-32451, true, true},       {1, true, true},
      {GDIERROR_EXE_EE_TIMEOUT, true, true},
  };
  // A second object is used so that m_Object keeps the standard error object for the comparison.
  TestDCDObject ditObject(nullptr, "Dit", DCD_VD, 0, 100u, false, false);
  ditObject.SetErrorObject(&m_DIT);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(m_Object.IsError(c.code), c.stdError);
    EXPECT_EQ(ditObject.IsError(c.code), c.ditError);
  }
}

TEST_F(Gen43Recording, FailuresAreLoggedWithTheDeviceIdentity) {
  ScopedLogDir dir;
  ScopedDebugChannel channel("Gen43Errors");
  m_Object.SetError(GDIERROR_EXE_AE_DOM_ERROR, &m_Task, &m_Record);
  // An asynchronous start is recorded but not logged, which is why two calls leave one line.
  m_Object.SetError(GDIERROR_ASYNC_OK, &m_Task, &m_Record);
  std::vector<std::string> lines = dir.ReadLines("Gen43Errors");
  ASSERT_EQ(lines.size(), 1u);
  // The line starts with the device's identity, and the numbers after it are those of the table
  // row for -32725: return -1, then 2, 7 and 6.
  EXPECT_EQ(lines[0],
            "ID000.SN  GDI-ERROR (-32725)  Return:-1  Qual:2  Grade:7  Code:6  => 'EXE_AE_DOM_ERROR'");
}

}  // namespace
