/*
 * Wraps the platform's reference-counted event as a handle that can be closed and created again,
 * and reduces waits to simple results. Before a successful Create and after Close, the event's
 * other operations answer false. Create and Set take the calling thread's OS-library lock; the
 * waits do not take it themselves.
 */
#include "Handle.h"

#include <new>

#include "CritSec.h"

CHandle::~CHandle() {
  m_handle = nullptr;
  m_name.clear();
}

// Gives up the reference here, because the base destructor only clears the pointer.
CFastEvent::~CFastEvent() { Close(); }

bool CFastEvent::Create(const void* /*securityAttributes*/, bool manualReset, bool initialState,
                        const char* name) {
  // The old event goes before the new one exists, so a failed Create leaves the object without an
  // event.
  if (m_handle != nullptr) {
    Close();
  }
  {
    CCritSecLock lock(GetOSLibLock());
    m_handle = platform::Event::Create(manualReset, initialState);
  }
  if (m_handle == nullptr) {
    return false;
  }
  m_name = name != nullptr ? name : "";
  return true;
}

bool CFastEvent::Close() {
  if (m_handle != nullptr) {
    m_handle->Release();
    // Cleared so that a second Close, such as the destructor's, releases nothing twice.
    m_handle = nullptr;
  }
  return true;
}

bool CFastEvent::Set() {
  if (m_handle == nullptr) {
    return false;
  }
  CCritSecLock lock(GetOSLibLock());
  return m_handle->Set();
}

bool CFastEvent::Reset() {
  if (m_handle == nullptr) {
    return false;
  }
  return m_handle->Reset();
}

bool CFastEvent::SetSpin(uint32_t microseconds) {
  if (m_handle == nullptr) {
    return false;
  }
  m_handle->SetSpin(microseconds);
  return true;
}

bool CFastEvent::Wait(uint32_t timeoutMs, bool* timedOut) {
  if (timedOut != nullptr) {
    *timedOut = false;
  }
  if (m_handle == nullptr) {
    return false;
  }
  const uint32_t result = platform::WaitForEvent(m_handle, timeoutMs);
  if (result == platform::kWaitTimeout && timedOut != nullptr) {
    *timedOut = true;
  }
  // False covers a time-out as well as a failure; only timedOut tells them apart.
  return result == platform::kWaitObject0;
}

CEventHolder::CEventHolder() : m_event(new (std::nothrow) CFastEvent()) {
  if (m_event == nullptr) {
    throw -1003;
  }
}

CEventHolder::~CEventHolder() { delete m_event; }

int WaitForHandles(uint32_t count, CHandle* const* handles, bool waitAll, uint32_t timeoutMs) {
  if (count == 0 || count > platform::kMaximumWaitObjects || handles == nullptr) {
    return -1;
  }
  platform::Event* events[platform::kMaximumWaitObjects];
  for (uint32_t i = 0; i < count; ++i) {
    if (handles[i] == nullptr) {
      return -1;
    }
    events[i] = handles[i]->GetHandle();
  }
  // As an int, a failure of 0xFFFFFFFF becomes -1, the same answer as for refused arguments.
  return static_cast<int>(platform::WaitForEvents(count, events, waitAll, timeoutMs));
}
