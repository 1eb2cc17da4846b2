// The TessinA driver library loaded as the coordinator loads it, with the
// simulated tester on a pseudo-terminal behind "COM3" and the control
// socket through which the stand-in flasher updates its firmware: the
// control VD, the HVMT VD in PREPARATION and its device function object,
// and helpers that run its operations.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DriverHarness.h"
#include "EnvVarScope.h"
#include "ErrorRecord.h"
#include "GDIError.h"
#include "HvmtRecords.h"
#include "PaTestControl.h"
#include "SimControl.h"
#include "TessinA_Device.h"
#include "TessinSimulator.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace hvmt_test {


struct Record : gditest::ErrorRecord {
  EXE_ERROR* operator&() { return &e; }
};

// The record an entry point leaves for a skeleton code.
inline ::testing::AssertionResult Refused(int16_t result, const Record& record, int16_t code) {
  const GDIErrorEntry* entry = FindGDIErrorEntry(code);
  if (entry == nullptr) return ::testing::AssertionFailure() << "no entry for " << code;
  if (result == entry->returnValue && record.e.Qual == entry->qual && record.e.Grade == entry->grade &&
      record.e.Code == entry->code) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "result " << result << " qual/grade/code " << record.e.Qual << "/"
                                       << record.e.Grade << "/" << record.e.Code << ", expected " << entry->name;
}

using TSimState = CTessinSimulator::TDeviceState;

class HvmtDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Sim.Start());
    m_Com3.emplace("GDI_COM3", m_Sim.TerminalPath().c_str());
    ASSERT_TRUE(m_Control.Start(m_Dir.File("sim.sock")));
    m_Control.AddFlashTarget(&m_Sim);
    ASSERT_EQ(pa_testLiveHandles(&m_Handles), 0);
    ASSERT_TRUE(m_Driver.Load(TESSINA_DRIVER)) << m_Driver.Error();
    ASSERT_EQ(m_Driver.Attach(), 0);
  }

  void TearDown() override {
    m_Driver.Unload();
    m_Control.RemoveFlashTarget(&m_Sim);
    // Nothing the driver opened outlives it.
    PA_TEST_LIVE_HANDLES after{};
    ASSERT_EQ(pa_testLiveHandles(&after), 0);
    EXPECT_EQ(after.interfaces, m_Handles.interfaces);
    EXPECT_EQ(after.connections, m_Handles.connections);
    EXPECT_EQ(after.mutexes, m_Handles.mutexes);
  }

  // The control VD with its transition function object, the HVMT VD in
  // PREPARATION and its device function object.
  void Open(uint8_t port = 3, bool withFunction = true) {
    Record r;
    ASSERT_EQ(m_Driver.Initiate(0, &m_ControlVD, nullptr, 0, &r), 0);
    ASSERT_EQ(m_Driver.CreateFuncObject(m_ControlVD, 2, nullptr, &m_Transitions, 0, &r), 0);
    HvmtInitData init{port};
    ASSERT_EQ(m_Driver.Initiate(CTessinA_Device::kModuleId, &m_VD, &init, 0, &r), 0);
    ASSERT_EQ(Transition(11), 0);  // StartDefinition
    if (withFunction) {
      ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 2100, nullptr, &m_Function, 0, &r), 0);
    }
  }

  // The attribute tDeviceState as the coordinator creates it.
  void CreateAttribute() {
    Record r;
    ASSERT_EQ(m_Driver.CreateCommObject(m_VD, m_Function, 1, kAttributeId, 0, &r), 0);
    m_Attribute = true;
  }

  void Close() {
    Record r;
    ASSERT_EQ(Transition(12), 0);  // CHECK
    ASSERT_EQ(Transition(15), 0);  // EVALUATION
    if (m_Attribute) {
      uint32_t id = 0;
      EXPECT_EQ(m_Driver.DeleteCommObject(m_VD, m_Function, 1, &id, 0, &r), 0);
      EXPECT_EQ(id, kAttributeId);
      m_Attribute = false;
    }
    EXPECT_EQ(m_Driver.DeleteFuncObject(m_VD, m_Function, 0, &r), 0);
    ASSERT_EQ(Transition(17), 0);  // back to INITIALIZED
    EXPECT_EQ(m_Driver.Conclude(m_VD, 0, &r), 0);
    EXPECT_EQ(m_Driver.DeleteFuncObject(m_ControlVD, m_Transitions, 0, &r), 0);
    EXPECT_EQ(m_Driver.Conclude(m_ControlVD, 0, &r), 0);
  }

  int16_t Transition(uint32_t operation) {
    Record r;
    uint32_t target = m_VD;
    return m_Driver.Execute(m_ControlVD, m_Transitions, operation, &target, nullptr, 0, &r);
  }

  // Runs an operation without input into `output`; the result must be 0.
  template <size_t N>
  void Run(uint32_t operation, uint8_t (&output)[N]) {
    Record r;
    std::memset(output, 0xEE, N);
    ASSERT_EQ(m_Driver.Execute(m_VD, m_Function, operation, nullptr, output, 0, &r), 0) << operation;
  }

  // Runs an operation with one input value; the result must be 0.
  template <class T>
  tDeviceState RunWith(uint32_t operation, T input) {
    Record r;
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(m_Driver.Execute(m_VD, m_Function, operation, &input, out, 0, &r), 0) << operation;
    return hvmt::Load<tDeviceState>(out, 0);
  }

  // Opens the VD and connects the simulated tester of that device ID.
  void Connect(uint16_t deviceId = CTessinA_Device::kTessinAId) {
    m_Sim.SetDeviceId(deviceId);
    m_Sim.SetFirmware(4, deviceId == CTessinA_Device::kTessinId ? 14 : 16);
    Open(3);
    ASSERT_EQ(RunState(2301).eLastError, eErNoError);
    m_Sim.ClearFrames();
  }

  // The payloads of the frames of a command received since the last clear.
  std::vector<std::vector<uint8_t>> Payloads(uint8_t command) {
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& frame : m_Sim.Frames()) {
      if (frame.size() >= kTessinFrameOverhead && frame[0] == (command | 0x80)) {
        payloads.emplace_back(frame.begin() + kTessinHeaderSize, frame.end() - 1);
      }
    }
    return payloads;
  }

  tDeviceState RunState(uint32_t operation) {
    uint8_t out[8];
    Run(operation, out);
    return hvmt::Load<tDeviceState>(out, 0);
  }

  bool IsConnected() {
    uint8_t out[9];
    Run(2303, out);
    return out[8] != 0;
  }

  size_t Count(uint8_t command) {
    const auto commands = m_Sim.Commands();
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
  }

  gditest::CTempDir m_Dir{"gdi_tessina_hvmt_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  gditest::CEnvVarScope m_ControlPath{"GDI_SIM_CONTROL", m_Dir.File("sim.sock").c_str()};
  gditest::CEnvVarScope m_Flasher{"GDI_FLASHER", SIM_FLASHER};
  CTessinSimulator m_Sim;
  CSimControlServer m_Control;
  std::optional<gditest::CEnvVarScope> m_Com3;
  PA_TEST_LIVE_HANDLES m_Handles{};
  CDriverHarness m_Driver;
  uint32_t m_ControlVD = 0, m_Transitions = 0, m_VD = 0, m_Function = 0;
  bool m_Attribute = false;
  static constexpr uint32_t kAttributeId = 501;
};

}  // namespace hvmt_test
