// The Halden driver after a faulty answer of the simulated USB device, as a
// flaky cable delivers one: a single value or a data stream that meets it
// fails, the application learns of it, and the next single value and the
// next data stream work again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "HaldenDriverFixture.h"

namespace {

using namespace haldentest;
using namespace std::chrono_literals;

// A block shorter than its length field (ZEBERR_STOP of the command pipe).
constexpr int16_t kShortBlock = -32454;
// DEVERR_UNKNOWN.
constexpr int16_t kUnknownFirmwareError = -32710;

// A fault of the device's next answer, and the code a scope read that
// meets it fails with.
struct TFault {
  const char* name;
  std::function<void(haldensim::CHaldenSimDevice&)> inject;
  int16_t scopeRead;
};

void PrintTo(const TFault& fault, std::ostream* os) {
  *os << fault.name;
}

const TFault kFaults[] = {
    {"ShortenedBy2", [](haldensim::CHaldenSimDevice& d) { d.ShortenNextAnswer(2); }, kShortBlock},
    {"ShortenedBy40", [](haldensim::CHaldenSimDevice& d) { d.ShortenNextAnswer(40); }, kShortBlock},
    // Its inverted status word claims a firmware error no table knows.
    {"Garbled", [](haldensim::CHaldenSimDevice& d) { d.GarbleNextAnswer(); }, kUnknownFirmwareError},
    {"SplitWithItsRestLate", [](haldensim::CHaldenSimDevice& d) { d.SplitNextAnswer(10, 100ms); },
     kShortBlock},
};

class HaldenRecoveryTest : public ::testing::TestWithParam<TFault>, protected CHaldenDriverFixture {
 protected:
  static constexpr uint32_t kScopeIds = 2000;

  void SetUp() override { Open(kUsb); }
  void TearDown() override { Close(); }

  // A URDI voltage channel ready for single values and a DSO1 channel that
  // reports its measurement cycles and its activation status, in working.
  void Channels() {
    Connect({});
    m_Urdi = Channel("u1", "u", 0, 1000);
    m_Scope = Channel("scope", "d1", 0, kScopeIds);
    Reports::Get().TakeCycles(kScopeIds + kCycle);
    ReportsOf(m_Scope, kCycle);
    ReportsOf(m_Scope, kActivation);
    Working();
    const RangeRecord automatic{};
    Passes(m_Urdi, kPrepareSingle, &automatic);
  }
  int16_t GetValue(double& v, Record& r) {
    SingleValue value{};
    const int16_t result = Operate(m_Urdi, kGetValue, nullptr, &value, r);
    std::memcpy(&v, value.value, sizeof(v));
    return result;
  }
  // A single value that must come, inside the widened 2 V range.
  void ExpectValue() {
    Record r;
    double v = 99.0;
    ASSERT_TRUE(Answered(GetValue(v, r), r, 0));
    EXPECT_GT(v, -2.1);
    EXPECT_LT(v, 2.1);
  }
  // A DSO1 stream from its preparation: three cycles reported, then its
  // stop and its finish.
  void Stream() {
    const size_t before = Reports::Get().CyclesOf(kScopeIds + kCycle).size();
    const MeasParam block = StreamBlock(1000.0, 100);
    Passes(m_Scope, kPrepareStream, &block);
    Passes(m_Scope, kStart);
    EXPECT_TRUE(Reports::Get().WaitForValue(
        kScopeIds + kCycle, [&](const std::vector<int16_t>& values) { return values.size() >= before + 3; }));
    Passes(m_Scope, kStop);
    Passes(m_Scope, kFinish);
  }

  uint32_t m_Urdi = 0;
  uint32_t m_Scope = 0;
};

TEST_P(HaldenRecoveryTest, TheSingleValueAfterAFaultyAnswerAndALaterStreamSucceed) {
  Channels();
  ExpectValue();
  GetParam().inject(m_Halden);
  // The value that met the fault is refused; the next one is right.
  Record r;
  double v = 0.0;
  EXPECT_NE(GetValue(v, r), 0) << "a faulty answer passed as a value";
  ExpectValue();
  ExpectValue();
  Stream();
}

TEST_P(HaldenRecoveryTest, AStreamThatMeetsAFaultyFrameEndsVisiblyAndTheNextStreamRuns) {
  Channels();
  const MeasParam block = StreamBlock(1000.0, 100);
  Passes(m_Scope, kPrepareStream, &block);
  Passes(m_Scope, kStart);
  ASSERT_TRUE(Reports::Get().WaitFor(kScopeIds + kCycle, 1));
  GetParam().inject(m_Halden);
  // The read that met the faulty frame fails the stream: the channel is
  // frozen, and the application told so.
  EXPECT_TRUE(
      WaitUntilLogged("_ReadScope() failed (" + std::to_string(GetParam().scopeRead) + ") : abort", 1));
  EXPECT_TRUE(Reports::Get().WaitForValue(kScopeIds + kActivation, [](const std::vector<int16_t>& values) {
    return !values.empty() && values.back() == eFrozen;
  }));
  Passes(m_Scope, kStop);
  Passes(m_Scope, kFinish);
  // The application lets the frozen channels run again.
  const int16_t running = eRunning;
  for (uint32_t channel : {m_Scope, m_Urdi}) {
    Record r;
    ASSERT_EQ(WriteMember(channel, kActivation, &running, r), 0);
  }
  Stream();
  ExpectValue();
}

INSTANTIATE_TEST_SUITE_P(Faults, HaldenRecoveryTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<TFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
