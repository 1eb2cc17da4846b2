// The Halden channel (class 5200) in the test's own process, on the
// simulated USB device with the cables each test plugs: the binding to the
// socket, the permission check and the state changes of a data stream, the
// cycle queue, the range selection and calibration, the measurement
// control and the cable status with real channels, and the deletion of a
// channel or of the device object while the listener and the data spread
// hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "FirstReleaseGate.h"
#include "HaldenVDFixture.h"
#include "RangeTable.h"
#include "WaitUntil.h"

namespace haldentest {
namespace {

constexpr uint8_t kUsb = 0;

class HaldenChannelTest : public HaldenDeviceVDTest {
 protected:
  // The virtual device on the USB device with the cables, its device
  // object initialised with one logical connector per socket.
  CVD5000_xm& Start(const TCables& cables) {
    m_Orders.SetCableAnswer(cables.Words());
    m_XmVD = OpenRegistered(kUsb);
    m_Device = AddDevice(*m_XmVD);
    Init(*m_Device, {{"u", "URDI"}, {"d1", "DSO1"}, {"d2", "DSO2"}, {"kv", "KV"}, {"s", "SZ"}, {"t", "T/D"},
                     {"tz", "TZ"}});
    return *m_XmVD;
  }
  // A channel that must be made.
  CID5000_Channel* Made(const std::string& name, const std::string& connector, int16_t quantity) {
    int16_t result = -1;
    CID5000_Channel* channel = MakeChannel(*m_XmVD, name, connector, quantity, &result);
    EXPECT_EQ(result, 0) << name;
    return channel;
  }
  // The permission check's result and its parameters ("|" between them).
  std::pair<int16_t, std::string> Allowed(CID5000_Channel* channel, int32_t operation) {
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    const int16_t r = channel->isOperationAllowed(&task, &record, operation, nullptr, nullptr);
    std::string texts;
    for (const char* p = record.pText; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
      texts += std::string(texts.empty() ? "" : "|") + p;
    }
    ResetGDIError(&record);
    return {r, texts};
  }
  static void SetState(CID5000_Channel* channel, int32_t state) { channel->getChannelState()->setValue(state); }
  // The measurement list of a data stream, set as the preparation sets it.
  void Measure(std::vector<IXmChannel*> channels) {
    CGDIMutexLock lock(m_XmVD->getInfReportMutex());
    m_XmVD->getMeasurementList().m_Channels = std::move(channels);
  }
  // A scope block of `count` samples on DSO1 in the result buffer.
  void Block(int32_t count) {
    m_Samples.assign(static_cast<size_t>(count), 512);
    ZEB_SCOPE_RESULT& result = m_XmVD->getScopeResult();
    result.nVal1 = count;
    result.curve1 = m_Samples.data();
    result.meaRange1 = 12;
    result.sample = 12;
  }
  size_t Orders() const { return m_Halden.Orders().size(); }

  CVD5000_xm* m_XmVD = nullptr;
  CID5000_Device* m_Device = nullptr;
  std::vector<uint16_t> m_Samples;
};

TEST_F(HaldenChannelTest, TheChannelIsBoundToTheFirstSocketOfItsConnector) {
  struct Case {
    const char* connector;
    int16_t quantity;
    TCables cables;
    int16_t result;
    int32_t source;
    int32_t function;
  };
  TCables clamp2;
  clamp2.clamp = 2;
  TCables clamp3;
  clamp3.clamp = 3;
  TCables liquid;
  liquid.sensor = 1;
  TCables pressure;
  pressure.pressure = 2;
  const Case kCases[] = {
      {"u", 3, {}, 0, ZEB_URD, ZEB_RESISTANCE},          {"u", 5, {}, 0, ZEB_URD, ZEB_DIODE},
      {"t", 4, liquid, HALDEN_ERR_PHYS_UNIT, 14, 0},     {"t", 2, liquid, 0, 14, ZEB_TEMPERATURE},
      {"t", 4, pressure, 0, 15, ZEB_PRESSURE},           {"s", 0, clamp2, HALDEN_ERR_PHYS_UNIT, 19, 0},
      {"s", 1, {}, HALDEN_ERR_NOCABLE, 0, 0},            {"s", 1, clamp3, 0, 18, ZEB_CURRENT},
      {"d1", 0, {}, 0, ZEB_DSO1, ZEB_VOLTAGE},           {"d2", 1, {}, HALDEN_ERR_PHYS_UNIT, ZEB_DSO2, 0},
      {"tz", 0, {}, 0, 11, ZEB_VOLTAGE},                 {"x", 0, {}, HALDEN_ERR_LOGICAL_NAME, 0, 0},
  };
  Start({});
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.connector) + "/" + std::to_string(c.quantity));
    // The creation asks the device anew.
    m_Orders.SetCableAnswer(c.cables.Words());
    int16_t result = 1;
    CID5000_Channel* channel = MakeChannel(*m_XmVD, "c", c.connector, c.quantity, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(channel->getDeviceTable()->signal.source, c.source);
    if (c.result == 0) {
      EXPECT_EQ(channel->getDeviceTable()->signal.function, c.function);
      EXPECT_STREQ(channel->getName()->getValue(), "c");
    }
    Forget(channel);
    DeleteChannel(*m_XmVD, channel);
  }
}

