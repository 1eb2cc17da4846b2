// Virtual devices: the request handlers behind the GDI entry points, the
// phase machine with its permission and transition tables, and the status
// and identification records.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "DCDObject.h"
#include "FuncObj.h"
#include "GDIMutex.h"

// What each driver supplies about itself.
struct GDIDriverInfo {
  // The driver's file name (4.3: the device model name, "Morvik"), also the
  // identification name.
  const char* Name;
  const char* VersionText;  // printed by GDI_Attach (4.3: the four numbers of Version)
  uint32_t Version;         // one byte per part, most significant first
  const char* VendorName;   // vendor text of the identification record
};
extern const GDIDriverInfo g_GDIDriverInfo;

// Status code of each phase as the status record reports it.
int16_t GetVDStatusCodeOfPhase(int32_t phase);

#define GDI_VD_TRANSITION_STEPS(T)                                               \
  virtual int16_t T##Begin(CCommTask* task, EXE_ERROR* record) = 0;              \
  virtual int16_t T##Execute(CCommTask* task, EXE_ERROR* record) = 0;            \
  virtual int16_t T##Poll(bool* repeat, CCommTask* task, EXE_ERROR* record) = 0; \
  virtual int16_t T##Finish(CCommTask* task, EXE_ERROR* record) = 0;
#define GDI_VD_ALL_TRANSITION_STEPS               \
  GDI_VD_TRANSITION_STEPS(StartDefinition)        \
  GDI_VD_TRANSITION_STEPS(EndDefinition)          \
  GDI_VD_TRANSITION_STEPS(AddDefinition)          \
  GDI_VD_TRANSITION_STEPS(StartWorking)           \
  GDI_VD_TRANSITION_STEPS(EndWorking)             \
  GDI_VD_TRANSITION_STEPS(ChangeDefinition)       \
  GDI_VD_TRANSITION_STEPS(ClearAllObject)

