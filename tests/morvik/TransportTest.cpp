// The Morvik device's request connection, the xm codec and the transport,
// in process through the adapter's real TCP extension against the simulated
// module on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "ChildProcess.h"
#include "MorvikTransportSupport.h"
#include "OutputCapture.h"
#include "PaTestControl.h"
#include "SilentListener.h"
#include "WaitUntil.h"

namespace {

using morviktest::Message;
using morviktest::MorvikVDTest;
using morviktest::ReplyBuffer;
using Fault = CMorvikSimulator::Fault;

// The failed open is logged with its code, and the line after it names
// where the driver looked and what the adapter's answer means.
void ExpectNotReached(const std::vector<std::string>& lines, const std::string& endpoint,
                      const std::string& meaning, int16_t code) {
  const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("::CMorvik_Device::_CreateConnection : OpenConnection failed (-32755) : abort") !=
           std::string::npos;
  });
  ASSERT_NE(failed, lines.end());
  ASSERT_NE(failed + 1, lines.end());
  const std::string named = "::CMorvik_Device::_CreateConnection : module at " + endpoint +
                            " not reached : " + meaning + " (adapter code " + std::to_string(code) +
                            ") : abort";
  EXPECT_NE(failed[1].find(named), std::string::npos) << failed[1];
  EXPECT_NE(failed[1].find("[ERROR]"), std::string::npos) << failed[1];
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// ---- device and connection ----

TEST_F(MorvikVDTest, TheDefaultEndpointIsTheSettingAndFillsTheSecondAddress) {
  ASSERT_EQ(Open(), 0);
  EXPECT_TRUE(m_Sim.WaitForConnections(1, 5000));
  EXPECT_EQ(m_Init.ucIpAddress[0], 127);
  EXPECT_EQ(m_Init.ucIpAddress[3], 1);
  EXPECT_EQ(m_Init.usPort, m_Sim.Port());
  CMorvik_CommandConnection* connection = Connection();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->GetOpenedDeviceName(), "SOCK1");
  EXPECT_EQ(connection->GetTimeout(), 10000u);
  const T_XM_OPEN_RECORD open = connection->GetOpenRecord();
  EXPECT_EQ(open.port, m_Sim.Port());
  const uint8_t second[4] = {127, 0, 0, 0};
  EXPECT_EQ(std::memcmp(open.secondAddress, second, 4), 0);
  EXPECT_EQ(open.secondPort, 0);
  EXPECT_EQ(open.value1, 1u);
  EXPECT_EQ(open.value2, 1u);
  EXPECT_EQ(open.value3, 2u);
  EXPECT_EQ(m_VD->GetDeviceName(&m_Init), "Morvik_Device@TCP/IP4: 127.0.0.1:" + std::to_string(m_Sim.Port()));
}

TEST_F(MorvikVDTest, AnotherEndpointLeavesTheSecondAddressZero) {
  // The factory default names some other port; the init data names the
  // simulator.
  gditest::CEnvVarScope elsewhere{"GDI_MORVIK_ENDPOINT", "127.0.0.1:55555"};
  T_XM_INIT_DATA init{{127, 0, 0, 1}, m_Sim.Port()};
  ASSERT_EQ(Open(init), 0);
  const T_XM_OPEN_RECORD open = Connection()->GetOpenRecord();
  const uint8_t zero[4] = {};
  EXPECT_EQ(std::memcmp(open.secondAddress, zero, 4), 0);
  EXPECT_EQ(open.secondPort, 0);

  // A further connection id opens the device one higher.
  CConnection* fifth = nullptr;
  ASSERT_EQ(m_Device->CreateConnection(m_VD.get(), &init, 4, &fifth, &m_Task, &m_Record), 0);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(dynamic_cast<CMorvik_CommandConnection*>(fifth)->GetOpenedDeviceName(), "SOCK5");
  EXPECT_TRUE(fifth->IsOpened());
  EXPECT_EQ(m_Device->DeleteConnection(4, &m_Task, &m_Record), 0);
}

