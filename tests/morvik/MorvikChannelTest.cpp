// The channel function object of the Morvik driver (class 5200) through the
// loaded driver library against the simulated module: creation and its
// refusals, the reads of the attributes and their refusals, what a channel
// means for the device's init and deinit, and the operations' module
// exchanges (single values, calibration, finish, ranges).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MorvikChannelFixture.h"

namespace {

using namespace morvikdriver;

// Sensor word 7 gives DSO1 sensor 1 and word 10 leaves DSO2 at 0, so "probe" can carry a channel
// and "empty" can not. The whole test runs in one session: "ch1" has to exist before the table of
// refusals, and it still stands when init and deinit are tried at the end.
TEST_F(MorvikChannelTest, CreationAndItsRefusals) {
  Ready({{7, 1}, {10, 0}}, {{"probe", {"DSO1"}}, {"empty", {"DSO2"}}});
  Record r;
  uint32_t channel = 0;
  // Counted after Ready, so that requests from opening and init do not blur the count: creating a
  // channel costs exactly one exchange.
  const size_t before = m_Sim.Requests().size();
  ASSERT_EQ(Create("ch1", "probe", kVoltage, r, &channel), 0);
  // The calibration state is asked for: socket DSO1 (1), sensor 1, a query.
  const auto requests = m_Sim.Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().task, 5);
  EXPECT_EQ(requests.back().msg, 52);
  // Seven words stand ahead of five parameters, so the parameters begin at index 7.
  ASSERT_EQ(requests.back().words.size(), 12u);
  EXPECT_EQ(requests.back().words[7], 1);
  EXPECT_EQ(requests.back().words[8], 1);
  EXPECT_EQ(requests.back().words[9], 0);

  struct Case {
    const char* what;
    std::string name;
    std::string connector;
    int16_t quantity;
    int16_t result;
    std::vector<std::string> texts;
  };
  // The last three cases can share the name "ch2" because each is refused and leaves the name
  // free. An init that accepted the connector "empty" does not help it: the missing sensor is
  // found when the channel is created.
  const std::vector<Case> cases = {
      {"name taken", "ch1", "probe", kVoltage, -32508, {"'ch1'"}},
      {"unknown connector", "ch2", "nope", kVoltage, -32711, {"nope"}},
      {"quantity not on the socket", "ch2", "probe", kTemperature, -32507, {}},
      {"no sensor", "ch2", "empty", kVoltage, -32509, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Answered compares the record as well as the return value, so what an earlier call left in it
    // must go first.
    r.Reset();
    uint32_t object = 0;
    EXPECT_TRUE(Answered(Create(c.name, c.connector, c.quantity, r, &object), r, c.result));
    // An empty list means that the texts are not checked, not that none are expected.
    if (!c.texts.empty()) {
      EXPECT_EQ(r.Texts(), c.texts);
    }
    // Create passes the handle on even when the call fails, and it starts at 0; a refused creation
    // must leave it so.
    EXPECT_EQ(object, 0u);
  }
  // Names differ in case; a name of 33 characters is kept as its first 32.
  r.Reset();
  EXPECT_EQ(Create("CH1", "probe", kVoltage, r), 0);
  r.Reset();
  uint32_t longName = 0;
  // 33 characters fill channelName to its last byte, so the driver gets a name without a
  // terminating zero.
  ASSERT_EQ(Create(std::string(33, 'n'), "probe", kVoltage, r, &longName), 0);
  char name[33] = {};
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, longName, 2, 777, 0, &r.e), 0);
  ASSERT_EQ(m_Driver.Read(m_VD, longName, 2, name, 0, &r.e), 0);
  EXPECT_EQ(std::string(name), std::string(32, 'n'));
  r.Reset();
  // This name differs from the stored one only in its 33rd character. Cut to 32 they are equal,
  // hence CHANNEL_EXIST.
  EXPECT_TRUE(Answered(Create(std::string(32, 'n') + "x", "probe", kVoltage, r), r, -32508));

  r.Reset();
  uint32_t object = 0;
  // The code is not what the call returns: Answered looks it up in kCodes, where -32760 stands for
  // a return of -15 and a record whose numbers are all 0.
  EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(m_VD, 5200, nullptr, &object, 0, &r.e), r, -32760));
  for (uint32_t member : {0u, 12u}) {
    r.Reset();
    int16_t value = 0;
    EXPECT_TRUE(Answered(m_Driver.Read(m_VD, channel, member, &value, 0, &r.e), r, -32728)) << member;
  }
  r.Reset();
  // 5203 lies between operations the channel does have (5202 and 5206), so a check of the number's
  // range alone would not refuse it.
  EXPECT_TRUE(Answered(m_Driver.Execute(m_VD, channel, 5203, nullptr, nullptr, 0, &r.e), r, -32727));

  // A channel makes the device's init and deinit impossible.
  r.Reset();
  // Three channels exist by now: "ch1", "CH1" and the long name. Both calls answer CHAN_COUNT.
  EXPECT_TRUE(Answered(Init({{"other", {"KV"}}}, r), r, -32505));
  r.Reset();
  EXPECT_TRUE(Answered(Execute(5102, nullptr, nullptr, r), r, -32505));
}

