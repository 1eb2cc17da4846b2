/*
 * Turns error records and driver codes into status snapshots of a channel and delivers them as
 * information reports. One path reports at once on the caller's thread; the other puts the
 * snapshot into a 16-slot ring and asks the driver port to fetch it later through the report
 * hooks. The last snapshot and the ring share the completion mutex, which is released before a
 * report call or a queue request goes out. The interface part below owns the attribute and makes,
 * kills and destroys it together with the inherited control operations.
 */
#include "ID5000_fnCS_InspStatus.h"

#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "GDIError.h"
#include "VD.h"

namespace {

int16_t PhaseNumber(int32_t phase) {
  switch (phase) {
    case INITIALIZED: return 1;
    case PREPARATION: return 2;
    case CHECK: return 3;
    case WORKING: return 4;
    case EVALUATION: return 5;
    case REVISE: return 6;
    default: return 0;
  }
}

// The text list up to and including the second of two NUL bytes in a row
// (a NUL as the very first byte does not end it), cut after the buffer.
void CopyTexts(const char* list, char (&texts)[128]) {
  // Zeroing first leaves every byte after the copied part 0, so no earlier text remains in the
  // status.
  std::memset(texts, 0, sizeof(texts));
  if (list == nullptr) return;
  // The bytes "A\0B\0\0" stop at i = 4 with both texts and the closing empty one copied. The list
  // must hold two adjacent NULs or at least 128 readable bytes; a list cut at 128 may end without
  // a NUL.
  for (size_t i = 0; i < sizeof(texts); ++i) {
    texts[i] = list[i];
    if (i > 0 && list[i] == '\0' && list[i - 1] == '\0') break;
  }
}

}  // namespace

// ---- InspStatus ----

CID9100_ARO_InspStatus::CID9100_ARO_InspStatus(CFuncObject* owner, CDCD_ID5000_fnCS_Inspection* part)
    : CXmAttributeSteps("InspStatus", owner->GetVDHandle(), owner->GetFuncHandle(), kXmMemberInspStatus, owner, false,
                  true, false, false, true),
      m_pPart(part),
      m_CompletionMutex(10000, "IR-Completion-Mutex") {
  // signalizeCode describes its codes before the coordinator creates the
  // attribute: with the owner's (the driver's) error object from the start.
  SetErrorObject(owner->GetErrorObject());
}

// Withdrawing in the destructor body comes before the mutex and the ring are destroyed, which the
// report hooks use.
CID9100_ARO_InspStatus::~CID9100_ARO_InspStatus() {
  withdraw();
}

// Takes back only the requests lying with the port; statuses already in the ring stay there.
void CID9100_ARO_InspStatus::withdraw() {
  if (CXmDriverPort* port = XmDriverPortOf(GetVD()); port != nullptr) port->xmWithdrawReports(this);
}

void CID9100_ARO_InspStatus::build(const EXE_ERROR* record, CCommObject* related, tInspectionStatus& out) {
  CVD* vd = GetVD();
  CXmDriverPort* port = XmDriverPortOf(GetVD());
  // Starting from the last value means a general status (kind 1) carries the memberId of an
  // earlier one, so readers must check kind first.
  tInspectionStatus status = m_Value;
  status.reserved = 0;
  status.notConnected = port != nullptr && !port->xmIsConnected() ? 1 : 0;
  status.phase = vd != nullptr ? PhaseNumber(vd->GetPhase()) : 0;
  status.qualifier = record != nullptr ? record->Qual : 0;
  status.grade = record != nullptr ? record->Grade : 0;
  status.code = record != nullptr ? record->Code : 0;
  CopyTexts(record != nullptr ? record->pText : nullptr, status.texts);
  if (related != nullptr) {
    status.kind = 0;
    status.memberId = related->GetMemberId();
  } else {
    status.kind = 1;
  }
  // Kept even if the report is refused later, so getValue shows the last status built, not the
  // last one delivered.
  m_Value = status;
  out = status;
}

