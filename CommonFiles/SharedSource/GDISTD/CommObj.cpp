/*
 * Keeps communication objects findable by number and runs their jobs: single reads and writes, and
 * the timed accept and information-report cycles. A CCommControl maps keys to objects; a
 * CCommObject enters its function object's registry when constructed and the global one when
 * enabled. Read and Write reset the job's position and run a phase machine, while RunStep lets a
 * continuation copy go on from the position it carries. Cycles live in one task slot per
 * direction, each guarded by its own mutex, and reach the coordinator through ReportToCoordinator.
 * With GDI_GEN43 set, the phase machines, checks, Create and Delete are left out and the registry,
 * cycle and reporting code remains.
 */
#include "CommObj.h"

#include "CTCtrl.h"
#include "Device.h"
#include "FuncObj.h"
#include "GDI_API4.h"
#include "LogCtrl.h"
#include "VD.h"

// ---- CCommControl ----

CCommControl::CCommControl(bool ownsObjects, const char* mutexName)
    : m_bOwns(ownsObjects), m_Mutex(2000, mutexName) {}

// An owning registry deletes its objects; any other leaves them alive and at most disables them.
// Deleting a CCommObject makes it unregister itself, which can remove its entry from this very
// map. That is why the key is copied beforehand, the loop starts again from begin() on each round,
// and the erase goes by key, which does no harm when the entry has already gone.
CCommControl::~CCommControl() {
  CGDIMutexLock lock(m_Mutex);
  if (m_bOwns) {
    while (!m_Objects.empty()) {
      auto first = m_Objects.begin();
      uint32_t key = first->first;
      CDCDObject* object = first->second;
#if !GDI_GEN43
      object->Disable();
#endif
      delete object;
      m_Objects.erase(key);
    }
  } else {
#if !GDI_GEN43
    for (auto& [k, object] : m_Objects) object->Disable();
#endif
  }
}

// Key 0 means "no number" and is refused. A key in use keeps its present object, and the newcomer
// gets GDIERROR_EXE_RE_MEM_UNA, even when it is the same object registering twice.
int16_t CCommControl::Register(uint32_t key, CDCDObject* object) {
  if (key == 0) return GDIERROR_EXE_AE_NO_FUNCMEM;
  if (!object) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (!m_Objects.emplace(key, object).second) return GDIERROR_EXE_RE_MEM_UNA;
  return 0;
}

// Key 0 and an empty registry count as success, so an object that never received a number can be
// torn down without an error. Passing the object protects an entry that now belongs to another
// one: if key 7 maps to B, a call with (7, A) leaves B in place and reports
// GDIERROR_EXE_AE_NO_FUNCMEM. A null object removes whatever is stored under the key.
int16_t CCommControl::Unregister(uint32_t key, const CDCDObject* object) {
  if (key == 0) return 0;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (m_Objects.empty()) return 0;
  auto it = m_Objects.find(key);
  if (it == m_Objects.end() || (object && it->second != object)) return GDIERROR_EXE_AE_NO_FUNCMEM;
  m_Objects.erase(it);
  return 0;
}

int16_t CCommControl::DisableAll() {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
#if !GDI_GEN43
  // Disable takes an enabled object out of the global registry. If that is this registry, walking
  // m_Objects directly would continue from an erased entry, so the pointers are copied first.
  std::vector<CDCDObject*> objects;
  for (auto& [k, object] : m_Objects) objects.push_back(object);
  for (CDCDObject* object : objects) object->Disable();
#endif
  return 0;
}

// The list is emptied before the lock is tried, so on failure the caller gets an error and no
// leftovers from an earlier call. The pointers are not pinned or copied objects; they are good for
// as long as the objects live.
int16_t CCommControl::ListEnabled(std::vector<CDCDObject*>& list) {
  list.clear();
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [k, object] : m_Objects)
    if (object->IsEnabled()) list.push_back(object);
  return 0;
}

int16_t CCommControl::ListAll(std::vector<CDCDObject*>& list) {
  list.clear();
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [k, object] : m_Objects) list.push_back(object);
  return 0;
}

// Every failure leaves object null, whether the key is unknown or the mutex could not be had.
int16_t CCommControl::Find(uint32_t key, CDCDObject*& object) {
  object = nullptr;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  auto it = m_Objects.find(key);
  if (it == m_Objects.end()) return GDIERROR_EXE_AE_NO_FUNCMEM;
  object = it->second;
  return 0;
}

