#include "CTCtrl.h"

#include <algorithm>

#include "CommObj.h"
#include "DCDObject.h"
#include "PA_API4.h"

namespace {

std::string TaskObjectName(CDCDObject* object, const char* suffix, const char* plain) {
  // The 4.3 generation names its locks by their role alone.
  return object && !GDI_GEN43 ? object->GetName() + suffix : std::string(plain);
}

}  // namespace

CCommTask::CCommTask(int32_t kind, uint32_t jobCO, void* ptDataWrite, void* ptDataRead, CDCDObject* object,
                     CDevice* device, CConnection* connection)
    :
#if GDI_GEN43
      m_pError(&GetSTDError()),
#else
      m_OwnError(GDI_PLACEHOLDER, true),
      m_pError(&m_OwnError),
#endif
      m_bNoResult(true) {
  if (object) {
    // Named after the object and traced with it, from the task's start.
    m_pOwnMutex = std::make_unique<CGDIMutex>(3000, TaskObjectName(object, ":CommTask", "CommTask").c_str(),
                                              object->GetLogFlag());
    m_pOwnFinished = std::make_unique<GDITaskEvent>(
        true, true, TaskObjectName(object, ":CommTaskFinished", "CommTaskFinished").c_str(), object->GetLogFlag());
  }
  Reset(kind);
  m_JobCO = jobCO;
  m_ptDataWrite = ptDataWrite;
  m_ptDataRead = ptDataRead;
  m_pObject = object;
  m_pDevice = device;
  m_pConnection = connection;
  if (m_Kind != Placeholder_Call) GetCommTaskControl().AddTask(this);
}

CCommTask::CCommTask(const CCommTask& other)
    : m_Kind(other.m_Kind),
      m_JobCO(other.m_JobCO),
      m_JobPA(other.m_JobPA),
      m_pObject(other.m_pObject),
      m_pDevice(other.m_pDevice),
      m_pConnection(other.m_pConnection),
      m_ptDataWrite(other.m_ptDataWrite),
      m_ptDataRead(other.m_ptDataRead),
      m_ConnScratch(other.m_ConnScratch),
      m_IOTimeout(other.m_IOTimeout),
      m_Completion(other.m_Completion),
      m_Machine(other.m_Machine),
#if GDI_GEN43
      m_pError(other.m_pError),
      m_bNoResult(other.m_bNoResult),
      m_Code(other.m_Code),
      m_ReturnValue(other.m_ReturnValue),
      m_ErrorText(other.m_ErrorText),
#else
      m_OwnError(GDI_PLACEHOLDER, true),
      m_pError(&m_OwnError),
      m_bNoResult(other.m_bNoResult),
#endif
      m_State(other.m_State),
      m_hTimer(other.m_hTimer),
      m_LPNumber(other.m_LPNumber),
      m_RunningThread(other.m_RunningThread.load()),
      m_Countdown(other.m_Countdown) {
#if !GDI_GEN43
  m_OwnError.Assign(*other.m_pError);
#endif
}

CCommTask::~CCommTask() {
  CCommTaskControl& registry = GetCommTaskControl();
  registry.RemoveJob(m_JobPA);
  if (m_Kind != Placeholder_Call) registry.RemoveTask(this);
}

void CCommTask::Reset(int32_t kind) {
  m_Kind = kind;
  m_JobCO = 0;
  m_JobPA = 0;
  m_pObject = nullptr;
  m_pDevice = nullptr;
  m_pConnection = nullptr;
  m_ptDataWrite = nullptr;
  m_ptDataRead = nullptr;
  m_ConnScratch = 0;
  m_IOTimeout = 20000;
  m_Completion = PA_IO_RESULT{0, 0};
  m_Machine = MachinePosition{};
#if GDI_GEN43
  m_pError = &GetSTDError();
  m_Code = 0;
  m_ReturnValue = 0;
  m_ErrorText.clear();
#else
  m_pError = &m_OwnError;
#endif
  m_bNoResult = true;
  m_State = Idle;
  m_hTimer = 0;
  m_LPNumber = 0;
  m_RunningThread = std::thread::id();
  m_Countdown = 0;
}

