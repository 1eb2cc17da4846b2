// Communication objects of the 4.3 generation: their CREATE, DELETE, READ,
// WRITE and KILL steps, the read and write machines of the driver's state
// steps, accept and information-report timers and the callback switches.
#include "CTCtrl.h"
#include "CommObj.h"
#include "Device.h"
#include "FuncObj.h"
#include "GDI_API4.h"
#include "VD.h"

namespace {

// How long a kill waits for a running accept or information-report tick.
constexpr uint32_t kKillCycleWaitMs = 1000;

}  // namespace

// A null owner is accepted: the device, virtual device and class identifiers then start as null or
// 0 and the object enters no registry. A null name gives both mutexes a name built from "Noname".
CCommObject::CCommObject(const char* name, uint32_t vdIdentity, uint32_t funcIdentity, uint32_t member,
                         CFuncObject* owner, bool parameter, bool readOnly, bool undefined, bool synchronised,
                         bool log)
    : CDCDObject(owner ? owner->GetDevice() : nullptr, name, parameter ? DCD_PARAMETER : DCD_ATTRIBUTE,
                 readOnly ? 1 : 0, owner ? owner->GetModuleId() : 0, owner ? owner->GetFuncClassId() : 0, member,
                 false, log),
      m_bDynamic(false),
      m_bParameter(parameter),
      m_bReadOnly(readOnly),
      m_bNotCreatable(undefined),
      m_pVD(owner ? owner->GetVD() : nullptr),
      m_pFuncObject(owner),
      m_AcceptMutex(2000, GDILockName(name ? name : "Noname", "CallBackAccept").c_str()),
      m_InfoReportMutex(2000, GDILockName(name ? name : "Noname", "CallBackInfoReport").c_str()) {
  // These handles hold until CREATE, where TakeOverOwner replaces them with the owner's current
  // ones.
  m_VDHandle = vdIdentity;
  m_FuncHandle = funcIdentity;
  if (owner) {
    SetErrorObject(owner->GetErrorObject());
    if (synchronised) m_pSyncSemaphore = &owner->GetSemaphore();
    // Only the owner's registry learns of the member here, keyed by member number. The global
    // registry, keyed by object identifier, gets it in Create.
    owner->GetCommControl().Register(member, this);
  }
}

// Both cycles are stopped first, without a time limit, so that no tick still works on the object
// while it leaves the registries. Passing this to Unregister keeps an entry that another object
// holds under the same key. The global entry exists only while the object is created, hence the
// check of m_bEnabled.
CCommObject::~CCommObject() {
  StopCycle(true, PA_WAIT_FOREVER, true);
  StopCycle(false, PA_WAIT_FOREVER, true);
  if (m_pFuncObject) m_pFuncObject->GetCommControl().Unregister(m_MemberId, this);
  if (m_bEnabled) ::GetCommControl().Unregister(m_GlobObjId, this);
}

// Copies the owner's present identity, which may have changed since construction. Without an owner
// the values given to the constructor stay.
void CCommObject::TakeOverOwner() {
  if (!m_pFuncObject) return;
  m_VDHandle = m_pFuncObject->GetVDHandle();
  m_FuncHandle = m_pFuncObject->GetFuncHandle();
  m_ModuleId = m_pFuncObject->GetModuleId();
  m_FuncClassId = m_pFuncObject->GetFuncClassId();
  m_pDevice = m_pFuncObject->GetDevice();
  m_pVD = m_pFuncObject->GetVD();
  SetErrorObject(m_pFuncObject->GetErrorObject());
}

// ---- steps ----

int16_t CCommObject::Create(uint32_t globObjId, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("CREATE", task, record, [&]() -> int16_t {
    if (m_bNotCreatable) return SetError(GDIERROR_EXE_DE_FUNCMEM_UNDEF, task, record);
    if (m_bEnabled) return SetError(GDIERROR_EXE_DE_OBJ_EXIST, task, record);
    // Stored before _CreateCommObject runs, so that the subclass already sees the new identifier.
    m_GlobObjId = globObjId;
    TakeOverOwner();
    // Bound a second time because TakeOverOwner may just have changed the handles and the device
    // that the first call worked with.
    BindTask(task);
    int16_t r = _CreateCommObject(task, record);
    if (r != 0) return r;
    // An object whose identifier is taken stays uncreated, so that it can be
    // created again under another one.
    r = ::GetCommControl().Register(m_GlobObjId, this);
    if (r != 0) return SetError(r, task, record);
    // Set last: a refusal by the subclass or by the registry leaves the object uncreated, and
    // CheckRead and CheckWrite go on refusing jobs.
    m_bEnabled = true;
    return 0;
  });
}

