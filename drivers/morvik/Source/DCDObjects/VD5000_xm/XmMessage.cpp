#include "XmMessage.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace {
std::atomic<uint8_t> s_HostByteOrder{0};
}

uint8_t hostByteOrder() {
  uint8_t order = s_HostByteOrder.load(std::memory_order_relaxed);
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

uint8_t* swapDouble(uint8_t* p) {
  if (hostByteOrder() != 2) {
    for (int i = 0; i < 4; ++i) std::swap(p[i], p[7 - i]);
  }
  return p;
}
