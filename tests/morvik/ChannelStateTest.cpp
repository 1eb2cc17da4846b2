// The xm channel function object in process, made through the skeleton's
// GDI entry points on a virtual device of module 5000 against the simulated
// module: the takeover of a sibling's settings, the measurement state
// machine and the moves of a data-stream group, the calibration and finish
// commands, deletion, the reset of every measurement state, and the setting
// selections (range, filter, sample rate, resolution).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Connector.h"
#include "DITError.h"
#include "FirstReleaseGate.h"
#include "GDI_API4.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "LocalSync.h"
#include "MorvikCoordinatorSide.h"
#include "MorvikTransportSupport.h"
#include "PaTestControl.h"
#include "VDCtrl.h"
#include "Wexfort4_4.h"

namespace {

using morvikdriver::Calls;
using morvikdriver::InitData;
using morvikdriver::Record;

// Drives channel objects from both sides: through the GDI entry points, as a host would, and
// directly through object pointers, to set states and look at results. GDI_Initiate makes the
// virtual device through MakeTestVD, which leaves its address in g_LastVD for SetUp to pick up.
// Create then adds channels and keeps their handles in creation order, and that index also forms
// the global ids under which Calls records reports. Reports arrive from another thread, so the
// tests wait for them with WaitFor before they compare. Function objects are made in PREPARATION
// and deleted in EVALUATION, so tests move the device there through Transition first.
std::atomic<morviktest::CTestXmVD*> g_LastVD{nullptr};

// Publishes the newest virtual device, or null when the nothrow allocation failed. A second
// GDI_Initiate of this module would overwrite the pointer, so a fixture reads it right after its
// own call.
CVD* MakeTestVD() {
  auto* vd = new (std::nothrow) morviktest::CTestXmVD();
  g_LastVD = vd;
  return vd;
}

// Module 5000 of this test program: the virtual device with its buffers in
// reach.
CVDModuleRegistrar s_TestModule(kXmModuleId, &MakeTestVD);

// Global object ids of a channel's attributes: 1000 * (index + 1) + member.
uint32_t GlobalId(size_t index, uint32_t member) {
  // Index 1 with member 7 gives 2007. Ids of different channels cannot meet as long as member
  // numbers stay below 1000; the index is the channel's place in m_Handles.
  return static_cast<uint32_t>(1000 * (index + 1) + member);
}

// Fixture with a simulator, a control VD and one virtual device of its own for each test. SetUp
// leaves the device in PREPARATION, marked ready and with its connectors, but without channels; a
// test adds those it needs.
class ChannelStateTest : public ::testing::Test {
 protected:
  // The order matters: the simulator has to run before its endpoint and port can be asked for, the
  // sensor words are set before the device connects, and the control VD with its transition object
  // must exist before the first Transition call.
  void SetUp() override {
    ASSERT_TRUE(m_Sim.Start());
    // Sensors on DSO1, DSO2, SZ (50 A), KV, TZ, T/D-1 (temperature) and URDI.
    for (auto [word, value] : {std::pair{7u, 1}, {10u, 1}, {13u, 1}, {14u, 2}, {15u, 3}, {16u, 5}, {18u, 1}})
      m_Sim.SetSensorWord(word, static_cast<uint16_t>(value));
    m_Endpoint = std::make_unique<gditest::CEnvVarScope>("GDI_MORVIK_ENDPOINT", m_Sim.Endpoint().c_str());
    Calls::Get().Clear();
    // The three static functions of Calls become the host's callbacks, so reports end up in that
    // shared record. It is cleared just before, since it outlives a single test.
    ASSERT_EQ(GDI_Attach(&Calls::Complete, &Calls::Accept, &Calls::Report), 0);
    Record r;
    ASSERT_EQ(GDI_Initiate(0, &m_ControlVD, nullptr, 0, &r.e), 0);
    // Transition executes its operations on this function object of the control VD and names the
    // tested device in the input data.
    ASSERT_EQ(GDI_CreateFuncObject(m_ControlVD, 2, nullptr, &m_Transitions, 0, &r.e), 0);
    InitData init{{127, 0, 0, 1}, m_Sim.Port()};
    ASSERT_EQ(GDI_Initiate(kXmModuleId, &m_VDHandle, &init, 0, &r.e), 0);
    // The factory has run inside GDI_Initiate by now. The tests use this pointer to reach members
    // that the GDI entry points do not offer.
    m_VD = g_LastVD.load();
    ASSERT_NE(m_VD, nullptr);
    ASSERT_EQ(Transition(11), 0);  // PREPARATION
    ASSERT_EQ(GDI_CreateFuncObject(m_VDHandle, kXmClassDevice, nullptr, &m_Device, 0, &r.e), 0);
    CDCD_ID5000_Device* device = m_VD->getDevice();
    ASSERT_NE(device, nullptr);
    // Channels are created against these connectors by lower-case name: "T/D-1" is registered as
    // "t/d-1". A test that needs a further socket adds it before its Create call, as the pressure
    // test does with "T/D-2".
    for (const char* socket : {"DSO1", "DSO2", "SZ", "KV", "TZ", "T/D-1", "URDI"}) AddConnector(*device, socket);
    // The device state is set directly instead of through an init command, so the request lists of
    // the tests hold no init exchange from here.
    ASSERT_EQ(device->getDeviceState()->setInitState(XM_DEVICE_READY, false, nullptr), 0);
  }
  // The handles are tested for 0 because TearDown also runs after a SetUp that stopped half way.
  // The wait at the end keeps the fixture's members alive until no callback is running that could
  // still use them.
  void TearDown() override {
    if (m_VDHandle != 0) GDI_Abort(m_VDHandle);
    if (m_ControlVD != 0) GDI_Abort(m_ControlVD);
    ASSERT_TRUE(morvikdriver::WaitUntil([] { return pa_testRunningCallbacks() == 0; }));
  }

  // A logical connector named after its socket in lower case.
  static void AddConnector(CDCD_ID5000_Device& device, const char* socket) {
    // Both records start zeroed. Copying at most size - 1 characters therefore leaves the socket
    // text terminated, and the name loop, which stops at 32 characters, writes no terminator
    // itself.
    tConnectedSocket entry{};
    std::strncpy(entry.socket, socket, sizeof(entry.socket) - 1);
    tLogicalConnector connector{};
    for (size_t i = 0; socket[i] != '\0' && i < 32; ++i)
      connector.name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(socket[i])));
    connector.sockets = {1, 1, &entry};
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    // A fatal assertion ends just this helper, not its caller: SetUp goes on to the next socket
    // and the failure shows in the test's result.
    ASSERT_EQ(device.getLogicalConnectors()->addLogicalConnector(&task, &record, &connector), 0);
  }
  // The target handle is the operation's input, so the call addresses the control VD while the
  // state change concerns m_VDHandle. As used here, 11 leads to PREPARATION, 12 to CHECK, 14 to
  // WORKING, 15 to EVALUATION and 16 from there back to PREPARATION.
  int16_t Transition(uint32_t operation) {
    Record r;
    uint32_t target = m_VDHandle;
    return GDI_Execute(m_ControlVD, m_Transitions, operation, &target, nullptr, 0, &r.e);
  }
  // The channel, its handle kept; null when the creation failed.
  CDCD_ID5000_Channel* Create(const char* name, const char* connector, int16_t quantity) {
    // Zeroed first, so that names cut at size - 1 stay terminated and fields not set below are 0.
    ChannelCreateParam param{};
    std::strncpy(param.channelName, name, sizeof(param.channelName) - 1);
    std::strncpy(param.logicalConnector, connector, sizeof(param.logicalConnector) - 1);
    param.quantity = quantity;
    Record r;
    uint32_t handle = 0;
    if (GDI_CreateFuncObject(m_VDHandle, kXmClassChannel, &param, &handle, 0, &r.e) != 0) return nullptr;
    // A handle is appended after success alone, which keeps the index in m_Handles equal to the
    // order of the channels made. GlobalId and the handle lookups in the tests depend on that.
    m_Handles.push_back(handle);
    // The object is found again by its name, so channels that live at the same time in a test need
    // different names.
    return XmChannelOf(m_VD->getChannelByName(nullptr, nullptr, name));
  }
  // The VD in WORKING with the reports of the member switched on for
  // every channel made so far.
  void ReportMember(uint32_t member) {
    // Works in two halves: the communication objects are made while the device is still in
    // PREPARATION, and the report switch is executed once it is in WORKING. Channels created after
    // this call get neither, and the device stays in WORKING, so a test calls it once, after its
    // last Create.
    Record r;
    for (size_t i = 0; i < m_Handles.size(); ++i)
      ASSERT_EQ(GDI_CreateCommObject(m_VDHandle, m_Handles[i], member, GlobalId(i, member), 0, &r.e), 0);
    ASSERT_EQ(Transition(12), 0);  // CHECK
    ASSERT_EQ(Transition(14), 0);  // WORKING
    for (uint32_t handle : m_Handles) {
      tCallbackSwitch on{member, 1};
      ASSERT_EQ(GDI_Execute(m_VDHandle, handle, kXmOpInfReport, &on, nullptr, 0, &r.e), 0);
    }
  }
  // Reduces the simulator's request log to pairs of task and message number in the order received.
  // Tests look at back() for the latest request, or index with a count taken beforehand to find
  // the first one after a certain point.
  std::vector<std::pair<uint16_t, uint16_t>> Exchanges() {
    std::vector<std::pair<uint16_t, uint16_t>> list;
    for (const auto& request : m_Sim.Requests()) list.emplace_back(request.task, request.msg);
    return list;
  }
  // Sets the current and the reported value together, so no change is left waiting for a report.
  // It also goes past isOperationAllowed and the group logic of setMeasState: one channel changes
  // and the device's global state does not follow.
  static void SetState(CDCD_ID5000_Channel* channel, uint32_t state) {
    channel->getChannelState()->setBoth(static_cast<int16_t>(state));
  }

  // Has to stand before m_LogDir, whose initializer asks it for its path; members are initialized
  // in the order of declaration and destroyed in reverse.
  gditest::CTempDir m_Dir{"gdi_morvik_channel_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  CMorvikSimulator m_Sim;
  // A pointer because the endpoint text is known only after the simulator started in SetUp.
  // Declared after m_Sim, it is destroyed before the simulator.
  std::unique_ptr<gditest::CEnvVarScope> m_Endpoint;
  uint32_t m_ControlVD = 0;
  uint32_t m_Transitions = 0;
  uint32_t m_VDHandle = 0;
  uint32_t m_Device = 0;
  morviktest::CTestXmVD* m_VD = nullptr;
  std::vector<uint32_t> m_Handles;
  // The call context for methods that a test calls directly on an object, where no GDI entry point
  // supplies one.
  CCommTask m_Task{GDI_Execute_Call};
  Record m_Record;
};

