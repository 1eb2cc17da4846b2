// Two roads measured side by side in one run: rounds of each, taken in
// turns (the order flips every round), each timed by the wall clock and by
// the processor time of the whole process (every thread's). The figures per
// unit of work are medians over the rounds, and the ratio is the median of
// the rounds' own ratios, so that a change of the machine's load during the
// run moves both roads alike and a disturbed round does not move the result.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

struct TRoundTimes {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds of processor time, all threads
};

inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class TRound>
TRoundTimes TimeRound(TRound&& round) {
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  round();
  TRoundTimes times;
  times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  times.cpu = ProcessCpuSeconds() - cpu;
  return times;
}

class CInterleavedRounds {
 public:
  // Runs one round of each road, in the order of this round's turn, and
  // records their times for `units` units of work each.
  template <class TOurs, class TReference>
  void Run(TOurs&& ours, TReference&& reference, double units) {
    TRoundTimes own;
    TRoundTimes other;
    if (m_Ours.size() % 2 == 0) {
      own = TimeRound(ours);
      other = TimeRound(reference);
    } else {
      other = TimeRound(reference);
      own = TimeRound(ours);
    }
    m_Ours.push_back(PerUnit(own, units));
    m_Reference.push_back(PerUnit(other, units));
  }

  // Counters, in microseconds per unit: "<ours>_us", "<ours>_cpu_us",
  // "<reference>_us", "<reference>_cpu_us", and the ratios "ratio" (wall)
  // and "cpu_ratio".
  void Report(benchmark::State& state, const std::string& ours, const std::string& reference) const {
    if (m_Ours.empty()) {
      return;
    }
    state.counters[ours + "_us"] = 1e6 * Median(m_Ours, &TRoundTimes::wall);
    state.counters[ours + "_cpu_us"] = 1e6 * Median(m_Ours, &TRoundTimes::cpu);
    state.counters[reference + "_us"] = 1e6 * Median(m_Reference, &TRoundTimes::wall);
    state.counters[reference + "_cpu_us"] = 1e6 * Median(m_Reference, &TRoundTimes::cpu);
    state.counters["ratio"] = MedianRatio(&TRoundTimes::wall);
    state.counters["cpu_ratio"] = MedianRatio(&TRoundTimes::cpu);
  }

  double MedianRatio(double TRoundTimes::*field) const {
    std::vector<double> ratios;
    for (size_t i = 0; i < m_Ours.size(); ++i) {
      if (m_Reference[i].*field > 0) {
        ratios.push_back(m_Ours[i].*field / (m_Reference[i].*field));
      }
    }
    return MedianOf(ratios);
  }

 private:
  static TRoundTimes PerUnit(TRoundTimes times, double units) {
    times.wall /= units;
    times.cpu /= units;
    return times;
  }
  static double Median(const std::vector<TRoundTimes>& rounds, double TRoundTimes::*field) {
    std::vector<double> values;
    for (const TRoundTimes& round : rounds) {
      values.push_back(round.*field);
    }
    return MedianOf(values);
  }
  static double MedianOf(std::vector<double> values) {
    if (values.empty()) {
      return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  std::vector<TRoundTimes> m_Ours;
  std::vector<TRoundTimes> m_Reference;
};
