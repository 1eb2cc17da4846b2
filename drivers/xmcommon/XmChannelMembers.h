// The member list of the xm channel's interface part (class 5200), which
// both xm drivers declare alike: the ten attributes name (2) to
// measurementCycle (11), the nine channel operations 5201, 5202 and 5204 to
// 5210 (5203 belongs to none), and the inspection status and callback
// control it inherits. What each member does, and how a channel is made
// and ends, is the driver's; its CDCD_ID5000_Channel derives from this list
// with its own classes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "CommObj.h"
#include "ID5000_fnCS_InspStatus.h"
#include "Operation.h"
#include "XmTypes.h"

inline constexpr uint32_t kXmClassChannel = 5200;

// Classes: a struct naming the driver's ten attribute classes (Name,
// ChannelState, SensorId, ActivationStatus, CurrentFilter, Coupling,
// RangeAndResolution, SampleRate, CalibrationState, MeasurementCycle).
template <class Classes, class OperationBase, class... Operations>
class CXmChannelMembers : public CDCD_ID5000_fnCS_Inspection {
  static_assert(sizeof...(Operations) == 9, "the channel operations 5201, 5202, 5204 to 5210");

 public:
  CCommObject* GetCommObject(uint32_t member) override {
    switch (member) {
      case 2:
        return m_pName.get();
      case 3:
        return m_pChannelState.get();
      case 4:
        return m_pSensorId.get();
      case 5:
        return m_pActivationStatus.get();
      case 6:
        return m_pCurrentFilter.get();
      case 7:
        return m_pCoupling.get();
      case 8:
        return m_pRangeAndResolution.get();
      case 9:
        return m_pSampleRate.get();
      case 10:
        return m_pCalibrationState.get();
      case 11:
        return m_pMeasurementCycle.get();
      default:
        return CDCD_ID5000_fnCS_Inspection::GetCommObject(member);
    }
  }
  COperation* GetOperation(uint32_t operationId) override {
    // 5203 belongs to no operation.
    if (operationId == 5201 || operationId == 5202) return m_pOperations[operationId - 5201].get();
    if (operationId >= 5204 && operationId <= 5210) return m_pOperations[operationId - 5202].get();
    return CDCD_ID5000_fnCS_Inspection::GetOperation(operationId);
  }
  int32_t GetOwnCommObjectCount() override { return 10; }
  int32_t GetCommObjectCount() override { return 11; }
  int32_t GetOwnOperationCount() override { return 9; }
  int32_t GetOperationCount() override { return 11; }
  bool IsFunctionClass(uint32_t classId) override {
    return classId == kXmClassChannel || CDCD_ID5000_fnCS_Inspection::IsFunctionClass(classId);
  }

  typename Classes::Name* getName() { return m_pName.get(); }
  typename Classes::ChannelState* getChannelState() { return m_pChannelState.get(); }
  typename Classes::CurrentFilter* getCurrentFilter() { return m_pCurrentFilter.get(); }
  typename Classes::Coupling* getCoupling() { return m_pCoupling.get(); }
  // What the channel was made with.
  const ChannelCreateParam& getCreateParam() const { return m_CreateParam; }

 protected:
  // The failure recorded on the call through the function object.
  int16_t Record(int16_t code, CCommTask* task, EXE_ERROR* record) {
    return SetFuncObjectError(code, task, record);
  }

  // The create parameters kept, both names read within their 33 bytes and
  // kept NUL-terminated.
  void KeepCreateParam(const ChannelCreateParam* param) {
    std::memcpy(&m_CreateParam, param, sizeof(m_CreateParam));
    m_CreateParam.channelName[sizeof(m_CreateParam.channelName) - 1] = '\0';
    m_CreateParam.logicalConnector[sizeof(m_CreateParam.logicalConnector) - 1] = '\0';
  }

  // Every member made with (channel, this): the attributes 2 to 11, the
  // inspection status, the own operations in id order, the callback
  // control. An allocation failure stops with EXE_RE_MEM_UNA (recorded);
  // what was made stays for the deletion. No CREATE step runs here.
  template <class Channel, class Part>
  int16_t MakeMembers(Channel* channel, Part* part, CCommTask* task, EXE_ERROR* record) {
    const auto make = [&](auto& member) -> bool {
      using Type = typename std::remove_reference_t<decltype(member)>::element_type;
      member.reset(new (std::nothrow) Type(channel, part));
      return member != nullptr;
    };
    if (!make(m_pName) || !make(m_pChannelState) || !make(m_pSensorId) || !make(m_pActivationStatus) ||
        !make(m_pCurrentFilter) || !make(m_pCoupling) || !make(m_pRangeAndResolution) ||
        !make(m_pSampleRate) || !make(m_pCalibrationState) || !make(m_pMeasurementCycle))
      return Record(GDIERROR_EXE_RE_MEM_UNA, task, record);
    if (const int16_t r = MakeInspectionMembers(channel, task, record); r != 0) return r;
    size_t index = 0;
    const bool made = ((m_pOperations[index++].reset(new (std::nothrow) Operations(channel, part)),
                        m_pOperations[index - 1] != nullptr) &&
                       ...);
    if (!made) return Record(GDIERROR_EXE_RE_MEM_UNA, task, record);
    return MakeControlOperations(channel, task, record);
  }
  void DestroyMembers() {
    m_pName.reset();
    m_pChannelState.reset();
    m_pSensorId.reset();
    m_pActivationStatus.reset();
    m_pCurrentFilter.reset();
    m_pCoupling.reset();
    m_pRangeAndResolution.reset();
    m_pSampleRate.reset();
    m_pCalibrationState.reset();
    m_pMeasurementCycle.reset();
    DestroyInspectionMembers();
    for (auto& operation : m_pOperations) operation.reset();
    DestroyControlOperations();
  }
  // Each attribute (ids 2 to 11, then InspStatus) and each own operation
  // in id order.
  std::vector<CCommObject*> Attributes() {
    std::vector<CCommObject*> list;
    for (uint32_t member = 2; member <= 11; ++member) list.push_back(GetCommObject(member));
    list.push_back(m_pInspStatus.get());
    return list;
  }
  std::vector<COperation*> OwnOperations() {
    std::vector<COperation*> list;
    for (auto& operation : m_pOperations) list.push_back(operation.get());
    return list;
  }

