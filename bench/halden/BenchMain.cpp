// The Halden benchmarks' program: what the skeleton asks of a driver, and
// the benchmark runner.
#include <benchmark/benchmark.h>

#include "VD.h"

const GDIDriverInfo g_GDIDriverInfo = {"halden_bench", "1.0.0.0 (bench)", 0x01000000u, "Bench Vendor"};

BENCHMARK_MAIN();
