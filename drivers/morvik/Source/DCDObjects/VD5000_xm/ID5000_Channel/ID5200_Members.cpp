// The channel's ten attributes and nine operations.
#include <cmath>
#include <cstring>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "VD5000_xm.h"

bool XmNearlyEqual(double a, double b) {
  if (a == 0.0) return b == 0.0;
  if (b == 0.0) return false;
  return std::fabs((a - b) / b) < std::ldexp(1.0, -50);
}

// ---- the frame ----

template <class Base>
CID5200_Attribute<Base>::CID5200_Attribute(const char* name, uint32_t member, bool readOnly, CID5000_Channel* owner,
                                           CDCD_ID5000_Channel* part)
    : CXmAttributeSteps<Base>(name, owner->GetVDHandle(), owner->GetFuncHandle(), member, owner, false, readOnly,
                              false, false, false),
      m_pPart(part),
      m_bReadOnly(readOnly),
      m_ClassName(std::string(readOnly ? "CID5200_ARO_" : "CID5200_ARW_") + name) {}

template <class Base>
std::string CID5200_Attribute<Base>::StepLabel(const char* step) const {
  return XmTraceLabel(this, m_ClassName.c_str(), step);
}

template <class Base>
int16_t CID5200_Attribute<Base>::NeedRead(CCommTask* task, EXE_ERROR* record) {
  if (task->m_ptDataRead == nullptr) return this->SetError(GDIERROR_CALL_NOTEXE, task, record);
  return 0;
}

template <class Base>
int16_t CID5200_Attribute<Base>::NeedWrite(CCommTask* task, EXE_ERROR* record) {
  if (task->m_ptDataWrite == nullptr) return this->SetError(GDIERROR_CALL_NOTEXE, task, record);
  return 0;
}

template <class Base>
int16_t CID5200_Attribute<Base>::_AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) {
  return this->SetError(XM_ERR_CS_ECB_NOTSUP, task, record);
}

template <class Base>
int16_t CID5200_Attribute<Base>::_AllowCallbackInfoReport(int32_t, CCommTask* task, EXE_ERROR* record) {
  return this->SetError(XM_ERR_CS_ECB_NOTSUP, task, record);
}

template <class Base>
CVD5000_xm* CID5200_Attribute<Base>::VD() const {
  return dynamic_cast<CVD5000_xm*>(this->GetVD());
}

template <class Base>
CGdiLog* CID5200_Attribute<Base>::Log() const {
  CVD5000_xm* vd = VD();
  return vd != nullptr ? &vd->getLogger(0) : nullptr;
}

template <class Base>
void CID5200_Attribute<Base>::Enter(const std::string& label) const {
  XmApiEnter(Log(), label);
}

template <class Base>
int16_t CID5200_Attribute<Base>::Leave(const std::string& label, int16_t code, CCommTask* task) const {
  return XmApiLeave(Log(), label, code, task);
}

template class CID5200_Attribute<CCO_Base>;
template class CID5200_Attribute<CCO_BaseIr>;

template <class T>
int16_t CID5200_IrAttribute<T>::_DeleteCommObject(CCommTask* task, EXE_ERROR*) {
  const std::string label = this->StepLabel("_DeleteCommObject");
  Enter(label);
  withdrawFromIrList();
  return Leave(label, 0, task);
}

template <class T>
int16_t CID5200_IrAttribute<T>::ReadPending(const char* step, bool makeReported, CCommTask* task,
                                            EXE_ERROR* record) {
  const std::string label = this->StepLabel(step);
  Enter(label);
  if (int16_t r = NeedRead(task, record); r != 0) return Leave(label, r, task);
  T value;
  {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    value = m_Pending;
    if (makeReported) m_Reported = m_Pending;
  }
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return Leave(label, 0, task);
}

template class CID5200_IrAttribute<int16_t>;
template class CID5200_IrAttribute<double>;
template class CID5200_IrAttribute<tRangeAndResolution>;

// ---- name ----

CID5200_ARO_name::CID5200_ARO_name(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("name", 2, true, owner, part) {}

void CID5200_ARO_name::setValue(const char* name) {
  std::memset(m_Value, 0, sizeof(m_Value));
  if (name != nullptr) std::strncpy(m_Value, name, sizeof(m_Value) - 1);
}

int16_t CID5200_ARO_name::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  if (int16_t r = NeedRead(task, record); r != 0) return r;
  std::memcpy(task->m_ptDataRead, m_Value, sizeof(m_Value));
  return 0;
}

// ---- eChannelState ----

CID5200_ARO_eChannelState::CID5200_ARO_eChannelState(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_StateAttribute("eChannelState", 3, true, owner, part) {}

CID5200_ARO_eChannelState::~CID5200_ARO_eChannelState() = default;

int16_t CID5200_ARO_eChannelState::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  return ReadPending("_ReadStateRequest", false, task, record);
}

// ---- sensorId ----

CID5200_ARO_sensorId::CID5200_ARO_sensorId(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("sensorId", 4, true, owner, part) {}

int16_t CID5200_ARO_sensorId::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  if (int16_t r = NeedRead(task, record); r != 0) return r;
  return SetError(GDIERROR_CALL_NOTAVA, task, record);
}

