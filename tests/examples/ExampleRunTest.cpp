// The example application as a new user runs it: it drives each device
// against its simulator, prints what a workshop user wants to see and
// exits 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EnvVarScope.h"
#include "TestFiles.h"

namespace {

struct CRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the example with its driver logs in a folder of the test's own and
// the private folders it makes under `temporary`.
CRun RunExample(const char* temporary = "/tmp") {
  gditest::CTempDir logs("gdi_example_");
  const gditest::CEnvVarScope logDir("GDI_LOG_DIR", logs.Path().c_str());
  const gditest::CEnvVarScope tmpDir("TMPDIR", temporary);
  CRun run;
  gditest::CChildProcess example;
  if (!example.Start({WORKSHOP_EXAMPLE}, true)) {
    return run;
  }
  std::istringstream output(example.ReadAll());
  for (std::string line; std::getline(output, line);) {
    run.lines.push_back(line);
  }
  example.Wait(run.status);
  return run;
}

// The first line that matches the whole pattern, its groups in `match`.
bool FindLine(const CRun& run, const std::string& pattern, std::smatch& match) {
  const std::regex expression(pattern);
  for (const std::string& line : run.lines) {
    if (std::regex_match(line, match, expression)) {
      return true;
    }
  }
  return false;
}

std::string Joined(const CRun& run) {
  std::string text;
  for (const std::string& line : run.lines) {
    text += line + "\n";
  }
  return text;
}

TEST(ExampleRunTest, EachDeviceShowsItsIdentityValuesAndErrorsAndTheRunEndsCleanly) {
  const CRun run = RunExample();
  const std::string printed = Joined(run);
  ASSERT_TRUE(WIFEXITED(run.status)) << printed;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << printed;

  const char* const lines[] = {
      // TessinA: the driver and its virtual device, the driver's refusal
      // of a second connection to the tester with its DIT text.
      R"(TessinA: tester simulator on /dev/pts/[0-9]+ \(COM3\))",
      R"(TessinA: driver zuv_tessina_devdrv version 1\.9\.4\.2, factory .*)",
      R"(TessinA: virtual device zuv_tessina_devdrv\.HVMT version 1\.9\.4\.2, device version [0-9.]+, factory .*)",
      R"(TessinA: error of a second connection to COM3: -1008 \(qualifier 0, grade 0, code 0\) )"
      R"("GDIERROR_CALL_NOTAVA: .+")",
      // A voltage measurement, the user pressing the tester's button.
      R"(TessinA: voltage 230\.50 V)",
      // Morvik: the module simulator on loopback.
      R"(Morvik: module simulator listening on 127\.0\.0\.1:[0-9]+)",
      R"(workshop_example: all steps done)",
  };
  for (const char* line : lines) {
    std::smatch match;
    EXPECT_TRUE(FindLine(run, line, match)) << line << "\n" << printed;
  }
  std::smatch failed;
  EXPECT_FALSE(FindLine(run, ".*step \".*\" failed.*", failed)) << printed;
}

// Without a place for the simulators' control socket nothing is driven:
// the example says why and ends with 2.
TEST(ExampleRunTest, WithoutItsPrivateFolderTheRunEndsBeforeAnyDevice) {
  gditest::CTempDir dir("gdi_example_");
  const CRun run = RunExample(dir.File("missing").c_str());
  ASSERT_TRUE(WIFEXITED(run.status)) << Joined(run);
  EXPECT_EQ(WEXITSTATUS(run.status), 2) << Joined(run);
  std::smatch match;
  EXPECT_TRUE(FindLine(run, "workshop_example: cannot make a private folder for the simulators", match))
      << Joined(run);
  EXPECT_FALSE(FindLine(run, "TessinA: .*", match)) << Joined(run);
}

}  // namespace
