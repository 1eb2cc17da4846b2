// A Morvik virtual device with its device and request connection, made in
// process the way the skeleton makes them on GDI_Initiate, against the
// simulated module on loopback.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "EnvVarScope.h"
#include "GDIError.h"
#include "MorvikSimulator.h"
#include "TestFiles.h"
#include "VD5000_xm.h"

namespace morviktest {

// A message in host order: header, then the payload words.
inline std::vector<uint8_t> Message(uint16_t len, uint16_t task, uint16_t msg, std::vector<uint16_t> payload = {}) {
  std::vector<uint8_t> bytes(2u * (len > 7 + payload.size() ? len : 7 + payload.size()), 0);
  XmSetWord(bytes.data(), 0, len);
  XmSetWord(bytes.data(), 1, task);
  XmSetWord(bytes.data(), 2, msg);
  XmSetWord(bytes.data(), 3, task);
  XmSetWord(bytes.data(), 4, msg);
  for (size_t i = 0; i < payload.size(); ++i) XmSetWord(bytes.data(), 7 + static_cast<uint32_t>(i), payload[i]);
  return bytes;
}

// An unsolicited packet of the module as the listen pass hands it on (host
// order): kind, receiver task 0xFFFF, the words from word 7 on.
inline std::vector<uint8_t> EventPacket(uint16_t kind, const std::vector<uint16_t>& words) {
  std::vector<uint8_t> packet(2 * (7 + words.size()), 0);
  XmSetWord(packet.data(), 0, static_cast<uint16_t>(7 + words.size()));
  XmSetWord(packet.data(), 2, kind);
  XmSetWord(packet.data(), 3, kXmUnsolicited);
  XmSetWord(packet.data(), 4, kind);
  for (size_t i = 0; i < words.size(); ++i) XmSetWord(packet.data(), static_cast<uint32_t>(7 + i), words[i]);
  return packet;
}

// A reply buffer of the given capacity in words.
inline std::vector<uint8_t> ReplyBuffer(uint16_t words) {
  std::vector<uint8_t> bytes(2u * (words > 7 ? words : 7), 0);
  XmSetWord(bytes.data(), 0, words);
  return bytes;
}

// The virtual device with the listen pass's buffer in reach.
class CTestXmVD : public CVD5000_xm {
 public:
  // One listen-mode receive into the receive buffer.
  int16_t Listen(CCommTask* task, uint32_t timeoutMs) {
    XmSetWord(m_pReceiveBuffer, 0, 0xFFFF);
    return receive(task, nullptr, 0xFFFF, 0xFFFF, m_pReceiveBuffer, timeoutMs);
  }
  uint8_t* ReceiveBuffer() { return m_pReceiveBuffer; }
  // The firmware flash: the request connection closed, the flasher run and
  // the connection opened again.
  int16_t Flash(CCommTask* task, EXE_ERROR* record, uint16_t version) {
    return flashFirmware(task, record, Label("flashFirmware"), version);
  }
  // The receive buffer of an initiation, without the exchanges and timers
  // of one.
  bool MakeReceiveBuffer() {
    auto* buffer = static_cast<uint8_t*>(std::calloc(1, kXmReceiveBufferBytes));
    if (buffer == nullptr) return false;
    std::free(m_pReceiveBuffer);
    m_pReceiveBuffer = buffer;
    m_ReceiveBufferSize = kXmReceiveBufferBytes;
    return true;
  }
  void SetSensorWord(uint32_t index, uint16_t value) { m_SensorInfo[index] = value; }
  // The code the skeleton's query of the channels answers from now on (0:
  // the query itself).
  void FailChannelQuery(int16_t code) { m_QueryFailure = code; }
  // The next reopen of the request connection holds its thread right after
  // the reopen until ResumeReopen: the window between the reopen and what
  // comes after it.
  void HoldAfterReopen() {
    std::lock_guard<std::mutex> guard(m_ReopenLock);
    m_HoldReopen = true;
  }
  // Until a reopen is held there (false after 30 s).
  bool WaitForHeldReopen() {
    std::unique_lock<std::mutex> lock(m_ReopenLock);
    return m_ReopenChanged.wait_for(lock, std::chrono::seconds(30), [&] { return m_ReopenHeld; });
  }
  void ResumeReopen() {
    std::lock_guard<std::mutex> guard(m_ReopenLock);
    m_HoldReopen = false;
    m_ReopenChanged.notify_all();
  }

