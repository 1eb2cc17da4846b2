// What the tests of the example applications share: a program run as a
// user runs it, its output lines (standard error among them) and its exit
// status, and the Java program's command line.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "EnvVarScope.h"
#include "TestFiles.h"

namespace gdiexample {

struct CRun {
  int status = -1;
  std::vector<std::string> lines;
};

using TSettings = std::vector<std::pair<const char*, std::string>>;

// Runs a program with its driver logs in a folder of the test's own, the
// private folders it makes under `temporary` and the settings given.
inline CRun RunProgram(const std::vector<std::string>& argv, const TSettings& settings = {},
                       const char* temporary = "/tmp") {
  gditest::CTempDir logs("gdi_example_");
  const gditest::CEnvVarScope logDir("GDI_LOG_DIR", logs.Path().c_str());
  const gditest::CEnvVarScope tmpDir("TMPDIR", temporary);
  std::vector<std::unique_ptr<gditest::CEnvVarScope>> scopes;
  for (const auto& [name, value] : settings) {
    scopes.push_back(std::make_unique<gditest::CEnvVarScope>(name, value.c_str()));
  }
  CRun run;
  gditest::CChildProcess program;
  if (!program.Start(argv, true)) {
    return run;
  }
  std::istringstream output(program.ReadAll());
  for (std::string line; std::getline(output, line);) {
    run.lines.push_back(line);
  }
  program.Wait(run.status);
  return run;
}

// The first line that matches the whole pattern, its groups in `match`.
inline bool FindLine(const CRun& run, const std::string& pattern, std::smatch& match) {
  const std::regex expression(pattern);
  for (const std::string& line : run.lines) {
    if (std::regex_match(line, match, expression)) {
      return true;
    }
  }
  return false;
}

// How many lines are the text, whole.
inline size_t CountLine(const CRun& run, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : run.lines) {
    count += line == text ? 1 : 0;
  }
  return count;
}

inline std::string Joined(const CRun& run) {
  std::string text;
  for (const std::string& line : run.lines) {
    text += line + "\n";
  }
  return text;
}

// The index of the first line that matches the whole pattern; the number of
// lines when none does.
inline size_t LineIndex(const CRun& run, const std::string& pattern) {
  const std::regex expression(pattern);
  size_t index = 0;
  while (index < run.lines.size() && !std::regex_match(run.lines[index], expression)) {
    ++index;
  }
  return index;
}

// Writes the file anew; false when it cannot.
inline bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Whether the run ended by itself with the exit status.
inline bool ExitedWith(const CRun& run, int status) {
  return WIFEXITED(run.status) && WEXITSTATUS(run.status) == status;
}

// The settings of a Java program on the binding: the JDK's libjsig.so
// preloaded (after the sanitizer runtimes in the sanitizer build) and the
// sanitizer's options for a virtual machine.
inline TSettings JavaSettings(TSettings settings) {
  settings.emplace_back("LD_PRELOAD", JAVA_PRELOAD);
  if (*JAVA_ASAN_OPTIONS != '\0') {
    settings.emplace_back("ASAN_OPTIONS", JAVA_ASAN_OPTIONS);
  }
  return settings;
}

// The command line of a Java class of the examples' jar with the JNI
// checks on.
inline std::vector<std::string> JavaCommand(const std::string& classPath, const std::string& mainClass) {
  return {JAVA_PROGRAM, "-Xcheck:jni", "-XX:+UseSerialGC", "-classpath", classPath, mainClass};
}

}  // namespace gdiexample
