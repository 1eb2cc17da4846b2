// The xm virtual device in the test's own process, on the simulated USB
// device or in simulation: a virtual device that notes the events the
// instrument layer hands it, and stand-in channels that keep a queue of
// cycle sequence numbers and note what the virtual device does to them.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "HaldenCables.h"
#include "HaldenLinkFixture.h"
#include "HaldenOrderSim.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "InertFuncObject.h"
#include "VD5000_xm.h"
#include "VDCtrl.h"
#include "XmSequence.h"

namespace haldentest {

class CRecordingXmVD : public CVD5000_xm {
 public:
  explicit CRecordingXmVD(CRecorder& recorder) : m_Recorder(recorder) {}
  int16_t onTaster(const UsbDeviceState& state) override {
    const int16_t r = CVD5000_xm::onTaster(state);
    m_Recorder.Note("onTaster");
    return r;
  }
  int16_t setDeviceStatus(int32_t connected) override {
    const int16_t r = CVD5000_xm::setDeviceStatus(connected);
    m_Recorder.Note("setDeviceStatus(" + std::to_string(connected) + ")");
    return r;
  }

 private:
  CRecorder& m_Recorder;
};

// A channel as the virtual device sees it.
class CStandInChannel : public CInertFuncObject, public IXmChannel {
 public:
  CStandInChannel(CVD* vd, std::string name, std::string socket)
      : CInertFuncObject("Channel", 0, kHaldenChannelClass, vd, false, false, false, false),
        m_Name(std::move(name)),
        m_Socket(std::move(socket)) {}


  // IXmChannel
  const char* getChannelName() override { return m_Name.c_str(); }
  const char* getSocketName() override { return m_Socket.c_str(); }
  int32_t getPhysicalQuantity() override { return m_Quantity; }
  ZEB_SIGNAL getZeRangeRecord() override { return m_Range; }
  int32_t getMeasState() override { return m_MeasState; }
  CCommObject* getActivationStatusAttribute() override { return nullptr; }
  int32_t getActivationStatus() override { return m_Status; }
  int16_t setActivationStatus(int32_t status) override {
    if (m_Status != eNotConnected) m_Status = status;
    if (m_OnStatus) m_OnStatus(status);
    return 0;
  }
  int16_t setNotConnected() override {
    m_Status = eNotConnected;
    return 0;
  }
  int16_t reportActivationStatus() override { return Note("reportActivationStatus"); }
  CCommObject* getCalibrationStateAttribute() override { return nullptr; }
  int32_t getCalibrationStateValue() override { return m_Calib; }
  bool isCalibrationReportPending() override { return false; }
  int16_t setCalibState(int32_t status) override {
    m_Calib = status;
    return 0;
  }
  int16_t getCalibState(int32_t* status) override {
    *status = m_Calib;
    return 0;
  }
  // No report may be sent: every cycle the spread finds is dropped.
  CCommObject* getMeasurementCycleAttribute() override { return nullptr; }
  uint32_t firstSequenceNumber() override {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Queue.empty() ? 0 : m_Queue.front();
  }
  void dropHeadCycle() override {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      if (!m_Queue.empty()) m_Queue.pop_front();
    }
    Note("dropHeadCycle");
  }
  int16_t copyValuesToAttribute() override { return Note("copyValuesToAttribute"); }
  int16_t reportMeasurementCycle() override { return Note("reportMeasurementCycle"); }
  int16_t actualizeConnector(const ZeCableInfo&) override { return Note("actualizeConnector"); }
  int16_t actualizeSZRange() override { return Note("actualizeSZRange"); }
  int16_t reportInspectionStatus(int16_t code) override { return Note("reportInspectionStatus(" + std::to_string(code) + ")"); }
  ZEB_DMM* getDeviceTable() override { return &m_Table; }
  int16_t isOperationAllowed(int32_t operation, CCommTask*, EXE_ERROR*) override {
    return Note("isOperationAllowed(" + std::to_string(operation) + ")");
  }
  CCommObject* getRangeAttribute() override { return nullptr; }
  tHaldenRangeRecord getRangeValue() override { return m_RangeValue; }
  void setRangeValue(const tHaldenRangeRecord& range) override { m_RangeValue = range; }
  int16_t reportRange() override { return Note("reportRange"); }
  int16_t zebSetRange(int32_t state, CCommTask*, EXE_ERROR*) override {
    return Note("zebSetRange(" + std::to_string(state) + ")");
  }
  void setSampleRate(double rate) override { m_SampleRate = rate; }
  uint16_t* getSampleBuffer(uint32_t values) override {
    if (m_Samples.size() < values) m_Samples.resize(values);
    return m_Samples.data();
  }
  int16_t deleteAllCycles() override {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Queue.clear();
    }
    return Note("deleteAllCycles");
  }
  uint32_t cycleCount() override { return static_cast<uint32_t>(Queued()); }
  int16_t OnDataReceived(int32_t index) override {
    if (m_DataResult != 0) return m_DataResult;
    if (m_OnData) m_OnData();
    return Note("OnDataReceived(" + std::to_string(index) + ")");
  }
  int16_t calcTrgVal(double* value) override {
    *value = m_TriggerValue;
    return Note("calcTrgVal");
  }

  void Push(uint32_t sequence) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Queue.push_back(sequence);
  }
  size_t Queued() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Queue.size();
  }
  CRecorder& Recorder() { return m_Recorder; }

  int32_t m_Quantity = 0;
  ZEB_SIGNAL m_Range{};
  int32_t m_MeasState = 0;
  int32_t m_Status = eRunning;
  int32_t m_Calib = eCalRequired;
  ZEB_DMM m_Table{};
  ZEB_DMM_RESULT m_Result{};
  tHaldenRangeRecord m_RangeValue{};
  double m_SampleRate = 0.0;
  std::vector<uint16_t> m_Samples;
  int16_t m_DataResult = 0;
  double m_TriggerValue = 0.0;
  // Called on the caller's thread (the cyclic read's for blocks).
  std::function<void()> m_OnData;
  std::function<void(int32_t)> m_OnStatus;

 private:
  int16_t Note(const std::string& event) {
    m_Recorder.Note(event);
    return 0;
  }
  std::string m_Name;
  std::string m_Socket;
  std::mutex m_Lock;
  std::deque<uint32_t> m_Queue;
  CRecorder m_Recorder;
};