  ChannelCreateParam m_CreateParam{};
  std::unique_ptr<typename Classes::Name> m_pName;
  std::unique_ptr<typename Classes::ChannelState> m_pChannelState;
  std::unique_ptr<typename Classes::SensorId> m_pSensorId;
  std::unique_ptr<typename Classes::ActivationStatus> m_pActivationStatus;
  std::unique_ptr<typename Classes::CurrentFilter> m_pCurrentFilter;
  std::unique_ptr<typename Classes::Coupling> m_pCoupling;
  std::unique_ptr<typename Classes::RangeAndResolution> m_pRangeAndResolution;
  std::unique_ptr<typename Classes::SampleRate> m_pSampleRate;
  std::unique_ptr<typename Classes::CalibrationState> m_pCalibrationState;
  std::unique_ptr<typename Classes::MeasurementCycle> m_pMeasurementCycle;
  std::unique_ptr<OperationBase> m_pOperations[9];
};

// Both drivers give the channel's members the same class names, each in a
// namespace of its own (so that one name never stands for two classes).
// Written inside that namespace, this declares them, CID5200_Classes and
// CXmChannelMemberList, the list over them that the driver's
// CDCD_ID5000_Channel derives from; the driver defines the classes there
// too.
#define XM_CHANNEL_MEMBER_LIST                                                                               \
  class CID5200_ARO_name;                                                                                    \
  class CID5200_ARO_eChannelState;                                                                           \
  class CID5200_ARO_sensorId;                                                                                \
  class CID5200_ARW_eActivationStatus;                                                                       \
  class CID5200_ARO_currentFilter;                                                                           \
  class CID5200_ARW_eCoupling;                                                                               \
  class CID5200_ARO_currentRangeAndResolution;                                                               \
  class CID5200_ARO_currentSampleRate;                                                                       \
  class CID5200_ARO_calibrationState;                                                                        \
  class CID5200_ARO_measurementCycle;                                                                        \
  class CID5200_Operation;                                                                                   \
  class CID5200_OPR_setRange;                                                                                \
  class CID5200_OPR_getValue;                                                                                \
  class CID5200_OPR_start;                                                                                   \
  class CID5200_OPR_stop;                                                                                    \
  class CID5200_OPR_calibrate;                                                                               \
  class CID5200_OPR_setFilter;                                                                               \
  class CID5200_OPR_prepareForDataStream;                                                                    \
  class CID5200_OPR_prepareForSingleData;                                                                    \
  class CID5200_OPR_finish;                                                                                  \
  struct CID5200_Classes {                                                                                   \
    using Name = CID5200_ARO_name;                                                                           \
    using ChannelState = CID5200_ARO_eChannelState;                                                          \
    using SensorId = CID5200_ARO_sensorId;                                                                   \
    using ActivationStatus = CID5200_ARW_eActivationStatus;                                                  \
    using CurrentFilter = CID5200_ARO_currentFilter;                                                         \
    using Coupling = CID5200_ARW_eCoupling;                                                                  \
    using RangeAndResolution = CID5200_ARO_currentRangeAndResolution;                                        \
    using SampleRate = CID5200_ARO_currentSampleRate;                                                        \
    using CalibrationState = CID5200_ARO_calibrationState;                                                   \
    using MeasurementCycle = CID5200_ARO_measurementCycle;                                                   \
  };                                                                                                         \
  using CXmChannelMemberList =                                                                               \
      ::CXmChannelMembers<CID5200_Classes, CID5200_Operation, CID5200_OPR_setRange, CID5200_OPR_getValue,    \
                          CID5200_OPR_start, CID5200_OPR_stop, CID5200_OPR_calibrate, CID5200_OPR_setFilter, \
                          CID5200_OPR_prepareForDataStream, CID5200_OPR_prepareForSingleData,                \
                          CID5200_OPR_finish>
