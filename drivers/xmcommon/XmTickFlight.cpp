#include "XmTickFlight.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long a tick that has landed may still take for its last
// instructions, the return to the adapter, on a loaded machine.
constexpr std::chrono::milliseconds kLandingGrace{50};

std::mutex g_Lock;
std::condition_variable g_Landed;
uint32_t g_InFlight = 0;
Clock::time_point g_LastLanding{};
std::atomic<bool> g_UnloadWaits{false};

// Runs when the library is unloaded (or the process ends), before its
// static objects are destroyed and before its code is unmapped. Waits for
// the ticks in flight, then, when one landed a moment ago, for the grace in
// which its thread leaves the library: the landing is the tick's last
// step that the library sees, and the adapter does not tell it when the
// thread is back in its own code.
__attribute__((destructor)) void WaitForTicksInFlight() {
  std::unique_lock<std::mutex> lock(g_Lock);
  g_UnloadWaits = g_InFlight != 0;
  g_Landed.wait(lock, [] { return g_InFlight == 0; });
  const Clock::time_point graceEnd = g_LastLanding + kLandingGrace;
  lock.unlock();
  if (Clock::now() < graceEnd) {
    std::this_thread::sleep_until(graceEnd);
  }
  g_UnloadWaits = false;
}

}  // namespace

CXmTickFlight::CXmTickFlight() {
  std::lock_guard<std::mutex> guard(g_Lock);
  ++g_InFlight;
}

CXmTickFlight::~CXmTickFlight() {
  // Notified under the lock: what remains of the tick after the unloading
  // thread sees it landed is the unlock and the return to the adapter.
  std::lock_guard<std::mutex> guard(g_Lock);
  g_LastLanding = Clock::now();
  if (--g_InFlight == 0) g_Landed.notify_all();
}

uint32_t CXmTickFlight::InFlight() {
  std::lock_guard<std::mutex> guard(g_Lock);
  return g_InFlight;
}

bool CXmTickFlight::UnloadWaits() {
  return g_UnloadWaits.load();
}
