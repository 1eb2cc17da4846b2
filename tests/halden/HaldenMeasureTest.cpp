// The measurement control of the xm virtual device and the steps of its
// device object in the test's own process, with stand-in channels: the
// multimeter setup, the self test, the scope preparation and setup, the
// cyclic scope read with its counters, and the service handles of the
// device objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "HaldenVDFixture.h"
#include "ID5000_Device.h"
#include "VDCtrl.h"

namespace haldentest {
namespace {

constexpr uint8_t kSimulation = 0xFF;
constexpr uint8_t kUsb = 0;

// Signals of the stand-in channels by socket.
ZEB_SIGNAL SignalOf(const std::string& socket) {
  if (socket == "URDI") return ZEB_SIGNAL{ZEB_VOLTAGE, ZEB_URD, ZEB_R_AUTO, ZEB_DC, 0, 0};
  if (socket == "DSO1") return ZEB_SIGNAL{ZEB_VOLTAGE, ZEB_DSO1, ZEB_R_40_V, ZEB_DC, 0, 0};
  if (socket == "DSO2") return ZEB_SIGNAL{ZEB_VOLTAGE, ZEB_DSO2, ZEB_R_40_V, ZEB_DC, 0, 0};
  if (socket == "SZ") return ZEB_SIGNAL{ZEB_CURRENT, ZEB_CUR, ZEB_R_AUTO, ZEB_DC, 0, 0};
  if (socket == "T/D") return ZEB_SIGNAL{ZEB_TEMPERATURE, ZEB_TEMP, ZEB_R_AUTO, ZEB_DC, 0, 0};
  if (socket == "TZ") return ZEB_SIGNAL{ZEB_VOLTAGE, ZEB_TIG, ZEB_R_AUTO, ZEB_DC, 0, 0};
  return ZEB_SIGNAL{};
}

class HaldenMeasureTest : public HaldenDeviceVDTest {
 protected:
  CStandInChannel* Channel(CVD5000_xm& vd, const std::string& name, const std::string& socket) {
    CStandInChannel* channel = AddChannel(vd, name, socket);
    channel->m_Table.signal = SignalOf(socket);
    channel->m_Range = channel->m_Table.signal;
    Ready(*channel);
    return channel;
  }
  // A data stream of `count` values at the rate on the calling channel.
  static void Ready(CStandInChannel& channel) {
    channel.m_Table.mode = ZEB_MODE{0, 1, 0, 0, 0, 0, 1, ZEB_MODE_TRACKING, 0, 10000};
    channel.m_Table.result = &channel.m_Result;
  }
  static tMeasParam Stream(int16_t selector, uint16_t count, double rate) {
    tMeasParam block{};
    block.sampleRate = rate;
    block.streamKind = selector;
    std::memcpy(block.streamData, &count, sizeof(count));
    return block;
  }
  template <class T>
  static void Put(tMeasParam& block, size_t offset, T value) {
    std::memcpy(reinterpret_cast<uint8_t*>(&block) + offset, &value, sizeof(value));
  }

};

TEST_F(HaldenMeasureTest, DeviceObjectsTakeServiceHandlesInStepsOfTen) {
  CVD5000_xm* a = OpenRegistered(kSimulation);
  CVD5000_xm* b = OpenRegistered(kSimulation);
  CID5000_Device* first = AddDevice(*a);
  CID5000_Device* second = AddDevice(*b);
  EXPECT_EQ(first->getServiceHandle() % 10, 0u);
  EXPECT_EQ(second->getServiceHandle(), first->getServiceHandle() + 10);
  EXPECT_EQ(a->getDeviceObject(), first);
  // The init state takes 0 and 1, never the connection error.
  halden::CID5100_ARO_eDeviceState* state = first->getDeviceState();
  EXPECT_EQ(state->setDeviceInitState(eCommError), HALDEN_ERR_STATE);
  EXPECT_EQ(state->getInitState(), eBasicState);
  EXPECT_EQ(state->getCurrentState(), eBasicState);
  EXPECT_EQ(CountLogContaining("Internal error : Don't call 'CID5100_ARO_eDeviceState::setDeviceInitState'"), 1u);
  EXPECT_EQ(state->setDeviceInitState(eReadyForMeasurement), 0);
  // A lost connection shows only while the watchdog runs.
  EXPECT_EQ(first->setDeviceConnectionState(false), 0);
  EXPECT_EQ(first->getVisibleDeviceState(), eReadyForMeasurement);
  first->setWatchdog(true);
  EXPECT_EQ(first->getVisibleDeviceState(), eCommError);
  EXPECT_EQ(first->setDeviceConnectionState(true), 0);
  EXPECT_EQ(first->getVisibleDeviceState(), eReadyForMeasurement);
}

TEST_F(HaldenMeasureTest, SetupDmmTakesTheFirstChannelOfEachSocketAndUrdiAlone) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> channels;  // name, socket
    const char* preferred;
    std::vector<std::string> measured;
    size_t linked;  // entries of the multi list linked to the first
  } const kCases[] = {
      {"URDI is set up alone", {{"d", "DSO1"}, {"u", "URDI"}}, nullptr, {"u"}, 0},
      {"three sockets", {{"d", "DSO1"}, {"s", "SZ"}, {"t", "T/D"}}, nullptr, {"d", "s", "t"}, 1},
      {"the first of one socket", {{"a", "DSO1"}, {"b", "DSO1"}}, nullptr, {"a"}, 0},
      {"the preferred of one socket", {{"a", "DSO1"}, {"b", "DSO1"}}, "b", {"b"}, 0},
      {"no DMM on DSO2", {{"x", "DSO2"}, {"d", "DSO1"}}, nullptr, {"d"}, 0},
  };
  CVD5000_xm* vd = OpenRegistered(kSimulation);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    std::vector<CStandInChannel*> made;
    CStandInChannel* preferred = nullptr;
    for (const auto& [name, socket] : c.channels) {
      made.push_back(Channel(*vd, name, socket));
      if (c.preferred != nullptr && name == c.preferred) preferred = made.back();
    }
    CCommTask task(Placeholder_Call);
    EXPECT_EQ(vd->_SetupDmm(&task, nullptr, preferred), 0);
    std::vector<std::string> measured;
    for (IXmChannel* channel : vd->getMeasurementChannels()) measured.emplace_back(channel->getChannelName());
    EXPECT_EQ(measured, c.measured);
    ZEB_MULTI* list = vd->getMultiList();
    for (size_t i = 0; i < measured.size(); ++i) {
      EXPECT_EQ(list[i].type, ZEB_MULTI_DMM);
      EXPECT_EQ(list[i].table, vd->getMeasurementChannels()[i]->getDeviceTable());
      EXPECT_EQ(list[i].next, i == 0 && c.linked == 1 ? &list[1] : nullptr) << i;
    }
    // The multimeter indexes: 1 for the URDI input, else 2, 3, ...
    int32_t expected = 2;
    for (IXmChannel* channel : vd->getMeasurementChannels()) {
      const ZEB_DMM* table = channel->getDeviceTable();
      EXPECT_EQ(table->signal.channel, table->signal.source == ZEB_URD ? 1 : expected++);
    }
    DropChannels(*vd);
    vd->_Reset();
  }
}

