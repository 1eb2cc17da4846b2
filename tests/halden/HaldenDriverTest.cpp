// The driver library as the coordinator loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DriverHarness.h"
#include "PaTestControl.h"

namespace {

// Compares the library's exported symbols with the harness's list, both sorted so that order
// doesn't matter and an extra or a missing name fails. It then counts the adapter's live objects,
// loads, attaches and unloads the driver, and counts again. The harness lives in an inner block,
// so its destructor has also run before the second count.
TEST(HaldenDriver, ExportsTheFourteenEntryPointsAndLeavesNoAdapterObjectBehind) {
  std::vector<std::string> exports = ExportedSymbols(HALDEN_DRIVER);
  std::vector<std::string> expected(std::begin(CDriverHarness::kEntryPoints), std::end(CDriverHarness::kEntryPoints));
  std::sort(exports.begin(), exports.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(exports, expected);

  PA_TEST_LIVE_HANDLES before{};
  ASSERT_EQ(pa_testLiveHandles(&before), 0);
  {
    CDriverHarness driver;
    ASSERT_TRUE(driver.Load(HALDEN_DRIVER)) << driver.Error();
    ASSERT_EQ(driver.Attach(), 0);
    driver.Unload();
  }
  PA_TEST_LIVE_HANDLES after{};
  ASSERT_EQ(pa_testLiveHandles(&after), 0);
  EXPECT_EQ(after.timers, before.timers);
  EXPECT_EQ(after.semaphores, before.semaphores);
  EXPECT_EQ(after.mutexes, before.mutexes);
  EXPECT_EQ(after.debugChannels, before.debugChannels);
  EXPECT_EQ(after.interfaces, before.interfaces);
  EXPECT_EQ(after.connections, before.connections);
}

}  // namespace