size_t CCommControl::GetCount() {
  CGDIMutexLock lock(m_Mutex);
  return m_Objects.size();
}

// ---- CCommObject ----

#if !GDI_GEN43
namespace {

// Builds "function::member", with "Noname" for a missing part, so a null funcObject and the name
// "X" give "Noname::X". The constructor uses it for the object's name and for both cycle mutex
// names, which keeps the three recognisable as belonging together.
std::string MemberName(CFuncObject* funcObject, const char* name) {
  std::string full = funcObject ? funcObject->GetName() : std::string("Noname");
  full += "::";
  full += name ? name : "Noname";
  return full;
}

}  // namespace

CCommObject::CCommObject(const char* name, uint32_t moduleId, uint32_t funcClassId, uint32_t member, CVD* vd,
                         CFuncObject* funcObject, bool parameter, bool readOnly, bool notCreatable,
                         bool dynamic, bool transaction, bool log)
    : CDCDObject(vd ? vd->GetDevice() : nullptr, MemberName(funcObject, name).c_str(),
                 parameter ? DCD_PARAMETER : DCD_ATTRIBUTE, readOnly ? 1 : 0, moduleId, funcClassId, member,
                 transaction, log),
      m_bDynamic(dynamic),
      m_bParameter(parameter),
      m_bReadOnly(readOnly),
      m_bNotCreatable(notCreatable),
      m_pVD(vd),
      m_pFuncObject(funcObject),
      m_AcceptMutex(2000, GDILockName(MemberName(funcObject, name), "CallBackAccept").c_str()),
      m_InfoReportMutex(2000, GDILockName(MemberName(funcObject, name), "CallBackInfoReport").c_str()) {
  // From here on the function object finds this object by its member number. The global number
  // follows later, through Create and Enable.
  if (funcObject) {
    m_VDHandle = funcObject->GetVDHandle();
    m_FuncHandle = funcObject->GetFuncHandle();
    funcObject->GetCommControl().Register(member, this);
  }
}

// Disable returns early when a cycle does not stop, and then skips the global registry and keeps
// the task in its slot. The steps after it make up for that. After a successful Disable they find
// nothing to do, and the unregistering compares the object, so it cannot remove a successor under
// the same number.
CCommObject::~CCommObject() {
  Disable();
  if (m_pFuncObject) m_pFuncObject->GetCommControl().Unregister(m_MemberId, this);
  ::GetCommControl().Unregister(m_GlobObjId, this);
  // Tasks a failed stop left behind.
  for (CCommTaskCallback** slot : {&m_pAcceptTask, &m_pInfoReportTask}) {
    if (*slot) {
      (*slot)->Stop(PA_WAIT_FOREVER);
      CCommTask::Delete(*slot);
      *slot = nullptr;
    }
  }
}

int16_t CCommObject::Enable() {
  int16_t r = ::GetCommControl().Register(m_GlobObjId, this);
  // An object whose identifier is taken stays disabled, so that it can be
  // created again under another one.
  if (r == 0) m_bEnabled = true;
  return r;
}

// The cycles are ended before the number is given up, so no tick reports under a number that may
// already belong to another object. The first failure ends the call with the object still enabled,
// and the call can be repeated: a cycle already stopped has an empty slot and counts as success.
int16_t CCommObject::Disable() {
  int16_t r = StopAccept(PA_WAIT_FOREVER, true);
  if (r != 0) return r;
  r = StopInfoReport(PA_WAIT_FOREVER, true);
  if (r != 0) return r;
  // An object that is not enabled has no entry of its own in the global registry, and asking for
  // its removal would return an error as soon as other objects are registered there.
  if (m_bEnabled) {
    r = ::GetCommControl().Unregister(m_GlobObjId, this);
    if (r != 0) return r;
  }
  m_bEnabled = false;
  return 0;
}

int16_t CCommObject::RunStep(CCommTask* task, EXE_ERROR* record) {
  // The direction of the continued job, not of the object's latest job.
  return task->m_Machine.read ? ReadData(task, record) : WriteData(task, record);
}

int16_t CCommObject::CheckCreate(CCommTask* task, EXE_ERROR* record) {
  if (m_bNotCreatable) return task->SetError(GDIERROR_EXE_DE_FUNCMEM_UNDEF, record);
  return 0;
}

