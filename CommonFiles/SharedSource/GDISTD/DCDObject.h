// Base of the four kinds of object a DCD file describes: virtual devices,
// function objects, communication objects and operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "CTCtrl.h"
#include "GDITypes.h"
#include "LogCtrl.h"
#include "NamedObject.h"

class CDevice;
class CGDIError;

// The phases of a four-phase machine (the reads and writes of communication
// objects, the executes of operations) and the coordinator calls around
// them, for one run of the machine.
class CPhaseSteps {
 public:
  virtual int16_t Prepare() = 0;
  virtual int16_t Run() = 0;
  virtual int16_t Poll(bool& repeat) = 0;
  // Called with a copy of the record after a failure of another phase.
  virtual int16_t Finish(EXE_ERROR* record) = 0;
  // Before the prepare phase and after every poll (an accept's fetch, the
  // reports); a non-zero answer fails the job like a phase.
  virtual int16_t BeforePrepare() { return 0; }
  virtual int16_t AfterPoll() { return 0; }

 protected:
  ~CPhaseSteps() = default;
};

// The phases given as callables.
template <class PrepareFn, class RunFn, class PollFn, class FinishFn, class BeforeFn, class AfterFn>
class CPhaseStepsOf final : public CPhaseSteps {
 public:
  CPhaseStepsOf(PrepareFn prepare, RunFn run, PollFn poll, FinishFn finish, BeforeFn before, AfterFn after)
      : m_Prepare(prepare), m_Run(run), m_Poll(poll), m_Finish(finish), m_Before(before), m_After(after) {}
  int16_t Prepare() override { return m_Prepare(); }
  int16_t Run() override { return m_Run(); }
  int16_t Poll(bool& repeat) override { return m_Poll(repeat); }
  int16_t Finish(EXE_ERROR* record) override { return m_Finish(record); }
  int16_t BeforePrepare() override { return m_Before(); }
  int16_t AfterPoll() override { return m_After(); }

 private:
  PrepareFn m_Prepare;
  RunFn m_Run;
  PollFn m_Poll;
  FinishFn m_Finish;
  BeforeFn m_Before;
  AfterFn m_After;
};

class CDCDObject : public CNamedObject {
 public:
  // Short form (virtual devices).
  CDCDObject(CDevice* device, const char* name, int32_t kind, int32_t access, uint32_t moduleId,
             bool transaction, bool log);
  // Full form (function objects, communication objects, operations).
  CDCDObject(CDevice* device, const char* name, int32_t kind, int32_t access, uint32_t moduleId,
             uint32_t funcClassId, uint32_t memberId, bool transaction, bool log);
  ~CDCDObject() override;

#if !GDI_GEN43
  // (The 4.3 generation's objects have no enable and disable operations:
  // their steps set the flag.)
  virtual int16_t Enable();
  virtual int16_t Disable();
#endif
  virtual int16_t ProcessAsyncResult(CCommTask* task, EXE_ERROR* record);
  virtual int16_t RunStep(CCommTask* task, EXE_ERROR* record) = 0;

  void BindTask(CCommTask* task);
  uint32_t GetLogId() const;
  std::string GetSerialNumber() const;
  std::string GetLogPrefix() const;
  void GetLogPrefix(std::string& out) const { out = GetLogPrefix(); }
  int16_t ScheduleNextStep(CCommTask* task, EXE_ERROR* record);

