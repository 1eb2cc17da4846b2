// Serial ports of "ksv_paext_std_433" against a real pseudo-terminal: the
// adapter opens the slave as COM7, the test plays the device on the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

using gditest::CEnvVarScope;

// The open record the TessinA driver passes.
struct TSerialBlock {
  uint32_t baud = 115200;
  uint32_t dataBits = 8;
  uint32_t unused[3] = {0, 0, 0};
  uint8_t mode = 3;
  // Filled with a non-zero pattern, so code that took mode as a 32-bit value would read 0xA5A5A503
  // on a little-endian machine instead of 3.
  uint8_t unset[3] = {0xA5, 0xA5, 0xA5};
};
// 4 + 4 + 12 + 1 + 3 bytes make 24, so the layout has no hidden padding.
static_assert(sizeof(TSerialBlock) == 24);

// Gives each test a fresh pseudo-terminal pair and an initiated extension. Tests open the port
// themselves with OpenCom7, play the device through the master, and use m_slave to inspect the
// line without going through the adapter.
class SerialExtensionTest : public gditest::ExtensionTest {
 protected:
  void SetUp() override {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(m_master, 0);
    // The slave cannot be opened until the master has granted and unlocked it.
    ASSERT_EQ(grantpt(m_master), 0);
    ASSERT_EQ(unlockpt(m_master), 0);
    char name[128];
    ASSERT_EQ(ptsname_r(m_master, name, sizeof(name)), 0);
    // The test's own view of the line, opened before the adapter makes it
    // exclusive.
    m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(m_slave, 0);
    // Maps COM7 to the slave's path. It is held in a member because the tests open the port after
    // SetUp has returned.
    m_setting = std::make_unique<CEnvVarScope>("GDI_COM7", name);
    m_extension = io_initiate("ksv_paext_std_433", "GDI_COM:3.0");
    ASSERT_GT(m_extension, 0);
  }

  // Also runs when SetUp stopped early, hence the checks for descriptors that were never opened.
  // The check for leftovers comes last, after everything has been closed.
  void TearDown() override {
    CloseAll();
    CloseMaster();
    if (m_slave >= 0) {
      close(m_slave);
    }
    ExpectNothingLeft();
  }

  int16_t OpenCom7(const TSerialBlock& block = TSerialBlock()) {
    // Stores the result even when it is an error code, so a test that expects a refusal while a
    // connection is open calls Open directly to keep the good handle.
    m_connection = Open("COM7", &block);
    return m_connection;
  }

  void CloseMaster() {
    if (m_master >= 0) {
      close(m_master);
      // Resetting the descriptor lets a test hang up early without TearDown closing the same
      // number again.
      m_master = -1;
    }
  }

