// Streamed measurements of the Morvik driver through the loaded driver
// library against the simulated module: the preparation's module exchanges
// and refusals, the scope packets the module sends after the start, and
// the measurement cycles they become (values, time axis, trigger, limits
// of the queue).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "MorvikStreamFixture.h"

namespace {

using namespace morvikdriver;
using Scope = CMorvikSimulator::Scope;

constexpr double kStep16 = 32.0 / 4096.0;  // one digit of the ±16 V range

int16_t Start(CDriverHarness& driver, uint32_t vd, uint32_t channel) {
  Record r;
  return driver.Execute(vd, channel, 5204, nullptr, nullptr, 0, &r.e);
}

class MorvikStreamCycleTest : public MorvikStreamTest {
 protected:
  // A DSO1 channel "a" with its range, sample rate, cycle and inspection
  // status reported, and a DSO2 channel "b" outside the measurement.
  void SetUp() override {
    MorvikStreamTest::SetUp();
    Ready({{7, 1}, {10, 1}}, {{"a", {"DSO1"}}, {"b", {"DSO2"}}});
    m_A = Channel("a", "a", kVoltage,
                  {kMemberInspStatus, kMemberActivation, kMemberRange, kMemberSampleRate, kMemberCycle});
    m_B = Channel("b", "b", kVoltage, {});
    Working();
  }
  // Prepared with the block size and started; the module streams nothing
  // until asked.
  void Stream(const Scope& scope, uint16_t blockSize = 1000) {
    m_Sim.SetScope(scope);
    MeasParam parameters = BlockStream(blockSize);
    Record r;
    ASSERT_EQ(Prepare(m_A, parameters, r), 0);
    ASSERT_EQ(Start(m_Driver, m_VD, m_A), 0);
  }
  // The next packet of the settings, and its cycle as reported.
  Cycle Next(const Scope& scope) {
    m_Sim.SetScope(scope);
    const size_t before = Cycles(m_A).size();
    EXPECT_TRUE(m_Sim.SendScope(1));
    EXPECT_TRUE(WaitFor(m_A, kMemberCycle, before + 1));
    const auto cycles = Cycles(m_A);
    return cycles.size() > before ? cycles[before] : Cycle{};
  }

