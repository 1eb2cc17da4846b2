// What a stream benchmark makes of a run: how long it waits for the run's
// data (GDI_BENCH_WAIT_SECONDS), and whether the run brought all of it. A
// rate is the figure of a whole run only: a run that lost data or ran out
// of its wait is reported as such, with what it lost, never as a rate.
// Header only, so that the tests that drive a benchmark's run judge it as
// the benchmark does without the benchmark's own build.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// How long a run waits for its data: GDI_BENCH_WAIT_SECONDS (seconds, a
// positive number, fractions allowed), by default five minutes. A value of
// another form is said once on standard error, and the default holds.
inline std::chrono::milliseconds BenchWaitLimit() {
  constexpr double kDefaultSeconds = 300.0;
  constexpr double kMostSeconds = 1e6;
  const char* value = std::getenv("GDI_BENCH_WAIT_SECONDS");
  double seconds = kDefaultSeconds;
  if (value != nullptr && *value != '\0') {
    char* end = nullptr;
    const double given = std::strtod(value, &end);
    if (end != value && *end == '\0' && given > 0.0 && given <= kMostSeconds) {
      seconds = given;
    } else {
      static std::atomic<bool> said{false};
      if (!said.exchange(true))
        std::fprintf(
            stderr,
            "GDI_BENCH_WAIT_SECONDS=%s is not a number of seconds above 0 and at most %g: waiting %g s\n",
            value, kMostSeconds, kDefaultSeconds);
    }
  }
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0 + 0.5));
}

// What a run's reports brought, against what the run was to bring.
struct TStreamTally {
  uint64_t expected = 0;         // cycles the run is to report, 0: not known beforehand
  uint64_t reported = 0;         // cycles reported
  uint64_t missing = 0;          // sequence numbers never reported
  uint64_t repeated = 0;         // reports of a sequence number already reported, or one out of order
  uint64_t wrongCount = 0;       // cycles without the values their packet carried
  uint64_t dataLostReports = 0;  // the driver's own reports of lost data
  bool timedOut = false;         // the wait ran out before the run's last cycle
};

// Empty for a whole run; else what went wrong, for SkipWithError.
inline std::string StreamRunFault(const TStreamTally& tally, std::chrono::milliseconds wait) {
  const std::string of = tally.expected != 0 ? " of " + std::to_string(tally.expected) : "";
  std::string parts;
  auto add = [&](uint64_t count, const std::string& what) {
    if (count != 0) parts += (parts.empty() ? "" : ", ") + what;
  };
  add(tally.missing, std::to_string(tally.missing) + of + " sequence numbers never reported");
  add(tally.repeated, "cycles reported twice or out of order: " + std::to_string(tally.repeated));
  add(tally.wrongCount, "cycles with a wrong value count: " + std::to_string(tally.wrongCount));
  add(tally.dataLostReports, "data-lost reports from the driver: " + std::to_string(tally.dataLostReports));
  std::string fault;
  if (tally.timedOut) {
    char waited[32];
    std::snprintf(waited, sizeof(waited), "%g", std::chrono::duration<double>(wait).count());
    fault = "timed out after " + std::string(waited) +
            " s (GDI_BENCH_WAIT_SECONDS): " + std::to_string(tally.reported) + of + " cycles reported";
  }
  if (!parts.empty()) fault += (fault.empty() ? "data lost: " : "; data lost: ") + parts;
  return fault;
}
