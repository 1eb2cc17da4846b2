// Runs one test of the calling test program again in a child process with
// extra environment settings: for settings that the adapter or the
// coordinator read once, when they load.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace gditest {

// Set in the child, so that the child's test knows it is the one to run.
inline constexpr const char* kChildMarker = "GDI_ADAPTER_TEST_CHILD";

inline bool IsChild() {
  const char* marker = std::getenv(kChildMarker);
  return marker != nullptr && *marker != '\0';
}

// Runs `<this program> --gtest_filter=<filter>` with `settings` ("NAME=value")
// added to the environment; answers its exit status, or -1 when it did not
// exit normally.
inline int RunChildTest(const std::string& filter, const std::vector<std::string>& settings) {
  std::vector<std::string> added(settings);
  added.push_back(std::string(kChildMarker) + "=1");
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

}  // namespace gditest

namespace gditest {

// Runs the calling test itself in the child.
inline int RunThisTestInChild(const std::vector<std::string>& settings) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return RunChildTest(std::string(test->test_suite_name()) + "." + test->name(), settings);
}

}  // namespace gditest
