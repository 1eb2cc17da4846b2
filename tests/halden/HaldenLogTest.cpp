// The Halden driver's loggers, written through the real adapter's debug
// channels into a private log folder and read back from the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EnvVarScope.h"
#include "GdiLog.h"
#include "TestFiles.h"

namespace {

// Channel names double as file names: Lines() reads the file called channel plus ".log". Modules 0
// to 3 share kMain, while 4 and 5 have a channel of their own.
constexpr const char* kMain = "DD_Halden_RO11";
constexpr const char* kZebParam = "DD_Halden_RO11_ZEBPARAM";
constexpr const char* kDevParam = "DD_Halden_RO11_DEVPARAM";

// The position column is filled with blanks on the right to 30 characters; a longer text comes
// back uncut. "zeb_dev.cpp[74]" has 15 characters and so gets 15 blanks.
std::string Padded(const std::string& text) {
  return text.size() >= 30 ? text : text + std::string(30 - text.size(), ' ');
}

// The size test must come first: with a shorter text the subtraction would wrap around and
// compare() would throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The three loggers live for the whole process: each test closes their
// channels, so that the next line opens them in its own folder, and puts
// the thresholds back.
class HaldenLogTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // Runs before the members are destroyed, so the channels are closed while the folder and the
  // variable still exist.
  void TearDown() override { Reset(); }
  static void Reset() {
    // One module per logger is enough: HLOG_GENER stands for the logger that modules 0 to 3 share.
    for (int32_t module : {HLOG_GENER, HLOG_ZEB_P, HLOG_DEV_P}) CGdiLog::getLogger(module)->close();
    // These three values are the defaults that EachModuleHasItsLoggerAndThreshold expects; change
    // them together.
    CGdiLog::getLogger(HLOG_GENER)->setThreshold(5);
    CGdiLog::getLogger(HLOG_ZEB_P)->setThreshold(2);
    CGdiLog::getLogger(HLOG_DEV_P)->setThreshold(2);
  }
  std::vector<std::string> Lines(const char* channel) const {
    return gditest::ReadLines(m_Dir.File(std::string(channel) + ".log"));
  }

  // The order of the two members matters: m_LogDir takes its value from m_Dir, and on destruction
  // the variable is put back before the folder object goes.
  gditest::CTempDir m_Dir{"gdi_halden_log_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
};

// Module numbers outside 0 to 5, here 9 and -1, get the main logger instead of a null pointer.
TEST_F(HaldenLogTest, EachModuleHasItsLoggerAndThreshold) {
  struct TCase {
    int32_t module;
    const char* channel;
    int32_t threshold;
  } cases[] = {{0, kMain, 5}, {1, kMain, 5}, {2, kMain, 5}, {3, kMain, 5},
               {4, kZebParam, 2}, {5, kDevParam, 2}, {9, kMain, 5}, {-1, kMain, 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.module);
    CGdiLog* logger = CGdiLog::getLogger(c.module);
    EXPECT_EQ(logger->getName(), c.channel);
    EXPECT_EQ(logger->getThreshold(), c.threshold);
  }
  // Compares the pointers: modules with the same channel must share one object, or their
  // thresholds and open files would drift apart.
  EXPECT_EQ(CGdiLog::getLogger(1), CGdiLog::getLogger(0));
  EXPECT_NE(CGdiLog::getLogger(4), CGdiLog::getLogger(5));
}

// A line passes when its level is not above its logger's threshold: at 2 a warning is written and
// an info dropped, at 5 trace and data still pass and full does not.
TEST_F(HaldenLogTest, ThresholdsDecideWhatReachesWhichFile) {
  // Dropped lines answer 0 and open nothing.
  EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(4), 4, HLOG_INFO, "zeb_dmm.cpp", 3, "info"), 0);
  for (int32_t module : {0, 3, 4, 5}) {
    EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(module), module, HLOG_FULL, "a.cpp", 1, "full"), 0);
  }
  EXPECT_FALSE(CGdiLog::getLogger(0)->isOpen());
  EXPECT_FALSE(CGdiLog::getLogger(4)->isOpen());

  // A written line answers 0 just as a dropped one does, so the result cannot tell them apart; the
  // files read below do.
  EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(4), 4, HLOG_WARN, "zeb_dmm.cpp", 12, "warn %d", 4), 0);
  EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(5), 5, HLOG_ERROR, "zeb_dev.cpp", 13, "error"), 0);
  EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(2), 2, HLOG_TRACE, "zeb_dev.cpp", 74, "trace"), 0);
  EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(2), 2, HLOG_INFO, "zeb_dev.cpp", 75, "info"), 0);

  // The parameter logs start without the banner.
  EXPECT_EQ(Lines(kZebParam),
            std::vector<std::string>{" : [ZEB_P] : [WARN ] : " + Padded("zeb_dmm.cpp[12]") + " : warn 4"});
  EXPECT_EQ(Lines(kDevParam),
            std::vector<std::string>{" : [DEV_P] : [ERROR] : " + Padded("zeb_dev.cpp[13]") + " : error"});
  const std::vector<std::string> main = Lines(kMain);
  // The banner, written when the channel opens, comes first, then the trace and the info of module
  // 2.
  ASSERT_EQ(main.size(), 3u);
  // rfind with position 0 tests for a prefix. The banner's source line number is left open, so
  // edits to GdiLog.cpp do not break the test.
  EXPECT_EQ(main[0].rfind(" : [GENER] : [INFO ] : GdiLog.cpp[", 0), 0u) << main[0];
  EXPECT_TRUE(EndsWith(main[0], " : Logging of Device Driver Halden(2.0.2.14)")) << main[0];
  EXPECT_EQ(main[1], " : [DEVIC] : [TRACE] : " + Padded("zeb_dev.cpp[74]") + " : trace");
  EXPECT_EQ(main[2], " : [DEVIC] : [INFO ] : " + Padded("zeb_dev.cpp[75]") + " : info");

  // A threshold of 0 writes nothing at all.
  CGdiLog::getLogger(5)->setThreshold(0);
  EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(5), 5, HLOG_ERROR, "zeb_dev.cpp", 14, "error"), 0);
  // The one line is the error written before the threshold fell to 0.
  EXPECT_EQ(Lines(kDevParam).size(), 1u);
}

