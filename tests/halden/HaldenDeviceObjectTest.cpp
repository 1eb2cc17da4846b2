// The Halden device object (class 5100) through the loaded driver library,
// in simulation and on the simulated USB device: creation refusals, the
// sockets and the logical connectors of init and deinit, the socket and
// connector queries, the watchdog over an unplugged device, and the self
// test.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "HaldenCables.h"
#include "HaldenDriverFixture.h"
#include "zeb_def.h"

namespace {

using namespace haldentest;

using Name33 = tXmName33;
using ConnectorQuery = tConnectorQuery;

constexpr uint32_t kStateId = kDeviceIds + 1;

class HaldenDeviceObjectTest : public ::testing::TestWithParam<uint8_t>, protected CHaldenDriverFixture {
 protected:
  void SetUp() override { Open(GetParam()); }
  void TearDown() override { Close(); }
  int16_t DeviceState() {
    Record r;
    int16_t state = -1;
    EXPECT_EQ(m_Driver.Read(m_VD, m_Device, 1, &state, 0, &r.e), 0);
    return state;
  }
  // The stored connectors as {name, socket, x, y}.
  std::vector<std::tuple<std::string, std::string, int16_t, int16_t>> Connectors(Record& r, int16_t& result) {
    Seq<LogicalConnector> out{};
    result = m_Driver.Read(m_VD, m_Device, 3, &out, 0, &r.e);
    std::vector<std::tuple<std::string, std::string, int16_t, int16_t>> list;
    for (uint32_t i = 0; i < out.current; ++i) {
      const LogicalConnector& c = out.elements[i];
      EXPECT_EQ(uint32_t{c.sockets.current}, 1u);
      if (c.sockets.current >= 1) {
        list.emplace_back(c.name, c.sockets.elements[0].socket, int16_t{c.sockets.elements[0].x},
                          int16_t{c.sockets.elements[0].y});
      }
      if (c.sockets.elements != nullptr) os_free(c.sockets.elements);
    }
    if (out.elements != nullptr) os_free(out.elements);
    return list;
  }
  // The capability of the connector for the quantity, with the call's answer.
  std::pair<int16_t, uint8_t> Capability(const char* connector, int16_t quantity) {
    ConnectorQuery query{};
    std::strncpy(query.logicalConnector, connector, 32);
    query.quantity = quantity;
    uint8_t capable = 0xAA;
    Record r;
    const int16_t result = Execute(5106, &query, &capable, r);
    EXPECT_TRUE(Answered(result, r, result == 0 ? 0 : -32711)) << connector;
    return {result, capable};
  }
};

TEST_P(HaldenDeviceObjectTest, CreationAndDispatchRefusals) {
  Record r;
  uint32_t object = 0;
  uint8_t param = 1;
  // One device object per virtual device.
  EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &object, 0, &r.e), r, -32761));
  r.Reset();
  // A second virtual device takes its own, which refuses a create parameter.
  const uint32_t other = OpenVD(kSimulation);
  ASSERT_EQ(Transition(other, 11), 0);
  EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(other, 5100, &param, &object, 0, &r.e), r, -32760));
  r.Reset();
  EXPECT_EQ(m_Driver.CreateFuncObject(other, 5100, nullptr, &object, 0, &r.e), 0);
  for (uint32_t operation : {5100u, 5108u}) {
    r.Reset();
    EXPECT_TRUE(Answered(Execute(operation, nullptr, nullptr, r), r, -32727)) << operation;
  }
  r.Reset();
  int16_t value = 0;
  EXPECT_TRUE(Answered(m_Driver.Read(m_VD, m_Device, 4, &value, 0, &r.e), r, -32728));
  r.Reset();
  EXPECT_TRUE(Answered(m_Driver.Read(m_VD, m_Device, 1, nullptr, 0, &r.e), r, -32760));
  // Operations check their input and output.
  r.Reset();
  EXPECT_TRUE(Answered(Execute(5102, &value, nullptr, r), r, -32760));
  r.Reset();
  EXPECT_TRUE(Answered(Execute(5103, nullptr, nullptr, r), r, -32760));
}

