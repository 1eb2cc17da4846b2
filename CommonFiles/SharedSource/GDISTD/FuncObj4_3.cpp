// Function objects of the 4.3 generation: their CREATE, DELETE and KILL
// steps; the virtual device enters them in the registries.
#include <cstring>

#include "CTCtrl.h"
#include "CommObj.h"
#include "FuncObj.h"
#include "VD.h"

// A null vd is accepted: device stays null, the module id is 0 and no error object is set.
// Create() reads these values again from the virtual device.
CFuncObject::CFuncObject(const char* name, uint32_t vdIdentity, uint32_t classId, CVD* vd, bool notCreatable,
                         bool hasCommObjects, bool log, bool synchronised)
    : CDCDObject(vd ? vd->GetDevice() : nullptr, name, DCD_FO, 3, vd ? vd->GetModuleId() : 0, classId, 0, false,
                 log),
      m_bDynamic(false),
      m_bNotCreatable(notCreatable),
      m_bHasCommObjects(hasCommObjects),
      m_bSynchronised(synchronised),
      m_Semaphore(1, 30000, "FunctionObject"),
      m_pVD(vd),
      m_CommControl(false),
      m_OperationControl(false) {
  m_VDHandle = vdIdentity;
  if (vd) SetErrorObject(vd->GetErrorObject());
}

CFuncObject::~CFuncObject() {
  // An object deleted without the skeleton (by its driver) leaves the
  // registries here.
  if (m_pVD && m_FuncHandle != 0) m_pVD->UnregisterFuncObject(m_FuncHandle);
}

CCommObject* CFuncObject::FindCommObject(const char* name) {
  if (!name) return nullptr;
  std::vector<CDCDObject*> members;
  // A list that cannot be read gives null, the same answer as an unknown name.
  if (m_CommControl.ListAll(members) != 0) return nullptr;
  for (CDCDObject* member : members)
    if (std::strcmp(member->GetNameCStr(), name) == 0) return static_cast<CCommObject*>(member);
  return nullptr;
}

int16_t CFuncObject::Create(void* createParam, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("CREATE", task, record, [&]() -> int16_t {
    // Refused before CreateFunction runs, so nothing has to be undone.
    if (m_bNotCreatable) return SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record);
    if (m_pVD) {
      m_VDHandle = m_pVD->GetVDHandle();
      m_ModuleId = m_pVD->GetModuleId();
      m_pDevice = m_pVD->GetDevice();
      SetErrorObject(m_pVD->GetErrorObject());
      // The task is bound a second time because device and error object may have just been
      // replaced.
      BindTask(task);
    }
    int16_t r = CreateFunction(createParam, task, record);
    // Only a result of exactly 0 enables the object; the raw code still goes back through
    // LoggedStep.
    if (r == 0) m_bEnabled = true;
    return r;
  });
}

int16_t CFuncObject::Delete(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("DELETE", task, record, [&]() -> int16_t {
    int16_t r = DeleteFunction(task, record);
    // After a failed DELETE the object keeps its enabled state.
    if (r == 0) m_bEnabled = false;
    return r;
  });
}

int16_t CFuncObject::Kill(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("KILL", task, record, [&]() -> int16_t {
    int16_t r = KillFunction(task, record);
    // Unlike DELETE, KILL disables the object whatever KillFunction returns; the caller still gets
    // its code.
    m_bEnabled = false;
    return r;
  });
}
