/*
 * Turns 16-bit words and eight-byte doubles in place between host order and the wire's big-endian
 * order; the exchange is its own inverse, so the same call serves both sending and receiving.
 */
#include "XmMessage.h"

#include <atomic>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
std::atomic<uint8_t> s_HostByteOrder{0};
}

uint8_t hostByteOrder() {
  uint8_t order = s_HostByteOrder.load(std::memory_order_relaxed);
  // Threads that race here work out the same value and store it again, so relaxed ordering is
  // enough.
  if (order == 0) {
    const uint8_t bytes[2] = {0x12, 0x34};
    uint16_t word;
    std::memcpy(&word, bytes, 2);
    order = word == 0x1234 ? 2 : 1;
    s_HostByteOrder.store(order, std::memory_order_relaxed);
  }
  return order;
}

uint8_t* swapShort(uint8_t* p) {
  if (hostByteOrder() != 2) std::swap(p[0], p[1]);
  return p;
}

void swapShorts(uint8_t* p, uint32_t count) {
  if (hostByteOrder() == 2) return;
  // Many words at a time (a scope packet is ten thousand words): the two
  // bytes of each 16-bit lane of a vector exchanged at once.
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= count; i += 8) {
    auto* at = reinterpret_cast<__m128i*>(p + 2 * i);
    const __m128i lanes = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_or_si128(_mm_slli_epi16(lanes, 8), _mm_srli_epi16(lanes, 8)));
  }
#endif
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  for (; i + 4 <= count; i += 4) {
    uint64_t lanes;
    std::memcpy(&lanes, p + 2 * i, sizeof(lanes));
    // In each 16-bit lane 0x1234 becomes 0x3412: the low byte moves up, the high byte down, and
    // the masks keep neighbouring lanes apart.
    lanes = ((lanes & kLow) << 8) | ((lanes >> 8) & kLow);
    std::memcpy(p + 2 * i, &lanes, sizeof(lanes));
  }
  for (; i < count; ++i) std::swap(p[2 * i], p[2 * i + 1]);
}

uint8_t* swapDouble(uint8_t* p) {
  if (hostByteOrder() != 2) {
    for (int i = 0; i < 4; ++i) std::swap(p[i], p[7 - i]);
  }
  return p;
}
