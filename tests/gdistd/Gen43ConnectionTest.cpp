// The 4.3 generation's connections on the loopback I/O extension of the real
// adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "Connection.h"
#include "LoopbackExtension.h"
#include "TestSupport.h"

namespace {

// Runs CConnection against a loopback extension that can feed bytes, echo writes, refuse a device
// or script an execute. The order is fixed: InitiateExtension binds the interface, OpenConnection
// opens a device on it, and TearDown closes and concludes in reverse. The hooks of the derived
// class return 0, so opening, reopening and closing are decided by the connection and the
// extension alone. Results are checked in three places: the returned code, the task's text and the
// record.
class TestConnection : public CConnection {
 public:
  TestConnection() : CConnection("RequestConnection", 0, nullptr, 7) {}
  int16_t OnOpened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnReopened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnClosing(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  const std::string& AccessMutexName() const { return m_AccessMutex.GetName(); }
  const std::string& IOSemaphoreName() const { return m_IOSem.GetName(); }
};

class Gen43Connection : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_Extension.RegisterResult(), 0); }
  void Open() {
    ASSERT_EQ(m_Connection.InitiateExtension(0, "gen43_loop", "GDI_EIP:3.0", &m_Task, &m_Record), 0);
    ASSERT_EQ(m_Connection.OpenConnection(true, "SOCK1", nullptr, 0, &m_Task, &m_Record), 0);
    ASSERT_TRUE(m_Connection.IsOpened());
  }
  void TearDown() override {
    // Also runs after tests that have closed and concluded already. Concluding twice is allowed
    // and returns 0, as the step log test shows.
    m_Connection.CloseConnection(&m_Task, nullptr);
    m_Connection.ConcludeExtension(&m_Task, nullptr);
    ResetGDIError(&m_Record);
  }
  // 1027 is 4 * 256 + 3, the version that the connection's log writes as '4.3'.
  gditest::CLoopbackExtension m_Extension{"gen43_loop", 1027};
  TestConnection m_Connection;
  CCommTask m_Task{GDI_Read_Call};
  EXE_ERROR m_Record{};
};

TEST_F(Gen43Connection, SettingsOfTheGeneration) {
  EXPECT_EQ(m_Connection.GetTimeout(), 20000u);
  EXPECT_EQ(m_Connection.GetConnectId(), 0u);
  EXPECT_EQ(m_Connection.GetValue(), 7u);
  // These names are the generation's own and do not follow the "RequestConnection" given to the
  // constructor.
  EXPECT_EQ(m_Connection.AccessMutexName(), "AccessConnection");
  EXPECT_EQ(m_Connection.IOSemaphoreName(), "IOConnection");
}

TEST_F(Gen43Connection, ExtensionOfVersion1027IsTakenAnotherIsRefused) {
  Open();
  EXPECT_GT(m_Connection.GetExtensionId(), 0);
  // A second initiation leaves the interface as it is.
  int16_t id = m_Connection.GetExtensionId();
  EXPECT_EQ(m_Connection.InitiateExtension(0, "gen43_loop", "GDI_EIP:3.0", &m_Task, &m_Record), 0);
  EXPECT_EQ(m_Connection.GetExtensionId(), id);

  // 1028 is 4 * 256 + 4, one minor version too high, and already enough for a refusal.
  gditest::CLoopbackExtension newer("gen43_newer", 1028);
  ASSERT_EQ(newer.RegisterResult(), 0);
  TestConnection other;
  EXPECT_EQ(other.InitiateExtension(0, "gen43_newer", "GDI_EIP:3.0", &m_Task, &m_Record),
            GDIERROR_EXE_RE_CAP_UNA);
  EXPECT_LE(other.GetExtensionId(), 0);
  // The refused connection must not leave an interface open on the extension.
  EXPECT_EQ(newer.OpenInterfaces(), 0);
}

