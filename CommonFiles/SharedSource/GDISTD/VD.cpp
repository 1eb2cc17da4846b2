/*
 * Implements CVD, which decides by phase which requests and phase changes are allowed and passes
 * the work on to its function objects. Two tables hold the rules, and m_Phase selects the column.
 * EnterTransition switches the phase and keeps the old one for RestorePhase, while the
 * RunTransition methods dispatch to the step methods of the chosen transition. Most request
 * handlers hand their work as a lambda to Frame or FuncFrame; Status carries out its checks
 * itself. Construction, function-object creation and abort are among the parts compiled here only
 * when GDI_GEN43 is off.
 */
#include "VD.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "Device.h"
#include "GDIError.h"
#include "LogCtrl.h"
#include "PA_API4.h"
#include "VDCtrl.h"

namespace {

// Request permissions per call kind (rows) and phase (columns):
// 'x' allowed, 'd' allowed only for dynamic objects, ' ' refused.
const char* const kRequestTable[16] = {
    "      ",  // GDI_Attach
    "x     ",  // GDI_Initiate
    "x     ",  // GDI_Conclude
    " x dx ",  // GDI_CreateFuncObject
    "   ddx",  // GDI_DeleteFuncObject
    " x dx ",  // GDI_CreateCommObject
    "   ddx",  // GDI_DeleteCommObject
    " x xx ",  // GDI_Execute
    " x xx ",  // GDI_Read
    " x xx ",  // GDI_Write
    " x xx ",  // GDI_Cancel
    "xxxxxx",  // GDI_Abort
    "xxxxxx",  // GDI_Identify
    "xxxxxx",  // GDI_Status
    "   xx ",  // GDI_Accept
    "   xx ",  // GDI_InfoReport
};

// Phases each transition may start from, and the phase it reaches.
const char* const kTransitionTable[7] = {
    "x     ",  // StartDefinition
    " x    ",  // EndDefinition
    "   x  ",  // AddDefinition
    "  x x ",  // StartWorking
    "  xx  ",  // EndWorking
    "     x",  // ChangeDefinition
    "     x",  // ClearAllObject
};
// Indexed by transition number, so the entries must stay in the row order of kTransitionTable. The
// entry for EndWorking, for example, is EVALUATION.
const int32_t kPhaseAfter[7] = {PREPARATION, CHECK, REVISE, WORKING, EVALUATION, PREPARATION, INITIALIZED};

// Tells whether a job began as one of five callback kinds. Execute, Read and Write look at the
// kind stored in the task for this, because the kind they pass to FuncFrame names the current call
// and not the job's origin.
bool IsCallbackKind(int32_t kind) {
  return kind == GDI_Accept_Call || kind == GDI_InfoReport_Call || kind == IOReport_Call ||
         kind == IODevice_Call || kind == IOEvent_Call;
}

#if !GDI_GEN43
// Stores text with its terminator ("abc" takes 4 bytes) in memory from the adapter and returns the
// pointer the caller must keep, since the block may have moved. A null buffer works, because
// os_reallocate then allocates. If no memory is to be had, the old pointer comes back and the text
// is not stored.
char* CopyToAdapterBuffer(char* buffer, const std::string& text) {
  uint32_t size = static_cast<uint32_t>(text.size() + 1);
  void* p = GetPA().os_reallocate(buffer, size);
  if (!p) p = GetPA().os_allocate(size);
  if (!p) return buffer;
  std::memcpy(p, text.c_str(), size);
  return static_cast<char*>(p);
}
#endif

}  // namespace

// The codes do not follow the order of the phases' cycle: REVISE is 6 and EVALUATION is 5. 0
// stands for an unknown phase, so no real phase may be given that code.
int16_t GetVDStatusCodeOfPhase(int32_t phase) {
  switch (phase) {
    case INITIALIZED:
      return 1;
    case PREPARATION:
      return 2;
    case CHECK:
      return 3;
    case WORKING:
      return 4;
    case REVISE:
      return 6;
    case EVALUATION:
      return 5;
    default:
      return 0;
  }
}