TEST_F(HaldenChannelTest, ThePermissionCheckRefusesBySocketStateAndStatus) {
  Start({});
  struct Case {
    const char* name;
    const char* connector;
    int32_t state;
    int32_t status;
    int32_t operation;
    int16_t result;
    const char* texts;
  } const kCases[] = {
      {"scope2", "d2", eBasic, eRunning, eOpPrepareForSingleData, HALDEN_ERR_MEASMODE,
       "scope2(DSO2)|'preparedForSingleData'"},
      {"u1", "u", eBasic, eRunning, eOpPrepareForDataStream, HALDEN_ERR_MEASMODE, "u1(URDI)|'preparedForDataStream'"},
      {"u1", "u", ePreparedForSingleData, eFrozen, eOpGetValue, HALDEN_ERR_FROZEN, ""},
      {"u1", "u", ePreparedForSingleData, eRunning, eOpGetValue, 0, ""},
      {"scope", "d1", eMeasuring, eNotConnected, eOpStop, 0, ""},
      {"u1", "u", ePreparedForSingleData, eNotConnected, eOpFinish, 0, ""},
      {"u1", "u", ePreparedForSingleData, eNotConnected, eOpCalibrate, HALDEN_ERR_NOCABLE, "u1(URDI)"},
      {"u1", "u", ePreparedForSingleData, eRunning, eOpSetRange, HALDEN_ERR_STATE,
       "'u1.setRange'|'u1.ePreparedForSingleData'"},
      {"u1", "u", eBasic, eRunning, eOpSetRange, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(c.operation));
    CID5000_Channel* channel = Made(c.name, c.connector, 0);
    SetState(channel, c.state);
    if (c.status == eNotConnected) {
      channel->setNotConnected();
    } else {
      channel->getActivation()->setStatus(c.status);
    }
    const auto [result, texts] = Allowed(channel, c.operation);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(texts, c.texts);
    Forget(channel);
    DeleteChannel(*m_XmVD, channel);
  }
}

TEST_F(HaldenChannelTest, StartChecksAndMovesEveryChannelOfTheDataStream) {
  Start({});
  CID5000_Channel* a = Made("a", "d1", 0);
  CID5000_Channel* b = Made("b", "d2", 0);
  Measure({a, b});
  SetState(a, ePreparedForDataStream);
  SetState(b, eBasic);
  // b is not prepared: start on a names b.
  EXPECT_EQ(Allowed(a, eOpStart), (std::pair<int16_t, std::string>{HALDEN_ERR_STATE, "'b.start'|'b.eBasic'"}));
  SetState(b, ePreparedForDataStream);
  int32_t next = -1;
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  ASSERT_EQ(a->isOperationAllowed(&task, &record, eOpStart, nullptr, &next), 0);
  EXPECT_EQ(next, eMeasuring);
  ASSERT_EQ(a->setMeasState(&task, &record, next, false), 0);
  EXPECT_EQ(a->getMeasState(), eMeasuring);
  EXPECT_EQ(b->getMeasState(), eMeasuring);
  EXPECT_EQ(m_XmVD->getGlobalMeasState(), eMeasuring);
  // Outside a data stream only the channel itself moves.
  CID5000_Channel* c = Made("c", "u", 0);
  ASSERT_EQ(c->setMeasState(&task, &record, ePreparedForSingleData, false), 0);
  EXPECT_EQ(c->getMeasState(), ePreparedForSingleData);
  EXPECT_EQ(a->getMeasState(), eMeasuring);
  EXPECT_EQ(m_XmVD->getGlobalMeasState(), eMeasuring);
  // Back to eBasic the calibration state is eCalOk.
  ASSERT_EQ(c->setMeasState(&task, &record, eBasic, false), 0);
  EXPECT_EQ(c->getCalibrationStateValue(), eCalOk);
}

