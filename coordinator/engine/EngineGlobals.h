// The coordinator's process-wide state, built when the library loads and
// destroyed when it unloads (LoadTimeGlobals.cpp holds them all, in the
// order they are built).
#pragma once

#include <cstdint>
#include <new>

#include "EngineTypes.h"
#include "Log/MonitorLog.h"
#include "OSLib/Thread.h"
#include "SharedMap.h"
#include "Trace/TraceClient.h"

// A completion step that an engine object queues for its next asynchronous
// job: the handler whose Complete runs when the job completes, the kind of
// call the step belongs to and the object that made the call. It travels by
// value, into the job entry too, so nothing has to be freed for it.
struct TLocalComplete {
  GDIINSTANCE* handler = nullptr;
  int16_t callKind = 0;
  GDIINSTANCE* caller = nullptr;
};

// One asynchronous driver job as its completion sees it.
struct TAsyncCom {
  GDIINSTANCE* target = nullptr;  // the engine object the call was made for
  int16_t callCode = 0;           // which entry point was called
  uint32_t jobNumber = 0;
  TLocalComplete local;
  // The completion took its target from its owner (the completion of the
  // target's deletion): it deletes the target at its end.
  bool targetTaken = false;
};

using CJobTable = SharedMap<uint32_t, TAsyncCom>;
using CComObjectMap = SharedMap<uint32_t, GDICOMOBJECT*>;  // by global object id
using CDriverRegistry = SharedMap<GDIDRIVER*, GDIDRIVER*>;

// An object built in place at load and destroyed at unload, unless a thread
// that the thread registry had to let go is still running then: such a
// thread may still use it, so it stays as it is.
template <class T>
class CKeptAtUnload {
 public:
  template <class... Args>
  explicit CKeptAtUnload(Args&&... args) {
    new (m_storage) T(static_cast<Args&&>(args)...);
  }
  ~CKeptAtUnload() {
    if (CThread::ThreadsLeftRunning() == 0) {
      Get().~T();
    }
  }
  CKeptAtUnload(const CKeptAtUnload&) = delete;
  CKeptAtUnload& operator=(const CKeptAtUnload&) = delete;

  T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

 private:
  alignas(T) unsigned char m_storage[sizeof(T)];
};

// The coordinator log, closed until GDICOStartMonitor.
extern CMonitorLog g_MonitorLog;

// The engine's lookup structures.
CJobTable& JobTable();
CComObjectMap& AcceptHandleCache();
CDriverRegistry& DriverRegistry();
CComObjectMap& ComObjectMap();

// Trace modules whose version lines are written at load.
extern TraceModuleRecord g_TraceModuleTOLV22OBJ_I;
extern TraceModuleRecord g_TraceModuleGDIORDERTHREAD;

// True from the construction of the two protocol channels to their
// destruction; the thread registration at load and unload runs outside it.
bool EngineProtocolsBuilt();
