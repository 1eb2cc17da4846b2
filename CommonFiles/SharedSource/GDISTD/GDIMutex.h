// Named mutexes, semaphores and events on the platform adapter's mutexes
// and semaphores. Every adapter mutex lets its holder take it again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "LocalSync.h"
#include "NamedObject.h"

#if GDI_GEN43
class CCommTask;
struct EXE_ERROR;

// A lock of the 4.3 generation: no lock lines, and a mutex or semaphore that
// the adapter did not create answers -32748 (GDIERROR_EXE_AP_APP_UNR) without
// waiting. The variants with a call context record a failure on it.
class CGDIMutex : public CNamedObject {
 public:
  // A null name gives "GDIMutex"; a wait of -1 has no limit. The third
  // argument, a trace request of the current generation's callers, is
  // ignored.
  explicit CGDIMutex(uint32_t waitMs = 0xFFFFFFFFu, const char* name = nullptr, bool trace = false);
  ~CGDIMutex() override;

  int16_t Lock();
  int16_t Lock(uint32_t waitMs);
  int16_t Lock(CCommTask* task, EXE_ERROR* record);
  int16_t Lock(uint32_t waitMs, CCommTask* task, EXE_ERROR* record);
  int16_t Unlock();
  int16_t Unlock(CCommTask* task, EXE_ERROR* record);
  uint32_t GetHandle() const { return m_hMutex; }
  uint32_t GetTimeout() const { return m_Timeout; }
  int32_t GetLockCount() const { return m_nLocks; }

 protected:
  // An in-process mutex (CGDILocalMutex): no adapter object, handle 0.
  CGDIMutex(uint32_t waitMs, const char* name, CLocalMutex* local);

 private:
  uint32_t m_hMutex;
  uint32_t m_Timeout;
  std::atomic<int32_t> m_nLocks{0};
  CLocalMutex* m_pLocal = nullptr;
};
#else
class CGDIMutex : public CNamedObject {
 public:
  CGDIMutex(uint32_t timeoutMs, const char* name = nullptr, bool trace = false);
  ~CGDIMutex() override;

  int16_t Lock();
  int16_t Unlock();
  uint32_t GetHandle() const { return m_hMutex; }
  uint32_t GetTimeout() const { return m_Timeout; }

 protected:
  // An in-process mutex (CGDILocalMutex): no adapter object, handle 0, no
  // lock lines.
  CGDIMutex(uint32_t timeoutMs, const char* name, CLocalMutex* local);

 private:
  uint32_t m_hMutex;
  uint32_t m_Timeout;
  bool m_bTrace;
  CLocalMutex* m_pLocal = nullptr;
};
#endif  // GDI_GEN43

// A mutex that only the driver's own threads take (a call context's): it
// answers as an adapter mutex does, but lives in the process alone, so
// making one costs no adapter object.
class CGDILocalMutex : public CGDIMutex {
 public:
  explicit CGDILocalMutex(uint32_t timeoutMs, const char* name = nullptr) : CGDIMutex(timeoutMs, name, &m_Local) {}
  // Threads blocked taking it.
  uint32_t GetWaiters() { return m_Local.GetWaiters(); }

 private:
  CLocalMutex m_Local;
};

// Holds a mutex for the life of a block.
class CGDIMutexLock {
 public:
  explicit CGDIMutexLock(CGDIMutex& mutex) : m_pMutex(&mutex) {
    m_Result = m_pMutex->Lock();
    m_bTaken = (m_Result == 0);
  }
  ~CGDIMutexLock() {
    if (m_bTaken) m_pMutex->Unlock();
  }
  CGDIMutexLock(const CGDIMutexLock&) = delete;
  CGDIMutexLock& operator=(const CGDIMutexLock&) = delete;

  bool IsTaken() const { return m_bTaken; }
  int16_t GetResult() const { return m_Result; }

 private:
  bool m_bTaken;
  int16_t m_Result;
  CGDIMutex* m_pMutex;
};

// Releases a held mutex for the life of a block and takes it again at its
// end; both results go to the caller's variable.
class CGDIMutexUnlock {
 public:
  CGDIMutexUnlock(CGDIMutex& mutex, int16_t& result) : m_pResult(&result), m_pMutex(&mutex) {
    *m_pResult = m_pMutex->Unlock();
    m_bReleased = (*m_pResult == 0);
  }
  ~CGDIMutexUnlock() {
    if (m_bReleased) *m_pResult = m_pMutex->Lock();
  }
  CGDIMutexUnlock(const CGDIMutexUnlock&) = delete;
  CGDIMutexUnlock& operator=(const CGDIMutexUnlock&) = delete;

