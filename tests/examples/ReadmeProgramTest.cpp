// The README's page for writing one's own application, taken at its word:
// its program is the file under examples/, its build command builds the
// program it shows in a checkout, and its run command prints the lines it
// shows, so that the page cannot drift from the code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "ExampleRun.h"

namespace {

using namespace gdiexample;

// The indented blocks of a section of the README, in order, each without
// its indent and its trailing empty lines.
std::vector<std::string> SectionBlocks(const std::string& heading) {
  const std::vector<std::string> lines = gditest::ReadLines(std::string(SOURCE_DIR) + "/README.md");
  std::vector<std::string> blocks;
  bool inSection = false;
  bool inBlock = false;
  std::string pendingEmpty;
  for (const std::string& line : lines) {
    if (line.rfind("## ", 0) == 0) {
      inSection = line == heading;
      inBlock = false;
      continue;
    }
    if (!inSection) continue;
    if (line.rfind("    ", 0) == 0) {
      if (!inBlock) {
        blocks.emplace_back();
        inBlock = true;
      } else {
        blocks.back() += pendingEmpty;
      }
      pendingEmpty.clear();
      blocks.back() += line.substr(4) + "\n";
    } else if (line.empty() && inBlock) {
      pendingEmpty += "\n";
    } else {
      inBlock = false;
      pendingEmpty.clear();
    }
  }
  return blocks;
}

// The command run by the shell in the folder, as a user types it there.
CRun RunCommand(const std::string& folder, const std::string& command, const TSettings& settings = {}) {
  return RunProgram({"/bin/sh", "-c", "cd \"$0\" && " + command, folder}, settings);
}

TEST(ReadmeProgramTest, TheReadmesProgramBuildsAndRunsAsTheReadmeSays) {
  const std::vector<std::string> blocks = SectionBlocks("## Your own application");
  ASSERT_GE(blocks.size(), 4u) << "the program, its build and run commands and its output";
  const std::string& program = blocks[0];
  const std::string& build = blocks[1];
  const std::string& run = blocks[2];
  const std::string& output = blocks[3];
  EXPECT_EQ(program, gditest::ReadFile(std::string(SOURCE_DIR) + "/examples/IdentifyDevice.cpp"))
      << "the README shows examples/IdentifyDevice.cpp whole";
  ASSERT_EQ(build.find('\n'), build.size() - 1) << build;
  ASSERT_EQ(run.find('\n'), run.size() - 1) << run;

  // A checkout after ./scripts/run.sh: the sources the command names, the
  // build folder's libraries, drivers and simulators, and the program as
  // the README shows it.
  gditest::CTempDir checkout("gdi_readme_");
  for (const char* folder : {"coordinator", "CommonFiles"}) {
    ASSERT_EQ(symlink((std::string(SOURCE_DIR) + "/" + folder).c_str(), checkout.File(folder).c_str()), 0);
  }
  for (const char* folder : {"examples", "build", "build/examples", "build/examples/logs"}) {
    ASSERT_EQ(mkdir(checkout.File(folder).c_str(), 0755), 0) << folder;
  }
  for (const char* folder : {"coordinator", "drivers", "sim"}) {
    ASSERT_EQ(symlink((std::string(BUILD_DIR) + "/" + folder).c_str(),
                      checkout.File("build/" + std::string(folder)).c_str()),
              0);
  }
  ASSERT_TRUE(WriteText(checkout.File("examples/IdentifyDevice.cpp"), program));

  const CRun built = RunCommand(checkout.Path(), build.substr(0, build.size() - 1));
  EXPECT_TRUE(ExitedWith(built, 0)) << Joined(built);
  // -Wall -Wextra clean: no diagnostic names the program (the linker's
  // notes on the sanitizer runtime in the sanitizer build are not its own).
  EXPECT_FALSE(gditest::Contains(built.lines, "IdentifyDevice.cpp")) << Joined(built);

  // The program is not built with the sanitizers: in the sanitizer build
  // their runtimes must be loaded before the coordinator's library.
  TSettings settings;
  if (*SANITIZER_PRELOAD != '\0') {
    settings.emplace_back("LD_PRELOAD", SANITIZER_PRELOAD);
  }
  const CRun ran = RunCommand(checkout.Path(), run.substr(0, run.size() - 1), settings);
  EXPECT_TRUE(ExitedWith(ran, 0)) << Joined(ran);
  // The lines the README shows, in order, among the coordinator's own.
  size_t next = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    while (next < ran.lines.size() && ran.lines[next] != line) ++next;
    ASSERT_LT(next, ran.lines.size()) << "not printed (in this order): " << line << "\n" << Joined(ran);
    ++next;
  }
}

}  // namespace