// Three of five wanted bytes arrive before the 20 ms run out. With a record this counts as
// success, so a caller has to look at ulLength to see that the read was short.
TEST_F(Gen43Connection, ReadThatTimesOutAfterSomeBytesKeepsThem) {
  Open();
  m_Extension.SetEcho(false);
  uint8_t bytes[8] = {};
  T_IO_BUFFER buffer{5, 0, bytes};
  m_Extension.Feed("SOCK1", {1, 2, 3});
  EXPECT_EQ(m_Connection.IOReadSYNC(&m_Task, &buffer, 20, &m_Record), 0);
  EXPECT_EQ(buffer.ulLength, 3u);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(m_Task.GetCode(), 0);

  // Without a record the adapter's time-out comes back as it is.
  m_Extension.Feed("SOCK1", {4, 5, 6});
  EXPECT_EQ(m_Connection.IOReadSYNC(&m_Task, &buffer, 20, nullptr), PA_ERR_TIMEOUT);
  EXPECT_EQ(buffer.ulLength, 3u);

  // Nothing read: the time-out is recorded as such.
  EXPECT_EQ(m_Connection.IOReadSYNC(&m_Task, &buffer, 20, &m_Record), PA_ERR_TIMEOUT);
  EXPECT_EQ(buffer.ulLength, 0u);
  EXPECT_EQ(m_Task.GetErrorText(), "EXE_EE_TIMEOUT");
  EXPECT_EQ(m_Record.Grade, 5);
  EXPECT_EQ(m_Record.Code, 1);
}

TEST_F(Gen43Connection, BlockedReadDoesNotBlockAWrite) {
  Open();
  m_Extension.SetEcho(true);
  uint8_t in[4] = {};
  T_IO_BUFFER readBuffer{4, 0, in};
  // The launch policy forces a thread of its own; a deferred call would not start before get().
  // The task and record are local to that thread, because the main thread uses the fixture's pair
  // for the write.
  auto reader = std::async(std::launch::async, [&] {
    CCommTask task(GDI_Read_Call);
    EXE_ERROR record{};
    int16_t r = m_Connection.IOReadSYNC(&task, &readBuffer, 20000, &record);
    ResetGDIError(&record);
    return r;
  });
  // Without this wait the write could come first, and the test would prove nothing about a read
  // that is already blocking.
  ASSERT_TRUE(m_Extension.WaitForBlockedReads(1));
  uint8_t out[4] = {9, 8, 7, 6};
  T_IO_BUFFER writeBuffer{4, 4, out};
  // The write goes through while the read waits; its echo ends the read.
  EXPECT_EQ(m_Connection.IOWriteSYNC(&m_Task, &writeBuffer, 1000, &m_Record), 0);
  // Joins the reader, so its buffer may be read from here on.
  EXPECT_EQ(reader.get(), 0);
  EXPECT_EQ(readBuffer.ulLength, 4u);
  EXPECT_EQ(in[0], 9);
  EXPECT_EQ(m_Extension.Written("SOCK1"), (std::vector<uint8_t>{9, 8, 7, 6}));
}

TEST_F(Gen43Connection, ExecuteHandsItsPointersToTheExtension) {
  Open();
  m_Extension.ScriptExecute(5, 0, {42});
  uint8_t output = 0;
  char input[] = "GetFunction";
  EXPECT_EQ(m_Connection.IOExecuteSYNC(&m_Task, 1, 5, input, &output, 0, 100, &m_Record), 0);
  EXPECT_EQ(output, 42);
  m_Extension.ScriptExecute(6, -50);
  // The extension's -50 is returned unchanged, while the task describes it with the text of a
  // standard code.
  EXPECT_EQ(m_Connection.IOExecuteSYNC(&m_Task, 1, 6, input, &output, 0, 100, &m_Record), -50);
  EXPECT_EQ(m_Task.GetErrorText(), "EXE_RE_CAP_UNA");
}

