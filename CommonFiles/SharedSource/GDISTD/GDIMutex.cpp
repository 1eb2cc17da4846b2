/*
 * Puts named lock and event objects over the adapter's mutex and semaphore handles; their
 * operations answer a result code, with 0 for success. Mutex and semaphore exist in two builds:
 * the GDI_GEN43 one checks for missing handles and can record a failure on a call context, the
 * other can write trace lines. The event combines one semaphore unit with a mutex: Set releases
 * the unit, Reset takes it back, and Wait takes it and, for a manual-reset event, returns it.
 * Objects made with an in-process mutex or event forward to that and own no handle.
 */
#include "GDIMutex.h"

#include <cstdio>

#include "CTCtrl.h"
#include "GDITypes.h"
#include "PA_API4.h"

#if !GDI_GEN43
namespace {

// The trace line of a lock or unlock: "<kind> <name>[0x<address>:<handle>]
// locked." or "... lock failed with <code>.", with the semaphore's count
// before the full stop. The object's address is printed, never followed.
void TraceLockStep(const char* kind, const char* name, const void* object, uint32_t handle, const char* step,
                   int16_t r, const char* count = "") {
  // The longest result, "unlock failed with -32768", has 25 characters.
  char done[48];
  if (r == 0)
    std::snprintf(done, sizeof(done), "%sed", step);
  else
    std::snprintf(done, sizeof(done), "%s failed with %hd", step, r);
  GetPA().DebugPrintf("%s <%s>[0x%p:%u] %s%s.", kind, name, object, handle, done, count);
}

}  // namespace
#endif

#if GDI_GEN43

CGDIMutex::CGDIMutex(uint32_t waitMs, const char* name, bool)
    : CNamedObject(name ? name : "GDIMutex"), m_Timeout(waitMs) {
  m_hMutex = GetPA().os_createMutex(GetNameCStr());
}

// The local mutex is a member of the derived class and is not constructed yet, so its address may
// only be stored here. It is likewise gone when the base destructor runs, which therefore looks at
// the handle alone.
CGDIMutex::CGDIMutex(uint32_t waitMs, const char* name, CLocalMutex* local)
    : CNamedObject(name ? name : "GDIMutex"), m_hMutex(0), m_Timeout(waitMs), m_pLocal(local) {}

CGDIMutex::~CGDIMutex() {
  if (m_hMutex != 0) GetPA().os_deleteMutex(m_hMutex, GetNameCStr());
}

int16_t CGDIMutex::Lock() {
  return Lock(m_Timeout);
}

int16_t CGDIMutex::Lock(uint32_t waitMs) {
  int16_t r;
  if (m_pLocal)
    r = m_pLocal->Lock(waitMs);
  else if (m_hMutex == 0)
    return GDIERROR_EXE_AP_APP_UNR;
  else
    r = GetPA().os_waitMutex(m_hMutex, waitMs, GetNameCStr());
  // Counts every successful take, so a holder that locks twice brings the count to 2 and has to
  // unlock twice.
  if (r == 0) ++m_nLocks;
  return r;
}

int16_t CGDIMutex::Lock(CCommTask* task, EXE_ERROR* record) {
  return Lock(m_Timeout, task, record);
}

int16_t CGDIMutex::Lock(uint32_t waitMs, CCommTask* task, EXE_ERROR* record) {
  int16_t r = Lock(waitMs);
  // Only a failure reaches the call context; a successful lock leaves the result it already holds
  // alone.
  return r != 0 && task ? task->SetError(r, record) : r;
}

int16_t CGDIMutex::Unlock() {
  if (m_hMutex == 0 && !m_pLocal) return GDIERROR_EXE_AP_APP_UNR;
  // Counted down while still held: once released, the next holder may end
  // what the mutex guards and free the mutex with it.
  --m_nLocks;
  int16_t r = m_pLocal ? m_pLocal->Unlock() : GetPA().os_releaseMutex(m_hMutex, GetNameCStr());
  // The release failed, so the mutex was not passed on and the object can still be touched to
  // restore the count.
  if (r != 0) ++m_nLocks;
  return r;
}

int16_t CGDIMutex::Unlock(CCommTask* task, EXE_ERROR* record) {
  int16_t r = Unlock();
  return r != 0 && task ? task->SetError(r, record) : r;
}

// ---- CGDISemaphore ----

CGDISemaphore::CGDISemaphore(uint32_t initialCount, uint32_t waitMs, const char* name)
    : CNamedObject(name ? name : "GDISemaphore"), m_Timeout(waitMs), m_Count(initialCount) {
  m_hSem = GetPA().os_createSem(initialCount, GetNameCStr());
}

