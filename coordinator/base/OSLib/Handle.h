// Kernel handles of the OS library: the handle base, the event over a
// kernel event object, its owning holder and the wait on up to 64 handles.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Event.h"

// The kernel object behind a handle. Events and threads are both waitable
// events here: a thread's handle is an event set when the thread ends.
using KernelHandle = platform::Event*;

inline constexpr uint32_t INFINITE_WAIT = platform::kInfinite;
inline constexpr int WAIT_TIMEOUT_RESULT = static_cast<int>(platform::kWaitTimeout);

class CHandle {
 public:
  CHandle() = default;
  // Clears the handle and the name; closing the handle is the owner's job.
  virtual ~CHandle();
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;

  virtual bool IsValid() const { return m_handle != nullptr; }

  KernelHandle GetHandle() const { return m_handle; }
  const std::string& GetName() const { return m_name; }

 protected:
  KernelHandle m_handle = nullptr;
  std::string m_name;
};

class CFastEvent : public CHandle {
 public:
  CFastEvent() = default;
  ~CFastEvent() override;

  // Creates the event; an existing handle is closed first. The name is kept
  // for diagnostics only.
  bool Create(const void* securityAttributes, bool manualReset, bool initialState, const char* name);
  bool Close();
  bool Set();
  bool Reset();
  // How long a wait on the event watches for it before sleeping (see
  // platform::Event::SetSpin); false without a handle.
  bool SetSpin(uint32_t microseconds);
  // True only when the event was signalled within timeoutMs; *timedOut
  // (when given) reports a time-out.
  bool Wait(uint32_t timeoutMs = INFINITE_WAIT, bool* timedOut = nullptr);
};

// Owns a heap event; construction throws -1003 when memory is short.
class CEventHolder {
 public:
  CEventHolder();
  ~CEventHolder();
  CEventHolder(const CEventHolder&) = delete;
  CEventHolder& operator=(const CEventHolder&) = delete;

  bool Create(const void* securityAttributes, bool manualReset, bool initialState, const char* name) {
    return m_event->Create(securityAttributes, manualReset, initialState, name);
  }
  bool Set() { return m_event->Set(); }
  bool Reset() { return m_event->Reset(); }
  CFastEvent* Get() const { return m_event; }

 private:
  CFastEvent* m_event;
};

// Waits for one (waitAll false) or all of count handles. Answers -1 at once
// for a count of 0 or above 64, a null array or a null entry; otherwise the
// index of the signalled handle, 258 for a time-out, or 0xFFFFFFFF on failure.
int WaitForHandles(uint32_t count, CHandle* const* handles, bool waitAll, uint32_t timeoutMs);