TEST_P(HaldenDeviceObjectTest, SocketNamesAndSocketQueries) {
  Record r;
  Seq<Name33> names{};
  ASSERT_EQ(m_Driver.Read(m_VD, m_Device, 2, &names, 0, &r.e), 0);
  std::vector<std::string> list;
  for (uint32_t i = 0; i < names.current; ++i) list.emplace_back(names.elements[i].text);
  if (names.elements != nullptr) os_free(names.elements);
  EXPECT_EQ(list, (std::vector<std::string>{"URDI", "DSO1", "DSO2", "KV", "SZ", "T/D", "TZ"}));

  char socket[33] = "XY";
  uint32_t properties[4] = {7, 7, 7, 7};
  EXPECT_TRUE(Answered(Execute(5105, socket, properties, r), r, -32714));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"XY"}));
  EXPECT_EQ(properties[1], 0u);
  r.Reset();
  std::strcpy(socket, "DSO2");
  EXPECT_EQ(Execute(5105, socket, properties, r), 0);

  ASSERT_EQ(Init({{"probe", {"URDI"}}, {"sensor", {"T/D"}}, {"clamp", {"SZ"}}, {"scope", {"DSO1"}}}, r), 0);
  struct Case {
    const char* connector;
    int16_t quantity;
    int16_t result;
    uint8_t capable;
  } const kCases[] = {
      {"sensor", 0, 0, 0}, {"sensor", 2, 0, 1}, {"sensor", 4, 0, 1}, {"probe", 3, 0, 1}, {"probe", 2, 0, 0},
      {"probe", 5, 0, 1},  {"clamp", 1, 0, 1},  {"clamp", 0, 0, 0},  {"scope", 0, 0, 1}, {"scope", 1, 0, 0},
      {"nothere", 0, -1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.connector) + "/" + std::to_string(c.quantity));
    const auto [result, capable] = Capability(c.connector, c.quantity);
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(capable, c.capable);
    }
  }
}

TEST_P(HaldenDeviceObjectTest, InitAndDeinitFollowTheDeviceState) {
  EXPECT_EQ(DeviceState(), 0);
  Record r;
  int16_t result = 0;
  EXPECT_TRUE(Connectors(r, result).empty());
  EXPECT_TRUE(Answered(result, r, -32716));
  ASSERT_FALSE(r.Texts().empty());
  EXPECT_EQ(r.Texts().back(), "'eBasicState'");
  r.Reset();
  EXPECT_TRUE(Answered(Execute(5102, nullptr, nullptr, r), r, -32716));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'Device::deinit'", "'eBasicState'"}));

  struct Case {
    std::vector<std::pair<std::string, std::vector<std::string>>> connectors;
    int16_t code;
    std::vector<std::string> texts;
  } const kRefused[] = {
      {{{"probe", {"URDI", "DSO1"}}}, -32713, {"probe"}},
      {{{"probe", {}}}, -32713, {"probe"}},
      {{{"probe", {"X"}}}, -32714, {"'X'"}},
  };
  for (const Case& c : kRefused) {
    r.Reset();
    EXPECT_TRUE(Answered(Init(c.connectors, r), r, c.code));
    EXPECT_EQ(r.Texts(), c.texts);
    EXPECT_EQ(DeviceState(), 0);
  }
  r.Reset();
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  EXPECT_EQ(DeviceState(), 1);
  r.Reset();
  const auto connectors = Connectors(r, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(connectors, (std::vector<std::tuple<std::string, std::string, int16_t, int16_t>>{{"probe", "URDI", 440, 373}}));
  r.Reset();
  EXPECT_TRUE(Answered(Init({{"other", {"DSO1"}}}, r), r, -32716));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'Device::init'", "'eReadyForMeasurement'"}));
  r.Reset();
  EXPECT_EQ(Execute(5102, nullptr, nullptr, r), 0);
  EXPECT_EQ(DeviceState(), 0);
  // The connectors are gone with deinit; a new init defines others.
  r.Reset();
  ASSERT_EQ(Init({{"other", {"DSO1"}}}, r), 0);
  r.Reset();
  const auto again = Connectors(r, result);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(std::get<0>(again[0]), "other");
  EXPECT_EQ(std::get<1>(again[0]), "DSO1");
}

TEST_P(HaldenDeviceObjectTest, SelfTestPassesInSimulationAndOnTheDevice) {
  Record r;
  EXPECT_EQ(Execute(5107, nullptr, nullptr, r), 0);
  r.Reset();
  EXPECT_TRUE(Answered(Execute(5107, &r, nullptr, r), r, -32760));
}

INSTANTIATE_TEST_SUITE_P(Modes, HaldenDeviceObjectTest, ::testing::Values(kSimulation, kUsb),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == kSimulation ? std::string("Simulation") : std::string("UsbDevice");
                         });

