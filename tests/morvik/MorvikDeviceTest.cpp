// The device function object of the Morvik driver (class 5100) and the
// callback control it inherits, through the loaded driver library against
// the simulated module: creation and dispatch refusals, the device state and
// the socket names, init and deinit with their logical connectors, the
// device operations, the switches of reports and accepts, and the device
// state reported when the link drops and comes back.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "MorvikDriverFixture.h"

namespace {

using namespace morvikdriver;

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
struct ConnectedSocket {
  char socket[33];
  int16_t x;
  int16_t y;
};
struct LogicalConnector {
  char name[33];
  Seq<ConnectedSocket> sockets;
};
struct ConnectorDefinition {
  char logicalName[33];
  Seq<Name33> socketNames;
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

// The record a code leaves: the driver's answer and qualifier, grade and
// code of the coordinator's tables.
struct Described {
  int16_t result;
  int16_t ret, qual, grade, code;
};
const Described kCodes[] = {
    {-32761, -13, 0, 0, 0},     // CALL_NOTAVA
    {-32760, -15, 0, 0, 0},     // CALL_NOTEXE
    {-32745, -1, 2, 2, 2},      // EXE_DE_FUNCID_UNDEF
    {-32728, -1, 2, 7, 3},      // EXE_AE_NO_FUNCMEM
    {-32727, -1, 2, 7, 4},      // EXE_AE_NO_OPID
    {-32726, -1, 2, 7, 5},      // EXE_AE_RO_OBJ
    {-32716, -1, 4, 5000, 0},   // STATE
    {-32714, -1, 4, 5100, 1},   // SOCKET_NAME
    {-32713, -1, 4, 5100, 2},   // SOCKET_REF
    {-32712, -1, 4, 5100, 3},   // LOGICAL_EXIST
    {-32515, -1, 4, 5100, 4002},  // WRONG_FIRMWARE_VERSION
    {-32488, -1, 4, 9000, 1},   // CS_ECB_NOREF
    {-32485, -1, 4, 9000, 4},   // CS_ECB_NOINF
    {-32483, -1, 4, 9000, 6},   // CS_ECB_NOTSUP
};

// What the call answered and recorded, against what the code leaves.
::testing::AssertionResult Answered(int16_t returned, const Record& r, int16_t code) {
  if (code == 0) {
    if (returned == 0 && r.e.Code == 0 && r.e.pText == nullptr) return ::testing::AssertionSuccess();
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

// The coordinator's callbacks: information reports of eDeviceState (its
// 16-bit value) by global object id.
class Calls {
 public:
  static Calls& Get() {
    static Calls calls;
    return calls;
  }
  static int16_t Complete(uint32_t, EXE_ERROR*) { return 0; }
  static int16_t Accept(uint32_t, void*) { return 0; }
  static int16_t Report(uint32_t globObjId, void* data) {
    Calls& c = Get();
    std::lock_guard<std::mutex> guard(c.m_Lock);
    int16_t value = -1;
    if (data != nullptr) std::memcpy(&value, data, sizeof(value));
    c.m_Reports.emplace_back(globObjId, value);
    c.m_Changed.notify_all();
    return 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Reports.clear();
  }
  std::vector<int16_t> Of(uint32_t globObjId) {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<int16_t> values;
    for (const auto& report : m_Reports) {
      if (report.first == globObjId) values.push_back(report.second);
    }
    return values;
  }
  bool WaitFor(uint32_t globObjId, size_t count) {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, std::chrono::seconds(20), [&] {
      size_t n = 0;
      for (const auto& report : m_Reports) n += report.first == globObjId ? 1 : 0;
      return n >= count;
    });
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::pair<uint32_t, int16_t>> m_Reports;
};

constexpr uint32_t kStateId = 501;
constexpr uint32_t kSocketNamesId = 502;
constexpr uint32_t kConnectorsId = 503;

class MorvikDeviceTest : public MorvikDriverTest {
 protected:
  void TearDown() override {
    for (auto& definition : m_Definitions) std::free(definition.socketNames.elements);
    MorvikDriverTest::TearDown();
  }

  // A loaded driver with the given callbacks, the control VD with its
  // transitions, and one xm VD in PREPARATION.
  void Open(bool withReports = true) {
    Calls::Get().Clear();
    ASSERT_TRUE(m_Driver.Load(MORVIK_DRIVER)) << m_Driver.Error();
    ASSERT_EQ(m_Driver.AttachFn(&Calls::Complete, &Calls::Accept, withReports ? &Calls::Report : nullptr), 0);
    Record r;
    ASSERT_EQ(m_Driver.Initiate(0, &m_ControlVD, nullptr, 0, &r.e), 0);
    ASSERT_EQ(m_Driver.CreateFuncObject(m_ControlVD, 2, nullptr, &m_Transitions, 0, &r.e), 0);
    ASSERT_EQ(Initiate(r, &m_VD), 0);
    ASSERT_EQ(Transition(11), 0);  // PREPARATION
  }
  int16_t Transition(uint32_t operation) {
    Record r;
    uint32_t target = m_VD;
    return m_Driver.Execute(m_ControlVD, m_Transitions, operation, &target, nullptr, 0, &r.e);
  }
  // The device object with its three attributes.
  void MakeDevice() {
    Record r;
    ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &m_Device, 0, &r.e), 0);
    for (uint32_t member : {1u, 2u, 3u}) {
      ASSERT_EQ(m_Driver.CreateCommObject(m_VD, m_Device, member, 500 + member, 0, &r.e), 0) << member;
    }
  }
  int16_t DeviceState() {
    Record r;
    int16_t state = -1;
    EXPECT_EQ(m_Driver.Read(m_VD, m_Device, 1, &state, 0, &r.e), 0);
    return state;
  }
  int16_t Execute(uint32_t operation, void* input, void* output, Record& r) {
    return m_Driver.Execute(m_VD, m_Device, operation, input, output, 0, &r.e);
  }
  // init with the definitions {logical name, socket names}.
  int16_t Init(const std::vector<std::pair<std::string, std::vector<std::string>>>& list, Record& r) {
    std::vector<ConnectorDefinition> definitions(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      ConnectorDefinition& d = definitions[i];
      std::memset(&d, 0, sizeof(d));
      std::memcpy(d.logicalName, list[i].first.data(), std::min<size_t>(list[i].first.size(), sizeof(d.logicalName)));
      const auto& sockets = list[i].second;
      d.socketNames.allocated = d.socketNames.current = static_cast<uint32_t>(sockets.size());
      d.socketNames.elements = static_cast<Name33*>(std::calloc(sockets.size() + 1, sizeof(Name33)));
      for (size_t s = 0; s < sockets.size(); ++s) std::strncpy(d.socketNames.elements[s].text, sockets[s].c_str(), 32);
      m_Definitions.push_back(d);
    }
    Seq<ConnectorDefinition> input{static_cast<uint32_t>(definitions.size()),
                                   static_cast<uint32_t>(definitions.size()), definitions.data()};
    return Execute(5101, &input, nullptr, r);
  }
  // The stored connectors as {name, socket, x, y}; the read's answer in
  // result.
  std::vector<std::tuple<std::string, std::string, int16_t, int16_t>> Connectors(Record& r, int16_t& result) {
    Seq<LogicalConnector> out{};
    result = m_Driver.Read(m_VD, m_Device, 3, &out, 0, &r.e);
    std::vector<std::tuple<std::string, std::string, int16_t, int16_t>> list;
    for (uint32_t i = 0; i < out.current; ++i) {
      const LogicalConnector& c = out.elements[i];
      EXPECT_EQ(+c.sockets.current, 1u);
      if (c.sockets.current >= 1)
        list.emplace_back(c.name, c.sockets.elements[0].socket, int16_t{c.sockets.elements[0].x},
                          int16_t{c.sockets.elements[0].y});
      os_free(c.sockets.elements);
    }
    if (out.elements != nullptr) os_free(out.elements);
    return list;
  }

  uint32_t m_Transitions = 0;
  uint32_t m_VD = 0;
  uint32_t m_Device = 0;
  std::vector<ConnectorDefinition> m_Definitions;
};

TEST_F(MorvikDeviceTest, CreationAndDispatchRefusals) {
  Open();
  Record r;
  uint32_t object = 0;
  uint8_t param = 1;
  EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(m_VD, 5100, &param, &object, 0, &r.e), r, -32760));
  r.Reset();
  ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &m_Device, 0, &r.e), 0);
  r.Reset();
  EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &object, 0, &r.e), r, -32761));
  for (uint32_t classId : {9000u, 9100u}) {
    r.Reset();
    EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(m_VD, classId, nullptr, &object, 0, &r.e), r, -32745)) << classId;
  }
  for (uint32_t operation : {5100u, 5108u}) {
    r.Reset();
    EXPECT_TRUE(Answered(Execute(operation, nullptr, nullptr, r), r, -32727)) << operation;
  }
  r.Reset();
  int16_t value = 0;
  EXPECT_TRUE(Answered(m_Driver.Read(m_VD, m_Device, 4, &value, 0, &r.e), r, -32728));
  r.Reset();
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, m_Device, 1, kStateId, 0, &r.e), 0);
  EXPECT_TRUE(Answered(m_Driver.Write(m_VD, m_Device, 1, &value, 0, &r.e), r, -32726));
  r.Reset();
  EXPECT_TRUE(Answered(m_Driver.Read(m_VD, m_Device, 1, nullptr, 0, &r.e), r, -32760));
}

