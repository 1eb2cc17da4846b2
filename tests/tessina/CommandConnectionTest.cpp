// The TessinA command connection through the real adapter's serial port
// ("COM5" = the simulator's terminal) against the simulated tester.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "CommandConnection.h"
#include "EnvVarScope.h"
#include "GDIError.h"
#include "PA_API4.h"
#include "TessinSimulator.h"
#include "TestFiles.h"

namespace {

using gditest::Contains;

using namespace std::chrono_literals;
using TFault = CTessinSimulator::TFault;

// SetUp points GDI_COM5 at the simulator's terminal, so this number and the variable's name must
// change together.
constexpr uint32_t kTesterPort = 5;

// Gives a test an open connection to a freshly started simulator and a private log folder. The
// order of the members matters: m_LogDir is built from m_Dir's path, and on destruction its scope
// ends before the directory is removed. m_Logs stands before m_Connection because the connection
// is constructed with a reference to it.
class CommandConnectionTest : public ::testing::Test {
 protected:
  // The steps depend on each other: the simulator must run before its terminal path is read, and
  // GDI_COM5 must be set before port 5 is opened. A failed ASSERT ends SetUp at that point, which
  // leaves the later pointers null.
  void SetUp() override {
    ASSERT_FALSE(m_Dir.Path().empty());
    ASSERT_TRUE(m_Sim.Start());
    m_Com = std::make_unique<gditest::CEnvVarScope>("GDI_COM5", m_Sim.TerminalPath().c_str());
    m_Logs = std::make_unique<CTessinLogs>();
    m_Connection = std::make_unique<CCommandConnection>(nullptr, nullptr, *m_Logs);
    ASSERT_EQ(m_Connection->InitiateSerialExtension(&m_Task, &m_Record), 0);
    ASSERT_EQ(m_Connection->OpenSerialConnection(kTesterPort, &m_Task, &m_Record), 0);
  }

  // Runs after a failed SetUp too, hence the null check. Results are not checked here, since a
  // test may have closed the connection itself. The connection goes before the logs it was given a
  // reference to.
  void TearDown() override {
    if (m_Connection) {
      m_Connection->CloseConnection(&m_Task, nullptr);
      m_Connection->ConcludeExtension(&m_Task, nullptr);
    }
    m_Connection.reset();
    m_Logs.reset();
    ResetGDIError(&m_Record);
  }

  // Reads the file anew at the call, so a test that wants later lines has to call it again.
  std::vector<std::string> LogLines() const {
    return gditest::ReadLines(m_Dir.File("zuv_tessina_devdrv.log"));
  }

  // Indexes the simulator's frames from 0 in the order it received them. An index past the end
  // gives an empty vector, so a comparison with the expected bytes fails as a plain mismatch.
  std::vector<uint8_t> Frame(size_t index) const {
    const auto frames = m_Sim.Frames();
    return index < frames.size() ? frames[index] : std::vector<uint8_t>();
  }

