// SharedMemory<T>: the engine's lock-guarded growable array.
//
// Every operation takes the container's own recursive lock, so a list may be
// shared between the application's threads and the driver threads, and a
// thread that holds the lock (LockMemory) may run several operations as one
// step. The first `count` elements are in use; the array grows by `step`
// elements whenever an element is added to a full array. Results: 0 success,
// -1 failure (no storage, index not below the count, not initialised).
//
// The list owns its storage, not what stored pointers point to. Elements are
// copied by assignment, so records with STRING members copy their texts.
#pragma once

#include <cstdint>

#include "ContainerStorage.h"
#include "OSLib/CritSec.h"

template <class T>
class SharedMemory {
 public:
  // Creates the lock (which throws the integer 136 when memory is short),
  // then Init(capacity, step); a failed allocation leaves an empty,
  // uninitialised list.
  SharedMemory(uint32_t capacity, uint32_t step) : m_step(step != 0 ? step : 1) { Init(capacity, step); }
  SharedMemory() = default;
  ~SharedMemory() { Free(); }
  SharedMemory(const SharedMemory&) = delete;

  // Copies the other list's elements (read without the other's lock); an
  // uninitialised list is first initialised with room for the other's count
  // plus one. A failed growth ends the copy with what was copied so far.
  SharedMemory& operator=(const SharedMemory& other) {
    if (&other == this) {
      return *this;
    }
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised && InitLocked(other.m_count + 1, 1) != 0) {
      return *this;
    }
    m_count = 0;
    if (other.m_initialised) {
      AppendLocked(other);
    }
    return *this;
  }

  // On an initialised list only the step changes (so that a caller can make
  // the next growth reach a wanted size); otherwise the array is made.
  int Init(uint32_t capacity, uint32_t step) {
    CCritSecLock lock(m_lock.Get());
    return InitLocked(capacity, step);
  }

  int Add(const T& value) {
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised) {
      return -1;
    }
    if (m_count == m_capacity && Grow() != 0) {
      return -1;
    }
    m_items[m_count++] = value;
    return 0;
  }

  // Initialises a list without storage with room for one element, then adds.
  int AppendOne(const T& value) {
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised && InitLocked(1, 1) != 0) {
      return -1;
    }
    return Add(value);
  }

  int Read(uint32_t index, T& value) {
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised || index >= m_count) {
      return -1;
    }
    value = m_items[index];
    return 0;
  }

  int Write(uint32_t index, const T& value) {
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised || index >= m_count) {
      return -1;
    }
    m_items[index] = value;
    return 0;
  }

  // The elements above the index move down by one; the storage stays.
  int Delete(uint32_t index) {
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised || index >= m_count) {
      return -1;
    }
    for (uint32_t i = index + 1; i < m_count; ++i) {
      m_items[i - 1] = m_items[i];
    }
    --m_count;
    m_items[m_count] = T();
    return 0;
  }

  void DeleteAll() {
    CCritSecLock lock(m_lock.Get());
    m_count = 0;
  }

  // Back to the uninitialised state; a later Init makes the list usable again.
  void Free() {
    CCritSecLock lock(m_lock.Get());
    m_count = 0;
    if (m_items != nullptr) {
      delete[] m_items;
      m_items = nullptr;
      m_capacity = 0;
      m_initialised = false;
    }
  }

  // Appends the other list's elements after this list's own.
  int Append(const SharedMemory& other) {
    CCritSecLock lock(m_lock.Get());
    if (!m_initialised && InitLocked(other.m_count, 1) != 0) {
      return -1;
    }
    return other.m_initialised ? AppendLocked(other) : 0;
  }

  uint32_t CountElements() {
    CCritSecLock lock(m_lock.Get());
    return m_count;
  }

  // Keep the list still across several calls; pair them on every path.
  void LockMemory() { m_lock.Lock(); }
  void UnLockMemory() { m_lock.Unlock(); }
  // The test point an operation passes before it waits for another
  // thread's hold of the lock (CFastCriticalSection::SetBusyTestPoint); set
  // before the list is shared.
  void SetLockTestPoint(int32_t point) {
    if (m_lock.Get() != nullptr) {
      m_lock.Get()->SetBusyTestPoint(point);
    }
  }
  // The list's lock as one of the coordinator's ordered locks
  // (CFastCriticalSection::SetLockOrderName); set before it is shared.
  void SetLockOrderName(const char* name) {
    if (m_lock.Get() != nullptr) {
      m_lock.Get()->SetLockOrderName(name);
    }
  }

  uint32_t GetCapacity() {
    CCritSecLock lock(m_lock.Get());
    return m_capacity;
  }
  uint32_t GetStep() {
    CCritSecLock lock(m_lock.Get());
    return m_step;
  }
  bool IsInitialised() {
    CCritSecLock lock(m_lock.Get());
    return m_initialised;
  }

 private:
  int InitLocked(uint32_t capacity, uint32_t step) {
    const uint32_t wantedStep = step != 0 ? step : 1;
    if (m_initialised) {
      m_step = wantedStep;
      return 0;
    }
    m_capacity = capacity;
    m_step = wantedStep;
    m_items = AllocateElements<T>(capacity);
    if (m_items == nullptr) {
      m_capacity = 0;
      return -1;
    }
    m_initialised = true;
    return 0;
  }

  // A new array of capacity + step elements; the list is unchanged when it
  // cannot be had. The caller holds the lock.
  int Grow() {
    if (!GrowElements(m_items, m_capacity, m_count, m_step)) {
      return -1;
    }
    m_initialised = true;
    return 0;
  }

  int AppendLocked(const SharedMemory& other) {
    const uint32_t count = other.m_count;
    for (uint32_t i = 0; i < count; ++i) {
      if (m_count == m_capacity && Grow() != 0) {
        return -1;
      }
      m_items[m_count++] = other.m_items[i];
    }
    return 0;
  }

  T* m_items = nullptr;
  CCritSecHolder m_lock;
  uint32_t m_capacity = 0;
  uint32_t m_step = 0;
  uint32_t m_count = 0;
  bool m_initialised = false;
};