#if !GDI_GEN43
// Module id 0 marks the control VD, which RequestAllowed exempts from the phase rules. The object
// enters itself in the global VD control and then in its device; a failure of either is thrown as
// an int16_t, so whoever creates a CVD must be ready to catch that type.
CVD::CVD(CDevice* device, const char* name, uint32_t moduleId, uint32_t handle, bool transaction, bool log)
    : CDCDObject(device, name, DCD_VD, 3, moduleId, transaction, log),
      m_Phase(INITIALIZED),
      m_SavedPhase(INITIALIZED),
      m_bControl(moduleId == 0),
      m_Mutex(30000, GDILockName(name ? name : "Noname", "VD").c_str()),
      m_FuncControl(true),
      m_bInfoReportPermission(true),
      m_bAcceptPermission(true) {
  m_VDHandle = handle;
  int16_t r = GetVDControl().Register(handle, this);
  if (r != 0) throw static_cast<int16_t>(r);
  if (device) {
    r = device->AddVD(handle, this);
    if (r != 0) {
      // The destructor does not run for an object whose constructor throws, so the first
      // registration has to be undone here. Otherwise the VD control would keep a pointer to a
      // dead object.
      GetVDControl().Unregister(handle);
      throw static_cast<int16_t>(r);
    }
  }
}

// Takes the object out of both lookups before its members go away, in the reverse order of
// registration. Function objects are not deleted here; that is the work of DeleteAllFuncObjects.
CVD::~CVD() {
  if (m_pDevice) m_pDevice->RemoveVD(m_VDHandle);
  GetVDControl().Unregister(m_VDHandle);
  m_FuncControl.DisableAll();
}

int16_t CVD::Enable() {
  m_bEnabled = true;
  return 0;
}

// The VD stays enabled when its function control cannot be disabled, so the caller sees the error
// and an unchanged state.
int16_t CVD::Disable() {
  int16_t r = m_FuncControl.DisableAll();
  if (r != 0) return r;
  m_bEnabled = false;
  return 0;
}
#endif  // !GDI_GEN43

// ---- tables ----

bool CVD::RequestAllowedInPhase(bool dynamic, int32_t kind, int32_t phase) {
  // The ranges match the 16 rows and 6 columns; values outside are refused before the table is
  // read. In the GDI_DeleteFuncObject row "   ddx", phase 3 admits dynamic objects alone, phase 5
  // admits both sorts and phase 1 admits neither.
  if (kind < 0 || kind >= 16 || phase < 0 || phase > 5) return false;
  char c = kRequestTable[kind][phase];
  return c == 'x' || (c == 'd' && dynamic);
}

bool CVD::RequestAllowed(bool dynamic, int32_t kind) {
  // The control VD skips the table altogether, including its range check on kind.
  if (m_bControl) return true;
  return RequestAllowedInPhase(dynamic, kind, m_Phase);
}

// The StartWorking row "  x x ", for example, gives true for phases 2 and 4 and false for the
// others.
bool CVD::TransitionAllowedFrom(int32_t transition, int32_t phase) {
  if (transition < 0 || transition > 6 || phase < 0 || phase > 5) return false;
  return kTransitionTable[transition][phase] == 'x';
}

int32_t CVD::PhaseAfterTransition(int32_t transition) {
  return (transition < 0 || transition > 6) ? -1 : kPhaseAfter[transition];
}

bool CVD::IsTransitionAllowed(int32_t transition) {
  return TransitionAllowedFrom(transition, m_Phase);
}

