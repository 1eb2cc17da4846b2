// The attributes of a Halden channel (class 5200) through the loaded driver
// library on the simulated USB device, with the cables each test plugs:
// the activation status as the application writes it and as its cyclic
// report follows the cable, the sensor names, the measurement cycle read
// while a data stream runs, and the coupling that the channels of one
// socket share.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "HaldenDriverFixture.h"

namespace {

using namespace haldentest;

class HaldenAttributesTest : public CHaldenUsbTest {
 protected:
  // Waits until the last report on the id carries the value.
  static bool LastReportIs(uint32_t id, int16_t value) {
    return Reports::Get().WaitForValue(
        id, [&](const std::vector<int16_t>& v) { return !v.empty() && v.back() == value; });
  }
};

TEST_F(HaldenAttributesTest, TheActivationStatusFollowsTheCableAndRefusesWhatOnlyTheDeviceSets) {
  Connect({});
  constexpr uint32_t kIds = 1000;
  const uint32_t u = Channel("v", "u", 0, kIds);
  Record r;
  const RangeRecord automatic{};
  ASSERT_TRUE(Answered(Operate(u, 5209, &automatic, nullptr, r), r, 0));
  ReportsOf(u, kChannelState);
  ReportsOf(u, kActivation);
  Working();
  TCables unplugged;
  unplugged.urdi = false;
  // Rows in order: the cable changes between them where the rows say so.
  struct Case {
    bool plugged;
    int16_t written;
    int16_t code;
    int16_t status;
  } const kCases[] = {
      {false, eFrozen, -32453, eNotConnected},  // PARAM_ADJUSTED, the status kept
      {false, eNotConnected, -32760, eNotConnected},
      {false, eNotReady, -32760, eNotConnected},
      {true, eNotConnected, -32760, eFrozen},
      {true, eRunning, 0, eRunning},
      {true, eFrozen, 0, eFrozen},
  };
  bool plugged = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.written) + (c.plugged ? " plugged" : " unplugged"));
    if (c.plugged != plugged) {
      plugged = c.plugged;
      m_Orders.SetCableAnswer((plugged ? TCables{} : unplugged).Words());
      if (!plugged) {
        // The cyclic report sees the cable go: eNotConnected, and the
        // channel falls back to eBasic, which is reported too.
        ASSERT_TRUE(LastReportIs(kIds + kActivation, eNotConnected));
        EXPECT_EQ(Reports::Get().Of(kIds + kChannelState).back(), 0);
        EXPECT_EQ(Read16(u, kChannelState), 0);
      } else {
        // Back, the channel is frozen until the application lets it run.
        ASSERT_TRUE(LastReportIs(kIds + kActivation, eFrozen));
        const std::vector<int16_t> reported = Reports::Get().Of(kIds + kActivation);
        EXPECT_EQ(reported[reported.size() - 2], eNotConnected);
      }
    }
    r.Reset();
    EXPECT_TRUE(Answered(WriteMember(u, kActivation, &c.written, r), r, c.code));
    EXPECT_EQ(Read16(u, kActivation), c.status);
  }
}

TEST_F(HaldenAttributesTest, TheSensorIdNamesThePluggedPressureSensor) {
  TCables cables;
  cables.pressure = 2;
  Connect(cables);
  const uint32_t p = Channel("p", "t", 4, 1000);
  // Word 11 of the cable answer: bits 0..2 the sensor type, bit 3 unknown.
  struct Case {
    uint16_t word;
    int16_t code;
    const char* name;
  } const kCases[] = {
      {0, -32542, ""},  // type 0: NOCABLE
      {0x8, 0, "???bar"}, {1, 0, "???bar"}, {3, 0, "2.5bar"}, {7, 0, "400bar"},
  };
  int made = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    std::vector<uint16_t> words = cables.Words();
    words[11] = c.word;
    m_Orders.SetCableAnswer(words);
    // A new channel asks the device for its cables: the sensor read finds
    // a fresh answer.
    const std::string name = "r" + std::to_string(made++);
    Channel(name.c_str(), "d1", 0, 2000 + 100 * made);
    Record r;
    char id[33] = "unchanged";
    EXPECT_TRUE(Answered(ReadMember(p, kSensorId, id, r), r, c.code));
    if (c.code == 0) {
      EXPECT_STREQ(id, c.name);
    }
  }
}

TEST_F(HaldenAttributesTest, TheMeasurementCycleIsNotReadWhileTheStreamRuns) {
  Connect({});
  const uint32_t scope = Channel("scope", "d1", 0, 1000);
  Working();
  Record r;
  const MeasParam block = StreamBlock(1000.0, 100);
  ASSERT_TRUE(Answered(Operate(scope, 5208, &block, nullptr, r), r, 0));
  r.Reset();
  ASSERT_TRUE(Answered(Operate(scope, 5204, nullptr, nullptr, r), r, 0));
  MeasurementCycle cycle{};
  r.Reset();
  EXPECT_TRUE(Answered(ReadMember(scope, kCycle, &cycle, r), r, -32530));  // MEAS_ACTIVE
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"GDI_Read"}));
  EXPECT_EQ(cycle.values1.elements, nullptr);
  r.Reset();
  ASSERT_TRUE(Answered(Operate(scope, 5205, nullptr, nullptr, r), r, 0));
  // Stopped, the application reads the next cycle itself.
  r.Reset();
  EXPECT_TRUE(Answered(ReadMember(scope, kCycle, &cycle, r), r, 0));
  r.Reset();
  EXPECT_TRUE(Answered(Operate(scope, 5210, nullptr, nullptr, r), r, 0));
}

TEST_F(HaldenAttributesTest, TheChannelsOfASocketShareTheirCoupling) {
  Connect({});
  struct Case {
    int16_t quantity;
    int16_t written;
    int16_t code;
    int16_t coupling;  // of both channels afterwards
  } const kCases[] = {
      {0, 1, 0, 1},       // voltage: AC
      {0, 2, 0, 2},       // and back to DC
      {0, 0, -32527, 2},  // eCplNotApplic: DENIED
      {3, 1, -32529, 2},  // resistance measures DC only: COUPLING
  };
  // Two channels of each quantity on URDI; the second reports its coupling.
  struct Pair {
    uint32_t first, second, reportId;
  };
  std::map<int16_t, Pair> pairs;
  uint32_t ids = 1000;
  for (int16_t quantity : {0, 3}) {
    const std::string name = std::to_string(quantity);
    const uint32_t first = Channel(("a" + name).c_str(), "u", quantity, ids);
    const uint32_t second = Channel(("b" + name).c_str(), "u", quantity, ids + 100);
    ReportsOf(second, kCoupling);
    pairs[quantity] = {first, second, ids + 100 + kCoupling};
    ids += 1000;
  }
  Working();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.quantity) + " " + std::to_string(c.written));
    const auto [first, second, reportId] = pairs.at(c.quantity);
    const size_t before = Reports::Get().Of(reportId).size();
    const int16_t held = Read16(second, kCoupling);
    Record r;
    EXPECT_TRUE(Answered(WriteMember(first, kCoupling, &c.written, r), r, c.code));
    EXPECT_EQ(Read16(first, kCoupling), c.coupling);
    EXPECT_EQ(Read16(second, kCoupling), c.coupling);
    // The other channel reports a change, and only a change.
    if (held != c.coupling) {
      ASSERT_TRUE(Reports::Get().WaitFor(reportId, before + 1));
      EXPECT_EQ(Reports::Get().Of(reportId).back(), c.coupling);
    } else {
      EXPECT_EQ(Reports::Get().Of(reportId).size(), before);
    }
  }
}

}  // namespace