int16_t CCommObject::Delete(uint32_t* globObjId, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("DELETE", task, record, [&]() -> int16_t {
    if (!m_bEnabled) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
    // Written before the steps that can still refuse, so the caller gets the identifier even when
    // the delete fails later.
    if (globObjId) *globObjId = m_GlobObjId;
    // A job still at work on the object keeps it; one that only reports its
    // result is waited for.
    if (auto end = SettleJobsForDelete(true, GDIERROR_CALL_NOTEXE, task, record)) return *end;
    // A refusal here returns before EndCreated, so the object stays created, registered and with
    // its switches as they were.
    int16_t r = _DeleteCommObject(task, record);
    if (r != 0) return r;
    EndCreated();
    return 0;
  });
}

// Unlike Delete, no failure ends the sequence early: each step runs whatever the one before it
// answered, and EndCreated follows in any case. A non-zero answer therefore still leaves the
// object uncreated. An object that is not created answers 0 at once, so a repeated kill does no
// harm.
int16_t CCommObject::Kill(CCommTask* task, EXE_ERROR* record) {
  if (!m_bEnabled) return 0;
  BindTask(task);
  return LoggedStep("KILL", task, record, [&]() -> int16_t {
    int16_t r = StopCycle(true, kKillCycleWaitMs, true);
    int16_t s = StopCycle(false, kKillCycleWaitMs, true);
    // The earlier failure wins. If the accept stop answers 0 and the report stop fails, r takes
    // the second code; if both fail, r keeps the first.
    if (r == 0) r = s;
    s = GetCommTaskControl().StopJobsOfObject(this);
    if (r == 0) r = s;
    s = _KillCommObject(task, record);
    if (r == 0) r = s;
    EndCreated();
    return r;
  });
}

void CCommObject::EndCreated() {
  m_bAcceptSwitch = false;
  m_bInfoReportSwitch = false;
  // The registry entry goes before the flag is cleared, since the flag guards this call. The
  // destructor later finds the flag off and skips the global registry.
  if (m_bEnabled) ::GetCommControl().Unregister(m_GlobObjId, this);
  m_bEnabled = false;
}

// ---- read and write machines ----

int16_t CCommObject::CheckRead(CCommTask* task, EXE_ERROR* record) {
  if (!m_bEnabled) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
  return 0;
}

// The order decides the answer: a read-only member that is not created reports the missing member,
// not the read-only error. The phase check bars only parameters, so attributes stay writable in
// CHECK and WORKING, and it is skipped without a virtual device.
int16_t CCommObject::CheckWrite(CCommTask* task, EXE_ERROR* record) {
  if (!m_bEnabled) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
  if (m_bReadOnly) return SetError(GDIERROR_EXE_AE_RO_OBJ, task, record);
  if (m_bParameter && m_pVD && (m_pVD->GetPhase() == CHECK || m_pVD->GetPhase() == WORKING))
    return SetError(GDIERROR_EXE_SE_STATE_ERR, task, record);
  return 0;
}

int16_t CCommObject::RunReadMachine(int32_t phase, CCommTask* task, EXE_ERROR* record) {
  bool infoReport = task->m_Kind == GDI_InfoReport_Call;
  // The flag of this run: another job may run the object's machine at the
  // same time, so the steps work on this one and the object shows it.
  bool report = false;
  CPhaseStepsOf steps(
      [&] { return _ReadStateBegin(task, record); }, [&] { return _ReadStateRequest(task, record); },
      [&](bool& more) {
        // The attribute may change the report flag; it starts set on an
        // information-report job.
        report = infoReport;
        // Cleared for each response, so a step that leaves the flag alone does not cause another
        // round of request and response.
        more = false;
        int16_t r = _ReadStateResponse(&more, &report, task, record);
        // Publishes the flag for those who look at the object; this run goes on with its local
        // copy.
        SetMachineState(m_bReadReport, report);
        return r;
      },
      [&](EXE_ERROR* rec) { return _ReadStateEnd(task, rec); }, [] { return int16_t(0); },
      [&]() -> int16_t {
        // Only an information-report job hands its read buffer to the coordinator, subject to the
        // flag from the response. A plain READ answers 0 here.
        return infoReport ? CallbackInfoReport(task, task->m_ptDataRead, record, report) : int16_t(0);
      });
  return RunPhaseMachine(m_Phase, phase, steps, task, record);
}

