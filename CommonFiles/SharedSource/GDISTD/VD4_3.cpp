// Virtual devices of the 4.3 generation: devices attached by name, the
// CREATE, DELETE and KILL requests, function objects made by the driver and
// entered by the skeleton, and the identification texts the driver keeps.
#include <cstring>

#include "CTCtrl.h"
#include "Device.h"
#include "VD.h"
#include "VDCtrl.h"

namespace {

// The coordinator hands a 4.3 driver identify texts that point at buffers of
// its own, this size each.
constexpr size_t kIdentTextSize = 256;

// A text of the identification: copied into the buffer the pointer brings
// (cut to the buffer's size), or, for a null pointer, pointed at the text,
// which the driver keeps.
char* PlaceIdentText(char* buffer, const char* text) {
  // With no buffer the record ends up pointing at the driver's own text, so the const is cast away
  // only to fit the field type; the text must not be written through it.
  if (!buffer) return const_cast<char*>(text);
  // strncpy leaves no terminator when the text fills the count, hence the explicit zero in the
  // last byte: a text of 300 characters arrives as its first 255 plus the terminator.
  std::strncpy(buffer, text, kIdentTextSize - 1);
  buffer[kIdentTextSize - 1] = '\0';
  return buffer;
}

}  // namespace

// Module 0 makes this the control virtual device. The base gets a null device, which stays null
// until TakeDevice; the identification name is built in the body because it depends on m_bControl.
CVD::CVD(const char* name, uint32_t moduleId, int32_t application, int32_t value)
    : CDCDObject(nullptr, name, DCD_VD, 3, moduleId, false, true),
      m_Application(application),
      m_Value(value),
      m_Phase(INITIALIZED),
      m_SavedPhase(INITIALIZED),
      m_bControl(moduleId == 0),
      m_Mutex(30000, GDILockName(name ? name : "Noname", "VD").c_str()),
      m_FuncControl(true),
      m_bInfoReportPermission(true),
      m_bAcceptPermission(true) {
  RefreshIdentName();
}

// The device entry and the registration are both keyed by m_VDHandle; handle 0 means there is no
// registration to take back.
CVD::~CVD() {
  if (m_pDevice) m_pDevice->RemoveVD(m_VDHandle);
  if (m_VDHandle != 0) GetVDControl().Unregister(m_VDHandle);
}

const char* CVD::GetVDName() {
  return GetNameCStr();
}

// The pointer is into m_IdentName and holds only until RefreshIdentName next assigns it, which
// happens whenever a device is taken or given up.
const char* CVD::GetIdentName() {
  return m_IdentName.c_str();
}

// Three forms: the control virtual device carries the bare model name, an attached one model,
// device and own name joined by dots, an unattached one just its own name. Model "Morvik", device
// "dev1" and name "vd1" give "Morvik.dev1.vd1".
void CVD::RefreshIdentName() {
  const char* model = g_GDIDriverInfo.Name ? g_GDIDriverInfo.Name : "";
  if (m_bControl) {
    m_IdentName = model;
  } else if (m_pDevice) {
    m_IdentName = std::string(model) + "." + m_pDevice->GetDeviceName() + "." + GetName();
  } else {
    m_IdentName = GetName();
  }
}

// A null device means detached. The error object and the identification name both derive from the
// device, so they change together with it.
void CVD::TakeDevice(CDevice* device) {
  m_pDevice = device;
  SetErrorObject(device ? device->GetErrorObject() : nullptr);
  RefreshIdentName();
}

int16_t CVD::_CreateDeviceConnection(CDevice*, void*, CCommTask*, EXE_ERROR*) {
  return 0;
}
int16_t CVD::CheckDeviceCreated(CDevice*, bool, CCommTask*, EXE_ERROR*) {
  return 0;
}
int16_t CVD::_CheckDeleteDevice(CDevice*, CCommTask*, EXE_ERROR*) {
  return 0;
}
int16_t CVD::CheckDevice(CDevice*, CCommTask*, EXE_ERROR*) {
  return 0;
}
int16_t CVD::_CheckFuncObjectClass(uint32_t, CCommTask*, EXE_ERROR*) {
  return 0;
}
int16_t CVD::_DeleteFuncObject(uint32_t, CCommTask*, EXE_ERROR*) {
  return 0;
}

// ---- requests ----

