// Two virtual devices of the Morvik driver on one simulated module, through
// the loaded driver library: they share the module's device and its one TCP
// stream, both listen, and exchange with the module side by side, each
// getting its own replies and the module's events; one concludes while the
// other streams on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MorvikStreamFixture.h"

namespace {

using namespace morvikdriver;
using Scope = CMorvikSimulator::Scope;

constexpr uint16_t kCalibrationEvent = 134;
constexpr uint32_t kSecondIds = 2000;

class MorvikSharedModuleTest : public MorvikStreamTest {
 protected:
  // The first virtual device with a DSO1 channel "a" whose calibration
  // state and cycles are reported; the second on the same module with its
  // own device object and a URDI channel "u" whose calibration state is
  // reported, both in WORKING.
  void SetUp() override {
    MorvikStreamTest::SetUp();
    m_Sim.SetDmmValue(1.25);
    m_Sim.SetRangeInUse(1);
    Ready({{7, 1}, {18, 1}}, {{"a", {"DSO1"}}});
    m_A = Channel("a", "a", kVoltage, {kMemberCalibration, kMemberCycle});
    Working();

    Record r;
    ASSERT_EQ(Initiate(r, &m_Second), 0);
    EXPECT_EQ(m_Sim.ConnectionCount(), 1u);
    ASSERT_EQ(SecondTransition(11), 0);  // PREPARATION
    ASSERT_EQ(m_Driver.CreateFuncObject(m_Second, 5100, nullptr, &m_SecondDevice, 0, &r.e), 0);
    for (uint32_t member : {1u, 2u, 3u}) {
      ASSERT_EQ(m_Driver.CreateCommObject(m_Second, m_SecondDevice, member, kSecondIds + member, 0, &r.e), 0);
    }
    ConnectorDefinition definition{};
    std::strcpy(definition.logicalName, "u");
    Name33 socket{};
    std::strcpy(socket.text, "URDI");
    definition.socketNames = {1, 1, &socket};
    Seq<ConnectorDefinition> input{1, 1, &definition};
    ASSERT_EQ(m_Driver.Execute(m_Second, m_SecondDevice, 5101, &input, nullptr, 0, &r.e), 0);
    ChannelParam param{};
    std::strcpy(param.channelName, "u");
    std::strcpy(param.logicalConnector, "u");
    param.quantity = kVoltage;
    ASSERT_EQ(m_Driver.CreateFuncObject(m_Second, 5200, &param, &m_U, 0, &r.e), 0);
    ASSERT_EQ(m_Driver.CreateCommObject(m_Second, m_U, kMemberCalibration, kSecondIds + kMemberCalibration, 0, &r.e),
              0);
    ASSERT_EQ(SecondTransition(12), 0);  // CHECK
    ASSERT_EQ(SecondTransition(14), 0);  // WORKING
    CallbackSwitch on{kMemberCalibration, 1};
    ASSERT_EQ(m_Driver.Execute(m_Second, m_U, 9001, &on, nullptr, 0, &r.e), 0);
  }
  int16_t SecondTransition(uint32_t operation) {
    Record r;
    uint32_t target = m_Second;
    return m_Driver.Execute(m_ControlVD, m_Transitions, operation, &target, nullptr, 0, &r.e);
  }
  // The second out of WORKING, its objects deleted (the channel finished on
  // the module), back in INITIALIZED and concluded.
  void ConcludeSecond() {
    ASSERT_EQ(SecondTransition(15), 0);  // EVALUATION
    Record r;
    uint32_t id = 0;
    ASSERT_EQ(m_Driver.DeleteCommObject(m_Second, m_U, kMemberCalibration, &id, 0, &r.e), 0);
    ASSERT_EQ(m_Driver.DeleteFuncObject(m_Second, m_U, 0, &r.e), 0);
    for (uint32_t member : {1u, 2u, 3u}) {
      ASSERT_EQ(m_Driver.DeleteCommObject(m_Second, m_SecondDevice, member, &id, 0, &r.e), 0);
    }
    ASSERT_EQ(m_Driver.DeleteFuncObject(m_Second, m_SecondDevice, 0, &r.e), 0);
    ASSERT_EQ(SecondTransition(17), 0);  // INITIALIZED
    ASSERT_EQ(Conclude(m_Second), 0);
  }

