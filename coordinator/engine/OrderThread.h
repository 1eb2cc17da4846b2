// CGDIORDERTHREAD: the one thread per loaded driver on which every call
// into the driver (but GDI_Attach) runs, one at a time, while the caller
// waits for it with the driver's time-out. It records asynchronous jobs in
// the engine's job table, writes the driver protocol's lines before and
// after each call, and runs each call under the signal guard while the
// driver's exception handling is on, so that a crash inside the driver
// becomes a code and an exception report.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "EngineGlobals.h"
#include "EngineTypes.h"
#include "FIFO.h"
#include "GDIResultRef.h"
#include "GdiDriverInterface.h"
#include "Lifetime.h"
#include "OSLib/CritSec.h"
#include "OSLib/Handle.h"
#include "OSLib/Thread.h"

namespace platform {
struct FaultRecord;
}

class CGDIORDERTHREAD : public CThread {
 public:
  // The entry points in the order of the call codes 1 to 13.
  enum TCallCode : int32_t {
    eInitiate = 1,
    eConclude,
    eCreateFuncObject,
    eDeleteFuncObject,
    eCreateCommObject,
    eDeleteCommObject,
    eExecute,
    eRead,
    eWrite,
    eCancel,
    eAbort,
    eIdentify,
    eStatus
  };

  CGDIORDERTHREAD(int32_t priority, GDIDRIVER* driver, uint32_t timeoutMs, FIFO<TException>* exceptions,
                  CJobTable* jobTable);
  ~CGDIORDERTHREAD() override;

