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
  int16_t DoCreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task, EXE_ERROR* record);
  int16_t DoDeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task, EXE_ERROR* record);
  int16_t DoExecute(uint32_t operationId, CCommTask* task, EXE_ERROR* record);
  int16_t DoRead(uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t DoWrite(uint32_t member, CCommTask* task, EXE_ERROR* record);
  int16_t CheckCreate(CCommTask* task, EXE_ERROR* record);
  void GetObjectRef(CFuncObjectRef& ref);

  bool IsDynamic() const { return m_bDynamic; }
  bool IsNotCreatable() const { return m_bNotCreatable; }
  CVD* GetVD() const { return m_pVD; }
  CCommControl& GetCommControl() { return m_CommControl; }
  COperationControl& GetOperationControl() { return m_OperationControl; }
  void SetFuncHandle(uint32_t handle) { m_FuncHandle = handle; }

 private:
  bool m_bDynamic;
  bool m_bNotCreatable;
  void* m_pSpareOwner;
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
  uint32_t GetHandleCounter() const { return m_Counter; }

 private:
  uint32_t NextHandle();

  bool m_bOwns;
  std::map<uint32_t, CFuncObject*> m_Objects;
  std::map<uint32_t, uint32_t> m_Allowances;
  std::map<uint32_t, uint32_t> m_Instances;
  CGDIMutex m_Mutex;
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
