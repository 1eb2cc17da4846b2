// The simulated instrument: the driver's simulation mode answers every
// order with plausible data, and the simulated USB device gives the same
// answers over the bulk pipe.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "HaldenOrderSim.h"
#include "HaldenTables.h"
#include "HaldenZelibFixture.h"

namespace haldentest {
namespace {

class HaldenSimTest : public HaldenZelibTest {
 protected:
  // Opens the layer, in simulation (0) or on the simulated USB device (1),
  // whose orders the simulated instrument answers.
  void Open(int32_t realDevice) {
    m_Script.SetFallback(m_Orders.Model());
    ASSERT_EQ(m_Zelib->ZEbOpenZECO(realDevice), 0);
    if (realDevice != 0) WaitForListener();
  }
  // Reads of a multimeter measured as a multi of one entry.
  std::vector<double> DmmValues(size_t reads) {
    ZEB_DMM_RESULT result{};
    ZEB_DMM dmm = UrdDmm(&result, ZEB_R_2_V);
    ZEB_MULTI list{ZEB_MULTI_DMM, &dmm, nullptr};
    std::vector<double> values;
    EXPECT_EQ(m_Zelib->getMulti().ZEbSetupMULTI(&list), 0);
    for (size_t i = 0; i < reads; ++i) {
      EXPECT_EQ(m_Zelib->getMulti().ZEbReadMULTI(&list), 0);
      values.push_back(result.value1);
    }
    EXPECT_EQ(m_Zelib->getMulti().ZEbResetMULTI(), 0);
    return values;
  }

  haldensim::CHaldenOrderSim m_Orders;
};

TEST_F(HaldenSimTest, AMultimeterSweepsThroughItsWidenedRange) {
  Open(0);
  const std::vector<double> values = DmmValues(80);
  EXPECT_NEAR(values[0], 0.084, 1e-5);
  EXPECT_NEAR(values[1], 0.168, 1e-5);
  // Rising to 2.1 (2 V widened by 5 %), turning, falling to -2.1, turning.
  const auto top = std::max_element(values.begin(), values.end());
  const auto bottom = std::min_element(values.begin(), values.end());
  ASSERT_LT(top, bottom);
  ASSERT_LT(bottom + 1, values.end());
  EXPECT_NEAR(*top, 2.1, 1e-5);
  EXPECT_NEAR(*(top + 1), 2.1 - 0.084, 1e-4);
  EXPECT_NEAR(*bottom, -2.1, 1e-5);
  EXPECT_NEAR(*(bottom + 1), -2.1 + 0.084, 1e-4);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_LE(std::fabs(values[i] - values[i - 1]), 0.084 + 1e-4) << i;
  // A new open gives the same run.
  ASSERT_EQ(m_Zelib->ZEbCloseZECO(), 0);
  Open(0);
  EXPECT_EQ(DmmValues(80), values);
  EXPECT_TRUE(m_Halden.Records().empty());
}

TEST_F(HaldenSimTest, ScopeModesAnswerBusyAndFlaggedFrames) {
  Open(0);
  std::vector<uint16_t> curve(100);
  ZEB_SCOPE_RESULT result{};
  result.curve1 = curve.data();
  CZEbSCOPE& scope = m_Zelib->getScope();

  // Auto setup: 50 busy answers, then a frame at 5 kHz.
  ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_AUTO_SETUP, 100, ZEB_R_4_V, ZEB_BUFF_ON);
  ASSERT_EQ(scope.ZEbSetupSCOPE(&table), 0);
  for (int read = 0; read < 50; ++read) {
    ASSERT_EQ(scope.ZEbReadSCOPE(&table, 30000), 0);
    ASSERT_EQ(result.status0 & 0x4000, 0x4000u) << read;
  }
  ASSERT_EQ(scope.ZEbReadSCOPE(&table, 30000), 0);
  EXPECT_EQ(result.status0 & 0x4000, 0u);
  EXPECT_EQ(result.sample, ZEB_S_5_KHZ);
  EXPECT_EQ(result.nVal1, 100);
  ASSERT_EQ(scope.ZEbResetSCOPE(), 0);