TEST_F(HaldenMeasureTest, ATzTriggerSetsUpFiveHertzOnceAndTheTableKeepsItsRate) {
  CVD5000_xm* vd = OpenRegistered(kUsb);
  CStandInChannel* scope = Channel(*vd, "scope", "DSO1");
  Channel(*vd, "ignition", "TZ");
  tMeasParam block = Stream(2, 0, 1000.0);
  char trigger[33] = "ignition";
  std::memcpy(block.streamData, trigger, sizeof(trigger));
  Put(block, 75, 1.0);  // record time
  vd->setScopeParameters(block);
  CCommTask task(Placeholder_Call);
  ASSERT_EQ(vd->_PrepareForScope(&task, nullptr, scope), 0);
  EXPECT_EQ(vd->getScopeTable().frame.sample, ZEB_S_1_KHZ);
  EXPECT_EQ(vd->getScopeTable().trigger.mux, ZEB_MUX_T4);
  ASSERT_EQ(vd->_SetupScope(&task, nullptr), 0);
  EXPECT_TRUE(vd->isScopeRunning());
  EXPECT_EQ(vd->getScopeTable().frame.sample, ZEB_S_1_KHZ);
  EXPECT_EQ(CountLogContaining("Workaround : temporary setting of 5Hz"), 1u);
  // The load order's sample divider is that of 5 Hz (40 MHz / 5 Hz - 1).
  const haldensim::THaldenBlock* load = nullptr;
  const std::vector<haldensim::THaldenBlock> orders = m_Halden.Orders();
  for (const haldensim::THaldenBlock& order : orders) {
    if (order.words.size() > 48 && order.words[1] == ZEB_ORD_SCOPE_LOAD) load = &order;
  }
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->words[47] | (uint32_t{load->words[48]} << 16), 7999999u);
  // While the scope runs the self test waits.
  EXPECT_EQ(vd->_SelfTest(&task, nullptr), HALDEN_ERR_MEAS_ACTIVE);
  EXPECT_EQ(vd->_Reset(), 0);
  EXPECT_FALSE(vd->isScopeRunning());
}