TEST_F(MorvikDeviceTest, AFreshDeviceIsInBasicStateWithTheEightSocketsAndNoConnectors) {
  Open();
  MakeDevice();
  EXPECT_EQ(DeviceState(), 0);
  Record r;
  Seq<Name33> names{};
  ASSERT_EQ(m_Driver.Read(m_VD, m_Device, 2, &names, 0, &r.e), 0);
  std::vector<std::string> list;
  for (uint32_t i = 0; i < names.current; ++i) list.emplace_back(names.elements[i].text);
  os_free(names.elements);
  EXPECT_EQ(list, (std::vector<std::string>{"URDI", "DSO1", "DSO2", "KV", "SZ", "T/D-1", "T/D-2", "TZ"}));
  int16_t result = 0;
  EXPECT_TRUE(Connectors(r, result).empty());
  EXPECT_TRUE(Answered(result, r, -32716));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'Device::seqLogicalConnectors::Read'", "'eBasicState'"}));
}

TEST_F(MorvikDeviceTest, InitDefinesTheLogicalConnectors) {
  using Definitions = std::vector<std::pair<std::string, std::vector<std::string>>>;
  using Stored = std::vector<std::tuple<std::string, std::string, int16_t, int16_t>>;
  const std::string unterminated(33, 'n');
  struct Case {
    const char* what;
    Definitions input;
    int16_t result;
    std::vector<std::string> texts;
    int16_t state;   // afterwards
    Stored stored;   // read after a successful init (state 1), else unread
  };
  const std::vector<Case> cases = {
      {"one", {{"probe", {"URDI"}}}, 0, {}, 1, {{"probe", "URDI", 271, 338}}},
      {"none", {}, 0, {}, 1, {}},
      {"two sockets", {{"probe", {"URDI", "KV"}}}, -32713, {"probe"}, 0, {}},
      {"no socket", {{"probe", {}}}, -32713, {"probe"}, 0, {}},
      {"unknown socket", {{"probe", {"URDI"}}, {"other", {"XX"}}}, -32714, {"'XX'"}, 0, {}},
      {"name twice", {{"probe", {"URDI"}}, {"probe", {"KV"}}}, -32712, {"probe"}, 0, {}},
      {"case differs", {{"probe", {"URDI"}}, {"Probe", {"KV"}}}, 0, {}, 1, {}},
      {"unterminated name", {{unterminated, {"URDI"}}}, 0, {}, 1, {{std::string(32, 'n'), "URDI", 271, 338}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    MakeDevice();
    Record r;
    EXPECT_TRUE(Answered(Init(c.input, r), r, c.result));
    EXPECT_EQ(r.Texts(), c.texts);
    EXPECT_EQ(DeviceState(), c.state);
    if (c.state == 1 && std::string(c.what) != "case differs") {
      Record read;
      int16_t result = -1;
      EXPECT_EQ(Connectors(read, result), c.stored);
      EXPECT_EQ(result, 0);
    }
    Unload();
  }
}

TEST_F(MorvikDeviceTest, InitAndDeinitFollowTheDeviceState) {
  Open();
  MakeDevice();
  Record r;
  EXPECT_TRUE(Answered(Execute(5102, nullptr, nullptr, r), r, -32716));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'Device::deinit'", "'eBasicState'"}));
  r.Reset();
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  r.Reset();
  EXPECT_TRUE(Answered(Init({{"other", {"KV"}}}, r), r, -32716));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'Device::init'", "'eReadyForMeasurement'"}));
  // The first init's connector stays.
  Record read;
  int16_t result = -1;
  EXPECT_EQ(Connectors(read, result).size(), 1u);
  r.Reset();
  ASSERT_EQ(Execute(5102, nullptr, nullptr, r), 0);
  EXPECT_EQ(DeviceState(), 0);
  read.Reset();
  EXPECT_TRUE(Connectors(read, result).empty());
  EXPECT_EQ(result, -1);
}

TEST_F(MorvikDeviceTest, DeinitOnALostLinkLeavesBasicStateForTheReturn) {
  Open();
  MakeDevice();
  Record r;
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  // The reopened link's first request waits until the test lets it go, so
  // the device stays cut off meanwhile.
  m_Sim.AddFault({CMorvikSimulator::Fault::kLate, {}, 0, {}, 0, 0});
  m_Sim.DropLink();
  ASSERT_TRUE(WaitUntil([&] { return DeviceState() == 2; }));
  r.Reset();
  EXPECT_EQ(Execute(5102, nullptr, nullptr, r), 0);
  EXPECT_EQ(DeviceState(), 2);
  m_Sim.ReleaseLate();
  EXPECT_TRUE(WaitUntil([&] { return DeviceState() == 0; }));
}

TEST_F(MorvikDeviceTest, SocketQueriesAndTheWatchdog) {
  Open();
  MakeDevice();
  Record r;
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  struct Case {
    const char* what;
    uint32_t operation;
    std::string input;  // "" for none
    bool output;
    int16_t result;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"properties", 5105, "DSO1", true, 0, {}},
      {"properties, other case", 5105, "dso1", true, -32714, {"dso1"}},
      {"properties without output", 5105, "DSO1", false, -32760, {}},
      {"watchdog without input", 5103, "", false, -32760, {}},
      {"watchdog", 5103, "x", false, 0, {}},
      {"watchdog stop", 5104, "", false, -32761, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.Reset();
    std::vector<char> input(c.input.begin(), c.input.end());
    input.push_back('\0');
    Seq<uint8_t> output{7, 7, nullptr};
    EXPECT_TRUE(Answered(Execute(c.operation, c.input.empty() ? nullptr : input.data(), c.output ? &output : nullptr, r),
                         r, c.result));
    EXPECT_EQ(r.Texts(), c.texts);
    if (c.output && c.result == 0) {
      EXPECT_EQ(+output.current, 0u);
    }
  }
  // URDI measures no temperature: a plain "no", not a failure.
  for (int16_t quantity : {0, 2}) {
    r.Reset();
    ConnectorQuery query{};
    std::strcpy(query.logicalConnector, "probe");
    query.quantity = quantity;
    uint8_t can = 7;
    EXPECT_TRUE(Answered(Execute(5106, &query, &can, r), r, 0));
    EXPECT_EQ(can, quantity == 0 ? 1 : 0);
  }
}

TEST_F(MorvikDeviceTest, SelfTestAsksTheModuleFromFirmware1Point12On) {
  Open();
  MakeDevice();
  Record r;
  const size_t before = Exchanges().size();
  ASSERT_EQ(Execute(5107, nullptr, nullptr, r), 0);
  ASSERT_EQ(Exchanges().size(), before + 1);
  EXPECT_EQ(Exchanges().back(), (Exchange{8, 77}));
  // A warning of the module completes the test with an untouched record.
  m_Sim.SetServerError(8, 77, 0x1022);
  r.Reset();
  EXPECT_TRUE(Answered(Execute(5107, nullptr, nullptr, r), r, 0));
  EXPECT_EQ(Exchanges().size(), before + 2);
}

TEST_F(MorvikDeviceTest, SelfTestRefusesFirmwareBefore1Point12) {
  // Away from the factory endpoint the version is read but not checked.
  m_Default.reset();
  m_Sim.SetVersion(0x0111);
  Open();
  MakeDevice();
  Record r;
  const size_t before = Exchanges().size();
  EXPECT_TRUE(Answered(Execute(5107, nullptr, nullptr, r), r, -32515));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"1.11", "1.12"}));
  EXPECT_EQ(Exchanges().size(), before);
}

