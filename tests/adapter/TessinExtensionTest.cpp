// The port-scanner and flash extension "zuv_tessin_paext_433": function
// lookup, the port from GDI_TESSIN_PORT, and a real flasher process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "EnvVarScope.h"
#include "ExtensionTestSupport.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace {

using gditest::CBlockingCall;
using gditest::CEnvVarScope;

// Drives the port-scanner and flash devices through io_execute, where function 0 turns a name into
// an id and that id then runs the function on the same connection. Environment variables set for a
// scope choose the port, the flasher program and how that program behaves. The flasher logs its
// arguments to a file in the case's temporary directory, which the tests read back to see what was
// really started. Child processes are looked up for the whole process, so a case must not leave
// any of its own running.
constexpr const char* kModule = "zuv_tessin_paext_433";

// The input of "ExecuteFlashProgram".
struct TFlashRecord {
  uint16_t version;
  uint8_t unset[2];
  uint32_t type;
};
// The two unset bytes put type at offset 4, where a 32-bit field is aligned: 2+2+4 = 8.
static_assert(sizeof(TFlashRecord) == 8);

// Whether this process still has a child, running or not yet reaped.
bool HasChildren() {
  // With WNOHANG, waitpid gives 0 while children run, a pid when one has exited, and -1 with
  // ECHILD when there are none. Finding an exited child also reaps it, so a second call may answer
  // differently.
  return !(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

class TessinExtensionTest : public gditest::ExtensionTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.Path().empty());
    m_extension = io_initiate(kModule, "SYSTEM");
    ASSERT_GT(m_extension, 0);
  }

  void TearDown() override {
    // Connections are closed before the check for children, so that a flash still tied to one has
    // been ended by then.
    CloseAll();
    EXPECT_FALSE(HasChildren());
    ExpectNothingLeft();
  }

  // Hides the base class's Open and supplies the two settings bytes that these devices are opened
  // with.
  int16_t Open(const char* device) {
    static const uint8_t kSettings[2] = {0, 0};
    return ExtensionTest::Open(device, kSettings);
  }

  // Opens the device and resolves the function by name; 0 when either fails.
  uint32_t OpenFor(const char* device, const char* function) {
    m_connection = Open(device);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one; id stays 0 if the lookup writes nothing.
    EXPECT_GT(m_connection, 0);
    uint32_t id = 0;
    EXPECT_EQ(io_execute(m_connection, 0, const_cast<char*>(function), &id, 0, 0, 100), PA_OK);
    return id;
  }

  int16_t Flash(uint32_t function, uint16_t version, uint32_t type, uint32_t timeoutMs) {
    // The filler 0xEE makes a misread visible: if the gap were taken as part of version or type,
    // the logged arguments would be wrong.
    TFlashRecord record{version, {0xEE, 0xEE}, type};
    return io_execute(m_connection, function, &record, nullptr, 0, 0, timeoutMs);
  }

  // The lines the test flasher logged.
  std::vector<std::string> FlasherLog() { return gditest::ReadLines(m_dir.File("flasher.log")); }

  // Polls the log until its last line is "waiting". The flasher writes that line after it has set
  // up its handling of SIGTERM, so from then on a signal meets the behaviour the case asked for.
  bool WaitUntilFlasherWaits() {
    const auto deadline = std::chrono::steady_clock::now() + gditest::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      auto lines = FlasherLog();
      if (!lines.empty() && lines.back() == "waiting") {
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  gditest::CTempDir m_dir{"gdi_flash_"};
};

TEST_F(TessinExtensionTest, BothDevicesResolveTheTwoFunctionsByName) {
  EXPECT_EQ(io_initiate(kModule, "VENDOR_VERSION"), 0x0403);
  EXPECT_EQ(io_initiate(kModule, "VENDOR_MAINTENANCE_VERSION"), 0x0300);
  EXPECT_EQ(io_initiate("ksv_paext_std_433", "VENDOR_VERSION"), 0x0403);
  EXPECT_EQ(io_initiate("ksv_paext_std_433", "VENDOR_MAINTENANCE_VERSION"), 0x0300);
  EXPECT_EQ(io_initiate(kModule, "GDI_COM:3.0"), PA_ERR_UNKNOWN_INTERFACE);
  EXPECT_EQ(Open("Scanner"), PA_ERR_UNKNOWN_DEVICE);

  for (const char* device : {"PortScanner", "FlashProgram"}) {
    SCOPED_TRACE(device);
    int16_t connection = Open(device);
    ASSERT_GT(connection, 0);
    uint32_t name = 0;
    uint32_t flash = 0;
    // A marker value: the failed lookups below must leave the output untouched, so it still has to
    // be 77 afterwards.
    uint32_t other = 77;
    EXPECT_EQ(io_execute(connection, 0, const_cast<char*>("GetTessinConnectionName"), &name, 0, 0, 100),
              PA_OK);
    EXPECT_EQ(io_execute(connection, 0, const_cast<char*>("ExecuteFlashProgram"), &flash, 0, 0, 3000), PA_OK);
    EXPECT_NE(name, 0u);
    EXPECT_NE(flash, 0u);
    EXPECT_NE(name, flash);
    EXPECT_EQ(io_execute(connection, 0, const_cast<char*>("GetTessinPort"), &other, 0, 0, 100),
              PA_ERR_UNKNOWN_FUNCTION);
    EXPECT_EQ(other, 77u);
    EXPECT_EQ(io_execute(connection, 0, nullptr, &other, 0, 0, 100), -103);
    EXPECT_EQ(io_execute(connection, 0, const_cast<char*>("ExecuteFlashProgram"), nullptr, 0, 0, 100), -104);
    // Both pointers are null as well, yet the answer is -51 and not -103 or -104: an unknown id is
    // reported ahead of missing arguments.
    EXPECT_EQ(io_execute(connection, 0x7777, nullptr, nullptr, 0, 0, 100), -51);
    EXPECT_EQ(io_close(connection), PA_OK);
  }
}

TEST_F(TessinExtensionTest, ThePortComesFromTheSettingAtEachCall) {
  // The id is resolved once, before any row changes the variable, so a port remembered from the
  // open or the lookup would fail the rows.
  const uint32_t function = OpenFor("PortScanner", "GetTessinConnectionName");
  struct TCase {
    const char* setting;
    int16_t expected;
    uint8_t port;
  } cases[] = {
      {"5", PA_OK, 5},
      {"255", PA_OK, 255},
      {"1", PA_OK, 1},
      {nullptr, PA_ERR_UNKNOWN_DEVICE, 0},
      {"", PA_ERR_UNKNOWN_DEVICE, 0},
      {"0", PA_ERR_UNKNOWN_DEVICE, 0},
      {"256", PA_ERR_UNKNOWN_DEVICE, 0},
      {"5x", PA_ERR_UNKNOWN_DEVICE, 0},
      {"-5", PA_ERR_UNKNOWN_DEVICE, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "(unset)");
    CEnvVarScope setting("GDI_TESSIN_PORT", c.setting);
    // Starts at 0, which the refused rows expect to find again. "256" matters here because it
    // would wrap to 0 in a byte, and "5x" because a lenient parser would stop at 5.
    uint8_t port = 0;
    EXPECT_EQ(io_execute(m_connection, function, nullptr, &port, 0, 0, 100), c.expected);
    EXPECT_EQ(port, c.port);
  }
  // With a valid port in place, the missing output pointer is the one reason left for a refusal.
  CEnvVarScope setting("GDI_TESSIN_PORT", "5");
  EXPECT_EQ(io_execute(m_connection, function, nullptr, nullptr, 0, 0, 100), -104);
}

TEST_F(TessinExtensionTest, TheFlasherRunsWithTheRecordAsArgumentsAndAnswersItsOutcome) {
  const std::string flasher = GDI_TEST_FLASHER;
  const std::string notExecutable = m_dir.File("not-executable");
  {
    // A newly created file has no execute permission. Its content is a working script, so the
    // permission alone is what keeps it from running.
    std::ofstream file(notExecutable);
    file << "#!/bin/sh\nexit 0\n";
  }
  CEnvVarScope log("GDI_TEST_FLASHER_LOG", m_dir.File("flasher.log").c_str());
  struct TCase {
    const char* device;
    const char* program;  // null: GDI_FLASHER unset
    const char* action;
    uint16_t version;
    uint32_t type;
    int16_t expected;
    // Expected log lines: the version as 0x and four lower-case hex digits, so 0x040E becomes
    // "0x040e", then the type in decimal. Empty means that no flasher ran.
    std::vector<std::string> log;
  } cases[] = {
      {"PortScanner", flasher.c_str(), "exit 0", 0x0410, 2, PA_OK, {"0x0410", "2"}},
      {"PortScanner", flasher.c_str(), "exit 0", 0x040E, 1, PA_OK, {"0x040e", "1"}},
      {"FlashProgram", flasher.c_str(), "exit 0", 0x0301, 0, PA_OK, {"0x0301", "0"}},
      {"PortScanner", flasher.c_str(), "exit 3", 0x0410, 2, PA_ERR_HARDWARE, {"0x0410", "2"}},
      {"PortScanner", flasher.c_str(), "signal", 0x0410, 2, PA_ERR_HARDWARE, {"0x0410", "2"}},
      {"PortScanner", nullptr, "exit 0", 0x0410, 2, PA_ERR_HARDWARE, {}},
      {"PortScanner", "", "exit 0", 0x0410, 2, PA_ERR_HARDWARE, {}},
      {"PortScanner", "/nonexistent/flasher", "exit 0", 0x0410, 2, PA_ERR_HARDWARE, {}},
      {"PortScanner", notExecutable.c_str(), "exit 0", 0x0410, 2, PA_ERR_HARDWARE, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + (c.program != nullptr ? c.program : "(unset)") + " " +
                 c.action);
    // The flasher appends to its log, so lines from the previous row would otherwise be compared
    // too. A missing file is fine.
    std::remove(m_dir.File("flasher.log").c_str());
    CEnvVarScope program("GDI_FLASHER", c.program);
    CEnvVarScope action("GDI_TEST_FLASHER_ACTION", c.action);
    const uint32_t function = OpenFor(c.device, "ExecuteFlashProgram");
    // Without a time limit the outcome comes from the flasher itself; a non-zero exit and a death
    // by signal both give PA_ERR_HARDWARE.
    EXPECT_EQ(Flash(function, c.version, c.type, PA_WAIT_FOREVER), c.expected);
    EXPECT_EQ(FlasherLog(), c.log);
    EXPECT_FALSE(HasChildren());
    EXPECT_EQ(io_close(m_connection), PA_OK);
    m_connection = 0;
  }
  const uint32_t function = OpenFor("PortScanner", "ExecuteFlashProgram");
  EXPECT_EQ(io_execute(m_connection, function, nullptr, nullptr, 0, 0, 100), -103);
}

TEST_F(TessinExtensionTest, AFlasherPastItsTimeOutIsEnded) {
  CEnvVarScope program("GDI_FLASHER", GDI_TEST_FLASHER);
  CEnvVarScope log("GDI_TEST_FLASHER_LOG", m_dir.File("flasher.log").c_str());
  CEnvVarScope action("GDI_TEST_FLASHER_ACTION", "hang");
  const uint32_t function = OpenFor("PortScanner", "ExecuteFlashProgram");
  // The 50 ms may run out before the flasher has written anything, so the log is not checked here.
  EXPECT_EQ(Flash(function, 0x0410, 2, 50), PA_ERR_TIMEOUT);
  // Checked right after the return: the call has to end the process and reap it before it answers.
  EXPECT_FALSE(HasChildren());
}

TEST_F(TessinExtensionTest, CloseFromAnotherThreadEndsAFlashEvenOneThatIgnoresSigterm) {
  CEnvVarScope program("GDI_FLASHER", GDI_TEST_FLASHER);
  CEnvVarScope log("GDI_TEST_FLASHER_LOG", m_dir.File("flasher.log").c_str());
  CEnvVarScope action("GDI_TEST_FLASHER_ACTION", "stubborn");
  const uint32_t function = OpenFor("FlashProgram", "ExecuteFlashProgram");
  // Runs on another thread because the flash has no time limit and would block this one. Flash
  // reads m_connection on that thread.
  CBlockingCall flash([&] { return Flash(function, 0x0301, 0, PA_WAIT_FOREVER); });
  // Needed before the close: it shows that the flasher ignores SIGTERM by now, and that the other
  // thread has already used m_connection, which is overwritten below.
  ASSERT_TRUE(WaitUntilFlasherWaits());
  ASSERT_EQ(io_close(m_connection), PA_OK);
  m_connection = 0;
  EXPECT_EQ(flash.Result(), PA_ERR_CANCELED);
  EXPECT_FALSE(HasChildren());
}

}  // namespace
