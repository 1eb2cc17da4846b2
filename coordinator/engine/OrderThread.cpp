#include "OrderThread.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "COErr.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "GDIInstance.h"
#include "LockOrder/LockOrder.h"
#include "PABinding.h"
#include "platform/SignalGuard.h"
#include "platform/ThreadId.h"

using enginetext::Text;

namespace {

constexpr const char* kClassName = "CGDIORDERTHREAD";
// For the lock-order check the thread holds its busy event while it runs a
// call, and whoever waits for a call's end waits for that hold.
constexpr const char* kCallRuns = "order thread's call";

// The flat block of a call's data, or null.
uint8_t* Block(GDIDATA* data) {
  return data != nullptr ? data->GetDataPtr() : nullptr;
}

void TraceEntry(int32_t line, const char* method) {
  if (TraceCallsOn(g_TraceModuleGDIORDERTHREAD)) {
    TraceWrite(&g_TraceModuleGDIORDERTHREAD, line, kClassName, method, TRACE_KIND_CALL, TRACE_MASK_CALLS, "%s",
               "-> Function Call");
  }
}

void TraceExit(int32_t line, const char* method) {
  if (TraceReturnsOn(g_TraceModuleGDIORDERTHREAD)) {
    TraceWrite(&g_TraceModuleGDIORDERTHREAD, line, kClassName, method, TRACE_KIND_RETURN,
               TRACE_MASK_CALLS | TRACE_MASK_RETURNS, "%s", "<- Return");
  }
}

// Trace entry and return record of a method.
class CTraced {
 public:
  CTraced(int32_t line, const char* method) : m_line(line), m_method(method) { TraceEntry(line, method); }
  ~CTraced() { TraceExit(m_line, m_method); }

 private:
  int32_t m_line;
  const char* m_method;
};

}  // namespace

const char* CGDIORDERTHREAD::EntryName(int32_t callCode) {
  static const char* const kNames[] = {"GDI_Initiate",         "GDI_Conclude",         "GDI_CreateFuncObject",
                                       "GDI_DeleteFuncObject", "GDI_CreateCommObject", "GDI_DeleteCommObject",
                                       "GDI_Execute",          "GDI_Read",             "GDI_Write",
                                       "GDI_Cancel",           "GDI_Abort",            "GDI_Identify",
                                       "GDI_Status"};
  return callCode >= eInitiate && callCode <= eStatus ? kNames[callCode - 1] : "GDI_???";
}

CGDIORDERTHREAD::CGDIORDERTHREAD(int32_t priority, GDIDRIVER* driver, uint32_t timeoutMs,
                                 FIFO<TException>* exceptions, CJobTable* jobTable)
    : CThread("GDIORDER", priority),
      m_Timeout(timeoutMs),
      m_pExceptions(exceptions),
      m_pDriver(driver),
      m_pJobTable(jobTable) {
  CTraced trace(__LINE__, "CGDIORDERTHREAD");
  m_CallLock.SetBusyTestPoint(eTestPointOrderCallWaits);
  m_CallLock.SetLockOrderName("order thread's call lock");
}

CGDIORDERTHREAD::~CGDIORDERTHREAD() {
  CTraced trace(__LINE__, "~CGDIORDERTHREAD");
  // The thread body uses the events: it ends before they go.
  StopAndWait(60000, nullptr, THREAD_EXIT_DESTROYED);
  lockorder::Forget(&m_BusyEvent);
  ReleaseUncollectedText();
}

void CGDIORDERTHREAD::ReleaseUncollectedText() {
  // The caller's to free, but a GDI 4.2 driver keeps it.
  if (m_SyncRecord.pText != nullptr && m_pDriver->IsVersion42() == 0) {
    PaFree(m_SyncRecord.pText);
  }
  m_SyncRecord.pText = nullptr;
}

