// The status listener's timer over many ticks: the adapter's clock runs
// faster here (GDI_TIME_SCALE), so that seconds of device time pass in a
// fraction of one.
#include "HaldenLinkFixture.h"

#include "Wexfort4_4.h"

namespace haldentest {
namespace {

int64_t NowMs() {
  PA_TIME now{};
  os_time(&now);
  return static_cast<int64_t>(now.seconds) * 1000 + now.microseconds / 1000;
}

TEST_F(HaldenLinkTest, WithoutADeviceTheListenerSaysSoAtMostEveryFiveSeconds) {
  Open();
  WaitForListener();
  m_Halden.Unplug();
  ASSERT_TRUE(m_Recorder.WaitFor("setDeviceStatus(0)"));
  const size_t asked = m_Recorder.Count("ZeIsOpen");
  // A message may already stand from a tick before the clock was read: it
  // counts in the first five seconds of the span, not in the measured one.
  const size_t before = CountLog("[INFO ]", "Message every 5 seconds : No device found");
  const int64_t start = NowMs();
  // Thirty ticks of 500 ms: 15 s of adapter time.
  ASSERT_TRUE(m_Recorder.WaitFor("ZeIsOpen", asked + 30));
  const int64_t elapsed = NowMs() - start;
  const size_t messages = CountLog("[INFO ]", "Message every 5 seconds : No device found");
  EXPECT_GE(messages, 1u);
  EXPECT_LE(messages - before, static_cast<size_t>(elapsed / 5000 + 1)) << elapsed << " ms";
  EXPECT_EQ(m_Recorder.Count("ZEbOpenZECO(1)"), 0u);
}

}  // namespace
}  // namespace haldentest
