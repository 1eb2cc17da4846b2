// What the simulated Morvik module reports on its own, through the loaded
// driver: the push button, sensors plugged in and out, the current clamp,
// calibration changes, the module's errors and packets of an unknown kind,
// each with its effect on the channels' attributes and their reports.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"

#include "MorvikStreamFixture.h"

namespace {

using namespace morvikdriver;

constexpr uint16_t kButton = 131, kSensor = 132, kClamp = 133, kCalibration = 134, kError = 128;

TEST_F(MorvikStreamTest, TheButtonTogglesRunningAndFrozenOnChannelsThatAreReady) {
  // DSO1 and DSO2 with probes, a clamp on SZ, T/D-1 with a thermocouple.
  Ready({{7, 1}, {10, 1}, {13, 1}, {16, 5}},
        {{"a", {"DSO1"}}, {"b", {"DSO2"}}, {"clamp", {"SZ"}}, {"temp", {"T/D-1"}}});
  const uint32_t a = Channel("a", "a", kVoltage, {kMemberActivation});
  const uint32_t b = Channel("b", "b", kVoltage, {kMemberActivation});
  const uint32_t clamp = Channel("clamp", "clamp", 1, {kMemberActivation});
  const uint32_t temp = Channel("temp", "temp", kTemperature, {kMemberActivation});
  Working();
  // The clamp opens (eNotReady), the thermocouple goes (eNotConnected).
  ASSERT_TRUE(m_Sim.SendEvent(kClamp, {1}));
  ASSERT_TRUE(m_Sim.SendEvent(kSensor, {0, 5, 0}));
  ASSERT_TRUE(WaitFor(clamp, kMemberActivation, 1));
  ASSERT_TRUE(WaitFor(temp, kMemberActivation, 1));
  // Pressed; a packet with word 7 = 0 and a press; a third press. Each
  // change is reported before the next (a report carries the latest value).
  const std::vector<std::vector<uint16_t>> presses = {{1}, {0, 1}, {1}};
  for (size_t i = 0; i < presses.size(); ++i) {
    for (uint16_t word : presses[i]) ASSERT_TRUE(m_Sim.SendEvent(kButton, {word}));
    ASSERT_TRUE(WaitFor(a, kMemberActivation, i + 1));
    ASSERT_TRUE(WaitFor(b, kMemberActivation, i + 1));
  }
  Sync(a);
  EXPECT_EQ(Values(a, kMemberActivation), (std::vector<int16_t>{1, 0, 1}));
  EXPECT_EQ(Values(b, kMemberActivation), (std::vector<int16_t>{1, 0, 1}));
  EXPECT_EQ(Values(clamp, kMemberActivation), (std::vector<int16_t>{2}));
  EXPECT_EQ(Values(temp, kMemberActivation), (std::vector<int16_t>{3}));
  Record r;
  int16_t value = -1;
  ASSERT_EQ(m_Driver.Read(m_VD, clamp, kMemberActivation, &value, 0, &r.e), 0);
  EXPECT_EQ(value, 2);
  EXPECT_TRUE(LogHas("Button event (0)"));
}

TEST_F(MorvikStreamTest, ASensorEventReachesTheChannelsOfItsSocketAndQuantity) {
  // T/D-1 starts with a pressure sensor: the pressure channel is made, then
  // the module reports a thermocouple and the temperature channel is made.
  Ready({{7, 1}, {16, 1}}, {{"td", {"T/D-1"}}, {"probe", {"DSO1"}}});
  const uint32_t pressure = Channel("p", "td", kPressure, {kMemberActivation, kMemberCalibration});
  const uint32_t probe = Channel("probe", "probe", kVoltage, {kMemberActivation});
  ASSERT_TRUE(m_Sim.SendEvent(kSensor, {1, 5, 5}));
  Sync(probe);
  const uint32_t temperature = Channel("t", "td", kTemperature, {kMemberActivation, kMemberCalibration});
  Working();

  // Both calibrated (state 2), so that their reset is seen.
  ASSERT_TRUE(m_Sim.SendEvent(kCalibration, {2, 5, 5, 0}));
  ASSERT_TRUE(m_Sim.SendEvent(kCalibration, {2, 5, 1, 0}));
  ASSERT_TRUE(WaitFor(temperature, kMemberCalibration, 1));
  ASSERT_TRUE(WaitFor(pressure, kMemberCalibration, 1));

  struct Case {
    const char* what;
    std::vector<uint16_t> words;  // presence, socket, sensor
    std::vector<int16_t> temperature, pressure;
  };
  const std::vector<Case> cases = {
      // Sensor 0: every channel of T/D-1 is not connected.
      {"unplugged", {1, 5, 0}, {3}, {3}},
      // Socket 9 names no socket: nothing changes.
      {"socket 9", {1, 9, 5}, {3}, {3}},
      // A thermocouple: only the temperature channels of T/D-1 are told.
      {"thermocouple", {1, 5, 5}, {3, 0}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_Sim.SendEvent(kSensor, c.words));
    Sync(probe);
    ASSERT_TRUE(WaitFor(temperature, kMemberActivation, c.temperature.size()));
    ASSERT_TRUE(WaitFor(pressure, kMemberActivation, c.pressure.size()));
    EXPECT_EQ(Values(temperature, kMemberActivation), c.temperature);
    EXPECT_EQ(Values(pressure, kMemberActivation), c.pressure);
  }
  // Unplugged, both calibration states went back to 0 and were reported.
  ASSERT_TRUE(WaitFor(temperature, kMemberCalibration, 2));
  ASSERT_TRUE(WaitFor(pressure, kMemberCalibration, 2));
  EXPECT_EQ(Values(temperature, kMemberCalibration), (std::vector<int16_t>{2, 0}));
  EXPECT_EQ(Values(pressure, kMemberCalibration), (std::vector<int16_t>{2, 0}));
  EXPECT_TRUE(Values(probe, kMemberActivation).empty());
}

TEST_F(MorvikStreamTest, AnUnpluggedSensorEndsTheStreamOfItsChannels) {
  Ready({{7, 1}}, {{"probe", {"DSO1"}}});
  const uint32_t a = Channel("a", "probe", kVoltage, {3, kMemberActivation});
  Working();
  MeasParam parameters = BlockStream(1000);
  Record r;
  ASSERT_EQ(Prepare(a, parameters, r), 0);
  ASSERT_TRUE(WaitFor(a, 3, 1));
  EXPECT_EQ(Values(a, 3), (std::vector<int16_t>{1}));  // ePreparedForDataStream
  ASSERT_TRUE(m_Sim.SendEvent(kSensor, {1, 1, 0}));
  ASSERT_TRUE(WaitFor(a, 3, 2));
  EXPECT_EQ(Values(a, 3), (std::vector<int16_t>{1, 0}));  // eBasic
  ASSERT_TRUE(WaitFor(a, kMemberActivation, 1));
  EXPECT_EQ(Values(a, kMemberActivation), (std::vector<int16_t>{3}));
}

TEST_F(MorvikStreamTest, TheClampOpensAndClosesWithAnInspectionReport) {
  Ready({{7, 1}, {13, 1}}, {{"clamp", {"SZ"}}, {"probe", {"DSO1"}}});
  const uint32_t clamp = Channel("clamp", "clamp", 1, {kMemberInspStatus, kMemberActivation});
  const uint32_t probe = Channel("probe", "probe", kVoltage, {kMemberActivation});
  Working();
  struct Case {
    uint16_t word;
    int16_t activation;  // -1: none reported
    int16_t code;        // the inspection status's code, 0: none
  };
  const Case cases[] = {{1, 2, 401}, {2, 0, 402}, {3, -1, 0}};
  size_t reports = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(m_Sim.SendEvent(kClamp, {c.word}));
    Sync(probe);
    if (c.activation < 0) continue;
    ++reports;
    ASSERT_TRUE(WaitFor(clamp, kMemberActivation, reports));
    ASSERT_TRUE(WaitFor(clamp, kMemberInspStatus, reports));
    EXPECT_EQ(Values(clamp, kMemberActivation).back(), c.activation);
    EXPECT_EQ(Inspections(clamp).back().code, c.code);
    EXPECT_EQ(Inspections(clamp).back().kind, 1);
  }
  EXPECT_TRUE(LogHas("unknown IZng-Status=3 : abort (-32710)"));
  EXPECT_EQ(Values(clamp, kMemberActivation).size(), 2u);
  EXPECT_TRUE(Values(probe, kMemberActivation).empty());
}

