// The xm sequence: the record of every variable-length xm value, {allocated
// count, current count, elements}, with its routines to reserve, reach an
// element, copy and free. The elements lie packed one after the other in
// platform-adapter memory, so that the coordinator may free what a driver
// hands over. One set of routines exists per element type.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "PA_API4.h"

#pragma pack(push, 1)
template <class T>
struct tXmSequence {
  uint32_t allocated;
  uint32_t current;
  T* elements;
};
#pragma pack(pop)

static_assert(sizeof(tXmSequence<char>) == 16);
static_assert(alignof(tXmSequence<char>) == 1);

// An element type that holds sequences of its own says how to copy and free
// them by overloading these two for itself (found by argument-dependent
// lookup); every other element is copied as its bytes and owns nothing.
template <class T>
bool XmElementCopy(T& target, const T& source) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(static_cast<void*>(&target), &source, sizeof(T));
  return true;
}
template <class T>
void XmElementFree(T&) {}

namespace xmseq_detail {

// The elements a failed growth or a shared spare hands out: one per element
// type, zero-filled at load.
template <class T>
T& Spare() {
  static T spare{};
  return spare;
}

template <class T>
void FreeElements(tXmSequence<T>& seq, uint32_t count) {
  for (uint32_t i = 0; i < count && i < seq.allocated; ++i) {
    XmElementFree(seq.elements[i]);
  }
}

}  // namespace xmseq_detail

// Gives the buffer back (and what its elements own). When there is no buffer
// or the adapter took it, the record becomes {0, 0, null}; a failed free
// leaves the record as it was.
template <class T>
bool XmSeqFree(tXmSequence<T>& seq) {
  if (seq.elements != nullptr) {
    xmseq_detail::FreeElements(seq, seq.allocated);
    if (GetPA().os_free(seq.elements) != 0) {
      return false;
    }
  }
  seq.allocated = 0;
  seq.current = 0;
  seq.elements = nullptr;
  return true;
}

// Grows the buffer to exactly count elements when fewer are allocated, the
// new ones zero-filled; the current count stays. True when a buffer exists
// afterwards; a failed growth leaves the sequence empty.
template <class T>
bool XmSeqReserve(tXmSequence<T>& seq, uint32_t count) {
  if (seq.elements != nullptr && count <= seq.allocated) {
    return true;
  }
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
  void* grown = nullptr;
  if (count != 0 && bytes <= UINT32_MAX) {
    grown = seq.elements == nullptr ? GetPA().os_allocate(static_cast<uint32_t>(bytes))
                                    : GetPA().os_reallocate(seq.elements, static_cast<uint32_t>(bytes));
  }
  if (grown == nullptr) {
    XmSeqFree(seq);
    seq = {};
    return false;
  }
  const uint32_t before = seq.elements == nullptr ? 0 : seq.allocated;
  std::memset(static_cast<char*>(grown) + static_cast<size_t>(before) * sizeof(T), 0,
              static_cast<size_t>(count - before) * sizeof(T));
  seq.elements = static_cast<T*>(grown);
  seq.allocated = count;
  return true;
}

// Element i, the sequence grown to hold it (the current count raised to
// i + 1 when lower). Never null: when the growth fails, the type's shared
// spare element stands in.
template <class T>
T& XmSeqAt(tXmSequence<T>& seq, uint32_t i) {
  if (i == UINT32_MAX || !XmSeqReserve(seq, i + 1)) {
    return xmseq_detail::Spare<T>();
  }
  if (seq.current < i + 1) {
    seq.current = i + 1;
  }
  return seq.elements[i];
}

// Makes target a copy of source's current elements, deeply for elements
// that own sequences. What the target owned before is given back first. A
// failed growth leaves the target empty; a failed inner copy leaves that
// inner sequence empty and answers false.
template <class T>
bool XmSeqCopy(tXmSequence<T>& target, const tXmSequence<T>& source) {
  if (&target == &source) {
    return true;
  }
  if (target.elements != nullptr) {
    xmseq_detail::FreeElements(target, target.allocated);
    std::memset(static_cast<void*>(target.elements), 0, static_cast<size_t>(target.allocated) * sizeof(T));
  }
  target.current = 0;
  if (source.current == 0) {
    return true;
  }
  if (!XmSeqReserve(target, source.current)) {
    return false;
  }
  bool complete = true;
  for (uint32_t i = 0; i < source.current; ++i) {
    complete = XmElementCopy(target.elements[i], source.elements[i]) && complete;
  }
  target.current = source.current;
  return complete;
}
