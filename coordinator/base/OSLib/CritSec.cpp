#include "CritSec.h"

#include <algorithm>
#include <new>

CFastCriticalSection::CFastCriticalSection() noexcept : m_initialised(true), m_lockCount(0) {}

CFastCriticalSection::~CFastCriticalSection() {
  m_initialised = false;
  m_lockCount = 0;
}

bool CFastCriticalSection::Lock() {
  if (!m_initialised) {
    return false;
  }
  m_section.Enter();
  ++m_lockCount;
  return true;
}

bool CFastCriticalSection::Unlock() {
  if (!m_initialised || !m_section.IsOwnedByCurrentThread()) {
    return false;
  }
  // The count changes only while the section is held.
  --m_lockCount;
  m_section.Leave();
  return true;
}

namespace {
thread_local CFastCriticalSection* t_threadLock = nullptr;
}  // namespace

CFastCriticalSection* GetOSLibLock() {
  if (t_threadLock != nullptr) {
    return t_threadLock;
  }
  static CDummyCritSec processLock;
  return &processLock;
}

void SetOSLibLockOfCurrentThread(CFastCriticalSection* lock) noexcept { t_threadLock = lock; }

CCritSecMultiLock::CCritSecMultiLock(CFastCriticalSection* a, CFastCriticalSection* b)
    : m_sections{a, b, nullptr}, m_count(2) {
  LockSorted();
}

CCritSecMultiLock::CCritSecMultiLock(CFastCriticalSection* a, CFastCriticalSection* b, CFastCriticalSection* c)
    : m_sections{a, b, c}, m_count(3) {
  LockSorted();
}

void CCritSecMultiLock::LockSorted() {
  CFastCriticalSection** end = m_sections + m_count;
  end = std::remove(m_sections, end, nullptr);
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

CCritSecHolder::~CCritSecHolder() { delete m_section; }