// Checks and switches the phase under one lock, so two callers cannot both pass the test on the
// same old phase. StartWorking from phase 2 saves 2 and sets WORKING; RestorePhase would then go
// back to 2. One old phase is kept, so the next successful transition overwrites it.
int16_t CVD::EnterTransition(int32_t transition, CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (!m_bEnabled) return task->SetError(GDIERROR_EXE_AE_NO_VDHND, record);
  // Must come before the table access below, because kPhaseAfter is indexed without a further
  // check.
  if (transition < 0 || transition > 6) return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  if (!IsTransitionAllowed(transition)) return task->SetError(GDIERROR_EXE_AE_TRANS_ERR, record);
  m_SavedPhase = m_Phase;
  m_Phase = kPhaseAfter[transition];
  return 0;
}

// Goes back without consulting the transition table. It relies on m_SavedPhase still holding the
// phase from before the transition being undone; InitiateVD and AbortVD overwrite it as well.
int16_t CVD::RestorePhase(CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  m_Phase = m_SavedPhase;
  return 0;
}

// Joins the transition name and Step into a method name: StartWorking with Poll calls
// StartWorkingPoll. The function using it must have variables named transition, task and record,
// the last two for the error of an unknown number. ClearAllObject needs the TransitionNumber
// qualifier because the CVD method of that name hides the enumerator. Since all branches return,
// nothing may follow the macro.
#define GDI_TRANSITION_SWITCH(Step, ...)                      \
  switch (transition) {                                       \
    case StartDefinition:                                     \
      return StartDefinition##Step(__VA_ARGS__);              \
    case EndDefinition:                                       \
      return EndDefinition##Step(__VA_ARGS__);                \
    case AddDefinition:                                       \
      return AddDefinition##Step(__VA_ARGS__);                \
    case StartWorking:                                        \
      return StartWorking##Step(__VA_ARGS__);                 \
    case EndWorking:                                          \
      return EndWorking##Step(__VA_ARGS__);                   \
    case ChangeDefinition:                                    \
      return ChangeDefinition##Step(__VA_ARGS__);             \
    case TransitionNumber::ClearAllObject:                    \
      return ClearAllObject##Step(__VA_ARGS__);               \
    default:                                                  \
      return task->SetError(GDIERROR_EXE_AE_NO_OPID, record); \
  }

int16_t CVD::RunTransitionBegin(int32_t transition, CCommTask* task, EXE_ERROR* record) {
  GDI_TRANSITION_SWITCH(Begin, task, record);
}

int16_t CVD::RunTransitionExecute(int32_t transition, CCommTask* task, EXE_ERROR* record) {
  GDI_TRANSITION_SWITCH(Execute, task, record);
}

// For an unknown transition *repeat is left untouched, so check the result before reading it.
int16_t CVD::RunTransitionPoll(int32_t transition, bool* repeat, CCommTask* task, EXE_ERROR* record) {
  GDI_TRANSITION_SWITCH(Poll, repeat, task, record);
}

int16_t CVD::RunTransitionFinish(int32_t transition, CCommTask* task, EXE_ERROR* record) {
  GDI_TRANSITION_SWITCH(Finish, task, record);
}
#undef GDI_TRANSITION_SWITCH

// ---- function-object classes and registration ----

#if !GDI_GEN43
int16_t CVD::AddFuncObject(uint32_t classId, uint32_t n) {
  // The allowance is kept twice, in this VD's own control and in the one from GetFuncControl(). An
  // error from the own control ends the call before the second is touched.
  int16_t r = m_FuncControl.AddAllowance(classId, n);
  if (r != 0) return r;
  return GetFuncControl().AddAllowance(classId, n);
}

int16_t CVD::RemoveFuncObject(uint32_t classId, uint32_t n) {
  int16_t r = m_FuncControl.RemoveAllowance(classId, n);
  if (r != 0) return r;
  return GetFuncControl().RemoveAllowance(classId, n);
}
#endif  // !GDI_GEN43