int16_t CVD::InitiateVD(void* initData, CCommTask* task, EXE_ERROR* record) {
  // The enabled check is off here, since m_bEnabled is set only once this body succeeds; with it
  // on, a first CREATE would be answered GDIERROR_EXE_AE_NO_VDHND.
  return Frame(GDI_Initiate_Call, "CREATE", false, true, true, false, task, record, [&]() -> int16_t {
    m_SavedPhase = m_Phase;
    m_Phase = INITIALIZED;
    int16_t r = GetDeviceControl().AttachDevice(this, initData, task, record);
    if (r != 0) return r;
    BindTask(task);
    r = _Initiate(initData, task, record);
    // IsError rather than a test for non-zero: an answer of 1 means the initiation is still going
    // on, and must keep the device attached.
    if (IsError(r)) {
      // Detaching gets no record, so the error details _Initiate left in the caller's record are
      // not replaced.
      GetDeviceControl().DetachDevice(this, task, nullptr);
      BindTask(task);
      return r;
    }
    // Also while an initiation goes on (1): the coordinator addresses the
    // virtual device by its handle.
    m_bEnabled = true;
    return r;
  });
}

int16_t CVD::ConcludeVD(CCommTask* task, EXE_ERROR* record) {
  return Frame(GDI_Conclude_Call, "DELETE", true, true, true, false, task, record, [&]() -> int16_t {
    uint32_t jobs = 0, objects = 0;
    int16_t r = GetCommTaskControl().EndLeavingJobsOfObject(this, jobs);
    if (r != 0) return r;
    r = m_FuncControl.GetCount(objects);
    if (r != 0) return r;
    // Refused before _Conclude runs, so the driver never concludes while calls or function objects
    // remain.
    if (jobs > 0 || objects > 0) return GDIERROR_EXE_CE_FCOMREQ;
    r = _Conclude(task, record);
    if (IsError(r)) return r;
    r = GetDeviceControl().DetachDevice(this, task, record);
    BindTask(task);
    if (r != 0) return r;
    // Cleared last: if _Conclude or the detaching fails, the virtual device stays enabled and
    // still accepts requests that check for it.
    m_bEnabled = false;
    return 0;
  });
}

int16_t CVD::AbortVD(CCommTask* task, EXE_ERROR* record) {
  return Frame(GDI_Abort_Call, "KILL", true, true, true, false, task, record, [&]() -> int16_t {
    // Both permissions are withdrawn before the jobs are stopped and the objects killed.
    m_bInfoReportPermission = false;
    m_bAcceptPermission = false;
    GetCommTaskControl().StopJobsOfObject(this);
    // What the driver's abort answers does not stop the abort.
    _Abort(task, record);
    int16_t r = KillAllFuncObjects(task, record);
    if (r != 0) return r;
    m_SavedPhase = m_Phase;
    m_Phase = INITIALIZED;
    r = GetDeviceControl().DetachDevice(this, task, record);
    BindTask(task);
    if (r != 0) return r;
    m_bEnabled = false;
    return 0;
  });
}

int16_t CVD::DiscardFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record) {
  // The class is read first because the driver's checks need it after the object has left the
  // registries. The second check runs only if the first answers 0.
  uint32_t classId = object->GetFuncClassId();
  UnregisterFuncObject(object->GetFuncHandle());
  int16_t r = _CheckFuncObjectClass(classId, task, record);
  if (r == 0) r = _DeleteFuncObject(classId, task, record);
  // Out of the registries, the object has no owner but this call: it goes
  // whatever the checks answered.
  delete object;
  return r;
}

int16_t CVD::KillAllFuncObjects(CCommTask* task, EXE_ERROR* record) {
  // The loop walks a separate list, since each DiscardFuncObject removes an entry from
  // m_FuncControl. A failing check ends the loop: with three objects and a failure at the second,
  // two are gone and the third stays registered.
  std::vector<CFuncObject*> objects;
  int16_t r = m_FuncControl.ListAll(objects);
  if (r != 0) return r;
  for (CFuncObject* object : objects) {
    object->Kill(task, record);
    BindTask(task);
    r = DiscardFuncObject(object, task, record);
    if (r != 0) return r;
  }
  return 0;
}

int16_t CVD::DeleteAllFuncObjects(CCommTask* task) {
  // For callers without a record of their own: error details go into a scratch record and are
  // dropped, and only the code is returned.
  EXE_ERROR scratch{};
  int16_t r = KillAllFuncObjects(task, &scratch);
  ResetGDIError(&scratch);
  return r;
}

