// The callback control of the xm function objects (DCD interface 9000,
// "fnCS_ControlCallBack"): the operations opInfReport (9001) and opAccept
// (9002) switch the information reports or accepts of one attribute of the
// owning function object, or of all of them, on or off. The interface part
// (CDCD_ID5000_fnCS_ControlCallBack) is the root of every xm function
// object's interface part; the class 9000 itself is not creatable.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "FuncObj.h"
#include "Operation.h"
#include "XmOperationSteps.h"
#include "XmTypes.h"

class CDevice;
class CVD;
class CXmDriverPort;
class CCommObject;

inline constexpr uint32_t kXmClassControlCallBack = 9000;
inline constexpr uint32_t kXmClassInspection = 9100;
inline constexpr uint32_t kXmOpInfReport = 9001;
inline constexpr uint32_t kXmOpAccept = 9002;

class CDCD_ID5000_fnCS_ControlCallBack;

// opInfReport and opAccept: the whole work in the Prepare step; Run, Poll
// and Finish only repeat the parameter check.
class CID9000_OPR_Switch : public CXmOperationSteps<COperation> {
 public:
  CID9000_OPR_Switch(const char* name, uint32_t operationId, CFuncObject* owner,
                     CDCD_ID5000_fnCS_ControlCallBack* part, bool accept);

  int16_t Prepare(CCommTask* task, EXE_ERROR* record) override;
  int16_t Run(CCommTask* task, EXE_ERROR* record) override { return CheckParameters(task, record); }

 private:
  int16_t Switch(CCommObject* attribute, int32_t on, CCommTask* task, EXE_ERROR* record);

  CDCD_ID5000_fnCS_ControlCallBack* m_pPart;
  bool m_bAccept;
};

class CID9000_OPR_opInfReport : public CID9000_OPR_Switch {
 public:
  CID9000_OPR_opInfReport(CFuncObject* owner, CDCD_ID5000_fnCS_ControlCallBack* part)
      : CID9000_OPR_Switch("opInfReport", kXmOpInfReport, owner, part, false) {}
};

class CID9000_OPR_opAccept : public CID9000_OPR_Switch {
 public:
  CID9000_OPR_opAccept(CFuncObject* owner, CDCD_ID5000_fnCS_ControlCallBack* part)
      : CID9000_OPR_Switch("opAccept", kXmOpAccept, owner, part, true) {}
};

// The interface part of every xm function object: the members by id, the
// counts, and the two callback-control operations. A derived interface
// creates its own members around those of its base (CreateDCDFuncObject).
class CDCD_ID5000_fnCS_ControlCallBack {
 public:
  CDCD_ID5000_fnCS_ControlCallBack() = default;
  virtual ~CDCD_ID5000_fnCS_ControlCallBack();
  CDCD_ID5000_fnCS_ControlCallBack(const CDCD_ID5000_fnCS_ControlCallBack&) = delete;
  CDCD_ID5000_fnCS_ControlCallBack& operator=(const CDCD_ID5000_fnCS_ControlCallBack&) = delete;

  virtual int16_t Hook() { return 0; }
  virtual CCommObject* GetCommObject(uint32_t) { return nullptr; }
  virtual COperation* GetOperation(uint32_t operationId);
  virtual int32_t GetOwnCommObjectCount() { return 0; }
  virtual int32_t GetCommObjectCount() { return 0; }
  virtual int32_t GetOwnOperationCount() { return 2; }
  virtual int32_t GetOperationCount() { return 2; }
  virtual bool IsFunctionClass(uint32_t classId) { return classId == kXmClassControlCallBack; }
  // Supplied by the function object.
  virtual CVD* GetVD() const = 0;
  virtual CDevice* GetDevice() const = 0;
  virtual CFuncObject* GetObjectRef() = 0;
  virtual int16_t SetFuncObjectError(int16_t code, CCommTask* task, EXE_ERROR* record) = 0;