int16_t CCommTask::SetState(CommTaskState state) {
  CGDIMutexLock lock(GetMutex());
  if (!lock.IsTaken()) return lock.GetResult();
  switch (state) {
    case Idle:
    case Started:
      m_State = state;
      m_LPNumber = 0;
      m_RunningThread = std::thread::id();
      return GetFinishedEvent().Set();
    case Running:
    case Reporting: {
      int16_t r = GetFinishedEvent().Reset();
      m_State = state;
      m_LPNumber = GetPA().os_getLPNumber();
      m_RunningThread = std::this_thread::get_id();
      return r;
    }
  }
  return 0;
}

int16_t CCommTask::RegisterJob(uint32_t count) {
  if (m_State != Idle || m_hTimer != 0) return GDIERROR_EXE_EE_DEADLOCK;
  // Reset before the job is registered, where other tasks of its
  // coordinator job read it under the registry's mutex.
  m_bCompletionClaimed = false;
  int16_t r = GetCommTaskControl().AddJob(m_JobPA, this);
  if (r != 0) return r;
  m_bStopped = false;
  m_bLeaving = false;
  SetState(Started);
  m_Countdown = count != 0 ? static_cast<int32_t>(count) : -1;
  return 0;
}

int16_t CCommTask::Start(PA_COMPLETE_FN callback, uint32_t period, uint32_t count) {
  CGDIMutexLock lock(GetMutex());
  if (!lock.IsTaken()) return lock.GetResult();
  int16_t r = RegisterJob(count);
  if (r != 0) return r;
  m_hTimer = GetPA().os_setLPTimer(callback, period, m_JobPA, count);
  if (m_hTimer == 0) {
    // A job that never ran stays with whoever started it: a stop that found
    // it in the meantime does not take it over.
    m_bStopped = true;
    SetState(Idle);
    GetCommTaskControl().RemoveJob(m_JobPA);
    return GDIERROR_EXE_RE_PROC_UNA;
  }
  return 0;
}

int16_t CCommTask::StartPending(uint32_t count) {
  CGDIMutexLock lock(GetMutex());
  if (!lock.IsTaken()) return lock.GetResult();
  return RegisterJob(count);
}

int16_t CCommTask::Stop(uint32_t wait, bool* releasedOut) {
  uint32_t jobPA;
  bool callbackWorking;
  bool released;
  {
    CGDIMutexLock lock(GetMutex());
    if (!lock.IsTaken()) return lock.GetResult();
    jobPA = m_JobPA;
    if (m_hTimer != 0) {
      int16_t r = GetPA().os_killLPTimer(m_hTimer);
      if (r != 0 && r != PA_ERR_UNKNOWN_ID) return r;
    }
    m_hTimer = 0;
  }
  {
    CGDIMutexLock lock(GetMutex());
    if (!lock.IsTaken()) return lock.GetResult();
    // A callback works on the task right now, on another thread. Stopping
    // from inside the task's own callback must not wait for itself.
    bool working = m_LPNumber != 0 || m_State == Running || m_State == Reporting;
    bool ownCallback = m_RunningThread == std::this_thread::get_id() ||
                       (m_LPNumber != 0 && m_LPNumber == GetPA().os_getLPNumber());
    callbackWorking = working && !ownCallback;
    // Decided under the task's mutex, where a callback on its way in tests
    // the stopped flag: either it works on the task and ends the job, or the
    // first stop takes the task over and the callback leaves it alone.
    released = !working && !m_bStopped;
    m_bStopped = true;
    if (callbackWorking) Pin();
  }
  // The last touch of the task by a stop that waited for its callback.
  struct PinScope {
    CCommTask* task;
    ~PinScope() {
      if (task) task->Unpin();
    }
  } pin{callbackWorking ? this : nullptr};
  if (releasedOut) *releasedOut = released;
  if (callbackWorking) {
#if !GDI_GEN43
    // The driver hears that a running cycle is being stopped (the 4.3
    // generation has no such hooks).
    CCommObject* commObject = dynamic_cast<CCommObject*>(m_pObject);
    if (commObject) {
      if (m_Kind == GDI_InfoReport_Call) commObject->OnInfoReportStop(wait, this, nullptr);
      if (m_Kind == GDI_Accept_Call) commObject->OnAcceptStop(wait, this, nullptr);
    }
#endif
    int16_t r = GetFinishedEvent().Wait(wait);
    if (r != 0) return r;
  }
  int16_t r = GetCommTaskControl().RemoveJob(jobPA);
  if (r != 0 && r != GDIERROR_EXE_CA_JOBID_ERR) return r;
  SetState(Idle);
  return 0;
}

