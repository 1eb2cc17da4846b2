// The protocol and parameter traces of the instrument layer, written into a
// private log folder and read back: numbered block lines, the folding of
// repeated "isky" events, the dumps of tables and results, the names of
// enumeration values, and silence at the loggers' own thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EnvVarScope.h"
#include "GdiLog.h"
#include "TestFiles.h"
#include "zeb_multi.h"
#include "zeb_util.h"
#include "zeb_zeco.h"

namespace haldentest {
namespace {

// Checks the traces by writing them through the real loggers and comparing the text that reaches
// the files. Each test starts with the loggers closed, the tracer's counters reset and both trace
// channels at threshold 2. Most tests then call Raise to open the channels, feed hand-made blocks,
// tables or results to the trace functions, and read the file back through Proto or Param. Those
// two strip the logger's prefix, so expectations hold the bare text. Raise has to come before the
// traced calls, since what a closed channel drops is not written later.
class HaldenTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    // Line numbers are kept outside the fixture. Tests that expect the first entry to be number 1
    // depend on this reset.
    ZEbTraceResetForTest();
  }
  void TearDown() override {
    // Runs while m_LogDir and m_LogSetting still exist, so the log files are closed before the
    // fixture's members are destroyed.
    Reset();
    ZEbTraceResetForTest();
  }
  static void Reset() {
    for (int32_t module : {HLOG_GENER, HLOG_ZEB_P, HLOG_DEV_P}) CGdiLog::getLogger(module)->close();
    CGdiLog::getLogger(HLOG_ZEB_P)->setThreshold(2);
    CGdiLog::getLogger(HLOG_DEV_P)->setThreshold(2);
  }
  static void Raise() {
    CGdiLog::getLogger(HLOG_ZEB_P)->setThreshold(3);
    CGdiLog::getLogger(HLOG_DEV_P)->setThreshold(3);
  }
  // The texts of a channel's trace lines (" : [DEV_P] : [INFO ] : " and
  // the 30-column position in front).
  std::vector<std::string> Texts(const char* channel, const char* tag) const {
    std::vector<std::string> texts;
    for (const std::string& line : gditest::ReadLines(m_LogDir.File(std::string(channel) + ".log"))) {
      // The seven-character tag sits at offset 3 and the text starts at column 56. The length test
      // comes first because substr throws when its start lies beyond the end; a line of exactly 56
      // characters gives an empty text.
      if (line.size() >= 56 && line.compare(3, 7, tag) == 0) texts.push_back(line.substr(56));
    }
    return texts;
  }
  std::vector<std::string> Proto() const { return Texts("DD_Halden_RO11_DEVPARAM", "[DEV_P]"); }
  std::vector<std::string> Param() const { return Texts("DD_Halden_RO11_ZEBPARAM", "[ZEB_P]"); }
  // Counts lines, not occurrences: a line that holds the part several times adds one.
  static size_t CountIf(const std::vector<std::string>& texts, const std::string& part) {
    return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.find(part) != std::string::npos;
    }));
  }

  gditest::CTempDir m_LogDir{"gdi_halden_trace_"};
  // Must stay below m_LogDir, whose path it takes: members are built in the order of their
  // declaration. Both exist before SetUp runs.
  gditest::CEnvVarScope m_LogSetting{"GDI_LOG_DIR", m_LogDir.Path().c_str()};
};