  uint32_t m_A = 0, m_B = 0;
};

TEST_F(MorvikStreamCycleTest, ABlockStreamReportsEveryCycleAfterItsSampleRate) {
  const size_t from = m_Sim.Requests().size();
  Scope scope;
  scope.rangeCode = 4;
  scope.packets = 3;
  Stream(scope);
  // The module was told: channel 1 on DSO1 with its probe, automatic range;
  // 1000 Hz (code 14), sample mode 0, blocks of 1000.
  const auto setUp = Sent(3, 48, from);
  ASSERT_EQ(setUp.size(), 1u);
  ASSERT_EQ(setUp[0].size(), 7u);
  EXPECT_EQ(std::vector<uint16_t>(setUp[0].begin(), setUp[0].begin() + 3), (std::vector<uint16_t>{1, 1, 1}));
  EXPECT_EQ(setUp[0][6], 1);
  EXPECT_EQ(Sent(3, 62, from), (std::vector<std::vector<uint16_t>>{{14, 0, 1000}}));
  EXPECT_TRUE(Sent(3, 49, from).empty());
  ASSERT_TRUE(WaitFor(m_A, kMemberCycle, 3));
  const auto cycles = Cycles(m_A);
  for (uint32_t s = 1; s <= 3; ++s) {
    SCOPED_TRACE(s);
    const Cycle& c = cycles[s - 1];
    EXPECT_EQ(c.sequence, s);
    ASSERT_EQ(c.values1.size(), 1000u);
    for (double v : c.values1) ASSERT_EQ(v, 0.0);
    EXPECT_TRUE(c.values2.empty());
    EXPECT_EQ(c.values3, 0u);
    EXPECT_EQ(c.kind1, 0);
    EXPECT_EQ(c.kind2, 0);
    EXPECT_DOUBLE_EQ(c.first, (s - 1) * 1.0);
    EXPECT_DOUBLE_EQ(c.last, (s - 1) * 1.0 + 0.999);
    EXPECT_EQ(c.triggered, 1);
    EXPECT_EQ(c.level, 0.0);
  }
  // The sample rate (and the range) went out before the first cycle.
  const auto order = Calls::Get().Order();
  const auto at = [&](uint32_t id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_LT(at(Id(m_A, kMemberSampleRate)), at(Id(m_A, kMemberCycle)));
  EXPECT_LT(at(Id(m_A, kMemberRange)), at(Id(m_A, kMemberCycle)));
  Record r;
  RangeAndResolution range{};
  ASSERT_EQ(m_Driver.Read(m_VD, m_A, kMemberRange, &range, 0, &r.e), 0);
  EXPECT_EQ(double(range.minimum), -16.0);
  EXPECT_EQ(double(range.maximum), 16.0);
  EXPECT_DOUBLE_EQ(double(range.resolution), 16.0 / 2047.0);
  double rate = 0.0;
  ASSERT_EQ(m_Driver.Read(m_VD, m_A, kMemberSampleRate, &rate, 0, &r.e), 0);
  EXPECT_EQ(rate, 1000.0);
  // The stop ends the module's stream.
  ASSERT_EQ(m_Driver.Execute(m_VD, m_A, 5205, nullptr, nullptr, 0, &r.e), 0);
  EXPECT_EQ(Sent(3, 59, from).size(), 1u);
}

TEST_F(MorvikStreamCycleTest, RawValuesBecomePhysicalThroughRangeAndCorrections) {
  Scope scope;
  scope.rangeCode = 4;
  scope.count = 1;
  Stream(scope);
  struct Case {
    const char* what;
    uint16_t raw;
    int16_t offset, gain, offsetScope, gainScope;
    double expected;
  };
  const double shifted = 2048.0 + (-1000) * 0.99 + 1.024;  // raw 1048: gainScope -1000, offsetScope 50
  const Case cases[] = {
      {"middle", 2048, 0, 0, 0, 0, 0.0},
      {"bottom", 0, 0, 0, 0, 0, -16.0},
      {"top", 4095, 0, 0, 0, 0, -16.0 + 4095 * kStep16},
      {"below the range", 0x47FF, 0, 0, 0, 0, -16.0 - kStep16},
      {"above the range", 0x4800, 0, 0, 0, 0, 16.0 + kStep16},
      {"bits 12, 13 and 15 ignored", 0xB000 | 2048, 0, 0, 0, 0, 0.0},
      {"gain", 3048, 0, 1000, 0, 0, -16.0 + (2048.0 + 1000 * 1.01) * kStep16},
      {"offset", 2048, 100, 0, 0, 0, 2.048 * kStep16},
      {"scope gain and offset", 1048, 0, 0, 50, -1000, -16.0 + shifted * kStep16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scope.raw = {c.raw};
    scope.offset = c.offset, scope.gain = c.gain, scope.offsetScope = c.offsetScope, scope.gainScope = c.gainScope;
    const Cycle cycle = Next(scope);
    ASSERT_EQ(cycle.values1.size(), 1u);
    EXPECT_NEAR(cycle.values1[0], c.expected, 1e-9);
  }
  // Minimum and maximum with the times of their first occurrence.
  scope = Scope{};
  scope.rangeCode = 4;
  scope.count = 5;
  scope.raw = {2048, 0, 4095, 0, 4095};
  const Cycle cycle = Next(scope);
  EXPECT_EQ(cycle.min1, -16.0);
  EXPECT_EQ(cycle.max1, -16.0 + 4095 * kStep16);
  EXPECT_DOUBLE_EQ(cycle.timeOfMin1, cycle.first + 0.001);
  EXPECT_DOUBLE_EQ(cycle.timeOfMax1, cycle.first + 0.002);
}

TEST_F(MorvikStreamCycleTest, DataKindsFillOneOrBothSequences) {
  Scope scope;
  scope.rangeCode = 4;
  scope.count = 3;
  scope.raw = {0, 4095};  // each pair: a minimum and a maximum
  Stream(scope);
  const double top = -16.0 + 4095 * kStep16;
  struct Case {
    uint16_t dataKind;
    int16_t kind1, kind2;
    double first;
    size_t second;  // values in the second sequence
  };
  const Case cases[] = {{3, 1, 2, -16.0, 3}, {1, 1, 0, -16.0, 0}, {2, 2, 0, top, 0}, {0, 0, 0, -16.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataKind);
    scope.dataKind = c.dataKind;
    const Cycle cycle = Next(scope);
    ASSERT_EQ(cycle.values1.size(), 3u);
    EXPECT_EQ(cycle.kind1, c.kind1);
    EXPECT_EQ(cycle.kind2, c.kind2);
    const bool pairs = c.dataKind != 0;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(cycle.values1[i], pairs ? c.first : (i % 2 == 0 ? -16.0 : top)) << i;
    ASSERT_EQ(cycle.values2.size(), c.second);
    for (double v : cycle.values2) EXPECT_EQ(v, top);
    if (c.second != 0) {
      EXPECT_EQ(cycle.max2, top);
    }
  }
}

TEST_F(MorvikStreamCycleTest, AFrozenChannelDropsItsScopeData) {
  Scope scope;
  scope.rangeCode = 4;
  scope.count = 10;
  Stream(scope);
  ASSERT_TRUE(m_Sim.SendEvent(131, {1}));  // frozen
  ASSERT_TRUE(m_Sim.SendScope(1));         // sequence 1, dropped
  ASSERT_TRUE(m_Sim.SendEvent(131, {1}));  // running
  ASSERT_TRUE(m_Sim.SendScope(1));         // sequence 2
  ASSERT_TRUE(WaitFor(m_A, kMemberCycle, 1));
  EXPECT_EQ(Cycles(m_A)[0].sequence, 2u);
  EXPECT_TRUE(LogHas("is frozen : reject new data"));
}

TEST_F(MorvikStreamCycleTest, FreeRunningDataBeyondTheBufferAreLostAndSignalled) {
  Scope scope;
  scope.rangeCode = 4;
  scope.count = 50000;
  Stream(scope);
  // The first cycle is held in its report; 83 more wait (4150000 values).
  m_Gate.Close();
  ASSERT_TRUE(m_Sim.SendScope(1));
  ASSERT_TRUE(m_Gate.WaitHeld());
  ASSERT_TRUE(m_Sim.SendScope(83));
  // 50000 more would make 4200000 > 4194304: dropped, DATA_LOST signalled.
  ASSERT_TRUE(m_Sim.SendScope(1));
  Sync(m_B);
  m_Gate.Open();
  // 4.2 million values take their time on a loaded machine: each report
  // that goes out has the whole wait to come.
  for (size_t reported = 2; reported <= 84; ++reported) ASSERT_TRUE(WaitFor(m_A, kMemberCycle, reported));
  ASSERT_TRUE(WaitFor(m_A, kMemberInspStatus, 1));
  const auto inspections = Inspections(m_A);
  ASSERT_EQ(inspections.size(), 1u);
  EXPECT_EQ(inspections[0].kind, 0);
  EXPECT_EQ(inspections[0].memberId, 11u);
  EXPECT_EQ(inspections[0].code, 17);
  EXPECT_TRUE(LogHas("buffered=4150000 + new=50000 > max=4194304 : abort with -32493"));
  // Every buffered cycle is reported; the next packet is taken again.
  ASSERT_TRUE(m_Sim.SendScope(1));
  ASSERT_TRUE(WaitFor(m_A, kMemberCycle, 85));
  std::vector<uint32_t> expected(84);
  std::iota(expected.begin(), expected.end(), 1u);
  expected.push_back(86);
  EXPECT_EQ(Sequences(m_A), expected);
}

TEST_F(MorvikStreamCycleTest, PacketsThatDoNotFitAreRefusedAndTheStreamGoesOn) {
  Scope scope;
  scope.rangeCode = 4;
  scope.count = 1000;
  Stream(scope);
  // 1000 values announced, room for 500: nothing is read beyond the packet.
  std::vector<uint8_t> cut = CMorvikSimulator::ScopePacket(scope, 7);
  cut.resize(2 * (26 + 500));
  cut[0] = static_cast<uint8_t>((26 + 500) >> 8);
  cut[1] = static_cast<uint8_t>(26 + 500);
  ASSERT_TRUE(m_Sim.SendRaw(cut));
  // Pairs need two words a value.
  Scope pairs = scope;
  pairs.dataKind = 3;
  std::vector<uint8_t> half = CMorvikSimulator::ScopePacket(pairs, 8);
  half.resize(2 * (26 + 1000));
  half[0] = static_cast<uint8_t>((26 + 1000) >> 8);
  half[1] = static_cast<uint8_t>(26 + 1000);
  ASSERT_TRUE(m_Sim.SendRaw(half));
  // Scope channels 0 and 2 are not in the measurement.
  for (uint16_t channel : {0, 2}) {
    Scope other = scope;
    other.channel = channel;
    ASSERT_TRUE(m_Sim.SendRaw(CMorvikSimulator::ScopePacket(other, 9)));
  }
  ASSERT_TRUE(m_Sim.SendScope(1));
  ASSERT_TRUE(WaitFor(m_A, kMemberCycle, 1));
  Sync(m_B);
  const auto cycles = Cycles(m_A);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].sequence, 1u);
  EXPECT_EQ(cycles[0].values1.size(), 1000u);
  EXPECT_TRUE(LogHas("scope packet of 526 words can't hold its values (1000) : abort (-32710)"));
  EXPECT_TRUE(LogHas("scope packet of 1026 words can't hold its values (1000) : abort (-32710)"));
  EXPECT_TRUE(LogHas("unknown scope channel ( 0 / 1 ) : abort (-32710)"));
  EXPECT_TRUE(LogHas("unknown scope channel ( 2 / 1 ) : abort (-32710)"));
}

TEST_F(MorvikStreamTest, ATriggeredStreamStartsAtItsOffsetAndKeepsOneCycleWaiting) {
  Ready({{7, 1}, {10, 1}}, {{"a", {"DSO1"}}, {"b", {"DSO2"}}});
  const uint32_t a = Channel("a", "a", kVoltage, {kMemberCycle});
  const uint32_t b = Channel("b", "b", kVoltage, {});
  Working();
  Record r;
  RangeAndResolution manual{1, -16.0, 16.0, 0, 0.0};
  ASSERT_EQ(m_Driver.Execute(m_VD, a, 5201, &manual, nullptr, 0, &r.e), 0);
  const size_t from = m_Sim.Requests().size();
  MeasParam parameters = Triggered("a", false, false, 4.0, -0.1, 0.5, 1.0);
  ASSERT_EQ(Prepare(a, parameters, r), 0);
  // Socket 1, sensor 1, range code 4, its coupling, filter code, manual;
  // level trigger, rising slope, 25 %, 1000 ms, 100 samples before.
  const auto trigger = Sent(3, 49, from);
  ASSERT_EQ(trigger.size(), 1u);
  ASSERT_EQ(trigger[0].size(), 11u);
  EXPECT_EQ(std::vector<uint16_t>(trigger[0].begin(), trigger[0].begin() + 3), (std::vector<uint16_t>{1, 1, 4}));
  EXPECT_EQ(std::vector<uint16_t>(trigger[0].begin() + 5, trigger[0].end()),
            (std::vector<uint16_t>{0, 2, 2, 25, 1000, static_cast<uint16_t>(-100)}));
  EXPECT_EQ(Sent(3, 62, from), (std::vector<std::vector<uint16_t>>{{14, 0, 500}}));
  Scope scope;
  scope.rangeCode = 4;
  scope.count = 500;
  scope.triggerOffset = -500;
  scope.triggerRange = 4;
  scope.triggerRaw = 3072;
  m_Sim.SetScope(scope);
  ASSERT_EQ(Start(m_Driver, m_VD, a), 0);
  // The first cycle is held in its report, the second waits, the third is
  // dropped; the fourth comes after the queue emptied.
  m_Gate.Close();
  ASSERT_TRUE(m_Sim.SendScope(1));
  ASSERT_TRUE(m_Gate.WaitHeld());
  ASSERT_TRUE(m_Sim.SendScope(2));
  Sync(b);
  m_Gate.Open();
  ASSERT_TRUE(WaitFor(a, kMemberCycle, 2));
  ASSERT_TRUE(m_Sim.SendScope(1));
  ASSERT_TRUE(WaitFor(a, kMemberCycle, 3));
  const auto cycles = Cycles(a);
  EXPECT_EQ(cycles[0].sequence, 1u);
  EXPECT_EQ(cycles[1].sequence, 2u);
  EXPECT_EQ(cycles[2].sequence, 4u);
  EXPECT_DOUBLE_EQ(cycles[0].first, -0.5);
  EXPECT_DOUBLE_EQ(cycles[0].last, -0.001);
  EXPECT_EQ(cycles[0].triggered, 1);
  EXPECT_DOUBLE_EQ(cycles[0].level, 8.0);
  EXPECT_TRUE(LogHas("triggered measurement values (new=500) will be ejected : queue size > 0"));
}

TEST_F(MorvikStreamTest, PreparationsAndTheirRefusals) {
  Ready({{7, 1}, {10, 1}, {16, 5}}, {{"a", {"DSO1"}}, {"b", {"DSO2"}}, {"t", {"T/D-1"}}});
  const uint32_t a = Channel("a", "a", kVoltage, {});
  Channel("b", "b", kVoltage, {});
  const uint32_t t = Channel("t", "t", kTemperature, {});
  Working();
  Record r;
  RangeAndResolution manual{1, -16.0, 16.0, 0, 0.0};
  ASSERT_EQ(m_Driver.Execute(m_VD, a, 5201, &manual, nullptr, 0, &r.e), 0);
  RangeAndResolution celsius{1, 253.15, 473.15, 0, 0.0};
  r.Reset();
  ASSERT_EQ(m_Driver.Execute(m_VD, t, 5201, &celsius, nullptr, 0, &r.e), 0);

  struct Case {
    const char* what;
    MeasParam parameters;
    std::vector<std::string> hooked;
    int16_t result;
    // The words of (3,49) from the kind word on and of (3,62); empty when
    // not sent.
    std::vector<uint16_t> trigger, record;
    size_t setUps;  // (3,48) sent
    bool finished;  // (5,61) sent after the failure
  };
  const uint16_t minus500 = static_cast<uint16_t>(-500), minus100 = static_cast<uint16_t>(-100);
  const uint16_t minus50 = static_cast<uint16_t>(-50);
  const std::vector<Case> cases = {
      {"fixed trigger", Triggered("a", true, false, 0.0, 0.0, 0.0, 0.0, 3000.0), {}, 0,
       {0, 2, 0, 0, minus500}, {14, 0, 1000}, 1, false},
      {"percent given", Triggered("a", false, true, 30.0, -0.1, 0.5, 0.0), {}, 0,
       {1, 2, 30, 0, minus100}, {14, 0, 500}, 1, false},
      {"level 4 V of 16", Triggered("a", false, false, 4.0, -0.1, 0.5, 0.0), {}, 0,
       {2, 2, 25, 0, minus100}, {14, 0, 500}, 1, false},
      {"level -8 V of -16", Triggered("a", false, false, -8.0, -0.1, 0.5, 0.0), {}, 0,
       {2, 2, minus50, 0, minus100}, {14, 0, 500}, 1, false},
      {"level 50 C of 200", Triggered("t", false, false, 323.15, -0.1, 0.5, 2.5), {}, 0,
       {2, 2, 25, 2500, minus100}, {14, 0, 500}, 1, false},
      {"hooked twice", BlockStream(100), {"b", "b"}, 0, {}, {14, 0, 100}, 2, false},
      {"delay after the trigger", Triggered("a", false, false, 4.0, 0.1, 0.5, 0.0), {}, -32503, {}, {}, 1, true},
      {"delay as long as the record", Triggered("a", false, false, 4.0, -0.5, 0.5, 0.0), {}, -32503, {}, {}, 1, true},
      {"time-out of 70 s", Triggered("a", false, false, 4.0, -0.1, 0.5, 70.0), {}, -32502, {}, {}, 1, true},
      {"negative time-out", Triggered("a", false, false, 4.0, -0.1, 0.5, -1.0), {}, -32502, {}, {}, 1, true},
      {"level beyond the range", Triggered("a", false, false, 20.0, -0.1, 0.5, 0.0), {}, -32501, {}, {}, 1, true},
      {"no record time", Triggered("a", false, false, 4.0, -0.1, 0.0, 0.0), {}, -32492, {}, {}, 1, true},
      {"record of 100 s", Triggered("a", false, false, 4.0, -0.1, 100.0, 0.0), {}, -32492, {}, {}, 1, true},
      {"block size 0", BlockStream(0), {}, -32492, {}, {}, 1, true},
      {"unknown hooked channel", BlockStream(100), {"nope"}, -32491, {}, {}, 0, false},
      {"unknown trigger channel", Triggered("nope", false, false, 4.0, -0.1, 0.5, 0.0), {}, -32491, {}, {}, 0,
       false},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ChannelName43> names(c.hooked.size());
    for (size_t i = 0; i < c.hooked.size(); ++i) {
      std::memset(names[i].text, 0, sizeof(names[i].text));
      std::memcpy(names[i].text, c.hooked[i].data(), c.hooked[i].size());
    }
    c.parameters.hooked = {static_cast<uint32_t>(names.size()), static_cast<uint32_t>(names.size()), names.data()};
    const size_t from = m_Sim.Requests().size();
    r.Reset();
    EXPECT_TRUE(Answered(Prepare(a, c.parameters, r), r, c.result));
    const auto trigger = Sent(3, 49, from);
    if (c.trigger.empty()) {
      EXPECT_TRUE(trigger.empty());
    } else {
      ASSERT_EQ(trigger.size(), 1u);
      EXPECT_EQ(std::vector<uint16_t>(trigger[0].begin() + 6, trigger[0].end()), c.trigger);
    }
    if (c.record.empty()) {
      EXPECT_TRUE(Sent(3, 62, from).empty());
    } else {
      EXPECT_EQ(Sent(3, 62, from), (std::vector<std::vector<uint16_t>>{c.record}));
    }
    EXPECT_EQ(Sent(3, 48, from).size(), c.setUps);
    EXPECT_EQ(Sent(5, 61, from).size(), c.finished ? 1u : 0u);
    if (c.result == 0) {
      // Prepared: a second preparation is refused before anything is sent.
      const size_t sent = m_Sim.Requests().size();
      r.Reset();
      EXPECT_TRUE(Answered(Prepare(a, c.parameters, r), r, -32716));
      EXPECT_EQ(m_Sim.Requests().size(), sent);
      r.Reset();
      ASSERT_EQ(m_Driver.Execute(m_VD, a, 5210, nullptr, nullptr, 0, &r.e), 0);
    }
  }
  // A fixed trigger gives the start 20 s.
  MeasParam fixed = Triggered("a", true, false, 0.0, 0.0, 0.0, 0.0);
  r.Reset();
  ASSERT_EQ(Prepare(a, fixed, r), 0);
  ASSERT_EQ(Start(m_Driver, m_VD, a), 0);
  EXPECT_TRUE(LogHas("Timeout for transceiving set to 20000"));
}

}  // namespace