CGDISemaphore::~CGDISemaphore() {
  if (m_hSem != 0) GetPA().os_deleteSem(m_hSem, GetNameCStr());
}

int16_t CGDISemaphore::Lock() {
  return Lock(m_Timeout);
}

int16_t CGDISemaphore::Lock(uint32_t waitMs) {
  if (m_hSem == 0) return GDIERROR_EXE_AP_APP_UNR;
  int16_t r = GetPA().os_waitSem(m_hSem, waitMs, GetNameCStr());
  // The count follows the adapter's free units and is lowered only after a unit was really taken;
  // a timeout leaves it as it was.
  if (r == 0) --m_Count;
  return r;
}

int16_t CGDISemaphore::Lock(CCommTask* task, EXE_ERROR* record) {
  int16_t r = Lock();
  return r != 0 && task ? task->SetError(r, record) : r;
}

// The order also keeps the unsigned count from wrapping. With no unit free, a waiter woken by the
// release lowers 1 to 0; were the count raised afterwards, it could lower 0 to 4294967295.
int16_t CGDISemaphore::Unlock() {
  if (m_hSem == 0) return GDIERROR_EXE_AP_APP_UNR;
  // Counted up before the release, which may let another holder free it.
  ++m_Count;
  int16_t r = GetPA().os_releaseSem(m_hSem, GetNameCStr());
  if (r != 0) --m_Count;
  return r;
}

int16_t CGDISemaphore::Unlock(CCommTask* task, EXE_ERROR* record) {
  int16_t r = Unlock();
  return r != 0 && task ? task->SetError(r, record) : r;
}

#else

CGDIMutex::CGDIMutex(uint32_t timeoutMs, const char* name, bool trace)
    : CNamedObject(name ? name : "GDIMutex"), m_Timeout(timeoutMs), m_bTrace(trace) {
  m_hMutex = GetPA().os_createMutex(GetNameCStr());
  if (m_bTrace)
    GetPA().DebugPrintf("GDIMutex <%s>[0x%p:%u] created.", GetNameCStr(), static_cast<void*>(this), m_hMutex);
}

CGDIMutex::CGDIMutex(uint32_t timeoutMs, const char* name, CLocalMutex* local)
    : CNamedObject(name ? name : "GDIMutex"), m_hMutex(0), m_Timeout(timeoutMs), m_bTrace(false), m_pLocal(local) {}

CGDIMutex::~CGDIMutex() {
  if (m_hMutex != 0) {
    GetPA().os_deleteMutex(m_hMutex, GetNameCStr());
    if (m_bTrace)
      GetPA().DebugPrintf("GDIMutex <%s>[0x%p:%u] deleted.", GetNameCStr(), static_cast<void*>(this),
                          m_hMutex);
  }
}

int16_t CGDIMutex::Lock() {
  if (m_pLocal) return m_pLocal->Lock(m_Timeout);
  int16_t r = GetPA().os_waitMutex(m_hMutex, m_Timeout, GetNameCStr());
  if (m_bTrace) TraceLockStep("GDIMutex", GetNameCStr(), this, m_hMutex, "lock", r);
  return r;
}

int16_t CGDIMutex::Unlock() {
  // Nothing of the object is touched after the release: the next holder may
  // end what the mutex guards and free the mutex with it (a job's timer
  // callback ending and deleting its task).
  if (m_pLocal) return m_pLocal->Unlock();
  if (!m_bTrace) return GetPA().os_releaseMutex(m_hMutex, GetNameCStr());
  // The trace line is written after the release and therefore works from copies of name and
  // handle.
  const std::string name = GetName();
  const uint32_t handle = m_hMutex;
  int16_t r = GetPA().os_releaseMutex(handle, name.c_str());
  TraceLockStep("GDIMutex", name.c_str(), this, handle, "unlock", r);
  return r;
}

// ---- CGDISemaphore ----

CGDISemaphore::CGDISemaphore(const char* name)
    : CNamedObject(name ? name : "GDISemaphore"), m_Timeout(30000), m_Count(1), m_bTrace(false) {
  // The number of units must equal the starting value of m_Count, or the traced counts would be
  // off from the start.
  m_hSem = GetPA().os_createSem(1, GetNameCStr());
}

CGDISemaphore::~CGDISemaphore() {
  if (m_hSem != 0) {
    GetPA().os_deleteSem(m_hSem, GetNameCStr());
    if (m_bTrace)
      GetPA().DebugPrintf("GDISemaphore <%s>[0x%p:%u] deleted.", GetNameCStr(), static_cast<void*>(this),
                          m_hSem);
  }
}