  bool IsReleased() const { return m_bReleased; }

 private:
  bool m_bReleased;
  int16_t* m_pResult;
  CGDIMutex* m_pMutex;
};

#if GDI_GEN43
class CGDISemaphore : public CNamedObject {
 public:
  // A null name gives "GDISemaphore"; a wait of -1 has no limit.
  CGDISemaphore(uint32_t initialCount, uint32_t waitMs, const char* name);
  // The skeleton's own semaphores: one unit, 30000 ms.
  explicit CGDISemaphore(const char* name = nullptr) : CGDISemaphore(1, 30000, name) {}
  ~CGDISemaphore() override;

  int16_t Lock();
  int16_t Lock(uint32_t waitMs);
  int16_t Lock(CCommTask* task, EXE_ERROR* record);
  int16_t Unlock();
  int16_t Unlock(CCommTask* task, EXE_ERROR* record);
  uint32_t GetHandle() const { return m_hSem; }
  uint32_t GetCount() const { return m_Count; }

 private:
  uint32_t m_hSem;
  uint32_t m_Timeout;
  std::atomic<uint32_t> m_Count;
};
#else
class CGDISemaphore : public CNamedObject {
 public:
  explicit CGDISemaphore(const char* name = nullptr);
  ~CGDISemaphore() override;

  int16_t Lock();
  int16_t Unlock();
  uint32_t GetHandle() const { return m_hSem; }
  uint32_t GetCount() const { return m_Count; }
  void SetTrace(bool trace) { m_bTrace = trace; }

 private:
  void TraceSemaphoreStep(const char* step, int16_t r);
  static void TraceSemaphoreLine(const char* name, const void* object, uint32_t handle, const char* step,
                                 int16_t r, uint32_t count);

  uint32_t m_hSem;
  uint32_t m_Timeout;
  std::atomic<uint32_t> m_Count;
  bool m_bTrace;
};
#endif  // GDI_GEN43

#if GDI_GEN43
// The 4.3 generation offers drivers no event: the call contexts' wait for a
// running callback uses this one, which writes no lines.
namespace gdistd43_internal {
#endif
// Manual- or auto-reset event: the semaphore holds the signal, the mutex
// guards the signalled flag and the reset generation.
class CGDIEvent : public CNamedObject {
 public:
  CGDIEvent(bool manualReset, bool initiallySignalled, const char* name = nullptr, bool trace = false);
  ~CGDIEvent() override;

  bool IsValid() const { return m_Status == 0; }
  int16_t GetStatus() const { return m_Status; }
  int16_t Set();
  int16_t Reset();
  int16_t Wait(uint32_t timeoutMs);
  int16_t Close();
  bool IsSignalled() const { return m_pLocal ? m_pLocal->IsSignalled() : m_bSignalled.load(); }
  uint8_t GetResetGeneration() const { return m_ResetGeneration; }

 protected:
  // An in-process event (CGDILocalEvent): no adapter objects, no lines.
  CGDIEvent(const char* name, CLocalEvent* local);

 private:
  void Trace(const char* what, int16_t code = 0, bool withCode = false);

  int16_t m_Status;
  uint32_t m_hSem;
  bool m_bManualReset;
  std::atomic<bool> m_bSignalled;
  uint32_t m_hMutex;
  std::atomic<uint8_t> m_ResetGeneration;
  bool m_bTrace;
  CLocalEvent* m_pLocal = nullptr;
};

// An event that only the driver's own threads wait on (a call context's
// finished event), in the process alone, as CGDILocalMutex.
class CGDILocalEvent : public CGDIEvent {
 public:
  CGDILocalEvent(bool manualReset, bool initiallySignalled, const char* name = nullptr)
      : CGDIEvent(name, &m_Local), m_Local(manualReset, initiallySignalled) {}

 private:
  CLocalEvent m_Local;
};
#if GDI_GEN43
}  // namespace gdistd43_internal
using GDITaskEvent = gdistd43_internal::CGDIEvent;
using GDILocalTaskEvent = gdistd43_internal::CGDILocalEvent;
#else
using GDITaskEvent = CGDIEvent;
using GDILocalTaskEvent = CGDILocalEvent;
#endif

// The name of a lock that belongs to a named object: the owner's name, a
// colon and the role ("<connection>:AccessConnection"); the 4.3 generation
// uses the bare role.
std::string GDILockName(const std::string& owner, const char* role);
