// The inspection interface of the xm function objects (DCD interface 9100,
// "fnCS_Inspection", on 9000): the attribute InspStatus (member 1), through
// which the driver reports asynchronous error and status events of a
// channel. The class 9100 itself is not creatable.
#pragma once

#include <cstdint>
#include <memory>

#include "CommObj.h"
#include "GDIMutex.h"
#include "ID5000_fnCS_ControlCallBack.h"
#include "XmAttributeSteps.h"
#include "XmDriverPort.h"

#pragma pack(push, 1)
struct tInspectionStatus {
  int16_t kind;  // 0: one attribute (memberId valid), 1: general
  int16_t reserved;
  int16_t notConnected;
  int16_t phase;  // INITIALIZED 1 ... EVALUATION 5, REVISE 6, else 0
  int16_t qualifier;
  int16_t grade;
  int16_t code;
  char texts[128];  // NUL-separated, ended by an empty text, cut at 128
  uint32_t memberId;
};
#pragma pack(pop)
static_assert(sizeof(tInspectionStatus) == 146);

inline constexpr uint32_t kXmMemberInspStatus = 1;

class CDCD_ID5000_fnCS_Inspection;

// Reaches its virtual device through its own CCommObject side, so that it
// may go after the owner's interface part has begun to go.
class CID9100_ARO_InspStatus : public CXmAttributeSteps<CCommObject>, public CXmReportHooks {
 public:
  // Statuses queued and not yet reported; a further one drops the oldest.
  static constexpr size_t kQueueCapacity = 16;

  CID9100_ARO_InspStatus(CFuncObject* owner, CDCD_ID5000_fnCS_Inspection* part);
  ~CID9100_ARO_InspStatus() override;

  // Builds the status from the record and reports it at once (only while
  // the information report is on and the phase allows one); the code of
  // the refused report, 0 without a record.
  int16_t signalize(CCommTask* task, EXE_ERROR* record, CCommObject* related);
  // Builds the status from the code (its qualifier, grade and code from the
  // driver's table) and queues its report; 0.
  int16_t signalizeCode(int16_t code, CCommObject* related);

  // For inspection: the last status built, and the statuses queued.
  tInspectionStatus getValue();
  size_t getQueuedCount();

  // ---- report hooks ----
  bool areNextDataSignaled() override { return false; }
  // The oldest queued status (null when none is queued).
  void* getNextDataForIr() override;
  // Drops the oldest queued status.
  void onNextDataSignaled(void* data) override;
  int16_t sendNextInfReport(CCommTask* task, EXE_ERROR* record) override;
  CCommObject& reportObject() override { return *this; }

  // ---- steps ----
  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteCommObject(CCommTask*, EXE_ERROR*) override;
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override;
  int16_t _AllowCallbackAccept(int32_t on, CCommTask* task, EXE_ERROR* record) override;
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }

 private:
  // The status of the record and related attribute into the value buffer
  // (under the completion mutex).
  void build(const EXE_ERROR* record, CCommObject* related, tInspectionStatus& out);
  void withdraw();

  CDCD_ID5000_fnCS_Inspection* m_pPart;
  CGDIMutex m_CompletionMutex;
  tInspectionStatus m_Value{};
  tInspectionStatus m_Queue[kQueueCapacity] = {};
  size_t m_QueueFirst = 0;
  size_t m_QueueCount = 0;
};

class CDCD_ID5000_fnCS_Inspection : public CDCD_ID5000_fnCS_ControlCallBack {
 public:
  ~CDCD_ID5000_fnCS_Inspection() override;

  CCommObject* GetCommObject(uint32_t member) override;
  int32_t GetOwnCommObjectCount() override { return 1; }
  int32_t GetCommObjectCount() override { return 1; }
  int32_t GetOwnOperationCount() override { return 0; }
  int32_t GetOperationCount() override { return 2; }
  bool IsFunctionClass(uint32_t classId) override {
    return classId == kXmClassInspection || CDCD_ID5000_fnCS_ControlCallBack::IsFunctionClass(classId);
  }

  int16_t CreateDCDFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record) override;
  int16_t KillDCDFuncObject(CCommTask* task, EXE_ERROR* record) override;

  CID9100_ARO_InspStatus* getInspStatus() { return m_pInspStatus.get(); }

 protected:
  // InspStatus made (before the operations of 9000).
  int16_t MakeInspectionMembers(CFuncObject* object, CCommTask* task, EXE_ERROR* record);
  // InspStatus killed when it is created.
  int16_t KillInspectionMembers(CCommTask* task, EXE_ERROR* record);
  void DestroyInspectionMembers();

  std::unique_ptr<CID9100_ARO_InspStatus> m_pInspStatus;
};

// Class 9100: not creatable, with InspStatus.
class CID5000_fnCS_Inspection final : public CXmFuncObject<CDCD_ID5000_fnCS_Inspection> {
 public:
  explicit CID5000_fnCS_Inspection(CVD* vd);
  ~CID5000_fnCS_Inspection() override;
};
