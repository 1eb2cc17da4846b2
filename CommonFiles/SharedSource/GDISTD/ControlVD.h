// The control virtual device of module 0: its device, its two function
// objects and the seven transition operations.
#pragma once

#include "Device.h"
#include "FuncObj.h"
#include "GDIError.h"
#include "Operation.h"
#include "VD.h"
#include "VDCtrl.h"

// The control device owns its error object; the holder is constructed before
// the device part, which keeps its address.
struct CControlVDDeviceError {
#if GDI_GEN43
  CSTDError m_OwnError;
#else
  CDITError m_OwnError{64};
#endif
};

// CControlVDDeviceError is listed first among the bases, so m_OwnError is constructed before
// CDevice receives its address and destroyed only after CDevice is gone. Swapping the two bases
// would break both ends.
class CControlVDDevice : private CControlVDDeviceError, public CDevice {
 public:
  CControlVDDevice(const char* deviceName, const char* serialNumber);
  ~CControlVDDevice() override;

#if GDI_GEN43
  // The control device carries no connections: create and delete both answer
  // GDIERROR_RUN_IOHND_ERR and leave the connection argument untouched.
  int16_t _CreateConnection(CVD*, void*, uint32_t, CConnection**, CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteConnection(uint32_t, CConnection*, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnIODeviceComplete(CCommTask* task, EXE_ERROR* record) override;
  int16_t DriverHookB(CCommTask* task, EXE_ERROR* record) override;
  // Admits while GetVDCount reports 0 or 1 and refuses from 2 on. A count that fails is taken as 0
  // and therefore admits.
  bool CanAttachVD(CVD* vd) override;
#else
  // Same rule as CanAttachVD in the 4.3 branch: a count of 0 or 1 admits, 2 refuses, a failed
  // count is taken as 0. The module id plays no part.
  bool CanAddVD(uint32_t moduleId) override;
  // Refuses with GDIERROR_RUN_IOHND_ERR without writing *result.
  int16_t CheckVDInitData(CDCDObject* object, uintptr_t a, uintptr_t b, int32_t* result, CCommTask* task,
                          EXE_ERROR* record) override;
  int16_t DriverHookA(uintptr_t a, uintptr_t b, CCommTask* task, EXE_ERROR* record) override;
  int16_t DriverHookB(CCommTask* task, EXE_ERROR* record) override;
  int16_t OnIODeviceComplete(CCommTask* task, EXE_ERROR* record) override;
#endif
};

// Pastes the transition name onto the four step names, so StartDefinition yields
// StartDefinitionBegin, StartDefinitionExecute, StartDefinitionPoll and StartDefinitionFinish.
// Each succeeds without work, and Poll leaves the repeat flag as the caller set it.
#define GDI_CONTROL_VD_STEPS(T)                             \
  int16_t T##Begin(CCommTask*, EXE_ERROR*) override {       \
    return 0;                                               \
  }                                                         \
  int16_t T##Execute(CCommTask*, EXE_ERROR*) override {     \
    return 0;                                               \
  }                                                         \
  int16_t T##Poll(bool*, CCommTask*, EXE_ERROR*) override { \
    return 0;                                               \
  }                                                         \
  int16_t T##Finish(CCommTask*, EXE_ERROR*) override {      \
    return 0;                                               \
  }
// Seven transitions with four steps each give 28 overrides. The names match those of the
// transition operations below.
#define GDI_CONTROL_VD_ALL_STEPS             \
  GDI_CONTROL_VD_STEPS(StartDefinition)      \
  GDI_CONTROL_VD_STEPS(EndDefinition)        \
  GDI_CONTROL_VD_STEPS(AddDefinition)        \
  GDI_CONTROL_VD_STEPS(StartWorking)         \
  GDI_CONTROL_VD_STEPS(EndWorking)           \
  GDI_CONTROL_VD_STEPS(ChangeDefinition)     \
  GDI_CONTROL_VD_STEPS(ClearAllObject)