TEST_F(MorvikVDTest, ARefusedConnectionLeavesNone) {
  // A port nothing listens on: the simulator's, once it is gone.
  uint16_t port;
  {
    CMorvikSimulator gone;
    ASSERT_TRUE(gone.Start());
    port = gone.Port();
  }
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  gditest::CEnvVarScope refused{"GDI_MORVIK_ENDPOINT", endpoint.c_str()};
  const int16_t result = Open();
  EXPECT_NE(result, 0);
  EXPECT_EQ(m_Task.GetCode(), result);
  CConnection* connection = nullptr;
  EXPECT_NE(m_Device->GetConnectionByConnectId(0, &connection, &m_Task, nullptr), 0);
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(m_VD->getRequestConnection(), nullptr);
  ExpectNotReached(LogLines(), endpoint, "the connection was refused", PA_ERR_DEVICE_OPEN);
}

// A module that takes no connection (its queue of connections is full, so
// the connect gets no answer): the open runs out of its time (5 s of the
// adapter's clock, which runs fifty times faster here) and the log says so.
TEST_F(MorvikVDTest, AModuleThatDoesNotAnswerTheConnectTimesOut) {
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=50"}), 0);
    return;
  }
  gditest::CSilentListener module;
  ASSERT_NE(module.Port(), 0);
  const std::string endpoint = "127.0.0.1:" + std::to_string(module.Port());
  gditest::CEnvVarScope silent{"GDI_MORVIK_ENDPOINT", endpoint.c_str()};
  EXPECT_EQ(Open(), GDIERROR_RUN_IOERR_OPEN);
  EXPECT_EQ(m_VD->getRequestConnection(), nullptr);
  ExpectNotReached(LogLines(), endpoint, "the connection timed out", PA_ERR_TIMEOUT);
}

// A GDI_MORVIK_ENDPOINT that cannot be read never stands for the built-in
// endpoint: a connection whose init data leaves the address or the port to
// it is refused as bad connecting data, and the log and one line on
// standard error name the setting, its value and the form it takes. Init
// data that names the whole endpoint does not consult it and connects.
TEST_F(MorvikVDTest, AMalformedDefaultEndpointRefusesTheConnectionsThatNeedIt) {
  const char* const kMalformed[] = {
      "localhost:9999",   "127.0.0.1:99999",  "1.2.3",
      "127.0.0.1:0",      "127.0.0.1",        "127.0.0.1:",
      ":55555",           "127.0.0.256:55555", "127.0.0.1.5:55555",
      "127.0.0.1:55555x", " 127.0.0.1:55555", "127.0.0.1: 55555",
      "127.0.0.1:+5555",  "127.0.0.1:-1",     "+127.0.0.1:55555",
      "127.0.0.1:555555", "0x7f.0.0.1:55555", "127.0.0.1:55555\n127.0.0.2:80",
  };
  const T_XM_INIT_DATA kConsulting[] = {{{0, 0, 0, 0}, 0}, {{0, 0, 0, 0}, m_Sim.Port()}, {{127, 0, 0, 1}, 0}};
  for (const char* value : kMalformed) {
    gditest::CEnvVarScope malformed{"GDI_MORVIK_ENDPOINT", value};
    for (const T_XM_INIT_DATA& init : kConsulting) {
      SCOPED_TRACE(std::string(value) + " with init data port " + std::to_string(init.usPort));
      gditest::COutputCapture standardError(STDERR_FILENO);
      const int16_t result = Open(init);
      const std::string said = standardError.Finish();
      EXPECT_EQ(result, GDIERROR_EXE_AE_DOM_ERROR);
      EXPECT_EQ(m_Task.GetCode(), GDIERROR_EXE_AE_DOM_ERROR);
      EXPECT_EQ(m_VD->getRequestConnection(), nullptr);
      // The caller's init data is left as it was.
      EXPECT_EQ(std::memcmp(&m_Init, &init, sizeof(init)), 0);
      std::string shown = value;
      std::replace(shown.begin(), shown.end(), '\n', '?');
      const std::string named = "GDI_MORVIK_ENDPOINT '" + shown + "' is not of the form a.b.c.d:port";
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_NE(said.find(named), std::string::npos) << said;
      EXPECT_NE(said.find("port 1 to 65535, no host names"), std::string::npos) << said;
      EXPECT_TRUE(LogHas(named)) << named;
      Close();
    }
    // The whole endpoint in the init data: the setting is not consulted.
    const T_XM_INIT_DATA whole{{127, 0, 0, 1}, m_Sim.Port()};
    ASSERT_EQ(Open(whole), 0) << value;
    const T_XM_OPEN_RECORD open = Connection()->GetOpenRecord();
    EXPECT_EQ(open.port, m_Sim.Port());
    const uint8_t zero[4] = {};
    EXPECT_EQ(std::memcmp(open.secondAddress, zero, 4), 0);
    Close();
  }
  // The module accepts on its own thread: the last open may still be on its
  // way in. A refused open that had connected would show as a count past it.
  EXPECT_TRUE(gditest::WaitUntil([&] { return m_Sim.ConnectionCount() >= std::size(kMalformed); },
                                 std::chrono::seconds(30)));
  EXPECT_EQ(m_Sim.ConnectionCount(), std::size(kMalformed));
}