  int32_t GetKind() const { return m_Kind; }
  int32_t GetAccess() const { return m_Access; }
  bool IsReadOnly() const { return m_Access == 1; }
  bool IsEnabled() const { return m_bEnabled; }
  uint32_t GetVDHandle() const { return m_VDHandle; }
  uint32_t GetFuncHandle() const { return m_FuncHandle; }
  uint32_t GetGlobObjId() const { return m_GlobObjId; }
  uint32_t GetModuleId() const { return m_ModuleId; }
  uint32_t GetFuncClassId() const { return m_FuncClassId; }
  uint32_t GetMemberId() const { return m_MemberId; }
  CDevice* GetDevice() const { return m_pDevice; }
  CGDIError* GetErrorObject() const { return m_pError; }
  bool GetLogFlag() const { return m_bLog; }
  bool GetTransactionFlag() const { return m_bTransaction; }
  void SetLogFlag(bool on) { m_bLog = on; }

#if GDI_GEN43
  // Records code for the call through the object's error object (the
  // device's once bound, else the standard one): nothing changes without a
  // record or when the call holds the code already; a failure is logged.
  // Answers the code unchanged, warnings included.
  int16_t SetError(int16_t code, CCommTask* task, EXE_ERROR* record);
  // The same, after the parameter texts of the code's DIT text: the format
  // is printed into the error object's buffer and stored, split at '@', as
  // the record's text list ("'%s'@'%s'" fills @1@ and @2@).
  int16_t SetErrorText(int16_t code, CCommTask* task, EXE_ERROR* record, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  int16_t SetErrorWithParam(int16_t code, CCommTask* task, EXE_ERROR* record, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  // False for 0 and for the warnings and messages of the error object.
  bool IsError(int16_t code);
  void SetErrorObject(CGDIError* errorObject);
#endif

 protected:
  // A step under its scope log ("READ", "EXECUTE", ...; none without a
  // text): a failing begin line is recorded and ends the step; the end line
  // shows what body answered.
  template <class Body>
  int16_t LoggedStep(const char* text, CCommTask* task, EXE_ERROR* record, Body body);
  // The first step of a job: bound to the task, logged, on a device, past
  // the object's check and, for a transaction object, holding the device's
  // transaction lock before start runs the machine's first phase.
  template <class Check, class Start>
  int16_t StartJob(const char* text, CCommTask* task, EXE_ERROR* record, Check check, Start start);
  // A later step of the job (a continuation): logged and on a device; the
  // transaction lock is still held.
  template <class Resume>
  int16_t ResumeJob(const char* text, CCommTask* task, EXE_ERROR* record, Resume resume);
  // Runs the phases from startPhase on, keeping the task's machine position
  // and phase (the object's phase index) where the job stands: 1 from a
  // phase hands the job to an adapter I/O job, 2 continues it on a timer, a
  // failure ends it through the finish phase; the transaction lock is let go
  // when the job ends.
  int16_t RunPhaseMachine(int32_t& phase, int32_t startPhase, CPhaseSteps& steps, CCommTask* task,
                          EXE_ERROR* record);
  // Changes the object's view of its machine under the machine lock.
  template <class T>
  void SetMachineState(T& field, T value) {
    std::lock_guard<std::mutex> guard(m_MachineLock);
    field = value;
  }
  template <class T>
  T GetMachineState(const T& field) const {
    std::lock_guard<std::mutex> guard(m_MachineLock);
    return field;
  }
  int16_t LockTransaction();
  void ReleaseTransaction();
  // The jobs of the object before it is deleted: a requested delete (the
  // coordinator's delete call) is refused with busy while jobs still work on
  // the object (a job that only reports its result is waited for), a forced
  // one (tear-down) stops them. Empty when the delete goes on, else the
  // step's answer (a failure recorded).
  std::optional<int16_t> SettleJobsForDelete(bool requested, int16_t busy, CCommTask* task,
                                             EXE_ERROR* record);

  int32_t m_Kind;
  int32_t m_Access;
  std::atomic<bool> m_bEnabled;
  uint32_t m_VDHandle;
  uint32_t m_FuncHandle;
  uint32_t m_GlobObjId;
  uint32_t m_ModuleId;
  uint32_t m_FuncClassId;
  uint32_t m_MemberId;
  CDevice* m_pDevice;
  CGDIError* m_pError;
  bool m_bLog;
  bool m_bTransaction;
  // Guards the object's view of its machine (its phase index and the flags
  // of the derived classes), which the coordinator's calls, the ticks of
  // accepts and information reports and the continued steps of jobs all
  // change: each change takes it, and no phase runs under it, since phases
  // call the adapter and the coordinator. Where a job goes on is its task's
  // (CCommTask::m_Machine).
  mutable std::mutex m_MachineLock;
#if GDI_GEN43
  // The owner function object's semaphore that a synchronised member's jobs
  // hold from their first step to their end; none for other objects.
  CGDISemaphore* m_pSyncSemaphore = nullptr;
#endif
};

template <class Body>
int16_t CDCDObject::LoggedStep(const char* text, CCommTask* task, EXE_ERROR* record, Body body) {
  int16_t result = 0;
  CLogControlDCDObject scope(GetStdLog(), task, text != nullptr && m_bLog, this, text, &result);
  if (result != 0) {
    task->SetError(result, record);
    return result;
  }
  result = body();
  return result;
}

template <class Check, class Start>
int16_t CDCDObject::StartJob(const char* text, CCommTask* task, EXE_ERROR* record, Check check, Start start) {
  BindTask(task);
  return LoggedStep(text, task, record, [&]() -> int16_t {
    if (!m_pDevice) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
    if (int16_t r = check(); r != 0) return r;
    if (int16_t r = LockTransaction(); r != 0) return task->SetError(r, record);
    return start();
  });
}

template <class Resume>
int16_t CDCDObject::ResumeJob(const char* text, CCommTask* task, EXE_ERROR* record, Resume resume) {
  return LoggedStep(text, task, record, [&]() -> int16_t {
    if (!m_pDevice) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
    return resume();
  });
}