uint32_t CCommTask::GetTimer() const {
  CGDIMutexLock lock(GetMutex());
  return m_hTimer;
}

bool CCommTask::KillTimer() {
  CGDIMutexLock lock(GetMutex());
  // Never without the mutex: the timer counts as still running, and the
  // caller asks again.
  if (!lock.IsTaken()) return true;
  if (m_hTimer == 0) return false;
  GetPA().os_killLPTimer(m_hTimer);
  m_hTimer = 0;
  return true;
}

void CCommTask::MarkLeaving() {
  CGDIMutexLock lock(GetMutex());
  // A lock that cannot be had leaves the job counted as working.
  if (lock.IsTaken() && m_Countdown == 1) m_bLeaving = true;
}

void CCommTask::WaitUntilUnused() const {
  while (m_nEntering.load() > 0 || m_nPins.load() > 0) std::this_thread::yield();
}

void CCommTask::Delete(CCommTask* task) {
  if (task->m_CallbackThread.load() == std::this_thread::get_id()) {
    // Its own callback still holds the task: waiting here for it to let go
    // would never end.
    task->m_bDeleteHandedOver = true;
    return;
  }
  task->WaitUntilUnused();
  delete task;
}

int16_t CCommTask::StopAndRelease(CCommTask* task, uint32_t wait) {
  bool released = false;
  int16_t r = task->Stop(wait, &released);
  bool owner = r == 0 && released && task->IsJobOwned();
  task->Unpin();
  if (owner) Delete(task);
  return r;
}

int16_t CCommTask::Countdown(uint32_t wait) {
  CGDIMutexLock lock(GetMutex());
  if (!lock.IsTaken()) return lock.GetResult();
  if (m_Countdown == -1) return GDIERROR_PART_OK;
  if (m_Countdown > 0) --m_Countdown;
  if (m_Countdown == 0) return Stop(wait);
  return GDIERROR_PART_OK;
}

int16_t CCommTask::WaitFinished(uint32_t timeoutMs) {
  bool working;
  {
    CGDIMutexLock lock(GetMutex());
    working = (m_LPNumber != 0 || m_State == Running || m_State == Reporting) &&
              m_RunningThread != std::this_thread::get_id();
  }
  if (!working) return 0;
  return GetFinishedEvent().Wait(timeoutMs);
}

#if GDI_GEN43

int16_t CCommTask::SetError(int16_t code, EXE_ERROR* record, int32_t) {
  uint32_t logId = 0;
  std::string serial;
  // The object's identifiers only name an error in the log. A tick that
  // ends its cycle with 0 after the object let go of the task must not
  // read the object, which its kill may be taking away at that moment.
  if (code != 0 && m_pObject) {
    logId = m_pObject->GetLogId();
    serial = m_pObject->GetSerialNumber();
  }
  return m_pError->Record(code, this, record, logId, serial);
}

void CCommTask::StoreResult(int16_t code, int16_t returnValue, const std::string& text) {
  m_Code = code;
  m_ReturnValue = returnValue;
  m_ErrorText = text;
  m_bNoResult = false;
}

void CCommTask::ClearError(EXE_ERROR* record) {
  ResetGDIError(record);
  m_bNoResult = true;
  m_Code = 0;
  m_ReturnValue = 0;
  m_ErrorText.clear();
}

int16_t CCommTask::GetReturnCode() {
  return m_bNoResult ? 0 : m_ReturnValue;
}

int16_t CCommTask::GetCode() {
  return m_bNoResult ? 0 : m_Code;
}

