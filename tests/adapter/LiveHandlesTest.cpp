// The test-control count of the objects the adapter holds, as tests of
// driver unloading use it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "LoopbackExtension.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace {

using namespace std::chrono_literals;

int32_t OnTick(uint32_t, uint32_t*) {
  return 0;
}

// EXPECT is used because ASSERT needs a void function; if the call fails, the test is marked
// failed and goes on with the zeroed record.
PA_TEST_LIVE_HANDLES LiveHandles() {
  PA_TEST_LIVE_HANDLES handles{};
  EXPECT_EQ(pa_testLiveHandles(&handles), PA_OK);
  return handles;
}

// What came and went between two counts, in the record's order: timers,
// semaphores, mutexes, debug channels, interfaces, connections.
std::vector<int64_t> Change(const PA_TEST_LIVE_HANDLES& from, const PA_TEST_LIVE_HANDLES& to) {
  // Both counts are widened before subtracting, so a fall stays negative: from 3 to 2 gives -1,
  // where uint32_t arithmetic would wrap to 4294967295.
  auto delta = [](uint32_t a, uint32_t b) { return static_cast<int64_t>(b) - static_cast<int64_t>(a); };
  return {delta(from.timers, to.timers),         delta(from.semaphores, to.semaphores),
          delta(from.mutexes, to.mutexes),       delta(from.debugChannels, to.debugChannels),
          delta(from.interfaces, to.interfaces), delta(from.connections, to.connections)};
}

// Creates one object of each kind, then ends them. Counts are compared with a baseline, so objects
// that were alive before the test cancel out.
TEST(LiveHandlesTest, EveryKindOfObjectCountsFromItsCreationToItsEnd) {
  gditest::CTempDir dir("gdi_live_");
  ASSERT_FALSE(dir.Path().empty());
  gditest::CLoopbackExtension loopback("pa_live_handles");
  ASSERT_EQ(loopback.RegisterResult(), PA_OK);
  const PA_TEST_LIVE_HANDLES before = LiveHandles();

  // The timer has to last until it is killed below, since both counts before that expect it.
  const uint32_t timer = os_setLPTimer(OnTick, 3600000, 1, 0);
  ASSERT_NE(timer, 0u);
  const uint32_t semaphore = os_createSem(0);
  ASSERT_NE(semaphore, 0u);
  const uint32_t mutex = os_createMutex();
  ASSERT_NE(mutex, 0u);
  const uint32_t channel = os_openDebug(dir.File("live.log").c_str());
  ASSERT_NE(channel, 0u);
  const int16_t extension = io_initiate("pa_live_handles", "GDI_LOOP:1.0");
  ASSERT_GT(extension, 0);
  PA_OPEN_PARAMS params{};
  params.deviceName = "SOCK1";
  params.extensionId = extension;
  const int16_t connection = io_open(&params);
  ASSERT_GT(connection, 0);
  EXPECT_EQ(Change(before, LiveHandles()), (std::vector<int64_t>{1, 1, 1, 1, 1, 1}));

  // The connection is closed first and counted alone: only the last entry drops, which shows that
  // its interface is counted separately.
  EXPECT_EQ(io_close(connection), PA_OK);
  EXPECT_EQ(Change(before, LiveHandles()), (std::vector<int64_t>{1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(io_conclude(extension), PA_OK);
  EXPECT_EQ(os_closeDebug(channel), PA_OK);
  EXPECT_EQ(os_deleteMutex(mutex), PA_OK);
  EXPECT_EQ(os_deleteSem(semaphore), PA_OK);
  EXPECT_EQ(os_killLPTimer(timer), PA_OK);
  EXPECT_EQ(Change(before, LiveHandles()), (std::vector<int64_t>{0, 0, 0, 0, 0, 0}));
}

TEST(LiveHandlesTest, ATimerThatRanOutIsNoLongerCounted) {
  const PA_TEST_LIVE_HANDLES before = LiveHandles();
  // The handle is not kept and nothing kills this timer, so the count can only fall back through
  // the timer's own end.
  ASSERT_NE(os_setLPTimer(OnTick, 1, 2, 3), 0u);
  bool ranOut = false;
  // Polls every millisecond and stops as soon as the count is back; the 60 seconds only bound a
  // failing run.
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !ranOut && std::chrono::steady_clock::now() < deadline;) {
    ranOut = LiveHandles().timers == before.timers;
    if (!ranOut) {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_TRUE(ranOut);
}

TEST(LiveHandlesTest, RefusesAMissingRecord) {
  EXPECT_EQ(pa_testLiveHandles(nullptr), PA_ERR_PARAMETER);
}

}  // namespace