TEST_F(MorvikStreamTest, CalibrationErrorsAndUnknownPackets) {
  Ready({{7, 1}, {10, 1}}, {{"a", {"DSO1"}}, {"b", {"DSO2"}}});
  const uint32_t a = Channel("a", "a", kVoltage, {kMemberInspStatus, kMemberCalibration});
  const uint32_t b = Channel("b", "b", kVoltage, {kMemberInspStatus, kMemberCalibration});
  Working();
  // A calibration of DSO2 reaches its channel only; state 9 is no state.
  ASSERT_TRUE(m_Sim.SendEvent(kCalibration, {2, 2, 1, 0}));
  ASSERT_TRUE(WaitFor(b, kMemberCalibration, 1));
  ASSERT_TRUE(m_Sim.SendEvent(kCalibration, {9, 2, 1, 0}));
  Sync(a);
  EXPECT_EQ(Values(b, kMemberCalibration), (std::vector<int16_t>{2}));
  EXPECT_TRUE(Values(a, kMemberCalibration).empty());
  EXPECT_TRUE(LogHas("wrong ZUV calibration state in protocoll (=9)"));
  // The module's error goes to the first channel; kind 130 is refused and
  // the pass goes on with the next packet.
  ASSERT_TRUE(m_Sim.SendEvent(130, {1}));
  ASSERT_TRUE(m_Sim.SendEvent(kError, {}, 0x1006));
  ASSERT_TRUE(WaitFor(a, kMemberInspStatus, 1));
  Sync(b);
  EXPECT_TRUE(Values(b, kMemberInspStatus).empty());
  ASSERT_EQ(Inspections(a).size(), 1u);
  EXPECT_EQ(Inspections(a)[0].kind, 1);
  EXPECT_TRUE(LogHas("Error Event (4102) -> Dit Code (-32701)"));
  EXPECT_TRUE(LogHas("undefined packet received : Sender(Task=hx0000,Msg=hx0082) Receiver(Task=hxffff,Msg=hx0082)"));
}

