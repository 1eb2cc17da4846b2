// Call contexts (communication tasks) and the registry of living tasks and
// running jobs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GDIError.h"
#include "GDIMutex.h"
#include "GDITypes.h"

class CDCDObject;
class CDevice;
class CConnection;

class CCommTask {
  friend class CCommTaskControl;

 public:
  CCommTask(int32_t kind, uint32_t jobCO = 0, void* ptDataWrite = nullptr, void* ptDataRead = nullptr,
            CDCDObject* object = nullptr, CDevice* device = nullptr, CConnection* connection = nullptr);
  CCommTask(const CCommTask& other);
  CCommTask& operator=(const CCommTask&) = delete;
  virtual ~CCommTask();

  void Reset(int32_t kind);
  int16_t SetState(CommTaskState state);
  int16_t Start(PA_COMPLETE_FN callback, uint32_t period, uint32_t count);
  int16_t StartPending(uint32_t count);
  // released tells whether this stop took the task over from its job: the
  // first stop of a job that no callback works on. Whoever owns a job-owned
  // task then (that stop, or else the callback working on it) deletes it.
  int16_t Stop(uint32_t wait, bool* released = nullptr);
  int16_t Countdown(uint32_t wait);
  int16_t WaitFinished(uint32_t timeoutMs);
  // Kills the task's timer, if any, and keeps the job registered. True when
  // it had one, or when its mutex could not be had (the timer may run on).
  bool KillTimer();

  int16_t SetError(int16_t code, EXE_ERROR* record, int32_t length = 0);
  void ClearError(EXE_ERROR* record);
  int16_t GetReturnCode();
  int16_t GetCode();
  bool HasCode(int16_t code);
  bool HasStandardError();
  void DropError(EXE_ERROR* record);
  void SetErrorObject(CGDIError* errorObject);
  CGDIError* GetErrorObject() const { return m_pError; }
  bool HasResult() const { return !m_bNoResult; }
#if GDI_GEN43
  bool UsesOwnErrorObject() const { return m_pError == &GetSTDError(); }
  // The result of the call as its error object described it.
  void StoreResult(int16_t code, int16_t returnValue, const std::string& text);
#else
  bool UsesOwnErrorObject() const { return m_pError == &m_OwnError; }
#endif
  std::string GetErrorText();
  std::string GetCallText();
  bool IsCallbackCall() const;
  // A copy that only its job keeps (a continuation or an asynchronous I/O
  // job): whoever stops the job before its callback ran deletes it.
  void SetJobOwned(bool owned) { m_bJobOwned = owned; }
  bool IsJobOwned() const { return m_bJobOwned; }
  // Stops a job that the caller pinned through the registry and lets go of
  // the pin; a job-owned task that this stop took over is deleted.
  static int16_t StopAndRelease(CCommTask* task, uint32_t wait);
  // Deletes a task once no callback and no pin holds it any more. On the
  // thread of the callback that works on the task (a driver ending its own
  // cycle from inside a tick), the deletion is left to that callback, which
  // does it once the step is over.
  static void Delete(CCommTask* task);
  bool IsDeleteHandedOver() const { return m_bDeleteHandedOver; }

  // A callback that found the task by its job number counts itself in for as
  // long as it touches the task.
  void EnterEntry() { ++m_nEntering; }
  void LeaveEntry() {
    std::thread::id self = std::this_thread::get_id();
    m_CallbackThread.compare_exchange_strong(self, std::thread::id());
    --m_nEntering;
  }
  // Called by the callback that has entered the task and works on it: until
  // it leaves (LeaveEntry), a delete on its thread is left to it.
  void MarkCallbackThread() { m_CallbackThread = std::this_thread::get_id(); }
  // A pin keeps the task from being deleted while someone who found it in
  // the registry (a stop waiting for its callback, a cancel or a tear-down
  // working through a list of jobs, the creator of a job until the adapter
  // has taken it on) still touches it. Pins are taken under the registry's
  // mutex while the job is registered, or by the creator before it
  // registers the job, so a task taken out of the registry gains none.
  void Pin() { ++m_nPins; }
  void Unpin() { --m_nPins; }
  void WaitUntilUnused() const;
  // Set by every stop until the next start: a callback that meets a stopped
  // task on its way in leaves it alone.
  bool IsStopped() const { return m_bStopped; }
  // Called by the callback once the task's last step on its object has
  // ended, before the coordinator hears of the job's result: from then on
  // the callback only reports and lets go of the task, so the job no longer
  // counts as working on the object. A task whose job goes on after this run
  // (one counted down more than once) is left as it is.
  void MarkLeaving();
  bool IsLeaving() const { return m_bLeaving; }