// ---- eActivationStatus ----

CID5200_ARW_eActivationStatus::CID5200_ARW_eActivationStatus(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_IrAttribute("eActivationStatus", 5, false, owner, part) {}

CID5200_ARW_eActivationStatus::~CID5200_ARW_eActivationStatus() = default;

int16_t CID5200_ARW_eActivationStatus::_ReadStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) {
  if (more != nullptr) *more = false;
  return ReadPending("_ReadStateResponse", true, task, record);
}

int16_t CID5200_ARW_eActivationStatus::_WriteStateRequest(CCommTask* task, EXE_ERROR* record) {
  if (int16_t r = NeedWrite(task, record); r != 0) return r;
  return SetError(GDIERROR_CALL_NOTAVA, task, record);
}

// ---- currentFilter ----

CID5200_ARO_currentFilter::CID5200_ARO_currentFilter(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("currentFilter", 6, true, owner, part) {}

int16_t CID5200_ARO_currentFilter::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const std::string label = StepLabel("_ReadStateRequest");
  Enter(label);
  if (int16_t r = NeedRead(task, record); r != 0) return Leave(label, r, task);
  const tFilterRecord value = getValue();
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return Leave(label, 0, task);
}

// ---- eCoupling ----

namespace {

// The protocol coding of a coupling: AC 1, GND 2, DC and NOTAPPLIC 0.
int16_t CouplingCode(int16_t coupling) {
  if (coupling == XM_COUPLING_AC) return 1;
  if (coupling == XM_COUPLING_GND) return 2;
  return 0;
}

// The first channel other than own on its socket with its quantity.
CDCD_ID5000_Channel* FirstSibling(CDCD_ID5000_Channel* own) {
  CVD5000_xm* vd = own->getXmVD();
  if (vd == nullptr) return nullptr;
  CCommTask task(Placeholder_Call);
  EXE_ERROR scratch{};
  std::vector<CDCD_ID5000_Channel*> channels;
  vd->getChannelsBySocket(&task, &scratch, own->getSocketName(), channels, own->getQuantity());
  ResetGDIError(&scratch);
  for (CDCD_ID5000_Channel* channel : channels) {
    if (channel != own) return channel;
  }
  return nullptr;
}

}  // namespace

CID5200_ARW_eCoupling::CID5200_ARW_eCoupling(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_StateAttribute("eCoupling", 7, false, owner, part) {
  int16_t value = XM_COUPLING_DC;
  if (CDCD_ID5000_Channel* sibling = FirstSibling(part); sibling != nullptr && sibling->getCoupling() != nullptr)
    value = sibling->getCoupling()->getValue();
  setBoth(value);
  part->m_CouplingCode = CouplingCode(value);
}

CID5200_ARW_eCoupling::~CID5200_ARW_eCoupling() = default;

int16_t CID5200_ARW_eCoupling::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  return ReadPending("_ReadStateRequest", false, task, record);
}

int16_t CID5200_ARW_eCoupling::_WriteStateRequest(CCommTask* task, EXE_ERROR* record) {
  if (int16_t r = NeedWrite(task, record); r != 0) return r;
  return SetError(GDIERROR_CALL_NOTAVA, task, record);
}

// ---- currentRangeAndResolution ----

CID5200_ARO_currentRangeAndResolution::CID5200_ARO_currentRangeAndResolution(CID5000_Channel* owner,
                                                                             CDCD_ID5000_Channel* part)
    : CID5200_IrAttribute("currentRangeAndResolution", 8, true, owner, part) {
  tRangeAndResolution value{};
  if (part->getQuantity() == XM_QUANTITY_DIODECHECK) {
    // The limits of the packed record are written through aligned copies.
    double minimum = 0.0, maximum = 0.0;
    if (CVD5000_xm* vd = part->getXmVD(); vd != nullptr)
      vd->getFloatRange("URDI", 0, XM_QUANTITY_DIODECHECK, XM_COUPLING_DC, 1, &minimum, &maximum);
    value.range.minimum = minimum;
    value.range.maximum = maximum;
  } else if (std::strcmp(part->getSocketName(), "TZ") != 0) {
    if (CDCD_ID5000_Channel* sibling = FirstSibling(part);
        sibling != nullptr && sibling->getRangeAndResolution() != nullptr)
      value = sibling->getRangeAndResolution()->getValue();
  }
  setBoth(value);
}

CID5200_ARO_currentRangeAndResolution::~CID5200_ARO_currentRangeAndResolution() = default;

bool CID5200_ARO_currentRangeAndResolution::Same(const tRangeAndResolution& a, const tRangeAndResolution& b) const {
  return XmNearlyEqual(a.range.minimum, b.range.minimum) && XmNearlyEqual(a.range.maximum, b.range.maximum) &&
         XmNearlyEqual(a.resolution, b.resolution) && a.range.manual == b.range.manual;
}

