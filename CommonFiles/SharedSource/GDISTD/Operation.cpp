#include "Operation.h"

#include "CTCtrl.h"
#include "Device.h"
#include "FuncObj.h"
#include "LogCtrl.h"
#include "VD.h"

namespace {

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

int16_t COperation::Disable() {
  m_bEnabled = false;
  return 0;
}

int16_t COperation::CheckExecute(CCommTask* task, EXE_ERROR* record) {
  if (!m_bEnabled) return task->SetError(GDIERROR_EXE_AE_OTHER, record);
  return 0;
}

int16_t COperation::RunMachine(int32_t phase, bool resumed, CCommTask* task, EXE_ERROR* record) {
  auto release = [&]() {
    if (m_bTransaction && m_pDevice) m_pDevice->GetTransactionSemaphore().Unlock();
  };
  auto fail = [&](int16_t code) -> int16_t {
    int16_t result = code;
    if (!task->HasStandardError()) {
      int16_t recorded = task->SetError(code, record);
      if (recorded != 0) result = recorded;
    }
    EXE_ERROR copy{};
    if (record) copy = *record;
    Finish(m_bFinish, task, record ? &copy : nullptr);
    release();
    return result;
  };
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
  if (phase < 0 || phase > 3) phase = 0;
  bool skipDrop = resumed;  // no drop before a resumed run or poll
  int16_t out = 0;
  for (;;) {
    switch (phase) {
      case 0:
        m_Phase = 0;
        if (pending(Prepare(task, record), out)) return out;
        phase = 1;
        skipDrop = false;
        break;
      case 1:
        if (!skipDrop) task->DropError(record);
        skipDrop = false;
        m_Phase = 1;
        if (pending(Run(task, record), out)) return out;
        phase = 2;
        break;
      case 2: {
        if (!skipDrop) task->DropError(record);
        skipDrop = false;
        bool repeat = false;
        m_Phase = 2;
        if (pending(Poll(repeat, task, record), out)) return out;
        task->DropError(record);
        if (repeat) {
          phase = 1;
          skipDrop = true;
        } else {
          phase = 3;
        }
        break;
      }
      case 3: {
        task->DropError(record);
        m_Phase = 3;
        int16_t r = Finish(m_bFinish, task, record);
        if (r < 0) {
          release();
          return r;
        }
        if (r == 0) {
          task->DropError(record);
          release();
          return 0;
        }
        if (pending(r, out)) return out;
        return 0;
      }
    }
  }
}

int16_t COperation::Execute(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  int16_t result = 0;
  CLogControlDCDObject scope(GetStdLog(), task, m_bLog, this, "EXECUTE", &result);
  if (result != 0) {
    task->SetError(result, record);
    return result;
  }
  if (!m_pDevice) return result = task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  if ((result = CheckExecute(task, record)) != 0) return result;
  if (m_bTransaction) {
    int16_t r = m_pDevice->GetTransactionSemaphore().Lock();
    if (r != 0) return result = task->SetError(r, record);
  }
  m_bFinish = false;
  m_Phase = 0;
  result = RunMachine(0, false, task, record);
  return result;
}

int16_t COperation::RunPhases(CCommTask* task, EXE_ERROR* record) {
  int16_t result = 0;
  CLogControlDCDObject scope(GetStdLog(), task, m_bLog, this, "EXECUTE", &result);
  if (result != 0) {
    task->SetError(result, record);
    return result;
  }
  if (!m_pDevice) return result = task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  result = RunMachine(m_Phase, true, task, record);
  return result;
}

int16_t COperation::Create(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  int16_t result = 0;
  CLogControlDCDObject scope(GetStdLog(), task, m_bLog, this, "CREATE", &result);
  if (result != 0) {
    task->SetError(result, record);
    return result;
  }
  result = OnCreate(task, record);
  if (result == 0) result = Enable();
  return result;
}

int16_t COperation::Delete(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  int16_t result = 0;
  CLogControlDCDObject scope(GetStdLog(), task, m_bLog, this, "DELETE", &result);
  if (result != 0) {
    task->SetError(result, record);
    return result;
  }
  bool requested = task->m_Kind == GDI_DeleteFuncObject_Call;
  if (requested) {
    if (!m_bEnabled) return result = task->SetError(GDIERROR_EXE_AE_OTHER, record);
    uint32_t jobs = 0;
    int16_t r = GetCommTaskControl().CountJobsOfObject(this, jobs);
    if (r != 0) return result = task->SetError(r, record);
    if (jobs > 0) return result = task->SetError(GDIERROR_EXE_CA_JOBID_ERR, record);
  } else {
    int16_t r = GetCommTaskControl().StopJobsOfObject(this);
    if (r != 0) return result = task->SetError(r, record);
  }
  if (m_bEnabled) {
    result = OnDelete(task, record);
    if (result == 0 || !requested) result = Disable();
  }
  return result;
}
