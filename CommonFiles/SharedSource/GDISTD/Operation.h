// Operations of a function object and their four-phase execute machine.
#pragma once

#include <cstdint>

#include "DCDObject.h"

class CVD;
class CFuncObject;

class COperation : public CDCDObject {
 public:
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

  bool IsDynamic() const { return m_bDynamic; }
  CVD* GetVD() const { return m_pVD; }
  CFuncObject* GetFuncObject() const { return m_pFuncObject; }
  int32_t GetPhaseIndex() const { return GetMachineState(m_Phase); }

 private:
  int16_t RunMachine(int32_t startPhase, CCommTask* task, EXE_ERROR* record);

  bool m_bDynamic;
  CVD* m_pVD;
  CFuncObject* m_pFuncObject;
  // The object's view of its machine, under m_MachineLock.
  int32_t m_Phase = 0;
  bool m_bFinish = false;
};
