// The xm virtual device of the driver library as the coordinator reaches
// it: initiation in simulation and on the simulated USB device, the
// refusals, and nothing left behind after conclusion and unload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DriverHarness.h"
#include "HaldenDriverFixture.h"
#include "EnvVarScope.h"
#include "ErrorRecord.h"
#include "HaldenOrderSim.h"
#include "HaldenUsbSim.h"
#include "PaTestControl.h"
#include "PaUsbBackend.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace {

// A coordinator error record; its text list comes from the adapter.
struct Record : gditest::ErrorRecord {
  // The record of a standard code: qualifier, grade and code.
  bool Holds(int16_t qual, int16_t grade, int16_t code) const {
    return e.Qual == qual && e.Grade == grade && e.Code == code;
  }
};

class HaldenXmDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pa_testLiveHandles(&m_Before), 0);
    ASSERT_EQ(pa_testSetUsbBackend(&m_Bus.Backend()), 0);
    m_Halden.SetOrderModel(m_Orders.Model());
    ASSERT_TRUE(m_Driver.Load(HALDEN_DRIVER)) << m_Driver.Error();
    ASSERT_EQ(m_Driver.Attach(), 0);
    Record r;
    ASSERT_EQ(m_Driver.Initiate(0, &m_Control, nullptr, 0, &r.e), 0);
    ASSERT_EQ(m_Driver.CreateFuncObject(m_Control, 2, nullptr, &m_Transitions, 0, &r.e), 0);
  }
  void TearDown() override {
    if (m_Control != 0) {
      Record r;
      EXPECT_EQ(m_Driver.DeleteFuncObject(m_Control, m_Transitions, 0, &r.e), 0);
      EXPECT_EQ(m_Driver.Conclude(m_Control, 0, &r.e), 0);
    }
    m_Driver.Unload();
    haldentest::ExpectNothingLeft(m_Bus, m_Before);
    // Concluded, the driver leaves no semaphore and no debug channel open.
    PA_TEST_LIVE_HANDLES after{};
    ASSERT_EQ(pa_testLiveHandles(&after), 0);
    EXPECT_EQ(after.semaphores, m_Before.semaphores);
    EXPECT_EQ(after.debugChannels, m_Before.debugChannels);
  }
  // A transition of the virtual device through the control VD: 11 start
  // of definition, 12 check, 14 working, 15 evaluation, 17 no objects.
  int16_t Transition(uint32_t vd, uint32_t operation) {
    Record r;
    return m_Driver.Execute(m_Control, m_Transitions, operation, &vd, nullptr, 0, &r.e);
  }
  bool LogHas(const std::string& text) const {
    return gditest::ReadFile(m_LogDir.File("DD_Halden_RO11.log")).find(text) != std::string::npos;
  }

  gditest::CTempDir m_LogDir{"gdi_halden_xm_"};
  gditest::CEnvVarScope m_LogSetting{"GDI_LOG_DIR", m_LogDir.Path().c_str()};
  haldensim::CHaldenUsbSim m_Bus;
  haldensim::CHaldenSimDevice& m_Halden = m_Bus.AddDevice("sim:halden-1");
  haldensim::CHaldenOrderSim m_Orders;
  PA_TEST_LIVE_HANDLES m_Before{};
  CDriverHarness m_Driver;
  uint32_t m_Control = 0;
  uint32_t m_Transitions = 0;
};

TEST_F(HaldenXmDriverTest, SimulationAndTheSimulatedDeviceOpenAndConclude) {
  struct Case {
    uint8_t mode;
    const char* modeText;
    bool usb;
  } kCases[] = {
      {0xFF, "!!! Simulation Mode (no device required)!!!", false},
      {5, "--- Normal Mode (device required) ---", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const size_t transfers = m_Halden.Records().size();
    uint32_t vd = 0;
    Record r;
    uint8_t init[4] = {c.mode, 0, 0, 0};
    ASSERT_EQ(m_Driver.Initiate(5000, &vd, init, 0, &r.e), 0);
    EXPECT_NE(vd, 0u);
    EXPECT_TRUE(LogHas(c.modeText));
    EXPECT_EQ(m_Halden.Records().size() > transfers, c.usb);
    // No class 5300, and the two control objects are not creatable
    // (GDIERROR_EXE_DE_FUNCID_UNDEF).
    ASSERT_EQ(Transition(vd, 11), 0);
    for (uint32_t id : {5300u, 9000u, 9100u}) {
      uint32_t function = 0;
      r.Reset();
      EXPECT_EQ(m_Driver.CreateFuncObject(vd, id, nullptr, &function, 0, &r.e), -1) << id;
      EXPECT_TRUE(r.Holds(2, 2, 2)) << id << ": " << r.e.Qual << "/" << r.e.Grade << "/" << r.e.Code;
    }
    // Through working (the reports of the device's own objects start)
    // and evaluation back to no objects, then concluded.
    for (uint32_t transition : {12u, 14u, 15u, 17u}) EXPECT_EQ(Transition(vd, transition), 0) << transition;
    r.Reset();
    EXPECT_EQ(m_Driver.Conclude(vd, 0, &r.e), 0);
  }
}

TEST_F(HaldenXmDriverTest, WithoutInitDataNothingIsOpened) {
  uint32_t vd = 0;
  Record r;
  // GDIERROR_CALL_NOTEXE
  EXPECT_EQ(m_Driver.Initiate(5000, &vd, nullptr, 0, &r.e), -15);
  EXPECT_TRUE(r.Holds(0, 0, 0)) << r.e.Qual << "/" << r.e.Grade << "/" << r.e.Code;
  EXPECT_TRUE(m_Halden.Records().empty());
  EXPECT_EQ(m_Bus.OpenHandles(), 0);
  // The driver goes on working.
  uint8_t simulation = 0xFF;
  r.Reset();
  ASSERT_EQ(m_Driver.Initiate(5000, &vd, &simulation, 0, &r.e), 0);
  r.Reset();
  EXPECT_EQ(m_Driver.Conclude(vd, 0, &r.e), 0);
}

}  // namespace