TEST_F(HaldenTraceTest, BlocksAndEventsAreListedWithNumberedLines) {
  Raise();
  // Word 0 is the number of words that follow, here the code 0x0021 and one parameter.
  const uint16_t order[] = {2, 0x0021, 0x000F};
  ZEbTraceBlock(1, order);
  // Type 2 is a response. It has no code column, and its length word 2 does not limit the dump:
  // all five words after it are expected.
  const uint16_t response[] = {2, 0x8000, 0x0000, 0, 0, 8};
  ZEbTraceBlock(2, response);
  std::vector<uint16_t> longOrder(24, 0x1111);
  // 23 words follow, printed as hexadecimal 0017: the code and 22 parameters.
  longOrder[0] = 23;
  longOrder[1] = 0x0040;
  ZEbTraceBlock(1, longOrder.data());
  ZEbTraceBlock(0xF001, nullptr);
  ZEbTraceBlock(0x1234, nullptr);

  const std::vector<std::string> texts = Proto();
  const std::vector<std::string> expected = {
      "------------------------------------------------------------------",
      "Num    Len  Cod  Par1 Par2 Par3 Par4 Par5 Par6 Par7 Par8 Par9 Pa10",
      "1      0002 0021 ",
      "2                000f ",
      "------------------------------------------------------------------",
      "Num    Len  Cod  Par1 Par2 Par3 Par4 Par5 Par6 Par7 Par8 Par9 Pa10",
      "3      0002      ",
      "4                8000 0000 0000 0000 0008 ",
  };
  // Stops the test before the iterators below could run past the end of a short log.
  ASSERT_GE(texts.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 8), expected);
  // 22 parameter words: lines of ten, ten and two.
  EXPECT_EQ(CountIf(texts, "5      0017 0040 "), 1u);
  // The full lines are numbers 6 and 7. The last two words make number 8, which is too short to
  // match this text.
  EXPECT_EQ(CountIf(texts, "1111 1111 1111 1111 1111 1111 1111 1111 1111 1111 "), 2u);
  EXPECT_EQ(CountIf(texts, "8                1111 1111 "), 1u);
  EXPECT_EQ(CountIf(texts, "9           open "), 1u);
  // An unknown type writes its separator only.
  EXPECT_EQ(CountIf(texts, "-------"), 5u);
  // The heading is the last text, so the unknown type got no numbered line.
  EXPECT_EQ(texts.back(), "Num    Len  Cod  Par1 Par2 Par3 Par4 Par5 Par6 Par7 Par8 Par9 Pa10");
}

TEST_F(HaldenTraceTest, RepeatedIskyEventsFoldIntoOneNumberedLinePerFifty) {
  Raise();
  for (int i = 0; i < 25; ++i) ZEbTraceBlock(0xF006, nullptr);
  std::vector<std::string> texts = Proto();
  EXPECT_EQ(CountIf(texts, "isky"), 1u);
  // Each event adds a line with a single dot; only the numbered line is shared.
  EXPECT_EQ(static_cast<size_t>(std::count(texts.begin(), texts.end(), ".")), 25u);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "1           isky ");
  // 26 more events make 51. The first fifty fill indexes 0 to 50, one numbered line and fifty
  // dots, so the 51st opens number 2 at index 51.
  for (int i = 25; i < 51; ++i) ZEbTraceBlock(0xF006, nullptr);
  texts = Proto();
  EXPECT_EQ(CountIf(texts, "isky"), 2u);
  ASSERT_GT(texts.size(), 51u);
  EXPECT_EQ(texts[51], "2           isky ");
  // Another block between restarts the count.
  const uint16_t order[] = {1, 0x0031};
  ZEbTraceBlock(1, order);
  ZEbTraceBlock(0xF006, nullptr);
  texts = Proto();
  EXPECT_EQ(CountIf(texts, "isky"), 3u);
  // The order took number 3. The new event wrote its numbered line and then its dot, which puts
  // the numbered line second from the end.
  EXPECT_EQ(texts[texts.size() - 2], "4           isky ");
}

