// The example's simulators as it starts and stops them: every stop is
// bounded, also of a simulator that hangs or is paused, and a simulator
// that never says where it answers does not hold the start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "EnvVarScope.h"
#include "SimulatorProcess.h"

namespace {

using namespace std::chrono_literals;
using EStop = CSimulatorProcess::EStop;

struct TStopCase {
  const char* label;
  const char* program;
  int signal;   // what the stop sends with its request
  bool paused;  // stopped (SIGSTOP) before the stop
  std::chrono::milliseconds grace;
  std::chrono::milliseconds terminateGrace;
  EStop expected;
};

void PrintTo(const TStopCase& stopCase, std::ostream* out) {
  *out << stopCase.label;
}

class SimulatorStopTest : public ::testing::TestWithParam<TStopCase> {};

TEST_P(SimulatorStopTest, EndsTheSimulatorWithinItsGraces) {
  const TStopCase& param = GetParam();
  const gditest::CEnvVarScope noControl("GDI_SIM_CONTROL", nullptr);
  CSimulatorProcess simulator;
  std::string firstLine;
  ASSERT_TRUE(simulator.Start({param.program}, firstLine));
  const pid_t pid = simulator.Pid();
  if (param.paused) {
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    // Stopped for certain before the stop begins; the state stays for the
    // stop's own wait.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT), 0);
  }
  const EStop stop = simulator.Stop(param.signal, param.grace, param.terminateGrace);
  EXPECT_EQ(stop, param.expected) << StopText(stop);
  EXPECT_EQ(simulator.Pid(), -1);
  // Reaped: the id names no process any more.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The graces that must not run out are a minute long, so that a loaded
// machine cannot make them; those that must run out are short.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorStopTest,
    ::testing::Values(
        // The Morvik module ends when its input closes, the TessinA tester on
        // SIGTERM.
        TStopCase{"ModuleEndsAsItsInputCloses", MORVIK_SIM, 0, false, 60s, 60s, EStop::kEnded},
        TStopCase{"TesterEndsOnItsSignal", TESSINA_SIM, SIGTERM, false, 60s, 60s, EStop::kEnded},
        // The tester does not read its input: told to end by that alone, it
        // goes on until the SIGTERM that follows.
        TStopCase{"TesterDeafToItsRequestIsTerminated", TESSINA_SIM, 0, false, 10ms, 60s, EStop::kTerminated},
        // Paused, the tester cannot take the SIGTERM it waits for: killed.
        TStopCase{"PausedTesterIsKilled", TESSINA_SIM, SIGTERM, true, 10ms, 10ms, EStop::kKilled}),
    [](const ::testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.label); });

// A program that never prints a line (cat, waiting on its input) is ended
// once the start's limit has passed.
TEST(SimulatorStartTest, ASimulatorThatNeverSaysWhereItAnswersIsEnded) {
  CSimulatorProcess simulator;
  std::string firstLine;
  EXPECT_FALSE(simulator.Start({"/bin/cat"}, firstLine, 10ms));
  EXPECT_EQ(simulator.Why(), "/bin/cat said nothing within 10 ms");
  EXPECT_EQ(simulator.Pid(), -1);
  EXPECT_EQ(simulator.Stop(0), EStop::kNone);
}

// A program that ends without a line is no simulator that started.
TEST(SimulatorStartTest, ASimulatorThatEndsWithoutALineDidNotStart) {
  CSimulatorProcess simulator;
  std::string firstLine;
  EXPECT_FALSE(simulator.Start({"/bin/true"}, firstLine));
  EXPECT_EQ(simulator.Why(), "/bin/true closed its output before it said where it answers");
  EXPECT_EQ(simulator.Stop(0), EStop::kEnded);
}

}  // namespace