TEST_F(MorvikDeviceTest, SwitchesOfReportsAndAccepts) {
  Open();
  Record r;
  ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &m_Device, 0, &r.e), 0);
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, m_Device, 1, kStateId, 0, &r.e), 0);
  struct Case {
    const char* what;
    uint32_t operation;
    CallbackSwitch input;
    int16_t result;
  };
  const std::vector<Case> cases = {
      // eDeviceState takes it, the sequences refuse: one is enough.
      {"reports of all", 9001, {0, 1}, 0},
      {"accepts of all", 9002, {0, 1}, -32483},
      {"reports of a member never created", 9001, {3, 1}, -32488},
      {"reports of no member", 9001, {4, 1}, -32488},
      {"reports of the state", 9001, {1, 0}, 0},
      {"accepts of the state", 9002, {1, 1}, -32483},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.Reset();
    CallbackSwitch input = c.input;
    EXPECT_TRUE(Answered(Execute(c.operation, &input, nullptr, r), r, c.result));
  }
  r.Reset();
  CallbackSwitch input{0, 1};
  uint8_t output = 0;
  EXPECT_TRUE(Answered(Execute(9001, &input, &output, r), r, -32760));
  r.Reset();
  EXPECT_TRUE(Answered(Execute(9001, nullptr, nullptr, r), r, -32760));
}

