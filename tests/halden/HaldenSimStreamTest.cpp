// The simulated instrument on USB streams as the instrument does: an
// asynchronous scope measurement sends its frames after one order, on the
// adapter's clock, until the host stops it; a synchronous one is answered
// once per order.
#include <vector>

#include "HaldenOrderSim.h"
#include "HaldenTables.h"
#include "HaldenZelibFixture.h"

namespace haldentest {
namespace {

class HaldenSimStreamTest : public HaldenZelibTest {
 protected:
  // The instrument layer on the simulated USB device, whose orders and
  // streams the simulated instrument answers.
  void OpenStreaming() {
    m_Script.SetFallback(m_Orders.Model());
    m_Halden.SetStreamModel(m_Orders.StreamModel());
    OpenHardware();
  }

  haldensim::CHaldenOrderSim m_Orders;
};

TEST_F(HaldenSimStreamTest, AnAsynchronousScopeStreamsUntilItIsStopped) {
  OpenStreaming();
  struct TCase {
    bool asynchronous;
    size_t updateOrders;  // for three reads
  };
  for (const TCase& c : {TCase{true, 1}, TCase{false, 3}}) {
    SCOPED_TRACE(c.asynchronous ? "asynchronous" : "synchronous");
    const size_t before = OrdersOf(ZEB_ORD_SCOPE_UPDATE).size();
    std::vector<uint16_t> curve(100, 0);
    ZEB_SCOPE_RESULT result{};
    result.curve1 = curve.data();
    ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_AUTO, 100);
    table.mode.asynchron = c.asynchronous ? 1 : 0;
    ASSERT_EQ(m_Zelib->getScope().ZEbSetupSCOPE(&table), 0);
    for (int read = 0; read < 3; ++read) {
      result.nVal1 = 0;
      ASSERT_EQ(m_Zelib->getScope().ZEbReadSCOPE(&table, 30000), 0) << read;
      EXPECT_EQ(result.nVal1, 100) << read;
    }
    EXPECT_EQ(OrdersOf(ZEB_ORD_SCOPE_UPDATE).size() - before, c.updateOrders);
    EXPECT_EQ(m_Halden.Streaming(), c.asynchronous);
    // The stop ends the stream; what the reset reads is its own answer,
    // not a frame the instrument had ready.
    ASSERT_EQ(m_Zelib->getDev().ZebStopDEV(), 0);
    EXPECT_FALSE(m_Halden.Streaming());
    ASSERT_EQ(m_Zelib->getScope().ZEbResetSCOPE(), 0);
  }
}

TEST_F(HaldenSimStreamTest, FramesThatFillWholeReadChunksArriveWithoutAnEmptyPacket) {
  OpenStreaming();
  m_Halden.SetZeroLengthPackets(false);
  // 46 + 2 * nVal bytes: one and two chunks of the command pipe's reads.
  for (int32_t values : {8169, 16361}) {
    SCOPED_TRACE(values);
    std::vector<uint16_t> curve(static_cast<size_t>(values), 0);
    ZEB_SCOPE_RESULT result{};
    result.curve1 = curve.data();
    ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_AUTO, values);
    ASSERT_EQ(m_Zelib->getScope().ZEbSetupSCOPE(&table), 0);
    for (int read = 0; read < 2; ++read) {
      result.nVal1 = 0;
      EXPECT_EQ(ReadOrUnplug([&] { return m_Zelib->getScope().ZEbReadSCOPE(&table, 30000); }), 0) << read;
      EXPECT_EQ(result.nVal1, values) << read;
    }
    ASSERT_EQ(m_Zelib->getDev().ZebStopDEV(), 0);
    ASSERT_EQ(m_Zelib->getScope().ZEbResetSCOPE(), 0);
  }
}

}  // namespace
}  // namespace haldentest
