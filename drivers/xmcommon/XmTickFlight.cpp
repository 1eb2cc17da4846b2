#include "XmTickFlight.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long a tick that has landed may still take for its last
// instructions, the return to the adapter, on a loaded machine.
constexpr std::chrono::milliseconds kLandingGrace{50};

struct TFlights {
  std::mutex lock;
  std::condition_variable landed;
  uint32_t inFlight = 0;
  Clock::time_point lastLanding{};
};

// Never destroyed: in a program that links the driver's code, the static
// objects go before the waiting below runs, while ticks may still land.
TFlights& Flights() {
  alignas(TFlights) static unsigned char storage[sizeof(TFlights)];
  static TFlights* const flights = new (storage) TFlights;
  return *flights;
}

std::atomic<bool> g_UnloadWaits{false};

// Runs when the library is unloaded (or the process ends), before the
// library's code is unmapped. Waits for the ticks in flight, then, when one
// landed a moment ago, for the grace in which its thread leaves the library:
// the landing is the tick's last step that the library sees, and the
// adapter does not tell it when the thread is back in its own code.
__attribute__((destructor)) void WaitForTicksInFlight() {
  TFlights& flights = Flights();
  std::unique_lock<std::mutex> lock(flights.lock);
  g_UnloadWaits = flights.inFlight != 0;
  flights.landed.wait(lock, [&] { return flights.inFlight == 0; });
  const Clock::time_point graceEnd = flights.lastLanding + kLandingGrace;
  lock.unlock();
  if (Clock::now() < graceEnd) {
    std::this_thread::sleep_until(graceEnd);
  }
  g_UnloadWaits = false;
}

}  // namespace

CXmTickFlight::CXmTickFlight() {
  TFlights& flights = Flights();
  std::lock_guard<std::mutex> guard(flights.lock);
  ++flights.inFlight;
}

CXmTickFlight::~CXmTickFlight() {
  // Notified under the lock: what remains of the tick after the unloading
  // thread sees it landed is the unlock and the return to the adapter.
  TFlights& flights = Flights();
  std::lock_guard<std::mutex> guard(flights.lock);
  flights.lastLanding = Clock::now();
  if (--flights.inFlight == 0) flights.landed.notify_all();
}

uint32_t CXmTickFlight::InFlight() {
  TFlights& flights = Flights();
  std::lock_guard<std::mutex> guard(flights.lock);
  return flights.inFlight;
}

bool CXmTickFlight::UnloadWaits() {
  return g_UnloadWaits.load();
}
