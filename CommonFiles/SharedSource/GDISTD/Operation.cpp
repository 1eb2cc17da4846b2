/*
 * Takes an operation of a function object through creation, execution and deletion in builds
 * without GDI_GEN43. Create runs OnCreate and then Enable, which enters the operation in its
 * function object's registry. Execute starts the phase machine at phase 0; a continued job comes
 * back through RunPhases and goes on from the position kept in its task, so several jobs of one
 * operation do not share a position.
 */
#include "Operation.h"

#include "CTCtrl.h"
#include "Device.h"
#include "FuncObj.h"
#include "LogCtrl.h"
#include "VD.h"

#if !GDI_GEN43
namespace {

// Qualifies the name with its owner: "Start" of F1 becomes "F1::Start", and a missing part reads
// "Noname".
std::string OperationName(CFuncObject* funcObject, const char* name) {
  std::string full = funcObject ? funcObject->GetName() : std::string("Noname");
  full += "::";
  full += name ? name : "Noname";
  return full;
}

}  // namespace

COperation::COperation(const char* name, uint32_t moduleId, uint32_t funcClassId, uint32_t operationId,
                       CVD* vd, CFuncObject* funcObject, bool dynamic, bool transaction, bool log)
    : CDCDObject(vd ? vd->GetDevice() : nullptr, OperationName(funcObject, name).c_str(), DCD_OPR, 3,
                 moduleId, funcClassId, operationId, transaction, log),
      m_bDynamic(dynamic),
      m_pVD(vd),
      m_pFuncObject(funcObject) {
  if (funcObject) {
    m_VDHandle = funcObject->GetVDHandle();
    m_FuncHandle = funcObject->GetFuncHandle();
  }
}

COperation::~COperation() {
  if (m_pFuncObject) m_pFuncObject->GetOperationControl().Unregister(m_MemberId, this);
}

int16_t COperation::Enable() {
  m_bEnabled = true;
  return m_pFuncObject ? m_pFuncObject->GetOperationControl().Register(m_MemberId, this)
                       : int16_t(GDIERROR_EXE_RE_MEM_UNA);
}

// Only refuses further executes; the registry entry stays for the destructor to remove.
int16_t COperation::Disable() {
  m_bEnabled = false;
  return 0;
}

int16_t COperation::CheckExecute(CCommTask* task, EXE_ERROR* record) {
  if (!m_bEnabled) return task->SetError(GDIERROR_EXE_AE_OTHER, record);
  return 0;
}

int16_t COperation::RunMachine(int32_t phase, CCommTask* task, EXE_ERROR* record) {
  CPhaseStepsOf steps([&] { return Prepare(task, record); }, [&] { return Run(task, record); },
                      [&](bool& repeat) { return Poll(repeat, task, record); },
                      [&](EXE_ERROR* rec) {
                        // Finish works on the flag in the task, which belongs to this job; the
                        // object's m_bFinish is then only a copy of it.
                        int16_t r = Finish(task->m_Machine.finish, task, rec);
                        SetMachineState(m_bFinish, task->m_Machine.finish);
                        return r;
                      },
                      [] { return int16_t(0); },
                      [] { return int16_t(0); });
  return RunPhaseMachine(m_Phase, phase, steps, task, record);
}

int16_t COperation::Execute(CCommTask* task, EXE_ERROR* record) {
  return StartJob(
      "EXECUTE", task, record, [&] { return CheckExecute(task, record); },
      [&] {
        // A task may carry the position of earlier work, so the job starts from a fresh one.
        task->m_Machine = CCommTask::MachinePosition{};
        {
          std::lock_guard<std::mutex> guard(m_MachineLock);
          m_bFinish = false;
          m_Phase = 0;
        }
        return RunMachine(0, task, record);
      });
}

int16_t COperation::RunPhases(CCommTask* task, EXE_ERROR* record) {
  // Where the continued job stopped, not where the operation's latest job is.
  return ResumeJob("EXECUTE", task, record, [&] { return RunMachine(task->m_Machine.phase, task, record); });
}

int16_t COperation::Create(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("CREATE", task, record, [&] {
    int16_t r = OnCreate(task, record);
    // Enabled only after OnCreate answered 0; other answers leave the operation disabled and go
    // back to the caller.
    if (r == 0) r = Enable();
    return r;
  });
}

int16_t COperation::Delete(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("DELETE", task, record, [&]() -> int16_t {
    // Only an explicit delete call insists on an enabled operation. Under another call kind a
    // disabled one skips the hook and answers 0.
    bool requested = task->m_Kind == GDI_DeleteFuncObject_Call;
    if (requested && !m_bEnabled) return task->SetError(GDIERROR_EXE_AE_OTHER, record);
    // A value here ends the delete with that answer, before OnDelete has run.
    if (auto end = SettleJobsForDelete(requested, GDIERROR_EXE_CA_JOBID_ERR, task, record)) return *end;
    int16_t result = 0;
    if (m_bEnabled) {
      result = OnDelete(task, record);
      // A failed OnDelete keeps the operation enabled after an explicit request; in the other
      // cases it is disabled all the same and the failure is still returned.
      if (result == 0 || !requested) result = Disable();
    }
    return result;
  });
}
#endif  // !GDI_GEN43