TEST_F(HaldenLogTest, PositionsAndTags) {
  const std::string longName = std::string(40, 'x') + ".cpp";
  struct TCase {
    const char* file;
    int32_t line;
    int32_t module;
    int32_t level;
    std::string prefix;
  } cases[] = {
      {nullptr, 74, 0, HLOG_ERROR, " : [GENER] : [ERROR] : " + Padded("Module ???[74]") + " : "},
      {"C:\\src\\zeb_dev.cpp", 5, 1, HLOG_WARN, " : [ZELIB] : [WARN ] : " + Padded("zeb_dev.cpp[5]") + " : "},
      {"/src/zeb_dev.cpp", 6, 2, HLOG_INFO, " : [DEVIC] : [INFO ] : " + Padded("zeb_dev.cpp[6]") + " : "},
      {"..\\GdiUsb/x\\GdiUsb.cpp", 7, 3, HLOG_DATA, " : [PROTO] : [DATA ] : " + Padded("GdiUsb.cpp[7]") + " : "},
      {"zeb_util.cpp", 8, 4, HLOG_TRACE, " : [ZEB_P] : [TRACE] : " + Padded("zeb_util.cpp[8]") + " : "},
      {"zeb_util.cpp", 9, 5, HLOG_FULL, " : [DEV_P] : [FULL ] : " + Padded("zeb_util.cpp[9]") + " : "},
      {"a.cpp", 10, 9, 7, " : [LAY 9] : [LEV07] : " + Padded("a.cpp[10]") + " : "},
      {"a.cpp", 11, 12, 0, " : [LAY12] : [LEV00] : " + Padded("a.cpp[11]") + " : "},
      // A longer position is not cut.
      {longName.c_str(), 12345, 0, 1, " : [GENER] : [ERROR] : " + longName + "[12345] : "},
  };
  {
    // A threshold of 9 lets level 7 through, which the shared loggers would drop. The block ends
    // the logger's life before its file is read.
    CGdiLog log("halden_tags", 9);
    for (const TCase& c : cases) EXPECT_EQ(CGdiLog::logMessage(&log, c.module, c.level, c.file, c.line, "m%s", "!"), 0);
  }
  const std::vector<std::string> lines = gditest::ReadLines(m_Dir.File("halden_tags.log"));
  ASSERT_EQ(lines.size(), std::size(cases) + 1);  // the banner first
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i + 1], cases[i].prefix + "m!");
}