int16_t CVD::CreateFuncObject(uint32_t classId, void* createParam, uint32_t* funcHandle, CCommTask* task,
                              EXE_ERROR* record) {
  // Zeroed outside Frame, so a request refused by the mutex, enabled or phase check also leaves 0.
  if (funcHandle) *funcHandle = 0;
  return Frame(GDI_CreateFuncObject_Call, nullptr, true, true, true, false, task, record, [&]() -> int16_t {
    CFuncObject* object = nullptr;
    int16_t r = _CreateFuncObject(classId, createParam, &object, task, record);
    if (IsError(r)) {
      delete object;
      return r;
    }
    if (!object) return GDIERROR_EXE_RE_MEM_UNA;
    // A class that is never created is refused as such, before its class
    // count (0) could refuse it as not available.
    if (object->IsNotCreatable()) {
      delete object;
      return SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record);
    }
    uint32_t handle = 0;
    // Registered before Create, so the object already has its handle while Create runs; a failed
    // Create therefore has to undo the registration before deleting.
    r = RegisterFuncObject(handle, object);
    if (r != 0) {
      delete object;
      return r;
    }
    r = object->Create(createParam, task, record);
    BindTask(task);
    if (IsError(r)) {
      UnregisterFuncObject(handle);
      delete object;
      return r;
    }
    if (funcHandle) *funcHandle = handle;
    return r;
  });
}

int16_t CVD::DeleteFuncObject(uint32_t funcHandle, CCommTask* task, EXE_ERROR* record) {
  return FuncFrame(GDI_DeleteFuncObject_Call, funcHandle, true, task, record,
                   [&](CFuncObject* object) -> int16_t {
                     int16_t r = object->Delete(task, record);
                     BindTask(task);
                     // A failed Delete leaves the object registered and its handle usable. An
                     // error from DiscardFuncObject below is different: the object is gone even
                     // though the request reports a failure.
                     if (IsError(r)) return r;
                     return DiscardFuncObject(object, task, record);
                   });
}

int16_t CVD::Identify(GDI_IDENT_RECORD* ident, CCommTask* task, EXE_ERROR* record) {
  return Frame(GDI_Identify_Call, "IDENTIFY", true, true, true, false, task, record, [&]() -> int16_t {
    ident->DeviceVersion = m_bControl ? 0x01000000u : (m_pDevice ? m_pDevice->GetVersion() : 0);
    ident->DriverVersion = g_GDIDriverInfo.Version;
    ident->DriverName = PlaceIdentText(ident->DriverName, GetIdentName());
    ident->Factory = PlaceIdentText(ident->Factory, g_GDIDriverInfo.VendorName ? g_GDIDriverInfo.VendorName : "");
    // Runs last, so the driver finds the common fields already filled and can still change them.
    return GetIdentification(ident, task, record);
  });
}

// ---- function-object classes ----

int16_t CVD::RegisterFuncObjectClass(uint32_t classId, uint32_t number, CCommTask* task, EXE_ERROR* record) {
  int16_t r = m_FuncControl.AddAllowance(classId, number);
  if (r != 0) return task->SetError(r, record);
  r = GetFuncControl().AddAllowance(classId, number);
  if (r != 0) {
    // Takes back the entry just made, so that a refusal by the driver's control leaves the two
    // controls in step.
    m_FuncControl.RemoveAllowance(classId, number);
    return task->SetError(r, record);
  }
  return 0;
}

int16_t CVD::UnregisterFuncObjectClass(uint32_t classId, uint32_t number, CCommTask* task, EXE_ERROR* record) {
  int16_t r = m_FuncControl.RemoveAllowance(classId, number);
  if (r != 0) return task->SetError(r, record);
  r = GetFuncControl().RemoveAllowance(classId, number);
  return r != 0 ? task->SetError(r, record) : int16_t(0);
}

int16_t CVD::AddFuncObject(uint32_t classId, uint32_t number, CCommTask* task, EXE_ERROR* record) {
  return RegisterFuncObjectClass(classId, number, task, record);
}

int16_t CVD::RemoveFuncObject(uint32_t classId, uint32_t number, CCommTask* task, EXE_ERROR* record) {
  return UnregisterFuncObjectClass(classId, number, task, record);
}

int16_t CVD::GetAllFuncObjects(uint32_t classId, std::vector<CFuncObject*>& list, CCommTask* task,
                               EXE_ERROR* record) {
  // The appended pointers are borrowed; an entry dangles once DiscardFuncObject deletes its
  // object.
  int16_t r = m_FuncControl.AppendOfClass(classId, list);
  return r != 0 ? task->SetError(r, record) : int16_t(0);
}
