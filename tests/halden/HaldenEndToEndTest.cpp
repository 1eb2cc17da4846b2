// The Halden driver end to end through the loaded library, in its own
// simulation and on the simulated USB device: a URDI single value, the
// current clamp calibrated in two steps, and a DSO1 data stream from its
// preparation to its finish; every test ends with the adapter's handles
// counted back after the library went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "HaldenDriverFixture.h"

namespace {

using namespace haldentest;

class HaldenEndToEndTest : public ::testing::TestWithParam<uint8_t>, protected CHaldenDriverFixture {
 protected:
  void SetUp() override { Open(GetParam()); }
  void TearDown() override { Close(); }
};

TEST_P(HaldenEndToEndTest, ASingleValueAndTheClampsTwoStepCalibration) {
  TCables cables;
  cables.clamp = 2;
  Connect(cables);
  const uint32_t u = Channel("u1", "u", 0, 1000);
  const uint32_t clamp = Channel("clamp", "s", 1, 2000);
  Working();
  const RangeRecord automatic{};
  Passes(u, kPrepareSingle, &automatic);
  Record r;
  SingleValue value{};
  ASSERT_TRUE(Answered(Operate(u, kGetValue, nullptr, &value, r), r, 0));
  EXPECT_EQ(value.quantity, 0);
  double v = 0.0;
  std::memcpy(&v, value.value, sizeof(v));
  EXPECT_GT(v, -2.1);
  EXPECT_LT(v, 2.1);
  Passes(clamp, kPrepareSingle, &automatic);
  r.Reset();
  EXPECT_TRUE(Answered(Operate(clamp, kCalibrate, nullptr, nullptr, r), r, -32447));  // CALIB_SZ_STEP
  EXPECT_EQ(Read16(clamp, kCalibration), 1);                                          // eCalIncomplete
  Passes(clamp, kCalibrate);
  EXPECT_EQ(Read16(clamp, kCalibration), 0);  // eCalOk
}

TEST_P(HaldenEndToEndTest, CyclesAreReportedWithRisingSequenceNumbersUntilTheStop) {
  Connect({});
  constexpr uint32_t kIds = 1000;
  const uint32_t scope = Channel("scope", "d1", 0, kIds);
  Reports::Get().TakeCycles(kIds + kCycle);
  ReportsOf(scope, kCycle);
  Working();
  Record r;
  // A fixed range: every cycle is scaled in it.
  const RangeRecord manual{1, -4.0, 4.0, 0, 0.0};
  ASSERT_TRUE(Answered(Operate(scope, kSetRange, &manual, nullptr, r), r, 0));
  const MeasParam block = StreamBlock(1000.0, 100);
  r.Reset();
  ASSERT_TRUE(Answered(Operate(scope, kPrepareStream, &block, nullptr, r), r, 0));
  EXPECT_EQ(Read16(scope, kChannelState), ePreparedForDataStream);
  r.Reset();
  ASSERT_TRUE(Answered(Operate(scope, kStart, nullptr, nullptr, r), r, 0));
  EXPECT_EQ(Read16(scope, kChannelState), eMeasuring);
  ASSERT_TRUE(Reports::Get().WaitFor(kIds + kCycle, 3));
  r.Reset();
  ASSERT_TRUE(Answered(Operate(scope, kStop, nullptr, nullptr, r), r, 0));
  EXPECT_EQ(Read16(scope, kChannelState), ePreparedForDataStream);
  RangeRecord range{};
  r.Reset();
  ASSERT_EQ(ReadMember(scope, kRange, &range, r), 0);
  const std::vector<Reports::Cycle> cycles = Reports::Get().CyclesOf(kIds + kCycle);
  ASSERT_GE(cycles.size(), 3u);
  for (size_t i = 0; i < cycles.size(); ++i) {
    SCOPED_TRACE(i);
    const Reports::Cycle& c = cycles[i];
    if (i > 0) {
      EXPECT_GT(c.sequenceNumber, cycles[i - 1].sequenceNumber);
    }
    EXPECT_FALSE(c.values.empty());
    // The converter reaches 512/481 of the range's bounds before it clips.
    const double span = std::max(std::fabs(range.minimum), std::fabs(range.maximum)) * 512.0 / 481.0;
    EXPECT_TRUE(std::all_of(c.values.begin(), c.values.end(), [&](double v) { return std::fabs(v) <= span; }))
        << "outside +-" << span;
  }
  r.Reset();
  ASSERT_TRUE(Answered(Operate(scope, kFinish, nullptr, nullptr, r), r, 0));
  EXPECT_EQ(Read16(scope, kChannelState), eBasic);
}

INSTANTIATE_TEST_SUITE_P(Modes, HaldenEndToEndTest, ::testing::Values(kSimulation, kUsb),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == kSimulation ? std::string("Simulation")
                                                            : std::string("UsbDevice");
                         });

}  // namespace
