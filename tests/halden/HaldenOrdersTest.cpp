// The device object of the instrument layer: orders and responses through
// the link to the simulated instrument, the response checks, the cyclic read
// patterns, and simulation mode.
#include "HaldenLinkFixture.h"
#include "HaldenTables.h"
#include "HaldenZelibFixture.h"
#include "zeb_dev.h"

namespace haldentest {
namespace {

constexpr uint16_t kCode = 0x0050;
const uint16_t kOrder[] = {1, kCode};

class HaldenOrdersTest : public HaldenLinkTest {
 protected:
  void SetUp() override {
    HaldenLinkTest::SetUp();
    m_Device = std::make_unique<CZebDev>(&m_Owner);
  }
  void TearDown() override {
    m_Device.reset();
    HaldenLinkTest::TearDown();
  }
  void OpenDevice() {
    ASSERT_EQ(m_Device->ZebInitDEV(), 0);
    ASSERT_EQ(m_Device->ZebOpenDEV(), 0);
  }
  std::unique_ptr<CZebDev> m_Device;
};

TEST_F(HaldenOrdersTest, ResponseChecks) {
  OpenDevice();
  struct TCase {
    std::vector<uint8_t> block;
    uint32_t length;
    int16_t result;
  } cases[] = {
      {BlockBytes({0}), 4, ZEBERR_BUSY},
      {BlockBytes({2, 0x0001, 0x0211}), 6, -32694},
      {BlockBytes({3, 0, 0}), 6, ZEBERR_DEVREAD_LEN},
      {BlockBytes({2, 0x8000, 0}), 6, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.result);
    m_Halden.QueueRawTransfer(c.block);
    std::vector<uint16_t> response(c.length, 0xFFFF);
    EXPECT_EQ(m_Device->ZebReadDEV(response.data(), c.length), c.result);
    // The device sends no trailer: it reads 0, 0, 8.
    EXPECT_EQ(std::vector<uint16_t>(response.end() - 3, response.end()), (std::vector<uint16_t>{0, 0, 8}));
  }
  EXPECT_EQ(m_Device->ZebReadDEV(nullptr, 6), HALDEN_ERR_NULL_BUFFER);
}

TEST_F(HaldenOrdersTest, ABusyCyclicReadIsNoError) {
  OpenDevice();
  m_Script.Answer(kCode, {{0}});
  uint16_t response[4];
  EXPECT_EQ(m_Device->ZEbRead(kOrder, response, 4), 0);
  EXPECT_EQ(response[0], 0);
  m_Script.Answer(kCode, {{0}});
  EXPECT_EQ(m_Device->ZEbSetup(kOrder, response, 4), ZEBERR_BUSY);
  EXPECT_EQ(m_Device->getStatus().setupOrReset, 1u);
}

TEST_F(HaldenOrdersTest, AnAsynchronousReadOrdersAgainOnlyAfterACompletedAnswer) {
  OpenDevice();
  m_Device->getStatus().async = 1;
  uint16_t response[6];
  m_Script.Answer(kCode, {{2, 0x8000, 0}});
  ASSERT_EQ(m_Device->ZEbRead(kOrder, response, 6), 0);
  EXPECT_EQ(m_Device->getStatus().orderSent, 0u);
  m_Script.Answer(kCode, {{2, 0x0000, 0}});
  ASSERT_EQ(m_Device->ZEbRead(kOrder, response, 6), 0);
  EXPECT_EQ(m_Device->getStatus().orderSent, 1u);
  EXPECT_EQ(m_Halden.Orders().size(), 2u);
  // Outstanding: the next read only reads.
  m_Halden.QueueAnswer({2, 0x8000, 0});
  ASSERT_EQ(m_Device->ZEbRead(kOrder, response, 6), 0);
  EXPECT_EQ(m_Halden.Orders().size(), 2u);
  EXPECT_EQ(m_Device->getStatus().orderSent, 0u);
  // A synchronous read that came back busy does not order while continuous.
  m_Device->getStatus().async = 0;
  m_Device->getStatus().continuous = 1;
  m_Halden.QueueAnswer({2, 0x8000, 0});
  ASSERT_EQ(m_Device->ZEbRead(kOrder, response, 6), 0);
  EXPECT_EQ(m_Halden.Orders().size(), 2u);
  EXPECT_EQ(m_Device->getStatus().continuous, 0u);
}

TEST_F(HaldenOrdersTest, SimulationSendsNothingOverUsb) {
  m_Device->getStatus().realDevice = 0;
  EXPECT_EQ(m_Device->ZebInitDEV(), 0);
  EXPECT_EQ(m_Device->ZebOpenDEV(), 0);
  EXPECT_TRUE(m_Device->ZeIsOpen());
  uint16_t response[6] = {};
  const uint16_t reset[] = {1, 0x0003};
  EXPECT_EQ(m_Device->ZEbReset(reset, response, 6), 0);
  EXPECT_EQ(response[5], 8);
  EXPECT_EQ(m_Device->ZebStopDEV(), 0);
  EXPECT_EQ(m_Device->ZebCloseDEV(), 0);
  EXPECT_TRUE(m_Halden.Records().empty());
  EXPECT_EQ(CountLog("[TRACE]", "Simulation of 'ZeOpen'"), 1u);
}

// A scope on DSO1 and DSO2 with 100 values, read three times on the
// simulated device: the device's gain words correct the curves and are
// remembered in the status block.
TEST_F(HaldenZelibTest, AScopeRunsOnTheDevice) {
  OpenHardware();
  std::vector<uint16_t> curve1(100), curve2(100);
  ZEB_SCOPE_RESULT result{};
  result.curve1 = curve1.data();
  result.curve2 = curve2.data();
  ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_NORMAL, 100);
  table.meaSignal2 = {ZEB_VOLTAGE, ZEB_DSO2, ZEB_R_4_V, ZEB_DC, ZEB_NONE, ZEB_CHN2};