using HaldenDeviceOnUsbTest = HaldenDeviceObjectTest;

TEST_P(HaldenDeviceOnUsbTest, SelfTestErrorsOfTheDeviceNameTheirParts) {
  // r[3] DAC, r[4] ADC, r[5] FPGA.
  std::vector<uint16_t> words(18, 0);
  words[0] = 0x8000;
  words[2] = 1;
  words[3] = 3;
  m_Script.Answer(ZEB_ORD_SELFTEST, {haldensim::HaldenWords(words)});
  Record r;
  EXPECT_TRUE(Answered(Execute(5107, nullptr, nullptr, r), r, -32544));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"{ ADC:3 , DAC:1 }"}));
}

INSTANTIATE_TEST_SUITE_P(Usb, HaldenDeviceOnUsbTest, ::testing::Values(kUsb));

// Holds the adapter's timer ticks of the periods asked for as pool threads
// take them up, until they are let go: the status listener's (its timer
// runs every 500 ms) and the single information reports' (1 ms).
class CTickGate {
 public:
  static constexpr uint32_t kListener = 500;
  static constexpr uint32_t kSingleReport = 1;

  CTickGate() { pa_testSetTickHook(&Hook, this); }
  // After every tick has left the hook (the fixture's close waits for it).
  ~CTickGate() { pa_testSetTickHook(nullptr, nullptr); }
  void Hold(uint32_t period) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Closed.insert(period);
  }
  void LetGo(uint32_t period) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Closed.erase(period);
    }
    m_Changed.notify_all();
  }
  void LetAllGo() {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Closed.clear();
    }
    m_Changed.notify_all();
  }
  // Until a tick of the period waits here.
  bool WaitHeld(uint32_t period) {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, std::chrono::seconds(60), [&] { return m_Held[period] > 0; });
  }

 private:
  static void Hook(void* context, uint32_t timer, int32_t stage) {
    if (stage != PA_TEST_TICK_PICKED) return;
    auto* gate = static_cast<CTickGate*>(context);
    const uint32_t period = pa_testTimerPeriod(timer);
    std::unique_lock<std::mutex> guard(gate->m_Lock);
    if (gate->m_Closed.count(period) == 0) return;
    ++gate->m_Held[period];
    gate->m_Changed.notify_all();
    gate->m_Changed.wait(guard, [&] { return gate->m_Closed.count(period) == 0; });
    --gate->m_Held[period];
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::set<uint32_t> m_Closed;
  std::map<uint32_t, int> m_Held;
};

// The device object on the simulated USB device, the status listener's
// first tick held: the test chooses when the listener reports the
// instrument's connection (with a real instrument it usually does so before
// the application's init).
class HaldenDeviceStateTest : public ::testing::Test, protected CHaldenDriverFixture {
 protected:
  void SetUp() override {
    m_Ticks.Hold(CTickGate::kListener);
    Open(kUsb);
    ASSERT_TRUE(m_Ticks.WaitHeld(CTickGate::kListener));
  }
  void TearDown() override {
    m_Ticks.LetAllGo();
    Close();
  }
  // The listener reports the connection, and listens for the device's
  // status messages once it has.
  void ListenerReports() {
    EXPECT_EQ(Logged("_listenOnIR"), 0u) << "the listener ran before its tick was let go";
    m_Ticks.LetGo(CTickGate::kListener);
    ASSERT_TRUE(m_Halden.WaitForWaiting(0x83, 1));
    EXPECT_GT(Logged("_listenOnIR : before io_read"), 0u) << "the tick held was not the listener's";
  }
  void ReportsOn() {
    Record r;
    CallbackSwitch on{1, 1};
    ASSERT_EQ(Execute(9001, &on, nullptr, r), 0);
  }
  int16_t DeviceState() {
    Record r;
    int16_t state = -1;
    EXPECT_EQ(m_Driver.Read(m_VD, m_Device, 1, &state, 0, &r.e), 0);
    return state;
  }

  CTickGate m_Ticks;
};

