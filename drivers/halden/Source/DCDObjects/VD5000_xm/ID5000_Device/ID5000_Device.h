// The Halden device object "Device" (class 5100) of the xm virtual device:
// the device state, the instrument's sockets, the logical connectors the
// application defines over them with init, the seven device operations,
// and the cyclic scope read that hands scope blocks to the channels while
// a data stream runs. It inherits the callback control of class 9000.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "CommObj.h"
#include "GDIMutex.h"
#include "ID5000_fnCS_ControlCallBack.h"
#include "XmDeviceMembers.h"
#include "XmOperationSteps.h"
#include "Operation.h"
#include "XmAttributeSteps.h"
#include "XmChannelLink.h"
#include "XmTypes.h"

class CVD5000_xm;
class CZelib;
class CDCD_ID5000_Device;
class CID5000_Device;

enum : int32_t { eBasicState = 0, eReadyForMeasurement = 1, eCommError = 2 };

// "eBasicState", "eReadyForMeasurement", "eCommError", "Unknown".
const char* deviceStateName(int32_t state);

namespace halden {

XM_DEVICE_MEMBER_LIST;

// The attributes' frame: read-only, an output required, accepts and
// writes refused.
class CID5100_Attribute : public CXmAttributeSteps<CCommObject> {
 public:
  CID5100_Attribute(const char* name, uint32_t member, CID5000_Device* owner);

  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) override;
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }

 protected:
  CID5000_Device* m_pOwner;
};

class CID5100_ARO_eDeviceState final : public CID5100_Attribute {
 public:
  explicit CID5100_ARO_eDeviceState(CID5000_Device* owner);

  // 0 or 1 (2 is refused with STATE and changes nothing).
  int16_t setDeviceInitState(int32_t state);
  int16_t setDeviceConnectionState(bool connected);
  // The state the application sees: the current state while the watchdog
  // runs, else the init state.
  int32_t getVisibleState() const;
  int32_t getCurrentState() const { return m_CurrentState; }
  int32_t getInitState() const { return m_InitState; }
  bool isReportPending() const { return getVisibleState() != m_LastReported; }
  // A single report of the visible state when it changed and reports may
  // go (from the report-start hook, or after a change).
  void startReportIfChanged(bool onStartHook);

  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;
  int16_t _StartInfoReport(CCommTask* task, EXE_ERROR* record) override;

 private:
  std::atomic<int32_t> m_LastReported{eBasicState};
  std::atomic<int32_t> m_InitState{eBasicState};
  std::atomic<int32_t> m_CurrentState{eBasicState};
  // The buffer of the single reports.
  int16_t m_ReportValue = 0;
};

class CID5100_ARO_seqSocketNames final : public CID5100_Attribute {
 public:
  explicit CID5100_ARO_seqSocketNames(CID5000_Device* owner);
  ~CID5100_ARO_seqSocketNames() override;

  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  bool hasSocket(const char* name) const;

 private:
  tXmSequence<tXmName33> m_Value{};
};

class CID5100_ARO_seqLogicalConnectors final : public CID5100_Attribute {
 public:
  explicit CID5100_ARO_seqLogicalConnectors(CID5000_Device* owner);
  ~CID5100_ARO_seqLogicalConnectors() override;

  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int16_t addLogicalConnector(const tLogicalConnector& element, CCommTask* task, EXE_ERROR* record);
  int16_t clearLogicalConnectors();
  // The connector of that name, or null.
  const tLogicalConnector* findLogicalConnector(const char* name) const;

 private:
  tXmSequence<tLogicalConnector> m_Value{};
};

// The device operations: the presence of input and output checked in every
// phase, the work in Run.
class CID5100_Operation : public CXmOperationSteps<COperation> {
 public:
  CID5100_Operation(const char* name, uint32_t operationId, CID5000_Device* owner, const char* label, bool input,
                    bool output);

  int16_t Run(CCommTask* task, EXE_ERROR* record) override;

