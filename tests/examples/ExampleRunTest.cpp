// The example applications as a new user runs them: the C++ example drives
// each device against its simulator, prints what a workshop user wants to
// see and exits 0; the Java program measures on the Halden instrument
// through the binding in a real virtual machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "ExampleRun.h"

namespace {

using namespace gdiexample;

CRun RunExample(const char* temporary = "/tmp", const TSettings& settings = {}) {
  return RunProgram({WORKSHOP_EXAMPLE}, settings, temporary);
}

// The lines of the Halden channels that both programs print; `returnCode`
// is the coordinator's result of the driver's refusal.
void AddHaldenChannelLines(std::vector<std::string>& lines, const std::string& returnCode) {
  lines.push_back("Halden: error of a voltage channel on SZ: " + returnCode +
                  R"( \(qualifier 4, grade 5200, code 3\) )"
                  R"("PHYS_UNIT +Die angeforderte physikalische Einheit kann nicht eingestellt werden\.")");
  lines.insert(lines.end(), {
                                R"(Halden: URDI voltage -?[0-9]+\.[0-9]+ V)",
                                R"(Halden: calibration of the clamp asks the user: "CALIB_SZ_STEP .+")",
                                R"(Halden: SZ current -?[0-9]+\.[0-9]+ A after calibration)",
                            });
}

// A run that ended with 0, printed each of the lines and no failed step.
void ExpectCleanRun(const CRun& run, const std::vector<std::string>& lines) {
  const std::string printed = Joined(run);
  ASSERT_TRUE(WIFEXITED(run.status)) << printed;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << printed;
  for (const std::string& line : lines) {
    std::smatch match;
    EXPECT_TRUE(FindLine(run, line, match)) << line << "\n" << printed;
  }
  std::smatch failed;
  EXPECT_FALSE(FindLine(run, ".*step \".*\" failed.*", failed)) << printed;
}

TEST(ExampleRunTest, EachDeviceShowsItsIdentityValuesAndErrorsAndTheRunEndsCleanly) {
  std::vector<std::string> lines = {
      // TessinA: the driver and its virtual device, the driver's refusal
      // of a second connection to the tester with its DIT text.
      R"(TessinA: tester simulator on /dev/pts/[0-9]+ \(COM3\))",
      R"(TessinA: driver zuv_tessina_devdrv version 1\.9\.4\.2, factory .*)",
      R"(TessinA: virtual device zuv_tessina_devdrv\.HVMT version 1\.9\.4\.2, device version [0-9.]+, factory .*)",
      R"(TessinA: error of a second connection to COM3: -1008 \(qualifier 0, grade 0, code 0\) )"
      R"("GDIERROR_CALL_NOTAVA: .+")",
      // A voltage measurement, the user pressing the tester's button.
      R"(TessinA: voltage 230\.50 V)",
      // Morvik: the module simulator on loopback, the driver and its
      // virtual device, the driver's refusal of a channel on a connector
      // that init did not define, with its DIT text and the connector's
      // name filled in, the voltage the module measures on URDI, and the
      // five scope packets it sends after the start of a stream on DSO1 as
      // measurement cycles, in order, their values converted in the
      // packets' -16 V .. 16 V range.
      R"(Morvik: module simulator listening on 127\.0\.0\.1:[0-9]+)",
      R"(Morvik: driver Morvik version [0-9.]+, factory ZUV)",
      R"(Morvik: virtual device Morvik\.Morvik_Device@\S+ \S+ version [0-9.]+, device version [0-9.]+, factory ZUV)",
      R"(Morvik: device ready with the logical connectors URDI, DSO1)",
      R"(Morvik: error of a channel on the undefined connector KV: -1008 \(qualifier 4, grade 5100, code 4\) )"
      R"("LOGICAL_NAME Der logische Verbindungsname KV existiert nicht\.")",
      R"(Morvik: URDI voltage 1\.2500 V)",
      R"(Morvik: DSO1 stream: 5 cycles of 100 values, sequence numbers 1 to 5 rising, )"
      R"(minimum -8\.0000 V, maximum 8\.0000 V)",
      // Halden: the driver and its virtual device on the simulated USB
      // instrument, initialized.
      R"(Halden: driver Halden version [0-9.]+, factory Halden)",
      R"(Halden: virtual device Halden\.Halden_Device@\S+ version [0-9.]+, device version [0-9.]+, factory Halden)",
      R"(Halden: device ready with the logical connectors URDI, DSO1, SZ)",
      R"(workshop_example: all steps done)",
  };
  // The Halden channels once the driver's channels measure in the build,
  // and their data stream once they stream.
  if (HALDEN_CHANNELS) {
    AddHaldenChannelLines(lines, "-1008");
    if (HALDEN_STREAM) {
      lines.emplace_back(
          R"(Halden: DSO1 stream: [0-9]+ cycles of [0-9]+ values, sequence numbers [0-9]+ to [0-9]+ rising, )"
          R"(minimum -?[0-9.]+ V, maximum -?[0-9.]+ V)");
    } else {
      lines.emplace_back(R"(Halden: the driver's channels cannot stream in this build yet)");
    }
  } else {
    lines.emplace_back(R"(Halden: the driver's channels cannot measure in this build yet)");
  }
  const CRun run = RunExample();
  ExpectCleanRun(run, lines);

  // The summary closes the run: each device's identity, what it measured
  // and what it refused with the error text, in a column of its own.
  const std::vector<std::string> summary = {
      R"(workshop_example: what each device answered)",
      R"(  TessinA  identity  driver zuv_tessina_devdrv 1\.9\.4\.2, factory ZUV; tester on COM3)",
      R"( {11}measured  voltage 230\.50 V)",
      R"( {11}refused   a second connection to COM3: -1008 "GDIERROR_CALL_NOTAVA: .+")",
      R"(  Morvik   identity  driver Morvik [0-9.]+, factory ZUV; module at 127\.0\.0\.1:[0-9]+)",
      R"( {11}measured  URDI voltage 1\.2500 V)",
      R"( {11}measured  DSO1 stream: 5 cycles of 100 values, .*)",
      R"( {11}refused   a channel on the undefined connector KV: -1008 "LOGICAL_NAME Der logische .+")",
      R"(  Halden   identity  driver Halden [0-9.]+, factory Halden; instrument on USB)",
      R"(workshop_example: all steps done)",
  };
  size_t previous = 0;
  for (const std::string& line : summary) {
    const size_t index = LineIndex(run, line);
    ASSERT_LT(index, run.lines.size()) << line << "\n" << Joined(run);
    EXPECT_GE(index, previous) << line << "\n" << Joined(run);
    previous = index;
  }
  EXPECT_EQ(previous + 1, run.lines.size()) << Joined(run);
}

// A log folder that cannot take the drivers' logs is said once, naming it,
// and the example does not claim the logs are there; the devices work all
// the same. /proc is a folder in which no file can be made, also by root.
TEST(ExampleRunTest, AnUnusableLogFolderIsSaidOnce) {
  gditest::CTempDir dir("gdi_example_");
  const struct {
    std::string folder;
    const char* why;
  } cases[] = {{dir.File("missing"), "does not exist"}, {"/proc", "cannot be written"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const CRun run = RunExample("/tmp", {{"GDI_LOG_DIR", c.folder}});
    std::smatch match;
    EXPECT_TRUE(FindLine(run, "workshop_example: all steps done", match)) << Joined(run);
    EXPECT_FALSE(FindLine(run, "workshop_example: driver logs in .*", match)) << Joined(run);
    size_t named = 0;
    for (const std::string& line : run.lines) {
      named += line.find("'" + c.folder + "'") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(named, 1u) << Joined(run);
    EXPECT_EQ(CountLine(run, "Wexfort4_4: GDI_LOG_DIR '" + c.folder + "' " + c.why +
                                 ": the debug channels write no log files there"),
              1u)
        << Joined(run);
  }
}

// The Java program on the binding and the real coordinator, run as a
// newcomer runs it from a checkout after the main command: every path
// relative to the checkout (the binding's library in GDI_JNI_LIBRARY
// too), the driver logs in build/examples/logs, a folder the program
// makes. The JNI checks of the virtual machine are on, and any warning of
// theirs fails the run as a failed step does.
TEST(ExampleRunTest, TheJavaProgramMeasuresOnTheHaldenInstrumentThroughTheBinding) {
  // The checkout: its build folder holds what the program takes from the
  // real one, and no logs yet.
  gditest::CTempDir checkout("gdi_java_example_");
  const std::string build = checkout.File("build");
  ASSERT_EQ(mkdir(build.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((build + "/examples").c_str(), 0755), 0);
  for (const char* folder : {"jni", "java", "sim", "drivers", "examples/java"}) {
    ASSERT_EQ(symlink((std::string(BUILD_DIR) + "/" + folder).c_str(), (build + "/" + folder).c_str()), 0)
        << folder;
  }
  const TSettings settings = JavaSettings({{"GDI_JNI_LIBRARY", "build/jni/libTOLV22_JNI.so"},
                                           {"GDI_USB_BACKEND", "build/sim/halden/libHaldenSim.so"},
                                           {"GDI_LOG_DIR", "build/examples/logs"}});
  const std::string offers = HALDEN_OFFERS;
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", checkout.Path()};
  for (const std::string& part : JavaCommand("build/java/tolv22.jar:build/examples/java/workshop_java.jar",
                                             "workshop.HaldenMeasurement")) {
    argv.push_back(part);
  }
  argv.insert(argv.end(),
              {*HALDEN_DCD != '\0' ? HALDEN_DCD_IN_BUILD : "", "build/drivers/halden/libHalden_Device.so"});
  const bool channels = offers.find("channels") != std::string::npos;
  const bool stream = offers.find("stream") != std::string::npos;
  if (channels) argv.emplace_back("channels");
  if (stream) argv.emplace_back("stream");
  const CRun run = RunProgram(argv, settings);
  std::vector<std::string> lines = {
      R"(halden_java: driver logs in build/examples/logs)",
      R"(Halden: coordinator [0-9.]+, Java binding [0-9.]+)",
  };
  // What the driver offers grows with the build: its description, then
  // channels that measure single values, then data streams.
  if (*HALDEN_DCD != '\0') {
    lines.insert(lines.end(),
                 {
                     R"(Halden: driver \S+ version [0-9.]+, factory .*)",
                     R"(Halden: virtual device \S+ version [0-9.]+, device version [0-9.]+, factory .*)",
                     R"(Halden: device ready with the logical connectors URDI, DSO1, SZ)",
                 });
  }
  if (channels) {
    AddHaldenChannelLines(lines, "-1008");
  } else if (*HALDEN_DCD != '\0') {
    lines.emplace_back(R"(Halden: the driver's channels cannot measure in this build yet)");
  }
  if (stream) {
    lines.emplace_back(
        R"(Halden: DSO1 stream: [0-9]+ cycles of [0-9]+ values, sequence numbers [0-9]+ to [0-9]+, )"
        R"(minimum -?[0-9.]+ V, maximum -?[0-9.]+ V, reported on the thread ".+")");
  } else if (channels) {
    lines.emplace_back(R"(Halden: the driver's channels cannot stream in this build yet)");
  }
  lines.insert(lines.end(), {
                                R"(Halden: workspace deleted)",
                                R"(halden_java: all steps done)",
                            });
  ExpectCleanRun(run, lines);
  std::smatch warning;
  EXPECT_FALSE(FindLine(run, ".*((WARNING|FATAL ERROR) in native method|WARNING: JNI local refs).*", warning))
      << Joined(run);
  if (*HALDEN_DCD != '\0') {
    EXPECT_FALSE(gditest::ReadFile(build + "/examples/logs/DD_Halden_RO11.log").empty());
  }
  for (const char* log : {"DD_Halden_RO11.log", "StdLog_PA.log"}) {
    EXPECT_NE(access(checkout.File(log).c_str(), F_OK), 0) << log << " in the working directory";
  }
}

// A TMPDIR that names no folder is passed over for /tmp, which is said
// once on standard error, naming TMPDIR and its value; the tester's user
// still reaches the simulator through the control socket there.
TEST(ExampleRunTest, ATmpdirThatNamesNoFolderIsPassedOverForTmp) {
  gditest::CTempDir dir("gdi_example_");
  const std::string file = dir.File("file");
  ASSERT_TRUE(WriteText(file, "not a folder\n"));
  const struct {
    std::string tmpdir;
    const char* why;
  } cases[] = {{dir.File("missing"), "No such file or directory"}, {file, "Not a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    const CRun run =
        RunProgram({WORKSHOP_EXAMPLE, "TessinA", TESSINA_DCD, TESSINA_DRIVER}, {}, c.tmpdir.c_str());
    EXPECT_TRUE(ExitedWith(run, 0)) << Joined(run);
    EXPECT_EQ(CountLine(run, "workshop_example: TMPDIR '" + c.tmpdir + "' names no folder (" + c.why +
                                 "); the simulators' control socket goes into /tmp"),
              1u)
        << Joined(run);
    EXPECT_EQ(CountLine(run, "TessinA: voltage 230.50 V"), 1u) << Joined(run);
    EXPECT_EQ(CountLine(run, "workshop_example: all steps done"), 1u) << Joined(run);
  }
}

// A folder in which the private folder cannot be made ends the run before
// any device, saying which TMPDIR and why, with exit status 2.
TEST(ExampleRunTest, WithoutItsPrivateFolderTheRunEndsBeforeAnyDevice) {
  const CRun run = RunExample("/proc");
  EXPECT_TRUE(ExitedWith(run, 2)) << Joined(run);
  EXPECT_EQ(CountLine(run,
                      "workshop_example: cannot make a private folder for the simulators in TMPDIR "
                      "'/proc': No such file or directory"),
            1u)
      << Joined(run);
  std::smatch match;
  EXPECT_FALSE(FindLine(run, "TessinA: .*", match)) << Joined(run);
}

}  // namespace