int16_t CID9100_ARO_InspStatus::signalize(CCommTask* task, EXE_ERROR* record, CCommObject* related) {
  CXmDriverPort* port = XmDriverPortOf(GetVD());
  const CXmLabel label(this, "CID9100_ARO_InspStatus", "signalize");
  XmLog(port, XM_LOG_TRACE, "-->> %s", label.c_str());
  if (record == nullptr) {
    XmLog(port, XM_LOG_INFO, "     %s : no RESULT object for signalizing : abort with no error", label.c_str());
    return XmTraceExit(port, label, 0, task);
  }
  tInspectionStatus status;
  {
    // Only the build is locked. The report then reads the local copy, which a concurrent
    // signalizeCode cannot change.
    CGDIMutexLock lock(m_CompletionMutex);
    build(record, related, status);
  }
  int16_t reported;
  {
    CXmLogCallOut out(port);
    reported = CallbackInfoReport(task, &status, record, true);
  }
  if (int16_t r = reported; r != 0) {
    XmLog(port, XM_LOG_ERROR, "     %s : CallbackInfoReport in InspectionStatus failed (%d) : abort",
          label.c_str(), r);
    SetError(r, task, record);
    return XmTraceExit(port, label, r, task);
  }
  return XmTraceExit(port, label, 0, task);
}

int16_t CID9100_ARO_InspStatus::signalizeCode(int16_t code, CCommObject* related) {
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  // Code 0 leaves the record zeroed, giving a status with qualifier, grade and code 0 and empty
  // texts.
  if (code != 0) SetError(code, &task, &record);
  {
    CGDIMutexLock lock(m_CompletionMutex);
    tInspectionStatus status;
    build(&record, related, status);
    // When full, the oldest entry makes room: with first 15 and count 16, first becomes 0 and
    // count 15, and the new status goes into slot (0 + 15) % 16 = 15, the one just freed.
    if (m_QueueCount == kQueueCapacity) {
      m_QueueFirst = (m_QueueFirst + 1) % kQueueCapacity;
      --m_QueueCount;
    }
    m_Queue[(m_QueueFirst + m_QueueCount) % kQueueCapacity] = status;
    ++m_QueueCount;
  }
  // The record is released only after build has copied its texts into the status.
  ResetGDIError(&record);
  if (CXmDriverPort* port = XmDriverPortOf(GetVD()); port != nullptr) {
    // A separate record takes any error from queueing; it is discarded, and the caller gets 0
    // either way.
    EXE_ERROR scratch{};
    port->xmQueueReport(this, &task, &scratch);
    ResetGDIError(&scratch);
  }
  return 0;
}

tInspectionStatus CID9100_ARO_InspStatus::getValue() {
  CGDIMutexLock lock(m_CompletionMutex);
  return m_Value;
}

size_t CID9100_ARO_InspStatus::getQueuedCount() {
  CGDIMutexLock lock(m_CompletionMutex);
  return m_QueueCount;
}

// Both hooks run under the completion mutex (XmSendNextInfReport holds it).
void* CID9100_ARO_InspStatus::getNextDataForIr() {
  // Points into the ring itself, so the pointer is good only while the mutex is held.
  return m_QueueCount > 0 ? &m_Queue[m_QueueFirst] : nullptr;
}

void CID9100_ARO_InspStatus::onNextDataSignaled(void*) {
  if (m_QueueCount == 0) return;
  m_QueueFirst = (m_QueueFirst + 1) % kQueueCapacity;
  --m_QueueCount;
}

int16_t CID9100_ARO_InspStatus::sendNextInfReport(CCommTask* task, EXE_ERROR* record) {
  return XmSendNextInfReport(*this, m_CompletionMutex, XmDriverPortOf(GetVD()),
                             CXmLabel(this, "CID9100_ARO_InspStatus", "sendNextInfReport"), task, record);
}

