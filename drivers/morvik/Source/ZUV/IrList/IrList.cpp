/*
 * Queues report hooks and hands them, one at a time, to their sendNextInfReport, either on the
 * caller's thread or on a timer thread. An entry goes from push through m_Queue to startSync,
 * which a tick reaches through _PACB_IrRequest and irRequest. m_QueueMutex guards the queue and
 * m_bStopRequest, the table's lock guards the timer record, and m_ServingLock guards the list of
 * reports under way. The entry semaphore is only a wake-up signal: its count may exceed the number
 * of entries, so the queue itself decides whether there is work. remove must have returned before
 * a queued hook may go away.
 */
#include "IrList.h"

#include <cinttypes>
#include <chrono>

#include "BaseExt.h"
#include "CTCtrl.h"
#include "GdiLog.h"
#include "ServiceTable.h"
#include "VD5000_xm.h"

namespace {

// Every live queue, found by its ticks by service handle. Never destroyed:
// a timer thread may still look at it while the library unloads.
CServiceTable& Table() {
  return LastingServiceTable<XM_TABLE_REPORTS>();
}

// Pause of irRequest after a failed startSync, so that a lasting failure does not turn its loop
// into a busy one.
constexpr uint32_t kServerPauseMs = 1000;
// Used three times in the destructor: as the interval for the idle wait, as the time limit for the
// destroy mutex, and as the delay when that mutex is not had.
constexpr uint32_t kDestroyWaitMs = 10000;

}  // namespace

CIrList::CIrList(CVD5000_xm* owner)
    : m_pOwner(owner),
      m_QueueMutex(10000, "IR-Queue-Mutex"),
      m_EntrySemaphore(1, 0xFFFFFFFFu, "IR-Queue-Entry-Semaphore"),
      m_DestroyMutex(10000, "IrList-Destroy-Mutex") {
  // A new queue starts unsignalled.
  m_EntrySemaphore.Lock();
  // Registered last, when the semaphore is ready, because a tick can find the queue from here on.
  // The table keeps working with m_TimerSpec, so the record is read and changed under the table's
  // lock.
  Table().Add(this, &m_TimerSpec);
}

// Shuts down in a fixed order: disarm the record, kill the timer, wake a busy server, wait for the
// ticks, then pass through the destroy mutex. The members must outlive a server that still uses
// them, which is why the waits come before the end of the body.
CIrList::~CIrList() {
  const CXmLabel label = Label("destructor");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  // No tick finds the queue any more once its timer record is cleared;
  // those that found it already are counted.
  bool busy = false;
  const uint32_t timer = Table().Disarm(this, busy);
  if (timer != 0) GetPA().os_killLPTimer(timer);
  if (busy) {
    // A server that still waits for entries is told to end.
    if (m_QueueMutex.Lock() == 0) {
      // Ends startSync's waiting loop. The signal below is needed as well, since a server asleep
      // on the semaphore would not look at the flag.
      m_bStopRequest = true;
      m_QueueMutex.Unlock();
    }
    m_EntrySemaphore.Unlock();
  }
  Table().RemoveWhenIdle(this, std::chrono::milliseconds(kDestroyWaitMs), [&] {
    XM_LOG(Log(), XM_LOG_WARN, "     %s : report server still at work : wait another %ums", label.c_str(),
           kDestroyWaitMs);
  });
  WaitForStrayTicks();
  // The same mutex is handed to ServeTick for the tick's work. It is taken only to wait for its
  // holder and given back at once; when it is not had in 10000 ms, a further 10000 ms pass before
  // destruction goes on.
  const int16_t r = m_DestroyMutex.Lock(kDestroyWaitMs);
  if (r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : wait %dms and destroy VD", label.c_str(),
           m_DestroyMutex.GetNameCStr(), r, static_cast<int>(kDestroyWaitMs));
    GetPA().os_delay(kDestroyWaitMs);
  } else {
    m_DestroyMutex.Unlock();
  }
  XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
}

CXmLabel CIrList::Label(const char* method) const {
  return CXmLabel(this, "CIrList", method);
}