// The initiation consults the default endpoint too, for init data that
// leaves the address or the port to it (a virtual device that shares an
// open device): with a malformed setting it is refused before it exchanges
// anything with the module.
TEST_F(MorvikVDTest, AMalformedDefaultEndpointRefusesAnInitiationThatNeedsIt) {
  const T_XM_INIT_DATA named{{127, 0, 0, 1}, m_Sim.Port()};
  ASSERT_EQ(Open(named), 0);
  gditest::CEnvVarScope malformed{"GDI_MORVIK_ENDPOINT", "localhost:9999"};
  const size_t requests = m_Sim.Requests().size();
  T_XM_INIT_DATA shared{};
  gditest::COutputCapture standardError(STDERR_FILENO);
  EXPECT_EQ(m_VD->_Initiate(&shared, &m_Task, &m_Record), GDIERROR_EXE_AE_DOM_ERROR);
  const std::string said = standardError.Finish();
  EXPECT_EQ(m_Task.GetCode(), GDIERROR_EXE_AE_DOM_ERROR);
  EXPECT_EQ(m_Sim.Requests().size(), requests);
  EXPECT_NE(said.find("GDI_MORVIK_ENDPOINT 'localhost:9999' is not of the form a.b.c.d:port"),
            std::string::npos)
      << said;
  EXPECT_TRUE(LogHas("GDI_MORVIK_ENDPOINT 'localhost:9999' is not of the form a.b.c.d:port"));
}

TEST_F(MorvikVDTest, AFailedFlashStillClosesAndConcludes) {
  gditest::CEnvVarScope flasher{"GDI_FLASHER", MORVIK_TEST_FLASHER};
  gditest::CEnvVarScope action{"GDI_TEST_FLASHER_ACTION", "exit 1"};
  ASSERT_EQ(Open(), 0);
  CMorvik_UpdateConnection update("FlashProgram", 99, m_Device, 0);
  update.SetLog(&m_VD->getLogger(0));
  EXPECT_EQ(update.StartFlashProgram(&m_Task, &m_Record, 0x0206), GDIERROR_RUN_IOERR_EXECUTE);
  EXPECT_EQ(m_Task.GetCode(), GDIERROR_RUN_IOERR_EXECUTE);
  EXPECT_TRUE(LogHas("IOExecuteSYNC-GetFuncID <ExecuteFlashProgram> successful finished."));
  EXPECT_TRUE(LogHas("CloseConnection <FlashProgram> successful finished."));
  EXPECT_TRUE(LogHas("ConcludeExtension <zuv_tessin_paext_433::SYSTEM> successful finished."));
  EXPECT_FALSE(update.IsOpened());

  gditest::CEnvVarScope works{"GDI_TEST_FLASHER_ACTION", "exit 0"};
  EXPECT_EQ(update.StartFlashProgram(&m_Task, &m_Record, 0x0206), 0);
}