  // The task's mutex and finished event. A task for an object has its own
  // adapter mutex and event, named after the object and traced with it; any
  // other (an entry point's call context, the copy of a job) has in-process
  // ones (CGDILocalMutex): making and deleting adapter objects was most of
  // the fixed cost of a call, and nothing outside the driver waits on them.
  CGDIMutex& GetMutex() const { return m_pOwnMutex ? *m_pOwnMutex : m_LocalMutex; }
  GDITaskEvent& GetFinishedEvent() const { return m_pOwnFinished ? *m_pOwnFinished : m_LocalFinished; }
  CommTaskState GetState() const { return m_State; }
  // Read under the task's mutex, like every change of the timer.
  uint32_t GetTimer() const;
  uint32_t GetLPNumber() const { return m_LPNumber; }
  int32_t GetCountdown() const { return m_Countdown; }

  int32_t m_Kind;
  uint32_t m_JobCO;
  uint32_t m_JobPA;
  CDCDObject* m_pObject;
  CDevice* m_pDevice;
  CConnection* m_pConnection;
  void* m_ptDataWrite;
  void* m_ptDataRead;
  uint32_t m_ConnScratch;
  uint32_t m_IOTimeout;
  // The adapter's completion record {code, transferred length}.
  PA_IO_RESULT m_Completion;
  // Where the task's job stands in its object's phase machine. Set by the
  // machine and carried by the task's continuation and I/O copies, so that
  // the job's next step resumes where this job stopped, whatever other jobs
  // of the object (a coordinator's read, an information-report tick) did
  // meanwhile.
  struct MachinePosition {
    int32_t phase = 0;
    bool read = true;     // the direction of a communication object's job
    bool finish = false;  // the flag its finish phase works on
  };
  MachinePosition m_Machine;

 protected:
  // An idle task without timer becomes a started job under a new job
  // number; called with the task's mutex held.
  int16_t RegisterJob(uint32_t count);

#if GDI_GEN43
  // A plain record of the call's result; codes are described by the error
  // object (the standard one until a device's is bound).
  CGDIError* m_pError;
  bool m_bNoResult;
  int16_t m_Code = 0;
  int16_t m_ReturnValue = 0;
  std::string m_ErrorText;
#else
  CDITError m_OwnError;
  CGDIError* m_pError;
  bool m_bNoResult;
#endif
  CommTaskState m_State;
  uint32_t m_hTimer;
  uint32_t m_LPNumber;
  // The thread of the callback that works on the task while it is Running
  // or Reporting; a stop on that thread must not wait for itself.
  std::atomic<std::thread::id> m_RunningThread;
  int32_t m_Countdown;
  std::atomic<int32_t> m_nEntering{0};
  std::atomic<int32_t> m_nPins{0};
  std::atomic<bool> m_bStopped{false};
  std::atomic<bool> m_bLeaving{false};
  std::atomic<bool> m_bDeleteHandedOver{false};
  // Set under the registry's mutex by the task that reports its job's result.
  bool m_bCompletionClaimed = false;
  std::atomic<std::thread::id> m_CallbackThread;
  bool m_bJobOwned = false;
  // Set for a task made for an object, for its whole life.
  std::unique_ptr<CGDIMutex> m_pOwnMutex;
  std::unique_ptr<GDITaskEvent> m_pOwnFinished;
  // A new task's event is set: no callback works on it.
  mutable CGDILocalMutex m_LocalMutex{3000, "CommTask"};
  mutable GDILocalTaskEvent m_LocalFinished{true, true, "TaskFinished"};
  // The registry's list of living tasks, under its mutex.
  CCommTask* m_pPrevTask = nullptr;
  CCommTask* m_pNextTask = nullptr;
  bool m_bListed = false;
};

