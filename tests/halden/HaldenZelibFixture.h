// The instrument layer on the USB link to the simulated instrument: a
// virtual device that records what the layer tells it, the layer itself,
// and the standing answers an open needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HaldenLinkFixture.h"
#include "zeb_zeco.h"

namespace haldentest {

// The virtual device as the layer sees it.
class CRecordingVD : public IZelibOwner {
 public:
  explicit CRecordingVD(CRecorder& recorder) : m_Recorder(recorder) {}
  int16_t onTaster(const UsbDeviceState&) override { return Note("onTaster"); }
  int16_t onCalib(const UsbDeviceState&) override { return Note("onCalib"); }
  int16_t onDataLost(const UsbDeviceState&) override { return Note("onDataLost"); }
  int16_t setDeviceStatus(int32_t state) override { return Note("setDeviceStatus(" + std::to_string(state) + ")"); }
  int16_t resetConnectorSettings(bool all) override {
    return Note(std::string("resetConnectorSettings(") + (all ? "true" : "false") + ")");
  }
  // Every event answers this code.
  void SetResult(int16_t result) { m_Result = result; }

 private:
  int16_t Note(const std::string& event) {
    m_Recorder.Note(event);
    return m_Result;
  }
  CRecorder& m_Recorder;
  std::atomic<int16_t> m_Result{0};
};

// A response block as the device sends it: N, then the words.
inline std::vector<uint16_t> Reply(std::vector<uint16_t> payload) { return haldensim::HaldenWords(std::move(payload)); }
// The six-word answer of resets, setups, remote and calibration orders.
inline std::vector<uint16_t> Done() { return Reply({0x8000, 0}); }
// A firmware error answer (status 0x0211 maps to -32694).
inline std::vector<uint16_t> Refused() { return Reply({0x0001, 0x0211}); }

class HaldenZelibTest : public HaldenLinkTest {
 protected:
  void SetUp() override {
    HaldenLinkTest::SetUp();
    m_Zelib = std::make_unique<CZelib>(&m_VD);
  }
  void TearDown() override {
    m_Zelib.reset();
    HaldenLinkTest::TearDown();
  }
  // Standing answers to every order an open, close or reset sends.
  void AnswerHousekeeping() {
    for (uint16_t code : {ZEB_ORD_REMOTE_SETUP, ZEB_ORD_REMOTE_RESET, ZEB_ORD_DMM_RESET, ZEB_ORD_SCOPE_RESET,
                          ZEB_ORD_MULTI_RESET, ZEB_ORD_CALIBRATE}) {
      m_Script.AlwaysAnswer(code, {Done()});
    }
  }
  // Opens the layer on the simulated device.
  void OpenHardware() {
    AnswerHousekeeping();
    ASSERT_EQ(m_Zelib->ZEbOpenZECO(1), 0);
    // Stops are acknowledged through the status listener.
    WaitForListener();
  }
  // The order codes the device received, in order.
  std::vector<uint16_t> OrderCodes() const {
    std::vector<uint16_t> codes;
    for (const haldensim::THaldenBlock& b : m_Halden.Orders()) codes.push_back(b.words.size() > 1 ? b.words[1] : 0);
    return codes;
  }
  std::vector<haldensim::THaldenBlock> OrdersOf(uint16_t code) const {
    std::vector<haldensim::THaldenBlock> blocks;
    for (const haldensim::THaldenBlock& b : m_Halden.Orders()) {
      if (b.words.size() > 1 && b.words[1] == code) blocks.push_back(b);
    }
    return blocks;
  }
  // Permit-key requests (stop request value 0x0102) the device got.
  size_t PermitKeys() const { return CountStopRequests(HALDEN_STOP_PERMIT_KEY); }
  // Stop requests proper.
  size_t Stops() const { return CountStopRequests(HALDEN_STOP_SET); }
  size_t CountStopRequests(uint16_t value) const {
    const std::vector<uint16_t> values = StopRequests();
    return static_cast<size_t>(std::count(values.begin(), values.end(), value));
  }

  CRecordingVD m_VD{m_Recorder};
  std::unique_ptr<CZelib> m_Zelib;
};

}  // namespace haldentest
