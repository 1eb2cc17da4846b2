/*
 * Serves Windows-style time calls from the POSIX clocks. Tick counts and the performance counter
 * turn a monotonic reading into one number, while local time splits a wall-clock reading into
 * calendar fields.
 */
#include "Clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

timespec Now(clockid_t clock) noexcept {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return ts;
}

}  // namespace

uint32_t GetTickCount() noexcept {
  const timespec ts = Now(CLOCK_MONOTONIC);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The cast keeps the low 32 bits: after 4294967295 ms, about 49.7 days, the count goes on from
  // 0.
  return static_cast<uint32_t>(ms);
}

int64_t QueryPerformanceCounter() noexcept {
  const timespec ts = Now(CLOCK_MONOTONIC);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void GetLocalTime(SystemTime* time) noexcept {
  if (time == nullptr) {
    return;
  }
  const timespec ts = Now(CLOCK_REALTIME);
  tm local{};
  const time_t seconds = ts.tv_sec;
  ::localtime_r(&seconds, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  time->year = static_cast<uint16_t>(local.tm_year + 1900);
  time->month = static_cast<uint16_t>(local.tm_mon + 1);
  time->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  time->day = static_cast<uint16_t>(local.tm_mday);
  time->hour = static_cast<uint16_t>(local.tm_hour);
  time->minute = static_cast<uint16_t>(local.tm_min);
  // A leap second (60) is shown as the last second of the minute.
  time->second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time->milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

void Sleep(uint32_t milliseconds) noexcept {
  timespec remaining{static_cast<time_t>(milliseconds / 1000u),
                     static_cast<long>(milliseconds % 1000u) * 1000000L};
  // nanosleep stores the unslept time in remaining, so after a signal the loop sleeps only the
  // rest.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