// The counters a channel finds when a block reaches it.
struct TSeen {
  uint32_t sequence;
  uint32_t next;
  uint32_t previous;
};

class HaldenScopeReadTest : public HaldenMeasureTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    HaldenMeasureTest::SetUp();
    // Every scope block is answered as completed, so that the host orders
    // the next one (the simulated device sends blocks only on orders).
    // A block can be marked as one without trigger (status word).
    haldensim::TOrderModel script = m_Script.Model();
    m_Halden.SetOrderModel([this, script](const haldensim::THaldenBlock& order) {
      haldensim::THaldenAnswers answers = script(order);
      const bool scopeRead =
          order.words.size() > 1 && (order.words[1] == ZEB_ORD_SCOPE_UPDATE || order.words[1] == ZEB_ORD_SCOPE_CHANGE);
      if (scopeRead && !answers.empty() && answers[0].size() > 20) {
        answers[0][1] |= ZEB_ST0_COMPLETED;
        if (m_NoTrigger.exchange(false)) answers[0][1] |= 0x0002;
      }
      return answers;
    });
  }
  // A data stream of 100 values a block on a DSO1 channel, read by the
  // device object's cyclic read (or by the test).
  void StartStream(bool cyclic = true) {
    m_XmVD = OpenRegistered(GetParam());
    m_Device = AddDevice(*m_XmVD);
    m_Scope = Channel(*m_XmVD, "scope", "DSO1");
    m_Scope->m_OnData = [this] {
      CMeasurementList& list = m_XmVD->getMeasurementList();
      std::lock_guard<std::mutex> guard(m_SeenLock);
      m_Seen.push_back({list.m_SeqNo, list.m_NextIndex, list.m_PrevIndex});
    };
    m_XmVD->setScopeParameters(Stream(0, 100, 1000.0));
    CCommTask task(Placeholder_Call);
    ASSERT_EQ(m_XmVD->_PrepareForScope(&task, nullptr, m_Scope), 0);
    EXPECT_EQ(m_XmVD->getScopeTable().frame.nVal, 100);
    ASSERT_EQ(m_XmVD->_SetupScope(&task, nullptr), 0);
    if (!cyclic) return;
    ASSERT_EQ(m_Device->_PA_startCyclicScopeRead(10), 0);
    EXPECT_NE(m_Device->getTimer(), 0u);
  }
  bool WaitForBlocks(size_t count) { return m_Scope->Recorder().WaitFor("OnDataReceived(0)", count); }
  std::vector<TSeen> Seen() {
    std::lock_guard<std::mutex> guard(m_SeenLock);
    return m_Seen;
  }
  // The sequence steps between the blocks the channel saw; every block
  // starts where its sequence number says.
  std::vector<uint32_t> Steps() {
    std::vector<uint32_t> steps;
    const std::vector<TSeen> seen = Seen();
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].next, seen[i].sequence * 100) << i;
      EXPECT_EQ(seen[i].previous + 100, seen[i].next) << i;
      if (i > 0) steps.push_back(seen[i].sequence - seen[i - 1].sequence);
    }
    return steps;
  }

  CVD5000_xm* m_XmVD = nullptr;
  CID5000_Device* m_Device = nullptr;
  CStandInChannel* m_Scope = nullptr;
  std::atomic<bool> m_NoTrigger{false};
  std::mutex m_SeenLock;
  std::vector<TSeen> m_Seen;
};

