#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EnvVarScope.h"
#include "OutputCapture.h"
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

// The size limit of a channel's file and its move to "<file>.1", each case
// with a small GDI_LOG_MAX_BYTES. Every line of the cases is five bytes with
// its line end.
struct TLimitCase {
  const char* label;
  const char* maxBytes;
  std::string before;  // what the file holds when the channel opens it
  std::vector<std::string> lines;
  std::string file;                  // the file afterwards
  std::optional<std::string> older;  // "<file>.1" afterwards; none: absent
};

void PrintTo(const TLimitCase& limitCase, std::ostream* out) {
  *out << limitCase.label;
}

class LimitTest : public DebugChannelTest, public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(LimitTest, AFileKeepsAtMostTheLimitAndMovesToTheOlderFile) {
  const TLimitCase& param = GetParam();
  const gditest::CEnvVarScope limit("GDI_LOG_MAX_BYTES", param.maxBytes);
  if (!param.before.empty()) {
    std::ofstream(m_logDir / "limited.log") << param.before;
  }
  const uint32_t channel = os_openDebug("limited");
  ASSERT_NE(channel, 0u);
  for (const std::string& line : param.lines) {
    EXPECT_EQ(os_writeDebug(channel, line.c_str()), PA_OK);
  }
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  EXPECT_EQ(ReadFile(m_logDir / "limited.log"), param.file);
  if (param.older) {
    EXPECT_EQ(ReadFile(m_logDir / "limited.log.1"), *param.older);
  } else {
    EXPECT_FALSE(fs::exists(m_logDir / "limited.log.1"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitTest,
    ::testing::Values(
        TLimitCase{
            "UpToTheLimit", "20", "", {"l1..", "l2..", "l3..", "l4.."}, "l1..\nl2..\nl3..\nl4..\n", {}},
        TLimitCase{"PastTheLimit",
                   "20",
                   "",
                   {"l1..", "l2..", "l3..", "l4..", "l5.."},
                   "l5..\n",
                   "l1..\nl2..\nl3..\nl4..\n"},
        // A second move replaces the older file of the first.
        TLimitCase{"TwicePastTheLimit",
                   "10",
                   "",
                   {"l1..", "l2..", "l3..", "l4..", "l5.."},
                   "l5..\n",
                   "l3..\nl4..\n"},
        // A line is never split: one longer than the limit fills a file
        // of its own.
        TLimitCase{"LineLongerThanTheLimit",
                   "10",
                   "",
                   {"l1..", std::string(20, 'x'), "l3.."},
                   "l3..\n",
                   std::string(20, 'x') + "\n"},
        TLimitCase{"NoLimit",
                   "0",
                   std::string(1000, '.'),
                   {"l1..", "l2.."},
                   std::string(1000, '.') + "l1..\nl2..\n",
                   {}},
        // What the file held before counts.
        TLimitCase{"FileFullWhenOpened",
                   "20",
                   "old.\nold.\nold.\n",
                   {"l1..", "l2.."},
                   "l2..\n",
                   "old.\nold.\nold.\nl1..\n"}),
    [](const ::testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.label); });

// Without the setting a file keeps 64 MiB; a value that is no number is
// said on standard error and keeps that default. The file before is sparse,
// so nothing of that size is written.
TEST_F(DebugChannelTest, DefaultLimitIs64MiB) {
  constexpr uintmax_t kDefault = 64u << 20;
  for (const char* setting : {static_cast<const char*>(nullptr), "64M"}) {
    SCOPED_TRACE(setting != nullptr ? setting : "unset");
    const gditest::CEnvVarScope limit("GDI_LOG_MAX_BYTES", setting);
    for (const uintmax_t before : {kDefault - 2, kDefault - 1}) {
      fs::remove(m_logDir / "big.log.1");
      std::ofstream(m_logDir / "big.log", std::ios::trunc).close();
      fs::resize_file(m_logDir / "big.log", before);
      gditest::COutputCapture errors(STDERR_FILENO);
      const uint32_t channel = os_openDebug("big");
      ASSERT_NE(channel, 0u);
      EXPECT_EQ(os_writeDebug(channel, "x"), PA_OK);
      EXPECT_EQ(os_closeDebug(channel), PA_OK);
      const std::string said = errors.Finish();
      if (before + 2 <= kDefault) {
        EXPECT_EQ(fs::file_size(m_logDir / "big.log"), kDefault);
        EXPECT_FALSE(fs::exists(m_logDir / "big.log.1"));
      } else {
        EXPECT_EQ(ReadFile(m_logDir / "big.log"), "x\n");
        EXPECT_EQ(fs::file_size(m_logDir / "big.log.1"), before);
      }
      // Said once, at the first open with the wrong value.
      const bool first = before == kDefault - 2;
      EXPECT_EQ(said.find("GDI_LOG_MAX_BYTES '64M'") != std::string::npos, setting != nullptr && first)
          << said;
    }
  }
}

// Channels on one file count its size together and move on to the new file
// together.
TEST_F(DebugChannelTest, ChannelsOnOneFileShareItsLimit) {
  const gditest::CEnvVarScope limit("GDI_LOG_MAX_BYTES", "10");
  const uint32_t first = os_openDebug("together");
  const uint32_t second = os_openDebug((m_logDir / "together.log").c_str());
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(os_writeDebug(first, "l1.."), PA_OK);
  EXPECT_EQ(os_writeDebug(second, "l2.."), PA_OK);
  EXPECT_EQ(os_writeDebug(first, "l3.."), PA_OK);
  EXPECT_EQ(os_writeDebug(second, "l4.."), PA_OK);
  EXPECT_EQ(os_closeDebug(first), PA_OK);
  EXPECT_EQ(os_closeDebug(second), PA_OK);
  EXPECT_EQ(ReadFile(m_logDir / "together.log.1"), "l1..\nl2..\n");
  EXPECT_EQ(ReadFile(m_logDir / "together.log"), "l3..\nl4..\n");
}

// Threads writing while the file moves on: every line stays whole, in one
// of the two files, and neither passes the limit.
TEST_F(DebugChannelTest, LinesStayWholeWhileTheFileMovesOn) {
  constexpr uintmax_t kLimit = 4096;
  const gditest::CEnvVarScope limit("GDI_LOG_MAX_BYTES", std::to_string(kLimit).c_str());
  const uint32_t channel = os_openDebug("moving");
  ASSERT_NE(channel, 0u);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const std::string line =
            "T" + std::to_string(t) + " L" + std::to_string(i) + " " + std::string(50 + t, 'w');
        EXPECT_EQ(os_writeDebug(channel, line.c_str()), PA_OK);
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  for (const char* name : {"moving.log", "moving.log.1"}) {
    EXPECT_LE(fs::file_size(m_logDir / name), kLimit) << name;
    for (const std::string& line : ReadLines(m_logDir / name)) {
      int t = -1;
      int i = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "T%d L%d ", &t, &i), 2) << line;
      EXPECT_EQ(line, "T" + std::to_string(t) + " L" + std::to_string(i) + " " + std::string(50 + t, 'w'));
    }
  }
}

