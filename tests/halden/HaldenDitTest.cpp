// The Halden error table: the error object's lookups and bounds, the DIT
// file made from the same table as the coordinator's DIT reader reads it,
// and the translation of firmware status words.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DITError.h"
#include "HaldenDITTable.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "EnvVarScope.h"
#include "GdiLog.h"
#include "Halden_ProtDef.h"
#include "TestFiles.h"

namespace {

// Follows an error code through the shared table in three directions. The error object turns a
// code into a classification, a text and a result; the generated DIT file must lead from that
// classification back to the same text; and firmware status words must map to codes the table
// describes as errors. Lookup carries what the error object leaves behind for one code, so the
// tests can compare it with expected values, with the parsed file or with the firmware table.
struct Lookup {
  int16_t result;
  EXE_ERROR record{};
  std::string text;
};

// Uses a fresh error object for each code, so a text set by an earlier lookup can't pass for the
// answer to this one.
Lookup Look(int16_t code) {
  CDITError error(nullptr, '@');
  Lookup l;
  l.result = error.LookupDIT(code, nullptr, &l.record);
  l.text = error.GetText();
  return l;
}

// A described code yields its classification: -32533 gives qualifier 4, grade 5200, number 10 and
// result -1, while -32454 has qualifier 0 and therefore returns 0. A code without an entry,
// whether a gap such as -32512 or outside the range such as 100, gets qualifier 4, grade 0 and the
// code itself as its number.
TEST(HaldenDit, LookupDIT) {
  struct TCase {
    int16_t code;
    int16_t qual, grade, number;
    int16_t result;
    const char* text;
  } cases[] = {
      {-32533, 4, 5200, 10, -1, "MEASMODE   Der Kanal @1@ kann im aktuellen Messmodus nicht verwendet werden."},
      {-32454, 0, 1, 0, 0, "CLOCKRATE   Abtastrate @1@ auf Kanal @2@ nicht möglich, stattdessen wird @3@ verwendet."},
      {-32512, 4, 0, -32512, -1, "ERROR_NOT_DEFINED"},
      {-32455, 4, 0, -32455, -1, "ERROR_NOT_DEFINED"},
      {-32449, 4, 0, -32449, -1, "ERROR_NOT_DEFINED"},
      {100, 4, 0, 100, -1, "ERROR_NOT_DEFINED"},
      {-32717, 4, 0, -32717, -1, "ERROR_NOT_DEFINED"},
      {-32460, 4, 9000, 2, -1, "Reservierter CallBack Fehler der Steuerung"},
      {-32544, 4, 5100, 266, -1, "SELFTEST   Firmware : Der Selftest lieferte den Fehler : @1@."},
      {-32716, 4, 5000, 0, -1, "STATE   Die Operation @1@ kann im Zustand @2@ nicht aufgerufen werden."},
      {-32710, 4, 5100, 99, -1, "UNKNOWN   Firmware : Unbekannter Fehler."},
      {-32545, 4, 5100, 264, -1, "CALIBRATE"},
      {-32513, 4, 5200, 309, -1, "DEVSETUP_TEMP"},
      {-32511, 4, 5200, 311, -1, "DEVSETUP_PRESS1"},
      {-32463, 4, 5200, 359, -1, "NOCUR"},
      {-32456, 4, 9000, 6, -1, "CS_ECB_NOTSUP"},
      {-32448, 0, 2, 0, 0, "CALIB_INPUT   Bitte legen Sie an (den) Buchse(n) @1@ ein Kalibriernormal mit dem Wert @2@ an."},
      {-32444, 0, 2, 402, 0, "SZ_CLOSE   Die Stromzange wurde geschlossen."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    const Lookup l = Look(c.code);
    EXPECT_EQ(l.result, c.result);
    EXPECT_EQ(l.record.Qual, c.qual);
    EXPECT_EQ(l.record.Grade, c.grade);
    EXPECT_EQ(l.record.Code, c.number);
    EXPECT_EQ(l.text, c.text);
  }
  // Without a record only the text changes.
  CDITError error(nullptr, '@');
  EXPECT_EQ(error.LookupDIT(-32709, nullptr, nullptr), -1);
  EXPECT_EQ(error.GetText().rfind("BUSY   Zelib", 0), 0u);
}

// From -32716 to -32444 there are 273 codes; less the three gaps that leaves the 270 entries
// asserted first.
TEST(HaldenDit, TheTableHoldsEveryCodeOfItsRangesButThree) {
  ASSERT_EQ(kHaldenDITTableSize, 270u);
  std::set<int16_t> codes;
  for (size_t i = 0; i < kHaldenDITTableSize; ++i) {
    const DITEntry& e = kHaldenDITTable[i];
    // Strictly ascending order also rules out duplicate codes.
    if (i > 0) {
      EXPECT_LT(kHaldenDITTable[i - 1].code, e.code);
    }
    // Qualifier 0 must coincide with the codes above -32455, the warnings and messages, so the
    // sign of the result agrees with the bounds.
    EXPECT_EQ(e.qualifier == 0, e.code > -32455) << e.code;
    codes.insert(e.code);
  }
  for (int code = -32716; code <= -32444; ++code) {
    const bool gap = code == -32512 || code == -32455 || code == -32449;
    EXPECT_EQ(codes.count(static_cast<int16_t>(code)) == 0, gap) << code;
  }
}

// The bounds lie just outside the codes they enclose: -32717 is one below the first entry and
// -32443 one above the last. Neighbouring ranges share a bound, -32455 and -32449, and these are
// two of the table's gaps.
TEST(HaldenDit, BoundsAndWarnings) {
  CDITError error(nullptr, '@');
  EXPECT_EQ(error.GetErrorLowerBound(), -32717);
  EXPECT_EQ(error.GetErrorUpperBound(), -32455);
  EXPECT_EQ(error.GetWarningLowerBound(), -32455);
  EXPECT_EQ(error.GetWarningUpperBound(), -32449);
  EXPECT_EQ(error.GetMessageLowerBound(), -32449);
  EXPECT_EQ(error.GetMessageUpperBound(), -32443);
  // The bounds from -32455 to -32443 themselves count as no error, although three of these codes
  // have no entry.
  for (int code = -32455; code <= -32443; ++code) EXPECT_FALSE(error.IsError(static_cast<int16_t>(code))) << code;
  // Beyond those ranges every nonzero code tried is an error, positive ones and the bound -32717
  // included.
  for (int16_t code : {-32456, -32717, -32442, -32759, -1, 1}) EXPECT_TRUE(error.IsError(code)) << code;
  EXPECT_FALSE(error.IsError(0));
}

// The DIT file beside the driver gives, for each entry's classification,
// the text the error object sets.
TEST(HaldenDit, TheGeneratedDITFileReadsBackEveryEntry) {
  DITParser::CDITModule module;
  DITParser::CParseStatus* status = module.Parse(HALDEN_DIT_FILE, nullptr, nullptr);
  ASSERT_NE(status, nullptr);
  // Stops here on a parse failure, since the lookups below would only repeat it for each entry.
  ASSERT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText() << " line " << status->GetLineNumber();
  // The places stay as they are when each is filled with its own mark.
  static const char kMarks[] = "@1@\0@2@\0@3@\0";
  for (size_t i = 0; i < kHaldenDITTableSize; ++i) {
    const int16_t code = kHaldenDITTable[i].code;
    const Lookup l = Look(code);
    char buffer[2048];
    // Reset for each entry, so that an earlier hit can't hide a miss.
    uint8_t found = 0;
    // The file is searched by classification and result, not by the driver's code. The marks are
    // passed as consecutive null-terminated strings, and the literal's own terminator adds an
    // empty one at the end.
    const char* text = module.GetText(l.record.Qual, l.record.Grade, l.record.Code, l.result, kMarks, buffer,
                                      sizeof(buffer), &found);
    EXPECT_EQ(found, 1) << code;
    EXPECT_EQ(std::string(text), l.text) << code;
  }
}

// Gives each test a log directory of its own. The members are constructed before SetUp, so
// GDI_LOG_DIR is already set when the channel is closed there; closing it again in TearDown comes
// before the directory goes.
class HaldenFirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override { CGdiLog::getLogger(HLOG_DEVIC)->close(); }
  void TearDown() override { CGdiLog::getLogger(HLOG_DEVIC)->close(); }
  // The texts of the ERROR lines written since the channel opened.
  std::vector<std::string> Errors() const {
    std::vector<std::string> texts;
    for (const std::string& line : gditest::ReadLines(m_Dir.File("DD_Halden_RO11.log"))) {
      // The prefix takes 23 characters and further fields follow, so the text is taken after the
      // first separator at or beyond column 50. If there were none, npos + 3 would wrap to 2 and
      // nearly the whole line would come back, failing the comparison.
      if (line.rfind(" : [DEVIC] : [ERROR] : ", 0) == 0) texts.push_back(line.substr(line.find(" : ", 50) + 3));
    }
    return texts;
  }

  // Declared before the variable's scope, which needs its path and ends before the directory does.
  gditest::CTempDir m_Dir{"gdi_halden_fw_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
};

// Several status words may share a code, as 091Ch and 0922h do with -32531. Status 0 is logged as
// well, and words shown with a question mark become -32710.
TEST_F(HaldenFirmwareTest, StatusWordsBecomeCodesWithOneLineEach) {
  struct TCase {
    uint16_t status;
    int16_t code;
    const char* line;
  } cases[] = {
      {0x0211, -32694, "firmware error=0211h (DEV_ST1_ERR_WDTRESET) -> DIT error=-32694 (DEVERR_WDTRESET)"},
      {0x0000, 0, "firmware error=0000h (DEV_ST1_ERR_NOERROR) -> DIT error=0 (GDIERROR_OK)"},
      {0x091C, -32531, "firmware error=091Ch (DEV_ST1_ERR_INVALIDCUR) -> DIT error=-32531 (DITERROR_CHANNEL_RANGE)"},
      {0x0922, -32531, "firmware error=0922h (DEV_ST1_ERR_INVALIDPRESS) -> DIT error=-32531 (DITERROR_CHANNEL_RANGE)"},
      {0x0805, -32697, "firmware error=0805h (DEV_ST1_ERR_LCALDC) -> DIT error=-32697"},
      {0x1017, -32597, "firmware error=1017h (DEV_ST1_ERR_GLOB_PAR_17 -> DIT error=-32597 (DEVERR_GLOB_PAR_17)"},
      {0x1018, -32596, "firmware error=1018h (DEV_ST1_ERR_GLOB_PAR_18_23) -> DIT error=-32596 (DEVERR_GLOB_PAR_18)"},
      {0x1044, -32575, "firmware error=1044h (DEV_ST1_ERR_SPEC_PAR_21_26) -> DIT error=-32575 (DEVERR_SPEC_PAR_21)"},
      {0x2000, -32624, "firmware error=2000h (DEV_ST1_ERR_GENERAL) -> DIT error=-32624 (DEVERR_GENERAL)"},
      {0x100A, -32710, "firmware error=100Ah (?] -> DIT error=-32710 (DEVERR_UNKNOWN)"},
      {0x0803, -32710, "firmware error=0803h (?] -> DIT error=-32710 (DEVERR_UNKNOWN)"},
      {0x0513, -32710, "firmware error=0513h (?] -> DIT error=-32710 (DEVERR_UNKNOWN)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(mapFirmwareError(c.status), c.code) << std::hex << c.status;
  const std::vector<std::string> lines = Errors();
  // Must hold before the loop, which indexes the cases by log line.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].line);
}

TEST(HaldenFirmware, EveryEntryIsAnErrorOfTheTable) {
  ASSERT_EQ(kHaldenFirmwareErrorCount, 165u);
  for (size_t i = 0; i < kHaldenFirmwareErrorCount; ++i) {
    const HaldenFirmwareError& e = kHaldenFirmwareErrors[i];
    if (i > 0) {
      EXPECT_LT(kHaldenFirmwareErrors[i - 1].status, e.status);
    }
    // Status 0 means success and has no entry in the error table, so it is checked apart.
    if (e.status == 0) {
      EXPECT_EQ(e.code, 0);
      continue;
    }
    const Lookup l = Look(e.code);
    // Qualifier 4 alone proves little, because an undefined code gets it too; the text check below
    // tells the two apart.
    EXPECT_EQ(l.record.Qual, 4) << std::hex << e.status;
    EXPECT_NE(l.text, "ERROR_NOT_DEFINED") << std::hex << e.status;
  }
}

}  // namespace
