// The HVMT device function object (class 2100, "Device"): the read-only
// attribute tDeviceState (member 1) and the operations, one per device
// step, each of which checks the buffers of its call, calls one method of
// the TessinA device and logs its input and output records.
#pragma once

#include <cstdint>

#include "CommObj.h"
#include "FuncObj.h"
#include "HvmtRecords.h"
#include "Operation.h"
#include "TessinA_Device.h"

class CVD2000_HVMT;

class CID2100_ARO_tDeviceState : public CCommObject {
 public:
  static constexpr uint32_t kMember = 1;

  CID2100_ARO_tDeviceState(CVD2000_HVMT* vd, CFuncObject* owner, bool permission);

  int16_t ReadPrepare(CCommTask* task, EXE_ERROR* record) override;
  int16_t ReadRun(CCommTask* task, EXE_ERROR* record) override;
  int16_t ReadPoll(bool& repeat, bool& report, CCommTask* task, EXE_ERROR* record) override;
  int16_t ReadFinish(bool& finish, CCommTask* task, EXE_ERROR* record) override;
  int16_t WritePrepare(CCommTask* task, EXE_ERROR* record) override { return ReadOnly(task, record); }
  int16_t WriteRun(CCommTask* task, EXE_ERROR* record) override { return ReadOnly(task, record); }
  int16_t WritePoll(bool&, bool&, CCommTask* task, EXE_ERROR* record) override { return ReadOnly(task, record); }
  int16_t WriteFinish(bool&, CCommTask* task, EXE_ERROR* record) override { return ReadOnly(task, record); }
  int16_t OnDelete(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnCreate(CCommTask*, EXE_ERROR*) override { return 0; }
  // Accept and information report are not offered.
  int16_t OnAcceptSwitch(int32_t, CCommTask* task, EXE_ERROR* record) override { return NotOffered(task, record); }
  int16_t OnInfoReportSwitch(int32_t, CCommTask* task, EXE_ERROR* record) override {
    return NotOffered(task, record);
  }
  int16_t OnAcceptStart(void*, uint32_t, uint32_t, uint32_t, CCommTask* task, EXE_ERROR* record) override {
    return ReadOnly(task, record);
  }
  int16_t OnAcceptStop(uint32_t, CCommTask* task, EXE_ERROR* record) override { return ReadOnly(task, record); }
  int16_t OnInfoReportStart(void*, uint32_t, uint32_t, uint32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnInfoReportStop(uint32_t, CCommTask*, EXE_ERROR*) override { return 0; }

 private:
  static int16_t ReadOnly(CCommTask* task, EXE_ERROR* record) {
    return task->SetError(GDIERROR_EXE_AE_RO_OBJ, record);
  }
  static int16_t NotOffered(CCommTask* task, EXE_ERROR* record) {
    return task->SetError(GDIERROR_CALL_NOTAVA, record);
  }
  // The output buffer, or the recorded GDIERROR_EXE_DE_DAT_ERR.
  int16_t CheckOutput(CCommTask* task, EXE_ERROR* record);
  CTessinA_Device& Device();
};

// What every HVMT operation shares: the buffer check of each phase, the
// input logged in Prepare, the device call in Run and the output record
// logged in Finish. A subclass names its input and output kinds and makes
// the device call.
class CID2100_Operation : public COperation {
 public:
  CID2100_Operation(const char* name, uint32_t id, CVD2000_HVMT* vd, CFuncObject* owner, THvmtInput input,
                    THvmtRecord output);

  int16_t Prepare(CCommTask* task, EXE_ERROR* record) override;
  int16_t Run(CCommTask* task, EXE_ERROR* record) override;
  int16_t Poll(bool& repeat, CCommTask* task, EXE_ERROR* record) override;
  int16_t Finish(bool& finish, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnCreate(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnDelete(CCommTask*, EXE_ERROR*) override { return 0; }

  THvmtInput GetInputKind() const { return m_Input; }
  THvmtRecord GetOutputKind() const { return m_Output; }

 protected:
  // The device method of the operation; `output` is the whole output
  // record, `input` the input value (null without one).
  virtual int16_t CallDevice(CTessinA_Device& device, const void* input, void* output, CCommTask* task,
                             EXE_ERROR* record) = 0;

 private:
  int16_t CheckBuffers(CCommTask* task, EXE_ERROR* record);
  CVD2000_HVMT* m_pHvmt;
  THvmtInput m_Input;
  THvmtRecord m_Output;
};

#define HVMT_OPERATION(NAME, ID, INPUT, OUTPUT)                                                          \
  class CID2100_OPR_##NAME final : public CID2100_Operation {                                            \
   public:                                                                                               \
    static constexpr uint32_t kId = ID;                                                                  \
    CID2100_OPR_##NAME(CVD2000_HVMT* vd, CFuncObject* owner)                                            \
        : CID2100_Operation(#NAME, ID, vd, owner, THvmtInput::INPUT, THvmtRecord::OUTPUT) {}             \
                                                                                                         \
   protected:                                                                                            \
    int16_t CallDevice(CTessinA_Device& device, const void* input, void* output, CCommTask* task,       \
                       EXE_ERROR* record) override;                                                      \
  };
#include "ID2100_Operations.def"
#undef HVMT_OPERATION

class CID2000_Device : public virtual CFuncObject {
 public:
  static constexpr uint32_t kClassId = 2100;

  CID2000_Device(CVD2000_HVMT* vd, uint32_t classId, bool permission);
  ~CID2000_Device() override;

  // A reference to this function object.
  virtual CFuncObjectRef GetFuncObjectRef();

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetInitData() override { return nullptr; }
  bool IsFunctionClass(uint32_t classId) override { return classId == kClassId; }
  CCommObject* GetCommObject(uint32_t member) override;
  COperation* GetOperation(uint32_t operationId) override;
  int32_t GetFlagA() override { return 1; }
  int32_t GetFlagB() override { return 1; }
  int32_t GetCountA() override { return kOperationCount; }
  int32_t GetCountB() override { return kOperationCount; }
  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) override;
  int16_t CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task, EXE_ERROR* record) override;
  int16_t Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) override;
  int16_t Read(uint32_t member, CCommTask* task, EXE_ERROR* record) override;
  int16_t Write(uint32_t member, CCommTask* task, EXE_ERROR* record) override;

  // The operations in ascending id order.
  static constexpr int32_t kOperationCount = 0
#define HVMT_OPERATION(NAME, ID, INPUT, OUTPUT) +1
#include "ID2100_Operations.def"
#undef HVMT_OPERATION
      ;
  CID2100_Operation* GetOperationAt(int32_t index) { return m_Operations[index]; }

 private:
  CID2100_ARO_tDeviceState m_tDeviceState;
#define HVMT_OPERATION(NAME, ID, INPUT, OUTPUT) CID2100_OPR_##NAME m_##NAME;
#include "ID2100_Operations.def"
#undef HVMT_OPERATION
  CID2100_Operation* m_Operations[kOperationCount];
};