// Takes every free descriptor of the process while it lives, so that no
// file can be opened; a file can still be renamed.
class CNoFreeDescriptor {
 public:
  CNoFreeDescriptor() {
    if (getrlimit(RLIMIT_NOFILE, &m_limit) != 0) return;
    size_t open = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
    rlimit lowered = m_limit;
    lowered.rlim_cur = std::min<rlim_t>(m_limit.rlim_cur, open + 16);
    m_lowered = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    for (int fd = dup(STDIN_FILENO); fd >= 0; fd = dup(STDIN_FILENO)) m_taken.push_back(fd);
    m_full = errno == EMFILE;
  }
  ~CNoFreeDescriptor() {
    for (int fd : m_taken) close(fd);
    if (m_lowered) setrlimit(RLIMIT_NOFILE, &m_limit);
  }
  CNoFreeDescriptor(const CNoFreeDescriptor&) = delete;
  CNoFreeDescriptor& operator=(const CNoFreeDescriptor&) = delete;

  bool Full() const { return m_lowered && m_full; }

 private:
  rlimit m_limit{};
  bool m_lowered = false;
  bool m_full = false;
  std::vector<int> m_taken;
};

// The file has moved to "<file>.1" but a new one cannot be opened: the
// lines go on into the moved file, none lost, and each later line that
// passes the limit tries again to begin the file anew, until it can; from
// then on the limit holds again.
TEST_F(DebugChannelTest, AFileThatCouldNotBeBegunAnewIsBegunAtTheNextLinePastTheLimit) {
  const gditest::CEnvVarScope limit("GDI_LOG_MAX_BYTES", "10");
  const uint32_t channel = os_openDebug("stuck");
  ASSERT_NE(channel, 0u);
  EXPECT_EQ(os_writeDebug(channel, "l1.."), PA_OK);
  EXPECT_EQ(os_writeDebug(channel, "l2.."), PA_OK);
  gditest::COutputCapture errors(STDERR_FILENO);
  {
    CNoFreeDescriptor noneFree;
    ASSERT_TRUE(noneFree.Full());
    EXPECT_EQ(os_writeDebug(channel, "l3.."), PA_OK);
    EXPECT_EQ(os_writeDebug(channel, "l4.."), PA_OK);
  }
  const std::string said = errors.Finish();
  const std::string file = (m_logDir / "stuck.log").string();
  EXPECT_EQ(said,
            "Wexfort4_4: the debug channel file '" + file + "' cannot be begun anew: Too many open files\n");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ReadFile(file + ".1"), "l1..\nl2..\nl3..\nl4..\n");
  EXPECT_EQ(os_writeDebug(channel, "l5.."), PA_OK);
  EXPECT_EQ(ReadFile(file), "l5..\n") << "the file was not begun anew once it could be";
  EXPECT_EQ(ReadFile(file + ".1"), "l1..\nl2..\nl3..\nl4..\n");
  EXPECT_EQ(os_writeDebug(channel, "l6.."), PA_OK);
  EXPECT_EQ(os_writeDebug(channel, "l7.."), PA_OK);
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  EXPECT_EQ(ReadFile(file), "l7..\n");
  EXPECT_EQ(ReadFile(file + ".1"), "l5..\nl6..\n");
}

