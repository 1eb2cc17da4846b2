/*
 * Routes requests by number to one attribute or to an operation, and carries out the phases of
 * both. GetCommObject and GetOperation do the lookup; a number they don't know becomes a recorded
 * error, and a known one passes control to the object found. Each phase checks the task's buffers
 * again, the run phase makes the device call, and the finish phase logs the record the call left
 * in the task's output buffer. Member construction, the pointer table and the lookup switch all
 * expand ID2100_Operations.def, so an operation added there appears in all three.
 */
#include "ID2000_Device.h"

#include <string>

#include "LogCtrl.h"
#include "VD2000_HVMT.h"

// ---- the attribute tDeviceState ----

CID2100_ARO_tDeviceState::CID2100_ARO_tDeviceState(CVD2000_HVMT* vd, CFuncObject* owner, bool permission)
    : CCommObject("tDeviceState", vd->GetModuleId(), owner->GetFuncClassId(), kMember, vd, owner, false, true,
                  false, permission, false, true) {}

CTessinA_Device& CID2100_ARO_tDeviceState::Device() {
  return static_cast<CVD2000_HVMT*>(GetVD())->GetTessinDevice();
}

// Every read phase starts here, because the later ones dereference m_ptDataRead. A result other
// than 0 makes them stop and return it.
int16_t CID2100_ARO_tDeviceState::CheckOutput(CCommTask* task, EXE_ERROR* record) {
  return task->m_ptDataRead == nullptr ? task->SetError(GDIERROR_EXE_DE_DAT_ERR, record) : 0;
}

int16_t CID2100_ARO_tDeviceState::ReadPrepare(CCommTask* task, EXE_ERROR* record) {
  return CheckOutput(task, record);
}

int16_t CID2100_ARO_tDeviceState::ReadRun(CCommTask* task, EXE_ERROR* record) {
  int16_t result = CheckOutput(task, record);
  if (result != 0) {
    return result;
  }
  // The state is loaded from the buffer first, so a field the device call leaves alone keeps the
  // content it had.
  tDeviceState state = hvmt::Load<tDeviceState>(task->m_ptDataRead, 0);
  result = Device().GetDCDDeviceState(state, task, record);
  // Stored before the result is looked at, so the coordinator also gets the state that came with a
  // failed call.
  hvmt::Store(task->m_ptDataRead, 0, state);
  return result;
}

// Only checks the buffer: ReadRun has already made the device call, and both flags keep the
// caller's values.
int16_t CID2100_ARO_tDeviceState::ReadPoll(bool&, bool&, CCommTask* task, EXE_ERROR* record) {
  return CheckOutput(task, record);
}

int16_t CID2100_ARO_tDeviceState::ReadFinish(bool&, CCommTask* task, EXE_ERROR* record) {
  const int16_t result = CheckOutput(task, record);
  // When the task carries a standard error the record is not logged, and the phase itself still
  // returns 0.
  if (result != 0 || task->HasStandardError()) {
    return result;
  }
  if (GetLogFlag()) {
    const std::string text = hvmt::PrintRecord(THvmtRecord::kState, task->m_ptDataRead);
    GetStdLog().LogDCDObject(this, task, Info, text.c_str());
  }
  return 0;
}

// ---- the operations' shared phases ----

CID2100_Operation::CID2100_Operation(const char* name, uint32_t id, CVD2000_HVMT* vd, CFuncObject* owner,
                                     THvmtInput input, THvmtRecord output)
    : COperation(name, vd->GetModuleId(), owner->GetFuncClassId(), id, vd, owner, false, false, true),
      m_pHvmt(vd),
      m_Input(input),
      m_Output(output) {}

// An output buffer is needed in every case, since each record has at least the state. The input
// buffer must be there exactly when the operation declares an input: kInt32 without one fails, and
// so does kNone with one.
int16_t CID2100_Operation::CheckBuffers(CCommTask* task, EXE_ERROR* record) {
  const bool inputPresent = task->m_ptDataWrite != nullptr;
  const bool inputWanted = m_Input != THvmtInput::kNone;
  if (task->m_ptDataRead == nullptr || inputPresent != inputWanted) {
    return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  }
  return 0;
}

int16_t CID2100_Operation::Prepare(CCommTask* task, EXE_ERROR* record) {
  const int16_t result = CheckBuffers(task, record);
  if (result != 0) {
    return result;
  }
  // Logged before Run, so the input is in the log even if the device call fails. An operation
  // without input has a null m_ptDataWrite here, which PrintInput must not be given.
  if (m_Input != THvmtInput::kNone && GetLogFlag()) {
    const std::string text = hvmt::PrintInput(m_Input, task->m_ptDataWrite);
    GetStdLog().LogDCDObject(this, task, Info, text.c_str());
  }
  return 0;
}

