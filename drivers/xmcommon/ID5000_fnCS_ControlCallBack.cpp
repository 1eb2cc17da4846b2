/*
 * Switches information reports or accepts on and off for one attribute of a function object or for
 * all of them, and manages the lifetime of the two operations that do so. Creation allocates both
 * operations and then runs their Create steps; delete and kill run their steps first and free the
 * objects only when each step succeeded. When executed, an operation reaches the attributes and
 * the driver's port through the interface part it was built with, so the part must outlive it.
 */
#include "ID5000_fnCS_ControlCallBack.h"

#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "CommObj.h"
#include "GDI_API4.h"
#include "VD.h"
#include "XmDriverPort.h"

namespace {

// DIT codes (-32716 and above) and CALL_NOTAVA are refusals of single
// attributes: a later failure replaces them when every attribute refuses.
bool IsAttributeRefusal(int16_t code) {
  // The codes are negative, so "above" means closer to zero: -32700 counts as a refusal, -32760
  // does not unless it is CALL_NOTAVA.
  return code == GDIERROR_CALL_NOTAVA || code >= -32716;
}

}  // namespace

uint32_t XmVDHandleOf(CVD* vd) {
  // Defined here because the header only forward-declares CVD and cannot call into it.
  return vd != nullptr ? vd->GetVDHandle() : 0;
}

// ---- opInfReport, opAccept ----

CID9000_OPR_Switch::CID9000_OPR_Switch(const char* name, uint32_t operationId, CFuncObject* owner,
                                       CDCD_ID5000_fnCS_ControlCallBack* part, bool accept)
    // Input present, output absent.
    : CXmOperationSteps(name, operationId, owner, true, false), m_pPart(part), m_bAccept(accept) {}

int16_t CID9000_OPR_Switch::Switch(CCommObject* attribute, int32_t on, CCommTask* task, EXE_ERROR* record) {
  return m_bAccept ? attribute->EnableCallbackAccept(on, task, record)
                   : attribute->EnableCallbackInfoReport(on, task, record);
}

int16_t CID9000_OPR_Switch::Prepare(CCommTask* task, EXE_ERROR* record) {
  // Has to come first, since the input is copied from the task's write buffer further down.
  if (int16_t r = CheckParameters(task, record); r != 0) return r;
  CXmDriverPort* port = m_pPart->GetPort();
  auto code = [port](EXmCallbackCode which) -> int16_t {
    // The port supplies the driver's own number for each failure; without a port they all collapse
    // into CALL_NOTAVA.
    return port != nullptr ? port->xmCallbackCode(which) : int16_t(GDIERROR_CALL_NOTAVA);
  };
  const GDICoordinatorCallbacks callbacks = GetCoordinatorCallbacks();
  // Each operation needs only its own coordinator callback. Testing it here refuses the call
  // before any attribute has been switched, even when the request is to switch off.
  if (m_bAccept ? callbacks.fnAccept == nullptr : callbacks.pfnInfoReport == nullptr)
    return SetError(code(m_bAccept ? EXmCallbackCode::NoAccept : EXmCallbackCode::NoInfoReport), task, record);
  tCallbackSwitch input;
  // Copied rather than cast, so the buffer needs no particular alignment.
  std::memcpy(&input, task->m_ptDataWrite, sizeof(input));
  const int32_t on = input.on != 0 ? 1 : 0;
  // Member id 0 addresses all attributes. A single one must exist and be created, which the sweep
  // below does not demand.
  if (input.memberId != 0) {
    CCommObject* attribute = m_pPart->GetCommObject(input.memberId);
    if (attribute == nullptr || !attribute->IsCreated())
      return SetError(code(EXmCallbackCode::NoReference), task, record);
    return Switch(attribute, on, task, record);
  }
  // Every attribute, created or not, without a record: each one is
  // switched, and one that takes the switch makes the whole call succeed.
  bool accepted = false;
  int16_t kept = 0;
  const int32_t count = m_pPart->GetCommObjectCount();
  // Member ids run from 1 to the count; ids without an object are skipped.
  for (int32_t member = 1; member <= count; ++member) {
    CCommObject* attribute = m_pPart->GetCommObject(static_cast<uint32_t>(member));
    if (attribute == nullptr) continue;
    const int16_t r = Switch(attribute, on, task, nullptr);
    if (r == 0) {
      accepted = true;
    } else if (kept == 0 || IsAttributeRefusal(kept)) {
      // A refusal gives way to whatever fails later, while the first other failure stays. With
      // results -32700, -32760, -32750 the kept code goes to -32700, then -32760, and remains
      // there.
      kept = r;
    }
  }
  // Also the way out when there are no attributes at all: nothing failed, so the call succeeds.
  if (kept == 0) return 0;
  // One success outweighs every failure, including one that is not a mere refusal.
  if (accepted) {
    // The refusals of the others are no result of the call.
    task->ClearError(nullptr);
    return 0;
  }
  // The sweep passed no record to the attributes, so the caller's record gets the kept code only
  // here.
  return SetError(kept, task, record);
}