  gditest::CTempDir m_Dir{"gdi_tessina_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  CTessinSimulator m_Sim;
  std::unique_ptr<gditest::CEnvVarScope> m_Com;
  std::unique_ptr<CTessinLogs> m_Logs;
  std::unique_ptr<CCommandConnection> m_Connection;
  CCommTask m_Task{GDI_Execute_Call};
  EXE_ERROR m_Record{};
};

// Pins the request layout: 0x80 plus the command, the job counter, a two-byte length with the high
// byte first, the payload and a check byte. The counter starts at 1, so the frame at index n
// carries (n + 1) modulo 256 until the connection is reopened.
TEST_F(CommandConnectionTest, FramesOnTheWireCarryTheJobCounter) {
  uint32_t status = 77;
  ASSERT_EQ(m_Connection->Reset(status), eecNO_ERROR);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(m_Connection->PrepareState(2, status), eecNO_ERROR);
  EXPECT_EQ(Frame(0), (std::vector<uint8_t>{0x80, 0x01, 0x00, 0x00, 0x72}));
  EXPECT_EQ(Frame(1), (std::vector<uint8_t>{0x86, 0x02, 0x00, 0x01, 0x02, 0x28}));
  TessinStateReply state{};
  ASSERT_EQ(m_Connection->RequestState(state), eecNO_ERROR);
  EXPECT_EQ(state.deviceMode, 2u);
  ASSERT_EQ(m_Connection->SaerControl(0x1234, status), eecNO_ERROR);
  // The last byte is taken from the frame itself, so this line checks everything but the check
  // byte. The value 0x1234 travels high byte first, as 0x12 0x34.
  EXPECT_EQ(Frame(3), (std::vector<uint8_t>{0xA3, 0x04, 0x00, 0x02, 0x12, 0x34, Frame(3).back()}));

  // Four frames are out by now; this fills up to 255, so that index 254 carries 255, the counter's
  // highest value. The ASSERT leaves the test should a command fail, which keeps the loop from
  // spinning.
  while (m_Sim.FrameCount() < 255) {
    ASSERT_EQ(m_Connection->FinishState(status), eecNO_ERROR);
  }
  EXPECT_EQ(Frame(254)[1], 255);
  ASSERT_EQ(m_Connection->StopProc(status), eecNO_ERROR);
  EXPECT_EQ(Frame(255)[1], 0);  // the 256th frame
  ASSERT_EQ(m_Connection->StartProc(status), eecNO_ERROR);
  EXPECT_EQ(Frame(256)[1], 1);

  // A reopen starts the counter afresh.
  ASSERT_EQ(m_Connection->CloseConnection(&m_Task, &m_Record), 0);
  ASSERT_EQ(m_Connection->OpenSerialConnection(kTesterPort, &m_Task, &m_Record), 0);
  ASSERT_EQ(m_Connection->AbortProc(status), eecNO_ERROR);
  // Without the fresh start this frame would carry 2, since index 256 carried 1.
  EXPECT_EQ(Frame(257)[1], 1);
}

// One exchange must leave both the raw bytes (STREAM) and the command's start and end (PROTOC) in
// the log. The request's 0x8B comes back as 0x0B in the reply's header, with the same counter and
// the length 0x000C, the 12 bytes of a value reply.
TEST_F(CommandConnectionTest, TrafficIsLoggedAsHexDumps) {
  TessinValueReply value{};
  ASSERT_EQ(m_Connection->GetValue(value), eecNO_ERROR);
  const std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(Contains(lines, "[STREAM] : [DATA ] : CommandConnection.cpp"));
  EXPECT_TRUE(Contains(lines, "Send data call:      0x8B 0x01 0x00 0x00 0xE6 , TO: 1000 ms"));
  EXPECT_TRUE(Contains(lines, "Send data result:    RC: 0 (COM_FIN)"));
  EXPECT_TRUE(Contains(lines, "Receive data call:   TO: 2000 ms"));
  EXPECT_TRUE(Contains(lines, "Receive data result: 0x0B 0x01 0x00 0x0C , RC: 0 (COM_FIN)"));
  EXPECT_TRUE(Contains(lines, "[PROTOC] : [INFO ] : CommandConnection.cpp"));
  EXPECT_TRUE(Contains(lines, "Device command: \"CMD_GETVALUE\" called ..."));
  EXPECT_TRUE(
      Contains(lines, "Device command: \"CMD_GETVALUE\" finished with error code: 0 \"eecNO_ERROR\""));
  // The connection's own trace lines lie below its threshold.
  EXPECT_FALSE(Contains(lines, "-->> CCommandConnection::OpenSerialConnection"));
  EXPECT_TRUE(Contains(
      lines, "CCommandConnection::OpenSerialConnection : OpenConnection <COM5> successful finished."));
  const uint8_t frame[] = {0x8B, 0x01, 0x00, 0x00, 0xE6};
  // The dump ends with a space after the last byte, which is why the logged lines show a space
  // before the comma.
  EXPECT_STREQ(CCommandConnection::HexDump(frame, sizeof(frame)), "0x8B 0x01 0x00 0x00 0xE6 ");
}

// Sets reply payloads byte by byte and checks the decoded fields. Numbers arrive high byte first,
// doubles included.
TEST_F(CommandConnectionTest, RepliesAreDecodedIntoTheirRecords) {
  TessinValueReply value{};
  // The last eight bytes are the double: 0x3F 0xF0 and six zeros make 1.0. In the next reply 0xC0
  // and seven zeros make -2.0, which also proves the sign bit.
  m_Sim.SetReply(CMD_GETVALUE, {0, 7, 0x21, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(m_Connection->GetValue(value), eecNO_ERROR);
  EXPECT_EQ(value.value, 1.0);
  EXPECT_EQ(value.valueInfo, 7u);
  EXPECT_EQ(value.measurementMask, 0x21u);
  m_Sim.SetReply(CMD_GETVALUE, {0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(m_Connection->GetValue(value), eecNO_ERROR);
  EXPECT_EQ(value.value, -2.0);

  std::vector<uint8_t> id = m_Sim.Reply(CMD_REQUESTID);
  // Fills the text up to the reply's end, leaving no terminator in it. The string built from the
  // record below must still stop after 31 characters, so the decoder has to end the text itself.
  std::fill(id.begin() + 20, id.end(), 'C');
  m_Sim.SetReply(CMD_REQUESTID, id);
  TessinIdReply idReply{};
  ASSERT_EQ(m_Connection->RequestId(idReply), eecNO_ERROR);
  EXPECT_EQ(idReply.deviceId, 0x3C52u);
  EXPECT_EQ(idReply.firmwareVersion, 0x0410);  // 4.16
  EXPECT_EQ(std::string(idReply.calibrationDevice), std::string(31, 'C'));

  uint16_t saer = 0;
  // The largest 16-bit value shows that nothing is lost to a sign; 0x01 0x02 further down shows
  // the byte order, because swapped bytes would give 0x0201.
  m_Sim.SetReply(CMD_GETSAERVALUE_EX, {0xFF, 0xFF});
  ASSERT_EQ(m_Connection->GetSaerValueEx(saer), eecNO_ERROR);
  EXPECT_EQ(saer, 65535);
  m_Sim.SetReply(CMD_GETSAERVALUE, {0x01, 0x02});
  ASSERT_EQ(m_Connection->GetSaerValue(saer), eecNO_ERROR);
  EXPECT_EQ(saer, 0x0102);

  TessinExtValueReply ext{};
  ASSERT_EQ(m_Connection->GetExtValue(ext), eecNO_ERROR);
  EXPECT_EQ(ext.voltage, 1.0);
  EXPECT_EQ(ext.current, 0.001);
  TessinSelftestReply selftest{};
  ASSERT_EQ(m_Connection->GetSelftestValue(selftest), eecNO_ERROR);
  TessinDiodeReply diode{};
  m_Sim.SetReply(CMD_GETDIODERESULT, {0x01, 0x00, 0x03, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(m_Connection->GetDiodeResult(diode), eecNO_ERROR);
  EXPECT_EQ(diode.diodeState, 3u);
  EXPECT_EQ(diode.voltage, 1.0);

  // A warning in the state reply is the command's success, logged as an error line.
  m_Sim.SetReply(CMD_REQUESTSTATE, {0, 0x76, 0, 0, 0, 0});
  TessinStateReply state{};
  ASSERT_EQ(m_Connection->RequestState(state), eecNO_ERROR);
  // The code 0x76 is the 118 of the log line below.
  EXPECT_EQ(state.errorCode, 0x76u);
  EXPECT_TRUE(Contains(LogLines(), "[ERROR] : CommandConnection.cpp")) << "no error line";
  EXPECT_TRUE(Contains(LogLines(),
                       "Device command: \"CMD_REQUESTSTATE\" finished with error code: 118 "
                       "\"eecCALIBREQUIRED (Calibration necessary)\""));

  // Status commands hand the status byte over.
  uint32_t status = 0;
  m_Sim.SetReply(CMD_VCONTROL, {0x59});
  ASSERT_EQ(m_Connection->VControl(1, status), eecNO_ERROR);
  EXPECT_EQ(status, 0x59u);
  const uint8_t controls[] = {CMD_HCONTROL, CMD_ICONTROL, CMD_OHMCONTROL};
  // Answers with the command's own code as status, so that a method sending a wrong command would
  // hand over a different number.
  for (uint8_t command : controls) {
    m_Sim.SetReply(command, {command});
  }
  ASSERT_EQ(m_Connection->HControl(3, status), eecNO_ERROR);
  EXPECT_EQ(status, CMD_HCONTROL);
  ASSERT_EQ(m_Connection->IControl(3, status), eecNO_ERROR);
  EXPECT_EQ(status, CMD_ICONTROL);
  ASSERT_EQ(m_Connection->OhmControl(3, status), eecNO_ERROR);
  EXPECT_EQ(status, CMD_OHMCONTROL);
  ASSERT_EQ(m_Connection->StartCalibration(status), eecNO_ERROR);
  ASSERT_EQ(m_Connection->ContinuousMeasurement(status), eecNO_ERROR);
  EXPECT_EQ(Frame(m_Sim.FrameCount() - 1)[0], 0x80 + CMD_COUNTINUOUS_MEASUREMENT);
}

// Injects a fault into a single exchange, checks the result code and that the caller's output is
// untouched, then repeats the exchange without a fault. The case with two faults fixes the order
// of the checks: a bad CRC is reported before a wrong command. An error reply with code 0
// contradicts itself and counts as an invalid packet.
TEST_F(CommandConnectionTest, FaultsOfTheDeviceBecomeFrameResults) {
  struct TCase {
    const char* what;
    uint8_t command;
    TFault fault;
    DeviceErrorCode result;
  } cases[] = {
      {"silence", CMD_GETVALUE, TFault{.silence = true}, eecGDI_COMMUNICATION_TIMEOUT},
      {"short frame", CMD_GETVALUE, TFault{.shortFrame = true}, eecGDI_COMMUNICATION_TIMEOUT},
      {"bad CRC and wrong command", CMD_GETVALUE, TFault{.badCrc = true, .wrongCommand = true}, eecGDI_CRC8},
      {"wrong command", CMD_GETVALUE, TFault{.wrongCommand = true}, eecGDI_COMMAND},
      {"wrong job counter", CMD_GETVALUE, TFault{.wrongJobCounter = true}, eecGDI_JOB_ID},
      {"length 0 to a reset", CMD_RESET, TFault{.length = 0}, eecGDI_PACKET_TO_SHORT},
      {"too long", CMD_GETVALUE, TFault{.length = 40}, eecGDI_PACKET_TO_LONG},
      {"error reply", CMD_GETVALUE, TFault{.errorCode = 0x59}, eecCMD_NOT_AVAILABLE},
      {"error reply with code 0", CMD_GETVALUE, TFault{.errorCode = 0}, eecGDI_INVALID_PACKET},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_Sim.InjectFault(c.command, c.fault);
    TessinValueReply value{};
    // Neither 42.0 nor 77 is what the simulator would deliver, so a write to the output on a
    // failed exchange shows up.
    value.value = 42.0;
    uint32_t status = 77;
    const DeviceErrorCode result =
        c.command == CMD_RESET ? m_Connection->Reset(status) : m_Connection->GetValue(value);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(value.value, 42.0);  // left as it was
    EXPECT_EQ(status, 77u);
    // The next exchange is clean again: what a fault left on the line is
    // cleared before the next request.
    EXPECT_EQ(m_Connection->GetValue(value), eecNO_ERROR);
    EXPECT_EQ(value.value, 1.0);
  }
  // Read once after the whole table has run, so these lines may stem from any of its cases.
  const std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(Contains(lines, "[STREAM] : [ERROR] : CommandConnection.cpp"));
  EXPECT_TRUE(Contains(lines, "RC: -40 (IOE_TIMEOUT)"));
  // The short frame's bytes that came are in the time-out's line.
  EXPECT_TRUE(Contains(
      lines,
      "Receive data result: 0x00 0x00 0x00 0x00 0x3F 0xF0 0x00 0x00 0x00 0x00 0x00 , RC: -40 (IOE_TIMEOUT)"));
}

// The first request times out. Its answer then meets the second request with the first one's job
// counter, 1 where 2 is expected, hence the job error. The third request must find the line in
// step again.
TEST_F(CommandConnectionTest, ALateReplyFailsTheNextRequestOnly) {
  m_Sim.InjectFault(CMD_REQUESTSTATE, TFault{.lateReply = true});
  TessinStateReply state{};
  EXPECT_EQ(m_Connection->RequestState(state), eecGDI_COMMUNICATION_TIMEOUT);
  EXPECT_EQ(m_Connection->RequestState(state), eecGDI_JOB_ID);
  EXPECT_EQ(m_Connection->RequestState(state), eecNO_ERROR);
}

TEST_F(CommandConnectionTest, ALostLinkAndAClosedConnection) {
  m_Sim.InjectFault(CTessinSimulator::kAnyCommand, TFault{.lostLink = true});
  uint32_t status = 0;
  EXPECT_EQ(m_Connection->StartProc(status), eecGDI_CONNECTION_MISSING);
  EXPECT_TRUE(m_Sim.LinkLost());

  ASSERT_EQ(m_Connection->CloseConnection(&m_Task, &m_Record), 0);
  // Counted after the close, so that lines written by closing do not matter. The bare send and
  // receive below must be refused without logging anything.
  const size_t lines = LogLines().size();
  EXPECT_EQ(m_Connection->SendData(reinterpret_cast<const uint8_t*>("x"), 1), eecGDI_CONNECTION_MISSING);
  uint8_t buffer[4];
  uint32_t received = 9;
  EXPECT_EQ(m_Connection->ReceiveData(buffer, sizeof(buffer), &received), eecGDI_CONNECTION_MISSING);
  EXPECT_EQ(LogLines().size(), lines);
  // A command still writes its own two lines around the refused exchange.
  EXPECT_EQ(m_Connection->FinishState(status), eecGDI_CONNECTION_MISSING);
  EXPECT_EQ(LogLines().size(), lines + 2);
}

// Checks lower bounds alone, so a slow machine cannot fail it. The unanswered reset takes the two
// seconds of the answered one and at least two more of waiting for the reply.
TEST_F(CommandConnectionTest, AResetTakesTwoSecondsOfAdapterTimeAnsweredOrNot) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "unanswered");
    if (!answered) {
      m_Sim.InjectFault(CMD_RESET, TFault{.silence = true});
    }
    uint32_t status = 0;
    const uint32_t start = GetPA().os_clock();
    const DeviceErrorCode result = m_Connection->Reset(status);
    // Unsigned subtraction gives the right span even if the microsecond clock wraps past zero once
    // in between.
    const uint32_t elapsedUs = GetPA().os_clock() - start;
    EXPECT_EQ(result, answered ? eecNO_ERROR : eecGDI_COMMUNICATION_TIMEOUT);
    EXPECT_GE(elapsedUs, answered ? 2000000u : 4000000u);
  }
}

TEST_F(CommandConnectionTest, AnOpenOfAMissingPortFailsAndIsRecorded) {
  // Names a file in the fresh directory that nobody creates, so the open has to fail. The variable
  // is set before the open reads it.
  gditest::CEnvVarScope missing("GDI_COM6", m_Dir.File("no-such-terminal").c_str());
  // A second connection beside the fixture's open one; it shares the logs, and its failure is
  // looked up in the same file.
  CCommandConnection other(nullptr, nullptr, *m_Logs);
  ASSERT_EQ(other.InitiateSerialExtension(&m_Task, &m_Record), 0);
  EXPECT_EQ(other.OpenSerialConnection(6, &m_Task, &m_Record), GDIERROR_RUN_IOERR_OPEN);
  EXPECT_FALSE(other.IsOpened());
  uint32_t status = 0;
  EXPECT_EQ(other.Reset(status), eecGDI_CONNECTION_MISSING);
  EXPECT_TRUE(
      Contains(LogLines(), "CCommandConnection::OpenSerialConnection : OpenConnection <COM6> failed"));
  EXPECT_EQ(other.ConcludeExtension(&m_Task, &m_Record), 0);
}

}  // namespace