// Null without an owner. XM_LOG tests for that, so the methods can log without asking first.
CGdiLog* CIrList::Log() const {
  return m_pOwner != nullptr ? &m_pOwner->getLogger(0) : nullptr;
}

// Writes the closing trace line and hands the code back unchanged, so that a method can leave with
// a single return. The task may be null; its error text is fetched only when the trace line passes
// the threshold.
int16_t CIrList::Exit(const CXmLabel& label, int16_t code, CCommTask* task) {
  if (code == 0) {
    XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  } else {
    XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (%d : %s)", label.c_str(), code,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  return code;
}

// With an owner the answer is what its SetError returns, without one the code itself.
int16_t CIrList::Record(int16_t code, CCommTask* task, EXE_ERROR* record) {
  return m_pOwner != nullptr ? m_pOwner->SetError(code, task, record) : code;
}

// This flag ends the loop of irRequest, whereas m_bStopRequest ends a waiting startSync. A server
// leaves for good only when both levels let it go.
bool CIrList::timerStopRequested() const {
  std::lock_guard<std::mutex> guard(Table().Lock());
  return m_TimerSpec.bStopRequest != 0;
}

// Answers a copy, so that the caller reads fields that belong together without holding the table's
// lock.
CEventListenerSpec CIrList::getTimerRecord() const {
  std::lock_guard<std::mutex> guard(Table().Lock());
  return m_TimerSpec;
}

// Entries that remove has set to null still count until a server pops them.
size_t CIrList::getEntryCount() {
  CGDIMutexLock lock(m_QueueMutex);
  return m_Queue.size();
}

// On 0 the queue mutex is still held and the caller has to release it. Until then push blocks and
// no server takes a further entry, but a report already under way goes on, as it runs without this
// mutex.
int16_t CIrList::lockForPause(const char* label) {
  const int16_t r = m_QueueMutex.Lock();
  if (r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::LockMutex for pause failed (%d) : abort with no error", label,
           m_QueueMutex.GetNameCStr(), r);
  }
  return r;
}

// Stores the pointer, not a copy, so the hook must stay alive until it is served or removed.
// Duplicates are not looked for: a hook pushed twice is served twice. A null hook is logged and
// answered with 0.
int16_t CIrList::push(CCommTask* task, EXE_ERROR* record, CXmReportHooks* attribute) {
  const CXmLabel label = Label("push");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  if (attribute == nullptr) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : null object for Communication Object : ignore and abort", label.c_str());
    return Exit(label, 0, task);
  }
  // The report may reach the application at once: what led to it is in the
  // log before.
  CGdiLog::FlushBatch();
  if (int16_t r = m_QueueMutex.Lock(); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : abort", label.c_str(),
           m_QueueMutex.GetNameCStr(), r);
    return Exit(label, Record(r, task, record), task);
  }
  m_Queue.push_back(attribute);
  // The server is woken once the queue is free: woken before, it would wait
  // for the mutex at once, one more hand-over per entry.
  m_QueueMutex.Unlock();
  // A failed signal goes into the task and the log but the answer stays 0, because the entry is
  // already queued and a later signal leads a server to it.
  if (int16_t r = m_EntrySemaphore.Unlock(); r != 0) {
    if (task != nullptr) task->SetError(r, nullptr);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::UnLockSemaphore failed (%d) : ignore", label.c_str(),
           m_EntrySemaphore.GetNameCStr(), r);
  }
  return Exit(label, 0, task);
}

