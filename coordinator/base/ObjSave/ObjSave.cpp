#include "ObjSave.h"

#include <cstdio>
#include <new>

#include "EngineTestPoint.h"
#include "LockOrder/LockOrder.h"
#include "Log/ProtocolLine.h"

namespace {

constexpr int kCoerrMemory = -1003;

// The debug name is left-aligned in 80 columns.
constexpr const char* kWaitNonExclusive = "Wait non-exclusive : %-80s (access count=%d) (%s)\n";
constexpr const char* kWaitExclusive = "Wait exclusive     : %-80s (access count=%d) (%s)\n";

using lockorder::TMode;

}  // namespace

COBJSAVE::COBJSAVE(const char* typeName, int32_t waitSlice)
    : m_section(nullptr),
      m_accessCount(0),
      m_waitSlice(waitSlice),
      m_exclusive(false),
      m_event(nullptr),
      m_typeName(typeName != nullptr ? typeName : "") {
  SetDebugName(STRING("???"));
  m_event = new (std::nothrow) CFastEvent();
  if (m_event == nullptr || !m_event->Create(nullptr, false, false, nullptr)) {
    delete m_event;
    throw kCoerrMemory;
  }
  m_section = new (std::nothrow) CFastCriticalSection();
  if (m_section == nullptr) {
    delete m_event;
    throw kCoerrMemory;
  }
}

COBJSAVE::~COBJSAVE() {
  lockorder::Forget(this);
  delete m_section;
  delete m_event;
}

void COBJSAVE::SetDebugName(const STRING& name) {
  char address[40];
  ::snprintf(address, sizeof address, "(%p)", static_cast<const void*>(this));
  const STRING debugName = m_typeName + STRING(":") + name + STRING(address);
  // Under the section: a waiter of another thread reads it for its line,
  // also while the name changes (an element view renamed while held). The
  // constructor names the lock before the section exists.
  CCritSecLock lock(m_section);
  lockorder::Retext(this, m_debugName.AsCharPtr(), debugName.AsCharPtr());
  m_debugName = debugName;
}

STRING COBJSAVE::GetDebugName() const {
  CCritSecLock lock(m_section);
  return m_debugName;
}

void COBJSAVE::SetWaitSlice(int32_t waitSliceMs) {
  m_waitSlice = waitSliceMs;
}

int32_t COBJSAVE::GetAccessCount() {
  CCritSecLock lock(m_section);
  return m_accessCount;
}

bool COBJSAVE::IsLockedExclusive() {
  CCritSecLock lock(m_section);
  return m_exclusive;
}

void COBJSAVE::WaitOneSlice(const char* format, const STRING& debugName, int32_t accessCount,
                            bool exclusive) {
  const char* name = debugName.AsCharPtr();
  ProtocolLinePrintf(__FILE__, __LINE__, true, format, name != nullptr ? name : "", accessCount,
                     exclusive ? "locked exclusive" : "locked non-exclusive");
  // A signal and a time-out are treated alike: look again.
  m_event->Wait(m_waitSlice < 0 ? 0u : static_cast<uint32_t>(m_waitSlice));
}

void COBJSAVE::BeginWaiting(bool& counted) {
  if (counted) {
    return;
  }
  counted = true;
  ++m_waiters;
  m_section->Unlock();
  EngineTestPoint(eTestPointObjectLockWaits, this);
  m_section->Lock();
}

void COBJSAVE::EndWaiting(bool counted) {
  if (counted) {
    --m_waiters;
    if (m_leaveWatchers != 0) {
      m_event->Set();
    }
  }
}

// The lock-order hooks run under the section, which keeps the debug name
// they name the lock by from changing meanwhile.
bool COBJSAVE::LockNonExclusive(bool wait) {
  m_section->Lock();
  if (wait) {
    lockorder::Wait(this, m_debugName.AsCharPtr(), TMode::kShared);
  }
  bool counted = false;
  while (m_exclusive) {
    if (!wait) {
      m_section->Unlock();
      return false;
    }
    BeginWaiting(counted);
    if (!m_exclusive) {
      break;
    }
    const int32_t count = m_accessCount;
    const bool exclusive = m_exclusive;
    const STRING name = m_debugName;
    m_section->Unlock();
    WaitOneSlice(kWaitNonExclusive, name, count, exclusive);
    m_section->Lock();
  }
  EndWaiting(counted);
  ++m_accessCount;
  lockorder::Acquired(this, m_debugName.AsCharPtr(), TMode::kShared);
  m_section->Unlock();
  return true;
}