#if GDI_GEN43
class CControlVD : public CVD {
 public:
  // Registers function classes 7 and 2, which the destructor takes back. No caller's task reaches
  // either of them, so both work with a local placeholder task and no error record.
  CControlVD();
  ~CControlVD() override;

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetVDInitData() override { return nullptr; }
  // Must agree with GetFuncObjectClass, which maps index 0 to class 2, index 1 to class 7 and any
  // other index to 0.
  uint32_t GetFuncObjectClassCount() override { return 2; }
  uint32_t GetFuncObjectClass(uint32_t index) override;
  GDI_CONTROL_VD_ALL_STEPS
  std::string GetDeviceName(void*) override { return "ControlVDDevice"; }
  // The control device takes no init data: a non-null pointer is refused before *device is
  // written. The new device is released through DeleteDevice.
  int16_t CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                       EXE_ERROR* record) override;
  int16_t DeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) override;
  int16_t _Initiate(void* initData, CCommTask* task, EXE_ERROR* record) override;
  // Refused while GetVDControl() counts two or more virtual devices. The control one is part of
  // the count: alone it gives 1 and passes, one application device makes it 2. An error from the
  // counting itself is returned first.
  int16_t _Conclude(CCommTask* task, EXE_ERROR* record) override;
  int16_t _Abort(CCommTask*, EXE_ERROR*) override { return 0; }
  // Clears *object before any check, so a refusal leaves null. A create parameter is refused here
  // for class 2 only; for class 7 it is CreateFunction that refuses it. bad_alloc, out_of_range
  // and a thrown int16_t become error codes, while other exceptions pass to the caller.
  int16_t _CreateFuncObject(uint32_t classId, void* createParam, CFuncObject** object, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t GetStatus(GDI_STATUS_RECORD*, CCommTask* task, EXE_ERROR* record) override;
  int16_t GetIdentification(GDI_IDENT_RECORD*, CCommTask*, EXE_ERROR*) override { return 0; }
};
#else
class CControlVD : public CVD {
 public:
  // The device must already be a CControlVDDevice; ControlCreateVD checks this with a dynamic_cast
  // before it gets here. Function classes 7 and 2 are added here and removed in the destructor.
  CControlVD(CControlVDDevice* device, uint32_t handle);
  ~CControlVD() override;

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetVDInitData() override { return nullptr; }
  int32_t GetVDType() override { return 2; }
  uint32_t GetFuncObjectClass(uint32_t index) override;
  GDI_CONTROL_VD_ALL_STEPS

  int16_t Initiate(void*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }
  // Counts like the 4.3 _Conclude, but refuses with GDIERROR_EXE_CE_APPVD_CONTROL, a code of its
  // own for this case.
  int16_t Conclude(CCommTask* task, EXE_ERROR* record) override;
  int16_t Abort(CCommTask*, EXE_ERROR*) override {
    return 0;
  }
  // The dynamic flag is ignored; both function classes are created the same way.
  int16_t _CreateFuncObject(uint32_t classId, void* createParam, bool dynamic, CFuncObject** object,
                            CCommTask* task, EXE_ERROR* record) override;
  // Checks the class id before freeing, so an id other than 2 or 7 leaves the object alive. On
  // success the caller's pointer is set to null.
  int16_t _DeleteFuncObject(uint32_t classId, CFuncObject** object, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t GetStatus(GDI_STATUS_RECORD*, int16_t*, EXE_ERROR*, CCommTask* task, EXE_ERROR* record) override;
  int16_t GetIdentification(GDI_IDENT_RECORD*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }
};
#endif
#undef GDI_CONTROL_VD_ALL_STEPS
#undef GDI_CONTROL_VD_STEPS

// Carries one transition to another virtual device. Prepare stores the target's handle, and Run,
// Poll and Finish look the device up again by that handle instead of keeping a pointer, so a
// failed lookup ends the phase with its code.
class CID2_OPR_TransitionOperation : public COperation {
 public:
  CID2_OPR_TransitionOperation(const char* name, CFuncObject* funcObject, CVD* vd, uint32_t operationId,
                               int32_t transition);