// Takes the hook out of the queue and waits until no other thread is serving it. After 0 for a
// non-null hook, no other thread is still inside a report taken from this queue for it. A non-zero
// answer means that the queue was not touched.
int16_t CIrList::remove(CXmReportHooks* attribute) {
  CCommTask task(Placeholder_Call);
  const CXmLabel label = Label("remove");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  if (attribute == nullptr) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : null object for Communication Object : ignore and abort", label.c_str());
    return Exit(label, 0, &task);
  }
  if (int16_t r = m_QueueMutex.Lock(); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : abort", label.c_str(),
           m_QueueMutex.GetNameCStr(), r);
    return Exit(label, r, &task);
  }
  for (CXmReportHooks*& entry : m_Queue) {
    if (entry == attribute) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : hx%08" PRIxPTR " set to 0 in IR-List", label.c_str(),
             reinterpret_cast<uintptr_t>(&attribute->reportObject()));
      // Set to null rather than erased, in every place where the hook is queued; startSync pops
      // such an entry and skips it.
      entry = nullptr;
    }
  }
  if (int16_t r = m_EntrySemaphore.Unlock(); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::UnLockSemaphore failed (%d) : ignore", label.c_str(),
           m_EntrySemaphore.GetNameCStr(), r);
  }
  m_QueueMutex.Unlock();
  {
    // Waits without the queue mutex, so that servers and push can go on. The calling thread's own
    // records are left out: a remove made from inside the report would otherwise wait for itself.
    std::unique_lock<std::mutex> guard(m_ServingLock);
    m_ServingDone.wait(guard, [&] {
      for (const auto& [serving, thread] : m_Serving) {
        if (serving == attribute && thread != std::this_thread::get_id()) return false;
      }
      return true;
    });
  }
  return Exit(label, 0, &task);
}

// Serves entries in the order of their arrival. Without wait it returns 0 once the queue is empty
// and ignores m_bStopRequest; with wait it sleeps on an empty queue and leaves only on a stop
// request or a failed lock.
int16_t CIrList::startSync(CCommTask* task, EXE_ERROR* record, bool wait) {
  const CXmLabel label = Label("startSync");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  // The lines of each report are written together: before the report goes
  // to the application and before the server waits for the next one.
  CGdiLog::Batch batch(Log());
  for (;;) {
    if (!wait) {
      if (int16_t r = m_QueueMutex.Lock(); r != 0) {
        XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : abort", label.c_str(),
               m_QueueMutex.GetNameCStr(), r);
        return Exit(label, Record(r, task, record), task);
      }
      const bool empty = m_Queue.empty();
      if (empty) {
        XM_LOG(Log(), XM_LOG_INFO, "     %s : IR-queue is empty : abort synchron call with no error", label.c_str());
      }
      m_QueueMutex.Unlock();
      if (empty) return Exit(label, 0, task);
    }
    // The lines of the last report are written before the server waits;
    // while entries wait for it, they go out with the next report's, which
    // are written before that report leaves (CXmLogCallOut).
    int16_t taken = m_EntrySemaphore.Lock(0);
    if (taken != 0) {
      CGdiLog::FlushBatch();
      taken = m_EntrySemaphore.Lock();
    }
    if (int16_t r = taken; r != 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::LockSemaphore failed (%d) : abort", label.c_str(),
             m_EntrySemaphore.GetNameCStr(), r);
      return Exit(label, Record(r, task, record), task);
    }
    // The signal just taken is given back on failure, so that the entry it stood for can still
    // wake a server. The answer is 0, so irRequest tries again without its pause.
    if (int16_t r = m_QueueMutex.Lock(); r != 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : unlock semaphore and abort", label.c_str(),
             m_QueueMutex.GetNameCStr(), r);
      m_EntrySemaphore.Unlock();
      return Exit(label, 0, task);
    }
    // The signal is given back so that a further server waiting on the semaphore wakes too and
    // sees the stop.
    if (wait && m_bStopRequest) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : stop request detected : unlock semaphore and abort with no error",
             label.c_str());
      m_EntrySemaphore.Unlock();
      m_QueueMutex.Unlock();
      return Exit(label, 0, task);
    }
    // A spare signal is normal. Two pushes make the count 2; the server takes one (1), pops the
    // first entry and signals for the second (2), takes one (1) and pops it, then takes the last
    // (0) and finds the queue empty.
    if (m_Queue.empty()) {
      XM_LOG(Log(), XM_LOG_INFO, "     %s : queue is empty : continue with next loop", label.c_str());
      m_QueueMutex.Unlock();
      continue;
    }
    CXmReportHooks* attribute = m_Queue.front();
    m_Queue.pop_front();
    // Entered while the queue mutex is still held, so that remove finds the hook either in the
    // queue or in m_Serving. Released in between, the mutex would let remove return just before
    // the report starts. The lock order is m_QueueMutex, then m_ServingLock.
    if (attribute != nullptr) {
      std::lock_guard<std::mutex> guard(m_ServingLock);
      m_Serving.emplace_back(attribute, std::this_thread::get_id());
    }
    if (attribute != nullptr) {
      XM_LOG(Log(), XM_LOG_INFO, "     %s : new IR-request detected (0x%08" PRIxPTR " - %s)", label.c_str(),
             reinterpret_cast<uintptr_t>(&attribute->reportObject()), attribute->reportObject().GetNameCStr());
    }
    // Signals for what is left, so that another server can start on it meanwhile and an entry
    // whose own signal failed in push is still reached.
    if (!m_Queue.empty()) {
      if (int16_t r = m_EntrySemaphore.Unlock(); r != 0) {
        XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::UnLockSemaphore failed (%d : %s) : ignore and continue",
               label.c_str(), m_EntrySemaphore.GetNameCStr(), r, task != nullptr ? task->GetErrorText().c_str() : "");
      }
    }
    m_QueueMutex.Unlock();
    // Called without the queue mutex, so the report itself may push or remove. A failed report is
    // not queued again.
    if (attribute != nullptr) {
      if (int16_t r = attribute->sendNextInfReport(task, record); r != 0) {
        XM_LOG(Log(), XM_LOG_ERROR,
               "     %s : CCommObject::sendNextInfReport() failed (%d) : delete entry and continue", label.c_str(),
               r);
      }
      std::lock_guard<std::mutex> guard(m_ServingLock);
      // From here the hook is only compared, not used: a remove from within the report does not
      // wait for this thread, so the hook may be gone. One record is erased per report, since a
      // nested startSync on this thread can have entered an equal pair.
      const auto self = std::make_pair(attribute, std::this_thread::get_id());
      for (auto it = m_Serving.begin(); it != m_Serving.end(); ++it) {
        if (*it == self) {
          m_Serving.erase(it);
          break;
        }
      }
      m_ServingDone.notify_all();
    }
  }
}