  uint32_t m_A = 0;
  uint32_t m_Second = 0;
  uint32_t m_SecondDevice = 0;
  uint32_t m_U = 0;
};

TEST_F(MorvikSharedModuleTest, TwoVirtualDevicesExchangeSideBySideAndTheOneLeftStreamsOn) {
  Record r;
  uint8_t any = 0;
  ASSERT_EQ(m_Driver.Execute(m_Second, m_U, 5209, &any, nullptr, 0, &r.e), 0);  // prepareForSingleData

  // The first asks for self tests (8, 77), the second for single values
  // (6, 49), while the module reports calibration states of both sockets.
  constexpr int kRounds = 300;
  std::atomic<bool> failed{false};
  std::string firstFailure, secondFailure;
  std::thread first([&] {
    for (int round = 0; round < kRounds && !failed; ++round) {
      Record own;
      if (const int16_t result = m_Driver.Execute(m_VD, m_Device, 5107, nullptr, nullptr, 0, &own.e); result != 0) {
        firstFailure = "self test " + std::to_string(round) + ": " + std::to_string(result);
        failed = true;
      }
    }
  });
  std::thread second([&] {
    for (int round = 0; round < kRounds && !failed; ++round) {
      Record own;
      MeasurementValue value{};
      const int16_t result = m_Driver.Execute(m_Second, m_U, 5202, nullptr, &value, 0, &own.e);
      if (result != 0 || value.quantity != kVoltage || value.Value() != 1.25) {
        secondFailure = "single value " + std::to_string(round) + ": " + std::to_string(result) + ", " +
                        std::to_string(value.Value());
        failed = true;
      }
    }
  });
  for (uint16_t state = 0; state < 20 && !failed; ++state) {
    ASSERT_TRUE(m_Sim.SendEvent(kCalibrationEvent, {static_cast<uint16_t>(state % 4), 1, 1, 0}));
    ASSERT_TRUE(m_Sim.SendEvent(kCalibrationEvent, {static_cast<uint16_t>(state % 4), 8, 1, 1}));
  }
  first.join();
  second.join();
  ASSERT_FALSE(failed) << firstFailure << secondFailure;
  // Each channel's calibration state reaches it, whichever listen pass
  // read the module's events: the last of them is state 3.
  ASSERT_TRUE(WaitUntil([&] {
    const auto a = Values(m_A, kMemberCalibration);
    const auto u = Calls::Get().Of(kSecondIds + kMemberCalibration);
    return !a.empty() && a.back() == 3 && !u.empty() && u.back() == 3;
  }));
  EXPECT_EQ(m_Sim.ConnectionCount(), 1u);

  // The first streams; the second concludes meanwhile; no cycle is lost.
  Scope scope;
  scope.rangeCode = 4;
  scope.count = 100;
  m_Sim.SetScope(scope);
  MeasParam parameters = BlockStream(100);
  ASSERT_EQ(Prepare(m_A, parameters, r), 0);
  ASSERT_EQ(m_Driver.Execute(m_VD, m_A, 5204, nullptr, nullptr, 0, &r.e), 0);
  constexpr uint32_t kPackets = 50;
  ASSERT_TRUE(m_Sim.SendScope(kPackets));
  std::thread sending([&] { m_Sim.SendScope(kPackets); });
  ConcludeSecond();
  sending.join();
  ASSERT_TRUE(WaitFor(m_A, kMemberCycle, 2 * kPackets));
  const std::vector<Cycle> cycles = Cycles(m_A);
  ASSERT_EQ(cycles.size(), 2 * kPackets);
  for (uint32_t i = 0; i < cycles.size(); ++i) ASSERT_EQ(cycles[i].sequence, i + 1);
  EXPECT_EQ(m_Sim.ConnectionCount(), 1u);
  EXPECT_FALSE(LogHas("onCommError"));
  ASSERT_EQ(m_Driver.Execute(m_VD, m_A, 5205, nullptr, nullptr, 0, &r.e), 0);  // stop
}

}  // namespace