// Asks the control from GetFuncControl() alone; the VD's own m_FuncControl is not consulted here.
int16_t CVD::CanCreateFuncObject(uint32_t classId) {
  return GetFuncControl().CanCreate(classId);
}

// Enters the object in both controls under one handle. The first Add takes the handle by
// reference, and the value it leaves there is stored in the object and used for the second.
int16_t CVD::RegisterFuncObject(uint32_t& handle, CFuncObject* object) {
  if (!object) return GDIERROR_EXE_RE_MEM_UNA;
  int16_t r = GetFuncControl().Add(handle, object, true);
  if (r != 0) return r;
  object->SetFuncHandle(handle);
  r = m_FuncControl.Add(handle, object, false);
  if (r != 0) {
    // Undoes the first entry, so that a handle is not known to one control and missing in the
    // other.
    GetFuncControl().Remove(handle);
    return r;
  }
  return 0;
}

// Both removals run even if the first fails, so an error in one does not leave a stale entry in
// the other. The own control's error takes precedence.
int16_t CVD::UnregisterFuncObject(uint32_t handle) {
  int16_t own = m_FuncControl.Remove(handle);
  int16_t global = GetFuncControl().Remove(handle);
  return own != 0 ? own : global;
}

// Without a device there is nothing to be open, so the answer is true. The result code is not
// looked at; open starts as false, which stands if the device does not set it.
bool CVD::HasNoOpenConnection() {
  if (!m_pDevice) return true;
  bool open = false;
  m_pDevice->IsAnyConnectionOpen(open);
  return !open;
}

// ---- request handlers ----

#if !GDI_GEN43
int16_t CVD::InitiateVD(uint32_t, void* initData, CCommTask* task, EXE_ERROR* record) {
  return Frame(GDI_Initiate_Call, "CREATE", false, true, true, false, task, record, [&]() -> int16_t {
    // The phase is reset before Initiate runs, so that method already finds INITIALIZED. Enable
    // follows on success alone.
    m_SavedPhase = m_Phase;
    m_Phase = INITIALIZED;
    int16_t r = Initiate(initData, task, record);
    if (r == 0) r = Enable();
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
    // A VD that still has jobs or function objects refuses to conclude. Conclude and Disable come
    // after this test, so a refusal leaves the VD enabled.
    if (jobs > 0 || objects > 0) return GDIERROR_EXE_CE_FCOMREQ;
    r = Conclude(task, record);
    if (r == 0) r = Disable();
    return r;
  });
}

int16_t CVD::CreateFuncObject(uint32_t classId, void* createParam, bool dynamic, uint32_t* funcHandle,
                              CCommTask* task, EXE_ERROR* record) {
  // Cleared first, so a refusal or failure further down leaves 0 and not an old handle.
  if (funcHandle) *funcHandle = 0;
  return Frame(GDI_CreateFuncObject_Call, nullptr, true, true, true, dynamic, task, record, [&]() -> int16_t {
    int16_t r = CanCreateFuncObject(classId);
    if (r != 0) return r;
    CFuncObject* object = nullptr;
    r = _CreateFuncObject(classId, createParam, dynamic, &object, task, record);
    if (r != 0) {
      // The creating method may have built an object before it failed, and nobody else would free
      // it.
      if (object) delete object;
      return r;
    }
    if (!object) return GDIERROR_EXE_RE_MEM_UNA;
    r = object->Create(createParam, task, record);
    if (r != 0) {
      // The error is recorded before the clean-up, and the clean-up gets a null record, so its own
      // errors do not reach the caller's record. _DeleteFuncObject receives the pointer's address
      // and may clear it; the delete below covers the case where it does not.
      task->SetError(r, record);
      _DeleteFuncObject(classId, &object, task, nullptr);
      if (object) delete object;
      return r;
    }
    if (funcHandle) *funcHandle = object->GetFuncHandle();
    return 0;
  });
}

