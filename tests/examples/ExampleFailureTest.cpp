// The example applications pointed at files that do not load: both say
// why in the failed step's line, with the coordinator's result and the
// text of the error record, the same line from C++ and from Java.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExampleRun.h"

namespace {

using namespace gdiexample;

struct CFailure {
  const char* name;
  std::string dcdFile;
  std::string driverFile;
  // The failed step's line, whole.
  std::string line;
};

// The failures of a load: a driver library that is not there, a file that
// is no library, a DCD file that is not there.
std::vector<CFailure> LoadFailures(const gditest::CTempDir& dir) {
  const std::string missingLibrary = dir.File("libMissing_Device.so");
  const std::string notALibrary = dir.File("libNotADriver.so");
  const std::string missingDcd = dir.File("Missing_Device.dcd");
  return {
      {"a missing driver library", HALDEN_DCD, missingLibrary,
       R"(Halden: step "load the driver" failed: -1000 "Load Library Error : )" + missingLibrary + " : " +
           missingLibrary + R"(: cannot open shared object file: No such file or directory")"},
      {"a file that is not a library", HALDEN_DCD, notALibrary,
       R"(Halden: step "load the driver" failed: -1000 "Load Library Error : )" + notALibrary + " : " +
           notALibrary + R"(: invalid ELF header")"},
      {"a missing DCD file", missingDcd, HALDEN_DRIVER,
       R"(Halden: step "load the driver" failed: -209 "Could not access the file: )" + missingDcd + "\""},
  };
}

class ExampleFailureTest : public testing::Test {
 protected:
  void SetUp() override {
    if (*HALDEN_DCD == '\0') {
      GTEST_SKIP() << "the build has no description of the Halden driver yet";
    }
    // Longer than an ELF header, so that the loader reads it and refuses it.
    ASSERT_TRUE(WriteText(m_Dir.File("libNotADriver.so"),
                          "This is a text file of the test, not a driver library: the loader refuses it.\n"));
  }

  // Checks the failed step's line (once), the last line and the exit status.
  static void ExpectFailure(const CRun& run, const CFailure& failure, const std::string& lastLine) {
    EXPECT_TRUE(ExitedWith(run, 1)) << Joined(run);
    EXPECT_EQ(CountLine(run, failure.line), 1u) << failure.line << "\n" << Joined(run);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), lastLine) << Joined(run);
  }

  gditest::CTempDir m_Dir{"gdi_example_failure_"};
};

TEST_F(ExampleFailureTest, TheCppExampleSaysWhyTheDriverDidNotLoad) {
  for (const CFailure& failure : LoadFailures(m_Dir)) {
    SCOPED_TRACE(failure.name);
    const CRun run = RunProgram({WORKSHOP_EXAMPLE, "Halden", failure.dcdFile, failure.driverFile});
    ExpectFailure(run, failure, "workshop_example: FAILED: Halden: load the driver");
  }
}

TEST_F(ExampleFailureTest, TheJavaExampleSaysWhyTheDriverDidNotLoad) {
  const TSettings settings =
      JavaSettings({{"GDI_JNI_LIBRARY", std::string(BUILD_DIR) + "/jni/libTOLV22_JNI.so"},
                    {"GDI_USB_BACKEND", HALDEN_SIM_LIBRARY}});
  for (const CFailure& failure : LoadFailures(m_Dir)) {
    SCOPED_TRACE(failure.name);
    std::vector<std::string> argv = JavaCommand(JAVA_CLASS_PATH, "workshop.HaldenMeasurement");
    argv.insert(argv.end(), {failure.dcdFile, failure.driverFile});
    const CRun run = RunProgram(argv, settings);
    ExpectFailure(run, failure, "halden_java: FAILED: Halden: load the driver");
  }
}

// A device's steps given another device's files: the connecting data the
// steps fill does not fit the other description's module (which takes
// another number of bytes), and the example says so before it connects,
// instead of handing the coordinator bytes read past their end.
TEST_F(ExampleFailureTest, TheCppExampleRefusesConnectingDataThatDoesNotFit) {
  struct TCase {
    const char* device;
    const char* dcdFile;
    const char* driverFile;
    const char* module;
    int declared;
    int filled;
  };
  const TCase cases[] = {{"Halden", MORVIK_DCD, MORVIK_DRIVER, "xm", 6, 1},
                         {"Morvik", HALDEN_DCD, HALDEN_DRIVER, "xm", 1, 6}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.device);
    const std::string device = c.device;
    const CRun run = RunProgram({WORKSHOP_EXAMPLE, device, c.dcdFile, c.driverFile});
    ExpectFailure(run,
                  {c.device, c.dcdFile, c.driverFile,
                   device + R"(: step "connect to the device" failed: -1031 "module )" + c.module + " takes " +
                       std::to_string(c.declared) + " bytes of connecting data, the " + device +
                       " steps fill " + std::to_string(c.filled) + ": they are written for the " + device +
                       " driver's description\""},
                  "workshop_example: FAILED: " + device + ": connect to the device");
    EXPECT_EQ(LineIndex(run, ".*successfully created.*"), run.lines.size()) << Joined(run);
  }
}

