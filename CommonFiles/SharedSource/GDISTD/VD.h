// Virtual devices: the request handlers behind the GDI entry points, the
// phase machine with its permission and transition tables, and the status
// and identification records.
#pragma once

#include <atomic>
#include <cstdint>

#include "DCDObject.h"
#include "FuncObj.h"
#include "GDIMutex.h"

// What each driver supplies about itself.
struct GDIDriverInfo {
  const char* Name;         // driver file name, also the identification name
  const char* VersionText;  // printed by GDI_Attach
  uint32_t Version;         // one byte per part, most significant first
  const char* VendorName;   // vendor text of the identification record
};
extern const GDIDriverInfo g_GDIDriverInfo;

// Status code of each phase as the status record reports it.
int16_t GetVDStatusCodeOfPhase(int32_t phase);

class CVD : public CDCDObject {
 public:
  CVD(CDevice* device, const char* name, uint32_t moduleId, uint32_t handle, bool transaction, bool log);
  ~CVD() override;

  int16_t Enable() override;
  int16_t Disable() override;
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override = 0;
  virtual void* GetVDInitData() = 0;
  virtual int32_t GetVDType() = 0;
  virtual uint32_t GetFuncObjectClass(uint32_t index) = 0;

#define GDI_VD_TRANSITION_STEPS(T)                                               \
  virtual int16_t T##Begin(CCommTask* task, EXE_ERROR* record) = 0;              \
  virtual int16_t T##Execute(CCommTask* task, EXE_ERROR* record) = 0;            \
  virtual int16_t T##Poll(bool* repeat, CCommTask* task, EXE_ERROR* record) = 0; \
  virtual int16_t T##Finish(CCommTask* task, EXE_ERROR* record) = 0;
  GDI_VD_TRANSITION_STEPS(StartDefinition)
  GDI_VD_TRANSITION_STEPS(EndDefinition)
  GDI_VD_TRANSITION_STEPS(AddDefinition)
  GDI_VD_TRANSITION_STEPS(StartWorking)
  GDI_VD_TRANSITION_STEPS(EndWorking)
  GDI_VD_TRANSITION_STEPS(ChangeDefinition)
  GDI_VD_TRANSITION_STEPS(ClearAllObject)
#undef GDI_VD_TRANSITION_STEPS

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

  // Request handlers.
  int16_t InitiateVD(uint32_t handle, void* initData, CCommTask* task, EXE_ERROR* record);
  int16_t ConcludeVD(CCommTask* task, EXE_ERROR* record);
  int16_t CreateFuncObject(uint32_t classId, void* createParam, bool dynamic, uint32_t* funcHandle,
                           CCommTask* task, EXE_ERROR* record);
  int16_t DeleteFuncObject(uint32_t funcHandle, CCommTask* task, EXE_ERROR* record);
  int16_t CreateCommObject(uint32_t funcHandle, uint32_t member, uint32_t globObjId, CCommTask* task,
                           EXE_ERROR* record);
  int16_t DeleteCommObject(uint32_t funcHandle, uint32_t member, uint32_t* globObjId, CCommTask* task,
                           EXE_ERROR* record);
  int16_t Execute(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t Read(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t Write(uint32_t funcHandle, uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t Cancel(uint32_t canJobCO, CCommTask* task, EXE_ERROR* record);
  int16_t AbortVD(CCommTask* task, EXE_ERROR* record);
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

  // Function-object classes and registration.
  int16_t AddFuncObject(uint32_t classId, uint32_t n);
  int16_t RemoveFuncObject(uint32_t classId, uint32_t n);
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

  std::atomic<int32_t> m_Phase;
  int32_t m_SavedPhase;
  bool m_bControl;
  CGDIMutex m_Mutex;
  CFuncControl m_FuncControl;
  std::atomic<bool> m_bInfoReportPermission;
  std::atomic<bool> m_bAcceptPermission;
};
