// The queue of attributes with a value to report: first in, first out,
// drained either by a server on an LP timer of the platform adapter (the
// virtual device's own queue) or on the caller's thread (a short-lived
// queue of an operation that must report before it completes).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GDIMutex.h"
#include "GDITypes.h"
#include "XmDriverPort.h"

class CVD5000_xm;
class CXmReportHooks;
class CCommTask;
class CGdiLog;

#pragma pack(push, 1)
// The record of a timer that serves a virtual device: the adapter's timer
// id, the service handle by which the callback finds what it serves, the
// period and the stop request.
struct CEventListenerSpec {
  uint32_t TimerId;
  uint32_t ServHandle;
  uint32_t TimeSpan;
  uint8_t bStopRequest;
};
#pragma pack(pop)
static_assert(sizeof(CEventListenerSpec) == 13);

class CIrList {
 public:
  explicit CIrList(CVD5000_xm* owner);
  // Waits until no timer tick works on the queue any more, then destroys
  // it.
  ~CIrList();
  CIrList(const CIrList&) = delete;
  CIrList& operator=(const CIrList&) = delete;

  // Appends the attribute and wakes the server.
  int16_t push(CCommTask* task, EXE_ERROR* record, CXmReportHooks* attribute);
  // Empties every entry of the attribute (the entries stay in place), and
  // waits while another thread reports it from this queue, so that the
  // attribute may go once this returns.
  int16_t remove(CXmReportHooks* attribute);
  // Drains the queue on the calling thread: with wait false until it is
  // empty, with wait true until the stop request.
  int16_t startSync(CCommTask* task, EXE_ERROR* record, bool wait);
  // Clears the stop request and starts the server's timer unless it runs.
  int16_t startAsync(CCommTask* task, EXE_ERROR* record);
  int16_t startIrTimer(CCommTask* task, EXE_ERROR* record, uint32_t timeSpan);
  int16_t stopIrTimer(CCommTask* task, EXE_ERROR* record);
  // Stops the server and drops every entry.
  int16_t clearAndKill(CCommTask* task, EXE_ERROR* record);
  // The server loop of a timer tick: until the timer's stop request.
  int16_t irRequest();
  // The LP-timer callback: serves the queue whose timer carries the
  // service handle.
  static int32_t _PACB_IrRequest(uint32_t serviceHandle, uint32_t* completionInfo);

  // Held by writers that change several attributes at once, so that the
  // server reports all of the change or none of it yet.
  CGDIMutex& getQueueMutex() { return m_QueueMutex; }
  // Takes that mutex for such a writer (label: the writer's trace label);
  // a failure is logged as the writer's and answered, not recorded.
  int16_t lockForPause(const char* label);
  // For inspection: the entries (empty ones included), the timer record.
  size_t getEntryCount();
  CEventListenerSpec getTimerRecord() const;

 private:
  CXmLabel Label(const char* method) const;
  CGdiLog* Log() const;
  int16_t Exit(const CXmLabel& label, int16_t code, CCommTask* task);
  int16_t Record(int16_t code, CCommTask* task, EXE_ERROR* record);
  bool timerStopRequested() const;

  CVD5000_xm* m_pOwner;
  std::deque<CXmReportHooks*> m_Queue;
  CGDIMutex m_QueueMutex;
  CGDISemaphore m_EntrySemaphore;
  bool m_bStopRequest = false;
  // Written and read under the lock of the table of queues, which the
  // timer callback searches.
  CEventListenerSpec m_TimerSpec{};
  CGDIMutex m_DestroyMutex;
  // The attributes that drains report right now, outside the queue mutex,
  // each with the thread that reports it.
  std::mutex m_ServingLock;
  std::condition_variable m_ServingDone;
  std::vector<std::pair<CXmReportHooks*, std::thread::id>> m_Serving;
};