// Tasks pinned for the caller (CCommTask::Pin), worked through in order.
// Each task's pin passes to the caller when it is handed on; the pins of
// those not reached are let go when the list goes.
class CPinnedTasks {
 public:
  CPinnedTasks() = default;
  CPinnedTasks(const CPinnedTasks&) = delete;
  CPinnedTasks& operator=(const CPinnedTasks&) = delete;
  ~CPinnedTasks() {
    for (size_t i = m_Next; i < m_Tasks.size(); ++i) m_Tasks[i]->Unpin();
  }
  // Filled with tasks already pinned.
  std::vector<CCommTask*>& Tasks() { return m_Tasks; }
  // The task reached, still held by the list; null at the end.
  CCommTask* Current() const { return m_Next < m_Tasks.size() ? m_Tasks[m_Next] : nullptr; }
  // The tasks not handed on yet, the current one included.
  size_t Remaining() const { return m_Tasks.size() - m_Next; }
  // Moves on; the current task's pin is the caller's from now on.
  CCommTask* HandOn() { return m_Tasks[m_Next++]; }

 private:
  std::vector<CCommTask*> m_Tasks;
  size_t m_Next = 0;
};

// A task worked on by a timer: accept and information-report cycles and the
// continuation copies of jobs.
class CCommTaskCallback : public CCommTask {
 public:
  using CCommTask::CCommTask;
  explicit CCommTaskCallback(const CCommTask& other) : CCommTask(other) {}
};

// A copy of a calling task that waits for an asynchronous adapter I/O job.
class CCommTaskAsync : public CCommTask {
 public:
  explicit CCommTaskAsync(const CCommTask& other) : CCommTask(other) {}
};

class CCommTaskControl {
 public:
  // A leaving job has only the coordinator's completion call and the end of
  // its callback ahead of it; a wait as long as a call context's lock
  // time-out is ample, and bounds a coordinator that holds up its
  // completion call.
  static constexpr uint32_t kLeavingJobWaitMs = 3000;

  explicit CCommTaskControl(bool ownsTasks);
  virtual ~CCommTaskControl();

  int16_t AddTask(CCommTask* task);
  int16_t RemoveTask(CCommTask* task);
  int16_t AddJob(uint32_t& jobPA, CCommTask* task);
  int16_t RemoveJob(uint32_t& jobPA);
  int16_t FindJob(uint32_t jobPA, CCommTask*& task);
  // FindJob for a callback that is about to work on the task.
  int16_t EnterJob(uint32_t jobPA, CCommTask*& task);
  int16_t CountJobsOfJobCO(uint32_t jobCO, uint32_t& count);
  // Whether the task, whose step on its object has ended (it is marked
  // leaving), is the one to report its coordinator job's result: true for
  // exactly one of the job's tasks, the one that finds every other task of
  // the job leaving and none of them having reported. Tasks of one job that
  // end at the same time cannot each take the other for still at work (and
  // none report), nor each take the other for gone (and both report).
  bool ClaimCompletion(CCommTask* task);
  int16_t CountJobsOfObject(CDCDObject* object, uint32_t& count);
  // With pin, every listed task is pinned (CCommTask::Pin) for the caller.
  int16_t CollectJobsOfJobCO(uint32_t jobCO, std::vector<CCommTask*>& list, bool pin = false);
  int16_t StopJobsOfObject(CDCDObject* object);
  // For a request that is refused while jobs work on the object: working
  // counts the jobs still at work. When there are none, the jobs that are
  // leaving the object (CCommTask::MarkLeaving) are waited for, at most wait
  // ms each, and ended, so that none of them touches the object afterwards;
  // one that does not end in time counts as working.
  int16_t EndLeavingJobsOfObject(CDCDObject* object, uint32_t& working, uint32_t wait = kLeavingJobWaitMs);
  int16_t ForgetErrorObject(CGDIError* errorObject);
  size_t GetJobCount();
  // Kills the timers of every job, never holding the registry's mutex while
  // it waits for a task's; true when one had a timer (or may still have).
  bool KillAllTimers();
  size_t GetTaskCount();

 private:
  uint32_t NextJobPA();
  int16_t LookUpJob(uint32_t jobPA, CCommTask*& task, bool enter);
  template <class Visit>
  void ForEachTask(Visit visit);

  bool m_bOwnsTasks;
  std::map<uint32_t, CCommTask*> m_Jobs;
  // Every living task, in construction order: constant time in and out.
  CCommTask* m_pFirstTask = nullptr;
  CCommTask* m_pLastTask = nullptr;
  size_t m_nTasks = 0;
  // Taken by every call and only by the driver's own threads: in-process.
  CGDILocalMutex m_Mutex;
  uint32_t m_JobPACounter;
};

CCommTaskControl& GetCommTaskControl();
