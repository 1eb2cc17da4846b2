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
  // The listener reads on the status pipe: with the device there, no
  // message is on its way. Every message counted below read the clock after
  // `start`, and before `elapsed` is taken, after the last count.
  const size_t before = CountLog("[INFO ]", "Message every 5 seconds : No device found");
  // A tick between the link's opening and the owner's may already have
  // opened it once more: only attempts without the device count.
  const size_t reopened = m_Recorder.Count("ZEbOpenZECO(1)");
  const int64_t start = NowMs();
  m_Halden.Unplug();
  ASSERT_TRUE(m_Recorder.WaitFor("setDeviceStatus(0)"));
  const size_t asked = m_Recorder.Count("ZeIsOpen");
  // Thirty ticks of 500 ms: 15 s of adapter time.
  ASSERT_TRUE(m_Recorder.WaitFor("ZeIsOpen", asked + 30));
  const size_t messages = CountLog("[INFO ]", "Message every 5 seconds : No device found") - before;
  const int64_t elapsed = NowMs() - start;
  EXPECT_GE(messages, 1u);
  // More than 5 s lie between two messages.
  EXPECT_LE(messages, static_cast<size_t>(elapsed / 5000 + 1)) << elapsed << " ms";
  EXPECT_EQ(m_Recorder.Count("ZEbOpenZECO(1)"), reopened);
}

}  // namespace
}  // namespace haldentest