int16_t CVD::DeleteFuncObject(uint32_t funcHandle, CCommTask* task, EXE_ERROR* record) {
  return FuncFrame(GDI_DeleteFuncObject_Call, funcHandle, true, task, record,
                   [&](CFuncObject* object) -> int16_t {
                     // A failed Delete keeps the object and its handle, so the caller can try
                     // again. After success the result is written first, then the object is
                     // destroyed.
                     int16_t r = object->Delete(task, record);
                     if (r != 0) return r;
                     task->SetError(0, record);
                     _DeleteFuncObject(object->GetFuncClassId(), &object, task, nullptr);
                     if (object) delete object;
                     return 0;
                   });
}

#endif  // !GDI_GEN43

int16_t CVD::CreateCommObject(uint32_t funcHandle, uint32_t member, uint32_t globObjId, CCommTask* task,
                              EXE_ERROR* record) {
  return FuncFrame(GDI_CreateCommObject_Call, funcHandle, true, task, record, [&](CFuncObject* object) {
    return object->DoCreateCommObject(member, globObjId, task, record);
  });
}

int16_t CVD::DeleteCommObject(uint32_t funcHandle, uint32_t member, uint32_t* globObjId, CCommTask* task,
                              EXE_ERROR* record) {
  return FuncFrame(GDI_DeleteCommObject_Call, funcHandle, true, task, record, [&](CFuncObject* object) {
    return object->DoDeleteCommObject(member, globObjId, task, record);
  });
}

// The function object selects its communication object by member; this method supplies the object
// for funcHandle and the frame around the call. Read and Write work the same way.
int16_t CVD::Execute(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record) {
  return FuncFrame(GDI_Execute_Call, funcHandle, !IsCallbackKind(task->m_Kind), task, record,
                   [&](CFuncObject* object) { return object->DoExecute(member, task, record); });
}

int16_t CVD::Read(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record) {
  return FuncFrame(GDI_Read_Call, funcHandle, !IsCallbackKind(task->m_Kind), task, record,
                   [&](CFuncObject* object) { return object->DoRead(member, task, record); });
}

int16_t CVD::Write(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record) {
  return FuncFrame(GDI_Write_Call, funcHandle, !IsCallbackKind(task->m_Kind), task, record,
                   [&](CFuncObject* object) { return object->DoWrite(member, task, record); });
}

// Cancelling is left to the device, so a VD without one answers with an error.
int16_t CVD::Cancel(uint32_t canJobCO, CCommTask* task, EXE_ERROR* record) {
  return Frame(GDI_Cancel_Call, "CANCEL", true, true, true, false, task, record, [&]() -> int16_t {
    if (!m_pDevice) return GDIERROR_EXE_RE_MEM_UNA;
    return m_pDevice->CancelJobs(canJobCO, task, record);
  });
}

#if !GDI_GEN43
// Works on a list taken beforehand, so objects that leave the control while being deleted do not
// disturb the loop. Each Delete gets its own copy of the task and its result is dropped: unlike in
// DeleteFuncObject, a failing object is destroyed all the same, and the answer is 0.
int16_t CVD::DeleteAllFuncObjects(CCommTask* task) {
  std::vector<CFuncObject*> objects;
  m_FuncControl.ListAll(objects);
  for (CFuncObject* object : objects) {
    CCommTask copy(*task);
    object->Delete(&copy, nullptr);
    delete object;
  }
  return 0;
}

int16_t CVD::AbortVD(CCommTask* task, EXE_ERROR* record) {
  return Frame(GDI_Abort_Call, "ABORT", true, true, true, false, task, record, [&]() -> int16_t {
    // The order matters: reports and accepts are barred, then running jobs are stopped, and the
    // function objects go last, after Abort has had the chance to use them. Errors of the other
    // steps do not stop the sequence; the answer is the result of Abort.
    m_bInfoReportPermission = false;
    m_bAcceptPermission = false;
    GetCommTaskControl().StopJobsOfObject(this);
    int16_t r = Abort(task, record);
    DeleteAllFuncObjects(task);
    m_SavedPhase = m_Phase;
    m_Phase = INITIALIZED;
    Disable();
    return r;
  });
}