  // Normal mode: 500 frames flagged (r[1] = 2), then 251 not.
  table = DsoScope(&result, ZEB_MODE_NORMAL, 100, ZEB_R_4_V, ZEB_BUFF_ON);
  ASSERT_EQ(scope.ZEbSetupSCOPE(&table), 0);
  size_t flagged = 0;
  for (int read = 0; read < 751; ++read) {
    ASSERT_EQ(scope.ZEbReadSCOPE(&table, 30000), 0);
    const bool on = (result.status0 & 0x20) != 0;
    ASSERT_EQ(on, read < 500) << read;
    flagged += on ? 1 : 0;
  }
  EXPECT_EQ(flagged, 500u);
  ASSERT_EQ(scope.ZEbResetSCOPE(), 0);

  // Only the TIG input: no curve, no values; the read fails on the length
  // and the layer goes on.
  table = DsoScope(&result, ZEB_MODE_NORMAL, 10, ZEB_R_4_V, ZEB_BUFF_ON);
  table.meaSignal1 = {ZEB_VOLTAGE, ZEB_TIG, ZEB_R_AUTO, ZEB_DC, ZEB_NONE, ZEB_CHN_TIG};
  table.trigSignal = table.meaSignal1;
  table.trigger.mux = ZEB_NONE;
  ASSERT_EQ(scope.ZEbSetupSCOPE(&table), 0);
  EXPECT_EQ(scope.ZEbReadSCOPE(&table, 30000), ZEBERR_DEVREAD_LEN);
  ASSERT_EQ(scope.ZEbResetSCOPE(), 0);
  std::vector<uint16_t> answer;
  m_Zelib->getDev().getSimulator().answer(answer);
  EXPECT_EQ(answer, (std::vector<uint16_t>{2, 0, 0, 0, 0, 8}));
}

TEST_F(HaldenSimTest, TheDeviceObjectsLogTracesEachOrderAndReadOfTheSimulation) {
  Open(0);
  const char* const lines[] = {"-->> Simulation[ZEbOrderTEST]", "<<-- Simulation[ZEbOrderTEST] (0)",
                               "-->> Simulation[ZEbReadTEST]", "<<-- Simulation[ZEbReadTEST] (0)"};
  std::vector<size_t> before;
  for (const char* line : lines) before.push_back(CountLog("[TRACE]", line));
  DmmValues(2);
  // The multi setup, two reads and the reset: four orders and their reads.
  for (size_t i = 0; i < std::size(lines); ++i)
    EXPECT_EQ(CountLog("[TRACE]", lines[i]), before[i] + 4) << lines[i];
}

TEST_F(HaldenSimTest, StandardAnswersSelfTestAndCable) {
  Open(0);
  CZEbTEST& sim = m_Zelib->getDev().getSimulator();
  const std::vector<std::vector<uint16_t>> orders = {
      {7, 0x0022, 7, 0, 1, 0, 0, 0}, {1, 0x0070}, {1, 0x0072}, {1, 0x0032}, {1, 0x0042}, {1, 0x0082}, {1, 0x0099}};
  for (const std::vector<uint16_t>& order : orders) {
    SCOPED_TRACE(order[1]);
    ASSERT_EQ(sim.ZEbOrderTEST(order.data()), 0);
    uint16_t response[6];
    ASSERT_EQ(sim.ZEbReadTEST(response, 6), 0);
    EXPECT_EQ(std::vector<uint16_t>(response, response + 6), (std::vector<uint16_t>{2, 0, 0, 0, 0, 8}));
  }
  const ZEB_CALI cali{ZEB_CAL_URD, 0};
  EXPECT_EQ(m_Zelib->ZEbCalibrateZECO(&cali), 0);

  uint16_t result[3] = {9, 9, 9};
  ASSERT_EQ(m_Zelib->ZEbSelfTest(result), 0);
  EXPECT_EQ(std::vector<uint16_t>(result, result + 3), (std::vector<uint16_t>{0, 0, 0}));

  ZeCableInfo info{};
  ASSERT_EQ(m_Zelib->ZEbCableZECO(&info), 0);
  // URDI, DSO1 and DSO2 plugged, clamp type 2, temperature sensor 1.
  EXPECT_EQ(std::vector<uint32_t>(info.field, info.field + 9),
            (std::vector<uint32_t>{1, 1, 1, 255, 2, 0, 1, 0, 1}));
}

TEST_F(HaldenSimTest, AReadonlyReadReplaysAStoredFrame) {
  Open(0);
  std::vector<uint16_t> curve(100);
  ZEB_SCOPE_RESULT result{};
  result.curve1 = curve.data();
  CZEbSCOPE& scope = m_Zelib->getScope();
  // Single frames: their phase alternates, so that two frames differ.
  ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_AUTO, 100, ZEB_R_4_V, ZEB_BUFF_FREE);
  table.frame.nFrame = 3;
  ASSERT_EQ(scope.ZEbSetupSCOPE(&table), 0);
  std::vector<std::vector<uint16_t>> frames;
  for (int read = 0; read < 3; ++read) {
    ASSERT_EQ(scope.ZEbReadSCOPE(&table, 30000), 0);
    frames.push_back(curve);
  }
  ASSERT_NE(frames[1], frames[2]);
  table.mode.readonly = 1;
  table.frame.frameId = 2;
  std::fill(curve.begin(), curve.end(), 0);
  ASSERT_EQ(scope.ZEbReadSCOPE(&table, 30000), 0);
  EXPECT_EQ(curve, frames[1]);
  table.frame.frameId = 1;
  ASSERT_EQ(scope.ZEbReadSCOPE(&table, 30000), 0);
  EXPECT_EQ(curve, frames[2]);
  // Leaving replay forgets the frames: a replay then gets the stand-in
  // frame of 512s, one word shorter than a frame.
  table.mode.readonly = 0;
  ASSERT_EQ(scope.ZEbReadSCOPE(&table, 30000), 0);
  CZEbTEST& sim = m_Zelib->getDev().getSimulator();
  std::vector<uint16_t> update(52, 0);
  std::memcpy(update.data(), scope.getArea().load(), 52 * sizeof(uint16_t));
  update[1] = ZEB_ORD_SCOPE_CHANGE;
  update[2] |= 0x0010;
  update[46] = 3 + 256 * 2;
  ASSERT_EQ(sim.ZEbOrderTEST(update.data()), 0);
  std::vector<uint16_t> answer;
  ASSERT_EQ(sim.answer(answer), 0);
  ASSERT_EQ(answer.size(), 100u + 19 + 3);
  EXPECT_EQ(answer[0], 118);
  EXPECT_EQ(answer[4], 0x40);
  EXPECT_TRUE(std::all_of(answer.begin() + 19, answer.begin() + 119, [](uint16_t s) { return s == 512; }));
}

