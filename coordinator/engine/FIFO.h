// FIFO<TException>: the engine's queue of two-word entries, with an event
// that is set exactly while the queue holds entries.
//
// A driver's exception queue carries (engine object or null, coordinator
// code, the owner the report is for); the consumer (the driver's exception thread) waits on the event and
// pops until -2. The event is set and reset under the queue's lock, so a
// waiter that wakes and pops finds an entry or -2. Results: 0 success, -2
// failure (no storage, empty, not initialised).
#pragma once

#include <cstdint>

#include "ContainerStorage.h"
#include "OSLib/CritSec.h"
#include "OSLib/Handle.h"

class CGDIENGINECALLBACK;

// One queue entry: an object pointer and a 32-bit value.
struct TException {
  void* object;
  int32_t value;
  // The owner of the object's reports, taken when the report was queued
  // (the object may be gone when it is handed on); null: the owner in
  // force.
  const CGDIENGINECALLBACK* owner = nullptr;
};

template <class T>
class FIFO {
 public:
  // The lock throws the integer 136 and the event -1003 when they cannot
  // be made.
  FIFO() {
    if (!m_event.Create(nullptr, true, false, nullptr)) {
      throw static_cast<int>(-1003);
    }
  }
  ~FIFO() {
    CCritSecLock lock(m_lock.Get());
    if (m_initialised) {
      delete[] m_items;
      m_items = nullptr;
      m_initialised = false;
    }
  }
  FIFO(const FIFO&) = delete;
  FIFO& operator=(const FIFO&) = delete;

  // Called once, while the owner is built, before other threads see the
  // queue; an initialised queue stays as it is.
  int Init(uint32_t capacity, uint32_t step) {
    if (m_initialised) {
      return 0;
    }
    m_capacity = capacity;
    m_step = step != 0 ? step : 1;
    m_items = AllocateElements<T>(capacity);
    if (m_items == nullptr) {
      m_capacity = 0;
      return -2;
    }
    m_initialised = true;
    return 0;
  }

  // Appends the entry made of the arguments: (object, value) of an
  // exception report, or a whole entry.
  template <class... Args>
  int Push(Args... args) {
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised) {
      return -2;
    }
    if (m_count == m_capacity && !GrowElements(m_items, m_capacity, m_count, m_step)) {
      return -2;
    }
    m_items[m_count++] = T{args...};
    m_event.Set();
    return 0;
  }

  // The oldest entry.
  int Pop(T& entry) {
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised || m_count == 0) {
      return -2;
    }
    entry = m_items[0];
    --m_count;
    if (m_count == 0) {
      m_event.Reset();
    } else {
      for (uint32_t i = 0; i < m_count; ++i) {
        m_items[i] = m_items[i + 1];
      }
    }
    return 0;
  }

  int Clear() {
    CCritSecLock lock(m_lock.Get());
    if (m_initialised) {
      m_count = 0;
    }
    m_event.Reset();
    return 0;
  }

  // What the consumer waits on.
  CFastEvent* GetEvent() const { return m_event.Get(); }

  uint32_t Count() {
    CCritSecLock lock(m_lock.Get());
    return m_count;
  }
  uint32_t GetCapacity() {
    CCritSecLock lock(m_lock.Get());
    return m_capacity;
  }

 private:
  T* m_items = nullptr;
  CCritSecHolder m_lock;
  uint32_t m_capacity = 0;
  uint32_t m_step = 0;
  uint32_t m_count = 0;
  CEventHolder m_event;
  bool m_initialised = false;
};