TEST_F(HaldenLogTest, MessagesStopAt4095Characters) {
  const std::string big(5000, 'z');
  EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(0), 0, HLOG_WARN, "a.cpp", 1, "%s", big.c_str()), 0);
  const std::vector<std::string> lines = Lines(kMain);
  ASSERT_EQ(lines.size(), 2u);
  // The separator in front of the z's makes this an exact count: 4095 of the 5000 characters
  // remain.
  EXPECT_TRUE(EndsWith(lines[1], " : " + std::string(4095, 'z')));
  EXPECT_FALSE(EndsWith(lines[1], " : " + std::string(4096, 'z')));
}

// With the last argument true a buffer is dumped byte by byte. Otherwise it is read as one 32-bit
// number and then 16-bit words, low byte first: 0C 00 00 00 01 00 gives "0000000C 0001". Less than
// those 6 bytes falls back to single bytes.
TEST_F(HaldenLogTest, BufferDumps) {
  const uint8_t status[4] = {0x01, 0x02, 0x80, 0x10};
  const uint8_t block[12] = {0x0C, 0, 0, 0, 0x01, 0, 0x02, 0x00, 0x21, 0x00, 0x0F, 0x00};
  const uint8_t shortBuffer[5] = {0xAB, 0xCD, 0, 1, 2};
  std::vector<uint8_t> big(6 + 2 * 200);
  // Sets the low byte of each word after the first 6 bytes to half its offset: offset 6 gives
  // 0003, the last, 404, gives 202, which still fits a byte.
  for (size_t i = 6; i < big.size(); i += 2) big[i] = static_cast<uint8_t>(i / 2);
  std::vector<uint8_t> hugeStatus(2000, 0x5A);

  CGdiLog* log = CGdiLog::getLogger(HLOG_ZELIB);
  EXPECT_EQ(log->logBuffer(HLOG_DATA, "GdiUsb.cpp", 40, 0, status, 4, true), 0);
  EXPECT_EQ(log->logBuffer(HLOG_DATA, "GdiUsb.cpp", 41, 1, block, 12, false), 0);
  EXPECT_EQ(log->logBuffer(HLOG_DATA, "GdiUsb.cpp", 42, 1, shortBuffer, 5, false), 0);
  EXPECT_EQ(log->logBuffer(HLOG_DATA, "GdiUsb.cpp", 43, 1, big.data(), static_cast<uint32_t>(big.size()), false), 0);
  EXPECT_EQ(log->logBuffer(HLOG_DATA, "GdiUsb.cpp", 44, 1, hugeStatus.data(), 2000, true), 0);
  EXPECT_EQ(log->logBuffer(HLOG_FULL, "GdiUsb.cpp", 45, 1, block, 12, false), 0);  // dropped

  const std::vector<std::string> lines = Lines(kMain);
  // The banner and five dumps; the sixth call is above the threshold of 5.
  ASSERT_EQ(lines.size(), 6u);
  // logBuffer takes no module, and its lines carry the PROTO tag although the logger was fetched
  // with HLOG_ZELIB.
  const std::string prefix = " : [PROTO] : [DATA ] : ";
  EXPECT_EQ(lines[1], prefix + Padded("GdiUsb.cpp[40]") + " : Buf(4) : interrupt : 01 02 80 10 ");
  EXPECT_EQ(lines[2], prefix + Padded("GdiUsb.cpp[41]") + " : Buf(12) : 0000000C 0001 0002 0021 000F ");
  EXPECT_EQ(lines[3], prefix + Padded("GdiUsb.cpp[42]") + " : Buf(5) : not interpretable (len<6) : AB CD 00 01 02 ");
  // 128 words, then the mark that more followed.
  std::string words;
  // Words 0003 to 0082 hex follow the number and the first word, which are zero; 72 of the 200 are
  // left out.
  for (int i = 3; i < 3 + 128; ++i) {
    char w[8];
    std::snprintf(w, sizeof(w), "%04X ", i);
    words += w;
  }
  EXPECT_EQ(lines[4], prefix + Padded("GdiUsb.cpp[43]") + " : Buf(406) : 00000000 0000 " + words + "...");
  std::string bytes;
  // 1365 bytes at three characters each make 4095 characters, and no "..." marks the cut here.
  for (int i = 0; i < 1365; ++i) bytes += "5A ";
  EXPECT_EQ(lines[5], prefix + Padded("GdiUsb.cpp[44]") + " : Buf(2000) : interrupt : " + bytes);
}

