// The Morvik stream benchmark's run and its judgement (morvik_stream_run,
// the run stream_bench makes) against the simulated module: a whole run
// has a rate; a run whose module loses a packet has none, but says what was
// lost, and one whose last cycle never comes says that its wait ran out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "EnvVarScope.h"
#include "MorvikSimulator.h"
#include "MorvikStreamRun.h"
#include "TestFiles.h"

namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::StartsWith;
using ::testing::StrEq;

struct StreamBenchCase {
  const char* name;
  uint32_t lostSequence;              // the packet the module loses, 0: none
  const char* wait;                   // GDI_BENCH_WAIT_SECONDS, null: the default
  Matcher<const std::string&> error;  // what the run reports, empty: a rate
};

TEST(MorvikStreamBenchTest, ARunThatLosesDataOrTimesOutHasNoRate) {
  gditest::CTempDir dir{"gdi_morvik_stream_bench_"};
  gditest::CEnvVarScope logDir{"GDI_LOG_DIR", dir.Path().c_str()};
  const TMorvikStreamRun run{1000, 20, 0, nullptr};
  const StreamBenchCase cases[] = {
      {"whole", 0, nullptr, IsEmpty()},
      // The last packet's cycle ends the run: its wait is not needed.
      {"lost in the middle", 10, nullptr, StrEq("data lost: 1 of 20 sequence numbers never reported")},
      // Nothing but the wait, shortened here, ends the run; how many cycles
      // came before it ran out is the machine's affair.
      {"last lost", 20, "0.5",
       AllOf(StartsWith("timed out after 0.5 s (GDI_BENCH_WAIT_SECONDS): "),
             HasSubstr(" of 20 cycles reported; data lost: "),
             EndsWith(" of 20 sequence numbers never reported"))},
  };
  for (const StreamBenchCase& c : cases) {
    SCOPED_TRACE(c.name);
    gditest::CEnvVarScope wait{"GDI_BENCH_WAIT_SECONDS", c.wait};
    CMorvikSimulator sim;
    sim.SetSensorWord(7, 1);  // a probe on DSO1
    CMorvikSimulator::Scope scope = MorvikStreamScope(run);
    scope.lostSequence = c.lostSequence;
    sim.SetScope(scope);
    ASSERT_TRUE(sim.Start());
    const TMorvikStreamResult result = RunMorvikStream(sim, run);
    EXPECT_THAT(result.error, c.error);
    EXPECT_EQ(result.tally.timedOut, c.wait != nullptr);
    if (c.wait == nullptr) {
      EXPECT_EQ(result.tally.reported, c.lostSequence != 0 ? 19u : 20u);
      EXPECT_EQ(result.sequencesReportedOnce, result.tally.reported);
    }
    if (c.lostSequence == 0) {
      EXPECT_GT(result.bytesPerSecond, 0.0);
    } else {
      EXPECT_EQ(result.bytesPerSecond, 0.0);
    }
  }
}

}  // namespace