TEST_F(HaldenSimTest, EachMultiEntryRampsOnItsOwn) {
  Open(0);
  const std::vector<double> alone = DmmValues(5);
  ZEB_DMM_RESULT dmmResult{};
  ZEB_DMM dmm = UrdDmm(&dmmResult, ZEB_R_2_V);
  std::vector<uint16_t> curve(100);
  ZEB_SCOPE_RESULT scopeResult{};
  scopeResult.curve1 = curve.data();
  ZEB_SCOPE scope = DsoScope(&scopeResult, ZEB_MODE_AUTO, 100, ZEB_R_4_V, ZEB_BUFF_ON);
  ZEB_MULTI second{ZEB_MULTI_SCOPE, &scope, nullptr};
  ZEB_MULTI first{ZEB_MULTI_DMM, &dmm, &second};
  ASSERT_EQ(m_Zelib->getMulti().ZEbSetupMULTI(&first), 0);
  for (size_t read = 0; read < alone.size(); ++read) {
    ASSERT_EQ(m_Zelib->getMulti().ZEbReadMULTI(&first), 0);
    EXPECT_EQ(dmmResult.value1, alone[read]);
    EXPECT_EQ(scopeResult.nVal1, 100);
    EXPECT_EQ(scopeResult.status0 & 0x4000, 0u);
  }
  ASSERT_EQ(m_Zelib->getMulti().ZEbResetMULTI(), 0);
}