bool COBJSAVE::LockNonExclusiveUnless(const std::atomic<int32_t>& giveUp) {
  return LockNonExclusiveUnless(
      [](const void* context) { return static_cast<const std::atomic<int32_t>*>(context)->load() != 0; },
      &giveUp);
}

// For the lock order a blocking try: it waits as a shared taker does, but
// gives up once its test says that the exclusive holder is one that would
// wait for the caller (a deletion on the driver that may wait for this
// completion). The lock's own test of that (lockorder::Yields, the same
// test) tells the check which holders' orders it does not wait for.
bool COBJSAVE::LockNonExclusiveUnless(bool (*giveUp)(const void* context), const void* context) {
  m_section->Lock();
  lockorder::Wait(this, m_debugName.AsCharPtr(), TMode::kShared, lockorder::kGivesUp);
  bool counted = false;
  while (m_exclusive) {
    BeginWaiting(counted);
    if (!m_exclusive) {
      break;
    }
    const int32_t count = m_accessCount;
    const bool exclusive = m_exclusive;
    const STRING name = m_debugName;
    m_section->Unlock();
    const bool givesUp = giveUp(context);
    if (!givesUp) {
      WaitOneSlice(kWaitNonExclusive, name, count, exclusive);
    }
    m_section->Lock();
    if (givesUp) {
      EndWaiting(counted);
      m_section->Unlock();
      return false;
    }
  }
  EndWaiting(counted);
  ++m_accessCount;
  lockorder::Acquired(this, m_debugName.AsCharPtr(), TMode::kShared);
  m_section->Unlock();
  return true;
}

void COBJSAVE::JoinShared() {
  CCritSecLock lock(m_section);
  ++m_accessCount;
  lockorder::Acquired(this, m_debugName.AsCharPtr(), TMode::kShared);
}

void COBJSAVE::UnLockNonExclusive() {
  CCritSecLock lock(m_section);
  lockorder::Released(this);
  if (m_accessCount != 0) {
    --m_accessCount;
  }
  if (m_leaveWatchers != 0) {
    m_event->Set();
  }
}

int COBJSAVE::LockExclusive(bool wait) {
  m_section->Lock();
  if (wait) {
    lockorder::Wait(this, m_debugName.AsCharPtr(), TMode::kExclusive);
  }
  bool counted = false;
  while (m_accessCount != 0) {
    if (!wait) {
      m_section->Unlock();
      return -1;
    }
    BeginWaiting(counted);
    if (m_accessCount == 0) {
      break;
    }
    const int32_t count = m_accessCount;
    const bool exclusive = m_exclusive;
    const STRING name = m_debugName;
    m_section->Unlock();
    WaitOneSlice(kWaitExclusive, name, count, exclusive);
    m_section->Lock();
  }
  EndWaiting(counted);
  m_exclusive = true;
  m_event->Set();
  ++m_accessCount;
  lockorder::Acquired(this, m_debugName.AsCharPtr(), TMode::kExclusive);
  m_section->Unlock();
  return 0;
}

void COBJSAVE::UnLockExclusive() {
  CCritSecLock lock(m_section);
  lockorder::Released(this);
  if (m_accessCount != 0) {
    --m_accessCount;
  }
  m_exclusive = false;
  m_event->Set();
}

void COBJSAVE::AwaitLeaving() {
  m_section->Lock();
  // Whoever still holds the lock or waits for it must get it and leave.
  lockorder::Wait(this, m_debugName.AsCharPtr(), TMode::kExclusive);
  if (m_accessCount != 0 || m_waiters != 0) {
    m_section->Unlock();
    EngineTestPoint(eTestPointObjectLockAwaitsLeaving, this);
    m_section->Lock();
  }
  while (m_accessCount != 0 || m_waiters != 0) {
    ++m_leaveWatchers;
    m_section->Unlock();
    // A signal and a time-out are treated alike: look again.
    m_event->Wait(m_waitSlice < 0 ? 0u : static_cast<uint32_t>(m_waitSlice));
    m_section->Lock();
    --m_leaveWatchers;
  }
  m_section->Unlock();
}
