// The element arrays of the engine's containers: allocated without throwing,
// refused when their byte size would not fit in 32 bits, and grown by a step
// with the elements in use copied over in order.
#pragma once

#include <cstdint>
#include <new>

template <class T>
T* AllocateElements(uint64_t elements) {
  if (elements * sizeof(T) > UINT32_MAX) {
    return nullptr;
  }
  return new (std::nothrow) T[elements];
}

// False, with the array unchanged, when the larger array cannot be had.
template <class T>
bool GrowElements(T*& items, uint32_t& capacity, uint32_t count, uint32_t step) {
  T* grown = AllocateElements<T>(static_cast<uint64_t>(capacity) + step);
  if (grown == nullptr) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    grown[i] = items[i];
  }
  delete[] items;
  items = grown;
  capacity += step;
  return true;
}
