// Connections on the loopback I/O extension of the real adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "CTCtrl.h"
#include "Connection.h"
#include "Device.h"
#include "GDI_API4.h"
#include "LoopbackExtension.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Drives a connection through the loopback extension, from initiating and opening it to reading,
// writing, closing and concluding. The fixture registers the extension, and the stub subclass
// supplies the hook results, so a test can make an opening fail. Synchronous tests feed bytes
// before they read; the asynchronous ones that go through AsyncReader start a read, wait until it
// blocks and feed afterwards, so that RunStep collects the bytes on completion. Tests that look at
// completions attach a coordinator callback before the job starts. The job count belongs to a
// shared control object, so these tests check that it returns to zero.
class TestConnection : public CConnection {
 public:
  explicit TestConnection(const char* name) : CConnection(name, 0, nullptr, nullptr, false) {}
  int16_t OnOpened(bool, CCommTask*, EXE_ERROR*) override { return m_OpenedResult; }
  int16_t OnReopened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnClosing(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  // Result handed back by OnOpened. A code other than 0 makes OpenConnection return that code and
  // leave the device closed.
  int16_t m_OpenedResult = 0;
};

class ConnectionTest : public ::testing::Test {
 protected:
  // The version has the major number in the high byte and the minor in the low byte: 0x0403 is the
  // 4, 3 that the version test asks for.
  ConnectionTest() : m_Extension("gdistd_loop", 0x0403) {}
  void SetUp() override {
    ASSERT_EQ(m_Extension.RegisterResult(), 0);
    // With echo off a read sees only what Feed supplied. A test that wants written bytes to come
    // back as input switches it on itself.
    m_Extension.SetEcho(false);
  }
  void Open() {
    ASSERT_EQ(m_Connection.InitiateExtension("gdistd_loop", "GDI_LOOP", &m_Task, &m_Record), 0);
    ASSERT_EQ(m_Connection.OpenConnection(true, "DEV1", nullptr, 0, &m_Task, &m_Record), 0);
    ASSERT_TRUE(m_Connection.IsOpened());
  }
  void TearDown() override {
    // This also runs after tests that never opened, or that closed on their own, so the results
    // are ignored and no record is passed. The connection is closed before its extension is
    // concluded.
    m_Connection.CloseConnection(&m_Task, nullptr);
    m_Connection.ConcludeExtension(&m_Task, nullptr);
    ResetGDIError(&m_Record);
  }
  // Declared before the connection and therefore destroyed after it, so the extension object still
  // exists while the connection is torn down.
  gditest::CLoopbackExtension m_Extension;
  TestConnection m_Connection{"Loop"};
  CCommTask m_Task{GDI_Read_Call};
  EXE_ERROR m_Record{};
};

TEST_F(ConnectionTest, ExtensionVersionIsCheckedAgainstTheExpectedOne) {
  EXPECT_EQ(m_Connection.CheckExtensionVersion("gdistd_loop", 4, 3, &m_Task, &m_Record), 0);
  // The extension is 4.3, so asking for 4.4 fails. The code is the same as for an unknown name, so
  // a caller cannot tell the two cases apart by the result.
  EXPECT_EQ(m_Connection.CheckExtensionVersion("gdistd_loop", 4, 4, &m_Task, &m_Record),
            GDIERROR_EXE_RE_CAP_UNA);
  EXPECT_EQ(m_Connection.CheckExtensionVersion("no_such_extension", 4, 3, &m_Task, &m_Record),
            GDIERROR_EXE_RE_CAP_UNA);
}

TEST_F(ConnectionTest, ExtensionIsInitiatedOnceUntilConcluded) {
  EXPECT_EQ(m_Connection.InitiateExtension("gdistd_loop", "GDI_LOOP", &m_Task, &m_Record), 0);
  EXPECT_GT(m_Connection.GetExtensionId(), 0);
  // A second initiation is refused while the first is in force. Concluding sets the id back to -1,
  // and the same connection can then initiate again.
  EXPECT_EQ(m_Connection.InitiateExtension("gdistd_loop", "GDI_LOOP", &m_Task, &m_Record),
            GDIERROR_RUN_IOHND_ERR);
  EXPECT_EQ(m_Connection.ConcludeExtension(&m_Task, &m_Record), 0);
  EXPECT_EQ(m_Connection.GetExtensionId(), -1);
  EXPECT_EQ(m_Connection.InitiateExtension("gdistd_loop", "GDI_LOOP", &m_Task, &m_Record), 0);
  TestConnection other("Other");
  EXPECT_EQ(other.InitiateExtension("no_such_extension", "X", &m_Task, &m_Record), GDIERROR_RUN_IOERR_OPEN);
}

TEST_F(ConnectionTest, OpenReconfiguresAnOpenDeviceAndAFailingHookCloses) {
  Open();
  int16_t id = m_Connection.GetConnectionId();
  EXPECT_EQ(m_Extension.OpenConnections(), 1);
  uint8_t config[4] = {1, 2, 3, 4};
  // Opening an open connection passes the new configuration to the existing device: the id stays
  // the same and the extension still counts one connection, not two.
  EXPECT_EQ(m_Connection.OpenConnection(true, "DEV1", config, sizeof(config), &m_Task, &m_Record), 0);
  EXPECT_EQ(m_Connection.GetConnectionId(), id);
  EXPECT_EQ(m_Extension.OpenConnections(), 1);
  EXPECT_EQ(m_Connection.CloseConnection(&m_Task, &m_Record), 0);
  EXPECT_FALSE(m_Connection.IsOpened());
  // The hook reports its failure once the device is already open, so OpenConnection has to take
  // the opening back. The count of 0 below shows that no device stays behind.
  m_Connection.m_OpenedResult = GDIERROR_EXE_AE_HW_ERR;
  EXPECT_EQ(m_Connection.OpenConnection(true, "DEV1", nullptr, 0, &m_Task, &m_Record),
            GDIERROR_EXE_AE_HW_ERR);
  EXPECT_FALSE(m_Connection.IsOpened());
  EXPECT_EQ(m_Extension.OpenConnections(), 0);
}

TEST_F(ConnectionTest, SynchronousReadTimingOutWithBytesCountsAsSuccess) {
  Open();
  m_Extension.Feed("DEV1", {1, 2, 3, 4});
  uint8_t data[10] = {};
  uint32_t count = 0;
  // Four bytes are fed but ten are requested, so the read runs into its time-out. Because count is
  // 4 and not 0, the result is turned into success.
  EXPECT_EQ(m_Connection.Read(30, data, sizeof(data), &count, &m_Task, &m_Record), 0);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(data[3], 4);
  EXPECT_EQ(m_Connection.GetIOState(), 1);
  // Without bytes the time-out is the result.
  EXPECT_EQ(m_Connection.Read(30, data, sizeof(data), &count, &m_Task, &m_Record), -40);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(m_Connection.GetIOState(), 2);
  EXPECT_EQ(m_Record.Grade, 5);  // described as GDIERROR_EXE_EE_TIMEOUT
  // The return value stays the adapter's own -40, while the record carries the Grade and Code of
  // the matching standard time-out error.
  EXPECT_EQ(m_Record.Code, 1);
}

TEST_F(ConnectionTest, BufferedReadThatFillsItsRoomKeepsItsBytes) {
  Open();
  CConnectionBuffer buffer;
  m_Extension.Feed("DEV1", {9, 8, 7, 6});
  // The room of 4 is filled exactly. The position must stay at 4 afterwards, since WriteBuffer
  // below sends the bytes up to it.
  EXPECT_EQ(m_Connection.ReadBuffer(1000, buffer, 4, &m_Task, &m_Record), 0);
  EXPECT_EQ(buffer.GetCapacity(), 4u);
  EXPECT_EQ(buffer.GetPosition(), 4u);
  EXPECT_EQ(buffer.GetData()[0], 9);
  m_Extension.SetEcho(true);
  EXPECT_EQ(m_Connection.WriteBuffer(1000, buffer, &m_Task, &m_Record), 0);
  EXPECT_EQ(m_Extension.Written("DEV1"), (std::vector<uint8_t>{9, 8, 7, 6}));
}

TEST_F(ConnectionTest, BlockedReadDoesNotBlockAWrite) {
  Open();
  // The reader has its own task, record and data, because the fixture's members would otherwise be
  // used by two threads at once.
  auto reader = std::async(std::launch::async, [&] {
    CCommTask task(GDI_Read_Call);
    EXE_ERROR record{};
    uint8_t data[3] = {};
    uint32_t count = 0;
    int16_t r = m_Connection.Read(PA_WAIT_FOREVER, data, sizeof(data), &count, &task, &record);
    return r == 0 && count == 3 && data[2] == 3;
  });
  // The write may start only when the read is known to be waiting in the extension; otherwise the
  // two might not overlap and the test would prove nothing.
  ASSERT_TRUE(m_Extension.WaitForBlockedReads(1));
  // The read waits without limit, so something has to end it: with echo on, the written 1, 2, 3
  // come back as its input.
  m_Extension.SetEcho(true);
  uint8_t bytes[3] = {1, 2, 3};
  uint32_t count = 0;
  auto writer = std::async(std::launch::async, [&] {
    CCommTask task(GDI_Write_Call);
    EXE_ERROR record{};
    return m_Connection.Write(1000, bytes, sizeof(bytes), &count, &task, &record);
  });
  ASSERT_EQ(writer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(writer.get(), 0);
  ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(reader.get());
}

// Completions of the coordinator, and an object whose continuation collects
// its asynchronous read.
struct AsyncReader : public TestDCDObject {
  AsyncReader(TestConnection& connection)
      : TestDCDObject(nullptr, "Reader", DCD_ATTRIBUTE, 0, 1, 7, 3, false, false), m_Connection(connection) {}
  // Runs when the I/O is over. The second ReadAsync with the same buffer and size starts no new
  // read but collects the finished one, and its 0 ends the job. The result is stored under the
  // lock because the test waits for it on another thread.
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override {
    int16_t r = m_Connection.ReadAsync(1000, m_Buffer, 4, task, record);
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Collected = r;
    m_Done = true;
    m_Changed.notify_all();
    return r;
  }
  TestConnection& m_Connection;
  CConnectionBuffer m_Buffer;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  // Starts at an error value, so a step that never ran cannot pass for a successful one.
  int16_t m_Collected = -1;
  bool m_Done = false;
};

std::atomic<int> g_Completed{0};
// Counts job 31 only, so that completions of other jobs do not change the number. The counter is
// atomic because the call may come from another thread than the test's.
int16_t CountCompletion(uint32_t jobCO, EXE_ERROR*) {
  if (jobCO == 31) ++g_Completed;
  return 0;
}

TEST_F(ConnectionTest, AsynchronousReadCompletesThroughIoComplete) {
  g_Completed = 0;
  ASSERT_EQ(GDI_Attach(&CountCompletion, nullptr, nullptr), 0);
  Open();
  AsyncReader reader(m_Connection);
  CCommTask task(GDI_Read_Call, 31);
  // The task must know its object before the read starts, since the completion continues with that
  // object's RunStep.
  reader.BindTask(&task);
  // 1 means the job goes on in the background. No bytes have been fed yet, so the read cannot
  // finish within the call.
  EXPECT_EQ(m_Connection.ReadAsync(1000, reader.m_Buffer, 4, &task, &m_Record), 1);
  ASSERT_TRUE(m_Extension.WaitForBlockedReads(1));
  m_Extension.Feed("DEV1", {5, 6, 7, 8});
  {
    std::unique_lock<std::mutex> guard(reader.m_Lock);
    ASSERT_TRUE(reader.m_Changed.wait_for(guard, 20s, [&] { return reader.m_Done; }));
  }
  EXPECT_EQ(reader.m_Collected, 0);
  EXPECT_EQ(reader.m_Buffer.GetPosition(), 4u);
  EXPECT_EQ(reader.m_Buffer.GetData()[3], 8);
  // RunStep may signal before the coordinator has been called and the job has gone. Reader and
  // task are locals, so the test stays here until nothing can use them any more.
  WaitUntil([] { return g_Completed.load() != 0 && GetCommTaskControl().GetJobCount() == 0; });
  EXPECT_EQ(g_Completed.load(), 1);
}

TEST_F(ConnectionTest, AsynchronousReadAnsweredAtOnceNeedsNoCompletion) {
  Open();
  m_Extension.Feed("DEV1", {1, 2});
  CConnectionBuffer buffer;
  CCommTask task(GDI_Read_Call);
  // Both bytes are already there, so the read can finish within the call and return 0. Whether it
  // does is up to the adapter, so a result of 1 is accepted too.
  int16_t r = m_Connection.ReadAsync(1000, buffer, 2, &task, &m_Record);
  if (r == 1) {
    // The adapter ran the job on its thread after all: wait until it is gone.
    WaitUntil([] { return GetCommTaskControl().GetJobCount() == 0; });
  } else {
    EXPECT_EQ(r, 0);
    EXPECT_EQ(buffer.GetPosition(), 2u);
  }
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
}

// A device that offers the test's connection to the skeleton's cancel.
class LoopDevice : public CDevice {
 public:
  explicit LoopDevice(CConnection& connection)
      : CDevice(&s_Error, "LoopDevice", "LoopDevice", "0001", false) {
    m_Connections[1] = &connection;
  }
  bool CanAddVD(uint32_t) override { return true; }
  int16_t CheckVDInitData(CDCDObject*, uintptr_t, uintptr_t, int32_t*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }
  int16_t DriverHookA(uintptr_t, uintptr_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t DriverHookB(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnIODeviceComplete(CCommTask*, EXE_ERROR*) override { return 0; }

 private:
  // Static, so that it is constructed before its address goes to the base class constructor; an
  // ordinary member would only be built after CDevice.
  static CDITError s_Error;
};
CDITError LoopDevice::s_Error;

// A cancel that arrives while the coordinator's completion call of the job
// is still inside the driver: the job's I/O is over (the adapter has let go
// of its number), so the cancel only waits for the job to end.
TEST_F(ConnectionTest, CancelWhileTheJobsCompletionIsReportedWaitsForItsEnd) {
  ASSERT_EQ(GDI_Attach(&CoordinatorCalls::Complete, nullptr, nullptr), 0);
  // The recorder is shared by tests, so earlier completions have to go before the count of 1 at
  // the end means anything.
  CoordinatorCalls::Get().Clear();
  Open();
  LoopDevice device(m_Connection);
  AsyncReader reader(m_Connection);
  HeldCompletion held(33);
  CCommTask task(GDI_Read_Call, 33);
  reader.BindTask(&task);
  EXPECT_EQ(m_Connection.ReadAsync(1000, reader.m_Buffer, 4, &task, &m_Record), 1);
  ASSERT_TRUE(m_Extension.WaitForBlockedReads(1));
  m_Extension.Feed("DEV1", {5, 6, 7, 8});
  ASSERT_TRUE(held.WaitInside());
  CCommTask* job = held.Job();  // alive while its completion call is held
  ASSERT_NE(job, nullptr);
  // The cancel waits for a job that this test itself is holding, so on this thread it would never
  // come back.
  auto cancel = CancelOnOtherThread(device, 33);
  // The completion is let go only once the cancel has marked the job as stopped. The second
  // condition ends the wait if the cancel returns early.
  ASSERT_TRUE(
      WaitUntil([&] { return job->IsStopped() || cancel.wait_for(0s) == std::future_status::ready; }));
  held.LetGo();
  ASSERT_EQ(cancel.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(cancel.get(), 0);
  // Checked without waiting: when the cancel returns, the job must already be gone. The bytes
  // collected before it are kept.
  EXPECT_EQ(GetCommTaskControl().GetJobCount(), 0u);
  EXPECT_EQ(reader.m_Collected, 0);
  EXPECT_EQ(reader.m_Buffer.GetPosition(), 4u);
  EXPECT_EQ(CoordinatorCalls::Get().CompletionCount(), 1u);
}

TEST(ConnectionStatics, BigEndianWords) {
  uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  // The first byte is the high one: 0x12 and 0x34 give 0x1234 on a machine of either byte order.
  EXPECT_EQ(CConnection::GetWordBE(bytes), 0x1234);
  EXPECT_EQ(CConnection::GetDWordBE(bytes), 0x12345678u);
  CConnection::SetWordBE(bytes, 0xABCD);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[1], 0xCD);
}

}  // namespace