int16_t CGDISemaphore::Lock() {
  int16_t r = GetPA().os_waitSem(m_hSem, m_Timeout, GetNameCStr());
  if (r == 0) --m_Count;
  if (m_bTrace) TraceSemaphoreStep("lock", r);
  return r;
}

int16_t CGDISemaphore::Unlock() {
  // As CGDIMutex::Unlock: nothing of the object is touched after the
  // release, so the count goes up before it.
  const uint32_t count = ++m_Count;
  if (!m_bTrace) {
    int16_t r = GetPA().os_releaseSem(m_hSem, GetNameCStr());
    if (r != 0) --m_Count;
    return r;
  }
  const std::string name = GetName();
  const uint32_t handle = m_hSem;
  int16_t r = GetPA().os_releaseSem(handle, name.c_str());
  if (r != 0) --m_Count;
  TraceSemaphoreLine(name.c_str(), this, handle, "unlock", r, r == 0 ? count : count - 1);
  return r;
}

// Reads the object's members, so it suits Lock only; Unlock calls the static TraceSemaphoreLine
// with its copies instead.
void CGDISemaphore::TraceSemaphoreStep(const char* step, int16_t r) {
  TraceSemaphoreLine(GetNameCStr(), this, m_hSem, step, r, m_Count);
}

void CGDISemaphore::TraceSemaphoreLine(const char* name, const void* object, uint32_t handle, const char* step,
                                       int16_t r, uint32_t count) {
  // The largest count, 4294967295, gives 23 characters.
  char text[32];
  std::snprintf(text, sizeof(text), " (SemCount: %u)", count);
  TraceLockStep("GDISemaphore", name, object, handle, step, r, text);
}

#endif  // GDI_GEN43

// ---- CGDIEvent ----

