// Communication objects (parameters and attributes of a function object)
// with their read and write machines, accepts and information reports, and
// the registries of communication objects and operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "DCDObject.h"
#include "GDIMutex.h"

class CVD;
class CFuncObject;
class CCommTaskCallback;

class CCommControl {
 public:
  explicit CCommControl(bool ownsObjects, const char* mutexName = "CommControl");
  virtual ~CCommControl();

  int16_t Register(uint32_t key, CDCDObject* object);
  // With an object, only that object's entry is removed.
  int16_t Unregister(uint32_t key, const CDCDObject* object = nullptr);
  int16_t DisableAll();
  int16_t ListEnabled(std::vector<CDCDObject*>& list);
  int16_t ListAll(std::vector<CDCDObject*>& list);
  int16_t Find(uint32_t key, CDCDObject*& object);
  size_t GetCount();

 private:
  bool m_bOwns;
  std::map<uint32_t, CDCDObject*> m_Objects;
  CGDIMutex m_Mutex;
};

class COperationControl : public CCommControl {
 public:
  explicit COperationControl(bool ownsObjects) : CCommControl(ownsObjects, "OperationControl") {}
};

CCommControl& GetCommControl();

class CCommObject : public CDCDObject {
 public:
  CCommObject(const char* name, uint32_t moduleId, uint32_t funcClassId, uint32_t member, CVD* vd,
              CFuncObject* funcObject, bool parameter, bool readOnly, bool notCreatable, bool dynamic,
              bool transaction, bool log);
  ~CCommObject() override;

  int16_t Enable() override;
  int16_t Disable() override;
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override;
  virtual int16_t StartAccept(void* data, uint32_t period, uint32_t count, uint32_t stopWait, CCommTask* task,
                              EXE_ERROR* record);
  virtual int16_t StopAccept(uint32_t wait, bool deleteTask);
  virtual int16_t CancelAccept(uint32_t wait, CCommTask* task, EXE_ERROR* record);
  virtual int16_t StartInfoReport(void* data, uint32_t period, uint32_t count, uint32_t stopWait,
                                  CCommTask* task, EXE_ERROR* record);
  virtual int16_t StopInfoReport(uint32_t wait, bool deleteTask);
  virtual int16_t CancelInfoReport(uint32_t wait, CCommTask* task, EXE_ERROR* record);
  virtual int16_t ReadPrepare(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t ReadRun(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t ReadPoll(bool& repeat, bool& report, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t ReadFinish(bool& finish, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t WritePrepare(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t WriteRun(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t WritePoll(bool& repeat, bool& acceptReport, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t WriteFinish(bool& finish, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnDelete(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnCreate(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t ReadData(CCommTask* task, EXE_ERROR* record);
  virtual int16_t WriteData(CCommTask* task, EXE_ERROR* record);
  virtual int16_t OnAcceptSwitch(int32_t on, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnInfoReportSwitch(int32_t on, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnAcceptStart(void* data, uint32_t period, uint32_t count, uint32_t stopWait,
                                CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnAcceptStop(uint32_t wait, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnInfoReportStart(void* data, uint32_t period, uint32_t count, uint32_t stopWait,
                                    CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnInfoReportStop(uint32_t wait, CCommTask* task, EXE_ERROR* record) = 0;

  int16_t Create(uint32_t globObjId, CCommTask* task, EXE_ERROR* record);
  int16_t Delete(uint32_t* globObjId, CCommTask* task, EXE_ERROR* record);
  int16_t Read(CCommTask* task, EXE_ERROR* record);
  int16_t Write(CCommTask* task, EXE_ERROR* record);
  int16_t ReportAccept(CCommTask* task, void* data, EXE_ERROR* record, bool report);
  int16_t ReportInfoReport(CCommTask* task, void* data, EXE_ERROR* record, bool report);
  int16_t CheckCreate(CCommTask* task, EXE_ERROR* record);
  int16_t CheckRead(CCommTask* task, EXE_ERROR* record);
  int16_t CheckWrite(CCommTask* task, EXE_ERROR* record);
  // The last tick of a counted cycle: true when the task was this object's
  // and the object has now let it go (the tick then deletes it).
  bool ForgetCycleTask(bool accept, CCommTask* task);
  bool IsAcceptActive();
  bool IsInfoReportActive();

  void SetAcceptSwitch(bool on) { m_bAcceptSwitch = on; }
  void SetInfoReportSwitch(bool on) { m_bInfoReportSwitch = on; }
  bool IsParameter() const { return m_bParameter; }
  // Read under their mutexes, like every change of the two slots.
  CCommTaskCallback* GetAcceptTask() const;
  CCommTaskCallback* GetInfoReportTask() const;
  CVD* GetVD() const { return m_pVD; }
  CFuncObject* GetFuncObject() const { return m_pFuncObject; }
  int32_t GetPhaseIndex() const { return GetMachineState(m_Phase); }

 private:
  int16_t RunReadMachine(int32_t startPhase, bool resumed, CCommTask* task, EXE_ERROR* record);
  int16_t RunWriteMachine(int32_t startPhase, CCommTask* task, EXE_ERROR* record);
  int16_t ReportToCoordinator(bool accept, CCommTask* task, void* data, EXE_ERROR* record, bool report);
  int16_t StartCycle(bool accept, void* data, uint32_t period, uint32_t count, uint32_t stopWait,
                     CCommTask* task, EXE_ERROR* record);
  int16_t StopCycle(bool accept, uint32_t wait, bool deleteTask);
  int16_t CancelCycle(bool accept, uint32_t wait, CCommTask* task, EXE_ERROR* record);

  bool m_bDynamic;
  bool m_bParameter;
  bool m_bReadOnly;
  bool m_bNotCreatable;
  CVD* m_pVD;
  CFuncObject* m_pFuncObject;
  mutable CGDIMutex m_AcceptMutex;
  mutable CGDIMutex m_InfoReportMutex;
  std::atomic<bool> m_bAcceptSwitch{false};
  std::atomic<bool> m_bInfoReportSwitch{false};
  CCommTaskCallback* m_pAcceptTask = nullptr;
  CCommTaskCallback* m_pInfoReportTask = nullptr;
  // The object's view of its machine, under m_MachineLock: the latest job's
  // direction and phase and the flags of the latest run of each phase.
  bool m_bRead = true;
  int32_t m_Phase = 0;
  bool m_bReadFinish = false;
  bool m_bWriteFinish = false;
  bool m_bAcceptReport = false;
  bool m_bReadReport = false;
};