TEST_P(HaldenScopeReadTest, EachBlockAdvancesTheCountersAndTheDmmWaits) {
  StartStream();
  ASSERT_TRUE(WaitForBlocks(2));
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  EXPECT_EQ(m_XmVD->_ReadDmm(&task, &record, m_Scope), HALDEN_ERR_PROTO);
  EXPECT_EQ(m_XmVD->_SelfTest(&task, nullptr), HALDEN_ERR_MEAS_ACTIVE);
  // The scope goes on.
  ASSERT_TRUE(WaitForBlocks(4));
  ASSERT_EQ(m_Device->_PA_stopCyclicScopeRead(), 0);
  EXPECT_EQ(m_Device->getTimer(), 0u);
  EXPECT_EQ(m_XmVD->getSpreadTimer(), 0u);
  // The stop flag ended the pass, at its next check or after its read (a
  // tick already under way when the timer went ends the same way).
  EXPECT_GE(CountLogContaining("Cancel-Request detected : abort with no error") +
                CountLogContaining("measurement stopped : registerd in timer for cyclic reading : return with OK"),
            1u);
  const size_t blocks = Seen().size();
  for (uint32_t step : Steps()) EXPECT_EQ(step, 1u);
  // Once the stop returned no pass reads any more.
  EXPECT_EQ(Seen().size(), blocks);
  EXPECT_EQ(m_XmVD->getLastReadKind(), eReadScope);
}

// The overrun flag travels in the trailer words, which only the driver's
// simulation delivers with a block.
using HaldenScopeReadInSimulationTest = HaldenScopeReadTest;

TEST_P(HaldenScopeReadInSimulationTest, ABlockAfterLostDataAdvancesTheCountersOnceMore) {
  StartStream();
  ASSERT_TRUE(WaitForBlocks(2));
  CZEbTEST::loseNextScopeBlock();
  // Every block before the marked one has reached the channel once the
  // mark is taken (one pass reads and hands on in turn).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (CZEbTEST::scopeBlockLossPending() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  ASSERT_FALSE(CZEbTEST::scopeBlockLossPending());
  const size_t before = m_Scope->Recorder().Count("OnDataReceived(0)");
  ASSERT_TRUE(WaitForBlocks(before + 2));
  ASSERT_EQ(m_Device->_PA_stopCyclicScopeRead(), 0);
  EXPECT_EQ(CountLogContaining("Data lost registered in Status 0"), 1u);
  // The lost block's counters moved twice: one step of 2, every other 1.
  std::vector<uint32_t> steps = Steps();
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 2u), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 1u), static_cast<long>(steps.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(Simulation, HaldenScopeReadInSimulationTest, ::testing::Values(kSimulation));

INSTANTIATE_TEST_SUITE_P(Modes, HaldenScopeReadTest, ::testing::Values(kSimulation, kUsb),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == kSimulation ? std::string("Simulation") : std::string("UsbDevice");
                         });

using HaldenScopeReadOnUsbTest = HaldenScopeReadTest;

