/*
 * Drives the adapter's io_ calls against an in-process loopback extension that the tests script,
 * feed with bytes and ask for its open connections. A job number of 0 makes a call answer
 * directly; another number makes it return PA_PENDING and report later through the driver
 * callback. The callbacks store what they receive in a log shared through a global pointer, and
 * the tests wait on that log because completions and events arrive on adapter threads. The fixture
 * registers the extension before it initiates the interface and undoes both in reverse order after
 * each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "LoopbackExtension.h"
#include "ExtensionTestSupport.h"
#include "Wexfort4_4.h"

namespace {

using namespace std::chrono_literals;

using gditest::kPatience;
// The versions test also asks for this module in mixed case and expects the same extension to
// answer.
constexpr const char* kModule = "pa_loopback_test";
constexpr const char* kInterface = "GDI_LOOP:1.0";

// What the driver callbacks received, by job number.
struct TCompletion {
  uint32_t code;
  uint32_t length;
  std::thread::id thread;
  // Taken inside the callback, so it tells what os_getLPNumber answers on the thread that delivers
  // the completion.
  uint32_t lpNumber;
};

// The adapter threads write here while the test thread reads, so the maps and vectors are touched
// only with lock held while calls may be running.
struct TCallbackLog {
  std::mutex lock;
  std::condition_variable changed;
  std::map<uint32_t, TCompletion> completions;
  int completionCalls = 0;
  std::vector<std::tuple<int16_t, uint32_t, void*, std::thread::id>> events;

  // Returns false if the job has not been reported within kPatience. The entry stays in the map,
  // so a later wait for the same number succeeds at once unless the test clears the log first.
  bool WaitForJob(uint32_t jobPA, TCompletion& completion) {
    std::unique_lock<std::mutex> guard(lock);
    if (!changed.wait_for(guard, kPatience, [&] { return completions.count(jobPA) != 0; })) {
      return false;
    }
    completion = completions[jobPA];
    return true;
  }
};

// The callbacks are plain functions whose arguments carry no pointer to the fixture, so they find
// the current test's log through this global. It must be set before a connection with callbacks is
// opened.
TCallbackLog* g_callbacks = nullptr;

// info holds two words: the result code first, then the length. A second completion with the same
// job number overwrites the first.
int32_t DriverComplete(uint32_t jobPA, uint32_t* info) {
  std::lock_guard<std::mutex> guard(g_callbacks->lock);
  ++g_callbacks->completionCalls;
  g_callbacks->completions[jobPA] =
      TCompletion{info[0], info[1], std::this_thread::get_id(), os_getLPNumber()};
  g_callbacks->changed.notify_all();
  return 0;
}

// Keeps eventMsg as a bare pointer without reading it, so a test can check that the very address
// it raised came through.
int32_t DriverEvent(int16_t deviceId, uint32_t eventId, void* eventMsg) {
  std::lock_guard<std::mutex> guard(g_callbacks->lock);
  g_callbacks->events.emplace_back(deviceId, eventId, eventMsg, std::this_thread::get_id());
  g_callbacks->changed.notify_all();
  return 0;
}

// Widens with the sign, as completions carry negative codes in 32 bits: -5 becomes 0xFFFFFFFB.
// Going through uint16_t instead would give 0x0000FFFB and match no reported code.
uint32_t Code(int16_t code) {
  return static_cast<uint32_t>(static_cast<int32_t>(code));
}

class IoRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_callbacks = &m_callbacks;
    ASSERT_EQ(m_loopback.RegisterResult(), PA_OK);
    m_extension = io_initiate(kModule, kInterface);
    ASSERT_GT(m_extension, 0);
  }
  void TearDown() override {
    // The result is not checked, because a test may already have concluded the interface itself.
    // The log pointer is cleared last, since ending the interface can still report canceled jobs
    // to DriverComplete.
    io_conclude(m_extension);
    m_loopback.Deregister();
    g_callbacks = nullptr;
  }

  // Without callbacks the connection can still do synchronous calls; asynchronous jobs and events
  // are then expected to be refused.
  int16_t Open(const char* device, bool withCallbacks = true) {
    PA_OPEN_PARAMS params{};
    params.deviceName = device;
    params.extensionId = m_extension;
    params.complete = withCallbacks ? DriverComplete : nullptr;
    params.event = withCallbacks ? DriverEvent : nullptr;
    return io_open(&params);
  }

  // Declared before m_loopback and so destroyed after it: the log outlives the extension whose
  // calls report into it.
  TCallbackLog m_callbacks;
  gditest::CLoopbackExtension m_loopback{kModule};
  int16_t m_extension = 0;
};

TEST_F(IoRegistryTest, VersionsOfTheAdapterAndItsExtensions) {
  // io_initiate returns a signed 16-bit value, and the cast keeps a version with the top bit set
  // from comparing as negative.
  EXPECT_EQ(static_cast<uint16_t>(io_initiate("", "VENDOR_VERSION")), WEXFORT_VENDOR_VERSION);
  EXPECT_EQ(static_cast<uint16_t>(io_initiate(nullptr, "VENDOR_MAINTENANCE_VERSION")),
            WEXFORT_MAINTENANCE_VERSION);
  EXPECT_EQ(io_initiate(kModule, "VENDOR_VERSION"), 0x0300);
  EXPECT_EQ(io_initiate("PA_Loopback_Test", "VENDOR_MAINTENANCE_VERSION"), 0x0100);
  EXPECT_EQ(static_cast<uint16_t>(io_initiate("no_such_extension", "VENDOR_VERSION")), PA_VERSION_ERROR);

  gditest::CLoopbackExtension silent("pa_silent");
  PA_TEST_EXTENSION withoutVersion{};
  withoutVersion.size = sizeof(withoutVersion);
  withoutVersion.moduleName = "pa_without_version";
  ASSERT_EQ(pa_testRegisterExtension(&withoutVersion), PA_OK);
  EXPECT_EQ(static_cast<uint16_t>(io_initiate("pa_without_version", "VENDOR_VERSION")), PA_VERSION_NONE);
  EXPECT_EQ(pa_testRegisterExtension(&withoutVersion), PA_ERR_ALREADY_INITIATED);
  EXPECT_EQ(pa_testDeregisterExtension("pa_without_version"), PA_OK);
  EXPECT_EQ(pa_testDeregisterExtension("pa_without_version"), PA_ERR_EXTENSION);
}

TEST_F(IoRegistryTest, InitiateAndOpenRefuseWhatTheyCannotServe) {
  EXPECT_EQ(io_initiate("no_such_extension", kInterface), PA_ERR_EXTENSION);
  EXPECT_EQ(io_initiate("", kInterface), PA_ERR_EXTENSION);
  m_loopback.RefuseInterface("GDI_NONE:1.0", PA_ERR_UNKNOWN_INTERFACE);
  EXPECT_EQ(io_initiate(kModule, "GDI_NONE:1.0"), PA_ERR_UNKNOWN_INTERFACE);
  // Initiating the same interface again yields an id of its own. Concluding it leaves m_extension
  // usable, which the successful open of COM1 below relies on.
  int16_t second = io_initiate(kModule, kInterface);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, m_extension);
  EXPECT_EQ(io_conclude(second), PA_OK);
  EXPECT_EQ(io_conclude(second), PA_ERR_UNKNOWN_INTERFACE);

  EXPECT_EQ(io_open(nullptr), PA_ERR_PARAMETER);
  EXPECT_EQ(Open(""), PA_ERR_NO_DEVICE_NAME);
  m_loopback.RefuseDevice("COM9", PA_ERR_UNKNOWN_DEVICE);
  EXPECT_EQ(Open("COM9"), PA_ERR_UNKNOWN_DEVICE);
  PA_OPEN_PARAMS wrongExtension{};
  wrongExtension.deviceName = "COM1";
  wrongExtension.extensionId = 0x7000;
  EXPECT_EQ(io_open(&wrongExtension), PA_ERR_UNKNOWN_INTERFACE);

  int16_t connection = Open("COM1");
  EXPECT_GT(connection, 0);
  // Exactly one, so the refused opens above have left no connection behind.
  EXPECT_EQ(m_loopback.OpenConnections(), 1);
  EXPECT_EQ(io_close(connection), PA_OK);
  EXPECT_EQ(io_close(connection), PA_ERR_UNKNOWN_DEVICE);
  EXPECT_EQ(m_loopback.OpenConnections(), 0);
}

TEST_F(IoRegistryTest, SynchronousWriteAndReadWithTimeOut) {
  int16_t connection = Open("COM1");
  ASSERT_GT(connection, 0);
  // Filled with 99 so that the zero code checked below must have been written by the call.
  PA_IO_RESULT result{99, 99};
  EXPECT_EQ(io_write(connection, "hello", 5, &result, 0, 1000), PA_OK);
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.length, 5u);

  char buffer[8] = {};
  EXPECT_EQ(io_read(connection, buffer, 5, &result, 0, 1000), PA_OK);
  EXPECT_EQ(result.length, 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(m_loopback.LastReadTimeout(), 1000u);

  // A read that gets only part of its bytes reports them with the time-out.
  m_loopback.Feed("COM1", {'a', 'b'});
  // Four bytes are asked for and two are there, so the call fails after 10 ms but still delivers
  // "ab" and a length of 2.
  EXPECT_EQ(io_read(connection, buffer, 4, &result, 0, 10), PA_ERR_TIMEOUT);
  EXPECT_EQ(result.code, Code(PA_ERR_TIMEOUT));
  EXPECT_EQ(result.length, 2u);
  EXPECT_EQ(std::string(buffer, 2), "ab");

  EXPECT_EQ(io_read(connection, nullptr, 4, &result, 0, 10), PA_ERR_PARAMETER);
  EXPECT_EQ(io_read(0x7000, buffer, 4, &result, 0, 10), PA_ERR_UNKNOWN_DEVICE);
  EXPECT_EQ(io_clear(connection), PA_OK);
  EXPECT_EQ(io_stat(connection, buffer, sizeof(buffer)), PA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(io_close(connection), PA_OK);
}

TEST_F(IoRegistryTest, AsynchronousReadCompletesThroughTheDriverCallbackOnAnAdapterThread) {
  int16_t connection = Open("COM1");
  ASSERT_GT(connection, 0);
  char buffer[4] = {};
  PA_IO_RESULT unused{};
  ASSERT_EQ(io_read(connection, buffer, 4, &unused, 7, PA_WAIT_FOREVER), PA_PENDING);
  // Job number 7 is still in use by the pending read, so a second job under it is refused.
  EXPECT_EQ(io_read(connection, buffer, 4, &unused, 7, PA_WAIT_FOREVER), PA_ERR_SERVICE_HANDLE);
  // Feeding only once the read is blocked makes sure that the arriving bytes wake a waiting job.
  ASSERT_TRUE(m_loopback.WaitForBlockedReads(1));
  m_loopback.Feed("COM1", {1, 2, 3, 4});

  TCompletion completion{};
  ASSERT_TRUE(m_callbacks.WaitForJob(7, completion));
  EXPECT_EQ(completion.code, 0u);
  EXPECT_EQ(completion.length, 4u);
  EXPECT_NE(completion.thread, std::this_thread::get_id());
  EXPECT_NE(completion.lpNumber, 0u);
  EXPECT_EQ(buffer[3], 4);

  // The number is free again once reported. The log is emptied before the
  // write, whose completion comes on an adapter thread.
  {
    // If the read's entry stayed, the next wait for job 7 would return it at once, with length 4
    // instead of 2.
    std::lock_guard<std::mutex> guard(m_callbacks.lock);
    m_callbacks.completions.clear();
  }
  PA_IO_RESULT written{};
  ASSERT_EQ(io_write(connection, "xy", 2, &written, 7, 1000), PA_PENDING);
  ASSERT_TRUE(m_callbacks.WaitForJob(7, completion));
  EXPECT_EQ(completion.code, 0u);
  EXPECT_EQ(completion.length, 2u);
  EXPECT_EQ(io_close(connection), PA_OK);
}

TEST_F(IoRegistryTest, AsynchronousJobNeedsACompletionCallback) {
  int16_t connection = Open("COM1", false);
  ASSERT_GT(connection, 0);
  char buffer[4];
  EXPECT_EQ(io_read(connection, buffer, 4, nullptr, 3, 100), PA_ERR_NO_COMPLETE_CALLBACK);
  EXPECT_EQ(io_close(connection), PA_OK);
}

TEST_F(IoRegistryTest, CloseWakesBlockedReadsAndReportsPendingJobs) {
  int16_t connection = Open("COM1");
  ASSERT_GT(connection, 0);
  char syncBuffer[4];
  char asyncBuffer[4];
  // A synchronous read blocks its caller, so it needs a thread of its own while the test thread
  // closes the connection.
  auto blocked = std::async(std::launch::async, [&] {
    PA_IO_RESULT result{};
    return io_read(connection, syncBuffer, 4, &result, 0, PA_WAIT_FOREVER);
  });
  ASSERT_EQ(io_read(connection, asyncBuffer, 4, nullptr, 9, PA_WAIT_FOREVER), PA_PENDING);
  // Both reads, the synchronous one and job 9, must be waiting before the close, or it would not
  // be tested against blocked calls.
  ASSERT_TRUE(m_loopback.WaitForBlockedReads(2));

  EXPECT_EQ(io_close(connection), PA_OK);
  ASSERT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(blocked.get(), PA_ERR_CANCELED);
  TCompletion completion{};
  ASSERT_TRUE(m_callbacks.WaitForJob(9, completion));
  EXPECT_EQ(completion.code, Code(PA_ERR_CANCELED));
  EXPECT_EQ(io_read(connection, syncBuffer, 4, nullptr, 0, 0), PA_ERR_UNKNOWN_DEVICE);
}

TEST_F(IoRegistryTest, CancelEndsARunningJob) {
  int16_t connection = Open("COM1");
  ASSERT_GT(connection, 0);
  // No job 11 exists yet. The same answer is expected again at the end, once the job has been
  // reported.
  EXPECT_EQ(io_cancel(connection, 11), PA_ERR_CANNOT_CANCEL);
  char buffer[4];
  ASSERT_EQ(io_read(connection, buffer, 4, nullptr, 11, PA_WAIT_FOREVER), PA_PENDING);
  ASSERT_TRUE(m_loopback.WaitForBlockedReads(1));
  EXPECT_EQ(io_cancel(connection, 11), PA_OK);
  TCompletion completion{};
  ASSERT_TRUE(m_callbacks.WaitForJob(11, completion));
  EXPECT_EQ(completion.code, Code(PA_ERR_CANCELED));
  EXPECT_EQ(io_cancel(connection, 11), PA_ERR_CANNOT_CANCEL);
  EXPECT_EQ(io_close(connection), PA_OK);
}

TEST_F(IoRegistryTest, ExecutePassesItsSevenArgumentsAndAnswersTheScript) {
  int16_t connection = Open("PortScanner");
  ASSERT_GT(connection, 0);
  // The four bytes are the scripted output, read back as a little-endian uint32_t: 0x2A, 0, 0, 0
  // gives 42.
  m_loopback.ScriptExecute(0, PA_OK, {0x2A, 0, 0, 0});
  char input[] = "GetTessinConnectionName";
  uint32_t output = 0;
  EXPECT_EQ(io_execute(connection, 0, input, &output, 0x1234, 0, 100), PA_OK);
  EXPECT_EQ(output, 42u);
  ASSERT_EQ(m_loopback.ExecuteCalls().size(), 1u);
  auto call = m_loopback.ExecuteCalls()[0];
  EXPECT_EQ(call.function, 0u);
  EXPECT_EQ(call.input, input);
  // Compares addresses: the extension gets the caller's own output buffer.
  EXPECT_EQ(call.output, &output);
  EXPECT_EQ(call.value, 0x1234u);
  EXPECT_EQ(call.timeoutMs, 100u);

  EXPECT_EQ(io_execute(connection, 5, nullptr, nullptr, 0, 0, 100), PA_ERR_NOT_SUPPORTED);

  // Function 6 is scripted with a failure and no output, so job 12 starts as pending and the -5
  // arrives only in its completion, with length 0.
  m_loopback.ScriptExecute(6, -5);
  ASSERT_EQ(io_execute(connection, 6, nullptr, nullptr, 0, 12, PA_WAIT_FOREVER), PA_PENDING);
  TCompletion completion{};
  ASSERT_TRUE(m_callbacks.WaitForJob(12, completion));
  EXPECT_EQ(completion.code, Code(-5));
  EXPECT_EQ(completion.length, 0u);
  EXPECT_EQ(io_close(connection), PA_OK);
}

TEST_F(IoRegistryTest, ConcludeClosesTheConnectionsOfTheInterface) {
  int16_t connection = Open("COM1");
  ASSERT_GT(connection, 0);
  // The connection is deliberately still open here; concluding the interface has to close it.
  EXPECT_EQ(io_conclude(m_extension), PA_OK);
  EXPECT_EQ(m_loopback.OpenConnections(), 0);
  EXPECT_EQ(m_loopback.OpenInterfaces(), 0);
  EXPECT_EQ(io_write(connection, "x", 1, nullptr, 0, 10), PA_ERR_UNKNOWN_DEVICE);
  EXPECT_EQ(io_conclude(m_extension), PA_ERR_UNKNOWN_INTERFACE);
}

TEST_F(IoRegistryTest, DeviceEventsReachTheDriverOnAnAdapterThread) {
  int16_t connection = Open("COM1");
  ASSERT_GT(connection, 0);
  int message = 0;
  ASSERT_EQ(pa_testRaiseEvent(connection, 77, &message), PA_OK);
  {
    std::unique_lock<std::mutex> guard(m_callbacks.lock);
    // The event comes on another thread, so the test waits for it, and holds the lock while it
    // reads the entry.
    ASSERT_TRUE(m_callbacks.changed.wait_for(guard, kPatience, [&] { return !m_callbacks.events.empty(); }));
    auto [deviceId, eventId, eventMsg, thread] = m_callbacks.events[0];
    EXPECT_EQ(deviceId, connection);
    EXPECT_EQ(eventId, 77u);
    EXPECT_EQ(eventMsg, &message);
    EXPECT_NE(thread, std::this_thread::get_id());
  }
  int16_t silent = Open("COM2", false);
  EXPECT_EQ(pa_testRaiseEvent(silent, 1, nullptr), PA_ERR_NO_EVENT_CALLBACK);
  EXPECT_EQ(io_close(connection), PA_OK);
  EXPECT_EQ(io_close(silent), PA_OK);
  EXPECT_EQ(pa_testRaiseEvent(connection, 1, nullptr), PA_ERR_UNKNOWN_DEVICE);
}

// A test library that deregisters its extension may destroy it right away:
// by then every connection is closed and no call is inside it any more.
TEST_F(IoRegistryTest, DeregisteringAnExtensionClosesEverythingAndWaitsForItsCalls) {
  // Held by pointer so that the extension can be destroyed in the middle of the test, while its
  // last job may still have to be reported.
  auto other = std::make_unique<gditest::CLoopbackExtension>("pa_other");
  int16_t extension = io_initiate("pa_other", kInterface);
  ASSERT_GT(extension, 0);
  PA_OPEN_PARAMS params{};
  params.deviceName = "SOCK1";
  params.extensionId = extension;
  params.complete = DriverComplete;
  int16_t connection = io_open(&params);
  ASSERT_GT(connection, 0);
  char buffer[4];
  ASSERT_EQ(io_read(connection, buffer, 4, nullptr, 21, PA_WAIT_FOREVER), PA_PENDING);
  ASSERT_TRUE(other->WaitForBlockedReads(1));

  // Called with job 21 still blocked inside the extension, so it has to cancel that read before it
  // can return.
  EXPECT_EQ(other->Deregister(), PA_OK);
  EXPECT_EQ(other->OpenConnections(), 0);
  EXPECT_EQ(other->OpenInterfaces(), 0);
  other.reset();

  TCompletion completion{};
  // The buffer of the read is on this stack, so the test also needs this completion before it may
  // end.
  ASSERT_TRUE(m_callbacks.WaitForJob(21, completion));
  EXPECT_EQ(completion.code, Code(PA_ERR_CANCELED));
  EXPECT_EQ(io_initiate("pa_other", kInterface), PA_ERR_EXTENSION);
  EXPECT_EQ(io_read(connection, buffer, 4, nullptr, 0, 0), PA_ERR_UNKNOWN_DEVICE);
}

}  // namespace