int16_t CCommObject::CheckRead(CCommTask* task, EXE_ERROR* record) {
  if (!m_bEnabled) return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  return 0;
}

int16_t CCommObject::CheckWrite(CCommTask* task, EXE_ERROR* record) {
  if (!m_bEnabled) return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  if (m_bReadOnly) return task->SetError(GDIERROR_EXE_AE_RO_OBJ, record);
  // Parameters are locked while the VD is in CHECK or WORKING; attributes can be written in those
  // phases too.
  if (m_bParameter && m_pVD && (m_pVD->GetPhase() == CHECK || m_pVD->GetPhase() == WORKING))
    return task->SetError(GDIERROR_EXE_SE_STATE_ERR, record);
  return 0;
}

#endif  // !GDI_GEN43

bool CCommObject::IsAcceptActive() {
  return m_bAcceptSwitch && m_pVD && m_pVD->IsAcceptPermitted();
}
bool CCommObject::IsInfoReportActive() {
  return m_bInfoReportSwitch && m_pVD && m_pVD->IsInfoReportPermitted();
}

#if !GDI_GEN43
// Hands the read phases to the shared phase machine as lambdas. A run can begin in the middle, at
// the given phase, so report starts out false: a run that resumes behind the poll sends no
// information report.
int16_t CCommObject::RunReadMachine(int32_t phase, bool resumed, CCommTask* task, EXE_ERROR* record) {
  bool infoReport = task->m_Kind == GDI_InfoReport_Call;
  // The flags of this run: another job may run the object's machine at the
  // same time, so the phases work on these and the object shows them.
  bool report = false;
  CPhaseStepsOf steps(
      [&] { return ReadPrepare(task, record); }, [&] { return ReadRun(task, record); },
      [&](bool& repeat) {
        // After a resumed poll a report goes out only when the poll asks.
        report = resumed ? false : infoReport;
        int16_t r = ReadPoll(repeat, report, task, record);
        SetMachineState(m_bReadReport, report);
        return r;
      },
      [&](EXE_ERROR* rec) {
        int16_t r = ReadFinish(task->m_Machine.finish, task, rec);
        SetMachineState(m_bReadFinish, task->m_Machine.finish);
        return r;
      },
      [] { return int16_t(0); },
      [&]() -> int16_t {
        return infoReport ? ReportInfoReport(task, task->m_ptDataRead, record, report) : int16_t(0);
      });
  return RunPhaseMachine(m_Phase, phase, steps, task, record);
}

// An accept calls the coordinator up to twice with the same write buffer: once without condition
// to obtain the value, and once at the end if the poll raised acceptReport. A plain write skips
// both calls.
int16_t CCommObject::RunWriteMachine(int32_t phase, CCommTask* task, EXE_ERROR* record) {
  bool accept = task->m_Kind == GDI_Accept_Call;
  // The flag of this run, as in RunReadMachine.
  bool acceptReport = false;
  CPhaseStepsOf steps([&] { return WritePrepare(task, record); }, [&] { return WriteRun(task, record); },
                      [&](bool& repeat) {
                        acceptReport = false;
                        int16_t r = WritePoll(repeat, acceptReport, task, record);
                        SetMachineState(m_bAcceptReport, acceptReport);
                        return r;
                      },
                      [&](EXE_ERROR* rec) {
                        int16_t r = WriteFinish(task->m_Machine.finish, task, rec);
                        SetMachineState(m_bWriteFinish, task->m_Machine.finish);
                        return r;
                      },
                      // An accept fetches the value from the coordinator first.
                      [&]() -> int16_t {
                        return accept ? ReportAccept(task, task->m_ptDataWrite, record, true) : int16_t(0);
                      },
                      [&]() -> int16_t {
                        return accept ? ReportAccept(task, task->m_ptDataWrite, record, acceptReport)
                                      : int16_t(0);
                      });
  return RunPhaseMachine(m_Phase, phase, steps, task, record);
}

int16_t CCommObject::Read(CCommTask* task, EXE_ERROR* record) {
  return StartJob(
      "READ", task, record, [&] { return CheckRead(task, record); },
      [&] {
        task->m_Machine = CCommTask::MachinePosition{0, true, false};
        {
          // The object's own flags are shared by its jobs, so they are reset together under the
          // lock. The lock is let go before the machine runs, because the steps may take long and
          // other jobs may run meanwhile.
          std::lock_guard<std::mutex> guard(m_MachineLock);
          m_bReadFinish = false;
          m_bReadReport = false;
          m_Phase = 0;
          m_bRead = true;
        }
        return RunReadMachine(0, false, task, record);
      });
}