// The takeover happens at creation and covers two things per setting: the attribute's value and
// the numeric code beside it. The first channel is therefore given values and codes that differ
// from the defaults, such as range code 3 and coupling code 1, or a missed copy would go
// unnoticed.
TEST_F(ChannelStateTest, ASecondChannelOnASocketTakesOverItsSiblingsSettings) {
  CDCD_ID5000_Channel* first = Create("ch1", "dso1", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(first, nullptr);
  // The first channel on a socket keeps its defaults: DC.
  EXPECT_EQ(first->getCoupling()->getValue(), XM_COUPLING_DC);
  EXPECT_EQ(first->m_CouplingCode, 0);
  const tRangeAndResolution range{{1, -5.0, 5.0, 7}, 0.01};
  first->getRangeAndResolution()->setValue(range);
  first->m_RangeCode = 3;
  first->getCoupling()->setValue(XM_COUPLING_AC);
  first->m_CouplingCode = 1;

  CDCD_ID5000_Channel* second = Create("ch2", "dso1", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(second, nullptr);
  const tRangeAndResolution taken = second->getRangeAndResolution()->getValue();
  // Compares the whole record byte by byte, including the fields that the tests otherwise never
  // read.
  EXPECT_EQ(std::memcmp(&taken, &range, sizeof(range)), 0);
  EXPECT_EQ(second->m_RangeCode, 3);
  EXPECT_EQ(second->getCoupling()->getValue(), XM_COUPLING_AC);
  EXPECT_EQ(second->m_CouplingCode, 1);

  // Another quantity on the socket, or another socket, takes nothing.
  CDCD_ID5000_Channel* other = Create("ch3", "dso2", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->m_RangeCode, 0);
  EXPECT_EQ(other->getCoupling()->getValue(), XM_COUPLING_DC);

  CDCD_ID5000_Channel* diode = Create("diode", "urdi", XM_QUANTITY_DIODECHECK);
  ASSERT_NE(diode, nullptr);
  const tRangeAndResolution fixed = diode->getRangeAndResolution()->getValue();
  EXPECT_DOUBLE_EQ(double(fixed.range.minimum), -0.003);
  EXPECT_DOUBLE_EQ(double(fixed.range.maximum), 0.003);
  // The fixed range also stands as reported right after creation, so it does not count as a change
  // still to be announced.
  EXPECT_DOUBLE_EQ(double(diode->getRangeAndResolution()->getReported().range.maximum), 0.003);

  std::vector<CDCD_ID5000_Channel*> list;
  // The quantity -1 matches channels of whichever quantity, the socket is given in its upper-case
  // form, and the list comes in creation order. A null socket succeeds as well but adds nothing,
  // which is why the list is cleared before that call.
  ASSERT_EQ(m_VD->getChannelsBySocket(&m_Task, &m_Record.e, "DSO1", list, -1), 0);
  EXPECT_EQ(list, (std::vector<CDCD_ID5000_Channel*>{first, second}));
  list.clear();
  ASSERT_EQ(m_VD->getChannelsBySocket(&m_Task, &m_Record.e, nullptr, list, -1), 0);
  EXPECT_TRUE(list.empty());
}

TEST_F(ChannelStateTest, OperationsAreCheckedAgainstSocketStateAndActivation) {
  CDCD_ID5000_Channel* dso1 = Create("ch1", "dso1", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* sibling = Create("ch2", "dso1", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* dso2 = Create("d2", "dso2", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* kv = Create("kv", "kv", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* tz = Create("tz", "tz", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* urdi = Create("ur", "urdi", XM_QUANTITY_VOLTAGE);
  for (auto* channel : {dso1, sibling, dso2, kv, tz, urdi}) ASSERT_NE(channel, nullptr);

  // One question to isOperationAllowed: the channel is put into the state and activation given,
  // and both the code and the texts left in the error record must match. An empty text list means
  // that nothing was recorded, which also holds for the frozen refusal.
  struct Case {
    const char* what;
    CDCD_ID5000_Channel* channel;
    uint32_t state;
    int16_t activation;
    uint32_t kind;
    int16_t result;
    std::vector<std::string> texts;
  };
  // The socket limits come before the state table: the channels are
  // measuring, where neither preparation is allowed.
  const std::vector<Case> cases = {
      {"single data on DSO2", dso2, XM_MEAS_MEASURING, 0, XM_OP_PREPARE_SINGLE, XM_ERR_MEASMODE,
       {"d2(DSO2)", "'preparedForSingleData'"}},
      {"single data on KV", kv, XM_MEAS_MEASURING, 0, XM_OP_PREPARE_SINGLE, XM_ERR_MEASMODE,
       {"kv(KV)", "'preparedForSingleData'"}},
      {"single data on TZ", tz, XM_MEAS_MEASURING, 0, XM_OP_PREPARE_SINGLE, XM_ERR_MEASMODE,
       {"tz(TZ)", "'preparedForSingleData'"}},
      {"stream on URDI", urdi, XM_MEAS_MEASURING, 0, XM_OP_PREPARE_STREAM, XM_ERR_MEASMODE,
       {"ur(URDI)", "'preparedForDataStream'"}},
      {"single data on DSO1", dso1, XM_MEAS_BASIC, 0, XM_OP_PREPARE_SINGLE, 0, {}},
      {"getValue frozen", dso1, XM_MEAS_PREPARED_SINGLE, XM_ACT_FROZEN, XM_OP_GET_VALUE, XM_ERR_FROZEN, {}},
      {"getValue running", dso1, XM_MEAS_PREPARED_SINGLE, XM_ACT_RUNNING, XM_OP_GET_VALUE, 0, {}},
      {"start unconnected", dso1, XM_MEAS_PREPARED_STREAM, XM_ACT_NOT_CONNECTED, XM_OP_START, XM_ERR_NOCABLE,
       {"ch1(DSO1)"}},
      {"finish unconnected", dso1, XM_MEAS_PREPARED_STREAM, XM_ACT_NOT_CONNECTED, XM_OP_FINISH, 0, {}},
      {"stop unconnected, by the table", dso1, XM_MEAS_PREPARED_STREAM, XM_ACT_NOT_CONNECTED, XM_OP_STOP,
       XM_ERR_STATE, {"'ch1.stop'", "'ch1.ePreparedForDataStream'"}},
  };
  // Every round ends with the channel back in eBasic and running. Without that a case would leak
  // into the next, since several cases share one channel and some operations also look at the
  // neighbours on its socket.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetState(c.channel, c.state);
    c.channel->getActivationStatusAttribute()->setBoth(c.activation);
    Record r;
    uint32_t current = 99, next = 99;
    EXPECT_EQ(c.channel->isOperationAllowed(&m_Task, &r.e, c.kind, &current, &next), c.result);
    EXPECT_EQ(r.Texts(), c.texts);
    SetState(c.channel, XM_MEAS_BASIC);
    c.channel->getActivationStatusAttribute()->setBoth(XM_ACT_RUNNING);
  }

  // setRange and setCoupling look at every channel on the socket with the
  // quantity and name the one in the way.
  SetState(sibling, XM_MEAS_PREPARED_SINGLE);
  for (uint32_t kind : {XM_OP_SET_RANGE, XM_OP_SET_COUPLING}) {
    Record r;
    EXPECT_EQ(dso1->isOperationAllowed(&m_Task, &r.e, kind, nullptr, nullptr), XM_ERR_STATE);
    const std::string operation = kind == XM_OP_SET_RANGE ? "'ch1.setRange'" : "'ch1.setCoupling'";
    EXPECT_EQ(r.Texts(), (std::vector<std::string>{operation, "'ch2.ePreparedForSingleData'"}));
  }
  SetState(sibling, XM_MEAS_BASIC);
  Record r;
  // The 99 proves that the call fills in the following state. It comes back as eBasic, because
  // setting a range does not move the channel.
  uint32_t next = 99;
  EXPECT_EQ(dso1->isOperationAllowed(&m_Task, &r.e, XM_OP_SET_RANGE, nullptr, &next), 0);
  EXPECT_EQ(next, XM_MEAS_BASIC);

  // start checks every channel of the measurement: one in the wrong state
  // refuses it for all.
  CMeasurement& measurement = m_VD->getMeasurement();
  // Membership in the measurement is what widens the check for start: the question goes to dso1,
  // yet the texts name d2, the member found in eBasic. Once both are prepared, the following state
  // is measuring.
  measurement.addChannel(dso1);
  measurement.addChannel(dso2);
  SetState(dso1, XM_MEAS_PREPARED_STREAM);
  SetState(dso2, XM_MEAS_BASIC);
  r.Reset();
  EXPECT_EQ(dso1->isOperationAllowed(&m_Task, &r.e, XM_OP_START, nullptr, nullptr), XM_ERR_STATE);
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'d2.start'", "'d2.eBasic'"}));
  SetState(dso2, XM_MEAS_PREPARED_STREAM);
  r.Reset();
  EXPECT_EQ(dso1->isOperationAllowed(&m_Task, &r.e, XM_OP_START, nullptr, &next), 0);
  EXPECT_EQ(next, XM_MEAS_MEASURING);
}

// In this test index 0 is a, 1 is b and 2 is c, and only the first two join the measurement.
// Moving either member must move both, whether the call goes to the plain member a or to the
// trigger channel b.
TEST_F(ChannelStateTest, AGroupMovesTogetherWithOneReportPerChannel) {
  CDCD_ID5000_Channel* a = Create("a", "dso1", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* b = Create("b", "dso2", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* alone = Create("c", "kv", XM_QUANTITY_VOLTAGE);
  for (auto* channel : {a, b, alone}) ASSERT_NE(channel, nullptr);
  ReportMember(3);
  CMeasurement& measurement = m_VD->getMeasurement();
  measurement.addChannel(a);
  measurement.addChannel(b);
  measurement.m_pTriggerChannel = b;

  ASSERT_EQ(a->setMeasState(&m_Task, &m_Record.e, XM_MEAS_PREPARED_STREAM, true), 0);
  // The reports are delivered by the queue's own thread, so the test waits for a count of one for
  // each member before it goes on. The later waits for 2 count from the same start, as nothing is
  // cleared in between.
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(0, 3), 1));
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(1, 3), 1));
  EXPECT_EQ(m_VD->getGlobalMeasState(), XM_MEAS_PREPARED_STREAM);
  for (auto* channel : {a, b}) EXPECT_EQ(channel->getMeasState(), XM_MEAS_PREPARED_STREAM);
  EXPECT_EQ(alone->getMeasState(), XM_MEAS_BASIC);

  // A channel outside the stream moves alone, and the global state stays;
  // without a report the change counts as reported.
  ASSERT_EQ(alone->setMeasState(&m_Task, &m_Record.e, XM_MEAS_PREPARED_SINGLE, false), 0);
  EXPECT_EQ(alone->getChannelState()->getReported(), XM_MEAS_PREPARED_SINGLE);
  EXPECT_EQ(m_VD->getGlobalMeasState(), XM_MEAS_PREPARED_STREAM);

  // Back to eBasic from the group's trigger channel: again one report each.
  ASSERT_EQ(b->setMeasState(&m_Task, &m_Record.e, XM_MEAS_BASIC, true), 0);
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(0, 3), 2));
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(1, 3), 2));
  // The lists hold the complete history: 1 for the prepared stream, then 0 for eBasic. An extra
  // report for a member, for instance one for its own move and one for the group's, would make
  // them longer.
  EXPECT_EQ(Calls::Get().Of(GlobalId(0, 3)), (std::vector<int16_t>{1, 0}));
  EXPECT_EQ(Calls::Get().Of(GlobalId(1, 3)), (std::vector<int16_t>{1, 0}));
  EXPECT_TRUE(Calls::Get().Of(GlobalId(2, 3)).empty());
  EXPECT_EQ(m_VD->getGlobalMeasState(), XM_MEAS_BASIC);
}

