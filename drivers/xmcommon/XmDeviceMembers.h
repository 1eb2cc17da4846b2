// The member list of the xm device object's interface part (class 5100),
// which both xm drivers declare alike: the attributes eDeviceState (1),
// seqSocketNames (2) and seqLogicalConnectors (3), the seven device
// operations 5101 to 5107, and the callback control of class 9000 it
// inherits. What each member does is the driver's; its CDCD_ID5000_Device
// derives from this list with its own classes.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "CommObj.h"
#include "ID5000_fnCS_ControlCallBack.h"
#include "Operation.h"

inline constexpr uint32_t kXmClassDevice = 5100;
inline constexpr uint32_t kXmFirstDeviceOperation = 5101;

template <class DeviceState, class SocketNames, class LogicalConnectors, class OperationBase,
          class... Operations>
class CXmDeviceMembers : public CDCD_ID5000_fnCS_ControlCallBack {
  static_assert(sizeof...(Operations) == 7, "the device operations 5101 to 5107");

 public:
  CCommObject* GetCommObject(uint32_t member) override {
    switch (member) {
      case 1:
        return m_pDeviceState.get();
      case 2:
        return m_pSocketNames.get();
      case 3:
        return m_pLogicalConnectors.get();
      default:
        return nullptr;
    }
  }
  COperation* GetOperation(uint32_t operationId) override {
    if (operationId >= kXmFirstDeviceOperation && operationId < kXmFirstDeviceOperation + 7)
      return m_pOperations[operationId - kXmFirstDeviceOperation].get();
    return CDCD_ID5000_fnCS_ControlCallBack::GetOperation(operationId);
  }
  int32_t GetOwnCommObjectCount() override { return 3; }
  int32_t GetCommObjectCount() override { return 3; }
  int32_t GetOwnOperationCount() override { return 7; }
  int32_t GetOperationCount() override { return 9; }
  bool IsFunctionClass(uint32_t classId) override {
    return classId == kXmClassDevice || CDCD_ID5000_fnCS_ControlCallBack::IsFunctionClass(classId);
  }

  // The DELETE steps of the enabled operations (5101 to 5107, 9001, 9002);
  // the first failure is answered at once. The members stay until the
  // object goes: a listener or timer of the driver that found the object
  // before its deletion may still use them, and the driver's device object
  // waits for those before its members go.
  int16_t DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record) override {
    for (auto& operation : m_pOperations) {
      if (!operation || !operation->IsEnabled()) continue;
      if (const int16_t r = operation->Delete(task, record); r != 0) return r;
    }
    return DeleteControlOperations(task, record);
  }
  // The KILL steps of the created attributes, then of the enabled
  // operations; the members stay until the object goes, as after DELETE.
  int16_t KillDCDFuncObject(CCommTask* task, EXE_ERROR* record) override {
    for (CCommObject* attribute :
         {static_cast<CCommObject*>(m_pDeviceState.get()), static_cast<CCommObject*>(m_pSocketNames.get()),
          static_cast<CCommObject*>(m_pLogicalConnectors.get())}) {
      if (attribute == nullptr || !attribute->IsCreated()) continue;
      if (const int16_t r = attribute->Kill(task, record); r != 0) return r;
    }
    for (auto& operation : m_pOperations) {
      if (!operation || !operation->IsEnabled()) continue;
      if (const int16_t r = operation->Kill(task, record); r != 0) return r;
    }
    return KillControlOperations(task, record);
  }

  DeviceState* getDeviceState() { return m_pDeviceState.get(); }
  SocketNames* getSocketNames() { return m_pSocketNames.get(); }
  LogicalConnectors* getLogicalConnectors() { return m_pLogicalConnectors.get(); }

 protected:
  // Every member made with args (in the order 1, 2, 3, 5101 to 5107, 9001,
  // 9002), then the operations' CREATE steps in id order. An allocation
  // failure stops with EXE_RE_MEM_UNA through the hook; what was made
  // stays for the delete. The first failing CREATE step is answered.
  template <class... Args>
  int16_t CreateMembers(CFuncObject* object, CCommTask* task, EXE_ERROR* record, Args... args) {
    const auto noMemory = [&] { return SetFuncObjectError(GDIERROR_EXE_RE_MEM_UNA, task, record); };
    m_pDeviceState.reset(new (std::nothrow) DeviceState(args...));
    if (!m_pDeviceState) return noMemory();
    m_pSocketNames.reset(new (std::nothrow) SocketNames(args...));
    if (!m_pSocketNames) return noMemory();
    m_pLogicalConnectors.reset(new (std::nothrow) LogicalConnectors(args...));
    if (!m_pLogicalConnectors) return noMemory();
    size_t index = 0;
    const bool made = ((m_pOperations[index++].reset(new (std::nothrow) Operations(args...)),
                        m_pOperations[index - 1] != nullptr) &&
                       ...);
    if (!made) return noMemory();
    if (const int16_t r = MakeControlOperations(object, task, record); r != 0) return r;
    for (auto& operation : m_pOperations) {
      if (const int16_t r = operation->Create(task, record); r != 0) return r;
    }
    return CreateControlOperations(task, record);
  }
  void DestroyMembers() {
    m_pDeviceState.reset();
    m_pSocketNames.reset();
    m_pLogicalConnectors.reset();
    for (auto& operation : m_pOperations) operation.reset();
    DestroyControlOperations();
  }

  std::unique_ptr<DeviceState> m_pDeviceState;
  std::unique_ptr<SocketNames> m_pSocketNames;
  std::unique_ptr<LogicalConnectors> m_pLogicalConnectors;
  std::unique_ptr<OperationBase> m_pOperations[7];
};

// Both drivers give the device object's members the same class names, each
// in a namespace of its own (so that one name never stands for two
// classes). Written inside that namespace, this declares them and
// CXmDeviceMemberList, the list over them that the driver's
// CDCD_ID5000_Device derives from; the driver defines the classes there
// too.
#define XM_DEVICE_MEMBER_LIST                                                                     \
  class CID5100_ARO_eDeviceState;                                                                 \
  class CID5100_ARO_seqSocketNames;                                                               \
  class CID5100_ARO_seqLogicalConnectors;                                                         \
  class CID5100_Operation;                                                                        \
  class CID5100_OPR_init;                                                                         \
  class CID5100_OPR_deinit;                                                                       \
  class CID5100_OPR_startWatchdog;                                                                \
  class CID5100_OPR_stopWatchdog;                                                                 \
  class CID5100_OPR_getSocketProperties;                                                          \
  class CID5100_OPR_getConnectorCapability;                                                       \
  class CID5100_OPR_selfTest;                                                                     \
  using CXmDeviceMemberList =                                                                     \
      ::CXmDeviceMembers<CID5100_ARO_eDeviceState, CID5100_ARO_seqSocketNames,                    \
                         CID5100_ARO_seqLogicalConnectors, CID5100_Operation, CID5100_OPR_init,   \
                         CID5100_OPR_deinit, CID5100_OPR_startWatchdog, CID5100_OPR_stopWatchdog, \
                         CID5100_OPR_getSocketProperties, CID5100_OPR_getConnectorCapability,     \
                         CID5100_OPR_selfTest>