  // The members made and their CREATE steps run; an allocation failure
  // gives EXE_RE_MEM_UNA, and what was made stays for the delete.
  virtual int16_t CreateDCDFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record);
  // The DELETE steps, then every member destroyed; the first failure is
  // answered at once and nothing is destroyed.
  virtual int16_t DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record);
  // The KILL steps of the enabled members, then every member destroyed.
  virtual int16_t KillDCDFuncObject(CCommTask* task, EXE_ERROR* record);

  // The driver's port, through the function object's virtual device.
  CXmDriverPort* GetPort() const;

 protected:
  // The two operations allocated (EXE_RE_MEM_UNA through the hook when one
  // cannot be).
  int16_t MakeControlOperations(CFuncObject* object, CCommTask* task, EXE_ERROR* record);
  // The CREATE, DELETE and KILL steps of the two operations, in id order;
  // the first failure is answered.
  int16_t CreateControlOperations(CCommTask* task, EXE_ERROR* record);
  int16_t DeleteControlOperations(CCommTask* task, EXE_ERROR* record);
  int16_t KillControlOperations(CCommTask* task, EXE_ERROR* record);
  void DestroyControlOperations();

  std::unique_ptr<CID9000_OPR_opInfReport> m_pOpInfReport;
  std::unique_ptr<CID9000_OPR_opAccept> m_pOpAccept;
};

// The function-object side shared by the xm function objects: the skeleton's
// entry points forwarded to the interface part, unknown members and
// operations refused.
template <class Part>
class CXmFuncObject : public CFuncObject, public Part {
 public:
  // partArgs: what the interface part is constructed with.
  template <class... PartArgs>
  CXmFuncObject(const char* name, CVD* vd, uint32_t classId, bool notCreatable, bool hasCommObjects,
                PartArgs&&... partArgs)
      : CFuncObject(name, XmVDIdentity(vd), classId, vd, notCreatable, hasCommObjects, true, false),
        Part(std::forward<PartArgs>(partArgs)...) {}

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetInitData() override { return nullptr; }
  bool IsFunctionClass(uint32_t classId) override { return Part::IsFunctionClass(classId); }
  CCommObject* GetCommObject(uint32_t member) override { return Part::GetCommObject(member); }
  COperation* GetOperation(uint32_t operationId) override { return Part::GetOperation(operationId); }
  int32_t GetOwnCommObjectCount() override { return Part::GetOwnCommObjectCount(); }
  int32_t GetCommObjectCount() override { return Part::GetCommObjectCount(); }
  int32_t GetOwnOperationCount() override { return Part::GetOwnOperationCount(); }
  int32_t GetOperationCount() override { return Part::GetOperationCount(); }
  CVD* GetVD() const override { return CFuncObject::GetVD(); }
  CDevice* GetDevice() const override { return CFuncObject::GetDevice(); }
  CFuncObject* GetObjectRef() override { return this; }
  int16_t SetFuncObjectError(int16_t code, CCommTask* task, EXE_ERROR* record) override {
    return SetError(code, task, record);
  }

  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override {
    if (createParam != nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
    return Part::CreateDCDFuncObject(this, task, record);
  }
  int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) override {
    return Part::DeleteDCDFuncObject(task, record);
  }
  int16_t KillFunction(CCommTask* task, EXE_ERROR* record) override { return Part::KillDCDFuncObject(task, record); }
  int16_t CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task, EXE_ERROR* record) override {
    CCommObject* object = Part::GetCommObject(member);
    if (object == nullptr) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
    return object->Create(globObjId, task, record);
  }
  int16_t DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task, EXE_ERROR* record) override {
    CCommObject* object = Part::GetCommObject(member);
    if (object == nullptr) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
    return object->Delete(globObjId, task, record);
  }
  int16_t Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) override {
    COperation* operation = Part::GetOperation(operationId);
    if (operation == nullptr) return SetError(GDIERROR_EXE_AE_NO_OPID, task, record);
    return operation->Execute(task, record);
  }
  int16_t Read(uint32_t member, CCommTask* task, EXE_ERROR* record) override {
    CCommObject* object = Part::GetCommObject(member);
    if (object == nullptr) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
    return object->Read(task, record);
  }
  int16_t Write(uint32_t member, CCommTask* task, EXE_ERROR* record) override {
    CCommObject* object = Part::GetCommObject(member);
    if (object == nullptr) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
    return object->Write(task, record);
  }

 protected:
  ~CXmFuncObject() override = default;

 private:
  static uint32_t XmVDIdentity(CVD* vd);
};

uint32_t XmVDHandleOf(CVD* vd);

template <class Part>
uint32_t CXmFuncObject<Part>::XmVDIdentity(CVD* vd) {
  return XmVDHandleOf(vd);
}

// Class 9000: not creatable, no attributes.
class CID5000_fnCS_ControlCallBack final : public CXmFuncObject<CDCD_ID5000_fnCS_ControlCallBack> {
 public:
  explicit CID5000_fnCS_ControlCallBack(CVD* vd);
  ~CID5000_fnCS_ControlCallBack() override;
};
