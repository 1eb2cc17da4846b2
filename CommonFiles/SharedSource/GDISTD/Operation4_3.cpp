// Operations of the 4.3 generation: the phase machine, whose Finish learns
// the result, and the CREATE, DELETE, EXECUTE and KILL steps.
#include "CTCtrl.h"
#include "FuncObj.h"
#include "Operation.h"
#include "VD.h"

// Without an owner the operation has no device or VD and its module and class ids are 0; it can be
// constructed, but Create will refuse it. The owner is kept as a plain pointer, and a synchronised
// operation also points at the owner's semaphore, so the owner has to live longer.
COperation::COperation(const char* name, uint32_t vdIdentity, uint32_t funcIdentity, uint32_t operationId,
                       CFuncObject* owner, bool phase, bool synchronised, bool log)
    : CDCDObject(owner ? owner->GetDevice() : nullptr, name, DCD_OPR, 3, owner ? owner->GetModuleId() : 0,
                 owner ? owner->GetFuncClassId() : 0, operationId, false, log),
      m_bDynamic(false),
      m_bPhase(phase),
      m_pVD(owner ? owner->GetVD() : nullptr),
      m_pFuncObject(owner) {
  m_VDHandle = vdIdentity;
  m_FuncHandle = funcIdentity;
  if (owner) {
    SetErrorObject(owner->GetErrorObject());
    if (synchronised) m_pSyncSemaphore = &owner->GetSemaphore();
  }
}

// Covers an operation destroyed while still registered; after Delete or Kill the entry is already
// gone.
COperation::~COperation() {
  if (m_pFuncObject) m_pFuncObject->GetOperationControl().Unregister(m_MemberId, this);
}

int16_t COperation::RunMachine(int32_t phase, CCommTask* task, EXE_ERROR* record) {
  // Finish learns the result the execution ends with: 0, or the failure of
  // the phase before it.
  int16_t last = 0;
  // Hands each answer on unchanged but remembers failures only: -5 from Run makes last -5, while 1
  // or 2, which merely suspend the job, make it 0. A continued job can therefore start again with
  // last at 0.
  auto track = [&last](int16_t r) {
    last = r < 0 ? r : int16_t(0);
    return r;
  };
  CPhaseStepsOf steps([&] { return track(Prepare(task, record)); }, [&] { return track(Run(task, record)); },
                      [&](bool& repeat) {
                        // Cleared before each call, so Poll has to ask for a repeat every time.
                        repeat = false;
                        return track(Poll(&repeat, task, record));
                      },
                      [&](EXE_ERROR* rec) { return Finish(last, task, rec); }, [] { return int16_t(0); },
                      [] { return int16_t(0); });
  return RunPhaseMachine(m_Phase, phase, steps, task, record);
}

int16_t COperation::Execute(CCommTask* task, EXE_ERROR* record) {
  return StartJob(
      "EXECUTE", task, record,
      [&]() -> int16_t { return m_bEnabled ? int16_t(0) : SetError(GDIERROR_EXE_AE_OTHER, task, record); },
      [&] {
        // Both views go back to the start: the position in the task, from which RunStep continues,
        // and m_Phase, which GetPhaseIndex reports.
        task->m_Machine = CCommTask::MachinePosition{};
        SetMachineState(m_Phase, 0);
        return RunMachine(0, task, record);
      });
}

int16_t COperation::RunStep(CCommTask* task, EXE_ERROR* record) {
  // Where the continued job stopped, not where the operation's latest job is.
  return ResumeJob("EXECUTE", task, record, [&] { return RunMachine(task->m_Machine.phase, task, record); });
}

int16_t COperation::Create(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("CREATE", task, record, [&]() -> int16_t {
    // The owner's handles, device or VD may differ from those known at construction, so they are
    // read again here.
    if (m_pFuncObject) {
      m_VDHandle = m_pFuncObject->GetVDHandle();
      m_FuncHandle = m_pFuncObject->GetFuncHandle();
      m_ModuleId = m_pFuncObject->GetModuleId();
      m_pDevice = m_pFuncObject->GetDevice();
      m_pVD = m_pFuncObject->GetVD();
      SetErrorObject(m_pFuncObject->GetErrorObject());
      // The first binding was made with the old identity; this one follows the takeover.
      BindTask(task);
    }
    // Registered before OnCreate, so a registration that fails ends the step without the hook
    // having run.
    int16_t r = m_pFuncObject ? m_pFuncObject->GetOperationControl().Register(m_MemberId, this)
                              : int16_t(GDIERROR_EXE_RE_MEM_UNA);
    if (r != 0) return SetError(r, task, record);
    r = OnCreate(task, record);
    if (r != 0) {
      // The owner needs no check here: without one the step has already ended with
      // GDIERROR_EXE_RE_MEM_UNA.
      m_pFuncObject->GetOperationControl().Unregister(m_MemberId, this);
      return r;
    }
    // Set last, so an execute that arrives while OnCreate is at work is still refused.
    m_bEnabled = true;
    return 0;
  });
}

int16_t COperation::Delete(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("DELETE", task, record, [&]() -> int16_t {
    if (!m_bEnabled) return SetError(GDIERROR_EXE_AE_OTHER, task, record);
    if (auto end = SettleJobsForDelete(true, GDIERROR_EXE_CA_JOBID_ERR, task, record)) return *end;
    int16_t r = OnDelete(task, record);
    // A refusal by OnDelete leaves the operation enabled and registered, so it stays usable and
    // the delete can be tried again.
    if (r != 0) return r;
    m_bEnabled = false;
    if (m_pFuncObject) m_pFuncObject->GetOperationControl().Unregister(m_MemberId, this);
    return 0;
  });
}

// Unlike Delete, it goes through to the end whatever fails on the way: the operation ends up
// disabled and out of the registry.
int16_t COperation::Kill(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("KILL", task, record, [&]() -> int16_t {
    if (!m_bEnabled) return SetError(GDIERROR_EXE_AE_OTHER, task, record);
    int16_t r = GetCommTaskControl().StopJobsOfObject(this);
    int16_t k = OnKill(task, record);
    // The first failure wins: -5 from stopping the jobs hides -7 from OnKill, which is returned
    // only when the stop gave 0.
    if (r == 0) r = k;
    m_bEnabled = false;
    if (m_pFuncObject) m_pFuncObject->GetOperationControl().Unregister(m_MemberId, this);
    return r;
  });
}