  // Expects write data holding the target handle and no read buffer. A control target is refused,
  // then a transition the target does not allow, and only then does the target's Begin step run.
  // The handle is stored before these checks, so a refused call has replaced it too.
  int16_t Prepare(CCommTask* task, EXE_ERROR* record) override;
  int16_t Run(CCommTask* task, EXE_ERROR* record) override;
#if GDI_GEN43
  int16_t Poll(bool* repeat, CCommTask* task, EXE_ERROR* record) override;
  // The result argument is unused. FinishTransition looks at the task: if it already holds an
  // error, the target's Finish step runs on a copy of the record and the phase is not entered.
  // Otherwise EnterTransition comes first, and a later failure calls RestorePhase.
  int16_t Finish(int16_t result, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnKill(CCommTask*, EXE_ERROR*) override { return 0; }
#else
  // The shared body takes the flag's address, since the target's poll step expects a pointer; the
  // target decides whether to repeat.
  int16_t Poll(bool& repeat, CCommTask* task, EXE_ERROR* record) override;
  int16_t Finish(bool& finish, CCommTask* task, EXE_ERROR* record) override;
#endif
  int16_t OnCreate(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnDelete(CCommTask*, EXE_ERROR*) override { return 0; }

  uint32_t GetTargetHandle() const { return m_TargetHandle; }
  int32_t GetTransition() const { return m_Transition; }

 private:
  // The Finish phase's work on the target.
  int16_t FinishTransition(CCommTask* task, EXE_ERROR* record);

  // Written by Prepare and read by the later phases, so Prepare has to come first.
  uint32_t m_TargetHandle = 0;
  int32_t m_Transition;
};

#define GDI_TRANSITION_OPERATION(Class, Name, Id, Transition)                   \
  class Class : public CID2_OPR_TransitionOperation {                           \
   public:                                                                      \
    Class(CFuncObject* funcObject, CVD* vd)                                     \
        : CID2_OPR_TransitionOperation(Name, funcObject, vd, Id, Transition) {} \
  };
// Each id is its transition number plus 11, from 11 with 0 to 17 with 6. The lookup by id
// subtracts 11 again, so the ids must stay consecutive.
GDI_TRANSITION_OPERATION(CID2_OPR_StartDefinition, "StartDefinition", 11, 0)
GDI_TRANSITION_OPERATION(CID2_OPR_EndDefinition, "EndDefinition", 12, 1)
GDI_TRANSITION_OPERATION(CID2_OPR_AddDefinition, "AddDefinition", 13, 2)
GDI_TRANSITION_OPERATION(CID2_OPR_StartWorking, "StartWorking", 14, 3)
GDI_TRANSITION_OPERATION(CID2_OPR_EndWorking, "EndWorking", 15, 4)
GDI_TRANSITION_OPERATION(CID2_OPR_ChangeDefinition, "ChangeDefinition", 16, 5)
GDI_TRANSITION_OPERATION(CID2_OPR_ClearAllObject, "ClearAllObject", 17, 6)
#undef GDI_TRANSITION_OPERATION

// What the two function objects of the control virtual device share: they
// have no communication objects, and they go only while no application
// virtual device is left.
class CControlFuncObject : public virtual CFuncObject {
 public:
  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetInitData() override { return nullptr; }
  // No id finds a communication object, in line with the zero counts and with create, delete, read
  // and write, which answer GDIERROR_EXE_AE_NO_FUNCMEM.
  CCommObject* GetCommObject(uint32_t) override { return nullptr; }
#if GDI_GEN43
  int32_t GetOwnCommObjectCount() override { return 0; }
  int32_t GetCommObjectCount() override { return 0; }
  int16_t KillFunction(CCommTask*, EXE_ERROR*) override { return 0; }
#else
  int32_t GetFlagA() override { return 0; }
  int32_t GetFlagB() override { return 0; }
#endif
  int16_t CreateCommObject(uint32_t, uint32_t, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteCommObject(uint32_t, uint32_t*, CCommTask* task, EXE_ERROR* record) override;
  int16_t Read(uint32_t, CCommTask* task, EXE_ERROR* record) override;
  int16_t Write(uint32_t, CCommTask* task, EXE_ERROR* record) override;

 protected:
  // GDIERROR_EXE_RE_APPVD_EXIST while a virtual device besides the control
  // one exists.
  static int16_t RefuseWhileAppVDs(CCommTask* task, EXE_ERROR* record);
};

#if GDI_GEN43
// The DCD description of "fnDeviceBaseFct": an interface without members.
class CDCD_ID0_fnDeviceBaseFct {
 public:
  virtual ~CDCD_ID0_fnDeviceBaseFct() = default;
};

// The DCD description of "TransitionFct": its seven transition operations,
// ids 11 to 17, and their dispatch by id.
class CDCD_ID0_fnTransitionFct {
 public:
  CDCD_ID0_fnTransitionFct(CFuncObject* owner, CVD* vd);
  virtual ~CDCD_ID0_fnTransitionFct();

  // Id 11 gives entry 0, 14 gives entry 3 (StartWorking) and 17 gives entry 6; ids outside 11 to
  // 17 give null.
  COperation* GetDCDOperation(uint32_t operationId);
  // The CREATE, DELETE or KILL step of each operation in id order; the first
  // failure ends the create and the delete, the kill goes on (an operation
  // never created is not killed).
  int16_t CreateDCDOperations(CCommTask* task, EXE_ERROR* record);
  int16_t DeleteDCDOperations(CCommTask* task, EXE_ERROR* record);
  // Returns the first non-zero result, even though the remaining operations are still killed.
  int16_t KillDCDOperations(CCommTask* task, EXE_ERROR* record);

 protected:
  CID2_OPR_StartDefinition m_StartDefinition;
  CID2_OPR_EndDefinition m_EndDefinition;
  CID2_OPR_AddDefinition m_AddDefinition;
  CID2_OPR_StartWorking m_StartWorking;
  CID2_OPR_EndWorking m_EndWorking;
  CID2_OPR_ChangeDefinition m_ChangeDefinition;
  CID2_OPR_ClearAllObject m_ClearAllObject;
  // Points at the members above in id order; reordering it would dispatch ids to the wrong
  // operation. The pointers refer into this same object, so a memberwise copy would still point at
  // the source.
  COperation* m_Operations[7];
};
#endif

class CID0_fnDeviceBaseFct : public CControlFuncObject
#if GDI_GEN43
    ,
                             public CDCD_ID0_fnDeviceBaseFct
#endif
{
 public:
  // CFuncObject is a virtual base, so this most derived class has to initialise it itself, not
  // CControlFuncObject.
  explicit CID0_fnDeviceBaseFct(CVD* vd);
  ~CID0_fnDeviceBaseFct() override;

  bool IsFunctionClass(uint32_t classId) override { return classId == 7; }
  COperation* GetOperation(uint32_t) override { return nullptr; }
#if GDI_GEN43
  int32_t GetOwnOperationCount() override { return 0; }
  int32_t GetOperationCount() override { return 0; }
#else
  int32_t GetCountA() override { return 0; }
  int32_t GetCountB() override { return 0; }
#endif
  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override;
  // Refused while an application virtual device exists; in the 4.3 branch the code is
  // GDIERROR_CALL_NOTEXE.
  int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) override;
  int16_t Execute(uint32_t, CCommTask* task, EXE_ERROR* record) override;
};

// In the 4.3 branch the operations live in the second base. They are built after CFuncObject,
// whose function handle their constructors read.
class CID0_fnTransitionFct : public CControlFuncObject
#if GDI_GEN43
    ,
                             public CDCD_ID0_fnTransitionFct
#endif
{
 public:
  explicit CID0_fnTransitionFct(CVD* vd);
  ~CID0_fnTransitionFct() override;

  bool IsFunctionClass(uint32_t classId) override { return classId == 2; }
  COperation* GetOperation(uint32_t operationId) override;
#if GDI_GEN43
  // Has to match the size of m_Operations.
  int32_t GetOwnOperationCount() override { return 7; }
  int32_t GetOperationCount() override { return 7; }
#else
  int32_t GetCountA() override { return 7; }
  int32_t GetCountB() override { return 7; }
#endif
  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override;
  // The check for application virtual devices comes first, so a refused delete leaves all seven
  // operations in place.
  int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) override;
  // An unknown id ends with GDIERROR_EXE_AE_NO_OPID. For id 17 the task is marked as
  // ClearAllObject_Call before the operation starts, so the operation already runs under that
  // kind.
  int16_t Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) override;
#if GDI_GEN43
  // Unlike DeleteFunction, a kill does not ask whether application virtual devices remain.
  int16_t KillFunction(CCommTask* task, EXE_ERROR* record) override;
#else

 private:
  CID2_OPR_StartDefinition m_StartDefinition;
  CID2_OPR_EndDefinition m_EndDefinition;
  CID2_OPR_AddDefinition m_AddDefinition;
  CID2_OPR_StartWorking m_StartWorking;
  CID2_OPR_EndWorking m_EndWorking;
  CID2_OPR_ChangeDefinition m_ChangeDefinition;
  CID2_OPR_ClearAllObject m_ClearAllObject;
  // Indexed by operation id minus 11, so its order must follow the ids.
  COperation* m_Operations[7];
#endif
};

// Entry of module 0; the globals' translation unit refers to it so that a
// static link keeps the control module.
extern const VDModuleEntry ControlVDModule;