TEST_F(Gen43Connection, StepsAreLoggedInOrder) {
  ScopedLogDir dir;
  // The channel has to be up before Open, since the initiation lines are part of the expected
  // list.
  ScopedDebugChannel channel("Gen43Steps");
  Open();
  // The id is read while the extension is still bound; after concluding it is -1, as the next
  // conclude line shows.
  std::string concluded = "CConnection::ConcludeExtension( '" + std::to_string(m_Connection.GetExtensionId()) + "' )";
  EXPECT_EQ(m_Connection.ReopenConnection(true, &m_Task, &m_Record), 0);
  EXPECT_EQ(m_Connection.CloseConnection(&m_Task, &m_Record), 0);
  EXPECT_EQ(m_Connection.ConcludeExtension(&m_Task, &m_Record), 0);
  EXPECT_EQ(m_Connection.ConcludeExtension(&m_Task, &m_Record), 0);
  m_Connection.InitiateExtension(0, "gen43_loop", "GDI_EIP:3.0", &m_Task, &m_Record);
  // The repeated initiation logs its call and then stops, without a second version check.
  m_Connection.InitiateExtension(0, "gen43_loop", "GDI_EIP:3.0", &m_Task, &m_Record);
  const std::vector<std::string> expected = {
      "CConnection::InitiateExtension( 'gen43_loop', 'GDI_EIP:3.0' )",
      "CConnection::CheckExtensionVersion( 'gen43_loop', '4.3' )",
      "Try CConnection::OpenConnection  name: 'SOCK1'",
      "CConnection::OpenConnection  name: 'SOCK1' is Ok",
      "CConnection::OpenConnection ready",
      "Try CConnection::ReopenConnection  name: 'SOCK1'",
      "CConnection::ReopenConnection  name: 'SOCK1' is Ok",
      "CConnection::ReopenConnection ready",
      "CConnection::CloseConnection ready",
      concluded,
      "CConnection::ConcludeExtension( '-1' ) already concluded.",
      "CConnection::InitiateExtension( 'gen43_loop', 'GDI_EIP:3.0' )",
      "CConnection::CheckExtensionVersion( 'gen43_loop', '4.3' )",
      "CConnection::InitiateExtension( 'gen43_loop', 'GDI_EIP:3.0' )",
      "CConnection::InitiateExtension( 'gen43_loop', 'GDI_EIP:3.0' ) already initialised.",
  };
  std::vector<std::string> lines = dir.ReadLines("Gen43Steps");
  // Only the connection's lines.
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("CConnection::") == std::string::npos; }),
              lines.end());
  // The sizes are compared first, so a missing or extra line shows up as a plain count.
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines, expected);
}

TEST_F(Gen43Connection, OpenFailureIsLogged) {
  ScopedLogDir dir;
  ScopedDebugChannel channel("Gen43Refused");
  m_Extension.RefuseDevice("SOCK9", -10);
  // Open() cannot be used here, as it opens SOCK1 and asserts success, while the refusal is set
  // for SOCK9.
  ASSERT_EQ(m_Connection.InitiateExtension(0, "gen43_loop", "GDI_EIP:3.0", &m_Task, &m_Record), 0);
  EXPECT_EQ(m_Connection.OpenConnection(true, "SOCK9", nullptr, 0, &m_Task, &m_Record),
            GDIERROR_RUN_IOERR_OPEN);
  std::vector<std::string> lines = dir.ReadLines("Gen43Refused");
  auto at = [&](const char* line) { return std::find(lines.begin(), lines.end(), line); };
  // The line must exist before its position can be compared: the failure of the named device is
  // logged ahead of the closing summary.
  ASSERT_NE(at("CConnection::OpenConnection  name: 'SOCK9' failed"), lines.end());
  EXPECT_LT(at("CConnection::OpenConnection  name: 'SOCK9' failed"), at("CConnection::OpenConnection failed"));
}

}  // namespace
