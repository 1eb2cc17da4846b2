// Function objects (instances of a DCD interface inside a virtual device)
// and their registry.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "CommObj.h"
#include "DCDObject.h"
#include "GDIMutex.h"

class CVD;
class COperation;
class CFuncObjectRef;

class CFuncObject : public CDCDObject {
 public:
#if GDI_GEN43
  // vdIdentity: the owning virtual device's handle. A not-creatable object
  // is refused by its CREATE step; log switches its step lines on; with
  // synchronised, the reads and writes of its synchronised members take the
  // object's semaphore. The skeleton enters the object in the registries
  // once _CreateFuncObject has made it.
  CFuncObject(const char* name, uint32_t vdIdentity, uint32_t classId, CVD* vd, bool notCreatable,
              bool hasCommObjects, bool log, bool synchronised);
  ~CFuncObject() override;

  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override = 0;
  // The create parameters the object was made with.
  virtual void* GetInitData() = 0;
  virtual bool IsFunctionClass(uint32_t classId) = 0;
  virtual CCommObject* GetCommObject(uint32_t member) = 0;
  // The member registered under that name, or none.
  virtual CCommObject* FindCommObject(const char* name);
  virtual COperation* GetOperation(uint32_t operationId) = 0;
  virtual int32_t GetOwnCommObjectCount() = 0;
  virtual int32_t GetCommObjectCount() = 0;
  virtual int32_t GetOwnOperationCount() = 0;
  virtual int32_t GetOperationCount() = 0;
  virtual int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t KillFunction(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task,
                                   EXE_ERROR* record) = 0;
  virtual int16_t DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task,
                                   EXE_ERROR* record) = 0;
  virtual int16_t Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Read(uint32_t member, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Write(uint32_t member, CCommTask* task, EXE_ERROR* record) = 0;

  // CREATE: a not-creatable object is refused before CreateFunction runs;
  // otherwise the object takes over its virtual device's identity, error
  // object and device, and is enabled once CreateFunction answers 0.
  int16_t Create(void* createParam, CCommTask* task, EXE_ERROR* record);
  // DELETE: DeleteFunction; the object is disabled once it answers 0.
  int16_t Delete(CCommTask* task, EXE_ERROR* record);
  // KILL: KillFunction (the driver kills its members); the object is
  // disabled whatever it answers.
  int16_t Kill(CCommTask* task, EXE_ERROR* record);
  bool HasCommObjects() const { return m_bHasCommObjects; }
  bool IsSynchronised() const { return m_bSynchronised; }
  CGDISemaphore& GetSemaphore() { return m_Semaphore; }
#else
  CFuncObject(const char* name, uint32_t moduleId, uint32_t classId, CVD* vd, bool notCreatable, bool dynamic,
              void* spareOwner, bool transaction, bool log);
  ~CFuncObject() override;

  int16_t Enable() override;
  int16_t Disable() override;
  int16_t RunStep(CCommTask* task, EXE_ERROR* record) override = 0;
  virtual void* GetInitData() = 0;
  virtual bool IsFunctionClass(uint32_t classId) = 0;
  virtual CCommObject* GetCommObject(uint32_t member) = 0;
  virtual COperation* GetOperation(uint32_t operationId) = 0;
  virtual int32_t GetFlagA() = 0;
  virtual int32_t GetFlagB() = 0;
  virtual int32_t GetCountA() = 0;
  virtual int32_t GetCountB() = 0;
  virtual int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task,
                                   EXE_ERROR* record) = 0;
  virtual int16_t DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task,
                                   EXE_ERROR* record) = 0;
  virtual int16_t Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Read(uint32_t member, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t Write(uint32_t member, CCommTask* task, EXE_ERROR* record) = 0;

  int16_t Create(void* createParam, CCommTask* task, EXE_ERROR* record);
  int16_t Delete(CCommTask* task, EXE_ERROR* record);
  int16_t CheckCreate(CCommTask* task, EXE_ERROR* record);
  void GetObjectRef(CFuncObjectRef& ref);
#endif

  int16_t DoCreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task, EXE_ERROR* record);
  int16_t DoDeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task, EXE_ERROR* record);
  int16_t DoExecute(uint32_t operationId, CCommTask* task, EXE_ERROR* record);
  int16_t DoRead(uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t DoWrite(uint32_t member, CCommTask* task, EXE_ERROR* record);

  bool IsDynamic() const { return m_bDynamic; }
  bool IsNotCreatable() const { return m_bNotCreatable; }
  CVD* GetVD() const { return m_pVD; }
  CCommControl& GetCommControl() { return m_CommControl; }
  COperationControl& GetOperationControl() { return m_OperationControl; }
  void SetFuncHandle(uint32_t handle) { m_FuncHandle = handle; }

 private:
  bool m_bDynamic;
  bool m_bNotCreatable;
#if GDI_GEN43
  bool m_bHasCommObjects;
  bool m_bSynchronised;
  CGDISemaphore m_Semaphore;
#else
  void* m_pSpareOwner;
#endif
  CVD* m_pVD;
  CCommControl m_CommControl;
  COperationControl m_OperationControl;
};

class CFuncControl {
 public:
  explicit CFuncControl(bool ownsObjects);
  virtual ~CFuncControl();

  int16_t Add(uint32_t& handle, CFuncObject* object, bool newHandle);
  int16_t Remove(uint32_t handle);
  int16_t Find(uint32_t handle, CFuncObject*& object);
  int16_t AddAllowance(uint32_t classId, uint32_t n);
  int16_t RemoveAllowance(uint32_t classId, uint32_t n);
  int16_t CanCreate(uint32_t classId);
  int16_t GetCount(uint32_t& count);
  int16_t DisableAll();
  int16_t ListAll(std::vector<CFuncObject*>& list);
  // Appends the objects of the class in the order they were entered.
  int16_t AppendOfClass(uint32_t classId, std::vector<CFuncObject*>& list);
  // The first object of the class entered (null when there is none), without
  // a list: for the lookups that a stream makes for each packet.
  int16_t FirstOfClass(uint32_t classId, CFuncObject*& object);
  uint32_t GetHandleCounter() const { return m_Counter; }

 private:
  uint32_t NextHandle();

  bool m_bOwns;
  std::map<uint32_t, CFuncObject*> m_Objects;
  std::map<uint32_t, uint32_t> m_Allowances;
  std::map<uint32_t, uint32_t> m_Instances;
  // Taken by every call and only by the driver's own threads: in-process.
  CGDILocalMutex m_Mutex;
  uint32_t m_Counter;
};

CFuncControl& GetFuncControl();

// A held reference to a function object: class identifier and handle, tested
// against the global function-object registry whenever it is set.
class CFuncObjectRef {
 public:
  CFuncObjectRef() = default;
  ~CFuncObjectRef() { Reset(); }
  void Reset() {
    m_ClassId = 0;
    m_Handle = 0;
  }
  CFuncObject* Set(uint32_t classId, uint32_t handle);
  uint32_t GetClassId() const { return m_ClassId; }
  uint32_t GetHandle() const { return m_Handle; }

 private:
  uint32_t m_ClassId = 0;
  uint32_t m_Handle = 0;
};