bool CCommTask::HasCode(int16_t code) {
  return !m_bNoResult && m_Code == code;
}

bool CCommTask::HasStandardError() {
  return !m_bNoResult && m_pError->IsError(m_Code);
}

void CCommTask::DropError(EXE_ERROR* record) {
  if (!m_bNoResult && m_Code != 0 && m_pError->IsError(m_Code)) ClearError(record);
}

void CCommTask::SetErrorObject(CGDIError* errorObject) {
  m_pError = errorObject ? errorObject : &GetSTDError();
}

std::string CCommTask::GetErrorText() {
  return m_bNoResult ? std::string() : m_ErrorText;
}

#else

int16_t CCommTask::SetError(int16_t code, EXE_ERROR* record, int32_t length) {
  m_bNoResult = false;
  return m_pError->SetError(code, this, record, length);
}

void CCommTask::ClearError(EXE_ERROR* record) {
  ResetGDIError(record);
  m_bNoResult = true;
}

int16_t CCommTask::GetReturnCode() {
  return m_bNoResult ? 0 : m_pError->GetReturnCode();
}

int16_t CCommTask::GetCode() {
  return m_bNoResult ? 0 : m_pError->GetCode();
}

bool CCommTask::HasCode(int16_t code) {
  return !m_bNoResult && m_pError->GetCode() == code;
}

bool CCommTask::HasStandardError() {
  return !m_bNoResult && m_pError->IsError(m_pError->GetCode());
}

void CCommTask::DropError(EXE_ERROR* record) {
  int16_t code = m_pError->GetCode();
  if (code != 0 && m_pError->IsError(code)) {
    ResetGDIError(record);
    m_bNoResult = true;
  }
}

void CCommTask::SetErrorObject(CGDIError* errorObject) {
  if (errorObject) {
    m_pError = errorObject;
  } else if (m_pError != &m_OwnError) {
    m_OwnError.Assign(*m_pError);
    m_pError = &m_OwnError;
  }
  m_bNoResult = false;
}

std::string CCommTask::GetErrorText() {
  return m_bNoResult ? std::string() : m_pError->GetText();
}

#endif  // GDI_GEN43

std::string CCommTask::GetCallText() {
  CGDIMutexLock lock(GetMutex());
  if (!lock.IsTaken() || !m_pObject) return std::string();
  std::string text = m_pObject->GetLogPrefix();
  if (m_Kind == GDI_InfoReport_Call) text += "(InfoReport)";
  if (m_Kind == GDI_Accept_Call) text += "(Accept)";
  return text;
}

bool CCommTask::IsCallbackCall() const {
  switch (m_Kind) {
    case GDI_Accept_Call:
    case GDI_InfoReport_Call:
    case IOReport_Call:
    case IODevice_Call:
    case IOEvent_Call:
      return true;
    default:
      return false;
  }
}

// ---- CCommTaskControl ----

CCommTaskControl::CCommTaskControl(bool ownsTasks)
    : m_bOwnsTasks(ownsTasks), m_Mutex(30000, "CommTaskControl"), m_JobPACounter(0) {}

CCommTaskControl::~CCommTaskControl() {
  GetPA().ClearIOFunctions();
  if (m_bOwnsTasks) {
    CGDIMutexLock lock(m_Mutex);
    while (!m_Jobs.empty()) {
      CCommTask* task = m_Jobs.begin()->second;
      uint32_t jobPA = m_Jobs.begin()->first;
      m_Mutex.Unlock();
      task->Stop(0);
      m_Mutex.Lock();
      delete task;
      m_Jobs.erase(jobPA);  // in case the task's own removal failed
    }
  }
}

int16_t CCommTaskControl::AddTask(CCommTask* task) {
  if (!task) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (task->m_bListed) return 0;
  task->m_pPrevTask = m_pLastTask;
  task->m_pNextTask = nullptr;
  (m_pLastTask ? m_pLastTask->m_pNextTask : m_pFirstTask) = task;
  m_pLastTask = task;
  task->m_bListed = true;
  ++m_nTasks;
  return 0;
}