  // The frame: status, gains 473 (factor 2) and 946 (factor 1), samples 600.
  std::vector<uint16_t> frame(119, 0);
  frame[0] = 0x8000;
  frame[8] = 473;
  frame[11] = 946;
  for (size_t i = 19; i < frame.size(); ++i) frame[i] = 600;
  m_Script.Answer(ZEB_ORD_SCOPE_LOAD, {Done()});
  m_Script.AlwaysAnswer(ZEB_ORD_SCOPE_UPDATE, {Reply(frame)});

  ASSERT_EQ(m_Zelib->getScope().ZEbSetupSCOPE(&table), 0);
  EXPECT_EQ(m_Zelib->getActiveInstrument(), 2);
  EXPECT_EQ(m_Zelib->getScope().ZEbSetupSCOPE(&table), ZEBERR_PROTO);
  for (int read = 0; read < 3; ++read) {
    SCOPED_TRACE(read);
    std::fill(curve1.begin(), curve1.end(), 0);
    ASSERT_EQ(m_Zelib->getScope().ZEbReadSCOPE(&table, 30000), 0);
    EXPECT_EQ(result.nVal1, 50);
    EXPECT_EQ(result.nVal2, 50);
    EXPECT_EQ(curve1[0], 688);
    EXPECT_EQ(curve1[49], 688);
    EXPECT_EQ(curve2[49], 600);
    EXPECT_EQ(m_Zelib->getStatus().continuous, 0u);
  }
  EXPECT_EQ(m_Zelib->getStatus().gainCal1, 473);
  EXPECT_EQ(m_Zelib->getStatus().gainCal2, 946);
  ASSERT_EQ(m_Zelib->getScope().ZEbResetSCOPE(), 0);
  EXPECT_EQ(m_Zelib->getActiveInstrument(), 0);
  EXPECT_EQ(m_Zelib->getScope().ZEbReadSCOPE(&table, 30000), ZEBERR_PROTO);

  const std::vector<haldensim::THaldenBlock> loads = OrdersOf(ZEB_ORD_SCOPE_LOAD);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].words.size(), 52u);
  EXPECT_EQ(OrdersOf(ZEB_ORD_SCOPE_UPDATE).size(), 3u);
  EXPECT_EQ(OrdersOf(ZEB_ORD_SCOPE_RESET).size(), 1u);
  EXPECT_TRUE(m_Script.Unanswered().empty());
}

// A busy frame is no error of a cyclic read: the result says busy, and the
// next read does not order again until a frame came.
TEST_F(HaldenZelibTest, ABusyScopeReadWaitsForItsFrame) {
  OpenHardware();
  std::vector<uint16_t> curve(10);
  ZEB_SCOPE_RESULT result{};
  result.curve1 = curve.data();
  ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_NORMAL, 10);
  m_Script.Answer(ZEB_ORD_SCOPE_LOAD, {Done()});
  ASSERT_EQ(m_Zelib->getScope().ZEbSetupSCOPE(&table), 0);

  // The device answers a frame's full length, word 0 = 0 while busy.
  m_Script.Answer(ZEB_ORD_SCOPE_UPDATE, {std::vector<uint16_t>(30, 0)});
  ASSERT_EQ(m_Zelib->getScope().ZEbReadSCOPE(&table, 30000), 0);
  EXPECT_EQ(result.status0 & 0x4000, 0x4000u);
  EXPECT_EQ(m_Zelib->getStatus().continuous, 1u);

  std::vector<uint16_t> frame(29, 0);
  frame[0] = 0x8000;
  for (size_t i = 19; i < frame.size(); ++i) frame[i] = 512;
  m_Halden.QueueAnswer(Reply(frame));
  ASSERT_EQ(m_Zelib->getScope().ZEbReadSCOPE(&table, 30000), 0);
  EXPECT_EQ(result.status0 & 0x4000, 0u);
  EXPECT_EQ(curve[9], 512);
  EXPECT_EQ(m_Zelib->getStatus().continuous, 0u);
  EXPECT_EQ(OrdersOf(ZEB_ORD_SCOPE_UPDATE).size(), 1u);
}

}  // namespace
}  // namespace haldentest