TEST_F(MorvikChannelTest, CreationNeedsADeviceReadyForMeasurement) {
  // The sensor is present from the start, so that a missing cable can not be the reason for either
  // refusal.
  m_Sim.SetSensorWord(7, 1);
  Open();
  Record r;
  // Ready would go through to a successful init, so its steps are taken one by one here. Without
  // the device object the class is answered as undefined; with the object but before init, the
  // answer is STATE.
  EXPECT_TRUE(Answered(Create("ch1", "probe", kVoltage, r), r, -32745));
  MakeDevice();
  r.Reset();
  EXPECT_TRUE(Answered(Create("ch1", "probe", kVoltage, r), r, -32716));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'CreateChannel'", "'eBasicState'"}));
}

TEST_F(MorvikChannelTest, ReadsAndTheirRefusals) {
  Ready({{7, 1}, {18, 1}}, {{"probe", {"DSO1"}}, {"urdi", {"URDI"}}});
  Record r;
  uint32_t channel = 0, diode = 0;
  ASSERT_EQ(Create("ch1", "probe", kVoltage, r, &channel), 0);
  ASSERT_EQ(Create("d", "urdi", kDiodeCheck, r, &diode), 0);
  for (uint32_t member = 2; member <= 11; ++member) {
    ASSERT_EQ(m_Driver.CreateCommObject(m_VD, channel, member, 600 + member, 0, &r.e), 0) << member;
  }
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, diode, 8, 708, 0, &r.e), 0);

  char name[33] = {};
  ASSERT_EQ(m_Driver.Read(m_VD, channel, 2, name, 0, &r.e), 0);
  EXPECT_STREQ(name, "ch1");
  struct Value {
    uint32_t member;
    int16_t expected;
  };
  // Measurement state, activation, coupling (DC), calibration state.
  for (const Value& v : {Value{3, 0}, Value{5, 0}, Value{7, 2}, Value{10, 0}}) {
    // The variables start with values the driver should not answer (-1 here, -1.0 and type 7
    // below), so a read that writes nothing is noticed.
    int16_t value = -1;
    r.Reset();
    ASSERT_EQ(m_Driver.Read(m_VD, channel, v.member, &value, 0, &r.e), 0) << v.member;
    EXPECT_EQ(value, v.expected) << v.member;
  }
  double rate = -1.0;
  ASSERT_EQ(m_Driver.Read(m_VD, channel, 9, &rate, 0, &r.e), 0);
  EXPECT_EQ(rate, 0.0);
  Filter filter{7, 1.0, 1.0};
  ASSERT_EQ(m_Driver.Read(m_VD, channel, 6, &filter, 0, &r.e), 0);
  EXPECT_EQ(filter.type, 0);
  // The record is packed and frequency lies at offset 2. The cast hands the macro an aligned copy
  // instead of a reference into the record.
  EXPECT_EQ(double(filter.frequency), 0.0);

  // A resolution of 0.0 is read all the same, after one warning.
  RangeAndResolution range{};
  ASSERT_EQ(m_Driver.Read(m_VD, channel, 8, &range, 0, &r.e), 0);
  EXPECT_EQ(double(range.resolution), 0.0);
  // Counted before the diode's range is read, so the one warning belongs to the voltage channel's
  // read above.
  size_t warnings = 0;
  for (const std::string& line : LogLines()) warnings += line.find("resolution is 0.0") != std::string::npos ? 1 : 0;
  EXPECT_EQ(warnings, 1u);
  ASSERT_EQ(m_Driver.Read(m_VD, diode, 8, &range, 0, &r.e), 0);
  EXPECT_DOUBLE_EQ(double(range.minimum), -0.003);
  EXPECT_DOUBLE_EQ(double(range.maximum), 0.003);

  uint8_t cycle[146] = {};
  r.Reset();
  // Member 11 was created without an error, yet reading it is answered with CALL_NOTAVA: a return
  // of -13 and nothing in the record.
  EXPECT_TRUE(Answered(m_Driver.Read(m_VD, channel, 11, cycle, 0, &r.e), r, -32761));
  r.Reset();
  int16_t value = 0;
  EXPECT_TRUE(Answered(m_Driver.Read(m_VD, channel, 3, nullptr, 0, &r.e), r, -32760));
  // Member 11 is among them: a write to it is refused as read-only, although it can not be read at
  // this point either.
  for (uint32_t member : {2u, 3u, 8u, 10u, 11u}) {
    r.Reset();
    EXPECT_TRUE(Answered(m_Driver.Write(m_VD, channel, member, &value, 0, &r.e), r, -32726)) << member;
  }

  // Accepts on none; reports not on name, sensorId or currentFilter.
  ASSERT_EQ(Transition(12), 0);  // CHECK
  ASSERT_EQ(Transition(14), 0);  // WORKING
  for (uint32_t member : {3u, 5u, 7u, 8u}) {
    CallbackSwitch on{member, 1};
    r.Reset();
    EXPECT_TRUE(Answered(m_Driver.Execute(m_VD, channel, 9002, &on, nullptr, 0, &r.e), r, -32483)) << member;
  }
  for (uint32_t member : {2u, 4u, 6u}) {
    CallbackSwitch on{member, 1};
    r.Reset();
    EXPECT_TRUE(Answered(m_Driver.Execute(m_VD, channel, 9001, &on, nullptr, 0, &r.e), r, -32483)) << member;
  }
  // With 2, 4 and 6 above, this covers the attributes 2 to 11. Member 11 can be reported even
  // though its read was refused.
  for (uint32_t member : {3u, 5u, 7u, 8u, 9u, 10u, 11u}) {
    CallbackSwitch on{member, 1};
    r.Reset();
    EXPECT_EQ(m_Driver.Execute(m_VD, channel, 9001, &on, nullptr, 0, &r.e), 0) << member;
  }
}