int16_t CCommTaskControl::RemoveTask(CCommTask* task) {
  if (!task) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (m_nTasks == 0) return 0;
  if (!task->m_bListed) return GDIERROR_EXE_CA_JOBID_ERR;
  (task->m_pPrevTask ? task->m_pPrevTask->m_pNextTask : m_pFirstTask) = task->m_pNextTask;
  (task->m_pNextTask ? task->m_pNextTask->m_pPrevTask : m_pLastTask) = task->m_pPrevTask;
  task->m_pPrevTask = task->m_pNextTask = nullptr;
  task->m_bListed = false;
  --m_nTasks;
  return 0;
}

template <class Visit>
void CCommTaskControl::ForEachTask(Visit visit) {
  for (CCommTask* t = m_pFirstTask; t; t = t->m_pNextTask) visit(t);
}

uint32_t CCommTaskControl::NextJobPA() {
  return NextUnusedKey(m_JobPACounter, m_Jobs);
}

int16_t CCommTaskControl::AddJob(uint32_t& jobPA, CCommTask* task) {
  if (!task) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  jobPA = 0;
  task->m_JobPA = 0;
  uint32_t n = NextJobPA();
  jobPA = n;
  task->m_JobPA = n;
  if (!m_Jobs.emplace(n, task).second) return GDIERROR_EXE_CA_JOBID_ERR;
  return 0;
}

int16_t CCommTaskControl::RemoveJob(uint32_t& jobPA) {
  if (jobPA == 0) return 0;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (m_Jobs.empty()) return 0;
  auto it = m_Jobs.find(jobPA);
  if (it == m_Jobs.end()) return GDIERROR_EXE_CA_JOBID_ERR;
  m_Jobs.erase(it);
  jobPA = 0;
  return 0;
}

int16_t CCommTaskControl::LookUpJob(uint32_t jobPA, CCommTask*& task, bool enter) {
  task = nullptr;
  if (jobPA == 0) return GDIERROR_EXE_CA_JOBID_ERR;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  auto it = m_Jobs.find(jobPA);
  if (it == m_Jobs.end()) return GDIERROR_EXE_CA_JOBID_ERR;
  task = it->second;
  if (enter) task->EnterEntry();
  return 0;
}

int16_t CCommTaskControl::FindJob(uint32_t jobPA, CCommTask*& task) {
  return LookUpJob(jobPA, task, false);
}

int16_t CCommTaskControl::EnterJob(uint32_t jobPA, CCommTask*& task) {
  return LookUpJob(jobPA, task, true);
}

int16_t CCommTaskControl::CountJobsOfJobCO(uint32_t jobCO, uint32_t& count) {
  count = 0;
  if (jobCO == 0) return GDIERROR_EXE_CA_JOBID_ERR;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [n, t] : m_Jobs)
    if (t->m_JobCO == jobCO) ++count;
  return 0;
}

bool CCommTaskControl::ClaimCompletion(CCommTask* task) {
  if (task->m_JobCO == 0) return true;
  CGDIMutexLock lock(m_Mutex);
  // Without the registry the job cannot be told apart from others: it
  // reports, rather than leave its coordinator job without a result.
  if (!lock.IsTaken()) return true;
  for (auto& [n, t] : m_Jobs) {
    if (t == task || t->m_JobCO != task->m_JobCO) continue;
    if (!t->IsLeaving() || t->m_bCompletionClaimed) return false;
  }
  task->m_bCompletionClaimed = true;
  return true;
}

int16_t CCommTaskControl::CountJobsOfObject(CDCDObject* object, uint32_t& count) {
  count = 0;
  if (!object) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [n, t] : m_Jobs)
    if (t->m_pObject == object) ++count;
  return 0;
}

int16_t CCommTaskControl::CollectJobsOfJobCO(uint32_t jobCO, std::vector<CCommTask*>& list, bool pin) {
  list.clear();
  if (jobCO == 0) return GDIERROR_EXE_CA_JOBID_ERR;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [n, t] : m_Jobs) {
    if (t->m_JobCO != jobCO) continue;
    if (pin) t->Pin();
    list.push_back(t);
  }
  return 0;
}

