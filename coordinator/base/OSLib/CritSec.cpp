/*
 * Implements the counted section, the choice of the lock that OS-library calls take for the
 * current thread, and the locking of several sections in one global order. The choice goes through
 * a thread-local pointer to an atomic slot; with no slot, or an empty one, a shared do-nothing
 * section is used. Callers thus get a usable lock in either case and need no null check.
 */
#include "CritSec.h"

#include <algorithm>
#include <new>

#include "EngineTestPoint.h"
#include "LockOrder/LockOrder.h"

CFastCriticalSection::CFastCriticalSection() noexcept : m_initialised(true), m_lockCount(0) {}

CFastCriticalSection::~CFastCriticalSection() {
  if (m_lockOrderName != nullptr) {
    lockorder::Forget(this);
  }
  m_initialised = false;
  m_lockCount = 0;
}

bool CFastCriticalSection::Lock() {
  if (!m_initialised) {
    return false;
  }
  const bool ordered = lockorder::kOn && m_lockOrderName != nullptr;
  if (ordered) {
    lockorder::Wait(this, m_lockOrderName, lockorder::TMode::kExclusive,
                    lockorder::kRecursive | lockorder::kKindByName);
  }
  // Without a test point the section is entered directly. With one, TryEnter comes first: success
  // already holds the section and skips Enter, failure passes the test point and then waits.
  if (m_busyTestPoint == 0 || !m_section.TryEnter()) {
    if (m_busyTestPoint != 0) {
      EngineTestPoint(m_busyTestPoint, this);
    }
    m_section.Enter();
  }
  ++m_lockCount;
  if (ordered) {
    lockorder::Acquired(this, m_lockOrderName, lockorder::TMode::kExclusive, lockorder::kKindByName);
  }
  return true;
}

bool CFastCriticalSection::Unlock() {
  // Ownership is tested before the count is touched, so a stray unlock cannot disturb another
  // thread's entry.
  if (!m_initialised || !m_section.IsOwnedByCurrentThread()) {
    return false;
  }
  if (lockorder::kOn && m_lockOrderName != nullptr) {
    lockorder::Released(this);
  }
  // The count changes only while the section is held.
  --m_lockCount;
  // Left last: from here on another thread may enter and change the count.
  m_section.Leave();
  return true;
}

namespace {
// The slot the calling thread's lock is read from: a CThread's own slot, or
// t_ownSlot for a lock installed with SetOSLibLockOfCurrentThread.
thread_local std::atomic<CFastCriticalSection*> t_ownSlot{nullptr};
thread_local std::atomic<CFastCriticalSection*>* t_slot = nullptr;
}  // namespace

CFastCriticalSection* GetOSLibLock() {
  if (t_slot != nullptr) {
    // Read once, because another thread may clear the slot at any time. CCritSecLock keeps the
    // pointer it was given, so it unlocks the section it locked even if the slot has changed
    // since.
    if (CFastCriticalSection* lock = t_slot->load(std::memory_order_acquire)) {
      return lock;
    }
  }
  // Never destroyed: threads that outlive static destruction still lock through it.
  static CDummyCritSec* const processLock = new CDummyCritSec();
  return processLock;
}

void SetOSLibLockOfCurrentThread(CFastCriticalSection* lock) noexcept {
  t_ownSlot.store(lock, std::memory_order_release);
  t_slot = lock != nullptr ? &t_ownSlot : nullptr;
}

void SetOSLibLockSlotOfCurrentThread(std::atomic<CFastCriticalSection*>* slot) noexcept {
  t_slot = slot;
}

CCritSecMultiLock::CCritSecMultiLock(CFastCriticalSection* a, CFastCriticalSection* b)
    : m_sections{a, b, nullptr}, m_count(2) {
  LockSorted();
}

CCritSecMultiLock::CCritSecMultiLock(CFastCriticalSection* a, CFastCriticalSection* b,
                                     CFastCriticalSection* c)
    : m_sections{a, b, c}, m_count(3) {
  LockSorted();
}

void CCritSecMultiLock::LockSorted() {
  CFastCriticalSection** end = m_sections + m_count;
  // Given (B, null, B) this leaves B, B and then, after unique, a single B with a count of 1.
  end = std::remove(m_sections, end, nullptr);
  // std::less gives a total order even for pointers to unrelated objects, which the plain <
  // operator does not promise.
  std::sort(m_sections, end, std::less<CFastCriticalSection*>());
  end = std::unique(m_sections, end);
  m_count = static_cast<uint32_t>(end - m_sections);
  for (uint32_t i = 0; i < m_count; ++i) {
    m_sections[i]->Lock();
  }
}

CCritSecMultiLock::~CCritSecMultiLock() {
  for (uint32_t i = 0; i < m_count; ++i) {
    m_sections[i]->Unlock();
  }
}

CCritSecHolder::CCritSecHolder() : m_section(new (std::nothrow) CFastCriticalSection()) {
  if (m_section == nullptr) {
    throw 136;
  }
}

CCritSecHolder::~CCritSecHolder() {
  delete m_section;
}
