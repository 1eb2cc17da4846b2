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
#include "MarkdownBlocks.h"

namespace {

using namespace gdiexample;

// The command run by the shell in the folder, as a user types it there.
CRun RunCommand(const std::string& folder, const std::string& command, const TSettings& settings = {}) {
  return RunProgram({"/bin/sh", "-c", "cd \"$0\" && " + command, folder}, settings);
}

// The README's program, its build and run commands and its output.
struct TReadmeProgram {
  std::string program;
  std::string build;
  std::string run;
  std::string output;
};

// A checkout after ./scripts/run.sh: the sources the build command names,
// the build folder's libraries, drivers and simulators, and the program as
// the README shows it, built there by the README's command.
class ReadmeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> blocks =
        gditest::IndentedBlocks(std::string(SOURCE_DIR) + "/README.md", "## Your own application");
    ASSERT_GE(blocks.size(), 4u) << "the program, its build and run commands and its output";
    m_readme = {blocks[0], blocks[1], blocks[2], blocks[3]};
    ASSERT_EQ(m_readme.build.find('\n'), m_readme.build.size() - 1) << m_readme.build;
    ASSERT_EQ(m_readme.run.find('\n'), m_readme.run.size() - 1) << m_readme.run;
    m_readme.build.pop_back();
    m_readme.run.pop_back();

    for (const char* folder : {"coordinator", "CommonFiles"}) {
      ASSERT_EQ(symlink((std::string(SOURCE_DIR) + "/" + folder).c_str(), m_checkout.File(folder).c_str()),
                0);
    }
    for (const char* folder : {"examples", "build", "build/examples", "build/examples/logs"}) {
      ASSERT_EQ(mkdir(m_checkout.File(folder).c_str(), 0755), 0) << folder;
    }
    for (const char* folder : {"coordinator", "drivers", "sim"}) {
      ASSERT_EQ(symlink((std::string(BUILD_DIR) + "/" + folder).c_str(),
                        m_checkout.File("build/" + std::string(folder)).c_str()),
                0);
    }
    ASSERT_TRUE(WriteText(m_checkout.File("examples/IdentifyDevice.cpp"), m_readme.program));

    const CRun built = RunCommand(m_checkout.Path(), m_readme.build);
    ASSERT_TRUE(ExitedWith(built, 0)) << Joined(built);
    // -Wall -Wextra clean: no diagnostic names the program (the linker's
    // notes on the sanitizer runtime in the sanitizer build are not its own).
    EXPECT_FALSE(gditest::Contains(built.lines, "IdentifyDevice.cpp")) << Joined(built);
  }

  // The README's run command, its last two arguments (the description and
  // the driver) replaced when `files` is given.
  CRun Run(const std::string& files = "") const {
    std::string command = m_readme.run;
    if (!files.empty()) {
      for (int argument = 0; argument < 2; ++argument) command.erase(command.rfind(' '));
      command += " " + files;
    }
    // The program is not built with the sanitizers: in the sanitizer build
    // their runtimes must be loaded before the coordinator's library.
    TSettings settings;
    if (*SANITIZER_PRELOAD != '\0') {
      settings.emplace_back("LD_PRELOAD", SANITIZER_PRELOAD);
    }
    return RunCommand(m_checkout.Path(), command, settings);
  }

  TReadmeProgram m_readme;
  gditest::CTempDir m_checkout{"gdi_readme_"};
};

TEST_F(ReadmeProgramTest, TheReadmesProgramBuildsAndRunsAsTheReadmeSays) {
  EXPECT_EQ(m_readme.program, gditest::ReadFile(std::string(SOURCE_DIR) + "/examples/IdentifyDevice.cpp"))
      << "the README shows examples/IdentifyDevice.cpp whole";
  const CRun ran = Run();
  EXPECT_TRUE(ExitedWith(ran, 0)) << Joined(ran);
  // The lines the README shows, in order, among the coordinator's own.
  size_t next = 0;
  std::istringstream lines(m_readme.output);
  for (std::string line; std::getline(lines, line);) {
    while (next < ran.lines.size() && ran.lines[next] != line) ++next;
    ASSERT_LT(next, ran.lines.size()) << "not printed (in this order): " << line << "\n" << Joined(ran);
    ++next;
  }
}

// Another driver's description has a module xm too, whose connecting data
// is not the Halden description's one octet: the program says so and
// connects to nothing.
TEST_F(ReadmeProgramTest, TheReadmesProgramRefusesAnotherDescription) {
  const CRun ran = Run("build/drivers/morvik/Morvik.dcd build/drivers/morvik/libMorvik_Device.so");
  EXPECT_TRUE(ExitedWith(ran, 1)) << Joined(ran);
  EXPECT_EQ(CountLine(ran,
                      "module xm: this program is written for the Halden description, whose connecting "
                      "data is one octet; this module's is not"),
            1u)
      << Joined(ran);
  EXPECT_EQ(LineIndex(ran, ".*DeviceConnection.*"), ran.lines.size()) << Joined(ran);
  EXPECT_EQ(CountLine(ran, "# Unload GDIDriver successful."), 1u) << Joined(ran);
}

}  // namespace