// Starts the timer whose tick becomes the server, and answers 0 without a new one when a timer is
// already set.
int16_t CIrList::startAsync(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("startAsync");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  if (int16_t r = m_QueueMutex.Lock(); r == 0) {
    // Cleared before the timer starts: a flag left by clearAndKill would end the new server's
    // startSync at its first entry.
    m_bStopRequest = false;
    m_QueueMutex.Unlock();
  }
  if (getTimerRecord().TimerId != 0) return Exit(label, 0, task);
  const int16_t r = startIrTimer(task, record, 1);
  // With an owner, its IsError decides what counts as a failure; a non-zero code that it lets pass
  // is answered with 0.
  if (m_pOwner != nullptr ? m_pOwner->IsError(r) : r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : startIrTimer failed (%d) : abort", label.c_str(), r);
    return Exit(label, Record(r, task, record), task);
  }
  return Exit(label, 0, task);
}

// Asked again with the same time span it keeps the timer and answers 0. With another span, say 5
// while one of 1 runs, the old timer is stopped first, and a failure to stop it does not prevent
// the new start.
int16_t CIrList::startIrTimer(CCommTask* task, EXE_ERROR* record, uint32_t timeSpan) {
  const CXmLabel label = Label("startIrTimer");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  bool other = false;
  {
    std::lock_guard<std::mutex> guard(Table().Lock());
    if (m_TimerSpec.TimerId != 0) {
      if (m_TimerSpec.TimeSpan == timeSpan) {
        XM_LOG(Log(), XM_LOG_INFO,
               "     %s : timer already activated (TimerId=%d) , (ServHandle=%d), (TimeSpan=%d) ", label.c_str(),
               static_cast<int>(m_TimerSpec.TimerId), static_cast<int>(m_TimerSpec.ServHandle),
               static_cast<int>(m_TimerSpec.TimeSpan));
        return Exit(label, 0, task);
      }
      other = true;
    }
  }
  // Done outside the block above because stopIrTimer works on the same table, whose std::mutex a
  // thread must not lock twice.
  if (other) {
    if (int16_t r = stopIrTimer(task, record); r != 0) {
      XM_LOG(Log(), XM_LOG_ERROR,
             "     %s : stopIrTimer failed (%d) : ignore and continue with creation of new timer", label.c_str(), r);
    }
  }
  {
    // irRequest tests this flag before its first startSync, so it has to be 0 before the timer can
    // tick.
    std::lock_guard<std::mutex> guard(Table().Lock());
    m_TimerSpec.bStopRequest = 0;
  }
  const int16_t r = StartServiceTimer(Table(), m_TimerSpec, &CIrList::_PACB_IrRequest, timeSpan, 1, Log(),
                                      label.c_str());
  return Exit(label, r != 0 ? Record(r, task, record) : int16_t(0), task);
}

