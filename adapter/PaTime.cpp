// Memory, clock, time and delay, and the time scale for tests.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "GdiTimeScale.h"
#include "PaCore.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

// Blocks handed out by os_allocate and os_reallocate and not yet freed.
std::atomic<uint32_t> g_liveBlocks{0};

// What tests did to os_time: microseconds added to every reading, and the
// reading it stands still at (held) or -1 (running).
std::atomic<int64_t> g_timeOffsetUs{0};
std::atomic<int64_t> g_heldTimeUs{-1};
// Microseconds by which the test-control interface has put os_clock
// forward; 0 outside such tests.
std::atomic<int64_t> g_clockAdvanceUs{0};

int64_t MonotonicNanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The scaled clock starts where the real one stands at the first use, so a
// scaled os_time still reads as a date near today.
struct TScaledOrigin {
  int64_t monotonic;
  int64_t realtimeMicroseconds;
};

const TScaledOrigin& ScaledOrigin() noexcept {
  static const TScaledOrigin origin = [] {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    return TScaledOrigin{MonotonicNanoseconds(),
                         static_cast<int64_t>(real.tv_sec) * 1000000LL + real.tv_nsec / 1000};
  }();
  return origin;
}

}  // namespace

double TimeScale() noexcept {
  static const double scale = ReadGdiTimeScale();
  return scale;
}

std::chrono::nanoseconds ScaledDuration(uint32_t milliseconds) noexcept {
  if (milliseconds == 0) {
    return std::chrono::nanoseconds(0);
  }
  double nanoseconds = static_cast<double>(milliseconds) * 1e6 / TimeScale();
  if (nanoseconds < 1.0) {
    nanoseconds = 1.0;
  }
  return std::chrono::nanoseconds(static_cast<int64_t>(nanoseconds));
}

uint32_t ScaledTimeoutMs(uint32_t milliseconds) noexcept {
  if (milliseconds == 0 || milliseconds == PA_WAIT_FOREVER) {
    return milliseconds;
  }
  double scaled = std::ceil(static_cast<double>(milliseconds) / TimeScale());
  if (scaled < 1.0) {
    return 1;
  }
  if (scaled >= static_cast<double>(PA_WAIT_FOREVER)) {
    return PA_WAIT_FOREVER - 1;
  }
  return static_cast<uint32_t>(scaled);
}

uint32_t& CurrentLPNumber() noexcept {
  static thread_local uint32_t number = 0;
  return number;
}

uint32_t LiveBlocks() {
  return g_liveBlocks.load(std::memory_order_relaxed);
}

namespace {

int64_t RunningTimeMicroseconds() noexcept {
  double scale = TimeScale();
  if (scale == 1.0) {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    return static_cast<int64_t>(real.tv_sec) * 1000000LL + real.tv_nsec / 1000;
  }
  const TScaledOrigin& origin = ScaledOrigin();
  double elapsed = static_cast<double>(MonotonicNanoseconds() - origin.monotonic) * scale / 1000.0;
  return origin.realtimeMicroseconds + static_cast<int64_t>(elapsed);
}

}  // namespace

int64_t TimeMicroseconds() noexcept {
  const int64_t held = g_heldTimeUs.load(std::memory_order_acquire);
  const int64_t offset = g_timeOffsetUs.load(std::memory_order_acquire);
  return (held >= 0 ? held : RunningTimeMicroseconds()) + offset;
}

void HoldTime(bool hold) noexcept {
  if (hold) {
    int64_t expected = -1;
    g_heldTimeUs.compare_exchange_strong(expected, RunningTimeMicroseconds(), std::memory_order_acq_rel);
  } else {
    g_heldTimeUs.store(-1, std::memory_order_release);
  }
}

void AdvanceTime(uint32_t milliseconds) noexcept {
  g_timeOffsetUs.fetch_add(static_cast<int64_t>(milliseconds) * 1000LL, std::memory_order_acq_rel);
}

void AdvanceClock(uint32_t milliseconds) noexcept {
  g_clockAdvanceUs.fetch_add(static_cast<int64_t>(milliseconds) * 1000LL, std::memory_order_relaxed);
}

}  // namespace wexfort

using namespace wexfort;

extern "C" {

// Blocks cross between the coordinator and the drivers, so they all come
// from this one allocator. A request of 0 bytes still gets its own block, so
// that null keeps meaning failure.
void* os_allocate(uint32_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void* os_reallocate(void* block, uint32_t size) {
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved != nullptr && block == nullptr) {
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  return moved;
}

int16_t os_free(void* block) {
  if (block != nullptr) {
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  }
  std::free(block);
  return PA_OK;
}

uint32_t os_clock(void) {
  int64_t nanoseconds = MonotonicNanoseconds();
  double scale = TimeScale();
  if (scale != 1.0) {
    nanoseconds = static_cast<int64_t>(static_cast<double>(nanoseconds) * scale);
  }
  const int64_t microseconds = nanoseconds / 1000 + g_clockAdvanceUs.load(std::memory_order_relaxed);
  return static_cast<uint32_t>(static_cast<uint64_t>(microseconds));
}

void os_time(PA_TIME* now) {
  if (now == nullptr) {
    return;
  }
  const int64_t microseconds = TimeMicroseconds();
  now->seconds = static_cast<int32_t>(microseconds / 1000000LL);
  now->microseconds = static_cast<uint32_t>(microseconds % 1000000LL);
}

void os_delay(uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(ScaledDuration(milliseconds));
}

}  // extern "C"
