#include "ControlVD.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "CTCtrl.h"
#include "DriverGuard.h"
#include "LogCtrl.h"
#include "PA_API4.h"
#include "VDCtrl.h"

// ---- module 0 ----

#if GDI_GEN43
namespace {

CVD* MakeControlVD() {
  return new CControlVD();
}

}  // namespace

const VDModuleEntry ControlVDModule = {0, &MakeControlVD};
#else
namespace {

int16_t ControlCheckInitData(bool, void* initData, uint32_t, std::string& deviceName, CCommTask* task,
                             EXE_ERROR* record) {
  if (initData) return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  deviceName = "ControlVDDevice";
  return 0;
}

// Exceptions of the factories become stored codes; others pass on to the
// entry point.
template <class Make>
int16_t Guarded(const char* where, CCommTask* task, EXE_ERROR* record, Make make) {
  return GuardDriverWork<false>(where, "", task, make,
                                [&](int16_t code) { return task->SetError(code, record); });
}

int16_t ControlCreateDevice(bool, void* initData, uint32_t, const std::string& deviceName, CDevice** device,
                            CCommTask* task, EXE_ERROR* record) {
  if (initData) return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  return Guarded("CControlVDDevice::CreateDevice", task, record, [&]() -> int16_t {
    *device = new CControlVDDevice(deviceName.c_str(), "0000");
    return task->SetError(*device ? 0 : GDIERROR_EXE_RE_MEM_UNA, record);
  });
}

int16_t ControlCreateVD(bool, void* initData, CDevice* device, uint32_t handle, CVD** vd, CCommTask* task,
                        EXE_ERROR* record) {
  if (initData) return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  CControlVDDevice* controlDevice = dynamic_cast<CControlVDDevice*>(device);
  if (!controlDevice) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  return Guarded("CControlVD::CreateVD", task, record, [&]() -> int16_t {
    *vd = new CControlVD(controlDevice, handle);
    return task->SetError(*vd ? 0 : GDIERROR_EXE_RE_MEM_UNA, record);
  });
}

int16_t ControlDeleteVD(bool, CVD** vd, CCommTask* task, EXE_ERROR* record) {
  if (!vd || !*vd) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  delete *vd;
  *vd = nullptr;
  return 0;
}

int16_t ControlDeleteDevice(bool, CDevice** device, CCommTask* task, EXE_ERROR* record) {
  if (!device || !*device) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  delete *device;
  *device = nullptr;
  return 0;
}

int16_t ControlDeviceReleased(bool, uint32_t, const std::string&, CCommTask*, EXE_ERROR*) {
  return 0;
}

}  // namespace

const VDModuleEntry ControlVDModule = {0,
                                       &ControlCheckInitData,
                                       &ControlCreateDevice,
                                       &ControlCreateVD,
                                       &ControlDeleteVD,
                                       &ControlDeleteDevice,
                                       &ControlDeviceReleased};

#endif

static CVDModuleRegistrar s_ControlVDRegistrar(ControlVDModule);

// ---- CControlVDDevice ----

#if GDI_GEN43
CControlVDDevice::CControlVDDevice(const char* deviceName, const char* serialNumber)
    : CDevice("CControlVDDevice", deviceName, serialNumber, &m_OwnError) {}

CControlVDDevice::~CControlVDDevice() = default;

int16_t CControlVDDevice::_CreateConnection(CVD*, void*, uint32_t, CConnection**, CCommTask* task,
                                            EXE_ERROR* record) {
  return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
}

int16_t CControlVDDevice::_DeleteConnection(uint32_t, CConnection*, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
}

int16_t CControlVDDevice::OnIODeviceComplete(CCommTask*, EXE_ERROR*) {
  return 0;
}

int16_t CControlVDDevice::DriverHookB(CCommTask*, EXE_ERROR*) {
  return 0;
}

bool CControlVDDevice::CanAttachVD(CVD*) {
  uint32_t count = 0;
  if (GetVDCount(count) != 0) count = 0;
  return count <= 1;
}
#else
CControlVDDevice::CControlVDDevice(const char* deviceName, const char* serialNumber)
    : CDevice(&m_OwnError, "CControlVDDevice", deviceName, serialNumber, false) {}