TEST_F(MorvikDeviceTest, WithoutAReportCallbackReportsCannotBeSwitched) {
  Open(false);
  MakeDevice();
  for (uint32_t member : {0u, 1u, 3u}) {
    Record r;
    CallbackSwitch input{member, 1};
    EXPECT_TRUE(Answered(Execute(9001, &input, nullptr, r), r, -32485)) << member;
  }
}

TEST_F(MorvikDeviceTest, ADroppedLinkReportsCommErrorAndTheReturnTheInitState) {
  Open();
  MakeDevice();
  Record r;
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  ASSERT_EQ(Transition(12), 0);  // CHECK
  ASSERT_EQ(Transition(14), 0);  // WORKING
  r.Reset();
  CallbackSwitch on{1, 1};
  ASSERT_EQ(Execute(9001, &on, nullptr, r), 0);
  // init's change counts as delivered.
  EXPECT_TRUE(Calls::Get().Of(kStateId).empty());
  m_Sim.AddFault({CMorvikSimulator::Fault::kLate, {}, 0, {}, 0, 0});
  m_Sim.DropLink();
  ASSERT_TRUE(Calls::Get().WaitFor(kStateId, 1));
  EXPECT_EQ(Calls::Get().Of(kStateId), (std::vector<int16_t>{2}));
  m_Sim.ReleaseLate();
  ASSERT_TRUE(Calls::Get().WaitFor(kStateId, 2));
  EXPECT_EQ(Calls::Get().Of(kStateId), (std::vector<int16_t>{2, 1}));
}

}  // namespace