// Continues at the phase stored in the task, not at the object's m_Phase, which another job may
// have moved. A copy that carries phase 2 goes on at phase 2 even if a new Read has just set
// m_Phase to 0.
int16_t CCommObject::ReadData(CCommTask* task, EXE_ERROR* record) {
  return ResumeJob("READ", task, record,
                   [&] { return RunReadMachine(task->m_Machine.phase, true, task, record); });
}

int16_t CCommObject::Write(CCommTask* task, EXE_ERROR* record) {
  return StartJob(
      "WRITE", task, record, [&] { return CheckWrite(task, record); },
      [&] {
        // The second value marks the job as a write. Continuation copies carry it, and RunStep
        // picks WriteData by it.
        task->m_Machine = CCommTask::MachinePosition{0, false, false};
        {
          std::lock_guard<std::mutex> guard(m_MachineLock);
          m_bWriteFinish = false;
          m_bRead = false;
          m_bAcceptReport = false;
          m_Phase = 0;
        }
        return RunWriteMachine(0, task, record);
      });
}

int16_t CCommObject::WriteData(CCommTask* task, EXE_ERROR* record) {
  return ResumeJob("WRITE", task, record, [&] { return RunWriteMachine(task->m_Machine.phase, task, record); });
}

#endif  // !GDI_GEN43

// Calls the coordinator's accept or information-report function for the task. The task's mutex is
// held for the checks and the logging and given up just for the call itself. A step that has
// nothing to report ends with 0 before the permission checks.
int16_t CCommObject::ReportToCoordinator(bool accept, CCommTask* task, void* data, EXE_ERROR* record,
                                         bool report) {
#if GDI_GEN43
  // Without the flag nothing is reported, and nothing is logged.
  if (!report) return 0;
#endif
  CGDIMutexLock taskLock(task->GetMutex());
  if (!taskLock.IsTaken()) return task->SetError(taskLock.GetResult(), record);
  BindTask(task);
  return LoggedStep(accept ? "ACCEPT" : "INFOREPORT", task, record, [&]() -> int16_t {
    if (!report) return 0;
    if (!m_pVD || !m_pVD->RequestAllowed(m_bDynamic, accept ? GDI_Accept_Call : GDI_InfoReport_Call))
      return task->SetError(GDIERROR_EXE_SE_STATE_ERR, record);
#if GDI_GEN43
    if (int16_t r = IsCallbackAllowed(accept, task, record); r != 0) return r;
#else
    if (!(accept ? IsAcceptActive() : IsInfoReportActive()))
      return task->SetError(GDIERROR_CALL_NOTEXE, record);
#endif
    int16_t callResult = 0;
    // The log object receives the address of callResult and may set it while it is constructed; a
    // nonzero value ends the step before the coordinator is called. Later results are stored in
    // the same variable while the log object still lives.
    CLogControlGlobal call(GetStdLog(), task, m_bLog, "=> COORDINATOR", "<= COORDINATOR", &callResult);
    if (callResult != 0) return task->SetError(callResult, record);
    const GDICoordinatorCallbacks& cb = GetCoordinatorCallbacks();
    GDI_FN_ACCEPT fn = accept ? cb.fnAccept : cb.pfnInfoReport;
    task->SetState(Reporting);
    int16_t relock = 0;
    int16_t answer = 0;
    {
      // The coordinator is never called with the context's mutex held.
      CGDIMutexUnlock unlock(task->GetMutex(), relock);
      if (fn) answer = fn(m_GlobObjId, data);
    }
    task->SetState(Running);
    // Failing to get the mutex back outweighs the coordinator's answer. With relock 0 and answer
    // 5, the GDI_GEN43 build returns 5 and the other returns 0, since there the answer is dropped.
    callResult = relock;
#if GDI_GEN43
    // This generation answers what the coordinator answered.
    if (relock == 0) callResult = answer;
    return callResult;
#else
    (void)answer;
    return relock;
#endif
  });
}

#if !GDI_GEN43
int16_t CCommObject::ReportAccept(CCommTask* task, void* data, EXE_ERROR* record, bool report) {
  return ReportToCoordinator(true, task, data, record, report);
}

