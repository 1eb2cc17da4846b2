// The standalone simulator program: it names its terminal on its first
// output line and answers frames there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TessinFrame.h"

namespace {

constexpr int kPatienceMs = 60000;

// Reads up to `count` bytes, each within the patience.
std::string ReadSome(int fd, size_t count, char stopAt = '\0') {
  std::string bytes;
  while (bytes.size() < count) {
    pollfd p{fd, POLLIN, 0};
    char c;
    if (poll(&p, 1, kPatienceMs) != 1 || read(fd, &c, 1) != 1 || (stopAt != '\0' && c == stopAt)) {
      break;
    }
    bytes += c;
  }
  return bytes;
}

TEST(TessinSimProgramTest, NamesItsTerminalAndAnswersThere) {
  gditest::CChildProcess simulator;
  ASSERT_TRUE(simulator.Start({TESSINA_SIM_PROGRAM}));
  const std::string path = ReadSome(simulator.Output(), 256, '\n');
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  const int line = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(line, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(line, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(line, TCSANOW, &raw), 0);
  uint8_t request[5] = {};
  TessinSealFrame(request, CMD_RESET + 0x80, 9, 0);
  ASSERT_EQ(write(line, request, sizeof(request)), 5);
  const std::string reply = ReadSome(line, 6);
  close(line);
  ASSERT_EQ(reply.size(), 6u);
  std::vector<uint8_t> bytes(reply.begin(), reply.end());
  EXPECT_EQ(bytes[0], CMD_RESET);
  EXPECT_EQ(bytes[1], 9);
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(bytes[5], TessinCrc8(bytes.data(), 5));
}

}  // namespace
