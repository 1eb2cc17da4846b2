// Clocks, names and priorities of the platform layer.
#include <gtest/gtest.h>
#include <pthread.h>

#include <ctime>
#include <thread>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

TEST(PlatformClockTest, CountersRunForwardOnTheMonotonicClock) {
  const int64_t before = platform::QueryPerformanceCounter();
  const uint32_t ticksBefore = platform::GetTickCount();
  platform::Sleep(20);
  const int64_t after = platform::QueryPerformanceCounter();
  const uint32_t ticksAfter = platform::GetTickCount();
  // The frequency checked below is 1000000000 counts per second, so one count is a nanosecond and
  // a sleep of 20 ms is at least 20 * 1000000 = 20000000 counts.
  EXPECT_GE(after - before, 20 * 1000000LL);
  // Unsigned difference: correct across the 32-bit wrap as well.
  EXPECT_GE(static_cast<uint32_t>(ticksAfter - ticksBefore), 20u);
  EXPECT_EQ(platform::QueryPerformanceFrequency(), 1000000000);
}

TEST(PlatformClockTest, LocalTimeHasCalendarFields) {
  platform::SystemTime now{};
  platform::GetLocalTime(&now);
  const time_t seconds = time(nullptr);
  tm local{};
  localtime_r(&seconds, &local);
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 59);
  EXPECT_LE(now.milliseconds, 999);
  EXPECT_EQ(now.year, local.tm_year + 1900);
}

struct NiceCase {
  int32_t priority;
  int niceOffset;  // against the process's own nice value, before clamping
};

class PriorityMappingTest : public ::testing::TestWithParam<NiceCase> {};

TEST_P(PriorityMappingTest, MapsOntoNiceValues) {
  // Takes the process's own nice value as the base, so the table also holds when the tests run at
  // another nice value. With a base of 5, NiceCase{15, -20} expects -15 and NiceCase{-15, 20}
  // expects 25, cut to 19.
  const int base = platform::PriorityToNice(0);
  int expected = base + GetParam().niceOffset;
  expected = expected < -20 ? -20 : (expected > 19 ? 19 : expected);
  EXPECT_EQ(platform::PriorityToNice(GetParam().priority), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PriorityMappingTest,
                         ::testing::Values(NiceCase{1, -1}, NiceCase{2, -2}, NiceCase{-1, 1}, NiceCase{-2, 2},
                                           NiceCase{15, -20}, NiceCase{-15, 20}, NiceCase{40, -20},
                                           NiceCase{-40, 20}));

TEST(PlatformThreadTest, NameIsCutTo15Characters) {
  // The name passed below has 20 characters, and Linux thread names hold 15 plus the terminator.
  // The buffer is larger than that, so the cut seen here is not made by the read.
  char name[32] = {};
  std::thread worker([&] {
    platform::SetCurrentThreadName("CDriverPARegistrator");
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  worker.join();
  EXPECT_STREQ(name, "CDriverPARegist");
}

TEST(PlatformThreadTest, JoinAndDetachEachOnce) {
  platform::NativeThread thread;
  EXPECT_FALSE(thread.Join());
  // Static so that the lambda can set it without a capture; with one it would not convert to the
  // function pointer Start takes.
  static int ran = 0;
  ASSERT_TRUE(thread.Start(
      [](void*) -> void* {
        ran = 1;
        return nullptr;
      },
      nullptr));
  EXPECT_FALSE(thread.Start([](void*) -> void* { return nullptr; }, nullptr)) << "one thread at a time";
  EXPECT_TRUE(thread.Join());
  EXPECT_EQ(ran, 1);
  // The successful Join used the thread up, so a second Join and a Detach both find nothing to act
  // on.
  EXPECT_FALSE(thread.Join());
  EXPECT_FALSE(thread.Detach());
}

}  // namespace
