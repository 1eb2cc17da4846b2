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
#if GDI_GEN43
  // name: the member's DCD name; vdIdentity, funcIdentity: the owner's
  // handles (CREATE takes them over again); parameter: a parameter rather
  // than an attribute; undefined: a member the device leaves undefined,
  // which CREATE refuses; synchronised: reads and writes take the owner's
  // semaphore; log: step lines. The member enters the owner's registry.
  CCommObject(const char* name, uint32_t vdIdentity, uint32_t funcIdentity, uint32_t member, CFuncObject* owner,
              bool parameter, bool readOnly, bool undefined, bool synchronised, bool log);
  ~CCommObject() override;

  // Goes on with the read or write machine of the current job.
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override;
  // A periodic accept job (span in ms at least 1, count at least 0, 0 for
  // no end) on the buffer: GDIERROR_EXE_AE_DOM_ERROR without a buffer,
  // GDIERROR_EXE_EE_DEADLOCK for a bad span or count or a job that runs.
  virtual int16_t StartAcceptTimer(void* data, uint32_t span, int32_t count, CCommTask* task, EXE_ERROR* record);
  // The subclass starts its accept with its own value buffer.
  virtual int16_t _StartAccept(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t StopAcceptTimer(CCommTask* task, EXE_ERROR* record);
  virtual int16_t StartInfoReportTimer(void* data, uint32_t span, int32_t count, CCommTask* task,
                                       EXE_ERROR* record);
  virtual int16_t _StartInfoReport(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t StopInfoReportTimer(CCommTask* task, EXE_ERROR* record);
  // The read machine's steps: Begin once, Request and Response while the
  // response asks for more (the report flag starts set on an
  // information-report job), End. Each answers as a phase does: a failure
  // ends the machine (End still runs), 0 goes on, 1 suspends the call, 2
  // continues it on a timer.
  virtual int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _ReadStateEnd(CCommTask* task, EXE_ERROR* record) = 0;
  // The write machine's steps (the accept flag fetches the value again).
  virtual int16_t _WriteStateBegin(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _WriteStateRequest(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _WriteStateResponse(bool* more, bool* accept, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _WriteStateEnd(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _DeleteCommObject(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _CreateCommObject(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _KillCommObject(CCommTask* task, EXE_ERROR* record) = 0;
  // READ and WRITE: the machines of GDI_Read and GDI_Write (and of the
  // information-report and accept jobs).
  virtual int16_t ReadData(CCommTask* task, EXE_ERROR* record);
  virtual int16_t WriteData(CCommTask* task, EXE_ERROR* record);
  // Asked when the coordinator switches the accept or the information
  // report; a non-zero answer keeps the old switch.
  virtual int16_t _AllowCallbackAccept(int32_t on, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _AllowCallbackInfoReport(int32_t on, CCommTask* task, EXE_ERROR* record) = 0;

  // CREATE: an undefined member is refused, a created one is there already;
  // otherwise the object takes over its owner's identity and is created
  // once _CreateCommObject answers 0.
  int16_t Create(uint32_t globObjId, CCommTask* task, EXE_ERROR* record);
  // DELETE: _DeleteCommObject, then the object is no longer created.
  int16_t Delete(uint32_t* globObjId, CCommTask* task, EXE_ERROR* record);
  // KILL (created objects only): accept and information report stopped
  // (waiting up to 1000 ms each), the object's jobs stopped,
  // _KillCommObject, no longer created. The first failure is answered.
  int16_t Kill(CCommTask* task, EXE_ERROR* record);
  int16_t Read(CCommTask* task, EXE_ERROR* record) { return ReadData(task, record); }
  int16_t Write(CCommTask* task, EXE_ERROR* record) { return WriteData(task, record); }
  // Set the switch under the object's mutex and ask the driver; a refusal
  // restores the old switch.
  int16_t EnableCallbackAccept(int32_t on, CCommTask* task, EXE_ERROR* record);
  int16_t EnableCallbackInfoReport(int32_t on, CCommTask* task, EXE_ERROR* record);
  // 0 when an information report may go now; GDIERROR_CALL_NOTINI without
  // the coordinator's callback, GDIERROR_CALL_NOTRUN while a switch (the
  // object's, its virtual device's) is off or the phase allows none.
  int16_t IsCallbackInfoReportAllowed(CCommTask* task, EXE_ERROR* record);
  // One information report of data now, when flag is set: the answer of
  // the coordinator's callback, or the refusal.
  int16_t CallbackInfoReport(CCommTask* task, void* data, EXE_ERROR* record, bool flag);
  // Reports the object's report buffer (that of its last information-report
  // timer) every period ms, count times (0: until stopped):
  // GDIERROR_EXE_EE_DEADLOCK for a bad period or count or a report that
  // runs, GDIERROR_EXE_SE_STATE_ERR in a phase without reports,
  // GDIERROR_EXE_RE_PROC_UNA when the timer does not start.
  int16_t StartCallbackInfoReport(uint32_t period, int32_t count, uintptr_t value, CCommTask* task,
                                  EXE_ERROR* record);
  bool IsCreated() const { return m_bEnabled; }
  bool IsUndefined() const { return m_bNotCreatable; }
  bool IsReadOnlyObject() const { return m_bReadOnly; }
  void* GetReportData() const { return m_pReportData; }
#else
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
#endif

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
#if GDI_GEN43
  int16_t RunReadMachine(int32_t startPhase, CCommTask* task, EXE_ERROR* record);
  int16_t RunWriteMachine(int32_t startPhase, CCommTask* task, EXE_ERROR* record);
  int16_t CheckRead(CCommTask* task, EXE_ERROR* record);
  int16_t CheckWrite(CCommTask* task, EXE_ERROR* record);
  void TakeOverOwner();
  // The object is no longer created: switches off, out of the global
  // registry.
  void EndCreated();
  int16_t StartTimer(bool accept, void* data, uint32_t span, int32_t count, CCommTask* task,
                     EXE_ERROR* record);
  int16_t EnableCallback(bool accept, int32_t on, CCommTask* task, EXE_ERROR* record);
  int16_t IsCallbackAllowed(bool accept, CCommTask* task, EXE_ERROR* record);
#else
  int16_t RunReadMachine(int32_t startPhase, bool resumed, CCommTask* task, EXE_ERROR* record);
  int16_t RunWriteMachine(int32_t startPhase, CCommTask* task, EXE_ERROR* record);
#endif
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
#if GDI_GEN43
  void* m_pReportData = nullptr;
#endif
};
