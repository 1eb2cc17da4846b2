#include "DCDObject.h"

#include <cinttypes>
#include <cstdio>

#include "CTCtrl.h"
#include "Device.h"
#include "GDIError.h"
#include "GDI_API4.h"
#include "LogCtrl.h"
#include "PA_API4.h"

CDCDObject::CDCDObject(CDevice* device, const char* name, int32_t kind, int32_t access, uint32_t moduleId,
                       bool transaction, bool log)
    : CDCDObject(device, name, kind, access, moduleId, 0, 0, transaction, log) {}

CDCDObject::CDCDObject(CDevice* device, const char* name, int32_t kind, int32_t access, uint32_t moduleId,
                       uint32_t funcClassId, uint32_t memberId, bool transaction, bool log)
    : CNamedObject(name),
      m_Kind(kind),
      m_Access(access),
      m_bEnabled(false),
      m_VDHandle(0),
      m_FuncHandle(0),
      m_GlobObjId(0),
      m_ModuleId(moduleId),
      m_FuncClassId(funcClassId),
      m_MemberId(memberId),
      m_pDevice(device),
#if GDI_GEN43
      m_pError(device && device->GetErrorObject() ? device->GetErrorObject() : &GetSTDError()),
#else
      m_pError(device ? device->GetErrorObject() : nullptr),
#endif
      m_bLog(log),
      m_bTransaction(transaction) {}

CDCDObject::~CDCDObject() {
  GetCommTaskControl().StopJobsOfObject(this);
}

#if !GDI_GEN43
int16_t CDCDObject::Enable() {
  m_bEnabled = true;
  return 0;
}

int16_t CDCDObject::Disable() {
  m_bEnabled = false;
  return 0;
}
#endif

void CDCDObject::BindTask(CCommTask* task) {
  if (!task) return;
  // A cycle's task is bound when it is made and again on every tick, on the
  // timer's thread, while a stop may read the binding on another: only a
  // binding that changes is written.
  if (task->m_pObject != this) task->m_pObject = this;
  if (task->m_pDevice != m_pDevice) task->m_pDevice = m_pDevice;
#if GDI_GEN43
  // The call's codes are described by the object's error object.
  task->SetErrorObject(m_pError);
#endif
}

uint32_t CDCDObject::GetLogId() const {
  return m_pDevice ? m_pDevice->GetLogId() : 0;
}

std::string CDCDObject::GetSerialNumber() const {
  return m_pDevice ? m_pDevice->GetSerialNumber() : std::string();
}

std::string CDCDObject::GetLogPrefix() const {
  char buf[512];
  const char* name = GetNameCStr();
  switch (m_Kind) {
    case DCD_VD:
      std::snprintf(buf, sizeof(buf), "<VD>[0x%08" PRIX32 "][%" PRIu32 "]: %s", m_VDHandle, m_ModuleId, name);
      break;
    case DCD_FO:
      std::snprintf(buf, sizeof(buf), "<FO>[0x%08" PRIX32 "][%" PRIu32 "]: %s", m_FuncHandle, m_FuncClassId,
                    name);
      break;
    case DCD_CPA:
      if (m_FuncClassId != 0)
        std::snprintf(buf, sizeof(buf), "<CRFO>[0x%08" PRIX32 "][%" PRIu32 "]: %s", m_FuncHandle,
                      m_FuncClassId, name);
      else
        std::snprintf(buf, sizeof(buf), "<CRVD>[0x%08" PRIX32 "][%" PRIu32 "]: %s", m_VDHandle, m_ModuleId,
                      name);
      break;
    case DCD_OPR:
      std::snprintf(buf, sizeof(buf), "<OPR>[0x%08" PRIX32 "][%" PRIu32 "][%" PRIu32 "]: %s", m_FuncHandle,
                    m_FuncClassId, m_MemberId, name);
      break;
    case DCD_PARAMETER:
    case DCD_ATTRIBUTE:
      std::snprintf(buf, sizeof(buf), "<%3s>[0x%08" PRIX32 "][%" PRIu32 "][%" PRIu32 "]: %s",
                    GetDCDObjectTypeName(m_Kind, m_Access == 1), m_FuncHandle, m_FuncClassId, m_MemberId,
                    name);
      break;
    default:
      if (m_FuncClassId == 0)
        std::snprintf(buf, sizeof(buf), "<?VD?>[0x%08" PRIX32 "][%" PRIu32 "]: %s", m_VDHandle, m_ModuleId,
                      name);
      else if (m_MemberId != 0)
        std::snprintf(buf, sizeof(buf), "<?OPA?>[0x%08" PRIX32 "][%" PRIu32 "][%" PRIu32 "]: %s",
                      m_FuncHandle, m_FuncClassId, m_MemberId, name);
      else
        std::snprintf(buf, sizeof(buf), "<?FO?>[0x%08" PRIX32 "][%" PRIu32 "]: %s", m_FuncHandle,
                      m_FuncClassId, name);
      break;
  }
  return buf;
}