// Serves both GDI_Write and accept jobs. For a plain write the two coordinator steps below answer
// 0, so the value the task already carries is written.
int16_t CCommObject::RunWriteMachine(int32_t phase, CCommTask* task, EXE_ERROR* record) {
  bool accept = task->m_Kind == GDI_Accept_Call;
  // The flag of this run, as in RunReadMachine.
  bool acceptReport = false;
  CPhaseStepsOf steps(
      [&] { return _WriteStateBegin(task, record); }, [&] { return _WriteStateRequest(task, record); },
      [&](bool& more) {
        // Starts false even on an accept job, unlike the report flag of the read machine: the
        // value is fetched again only when the response asks for it.
        acceptReport = false;
        more = false;
        int16_t r = _WriteStateResponse(&more, &acceptReport, task, record);
        SetMachineState(m_bAcceptReport, acceptReport);
        return r;
      },
      [&](EXE_ERROR* rec) { return _WriteStateEnd(task, rec); },
      // An accept fetches the value from the coordinator first, and again
      // after a response that asks for it.
      [&]() -> int16_t {
        // The constant true makes this first fetch unconditional, while the later one passes
        // acceptReport.
        return accept ? ReportToCoordinator(true, task, task->m_ptDataWrite, record, true) : int16_t(0);
      },
      [&]() -> int16_t {
        return accept ? ReportToCoordinator(true, task, task->m_ptDataWrite, record, acceptReport)
                      : int16_t(0);
      });
  return RunPhaseMachine(m_Phase, phase, steps, task, record);
}

int16_t CCommObject::ReadData(CCommTask* task, EXE_ERROR* record) {
  return StartJob(
      "READ", task, record, [&] { return CheckRead(task, record); },
      [&] {
        // The task keeps its own position, starting at phase 0 with the read direction; RunStep
        // relies on it to continue the job.
        task->m_Machine = CCommTask::MachinePosition{0, true, false};
        {
          // The lock covers only this reset and is released before the machine runs, because the
          // machine's steps update the same fields.
          std::lock_guard<std::mutex> guard(m_MachineLock);
          m_bRead = true;
          m_bReadReport = false;
          m_Phase = 0;
        }
        return RunReadMachine(0, task, record);
      });
}

int16_t CCommObject::WriteData(CCommTask* task, EXE_ERROR* record) {
  return StartJob(
      "WRITE", task, record, [&] { return CheckWrite(task, record); },
      [&] {
        // The false read direction is what later sends RunStep to the write machine.
        task->m_Machine = CCommTask::MachinePosition{0, false, false};
        {
          std::lock_guard<std::mutex> guard(m_MachineLock);
          m_bRead = false;
          m_bAcceptReport = false;
          m_Phase = 0;
        }
        return RunWriteMachine(0, task, record);
      });
}

int16_t CCommObject::RunStep(CCommTask* task, EXE_ERROR* record) {
  // Where the continued job stopped, not where the object's latest job is.
  const CCommTask::MachinePosition at = task->m_Machine;
  // Suppose a read waits at phase 2 and a new write sets the object's m_bRead to false and m_Phase
  // to 0. The read's task still holds phase 2 and the read direction, so it continues correctly.
  if (at.read) return ResumeJob("READ", task, record, [&] { return RunReadMachine(at.phase, task, record); });
  return ResumeJob("WRITE", task, record, [&] { return RunWriteMachine(at.phase, task, record); });
}

// ---- accept and information-report timers ----

int16_t CCommObject::StartTimer(bool accept, void* data, uint32_t span, int32_t count, CCommTask* task,
                                EXE_ERROR* record) {
  if (!data) return SetError(GDIERROR_EXE_AE_DOM_ERROR, task, record);
  // A count of 0 passes and means no end. A negative one must stop here, since the cast below
  // would turn -1 into 4294967295 ticks.
  if (span < 1 || count < 0) return SetError(GDIERROR_EXE_EE_DEADLOCK, task, record);
  return StartCycle(accept, data, span, static_cast<uint32_t>(count), PA_WAIT_FOREVER, task, record);
}

int16_t CCommObject::StartAcceptTimer(void* data, uint32_t span, int32_t count, CCommTask* task,
                                      EXE_ERROR* record) {
  return StartTimer(true, data, span, count, task, record);
}

int16_t CCommObject::StopAcceptTimer(CCommTask* task, EXE_ERROR* record) {
  int16_t r = StopCycle(true, PA_WAIT_FOREVER, true);
  return r != 0 ? SetError(r, task, record) : int16_t(0);
}