class CVD : public CDCDObject {
 public:
#if GDI_GEN43
  // application: 1 for an application virtual device, 0 for the control
  // one; value: kept for the driver. The device and the handle come later
  // (GDI_Initiate).
  CVD(const char* name, uint32_t moduleId, int32_t application, int32_t value);
  ~CVD() override;

  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override = 0;
  virtual void* GetVDInitData() = 0;
  virtual uint32_t GetFuncObjectClassCount() = 0;
  // 0 ends the list.
  virtual uint32_t GetFuncObjectClass(uint32_t index) = 0;
  // The second phase of each transition is its request phase.
  GDI_VD_ALL_TRANSITION_STEPS
  // The name the device of this init data is shared under.
  virtual std::string GetDeviceName(void* initData) = 0;
  // The virtual device's name, and the name text of its identification.
  virtual const char* GetVDName();
  virtual const char* GetIdentName();
  virtual int16_t CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                               EXE_ERROR* record) = 0;
  virtual int16_t DeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) = 0;
  // After a device this virtual device made is registered: the two drivers
  // of this generation read this step differently, so each has its own
  // hook (the connection of the virtual device; a check of the new device).
  // Both answer 0 unless overridden.
  virtual int16_t _CreateDeviceConnection(CDevice* device, void* initData, CCommTask* task, EXE_ERROR* record);
  virtual int16_t CheckDeviceCreated(CDevice* device, bool created, CCommTask* task, EXE_ERROR* record);
  // Before the last virtual device of a device deletes it (both forms).
  virtual int16_t _CheckDeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR* record);
  virtual int16_t CheckDevice(CDevice* device, CCommTask* task, EXE_ERROR* record);
  virtual int16_t _Initiate(void* initData, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _Conclude(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _Abort(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _CreateFuncObject(uint32_t classId, void* createParam, CFuncObject** object, CCommTask* task,
                                    EXE_ERROR* record) = 0;
  // Before a function object is deleted, once it is taken out of the
  // registries (both forms; a non-zero answer ends the delete or the abort
  // with that code). Both answer 0 unless overridden.
  virtual int16_t _CheckFuncObjectClass(uint32_t classId, CCommTask* task, EXE_ERROR* record);
  virtual int16_t _DeleteFuncObject(uint32_t classId, CCommTask* task, EXE_ERROR* record);
  virtual int16_t GetStatus(GDI_STATUS_RECORD* status, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t GetIdentification(GDI_IDENT_RECORD* ident, CCommTask* task, EXE_ERROR* record) = 0;

  // Request handlers of this generation.
  // CREATE: the device is attached (found or made), then _Initiate; a
  // failure detaches the device again.
  int16_t InitiateVD(void* initData, CCommTask* task, EXE_ERROR* record);
  // DELETE: _Conclude once no function object or call is left, then the
  // device is detached.
  int16_t ConcludeVD(CCommTask* task, EXE_ERROR* record);
  // KILL: the calls are dropped, _Abort runs, every function object is
  // killed and deleted, the device is detached.
  int16_t AbortVD(CCommTask* task, EXE_ERROR* record);
  int16_t CreateFuncObject(uint32_t classId, void* createParam, uint32_t* funcHandle, CCommTask* task,
                           EXE_ERROR* record);
  int16_t DeleteFuncObject(uint32_t funcHandle, CCommTask* task, EXE_ERROR* record);

  // Function-object classes: number is the most objects of the class the
  // virtual device holds at once (compared unsigned: -1 any, 0 none). The
  // entry is made in the virtual device's function control and then in the
  // driver's; a failed insertion stores GDIERROR_EXE_RE_MEM_UNA.
  int16_t RegisterFuncObjectClass(uint32_t classId, uint32_t number, CCommTask* task, EXE_ERROR* record);
  int16_t UnregisterFuncObjectClass(uint32_t classId, uint32_t number, CCommTask* task, EXE_ERROR* record);
  int16_t AddFuncObject(uint32_t classId, uint32_t number, CCommTask* task, EXE_ERROR* record);
  int16_t RemoveFuncObject(uint32_t classId, uint32_t number, CCommTask* task, EXE_ERROR* record);
  // Appends the virtual device's function objects of the class, in the
  // order they were entered; the list is not cleared.
  int16_t GetAllFuncObjects(uint32_t classId, std::vector<CFuncObject*>& list, CCommTask* task,
                            EXE_ERROR* record);

  // The device control's side of attaching and detaching.
  void TakeDevice(CDevice* device);
  void SetVDHandle(uint32_t handle) { m_VDHandle = handle; }
  int32_t GetApplicationValue() const { return m_Application; }
  int32_t GetSpareValue() const { return m_Value; }
  bool IsInitiated() const { return m_bEnabled; }
#else
  CVD(CDevice* device, const char* name, uint32_t moduleId, uint32_t handle, bool transaction, bool log);
  ~CVD() override;

  int16_t Enable() override;
  int16_t Disable() override;
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override = 0;
  virtual void* GetVDInitData() = 0;
  virtual int32_t GetVDType() = 0;
  virtual uint32_t GetFuncObjectClass(uint32_t index) = 0;
  GDI_VD_ALL_TRANSITION_STEPS
  virtual int16_t Initiate(void* initData, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Conclude(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Abort(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _CreateFuncObject(uint32_t classId, void* createParam, bool dynamic, CFuncObject** object,
                                    CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t _DeleteFuncObject(uint32_t classId, CFuncObject** object, CCommTask* task,
                                    EXE_ERROR* record) = 0;
  virtual int16_t GetStatus(GDI_STATUS_RECORD* status, int16_t* phys, EXE_ERROR* error, CCommTask* task,
                            EXE_ERROR* record) = 0;
  virtual int16_t GetIdentification(GDI_IDENT_RECORD* ident, CCommTask* task, EXE_ERROR* record) = 0;

  int16_t InitiateVD(uint32_t handle, void* initData, CCommTask* task, EXE_ERROR* record);
  int16_t ConcludeVD(CCommTask* task, EXE_ERROR* record);
  int16_t AbortVD(CCommTask* task, EXE_ERROR* record);
  int16_t CreateFuncObject(uint32_t classId, void* createParam, bool dynamic, uint32_t* funcHandle,
                           CCommTask* task, EXE_ERROR* record);
  int16_t DeleteFuncObject(uint32_t funcHandle, CCommTask* task, EXE_ERROR* record);

  // Function-object classes and registration.
  int16_t AddFuncObject(uint32_t classId, uint32_t n);
  int16_t RemoveFuncObject(uint32_t classId, uint32_t n);
#endif
#undef GDI_VD_ALL_TRANSITION_STEPS
#undef GDI_VD_TRANSITION_STEPS

  // Request handlers both generations share.
  int16_t CreateCommObject(uint32_t funcHandle, uint32_t member, uint32_t globObjId, CCommTask* task,
                           EXE_ERROR* record);
  int16_t DeleteCommObject(uint32_t funcHandle, uint32_t member, uint32_t* globObjId, CCommTask* task,
                           EXE_ERROR* record);
  int16_t Execute(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t Read(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t Write(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t Cancel(uint32_t canJobCO, CCommTask* task, EXE_ERROR* record);
  int16_t Identify(GDI_IDENT_RECORD* ident, CCommTask* task, EXE_ERROR* record);
  int16_t Status(GDI_STATUS_RECORD* status, CCommTask* task, EXE_ERROR* record);
  int16_t ClearAllObject(CCommTask* task, EXE_ERROR* record);

  // Phase machine.
  bool IsTransitionAllowed(int32_t transition);
  bool RequestAllowed(bool dynamic, int32_t kind);
  static bool RequestAllowedInPhase(bool dynamic, int32_t kind, int32_t phase);
  static bool TransitionAllowedFrom(int32_t transition, int32_t phase);
  static int32_t PhaseAfterTransition(int32_t transition);
  int16_t EnterTransition(int32_t transition, CCommTask* task, EXE_ERROR* record);
  int16_t RestorePhase(CCommTask* task, EXE_ERROR* record);
  int16_t RunTransitionBegin(int32_t transition, CCommTask* task, EXE_ERROR* record);
  int16_t RunTransitionExecute(int32_t transition, CCommTask* task, EXE_ERROR* record);
  int16_t RunTransitionPoll(int32_t transition, bool* repeat, CCommTask* task, EXE_ERROR* record);
  int16_t RunTransitionFinish(int32_t transition, CCommTask* task, EXE_ERROR* record);

  int16_t CanCreateFuncObject(uint32_t classId);
  int16_t RegisterFuncObject(uint32_t& handle, CFuncObject* object);
  int16_t UnregisterFuncObject(uint32_t handle);

  int16_t GetStatusCode() const {
    return GetVDStatusCodeOfPhase(m_Phase);
  }
  bool HasNoOpenConnection();
  int32_t GetPhase() const {
    return m_Phase;
  }
  void SetPhaseForTest(int32_t phase) {
    m_Phase = phase;
  }
  bool IsControl() const {
    return m_bControl;
  }
  bool IsInfoReportPermitted() const {
    return m_bInfoReportPermission;
  }
  bool IsAcceptPermitted() const {
    return m_bAcceptPermission;
  }
  CFuncControl& GetOwnFuncControl() {
    return m_FuncControl;
  }
  CGDIMutex& GetVDMutex() {
    return m_Mutex;
  }

 private:
  template <class Body>
  int16_t Frame(int32_t kind, const char* logText, bool checkEnabled, bool takeMutex, bool requestCheck,
                bool dynamic, CCommTask* task, EXE_ERROR* record, Body body);
  template <class Body>
  int16_t FuncFrame(int32_t kind, uint32_t funcHandle, bool takeMutex, CCommTask* task, EXE_ERROR* record,
                    Body body);
  int16_t DeleteAllFuncObjects(CCommTask* task);
#if GDI_GEN43
  // Takes the function object out of both registries and deletes it, after
  // the driver's two checks; their first failure is answered.
  int16_t DiscardFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record);
  int16_t KillAllFuncObjects(CCommTask* task, EXE_ERROR* record);
  void RefreshIdentName();

  int32_t m_Application;
  int32_t m_Value;
  std::string m_IdentName;
#endif

  std::atomic<int32_t> m_Phase;
  int32_t m_SavedPhase;
  bool m_bControl;
  CGDIMutex m_Mutex;
  CFuncControl m_FuncControl;
  std::atomic<bool> m_bInfoReportPermission;
  std::atomic<bool> m_bAcceptPermission;
};

template <class Body>
int16_t CVD::Frame(int32_t kind, const char* logText, bool checkEnabled, bool takeMutex, bool requestCheck,
                   bool dynamic, CCommTask* task, EXE_ERROR* record, Body body) {
  BindTask(task);
  return LoggedStep(logText, task, record, [&] {
    int16_t result = [&]() -> int16_t {
      std::optional<CGDIMutexLock> lock;
      if (takeMutex) {
        lock.emplace(m_Mutex);
        if (!lock->IsTaken()) return lock->GetResult();
      }
      if (checkEnabled && !m_bEnabled) return GDIERROR_EXE_AE_NO_VDHND;
      if (requestCheck && !RequestAllowed(dynamic, kind)) return GDIERROR_EXE_SE_STATE_ERR;
      return body();
    }();
    task->SetError(result, record);
    return result;
  });
}

template <class Body>
int16_t CVD::FuncFrame(int32_t kind, uint32_t funcHandle, bool takeMutex, CCommTask* task, EXE_ERROR* record,
                       Body body) {
  BindTask(task);
  int16_t result = [&]() -> int16_t {
    std::optional<CGDIMutexLock> lock;
    if (takeMutex) {
      lock.emplace(m_Mutex);
      if (!lock->IsTaken()) return lock->GetResult();
    }
    if (!m_bEnabled) return GDIERROR_EXE_AE_NO_VDHND;
    CFuncObject* object = nullptr;
    int16_t r = m_FuncControl.Find(funcHandle, object);
    if (r != 0) return r;
    if (!RequestAllowed(object->IsDynamic(), kind)) return GDIERROR_EXE_SE_STATE_ERR;
    return body(object);
  }();
  task->SetError(result, record);
  return result;
}