// A log directory that cannot take the files is said once on standard
// error, naming it; the channels stay closed.
struct TDirectoryCase {
  const char* label;
  const char* why;
  bool file;  // a file stands where the directory should be
};

void PrintTo(const TDirectoryCase& directoryCase, std::ostream* out) {
  *out << directoryCase.label;
}

class UnusableDirectoryTest : public DebugChannelTest,
                              public ::testing::WithParamInterface<TDirectoryCase> {};

TEST_P(UnusableDirectoryTest, IsSaidOnceNamingIt) {
  const fs::path directory = m_parent / "unusable";
  if (GetParam().file) {
    std::ofstream(directory) << "not a folder";
  }
  const gditest::CEnvVarScope logDir("GDI_LOG_DIR", directory.c_str());
  gditest::COutputCapture errors(STDERR_FILENO);
  EXPECT_EQ(os_openDebug("first"), 0u);
  EXPECT_EQ(os_openDebug("second"), 0u);
  EXPECT_EQ(errors.Finish(), "Wexfort4_4: GDI_LOG_DIR '" + directory.string() + "' " + GetParam().why +
                                 ": the debug channels write no log files there\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableDirectoryTest,
                         ::testing::Values(TDirectoryCase{"Missing", "does not exist", false},
                                           TDirectoryCase{"AFile", "is not a folder", true}),
                         [](const ::testing::TestParamInfo<TDirectoryCase>& info) {
                           return std::string(info.param.label);
                         });

// A folder in which no file can be made, although it is a folder and the
// access check of root passes it (/proc): one line for the folder, not one
// per channel's file.
TEST_F(DebugChannelTest, AFolderThatTakesNoFileIsSaidOnceForAllItsChannels) {
  const gditest::CEnvVarScope logDir("GDI_LOG_DIR", "/proc");
  gditest::COutputCapture errors(STDERR_FILENO);
  for (const char* name : {"DD_Halden_RO11", "Morvik", "StdLog_PA", "DD_Halden_RO11"}) {
    EXPECT_EQ(os_openDebug(name), 0u) << name;
  }
  EXPECT_EQ(
      errors.Finish(),
      "Wexfort4_4: GDI_LOG_DIR '/proc' cannot be written: the debug channels write no log files there\n");
}

TEST_F(DebugChannelTest, AUsableDirectoryIsNotSaid) {
  gditest::COutputCapture errors(STDERR_FILENO);
  const uint32_t channel = os_openDebug("quiet");
  ASSERT_NE(channel, 0u);
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  EXPECT_EQ(errors.Finish(), "");
}

}  // namespace
