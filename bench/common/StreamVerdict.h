// What a stream benchmark makes of a run: how long it waits for the run's
// data (GDI_BENCH_WAIT_SECONDS), and whether the run brought all of it. A
// rate is the figure of a whole run only: a run that lost data or ran out
// of its wait is reported as such, with what it lost, never as a rate.
// Header only, so that the tests that drive a benchmark's run judge it as
// the benchmark does without the benchmark's own build.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// How long a run waits for its data: GDI_BENCH_WAIT_SECONDS (seconds, a
// positive number, fractions allowed), by default five minutes. A value of
// another form is said on standard error, and the default holds.
inline std::chrono::milliseconds BenchWaitLimit() {
  constexpr std::chrono::milliseconds kDefault = std::chrono::minutes(5);
  const char* value = std::getenv("GDI_BENCH_WAIT_SECONDS");
  if (value == nullptr || *value == '\0') return kDefault;
  char* end = nullptr;
  const double seconds = std::strtod(value, &end);
  if (end == value || *end != '\0' || !(seconds > 0.0) || seconds > 1e6) {
    std::fprintf(stderr, "GDI_BENCH_WAIT_SECONDS=%s is not a number of seconds above 0: waiting %lld s\n",
                 value,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kDefault).count()));
    return kDefault;
  }
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0 + 0.5));
}

// What a run's reports brought, against what the run was to bring.
struct TStreamTally {
  uint64_t expected = 0;         // cycles the run is to report
  uint64_t reported = 0;         // cycles reported
  uint64_t missing = 0;          // sequence numbers never reported
  uint64_t repeated = 0;         // reports of a sequence number already reported, or one out of order
  uint64_t wrongCount = 0;       // cycles without the values their packet carried
  uint64_t dataLostReports = 0;  // the driver's own reports of lost data
  bool timedOut = false;         // the wait ran out before the run's last cycle
};