 protected:
  int16_t reopenConnection(CConnection* connection, CCommTask* task, EXE_ERROR* record) override {
    const int16_t result = CVD5000_xm::reopenConnection(connection, task, record);
    std::unique_lock<std::mutex> lock(m_ReopenLock);
    if (m_HoldReopen) {
      m_ReopenHeld = true;
      m_ReopenChanged.notify_all();
      m_ReopenChanged.wait(lock, [&] { return !m_HoldReopen; });
    }
    return result;
  }
  int16_t queryChannels(std::vector<CFuncObject*>& channels, CCommTask* task, EXE_ERROR* record) override {
    if (m_QueryFailure != 0) return m_QueryFailure;
    return CVD5000_xm::queryChannels(channels, task, record);
  }

 private:
  std::atomic<int16_t> m_QueryFailure{0};
  std::mutex m_ReopenLock;
  std::condition_variable m_ReopenChanged;
  bool m_HoldReopen = false;
  bool m_ReopenHeld = false;
};

class MorvikVDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Sim.Start());
    m_Endpoint = std::make_unique<gditest::CEnvVarScope>("GDI_MORVIK_ENDPOINT", m_Sim.Endpoint().c_str());
  }
  void TearDown() override { Close(); }

  // Makes the device and its request connection for the init data and
  // gives the virtual device its receive buffer (the transport's tests
  // exchange alone, without a listen pass); the code of the first failing
  // step.
  int16_t Open(T_XM_INIT_DATA init = {}) {
    m_Init = init;
    m_VD = std::make_unique<CTestXmVD>();
    const std::string name = m_VD->GetDeviceName(&m_Init);
    int16_t r = m_VD->CreateDevice(&m_Init, name.c_str(), &m_Device, &m_Task, &m_Record);
    if (r != 0) return r;
    m_VD->TakeDevice(m_Device);
    r = m_VD->_CreateDeviceConnection(m_Device, &m_Init, &m_Task, &m_Record);
    if (r != 0) return r;
    return m_VD->MakeReceiveBuffer() ? int16_t(0) : int16_t(GDIERROR_EXE_RE_MEM_UNA);
  }

  void Close() {
    if (m_VD) {
      m_VD->_Conclude(&m_Task, &m_Record);
      if (m_Device != nullptr) {
        m_VD->TakeDevice(nullptr);
        m_VD->DeleteDevice(m_Device, &m_Task, &m_Record);
        m_Device = nullptr;
      }
      m_VD.reset();
    }
    ResetGDIError(&m_Record);
  }

  CMorvik_CommandConnection* Connection() {
    return dynamic_cast<CMorvik_CommandConnection*>(m_VD->getRequestConnection());
  }

  std::vector<std::string> LogLines() { return gditest::ReadLines(m_Dir.File("ZUV_Morvik_General.log")); }
  bool LogHas(const std::string& text) {
    for (const std::string& line : LogLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  gditest::CTempDir m_Dir{"gdi_morvik_vd_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  CMorvikSimulator m_Sim;
  std::unique_ptr<gditest::CEnvVarScope> m_Endpoint;
  T_XM_INIT_DATA m_Init{};
  std::unique_ptr<CTestXmVD> m_VD;
  CDevice* m_Device = nullptr;
  CCommTask m_Task{GDI_Execute_Call};
  EXE_ERROR m_Record{};
};

}  // namespace morviktest