// Refuses every read in its first step; the code depends on whether the task brought a read
// buffer.
int16_t CID9100_ARO_InspStatus::_ReadStateBegin(CCommTask* task, EXE_ERROR* record) {
  return SetError(task->m_ptDataRead != nullptr ? GDIERROR_CALL_NOTAVA : GDIERROR_CALL_NOTEXE, task, record);
}

int16_t CID9100_ARO_InspStatus::_DeleteCommObject(CCommTask*, EXE_ERROR*) {
  withdraw();
  return 0;
}

int16_t CID9100_ARO_InspStatus::_KillCommObject(CCommTask*, EXE_ERROR*) {
  withdraw();
  return 0;
}

// The refusal code comes from the driver's port; without a port a general code stands in.
int16_t CID9100_ARO_InspStatus::_AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) {
  CXmDriverPort* port = XmDriverPortOf(GetVD());
  return SetError(port != nullptr ? port->xmCallbackCode(EXmCallbackCode::NotSupported)
                                  : int16_t(GDIERROR_CALL_NOTAVA),
                  task, record);
}

// ---- the interface part ----

CDCD_ID5000_fnCS_Inspection::~CDCD_ID5000_fnCS_Inspection() = default;

CCommObject* CDCD_ID5000_fnCS_Inspection::GetCommObject(uint32_t member) {
  return member == kXmMemberInspStatus ? m_pInspStatus.get() : nullptr;
}

int16_t CDCD_ID5000_fnCS_Inspection::MakeInspectionMembers(CFuncObject* object, CCommTask* task,
                                                           EXE_ERROR* record) {
  // A failed allocation gives null instead of an exception and is turned into an error code.
  m_pInspStatus.reset(new (std::nothrow) CID9100_ARO_InspStatus(object, this));
  if (!m_pInspStatus) return SetFuncObjectError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  return 0;
}

int16_t CDCD_ID5000_fnCS_Inspection::KillInspectionMembers(CCommTask* task, EXE_ERROR* record) {
  if (m_pInspStatus && m_pInspStatus->IsCreated()) return m_pInspStatus->Kill(task, record);
  return 0;
}

void CDCD_ID5000_fnCS_Inspection::DestroyInspectionMembers() {
  m_pInspStatus.reset();
}

// InspStatus is only constructed here, while the control operations are also created. After a
// failure, what was made stays until a delete or kill.
int16_t CDCD_ID5000_fnCS_Inspection::CreateDCDFuncObject(CFuncObject* object, CCommTask* task,
                                                         EXE_ERROR* record) {
  if (int16_t r = MakeInspectionMembers(object, task, record); r != 0) return r;
  if (int16_t r = MakeControlOperations(object, task, record); r != 0) return r;
  return CreateControlOperations(task, record);
}

// If the operations refuse deletion, nothing is destroyed and the members remain usable for
// another attempt.
int16_t CDCD_ID5000_fnCS_Inspection::DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record) {
  if (int16_t r = DeleteControlOperations(task, record); r != 0) return r;
  DestroyInspectionMembers();
  DestroyControlOperations();
  return 0;
}

// Both kills must succeed before anything is destroyed, so a failed kill leaves all objects in
// place.
int16_t CDCD_ID5000_fnCS_Inspection::KillDCDFuncObject(CCommTask* task, EXE_ERROR* record) {
  if (int16_t r = KillInspectionMembers(task, record); r != 0) return r;
  if (int16_t r = KillControlOperations(task, record); r != 0) return r;
  DestroyInspectionMembers();
  DestroyControlOperations();
  return 0;
}

// ---- class 9100 ----

CID5000_fnCS_Inspection::CID5000_fnCS_Inspection(CVD* vd)
    : CXmFuncObject("fnCS_Inspection", vd, kXmClassInspection, true, true) {}

CID5000_fnCS_Inspection::~CID5000_fnCS_Inspection() = default;
