// Counts every heap allocation of the benchmark's process (the driver's, the
// engine's, the adapter's and the simulator's alike), so a benchmark can
// report the allocations of one call or one cycle.
#pragma once

#include <cstdint>

// Allocations made through malloc, calloc and realloc since the start.
uint64_t AllocationCount();
