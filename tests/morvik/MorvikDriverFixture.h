// The Morvik driver library loaded as the coordinator loads it (real
// dlopen), against the simulated module on loopback: the fixture that the
// driver-level tests share.
#pragma once

#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>
#include "DriverHarness.h"
#include "EnvVarScope.h"
#include "MorvikCoordinatorSide.h"
#include "MorvikSimulator.h"
#include "PaTestControl.h"
#include "SimControl.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace morvikdriver {

using Exchange = std::pair<uint16_t, uint16_t>;

class MorvikDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Sim.Start());
    ASSERT_TRUE(m_Control.Start(m_Dir.File("sim.sock")));
    m_Control.AddFlashTarget(&m_Sim);
    m_Default.emplace("GDI_MORVIK_ENDPOINT", m_Sim.Endpoint().c_str());
    ASSERT_EQ(pa_testLiveHandles(&m_Before), 0);
  }
  void TearDown() override {
    Unload();
    m_Control.RemoveFlashTarget(&m_Sim);
    m_Control.Stop();
  }

  void Load() {
    ASSERT_TRUE(m_Driver.Load(MORVIK_DRIVER)) << m_Driver.Error();
    ASSERT_EQ(m_Driver.Attach(), 0);
    Record r;
    ASSERT_EQ(m_Driver.Initiate(0, &m_ControlVD, nullptr, 0, &r.e), 0);
  }
  void Unload() {
    if (!m_Driver.IsLoaded()) return;
    for (uint32_t vd : m_VDs) m_Driver.Abort(vd);
    m_VDs.clear();
    if (m_ControlVD != 0) m_Driver.Abort(m_ControlVD);
    m_ControlVD = 0;
    // A timer tick that the adapter started just before its timer was
    // killed may still be on its way into the driver: the library goes
    // once no tick runs.
    EXPECT_TRUE(WaitUntil([] { return pa_testRunningCallbacks() == 0; }));
    m_Driver.Unload();
  }
  InitData Endpoint() const { return InitData{{127, 0, 0, 1}, m_Sim.Port()}; }
  // GDI_Initiate of module 5000: its answer, the VD kept for the tear-down.
  int16_t Initiate(Record& r, uint32_t* handle = nullptr) {
    InitData init = Endpoint();
    uint32_t vd = 0;
    const int16_t result = m_Driver.Initiate(5000, &vd, &init, 0, &r.e);
    if (result == 0) m_VDs.push_back(vd);
    if (handle != nullptr) *handle = vd;
    return result;
  }
  int16_t Conclude(uint32_t vd) {
    Record r;
    const int16_t result = m_Driver.Conclude(vd, 0, &r.e);
    if (result == 0) std::erase(m_VDs, vd);
    return result;
  }
  std::vector<Exchange> Exchanges() {
    std::vector<Exchange> list;
    for (const auto& request : m_Sim.Requests()) list.emplace_back(request.task, request.msg);
    return list;
  }
  std::vector<std::string> LogLines() { return gditest::ReadLines(m_Dir.File("ZUV_Morvik_General.log")); }
  // Searched as one text (no line holds a line feed): the log of a stream
  // holds the words of every packet, tens of megabytes.
  bool LogHas(const std::string& text) {
    return gditest::FileHolds(m_Dir.File("ZUV_Morvik_General.log"), text);
  }

  gditest::CTempDir m_Dir{"gdi_morvik_driver_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  gditest::CEnvVarScope m_ControlPath{"GDI_SIM_CONTROL", m_Dir.File("sim.sock").c_str()};
  gditest::CEnvVarScope m_Flasher{"GDI_FLASHER", SIM_FLASHER};
  CMorvikSimulator m_Sim;
  CSimControlServer m_Control;
  std::optional<gditest::CEnvVarScope> m_Default;
  PA_TEST_LIVE_HANDLES m_Before{};
  CDriverHarness m_Driver;
  uint32_t m_ControlVD = 0;
  std::vector<uint32_t> m_VDs;
};

}  // namespace morvikdriver
