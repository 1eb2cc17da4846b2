#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EnvVarScope.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace {

namespace fs = std::filesystem;

using gditest::ReadFile;
using gditest::ReadLines;

// A fresh log directory inside a fresh parent, so that a file that escapes
// the log directory shows up in the parent.
class DebugChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.emplace("gdi_debug_");
    ASSERT_FALSE(m_dir->Path().empty());
    m_parent = m_dir->Path();
    m_logDir = m_parent / "logs";
    fs::create_directory(m_logDir);
    m_logDirSetting.emplace("GDI_LOG_DIR", m_logDir.c_str());
  }
  void TearDown() override {
    m_logDirSetting.reset();
    m_dir.reset();
  }

  std::set<std::string> FilesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::optional<gditest::CTempDir> m_dir;
  std::optional<gditest::CEnvVarScope> m_logDirSetting;
  fs::path m_parent;
  fs::path m_logDir;
};

struct TNameCase {
  const char* label;
  const char* name;
  const char* file;
};

void PrintTo(const TNameCase& nameCase, std::ostream* out) {
  *out << nameCase.label;
}

class ChannelNameTest : public DebugChannelTest, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(ChannelNameTest, PlainNameMapsToAFileInsideTheLogDirectory) {
  const TNameCase& param = GetParam();
  uint32_t channel = os_openDebug(param.name);
  ASSERT_NE(channel, 0u);
  EXPECT_EQ(os_writeDebug(channel, "line"), PA_OK);
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  EXPECT_EQ(FilesIn(m_logDir), std::set<std::string>{param.file});
  EXPECT_EQ(FilesIn(m_parent), std::set<std::string>{"logs"});
  EXPECT_EQ(ReadFile(m_logDir / param.file), "line\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, ChannelNameTest,
    ::testing::Values(TNameCase{"Plain", "StdLog_PA", "StdLog_PA.log"},
                      TNameCase{"Dots", "DD_Halden-RO.11", "DD_Halden-RO.11.log"},
                      TNameCase{"Parent", "..", "...log"}, TNameCase{"Current", ".", "..log"},
                      TNameCase{"Backslashes", "..\\..\\escape", ".._.._escape.log"},
                      TNameCase{"Blank", "with space", "with_space.log"},
                      TNameCase{"WindowsSpecials", "C:drive*?<>|\"", "C_drive______.log"},
                      TNameCase{"Utf8",
                                "\xc3\xbc"
                                "ber",
                                "__ber.log"},
                      TNameCase{"ControlCharacters", "tab\tnew\nline", "tab_new_line.log"}),
    [](const ::testing::TestParamInfo<TNameCase>& info) { return std::string(info.param.label); });

TEST_F(DebugChannelTest, NameWithSlashIsAPath) {
  fs::path path = m_parent / "PROTOKOLL.TXT";
  uint32_t channel = os_openDebug(path.c_str());
  ASSERT_NE(channel, 0u);
  EXPECT_EQ(os_writeDebug(channel, "first"), PA_OK);
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  EXPECT_EQ(ReadFile(path), "first\n");
  EXPECT_TRUE(FilesIn(m_logDir).empty());
}

TEST_F(DebugChannelTest, EachWriteIsOneLineAppended) {
  uint32_t channel = os_openDebug("lines");
  ASSERT_NE(channel, 0u);
  EXPECT_EQ(os_writeDebug(channel, "without newline"), PA_OK);
  EXPECT_EQ(os_writeDebug(channel, "with newline\n"), PA_OK);
  EXPECT_EQ(os_writeDebug(channel, ""), PA_OK);
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  // A channel opened again appends.
  channel = os_openDebug("lines");
  EXPECT_EQ(os_writeDebug(channel, "again"), PA_OK);
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  EXPECT_EQ(ReadFile(m_logDir / "lines.log"), "without newline\nwith newline\n\nagain\n");
}

TEST_F(DebugChannelTest, LinesOfManyThreadsArriveWholeOnePerLine) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  uint32_t shared = os_openDebug("shared");
  uint32_t second = os_openDebug("shared");  // a second channel on the same file
  ASSERT_NE(shared, 0u);
  ASSERT_NE(second, 0u);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      std::string padding(100 + 37 * t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        std::string line = "T" + std::to_string(t) + " L" + std::to_string(i) + " " + padding;
        EXPECT_EQ(os_writeDebug(t % 2 == 0 ? shared : second, line.c_str()), PA_OK);
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  EXPECT_EQ(os_closeDebug(shared), PA_OK);
  EXPECT_EQ(os_closeDebug(second), PA_OK);

  std::map<int, int> nextLine;
  auto lines = ReadLines(m_logDir / "shared.log");
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "T%d L%d ", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    std::string expected = "T" + std::to_string(t) + " L" + std::to_string(i) + " " +
                           std::string(100 + 37 * t, static_cast<char>('a' + t));
    ASSERT_EQ(line, expected);
    EXPECT_EQ(i, nextLine[t]++) << "lines of one thread keep their order";
  }
}

TEST_F(DebugChannelTest, BadRequestsFail) {
  EXPECT_EQ(os_openDebug(nullptr), 0u);
  EXPECT_EQ(os_openDebug(""), 0u);
  EXPECT_EQ(os_openDebug((m_parent / "missing" / "file.log").c_str()), 0u);
  uint32_t channel = os_openDebug("closed");
  ASSERT_NE(channel, 0u);
  EXPECT_EQ(os_writeDebug(channel, nullptr), PA_ERR_PARAMETER);
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  EXPECT_EQ(os_writeDebug(channel, "late"), PA_ERR_UNKNOWN_ID);
  EXPECT_EQ(os_closeDebug(channel), PA_ERR_UNKNOWN_ID);
  EXPECT_EQ(os_writeDebug(0, "none"), PA_ERR_UNKNOWN_ID);
}

}  // namespace