int16_t CDCDObject::ProcessAsyncResult(CCommTask* task, EXE_ERROR* record) {
  int16_t r = RunStep(task, record);
  if (r >= 1) return r;
  switch (task->m_Kind) {
    case GDI_Accept_Call:
    case GDI_InfoReport_Call:
    case IOReport_Call:
    case IODevice_Call:
    case IOEvent_Call:
      return r;
    default:
      break;
  }
  // The job's last step on this object is over: a delete that the
  // coordinator sends as soon as it hears of the result waits for the task
  // to leave instead of finding the job still at work.
  task->MarkLeaving();
  GDI_FN_COMPLETE complete = GetCoordinatorCallbacks().fnComplete;
  if (complete && GetCommTaskControl().ClaimCompletion(task)) {
    task->SetState(Reporting);
    int16_t relock = 0;
    bool released;
    {
      // The coordinator is never called with the context's mutex held.
      CGDIMutexUnlock unlock(task->GetMutex(), relock);
      released = unlock.IsReleased();
      r = complete(task->m_JobCO, record);
    }
    if (released) r = relock;
    task->SetState(Running);
  }
  return r;
}

int16_t CDCDObject::ScheduleNextStep(CCommTask* task, EXE_ERROR* record) {
  // A job that a cancel or a delete has stopped while this step ran ends
  // here, as if it had been stopped while waiting for its next step: no
  // further step and no completion.
  if (task->IsStopped()) return GDIERROR_PART_OK;
  task->m_pDevice = m_pDevice;
  task->m_pConnection = nullptr;
  task->m_ConnScratch = 0;
  if (m_pDevice) {
    int16_t r = m_pDevice->ResetConnectionStates(task, record);
    if (r != 0) return r;
  }
  CCommTaskCallback* copy = new CCommTaskCallback(*task);
  copy->m_pObject = this;
  copy->SetJobOwned(true);
  int16_t r = copy->Start(&io_complete, 1, 1);
  if (r != 0) {
    task->SetError(r, record);
    CCommTask::Delete(copy);
    return r;
  }
  return GDIERROR_PART_OK;
}

std::optional<int16_t> CDCDObject::SettleJobsForDelete(bool requested, int16_t busy, CCommTask* task,
                                                       EXE_ERROR* record) {
  if (requested) {
    // Jobs that only report their result and leave are waited for.
    uint32_t jobs = 0;
    int16_t r = GetCommTaskControl().EndLeavingJobsOfObject(this, jobs);
    if (r != 0) return task->SetError(r, record);
    if (jobs > 0) return task->SetError(busy, record);
  } else {
    int16_t r = GetCommTaskControl().StopJobsOfObject(this);
    if (r != 0) return task->SetError(r, record);
  }
  return std::nullopt;
}

int16_t CDCDObject::LockTransaction() {
#if GDI_GEN43
  return m_pSyncSemaphore ? m_pSyncSemaphore->Lock() : int16_t(0);
#else
  return m_bTransaction && m_pDevice ? m_pDevice->GetTransactionSemaphore().Lock() : int16_t(0);
#endif
}

void CDCDObject::ReleaseTransaction() {
#if GDI_GEN43
  if (m_pSyncSemaphore) m_pSyncSemaphore->Unlock();
#else
  if (m_bTransaction && m_pDevice) m_pDevice->GetTransactionSemaphore().Unlock();
#endif
}

int16_t CDCDObject::RunPhaseMachine(int32_t& phase, int32_t startPhase, CPhaseSteps& steps, CCommTask* task,
                                    EXE_ERROR* record) {
  // A failed phase is recorded unless the task holds an error already; the
  // finish phase then works on a copy of the record.
  auto fail = [&](int16_t code) -> int16_t {
    int16_t result = code;
    if (!task->HasStandardError()) {
      int16_t recorded = task->SetError(code, record);
      if (recorded != 0) result = recorded;
    }
    EXE_ERROR copy{};
    if (record) copy = *record;
    steps.Finish(record ? &copy : nullptr);
    ReleaseTransaction();
    return result;
  };
  // Answers 1 and 2 end the call while the job goes on; a failure ends the job.
  auto pending = [&](int16_t r, int16_t& out) -> bool {
    if (r == 1) {
      out = 1;
      return true;
    }
    if (r == 2) {
      int16_t s = ScheduleNextStep(task, record);
      out = (s == 2) ? int16_t(2) : fail(s);
      return true;
    }
    if (r < 0) {
      out = fail(r);
      return true;
    }
    return false;
  };
  // A resumed run or poll phase goes without a drop before it; the finish
  // phase always drops a left-over error first.
  int32_t next = (startPhase < 0 || startPhase > 3) ? 0 : startPhase;
  auto enter = [&](int32_t n) {
    task->m_Machine.phase = n;
    SetMachineState(phase, n);
  };
  int16_t out = 0;
  for (;;) {
    switch (next) {
      case 0: {
        enter(0);
        if (int16_t r = steps.BeforePrepare(); r != 0) return fail(r);
        if (pending(steps.Prepare(), out)) return out;
        task->DropError(record);
        next = 1;
        break;
      }
      case 1:
        enter(1);
        if (pending(steps.Run(), out)) return out;
        task->DropError(record);
        next = 2;
        break;
      case 2: {
        enter(2);
        bool repeat = false;
        if (pending(steps.Poll(repeat), out)) return out;
        task->DropError(record);
        if (int16_t r = steps.AfterPoll(); r != 0) return fail(r);
        // A repeat runs the run phase again without a second drop.
        next = repeat ? 1 : 3;
        break;
      }
      default: {
        task->DropError(record);
        enter(3);
        int16_t r = steps.Finish(record);
        if (r < 0) {
          ReleaseTransaction();
          return r;
        }
        if (r == 0) {
          task->DropError(record);
          ReleaseTransaction();
          return 0;
        }
        if (pending(r, out)) return out;
        return 0;
      }
    }
  }
}