class HaldenVDTest : public HaldenLinkTest {
 protected:
  void SetUp() override {
    HaldenLinkTest::SetUp();
    // The simulated instrument answers every order the script leaves.
    m_Script.SetFallback(m_Orders.Model());
  }
  void TearDown() override {
    for (auto& [vd, channel] : m_Channels) {
      vd->UnregisterFuncObject(channel->GetFuncHandle());
      delete channel;
    }
    m_Channels.clear();
    m_VD.reset();
    pa_testHoldTime(0);
    HaldenLinkTest::TearDown();
  }

  // A virtual device opened with the mode byte.
  std::unique_ptr<CRecordingXmVD> Open(uint8_t mode) {
    auto vd = std::make_unique<CRecordingXmVD>(m_Recorder);
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    EXPECT_EQ(vd->InitiateVD(&mode, &task, &record), 0);
    if (mode != kHaldenSimulationMode) {
      WaitForListener();
      // The listener takes its first status as the device's standing state.
      SendStatus([this] { m_Halden.SendStatus(); });
    }
    return vd;
  }
  // Sends a status and returns once the listener has handled it.
  template <class Send>
  void SendStatus(Send send) {
    const size_t before = StatusReads();
    send();
    ASSERT_TRUE(m_Halden.WaitForRecords([&](const std::vector<TUsbRecord>& records) {
      return CountStatusReads(records) > before;
    }));
    WaitForListener();
  }
  // The device's push button, pressed and let go.
  void Press() {
    SendStatus([this] { m_Halden.SetStatusBits(0x1000, true); });
    SendStatus([this] { m_Halden.SetStatusBits(0x1000, false); });
  }
  // Concludes what Open opened.
  static void Close(CVD5000_xm& vd) {
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    EXPECT_EQ(vd.ConcludeVD(&task, &record), 0);
  }
  // A stand-in channel of the virtual device, deleted by the fixture.
  CStandInChannel* AddChannel(CVD5000_xm& vd, const std::string& name, const std::string& socket) {
    auto* channel = new CStandInChannel(&vd, name, socket);
    uint32_t handle = 0;
    EXPECT_EQ(vd.RegisterFuncObject(handle, channel), 0);
    m_Channels.emplace_back(&vd, channel);
    return channel;
  }
  // Deletes the stand-in channels of the virtual device.
  void DropChannels(CVD5000_xm& vd) {
    for (auto it = m_Channels.begin(); it != m_Channels.end();) {
      if (it->first != &vd) {
        ++it;
        continue;
      }
      vd.UnregisterFuncObject(it->second->GetFuncHandle());
      delete it->second;
      it = m_Channels.erase(it);
    }
    vd.getMeasurementList().reset();
  }
  size_t CableOrders() const {
    size_t n = 0;
    for (const haldensim::THaldenBlock& b : m_Halden.Orders()) n += b.words.size() > 1 && b.words[1] == ZEB_ORD_CABLE;
    return n;
  }
  size_t CountLogContaining(const std::string& text) const {
    size_t n = 0;
    for (const std::string& line : LogLines()) n += line.find(text) != std::string::npos;
    return n;
  }
  // The index of the first line that holds the text, or -1.
  long LogIndexOf(const std::string& text) const {
    const std::vector<std::string> lines = LogLines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<long>(i);
    }
    return -1;
  }

  haldensim::CHaldenOrderSim m_Orders;
  std::unique_ptr<CRecordingXmVD> m_VD;
  std::vector<std::pair<CVD5000_xm*, CStandInChannel*>> m_Channels;
};


