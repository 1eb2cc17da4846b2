// A Halden channel whose status mutex another thread holds: the adapter's
// clock runs faster here (GDI_TIME_SCALE), so that the mutex's wait of
// 30 s ends in a moment.
#include <gtest/gtest.h>

#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "HaldenVDFixture.h"

namespace haldentest {
namespace {

using HaldenChannelClockTest = HaldenDeviceVDTest;

TEST_F(HaldenChannelClockTest, AStatusWriteThatGetsNoMutexNamesItsObjectByItsWholeAddress) {
  CVD5000_xm* vd = OpenRegistered(kHaldenSimulationMode);
  CID5000_Device* device = AddDevice(*vd);
  Init(*device, {{"u", "URDI"}});
  CID5000_Channel* channel = MakeChannel(*vd, "u1", "u", 0);
  ASSERT_NE(channel, nullptr);
  halden::CID5200_ARW_eActivationStatus* status = channel->getActivation();

  // Another thread holds the mutex until the write has given up.
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  bool done = false;
  std::thread holder([&] {
    CGDIMutexLock hold(vd->getChannelStatusMutex());
    std::unique_lock<std::mutex> guard(lock);
    held = true;
    changed.notify_all();
    changed.wait(guard, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return held; });
  }
  int16_t running = 0;
  CCommTask task(Placeholder_Call);
  task.m_ptDataWrite = &running;
  EXE_ERROR record{};
  EXPECT_NE(status->_WriteStateRequest(&task, &record), 0);
  ResetGDIError(&record);
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
  }
  changed.notify_all();
  holder.join();

  char line[128];
  std::snprintf(line, sizeof(line), " : 0x%" PRIxPTR "::CID5200_ARW_eActivationStatus::_WriteStateRequest : ",
                reinterpret_cast<uintptr_t>(status));
  EXPECT_EQ(CountLogContaining(line), 1u) << line;
  EXPECT_EQ(CountLogContaining("0x0x"), 0u);
}

}  // namespace
}  // namespace haldentest
