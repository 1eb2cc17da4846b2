// One run of the Morvik scope stream as stream_bench makes it: scope data
// from the simulated module, packets back to back, through the Morvik
// driver loaded through the harness (default log thresholds), each
// measurement cycle counted at the report callback; and its judgement. A
// run that lost data or ran out of its wait (GDI_BENCH_WAIT_SECONDS) has no
// rate. Apart from the benchmark program, so that a test can drive a run
// with the simulator's faults.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "MorvikSimulator.h"
#include "StreamVerdict.h"

struct TMorvikStreamRun {
  uint16_t values = 10000;  // values per packet
  uint32_t packets = 2000;  // sequence numbers 1 to packets
  // Cycles after which the allocations per cycle are counted, and what
  // counts them (null: not counted).
  uint32_t warmUp = 100;
  uint64_t (*allocations)() = nullptr;
};

struct TMorvikStreamResult {
  // Why the run has no rate: its set-up failed, it lost data or it ran out
  // of its wait. Empty for a whole run.
  std::string error;
  // The packets' bytes from the first written to the last cycle reported,
  // per second; 0 when error is set.
  double bytesPerSecond = 0.0;
  TStreamTally tally;
  uint32_t sequencesReportedOnce = 0;
  double allocationsPerCycle = 0.0;
};

// The scope settings of a run (a probe's scope data, 4-volt range); the
// simulator streams them once the driver starts the stream.
CMorvikSimulator::Scope MorvikStreamScope(const TMorvikStreamRun& run);

// Runs the stream against sim, started with its scope set: the driver
// connects, waits for its listen pass, starts the stream and waits until
// the last sequence number is reported, every cycle has come or the wait
// runs out.
TMorvikStreamResult RunMorvikStream(CMorvikSimulator& sim, const TMorvikStreamRun& run);