TEST_F(HaldenLogTest, AChannelThatDoesNotOpenIsTriedAgainWithTheNextLine) {
  {
    // Hides the fixture's folder until the block ends; the variable then points to m_Dir again,
    // where the second line can open its file.
    gditest::CEnvVarScope missing("GDI_LOG_DIR", m_Dir.File("missing/folder").c_str());
    EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(0), 0, HLOG_ERROR, "a.cpp", 1, "lost"), -32740);
    EXPECT_FALSE(CGdiLog::getLogger(0)->isOpen());
  }
  EXPECT_EQ(CGdiLog::logMessage(CGdiLog::getLogger(0), 0, HLOG_ERROR, "a.cpp", 2, "kept"), 0);
  const std::vector<std::string> lines = Lines(kMain);
  // The banner and "kept": the line that failed is not stored for later.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(EndsWith(lines[1], " : kept"));
}

// A batch holds the thread's lines to its logger and writes them as they
// would have been written one by one: a warning, a dump, FlushBatch and the
// batch's end write what it holds; other loggers and threads write at once.
TEST_F(HaldenLogTest, ABatchWritesTheSameLinesTogether) {
  CGdiLog* main = CGdiLog::getLogger(HLOG_GENER);
  const uint8_t status[2] = {0x01, 0x02};
  // Writes the reference lines without a batch. The file is then closed and removed, so that the
  // batch starts a new one with its own banner; the calls below must repeat level, position and
  // text exactly to compare equal.
  const std::vector<std::string> expected = [&] {
    CGdiLog::logMessage(main, 0, HLOG_TRACE, "a.cpp", 1, "one %d", 1);
    CGdiLog::logMessage(main, 0, HLOG_INFO, "a.cpp", 2, "two");
    main->logBuffer(HLOG_DATA, "a.cpp", 3, 0, status, 2, true);
    CGdiLog::logMessage(main, 0, HLOG_WARN, "a.cpp", 4, "three");
    CGdiLog::logMessage(main, 0, HLOG_INFO, "a.cpp", 5, "four");
    std::vector<std::string> lines = Lines(kMain);
    main->close();
    std::remove(m_Dir.File(std::string(kMain) + ".log").c_str());
    return lines;
  }();
  ASSERT_EQ(expected.size(), 6u);  // the banner and five lines
  {
    CGdiLog::Batch batch(main);
    CGdiLog::logMessage(main, 0, HLOG_TRACE, "a.cpp", 1, "one %d", 1);
    // Not even the banner is there: the held line has not opened the channel yet.
    EXPECT_TRUE(Lines(kMain).empty());
    CGdiLog::logMessage(main, 0, HLOG_INFO, "a.cpp", 2, "two");
    // Another logger's line is not held.
    CGdiLog::logMessage(CGdiLog::getLogger(HLOG_ZEB_P), 4, HLOG_WARN, "b.cpp", 1, "param");
    EXPECT_EQ(Lines(kZebParam).size(), 1u);
    EXPECT_TRUE(Lines(kMain).empty());
    main->logBuffer(HLOG_DATA, "a.cpp", 3, 0, status, 2, true);
    // The dump writes the held lines ahead of itself, in order: banner, "one 1", "two", dump.
    EXPECT_EQ(Lines(kMain), std::vector<std::string>(expected.begin(), expected.begin() + 4));
    CGdiLog::logMessage(main, 0, HLOG_WARN, "a.cpp", 4, "three");
    EXPECT_EQ(Lines(kMain).size(), 5u);
    CGdiLog::logMessage(main, 0, HLOG_INFO, "a.cpp", 5, "four");
    // Still five, as the info "four" is held until FlushBatch.
    EXPECT_EQ(Lines(kMain).size(), 5u);
    CGdiLog::FlushBatch();
    EXPECT_EQ(Lines(kMain), expected);
    // Left in the batch on purpose: the end of the block has to write it as the seventh line.
    CGdiLog::logMessage(main, 0, HLOG_INFO, "a.cpp", 6, "five");
  }
  const std::vector<std::string> lines = Lines(kMain);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(EndsWith(lines[6], " : five"));
}

// Having no channel to write to counts as success here: open() and logMessage() both answer 0,
// unlike the -32740 for a folder that cannot be opened. Callers must ask isOpen() to learn the
// difference.
TEST_F(HaldenLogTest, AnEmptyChannelNameWritesNothing) {
  CGdiLog log("", 6);
  EXPECT_EQ(log.open(), 0);
  EXPECT_FALSE(log.isOpen());
  EXPECT_EQ(CGdiLog::logMessage(&log, 0, HLOG_ERROR, "a.cpp", 1, "nowhere"), 0);
}

}  // namespace