TEST_F(MorvikChannelTest, ALostLinkLeavesTheChannelNotConnectedUntilItReturns) {
  Ready({{7, 1}}, {{"probe", {"DSO1"}}});
  Record r;
  uint32_t channel = 0;
  ASSERT_EQ(Create("ch1", "probe", kVoltage, r, &channel), 0);
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, channel, 5, 605, 0, &r.e), 0);
  ASSERT_EQ(Transition(12), 0);  // CHECK
  ASSERT_EQ(Transition(14), 0);  // WORKING
  CallbackSwitch on{5, 1};
  // Reports are switched on before the link drops, since the test follows the loss and the return
  // through them.
  ASSERT_EQ(m_Driver.Execute(m_VD, channel, 9001, &on, nullptr, 0, &r.e), 0);
  // The reopened link's first request waits until the test lets it go.
  m_Sim.AddFault({CMorvikSimulator::Fault::kLate, {}, 0, {}, 0, 0});
  m_Sim.DropLink();
  // The report comes from the driver's own thread, so the test waits for it, for 20 s at most,
  // before it looks at the list.
  ASSERT_TRUE(Calls::Get().WaitFor(605, 1));
  EXPECT_EQ(Calls::Get().Of(605), (std::vector<int16_t>{3}));
  int16_t activation = -1;
  ASSERT_EQ(m_Driver.Read(m_VD, channel, 5, &activation, 0, &r.e), 0);
  EXPECT_EQ(activation, 3);
  m_Sim.ReleaseLate();
  // Back: the connector is checked again and the channel runs.
  ASSERT_TRUE(Calls::Get().WaitFor(605, 2));
  EXPECT_EQ(Calls::Get().Of(605), (std::vector<int16_t>{3, 0}));
}

