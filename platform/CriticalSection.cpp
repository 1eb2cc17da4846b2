/*
 * Makes a plain mutex recursive with an owner id and an entry count: only the first entry locks
 * it, and the Leave that brings the count to 0 unlocks it.
 */
#include "CriticalSection.h"

#include "ThreadId.h"

namespace platform {

void CriticalSection::Enter() noexcept {
  const uint32_t self = CurrentThreadId();
  // Relaxed order is enough, since only this thread ever stores its own id.
  if (m_owner.load(std::memory_order_relaxed) == self) {
    ++m_recursion;
    return;
  }
  m_mutex.lock();
  m_owner.store(self, std::memory_order_relaxed);
  m_recursion = 1;
}

bool CriticalSection::TryEnter() noexcept {
  const uint32_t self = CurrentThreadId();
  if (m_owner.load(std::memory_order_relaxed) == self) {
    ++m_recursion;
    return true;
  }
  if (!m_mutex.try_lock()) {
    return false;
  }
  m_owner.store(self, std::memory_order_relaxed);
  m_recursion = 1;
  return true;
}

bool CriticalSection::Leave() noexcept {
  if (m_owner.load(std::memory_order_relaxed) != CurrentThreadId()) {
    return false;
  }
  if (--m_recursion == 0) {
    // Cleared before the unlock; afterwards it could wipe out the id of the next owner.
    m_owner.store(0, std::memory_order_relaxed);
    m_mutex.unlock();
  }
  return true;
}

bool CriticalSection::IsOwnedByCurrentThread() const noexcept {
  return m_owner.load(std::memory_order_relaxed) == CurrentThreadId();
}

uint32_t CriticalSection::RecursionCount() const noexcept {
  return IsOwnedByCurrentThread() ? m_recursion : 0;
}

}  // namespace platform