  void MasterWrite(const std::string& bytes) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Collects bytes over as many reads as it takes, for instance 2 and then 3 for a count of 5, and
  // never takes more than asked for. On a time-out or hang-up it returns what it has, so the
  // caller's comparison fails instead of the test hanging.
  std::string MasterRead(size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd fd{m_master, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(gditest::kPatience).count())) != 1) {
        break;
      }
      char buffer[256];
      ssize_t n = read(m_master, buffer, std::min(sizeof(buffer), count - bytes.size()));
      if (n <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

  // Waits until what the master wrote lies in the line's input queue.
  bool WaitForQueuedInput(int count) {
    const auto deadline = std::chrono::steady_clock::now() + gditest::kPatience;
    int queued = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      // FIONREAD reports the queue's length without consuming anything, and the queue belongs to
      // the terminal, so m_slave sees what the adapter would read. The line must already be raw:
      // in canonical mode, bytes without a line end are not counted.
      if (ioctl(m_slave, FIONREAD, &queued) == 0 && queued == count) {
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  int m_master = -1;
  int m_slave = -1;
  std::unique_ptr<CEnvVarScope> m_setting;
};

TEST_F(SerialExtensionTest, OpensTheNamedTerminalRawAtTheRequestedRate) {
  ASSERT_GT(OpenCom7(), 0);
  termios tio{};
  // Settings belong to the terminal and not to a descriptor, so the test's own handle shows what
  // the adapter has set.
  ASSERT_EQ(tcgetattr(m_slave, &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(tio.c_cflag & CREAD, 0u);
  // These flags would alter binary data or act on it: ISIG turns an incoming 0x03 into a signal,
  // and ICRNL turns 0x0D into 0x0A.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);

  // io_config applies a new record to the open line. (A pseudo-terminal
  // keeps 8 data bits whatever it is asked, so only the rate shows here.)
  TSerialBlock slower;
  slower.baud = 9600;
  PA_OPEN_PARAMS params = Params("COM7", &slower);
  ASSERT_EQ(io_config(m_connection, &params), PA_OK);
  ASSERT_EQ(tcgetattr(m_slave, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

TEST_F(SerialExtensionTest, MovesBytesBothWaysAndClearDropsWhatWaits) {
  ASSERT_GT(OpenCom7(), 0);
  PA_IO_RESULT result{};
  ASSERT_EQ(io_write(m_connection, "\x02hv\x7f\x03", 5, &result, 0, 1000), PA_OK);
  EXPECT_EQ(result.length, 5u);
  EXPECT_EQ(MasterRead(5), std::string("\x02hv\x7f\x03", 5));

  // A read takes exactly the count asked for: 2 of 4 bytes is a time-out
  // that still hands over the 2.
  MasterWrite("ab");
  ASSERT_TRUE(WaitForQueuedInput(2));
  char buffer[8] = {};
  ASSERT_EQ(io_read(m_connection, buffer, 4, &result, 0, 20), PA_ERR_TIMEOUT);
  EXPECT_EQ(static_cast<int32_t>(result.code), PA_ERR_TIMEOUT);
  EXPECT_EQ(result.length, 2u);
  EXPECT_EQ(std::string(buffer, 2), "ab");

  MasterWrite("xyz");
  // The bytes must have arrived before the clear, or they could land after it and still be read.
  ASSERT_TRUE(WaitForQueuedInput(3));
  ASSERT_EQ(io_clear(m_connection), PA_OK);
  EXPECT_TRUE(WaitForQueuedInput(0));
  // A time-out of 0 polls, which shows that nothing was kept back on the adapter's side either.
  ASSERT_EQ(io_read(m_connection, buffer, 1, &result, 0, 0), PA_ERR_TIMEOUT);
  EXPECT_EQ(result.length, 0u);

  MasterWrite("0123");
  ASSERT_EQ(io_read(m_connection, buffer, 4, &result, 0, 2000), PA_OK);
  EXPECT_EQ(result.length, 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
}

TEST_F(SerialExtensionTest, RefusesMalformedNamesLineSettingsAndASecondOpen) {
  gditest::CTempDir dir("gdi_serial_");
  ASSERT_FALSE(dir.Path().empty());
  { std::ofstream plain(dir.File("plain")); }
  // COM8 leads to an existing file that is no terminal, COM9 to a path that does not exist; both
  // are expected to fail like an unknown name.
  CEnvVarScope notATerminal("GDI_COM8", dir.File("plain").c_str());
  CEnvVarScope missing("GDI_COM9", dir.File("missing").c_str());

  // The first rows vary the name with valid settings. The last three use the valid port: an
  // unsupported rate gives -17, and data bits just outside the 5 to 8 that termios offers give
  // -18.
  struct TCase {
    const char* device;
    uint32_t baud;
    uint32_t dataBits;
    int16_t expected;
  } cases[] = {
      {"COM", 115200, 8, PA_ERR_UNKNOWN_DEVICE},
      {"COM7a", 115200, 8, PA_ERR_UNKNOWN_DEVICE},
      {"COM0", 115200, 8, PA_ERR_UNKNOWN_DEVICE},
      {"COM-7", 115200, 8, PA_ERR_UNKNOWN_DEVICE},
      {"COM 7", 115200, 8, PA_ERR_UNKNOWN_DEVICE},
      {"XCOM7", 115200, 8, PA_ERR_UNKNOWN_DEVICE},
      {"COM8", 115200, 8, PA_ERR_UNKNOWN_DEVICE},
      {"COM9", 115200, 8, PA_ERR_UNKNOWN_DEVICE},
      {"COM7", 115201, 8, -17},
      {"COM7", 115200, 9, -18},
      {"COM7", 115200, 4, -18},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " at " + std::to_string(c.baud) + "/" + std::to_string(c.dataBits));
    TSerialBlock block;
    block.baud = c.baud;
    block.dataBits = c.dataBits;
    EXPECT_EQ(Open(c.device, &block), c.expected);
  }
  EXPECT_EQ(Open("COM7", nullptr), PA_ERR_PARAMETER);

  ASSERT_GT(OpenCom7(), 0);
  TSerialBlock block;
  // Goes through Open so that m_connection keeps the first handle, which the close below needs.
  EXPECT_EQ(Open("COM7", &block), PA_ERR_DEVICE_OPEN);
  // Once closed, the port is free again.
  ASSERT_EQ(io_close(m_connection), PA_OK);
  ASSERT_GT(OpenCom7(), 0);
}

TEST_F(SerialExtensionTest, HangUpEndsABlockedRead) {
  ASSERT_GT(OpenCom7(), 0);
  PA_IO_RESULT result{};
  char buffer[4];
  auto read = gditest::StartBlockedRead(m_connection, buffer, sizeof(buffer), result);
  ASSERT_NE(read, nullptr);
  // This is the only master descriptor, so closing it hangs up the line even though the test still
  // holds the slave open.
  CloseMaster();
  EXPECT_EQ(read->Result(), PA_ERR_UNKNOWN_DEVICE);
  EXPECT_EQ(result.length, 0u);
  EXPECT_EQ(io_write(m_connection, "x", 1, &result, 0, 100), PA_ERR_UNKNOWN_DEVICE);
}

TEST_F(SerialExtensionTest, CloseFromAnotherThreadEndsABlockedRead) {
  ASSERT_GT(OpenCom7(), 0);
  // The byte is taken before the read waits for the rest.
  MasterWrite("h");
  ASSERT_TRUE(WaitForQueuedInput(1));
  PA_IO_RESULT result{};
  char buffer[4];
  auto read = gditest::StartBlockedRead(m_connection, buffer, sizeof(buffer), result);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(io_close(m_connection), PA_OK);
  // The handle is spent, so it is cleared before TearDown runs its cleanup.
  m_connection = 0;
  EXPECT_EQ(read->Result(), PA_ERR_CANCELED);
  // The byte taken before the close is still reported, although the read ends as canceled.
  EXPECT_EQ(result.length, 1u);
}

}  // namespace