int16_t CID5200_ARO_currentRangeAndResolution::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const std::string label = StepLabel("_ReadStateRequest");
  if (XmNearlyEqual(getValue().resolution, 0.0)) {
    XM_LOG(Log(), XM_LOG_WARN,
           "     %s : resolution is 0.0 : not a valid value : warning (%d) : calculate temporary and continue ",
           label.c_str(), 0);
  }
  return ReadPending("_ReadStateRequest", true, task, record);
}

// ---- currentSampleRate ----

CID5200_ARO_currentSampleRate::CID5200_ARO_currentSampleRate(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_IrAttribute("currentSampleRate", 9, true, owner, part) {}

CID5200_ARO_currentSampleRate::~CID5200_ARO_currentSampleRate() = default;

int16_t CID5200_ARO_currentSampleRate::_ReadStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) {
  if (more != nullptr) *more = false;
  return ReadPending("_ReadStateResponse", true, task, record);
}

// ---- calibrationState ----

CID5200_ARO_calibrationState::CID5200_ARO_calibrationState(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_StateAttribute("calibrationState", 10, true, owner, part) {}

CID5200_ARO_calibrationState::~CID5200_ARO_calibrationState() = default;

int16_t CID5200_ARO_calibrationState::_ReadStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) {
  if (more != nullptr) *more = false;
  return ReadPending("_ReadStateResponse", true, task, record);
}

// ---- measurementCycle ----

CID5200_ARO_measurementCycle::CID5200_ARO_measurementCycle(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("measurementCycle", 11, true, owner, part) {}

CID5200_ARO_measurementCycle::~CID5200_ARO_measurementCycle() {
  withdrawFromIrList();
}

int16_t CID5200_ARO_measurementCycle::_ReadStateBegin(CCommTask* task, EXE_ERROR* record) {
  return SetError(task->m_ptDataRead != nullptr ? GDIERROR_CALL_NOTAVA : GDIERROR_CALL_NOTEXE, task, record);
}

int16_t CID5200_ARO_measurementCycle::_DeleteCommObject(CCommTask* task, EXE_ERROR*) {
  const std::string label = StepLabel("_DeleteCommObject");
  Enter(label);
  withdrawFromIrList();
  return Leave(label, 0, task);
}

// ---- operations ----

CID5200_Operation::CID5200_Operation(const char* name, uint32_t operationId, CID5000_Channel* owner,
                                     CDCD_ID5000_Channel* part, const char* className, bool needsInput,
                                     bool needsOutput)
    : COP_Base(name, owner->GetVDHandle(), owner->GetFuncHandle(), operationId, owner, false, false, true),
      m_pPart(part),
      m_ClassName(className),
      m_bNeedsInput(needsInput),
      m_bNeedsOutput(needsOutput) {}

CGdiLog* CID5200_Operation::Log() const {
  CVD5000_xm* vd = dynamic_cast<CVD5000_xm*>(GetVD());
  return vd != nullptr ? &vd->getLogger(0) : nullptr;
}

int16_t CID5200_Operation::CheckParameters(CCommTask* task, EXE_ERROR* record) {
  if ((task->m_ptDataWrite != nullptr) != m_bNeedsInput || (task->m_ptDataRead != nullptr) != m_bNeedsOutput)
    return SetError(GDIERROR_CALL_NOTEXE, task, record);
  return 0;
}

int16_t CID5200_Operation::Poll(bool* repeat, CCommTask* task, EXE_ERROR* record) {
  if (repeat != nullptr) *repeat = false;
  return CheckParameters(task, record);
}

int16_t CID5200_Operation::Run(CCommTask* task, EXE_ERROR* record) {
  const std::string label = XmTraceLabel(this, m_ClassName, "_ExecuteStateRequest");
  XmApiEnter(Log(), label);
  int16_t r = CheckParameters(task, record);
  if (r == 0) r = SetError(GDIERROR_CALL_NOTAVA, task, record);
  return XmApiLeave(Log(), label, r, task);
}

#define XM_CHANNEL_OPERATION_CTOR(NAME, ID, INPUT, OUTPUT)                                                  \
  CID5200_OPR_##NAME::CID5200_OPR_##NAME(CID5000_Channel* owner, CDCD_ID5000_Channel* part)                \
      : CID5200_Operation(#NAME, ID, owner, part, "CID5200_OPR_" #NAME, INPUT, OUTPUT) {}
XM_CHANNEL_OPERATION_CTOR(setRange, 5201, true, false)
XM_CHANNEL_OPERATION_CTOR(getValue, 5202, false, true)
XM_CHANNEL_OPERATION_CTOR(start, 5204, false, false)
XM_CHANNEL_OPERATION_CTOR(stop, 5205, false, false)
XM_CHANNEL_OPERATION_CTOR(calibrate, 5206, false, false)
XM_CHANNEL_OPERATION_CTOR(setFilter, 5207, true, false)
XM_CHANNEL_OPERATION_CTOR(prepareForDataStream, 5208, true, false)
XM_CHANNEL_OPERATION_CTOR(prepareForSingleData, 5209, true, false)
XM_CHANNEL_OPERATION_CTOR(finish, 5210, false, false)
#undef XM_CHANNEL_OPERATION_CTOR