  // The call methods: the driver's answer, or -1004 when the thread is
  // still busy with a call that timed out or the wait times out.
  //
  // The result reference is the target's one record, which the next call
  // zeroes; a synchronous call (job number 0) is handed the thread's own
  // record instead, which the driver writes only during that call, so that
  // a completion the driver makes through the target's record meanwhile
  // and the synchronous call never share one. A caller that gives
  // ownRecord gets the call's record as the driver left it, copied before
  // the call lock is let go, so that a call on another thread cannot zero
  // or replace it first; the text list then passes to that caller. It
  // stays zero for a call that did not end (-1004), whose record the
  // driver may still write; the text list such a synchronous call leaves
  // is freed by the next one or by the thread's end.
  int16_t GDI_Initiate(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                       EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_Conclude(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                       EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_CreateFuncObject(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                               EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_DeleteFuncObject(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                               EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_CreateCommObject(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                               EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_DeleteCommObject(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                               EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_Execute(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                      EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_Read(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                   EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_Write(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                    EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_Cancel(uint32_t jobNumber, uint32_t jobToCancel, TGDIResultRef* result, GDIINSTANCE* target,
                     EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_Abort(GDIINSTANCE* target);
  int16_t GDI_Identify(uintptr_t argumentA, uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                       EXE_ERROR* ownRecord = nullptr);
  int16_t GDI_Status(uintptr_t argumentA, uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                     EXE_ERROR* ownRecord = nullptr);

  // A deletion's call (GDI_Conclude, GDI_DeleteFuncObject,
  // GDI_DeleteCommObject): as the call method of the code, and the
  // deletion the caller counted in the object's lifetime ends when the
  // call has ended or was never made; when the caller gives up waiting
  // while the call runs, on this thread at the call's end. So the object
  // counts as in deletion for as long as the driver may still write into
  // it.
  int16_t CallDeleting(int32_t callCode, uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                       CLifetime& lifetime, EXE_ERROR* ownRecord = nullptr);
  // A creation's call (GDI_Initiate, GDI_CreateFuncObject,
  // GDI_CreateCommObject): as the call method of the code; when the caller
  // gives up waiting while the call runs, the object counts as in deletion
  // until the call has ended, as for a deletion, so that completions for
  // the object its creator gives up are dropped meanwhile.
  int16_t CallCreating(int32_t callCode, uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                       CLifetime& lifetime, EXE_ERROR* ownRecord = nullptr);
  // Takes over an object whose creator gave it up while the call running
  // is made for it (its caller gave up waiting): the thread deletes it when
  // that call has ended, since the driver may write into it until then.
  // False when no call runs for it: the caller deletes it itself.
  bool DeleteWhenCallEnds(GDIINSTANCE* object);

  // Forgets the target of a call that is still running, so that its end
  // writes no post-call report for an object its creator gave up.
  void ResetTarget();
  // True once the call handed over last has ended, also one whose caller
  // gave up waiting (within timeoutMs).
  bool WaitForCallEnd(uint32_t timeoutMs) { return m_DoneEvent.Wait(timeoutMs); }
  // True when no call is handed over or running, or once the one in flight
  // (also one whose caller timed out) has ended within timeoutMs.
  bool WaitUntilIdle(uint32_t timeoutMs);
  // True once no call for the target runs (also one whose caller gave up
  // waiting) and the end of its last call is recorded, so that the next
  // call is taken, within timeoutMs.
  bool WaitUntilCallEnds(const GDIINSTANCE* target, uint32_t timeoutMs);
  // Whether the driver runs a call (also one whose caller gave up waiting)
  // for an object that match(target) names.
  template <class TMatch>
  bool IsCallRunningFor(TMatch&& match) {
    std::lock_guard<std::mutex> flight(m_FlightLock);
    return m_pRunningTarget != nullptr && match(m_pRunningTarget);
  }

  uint32_t Run() override;
  bool OnActivate() override;
  bool OnCancel() override;

  // The entry point's name of a call code.
  static const char* EntryName(int32_t callCode);

 private:
  // The common body of the call methods.
  // With the target's lifetime, in which the caller counted a deletion
  // (deletionCounted, a deletion's call) or the call counts one when its
  // caller gives up (a creation's).
  int16_t Call(int32_t callCode, uintptr_t argumentA, uint32_t jobNumber, uint32_t jobToCancel,
               TGDIResultRef* result, GDIINSTANCE* target, EXE_ERROR* ownRecord,
               CLifetime* lifetime = nullptr, bool deletionCounted = true);
  // Hands the stored call over and waits for it; its caller found no call
  // in flight. ended tells whether the call ended (false: still running
  // after the time-out, or taken back); with a lifetime, deletionTaken is
  // true when the call runs on after its caller gave up (the thread then
  // ends that deletion at the call's end).
  int16_t StartAndWaitForExecution(CLifetime* lifetime, bool deletionCounted, bool& deletionTaken,
                                   bool& ended);
  void CallGDI();
  void _CallGDI();
  void PreReport();
  void PostReport();
  void ReportException(uint32_t exceptionCode, const platform::FaultRecord& fault);
  // The target the reports of the call running name: null once dropped.
  GDIINSTANCE* ReportTarget();
  // Whether a call was handed over and has not ended (also one whose
  // caller gave up waiting), so that the next call must not replace it.
  bool IsCallInFlight();
  // Frees the text list a synchronous call left in the thread's record
  // (kept for GDI 4.2 drivers) and clears it.
  void ReleaseUncollectedText();

  uintptr_t m_ArgumentA = 0;
  uint32_t m_JobNumber = 0;
  TGDIResultRef* m_pResultRef = nullptr;
  int32_t m_CallCode = 0;
  int16_t m_Result = 0;
  uint32_t m_CancelArgument = 0;
  uint32_t m_Timeout;
  FIFO<TException>* m_pExceptions;
  GDIDRIVER* m_pDriver;
  GDIINSTANCE* m_pTarget = nullptr;
  CJobTable* m_pJobTable;
  CFastCriticalSection m_CallLock;
  CFastEvent m_StartEvent;
  CFastEvent m_BusyEvent;
  CFastEvent m_DoneEvent;
  // A call is in flight from its hand-over to its end; a caller that times
  // out before the thread has begun it takes it back.
  std::mutex m_FlightLock;
  std::condition_variable m_FlightEnded;
  bool m_bInFlight = false;
  bool m_bBegun = false;
  // The driver has answered the call in flight: its end is being recorded.
  bool m_bEnded = false;
  // The lifetime of the target of a deletion or creation whose caller gave
  // up while its call ran: its deletion ends with the call.
  CLifetime* m_pAbandonedLifetime = nullptr;
  // The object its creator gave up while its call ran: deleted at the
  // call's end.
  GDIINSTANCE* m_pAbandonedObject = nullptr;
  // The target of the call running, until it ends: also after its caller
  // gave up, since the driver may still write into it. The thread runs
  // the call with this copy, never with the stored target, which a caller
  // that gave up waiting clears (ResetTarget) while the call runs.
  GDIINSTANCE* m_pRunningTarget = nullptr;
  // The target of the call whose end is being recorded (the driver has
  // answered), until it is.
  const GDIINSTANCE* m_pEndingTarget = nullptr;
  // The creator dropped the target of the call running (ResetTarget), or
  // the call was GDI_Abort: the reports of the call leave it out.
  bool m_bTargetDropped = false;
  // The record of the synchronous calls, under the call lock but while the
  // thread runs the call.
  EXE_ERROR m_SyncRecord{};
  TGDIResultRef m_SyncResultRef{&m_SyncRecord.Qual, &m_SyncRecord.Grade, &m_SyncRecord.Code,
                                reinterpret_cast<void**>(&m_SyncRecord.pText), &m_SyncRecord};
};
