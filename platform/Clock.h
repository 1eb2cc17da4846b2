// Clocks of the Windows kernel services: tick counts and performance
// counters on the monotonic clock, local time, and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock, wrapping at 32 bits.
uint32_t GetTickCount() noexcept;

// Nanoseconds of the monotonic clock; the frequency is therefore 10^9.
int64_t QueryPerformanceCounter() noexcept;
inline constexpr int64_t QueryPerformanceFrequency() noexcept {
  return 1000000000;
}

// The calendar fields of a point in time, as the coordinator prints them.
struct SystemTime {
  uint16_t year;
  uint16_t month;      // 1..12
  uint16_t dayOfWeek;  // 0 = Sunday
  uint16_t day;        // 1..31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// The current local time (localtime_r).
void GetLocalTime(SystemTime* time) noexcept;

// Suspends the calling thread for at least the given milliseconds.
void Sleep(uint32_t milliseconds) noexcept;

}  // namespace platform