// When the listener reports the connection, against the init, the start of
// work and the single report of the init state that the start of work sends.
enum class EListenerReports { BeforeInit, AfterInit, WhileTheStateReportWaits, AfterTheStateReport };

struct TStateCase {
  const char* name;
  EListenerReports when;
};

void PrintTo(const TStateCase& stateCase, std::ostream* out) {
  *out << stateCase.name;
}

class HaldenDeviceStateOrderTest : public HaldenDeviceStateTest,
                                   public ::testing::WithParamInterface<TStateCase> {};

// The init state, set while no report could carry it, reaches the
// application once, whenever the listener reported the connection: the
// start of work sends it, and the listener's report of the connection sends
// it only when it comes first, after which the start's report finds it
// sent. Then the watchdog shows a lost device.
TEST_P(HaldenDeviceStateOrderTest, TheInitStateIsReportedOnceAndTheWatchdogShowsALostDeviceAsCommError) {
  const EListenerReports when = GetParam().when;
  if (when == EListenerReports::BeforeInit) ListenerReports();
  Record r;
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  if (when == EListenerReports::AfterInit) ListenerReports();
  ReportsOn();
  if (when == EListenerReports::WhileTheStateReportWaits) m_Ticks.Hold(CTickGate::kSingleReport);
  ASSERT_EQ(Transition(m_VD, 12), 0);  // CHECK
  ASSERT_EQ(Transition(m_VD, 14), 0);  // WORKING
  if (when == EListenerReports::WhileTheStateReportWaits) {
    ASSERT_TRUE(m_Ticks.WaitHeld(CTickGate::kSingleReport));
    ListenerReports();
    ASSERT_TRUE(Reports::Get().WaitFor(kStateId, 1));
    m_Ticks.LetGo(CTickGate::kSingleReport);
    ASSERT_TRUE(WaitUntilLogged("Needless InfReport on 'Device State' rejected", 1));
  }
  ASSERT_TRUE(Reports::Get().WaitFor(kStateId, 1));
  if (when == EListenerReports::AfterTheStateReport) ListenerReports();
  EXPECT_EQ(Reports::Get().Of(kStateId), (std::vector<int16_t>{1}));
  EXPECT_EQ(DeviceState(), 1);

  // Without the watchdog the application keeps seeing the init state.
  m_Halden.Unplug();
  ASSERT_TRUE(WaitUntilLogged("-->> CVD5000_xm::setActivationStatus(eNotConnected)", 1));
  EXPECT_EQ(DeviceState(), 1);
  m_Halden.Replug();
  ASSERT_TRUE(WaitUntilLogged("-->> CVD5000_xm::setActivationStatus(eFrozen)", 1));
  EXPECT_EQ(DeviceState(), 1);
  EXPECT_EQ(Reports::Get().Of(kStateId), (std::vector<int16_t>{1}));

  uint8_t any = 0;
  r.Reset();
  ASSERT_EQ(Execute(5103, &any, nullptr, r), 0);
  m_Halden.Unplug();
  ASSERT_TRUE(Reports::Get().WaitFor(kStateId, 2));
  EXPECT_EQ(DeviceState(), 2);
  m_Halden.Replug();
  ASSERT_TRUE(Reports::Get().WaitFor(kStateId, 3));
  EXPECT_EQ(Reports::Get().Of(kStateId), (std::vector<int16_t>{1, 2, 1}));
  EXPECT_EQ(DeviceState(), 1);
  r.Reset();
  EXPECT_EQ(Execute(5104, nullptr, nullptr, r), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Usb, HaldenDeviceStateOrderTest,
    ::testing::Values(TStateCase{"ListenerBeforeInit", EListenerReports::BeforeInit},
                      TStateCase{"ListenerAfterInit", EListenerReports::AfterInit},
                      TStateCase{"ListenerWhileTheStateReportWaits",
                                 EListenerReports::WhileTheStateReportWaits},
                      TStateCase{"ListenerAfterTheStateReport", EListenerReports::AfterTheStateReport}),
    [](const ::testing::TestParamInfo<TStateCase>& info) { return std::string(info.param.name); });

// A device lost while the init state waits for its report is not shown
// without the watchdog: the listener's report of the loss carries the
// state the application sees, the init state, and the waiting report then
// finds it sent.
TEST_F(HaldenDeviceStateTest, ADeviceLostBeforeTheInitStateWentOutStaysUnseenWithoutTheWatchdog) {
  ListenerReports();
  Record r;
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  ReportsOn();
  m_Ticks.Hold(CTickGate::kSingleReport);
  ASSERT_EQ(Transition(m_VD, 12), 0);  // CHECK
  ASSERT_EQ(Transition(m_VD, 14), 0);  // WORKING
  ASSERT_TRUE(m_Ticks.WaitHeld(CTickGate::kSingleReport));
  m_Halden.Unplug();
  // The listener has passed the loss to the device object first.
  ASSERT_TRUE(WaitUntilLogged("-->> CVD5000_xm::setActivationStatus(eNotConnected)", 1));
  EXPECT_EQ(Reports::Get().Of(kStateId), (std::vector<int16_t>{1}));
  m_Ticks.LetGo(CTickGate::kSingleReport);
  ASSERT_TRUE(WaitUntilLogged("Needless InfReport on 'Device State' rejected", 1));
  EXPECT_EQ(Reports::Get().Of(kStateId), (std::vector<int16_t>{1}));
  EXPECT_EQ(DeviceState(), 1);
  m_Halden.Replug();
  ASSERT_TRUE(WaitUntilLogged("-->> CVD5000_xm::setActivationStatus(eFrozen)", 1));
}

// Channels (class 5200) made through the driver library on the simulated
// USB device, with the cables each case plugs.
using HaldenChannelCreationTest = HaldenDeviceObjectTest;

TEST_P(HaldenChannelCreationTest, ChannelsAreCheckedAgainstTheDeviceTheConnectorsAndTheCables) {
  Record r;
  uint32_t first = 0;
  EXPECT_TRUE(Answered(CreateChannel("a", "probe", 0, &first, r), r, -32716));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'CDCD_ID5000_Channel::CreateDCDFuncObject'", "'eBasicState'"}));
  r.Reset();
  ASSERT_EQ(Init({{"probe", {"URDI"}}, {"clamp", {"SZ"}}, {"sensor", {"T/D"}}}, r), 0);
  r.Reset();
  ASSERT_EQ(CreateChannel("a", "probe", 0, &first, r), 0);
  haldentest::TCables clamp;
  clamp.clamp = 2;
  haldentest::TCables liquid;
  liquid.sensor = 1;
  struct Case {
    const char* name;
    const char* connector;
    int16_t quantity;
    haldentest::TCables cables;
    int16_t code;
    std::vector<std::string> texts;
  } const kCases[] = {
      {"a", "sensor", 2, liquid, -32541, {"'a'"}},
      {"v", "clamp", 0, clamp, -32540, {}},
      {"i", "clamp", 1, {}, -32542, {}},
      {"x", "nothere", 0, {}, -32711, {}},
      {"r", "probe", 3, {}, 0, {}},
      {"p", "sensor", 4, liquid, -32540, {}},
      {"t", "sensor", 2, liquid, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m_Orders.SetCableAnswer(c.cables.Words());
    r.Reset();
    uint32_t handle = 0;
    EXPECT_TRUE(Answered(CreateChannel(c.name, c.connector, c.quantity, &handle, r), r, c.code));
    if (c.code != 0) {
      EXPECT_EQ(r.Texts(), c.texts);
      EXPECT_EQ(handle, 0u);
    }
  }
  // The first channel is untouched by the refused second one.
  r.Reset();
  for (uint32_t member : {2u, 3u}) ASSERT_EQ(m_Driver.CreateCommObject(m_VD, first, member, 800 + member, 0, &r.e), 0);
  char name[33] = {};
  ASSERT_EQ(m_Driver.Read(m_VD, first, 2, name, 0, &r.e), 0);
  EXPECT_STREQ(name, "a");
  int16_t state = -1;
  ASSERT_EQ(m_Driver.Read(m_VD, first, 3, &state, 0, &r.e), 0);
  EXPECT_EQ(state, 0);
  // A channel refers to the connectors: deinit is refused while it lives.
  r.Reset();
  EXPECT_TRUE(Answered(Execute(5102, nullptr, nullptr, r), r, -32538));
}

INSTANTIATE_TEST_SUITE_P(Usb, HaldenChannelCreationTest, ::testing::Values(kUsb));

}  // namespace