// The virtual device that made the connection goes while another keeps the
// device: the device no longer writes into its log.
TEST_F(MorvikVDTest, TheDeviceWritesIntoNoLogOfAVirtualDeviceThatIsGone) {
  ASSERT_EQ(Open(), 0);
  auto* device = dynamic_cast<CMorvik_Device*>(m_Device);
  ASSERT_NE(device, nullptr);
  const CGdiLog* first = &m_VD->getLogger(0);
  EXPECT_EQ(&device->GetLog(), first);
  auto second = std::make_unique<morviktest::CTestXmVD>();
  second->TakeDevice(m_Device);
  m_VD->_Conclude(&m_Task, &m_Record);
  m_VD->TakeDevice(nullptr);
  m_VD = std::move(second);
  CGdiLog& log = device->GetLog();
  EXPECT_NE(&log, first);
  EXPECT_EQ(CGdiLog::logMessage(&log, XM_LAYER_GENERAL, XM_LOG_ERROR, __FILE__, __LINE__, "     a device line"), 0);
}

// ---- codec ----

TEST_F(MorvikVDTest, ConversionIsItsOwnInverse) {
  m_VD = std::make_unique<morviktest::CTestXmVD>();
  std::vector<uint8_t> message = Message(10, 3, 58, {0x1234, 0xabcd, 0x0001});
  const std::vector<uint8_t> original = message;
  T_IO_BUFFER buffer{static_cast<uint32_t>(message.size()), static_cast<uint32_t>(message.size()), message.data()};
  // To the wire: payload first (it reads the host-order header), then header.
  EXPECT_EQ(m_VD->convertSpecialData(&m_Task, &m_Record, &buffer), 0);
  EXPECT_EQ(m_VD->convertGeneralMsg(&m_Task, &m_Record, &buffer), 0);
  EXPECT_EQ(message[0], 0);  // Len 10, big-endian
  EXPECT_EQ(message[1], 10);
  EXPECT_EQ(message[14], 0x12);
  EXPECT_EQ(message[15], 0x34);
  // From the wire: header first, then payload.
  EXPECT_EQ(m_VD->convertGeneralMsg(&m_Task, &m_Record, &buffer), 0);
  EXPECT_EQ(m_VD->convertSpecialData(&m_Task, &m_Record, &buffer), 0);
  EXPECT_EQ(message, original);

  // A header-only message passes both and its payload has nothing to change.
  std::vector<uint8_t> header = Message(7, 8, 77);
  T_IO_BUFFER headerBuffer{14, 14, header.data()};
  EXPECT_EQ(m_VD->convertSpecialData(&m_Task, &m_Record, &headerBuffer), 0);
  EXPECT_EQ(header, Message(7, 8, 77));
}

TEST_F(MorvikVDTest, ConversionChecksLengths) {
  m_VD = std::make_unique<morviktest::CTestXmVD>();
  struct Case {
    uint16_t task, msg, words;
    uint32_t bytes;
    int16_t expected;
  } kCases[] = {
      {8, 77, 7, 13, ZUVERROR_WRONG_FORMAT}, {8, 77, 7, 14, 0},
      {5, 49, 15, 30, ZUVERROR_WRONG_FORMAT}, {6, 49, 17, 34, ZUVERROR_WRONG_FORMAT},
      {5, 49, 16, 32, 0},                     {6, 49, 16, 32, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.task) + "," + std::to_string(c.msg) + " " + std::to_string(c.bytes));
    std::vector<uint8_t> message = Message(c.words, c.task, c.msg);
    message.resize(std::max<size_t>(message.size(), c.bytes));
    T_IO_BUFFER buffer{c.bytes, c.bytes, message.data()};
    const int16_t general = m_VD->convertGeneralMsg(&m_Task, &m_Record, &buffer);
    // convertSpecialData reads a host-order header.
    std::vector<uint8_t> host = Message(c.words, c.task, c.msg);
    host.resize(std::max<size_t>(host.size(), c.bytes));
    T_IO_BUFFER hostBuffer{c.bytes, c.bytes, host.data()};
    const int16_t special = m_VD->convertSpecialData(&m_Task, &m_Record, &hostBuffer);
    if (c.bytes < 14) {
      EXPECT_EQ(general, c.expected);
      EXPECT_EQ(special, c.expected);
    } else {
      EXPECT_EQ(general, 0);
      EXPECT_EQ(special, c.expected);
    }
  }
}

