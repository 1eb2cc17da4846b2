// The objects that LP-timer ticks of one callback serve, found by the
// service handle in their timer record. A tick finds its object and marks
// it in use under the table's lock; an object leaves the table only when no
// tick uses it, so a tick never reaches an object that is gone. The timer
// records of the listed objects are read and written under the same lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <map>
#include <new>

#include "GDIMutex.h"
#include "GdiLog.h"
#include "IrList.h"
#include "PlatformAdapter.h"
#include "XmTickFlight.h"

class CServiceTable {
 public:
  CServiceTable() = default;
  CServiceTable(const CServiceTable&) = delete;
  CServiceTable& operator=(const CServiceTable&) = delete;

  std::mutex& Lock() { return m_Lock; }

  // Lists the object with its timer record.
  void Add(void* object, CEventListenerSpec* spec);
  // The object whose timer runs with the service handle, now marked in use;
  // null when none.
  void* Acquire(uint32_t serviceHandle);
  void Release(void* object);
  // Clears the object's timer record, the stop request set, so that no new
  // tick finds it. Gives the timer id that was set; busy tells whether ticks
  // use the object.
  uint32_t Disarm(void* object, bool& busy);
  // Waits until no tick uses the object, calling stillBusy at each period
  // that passes, then takes it out of the table.
  template <class StillBusy>
  void RemoveWhenIdle(void* object, std::chrono::milliseconds period, StillBusy stillBusy) {
    std::unique_lock<std::mutex> guard(m_Lock);
    auto it = m_Entries.find(object);
    while (it != m_Entries.end() && it->second.users != 0) {
      if (!m_Idle.wait_for(guard, period, [it] { return it->second.users == 0; })) stillBusy();
    }
    if (it != m_Entries.end()) m_Entries.erase(it);
  }

 private:
  struct Entry {
    CEventListenerSpec* spec;
    uint32_t users;
  };
  std::mutex m_Lock;
  std::condition_variable m_Idle;
  std::map<void*, Entry> m_Entries;
};

class CGdiLog;

// The table of one kind of timer: never destroyed (a timer thread may still
// look at it while the library unloads), and holding no memory while empty.
enum { XM_TABLE_REPORTS = 1, XM_TABLE_LISTEN = 2 };
template <int Kind>
CServiceTable& LastingServiceTable() {
  alignas(CServiceTable) static unsigned char storage[sizeof(CServiceTable)];
  static CServiceTable* table = new (storage) CServiceTable;
  return *table;
}


// The timer callbacks of the driver count themselves while they run in the
// driver without being counted as users of an object: before they found
// it, after they gave it back, and when they found none. Whoever destroys
// an object waits for that count too, so that no callback is left in the
// driver's code when the library unloads after the last object went.
void EnterStrayTick();
void LeaveStrayTick();
void WaitForStrayTicks();

// The log of the LP-timer callbacks ("DD_TD_Morvik_CALLBACK", threshold 1),
// made with its first use and never destroyed before unload.
CGdiLog& XmCallbackLog();
#define XM_TIMER_LOG(level, ...) \
  CGdiLog::logMessage(&XmCallbackLog(), XM_LAYER_TIMER, (level), __FILE__, __LINE__, __VA_ARGS__)

// Up to ten starts of the record's LP timer with its service handle (1 when
// 0), the handle counted up and 100 ms waited after each refusal, each
// refusal logged under label; 0 with the timer id and span stored, or
// GDIERROR_EXE_RE_PROC_UNA (-32738) after the tenth.
int16_t StartServiceTimer(CServiceTable& table, CEventListenerSpec& spec, PA_COMPLETE_FN callback, uint32_t span,
                          uint32_t count, CGdiLog* log, const char* label);
// Kills the record's timer (when one is set) before the stop request is set,
// and clears the record: a one-shot timer whose server has ended has run
// out, so the kill must come first. 0, or the kill's failure (logged).
int16_t StopServiceTimer(CServiceTable& table, CEventListenerSpec& spec, CGdiLog* log, const char* label);

// The body of a timer callback: the object of the service handle, found in
// the table, is served under its destroy mutex (serve's failure logged with
// serveName) and given back; a handle that names none is logged.
template <class Object, class MutexOf, class Serve>
int32_t ServeTick(CServiceTable& table, uint32_t serviceHandle, const char* label, const char* serveName,
                  MutexOf mutexOf, Serve serve) {
  // Counted until the tick is back in the adapter but for its return: the
  // library waits for it as it is unloaded.
  CXmTickFlight flight;
  EnterStrayTick();
  XM_TIMER_LOG(XM_LOG_TRACE, "-->> %s", label);
  auto* object = static_cast<Object*>(table.Acquire(serviceHandle));
  if (object == nullptr) {
    XM_TIMER_LOG(XM_LOG_ERROR, "     %s : Didn't find module for calling back with service handle %d : ignore", label,
                 static_cast<int>(serviceHandle));
    XM_TIMER_LOG(XM_LOG_TRACE, "<<-- %s (%d)", label, 0);
    LeaveStrayTick();
    return 0;
  }
  LeaveStrayTick();
  CGDIMutex& mutex = mutexOf(object);
  if (int16_t r = mutex.Lock(); r != 0) {
    XM_TIMER_LOG(XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : abort with no error", label, mutex.GetNameCStr(),
                 r);
  } else {
    if (int16_t result = serve(object); result != 0) {
      // -40 is the adapter's time-out.
      XM_TIMER_LOG(result == -40 ? XM_LOG_WARN : XM_LOG_ERROR, "     %s : %s failed (%d) : ignore and continue", label,
                   serveName, result);
    }
    mutex.Unlock();
  }
  XM_TIMER_LOG(XM_LOG_TRACE, "<<-- %s (%d)", label, 0);
  EnterStrayTick();
  table.Release(object);
  LeaveStrayTick();
  return 0;
}