// Calibration and finish are called directly on the channel, against replies planted in the
// simulator. The server error for task 5 is planted last, since later finish requests with that
// task would run into it as well.
TEST_F(ChannelStateTest, CalibrationAndFinishCommands) {
  CDCD_ID5000_Channel* dso1 = Create("ch1", "dso1", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* urdi = Create("ur", "urdi", XM_QUANTITY_OHMIC);
  ASSERT_NE(dso1, nullptr);
  ASSERT_NE(urdi, nullptr);

  // Not connected: nothing goes to the module.
  dso1->getActivationStatusAttribute()->setBoth(XM_ACT_NOT_CONNECTED);
  // A refusal must come before any traffic, so the number of requests is compared rather than
  // their content.
  const size_t before = m_Sim.Requests().size();
  Record r;
  int16_t state = -5;
  EXPECT_EQ(dso1->CMD_Calibrate(&m_Task, &r.e, &state), XM_ERR_NOCABLE);
  EXPECT_EQ(m_Sim.Requests().size(), before);
  dso1->getActivationStatusAttribute()->setBoth(XM_ACT_RUNNING);

  // Words 7..11 of the reply: socket, sensor, start flag, state, text id.
  m_Sim.SetReply(5, 52, {1, 1, 1, 2, 1});
  r.Reset();
  EXPECT_EQ(dso1->CMD_Calibrate(&m_Task, &r.e, &state), XM_ERR_CALIB_SZ_STEP);
  EXPECT_EQ(state, 2);
  const auto requests = m_Sim.Requests();
  ASSERT_FALSE(requests.empty());
  const auto& sent = requests.back();
  // Seven leading words and five of the request's own: socket 1, sensor 1 and start flag 1 are
  // filled in, while the last two, state and text id, go out as 0 and have a meaning in the reply
  // alone.
  ASSERT_EQ(sent.words.size(), 12u);
  EXPECT_EQ(std::vector<uint16_t>(sent.words.begin() + 7, sent.words.end()),
            (std::vector<uint16_t>{1, 1, 1, 0, 0}));

  // The reply is checked field by field: state 7 is refused and named with its value, and the next
  // reply has an accepted state, 1, but text id 9, which is refused in the same way.
  m_Sim.SetReply(5, 52, {1, 1, 0, 7, 0});
  r.Reset();
  EXPECT_EQ(dso1->retrieveCalibrationState(&m_Task, &r.e, &state), XM_ERR_FORMAT_RECV);
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'calibrationState=7'"}));
  m_Sim.SetReply(5, 52, {1, 1, 0, 1, 9});
  r.Reset();
  EXPECT_EQ(dso1->retrieveCalibrationState(&m_Task, &r.e, &state), XM_ERR_FORMAT_RECV);
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'TextId=9'"}));

  // The finish request's task: URDI 6; else 3 for a prepared stream, 5.
  struct Case {
    CDCD_ID5000_Channel* channel;
    uint32_t state;
    uint16_t task;
  };
  // The socket is looked at before the state: URDI gives task 6 in eBasic, where dso1 gives 5, and
  // dso1 gives 3 once its stream is prepared. The state is put back after each round so that the
  // server error below meets task 5.
  for (const Case& c : {Case{urdi, XM_MEAS_BASIC, 6}, Case{dso1, XM_MEAS_PREPARED_STREAM, 3},
                        Case{dso1, XM_MEAS_BASIC, 5}}) {
    SetState(c.channel, c.state);
    r.Reset();
    EXPECT_EQ(c.channel->CMD_Finish(&m_Task, &r.e), 0);
    EXPECT_EQ(Exchanges().back(), (std::pair<uint16_t, uint16_t>{c.task, 61})) << c.task;
    SetState(c.channel, XM_MEAS_BASIC);
  }
  // A server error of the finish is answered.
  m_Sim.SetServerError(5, 61, 0x1099);
  r.Reset();
  EXPECT_EQ(dso1->CMD_Finish(&m_Task, &r.e), -32688);
}

// Deletes a, the trigger channel, while both members are marked as measuring. The one that stays
// keeps its place in the measurement but falls back to eBasic, and the trigger pointer is cleared
// so that it does not point to an object that is gone.
TEST_F(ChannelStateTest, DeletingAChannelOfAStreamEndsItsGroupAndItsPlaceInTheMeasurement) {
  CDCD_ID5000_Channel* a = Create("a", "dso1", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* b = Create("b", "dso2", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  CMeasurement& measurement = m_VD->getMeasurement();
  measurement.addChannel(a);
  measurement.addChannel(b);
  measurement.m_pTriggerChannel = a;
  SetState(a, XM_MEAS_MEASURING);
  SetState(b, XM_MEAS_MEASURING);

  // A channel makes init and deinit of the device impossible.
  Record r;
  EXPECT_EQ(GDI_Execute(m_VDHandle, m_Device, 5102, nullptr, nullptr, 0, &r.e), -1);
  EXPECT_EQ(r.e.Grade, 5200);
  EXPECT_EQ(r.e.Code, 5);

  // Function objects go in EVALUATION.
  ASSERT_EQ(Transition(12), 0);  // CHECK
  ASSERT_EQ(Transition(15), 0);  // EVALUATION
  // Remembers how many requests there were, so that exchanges[before] is the first one the
  // deletion sent. It must be the finish request, task 5 because a was measuring on DSO1.
  const size_t before = m_Sim.Requests().size();
  r.Reset();
  ASSERT_EQ(GDI_DeleteFuncObject(m_VDHandle, m_Handles[0], 0, &r.e), 0);
  const auto exchanges = Exchanges();
  ASSERT_GT(exchanges.size(), before);
  EXPECT_EQ(exchanges[before], (std::pair<uint16_t, uint16_t>{5, 61}));
  EXPECT_EQ(measurement.getChannels(), (std::vector<CMeasChannel*>{b}));
  EXPECT_EQ(measurement.m_pTriggerChannel, nullptr);
  EXPECT_EQ(b->getMeasState(), XM_MEAS_BASIC);

  r.Reset();
  // With the last channel gone and the device back in PREPARATION, the same operation 5102 that
  // was refused above goes through.
  ASSERT_EQ(GDI_DeleteFuncObject(m_VDHandle, m_Handles[1], 0, &r.e), 0);
  ASSERT_EQ(Transition(16), 0);  // PREPARATION
  r.Reset();
  EXPECT_EQ(GDI_Execute(m_VDHandle, m_Device, 5102, nullptr, nullptr, 0, &r.e), 0);
}

// The handler of an event lists its channels, then takes the report
// queue's mutex (which the test holds) to change them; a channel deleted
// meanwhile waits until the handler is done with it, and only then goes.
TEST_F(ChannelStateTest, ADeletedChannelWaitsForTheEventHandlerThatHoldsIt) {
  struct Case {
    const char* what;
    const char* connector;
    int16_t quantity;
    std::vector<uint8_t> packet;
  };
  // The report queue's server is stopped, so that the handler is the one
  // thread that waits for the queue's mutex (the listen pass waits in its
  // read).
  ASSERT_EQ(m_VD->getIrList().clearAndKill(&m_Task, &m_Record.e), 0);
  // One running callback may remain, the listen pass. Waiting for this count makes sure that a
  // waiter seen on the queue's mutex later on is the handler.
  ASSERT_TRUE(morvikdriver::WaitUntil([] { return pa_testRunningCallbacks() <= 1; }));
  const Case cases[] = {
      {"sensor plugged in", "dso1", XM_QUANTITY_VOLTAGE, morviktest::EventPacket(132, {1, 1, 1})},
      {"clamp opened", "sz", XM_QUANTITY_CURRENT, morviktest::EventPacket(133, {1})},
      {"calibration", "dso1", XM_QUANTITY_VOLTAGE, morviktest::EventPacket(134, {2, 1, 1, 0})},
      {"button", "dso1", XM_QUANTITY_VOLTAGE, morviktest::EventPacket(131, {1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handle of the round before belongs to a deleted channel. Starting from an empty list
    // makes m_Handles[0] the channel of this round.
    m_Handles.clear();
    ASSERT_NE(Create("held", c.connector, c.quantity), nullptr);
    ASSERT_EQ(Transition(12), 0);  // CHECK
    ASSERT_EQ(Transition(15), 0);  // EVALUATION, where function objects go
    CGDIMutex& queue = m_VD->getIrList().getQueueMutex();
    // Taken before the handler starts, so the handler is certain to stop at the queue while it
    // still counts as a user of the channels.
    ASSERT_EQ(queue.Lock(), 0);
    int16_t handled = -1;
    std::thread handler([&] { handled = m_VD->onOtherPacket(c.packet.data()); });
    // Inside, past its list of channels and waiting for the queue.
    const bool waitsForQueue = morvikdriver::WaitUntil([&] {
      return m_VD->getChannelUsers().inside() > 0 && pa_testMutexWaiters(queue.GetHandle()) > 0;
    });
    int16_t deleted = -1;
    std::thread deletion([&] {
      Record r;
      deleted = GDI_DeleteFuncObject(m_VDHandle, m_Handles[0], 0, &r.e);
    });
    // Looks for the waiting deletion only if the handler was seen at the queue; otherwise the
    // second wait would prove nothing.
    const bool deletionWaits =
        waitsForQueue && morvikdriver::WaitUntil([&] { return m_VD->getChannelUsers().waiting() > 0; });
    // Unlocking and joining come before the checks. The results are kept in two flags until then,
    // so that a failed wait can neither leave the handler blocked nor destroy a thread object that
    // was not joined. The joins also make the plain variables handled and deleted readable here.
    queue.Unlock();
    handler.join();
    deletion.join();
    EXPECT_TRUE(waitsForQueue);
    EXPECT_TRUE(deletionWaits);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(m_VD->getChannelByName(nullptr, nullptr, "held"), nullptr);
    // The next round creates its channel again, which needs PREPARATION.
    ASSERT_EQ(Transition(16), 0);  // PREPARATION
  }
}

// A thread held at its first release of a lock of the driver's own.
class CFirstReleaseGate : public gditest::CFirstReleaseGate {
 public:
  // The hook receives this object as its context, so while a gate exists the releases of
  // CLocalMutex in the whole process pass through it.
  CFirstReleaseGate() { CLocalMutex::SetReleaseHook(&Hook<const void*>, this); }
  // Runs before the base class is destroyed, so the hook is gone before the state it works on.
  ~CFirstReleaseGate() { CLocalMutex::SetReleaseHook(nullptr, nullptr); }
};

// The handler of an error event passes it to a channel's inspection
// status, whose report tells whether the module is connected: it asks the
// device object it finds in the virtual device's list. A deletion of that
// device object meanwhile waits until the handler is done before the object
// and its members go.
TEST_F(ChannelStateTest, TheDeviceObjectGoesOnlyAfterTheEventHandlerThatMayAskIt) {
  // The counterpart for the device object: here the deletion targets m_Device while a channel
  // still exists, and the handler is stopped by the gate instead of the queue's mutex.
  ASSERT_NE(Create("held", "dso1", XM_QUANTITY_VOLTAGE), nullptr);
  ASSERT_EQ(Transition(12), 0);  // CHECK
  ASSERT_EQ(Transition(15), 0);  // EVALUATION, where function objects go
  std::vector<uint8_t> packet = morviktest::EventPacket(128, {});
  XmSetWord(packet.data(), 6, 1);
  int16_t handled = -1;
  int16_t deleted = -1;
  std::atomic<bool> done{false};
  {
    // The inner block limits how long the hook is installed: it is removed after both threads have
    // been joined and before the transition at the end.
    CFirstReleaseGate gate;
    std::thread handler([&] {
      // Called on the handler's own thread, which is thereby the one to be held; the deletion
      // thread does not mark itself and can run up to its wait.
      gate.Mark();
      handled = m_VD->onOtherPacket(packet.data());
    });
    ASSERT_TRUE(gate.WaitHeld());
    std::thread deletion([&] {
      Record r;
      deleted = GDI_DeleteFuncObject(m_VDHandle, m_Device, 0, &r.e);
      // Set after the result, and atomic because the main thread polls it while the deletion may
      // still be running. The variables handled and deleted are plain and are read after the
      // joins.
      done = true;
    });
    // The deletion waits for the handler, or (the fault) ends before it.
    EXPECT_TRUE(morvikdriver::WaitUntil([&] { return done || m_VD->getChannelUsers().waiting() > 0; }));
    EXPECT_FALSE(done) << "the device object went while the handler could still ask it";
    // The check that the deletion has not finished has to come before this, since afterwards it
    // may end at any moment.
    gate.LetGo();
    handler.join();
    deletion.join();
  }
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(m_VD->getDevice(), nullptr);
  ASSERT_EQ(Transition(16), 0);  // PREPARATION
}

TEST_F(ChannelStateTest, ResetOfAllMeasurementStatesReachesEveryChannel) {
  for (bool serverErrors : {false, true}) {
    SCOPED_TRACE(serverErrors ? "every reset refused" : "resets accepted");
    // Clears the reports of the first round, so that waiting for a count of 1 and comparing the
    // whole list speak of the current round alone.
    Calls::Get().Clear();
    if (serverErrors) {
      // Covers the three tasks that a finish request can carry, so no channel's reset is accepted
      // by the module in the second round. The reset must still return 0 and bring all three
      // channels to eBasic.
      for (uint16_t task : {6, 3, 5}) m_Sim.SetServerError(task, 61, 0x1099);
    }
    // Channels, communication objects and transitions are made once and kept for the second round;
    // ReportMember leaves PREPARATION, where they have to be created.
    if (m_Handles.empty()) {
      for (const char* name : {"a", "b", "c"}) ASSERT_NE(Create(name, "dso1", XM_QUANTITY_VOLTAGE), nullptr);
      ReportMember(10);
    }
    std::vector<CDCD_ID5000_Channel*> channels;
    ASSERT_EQ(m_VD->getChannelsBySocket(&m_Task, &m_Record.e, "DSO1", channels, XM_QUANTITY_VOLTAGE), 0);
    ASSERT_EQ(channels.size(), 3u);
    for (auto* channel : channels) {
      // The queue's server takes a report as delivered after the callback
      // returned: the first round's values are set once it has.
      ASSERT_TRUE(morvikdriver::WaitUntil([&] { return channel->getCalibrationState()->areNextDataSignaled(); }));
      SetState(channel, XM_MEAS_PREPARED_SINGLE);
      channel->getCalibrationState()->setBoth(2);
    }
    EXPECT_EQ(m_VD->resetAllMeasStates(&m_Task, &m_Record.e), 0);
    for (size_t i = 0; i < channels.size(); ++i) {
      EXPECT_EQ(channels[i]->getMeasState(), XM_MEAS_BASIC);
      ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(i, 10), 1));
      // Calibration state 2 was set as already reported, so the reset to 0 is the one change to
      // announce. A list with a single 0 shows that it was reported once.
      EXPECT_EQ(Calls::Get().Of(GlobalId(i, 10)), (std::vector<int16_t>{0}));
    }
  }
}

// Each attribute is brought to reported 1 and pending 3, and the read must hand out 3 in all four
// cases. What differs is the effect of the read: for two members the pending value then counts as
// reported, for the other two the report stays due.
TEST_F(ChannelStateTest, ReadsHandOutThePendingValue) {
  CDCD_ID5000_Channel* channel = Create("ch1", "dso1", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(channel, nullptr);
  struct Case {
    uint32_t member;
    morvik::CID5200_IrAttribute<int16_t>* attribute;
    bool becomesReported;
  };
  // eChannelState and eCoupling keep the reported value (its report is
  // still due); activation and calibration state take the pending one.
  const std::vector<Case> cases = {
      {3, channel->getChannelState(), false},
      {7, channel->getCoupling(), false},
      {5, channel->getActivationStatusAttribute(), true},
      {10, channel->getCalibrationState(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    Record r;
    ASSERT_EQ(GDI_CreateCommObject(m_VDHandle, m_Handles[0], c.member, GlobalId(0, c.member), 0, &r.e), 0);
    c.attribute->setBoth(1);
    c.attribute->setValue(3);
    int16_t value = -1;
    ASSERT_EQ(GDI_Read(m_VDHandle, m_Handles[0], c.member, &value, 0, &r.e), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(c.attribute->getReported(), c.becomesReported ? 3 : 1);
    EXPECT_EQ(c.attribute->areNextDataSignaled(), c.becomesReported);
  }
  // The sample rate: reported once read, and a change below a relative
  // 2^-50 is no change.
  Record r;
  ASSERT_EQ(GDI_CreateCommObject(m_VDHandle, m_Handles[0], 9, GlobalId(0, 9), 0, &r.e), 0);
  // Reading makes 1000 the reported rate that the next two values are measured against.
  channel->getSampleRate()->setValue(1000.0);
  double rate = 0.0;
  ASSERT_EQ(GDI_Read(m_VDHandle, m_Handles[0], 9, &rate, 0, &r.e), 0);
  EXPECT_EQ(rate, 1000.0);
  EXPECT_TRUE(channel->getSampleRate()->areNextDataSignaled());
  // This is truly another double, two representable steps above 1000, yet a relative difference of
  // 2^-52 lies under the limit of 2^-50 and leaves nothing to report. The 2^-40 below lies above
  // the limit and does.
  channel->getSampleRate()->setValue(1000.0 * (1 + std::ldexp(1.0, -52)));
  EXPECT_TRUE(channel->getSampleRate()->areNextDataSignaled());
  channel->getSampleRate()->setValue(1000.0 * (1 + std::ldexp(1.0, -40)));
  EXPECT_FALSE(channel->getSampleRate()->areNextDataSignaled());
  // A reported record outside 0..3 is not taken.
  int16_t outside = 7;
  channel->getCalibrationState()->onNextDataSignaled(&outside);
  // The 3 is left from the last case of the loop, which read the calibration state; the 7 handed
  // in must not replace it.
  EXPECT_EQ(channel->getCalibrationState()->getReported(), 3);
}

TEST_F(ChannelStateTest, FilterSelection) {
  CDCD_ID5000_Channel* channel = Create("ch1", "dso1", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(channel, nullptr);
  struct Case {
    int16_t type;
    double frequency;
    int16_t result;
    int16_t typeAfter;
    double frequencyAfter;
    int16_t code;
  };
  // For type 1 a frequency that is not offered moves up: 1500 becomes 10000 with code 4, and
  // 2000000, with nothing above it, turns the filter to type 0. Type 2 moves down instead: 8000
  // becomes 5000, and 3000, with nothing below it, ends as type 0. When the type falls to 0 the
  // frequency keeps the requested number.
  const Case cases[] = {
      {1, 1000, 0, 1, 1000, 5},
      {1, 1500, XM_ERR_PARAM_ADJUSTED, 1, 10000, 4},
      {1, 2000000, XM_ERR_PARAM_ADJUSTED, 0, 2000000, 0},
      {2, 5000, 0, 2, 5000, 0},
      {2, 8000, XM_ERR_PARAM_ADJUSTED, 2, 5000, 0},
      {2, 3000, XM_ERR_PARAM_ADJUSTED, 0, 3000, 0},
      {0, 123, 0, 0, 123, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " at " << c.frequency);
    // A code that no case expects, so that an expected 0 shows the call wrote it. The 42 in the
    // record's last field must pass through untouched.
    channel->m_FilterCode = 9;
    tFilterRecord filter{c.type, c.frequency, 42.0};
    Record r;
    EXPECT_EQ(channel->setFilter(&m_Task, &r.e, &filter), c.result);
    EXPECT_EQ(filter.type, c.typeAfter);
    EXPECT_EQ(double(filter.frequency), c.frequencyAfter);
    EXPECT_EQ(double(filter.second), 42.0);
    EXPECT_EQ(channel->m_FilterCode, c.code);
  }
  // Band filters are refused and change nothing.
  for (int16_t band : {3, 4}) {
    // Starts from a code that a valid selection can give, to show that a refusal keeps the earlier
    // setting.
    channel->m_FilterCode = 4;
    tFilterRecord filter{band, 700.0, 1.0};
    Record r;
    EXPECT_EQ(channel->setFilter(&m_Task, &r.e, &filter), XM_ERR_FILTER);
    EXPECT_EQ(filter.type, band);
    EXPECT_EQ(double(filter.frequency), 700.0);
    EXPECT_EQ(channel->m_FilterCode, 4);
  }
}

TEST_F(ChannelStateTest, SampleRatesAndResolution) {
  CDCD_ID5000_Channel* channel = Create("ch1", "dso1", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(channel, nullptr);
  struct Case {
    double requested;
    bool highRate;
    int16_t index;
    int16_t result;
  };
  // A rate that is not in the table still yields an index and the rate belonging to it, together
  // with the clock-rate code: 3000 gives index 12. The flag opens the faster entries: 50000 is met
  // exactly at index 9 with it, and is held at index 11 without it.
  const Case cases[] = {
      {3000, false, 12, XM_ERR_CLOCKRATE}, {1000, false, 14, 0},         {50000, false, 11, XM_ERR_CLOCKRATE},
      {50000, true, 9, 0},                 {30000000, true, 0, XM_ERR_CLOCKRATE}, {0.5, false, 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested << (c.highRate ? " high" : ""));
    Record r;
    int16_t index = -1;
    double rate = 0.0;
    EXPECT_EQ(channel->adjustSampleRate(&m_Task, &r.e, c.highRate, c.requested, &index, &rate), c.result);
    EXPECT_EQ(index, c.index);
    double interval = 0.0, tableRate = 0.0;
    ASSERT_EQ(CDCD_ID5000_Channel::getSampleRateByIndex(index, &interval, &tableRate), 0);
    // The rate handed back has to be the table's own number for the index, not the requested one.
    EXPECT_EQ(rate, tableRate);
  }
  double interval = 1.0, rate = 1.0;
  // Index 24 was the last one used above; 25 is refused. Both outputs start at 1.0 to show that
  // the refusal sets them to 0 instead of leaving them.
  EXPECT_EQ(CDCD_ID5000_Channel::getSampleRateByIndex(25, &interval, &rate), XM_ERR_PHYS_UNIT);
  EXPECT_EQ(interval, 0.0);
  EXPECT_EQ(rate, 0.0);

  // Mode 1 divides by 2047 and mode 2 by 32767, with 10 as the numerator for -10 to 10. For the
  // liquid sensor it is the full span, 373.15 - 273.15 = 100, over 1386 or 32767, and for the
  // diode check the span 0.006 itself in all three modes.
  EXPECT_DOUBLE_EQ(channel->computeResolution(1, -10, 10), 10.0 / 2047);
  EXPECT_DOUBLE_EQ(channel->computeResolution(2, -10, 10), 10.0 / 32767);
  CDCD_ID5000_Channel* diode = Create("d", "urdi", XM_QUANTITY_DIODECHECK);
  ASSERT_NE(diode, nullptr);
  for (int32_t mode : {1, 2, 3}) EXPECT_DOUBLE_EQ(diode->computeResolution(mode, -0.003, 0.003), 0.006);
  CDCD_ID5000_Channel* liquid = Create("t", "t/d-1", XM_QUANTITY_TEMPERATURE);
  ASSERT_NE(liquid, nullptr);
  EXPECT_DOUBLE_EQ(liquid->computeResolution(1, 273.15, 373.15), 100.0 / 1386);
  EXPECT_DOUBLE_EQ(liquid->computeResolution(2, 273.15, 373.15), 100.0 / 32767);
}

TEST_F(ChannelStateTest, RangeSelection) {
  CDCD_ID5000_Channel* urdi = Create("u", "urdi", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* tz = Create("tz", "tz", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* clamp = Create("sz", "sz", XM_QUANTITY_CURRENT);
  CDCD_ID5000_Channel* temperature = Create("t", "t/d-1", XM_QUANTITY_TEMPERATURE);
  CDCD_ID5000_Channel* diode = Create("d", "urdi", XM_QUANTITY_DIODECHECK);
  for (auto* channel : {urdi, tz, clamp, temperature, diode}) ASSERT_NE(channel, nullptr);

  // Automatic ranging on URDI: code 0, the record as it was.
  urdi->m_RangeCode = 5;
  // Each field has a value of its own, so a change to one of them under automatic ranging would be
  // seen.
  tRangeRecord range{0, -1.5, 2.5, 9};
  Record r;
  EXPECT_EQ(urdi->setRange(&m_Task, &r.e, 0, &range), 0);
  EXPECT_EQ(urdi->m_RangeCode, 0);
  EXPECT_EQ(double(range.minimum), -1.5);
  EXPECT_EQ(double(range.maximum), 2.5);
  EXPECT_EQ(range.spare, 9);

  struct Refusal {
    const char* what;
    CDCD_ID5000_Channel* channel;
    uint32_t sensorWord;
    uint16_t sensor;
    int16_t result;
  };
  // A sensor word of 0 marks a case that leaves the sensors as SetUp placed them. The other two
  // change the module's word first, since setRange looks at the sensor present at the time of the
  // call.
  const Refusal refusals[] = {
      {"manual on TZ", tz, 0, 0, XM_ERR_RANGE},
      {"manual current on SZ with sensor 7", clamp, 13, 7, XM_ERR_SENSOR_ID},
      {"temperature with a pressure sensor", temperature, 16, 2, XM_ERR_NOCABLE},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    if (c.sensorWord != 0) m_VD->SetSensorWord(c.sensorWord, c.sensor);
    // A refused selection must leave both the code and the caller's record as they were.
    c.channel->m_RangeCode = 2;
    tRangeRecord request{1, -1.0, 1.0, 0};
    r.Reset();
    EXPECT_EQ(c.channel->setRange(&m_Task, &r.e, 0, &request), c.result);
    EXPECT_EQ(c.channel->m_RangeCode, 2);
    EXPECT_EQ(double(request.maximum), 1.0);
  }
  // The sensor id read during the check is kept by the channel even though the range was refused.
  EXPECT_EQ(clamp->m_SensorId, 7);

  // The diode check has one range: code -1, adjusted unless asked for.
  for (double upper : {0.003, 1.0}) {
    // With 0.003 the request equals the fixed range and gives 0; with 1.0 the maximum is pulled
    // back to 0.003 and the adjustment is returned. Code -1 and the final record are the same in
    // both rounds.
    tRangeRecord request{1, -0.003, upper, 0};
    r.Reset();
    EXPECT_EQ(diode->setRange(&m_Task, &r.e, 0, &request), upper == 0.003 ? 0 : XM_ERR_PARAM_ADJUSTED);
    EXPECT_EQ(diode->m_RangeCode, -1);
    EXPECT_DOUBLE_EQ(double(request.minimum), -0.003);
    EXPECT_DOUBLE_EQ(double(request.maximum), 0.003);
  }
}

// Coupling belongs to the socket, so a write through one channel has to reach the other one there,
// with its code, and is reported for that other one alone.
TEST_F(ChannelStateTest, CouplingWrites) {
  CDCD_ID5000_Channel* a = Create("a", "dso1", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* b = Create("b", "dso1", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* temperature = Create("t", "t/d-1", XM_QUANTITY_TEMPERATURE);
  CDCD_ID5000_Channel* tz = Create("tz", "tz", XM_QUANTITY_VOLTAGE);
  for (auto* channel : {a, b, temperature, tz}) ASSERT_NE(channel, nullptr);
  ReportMember(7);
  // Puts b out of step with a on purpose. Writing DC through a, which already has DC, then changes
  // b and produces exactly one report, for b.
  b->getCoupling()->setBoth(XM_COUPLING_AC);
  b->m_CouplingCode = 1;
  Record r;
  int16_t value = XM_COUPLING_DC;
  ASSERT_EQ(GDI_Write(m_VDHandle, m_Handles[0], 7, &value, 0, &r.e), 0);
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(1, 7), 1));
  EXPECT_EQ(Calls::Get().Of(GlobalId(1, 7)), (std::vector<int16_t>{XM_COUPLING_DC}));
  EXPECT_EQ(b->m_CouplingCode, 0);
  // Again: nothing changes, nothing is reported; the writer itself never
  // reports its own write.
  ASSERT_EQ(GDI_Write(m_VDHandle, m_Handles[0], 7, &value, 0, &r.e), 0);
  value = XM_COUPLING_GND;
  ASSERT_EQ(GDI_Write(m_VDHandle, m_Handles[1], 7, &value, 0, &r.e), 0);
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(0, 7), 1));
  // The list holds GND and nothing before it, which also proves that the two DC writes through a
  // were not reported for a itself.
  EXPECT_EQ(Calls::Get().Of(GlobalId(0, 7)), (std::vector<int16_t>{XM_COUPLING_GND}));
  EXPECT_EQ(Calls::Get().Of(GlobalId(1, 7)), (std::vector<int16_t>{XM_COUPLING_DC}));
  EXPECT_EQ(a->m_CouplingCode, 2);

  struct Refusal {
    size_t index;
    CDCD_ID5000_Channel* channel;
    int16_t value;
    int16_t qual, grade, code;  // of the record
  };
  // The index picks the handle for GDI_Write, the pointer the attribute to look at, so both have
  // to name the same channel. A value the socket does not support is denied with qual 4, while 5,
  // outside the value range, fails earlier as a domain error with qual 2.
  const Refusal refusals[] = {
      {2, temperature, XM_COUPLING_AC, 4, 5200, 16},  // DENIED
      {3, tz, XM_COUPLING_AC, 4, 5200, 16},
      {3, tz, XM_COUPLING_GND, 4, 5200, 16},
      {0, a, 5, 2, 7, 6},  // EXE_AE_DOM_ERROR
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(testing::Message() << c.index << " to " << c.value);
    const int16_t before = c.channel->getCoupling()->getValue();
    r.Reset();
    // GDI_Write takes a pointer to non-const data while the case table is const, hence the cast.
    EXPECT_EQ(GDI_Write(m_VDHandle, m_Handles[c.index], 7, const_cast<int16_t*>(&c.value), 0, &r.e), -1);
    EXPECT_EQ(r.e.Qual, c.qual);
    EXPECT_EQ(r.e.Grade, c.grade);
    EXPECT_EQ(r.e.Code, c.code);
    EXPECT_EQ(c.channel->getCoupling()->getValue(), before);
  }
  r.Reset();
  value = XM_COUPLING_AC;
  EXPECT_EQ(GDI_Write(m_VDHandle, m_Handles[2], 7, &value, 0, &r.e), -1);
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"Coupling=AC"}));
}

// Activation belongs to the whole device: unlike coupling, a write through a channel on DSO1 also
// changes those on DSO2 and KV.
TEST_F(ChannelStateTest, ActivationWrites) {
  CDCD_ID5000_Channel* a = Create("a", "dso1", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* b = Create("b", "dso2", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* c = Create("c", "kv", XM_QUANTITY_VOLTAGE);
  for (auto* channel : {a, b, c}) ASSERT_NE(channel, nullptr);
  ReportMember(5);
  Record r;
  int16_t value = XM_ACT_FROZEN;
  ASSERT_EQ(GDI_Write(m_VDHandle, m_Handles[0], 5, &value, 0, &r.e), 0);
  // The others report their change; the writer's own value counts as
  // reported.
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(1, 5), 1));
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(2, 5), 1));
  EXPECT_TRUE(Calls::Get().Of(GlobalId(0, 5)).empty());
  for (auto* channel : {a, b, c}) EXPECT_EQ(channel->getActivationStatus(), XM_ACT_FROZEN);
  EXPECT_EQ(m_VD->getGlobalActivationStatus(), 1u);

  // Of the values tried, frozen and running can be written; these three are denied, and both the
  // current and the reported value of the writer stay frozen.
  for (int16_t refused : {int16_t{2}, int16_t{3}, int16_t{7}}) {
    SCOPED_TRACE(refused);
    r.Reset();
    EXPECT_EQ(GDI_Write(m_VDHandle, m_Handles[0], 5, &refused, 0, &r.e), -1);
    EXPECT_EQ(r.e.Code, 16);  // DENIED
    EXPECT_EQ(a->getActivationStatus(), XM_ACT_FROZEN);
    EXPECT_EQ(a->getActivationStatusAttribute()->getReported(), XM_ACT_FROZEN);
  }

  // A channel without its cable: running is refused, frozen adjusted, and
  // the others follow while it stays not connected.
  a->getActivationStatusAttribute()->setBoth(XM_ACT_NOT_CONNECTED);
  value = XM_ACT_RUNNING;
  r.Reset();
  EXPECT_EQ(GDI_Write(m_VDHandle, m_Handles[0], 5, &value, 0, &r.e), -1);
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"eActivationState : eNotConnected -> eRunning"}));
  // The same value that a refused is accepted through b and reaches c, although a, without its
  // cable, is among the channels.
  ASSERT_EQ(GDI_Write(m_VDHandle, m_Handles[1], 5, &value, 0, &r.e), 0);
  EXPECT_EQ(c->getActivationStatus(), XM_ACT_RUNNING);
  value = XM_ACT_FROZEN;
  r.Reset();
  // Succeeds for the caller, but the record tells that the value was adjusted: a stays not
  // connected, while b and c take the frozen state.
  EXPECT_EQ(GDI_Write(m_VDHandle, m_Handles[0], 5, &value, 0, &r.e), 0);
  EXPECT_EQ(r.e.Code, 1);  // PARAM_ADJUSTED, recorded
  EXPECT_EQ(a->getActivationStatus(), XM_ACT_NOT_CONNECTED);
  EXPECT_EQ(b->getActivationStatus(), XM_ACT_FROZEN);
  EXPECT_EQ(c->getActivationStatus(), XM_ACT_FROZEN);
}

// Reading member 4 asks the module's sensor word anew, so each case plants a word and then reads
// the text. The index and the word belong together: handle 0 is SZ with word 13, 1 is URDI with
// 18, 2 is KV with 14 and 3 is T/D-1 with 16.
TEST_F(ChannelStateTest, SensorIdentification) {
  CDCD_ID5000_Channel* clamp = Create("sz", "sz", XM_QUANTITY_CURRENT);
  CDCD_ID5000_Channel* urdi = Create("u", "urdi", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* kv = Create("kv", "kv", XM_QUANTITY_VOLTAGE);
  CDCD_ID5000_Channel* temperature = Create("t", "t/d-1", XM_QUANTITY_TEMPERATURE);
  for (auto* channel : {clamp, urdi, kv, temperature}) ASSERT_NE(channel, nullptr);
  Record r;
  for (size_t i = 0; i < m_Handles.size(); ++i)
    ASSERT_EQ(GDI_CreateCommObject(m_VDHandle, m_Handles[i], 4, GlobalId(i, 4), 0, &r.e), 0);
  struct Case {
    size_t index;
    uint32_t word;
    uint16_t sensor;
    int16_t result;
    const char* text;
  };
  // An empty text alone does not mean failure: sensor 1 on URDI and sensor 2 on KV are accepted
  // without a text. The result tells them apart from ids that the socket does not know, such as 9
  // on SZ.
  const Case cases[] = {
      {0, 13, 3, 0, "500A"},     {0, 13, 0, -1, ""},        {0, 13, 9, -1, ""},
      {1, 18, 16, 0, "Hybrid"},  {1, 18, 1, 0, ""},         {2, 14, 1, -1, ""},
      {2, 14, 2, 0, ""},         {3, 16, 6, 0, "Air"},      {3, 16, 5, 0, "Liq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " sensor " << c.sensor);
    m_VD->SetSensorWord(c.word, c.sensor);
    char text[33];
    // Filled with a visible character, so an expected empty text proves that the read wrote the
    // terminator, also when it failed.
    std::memset(text, 'x', sizeof(text));
    r.Reset();
    EXPECT_EQ(GDI_Read(m_VDHandle, m_Handles[c.index], 4, text, 0, &r.e), c.result);
    EXPECT_STREQ(text, c.text);
  }
  // The last word tried on SZ was 9, which was refused but is still kept as the channel's sensor
  // id.
  EXPECT_EQ(clamp->m_SensorId, 9);
  // On URDI the channel's sensor id stays what the connector check gave.
  EXPECT_NE(urdi->m_SensorId, 16);
  m_VD->SetSensorWord(14, 1);
  r.Reset();
  char text[33] = {};
  EXPECT_EQ(GDI_Read(m_VDHandle, m_Handles[2], 4, text, 0, &r.e), -1);
  EXPECT_EQ(r.e.Grade, 5100);
  EXPECT_EQ(r.e.Code, 101);  // SENSOR_ID
  EXPECT_EQ(kv->m_SensorId, 1);
}

// The refusal has to come from the channel's state alone: the request count is taken beforehand
// and must not have changed.
TEST_F(ChannelStateTest, NoSingleValueWhileMeasuring) {
  CDCD_ID5000_Channel* channel = Create("ch1", "dso1", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(channel, nullptr);
  SetState(channel, XM_MEAS_MEASURING);
  const size_t before = m_Sim.Requests().size();
  uint8_t out[10] = {};
  Record r;
  EXPECT_EQ(GDI_Execute(m_VDHandle, m_Handles[0], 5202, nullptr, out, 0, &r.e), -1);
  EXPECT_EQ(r.e.Grade, 5200);
  EXPECT_EQ(r.e.Code, 15);  // NOT_VALID
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"'lastValue'"}));
  EXPECT_EQ(m_Sim.Requests().size(), before);
}

// A scope packet in host order: sequence number, sample-rate index 14
// (1 ms), the range code, data kind 0 and the raw value words.
std::vector<uint16_t> ScopePacket(uint32_t sequence, uint16_t rangeCode, const std::vector<uint16_t>& raw) {
  // 26 leading words and then the values, so a packet with one value has 27 words, which word 0
  // states. Words not set stay 0, among them the trigger and correction words that a test may fill
  // in afterwards.
  std::vector<uint16_t> words(26 + raw.size(), 0);
  words[0] = static_cast<uint16_t>(words.size());
  // The sequence number is split with its low half first: 0x00010002 would put 2 into word 7 and 1
  // into word 8.
  words[7] = static_cast<uint16_t>(sequence);
  words[8] = static_cast<uint16_t>(sequence >> 16);
  words[9] = 1;
  words[12] = 14;
  words[14] = rangeCode;
  words[15] = static_cast<uint16_t>(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) words[26 + i] = raw[i];
  return words;
}

TEST_F(ChannelStateTest, EachPushReportsOneQueuedCycle) {
  CDCD_ID5000_Channel* channel = Create("ch1", "dso1", XM_QUANTITY_VOLTAGE);
  ASSERT_NE(channel, nullptr);
  ReportMember(11);
  CMeasurement& measurement = m_VD->getMeasurement();
  measurement.addChannel(channel);
  // Two cycles are queued before the attribute is pushed at all, to show that a single push does
  // not drain the queue: after the first report sequence 2 is still waiting.
  for (uint32_t sequence : {1u, 2u}) {
    const std::vector<uint16_t> packet = ScopePacket(sequence, 4, {2048});
    ASSERT_EQ(channel->getCycleQueue().push(new CCycle(&measurement, packet.data())), 0);
  }
  CIrList& list = m_VD->getIrList();
  // The attribute is pushed, not a particular cycle; which cycle goes out is settled when the
  // report is made, from the front of the channel's queue.
  ASSERT_EQ(list.push(nullptr, nullptr, channel->getMeasurementCycle()), 0);
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(0, 11), 1));
  EXPECT_EQ(channel->getCycleQueue().getCycleCount(), 1u);
  EXPECT_EQ(channel->getCycleQueue().getFirstSeqNo(), 2u);
  ASSERT_EQ(list.push(nullptr, nullptr, channel->getMeasurementCycle()), 0);
  ASSERT_TRUE(Calls::Get().WaitFor(GlobalId(0, 11), 2));
  EXPECT_EQ(channel->getCycleQueue().getCycleCount(), 0u);
}

