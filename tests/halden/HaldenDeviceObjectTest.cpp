// The Halden device object (class 5100) through the loaded driver library,
// in simulation and on the simulated USB device: creation refusals, the
// sockets and the logical connectors of init and deinit, the socket and
// connector queries, the watchdog over an unplugged device, and the self
// test.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "DriverHarness.h"
#include "EnvVarScope.h"
#include "HaldenCables.h"
#include "HaldenOrderSim.h"
#include "HaldenScript.h"
#include "HaldenUsbSim.h"
#include "PaTestControl.h"
#include "PaUsbBackend.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"
#include "zeb_def.h"

namespace {

#pragma pack(push, 1)
template <class T>
struct Seq {
  uint32_t allocated;
  uint32_t current;
  T* elements;
};
struct Name33 {
  char text[33];
};
struct Socket {
  char socket[33];
  int16_t x;
  int16_t y;
};
struct LogicalConnector {
  char name[33];
  Seq<Socket> sockets;
};
struct ConnectorQuery {
  char logicalConnector[33];
  int16_t quantity;
};
struct CallbackSwitch {
  uint32_t memberId;
  uint8_t on;
};
#pragma pack(pop)
static_assert(sizeof(LogicalConnector) == 49);

struct Record {
  EXE_ERROR e{};
  ~Record() { Reset(); }
  void Reset() {
    if (e.pText) os_free(e.pText);
    e = EXE_ERROR{};
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> list;
    for (const char* p = e.pText; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) list.emplace_back(p);
    return list;
  }
};

// What a code leaves: the entry point's answer and the record's qualifier,
// grade and code.
struct Described {
  int16_t result;
  int16_t ret, qual, grade, code;
};
const Described kCodes[] = {
    {-32761, -13, 0, 0, 0},       // CALL_NOTAVA
    {-32760, -15, 0, 0, 0},       // CALL_NOTEXE
    {-32728, -1, 2, 7, 3},        // EXE_AE_NO_FUNCMEM
    {-32727, -1, 2, 7, 4},        // EXE_AE_NO_OPID
    {-32716, -1, 4, 5000, 0},     // STATE
    {-32714, -1, 4, 5100, 1},     // SOCKET_NAME
    {-32713, -1, 4, 5100, 2},     // SOCKET_REF
    {-32711, -1, 4, 5100, 4},     // LOGICAL_NAME
    {-32544, -1, 4, 5100, 266},   // SELFTEST
    {-32542, -1, 4, 5200, 1},     // NOCABLE
    {-32541, -1, 4, 5200, 2},     // CHANNEL_EXIST
    {-32540, -1, 4, 5200, 3},     // PHYS_UNIT
    {-32538, -1, 4, 5200, 5},     // CHAN_COUNT
};

::testing::AssertionResult Answered(int16_t returned, const Record& r, int16_t code) {
  if (code == 0) {
    if (returned == 0 && r.e.Code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "returned " << returned << ", code " << r.e.Code;
  }
  for (const Described& d : kCodes) {
    if (d.result != code) continue;
    if (returned == d.ret && r.e.Qual == d.qual && r.e.Grade == d.grade && r.e.Code == d.code)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "returned " << returned << " (" << r.e.Qual << ", " << r.e.Grade << ", "
                                         << r.e.Code << "), expected " << code;
  }
  return ::testing::AssertionFailure() << "no description of " << code;
}

// The coordinator's information reports of 16-bit values by global object id.
class Reports {
 public:
  static Reports& Get() {
    static Reports reports;
    return reports;
  }
  static int16_t Complete(uint32_t, EXE_ERROR*) { return 0; }
  static int16_t Accept(uint32_t, void*) { return 0; }
  static int16_t Report(uint32_t globObjId, void* data) {
    Reports& c = Get();
    int16_t value = -1;
    if (data != nullptr) std::memcpy(&value, data, sizeof(value));
    {
      std::lock_guard<std::mutex> guard(c.m_Lock);
      c.m_List.emplace_back(globObjId, value);
    }
    c.m_Changed.notify_all();
    return 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_List.clear();
  }
  std::vector<int16_t> Of(uint32_t globObjId) {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<int16_t> values;
    for (const auto& [id, value] : m_List) {
      if (id == globObjId) values.push_back(value);
    }
    return values;
  }
  bool WaitFor(uint32_t globObjId, size_t count) {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, std::chrono::seconds(60), [&] {
      size_t n = 0;
      for (const auto& entry : m_List) n += entry.first == globObjId ? 1 : 0;
      return n >= count;
    });
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::pair<uint32_t, int16_t>> m_List;
};

// Polls the condition until it holds; false when 60 s passed first.
template <class Condition>
bool WaitUntil(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

constexpr uint32_t kStateId = 701;
constexpr uint8_t kSimulation = 0xFF;
constexpr uint8_t kUsb = 0;

class HaldenDeviceObjectTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    Reports::Get().Clear();
    ASSERT_EQ(pa_testLiveHandles(&m_Before), 0);
    ASSERT_EQ(pa_testSetUsbBackend(&m_Bus.Backend()), 0);
    m_Script.SetFallback(m_Orders.Model());
    m_Halden.SetOrderModel(m_Script.Model());
    ASSERT_TRUE(m_Driver.Load(HALDEN_DRIVER)) << m_Driver.Error();
    ASSERT_EQ(m_Driver.AttachFn(&Reports::Complete, &Reports::Accept, &Reports::Report), 0);
    Record r;
    ASSERT_EQ(m_Driver.Initiate(0, &m_Control, nullptr, 0, &r.e), 0);
    ASSERT_EQ(m_Driver.CreateFuncObject(m_Control, 2, nullptr, &m_Transitions, 0, &r.e), 0);
    m_VD = OpenVD(GetParam());
    ASSERT_EQ(Transition(m_VD, 11), 0);  // PREPARATION
    ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &m_Device, 0, &r.e), 0);
    for (uint32_t member : {1u, 2u, 3u}) {
      ASSERT_EQ(m_Driver.CreateCommObject(m_VD, m_Device, member, 700 + member, 0, &r.e), 0) << member;
    }
  }
  void TearDown() override {
    for (uint32_t vd : m_VDs) EXPECT_EQ(m_Driver.Abort(vd), 0);
    EXPECT_EQ(m_Driver.Abort(m_Control), 0);
    // A timer tick started just before its timer went may still be on its
    // way into the driver: the library goes once no tick runs.
    EXPECT_TRUE(WaitUntil([] { return pa_testRunningCallbacks() == 0; }));
    m_Driver.Unload();
    EXPECT_EQ(pa_testSetUsbBackend(nullptr), 0);
    EXPECT_EQ(m_Bus.OpenHandles(), 0);
    PA_TEST_LIVE_HANDLES after{};
    ASSERT_EQ(pa_testLiveHandles(&after), 0);
    EXPECT_EQ(after.timers, m_Before.timers);
    EXPECT_EQ(after.mutexes, m_Before.mutexes);
    EXPECT_EQ(after.interfaces, m_Before.interfaces);
    EXPECT_EQ(after.connections, m_Before.connections);
  }
  uint32_t OpenVD(uint8_t mode) {
    uint32_t vd = 0;
    Record r;
    uint8_t init[4] = {mode, 0, 0, 0};
    EXPECT_EQ(m_Driver.Initiate(5000, &vd, init, 0, &r.e), 0);
    m_VDs.push_back(vd);
    return vd;
  }
  int16_t Transition(uint32_t vd, uint32_t operation) {
    Record r;
    return m_Driver.Execute(m_Control, m_Transitions, operation, &vd, nullptr, 0, &r.e);
  }
  int16_t Execute(uint32_t operation, void* input, void* output, Record& r) {
    return m_Driver.Execute(m_VD, m_Device, operation, input, output, 0, &r.e);
  }
  int16_t DeviceState() {
    Record r;
    int16_t state = -1;
    EXPECT_EQ(m_Driver.Read(m_VD, m_Device, 1, &state, 0, &r.e), 0);
    return state;
  }
  // init with {logical name, socket names}.
  int16_t Init(const std::vector<std::pair<std::string, std::vector<std::string>>>& list, Record& r) {
    std::vector<LogicalConnector> connectors(list.size());
    std::vector<std::vector<Socket>> sockets(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      LogicalConnector& c = connectors[i];
      std::memset(&c, 0, sizeof(c));
      std::strncpy(c.name, list[i].first.c_str(), 32);
      for (const std::string& name : list[i].second) {
        Socket s{};
        std::strncpy(s.socket, name.c_str(), 32);
        sockets[i].push_back(s);
      }
      c.sockets = {static_cast<uint32_t>(sockets[i].size()), static_cast<uint32_t>(sockets[i].size()),
                   sockets[i].data()};
    }
    Seq<LogicalConnector> input{static_cast<uint32_t>(connectors.size()), static_cast<uint32_t>(connectors.size()),
                                connectors.data()};
    return Execute(5101, &input, nullptr, r);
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
  // Waits until the driver's log holds the text `times` times.
  bool WaitUntilLogged(const std::string& text, size_t times) {
    return WaitUntil([&] {
      const std::string log = gditest::ReadFile(m_LogDir.File("DD_Halden_RO11.log"));
      size_t n = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
      return n >= times;
    });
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

  gditest::CTempDir m_LogDir{"gdi_halden_device_"};
  gditest::CEnvVarScope m_LogSetting{"GDI_LOG_DIR", m_LogDir.Path().c_str()};
  haldensim::CHaldenUsbSim m_Bus;
  haldensim::CHaldenSimDevice& m_Halden = m_Bus.AddDevice("sim:halden-1");
  haldensim::CHaldenOrderSim m_Orders;
  haldensim::CHaldenScript m_Script;
  PA_TEST_LIVE_HANDLES m_Before{};
  CDriverHarness m_Driver;
  uint32_t m_Control = 0;
  uint32_t m_Transitions = 0;
  uint32_t m_VD = 0;
  uint32_t m_Device = 0;
  std::vector<uint32_t> m_VDs;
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

TEST_P(HaldenDeviceOnUsbTest, TheWatchdogShowsALostDeviceAsCommError) {
  Record r;
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  r.Reset();
  CallbackSwitch on{1, 1};
  ASSERT_EQ(Execute(9001, &on, nullptr, r), 0);
  // The state init set, which no report could carry before, goes out
  // once the device works.
  ASSERT_EQ(Transition(m_VD, 12), 0);  // CHECK
  ASSERT_EQ(Transition(m_VD, 14), 0);  // WORKING
  ASSERT_TRUE(Reports::Get().WaitFor(kStateId, 1));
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

INSTANTIATE_TEST_SUITE_P(Usb, HaldenDeviceOnUsbTest, ::testing::Values(kUsb));

// Channels (class 5200) made through the driver library on the simulated
// USB device, with the cables each case plugs.
class HaldenChannelCreationTest : public HaldenDeviceObjectTest {
 protected:
  int16_t CreateChannel(const char* name, const char* connector, int16_t quantity, uint32_t* handle, Record& r) {
#pragma pack(push, 1)
    struct {
      char name[33];
      char connector[33];
      int16_t quantity;
    } param{};
#pragma pack(pop)
    static_assert(sizeof(param) == 68);
    std::strncpy(param.name, name, 32);
    std::strncpy(param.connector, connector, 32);
    param.quantity = quantity;
    return m_Driver.CreateFuncObject(m_VD, 5200, &param, handle, 0, &r.e);
  }
};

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