TEST_F(MorvikVDTest, TheDmmValueMessageCarriesADouble) {
  m_VD = std::make_unique<morviktest::CTestXmVD>();
  std::vector<uint8_t> dmm = Message(16, 5, 49, {1, 2, 3, 4, 5});
  for (int i = 0; i < 8; ++i) dmm[24 + i] = static_cast<uint8_t>(0x10 + i);
  std::vector<uint8_t> before = dmm;
  T_IO_BUFFER buffer{32, 32, dmm.data()};
  ASSERT_EQ(m_VD->convertSpecialData(&m_Task, &m_Record, &buffer), 0);
  for (int w = 7; w < 12; ++w) {
    EXPECT_EQ(dmm[2 * w], before[2 * w + 1]);
    EXPECT_EQ(dmm[2 * w + 1], before[2 * w]);
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dmm[24 + i], before[31 - i]);

  // Task 4 has no such exception: word by word.
  std::vector<uint8_t> plain = Message(16, 4, 49);
  for (int i = 14; i < 32; ++i) plain[i] = static_cast<uint8_t>(i);
  before = plain;
  T_IO_BUFFER plainBuffer{32, 32, plain.data()};
  ASSERT_EQ(m_VD->convertSpecialData(&m_Task, &m_Record, &plainBuffer), 0);
  for (int w = 7; w < 16; ++w) {
    EXPECT_EQ(plain[2 * w], before[2 * w + 1]);
    EXPECT_EQ(plain[2 * w + 1], before[2 * w]);
  }
  EXPECT_EQ(hostByteOrder(), 1);
}

// ---- transport ----

TEST_F(MorvikVDTest, AWholeReplyIsOneWriteAndOneRead) {
  ASSERT_EQ(Open(), 0);
  std::vector<uint8_t> request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  EXPECT_EQ(XmWord(reply.data(), 0), 7);
  EXPECT_EQ(XmWord(reply.data(), 3), 8);
  EXPECT_EQ(XmWord(reply.data(), 4), 77);
  ASSERT_TRUE(m_Sim.WaitForRequests(1, 5000));
  EXPECT_EQ(m_Sim.Requests()[0].words.size(), 7u);
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(CountLines(lines, "SendBuf("), 1u);
  EXPECT_EQ(CountLines(lines, "SendBuf(14) : 0007 0008 004d 0008 004d 0000 0000 "), 1u);
  EXPECT_EQ(CountLines(lines, "RecvBuf("), 1u);
  EXPECT_EQ(CountLines(lines, "RecvBuf(14) : "), 1u);
}

TEST_F(MorvikVDTest, AReplyInPiecesIsAssembled) {
  m_Sim.SetVersion(0x0207);
  ASSERT_EQ(Open(), 0);
  m_Sim.AddFault({Fault::kSplit, {5, 9, 10}, 0, {}, 0, 0});
  std::vector<uint8_t> request = Message(21, 8, 48);
  std::vector<uint8_t> reply = ReplyBuffer(21);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  EXPECT_EQ(XmWord(reply.data(), 0), 21);
  EXPECT_EQ(XmWord(reply.data(), 7), 0x0207);
}