int16_t CCommObject::StartInfoReportTimer(void* data, uint32_t span, int32_t count, CCommTask* task,
                                          EXE_ERROR* record) {
  // Remembered before the span and count are checked, so even a refused start changes the buffer
  // that StartCallbackInfoReport uses. A null pointer leaves the earlier one. Only the address is
  // kept, so the buffer must outlive the reports made from it.
  if (data) m_pReportData = data;
  return StartTimer(false, data, span, count, task, record);
}

int16_t CCommObject::StopInfoReportTimer(CCommTask* task, EXE_ERROR* record) {
  int16_t r = StopCycle(false, PA_WAIT_FOREVER, true);
  return r != 0 ? SetError(r, task, record) : int16_t(0);
}

int16_t CCommObject::StartCallbackInfoReport(uint32_t period, int32_t count, uintptr_t, CCommTask* task,
                                             EXE_ERROR* record) {
  if (period < 1 || count < 0) return SetError(GDIERROR_EXE_EE_DEADLOCK, task, record);
  if (!m_pVD || !m_pVD->RequestAllowed(m_bDynamic, GDI_InfoReport_Call))
    return SetError(GDIERROR_EXE_SE_STATE_ERR, task, record);
  // The cycle is started with a local task and record, so the caller's record does not receive the
  // timer's own error, only the code chosen below.
  EXE_ERROR scratch{};
  CCommTask probe(Placeholder_Call);
  int16_t r = StartCycle(false, m_pReportData, period, static_cast<uint32_t>(count), PA_WAIT_FOREVER, &probe,
                         &scratch);
  ResetGDIError(&scratch);
  if (r == 0) return 0;
  // A report that runs already is a deadlock; any other failure is the
  // timer's.
  return SetError(r == GDIERROR_EXE_EE_DEADLOCK ? r : int16_t(GDIERROR_EXE_RE_PROC_UNA), task, record);
}

// ---- callback switches and reports ----

int16_t CCommObject::EnableCallback(bool accept, int32_t on, CCommTask* task, EXE_ERROR* record) {
  // Held while the driver is asked, so that two calls for the same switch cannot interleave and
  // restore each other's old value. When the mutex is not taken, its result is returned and the
  // switch stays untouched.
  CGDIMutexLock lock(accept ? m_AcceptMutex : m_InfoReportMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  std::atomic<bool>& flag = accept ? m_bAcceptSwitch : m_bInfoReportSwitch;
  bool old = flag;
  // Set before the question, so the driver's step already sees the new state; a refusal puts the
  // old one back.
  flag = on != 0;
  int16_t r = accept ? _AllowCallbackAccept(on, task, record) : _AllowCallbackInfoReport(on, task, record);
  if (r != 0) flag = old;
  return r;
}

int16_t CCommObject::EnableCallbackAccept(int32_t on, CCommTask* task, EXE_ERROR* record) {
  return EnableCallback(true, on, task, record);
}

int16_t CCommObject::EnableCallbackInfoReport(int32_t on, CCommTask* task, EXE_ERROR* record) {
  return EnableCallback(false, on, task, record);
}

// Takes the same mutex as EnableCallback and so waits until a switch still being put to the driver
// is settled.
int16_t CCommObject::IsCallbackAllowed(bool accept, CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(accept ? m_AcceptMutex : m_InfoReportMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  GDICoordinatorCallbacks callbacks = GetCoordinatorCallbacks();
  // Checked before the switches, so a missing callback answers GDIERROR_CALL_NOTINI even when the
  // switch is off as well.
  if (!(accept ? reinterpret_cast<void*>(callbacks.fnAccept) : reinterpret_cast<void*>(callbacks.pfnInfoReport)))
    return SetError(GDIERROR_CALL_NOTINI, task, record);
  // Off: the object's switch, its virtual device's, or the phase.
  if (!(accept ? IsAcceptActive() : IsInfoReportActive()) ||
      !m_pVD->RequestAllowed(m_bDynamic, accept ? GDI_Accept_Call : GDI_InfoReport_Call))
    return SetError(GDIERROR_CALL_NOTRUN, task, record);
  return 0;
}

int16_t CCommObject::IsCallbackInfoReportAllowed(CCommTask* task, EXE_ERROR* record) {
  return IsCallbackAllowed(false, task, record);
}

int16_t CCommObject::CallbackInfoReport(CCommTask* task, void* data, EXE_ERROR* record, bool flag) {
  return ReportToCoordinator(false, task, data, record, flag);
}