// Neither sets m_bStopRequest nor signals the semaphore, so a server asleep on an empty queue is
// not woken here; clearAndKill does both.
int16_t CIrList::stopIrTimer(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("stopIrTimer");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  const int16_t r = StopServiceTimer(Table(), m_TimerSpec, Log(), label.c_str());
  return Exit(label, r != 0 ? Record(r, task, record) : int16_t(0), task);
}

// Holds the queue mutex from the stop request to the wake-up, so no push comes in between and a
// woken server sees the finished state. The dropped hooks are not deleted, and a report under way
// is not waited for.
int16_t CIrList::clearAndKill(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("clearAndKill");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  if (int16_t r = m_QueueMutex.Lock(); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : abort", label.c_str(),
           m_QueueMutex.GetNameCStr(), r);
    return Exit(label, Record(r, task, record), task);
  }
  m_bStopRequest = true;
  if (!m_Queue.empty()) {
    XM_LOG(Log(), XM_LOG_INFO, "     %s : remove %d elements from list", label.c_str(),
           static_cast<int>(m_Queue.size()));
    m_Queue.clear();
  }
  int16_t result = stopIrTimer(task, record);
  const bool failed = m_pOwner != nullptr ? m_pOwner->IsError(result) : result != 0;
  if (failed) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : stopIrTimer failed (%d) : abort", label.c_str(), result);
    Record(result, task, record);
  } else {
    result = 0;
  }
  // The server is woken also when the kill failed: it sees the stop
  // request and ends, so that nothing waits for it in vain.
  if (int16_t r = m_EntrySemaphore.Unlock(); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s::UnLockSemaphore failed (%d : %s) : ignore and continue",
           label.c_str(), m_EntrySemaphore.GetNameCStr(), r, task != nullptr ? task->GetErrorText().c_str() : "");
  }
  m_QueueMutex.Unlock();
  return Exit(label, result, task);
}

// Runs on the timer's thread with a task of its own, as there is no caller to report to. startSync
// comes back with 0 on a stop request, and the loop then asks the timer record whether to leave.
int16_t CIrList::irRequest() {
  CCommTask task(Placeholder_Call);
  const CXmLabel label = Label("irRequest");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  while (!timerStopRequested()) {
    if (int16_t r = startSync(&task, nullptr, true); r != 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : startSync(wait) failed (%d) : ignore and continue", label.c_str(), r);
      GetPA().os_delay(kServerPauseMs);
    }
  }
  XM_LOG(Log(), XM_LOG_ERROR, "     %s : listen stop request detected : abort with OK", label.c_str());
  return Exit(label, 0, &task);
}

// The timer knows only a service handle, and ServeTick gets the table to find the queue by it. One
// tick does not serve one report: it stays in irRequest until the timer's stop is requested.
int32_t CIrList::_PACB_IrRequest(uint32_t serviceHandle, uint32_t*) {
  return ServeTick<CIrList>(
      Table(), serviceHandle, "CIrList::_PACB_IrRequest", "CIrList::irRequest",
      [](CIrList* queue) -> CGDIMutex& { return queue->m_DestroyMutex; },
      [](CIrList* queue) { return queue->irRequest(); });
}