// A read of the stream may bring the beginning of the next message with a
// whole one: those bytes start the next read, and a connection opened
// again starts without them.
TEST_F(MorvikVDTest, BytesReadAheadStartTheNextReadButNotAReopenedConnection) {
  gditest::CEnvVarScope flasher{"GDI_FLASHER", MORVIK_TEST_FLASHER};
  gditest::CEnvVarScope action{"GDI_TEST_FLASHER_ACTION", "exit 0"};
  ASSERT_EQ(Open(), 0);
  const std::vector<uint8_t> first = CMorvikSimulator::Packet(7, 3, 58, 3, 58, 0, {});
  const std::vector<uint8_t> next = CMorvikSimulator::Packet(8, 3, 59, 3, 59, 0, {0x1234});
  std::vector<uint8_t> together = first;
  together.insert(together.end(), next.begin(), next.begin() + 6);
  const std::vector<uint8_t> rest(next.begin() + 6, next.end());
  // An exchange first: the module has taken the connection.
  std::vector<uint8_t> request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);

  ASSERT_TRUE(m_Sim.SendRaw(together));
  ASSERT_EQ(m_VD->receive(&m_Task, &m_Record, 3, 58, reply.data(), 5000), 0);
  EXPECT_EQ(XmWord(reply.data(), 4), 58);
  ASSERT_TRUE(m_Sim.SendRaw(rest));
  std::vector<uint8_t> longer = ReplyBuffer(8);
  ASSERT_EQ(m_VD->receive(&m_Task, &m_Record, 3, 59, longer.data(), 5000), 0);
  EXPECT_EQ(XmWord(longer.data(), 4), 59);
  EXPECT_EQ(XmWord(longer.data(), 7), 0x1234);

  // The beginning of a message that never came, then a new connection.
  ASSERT_TRUE(m_Sim.SendRaw(together));
  ASSERT_EQ(m_VD->receive(&m_Task, &m_Record, 3, 58, reply.data(), 5000), 0);
  ASSERT_EQ(m_VD->Flash(&m_Task, &m_Record, 0x0206), 0);
  request = Message(7, 8, 77);
  reply = ReplyBuffer(7);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  EXPECT_EQ(XmWord(reply.data(), 3), 8);
  EXPECT_EQ(XmWord(reply.data(), 4), 77);
}

// The reopen and the drop of what was read ahead are one step for every
// reader: a reader that comes while the connection is being reopened
// (held right after the reopen here) neither takes the old connection's
// bytes read ahead nor has the new connection's first bytes dropped; it
// waits, then gets the new connection's reply.
TEST_F(MorvikVDTest, AReaderDuringAReopenGetsOnlyTheNewConnectionsBytes) {
  ASSERT_EQ(Open(), 0);
  const std::vector<uint8_t> first = CMorvikSimulator::Packet(7, 3, 58, 3, 58, 0, {});
  const std::vector<uint8_t> next = CMorvikSimulator::Packet(8, 3, 59, 3, 59, 0, {0x1234});
  std::vector<uint8_t> together = first;
  together.insert(together.end(), next.begin(), next.begin() + 6);
  std::vector<uint8_t> request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  // The beginning of a message of the old connection stays read ahead.
  ASSERT_TRUE(m_Sim.SendRaw(together));
  ASSERT_EQ(m_VD->receive(&m_Task, &m_Record, 3, 58, reply.data(), 5000), 0);

  m_VD->HoldAfterReopen();
  int16_t reopened = -1;
  std::thread reopen([&] {
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    reopened = m_VD->reopenStream(Connection(), &task, &record);
    ResetGDIError(&record);
  });
  ASSERT_TRUE(m_VD->WaitForHeldReopen());
  std::atomic<bool> done{false};
  int16_t exchanged = -1;
  std::vector<uint8_t> answer = ReplyBuffer(7);
  std::thread reader([&] {
    CCommTask task(GDI_Execute_Call);
    EXE_ERROR record{};
    std::vector<uint8_t> asked = Message(7, 8, 77);
    exchanged = m_VD->transceive(&task, &record, asked.data(), answer.data(), 2000);
    ResetGDIError(&record);
    done = true;
  });
  // The reader waits for the response mutex until the reopen is done, or
  // (were the drop apart from the reopen) reads at once.
  const uint32_t responseMutex = m_VD->stream().responseMutex().GetHandle();
  EXPECT_TRUE(gditest::WaitUntil([&] { return done || pa_testMutexWaiters(responseMutex) > 0; },
                                 std::chrono::seconds(30)));
  m_VD->ResumeReopen();
  reopen.join();
  reader.join();
  EXPECT_EQ(reopened, 0);
  EXPECT_EQ(exchanged, 0);
  EXPECT_EQ(XmWord(answer.data(), 3), 8);
  EXPECT_EQ(XmWord(answer.data(), 4), 77);
  EXPECT_EQ(m_VD->GetHeldResponse().Len, 0);
  EXPECT_EQ(m_Sim.ConnectionCount(), 2u);
}

