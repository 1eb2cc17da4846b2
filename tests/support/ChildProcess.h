// Child processes for tests: another program with its output on a pipe, or
// one test of the calling test program run again with extra environment
// settings (for settings that a library reads once, when it loads).
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "OutputCapture.h"

extern char** environ;

namespace gditest {

// A program started with this process's environment and its standard
// output, and if asked its standard error, on a pipe to this process.
class CChildProcess {
 public:
  CChildProcess() = default;
  // A child nobody waited for is ended, so that a failed test leaves none.
  ~CChildProcess() {
    CloseOutput();
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      int status = 0;
      Wait(status);
    }
  }
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // argv[0] is the program's path. The signals of `defaultSignals` start
  // in the child with their default action and unblocked, whatever this
  // process inherited (under nohup, or in a script's background job, some
  // are ignored). False when it could not be started.
  bool Start(const std::vector<std::string>& argv, bool withStandardError = false,
             const std::vector<int>& defaultSignals = {}) {
    int out[2];
    if (argv.empty() || m_pid > 0 || pipe(out) != 0) {
      return false;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!defaultSignals.empty()) {
      sigset_t defaults;
      sigemptyset(&defaults);
      sigset_t mask;
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      for (const int signal : defaultSignals) {
        sigaddset(&defaults, signal);
        sigdelset(&mask, signal);
      }
      posix_spawnattr_setsigdefault(&attributes, &defaults);
      posix_spawnattr_setsigmask(&attributes, &mask);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (withStandardError) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    }
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> arguments(argv);
    std::vector<char*> pointers;
    for (auto& argument : arguments) {
      pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      return false;
    }
    m_pid = pid;
    m_output = out[0];
    return true;
  }

  // The child's process id until it is waited for; 0 afterwards.
  pid_t Pid() const { return m_pid; }

  // The read end of the pipe; -1 when there is none.
  int Output() const { return m_output; }

  // Hands the read end over to the caller, who closes it.
  int ReleaseOutput() {
    const int output = m_output;
    m_output = -1;
    return output;
  }

  // Everything the child writes until it closes its end; closes the pipe.
  std::string ReadAll() {
    if (m_output < 0) {
      return "";
    }
    std::string output = ReadToEnd(m_output);
    CloseOutput();
    return output;
  }

  // Waits for the child to end and answers its wait status. False when
  // there was no child to wait for.
  bool Wait(int& status) {
    if (m_pid <= 0) {
      return false;
    }
    pid_t ended;
    do {
      ended = waitpid(m_pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    m_pid = 0;
    return ended > 0;
  }

 private:
  void CloseOutput() {
    if (m_output >= 0) {
      close(m_output);
      m_output = -1;
    }
  }

  pid_t m_pid = 0;
  int m_output = -1;
};

// Set in a child that runs one test again, so that the test knows it is the
// one to run.
inline constexpr const char* kChildMarker = "GDI_TEST_CHILD";

inline bool IsChild() {
  const char* marker = std::getenv(kChildMarker);
  return marker != nullptr && *marker != '\0';
}

// Runs `<this program> --gtest_filter=<filter>` with `settings` ("NAME=value")
// added to the environment; answers its exit status, or -1 when it did not
// exit normally.
inline int RunChildTest(const std::string& filter, const std::vector<std::string>& settings) {
  std::vector<std::string> added(settings);
  added.emplace_back(kChildMarker);
  added.back() += "=1";
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string name = nameOf(*entry);
    bool replaced = false;
    for (const auto& setting : added) {
      replaced = replaced || nameOf(setting) == name;
    }
    if (!replaced) {
      environment.emplace_back(*entry);
    }
  }
  environment.insert(environment.end(), added.begin(), added.end());
  std::vector<char*> envp;
  for (auto& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  std::string program = "/proc/self/exe";
  std::string filterArgument = "--gtest_filter=" + filter;
  std::vector<char*> argv{program.data(), filterArgument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the calling test itself in the child.
inline int RunThisTestInChild(const std::vector<std::string>& settings) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return RunChildTest(std::string(test->test_suite_name()) + "." + test->name(), settings);
}

}  // namespace gditest