TEST_F(MorvikChannelTest, AnAbortFinishesEveryChannelOnTheModule) {
  Ready({{7, 1}, {10, 1}}, {{"a", {"DSO1"}}, {"b", {"DSO2"}}});
  Record r;
  ASSERT_EQ(Create("a", "a", kVoltage, r), 0);
  ASSERT_EQ(Create("b", "b", kVoltage, r), 0);
  // Counts the finish commands {5, 61} among the exchanges so far; comparing two counts leaves out
  // those sent before the abort.
  auto finishes = [&] {
    size_t count = 0;
    for (const auto& exchange : Exchanges()) count += exchange == Exchange{5, 61} ? 1 : 0;
    return count;
  };
  const size_t before = finishes();
  // Neither channel was prepared or has measured, yet the abort sends one finish for each of the
  // two.
  ASSERT_EQ(m_Driver.Abort(m_VD), 0);
  std::erase(m_VDs, m_VD);
  EXPECT_EQ(finishes(), before + 2);
}

TEST_F(MorvikChannelTest, SingleValues) {
  Ready({{16, 5}, {17, 1}, {18, 1}}, {{"temp", {"T/D-1"}}, {"pressure", {"T/D-2"}}, {"urdi", {"URDI"}}});
  Record r;
  uint32_t temperature = 0, pressure = 0, diode = 0;
  ASSERT_EQ(Create("t", "temp", kTemperature, r, &temperature), 0);
  ASSERT_EQ(Create("p", "pressure", kPressure, r, &pressure), 0);
  ASSERT_EQ(Create("d", "urdi", kDiodeCheck, r, &diode), 0);
  m_Sim.SetRangeInUse(1);
  uint8_t any = 0;
  // 5209 prepares the channel; in this test each channel is prepared before its first successful
  // 5202.
  ASSERT_EQ(m_Driver.Execute(m_VD, temperature, 5209, &any, nullptr, 0, &r.e), 0);
  ASSERT_FALSE(m_Sim.Requests().empty());
  const auto prepare = m_Sim.Requests().back();
  EXPECT_EQ((Exchange{prepare.task, prepare.msg}), (Exchange{5, 62}));
  ASSERT_EQ(prepare.words.size(), 12u);
  // Socket T/D-1, sensor 5, range code 0, coupling code 0, automatic.
  EXPECT_EQ(std::vector<uint16_t>(prepare.words.begin() + 7, prepare.words.end()),
            (std::vector<uint16_t>{5, 5, 0, 0, 1}));

  // Parameters first: nothing goes out.
  const size_t before = m_Sim.Requests().size();
  MeasurementValue out{};
  r.Reset();
  // 5202 takes no input and needs an output. Either mistake is refused before the module is asked,
  // which the unchanged request count shows.
  EXPECT_TRUE(Answered(m_Driver.Execute(m_VD, temperature, 5202, &any, &out, 0, &r.e), r, -32760));
  r.Reset();
  EXPECT_TRUE(Answered(m_Driver.Execute(m_VD, temperature, 5202, nullptr, nullptr, 0, &r.e), r, -32760));
  EXPECT_EQ(m_Sim.Requests().size(), before);

  m_Sim.SetDmmValue(20.0);
  r.Reset();
  ASSERT_EQ(m_Driver.Execute(m_VD, temperature, 5202, nullptr, &out, 0, &r.e), 0);
  EXPECT_EQ(out.quantity, kTemperature);
  // The module answers in degrees Celsius and the channel in kelvin: 20.0 + 273.15 = 293.15.
  EXPECT_DOUBLE_EQ(out.Value(), 293.15);

  // Pressure in pascal; the upper limit (1 bar) is in range, above it the
  // value is still written with OUT_OF_RANGE; after a server warning the
  // range is not looked at.
  ASSERT_EQ(m_Driver.Execute(m_VD, pressure, 5209, &any, nullptr, 0, &r.e), 0);
  struct Case {
    double module;
    uint16_t serverError;
    double value;
    int16_t code;  // of the record: 0, OUT_OF_RANGE 4, URDI_CALIB_REQUIRED 5
  };
  // The module's bar is multiplied by 100000: 1.001 becomes 100100 Pa, just over the limit, with
  // code 4. 5.0 is far over it, but the server's warning goes first and leaves code 5.
  for (const Case& c : {Case{1.0, 0, 100000.0, 0}, Case{1.001, 0, 100100.0, 4}, Case{5.0, 0x1008, 500000.0, 5}}) {
    SCOPED_TRACE(c.module);
    m_Sim.SetDmmValue(c.module);
    m_Sim.SetServerError(5, 49, c.serverError);
    r.Reset();
    // A warning returns 0 and still fills the record with grade 1. Answered can not express that,
    // so the fields are compared directly.
    EXPECT_EQ(m_Driver.Execute(m_VD, pressure, 5202, nullptr, &out, 0, &r.e), 0);
    EXPECT_EQ(out.quantity, kPressure);
    EXPECT_DOUBLE_EQ(out.Value(), c.value);
    EXPECT_EQ(r.e.Code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(r.e.Grade, 1);
    }
  }

  // The diode check answers its state in the first two bytes of the value.
  ASSERT_EQ(m_Driver.Execute(m_VD, diode, 5209, &any, nullptr, 0, &r.e), 0);
  m_Sim.SetDiodeState(2);
  // The pattern shows which bytes the driver writes: the state takes the first two, and the rest
  // must still be 0xAB.
  std::memset(&out, 0xAB, sizeof(out));
  r.Reset();
  ASSERT_EQ(m_Driver.Execute(m_VD, diode, 5202, nullptr, &out, 0, &r.e), 0);
  EXPECT_EQ(out.quantity, kDiodeCheck);
  int16_t state = 0;
  std::memcpy(&state, out.value, sizeof(state));
  EXPECT_EQ(state, 2);
  EXPECT_EQ(out.value[2], 0xAB);
  EXPECT_EQ(out.value[7], 0xAB);
  EXPECT_EQ((Exchange{m_Sim.Requests().back().task, m_Sim.Requests().back().msg}), (Exchange{6, 50}));

  // finish returns to eBasic; refused by the state machine it still sends
  // its command.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    r.Reset();
    EXPECT_EQ(m_Driver.Execute(m_VD, temperature, 5210, nullptr, nullptr, 0, &r.e), 0);
    EXPECT_EQ((Exchange{m_Sim.Requests().back().task, m_Sim.Requests().back().msg}), (Exchange{5, 61}));
    int16_t measState = -1;
    // A member can be made a communication object once. The second round is refused even with
    // another id (1903 instead of 903), and the read then uses the first object.
    ASSERT_EQ(m_Driver.CreateCommObject(m_VD, temperature, 3, 903 + round * 1000, 0, &r.e), round == 0 ? 0 : -1);
    r.Reset();
    ASSERT_EQ(m_Driver.Read(m_VD, temperature, 3, &measState, 0, &r.e), 0);
    EXPECT_EQ(measState, 0);
  }
}