CControlVDDevice::~CControlVDDevice() = default;

bool CControlVDDevice::CanAddVD(uint32_t) {
  uint32_t count = 0;
  if (GetVDCount(count) != 0) count = 0;
  return count <= 1;
}

int16_t CControlVDDevice::CheckVDInitData(CDCDObject*, uintptr_t, uintptr_t, int32_t*, CCommTask* task,
                                          EXE_ERROR* record) {
  return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
}

int16_t CControlVDDevice::DriverHookA(uintptr_t, uintptr_t, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
}

int16_t CControlVDDevice::DriverHookB(CCommTask*, EXE_ERROR*) {
  return 0;
}
int16_t CControlVDDevice::OnIODeviceComplete(CCommTask*, EXE_ERROR*) {
  return 0;
}
#endif  // GDI_GEN43

// ---- CControlVD ----

#if GDI_GEN43
CControlVD::CControlVD() : CVD("vdControl", 0, 0, 0) {
  CCommTask task(Placeholder_Call);
  RegisterFuncObjectClass(7, 1, &task, nullptr);
  RegisterFuncObjectClass(2, 1, &task, nullptr);
}

CControlVD::~CControlVD() {
  CCommTask task(Placeholder_Call);
  UnregisterFuncObjectClass(7, 1, &task, nullptr);
  UnregisterFuncObjectClass(2, 1, &task, nullptr);
}

int16_t CControlVD::CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                                 EXE_ERROR* record) {
  if (initData) return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  *device = new CControlVDDevice(deviceName, "0000");
  return 0;
}

int16_t CControlVD::DeleteDevice(CDevice* device, CCommTask*, EXE_ERROR*) {
  delete device;
  return 0;
}

int16_t CControlVD::_Initiate(void* initData, CCommTask* task, EXE_ERROR* record) {
  return initData ? task->SetError(GDIERROR_EXE_DE_DAT_ERR, record) : int16_t(0);
}
#else
CControlVD::CControlVD(CControlVDDevice* device, uint32_t handle)
    : CVD(device, "vdControl", 0, handle, true, false) {
  AddFuncObject(7, 1);
  AddFuncObject(2, 1);
}

CControlVD::~CControlVD() {
  RemoveFuncObject(7, 1);
  RemoveFuncObject(2, 1);
}
#endif

uint32_t CControlVD::GetFuncObjectClass(uint32_t index) {
  switch (index) {
    case 0:
      return 2;
    case 1:
      return 7;
    default:
      return 0;
  }
}

namespace {

#if GDI_GEN43
// The 4.3 generation has no codes of its own for refusals that application
// virtual devices cause: conclude is refused as for calls still in use, a
// delete as a call out of sequence.
constexpr int16_t kAppVDsUnderControl = GDIERROR_EXE_CE_FCOMREQ;
constexpr int16_t kAppVDExists = GDIERROR_CALL_NOTEXE;
#else
constexpr int16_t kAppVDsUnderControl = GDIERROR_EXE_CE_APPVD_CONTROL;
constexpr int16_t kAppVDExists = GDIERROR_EXE_RE_APPVD_EXIST;
#endif

}  // namespace