int16_t CCommObject::ReportInfoReport(CCommTask* task, void* data, EXE_ERROR* record, bool report) {
  return ReportToCoordinator(false, task, data, record, report);
}
#endif

// Starts the timed cycle of one direction. Its task is created at the first start and stays in the
// slot for later ones, even when Start refuses. Locks are taken in the order cycle mutex, then
// task mutex.
int16_t CCommObject::StartCycle(bool accept, void* data, uint32_t period, uint32_t count, uint32_t stopWait,
                                CCommTask* task, EXE_ERROR* record) {
  if (!data) return task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
  CGDIMutex& mutex = accept ? m_AcceptMutex : m_InfoReportMutex;
  CCommTaskCallback*& slot = accept ? m_pAcceptTask : m_pInfoReportTask;
  {
    CGDIMutexLock lock(mutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    if (!slot)
      slot = accept ? new CCommTaskCallback(GDI_Accept_Call, 0, data, nullptr, this, task->m_pDevice, nullptr)
                    : new CCommTaskCallback(GDI_InfoReport_Call, 0, nullptr, data, this, task->m_pDevice,
                                            nullptr);
    // A cycle that runs keeps its buffer, which its ticks read: a start that
    // it refuses changes nothing. Held through the start, so the cycle
    // cannot end in between.
    CGDIMutexLock taskLock(slot->GetMutex());
    if (!taskLock.IsTaken()) return task->SetError(taskLock.GetResult(), record);
    // Idle without a timer means that no cycle is using the buffer. Only then is the new one put
    // in, into the write pointer for an accept or the read pointer for an information report.
    if (slot->GetState() == Idle && slot->GetTimer() == 0) {
      if (accept)
        slot->m_ptDataWrite = data;
      else
        slot->m_ptDataRead = data;
    }
    int16_t r = slot->Start(&io_report, period, count);
    if (r != 0) return task->SetError(r, record);
  }
#if GDI_GEN43
  (void)stopWait;
  return 0;
#else
  // Both mutexes are free again here, so the hook and the cancel can take them. The timer is
  // already running at this point; if the hook fails, the cycle is taken down again and the hook's
  // code is returned, not the cancel's.
  int16_t r = accept ? OnAcceptStart(data, period, count, stopWait, task, record)
                     : OnInfoReportStart(data, period, count, stopWait, task, record);
  if (r != 0) {
    if (accept)
      CancelAccept(stopWait, task, record);
    else
      CancelInfoReport(stopWait, task, record);
  }
  return r;
#endif
}

// Without deleteTask the stopped task stays in its slot and the next StartCycle uses it again. An
// empty slot counts as stopped.
int16_t CCommObject::StopCycle(bool accept, uint32_t wait, bool deleteTask) {
  CGDIMutex& mutex = accept ? m_AcceptMutex : m_InfoReportMutex;
  CCommTaskCallback*& slot = accept ? m_pAcceptTask : m_pInfoReportTask;
  CCommTaskCallback* task;
  {
    // The object lets the task go first, so that a last tick running at the
    // same time leaves its deletion to this call.
    CGDIMutexLock lock(mutex);
    task = slot;
    if (!task) return 0;
    if (deleteTask) slot = nullptr;
  }
  // Called without the cycle mutex on purpose: the stop may wait for a running tick, and that tick
  // takes the same mutex in ForgetCycleTask when it ends its own cycle. Holding it here would
  // leave the two waiting for each other.
  int16_t r = task->Stop(wait);
  if (r != 0) {
    if (deleteTask) {
      CGDIMutexLock lock(mutex);
      // The task goes back so that a later stop can find it, unless a StartCycle has filled the
      // slot in the meantime.
      if (!slot) slot = task;
    }
    return r;
  }
  if (deleteTask) CCommTask::Delete(task);
  return 0;
}

// True passes ownership: the object no longer knows the task and the caller has to see to its
// deletion. False means the task is not this cycle's, or that a deleting StopCycle emptied the
// slot first and will delete it. Testing for an empty slot separately keeps a null task from
// matching it.
bool CCommObject::ForgetCycleTask(bool accept, CCommTask* task) {
  CGDIMutexLock lock(accept ? m_AcceptMutex : m_InfoReportMutex);
  // Without the mutex the object keeps the task; a stop deletes it later.
  if (!lock.IsTaken()) return false;
  CCommTaskCallback*& slot = accept ? m_pAcceptTask : m_pInfoReportTask;
  if (!slot || slot != task) return false;
  slot = nullptr;
  return true;
}

CCommTaskCallback* CCommObject::GetAcceptTask() const {
  CGDIMutexLock lock(m_AcceptMutex);
  return m_pAcceptTask;
}

CCommTaskCallback* CCommObject::GetInfoReportTask() const {
  CGDIMutexLock lock(m_InfoReportMutex);
  return m_pInfoReportTask;
}

// The task is the caller's context, which may be the cycle's own task or an unrelated one. A cycle
// cancelling itself must not go through StopCycle, which would stop and delete the task it is
// running on.
int16_t CCommObject::CancelCycle(bool accept, uint32_t wait, CCommTask* task, EXE_ERROR* record) {
  // The cycle's own last tick: the object forgets the task, which the tick
  // destroys itself.
  if (ForgetCycleTask(accept, task)) return task->SetError(0, record);
  int16_t r = StopCycle(accept, wait, true);
  task->SetError(r, record);
  return r;
}

#if !GDI_GEN43
int16_t CCommObject::StartAccept(void* data, uint32_t period, uint32_t count, uint32_t stopWait,
                                 CCommTask* task, EXE_ERROR* record) {
  return StartCycle(true, data, period, count, stopWait, task, record);
}
int16_t CCommObject::StopAccept(uint32_t wait, bool deleteTask) {
  return StopCycle(true, wait, deleteTask);
}
int16_t CCommObject::CancelAccept(uint32_t wait, CCommTask* task, EXE_ERROR* record) {
  return CancelCycle(true, wait, task, record);
}
int16_t CCommObject::StartInfoReport(void* data, uint32_t period, uint32_t count, uint32_t stopWait,
                                     CCommTask* task, EXE_ERROR* record) {
  return StartCycle(false, data, period, count, stopWait, task, record);
}
int16_t CCommObject::StopInfoReport(uint32_t wait, bool deleteTask) {
  return StopCycle(false, wait, deleteTask);
}
int16_t CCommObject::CancelInfoReport(uint32_t wait, CCommTask* task, EXE_ERROR* record) {
  return CancelCycle(false, wait, task, record);
}

int16_t CCommObject::Create(uint32_t globObjId, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("CREATE", task, record, [&]() -> int16_t {
    if (int16_t r = CheckCreate(task, record); r != 0) return r;
    if (m_bEnabled) return task->SetError(GDIERROR_EXE_DE_OBJ_EXIST, record);
    // Set before the hook and Enable, since Enable registers under this number. If 7 is taken,
    // Enable fails and m_bEnabled stays false, so a second Create with 8 passes the check above
    // and overwrites the 7.
    m_GlobObjId = globObjId;
    int16_t r = OnCreate(task, record);
    if (r == 0) r = Enable();
    return r;
  });
}

int16_t CCommObject::Delete(uint32_t*, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("DELETE", task, record, [&]() -> int16_t {
    // Tells an explicit delete call from a tear-down that reaches the object on another path. An
    // explicit one is refused while the object is not enabled or a cycle is active; a tear-down
    // goes ahead.
    bool requested = task->m_Kind == GDI_DeleteFuncObject_Call || task->m_Kind == GDI_DeleteCommObject_Call;
    if (requested) {
      if (!m_bEnabled) return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
      if (IsAcceptActive() || IsInfoReportActive()) return task->SetError(GDIERROR_CALL_NOTEXE, record);
    }
    // A value returned here ends the deletion with that result before the object is changed; an
    // empty one lets it go on.
    if (auto end = SettleJobsForDelete(requested, GDIERROR_CALL_NOTEXE, task, record)) return *end;
    int16_t result = 0;
    if (m_bEnabled) {
      result = OnDelete(task, record);
      // If OnDelete fails, a requested deletion returns that error and leaves the object enabled.
      // A tear-down disables it all the same, and the result of Disable replaces the hook's.
      if (result == 0 || !requested) result = Disable();
    }
    // Reached once the jobs are settled, even if the object was not enabled or the hook failed, so
    // an object created again starts with both switches off.
    m_bAcceptSwitch = false;
    m_bInfoReportSwitch = false;
    return result;
  });
}
#endif  // !GDI_GEN43
