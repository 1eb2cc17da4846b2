// The example ended from outside while its simulators run: on SIGINT,
// SIGTERM and SIGHUP it ends its simulators, removes its private folder and
// ends with the signal itself (a shell shows 130, 143, 129); killed with
// SIGKILL it can do nothing, and its simulators end by themselves, only its
// private folder staying. The test makes itself a child subreaper, so that
// a simulator the example leaves behind becomes the test's child (instead
// of init's) and is seen.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ExampleRun.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the example and its simulators have for each step: a minute,
// which a loaded machine cannot use up.
constexpr std::chrono::milliseconds kPatience{60000};

int PidFd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Waits until `fd` is readable; false once the deadline has passed.
bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    const int n = poll(&ready, 1, static_cast<int>(left > 0 ? left : 0));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Reads the output until a line that starts with `start`; false when the
// output ends or the patience runs out first. What was read is kept.
bool ReadUntilLine(int output, const std::string& start, std::string& read) {
  const Clock::time_point deadline = Clock::now() + kPatience;
  size_t lineBegin = read.rfind('\n') == std::string::npos ? 0 : read.rfind('\n') + 1;
  char chunk[4096];
  while (WaitReadable(output, deadline)) {
    const ssize_t got = ::read(output, chunk, sizeof chunk);
    if (got <= 0) return false;
    read.append(chunk, static_cast<size_t>(got));
    for (size_t end = read.find('\n', lineBegin); end != std::string::npos;
         end = read.find('\n', lineBegin)) {
      if (read.compare(lineBegin, start.size(), start) == 0) return true;
      lineBegin = end + 1;
    }
  }
  return false;
}

// Reads what the process writes until it has ended (the simulators it
// leaves may keep the pipe open), so that it never waits on a full pipe.
void DrainUntilEnded(int output, pid_t pid, std::string& read) {
  const int ended = PidFd(pid);
  ASSERT_GE(ended, 0);
  const Clock::time_point deadline = Clock::now() + kPatience;
  pollfd fds[2] = {{ended, POLLIN, 0}, {output, POLLIN, 0}};
  bool outputOpen = true;
  while (Clock::now() < deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int n = poll(fds, outputOpen ? 2 : 1, static_cast<int>(left > 0 ? left : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (fds[0].revents != 0) break;
    char chunk[4096];
    const ssize_t got = ::read(output, chunk, sizeof chunk);
    if (got > 0) {
      read.append(chunk, static_cast<size_t>(got));
    } else {
      outputOpen = false;
    }
  }
  close(ended);
}

// The children of this process (of each of its threads).
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid = 0; list >> pid;) children.push_back(pid);
  }
  return children;
}

// Waits for each child to end and reaps it; the names of those that did
// not end within the patience (they are then killed). A child that ended
// is reaped however long it took.
std::vector<std::string> ReapChildren() {
  std::vector<std::string> left;
  const Clock::time_point deadline = Clock::now() + kPatience;
  for (const pid_t child : Children()) {
    const int fd = PidFd(child);
    std::string name;
    std::ifstream(fs::path("/proc") / std::to_string(child) / "comm") >> name;
    if (fd < 0 || !WaitReadable(fd, deadline)) {
      left.push_back(name);
      kill(child, SIGKILL);
    }
    if (fd >= 0) close(fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return left;
}

// Orphans of this process's descendants become its children while the
// object lives.
class CSubreaper {
 public:
  CSubreaper() : m_set(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}
  ~CSubreaper() {
    if (m_set) prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  bool Set() const { return m_set; }

 private:
  bool m_set;
};

struct TSignalCase {
  const char* name;
  int signal;
};

void PrintTo(const TSignalCase& signalCase, std::ostream* out) {
  *out << signalCase.name;
}

class ExampleSignalTest : public ::testing::TestWithParam<TSignalCase> {};

TEST_P(ExampleSignalTest, WhatTheExampleStartedEndsWithIt) {
  const int signal = GetParam().signal;
  const CSubreaper subreaper;
  ASSERT_TRUE(subreaper.Set()) << std::strerror(errno);
  ASSERT_TRUE(Children().empty());
  gditest::CTempDir temporary("gdi_example_signal_");
  gditest::CTempDir logs("gdi_example_signal_logs_");
  const gditest::CEnvVarScope tmpDir("TMPDIR", temporary.Path().c_str());
  const gditest::CEnvVarScope logDir("GDI_LOG_DIR", logs.Path().c_str());

  gditest::CChildProcess example;
  ASSERT_TRUE(example.Start({WORKSHOP_EXAMPLE}, true));
  const pid_t pid = example.Pid();
  // Both simulators run once the first driver has answered.
  std::string printed;
  ASSERT_TRUE(ReadUntilLine(example.Output(), "TessinA: driver ", printed)) << printed;
  ASSERT_EQ(kill(pid, signal), 0);
  DrainUntilEnded(example.Output(), pid, printed);
  int status = 0;
  ASSERT_TRUE(example.Wait(status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status << "\n"
                                                                 << printed;

  // The example's own folders. The signal may land while the coordinator
  // preprocesses a description, whose private folder ("gdi_pre_...") the
  // coordinator removes only at the end of that parse: it is not the
  // example's to remove.
  std::vector<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(temporary.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("gdi_pre_", 0) != 0) {
      folders.push_back(name);
    }
  }
  if (signal == SIGKILL) {
    // Nothing ran in the example after the signal: its simulators end on
    // their own, as they find it gone.
    EXPECT_EQ(ReapChildren(), std::vector<std::string>()) << "simulators left running";
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].rfind("workshop_", 0), 0u) << folders[0];
  } else {
    // Everything it started had ended before it did.
    EXPECT_EQ(Children(), std::vector<pid_t>()) << printed;
    EXPECT_EQ(ReapChildren(), std::vector<std::string>());
    EXPECT_EQ(folders, std::vector<std::string>()) << printed;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, ExampleSignalTest,
                         ::testing::Values(TSignalCase{"SIGINT", SIGINT}, TSignalCase{"SIGTERM", SIGTERM},
                                           TSignalCase{"SIGHUP", SIGHUP}, TSignalCase{"SIGKILL", SIGKILL}),
                         [](const ::testing::TestParamInfo<TSignalCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