TEST_F(HaldenSimTest, OverUsbTheDeviceAnswersAsTheSimulationDoes) {
  Open(0);
  const std::vector<double> simulated = DmmValues(30);
  ASSERT_EQ(m_Zelib->ZEbCloseZECO(), 0);
  Open(1);
  EXPECT_EQ(DmmValues(30), simulated);

  // A frame of 10000 values: 20046 bytes, more than one 16 KiB chunk.
  std::vector<uint16_t> curve(10000, 0);
  ZEB_SCOPE_RESULT result{};
  result.curve1 = curve.data();
  ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_AUTO, 10000, ZEB_R_4_V, ZEB_BUFF_FREE);
  ASSERT_EQ(m_Zelib->getScope().ZEbSetupSCOPE(&table), 0);
  ASSERT_EQ(m_Zelib->getScope().ZEbReadSCOPE(&table, 30000), 0);
  EXPECT_EQ(result.nVal1, 10000);
  const auto [low, high] = std::minmax_element(curve.begin() + 9000, curve.end());
  EXPECT_GT(*high - *low, 100);
  const std::vector<haldensim::TUsbRecord> in = Records(haldensim::TUsbRecord::EKind::BulkIn);
  size_t bytes = 0;
  for (const haldensim::TUsbRecord& r : in) bytes = std::max(bytes, r.data.size());
  EXPECT_GE(bytes, 16384u);
  ASSERT_EQ(m_Zelib->getScope().ZEbResetSCOPE(), 0);
}

// A frame without buffering takes 100 ms of the host's clock, one with
// buffering none.
TEST(HaldenSimFrameTest, AFrameWithoutBufferingWaits) {
  std::vector<uint32_t> waits;
  CZEbTEST sim([&waits](uint32_t ms) { waits.push_back(ms); });
  std::vector<uint16_t> load(52, 0);
  load[0] = 51;
  load[1] = ZEB_ORD_SCOPE_LOAD;
  load[4] = 0x8006;   // DSO1, 4 V, DC
  load[17] = 0x0002;  // DSO1 on channel 1
  load[26] = 3;
  load[39] = 0x0209;  // channel 1, normal samples
  load[43] = 10;
  load[46] = 0x0101;
  load[47] = 7999;
  ASSERT_EQ(sim.ZEbOrderTEST(load.data()), 0);
  const uint16_t update[] = {1, ZEB_ORD_SCOPE_UPDATE};
  ASSERT_EQ(sim.ZEbOrderTEST(update), 0);
  std::vector<uint16_t> answer;
  ASSERT_EQ(sim.answer(answer), 0);
  EXPECT_EQ(waits, (std::vector<uint32_t>{100}));
  EXPECT_EQ(answer.size(), 10u + 23);
  EXPECT_EQ(answer[0], 29);
  EXPECT_EQ(answer[9], 945);
  load[39] |= 0x1000;  // buffering on
  ASSERT_EQ(sim.ZEbOrderTEST(load.data()), 0);
  ASSERT_EQ(sim.ZEbOrderTEST(update), 0);
  ASSERT_EQ(sim.answer(answer), 0);
  EXPECT_EQ(waits.size(), 1u);
}

}  // namespace
}  // namespace haldentest