// ---- the interface part ----

CDCD_ID5000_fnCS_ControlCallBack::~CDCD_ID5000_fnCS_ControlCallBack() = default;

CXmDriverPort* CDCD_ID5000_fnCS_ControlCallBack::GetPort() const {
  // Looked up anew on each call. GetVD is pure virtual in this class, so this must not be called
  // from its constructor or destructor.
  return XmDriverPortOf(GetVD());
}

COperation* CDCD_ID5000_fnCS_ControlCallBack::GetOperation(uint32_t operationId) {
  // The pointer is borrowed and is null before creation and after destruction;
  // CXmFuncObject::Execute turns null into EXE_AE_NO_OPID.
  if (operationId == kXmOpInfReport) return m_pOpInfReport.get();
  if (operationId == kXmOpAccept) return m_pOpAccept.get();
  return nullptr;
}

int16_t CDCD_ID5000_fnCS_ControlCallBack::MakeControlOperations(CFuncObject* object, CCommTask* task,
                                                                EXE_ERROR* record) {
  m_pOpInfReport.reset(new (std::nothrow) CID9000_OPR_opInfReport(object, this));
  // The nothrow allocation yields null instead of an exception, so the shortage is reported as a
  // result code like other failures.
  if (!m_pOpInfReport) return SetFuncObjectError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  m_pOpAccept.reset(new (std::nothrow) CID9000_OPR_opAccept(object, this));
  if (!m_pOpAccept) return SetFuncObjectError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  return 0;
}

int16_t CDCD_ID5000_fnCS_ControlCallBack::CreateControlOperations(CCommTask* task, EXE_ERROR* record) {
  for (COperation* operation : {static_cast<COperation*>(m_pOpInfReport.get()),
                                static_cast<COperation*>(m_pOpAccept.get())}) {
    if (operation == nullptr) continue;
    // Nothing is rolled back: if opAccept fails, opInfReport stays created until the object is
    // deleted or killed.
    if (int16_t r = operation->Create(task, record); r != 0) return r;
  }
  return 0;
}

int16_t CDCD_ID5000_fnCS_ControlCallBack::DeleteControlOperations(CCommTask* task, EXE_ERROR* record) {
  for (COperation* operation : {static_cast<COperation*>(m_pOpInfReport.get()),
                                static_cast<COperation*>(m_pOpAccept.get())}) {
    // Skipping null and disabled operations lets this run after a creation that stopped halfway,
    // for example with only opInfReport allocated.
    if (operation == nullptr || !operation->IsEnabled()) continue;
    if (int16_t r = operation->Delete(task, record); r != 0) return r;
  }
  return 0;
}

int16_t CDCD_ID5000_fnCS_ControlCallBack::KillControlOperations(CCommTask* task, EXE_ERROR* record) {
  for (COperation* operation : {static_cast<COperation*>(m_pOpInfReport.get()),
                                static_cast<COperation*>(m_pOpAccept.get())}) {
    // The same tolerance as in the delete; a failing Kill on opInfReport leaves opAccept
    // untouched.
    if (operation == nullptr || !operation->IsEnabled()) continue;
    if (int16_t r = operation->Kill(task, record); r != 0) return r;
  }
  return 0;
}

void CDCD_ID5000_fnCS_ControlCallBack::DestroyControlOperations() {
  // Frees the objects, so pointers obtained earlier from GetOperation dangle from here on.
  m_pOpInfReport.reset();
  m_pOpAccept.reset();
}

int16_t CDCD_ID5000_fnCS_ControlCallBack::CreateDCDFuncObject(CFuncObject* object, CCommTask* task,
                                                              EXE_ERROR* record) {
  // Both operations must be allocated before the Create steps, which would silently pass over a
  // null one.
  if (int16_t r = MakeControlOperations(object, task, record); r != 0) return r;
  return CreateControlOperations(task, record);
}

int16_t CDCD_ID5000_fnCS_ControlCallBack::DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record) {
  // Returning early keeps both objects alive, so the caller can try the delete again or fall back
  // to the kill.
  if (int16_t r = DeleteControlOperations(task, record); r != 0) return r;
  DestroyControlOperations();
  return 0;
}

int16_t CDCD_ID5000_fnCS_ControlCallBack::KillDCDFuncObject(CCommTask* task, EXE_ERROR* record) {
  // A failed Kill step also keeps the operations allocated; they are then freed by a later
  // successful call or by the part's destructor.
  if (int16_t r = KillControlOperations(task, record); r != 0) return r;
  DestroyControlOperations();
  return 0;
}

// ---- class 9000 ----

CID5000_fnCS_ControlCallBack::CID5000_fnCS_ControlCallBack(CVD* vd)
    : CXmFuncObject("fnCS_ControlCallBack", vd, kXmClassControlCallBack, true, false) {}

CID5000_fnCS_ControlCallBack::~CID5000_fnCS_ControlCallBack() = default;