TEST_F(MorvikChannelTest, CalibrationWhileOneRunsIsRefused) {
  // The module reports calibration state 3 when the channel is made.
  m_Sim.SetReply(5, 52, {1, 1, 0, 3, 0});
  Ready({{7, 1}}, {{"probe", {"DSO1"}}});
  Record r;
  uint32_t channel = 0;
  ASSERT_EQ(Create("ch1", "probe", kVoltage, r, &channel), 0);
  uint8_t any = 0;
  // Prepared as in the next test, where calibrate succeeds, so that the running calibration is the
  // only reason left for the refusal.
  ASSERT_EQ(m_Driver.Execute(m_VD, channel, 5209, &any, nullptr, 0, &r.e), 0);
  const size_t before = m_Sim.Requests().size();
  r.Reset();
  EXPECT_EQ(m_Driver.Execute(m_VD, channel, 5206, nullptr, nullptr, 0, &r.e), -1);
  // kCodes has no row for grade 5200 with code 20, so the record is compared field by field.
  EXPECT_EQ(r.e.Grade, 5200);
  EXPECT_EQ(r.e.Code, 20);  // CALIB_ACTIVE
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'calibrate'"}));
  EXPECT_EQ(m_Sim.Requests().size(), before);
  // The refusal leaves the state the module reported.
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, channel, 10, 610, 0, &r.e), 0);
  int16_t calibration = -1;
  ASSERT_EQ(m_Driver.Read(m_VD, channel, 10, &calibration, 0, &r.e), 0);
  EXPECT_EQ(calibration, 3);
}

