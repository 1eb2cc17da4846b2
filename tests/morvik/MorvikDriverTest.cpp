// The Morvik driver library loaded as the coordinator loads it, against
// the simulated module on loopback: initiation with the firmware check and
// the flash, the listen pass, conclusion while the pass waits in its read,
// and an unload that leaves nothing behind.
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
#include "MorvikSimulator.h"
#include "PaTestControl.h"
#include "SimControl.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace {

#pragma pack(push, 1)
struct InitData {
  uint8_t address[4];
  uint16_t port;
};
#pragma pack(pop)

struct Record {
  EXE_ERROR e{};
  ~Record() { Reset(); }
  void Reset() {
    if (e.pText) os_free(e.pText);
    e = EXE_ERROR{};
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> list;
    for (const char* p = e.pText; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) list.emplace_back(p);
    return list;
  }
};

using Exchange = std::pair<uint16_t, uint16_t>;

// Polls the condition until it holds; false when 20 s passed first.
template <class Condition>
bool WaitUntil(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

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
  bool LogHas(const std::string& text) {
    for (const std::string& line : LogLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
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

const std::vector<Exchange> kInitiation = {{8, 47}, {8, 48}, {8, 63}, {6, 61}, {3, 61}, {5, 61}};

TEST_F(MorvikDriverTest, InitiationAsksProgramVersionAndSensorsAndResetsTheThreeTasks) {
  Load();
  Record r;
  uint32_t vd = 0;
  ASSERT_EQ(Initiate(r, &vd), 0);
  EXPECT_EQ(Exchanges(), kInitiation);
  const std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  const std::string banner = "Logging of Device Driver Morvik(1.3.4.1)";
  ASSERT_GE(lines[0].size(), banner.size());
  EXPECT_EQ(lines[0].substr(lines[0].size() - banner.size()), banner);
  EXPECT_TRUE(LogHas("version check ok : FW version=hx0206 , required=hx0206"));
  EXPECT_EQ(Conclude(vd), 0);
}

TEST_F(MorvikDriverTest, FirmwareAtTheDefaultEndpoint) {
  struct Case {
    uint16_t version;
    uint16_t after;  // what the module reports after a flash (0: the flashed version)
    int16_t result;
    size_t flashes;
  } kCases[] = {
      {0x0206, 0, 0, 0}, {0x020A, 0, 0, 0}, {0x02FF, 0, 0, 0},
      {0x0205, 0, 0, 1}, {0x0300, 0, 0, 1}, {0x0205, 0x0205, -1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.version);
    CMorvikSimulator sim;
    ASSERT_TRUE(sim.Start());
    gditest::CEnvVarScope endpoint("GDI_MORVIK_ENDPOINT", sim.Endpoint().c_str());
    m_Control.AddFlashTarget(&sim);
    m_Control.RemoveFlashTarget(&m_Sim);
    sim.SetVersion(c.version);
    sim.SetFlash(true, c.after);
    Load();
    Record r;
    InitData init{{127, 0, 0, 1}, sim.Port()};
    uint32_t vd = 0;
    const int16_t result = m_Driver.Initiate(5000, &vd, &init, 0, &r.e);
    EXPECT_EQ(result, c.result);
    if (result == 0) m_VDs.push_back(vd);
    const std::vector<uint16_t> flashes = sim.Flashes();
    EXPECT_EQ(flashes.size(), c.flashes);
    for (uint16_t v : flashes) EXPECT_EQ(v, 0x0206);
    // Closed for the flash and opened again.
    if (c.flashes > 0) {
      EXPECT_EQ(sim.ConnectionCount(), 2u);
    }
    if (c.result != 0) {
      EXPECT_TRUE(LogHas("wrong FW version=hx0205 , required=hx0206: call flash program ..."));
      EXPECT_EQ(r.Texts(), (std::vector<std::string>{"2.005", "2.006"}));
    } else {
      EXPECT_TRUE(LogHas("version check ok"));
    }
    Unload();
    m_Control.RemoveFlashTarget(&sim);
    m_Control.AddFlashTarget(&m_Sim);
  }
}

TEST_F(MorvikDriverTest, AModuleWithoutItsApplicationIsRefusedBeforeItsVersionIsRead) {
  m_Sim.SetProgram(1);
  Load();
  Record r;
  EXPECT_EQ(Initiate(r), -1);
  EXPECT_EQ(Exchanges(), (std::vector<Exchange>{{8, 47}}));
  EXPECT_TRUE(LogHas("firmware doesn't run : abort with (-32512)"));
}

TEST_F(MorvikDriverTest, ElsewhereThanTheDefaultEndpointTheVersionIsReadAndNotChecked) {
  gditest::CEnvVarScope elsewhere("GDI_MORVIK_ENDPOINT", "127.0.0.1:1");
  m_Sim.SetVersion(0x0105);
  Load();
  Record r;
  uint32_t vd = 0;
  ASSERT_EQ(Initiate(r, &vd), 0);
  EXPECT_EQ(Exchanges(), kInitiation);
  EXPECT_TRUE(m_Sim.Flashes().empty());
  EXPECT_FALSE(LogHas("version check ok"));
}

TEST_F(MorvikDriverTest, ASecondVirtualDeviceSharesTheDeviceAndItsConnection) {
  Load();
  Record r;
  uint32_t first = 0, second = 0;
  ASSERT_EQ(Initiate(r, &first), 0);
  ASSERT_EQ(Initiate(r, &second), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(m_Sim.ConnectionCount(), 1u);
  // Class 4711 is none of the virtual device's.
  uint32_t object = 0;
  EXPECT_EQ(m_Driver.CreateFuncObject(first, 4711, nullptr, &object, 0, &r.e), -1);
  EXPECT_EQ(Conclude(second), 0);
  EXPECT_EQ(Conclude(first), 0);
}

TEST_F(MorvikDriverTest, ConcludingWhileTheListenPassWaitsInItsRead) {
  Load();
  Record r;
  uint32_t vd = 0;
  ASSERT_EQ(Initiate(r, &vd), 0);
  // The report server and the listen pass both wait in their callbacks.
  ASSERT_TRUE(WaitUntil([] { return pa_testRunningCallbacks() >= 2; }));
  EXPECT_EQ(Conclude(vd), 0);
  EXPECT_FALSE(LogHas("and destroy VD"));
  EXPECT_FALSE(LogHas("onCommError"));
}

TEST_F(MorvikDriverTest, ALostLinkIsNoticedOnceAndOpenedAgainByTheNextPass) {
  Load();
  Record r;
  uint32_t vd = 0;
  ASSERT_EQ(Initiate(r, &vd), 0);
  ASSERT_EQ(Exchanges().size(), kInitiation.size());
  m_Sim.DropLink();
  // The next pass opens the link again, asks for the sensors and resets.
  ASSERT_TRUE(m_Sim.WaitForRequests(kInitiation.size() + 4, 20000));
  const std::vector<Exchange> all = Exchanges();
  EXPECT_EQ(std::vector<Exchange>(all.begin() + kInitiation.size(), all.begin() + kInitiation.size() + 4),
            (std::vector<Exchange>{{8, 63}, {6, 61}, {3, 61}, {5, 61}}));
  EXPECT_EQ(m_Sim.ConnectionCount(), 2u);
  size_t lost = 0;
  for (const std::string& line : LogLines()) {
    if (line.find("::CVD5000_xm::onCommError : missing CID5000_Device") != std::string::npos) ++lost;
  }
  EXPECT_EQ(lost, 1u);
  EXPECT_EQ(Conclude(vd), 0);
}

TEST_F(MorvikDriverTest, AbortAndClearAllObjectOnALostLinkAnswerZero) {
  Load();
  Record r;
  uint32_t vd = 0;
  ASSERT_EQ(Initiate(r, &vd), 0);
  m_Sim.DropLink();
  EXPECT_EQ(m_Driver.Abort(vd), 0);
  std::erase(m_VDs, vd);
}

TEST_F(MorvikDriverTest, AHundredInitiationsAndConclusionsLeaveNothingBehind) {
  for (int load = 0; load < 4; ++load) {
    Load();
    for (int round = 0; round < 25; ++round) {
      Record r;
      uint32_t vd = 0;
      ASSERT_EQ(Initiate(r, &vd), 0) << round;
      ASSERT_EQ(Conclude(vd), 0) << round;
    }
    Unload();
  }
  PA_TEST_LIVE_HANDLES after{};
  ASSERT_EQ(pa_testLiveHandles(&after), 0);
  EXPECT_EQ(after.timers, m_Before.timers);
  EXPECT_EQ(after.mutexes, m_Before.mutexes);
  EXPECT_EQ(after.semaphores, m_Before.semaphores);
  EXPECT_EQ(after.debugChannels, m_Before.debugChannels);
  EXPECT_EQ(after.interfaces, m_Before.interfaces);
  EXPECT_EQ(after.connections, m_Before.connections);
}

}  // namespace
