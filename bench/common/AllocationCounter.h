// Counts every heap allocation of the benchmark's process (the driver's, the
// engine's, the adapter's and the simulator's alike), so a benchmark can
// report the allocations of one call or one cycle.
#pragma once

#include <cstdint>

// Allocations made through malloc, calloc and realloc since the start.
uint64_t AllocationCount();

// Makes `calls` calls of `call` and adds the allocations they made to `total`.
template <class TCall>
void CallCountingAllocations(uint64_t& total, int calls, TCall&& call) {
  const uint64_t before = AllocationCount();
  for (int i = 0; i < calls; ++i) {
    call();
  }
  total += AllocationCount() - before;
}