TEST_F(HaldenChannelTest, ATriggeredStreamQueuesOneCycleUntilItIsRead) {
  Start({});
  CID5000_Channel* scope = Made("scope", "d1", 0);
  CID5000_Channel* trigger = Made("trigger", "d2", 0);
  m_XmVD->setTriggerChannel(trigger);
  Block(100);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scope->OnDataReceived(0), 0);
  EXPECT_EQ(scope->cycleCount(), 1u);
  ASSERT_EQ(scope->copyValuesToAttribute(), 0);
  EXPECT_EQ(scope->cycleCount(), 0u);
  EXPECT_EQ(scope->getCycle()->getValue().values1.current, 100u);
  EXPECT_EQ(scope->OnDataReceived(0), 0);
  EXPECT_EQ(scope->cycleCount(), 1u);
  // No values: nothing queued.
  scope->deleteAllCycles();
  Block(0);
  EXPECT_EQ(scope->OnDataReceived(0), 0);
  EXPECT_EQ(scope->cycleCount(), 0u);
}

// A queued cycle in the measurementCycle attribute: its samples scaled, in
// one block or, with two values per sample, the even ones in the first and
// the odd ones in the second; per block the smallest and the largest value
// (the first of equal ones) with their times, counted from the cycle's first
// value index and, in a triggered measurement, from before the trigger.
TEST_F(HaldenChannelTest, TheCycleBecomesTheAttributesValuesWithTheirExtremesAndTimes) {
  CVD5000_xm& vd = Start({});
  CID5000_Channel* scope = Made("scope", "d1", 0);
  double interval = 0.0;
  ASSERT_EQ(getSampleInterval(12, &interval), 0);
  const std::vector<uint16_t> raw = {0x0400 | 512, 100, 900, 100, 900, 300, 700};
  constexpr uint32_t kFirstIndex = 1000;
  const int32_t untriggered = vd.getScopeTable().mode.meaMode;
  vd.getScopeTable().frame.trigDelay = 40;
  struct TBlock {
    std::vector<size_t> samples;  // positions in raw
    size_t smallest, largest;     // positions in the block
  };
  struct Case {
    int16_t selector;
    bool triggered;
    int16_t kind1, kind2;
    TBlock first, second;
    size_t last;      // position of the last value in its block
    int32_t before;   // samples before the trigger
  } const kCases[] = {
      {0, false, 0, 0, {{0, 1, 2, 3, 4, 5, 6}, 1, 2}, {{}, 0, 0}, 6, 0},
      {2, true, 2, 2, {{0, 1, 2, 3, 4, 5, 6}, 1, 2}, {{}, 0, 0}, 6, 40},
      {3, false, 1, 2, {{0, 2, 4, 6}, 0, 1}, {{1, 3, 5}, 0, 2}, 3, 0},
      {3, true, 1, 2, {{0, 2, 4, 6}, 0, 1}, {{1, 3, 5}, 0, 2}, 3, 20},
  };
  // The channel's own function, then pressure and temperature, which are
  // scaled back from bar and degrees Celsius.
  const int32_t own = scope->getDeviceTable()->signal.function;
  for (const int32_t function : {own, int32_t{ZEB_PRESSURE}, int32_t{ZEB_TEMPERATURE}}) {
    scope->getDeviceTable()->signal.function = function;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.selector * 10 + c.triggered + function * 100);
      tMeasParam parameters = vd.getScopeParameters();
      std::memcpy(reinterpret_cast<uint8_t*>(&parameters) + 18, &c.selector, sizeof(c.selector));
      parameters.hookedChannels = {};
      vd.setScopeParameters(parameters);
      vd.getScopeTable().mode.meaMode = c.triggered ? ZEB_MODE_NORMAL : untriggered;
      Block(static_cast<int32_t>(raw.size()));
      m_Samples = raw;
      vd.getScopeResult().curve1 = m_Samples.data();
      vd.getMeasurementList().m_PrevIndex = kFirstIndex;
      vd.getMeasurementList().m_SeqNo = 7;
      ASSERT_EQ(scope->OnDataReceived(0), 0);
      ASSERT_EQ(scope->copyValuesToAttribute(), 0);
      // The value is packed: its fields are read as copies.
      const tMeasurementCycle cycle = scope->getCycle()->getValue();
      const double start = -c.before * interval;
      auto time = [&](size_t position) { return (kFirstIndex + static_cast<double>(position)) * interval + start; };
      EXPECT_EQ(int16_t{cycle.kind1}, c.kind1);
      EXPECT_EQ(int16_t{cycle.kind2}, c.kind2);
      EXPECT_EQ(uint32_t{cycle.sequenceNumber}, 7u);
      EXPECT_EQ(double{cycle.timeOfFirstValue}, time(0));
      EXPECT_EQ(double{cycle.timeOfLastValue}, time(c.last));
      const struct {
        const TBlock& block;
        tXmSequence<double> values;
        double min, timeOfMin, max, timeOfMax;
      } blocks[] = {{c.first, cycle.values1, cycle.min1, cycle.timeOfMin1, cycle.max1, cycle.timeOfMax1},
                    {c.second, cycle.values2, cycle.min2, cycle.timeOfMin2, cycle.max2, cycle.timeOfMax2}};
      for (const auto& b : blocks) {
        ASSERT_EQ(b.values.current, b.block.samples.size());
        for (size_t i = 0; i < b.block.samples.size(); ++i) {
          EXPECT_EQ(b.values.elements[i], scaleRawSample(raw[b.block.samples[i]], 12, function)) << i;
        }
        if (b.block.samples.empty()) {
          EXPECT_EQ(b.min, 0.0);
          EXPECT_EQ(b.max, 0.0);
          continue;
        }
        EXPECT_EQ(b.min, b.values.elements[b.block.smallest]);
        EXPECT_EQ(b.timeOfMin, time(b.block.smallest));
        EXPECT_EQ(b.max, b.values.elements[b.block.largest]);
        EXPECT_EQ(b.timeOfMax, time(b.block.largest));
      }
    }
  }
  scope->getDeviceTable()->signal.function = own;
  vd.getScopeTable().mode.meaMode = untriggered;
}

