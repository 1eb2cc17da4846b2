// The Morvik driver library loaded as the coordinator loads it, against
// the simulated module on loopback: initiation with the firmware check and
// the flash, the listen pass, conclusion while the pass waits in its read,
// and an unload that leaves nothing behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MorvikDriverFixture.h"

namespace {

using namespace morvikdriver;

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

// A reply shorter than its request's catalogue length is a wrong format:
// its missing words are not read as 0 (a version of 0 would start a flash).
TEST_F(MorvikDriverTest, AReplyShorterThanTheCatalogueIsRefusedAndNothingIsFlashed) {
  struct Case {
    uint16_t task, msg;
    std::vector<uint16_t> payload;
  } kCases[] = {
      {8, 48, {}},            // version: 7 of 21 words
      {8, 48, {0x0206}},      // version: 8 of 21 words
      {8, 47, {}},            // current program: 7 of 8 words
      {8, 63, {1, 0, 0, 1}},  // sensors: 11 of 19 words
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.task) + "," + std::to_string(c.msg) + " +" + std::to_string(c.payload.size()));
    CMorvikSimulator sim;
    ASSERT_TRUE(sim.Start());
    gditest::CEnvVarScope endpoint("GDI_MORVIK_ENDPOINT", sim.Endpoint().c_str());
    m_Control.AddFlashTarget(&sim);
    m_Control.RemoveFlashTarget(&m_Sim);
    sim.SetReply(c.task, c.msg, c.payload);
    Load();
    Record r;
    InitData init{{127, 0, 0, 1}, sim.Port()};
    uint32_t vd = 0;
    const int16_t result = m_Driver.Initiate(5000, &vd, &init, 0, &r.e);
    if (result == 0) m_VDs.push_back(vd);
    // FORMAT_RECV (-32710) in the coordinator's table.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(r.e.Qual, 4);
    EXPECT_EQ(r.e.Grade, 5100);
    EXPECT_EQ(r.e.Code, 99);
    EXPECT_TRUE(sim.Flashes().empty());
    EXPECT_TRUE(LogHas("too short"));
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
  // In PREPARATION, where function objects are made.
  uint32_t transitions = 0;
  ASSERT_EQ(m_Driver.CreateFuncObject(m_ControlVD, 2, nullptr, &transitions, 0, &r.e), 0);
  uint32_t target = first;
  ASSERT_EQ(m_Driver.Execute(m_ControlVD, transitions, 11, &target, nullptr, 0, &r.e), 0);
  r.Reset();
  EXPECT_EQ(m_Driver.CreateFuncObject(first, 4711, nullptr, &object, 0, &r.e), -1);
  // EXE_DE_FUNCID_UNDEF (-32745) in the coordinator's table.
  EXPECT_EQ(r.e.Qual, 2);
  EXPECT_EQ(r.e.Grade, 2);
  EXPECT_EQ(r.e.Code, 2);
  EXPECT_EQ(Conclude(second), 0);
  // The first, in PREPARATION now, goes with the tear-down's abort.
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

// A module that cannot be reached again: each failed reopen holds the pass
// for 5000 ms of adapter time (the clock runs ten times faster here), so
// three failures take at least 10000 ms from the drop; without the pause the
// one-second ticks would fail three times in about 2000 ms.
TEST_F(MorvikDriverTest, AFailedReopenPausesTheListenPassFiveSeconds) {
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=10"}), 0);
    return;
  }
  auto module = std::make_unique<CMorvikSimulator>();
  ASSERT_TRUE(module->Start());
  Load();
  Record r;
  InitData init{{127, 0, 0, 1}, module->Port()};
  uint32_t vd = 0;
  ASSERT_EQ(m_Driver.Initiate(5000, &vd, &init, 0, &r.e), 0);
  m_VDs.push_back(vd);
  const uint32_t dropped = os_clock();
  // Gone with its listening socket: every reopen is refused.
  module.reset();
  auto failures = [&] {
    size_t n = 0;
    for (const std::string& line : LogLines()) n += line.find("ReopenConnection() failed") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return failures() >= 3; }));
  EXPECT_GE(os_clock() - dropped, 10000000u);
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
