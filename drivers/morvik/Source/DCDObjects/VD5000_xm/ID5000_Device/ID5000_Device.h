// The xm device function object "Device" (class 5100): the device state,
// the names of the module's sockets, the logical connectors the application
// defined with init, and the seven device operations; it inherits the
// callback control of class 9000.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "BaseExt.h"
#include "ID5000_fnCS_ControlCallBack.h"
#include "XmDeviceMembers.h"
#include "XmOperationSteps.h"
#include "XmAttributeSteps.h"
#include "XmTypes.h"

class CVD5000_xm;
class CGdiLog;
class CDCD_ID5000_Device;
class CID5000_Device;

enum : int16_t { XM_DEVICE_BASIC = 0, XM_DEVICE_READY = 1, XM_DEVICE_COMM_ERROR = 2 };

// "eBasicState", "eReadyForMeasurement", "eCommError" (for any other state).
const char* XmDeviceStateName(int32_t state);

namespace morvik {

XM_DEVICE_MEMBER_LIST;

// The device attributes' shared frame: read-only, created by the
// coordinator, accepts not supported, writes refused in the first step.
class CID5100_Attribute : public CXmAttributeSteps<CCO_BaseIr> {
 public:
  CID5100_Attribute(const char* name, uint32_t member, CID5000_Device* owner, CDCD_ID5000_Device* part);

  // An output record is required.
  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) override;
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask* task, EXE_ERROR* record) override;

  // Only eDeviceState reports.
  bool areNextDataSignaled() override { return true; }
  void* getNextDataForIr() override { return nullptr; }
  void onNextDataSignaled(void*) override {}

 protected:
  CGdiLog* Log() const;
  // The trace frame of a step: "===API===...", "-->> %s", then on exit
  // "<<-- %s (...)" and "===API-END===...".
  void Enter(const CXmLabel& label) const;
  int16_t Leave(const CXmLabel& label, int16_t code, CCommTask* task) const;

  CDCD_ID5000_Device* m_pPart;
};

class CID5100_ARO_eDeviceState final : public CID5100_Attribute {
 public:
  CID5100_ARO_eDeviceState(CID5000_Device* owner, CDCD_ID5000_Device* part);
  ~CID5100_ARO_eDeviceState() override;

  // The initialisation state while the link is up, eCommError otherwise.
  int16_t getState() const { return m_bConnectionState ? static_cast<int16_t>(m_InitState) : static_cast<int16_t>(XM_DEVICE_COMM_ERROR); }
  bool getConnectionState() const { return m_bConnectionState; }
  // 0 or 1; 2 is refused with DENIED. Without notify the change counts as
  // delivered.
  int16_t setInitState(int32_t state, bool notify, bool* changed);
  // Without notify the change waits for a read or a queued report; 0.
  int16_t setConnectionState(bool connected, bool notify, bool* changed);

  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteCommObject(CCommTask* task, EXE_ERROR* record) override;
  int16_t _KillCommObject(CCommTask* task, EXE_ERROR* record) override;
  int16_t _AllowCallbackInfoReport(int32_t on, CCommTask* task, EXE_ERROR* record) override;

  bool areNextDataSignaled() override { return getState() == m_LastSignaled; }
  void* getNextDataForIr() override;
  void onNextDataSignaled(void* data) override;

 private:
  // The effective state to the coordinator at once when a report may go.
  void reportNow(const CXmLabel& label);

  std::atomic<int32_t> m_InitState{XM_DEVICE_BASIC};
  std::atomic<bool> m_bConnectionState{true};
  std::atomic<int16_t> m_LastSignaled{XM_DEVICE_BASIC};
  int16_t m_IrRecord = 0;
};

class CID5100_ARO_seqSocketNames final : public CID5100_Attribute {
 public:
  CID5100_ARO_seqSocketNames(CID5000_Device* owner, CDCD_ID5000_Device* part);
  ~CID5100_ARO_seqSocketNames() override;

  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  const tXmSequence<tXmName33>& getValue() const { return m_Value; }

 private:
  tXmSequence<tXmName33> m_Value{};
};

class CID5100_ARO_seqLogicalConnectors final : public CID5100_Attribute {
 public:
  CID5100_ARO_seqLogicalConnectors(CID5000_Device* owner, CDCD_ID5000_Device* part);
  ~CID5100_ARO_seqLogicalConnectors() override;

  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  // The count to 0, the storage kept.
  int16_t clearLogicalConnectors();
  // LOGICAL_EXIST for a stored name, EXE_RE_MEM_UNA without memory.
  int16_t addLogicalConnector(CCommTask* task, EXE_ERROR* record, const tLogicalConnector* connector);
  // The stored connector of exactly that name, or null.
  const tLogicalConnector* findLogicalConnector(const char* name) const;
  const tXmSequence<tLogicalConnector>& getValue() const { return m_Value; }

 private:
  tXmSequence<tLogicalConnector> m_Value{};
};

// The device operations: the parameter check in every phase, the work in
// Run (_ExecuteStateRequest).
class CID5100_Operation : public CXmOperationSteps<COP_Base> {
 public:
  // needsInput, needsOutput: the call's data must be present exactly so.
  CID5100_Operation(const char* name, uint32_t operationId, CID5000_Device* owner, CDCD_ID5000_Device* part,
                    const char* className, bool needsInput, bool needsOutput);

  int16_t Run(CCommTask* task, EXE_ERROR* record) override;

 protected:
  // The work of Run after the check, in the trace frame.
  virtual int16_t _ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record) = 0;
  CVD5000_xm* VD() const;
  CGdiLog* Log() const;

  CDCD_ID5000_Device* m_pPart;

 private:
  const char* m_ClassName;
};

#define XM_DEVICE_OPERATION(NAME)                                                                      \
  class CID5100_OPR_##NAME final : public CID5100_Operation {                                         \
   public:                                                                                             \
    CID5100_OPR_##NAME(CID5000_Device* owner, CDCD_ID5000_Device* part);                               \
                                                                                                       \
   protected:                                                                                          \
    int16_t _ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record) override; \
  };
XM_DEVICE_OPERATION(init)
XM_DEVICE_OPERATION(deinit)
XM_DEVICE_OPERATION(startWatchdog)
XM_DEVICE_OPERATION(stopWatchdog)
XM_DEVICE_OPERATION(getSocketProperties)
XM_DEVICE_OPERATION(getConnectorCapability)
XM_DEVICE_OPERATION(selfTest)
#undef XM_DEVICE_OPERATION

}  // namespace morvik

class CDCD_ID5000_Device : public morvik::CXmDeviceMemberList {
 public:
  int16_t CreateDCDFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record) override;
  CVD5000_xm* getXmVD() const;
};

class CID5000_Device final : public CXmFuncObject<CDCD_ID5000_Device> {
 public:
  explicit CID5000_Device(CVD* vd);
  ~CID5000_Device() override;
};