int16_t CID2100_Operation::Run(CCommTask* task, EXE_ERROR* record) {
  const int16_t result = CheckBuffers(task, record);
  if (result != 0) {
    return result;
  }
  // The input pointer is null for kNone, so a CallDevice may read it only when its operation
  // declares an input.
  return CallDevice(m_pHvmt->GetTessinDevice(), task->m_ptDataWrite, task->m_ptDataRead, task, record);
}

int16_t CID2100_Operation::Poll(bool& repeat, CCommTask* task, EXE_ERROR* record) {
  // Run completes the device call before it returns, so no further poll is requested. The flag is
  // cleared ahead of the check and is therefore false on an error too.
  repeat = false;
  return CheckBuffers(task, record);
}

int16_t CID2100_Operation::Finish(bool&, CCommTask* task, EXE_ERROR* record) {
  const int16_t result = CheckBuffers(task, record);
  // One exit serves three cases: a failed check returns its error, while a standard error or a
  // switched-off log returns 0.
  if (result != 0 || task->HasStandardError() || !GetLogFlag()) {
    return result;
  }
  const std::string text = hvmt::PrintRecord(m_Output, task->m_ptDataRead);
  GetStdLog().LogDCDObject(this, task, Info, text.c_str());
  return 0;
}

// ---- the function object ----

CID2000_Device::CID2000_Device(CVD2000_HVMT* vd, uint32_t classId, bool permission)
    : CFuncObject("Device", vd->GetModuleId(), classId, vd, false, permission, nullptr, false, true),
      m_tDeviceState(vd, this, permission)
#define HVMT_OPERATION(NAME, ID, INPUT, OUTPUT) , m_##NAME(vd, this)
#include "ID2100_Operations.def"
#undef HVMT_OPERATION
      ,
      m_Operations{
#define HVMT_OPERATION(NAME, ID, INPUT, OUTPUT) &m_##NAME,
#include "ID2100_Operations.def"
#undef HVMT_OPERATION
      } {
}

CID2000_Device::~CID2000_Device() = default;

CFuncObjectRef CID2000_Device::GetFuncObjectRef() {
  CFuncObjectRef ref;
  GetObjectRef(ref);
  return ref;
}

// The state is the only attribute; for any other number the callers turn the null into
// GDIERROR_EXE_AE_NO_FUNCMEM.
CCommObject* CID2000_Device::GetCommObject(uint32_t member) {
  return member == CID2100_ARO_tDeviceState::kMember ? &m_tDeviceState : nullptr;
}

COperation* CID2000_Device::GetOperation(uint32_t operationId) {
  // Each entry of the list becomes one case, so two operations with the same id do not compile.
  switch (operationId) {
#define HVMT_OPERATION(NAME, ID, INPUT, OUTPUT) \
  case ID:                                      \
    return &m_##NAME;
#include "ID2100_Operations.def"
#undef HVMT_OPERATION
    default:
      return nullptr;
  }
}

int16_t CID2000_Device::CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) {
  // This class takes no creation data, so a parameter is refused before any operation is created.
  if (createParam != nullptr) {
    return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  }
  // The first failure ends the loop and is returned. If the third operation fails, the first two
  // stay created and the rest are not tried.
  for (CID2100_Operation* operation : m_Operations) {
    const int16_t result = operation->Create(task, record);
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

int16_t CID2000_Device::DeleteFunction(CCommTask* task, EXE_ERROR* record) {
  for (CID2100_Operation* operation : m_Operations) {
    const int16_t result = operation->Delete(task, record);
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

int16_t CID2000_Device::CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task,
                                         EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (object == nullptr) {
    return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  }
  return object->Create(globObjId, task, record);
}

int16_t CID2000_Device::DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task,
                                         EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (object == nullptr) {
    return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  }
  // The coordinator learns which of its objects went.
  if (globObjId != nullptr) {
    *globObjId = object->GetGlobObjId();
  }
  return object->Delete(globObjId, task, record);
}

int16_t CID2000_Device::Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) {
  COperation* operation = GetOperation(operationId);
  if (operation == nullptr) {
    return task->SetError(GDIERROR_EXE_AE_NO_OPID, record);
  }
  return operation->Execute(task, record);
}

int16_t CID2000_Device::Read(uint32_t member, CCommTask* task, EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (object == nullptr) {
    return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  }
  return object->Read(task, record);
}

int16_t CID2000_Device::Write(uint32_t member, CCommTask* task, EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (object == nullptr) {
    return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  }
  // A known member is still passed on; the refusal comes from the attribute's own write phases,
  // which record GDIERROR_EXE_AE_RO_OBJ.
  return object->Write(task, record);
}
