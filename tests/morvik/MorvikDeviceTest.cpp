// The device function object of the Morvik driver (class 5100) and the
// callback control it inherits, through the loaded driver library against
// the simulated module: creation and dispatch refusals, the device state and
// the socket names, init and deinit with their logical connectors, the
// device operations, the switches of reports and accepts, and the device
// state reported when the link drops and comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MorvikDeviceFixture.h"

namespace {

using namespace morvikdriver;

// Every call starts from a reset record, so an answer left by the call before cannot satisfy the
// next check. The device made in the middle of the test is what the later refusals depend on: it
// is the reason for the second creation's refusal and the target of the operations and attribute
// calls.
TEST_F(MorvikDeviceTest, CreationAndDispatchRefusals) {
  Open();
  Record r;
  uint32_t object = 0;
  uint8_t param = 1;
  EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(m_VD, 5100, &param, &object, 0, &r.e), r, -32760));
  r.Reset();
  // Succeeds right after the refused creation, so that attempt must not count as the device. The
  // next creation, equal but for its output handle, is refused with -32761 because this one
  // exists.
  ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &m_Device, 0, &r.e), 0);
  r.Reset();
  EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &object, 0, &r.e), r, -32761));
  for (uint32_t classId : {9000u, 9100u}) {
    r.Reset();
    EXPECT_TRUE(Answered(m_Driver.CreateFuncObject(m_VD, classId, nullptr, &object, 0, &r.e), r, -32745)) << classId;
  }
  // 5108 is the number just past the highest device operation used in these tests, 5107; 5100 is
  // the class's own number and no operation.
  for (uint32_t operation : {5100u, 5108u}) {
    r.Reset();
    EXPECT_TRUE(Answered(Execute(operation, nullptr, nullptr, r), r, -32727)) << operation;
  }
  r.Reset();
  int16_t value = 0;
  EXPECT_TRUE(Answered(m_Driver.Read(m_VD, m_Device, 4, &value, 0, &r.e), r, -32728));
  r.Reset();
  // The state gets its communication object first, so that the write is refused with -32726 and
  // the read with -32760 for its missing buffer.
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
  // The sequence's buffer is the reader's to free; the names were copied into list before.
  os_free(names.elements);
  EXPECT_EQ(list, (std::vector<std::string>{"URDI", "DSO1", "DSO2", "KV", "SZ", "T/D-1", "T/D-2", "TZ"}));
  int16_t result = 0;
  // An empty list alone does not tell a refusal from a device without connectors, so the result is
  // checked too. In the basic state the read is refused, and the record's texts name the attribute
  // and the state.
  EXPECT_TRUE(Connectors(r, result).empty());
  EXPECT_TRUE(Answered(result, r, -32716));
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'Device::seqLogicalConnectors::Read'", "'eBasicState'"}));
}

// Each case runs on a freshly loaded driver with a new device, because a device that is already
// initialised refuses another init. A refused init must leave state 0, even when an earlier entry
// of its list was valid, as in "unknown socket".
TEST_F(MorvikDeviceTest, InitDefinesTheLogicalConnectors) {
  using Definitions = std::vector<std::pair<std::string, std::vector<std::string>>>;
  using Stored = std::vector<std::tuple<std::string, std::string, int16_t, int16_t>>;
  // One character more than the driver keeps: the last case reads the name back as 32 characters.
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
    // "case differs" defines two connectors but lists none in stored, so its read is skipped. It
    // is picked by its label: renaming the case means changing this line too. "none" is read, and
    // must give an empty list with result 0, unlike the refusal in the basic state.
    if (c.state == 1 && std::string(c.what) != "case differs") {
      Record read;
      int16_t result = -1;
      EXPECT_EQ(Connectors(read, result), c.stored);
      EXPECT_EQ(result, 0);
    }
    Unload();
  }
}

// Init and deinit are each refused in the state where the other is allowed, both with -32716; only
// the texts tell which operation met which state.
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
  // The raw return of a refused call is just -1; the specific code is found through the record.
  EXPECT_EQ(result, -1);
}