#if GDI_GEN43
int16_t CControlVD::_Conclude(CCommTask* task, EXE_ERROR* record) {
#else
int16_t CControlVD::Conclude(CCommTask* task, EXE_ERROR* record) {
#endif
  uint32_t count = 0;
  int16_t r = GetVDControl().GetVDCount(count, task, record);
  if (r != 0) return r;
  if (count >= 2) return task->SetError(kAppVDsUnderControl, record);
  return 0;
}

#if GDI_GEN43
int16_t CControlVD::_CreateFuncObject(uint32_t classId, void* createParam, CFuncObject** object, CCommTask* task,
                                      EXE_ERROR* record) {
#else
int16_t CControlVD::_CreateFuncObject(uint32_t classId, void* createParam, bool, CFuncObject** object,
                                      CCommTask* task, EXE_ERROR* record) {
#endif
  *object = nullptr;
  if (classId != 2 && classId != 7) return task->SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, record);
  if (classId == 2 && createParam) return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  try {
    if (classId == 2)
      *object = new CID0_fnTransitionFct(this);
    else
      *object = new CID0_fnDeviceBaseFct(this);
  } catch (const std::bad_alloc& e) {
    if (m_bLog) GetStdLog().LogDCDObject(this, task, Info, e.what());
    return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  } catch (const std::out_of_range& e) {
    if (m_bLog) GetStdLog().LogDCDObject(this, task, Info, e.what());
    return task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
  } catch (int16_t code) {
    return task->SetError(code, record);
  }
  return task->SetError(*object ? 0 : GDIERROR_EXE_RE_MEM_UNA, record);
}

#if GDI_GEN43
int16_t CControlVD::GetStatus(GDI_STATUS_RECORD*, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_CALL_NOTEXE, record);
}
#else
int16_t CControlVD::_DeleteFuncObject(uint32_t classId, CFuncObject** object, CCommTask* task,
                                      EXE_ERROR* record) {
  if (classId != 2 && classId != 7) return task->SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, record);
  delete *object;
  *object = nullptr;
  return 0;
}

int16_t CControlVD::GetStatus(GDI_STATUS_RECORD*, int16_t*, EXE_ERROR*, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_CALL_NOTEXE, record);
}
#endif

// ---- function objects of the control VD ----

int16_t CControlFuncObject::RefuseWhileAppVDs(CCommTask* task, EXE_ERROR* record) {
  uint32_t count = 0;
  int16_t r = GetVDControl().GetVDCount(count, task, record);
  if (r != 0) return r;
  if (count >= 2) return task->SetError(kAppVDExists, record);
  return 0;
}

int16_t CControlFuncObject::CreateCommObject(uint32_t, uint32_t, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
}
int16_t CControlFuncObject::DeleteCommObject(uint32_t, uint32_t*, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
}
int16_t CControlFuncObject::Read(uint32_t, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
}
int16_t CControlFuncObject::Write(uint32_t, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
}

#if GDI_GEN43
CID0_fnDeviceBaseFct::CID0_fnDeviceBaseFct(CVD* vd)
    : CFuncObject("fnDeviceBaseFct", vd->GetVDHandle(), 7, vd, false, false, true, true) {}
#else
CID0_fnDeviceBaseFct::CID0_fnDeviceBaseFct(CVD* vd)
    : CFuncObject("fnDeviceBaseFct", vd->GetModuleId(), 7, vd, false, false, nullptr, true, true) {}
#endif

CID0_fnDeviceBaseFct::~CID0_fnDeviceBaseFct() = default;

int16_t CID0_fnDeviceBaseFct::CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) {
  if (createParam) return task->SetError(GDIERROR_CALL_NOTEXE, record);
  return 0;
}

int16_t CID0_fnDeviceBaseFct::DeleteFunction(CCommTask* task, EXE_ERROR* record) {
  return RefuseWhileAppVDs(task, record);
}

int16_t CID0_fnDeviceBaseFct::Execute(uint32_t, CCommTask* task, EXE_ERROR* record) {
  return task->SetError(GDIERROR_EXE_AE_NO_OPID, record);
}

#if GDI_GEN43
CDCD_ID0_fnTransitionFct::CDCD_ID0_fnTransitionFct(CFuncObject* owner, CVD* vd)
    : m_StartDefinition(owner, vd),
      m_EndDefinition(owner, vd),
      m_AddDefinition(owner, vd),
      m_StartWorking(owner, vd),
      m_EndWorking(owner, vd),
      m_ChangeDefinition(owner, vd),
      m_ClearAllObject(owner, vd),
      m_Operations{&m_StartDefinition, &m_EndDefinition,    &m_AddDefinition, &m_StartWorking,
                   &m_EndWorking,      &m_ChangeDefinition, &m_ClearAllObject} {}

CDCD_ID0_fnTransitionFct::~CDCD_ID0_fnTransitionFct() = default;

COperation* CDCD_ID0_fnTransitionFct::GetDCDOperation(uint32_t operationId) {
  if (operationId < 11 || operationId > 17) return nullptr;
  return m_Operations[operationId - 11];
}