 protected:
  virtual int16_t _ExecuteStateRequest(CCommTask* task, EXE_ERROR* record) = 0;
  // Whether the operation logs its entry and exit lines.
  virtual bool traced() const { return true; }

  CID5000_Device* m_pOwner;
  const char* m_Label;
};

#define HALDEN_DEVICE_OPERATION(NAME, EXTRA)                                          \
  class CID5100_OPR_##NAME final : public CID5100_Operation {                         \
   public:                                                                            \
    explicit CID5100_OPR_##NAME(CID5000_Device* owner);                               \
                                                                                      \
   protected:                                                                         \
    int16_t _ExecuteStateRequest(CCommTask* task, EXE_ERROR* record) override;        \
    EXTRA                                                                             \
  };
HALDEN_DEVICE_OPERATION(init, )
HALDEN_DEVICE_OPERATION(deinit, )
HALDEN_DEVICE_OPERATION(startWatchdog, )
HALDEN_DEVICE_OPERATION(stopWatchdog, )
HALDEN_DEVICE_OPERATION(getSocketProperties, )
HALDEN_DEVICE_OPERATION(getConnectorCapability, bool traced() const override { return false; })
HALDEN_DEVICE_OPERATION(selfTest, bool traced() const override { return false; })
#undef HALDEN_DEVICE_OPERATION

}  // namespace halden

class CDCD_ID5000_Device : public halden::CXmDeviceMemberList {
 public:
  int16_t CreateDCDFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record) override;
};

class CID5000_Device final : public CXmFuncObject<CDCD_ID5000_Device>, public IXmDeviceObject {
 public:
  explicit CID5000_Device(CVD5000_xm* vd);
  ~CID5000_Device() override;

  CVD5000_xm* getXmVD() const { return m_pXmVD; }
  uint32_t getServiceHandle() const { return m_ServiceHandle; }
  bool isWatchdogOn() const { return m_bWatchdog; }
  void setWatchdog(bool on) { m_bWatchdog = on; }
  // The current state of eDeviceState (eBasicState without the attribute).
  int32_t getCurrentDeviceState();
  // The visible state.
  int32_t getVisibleDeviceState();
  const tLogicalConnector* findLogicalConnector(const char* name);
  // 0 when the logical connector can measure the quantity; PHYS_UNIT,
  // NOCABLE or LOGICAL_NAME otherwise.
  int16_t zebCheckConnector(const char* name, int32_t quantity);

  // ---- the cyclic scope read ----
  int16_t _PA_startCyclicScopeRead(uint32_t periodMs);
  // Stops the timer and the data spread; unless called from the pass, waits
  // until a running pass has left.
  int16_t _PA_stopCyclicScopeRead();
  // The same, waiting for the pass only when asked (a caller that holds
  // what the pass may need, or that ends the pass's read itself, does not).
  int16_t stopCyclicScopeRead(bool waitForPass) override;
  static int32_t _PACB_Timer(uint32_t serviceHandle, uint32_t* argument);
  // One pass: scope blocks read and handed to the channels until the
  // measurement stops, a block without trigger or data arrives, or a read
  // fails.
  int16_t _PACB_CyclicScopeRead();
  uint32_t getTimer() const { return m_Timer; }

  // ---- IXmDeviceObject ----
  int16_t setDeviceConnectionState(bool connected) override;
  CCommObject* getDeviceStateAttribute() override { return m_pDeviceState.get(); }
  bool isDeviceStateReportPending() override;

 private:
  // The trigger value of the block (step g of a pass); 0 or a failure.
  int16_t computeTriggerValue(const char* label);
  bool onPassThread() const;

  CVD5000_xm* m_pXmVD;
  CZelib* m_pZelib;
  std::atomic<uint32_t> m_Timer{0};
  // Read by the timer ticks; a failed timer start moves it on.
  std::atomic<uint32_t> m_ServiceHandle;
  CGDIMutex m_DestroyMutex;
  std::atomic<bool> m_bWatchdog{false};
  // The thread of the running pass (default id when none runs).
  std::atomic<std::thread::id> m_PassThread{};
};