TEST_F(MorvikVDTest, AnUnsolicitedPacketFirstIsHandedOnAndTheReplyReturned) {
  ASSERT_EQ(Open(), 0);
  m_Sim.AddFault({Fault::kUnsolicited, {}, 0, {8, 0, 130, 0xFFFF, 0xFFFE, 0, 0, 9}, 0, 0});
  std::vector<uint8_t> request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  EXPECT_EQ(XmWord(reply.data(), 4), 77);
  EXPECT_TRUE(LogHas("undefined packet received : Sender(Task=hx0000,Msg=hx0082) Receiver(Task=hxffff,Msg=hxfffe)"));
}

TEST_F(MorvikVDTest, AStrayReplyIsHeldForItsOwnReader) {
  ASSERT_EQ(Open(), 0);
  m_Sim.AddFault({Fault::kStray, {}, 7, {}, 3, 58});
  std::vector<uint8_t> request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  EXPECT_EQ(m_VD->GetHeldResponse().RecvMsg, 58);

  // Its reader takes it without reading the stream, where nothing waits.
  std::vector<uint8_t> held = ReplyBuffer(7);
  EXPECT_EQ(m_VD->receive(&m_Task, &m_Record, 3, 58, held.data(), 5000), 0);
  EXPECT_EQ(XmWord(held.data(), 3), 3);
  EXPECT_EQ(XmWord(held.data(), 4), 58);
  EXPECT_EQ(m_VD->GetHeldResponse().Len, 0);

  // A reader of a third pair drops it and goes on to the stream.
  m_Sim.AddFault({Fault::kStray, {}, 7, {}, 3, 58});
  request = Message(7, 8, 77);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  std::vector<uint8_t> other = ReplyBuffer(7);
  EXPECT_NE(m_VD->receive(&m_Task, &m_Record, 3, 59, other.data(), 100), 0);
  EXPECT_TRUE(LogHas("message in response buffer has the wrong recipient (RecvTask=hx0003,RecvMsg=hx003a) : expected "
                     "(RecvTask=hx0003,RecvMsg=hx003b) : delete and ignore"));
  EXPECT_EQ(m_VD->GetHeldResponse().Len, 0);
}

TEST_F(MorvikVDTest, MessagesTooLongForTheirBuffer) {
  ASSERT_EQ(Open(), 0);
  // The awaited reply above the caller's capacity: read off and dropped.
  std::vector<uint8_t> request = Message(21, 8, 48);
  std::vector<uint8_t> small = ReplyBuffer(10);
  EXPECT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), small.data(), 5000), GDIERROR_EXE_RE_MEM_UNA);
  request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  EXPECT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  EXPECT_EQ(XmWord(reply.data(), 4), 77);

  // A held reply above the capacity: -20, and it is gone.
  m_Sim.AddFault({Fault::kStray, {}, 20, {}, 3, 58});
  request = Message(7, 8, 77);
  ASSERT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  std::vector<uint8_t> held = ReplyBuffer(7);
  EXPECT_EQ(m_VD->receive(&m_Task, &m_Record, 3, 58, held.data(), 5000), -20);
  EXPECT_EQ(m_VD->GetHeldResponse().Len, 0);

  // A buffer without room for a header fails before anything is read.
  std::vector<uint8_t> tiny = ReplyBuffer(6);
  EXPECT_EQ(m_VD->receive(&m_Task, &m_Record, 8, 77, tiny.data(), 5000), XM_FORMAT_SEND);
}