TEST_P(HaldenScopeReadOnUsbTest, ABlockWithoutTriggerReachesNoChannelAndTheTimerGoesOn) {
  StartStream();
  ASSERT_TRUE(WaitForBlocks(2));
  m_NoTrigger = true;
  // The block ordered next comes without trigger; every block before it
  // has reached the channel by then (one pass reads and hands on in turn).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (m_NoTrigger && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  ASSERT_FALSE(m_NoTrigger);
  const size_t before = m_Scope->Recorder().Count("OnDataReceived(0)");
  ASSERT_TRUE(WaitForBlocks(before + 2));
  EXPECT_EQ(CountLogContaining("there was no trigger : 0 values transmitted"), 1u);
  EXPECT_NE(m_Device->getTimer(), 0u);
  ASSERT_EQ(m_Device->_PA_stopCyclicScopeRead(), 0);
  // One step of 2: the block after the one without trigger; every other
  // step 1.
  std::vector<uint32_t> steps = Steps();
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 2u), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 1u), static_cast<long>(steps.size()) - 1);
}

TEST_P(HaldenScopeReadOnUsbTest, AFailingReadFreezesResetsAndStopsTheTimer) {
  StartStream();
  m_Scope->m_OnStatus = [this](int32_t status) {
    if (status == eFrozen) m_Scope->Recorder().Note("frozen");
  };
  ASSERT_TRUE(WaitForBlocks(1));
  m_Halden.GarbleNextAnswer();
  ASSERT_TRUE(m_Scope->Recorder().WaitFor("frozen"));
  // The pass ends by itself: the stop waits for it and finds nothing more
  // to stop.
  ASSERT_EQ(m_Device->_PA_stopCyclicScopeRead(), 0);
  EXPECT_EQ(CountLogContaining("_ReadScope() failed"), 1u);
  EXPECT_EQ(m_Device->getTimer(), 0u);
  EXPECT_EQ(m_XmVD->getActivationStatus(), eFrozen);
  EXPECT_FALSE(m_XmVD->isScopeRunning());
  EXPECT_EQ(m_XmVD->getZelib().getActiveInstrument(), 0);
}

TEST_P(HaldenScopeReadOnUsbTest, AShortBlockReadsAsNoDataOnlyWhileAStopRuns) {
  StartStream(false);
  struct TCase {
    bool stop;  // a stop while the read waits for the block
    int16_t result;
    const char* line;
  } const cases[] = {
      {false, -32454, "CZelib::ZEbReadSCOPE() failed (-32454) : abort"},
      {true, 0,
       "CZelib::ZEbReadSCOPE returned STOP : stop request assumed : this timer loop continues with no data "
       "and no error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stop ? "during a stop" : "without a stop");
    if (&c != cases) {
      // What the cyclic read does after a failed read: reset, then the next
      // measurement is set up anew.
      CCommTask task(Placeholder_Call);
      ASSERT_EQ(m_XmVD->_Reset(), 0);
      ASSERT_EQ(m_XmVD->_SetupScope(&task, nullptr), 0);
    }
    const size_t lines = CountLogContaining(c.line);
    // Held answers are let go on every way out, the test's end included.
    struct THold {
      haldensim::CHaldenSimDevice& device;
      ~THold() { device.HoldAnswers(false); }
    } hold{m_Halden};
    m_Halden.HoldAnswers(true);
    m_Halden.ShortenNextAnswer(2);
    std::future<int16_t> read = std::async(std::launch::async, [this] { return m_XmVD->_ReadScope(); });
    ASSERT_TRUE(m_Halden.WaitForWaiting(0x82, 1));
    if (c.stop) {
      ASSERT_EQ(m_XmVD->getZelib().getDev().ZebStopDEV(), 0);
    }
    m_Halden.HoldAnswers(false);
    EXPECT_EQ(read.get(), c.result);
    EXPECT_EQ(CountLogContaining(c.line), lines + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Usb, HaldenScopeReadOnUsbTest, ::testing::Values(kUsb));

}  // namespace
}  // namespace haldentest
