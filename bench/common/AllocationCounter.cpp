/*
 * Defines malloc, calloc and realloc for the whole process, each adding one to a shared counter
 * before passing the call on. Nothing lowers the count, frees included, so callers compare two
 * readings.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {
// Relaxed order is enough, as the number guards no other data.
std::atomic<uint64_t> g_Allocations{0};
}

uint64_t AllocationCount() { return g_Allocations.load(std::memory_order_relaxed); }

// The process's allocator entry points, counted and handed to the C library.
extern "C" void* malloc(size_t size) {
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
