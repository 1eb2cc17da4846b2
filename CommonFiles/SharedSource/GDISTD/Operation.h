// Operations of a function object and their four-phase execute machine.
#pragma once

#include <cstdint>

#include "DCDObject.h"

class CVD;
class CFuncObject;

class COperation : public CDCDObject {
 public:
#if GDI_GEN43
  // name: the operation's DCD name; vdIdentity, funcIdentity: the owner's
  // handles (CREATE takes them over again); phase: kept for the driver;
  // synchronised: executes take the owner's semaphore; log: step lines.
  COperation(const char* name, uint32_t vdIdentity, uint32_t funcIdentity, uint32_t operationId,
             CFuncObject* owner, bool phase, bool synchronised, bool log);
  ~COperation() override;

  // The phase machine ("EXECUTE") of a suspended execution.
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override;
  // Each phase answers 0 to go on, 1 to suspend the job, 2 to continue it
  // on a timer, or a failure, which ends the execution; Finish runs last
  // and learns the result (after a failure with a copy of the record).
  virtual int16_t Prepare(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Run(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Poll(bool* repeat, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Finish(int16_t result, CCommTask* task, EXE_ERROR* record) = 0;
  // Hooks of the CREATE, DELETE and KILL steps.
  virtual int16_t OnCreate(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnDelete(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnKill(CCommTask* task, EXE_ERROR* record) = 0;

  // EXECUTE: a disabled operation gives GDIERROR_EXE_AE_OTHER.
  int16_t Execute(CCommTask* task, EXE_ERROR* record);
  // CREATE: takes over the owner's identity, enters the owner's registry
  // and is enabled once OnCreate answers 0.
  int16_t Create(CCommTask* task, EXE_ERROR* record);
  // DELETE: disabled GDIERROR_EXE_AE_OTHER, a job still at work
  // GDIERROR_EXE_CA_JOBID_ERR; otherwise OnDelete, disabled, out of the
  // registry.
  int16_t Delete(CCommTask* task, EXE_ERROR* record);
  // KILL: disabled GDIERROR_EXE_AE_OTHER; otherwise the jobs stopped,
  // OnKill, disabled, out of the registry.
  int16_t Kill(CCommTask* task, EXE_ERROR* record);
  bool GetPhaseFlag() const { return m_bPhase; }
#else
  COperation(const char* name, uint32_t moduleId, uint32_t funcClassId, uint32_t operationId, CVD* vd,
             CFuncObject* funcObject, bool dynamic, bool transaction, bool log);
  ~COperation() override;

  int16_t Enable() override;
  int16_t Disable() override;
  // The resumable execute machine (continuations).
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override { return RunPhases(task, record); }
  virtual int16_t RunPhases(CCommTask* task, EXE_ERROR* record);
  virtual int16_t Prepare(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Run(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Poll(bool& repeat, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Finish(bool& finish, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnCreate(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnDelete(CCommTask* task, EXE_ERROR* record) = 0;

  int16_t Create(CCommTask* task, EXE_ERROR* record);
  int16_t Delete(CCommTask* task, EXE_ERROR* record);
  int16_t Execute(CCommTask* task, EXE_ERROR* record);
  int16_t CheckExecute(CCommTask* task, EXE_ERROR* record);
#endif

  bool IsDynamic() const { return m_bDynamic; }
  CVD* GetVD() const { return m_pVD; }
  CFuncObject* GetFuncObject() const { return m_pFuncObject; }
  int32_t GetPhaseIndex() const { return GetMachineState(m_Phase); }

 private:
  int16_t RunMachine(int32_t startPhase, CCommTask* task, EXE_ERROR* record);

  bool m_bDynamic;
#if GDI_GEN43
  bool m_bPhase;
#endif
  CVD* m_pVD;
  CFuncObject* m_pFuncObject;
  // The object's view of its machine, under m_MachineLock.
  int32_t m_Phase = 0;
  bool m_bFinish = false;
};
