// The standalone simulator program: it names its terminal on its first
// output line and answers frames there; with a control socket the stand-in
// flasher updates its firmware and a user presses its button and sets the
// value it measures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EnvVarScope.h"
#include "SimControl.h"
#include "TessinFrame.h"
#include "TestFiles.h"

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

// Opens the simulator's terminal raw.
int OpenLine(const std::string& path) {
  const int line = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (line >= 0 && tcgetattr(line, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);
  }
  return line;
}

// Sends a request without payload and reads `replyBytes` of the reply.
std::vector<uint8_t> Exchange(int line, uint8_t command, uint8_t jobCounter, size_t replyBytes) {
  uint8_t request[5] = {};
  TessinSealFrame(request, command + 0x80, jobCounter, 0);
  if (write(line, request, sizeof(request)) != 5) {
    return {};
  }
  const std::string reply = ReadSome(line, replyBytes);
  return std::vector<uint8_t>(reply.begin(), reply.end());
}

int RunToEnd(const std::vector<std::string>& argv) {
  gditest::CChildProcess program;
  int status = -1;
  if (!program.Start(argv) || !program.Wait(status) || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST(TessinSimProgramTest, NamesItsTerminalAndAnswersThere) {
  gditest::CChildProcess simulator;
  ASSERT_TRUE(simulator.Start({TESSINA_SIM_PROGRAM}));
  const std::string path = ReadSome(simulator.Output(), 256, '\n');
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  const int line = OpenLine(path);
  ASSERT_GE(line, 0);
  const std::vector<uint8_t> bytes = Exchange(line, CMD_RESET, 9, 6);
  close(line);
  ASSERT_EQ(bytes.size(), 6u);
  EXPECT_EQ(bytes[0], CMD_RESET);
  EXPECT_EQ(bytes[1], 9);
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(bytes[5], TessinCrc8(bytes.data(), 5));
}

TEST(TessinSimProgramTest, TheFlasherUpdatesTheFirmwareThroughTheControlSocket) {
  EXPECT_EQ(RunToEnd({TESSINA_SIM_PROGRAM, "--firmware", "4"}), 2);
  EXPECT_EQ(RunToEnd({TESSINA_SIM_PROGRAM, "--device-id", "0x10000"}), 2);

  gditest::CTempDir dir{"gdi_tessina_simprogram_"};
  const gditest::CEnvVarScope control("GDI_SIM_CONTROL", dir.File("sim.sock").c_str());
  gditest::CChildProcess simulator;
  ASSERT_TRUE(simulator.Start({TESSINA_SIM_PROGRAM, "--device-id", "0x3C51", "--firmware", "5.20"}));
  const std::string path = ReadSome(simulator.Output(), 256, '\n');
  const int line = OpenLine(path);
  ASSERT_GE(line, 0);
  // Header, then device ID and bootloader, then the firmware version.
  std::vector<uint8_t> id = Exchange(line, CMD_REQUESTID, 1, 10);
  ASSERT_EQ(id.size(), 10u);
  EXPECT_EQ(std::vector<uint8_t>(id.begin() + 4, id.end()), (std::vector<uint8_t>{0x3C, 0x51, 1, 2, 5, 20}));
  ReadSome(line, kTessinFrameOverhead + TessinReplyLength(CMD_REQUESTID) - 10);

  // A TessinA update finds no TessinA; the Tessin one is taken.
  EXPECT_EQ(RunToEnd({SIM_FLASHER, "0x0410", "2"}), 2);
  EXPECT_EQ(RunToEnd({SIM_FLASHER, "0x040e", "1"}), 0);
  id = Exchange(line, CMD_REQUESTID, 2, 10);
  ASSERT_EQ(id.size(), 10u);
  EXPECT_EQ(id[8], 4);
  EXPECT_EQ(id[9], 14);
  close(line);
  EXPECT_EQ(RunToEnd({SIM_FLASHER, "0x040e"}), 2);
}

// The user's requests reach the tester: the state reply carries the
// button, the value reply the value set, marked settled.
TEST(TessinSimProgramTest, AUserWorksTheTesterThroughTheControlSocket) {
  gditest::CTempDir dir{"gdi_tessina_simprogram_"};
  const std::string socket = dir.File("sim.sock");
  const gditest::CEnvVarScope control("GDI_SIM_CONTROL", socket.c_str());
  gditest::CChildProcess simulator;
  ASSERT_TRUE(simulator.Start({TESSINA_SIM_PROGRAM}));
  const int line = OpenLine(ReadSome(simulator.Output(), 256, '\n'));
  ASSERT_GE(line, 0);

  const struct {
    const char* request;
    const char* answer;
  } requests[] = {{"button press", "ok"},
                  {"value 231.25", "ok"},
                  {"value 2x", "bad request"},
                  {"value ", "bad request"},
                  {"knob turn", "bad request"}};
  for (const auto& r : requests) {
    std::string answer;
    ASSERT_TRUE(SimControlRequest(socket, r.request, answer)) << r.request;
    EXPECT_EQ(answer, r.answer) << r.request;
  }
  // Header, then the error code, mode, sub-state and button of the state.
  std::vector<uint8_t> state = Exchange(line, CMD_REQUESTSTATE, 1, 4 + kStateReplyLength + 1);
  ASSERT_EQ(state.size(), 4u + kStateReplyLength + 1);
  EXPECT_EQ(state[4 + 4], 1) << "pressed";
  std::vector<uint8_t> value = Exchange(line, CMD_GETVALUE, 2, 4 + kValueReplyLength + 1);
  ASSERT_EQ(value.size(), 4u + kValueReplyLength + 1);
  EXPECT_EQ(value[4 + 2], kMaskConverged);
  const uint8_t expected[8] = {0x40, 0x6C, 0xE8, 0x00, 0, 0, 0, 0};  // 231.25
  EXPECT_EQ(std::vector<uint8_t>(value.begin() + 8, value.begin() + 16),
            std::vector<uint8_t>(expected, expected + 8));

  std::string answer;
  ASSERT_TRUE(SimControlRequest(socket, "button release", answer));
  EXPECT_EQ(answer, "ok");
  state = Exchange(line, CMD_REQUESTSTATE, 3, 4 + kStateReplyLength + 1);
  ASSERT_EQ(state.size(), 4u + kStateReplyLength + 1);
  EXPECT_EQ(state[4 + 4], 0) << "released";
  close(line);
}

}  // namespace