bool CGDIORDERTHREAD::OnActivate() {
  CTraced trace(__LINE__, "OnActivate");
  if (!m_StartEvent.Create(nullptr, true, false, nullptr) || !m_BusyEvent.Create(nullptr, true, false, nullptr) ||
      !m_DoneEvent.Create(nullptr, true, false, nullptr)) {
    return false;
  }
  // A call hands over in two turns: the caller's wait for the call's end
  // and the thread's wait for the next call. A quick driver call or a caller
  // that calls again at once ends the wait sooner than a sleep and a
  // wake-up on another processor would take (about 10 us each on a virtual
  // machine), so both waits watch their event that long before sleeping.
  constexpr uint32_t kHandOverSpinUs = 10;
  m_StartEvent.SetSpin(kHandOverSpinUs);
  m_DoneEvent.SetSpin(kHandOverSpinUs);
  return true;
}

bool CGDIORDERTHREAD::OnCancel() {
  CTraced trace(__LINE__, "OnCancel");
  CCritSecLock lock(m_CallLock);
  m_StartEvent.Close();
  m_BusyEvent.Close();
  m_DoneEvent.Close();
  return true;
}

void CGDIORDERTHREAD::ResetTarget() {
  {
    CCritSecLock lock(m_CallLock);
    m_pTarget = nullptr;
  }
  // The thread's own copy of the target stays for the call running, which
  // the driver runs for it; only its reports leave it out from now on.
  std::lock_guard<std::mutex> flight(m_FlightLock);
  m_bTargetDropped = true;
}

GDIINSTANCE* CGDIORDERTHREAD::ReportTarget() {
  std::lock_guard<std::mutex> flight(m_FlightLock);
  return m_bTargetDropped ? nullptr : m_pRunningTarget;
}

bool CGDIORDERTHREAD::DeleteWhenCallEnds(GDIINSTANCE* object) {
  std::lock_guard<std::mutex> flight(m_FlightLock);
  if (object == nullptr || m_pRunningTarget != object) {
    return false;
  }
  m_pAbandonedObject = object;
  return true;
}

// ------------------------------------------------------------ call methods

int16_t CGDIORDERTHREAD::Call(int32_t callCode, uintptr_t argumentA, uint32_t jobNumber, uint32_t jobToCancel,
                              TGDIResultRef* result, GDIINSTANCE* target, EXE_ERROR* ownRecord,
                              CLifetime* lifetime, bool deletionCounted) {
  CTraced trace(__LINE__, EntryName(callCode));
  if (ownRecord != nullptr) {
    *ownRecord = EXE_ERROR{};
  }
  bool deletionTaken = false;
  const int16_t code = [&]() -> int16_t {
    CCritSecLock lock(m_CallLock);
    // Refused beside a call the thread runs, and beside one still in flight
    // whose thread has not shown itself busy (begun, or ending, for a
    // caller that gave up waiting): each says which one it saw.
    if (m_BusyEvent.Wait(0)) {
      if (DriverProtocolOn()) {
        ProtocolPrintf(__FILE__, __LINE__, true, "Task (%u) already in execution : return -1004 for %s",
                       static_cast<unsigned>(m_CallCode), EntryName(callCode));
      }
      return COERR_TIMEOUT;
    }
    if (IsCallInFlight()) {
      if (DriverProtocolOn()) {
        g_DriverProtocol.LogNumber("Coordinator is waiting. ", static_cast<uint32_t>(m_CallCode));
      }
      return COERR_TIMEOUT;
    }
    if (result != nullptr && jobNumber == 0) {
      // A synchronous call hands the driver the thread's record, not the
      // object's: the object's one record stays with its asynchronous jobs,
      // which a driver may complete through the record their call received,
      // so that neither takes the other's record. What the last synchronous
      // call left there (its caller gave up waiting) no one takes.
      result = &m_SyncResultRef;
      ReleaseUncollectedText();
    }
    if (result != nullptr) {
      *result->qual = 0;
      *result->grade = 0;
      *result->code = 0;
      *result->textList = nullptr;
    }
    m_ArgumentA = argumentA;
    m_JobNumber = jobNumber;
    m_pResultRef = result;
    m_CallCode = callCode;
    m_CancelArgument = jobToCancel;
    m_pTarget = target;
    bool ended = false;
    const int16_t answer = StartAndWaitForExecution(lifetime, deletionCounted, deletionTaken, ended);
    if (ended && ownRecord != nullptr && result != nullptr) {
      // Still under the call lock: the next call zeroes the record.
      ownRecord->Qual = *result->qual;
      ownRecord->Grade = *result->grade;
      ownRecord->Code = *result->code;
      ownRecord->pText = static_cast<char*>(*result->textList);
      *result->textList = nullptr;
    }
    return answer;
  }();
  if (lifetime != nullptr && deletionCounted && !deletionTaken) {
    lifetime->EndDeletion();
  }
  return code;
}