// Virtual devices made by the skeleton's control (so that timer ticks find
// them), their device objects and real channels; everything goes in the
// order the coordinator deletes it: channels, device objects, virtual
// devices.
class HaldenDeviceVDTest : public HaldenVDTest {
 protected:
  void TearDown() override {
    CCommTask task(Placeholder_Call);
    for (auto it = m_RealChannels.rbegin(); it != m_RealChannels.rend(); ++it) DeleteChannel(*it->first, it->second);
    m_RealChannels.clear();
    for (auto& [vd, device] : m_Devices) {
      device->DeleteFunction(&task, nullptr);
      vd->UnregisterFuncObject(device->GetFuncHandle());
      delete device;
    }
    m_Devices.clear();
    for (auto& [vd, handle] : m_Registered) {
      DropChannels(*vd);
      vd->ConcludeVD(&task, nullptr);
      EXPECT_EQ(GetVDControl().DeleteVD(handle, &task, nullptr), 0);
    }
    m_Registered.clear();
    HaldenVDTest::TearDown();
  }

  // A virtual device opened with the mode byte.
  CVD5000_xm* OpenRegistered(uint8_t mode) {
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    CVD* made = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(GetVDControl().CreateVD(kHaldenXmModuleId, made, handle, &task, nullptr), 0);
    auto* vd = dynamic_cast<CVD5000_xm*>(made);
    EXPECT_NE(vd, nullptr);
    m_Registered.emplace_back(vd, handle);
    EXPECT_EQ(vd->InitiateVD(&mode, &task, &record), 0);
    if (mode != kHaldenSimulationMode) {
      WaitForListener();
      SendStatus([this] { m_Halden.SendStatus(); });
    }
    return vd;
  }
  // The device object of the virtual device, its members made.
  CID5000_Device* AddDevice(CVD5000_xm& vd) {
    CCommTask task(Placeholder_Call);
    CFuncObject* object = nullptr;
    EXPECT_EQ(vd._CreateFuncObject(kHaldenDeviceClass, nullptr, &object, &task, nullptr), 0);
    auto* device = dynamic_cast<CID5000_Device*>(object);
    uint32_t handle = 0;
    EXPECT_EQ(vd.RegisterFuncObject(handle, object), 0);
    EXPECT_EQ(object->CreateFunction(nullptr, &task, nullptr), 0);
    m_Devices.emplace_back(&vd, device);
    return device;
  }
  // The device object initialised with {logical name, socket} pairs.
  void Init(CID5000_Device& device, const std::vector<std::pair<std::string, std::string>>& connectors) {
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    for (const auto& [name, socket] : connectors) {
      tConnectedSocket element{};
      std::strncpy(element.socket, socket.c_str(), sizeof(element.socket) - 1);
      tLogicalConnector connector{};
      std::strncpy(connector.name, name.c_str(), sizeof(connector.name) - 1);
      connector.sockets = {1, 1, &element};
      EXPECT_EQ(device.getLogicalConnectors()->addLogicalConnector(connector, &task, &record), 0) << name;
    }
    EXPECT_EQ(device.getDeviceState()->setDeviceInitState(eReadyForMeasurement), 0);
  }
  // A real channel made as the coordinator makes it (its result in
  // *result, the parameters of a refusal in *texts); the fixture deletes it
  // unless the test does (Forget, then DeleteChannel).
  CID5000_Channel* MakeChannel(CVD5000_xm& vd, const std::string& name, const std::string& connector,
                               int16_t quantity, int16_t* result = nullptr, std::string* texts = nullptr) {
    ChannelCreateParam param{};
    std::strncpy(param.channelName, name.c_str(), 32);
    std::strncpy(param.logicalConnector, connector.c_str(), 32);
    param.quantity = quantity;
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    CFuncObject* object = nullptr;
    EXPECT_EQ(vd._CreateFuncObject(kHaldenChannelClass, &param, &object, &task, &record), 0);
    auto* channel = dynamic_cast<CID5000_Channel*>(object);
    uint32_t handle = 0;
    EXPECT_EQ(vd.RegisterFuncObject(handle, object), 0);
    const int16_t r = channel->CreateFunction(&param, &task, &record);
    if (result != nullptr) *result = r;
    if (texts != nullptr) {
      texts->clear();
      for (const char* p = record.pText; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        *texts += std::string(texts->empty() ? "" : "|") + p;
      }
    }
    ResetGDIError(&record);
    m_RealChannels.emplace_back(&vd, channel);
    return channel;
  }
  // Deletes one real channel as the coordinator would.
  void DeleteChannel(CVD5000_xm& vd, CID5000_Channel* channel) {
    CCommTask task(Placeholder_Call);
    channel->DeleteFunction(&task, nullptr);
    vd.UnregisterFuncObject(channel->GetFuncHandle());
    delete channel;
  }
  void Forget(CID5000_Channel* channel) {
    m_RealChannels.erase(std::remove_if(m_RealChannels.begin(), m_RealChannels.end(),
                                        [&](const auto& entry) { return entry.second == channel; }),
                         m_RealChannels.end());
  }

  std::vector<std::pair<CVD5000_xm*, CID5000_Device*>> m_Devices;
  std::vector<std::pair<CVD5000_xm*, uint32_t>> m_Registered;
  std::vector<std::pair<CVD5000_xm*, CID5000_Channel*>> m_RealChannels;
};

}  // namespace haldentest
