// The macro page (docs/macros.md), taken at its word: the macro it shows for
// each driver this project ships runs as written, through the public
// classes, from a checkout after the main command, against the device's
// simulator; the mistakes it warns of fail with the texts it quotes; and
// the README links it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "EnvVarScope.h"
#include "MarkdownBlocks.h"
#include "OutputCapture.h"
#include "SimulatorProcess.h"
#include "TestFiles.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

namespace {

const std::string kPage = std::string(SOURCE_DIR) + "/docs/macros.md";

// The page's macro for the driver library it loads: the block that loads
// it; empty when none does, or more than one.
std::string MacroLoading(const std::string& library) {
  std::string found;
  int count = 0;
  for (const std::string& block : gditest::IndentedBlocks(kPage, "## One macro per driver")) {
    if (block.find("[LOAD_DRIVER] DRIVER: " + library + ";") != std::string::npos) {
      found = block;
      ++count;
    }
  }
  return count == 1 ? found : "";
}

// A checkout after the main command (its build folder the build's own),
// the working directory while the test runs, with a folder for the
// driver logs. The Halden instrument is the simulated one on the USB
// extension: the adapter reads that setting once.
class MacroPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
    ASSERT_EQ(symlink(BUILD_DIR, m_checkout.File("build").c_str()), 0);
    ASSERT_EQ(mkdir(m_checkout.File("logs").c_str(), 0755), 0);
    ASSERT_EQ(chdir(m_checkout.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(m_previous), 0); }

  // Prepares a new workspace with the macro, written to a file of the
  // checkout; the coordinator's lines go to `m_output`.
  int16_t Prepare(const std::string& name, const std::string& macro, GDIERROR& error) {
    std::ofstream(m_checkout.File(name)) << macro;
    m_workSpace = nullptr;
    EXPECT_EQ(m_coordinator->GDICOCreateGDIWorkSpace(m_workSpace, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, 30000),
              0);
    if (m_workSpace == nullptr) return SHRT_MIN;
    error = GDIERROR{};
    return m_workSpace->GDICOPrepareInstances(name.c_str(), &error, 1);
  }

  gditest::CTempDir m_checkout{"gdi_macro_page_"};
  char m_previous[PATH_MAX] = {};
  const gditest::CEnvVarScope m_logDir{"GDI_LOG_DIR", "logs"};
  const gditest::CEnvVarScope m_usb{"GDI_USB_BACKEND", HALDEN_SIM_LIBRARY};
  gditest::COutputDrain m_output{STDOUT_FILENO, 16384};
  std::unique_ptr<GDICoordinator> m_coordinator = std::make_unique<GDICoordinator>();
  GDIWorkSpace* m_workSpace = nullptr;
};

// Each macro leaves its workspace with one connection to the device, which
// identifies itself, and the device function "Device" the page names.
TEST_F(MacroPageTest, EachShippedDriversMacroRunsAsWritten) {
  const struct {
    const char* device;
    const char* library;
    const char* simulator;  // the program to start; none for the Halden instrument
    const char* setting;    // set to the simulator's first line
    const char* prefix;     // put before that line
  } cases[] = {
      {"TessinA", "./build/drivers/tessina/libzuv_tessina_devdrv.so", TESSINA_SIM, "GDI_COM3", ""},
      {"Morvik", "./build/drivers/morvik/libMorvik_Device.so", MORVIK_SIM, "GDI_MORVIK_ENDPOINT",
       "127.0.0.1:"},
      {"Halden", "./build/drivers/halden/libHalden_Device.so", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const std::string macro = MacroLoading(c.library);
    ASSERT_FALSE(macro.empty()) << "the page shows one macro that loads " << c.library;
    CSimulatorProcess simulator;
    std::unique_ptr<gditest::CEnvVarScope> answersAt;
    if (c.simulator != nullptr) {
      std::string where;
      ASSERT_TRUE(simulator.Start({c.simulator}, where)) << simulator.Why();
      answersAt = std::make_unique<gditest::CEnvVarScope>(c.setting, (c.prefix + where).c_str());
    }
    GDIERROR error{};
    ASSERT_EQ(Prepare(std::string(c.device) + ".mac", macro, error), 0) << error.szText << "\n"
                                                                        << m_output.Tail();

    GDIDeviceConnectionIterator* connections = nullptr;
    ASSERT_EQ(m_workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
    GDIDeviceConnection* connection = nullptr;
    ASSERT_EQ(connections->GDICOGetFirstItem(connection), 0);
    GDIIDENT ident{};
    EXPECT_EQ(connection->GDICOVDIdentify(&ident, &error), 0) << error.szText;
    GDIDeviceConnection* next = nullptr;
    EXPECT_NE(connections->GDICOGetNextItem(next), 0) << "one connection";
    GDIDeviceFunction* function = nullptr;
    EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("Device", function), 0);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace), 0);
    if (c.simulator != nullptr) {
      EXPECT_EQ(simulator.Stop(std::string(c.device) == "TessinA" ? SIGTERM : 0),
                CSimulatorProcess::EStop::kEnded);
    }
  }
}

// What the page warns of, made in its Halden macro, fails as it says: a
// relative path without "./", a two-letter module name, a language of more
// than two letters.
TEST_F(MacroPageTest, TheMistakesThePageNamesFailWithTheTextsItQuotes) {
  const std::string macro = MacroLoading("./build/drivers/halden/libHalden_Device.so");
  ASSERT_FALSE(macro.empty());
  // The page's text with its lines joined.
  const std::string page = std::regex_replace(gditest::ReadFile(kPage), std::regex("\\s+"), " ");
  const struct {
    const char* written;
    const char* mistake;
    const char* text;
  } cases[] = {
      {"DRIVER: ./build/", "DRIVER: build/", "syntax error: <build> is syntactical incorrect."},
      {"VD: xmModule (", "VD: xm (", "syntax error: <xm> is syntactical incorrect."},
      {"LANGUAGE: en;", "LANGUAGE: en_US;", "syntax error: <en_US> is syntactical incorrect."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mistake);
    std::string wrong = macro;
    const size_t at = wrong.find(c.written);
    ASSERT_NE(at, std::string::npos);
    wrong.replace(at, std::string(c.written).size(), c.mistake);
    GDIERROR error{};
    EXPECT_EQ(Prepare("mistake.mac", wrong, error), -1029);
    EXPECT_STREQ(error.szText, c.text);
    EXPECT_NE(page.find(std::string("`") + c.text + "`"), std::string::npos) << "the page quotes it";
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace), 0);
  }
}

TEST(MacroPageLinkTest, TheReadmeLinksThePage) {
  EXPECT_NE(gditest::ReadFile(std::string(SOURCE_DIR) + "/README.md").find("(docs/macros.md)"),
            std::string::npos);
}

}  // namespace