TEST_F(MorvikVDTest, ServerErrorsAreTheCallersToTranslate) {
  m_Sim.SetServerError(8, 77, 0x1006);
  ASSERT_EQ(Open(), 0);
  std::vector<uint8_t> request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  EXPECT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  EXPECT_EQ(XmWord(reply.data(), 6), 0x1006);
}

TEST_F(MorvikVDTest, BadLengthWordsAndSilence) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    Fault fault;
    int16_t expected;
  } kCases[] = {
      {{Fault::kLength, {}, 0, {}, 0, 0}, XM_FORMAT_RECV},
      {{Fault::kLength, {}, 6, {}, 0, 0}, XM_FORMAT_RECV},
      {{Fault::kLength, {}, 100, {}, 0, 0}, GDIERROR_EXE_RE_MEM_UNA},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fault.count);
    m_Sim.AddFault(c.fault);
    std::vector<uint8_t> request = Message(7, 8, 77);
    std::vector<uint8_t> reply = ReplyBuffer(7);
    EXPECT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 300), c.expected);
    // The stream is at a message boundary again.
    request = Message(7, 8, 77);
    reply = ReplyBuffer(7);
    EXPECT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 5000), 0);
  }
  // Silence ends in the read's time-out.
  m_Sim.AddFault({Fault::kSilence, {}, 0, {}, 0, 0});
  std::vector<uint8_t> request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  const int16_t silent = m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 100);
  EXPECT_NE(silent, 0);
  EXPECT_TRUE(LogHas("IOReadSYNC failed"));
}

TEST_F(MorvikVDTest, ALostLinkOrACutReplyFailsTheExchange) {
  ASSERT_EQ(Open(), 0);
  const Fault kFaults[] = {
      {Fault::kCut, {}, 10, {}, 0, 0},
      {Fault::kDropLink, {}, 0, {}, 0, 0},
  };
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.kind);
    m_Sim.AddFault(fault);
    std::vector<uint8_t> request = Message(7, 8, 77);
    std::vector<uint8_t> reply = ReplyBuffer(7);
    EXPECT_NE(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 200), 0);
  }
  EXPECT_TRUE(LogHas("IOReadSYNC failed"));
}

TEST_F(MorvikVDTest, ALateReplyIsWaitedFor) {
  ASSERT_EQ(Open(), 0);
  m_Sim.AddFault({Fault::kLate, {}, 0, {}, 0, 0});
  int16_t result = -1;
  std::vector<uint8_t> request = Message(7, 8, 77);
  std::vector<uint8_t> reply = ReplyBuffer(7);
  std::thread exchange([&] { result = m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 30000); });
  ASSERT_TRUE(m_Sim.WaitForRequests(1, 30000));
  m_Sim.ReleaseLate();
  exchange.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(XmWord(reply.data(), 4), 77);
}

TEST_F(MorvikVDTest, AListenPassAndAnExchangeShareTheStream) {
  ASSERT_EQ(Open(), 0);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    CCommTask listenTask(Placeholder_Call);
    int16_t listened = -1;
    std::thread listener([&] { listened = m_VD->Listen(&listenTask, 10000); });
    std::vector<uint8_t> request = Message(7, 8, 77);
    std::vector<uint8_t> reply = ReplyBuffer(7);
    EXPECT_EQ(m_VD->transceive(&m_Task, &m_Record, request.data(), reply.data(), 10000), 0);
    EXPECT_EQ(XmWord(reply.data(), 4), 77);
    // The packet to (0xFFFF, 0xFFFF) ends the listen pass.
    ASSERT_TRUE(m_Sim.SendRaw(CMorvikSimulator::Packet(7, 0, 0, 0xFFFF, 0xFFFF, 0, {})));
    listener.join();
    EXPECT_EQ(listened, 0);
    EXPECT_EQ(m_VD->GetHeldResponse().Len, 0);
  }
}

}  // namespace
