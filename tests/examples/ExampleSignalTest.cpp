// The example ended from outside while its simulators run: on SIGINT,
// SIGTERM and SIGHUP it ends its simulators, removes its private folder and
// ends with the signal itself (a shell shows 130, 143, 129); killed with
// SIGKILL it can do nothing, and its simulators end by themselves, only its
// private folder staying. The test makes itself a child subreaper, so that
// a simulator the example leaves behind becomes the test's child (instead
// of init's) and is seen. A signal that lands during a parse leaves nothing
// either; a SIGINT ignored when the example started is ignored by its
// simulators too; a simulator that ends under the example is named in its
// failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "ExampleRun.h"
#include "WaitUntil.h"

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
// leaves may keep the pipe open), so that it never waits on a full pipe,
// and then what it wrote before it ended that is still in the pipe.
void DrainUntilEnded(int output, pid_t pid, std::string& read) {
  const int ended = PidFd(pid);
  ASSERT_GE(ended, 0);
  const Clock::time_point deadline = Clock::now() + kPatience;
  pollfd fds[2] = {{output, POLLIN, 0}, {ended, POLLIN, 0}};
  bool gone = false;
  char chunk[4096];
  while (Clock::now() < deadline) {
    // Once it has ended, only what is in the pipe is read, without waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int n = poll(fds, gone ? 1 : 2, gone ? 0 : static_cast<int>(left > 0 ? left : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    gone = gone || fds[1].revents != 0;
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(output, chunk, sizeof chunk);
    if (got <= 0) break;
    read.append(chunk, static_cast<size_t>(got));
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

// The names in a folder.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The children of a process (of each of its threads) with the program name.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const fs::directory_entry& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(parent) / "task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid = 0; list >> pid;) {
      std::string comm;
      std::ifstream(fs::path("/proc") / std::to_string(pid) / "comm") >> comm;
      if (comm == name) found.push_back(pid);
    }
  }
  return found;
}

// A mask line of a status file of /proc ("SigIgn:", ...); false when the
// file or the line cannot be read (a thread that has ended).
bool StatusMask(const fs::path& statusFile, const std::string& field, unsigned long long& mask) {
  std::ifstream status(statusFile);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
      return true;
    }
  }
  return false;
}

bool HasSignal(unsigned long long mask, int signal) {
  return (mask >> (signal - 1)) & 1ULL;
}

// The blocked signals of each thread of the process, once every thread has
// started: a thread being started has every signal blocked (all but SIGKILL
// and SIGSTOP, which cannot be) until it takes its creator's mask. Empty
// when the threads have not all started within the patience.
std::vector<unsigned long long> BlockedOfStartedThreads(pid_t pid) {
  const unsigned long long starting = ~((1ULL << (SIGKILL - 1)) | (1ULL << (SIGSTOP - 1)));
  std::vector<unsigned long long> blocked;
  const bool started = gditest::WaitUntil(
      [&] {
        blocked.clear();
        std::error_code failed;
        for (fs::directory_iterator task(fs::path("/proc") / std::to_string(pid) / "task", failed), end;
             !failed && task != end; task.increment(failed)) {
          unsigned long long mask = 0;
          if (StatusMask(task->path() / "status", "SigBlk", mask)) {
            if ((mask | ~starting) == ~0ULL) return false;
            blocked.push_back(mask);
          }
        }
        return !failed && !blocked.empty();
      },
      std::chrono::duration_cast<std::chrono::seconds>(kPatience));
  return started ? blocked : std::vector<unsigned long long>{};
}

// A description whose preprocessing waits on a pipe the test holds: its
// main file includes the pipe, so that the coordinator's parse stands in
// the include, its private copy made, until the test writes the rest.
class CHeldDescription {
 public:
  explicit CHeldDescription(const gditest::CTempDir& dir)
      : m_main(dir.File("held.dcd")), m_rest(dir.File("rest.dcd")) {
    m_made = mkfifo(m_rest.c_str(), 0600) == 0 && gdiexample::WriteText(m_main, "#include <rest.dcd>\n");
  }
  ~CHeldDescription() {
    for (const int fd : {m_writer, m_reader}) {
      if (fd >= 0) close(fd);
    }
  }
  CHeldDescription(const CHeldDescription&) = delete;
  CHeldDescription& operator=(const CHeldDescription&) = delete;

  const std::string& File() const { return m_main; }