TEST_F(HaldenChannelTest, AnUntriggeredStreamBuffersAtMostFourMillionValues) {
  Start({});
  CID5000_Channel* scope = Made("scope", "d1", 0);
  Block(50000);
  // 80 blocks fill the queue to exactly 4,000,000 values.
  for (int i = 0; i < 80; ++i) ASSERT_EQ(scope->OnDataReceived(0), 0) << i;
  EXPECT_EQ(scope->getCycleQueue().valueCount(), 4000000u);
  const size_t reported = CountLogContaining("CID9100_ARO_InspStatus::sendNextInfReport");
  Block(1);
  EXPECT_EQ(scope->OnDataReceived(0), HALDEN_ERR_DATA_LOST);
  EXPECT_EQ(scope->cycleCount(), 80u);
  EXPECT_EQ(scope->getCycleQueue().valueCount(), 4000000u);
  // The inspection status carries the loss.
  EXPECT_GT(CountLogContaining("CID9100_ARO_InspStatus::sendNextInfReport"), reported);
  EXPECT_EQ(CountLogContaining("to many buffered data"), 1u);
}

TEST_F(HaldenChannelTest, TheRangeIsChosenAmongTheSocketsCandidates) {
  Start({});
  CID5000_Channel* u = Made("u1", "u", 0);
  struct Case {
    double lo, hi;
    int16_t result;
    int32_t code;
    double realizedLo, realizedHi;
  } const kCases[] = {
      {-3.0, 3.0, HALDEN_ERR_PARAM_ADJUSTABLE, 7, -20.0, 20.0},
      {-2.0, 2.0, 0, 4, -2.0, 2.0},
      {-60.0, 60.0, HALDEN_ERR_RANGE, 0, -60.0, 60.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hi);
    tHaldenRangeRecord range{1, c.lo, c.hi, 7, 0.0};
    int32_t code = 0;
    EXPECT_EQ(u->zebSetRange(eBasic, u->getDeviceTable()->signal.coupling, u->getCreateParam(), &range, &code),
              c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(double{range.minimum}, c.realizedLo);
    EXPECT_EQ(double{range.maximum}, c.realizedHi);
    EXPECT_EQ(range.flag, 7);
  }
  // Automatic: code 99 and an empty interval.
  tHaldenRangeRecord automatic{0, -3.0, 3.0, 0, 0.0};
  int32_t code = 0;
  EXPECT_EQ(u->zebSetRange(eBasic, 2, u->getCreateParam(), &automatic, &code), 0);
  EXPECT_EQ(code, ZEB_R_AUTO);
  EXPECT_EQ(double{automatic.maximum}, 0.0);
}

TEST_F(HaldenChannelTest, ACouplingThePresentRangeCannotTakeIsRefusedAndTheCouplingStays) {
  Start({});
  CID5000_Channel* u = Made("u1", "u", 0);
  // 400 V is a range of the scope inputs, not of URDI.
  u->getDeviceTable()->signal.range = ZEB_R_400_V;
  const int32_t held = u->getCoupling()->getValue();
  int16_t written = held == eCplAC ? eCplDC : eCplAC;
  CCommTask task(Placeholder_Call);
  task.m_ptDataWrite = &written;
  EXE_ERROR record{};
  EXPECT_EQ(u->getCoupling()->_WriteStateRequest(&task, &record), HALDEN_ERR_RANGE);
  EXPECT_EQ(u->getCoupling()->getValue(), held);
  ResetGDIError(&record);
}

TEST_F(HaldenChannelTest, TheTriggerValueLiesBetweenTheBlocksExtremesByTheLevel) {
  Start({});
  CID5000_Channel* trigger = Made("trigger", "d1", 0);
  ZEB_SCOPE& table = m_XmVD->getScopeTable();
  table.meaSignal1.source = ZEB_DSO1;
  table.meaSignal2.source = ZEB_DSO2;
  table.trigSignal.source = ZEB_DSO1;
  table.trigSignal.function = ZEB_VOLTAGE;
  ZEB_SCOPE_RESULT& result = m_XmVD->getScopeResult();
  result.trigRange = 12;
  // Raw 0 and 1023 of code 12 are -4.25 and 4.24169921875; the device
  // flags above the 10 bits do not count.
  std::vector<uint16_t> samples{512, 0xFC00 | 1023, 0, 700};
  result.curve1 = samples.data();
  result.nVal1 = static_cast<int32_t>(samples.size());
  struct Case {
    double level;
    double value;
  } const kCases[] = {{-100.0, -4.25}, {100.0, 4.24169921875}, {0.0, (-4.25 + 4.24169921875) / 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    result.trigLevel = c.level;
    double value = 1.0;
    ASSERT_EQ(trigger->calcTrgVal(&value), 0);
    EXPECT_NEAR(value, c.value, 1e-12);
  }
  // A trigger on neither scope signal has no samples.
  table.trigSignal.source = ZEB_KV;
  double value = 0.0;
  EXPECT_EQ(trigger->calcTrgVal(&value), HALDEN_ERR_TRGLEVEL);
}

TEST_F(HaldenChannelTest, CalibrationSendsNothingForGroundCouplingAndCalibratesOtherwise) {
  TCables cables;
  cables.clamp = 2;
  Start(cables);
  CID5000_Channel* u = Made("u1", "u", 0);
  SetState(u, ePreparedForSingleData);
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  u->getCoupling()->setValue(eCplGround);
  // A fresh cable answer spares the check its request.
  ASSERT_EQ(m_XmVD->retrieveCableStatus(nullptr, false), 0);
  const size_t before = Orders();
  EXPECT_EQ(u->calibrate(&task, &record), 0);
  EXPECT_EQ(Orders(), before);
  EXPECT_EQ(CountLogContaining("Nothing to calibrate for ground coupling"), 1u);
  u->getCoupling()->setValue(eCplDC);
  EXPECT_EQ(u->calibrate(&task, &record), 0);
  EXPECT_GT(Orders(), before);
  EXPECT_EQ(u->getCalibrationStateValue(), eCalOk);
  // The clamp's calibration asks for a new cable check, which returns the
  // channel to eBasic: the calibration is still the one of the prepared
  // single values, sent to the device.
  CID5000_Channel* clamp = Made("clamp", "s", 1);
  SetState(clamp, ePreparedForSingleData);
  clamp->getCoupling()->setValue(eCplDC);
  const size_t orders = Orders();
  EXPECT_EQ(clamp->calibrate(&task, &record), 0);
  EXPECT_GT(Orders(), orders + 1);
  EXPECT_EQ(clamp->getMeasState(), eBasic);
  EXPECT_EQ(clamp->getCalibrationStateValue(), eCalOk);
  ResetGDIError(&record);
}

TEST_F(HaldenChannelTest, TheMultimeterSetupTakesTheRealChannels) {
  TCables cables;
  cables.clamp = 1;
  cables.sensor = 1;
  Start(cables);
  struct Case {
    std::vector<std::tuple<std::string, std::string, int16_t>> channels;
    const char* preferred;
    std::vector<std::string> measured;
    bool linked;
  } const kCases[] = {
      {{{"v", "u", 0}, {"scope", "d1", 0}}, nullptr, {"v"}, false},
      {{{"scope", "d1", 0}, {"clamp", "s", 1}, {"temp", "t", 2}}, nullptr, {"scope", "clamp", "temp"}, true},
      {{{"v1", "u", 0}, {"v2", "u", 0}}, nullptr, {"v1"}, false},
      {{{"v1", "u", 0}, {"v2", "u", 0}}, "v2", {"v2"}, false},
  };
  for (const Case& c : kCases) {
    std::vector<CID5000_Channel*> made;
    IXmChannel* preferred = nullptr;
    for (const auto& [name, connector, quantity] : c.channels) {
      made.push_back(Made(name, connector, quantity));
      if (c.preferred != nullptr && name == c.preferred) preferred = made.back();
    }
    CCommTask task(Placeholder_Call);
    EXPECT_EQ(m_XmVD->_SetupDmm(&task, nullptr, preferred), 0);
    std::vector<std::string> measured;
    for (IXmChannel* channel : m_XmVD->getMeasurementChannels()) measured.emplace_back(channel->getChannelName());
    EXPECT_EQ(measured, c.measured);
    ZEB_MULTI* list = m_XmVD->getMultiList();
    if (measured.size() == 3) {
      EXPECT_EQ(list[0].next, &list[1]);
      EXPECT_EQ(list[1].next, nullptr);
      EXPECT_EQ(list[2].next, nullptr);
    }
    EXPECT_EQ(m_XmVD->_Reset(), 0);
    for (CID5000_Channel* channel : made) {
      Forget(channel);
      DeleteChannel(*m_XmVD, channel);
    }
  }
}

class HaldenChannelScopeTest : public HaldenChannelTest {
 protected:
  // The block of prepareForDataStream (its channel names are Prepare's).
  static tMeasParam Params(int16_t selector, double rate) {
    tMeasParam block{};
    block.sampleRate = rate;
    block.streamKind = selector;
    return block;
  }
  template <class T>
  static void Put(tMeasParam& block, size_t offset, T value) {
    std::memcpy(reinterpret_cast<uint8_t*>(&block) + offset, &value, sizeof(value));
  }
  // A triggered record: trigger channel, record time, delay, time-out.
  static tMeasParam Triggered(const char* trigger, double record, double delay, double timeout) {
    tMeasParam block = Params(2, 1000.0);
    char name[33] = {};
    std::strncpy(name, trigger, 32);
    std::memcpy(block.streamData, name, sizeof(name));
    Put(block, 75, record);
    Put(block, 67, delay);
    Put(block, 83, timeout);
    return block;
  }
  // The preparation of the block for the named channels, asked by caller.
  int16_t Prepare(tMeasParam block, const std::vector<std::string>& names, IXmChannel* caller) {
    std::vector<tXmChannelName43> list(names.size());
    for (size_t i = 0; i < names.size(); ++i) std::strncpy(list[i].text, names[i].c_str(), 42);
    block.hookedChannels = {static_cast<uint32_t>(list.size()), static_cast<uint32_t>(list.size()), list.data()};
    m_XmVD->setScopeParameters(block);
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    const int16_t r = m_XmVD->_PrepareForScope(&task, &record, caller);
    ResetGDIError(&record);
    return r;
  }};

TEST_F(HaldenChannelScopeTest, ThePreparationRefusesWhatTheScopeCannotRecord) {
  Start({});
  CID5000_Channel* a = Made("a", "d1", 0);
  Made("b", "d2", 0);
  Made("c", "kv", 0);
  Made("ign", "tz", 0);
  tMeasParam percent = Triggered("b", 1.0, 0.0, 1.0);
  Put(percent, 66, uint8_t{1});
  Put(percent, 56, 150.0);
  struct Case {
    const char* what;
    tMeasParam block;
    std::vector<std::string> names;
    int16_t result;
  } const kCases[] = {
      {"three channels", Params(0, 1000.0), {"a", "b", "c"}, HALDEN_ERR_CHAN_COUNT},
      {"a TZ channel", Params(0, 1000.0), {"a", "ign"}, HALDEN_ERR_MEASMODE},
      {"a delay after the trigger", Triggered("b", 1.0, 0.1, 1.0), {"a"}, HALDEN_ERR_DELAY},
      {"a delay longer than the record", Triggered("b", 1.0, -2.0, 1.0), {"a"}, HALDEN_ERR_DELAY},
      {"a trigger time-out of 121 s", Triggered("b", 1.0, 0.0, 121.0), {"a"}, HALDEN_ERR_TRGTIME},
      {"a level of 150 %", percent, {"a"}, HALDEN_ERR_TRGLEVEL},
      {"a plain record", Triggered("b", 1.0, -0.5, 1.0), {"a"}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Prepare(c.block, c.names, a), c.result);
  }
}

TEST_F(HaldenChannelScopeTest, AFixedCaptureAndALargeStreamFillTheChannelBuffers) {
  Start({});
  CID5000_Channel* a = Made("a", "d1", 0);
  CID5000_Channel* b = Made("b", "d2", 0);
  tMeasParam capture = Triggered("b", 1.0, 0.0, 1.0);
  Put(capture, 55, uint8_t{1});
  ASSERT_EQ(Prepare(capture, {"a", "b"}, a), 0);
  EXPECT_EQ(m_XmVD->getScopeTable().frame.nVal, 1000);
  EXPECT_EQ(m_XmVD->getScopeTable().frame.trigDelay, 500);
  // 20000 values a block: each channel's buffer takes them (the sanitizer
  // build sees any write past it).
  tMeasParam stream = Params(0, 1000.0);
  Put(stream, 22, uint16_t{20000});
  ASSERT_EQ(Prepare(stream, {"a"}, a), 0);
  EXPECT_EQ(m_XmVD->getScopeTable().frame.nVal, 20000);
  const ZEB_SCOPE_RESULT& result = m_XmVD->getScopeResult();
  ASSERT_NE(result.curve1, nullptr);
  EXPECT_EQ(result.curve1, a->getSampleBuffer(20000));
  // The instrument layer writes a whole block into it.
  std::fill(result.curve1, result.curve1 + 20000, uint16_t{0x3FF});
  EXPECT_EQ(result.curve1[19999], 0x3FF);
  // Beyond the largest block a buffer does not grow.
  EXPECT_EQ(b->getSampleBuffer(kMaxSampleBufferValues + 1), nullptr);
}

TEST_F(HaldenChannelTest, AMissingCableAndACableCheckReachTheRealChannels) {
  TCables cables;
  cables.clamp = 2;
  cables.sensor = 1;
  Start(cables);
  CID5000_Channel* u1 = Made("u1", "u", 0);
  CID5000_Channel* u2 = Made("u2", "u", 3);
  CID5000_Channel* scope = Made("scope", "d1", 0);
  CID5000_Channel* clamp = Made("clamp", "s", 1);
  CID5000_Channel* temp = Made("temp", "t", 2);
  EXPECT_EQ(m_XmVD->signalizeMissingCable(-32620), -32620);
  EXPECT_EQ(u1->getActivationStatus(), eNotConnected);
  EXPECT_EQ(u2->getActivationStatus(), eNotConnected);
  EXPECT_EQ(scope->getActivationStatus(), eRunning);

  // A manual range of the 100 A clamp: -50 .. 50 A.
  tHaldenRangeRecord range{1, -50.0, 50.0, 0, 0.0};
  clamp->setRangeValue(range);
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  ASSERT_EQ(clamp->zebSetRange(eBasic, &task, &record), 0);
  EXPECT_EQ(clamp->getDeviceTable()->signal.range, 33);
  SetState(temp, ePreparedForSingleData);
  SetState(clamp, ePreparedForSingleData);
  // The 1800 A clamp and a pressure sensor instead of the temperature one.
  cables.clamp = 4;
  cables.sensor = 0;
  cables.pressure = 1;
  m_Orders.SetCableAnswer(cables.Words());
  ASSERT_EQ(m_XmVD->retrieveCableStatus(nullptr, false), 0);
  EXPECT_EQ(clamp->getDeviceTable()->signal.source, 20);
  EXPECT_EQ(clamp->getDeviceTable()->signal.range, 36);
  EXPECT_EQ(double{clamp->getRangeValue().maximum}, 180.0);
  EXPECT_EQ(temp->getDeviceTable()->signal.source, 15);
  EXPECT_EQ(temp->getMeasState(), eBasic);
  EXPECT_EQ(clamp->getMeasState(), eBasic);
  // The clamp range follows a newly plugged clamp with PARAM_ADJUSTED, and
  // a second look finds nothing to adjust.
  ZeCableInfo info = m_XmVD->getLastCableInfo();
  info.field[4] = 1;
  info.field[5] = 0;
  clamp->actualizeConnector(info);
  EXPECT_EQ(clamp->getDeviceTable()->signal.source, 13);
  EXPECT_EQ(clamp->actualizeSZRange(), HALDEN_ERR_PARAM_ADJUSTED);
  EXPECT_EQ(clamp->getDeviceTable()->signal.range, 33);
  EXPECT_EQ(double{clamp->getRangeValue().maximum}, 50.0);
  EXPECT_EQ(clamp->actualizeSZRange(), 0);
  ResetGDIError(&record);
}

TEST_F(HaldenChannelTest, ChannelsGoWhileTheListenerAndTheDataSpreadHoldThem) {
  Start({});
  CID5000_Channel* keep = Made("keep", "d1", 0);
  std::atomic<bool> stop{false};
  UsbDeviceState pressed{};
  std::thread listener([&] {
    while (!stop) m_XmVD->onTaster(pressed);
  });
  std::thread spread([&] {
    while (!stop) m_XmVD->_PACB_CyclicDataSpread();
  });
  for (int i = 0; i < 50; ++i) {
    CID5000_Channel* passing = Made("passing", "d2", 0);
    Measure({keep, passing});
    Block(10);
    ASSERT_EQ(passing->OnDataReceived(0), 0);
    Forget(passing);
    DeleteChannel(*m_XmVD, passing);
    EXPECT_EQ(m_XmVD->getMeasurementChannels(), std::vector<IXmChannel*>{keep});
  }
  stop = true;
  listener.join();
  spread.join();
}

// A listener that passes a connection change is held at its first release
// of a platform mutex: it is then inside the device state attribute of the
// device object it found (it has asked whether the attribute may report).
class CFirstReleaseGate : public gditest::CFirstReleaseGate {
 public:
  CFirstReleaseGate() { pa_testSetMutexReleaseHook(&Hook<uint32_t>, this); }
  ~CFirstReleaseGate() { pa_testSetMutexReleaseHook(nullptr, nullptr); }
};

// The listener passes a change of the connection to the device object it
// found in the virtual device's list. A deletion of that device object
// meanwhile waits until the listener is done with it before its members and
// the object go, whether the deletion takes the object out of use by
// DELETE or by KILL.
TEST_F(HaldenChannelTest, TheDeviceObjectGoesOnlyAfterTheListenerThatFoundItIsDone) {
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "KILL" : "DELETE");
    if (m_XmVD == nullptr) {
      Start({});
    } else {
      m_Device = AddDevice(*m_XmVD);
      Init(*m_Device, {{"u", "URDI"}});
    }
    CID5000_Device* device = m_Device;
    m_Devices.clear();
    int16_t passed = -1;
    std::atomic<bool> deleted{false};
    {
      CFirstReleaseGate gate;
      std::thread listener([&] {
        gate.Mark();
        passed = m_XmVD->setDeviceStatus(0);
      });
      ASSERT_TRUE(gate.WaitHeld());
      std::thread deletion([&] {
        CCommTask task(Placeholder_Call);
        if (kill) {
          device->KillFunction(&task, nullptr);
        } else {
          device->DeleteFunction(&task, nullptr);
        }
        m_XmVD->UnregisterFuncObject(device->GetFuncHandle());
        delete device;
        deleted = true;
      });
      // The deletion waits for the listener, or (the fault) ends before it.
      EXPECT_TRUE(gditest::WaitUntil([&] { return deleted || m_XmVD->getChannelUsers().waiting() > 0; },
                                     std::chrono::seconds(60)));
      EXPECT_FALSE(deleted) << "the device object went while the listener held it";
      gate.LetGo();
      listener.join();
      deletion.join();
    }
    EXPECT_EQ(passed, 0);
    EXPECT_EQ(m_XmVD->getActivationStatus(), eNotConnected);
  }
}

}  // namespace
}  // namespace haldentest
