// Critical sections of the OS library: the counted section, its do-nothing
// variant, the scoped and the address-ordered locks and the owning holder.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/CriticalSection.h"

class CFastCriticalSection {
 public:
  CFastCriticalSection() noexcept;
  virtual ~CFastCriticalSection();
  CFastCriticalSection(const CFastCriticalSection&) = delete;
  CFastCriticalSection& operator=(const CFastCriticalSection&) = delete;

  // Enters the section and counts the entry. A section given a test point
  // passes it (EngineTestPoint.h, with the section) before it waits for
  // another thread's hold.
  virtual bool Lock();
  // Leaves one counted entry of the calling thread. An unlock without a
  // matching lock of this thread changes nothing and answers false.
  virtual bool Unlock();

  // Set before the section is shared; 0 (none) by default.
  void SetBusyTestPoint(int32_t point) noexcept { m_busyTestPoint = point; }
  // A section that is one of the coordinator's ordered locks (the driver
  // registry, the coordinator's list of workspaces, the order thread's call
  // lock) is named for the lock-order check (LockOrder.h), before it is
  // shared; the name lives as long as the section (a literal).
  void SetLockOrderName(const char* name) noexcept { m_lockOrderName = name; }

  bool IsInitialised() const noexcept { return m_initialised; }
  int32_t LockCount() const noexcept { return m_lockCount; }

 private:
  bool m_initialised;
  platform::CriticalSection m_section;
  int32_t m_lockCount;
  int32_t m_busyTestPoint = 0;
  const char* m_lockOrderName = nullptr;
};

// For single-threaded use: locks nothing and always succeeds.
class CDummyCritSec : public CFastCriticalSection {
 public:
  bool Lock() override { return true; }
  bool Unlock() override { return true; }
};

// The lock that OS-library operations take on behalf of the calling thread:
// the call lock of the registered CThread running on it, otherwise one
// process-wide do-nothing section.
CFastCriticalSection* GetOSLibLock();

// Installs (or, with null, removes) the calling thread's own lock.
void SetOSLibLockOfCurrentThread(CFastCriticalSection* lock) noexcept;

// Points the calling thread at a lock slot that another thread may clear:
// a CThread's slot holds its call lock while the thread is entered in the
// thread registry and null once it has left it, so that a thread taken out
// of the registry falls back to the do-nothing section. Null detaches the
// slot.
void SetOSLibLockSlotOfCurrentThread(std::atomic<CFastCriticalSection*>* slot) noexcept;

class CCritSecLock {
 public:
  explicit CCritSecLock(CFastCriticalSection* section) : m_section(section) {
    if (m_section != nullptr) {
      m_section->Lock();
    }
  }
  explicit CCritSecLock(CFastCriticalSection& section) : CCritSecLock(&section) {}
  ~CCritSecLock() {
    if (m_section != nullptr) {
      m_section->Unlock();
    }
  }
  CCritSecLock(const CCritSecLock&) = delete;
  CCritSecLock& operator=(const CCritSecLock&) = delete;

 private:
  CFastCriticalSection* m_section;
};

// Takes two or three sections in ascending address order, whatever order
// they are given in, so that every thread takes them in the same order.
// Null entries are skipped; a section given twice is taken once.
class CCritSecMultiLock {
 public:
  CCritSecMultiLock(CFastCriticalSection* a, CFastCriticalSection* b);
  CCritSecMultiLock(CFastCriticalSection* a, CFastCriticalSection* b, CFastCriticalSection* c);
  ~CCritSecMultiLock();
  CCritSecMultiLock(const CCritSecMultiLock&) = delete;
  CCritSecMultiLock& operator=(const CCritSecMultiLock&) = delete;

  // The sections in the order they were locked (for tests and diagnostics).
  CFastCriticalSection* At(uint32_t index) const { return index < m_count ? m_sections[index] : nullptr; }
  uint32_t Count() const { return m_count; }

 private:
  void LockSorted();

  CFastCriticalSection* m_sections[3];
  uint32_t m_count;
};

// Owns a heap section; construction throws the integer 136 when memory is short.
class CCritSecHolder {
 public:
  CCritSecHolder();
  ~CCritSecHolder();
  CCritSecHolder(const CCritSecHolder&) = delete;
  CCritSecHolder& operator=(const CCritSecHolder&) = delete;

  bool Lock() { return m_section->Lock(); }
  bool Unlock() { return m_section->Unlock(); }
  CFastCriticalSection* Get() const { return m_section; }

 private:
  CFastCriticalSection* m_section;
};