  // Waits until the parse opens the included pipe: the open for writing
  // returns as the coordinator opens it for reading. False when that does
  // not happen within the patience.
  bool WaitUntilParsing() {
    if (!m_made) return false;
    auto opened =
        std::async(std::launch::async, [this] { return open(m_rest.c_str(), O_WRONLY | O_CLOEXEC); });
    if (opened.wait_for(kPatience) != std::future_status::ready) {
      // A reader of the test's own ends the waiting open.
      const int release = open(m_rest.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const int writer = opened.get();
      if (writer >= 0) close(writer);
      if (release >= 0) close(release);
      return false;
    }
    m_writer = opened.get();
    // The coordinator looks at the file before it reads it: a reader of the
    // test's own keeps the pipe open for the writes meanwhile.
    m_reader = open(m_rest.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return m_writer >= 0 && m_reader >= 0;
  }

  // Writes the rest of the description and lets the parse go on. The
  // writer is closed (the end of the included file) only once the parse
  // has read what was written: its look at the file opened and closed the
  // pipe, and its read opens it anew, which a pipe without a writer would
  // hold forever. False when the parse does not read it within the
  // patience.
  bool Release(const std::string& rest) {
    size_t written = 0;
    while (written < rest.size()) {
      const ssize_t n = write(m_writer, rest.data() + written, rest.size() - written);
      if (n <= 0) return false;
      written += static_cast<size_t>(n);
    }
    const bool read = gditest::WaitUntil(
        [this] {
          int left = 0;
          return ioctl(m_reader, FIONREAD, &left) == 0 && left == 0;
        },
        std::chrono::duration_cast<std::chrono::seconds>(kPatience));
    close(m_writer);
    m_writer = -1;
    return read;
  }

 private:
  std::string m_main;
  std::string m_rest;
  bool m_made = false;
  int m_writer = -1;
  int m_reader = -1;
};

// The folders of one run of the example, of the test's own: the temporary
// folder (TMPDIR) and the driver logs' (GDI_LOG_DIR), set while it lives.
struct CRunFolders {
  explicit CRunFolders(const std::string& prefix) : temporary(prefix + "_"), logs(prefix + "_logs_") {}
  gditest::CTempDir temporary;
  gditest::CTempDir logs;
  const gditest::CEnvVarScope tmpDir{"TMPDIR", temporary.Path().c_str()};
  const gditest::CEnvVarScope logDir{"GDI_LOG_DIR", logs.Path().c_str()};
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
  const CRunFolders run("gdi_example_signal");

  gditest::CChildProcess example;
  // The example keeps a signal ignored that it found ignored: it starts with
  // the actions a user's shell gives it, however this test was started.
  ASSERT_TRUE(example.Start({WORKSHOP_EXAMPLE}, true, {SIGINT, SIGTERM, SIGHUP}));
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

  // What is left in the temporary folder: the coordinator's private copy of
  // a description lies in the example's folder, also when the signal lands
  // while a parse runs.
  const std::vector<std::string> folders = Entries(run.temporary.Path());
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

// A signal that lands while the coordinator preprocesses a description
// (the parse held in an included pipe) leaves nothing in the temporary
// folder: the coordinator's private copy lies in the example's folder,
// which the example removes.
TEST(ExampleSignalDuringParseTest, AnInterruptedParseLeavesNothingInTheTemporaryFolder) {
  const CRunFolders run("gdi_example_parse");
  gditest::CTempDir description("gdi_example_held_");
  CHeldDescription held(description);

  gditest::CChildProcess example;
  ASSERT_TRUE(example.Start({WORKSHOP_EXAMPLE, "Halden", held.File(), HALDEN_DRIVER}, true));
  const pid_t pid = example.Pid();
  ASSERT_TRUE(held.WaitUntilParsing());
  ASSERT_EQ(kill(pid, SIGINT), 0);
  std::string printed;
  DrainUntilEnded(example.Output(), pid, printed);
  int status = 0;
  ASSERT_TRUE(example.Wait(status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status << "\n"
                                                                 << printed;
  EXPECT_EQ(Entries(run.temporary.Path()), std::vector<std::string>()) << printed;
}

// Started with SIGINT ignored (a script's background job), the example
// keeps ignoring it, and so does its tester simulator: a SIGINT to both
// ends neither, and the run ends as usual.
TEST(ExampleSignalIgnoredTest, AnIgnoredSigintIsIgnoredByTheSimulatorsToo) {
  const CRunFolders run("gdi_example_ignored");
  gditest::CChildProcess example;
  {
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &ignore, &before), 0);
    const bool started = example.Start({WORKSHOP_EXAMPLE, "TessinA", TESSINA_DCD, TESSINA_DRIVER}, true);
    sigaction(SIGINT, &before, nullptr);
    ASSERT_TRUE(started);
  }
  const pid_t pid = example.Pid();
  std::string printed;
  ASSERT_TRUE(ReadUntilLine(example.Output(), "TessinA: tester simulator on ", printed)) << printed;
  const std::vector<pid_t> simulators = ChildrenNamed(pid, "tessina_sim");
  ASSERT_EQ(simulators.size(), 1u) << printed;
  // Ignored, and not taken either: no thread keeps it blocked for a
  // sigwait, as a signal blocked is kept whatever its disposition (a thread
  // in sigwait shows the signals it waits for unblocked meanwhile, the
  // threads it started before it show them blocked).
  unsigned long long ignored = 0;
  ASSERT_TRUE(StatusMask(fs::path("/proc") / std::to_string(simulators[0]) / "status", "SigIgn", ignored));
  EXPECT_TRUE(HasSignal(ignored, SIGINT));
  const std::vector<unsigned long long> blocked = BlockedOfStartedThreads(simulators[0]);
  ASSERT_FALSE(blocked.empty());
  for (const unsigned long long mask : blocked) {
    EXPECT_FALSE(HasSignal(mask, SIGINT)) << std::hex << mask;
  }
  EXPECT_EQ(kill(simulators[0], SIGINT), 0);
  EXPECT_EQ(kill(pid, SIGINT), 0);
  DrainUntilEnded(example.Output(), pid, printed);
  int status = 0;
  ASSERT_TRUE(example.Wait(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << printed;
  EXPECT_NE(printed.find("TessinA: voltage 230.50 V\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("workshop_example: all steps done\n"), std::string::npos) << printed;
}

// A simulator that ends while the example runs (here while the Morvik
// description is parsed, before the driver connects to the module) is named
// in the failed step's lines and in the example's last line. (The module's
// port, unlike a tester's terminal, is not handed to the next simulator
// that any other program starts at once.)
TEST(ExampleSimulatorEndedTest, ASimulatorThatEndsUnderTheExampleIsNamed) {
  const CRunFolders run("gdi_example_ended");
  gditest::CTempDir description("gdi_example_held_");
  // The Morvik description's includes and texts beside the held description.
  for (const fs::directory_entry& file : fs::directory_iterator(fs::path(MORVIK_DCD).parent_path())) {
    const std::string extension = file.path().extension().string();
    if (extension == ".dcd" || extension == ".dit") {
      ASSERT_TRUE(fs::copy_file(file.path(), description.File(file.path().filename().c_str())));
    }
  }
  CHeldDescription held(description);

  gditest::CChildProcess example;
  ASSERT_TRUE(example.Start({WORKSHOP_EXAMPLE, "Morvik", held.File(), MORVIK_DRIVER}, true));
  const pid_t pid = example.Pid();
  ASSERT_TRUE(held.WaitUntilParsing());
  const std::vector<pid_t> simulators = ChildrenNamed(pid, "morvik_sim");
  ASSERT_EQ(simulators.size(), 1u);
  const int simulator = PidFd(simulators[0]);
  ASSERT_GE(simulator, 0);
  ASSERT_EQ(kill(simulators[0], SIGTERM), 0);
  EXPECT_TRUE(WaitReadable(simulator, Clock::now() + kPatience));
  close(simulator);
  ASSERT_TRUE(held.Release(gditest::ReadFile(MORVIK_DCD)));

  std::string printed;
  DrainUntilEnded(example.Output(), pid, printed);
  int status = 0;
  ASSERT_TRUE(example.Wait(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n" << printed;
  const std::string ended = "morvik_sim ended (signal 15)";
  EXPECT_NE(printed.find("Morvik: its simulator " + ended +
                         " while the example ran: the device's steps cannot reach it\n"),
            std::string::npos)
      << printed;
  const size_t last = printed.rfind("workshop_example: FAILED: Morvik: ");
  ASSERT_NE(last, std::string::npos) << printed;
  EXPECT_NE(printed.find(", its simulator " + ended + "\n", last), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(Signals, ExampleSignalTest,
                         ::testing::Values(TSignalCase{"SIGINT", SIGINT}, TSignalCase{"SIGTERM", SIGTERM},
                                           TSignalCase{"SIGHUP", SIGHUP}, TSignalCase{"SIGKILL", SIGKILL}),
                         [](const ::testing::TestParamInfo<TSignalCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