int16_t CCommTaskControl::StopJobsOfObject(CDCDObject* object) {
  if (!object) return GDIERROR_EXE_RE_MEM_UNA;
  // Each job is found and pinned under the registry's mutex but stopped
  // outside it: the stop may wait for a running step, and that step needs
  // the registry to end its job.
  std::vector<uint32_t> stopped;
  for (;;) {
    CCommTask* found = nullptr;
    {
      CGDIMutexLock lock(m_Mutex);
      if (!lock.IsTaken()) return lock.GetResult();
      for (auto& [n, t] : m_Jobs) {
        if (t->m_pObject == object && std::find(stopped.begin(), stopped.end(), n) == stopped.end()) {
          found = t;
          found->Pin();
          stopped.push_back(n);
          break;
        }
      }
    }
    if (!found) break;
    int16_t r = CCommTask::StopAndRelease(found, PA_WAIT_FOREVER);
    if (r != 0) return r;
  }
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (uint32_t n : stopped) m_Jobs.erase(n);
  ForEachTask([object](CCommTask* t) {
    if (t->m_pObject == object) t->m_pObject = nullptr;
  });
  return 0;
}

int16_t CCommTaskControl::EndLeavingJobsOfObject(CDCDObject* object, uint32_t& working, uint32_t wait) {
  working = 0;
  if (!object) return GDIERROR_EXE_RE_MEM_UNA;
  // Counted and pinned under one hold of the registry's mutex: a leaving job
  // starts no other, so with none at work no new job of the object can come
  // up before the leaving ones are ended.
  CPinnedTasks leaving;
  {
    CGDIMutexLock lock(m_Mutex);
    if (!lock.IsTaken()) return lock.GetResult();
    for (auto& [n, t] : m_Jobs) {
      if (t->m_pObject != object) continue;
      if (t->IsLeaving())
        leaving.Tasks().push_back(t);
      else
        ++working;
    }
    if (working > 0) {
      leaving.Tasks().clear();
      return 0;
    }
    for (CCommTask* t : leaving.Tasks()) t->Pin();
  }
  // Stopped outside the registry's mutex: the callback needs the registry
  // to end its job. The stop waits for the callback to finish with the
  // task; the task itself is deleted by whichever side the stop decides.
  while (leaving.Current()) {
    size_t remaining = leaving.Remaining();
    int16_t r = CCommTask::StopAndRelease(leaving.HandOn(), wait);
    if (r == PA_ERR_TIMEOUT) {
      // Held up past the wait: it and those not reached yet still count.
      working = static_cast<uint32_t>(remaining);
      return 0;
    }
    if (r != 0) return r;
  }
  return 0;
}

int16_t CCommTaskControl::ForgetErrorObject(CGDIError* errorObject) {
  if (!errorObject) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [n, t] : m_Jobs)
    if (t->GetErrorObject() == errorObject) t->SetErrorObject(nullptr);
  ForEachTask([errorObject](CCommTask* t) {
    if (t->GetErrorObject() == errorObject) t->SetErrorObject(nullptr);
  });
  return 0;
}

bool CCommTaskControl::KillAllTimers() {
  // The jobs are pinned under the registry's mutex and their timers killed
  // outside it: a callback holds its task's mutex while it ends its job,
  // which takes the registry's mutex.
  CPinnedTasks jobs;
  {
    CGDIMutexLock lock(m_Mutex);
    if (!lock.IsTaken()) return true;
    for (auto& [n, t] : m_Jobs) {
      t->Pin();
      jobs.Tasks().push_back(t);
    }
  }
  bool any = false;
  while (jobs.Current()) {
    CCommTask* task = jobs.HandOn();
    any = task->KillTimer() || any;
    task->Unpin();
  }
  return any;
}

size_t CCommTaskControl::GetJobCount() {
  CGDIMutexLock lock(m_Mutex);
  return m_Jobs.size();
}

size_t CCommTaskControl::GetTaskCount() {
  CGDIMutexLock lock(m_Mutex);
  return m_nTasks;
}