int16_t CGDIORDERTHREAD::CallDeleting(int32_t callCode, uint32_t jobNumber, TGDIResultRef* result,
                                      GDIINSTANCE* target, CLifetime& lifetime, EXE_ERROR* ownRecord) {
  return Call(callCode, 0, jobNumber, 0, result, target, ownRecord, &lifetime);
}

int16_t CGDIORDERTHREAD::CallCreating(int32_t callCode, uint32_t jobNumber, TGDIResultRef* result,
                                      GDIINSTANCE* target, CLifetime& lifetime, EXE_ERROR* ownRecord) {
  return Call(callCode, 0, jobNumber, 0, result, target, ownRecord, &lifetime, false);
}

int16_t CGDIORDERTHREAD::GDI_Initiate(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                      EXE_ERROR* ownRecord) {
  return Call(eInitiate, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_Conclude(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                      EXE_ERROR* ownRecord) {
  return Call(eConclude, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_CreateFuncObject(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                              EXE_ERROR* ownRecord) {
  return Call(eCreateFuncObject, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_DeleteFuncObject(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                              EXE_ERROR* ownRecord) {
  return Call(eDeleteFuncObject, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_CreateCommObject(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                              EXE_ERROR* ownRecord) {
  return Call(eCreateCommObject, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_DeleteCommObject(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                              EXE_ERROR* ownRecord) {
  return Call(eDeleteCommObject, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_Execute(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                     EXE_ERROR* ownRecord) {
  return Call(eExecute, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_Read(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                  EXE_ERROR* ownRecord) {
  return Call(eRead, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_Write(uint32_t jobNumber, TGDIResultRef* result, GDIINSTANCE* target,
                                   EXE_ERROR* ownRecord) {
  return Call(eWrite, 0, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_Cancel(uint32_t jobNumber, uint32_t jobToCancel, TGDIResultRef* result,
                                    GDIINSTANCE* target, EXE_ERROR* ownRecord) {
  return Call(eCancel, 0, jobNumber, jobToCancel, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_Abort(GDIINSTANCE* target) {
  return Call(eAbort, 0, 0, 0, nullptr, target, nullptr);
}

int16_t CGDIORDERTHREAD::GDI_Identify(uintptr_t argumentA, uint32_t jobNumber, TGDIResultRef* result,
                                      GDIINSTANCE* target, EXE_ERROR* ownRecord) {
  return Call(eIdentify, argumentA, jobNumber, 0, result, target, ownRecord);
}

int16_t CGDIORDERTHREAD::GDI_Status(uintptr_t argumentA, uint32_t jobNumber, TGDIResultRef* result,
                                    GDIINSTANCE* target, EXE_ERROR* ownRecord) {
  return Call(eStatus, argumentA, jobNumber, 0, result, target, ownRecord);
}

// ------------------------------------------------------------ hand-over

int16_t CGDIORDERTHREAD::StartAndWaitForExecution(CLifetime* lifetime, bool deletionCounted,
                                                  bool& deletionTaken, bool& ended) {
  CTraced trace(__LINE__, "StartAndWaitForExecution");
  ended = false;
  {
    // Only a caller under the call lock, which found no call in flight,
    // comes here: no call can be in flight now. The done event of the last
    // call's end was set under this lock, so that this call's wait does
    // not take it for its own.
    std::lock_guard<std::mutex> flight(m_FlightLock);
    m_DoneEvent.Reset();
    m_bInFlight = true;
    m_bBegun = false;
  }
  m_StartEvent.Set();
  EngineTestPoint(eTestPointOrderCallHandedOver, this);
  lockorder::Wait(&m_BusyEvent, kCallRuns, lockorder::TMode::kExclusive,
                  lockorder::kOthersOnly | lockorder::kKindByName);
  if (m_DoneEvent.Wait(m_Timeout)) {
    m_DoneEvent.Reset();
    ended = true;
    return m_Result;
  }
  {
    // A call the thread has not begun is taken back; one it runs stays in
    // flight until it ends, and so does its target's deletion.
    std::lock_guard<std::mutex> flight(m_FlightLock);
    if (!m_bBegun) {
      m_bInFlight = false;
      m_StartEvent.Reset();
      m_FlightEnded.notify_all();
    } else if (m_bInFlight && !m_bEnded && lifetime != nullptr) {
      if (!deletionCounted) {
        lifetime->BeginDeletion();
      }
      m_pAbandonedLifetime = lifetime;
      deletionTaken = true;
    }
  }
  if (DriverProtocolOn()) {
    g_DriverProtocol.LogNumber("Time out command ", static_cast<uint32_t>(m_CallCode));
  }
  return COERR_TIMEOUT;
}

uint32_t CGDIORDERTHREAD::Run() {
  const uint32_t threadId = platform::CurrentThreadId();
  const char* driverFile = Text(m_pDriver->GetDriverName());
  if (g_PlatformAdapter.ksv_registerDriver != nullptr) {
    g_DriverProtocol.LogNumber("Register GDI-CommandThread with ThreadId", threadId);
    g_PlatformAdapter.ksv_registerDriver(driverFile, threadId);
  }
  if (DriverProtocolOn()) {
    g_DriverProtocol.LogNumber("Start GDI-CommandThread with ThreadId", threadId);
  }
  while (!WaitForEventOrStop(&m_StartEvent, INFINITE_WAIT)) {
    m_StartEvent.Reset();
    {
      std::lock_guard<std::mutex> flight(m_FlightLock);
      if (!m_bInFlight) {
        continue;  // taken back by its caller
      }
      m_bBegun = true;
      m_bEnded = false;
      m_pRunningTarget = m_pTarget;
      m_bTargetDropped = false;
    }
    EngineTestPoint(eTestPointOrderCallBegun, this);
    m_BusyEvent.Set();
    lockorder::Acquired(&m_BusyEvent, kCallRuns, lockorder::TMode::kExclusive, lockorder::kKindByName);
    CallGDI();
    GDIINSTANCE* abandoned = nullptr;
    {
      std::lock_guard<std::mutex> flight(m_FlightLock);
      m_bEnded = true;
      abandoned = m_pAbandonedObject;
      m_pAbandonedObject = nullptr;
      m_pEndingTarget = m_pRunningTarget;
      m_pRunningTarget = nullptr;
      // An abandoned object's deletion goes with it.
      if (m_pAbandonedLifetime != nullptr && abandoned == nullptr) {
        m_pAbandonedLifetime->EndDeletion();
      }
      m_pAbandonedLifetime = nullptr;
    }
    // The call has ended. The object its creator gave up goes while the
    // thread still counts as busy: no call begins before it is gone, nor
    // does an unload that waits for an idle thread. Its deletion waits for
    // nothing (no one else ever saw the object), so the lock-order check
    // counts it after the call, not in it: the creator held the object
    // while it waited, for a while, for this call.
    lockorder::Released(&m_BusyEvent);
    delete abandoned;
    m_BusyEvent.Reset();
    EngineTestPoint(eTestPointOrderCallEnds, this);
    {
      std::lock_guard<std::mutex> flight(m_FlightLock);
      m_bInFlight = false;
      m_bBegun = false;
      m_pEndingTarget = nullptr;
      m_DoneEvent.Set();
      m_FlightEnded.notify_all();
    }
  }
  if (DriverProtocolOn()) {
    g_DriverProtocol.LogNumber("Stop GDI-CommandThread with ThreadId", threadId);
  }
  if (g_PlatformAdapter.ksv_deregisterDriver != nullptr) {
    g_DriverProtocol.LogNumber("Deregister GDI-CommandThread with ThreadId", threadId);
    g_PlatformAdapter.ksv_deregisterDriver(driverFile, threadId);
  }
  return 1;
}

bool CGDIORDERTHREAD::WaitUntilCallEnds(const GDIINSTANCE* target, uint32_t timeoutMs) {
  lockorder::Wait(&m_BusyEvent, kCallRuns, lockorder::TMode::kExclusive,
                  lockorder::kOthersOnly | lockorder::kKindByName);
  std::unique_lock<std::mutex> flight(m_FlightLock);
  // The running target is let go as soon as the driver has answered; the
  // call's end is recorded after that, and until it is, the next call is
  // refused. Only the end of the target's own call is awaited: another
  // call's end may delete an object its creator gave up, which the waiter
  // has nothing to do with.
  return m_FlightEnded.wait_for(flight, std::chrono::milliseconds(timeoutMs), [this, target] {
    return m_pRunningTarget != target && m_pEndingTarget != target;
  });
}

bool CGDIORDERTHREAD::IsCallInFlight() {
  // The busy event comes up only after the thread has begun the call, and
  // goes before its end is recorded; a caller that gave up in between left
  // the call in flight all the same.
  std::lock_guard<std::mutex> flight(m_FlightLock);
  return m_bInFlight || m_BusyEvent.Wait(0);
}

bool CGDIORDERTHREAD::WaitUntilIdle(uint32_t timeoutMs) {
  lockorder::Wait(&m_BusyEvent, kCallRuns, lockorder::TMode::kExclusive,
                  lockorder::kOthersOnly | lockorder::kKindByName);
  std::unique_lock<std::mutex> flight(m_FlightLock);
  return m_FlightEnded.wait_for(flight, std::chrono::milliseconds(timeoutMs), [this] { return !m_bInFlight; });
}

// ------------------------------------------------------------ the call

void CGDIORDERTHREAD::CallGDI() {
  CTraced trace(__LINE__, "CallGDI");
  if (!m_pDriver->AllEntryPointsBound()) {
    g_DriverProtocol.LogLine("CGDIORDERTHREAD::CallGDI", "An GDI driver entry point is zero");
    // Never the previous call's result.
    m_Result = COCODE_ENTRY_MISSING;
    return;
  }
  if (m_JobNumber != 0) {
    TAsyncCom entry;
    entry.target = m_pRunningTarget;
    entry.callCode = static_cast<int16_t>(m_CallCode);
    entry.jobNumber = m_JobNumber;
    if (m_pRunningTarget != nullptr) {
      entry.local = m_pRunningTarget->TakeLocalComplete();
    }
    m_pJobTable->Insert(m_JobNumber, entry);
  }
  if (DriverProtocolOn()) {
    PreReport();
  }
  if (m_pDriver->IsExceptionHandlingEnabled()) {
    platform::FaultRecord fault{};
    const uint32_t exception = platform::Guarded([this] { _CallGDI(); }, &fault);
    if (exception != 0) {
      ReportException(exception, fault);
    }
  } else {
    _CallGDI();
  }
  if (DriverProtocolOn()) {
    PostReport();
  }
  // Both answers that leave work going on (1 accepted, 2 partly done) keep
  // the job for its completion.
  if (m_JobNumber != 0 && m_Result <= 0) {
    m_pJobTable->Remove(m_JobNumber);
  }
}

void CGDIORDERTHREAD::_CallGDI() {
  const GDIDRIVER::TEntryPoints& entry = m_pDriver->EntryPoints();
  GDIINSTANCE* target = m_pRunningTarget;
  EXE_ERROR* error = m_pResultRef != nullptr ? static_cast<EXE_ERROR*>(m_pResultRef->resultRecord) : nullptr;
  if (target != nullptr && m_CallCode != eCancel && m_CallCode != eAbort) {
    target->SetLastJobId(m_JobNumber);
  }
  // A call without target has nothing to read its handles from.
  auto vdHandle = [&] { return target != nullptr ? target->GetVDHandle() : 0u; };
  int16_t result = 0;
  switch (m_CallCode) {
    case eInitiate:
      result = entry.initiate(target != nullptr ? target->GetVDId() : 0,
                              target != nullptr ? target->GetVDHandlePtr() : nullptr,
                              target != nullptr ? Block(target->GetInitiateData()) : nullptr, m_JobNumber, error);
      break;
    case eConclude:
      result = entry.conclude(vdHandle(), m_JobNumber, error);
      break;
    case eCreateFuncObject:
      result = entry.createFuncObject(vdHandle(), target != nullptr ? target->GetId() : 0,
                                      target != nullptr ? Block(target->GetCreateData()) : nullptr,
                                      target != nullptr ? target->GetFOHandlePtr() : nullptr, m_JobNumber, error);
      break;
    case eDeleteFuncObject:
      result = entry.deleteFuncObject(vdHandle(), target != nullptr ? target->GetFOHandle() : 0, m_JobNumber, error);
      break;
    case eCreateCommObject:
      result = entry.createCommObject(vdHandle(), target != nullptr ? target->GetFOHandle() : 0,
                                      target != nullptr ? target->GetDevFuncMemberId() : 0,
                                      target != nullptr ? target->GetGlobObjId() : 0, m_JobNumber, error);
      break;
    case eDeleteCommObject:
      result = entry.deleteCommObject(vdHandle(), target != nullptr ? target->GetFOHandle() : 0,
                                      target != nullptr ? target->GetDevFuncMemberId() : 0,
                                      target != nullptr ? target->GetGlobObjIdPtr() : nullptr, m_JobNumber, error);
      break;
    case eExecute:
      result = entry.execute(vdHandle(), target != nullptr ? target->GetFOHandle() : 0,
                             target != nullptr ? target->GetDevFuncMemberId() : 0,
                             target != nullptr ? Block(target->GetInDataObj()) : nullptr,
                             target != nullptr ? Block(target->GetOutDataObj()) : nullptr, m_JobNumber, error);
      break;
    case eRead:
      result = entry.read(vdHandle(), target != nullptr ? target->GetFOHandle() : 0,
                          target != nullptr ? target->GetDevFuncMemberId() : 0,
                          target != nullptr ? Block(target->GetOutDataObj()) : nullptr, m_JobNumber, error);
      break;
    case eWrite:
      result = entry.write(vdHandle(), target != nullptr ? target->GetFOHandle() : 0,
                           target != nullptr ? target->GetDevFuncMemberId() : 0,
                           target != nullptr ? Block(target->GetInDataObj()) : nullptr, m_JobNumber, error);
      break;
    case eCancel:
      result = entry.cancel(vdHandle(), m_JobNumber, m_CancelArgument, error);
      break;
    case eAbort:
      result = entry.abort(vdHandle());
      {
        std::lock_guard<std::mutex> flight(m_FlightLock);
        m_bTargetDropped = true;
      }
      break;
    case eIdentify:
      result = entry.identify(vdHandle(), reinterpret_cast<GDI_IDENT_RECORD*>(m_ArgumentA), m_JobNumber, error);
      break;
    case eStatus:
      result = entry.status(vdHandle(), reinterpret_cast<GDI_STATUS_RECORD*>(m_ArgumentA), m_JobNumber, error);
      break;
    default:
      result = COCODE_ENTRY_MISSING;
      break;
  }
  m_Result = result;
}

void CGDIORDERTHREAD::ReportException(uint32_t exceptionCode, const platform::FaultRecord& fault) {
  std::fputs("$ Exception: GDI driver processing\n", stderr);
  std::fflush(stderr);
  m_Result = platform::MapExceptionCode(exceptionCode);
  GDIINSTANCE* target = ReportTarget();
  if (target != nullptr && DriverProtocolOn()) {
    ProtocolPrintf(__FILE__, __LINE__, false, "<!EXCEPTION!> %d", m_Result);
    ProtocolPrintf(__FILE__, __LINE__, false, "ExceptionCode:            0x%" PRIx32, fault.exceptionCode);
    ProtocolPrintf(__FILE__, __LINE__, false, "ExceptionFlags:           0x%" PRIx32, fault.exceptionFlags);
    ProtocolPrintf(__FILE__, __LINE__, false, "ExceptionAddress:         0x%" PRIxPTR, fault.exceptionAddress);
    ProtocolPrintf(__FILE__, __LINE__, false, "NumberParameters:         %" PRIu32, fault.numberParameters);
    for (uint32_t i = 0; i < fault.numberParameters && i < platform::kMaximumExceptionParameters; ++i) {
      ProtocolPrintf(__FILE__, __LINE__, false, "ExceptionInformation #%u: 0x%" PRIxPTR, i,
                     fault.exceptionInformation[i]);
    }
    for (uint32_t i = 0; i < platform::kFaultRegisterCount; ++i) {
      char label[32];
      std::snprintf(label, sizeof label, "%s:", platform::kFaultRegisterNames[i]);
      ProtocolPrintf(__FILE__, __LINE__, false, "%-26s0x%" PRIx64, label, fault.registers[i]);
    }
  }
  if (m_pDriver != nullptr) {
    m_pDriver->ReportException(target, static_cast<int16_t>(m_Result));
  } else {
    m_pExceptions->Push(static_cast<void*>(target), static_cast<int32_t>(m_Result));
  }
}

// ------------------------------------------------------------ protocol

void CGDIORDERTHREAD::PreReport() {
  CTraced trace(__LINE__, "PreReport");
  GDIINSTANCE* target = ReportTarget();
  STRING name;
  STRING path;
  if (target != nullptr) {
    name = target->GetName();
    switch (m_CallCode) {
      case eCreateFuncObject:
      case eDeleteFuncObject: {
        GDIINSTANCE* connection = reinterpret_cast<GDIINSTANCE*>(target->GetVDObj());
        path = (connection != nullptr ? connection->GetInstanceName() : STRING("")) + STRING("::") +
               target->GetInstanceName();
        break;
      }
      case eCreateCommObject:
      case eDeleteCommObject:
      case eExecute:
      case eRead:
      case eWrite: {
        GDIINSTANCE* connection = reinterpret_cast<GDIINSTANCE*>(target->GetVDObj());
        GDIINSTANCE* function = target->GetGDIDeviceFunctionObject();
        path = (connection != nullptr ? connection->GetInstanceName() : STRING("")) + STRING("::") +
               (function != nullptr ? function->GetInstanceName() : STRING("")) + STRING("::") +
               target->GetInstanceName();
        break;
      }
      default:
        path = target->GetInstanceName();
        break;
    }
  }
  g_DriverProtocol.LogDriverId(EntryName(m_CallCode), Text(name), Text(path), m_pDriver);
  g_DriverProtocol.LogNumber("JobCO", m_JobNumber);
  if (target == nullptr) {
    return;
  }
  switch (m_CallCode) {
    case eInitiate:
      g_DriverProtocol.LogNumber("VD-ID", target->GetVDId());
      break;
    case eConclude:
    case eAbort:
      g_DriverProtocol.LogNumber("VD-Hnd", target->GetVDHandle());
      break;
    case eCreateFuncObject:
      g_DriverProtocol.LogNumber("VD-Hnd", target->GetVDHandle());
      g_DriverProtocol.LogNumber("FO-ID", target->GetId());
      break;
    case eDeleteFuncObject:
      g_DriverProtocol.LogNumber("VD-Hnd", target->GetVDHandle());
      g_DriverProtocol.LogNumber("FO-Hnd", target->GetFOHandle());
      break;
    case eCreateCommObject:
    case eDeleteCommObject:
      g_DriverProtocol.LogNumber("VD-Hnd", target->GetVDHandle());
      g_DriverProtocol.LogNumber("FO-Hnd", target->GetFOHandle());
      g_DriverProtocol.LogNumber("CO-ID ", target->GetGlobObjId());
      break;
    default:
      break;
  }
  if (g_bDataMonitor.load(std::memory_order_relaxed) != 0) {
    GDIDATA* data = nullptr;
    switch (m_CallCode) {
      case eInitiate:
        data = target->GetInitiateData();
        break;
      case eCreateFuncObject:
        data = target->GetCreateData();
        break;
      case eExecute:
      case eWrite:
        data = target->GetInDataObj();
        break;
      default:
        break;
    }
    if (data != nullptr) {
      data->MonitorValues(target->GetInstanceName(), nullptr);
    }
  }
}

void CGDIORDERTHREAD::PostReport() {
  CTraced trace(__LINE__, "PostReport");
  GDIINSTANCE* target = ReportTarget();
  if (target == nullptr) {
    return;
  }
  if (m_CallCode == eInitiate) {
    g_DriverProtocol.Write("Writing of object information -> ...");
  }
  g_DriverProtocol.LogDriverError(EntryName(m_CallCode), Text(target->GetName()), Text(target->GetInstanceName()),
                                  m_Result, m_CallCode == eAbort ? nullptr : m_pResultRef, m_pDriver);
  if (m_CallCode == eInitiate) {
    g_DriverProtocol.Write("Writing of object information <-");
  }
}
