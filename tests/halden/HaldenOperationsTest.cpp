// The operations of a Halden channel (class 5200) through the loaded driver
// library, on the simulated USB device with the cables each test plugs and
// in the driver's simulation: single values, the calibration of the current
// clamp, the range the channels of one socket share, the sample rate a data
// stream realizes, and a whole data stream from its preparation to its
// finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "HaldenDriverFixture.h"

namespace {

using namespace haldentest;

class HaldenOperationsTest : public CHaldenUsbTest {
 protected:
  // An operation that must pass.
  void Run(uint32_t channel, uint32_t operation, const void* input = nullptr) {
    Record r;
    EXPECT_TRUE(Answered(Operate(channel, operation, input, nullptr, r), r, 0)) << operation;
  }
  RangeRecord RangeOf(uint32_t channel) {
    Record r;
    RangeRecord range{};
    EXPECT_EQ(ReadMember(channel, kRange, &range, r), 0);
    return range;
  }
  static double ValueOf(const SingleValue& value) {
    double v = 0.0;
    std::memcpy(&v, value.value, sizeof(v));
    return v;
  }
};

TEST_F(HaldenOperationsTest, GetValueMeasuresOnlyInWorkingAndNotOnTheScopesSecondInput) {
  Connect({});
  const uint32_t u = Channel("u1", "u", 0, 1000);
  const uint32_t scope = Channel("scope", "d1", 0, 2000);
  const uint32_t second = Channel("second", "d2", 0, 3000);
  const RangeRecord automatic{};
  Run(u, kPrepareSingle, &automatic);
  Record r;
  SingleValue value{};
  // Still in the definition phase.
  EXPECT_TRUE(Answered(Operate(u, kGetValue, nullptr, &value, r), r, -32750));
  Working();
  r.Reset();
  ASSERT_TRUE(Answered(Operate(u, kGetValue, nullptr, &value, r), r, 0));
  EXPECT_EQ(value.quantity, 0);
  EXPECT_GT(ValueOf(value), -2.1);
  EXPECT_LT(ValueOf(value), 2.1);
  // DSO2 measuring in a data stream gives no single value.
  const MeasParam block = StreamBlock(1000.0, 100, {"second"});
  Run(scope, kPrepareStream, &block);
  Run(scope, kStart);
  ASSERT_EQ(Read16(second, kChannelState), eMeasuring);
  const size_t logged = Logged("deactivated for DMM measurement");
  r.Reset();
  EXPECT_TRUE(Answered(Operate(second, kGetValue, nullptr, &value, r), r, -32533));  // MEASMODE
  EXPECT_EQ(Logged("deactivated for DMM measurement"), logged + 1);
  Run(scope, kStop);
  Run(scope, kFinish);
}

TEST_F(HaldenOperationsTest, TheClampCalibratesInTwoSteps) {
  TCables cables;
  cables.clamp = 2;
  Connect(cables);
  const uint32_t clamp = Channel("clamp", "s", 1, 1000);
  Working();
  const RangeRecord automatic{};
  Run(clamp, kPrepareSingle, &automatic);
  Record r;
  EXPECT_TRUE(Answered(Operate(clamp, kCalibrate, nullptr, nullptr, r), r, -32447));  // CALIB_SZ_STEP
  EXPECT_EQ(Read16(clamp, kCalibration), 1);                                          // eCalIncomplete
  r.Reset();
  EXPECT_TRUE(Answered(Operate(clamp, kCalibrate, nullptr, nullptr, r), r, 0));
  EXPECT_EQ(Read16(clamp, kCalibration), 0);  // eCalOk
}

TEST_F(HaldenOperationsTest, SetRangeChangesAndReportsTheOtherChannelOfTheSocket) {
  Connect({});
  constexpr uint32_t kOtherIds = 2000;
  const uint32_t first = Channel("v1", "u", 0, 1000);
  const uint32_t other = Channel("v2", "u", 0, kOtherIds);
  ReportsOf(other, kRange);
  Working();
  const RangeRecord manual{1, -2.0, 2.0, 0, 0.0};
  Run(first, kSetRange, &manual);
  ASSERT_TRUE(Reports::Get().WaitFor(kOtherIds + kRange, 1));
  EXPECT_EQ(Reports::Get().Of(kOtherIds + kRange).back(), 1);  // the manual flag
  for (uint32_t channel : {first, other}) {
    const RangeRecord range = RangeOf(channel);
    EXPECT_EQ(range.manual, 1);
    EXPECT_EQ(double{range.minimum}, -2.0);
    EXPECT_EQ(double{range.maximum}, 2.0);
  }
}

TEST_F(HaldenOperationsTest, StopWithoutTheDeviceObjectStillEndsTheMeasurement) {
  Connect({});
  const uint32_t scope = Channel("scope", "d1", 0, 1000);
  Working();
  const MeasParam block = StreamBlock(1000.0, 100);
  Run(scope, kPrepareStream, &block);
  Run(scope, kStart);
  // In evaluation the device object may go while the channel measures;
  // the stop comes in revise.
  ASSERT_EQ(Transition(m_VD, 15), 0);
  Record r;
  ASSERT_EQ(m_Driver.DeleteFuncObject(m_VD, m_Device, 0, &r.e), 0);
  ASSERT_EQ(Transition(m_VD, 16), 0);
  const size_t logged = Logged("Device doesn't exist (-32543) : ignore and continue");
  Run(scope, kStop);
  EXPECT_EQ(Logged("Device doesn't exist (-32543) : ignore and continue"), logged + 1);
  EXPECT_EQ(Read16(scope, kChannelState), ePreparedForDataStream);
}

TEST_F(HaldenOperationsTest, AnUnavailableSampleRateIsAdjustedWithAWarning) {
  Connect({});
  const uint32_t scope = Channel("scope", "d1", 0, 1000);
  Working();
  const MeasParam block = StreamBlock(1234.0, 100);
  Record r;
  EXPECT_TRUE(Answered(Operate(scope, kPrepareStream, &block, nullptr, r), r, -32454));  // CLOCKRATE
  const std::vector<std::string> texts = r.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "1234.0");
  EXPECT_EQ(texts[1], "'scope'");
  double realized = 0.0;
  r.Reset();
  ASSERT_EQ(ReadMember(scope, kSampleRate, &realized, r), 0);
  EXPECT_GT(realized, 0.0);
  EXPECT_NE(realized, 1234.0);
  EXPECT_EQ(texts[2], std::to_string(realized).substr(0, std::to_string(realized).find('.') + 2));
  EXPECT_EQ(Read16(scope, kChannelState), ePreparedForDataStream);
  Run(scope, kFinish);
}

// A data stream from its preparation to its finish, in simulation and on
// the simulated USB device.
class HaldenStreamTest : public ::testing::TestWithParam<uint8_t>, protected CHaldenDriverFixture {
 protected:
  void SetUp() override { Open(GetParam()); }
  void TearDown() override { Close(); }
};

TEST_P(HaldenStreamTest, CyclesAreReportedWithRisingSequenceNumbersUntilTheStop) {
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

INSTANTIATE_TEST_SUITE_P(Modes, HaldenStreamTest, ::testing::Values(kSimulation, kUsb),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == kSimulation ? std::string("Simulation")
                                                            : std::string("UsbDevice");
                         });

}  // namespace