#if GDI_GEN43
namespace gdistd43_internal {
#endif


// The status stays -91 until both adapter objects exist, and Set, Reset and Wait answer any
// non-zero status at once without using a handle.
CGDIEvent::CGDIEvent(bool manualReset, bool initiallySignalled, const char* name, bool trace)
    : CNamedObject(name ? name : "GDIEvent"),
      m_Status(-91),
      m_hSem(0),
      m_bManualReset(manualReset),
      m_bSignalled(initiallySignalled),
      m_hMutex(0),
      m_ResetGeneration(0),
      m_bTrace(trace && !GDI_GEN43) {
  m_hMutex = GetPA().os_createMutex(GetNameCStr());
  if (m_hMutex == 0) return;
  m_hSem = GetPA().os_createSem(1, GetNameCStr());
  if (m_hSem == 0) return;
  // The semaphore starts with its one unit free, which stands for the signal. An event that starts
  // unsignalled takes that unit right away, and if this fails the adapter's code becomes the
  // status.
  m_Status = initiallySignalled ? 0 : GetPA().os_waitSem(m_hSem, 0, GetNameCStr());
  if (m_Status == 0) Trace("created.");
}

// Status 0 makes the event usable without handles. The manual-reset and signalled values set here
// are not consulted, because the local event keeps its own.
CGDIEvent::CGDIEvent(const char* name, CLocalEvent* local)
    : CNamedObject(name ? name : "GDIEvent"),
      m_Status(0),
      m_hSem(0),
      m_bManualReset(true),
      m_bSignalled(false),
      m_hMutex(0),
      m_ResetGeneration(0),
      m_bTrace(false),
      m_pLocal(local) {}

CGDIEvent::~CGDIEvent() {
  Close();
}

// Without a code, what is the whole end of the line, full stop included ("set."); with one it is
// the bare verb, giving "set failed with -40."
void CGDIEvent::Trace(const char* what, int16_t code, bool withCode) {
  if (!m_bTrace) return;
  if (withCode)
    GetPA().DebugPrintf("GDIEvent <%s>[0x%p] %s failed with %hd.", GetNameCStr(), static_cast<void*>(this),
                        what, code);
  else
    GetPA().DebugPrintf("GDIEvent <%s>[0x%p] %s", GetNameCStr(), static_cast<void*>(this), what);
}

int16_t CGDIEvent::Close() {
  // The destructor comes through here after the derived class's local event has ended, so the
  // pointer is tested but not followed.
  if (m_pLocal) {
    m_Status = -91;
    return 0;
  }
  if (m_hMutex != 0) GetPA().os_deleteMutex(m_hMutex, GetNameCStr());
  if (m_hSem != 0) GetPA().os_deleteSem(m_hSem, GetNameCStr());
  // Must be read before the handles are cleared. A second Close, such as the destructor's after an
  // explicit one, then finds both 0 and neither deletes nor traces again.
  bool wasOpen = (m_hMutex != 0 || m_hSem != 0);
  m_hMutex = 0;
  m_hSem = 0;
  m_Status = -91;
  if (wasOpen) Trace("deleted.");
  return 0;
}

int16_t CGDIEvent::Set() {
  if (m_Status != 0) return m_Status;
  if (m_pLocal) return m_pLocal->Set();
  CPA_API4& pa = GetPA();
  int16_t r = pa.os_waitMutex(m_hMutex, PA_WAIT_FOREVER);
  if (r != 0) {
    Trace("set", r, true);
    return r;
  }
  // A second Set must not release a second unit, or one Reset would no longer clear the signal.
  if (!m_bSignalled) {
    r = pa.os_releaseSem(m_hSem, GetNameCStr());
    if (r != 0) {
      pa.os_releaseMutex(m_hMutex, GetNameCStr());
      Trace("set", r, true);
      return r;
    }
    m_bSignalled = true;
  }
  pa.os_releaseMutex(m_hMutex, GetNameCStr());
  Trace("set.");
  return 0;
}

int16_t CGDIEvent::Reset() {
  if (m_Status != 0) return m_Status;
  if (m_pLocal) {
    ++m_ResetGeneration;
    return m_pLocal->Reset();
  }
  CPA_API4& pa = GetPA();
  int16_t r = pa.os_waitMutex(m_hMutex, PA_WAIT_FOREVER);
  if (r != 0) {
    Trace("reset", r, true);
    return r;
  }
  if (m_bSignalled) {
    r = pa.os_waitSem(m_hSem, 0);
    // Here -40 means that a waiter has already taken the unit but not yet the mutex. The signal is
    // gone either way, so the reset goes on.
    if (r != 0 && r != -40) {
      pa.os_releaseMutex(m_hMutex, GetNameCStr());
      Trace("reset", r, true);
      return r;
    }
    m_bSignalled = false;
  }
  // Tells such a waiter of a manual-reset event not to put the unit back: it noted generation 5
  // before waiting, now finds 6 and leaves the event unsignalled.
  ++m_ResetGeneration;
  pa.os_releaseMutex(m_hMutex, GetNameCStr());
  Trace("reset.");
  return 0;
}

int16_t CGDIEvent::Wait(uint32_t timeoutMs) {
  if (m_Status != 0) return m_Status;
  if (m_pLocal) return m_pLocal->Wait(timeoutMs);
  CPA_API4& pa = GetPA();
  bool signalledAtStart = m_bSignalled;
  if (!signalledAtStart && timeoutMs == 0) {
    Trace("wait", -40, true);
    return -40;
  }
  uint8_t generation = 0;
  if (m_bManualReset) {
    // A manual-reset event that is signalled lets callers pass without taking the unit. An
    // auto-reset one has to go on to the semaphore, where a single waiter gets it.
    if (signalledAtStart) {
      Trace("wait finished - signalized.");
      return 0;
    }
    int16_t r = pa.os_waitMutex(m_hMutex, PA_WAIT_FOREVER);
    if (r != 0) {
      Trace("wait", r, true);
      return r;
    }
    generation = m_ResetGeneration;
    pa.os_releaseMutex(m_hMutex, GetNameCStr());
  }
  // The mutex must not be held during this wait, because Set needs it to release the unit.
  int16_t r = pa.os_waitSem(m_hSem, timeoutMs);
  if (r != 0) {
    Trace("wait", r, true);
    return r;
  }
  r = pa.os_waitMutex(m_hMutex, PA_WAIT_FOREVER);
  if (r != 0) {
    Trace("wait", r, true);
    return r;
  }
  if (!m_bManualReset) {
    m_bSignalled = false;
  } else if (generation == m_ResetGeneration) {
    // Returning the unit passes the signal along: with three threads waiting, one Set wakes the
    // first, its release the second, and so on, and the unit stays free at the end.
    pa.os_releaseSem(m_hSem, GetNameCStr());
    m_bSignalled = true;
  }
  if (m_bTrace)
    pa.DebugPrintf("GDIEvent <%s>[0x%p] wait finished - %ssignalized.", GetNameCStr(),
                   static_cast<void*>(this), signalledAtStart ? "" : "not ");
  pa.os_releaseMutex(m_hMutex, GetNameCStr());
  return 0;
}

#if GDI_GEN43
}  // namespace gdistd43_internal
#endif

// The role must not be null, since both generations build a string from it.
std::string GDILockName(const std::string& owner, const char* role) {
#if GDI_GEN43
  (void)owner;
  return role;
#else
  return owner + ":" + role;
#endif
}