// A device's steps given other files: every failed step's line says what
// failed, the coordinator's text or the example's own, never a bare code.
// A description and another driver's library are refused at the load.
TEST_F(ExampleFailureTest, EveryFailedStepSaysWhatFailed) {
  struct TCase {
    const char* device;
    const char* dcdFile;
    const char* driverFile;
    std::string line;  // the first failed step's line, whole
  };
  const std::string mismatch =
      std::string(R"(TessinA: step "load the driver" failed: -1000 "Driver mismatch : )") + HALDEN_DCD +
      R"( describes the driver "Halden", )" + TESSINA_DRIVER + R"( is the driver "zuv_tessina_devdrv"")";
  const TCase cases[] = {
      {"TessinA", HALDEN_DCD, HALDEN_DRIVER,
       R"(TessinA: step "connect to the device" failed: -1016 "the description has no module HVMT: the )"
       R"(TessinA steps are written for the TessinA driver's description")"},
      {"TessinA", HALDEN_DCD, TESSINA_DRIVER, mismatch},
      {"Halden", TESSINA_DCD, TESSINA_DRIVER,
       R"(Halden: step "connect to the device" failed: -1016 "the description has no module xm: the )"
       R"(Halden steps are written for the Halden driver's description")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.dcdFile + " " + c.driverFile);
    const CRun run = RunProgram({WORKSHOP_EXAMPLE, c.device, c.dcdFile, c.driverFile});
    EXPECT_TRUE(ExitedWith(run, 1)) << Joined(run);
    EXPECT_EQ(CountLine(run, c.line), 1u) << c.line << "\n" << Joined(run);
    EXPECT_EQ(LineIndex(run, R"(.* failed: -?[0-9]+)"), run.lines.size()) << Joined(run);
  }
}

// A simulator that cannot be started ends the example before any step of
// its device, with exit status 2, in a line that names the simulator's
// program and the system's reason: a program that is not there, a file
// that may not be run.
TEST(ExampleSimulatorStartTest, ASimulatorThatCannotStartIsNamedWithTheReason) {
  const std::string folder = NO_SIMULATORS_DIR;
  const struct {
    const char* device;
    const char* dcdFile;
    const char* driverFile;
    std::string line;
  } cases[] = {
      {"TessinA", TESSINA_DCD, TESSINA_DRIVER,
       "workshop_example: the TessinA simulator did not start: cannot run " + folder +
           "/tessina_sim: No such file or directory"},
      {"Morvik", MORVIK_DCD, MORVIK_DRIVER,
       "workshop_example: the Morvik simulator did not start: cannot run " + folder +
           "/morvik_sim: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const CRun run = RunProgram({WORKSHOP_EXAMPLE_WITHOUT_SIMULATORS, c.device, c.dcdFile, c.driverFile});
    EXPECT_TRUE(ExitedWith(run, 2)) << Joined(run);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), c.line) << Joined(run);
  }
}

// The arguments name a device with its two files, or nothing: anything
// else is answered with the usage and exit status 2, before any device.
TEST(ExampleArgumentsTest, WrongArgumentsAreAnsweredWithTheUsage) {
  const std::vector<std::vector<std::string>> wrong = {
      {WORKSHOP_EXAMPLE, "Halden"},
      {WORKSHOP_EXAMPLE, "Halden", HALDEN_DCD},
      {WORKSHOP_EXAMPLE, "Tessina", HALDEN_DCD, HALDEN_DRIVER},
      {WORKSHOP_EXAMPLE, "Halden", HALDEN_DCD, HALDEN_DRIVER, "Morvik"},
  };
  for (const std::vector<std::string>& argv : wrong) {
    SCOPED_TRACE(argv.size());
    const CRun run = RunProgram(argv);
    EXPECT_TRUE(ExitedWith(run, 2)) << Joined(run);
    EXPECT_EQ(CountLine(run, "usage: workshop_example [<device> <DCD file> <driver library>]..."), 1u)
        << Joined(run);
    EXPECT_EQ(run.lines.size(), 2u) << Joined(run);
  }
}

}  // namespace
