// The Halden USB link against the simulated instrument plugged into the
// real adapter: a recording owner, a link whose stop-handshake entries are
// seen by the test, the log read back from its private folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EnvVarScope.h"
#include "GdiLog.h"
#include "GdiMgt.h"
#include "HaldenScript.h"
#include "HaldenUsbSim.h"
#include "PaTestControl.h"
#include "PaUsbBackend.h"
#include "TestFiles.h"

namespace haldentest {

using haldensim::CHaldenSimDevice;
using haldensim::TUsbRecord;

// What happened to the owner and the stop handshake, in order.
class CRecorder {
 public:
  void Note(const std::string& event) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Events.push_back(event);
    }
    m_Changed.notify_all();
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Events;
  }
  size_t Count(const std::string& event) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return static_cast<size_t>(std::count(m_Events.begin(), m_Events.end(), event));
  }
  // Waits until the event has happened `times` times.
  bool WaitFor(const std::string& event, size_t times = 1) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::seconds(60), [&] {
      return static_cast<size_t>(std::count(m_Events.begin(), m_Events.end(), event)) >= times;
    });
  }

 private:
  mutable std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Events;
};

class CTestLink : public CGdiMgt {
 public:
  CTestLink(IGdiUsbOwner* owner, CRecorder& recorder) : CGdiMgt(owner), m_Recorder(recorder) {}
  int16_t ZeOnStop() override {
    const int16_t r = CGdiMgt::ZeOnStop();
    m_Recorder.Note("ZeOnStop");
    return r;
  }
  int16_t ZeOnStopQ() override {
    const int16_t r = CGdiMgt::ZeOnStopQ();
    m_Recorder.Note("ZeOnStopQ");
    return r;
  }

 private:
  CRecorder& m_Recorder;
};

// The instrument layer as the link sees it: opening and closing go to the
// link, everything else is recorded.
class CRecordingOwner : public IGdiUsbOwner {
 public:
  explicit CRecordingOwner(CRecorder& recorder) : m_Recorder(recorder) {}
  void SetLink(CGdiMgt* link) { m_pLink = link; }
  void SetOpen(bool open) { m_bOpen = open; }

  bool ZeIsOpen() override {
    m_Recorder.Note("ZeIsOpen");
    return m_bOpen;
  }
  int16_t ZEbOpenZECO(int32_t mode) override {
    m_Recorder.Note("ZEbOpenZECO(" + std::to_string(mode) + ")");
    const int16_t r = m_pLink->ZeOpen();
    m_bOpen = r == 0;
    return r;
  }
  int16_t ZEbCloseZECO() override {
    m_Recorder.Note("ZEbCloseZECO");
    m_bOpen = false;
    return m_pLink->ZeClose();
  }
  void setDeviceStatus(int32_t state) override { m_Recorder.Note("setDeviceStatus(" + std::to_string(state) + ")"); }
  void onTaster(const UsbDeviceState&) override { m_Recorder.Note("onTaster"); }
  void onCalib(const UsbDeviceState&) override { m_Recorder.Note("onCalib"); }
  void onDataLost(const UsbDeviceState&) override { m_Recorder.Note("onDataLost"); }

 private:
  CRecorder& m_Recorder;
  CGdiMgt* m_pLink = nullptr;
  std::atomic<bool> m_bOpen{false};
};

class HaldenLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseLogs();
    ASSERT_EQ(pa_testLiveHandles(&m_Before), 0);
    ASSERT_EQ(pa_testSetUsbBackend(&m_Bus.Backend()), 0);
    m_Halden.SetOrderModel(m_Script.Model());
    m_Link = std::make_unique<CTestLink>(&m_Owner, m_Recorder);
    m_Owner.SetLink(m_Link.get());
  }
  void TearDown() override {
    m_Link.reset();
    m_Halden.SetControlHook(nullptr);
    EXPECT_EQ(pa_testSetUsbBackend(nullptr), 0);
    EXPECT_EQ(m_Bus.OpenHandles(), 0);
    PA_TEST_LIVE_HANDLES after{};
    ASSERT_EQ(pa_testLiveHandles(&after), 0);
    EXPECT_EQ(after.timers, m_Before.timers);
    EXPECT_EQ(after.semaphores, m_Before.semaphores);
    EXPECT_EQ(after.mutexes, m_Before.mutexes);
    EXPECT_EQ(after.interfaces, m_Before.interfaces);
    EXPECT_EQ(after.connections, m_Before.connections);
    CloseLogs();
  }
  static void CloseLogs() {
    for (int32_t module : {HLOG_GENER, HLOG_ZEB_P, HLOG_DEV_P}) CGdiLog::getLogger(module)->close();
    CGdiLog::getLogger(HLOG_GENER)->setThreshold(5);
  }

  // Initiates and opens the link on the simulated device.
  void Open() {
    ASSERT_EQ(m_Link->ZeInit(), 0);
    ASSERT_EQ(m_Link->ZeOpen(), 0);
    m_Owner.SetOpen(true);
  }
  // Waits until the listener waits on the status endpoint.
  void WaitForListener() { ASSERT_TRUE(m_Halden.WaitForWaiting(0x83, 1)); }

  // Sends one status transfer and returns once the listener has handled it
  // and reads again.
  void Deliver(std::vector<uint8_t> message) {
    const size_t before = StatusReads();
    m_Halden.QueueRawStatus(std::move(message));
    ASSERT_TRUE(m_Halden.WaitForRecords([&](const std::vector<TUsbRecord>& records) {
      return CountStatusReads(records) > before;
    }));
    WaitForListener();
  }
  static size_t CountStatusReads(const std::vector<TUsbRecord>& records) {
    return static_cast<size_t>(std::count_if(records.begin(), records.end(), [](const TUsbRecord& r) {
      return r.kind == TUsbRecord::EKind::InterruptIn && !r.data.empty();
    }));
  }
  size_t StatusReads() const { return CountStatusReads(m_Halden.Records()); }
  // From now on each stop request the device takes is held in the device
  // until the listener has brought its acknowledgement to the link: the
  // stop's brief wait for it then never races a starved listener. For a
  // device that acknowledges.
  void AwaitStopAcknowledgements() {
    const size_t before = m_Recorder.Count("ZeOnStopQ");
    auto stops = std::make_shared<size_t>(0);
    m_Halden.SetControlHook([this, before, stops](const PA_USB_SETUP& setup, int16_t code) {
      if ((setup.requestType & 0x60) != 0x40 || setup.request != HALDEN_REQ_STOP ||
          setup.value != HALDEN_STOP_SET || code != PA_OK) {
        return;
      }
      EXPECT_TRUE(m_Recorder.WaitFor("ZeOnStopQ", before + ++*stops)) << "no acknowledgement reached the link";
    });
  }
  // The stop semaphore holds exactly one unit.
  void ExpectOneUnit() {
    CGDISemaphore& semaphore = m_Link->getStopSemaphore();
    EXPECT_EQ(semaphore.Lock(0), 0);
    EXPECT_NE(semaphore.Lock(0), 0);
    semaphore.Unlock();
  }

  std::vector<std::string> LogLines() const { return gditest::ReadLines(m_LogDir.File("DD_Halden_RO11.log")); }
  // The texts of the main log's lines of a level tag ("[INFO ]").
  std::vector<std::string> LogTexts(const std::string& level) const {
    std::vector<std::string> texts;
    for (const std::string& line : LogLines()) {
      if (line.find(" : " + level + " : ") != 10) continue;
      const size_t text = line.find(" : ", 23 + 30);
      if (text != std::string::npos) texts.push_back(line.substr(text + 3));
    }
    return texts;
  }
  size_t CountLog(const std::string& level, const std::string& text) const {
    const std::vector<std::string> texts = LogTexts(level);
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }

  // Runs a read on a thread of its own and answers its result. A read that
  // still waits after the patience fails the test, and is ended by
  // unplugging the device.
  int16_t ReadOrUnplug(const std::function<int16_t()>& read) {
    std::future<int16_t> done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the read still waits";
      m_Halden.Unplug();
    }
    return done.get();
  }

  // The transfers and requests of one kind the device saw.
  std::vector<TUsbRecord> Records(TUsbRecord::EKind kind) const {
    std::vector<TUsbRecord> records;
    for (const TUsbRecord& r : m_Halden.Records()) {
      if (r.kind == kind) records.push_back(r);
    }
    return records;
  }
  // The vendor stop requests (request 3) by value, in order.
  std::vector<uint16_t> StopRequests() const {
    std::vector<uint16_t> values;
    for (const TUsbRecord& r : Records(TUsbRecord::EKind::Control)) {
      if ((r.setup.requestType & 0x60) == 0x40 && r.setup.request == HALDEN_REQ_STOP) values.push_back(r.setup.value);
    }
    return values;
  }

  gditest::CTempDir m_LogDir{"gdi_halden_link_"};
  gditest::CEnvVarScope m_LogSetting{"GDI_LOG_DIR", m_LogDir.Path().c_str()};
  haldensim::CHaldenUsbSim m_Bus;
  CHaldenSimDevice& m_Halden = m_Bus.AddDevice("sim:halden-1");
  haldensim::CHaldenScript m_Script;
  CRecorder m_Recorder;
  CRecordingOwner m_Owner{m_Recorder};
  std::unique_ptr<CTestLink> m_Link;
  PA_TEST_LIVE_HANDLES m_Before{};
};

// Bytes of a block: length, number, words.
inline std::vector<uint8_t> BlockBytes(const std::vector<uint16_t>& words, uint16_t number = 0) {
  const uint32_t length = static_cast<uint32_t>(6 + 2 * words.size());
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24),
                                static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

}  // namespace haldentest