TEST_F(MorvikChannelTest, CalibrationSetsTheStateOfTheSocketsChannels) {
  Ready({{7, 1}}, {{"probe", {"DSO1"}}});
  Record r;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Create("a", "probe", kVoltage, r, &a), 0);
  ASSERT_EQ(Create("b", "probe", kVoltage, r, &b), 0);
  uint8_t any = 0;
  ASSERT_EQ(m_Driver.Execute(m_VD, a, 5209, &any, nullptr, 0, &r.e), 0);
  // Set only after both channels have taken their state at creation, so the 2 read below can only
  // come from the calibration.
  m_Sim.SetReply(5, 52, {1, 1, 1, 2, 0});
  ASSERT_EQ(m_Driver.Execute(m_VD, a, 5206, nullptr, nullptr, 0, &r.e), 0);
  const auto sent = m_Sim.Requests().back();
  EXPECT_EQ((Exchange{sent.task, sent.msg}), (Exchange{5, 52}));
  ASSERT_EQ(sent.words.size(), 12u);
  // This word tells a start (1) from the query sent at creation (0).
  EXPECT_EQ(sent.words[9], 1);
  // Only a was calibrated; b has the new state because it shares the socket. The handle in the id
  // keeps the two objects' ids apart.
  for (uint32_t channel : {a, b}) {
    ASSERT_EQ(m_Driver.CreateCommObject(m_VD, channel, 10, 600 + channel, 0, &r.e), 0);
    int16_t calibration = -1;
    ASSERT_EQ(m_Driver.Read(m_VD, channel, 10, &calibration, 0, &r.e), 0);
    EXPECT_EQ(calibration, 2);
  }
}

TEST_F(MorvikChannelTest, AnAutomaticRangeReachesTheOtherChannelsOfTheSocket) {
  Ready({{7, 1}}, {{"probe", {"DSO1"}}});
  Record r;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Create("a", "probe", kVoltage, r, &a), 0);
  ASSERT_EQ(Create("b", "probe", kVoltage, r, &b), 0);
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, a, 8, 801, 0, &r.e), 0);
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, b, 8, 802, 0, &r.e), 0);
  ASSERT_EQ(Transition(12), 0);  // CHECK
  ASSERT_EQ(Transition(14), 0);  // WORKING
  for (uint32_t channel : {a, b}) {
    CallbackSwitch on{8, 1};
    ASSERT_EQ(m_Driver.Execute(m_VD, channel, 9001, &on, nullptr, 0, &r.e), 0);
  }
  // The first field, manual, is 0 and so asks for an automatic range, here from -3.0 to 4.0.
  RangeAndResolution request{0, -3.0, 4.0, 0, 0.0};
  ASSERT_EQ(m_Driver.Execute(m_VD, a, 5201, &request, nullptr, 0, &r.e), 0);
  // Waiting for b's report first matters for the last check: it shows that the range has been
  // passed on by the time a's list is found empty.
  ASSERT_TRUE(Calls::Get().WaitFor(802, 1));
  RangeAndResolution value{};
  ASSERT_EQ(m_Driver.Read(m_VD, b, 8, &value, 0, &r.e), 0);
  EXPECT_EQ(double(value.maximum), 4.0);
  EXPECT_EQ(double(value.minimum), -3.0);
  // The channel that was given the range gets no report of its own change, although its reports
  // are switched on too.
  EXPECT_TRUE(Calls::Get().Of(801).empty());
}

}  // namespace
