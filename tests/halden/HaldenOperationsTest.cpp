// The operations of a Halden channel (class 5200) through the loaded driver
// library, on the simulated USB device with the cables each test plugs:
// single values, the range the channels of one socket share, a stop without
// the device object and the sample rate a data stream realizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HaldenDriverFixture.h"

namespace {

using namespace haldentest;

class HaldenOperationsTest : public CHaldenUsbTest {
 protected:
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
  Passes(u, kPrepareSingle, &automatic);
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
  Passes(scope, kPrepareStream, &block);
  Passes(scope, kStart);
  ASSERT_EQ(Read16(second, kChannelState), eMeasuring);
  const size_t logged = Logged("deactivated for DMM measurement");
  r.Reset();
  EXPECT_TRUE(Answered(Operate(second, kGetValue, nullptr, &value, r), r, -32533));  // MEASMODE
  EXPECT_EQ(Logged("deactivated for DMM measurement"), logged + 1);
  Passes(scope, kStop);
  Passes(scope, kFinish);
}

TEST_F(HaldenOperationsTest, SetRangeChangesAndReportsTheOtherChannelOfTheSocket) {
  Connect({});
  constexpr uint32_t kOtherIds = 2000;
  const uint32_t first = Channel("v1", "u", 0, 1000);
  const uint32_t other = Channel("v2", "u", 0, kOtherIds);
  ReportsOf(other, kRange);
  Working();
  const RangeRecord manual{1, -2.0, 2.0, 0, 0.0};
  Passes(first, kSetRange, &manual);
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
  Passes(scope, kPrepareStream, &block);
  Passes(scope, kStart);
  // In evaluation the device object may go while the channel measures;
  // the stop comes in revise.
  ASSERT_EQ(Transition(m_VD, 15), 0);
  Record r;
  ASSERT_EQ(m_Driver.DeleteFuncObject(m_VD, m_Device, 0, &r.e), 0);
  ASSERT_EQ(Transition(m_VD, 16), 0);
  const size_t logged = Logged("Device doesn't exist (-32543) : ignore and continue");
  Passes(scope, kStop);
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
  Passes(scope, kFinish);
}

}  // namespace
