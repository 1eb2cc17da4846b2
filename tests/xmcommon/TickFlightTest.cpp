// A driver library unloaded while one of its timer ticks still runs its
// code: the unloading waits until the tick has landed, and the library goes
// after it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "PaTestControl.h"
#include "WaitUntil.h"
#include "Wexfort4_4.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 60s;

struct TSteps {
  std::mutex lock;
  std::condition_variable changed;
  int entered = 0;
  bool hold = true;
};
TSteps g_Steps;

void OnEntered() {
  std::lock_guard<std::mutex> guard(g_Steps.lock);
  ++g_Steps.entered;
  g_Steps.changed.notify_all();
}

void OnHold() {
  std::unique_lock<std::mutex> guard(g_Steps.lock);
  g_Steps.changed.wait(guard, [] { return !g_Steps.hold; });
}

bool Loaded() {
  void* handle = dlopen(TICK_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(TickFlightTest, UnloadingWaitsForATickStillInTheLibrary) {
  ASSERT_FALSE(Loaded());
  void* module = dlopen(TICK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto setSteps = reinterpret_cast<void (*)(void (*)(), void (*)())>(dlsym(module, "tick_module_set_steps"));
  auto unloadWaits = reinterpret_cast<bool (*)()>(dlsym(module, "tick_module_unload_waits"));
  auto callback = reinterpret_cast<PA_COMPLETE_FN>(dlsym(module, "tick_module_callback"));
  ASSERT_NE(setSteps, nullptr);
  ASSERT_NE(unloadWaits, nullptr);
  ASSERT_NE(callback, nullptr);
  setSteps(&OnEntered, &OnHold);

  const uint32_t timer = os_setLPTimer(callback, 1, 5, 0);
  ASSERT_NE(timer, 0u);
  {
    std::unique_lock<std::mutex> guard(g_Steps.lock);
    ASSERT_TRUE(g_Steps.changed.wait_for(guard, kPatience, [] { return g_Steps.entered == 1; }));
  }
  // As a driver does: the timer is killed (the adapter does not wait for
  // the running tick) and the library unloaded.
  EXPECT_EQ(os_killLPTimer(timer), PA_OK);
  auto unloading = std::async(std::launch::async, [module] { return dlclose(module); });
  // The unloading stops at the tick still in flight; the library's code is
  // still there, so asking it is safe.
  EXPECT_TRUE(gditest::WaitUntil([&] { return unloadWaits(); }, kPatience));
  EXPECT_EQ(unloading.wait_for(0s), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> guard(g_Steps.lock);
    g_Steps.hold = false;
  }
  g_Steps.changed.notify_all();
  EXPECT_EQ(unloading.get(), 0);
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(g_Steps.entered, 1);
}

}  // namespace