int16_t CDCD_ID0_fnTransitionFct::CreateDCDOperations(CCommTask* task, EXE_ERROR* record) {
  for (COperation* op : m_Operations)
    if (int16_t r = op->Create(task, record); r != 0) return r;
  return 0;
}

int16_t CDCD_ID0_fnTransitionFct::DeleteDCDOperations(CCommTask* task, EXE_ERROR* record) {
  for (COperation* op : m_Operations)
    if (int16_t r = op->Delete(task, record); r != 0) return r;
  return 0;
}

int16_t CDCD_ID0_fnTransitionFct::KillDCDOperations(CCommTask* task, EXE_ERROR* record) {
  int16_t result = 0;
  for (COperation* op : m_Operations) {
    if (!op->IsEnabled()) continue;
    int16_t r = op->Kill(task, record);
    if (result == 0) result = r;
  }
  return result;
}

CID0_fnTransitionFct::CID0_fnTransitionFct(CVD* vd)
    : CFuncObject("TransitionFct", vd->GetVDHandle(), 2, vd, false, false, true, true),
      CDCD_ID0_fnTransitionFct(this, vd) {}

CID0_fnTransitionFct::~CID0_fnTransitionFct() = default;

COperation* CID0_fnTransitionFct::GetOperation(uint32_t operationId) {
  return GetDCDOperation(operationId);
}

int16_t CID0_fnTransitionFct::CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) {
  if (createParam) return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  return CreateDCDOperations(task, record);
}

int16_t CID0_fnTransitionFct::DeleteFunction(CCommTask* task, EXE_ERROR* record) {
  int16_t r = RefuseWhileAppVDs(task, record);
  if (r != 0) return r;
  return DeleteDCDOperations(task, record);
}

int16_t CID0_fnTransitionFct::KillFunction(CCommTask* task, EXE_ERROR* record) {
  return KillDCDOperations(task, record);
}
#else
CID0_fnTransitionFct::CID0_fnTransitionFct(CVD* vd)
    : CFuncObject("TransitionFct", vd->GetModuleId(), 2, vd, false, false, nullptr, true, true),
      m_StartDefinition(this, vd),
      m_EndDefinition(this, vd),
      m_AddDefinition(this, vd),
      m_StartWorking(this, vd),
      m_EndWorking(this, vd),
      m_ChangeDefinition(this, vd),
      m_ClearAllObject(this, vd),
      m_Operations{&m_StartDefinition, &m_EndDefinition,    &m_AddDefinition, &m_StartWorking,
                   &m_EndWorking,      &m_ChangeDefinition, &m_ClearAllObject} {}

CID0_fnTransitionFct::~CID0_fnTransitionFct() = default;

COperation* CID0_fnTransitionFct::GetOperation(uint32_t operationId) {
  if (operationId < 11 || operationId > 17) return nullptr;
  return m_Operations[operationId - 11];
}

int16_t CID0_fnTransitionFct::CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) {
  if (createParam) return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  for (COperation* op : m_Operations) {
    int16_t r = op->Create(task, record);
    if (r != 0) return r;
  }
  return 0;
}

int16_t CID0_fnTransitionFct::DeleteFunction(CCommTask* task, EXE_ERROR* record) {
  int16_t r = RefuseWhileAppVDs(task, record);
  if (r != 0) return r;
  for (COperation* op : m_Operations) {
    r = op->Delete(task, record);
    if (r != 0) return r;
  }
  return 0;
}

#endif  // GDI_GEN43

int16_t CID0_fnTransitionFct::Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) {
  COperation* op = GetOperation(operationId);
  if (!op) return task->SetError(GDIERROR_EXE_AE_NO_OPID, record);
  if (operationId == 17) task->m_Kind = ClearAllObject_Call;
  return op->Execute(task, record);
}

// ---- transition operations ----

CID2_OPR_TransitionOperation::CID2_OPR_TransitionOperation(const char* name, CFuncObject* funcObject, CVD* vd,
                                                           uint32_t operationId, int32_t transition)