// A deinit without a link answers 0 but leaves state 2 in place. Its effect shows once the link is
// back: the device goes to 0, where an initialised one would return to 1.
TEST_F(MorvikDeviceTest, DeinitOnALostLinkLeavesBasicStateForTheReturn) {
  Open();
  MakeDevice();
  Record r;
  ASSERT_EQ(Init({{"probe", {"URDI"}}}, r), 0);
  // The reopened link's first request waits until the test lets it go, so
  // the device stays cut off meanwhile.
  m_Sim.AddFault({CMorvikSimulator::Fault::kLate, {}, 0, {}, 0, 0});
  // The fault has to be queued before the drop, or the link could be reopened before state 2 is
  // seen.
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
  // The connector query at the end asks by logical name, so "probe" has to be defined first; the
  // properties query takes the socket's own name, in its exact case.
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
    // Starts with a count of 7, so that the 0 expected after a success must have been written by
    // the driver.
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
    // Neither yes nor no, so an answer that was never written fails the check.
    uint8_t can = 7;
    EXPECT_TRUE(Answered(Execute(5106, &query, &can, r), r, 0));
    EXPECT_EQ(can, quantity == 0 ? 1 : 0);
  }
}

TEST_F(MorvikDeviceTest, SelfTestAsksTheModuleFromFirmware1Point12On) {
  Open();
  MakeDevice();
  Record r;
  // The initiation has already made exchanges, so the self test is measured as a difference: one
  // more per run, the run answered with a warning included.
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

// The refusal comes from the version read at initiation: no further exchange is made. At the
// factory endpoint such a version would lead to a flash instead.
TEST_F(MorvikDeviceTest, SelfTestRefusesFirmwareBefore1Point12) {
  // Away from the factory endpoint the version is read but not checked.
  m_Default.reset();
  // Has to be set before Open, whose initiation reads the version. 0x0111 appears in the texts as
  // 1.11, its high and low byte in hexadecimal.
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
  // Made by hand with the state as its only communication object, so that member 3 exists in the
  // class but was never created here.
  ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &m_Device, 0, &r.e), 0);
  ASSERT_EQ(m_Driver.CreateCommObject(m_VD, m_Device, 1, kStateId, 0, &r.e), 0);
  struct Case {
    const char* what;
    uint32_t operation;
    // The member, 0 for all of them, then 1 for on or 0 for off.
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
  // The switch has no output, and a buffer for one is refused with the same code as a missing
  // input.
  EXPECT_TRUE(Answered(Execute(9001, &input, &output, r), r, -32760));
  r.Reset();
  EXPECT_TRUE(Answered(Execute(9001, nullptr, nullptr, r), r, -32760));
}

TEST_F(MorvikDeviceTest, WithoutAReportCallbackReportsCannotBeSwitched) {
  Open(false);
  MakeDevice();
  // The missing callback decides for a single member and for all of them alike, so 0 is refused
  // here although one willing member would otherwise be enough.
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
  // Switched on only after init, so the reports checked below are those of the link alone.
  CallbackSwitch on{1, 1};
  ASSERT_EQ(Execute(9001, &on, nullptr, r), 0);
  // init's change counts as delivered.
  EXPECT_TRUE(Calls::Get().Of(kStateId).empty());
  m_Sim.AddFault({CMorvikSimulator::Fault::kLate, {}, 0, {}, 0, 0});
  m_Sim.DropLink();
  ASSERT_TRUE(Calls::Get().WaitFor(kStateId, 1));
  // Exactly one report can be there: the reopened link is still held, so the return to state 1
  // cannot have been reported yet.
  EXPECT_EQ(Calls::Get().Of(kStateId), (std::vector<int16_t>{2}));
  m_Sim.ReleaseLate();
  ASSERT_TRUE(Calls::Get().WaitFor(kStateId, 2));
  // The device was initialised and not deinitialised, so the link's return leads from 2 back to 1,
  // not to 0.
  EXPECT_EQ(Calls::Get().Of(kStateId), (std::vector<int16_t>{2, 1}));
}

}  // namespace
