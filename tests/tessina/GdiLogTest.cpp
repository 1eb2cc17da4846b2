// The TessinA driver log, written through the real adapter's debug channel
// into a private log folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EnvVarScope.h"
#include "GdiLog.h"
#include "TestFiles.h"

namespace {

// Compared with the end of a line, because the layer, level and source columns stand before it.
constexpr const char* kBanner =
    "Logging of Device Driver: <zuv_tessina_devdrv>  Version: <1.9.4.2 (21.06.2017 16:00:00)>";

// Brings the text to exactly the width, cutting or filling with spaces: "Tool.cpp" has 8
// characters and gets 22 spaces for the 30 of the source column.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text.substr(0, width) : text + std::string(width - text.size(), ' ');
}

// The size check comes first because the subtraction would wrap for a text shorter than the
// ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Gives a test an empty log folder of its own, so line numbers count from that test's first line.
// m_Dir must stay before m_LogDir, which is built from its path.
class GdiLogTest : public ::testing::Test {
 protected:
  std::vector<std::string> Lines() const { return gditest::ReadLines(m_Dir.File("zuv_tessina_devdrv.log")); }

  gditest::CTempDir m_Dir{"gdi_tessina_log_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
};

TEST_F(GdiLogTest, TheFirstLineOpensTheChannelAfterTheBanner) {
  {
    // The inner block ends the logger's life before the file is read.
    CGdiLog log(kTessinDriverName, 5);
    EXPECT_EQ(CGdiLog::LogLine(&log, TESSIN_LAYER_STREAM, TESSIN_LOG_INFO, "Tool.cpp", 12, "hello %d", 7), 0);
    EXPECT_EQ(CGdiLog::LogShort(&log, TESSIN_LOG_ERROR, "short %s", "form"), 0);
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(EndsWith(lines[0], kBanner)) << lines[0];
  // A search backwards from position 0 can match just there, so the result 0 means the line starts
  // with this text.
  EXPECT_EQ(lines[0].rfind(" : [GENERI] : [TRACE] : GdiLog.cpp", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], " : [STREAM] : [INFO ] : " + Padded("Tool.cpp", 30) + " (  12) : hello 7");
  EXPECT_EQ(lines[2], " : [ERROR] : short form");
}

// The cases sit on both sides of a level's boundary: a data line is dropped at threshold 3 and
// written at 4, a full line dropped at 5 and written at 6. Threshold 0 drops even errors.
TEST_F(GdiLogTest, TheThresholdFiltersByLevel) {
  struct TCase {
    int32_t threshold;
    int32_t level;
    bool written;
  } cases[] = {
      {0, TESSIN_LOG_ERROR, false}, {3, TESSIN_LOG_DATA, false}, {4, TESSIN_LOG_DATA, true},
      {1, TESSIN_LOG_ERROR, true},  {5, TESSIN_LOG_FULL, false}, {6, TESSIN_LOG_FULL, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("threshold " + std::to_string(c.threshold) + ", level " + std::to_string(c.level));
    // The cases append to one file, so the count is taken relative to what earlier cases left.
    const size_t before = Lines().size();
    {
      CGdiLog log(kTessinDriverName, c.threshold);
      CGdiLog::LogLine(&log, TESSIN_LAYER_GENERI, c.level, "Case.cpp", 1, "line");
      CGdiLog::LogShort(&log, c.level, "short");
    }
    const std::vector<std::string> lines = Lines();
    // Each logger opens the channel anew, banner first.
    ASSERT_EQ(lines.size(), before + (c.written ? 3 : 0));
    if (c.written) {
      EXPECT_TRUE(EndsWith(lines[before], kBanner));
    }
  }
}

TEST_F(GdiLogTest, TagsAndSourceNames) {
  {
    CGdiLog log(kTessinDriverName, 9);
    // Layer 9 and level 7 have no names and appear as numbers. The threshold of 9 lets them
    // through.
    CGdiLog::LogLine(&log, 9, 7, "..\\Source\\Device\\CommandConnection.cpp", 33, "windows path");
    CGdiLog::LogLine(&log, TESSIN_LAYER_TIMER, TESSIN_LOG_WARN,
                     "/src/drivers/tessina/Source/Device/GdiLog.cpp", 12345, "unix path");
    CGdiLog::LogLine(&log, TESSIN_LAYER_MAJOR, TESSIN_LOG_FULL, nullptr, 1, "no path");
    CGdiLog::LogLine(&log, TESSIN_LAYER_SFRAME, TESSIN_LOG_DATA, "AVeryLongSourceFileNameThatDoesNotFit.cpp",
                     2, "cut");
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  // The source column keeps what follows the last slash or backslash, padded or cut to 30
  // characters. The line number is padded to four places, but a longer one such as 12345 is kept
  // whole.
  EXPECT_EQ(lines[1],
            " : [LAY09] : [LEV07] : " + Padded("CommandConnection.cpp", 30) + " (  33) : windows path");
  EXPECT_EQ(lines[2], " : [TIMER ] : [WARN ] : " + Padded("GdiLog.cpp", 30) + " (12345) : unix path");
  EXPECT_EQ(lines[3], " : [MAJOR ] : [FULL ] : " + Padded("Module???", 30) + " (   1) : no path");
  EXPECT_EQ(lines[4], " : [SFRAME] : [DATA ] : AVeryLongSourceFileNameThatDoe (   2) : cut");
}

TEST_F(GdiLogTest, ALongMessageIsCutToTheLine) {
  {
    CGdiLog log(kTessinDriverName, 5);
    const std::string longText(5000, 'x');
    CGdiLog::LogShort(&log, TESSIN_LOG_INFO, "%s", longText.c_str());
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The limit covers the whole line with its prefix, without the line feed, which ReadLines takes
  // off. The rest of the 5000 characters is dropped and starts no further line.
  EXPECT_EQ(lines[1].size(), 4095u);
}

}  // namespace