TEST_F(ChannelStateTest, SensorsConvertTheirRawValuesAndTheTriggerLevel) {
  // Sensor word and connector have to be in place before the channel on T/D-2 is created.
  m_VD->SetSensorWord(17, 1);  // a pressure sensor on T/D-2
  AddConnector(*m_VD->getDevice(), "T/D-2");
  CDCD_ID5000_Channel* temperature = Create("t", "t/d-1", XM_QUANTITY_TEMPERATURE);
  CDCD_ID5000_Channel* pressure = Create("p", "t/d-2", XM_QUANTITY_PRESSURE);
  ASSERT_NE(temperature, nullptr);
  ASSERT_NE(pressure, nullptr);
  CMeasurement& measurement = m_VD->getMeasurement();
  // T/D-1 with sensor 5 covers 253.15 K to 473.15 K; T/D-2 with sensor 1
  // -100000 Pa to 100000 Pa.
  const double tLow = 253.15, tHigh = 473.15, pLow = -100000.0, pHigh = 100000.0;
  struct Case {
    const char* what;
    CDCD_ID5000_Channel* channel;
    int16_t sensor;
    uint16_t raw;
    bool converted;
    double expected;
  };
  // Values lie on a straight line between the two raw limits: raw 2000 on thermocouple 5 gives
  // 253.15 + 220 * 78.16 / 1387.73, about 265.54 K. With 0x4000 set the result is instead one raw
  // step outside the range, such as 200000 / 1638, about 122.1 Pa above 100000 Pa.
  const Case cases[] = {
      {"thermocouple 5", temperature, 5, 2000, true, tLow + (tHigh - tLow) * (2000 - 1921.84) / (3309.57 - 1921.84)},
      {"thermocouple 6", temperature, 6, 2000, true, tLow + (tHigh - tLow) * (2000 - 1969.0) / (2680.0 - 1969.0)},
      {"thermocouple 5 below", temperature, 5, 0x4000 | 100, true, tLow - (tHigh - tLow) / (3309.57 - 1921.84)},
      {"thermocouple 6 above", temperature, 6, 0x4000 | 3000, true, tHigh + (tHigh - tLow) / (2680.0 - 1969.0)},
      {"unknown thermocouple", temperature, 7, 2000, false, 0.0},
      {"pressure", pressure, 1, 3000, true, pLow + (pHigh - pLow) * (3000 - 2458.0) / 1638.0},
      {"pressure above", pressure, 1, 0x4000 | 3000, true, pHigh + (pHigh - pLow) / 1638.0},
      {"unknown pressure sensor", pressure, 5, 3000, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The id is replaced for the conversion only and put back right after, since the cases share
    // two channels and the trigger level further down relies on thermocouple 5.
    const int16_t sensor = c.channel->m_SensorId;
    c.channel->m_SensorId = c.sensor;
    const std::vector<uint16_t> packet = ScopePacket(3, 1, {c.raw});
    ASSERT_EQ(c.channel->getCycleQueue().push(new CCycle(&measurement, packet.data())), 0);
    // Takes the cycle straight from the attribute, without the report queue, so the conversion
    // runs on this thread and its result can be looked at here.
    const auto* cycle = static_cast<const tMeasurementCycle*>(c.channel->getMeasurementCycle()->getNextDataForIr());
    c.channel->m_SensorId = sensor;
    // Converted or not, the cycle is gone.
    EXPECT_EQ(c.channel->getCycleQueue().getCycleCount(), 0u);
    ASSERT_EQ(cycle != nullptr, c.converted);
    if (cycle == nullptr) continue;
    ASSERT_EQ(cycle->values1.current, 1u);
    EXPECT_NEAR(cycle->values1.elements[0], c.expected, 1e-6);
    // Sequence 3 with one value per cycle and 1 ms between values: two values went before, so the
    // first one lies at 2 ms.
    EXPECT_DOUBLE_EQ(cycle->timeOfFirstValue, 2 * 0.001);
  }
  // The trigger channel's raw level, without corrections; word 20 not 0:
  // the trigger was not found.
  {
    // The trigger channel is set under the measurement's own lock, here and when it is cleared at
    // the end.
    std::lock_guard<std::recursive_mutex> guard(measurement.getLock());
    measurement.m_pTriggerChannel = temperature;
  }
  std::vector<uint16_t> packet = ScopePacket(1, 1, {2048});
  packet[16] = static_cast<uint16_t>(-1);
  // The expected level is worked out from 2500, so the four upper bits must not enter the
  // conversion.
  packet[17] = 0xF000 | 2500;
  packet[18] = 1;
  packet[20] = 1;
  packet[22] = 100;  // an offset that the trigger level does not take
  // Queued on the pressure channel although the trigger channel is the temperature one. The level
  // must therefore come out in kelvin, by the trigger channel's sensor: 253.15 + 220 * 578.16 /
  // 1387.73, about 344.81 K.
  ASSERT_EQ(pressure->getCycleQueue().push(new CCycle(&measurement, packet.data())), 0);
  const auto* cycle = static_cast<const tMeasurementCycle*>(pressure->getMeasurementCycle()->getNextDataForIr());
  ASSERT_NE(cycle, nullptr);
  EXPECT_NEAR(cycle->triggerLevel, tLow + (tHigh - tLow) * (2500 - 1921.84) / (3309.57 - 1921.84), 1e-9);
  EXPECT_EQ(cycle->triggered, 0);
  // Sequence 1 alone would start at 0; the -1 in word 16 moves the first value one interval of 1
  // ms back.
  EXPECT_DOUBLE_EQ(cycle->timeOfFirstValue, -0.001);
  {
    std::lock_guard<std::recursive_mutex> guard(measurement.getLock());
    measurement.m_pTriggerChannel = nullptr;
  }
}

}  // namespace