#if GDI_GEN43
    : COperation(name, vd->GetVDHandle(), funcObject->GetFuncHandle(), operationId, funcObject, false, false,
                 true),
#else
    : COperation(name, vd->GetModuleId(), 2, operationId, vd, funcObject, false, false, true),
#endif
      m_Transition(transition) {}

int16_t CID2_OPR_TransitionOperation::Prepare(CCommTask* task, EXE_ERROR* record) {
  if (task->m_ptDataRead || !task->m_ptDataWrite) return task->SetError(GDIERROR_CALL_NOTEXE, record);
  std::memcpy(&m_TargetHandle, task->m_ptDataWrite, sizeof(m_TargetHandle));
  CVD* target = nullptr;
  int16_t r = GetVDControl().FindVD(m_TargetHandle, target, task, record);
  if (r != 0) return r;
  if (target->IsControl()) return task->SetError(GDIERROR_CALL_NOTEXE, record);
  if (!target->IsTransitionAllowed(m_Transition)) return task->SetError(GDIERROR_EXE_AE_TRANS_ERR, record);
  return target->RunTransitionBegin(m_Transition, task, record);
}

int16_t CID2_OPR_TransitionOperation::Run(CCommTask* task, EXE_ERROR* record) {
  CVD* target = nullptr;
  int16_t r = GetVDControl().FindVD(m_TargetHandle, target, task, record);
  if (r != 0) return r;
  return target->RunTransitionExecute(m_Transition, task, record);
}

#if GDI_GEN43
int16_t CID2_OPR_TransitionOperation::Poll(bool* repeat, CCommTask* task, EXE_ERROR* record) {
#else
int16_t CID2_OPR_TransitionOperation::Poll(bool& repeatFlag, CCommTask* task, EXE_ERROR* record) {
  bool* repeat = &repeatFlag;
#endif
  CVD* target = nullptr;
  int16_t r = GetVDControl().FindVD(m_TargetHandle, target, task, record);
  if (r != 0) return r;
  return target->RunTransitionPoll(m_Transition, repeat, task, record);
}

// The result a failure hands the 4.3 Finish is also held by the task as its
// standard error, which is what the transition looks at.
#if GDI_GEN43
int16_t CID2_OPR_TransitionOperation::Finish(int16_t, CCommTask* task, EXE_ERROR* record) {
  return FinishTransition(task, record);
}
#else
int16_t CID2_OPR_TransitionOperation::Finish(bool&, CCommTask* task, EXE_ERROR* record) {
  return FinishTransition(task, record);
}
#endif

int16_t CID2_OPR_TransitionOperation::FinishTransition(CCommTask* task, EXE_ERROR* record) {
  CVD* target = nullptr;
  {
    // Finding the target must not replace an error the task already holds.
    EXE_ERROR scratch{};
    CCommTask probe(Placeholder_Call);
    int16_t r = GetVDControl().FindVD(m_TargetHandle, target, &probe, &scratch);
    ResetGDIError(&scratch);
    if (r != 0) return r;
  }
  int16_t result = 0;
  CLogControlGDIPhase scope(GetStdLog(), task, m_bLog, this, target, "=> TRANSITION", "<= TRANSITION",
                            &result);
  if (result != 0) {
    task->SetError(result, record);
    return result;
  }
  if (task->HasStandardError()) {
    EXE_ERROR copy{};
    if (record) copy = *record;
    target->RunTransitionFinish(m_Transition, task, record ? &copy : nullptr);
    return result = 0;
  }
  int16_t r = target->EnterTransition(m_Transition, task, record);
  if (r != 0) {
    EXE_ERROR copy{};
    if (record) copy = *record;
    target->RunTransitionFinish(m_Transition, task, record ? &copy : nullptr);
    return result = r;
  }
  r = target->RunTransitionFinish(m_Transition, task, record);
  if (r != 0) {
    target->RestorePhase(task, record);
    return result = r;
  }
  if (m_Transition == ClearAllObject) {
    r = target->ClearAllObject(task, record);
    if (r != 0) {
      target->RestorePhase(task, record);
      return result = r;
    }
  }
  return result = 0;
}