// Channels are made and deleted over and over while the module sends
// bursts of its events: the handlers find channels, change their
// attributes and queue reports, and never touch one that goes (the
// sanitizer builds see every access).
TEST_F(MorvikStreamTest, ChannelsComeAndGoWhileTheModuleSendsItsEvents) {
  Ready({{7, 1}, {13, 1}, {16, 5}}, {{"a", {"DSO1"}}, {"clamp", {"SZ"}}, {"temp", {"T/D-1"}}});
  // Sensors stay plugged in, so that every channel can be made.
  const std::vector<std::pair<uint16_t, std::vector<uint16_t>>> kEvents = {
      {kSensor, {1, 1, 1}}, {kClamp, {1}}, {kCalibration, {2, 1, 1, 0}}, {kButton, {1}},
      {kSensor, {1, 5, 5}}, {kClamp, {2}}, {kCalibration, {0, 3, 1, 0}}, {kError, {}},
  };
  const auto burst = [&] {
    for (const auto& [kind, words] : kEvents) ASSERT_TRUE(m_Sim.SendEvent(kind, words, kind == kError ? 0x1006 : 0));
  };
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Record r;
    std::vector<uint32_t> made(3, 0);
    burst();
    ASSERT_EQ(Create("a", "a", kVoltage, r, &made[0]), 0);
    ASSERT_EQ(Create("c", "clamp", 1, r, &made[1]), 0);
    ASSERT_EQ(Create("t", "temp", kTemperature, r, &made[2]), 0);
    ASSERT_EQ(Transition(12), 0);  // CHECK
    ASSERT_EQ(Transition(15), 0);  // EVALUATION, where function objects go
    for (uint32_t channel : made) {
      burst();
      ASSERT_EQ(m_Driver.DeleteFuncObject(m_VD, channel, 0, &r.e), 0);
    }
    ASSERT_EQ(Transition(16), 0);  // PREPARATION
  }
  EXPECT_EQ(m_Sim.ConnectionCount(), 1u);
}

// A listen pass that waits longer for the request mutex than its wait lets
// it, behind an exchange of 20 s (a start with a fixed trigger whose reply
// comes late), has lost nothing: the link stays, the channel keeps its
// measurement state and the next pass reads on. The adapter's clock runs
// four times faster here (the pass waits 2.5 s, the start 5 s).
TEST_F(MorvikStreamTest, AListenPassThatWaitsTooLongForAnExchangeHasNoLostLink) {
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=4"}), 0);
    return;
  }
  Ready({{7, 1}}, {{"a", {"DSO1"}}});
  const uint32_t a = Channel("a", "a", kVoltage, {3, kMemberActivation});
  Working();
  MeasParam fixed = Triggered("a", true, false, 0.0, 0.0, 0.0, 0.0);
  Record r;
  ASSERT_EQ(Prepare(a, fixed, r), 0);
  ASSERT_TRUE(WaitFor(a, 3, 1));  // ePreparedForDataStream
  // The start's reply waits; an event makes the listen pass let go of the
  // stream, which the start then reads while the pass waits for it.
  m_Sim.AddFault({CMorvikSimulator::Fault::kLate, {}, 0, {}, 0, 0});
  const size_t before = m_Sim.Requests().size();
  int16_t started = -1;
  std::thread start([&] {
    Record s;
    started = m_Driver.Execute(m_VD, a, 5204, nullptr, nullptr, 0, &s.e);
  });
  ASSERT_TRUE(m_Sim.WaitForRequests(before + 1, 20000));
  ASSERT_TRUE(m_Sim.SendEvent(kButton, {0}));
  const bool waitedTooLong = WaitUntil([&] {
    return LogHas("Request-Mutex::LockMutex failed (-40) : for expected (RecvTask=hxffff,RecvMsg=hxffff) : abort");
  });
  m_Sim.ReleaseLate();
  start.join();
  ASSERT_TRUE(waitedTooLong);
  EXPECT_EQ(started, 0);
  // A press that a later pass reads freezes the channel, the first change
  // of its activation reported; it measures on.
  ASSERT_TRUE(m_Sim.SendEvent(kButton, {1}));
  ASSERT_TRUE(WaitFor(a, kMemberActivation, 1));
  EXPECT_EQ(Values(a, kMemberActivation), (std::vector<int16_t>{1}));
  int16_t state = -1;
  ASSERT_EQ(m_Driver.Read(m_VD, a, 3, &state, 0, &r.e), 0);
  EXPECT_EQ(state, 3);  // eMeasuring
  EXPECT_EQ(m_Sim.ConnectionCount(), 1u);
}

}  // namespace
