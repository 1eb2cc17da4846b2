// The Morvik code table through the driver's error class, and the DIT file
// written from it read back by the coordinator's DIT reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "DCDObject.h"
#include "DITError.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "GDIError.h"
#include "MorvikDITTable.h"

namespace {

// One code with the numbers and text expected for it. A text that ends in a blank is only the
// start of the stored one, so the sentence behind the key can change without touching the row.
struct LookupCase {
  int16_t code;
  int16_t qualifier, grade, codeInGrade, returnValue;
  const char* text;  // the whole stored text, or its key and a blank
};

// The rows without an entry show the fallback: qualifier 4, grade 0, return value -1 and the code
// itself as the code in grade, so 5 comes back as 4, 0, 5, -1.
const LookupCase kLookups[] = {
    {-32716, 4, 5000, 0, -1, "STATE Die Operation @1@ kann im Zustand @2@ nicht aufgerufen werden."},
    {-32512, 4, 5100, 4005, -1, "FIRMWARE_NOT_RUN "},
    {-32493, 4, 5200, 17, -1, "DATA_LOST "},
    {-32481, 0, 1, 0, 0, "CLOCKRATE "},
    {-32456, 0, 2, 399, 0, "CALIB_SZ_STEP "},
    {-32715, 4, 5100, 0, -1, "INSTANCE_COUNT "},
    {-32710, 4, 5100, 99, -1, "FORMAT_RECV Es wurde fehlerhaftes Packet empfangen.@1@"},
    {-32621, 4, 5100, 1740, -1, "SCOPE_SCOPEINPUT_CHANGES_TRIGGERSETTINGS "},
    {-32510, 4, 5200, 0, -1, "NODEV "},
    {-32487, 4, 9000, 2, -1, "Reservierter CallBack Fehler der Steuerung"},
    {-32483, 4, 9000, 6, -1, "CS_ECB_NOTSUP   Das Communication Object"},
    {-32459, 0, 1, 23, 0, "SERVICE_PS_COMMUNICATION "},
    {-32457, 0, 2, 0, 0, "CALIB_INPUT "},
    {-32453, 0, 2, 402, 0, "SZ_CLOSE Die Stromzange wurde geschlossen."},
    // Without an entry: the two boundaries, codes around the table, success.
    {-32482, 4, 0, -32482, -1, "ERROR_NOT_DEFINED"},
    {-32458, 4, 0, -32458, -1, "ERROR_NOT_DEFINED"},
    {5, 4, 0, 5, -1, "ERROR_NOT_DEFINED"},
    {-32717, 4, 0, -32717, -1, "ERROR_NOT_DEFINED"},
    {-32452, 4, 0, -32452, -1, "ERROR_NOT_DEFINED"},
};

// A text shorter than the start compares unequal, because compare stops at the end of the text
// instead of throwing.
bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(MorvikDITError, LookupAnswersFromTheTable) {
  CDITError error(nullptr, '@');
  for (const LookupCase& c : kLookups) {
    SCOPED_TRACE(c.code);
    EXE_ERROR record{};
    // Values no row expects: -32481 expects qualifier 0 and code 0, which a zeroed record would
    // show even if the lookup wrote nothing.
    record.Qual = record.Grade = record.Code = 77;
    EXPECT_EQ(error.LookupDIT(c.code, nullptr, &record), c.returnValue);
    EXPECT_EQ(record.Qual, c.qualifier);
    EXPECT_EQ(record.Grade, c.grade);
    EXPECT_EQ(record.Code, c.codeInGrade);
    EXPECT_EQ(record.pText, nullptr);
    const std::string text = error.GetText();
    // The row for -32483 also holds only a beginning but does not end in a blank, so it is picked
    // by its code.
    if (c.text[std::strlen(c.text) - 1] == ' ' || c.code == -32483) {
      EXPECT_TRUE(StartsWith(text, c.text)) << text;
      // More than five characters must follow the beginning, so a key stored without its sentence
      // fails.
      EXPECT_GT(text.size(), std::strlen(c.text) + 5) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(MorvikDITError, BoundsAndTheShapeOfTheTable) {
  CDITError error(nullptr, '@');
  // The bounds lie outside their bands, and neighbouring bands share one: errors run from -32716
  // to -32483, warnings from -32481 to -32459, messages from -32457 to -32453.
  EXPECT_EQ(error.GetErrorLowerBound(), -32717);
  EXPECT_EQ(error.GetErrorUpperBound(), -32482);
  EXPECT_EQ(error.GetWarningLowerBound(), -32482);
  EXPECT_EQ(error.GetWarningUpperBound(), -32458);
  EXPECT_EQ(error.GetMessageLowerBound(), -32458);
  EXPECT_EQ(error.GetMessageUpperBound(), -32452);

  const DITTable& table = GetMorvikDITTable();
  // From -32716 to -32453 there are 264 codes; without the two boundaries, 262 remain.
  EXPECT_EQ(table.count, 262u);
  for (int code = -32716; code <= -32453; ++code) {
    SCOPED_TRACE(code);
    const DITEntry* entry = FindDITEntry(table, static_cast<int16_t>(code));
    if (code == -32482 || code == -32458) {
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    // Ends the test here, since the checks below read through the pointer.
    ASSERT_NE(entry, nullptr);
    // Errors, warnings and messages lie in their bands, each with its
    // qualifier, grade and return value.
    if (code < -32482) {
      EXPECT_EQ(entry->qualifier, 4);
      EXPECT_EQ(entry->returnValue, -1);
      EXPECT_TRUE(entry->grade == 5000 || entry->grade == 5100 || entry->grade == 5200 || entry->grade == 9000);
    } else {
      EXPECT_EQ(entry->qualifier, 0);
      EXPECT_EQ(entry->returnValue, 0);
      EXPECT_EQ(entry->grade, code < -32458 ? 1 : 2);
    }
    // Key, blank(s), a sentence; the one reserved callback code has no key.
    const std::string text = entry->text;
    if (code != -32487) {
      const size_t blank = text.find(' ');
      ASSERT_NE(blank, std::string::npos);
      for (size_t i = 0; i < blank; ++i) {
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text[i])) || std::isdigit(text[i]) || text[i] == '_')
            << text;
      }
      // Both searches meet only if the first blank starts a run of three. In "CS_ECB_NOTSUP   Das"
      // both give 13, and this must hold for grade 9000 and for no other grade.
      EXPECT_EQ(text.find("   ") == blank, entry->grade == 9000) << text;
    }
    EXPECT_EQ(text.find('\''), std::string::npos) << text;
  }
  // Codes in grade rise with the codes inside each grade.
  for (size_t i = 1; i < table.count; ++i) {
    const DITEntry& a = table.entries[i - 1];
    const DITEntry& b = table.entries[i];
    // Only neighbours of one grade are compared, since numbering starts afresh with another grade:
    // -32512 is 4005 in grade 5100, -32510 is 0 in grade 5200.
    if (a.grade == b.grade) {
      EXPECT_LT(a.codeInGrade, b.codeInGrade) << b.code;
    }
  }
}

// A concrete object on which the tests can call the base class's IsError and SetErrorText; its own
// step does nothing.
class CTestObject : public CDCDObject {
 public:
  CTestObject() : CDCDObject(nullptr, "Object", DCD_ATTRIBUTE, 2, 5000u, 5200u, 3u, false, false) {}
  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
};

TEST(MorvikDITError, ErrorsWarningsAndMessagesThroughTheSkeleton) {
  CDITError error(nullptr, '@');
  CTestObject object;
  // The object is given the address of the error table, which is declared first and so is
  // destroyed after it.
  object.SetErrorObject(&error);
  for (int code = -32716; code <= -32483; ++code) {
    EXPECT_TRUE(object.IsError(static_cast<int16_t>(code))) << code;
  }
  // This range includes the boundary -32458, while -32482 is in neither loop.
  for (int code = -32481; code <= -32453; ++code) {
    EXPECT_FALSE(object.IsError(static_cast<int16_t>(code))) << code;
  }
  EXPECT_FALSE(object.IsError(0));
  // Negative codes on either side of the table count as errors too.
  EXPECT_TRUE(object.IsError(-32740));
  EXPECT_TRUE(object.IsError(-32449));
}

// Splits pText, a row of zero-terminated strings closed by an empty one: "a\0b\0\0" gives a and b.
// A null pointer gives an empty list, and an empty piece would end the list early.
std::vector<std::string> TextList(const EXE_ERROR& record) {
  std::vector<std::string> list;
  for (const char* p = record.pText; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) list.emplace_back(p);
  return list;
}

TEST(MorvikDITError, ParameterTextsAreSplitAtTheSeparator) {
  CDITError error(nullptr, '@');
  CTestObject object;
  object.SetErrorObject(&error);
  CCommTask task(GDI_Execute_Call);
  EXE_ERROR record{};
  EXPECT_EQ(object.SetErrorText(-32716, &task, &record, "%s", "'Device::deinit'@'eBasicState'"), -32716);
  EXPECT_EQ(TextList(record), (std::vector<std::string>{"'Device::deinit'", "'eBasicState'"}));
  EXPECT_EQ(record.Qual, 4);
  EXPECT_EQ(record.Grade, 5000);
  EXPECT_EQ(record.Code, 0);
  EXPECT_EQ(task.GetCode(), -32716);

  // A warning is recorded as well, with one piece.
  EXPECT_EQ(object.SetErrorText(-32480, &task, &record, "'%s'", "eActivationState"), -32480);
  // The record still held two pieces from the call before; only the new one may remain.
  EXPECT_EQ(TextList(record), (std::vector<std::string>{"'eActivationState'"}));
  EXPECT_EQ(record.Qual, 0);
  EXPECT_EQ(record.Grade, 1);
  EXPECT_EQ(record.Code, 1);
  ResetGDIError(&record);
}

// Every entry's text comes back from the DIT file written at build time,
// under the numbers the coordinator looks it up by; the parameters given
// are the places themselves, so the text comes back unchanged.
TEST(MorvikDITFile, ReadsBackWithTheTableTextOfEveryEntry) {
  DITParser::CDITModule module;
  DITParser::CParseStatus* status = module.Parse(MORVIK_DIT_FILE, nullptr, nullptr);
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->GetStatusLevel(), 0);
  // Same layout as a record's pText: the literal's own terminating zero adds the empty string that
  // closes the list.
  static const char kPlaces[] = "@1@\0@2@\0@3@\0";
  const DITTable& table = GetMorvikDITTable();
  for (size_t i = 0; i < table.count; ++i) {
    const DITEntry& e = table.entries[i];
    SCOPED_TRACE(e.code);
    char buffer[1024];
    // Cleared for each entry, so a 1 can only come from this call.
    uint8_t found = 0;
    // The code itself is not passed, so these four numbers must single out an entry; two entries
    // sharing them with different texts would fail the comparison.
    const char* text =
        module.GetText(e.qualifier, e.grade, e.codeInGrade, e.returnValue, kPlaces, buffer, sizeof(buffer), &found);
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(text, e.text);
  }
}

}  // namespace
