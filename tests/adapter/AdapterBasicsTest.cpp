/*
 * Calls the adapter's exported functions directly and checks lookup by name and interface version,
 * memory blocks and the clocks. A test that needs an environment setting, or that moves the
 * process's time, runs twice: the parent starts the same test in a child through
 * RunThisTestInChild and only asserts exit status 0, while the child, recognised by IsChild, makes
 * the real checks. A new test of that kind has to return after the parent's branch, or its checks
 * would also run without the setting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "ChildProcess.h"
#include "PaTestControl.h"
#include "Wexfort4_4.h"

namespace {

struct TFunction {
  const char* name;
  void* address;
};

// Takes the name and the address from one token, so the two cannot drift apart and a misspelt
// function does not compile.
#define FN(f)                         \
  TFunction {                         \
#f, reinterpret_cast < void*>(&f) \
  }

// The 33 functions the drivers resolve, and the two registration entries.
const TFunction kFunctions[] = {
    FN(io_initiate),
    FN(io_conclude),
    FN(io_open),
    FN(io_close),
    FN(io_clear),
    FN(io_config),
    FN(io_stat),
    FN(io_cancel),
    FN(io_read),
    FN(io_write),
    FN(io_execute),
    FN(os_allocate),
    FN(os_reallocate),
    FN(os_free),
    FN(os_clock),
    FN(os_time),
    FN(os_delay),
    FN(os_settimer),
    FN(os_killtimer),
    FN(os_setLPTimer),
    FN(os_killLPTimer),
    FN(os_createSem),
    FN(os_deleteSem),
    FN(os_waitSem),
    FN(os_releaseSem),
    FN(os_createMutex),
    FN(os_deleteMutex),
    FN(os_waitMutex),
    FN(os_releaseMutex),
    FN(os_getLPNumber),
    FN(os_openDebug),
    FN(os_closeDebug),
    FN(os_writeDebug),
    FN(ksv_registerDriver),
    FN(ksv_deregisterDriver),
};

#undef FN

TEST(GetFuncAddressTest, AnswersEveryFunctionForBothInterfaceVersions) {
  for (const TFunction& function : kFunctions) {
    EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_43, function.name), function.address) << function.name;
    EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_44, function.name), function.address) << function.name;
  }
}

TEST(GetFuncAddressTest, RefusesOtherVersionsAndUnknownNames) {
  // The name is one that resolves under an accepted version, so only the version can cause the
  // null here.
  EXPECT_EQ(getFuncAddress(0x402, "os_allocate"), nullptr);
  EXPECT_EQ(getFuncAddress(0x405, "os_allocate"), nullptr);
  EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_44, "os_allocat"), nullptr);
  EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_44, "getFuncAddress"), nullptr);
  EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_44, "pa_testRegisterExtension"), nullptr);
  EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_44, nullptr), nullptr);
}

TEST(GetFuncAddressTest, HiddenEntriesAnswerNull) {
  if (!gditest::IsChild()) {
    // The list mixes a comma, a space and a semicolon on purpose: the child finds all three
    // entries hidden only if each separator splits the names.
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_PA_HIDE=os_free, io_initiate;os_waitSem"}), 0);
    return;
  }
  EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_44, "os_free"), nullptr);
  EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_43, "io_initiate"), nullptr);
  EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_43, "os_waitSem"), nullptr);
  EXPECT_NE(getFuncAddress(PA_INTERFACE_VERSION_44, "os_allocate"), nullptr);
  EXPECT_NE(getFuncAddress(PA_INTERFACE_VERSION_43, "os_waitMutex"), nullptr);
}

TEST(MemoryTest, AllocateReallocateFree) {
  auto* block = static_cast<char*>(os_allocate(16));
  ASSERT_NE(block, nullptr);
  // Copies 15 characters and the terminator, which fills the block exactly; the string comparison
  // after growing to 1 MiB then shows that the contents moved along.
  std::memcpy(block, "0123456789abcde", 16);
  block = static_cast<char*>(os_reallocate(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "0123456789abcde");
  EXPECT_EQ(os_free(block), PA_OK);

  // A null block is allocated; a zero size still gives a block of its own.
  void* fresh = os_reallocate(nullptr, 8);
  ASSERT_NE(fresh, nullptr);
  void* empty = os_allocate(0);
  ASSERT_NE(empty, nullptr);
  fresh = os_reallocate(fresh, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(os_free(fresh), PA_OK);
  EXPECT_EQ(os_free(empty), PA_OK);
  EXPECT_EQ(os_free(nullptr), PA_OK);
}

TEST(ClockTest, ClockCountsMicrosecondsAndTimeIsRealTime) {
  uint32_t before = os_clock();
  os_delay(20);
  // Unsigned subtraction stays right when the 32-bit microsecond counter wraps between the two
  // readings, which it does about every 71 minutes.
  uint32_t elapsed = os_clock() - before;
  EXPECT_GE(elapsed, 20000u);

  PA_TIME now{};
  os_time(&now);
  int64_t real = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(std::llabs(real - now.seconds), 5);
  EXPECT_LT(now.microseconds, 1000000u);
  os_time(nullptr);  // must not crash
}

// A test holds os_time still and moves it on by the hour (in a process of
// its own: the move lasts for the rest of the process).
TEST(ClockTest, ATestHoldsAndAdvancesTime) {
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({}), 0);
    return;
  }
  pa_testHoldTime(1);
  PA_TIME held{}, later{};
  os_time(&held);
  os_time(&later);
  EXPECT_EQ(later.seconds, held.seconds);
  EXPECT_EQ(later.microseconds, held.microseconds);
  pa_testAdvanceTime(3601 * 1000 + 250);
  os_time(&later);
  // Seconds and microseconds are combined because the fraction may carry: from a held fraction of
  // 900000, adding 3601.25 s gives 3602 s and -750000 us, still 3601250000 us together. That
  // exceeds a signed 32-bit value, hence the casts.
  const int64_t moved = (static_cast<int64_t>(later.seconds) - held.seconds) * 1000000LL +
                        (static_cast<int64_t>(later.microseconds) - held.microseconds);
  EXPECT_EQ(moved, 3601250000LL);
  pa_testHoldTime(0);
  os_time(&later);
  // Letting time run again must not drop the advance, so the clock goes on from the moved time.
  EXPECT_GE(static_cast<int64_t>(later.seconds) - held.seconds, 3601);
}

// With GDI_TIME_SCALE the adapter's clock runs faster and waits shrink to
// match: a minute's time-out passes while the clock moves at least a minute.
TEST(ClockTest, TimeScaleSpeedsUpClockDelaysAndTimeOuts) {
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=1000"}), 0);
    return;
  }
  uint32_t semaphore = os_createSem(0);
  uint32_t start = os_clock();
  // Nobody releases the semaphore, so the wait has to run out. At scale 1000 this minute and the
  // 30 s delay below take about 90 ms of real time, yet the clock must move by 90000000 us.
  EXPECT_EQ(os_waitSem(semaphore, 60000), PA_ERR_TIMEOUT);
  os_delay(30000);
  EXPECT_GE(os_clock() - start, 90000000u);
  EXPECT_EQ(os_deleteSem(semaphore), PA_OK);

  PA_TIME first{};
  PA_TIME second{};
  os_time(&first);
  os_delay(5000);
  os_time(&second);
  EXPECT_GE(second.seconds - first.seconds, 4);
}

}  // namespace