TEST_F(HaldenTraceTest, DumpsOfTablesAndResults) {
  Raise();
  ZEB_DMM_RESULT dmmResult{0x4000, 0, ZEB_R_20_V, 1.5, 0};
  ZEB_DMM dmm{};
  dmm.signal = {ZEB_VOLTAGE, ZEB_URD, ZEB_R_AUTO, ZEB_DC, ZEB_NONE, ZEB_CHN1};
  dmm.mode.meaMode = ZEB_MODE_TRACKING;
  dmm.result = &dmmResult;
  // Selector 1 dumps the table, 2 the result buffer.
  ZEbDumpDMM(&dmm, 1);
  ZEbDumpDMM(&dmm, 2);
  std::vector<uint16_t> curve(12);
  // The dump shows the samples in decimal without the 0x0400 bit: 0x0401 appears as 0001 and
  // 0x040A as 0010.
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<uint16_t>(0x0400 | (i + 1));
  // curve2 stays null and nVal2 zero, which the dump shows as dashes.
  ZEB_SCOPE_RESULT scopeResult{};
  scopeResult.nVal1 = 12;
  scopeResult.curve1 = curve.data();
  ZEB_SCOPE scope{};
  scope.result = &scopeResult;
  ZEB_MULTI second{ZEB_MULTI_SCOPE, &scope, nullptr};
  ZEB_MULTI first{ZEB_MULTI_DMM, &dmm, &second};
  // Walks the list: besides the list's own table it dumps the result of each entry, here the
  // multimeter and the scope.
  ZEbDumpMULTI(&first, 2);
  const ZEB_CALI cali{ZEB_CAL_CUR, 3};
  ZEbDumpCALI(&cali);

  const std::vector<std::string> texts = Param();
  // The multimeter's result is dumped twice: alone and in the multi.
  const struct {
    const char* line;
    size_t count;
  } lines[] = {
      {"*****Geraetetafel ZEB_DMM*****************************************", 1},
      {"signal:range:           99, ZEB_R_AUTO", 1},
      {"signal:channel:          1, ZEB_CHN1", 1},
      {"mode:noCal:        \t   0", 1},
      {"mode:meaMode:           16, ZEB_MODE_TRACKING", 1},
      {"event:level:          0.000000", 1},
      {"*****Ergebnisbuffer ZEB_DMM***************************************", 2},
      {"status0:         0x4000", 2},
      {"range:           7, ZEB_R_20_V", 2},
      {"value1:          1.500000", 2},
      {"*****Geraetetafel ZEB_MULTI***************************************", 1},
      {"*****Ergebnisbuffer ZEB_SCOPE*************************************", 1},
      {"meaRange1:       0, ZEB_NONE", 1},
      {"curve1[  0- 10]: 0001 0002 0003 0004 0005 0006 0007 0008 0009 0010 ", 1},
      {"curve1[  1- 11]: 0002 0003 0004 0005 0006 0007 0008 0009 0010 0011 ", 1},
      {"curve2[  0-  0]: ----", 1},
      {"calMode:                 7, ZEB_CAL_CUR", 1},
      {"******************************************************************", 6},
  };
  for (const auto& l : lines) EXPECT_EQ(CountIf(texts, l.line), l.count) << l.line;
}

TEST_F(HaldenTraceTest, EnumerationNames) {
  EXPECT_STREQ(ZEbEnumName(2, 99), "ZEB_R_AUTO");
  // A value without a name is given as a number, right-aligned to four columns after the space. A
  // longer one, such as -12345 below, is printed in full.
  EXPECT_STREQ(ZEbEnumName(2, 5), "unknown:    5");
  EXPECT_STREQ(ZEbEnumName(3, 44), "ZEB_KV");
  EXPECT_STREQ(ZEbEnumName(7, 47), "ZEB_S_AUTO");
  EXPECT_STREQ(ZEbEnumName(20, 35), "ZEB_CAL_CUR4_SCOPE");
  EXPECT_STREQ(ZEbEnumName(30, 6), "ZEB_POWER_RESET");
  EXPECT_STREQ(ZEbEnumName(9, 1), "unknown:    1");
  EXPECT_STREQ(ZEbEnumName(1, -12345), "unknown: -12345");
}

// Raise is left out on purpose: both channels stay at 2, and neither blocks, dumps nor single
// lines may appear.
TEST_F(HaldenTraceTest, NothingIsWrittenAtTheLoggersThresholds) {
  const uint16_t order[] = {2, 0x0021, 0x000F};
  ZEbTraceBlock(1, order);
  ZEbTraceProto("line");
  ZEB_CALI cali{ZEB_CAL_ZECO, 0};
  ZEbDumpCALI(&cali);
  ZEbTraceParam("line");
  EXPECT_TRUE(Proto().empty());
  EXPECT_TRUE(Param().empty());
}

TEST_F(HaldenTraceTest, AChannelAtLevelZeroStaysSilentForDumps) {
  CGdiLog::getLogger(HLOG_ZEB_P)->setThreshold(0);
  ZEB_CALI cali{ZEB_CAL_ZECO, 0};
  // This first dump meets the channel at level 0 and fixes the silence. The same dump after Raise
  // still writes nothing, while the single line does.
  ZEbDumpCALI(&cali);
  Raise();
  ZEbDumpCALI(&cali);
  ZEbTraceParam("single lines still go by the level");
  EXPECT_EQ(Param(), (std::vector<std::string>{"single lines still go by the level"}));
  // The protocol channel was never at 0.
  const uint16_t order[] = {1, 0x0031};
  ZEbTraceBlock(1, order);
  EXPECT_EQ(CountIf(Proto(), "0001 0031"), 1u);
}

}  // namespace
}  // namespace haldentest