#endif  // !GDI_GEN43

int16_t CVD::ClearAllObject(CCommTask* task, EXE_ERROR* record) {
  return Frame(-1, "CLEAR_ALL_OBJECT", true, true, false, false, task, record, [&]() -> int16_t {
    int16_t r = GetCommTaskControl().StopJobsOfObject(this);
    // Unlike AbortVD, this gives up when the jobs cannot be stopped, since a running job could
    // still use the objects. The VD stays enabled.
    if (r != 0) return r;
    return DeleteAllFuncObjects(task);
  });
}

#if !GDI_GEN43
int16_t CVD::Identify(GDI_IDENT_RECORD* ident, CCommTask* task, EXE_ERROR* record) {
  return Frame(GDI_Identify_Call, "IDENTIFY", true, true, true, false, task, record, [&]() -> int16_t {
    // Holds for the control VD; the branch below replaces it with the device's version, or 0
    // without a device.
    ident->DeviceVersion = 0x01000000u;
    ident->DriverVersion = g_GDIDriverInfo.Version;
    ident->Factory =
        CopyToAdapterBuffer(ident->Factory, g_GDIDriverInfo.VendorName ? g_GDIDriverInfo.VendorName : "");
    std::string name = g_GDIDriverInfo.Name ? g_GDIDriverInfo.Name : "";
    if (!m_bControl) {
      // A driver "drv" with a VD "arm" reports "drv.arm"; the control VD reports "drv" alone.
      name += ".";
      name += GetName();
      ident->DeviceVersion = m_pDevice ? m_pDevice->GetVersion() : 0;
    }
    ident->DriverName = CopyToAdapterBuffer(ident->DriverName, name);
    // Runs last, so it finds the fields filled and can replace them.
    return GetIdentification(ident, task, record);
  });
}
#endif  // !GDI_GEN43

int16_t CVD::Status(GDI_STATUS_RECORD* status, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  int16_t result = 0;
  // Receives the address of result and may set it during construction, which the next test picks
  // up as a refusal. result must therefore be declared before scope, so that it outlives it.
  CLogControlGDIPhase scope(GetStdLog(), task, m_bLog, this, this, "STATUS", "STATUS", &result);
  if (result != 0) {
    task->SetError(result, record);
    return result;
  }
  // The lambda brings its early returns to the one SetError below and releases the mutex before
  // that call.
  result = [&]() -> int16_t {
    CGDIMutexLock lock(m_Mutex);
    if (!lock.IsTaken()) return lock.GetResult();
    if (!m_bEnabled) return GDIERROR_EXE_AE_NO_VDHND;
    if (m_bControl) return GDIERROR_CALL_NOTEXE;
    if (!RequestAllowed(false, GDI_Status_Call)) return GDIERROR_EXE_SE_STATE_ERR;
    status->Log = 0;
    // 1 means that no connection is open, 0 that at least one is.
    status->Phys = HasNoOpenConnection() ? 1 : 0;
    status->Phase = GetStatusCode();
#if GDI_GEN43
    // (A 4.3 error object keeps no last result.)
    if (status->Phase == 0) return GDIERROR_EXE_SE_STATE_ERR;
    return GetStatus(status, task, record);
#else
    // Copied before the phase test, so the device's error reaches the caller even when the request
    // is then refused.
    if (m_pDevice && m_pDevice->GetErrorObject()) m_pDevice->GetErrorObject()->CopyTo(&status->Error);
    if (status->Phase == 0) return GDIERROR_EXE_SE_STATE_ERR;
    return GetStatus(status, &status->Phys, &status->Error, task, record);
#endif
  }();
  task->SetError(result, record);
  return result;
}
