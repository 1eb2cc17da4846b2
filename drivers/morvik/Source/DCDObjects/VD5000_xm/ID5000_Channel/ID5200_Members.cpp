// The channel's ten attributes and nine operations.
#include <cmath>
#include <cstring>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "VD5000_xm.h"

// The tolerance is relative to b: with b = 10.0 a difference below 10 * 2^-50, about 8.9e-15,
// still counts as equal, which absorbs a few rounding steps of a recomputed value. A NaN on either
// side gives false, so it counts as different even from itself.
bool XmNearlyEqual(double a, double b) {
  // Zero is settled before the division, since b may not be 0 there and a relative tolerance means
  // nothing at 0: 1e-300 and 0.0 count as different.
  if (a == 0.0) return b == 0.0;
  if (b == 0.0) return false;
  return std::fabs((a - b) / b) < std::ldexp(1.0, -50);
}

namespace morvik {

// ---- the frame ----

template <class Base>
CID5200_Attribute<Base>::CID5200_Attribute(const char* name, uint32_t member, bool readOnly, CID5000_Channel* owner,
                                           CDCD_ID5000_Channel* part)
    : CXmAttributeSteps<Base>(name, owner->GetVDHandle(), owner->GetFuncHandle(), member, owner, false, readOnly,
                              false, false, false),
      m_pPart(part),
      m_bReadOnly(readOnly),
      m_ClassName(std::string(readOnly ? "CID5200_ARO_" : "CID5200_ARW_") + name) {}

// The steps shared through the template log under the class name the constructor put together,
// CID5200_ARO_ or CID5200_ARW_ plus the attribute's name, so the log tells the attributes apart.
template <class Base>
CXmLabel CID5200_Attribute<Base>::StepLabel(const char* step) const {
  return CXmLabel(this, m_ClassName.c_str(), step);
}

// Guards the steps that copy a value to the task: they call it before they touch m_ptDataRead and
// hand back its code at once. It checks that there is a buffer, not its size, so the caller must
// supply room for the attribute's whole value.
template <class Base>
int16_t CID5200_Attribute<Base>::NeedRead(CCommTask* task, EXE_ERROR* record) {
  if (task->m_ptDataRead == nullptr) return this->SetError(GDIERROR_CALL_NOTEXE, task, record);
  return 0;
}

// The counterpart for writes: it must come before the value is copied out of m_ptDataWrite.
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

// The cast gives null when the attribute has no device or one of another type, so a step that
// needs the device checks the result first and ends with GDIERROR_EXE_DE_FUNCID_UNDEF.
template <class Base>
CVD5000_xm* CID5200_Attribute<Base>::VD() const {
  return dynamic_cast<CVD5000_xm*>(this->GetVD());
}

// Null without a device, so the log macros and the enter and leave helpers can be handed a null
// logger.
template <class Base>
CGdiLog* CID5200_Attribute<Base>::Log() const {
  CVD5000_xm* vd = VD();
  return vd != nullptr ? &vd->getLogger(0) : nullptr;
}

template <class Base>
void CID5200_Attribute<Base>::Enter(const CXmLabel& label) const {
  XmApiEnter(Log(), label);
}

template <class Base>
int16_t CID5200_Attribute<Base>::Leave(const CXmLabel& label, int16_t code, CCommTask* task) const {
  return XmApiLeave(Log(), label, code, task);
}

// The template's members are defined in this source file, so other files can link only against the
// bases instantiated here; an attribute on a further base needs its own line.
template class CID5200_Attribute<CCO_Base>;
template class CID5200_Attribute<CCO_BaseIr>;

// Takes the attribute out of the report list, so that no report is fetched from it once its
// communication object is gone. The destructors withdraw as well, so withdrawFromIrList() has to
// bear being called twice.
template <class T>
int16_t CID5200_IrAttribute<T>::_DeleteCommObject(CCommTask* task, EXE_ERROR*) {
  const CXmLabel label = this->StepLabel("_DeleteCommObject");
  Enter(label);
  withdrawFromIrList();
  return Leave(label, 0, task);
}

// The common read of the reportable attributes: the newest value, m_Pending, goes to the caller.
// With makeReported the read also counts as a report, so m_Reported takes the same value; without
// it m_Reported stays as it was.
template <class T>
int16_t CID5200_IrAttribute<T>::ReadPending(const char* step, bool makeReported, CCommTask* task,
                                            EXE_ERROR* record) {
  const CXmLabel label = this->StepLabel(step);
  Enter(label);
  if (int16_t r = NeedRead(task, record); r != 0) return Leave(label, r, task);
  T value;
  {
    // The copy and the mark are made under one lock. If a new value were set between them, it
    // would be marked as reported although the caller got the one before it.
    std::lock_guard<std::mutex> guard(m_ValueLock);
    value = m_Pending;
    if (makeReported) m_Reported = m_Pending;
  }
  // The caller's buffer is filled after the lock is released, from the local copy, so setters of
  // the value don't wait for it.
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return Leave(label, 0, task);
}

// One instantiation for each value type in use: int16_t for states, double for the sample rate and
// the packed range record. A new value type must be added here or its attribute won't link.
template class CID5200_IrAttribute<int16_t>;
template class CID5200_IrAttribute<double>;
template class CID5200_IrAttribute<tRangeAndResolution>;

// ---- name ----

CID5200_ARO_name::CID5200_ARO_name(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("name", 2, true, owner, part) {}

// Clearing the whole array first matters twice: strncpy stops one byte short of the end, so a name
// that is too long is cut but stays terminated, and the read, which copies the full array, gives
// out no remains of a longer earlier name. A null name becomes an empty one.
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

// Withdrawing comes first, while the object is still whole; otherwise the report list could keep a
// pointer to a destroyed attribute. The other reportable attributes do the same in their
// destructors.
CID5200_ARO_eChannelState::~CID5200_ARO_eChannelState() {
  withdrawFromIrList();
}

// Passes false, so a client that merely reads the state does not change what counts as reported.
int16_t CID5200_ARO_eChannelState::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  return ReadPending("_ReadStateRequest", false, task, record);
}

// ---- sensorId ----

CID5200_ARO_sensorId::CID5200_ARO_sensorId(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("sensorId", 4, true, owner, part) {}

// Looks up the socket's row, fetches that sensor word from the device, and turns the id into a
// text that depends on socket and, for the T/D sockets, on quantity. Besides answering the read it
// refreshes m_SensorId, by which the scope conversion picks the temperature line or accepts a
// pressure sensor.
int16_t CID5200_ARO_sensorId::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = StepLabel("_ReadStateRequest");
  const char* l = label.c_str();
  Enter(label);
  if (int16_t r = NeedRead(task, record); r != 0) return Leave(label, r, task);
  // Room for 32 characters and the terminator. The zeros go out before anything can fail, so a
  // read that is refused further down leaves an empty text in the buffer rather than old bytes.
  char text[33] = {};
  std::memcpy(task->m_ptDataRead, text, sizeof(text));
  CVD5000_xm* vd = VD();
  if (vd == nullptr) return Leave(label, SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  const char* socket = m_pPart->getSocketName();
  const int16_t quantity = m_pPart->getQuantity();
  const std::string quantityText = quantityName(quantity);
  struct Row {
    const char* socket;
    uint32_t word;
  };
  // The index of the device's sensor word for each socket. The names are compared whole, so a
  // socket that isn't spelled exactly like one of these ends with XM_ERR_SOCKET_NAME before any
  // word is read.
  constexpr Row kRows[] = {{"SZ", 13},   {"T/D-1", 16}, {"T/D-2", 17}, {"URDI", 18},
                           {"DSO1", 7}, {"DSO2", 10},  {"KV", 14},    {"TZ", 15}};
  const Row* row = nullptr;
  for (const Row& candidate : kRows) {
    if (std::strcmp(candidate.socket, socket) == 0) row = &candidate;
  }
  if (row == nullptr) {
    const int16_t r = SetError(XM_ERR_SOCKET_NAME, task, record);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : socket name unbekannt : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort (%d)", l,
           socket, quantityText.c_str(), m_pPart->m_SensorId, r);
    return Leave(label, r, task);
  }
  const int16_t sensor = static_cast<int16_t>(vd->getSensorWord(row->word));
  // Stored before the id is checked, so 0 or an unknown id lands in m_SensorId too; the conversion
  // then refuses temperature and pressure cycles with XM_ERR_SENSOR_ID. For URDI the field keeps
  // its former value.
  if (std::strcmp(row->socket, "URDI") != 0) m_pPart->m_SensorId = sensor;
  // The format passed in must take label, socket, quantity text, sensor id and code, in this
  // order, as the arguments are fixed here.
  auto refuse = [&](int16_t code, const char* format) {
    SetError(code, task, record);
    XM_LOG(Log(), XM_LOG_ERROR, format, l, socket, quantityText.c_str(), m_pPart->m_SensorId, code);
    return Leave(label, code, task);
  };
  // Tested ahead of the tables, so that a missing cable gets its own code instead of being taken
  // for an unknown sensor.
  if (sensor == 0)
    return refuse(XM_ERR_NOCABLE, "     %s : cable not connected : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort (%d)");
  const char* found = nullptr;
  // Comparing three characters covers both T/D-1 and T/D-2.
  const bool temperatureOrDiode = std::strncmp(row->socket, "T/D", 3) == 0;
  if (std::strcmp(row->socket, "SZ") == 0) {
    constexpr const char* kClamps[] = {"50A", "100A", "500A", "1800A"};
    // The ids count from 1 and the table from 0: sensor 3 gives "500A". The range test keeps the
    // index inside the table.
    if (sensor >= 1 && sensor <= 4) found = kClamps[sensor - 1];
  } else if (temperatureOrDiode) {
    // The ids must fit the quantity: 5 and 6 are known only for temperature and 1 to 4 only for
    // pressure, the same sets the scope conversion accepts. Sensor 2 is "16bar" for pressure but
    // is refused as unknown for temperature.
    if (quantity == XM_QUANTITY_TEMPERATURE) {
      if (sensor == 5) found = "Liq";
      if (sensor == 6) found = "Air";
    } else if (quantity == XM_QUANTITY_PRESSURE) {
      constexpr const char* kPressures[] = {"1bar", "16bar", "60bar", "400bar"};
      if (sensor >= 1 && sensor <= 4) found = kPressures[sensor - 1];
    } else {
      const int16_t r = SetError(XM_ERR_PHYS_UNIT, task, record);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : physical quantitiy not supported : SOCKET(%s).QUANT(%s) : abort (%d)", l,
             socket, quantityText.c_str(), r);
      return Leave(label, r, task);
    }
  } else if (std::strcmp(row->socket, "URDI") == 0) {
    if (sensor == 1) found = "";
    if (sensor == 16) found = "Hybrid";
  } else {
    // DSO1 and DSO2 carry sensor 1, KV 2, TZ 3, each without a text.
    const int16_t expected = std::strcmp(row->socket, "KV") == 0 ? 2 : std::strcmp(row->socket, "TZ") == 0 ? 3 : 1;
    if (sensor == expected) found = "";
  }
  // Only a null pointer means unknown; a sensor that is known but has no text has set the pointer
  // and passes.
  if (found == nullptr)
    return refuse(XM_ERR_SENSOR_ID, "     %s : unknown sensor id : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort (%d)");
  std::strncpy(text, found, sizeof(text) - 1);
  std::memcpy(task->m_ptDataRead, text, sizeof(text));
  // The size of m_Value sets the length, so it may not be larger than the local text. A refused
  // read doesn't get here, and m_Value keeps the text of the last good one.
  std::memcpy(m_Value, text, sizeof(m_Value));
  return Leave(label, 0, task);
}

// ---- eActivationStatus ----

CID5200_ARW_eActivationStatus::CID5200_ARW_eActivationStatus(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_IrAttribute("eActivationStatus", 5, false, owner, part) {}

CID5200_ARW_eActivationStatus::~CID5200_ARW_eActivationStatus() {
  withdrawFromIrList();
}

// The value fits in one answer, so more is cleared when the caller passed it. As this is the read
// that delivers a report, the value is marked as reported.
int16_t CID5200_ARW_eActivationStatus::_ReadStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) {
  if (more != nullptr) *more = false;
  return ReadPending("_ReadStateResponse", true, task, record);
}

// Decides by the requested status and the one held now. NOT_CONNECTED and NOT_READY can't be
// requested at all, and a channel that is not connected can't be set running; freezing it goes
// through with a warning. What passes is handed to the device's global setter, whose code decides
// the result.
int16_t CID5200_ARW_eActivationStatus::_WriteStateRequest(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = StepLabel("_WriteStateRequest");
  const char* l = label.c_str();
  Enter(label);
  if (int16_t r = NeedWrite(task, record); r != 0) return Leave(label, r, task);
  CVD5000_xm* vd = VD();
  if (vd == nullptr) return Leave(label, SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  int16_t value = 0;
  std::memcpy(&value, task->m_ptDataWrite, sizeof(value));
  // Fetched before anything is stored, since the checks below judge the step from the old status
  // to the new one.
  const int16_t pending = getValue();
  if (value == XM_ACT_NOT_CONNECTED || value == XM_ACT_NOT_READY) {
    const int16_t r =
        SetErrorText(XM_ERR_DENIED, task, record, "eActivationState=%s",
                     value == XM_ACT_NOT_CONNECTED ? "eNotConnected" : "eNotReady");
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : Status can't be set by API to 'not connected' or 'not ready' : abort(%d)",
           l, r);
    return Leave(label, r, task);
  }
  if (pending == XM_ACT_NOT_CONNECTED && value == XM_ACT_RUNNING) {
    const int16_t r = SetErrorText(XM_ERR_DENIED, task, record, "eActivationState : eNotConnected -> eRunning");
    XM_LOG(Log(), XM_LOG_ERROR,
           "     %s : Channel status can't be set by API from 'eNotConnected' to 'eRunning' : abort(%d)", l, r);
    return Leave(label, r, task);
  }
  int16_t warning = 0;
  // The warning doesn't stop the write: the status of this channel is left alone below, but the
  // global setter still receives the frozen request.
  if (pending == XM_ACT_NOT_CONNECTED && value == XM_ACT_FROZEN) {
    warning = XM_ERR_PARAM_ADJUSTED;
    SetErrorText(XM_ERR_PARAM_ADJUSTED, task, record, "eActivationState : eNotConnected -> eFrozen");
    XM_LOG(Log(), XM_LOG_WARN,
           "     %s : Channel status is 'eNotConnected' : 'eFrozen' overtaken with warning : abort(%d)", l,
           XM_ERR_PARAM_ADJUSTED);
  }
  // Only the two statuses the global setter accepts are stored.
  if (pending != XM_ACT_NOT_CONNECTED && pending != XM_ACT_NOT_READY &&
      (value == XM_ACT_RUNNING || value == XM_ACT_FROZEN))
    setBoth(value);
  const int16_t r = vd->setGlobalActivationStatus_Ir(task, record, value);
  // A failure here doesn't take back the status stored above. It is logged, and its code is
  // returned ahead of the adjustment warning.
  if (r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : setGlobalChannelStatus_Ir() returns (%d : %s) : ignore", l, r,
           task->GetErrorText().c_str());
  }
  Leave(label, 0, task);
  // The warning is the write's result, so that it reaches the caller.
  return r != 0 ? r : warning;
}

// ---- currentFilter ----

CID5200_ARO_currentFilter::CID5200_ARO_currentFilter(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("currentFilter", 6, true, owner, part) {}

int16_t CID5200_ARO_currentFilter::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = StepLabel("_ReadStateRequest");
  Enter(label);
  if (int16_t r = NeedRead(task, record); r != 0) return Leave(label, r, task);
  // The filter has no pending and reported pair, so the step copies the record itself instead of
  // going through ReadPending; the buffer must hold a whole tFilterRecord.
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
  // A value outside the defined couplings would end up here as well, so the write checks the range
  // before it stores a coding.
  return 0;
}

// The first channel other than own on its socket with its quantity.
CDCD_ID5000_Channel* FirstSibling(CDCD_ID5000_Channel* own) {
  CVD5000_xm* vd = own->getXmVD();
  if (vd == nullptr) return nullptr;
  // The search has its own task and error record, so a failed lookup leaves no trace in the
  // caller's. Its code is not looked at: an empty list simply gives null.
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

// Channels with the same socket and quantity share one coupling, so a new one takes over that of a
// sibling. DC stands when there is no sibling or the sibling has no coupling attribute yet.
CID5200_ARW_eCoupling::CID5200_ARW_eCoupling(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_StateAttribute("eCoupling", 7, false, owner, part) {
  int16_t value = XM_COUPLING_DC;
  if (CDCD_ID5000_Channel* sibling = FirstSibling(part); sibling != nullptr && sibling->getCoupling() != nullptr)
    value = sibling->getCoupling()->getValue();
  setBoth(value);
  part->m_CouplingCode = CouplingCode(value);
}

CID5200_ARW_eCoupling::~CID5200_ARW_eCoupling() {
  withdrawFromIrList();
}

int16_t CID5200_ARW_eCoupling::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  return ReadPending("_ReadStateRequest", false, task, record);
}

// Checks the request, stores it in this channel and then carries it to the siblings on the same
// socket with the same quantity, queuing a report for each one that changes. The order matters:
// nothing is stored until every check has passed.
int16_t CID5200_ARW_eCoupling::_WriteStateRequest(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = StepLabel("_WriteStateRequest");
  const char* l = label.c_str();
  Enter(label);
  if (int16_t r = NeedWrite(task, record); r != 0) return Leave(label, r, task);
  CVD5000_xm* vd = VD();
  if (vd == nullptr) return Leave(label, SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  int16_t value = 0;
  std::memcpy(&value, task->m_ptDataWrite, sizeof(value));
  const int16_t quantity = m_pPart->getQuantity();
  const bool tz = m_pPart->m_SocketId == 7;
  if (int16_t r = m_pPart->isOperationAllowed(task, record, XM_OP_SET_COUPLING, nullptr, nullptr); IsError(r)) {
    // Recorded by the check already.
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : isOperationAllowed() failed (%d) : abort", l, r);
    return Leave(label, r, task);
  }
  // DC passes this test for each quantity. A diode check takes DC or NOTAPPLIC, and so does TZ;
  // resistance and temperature take DC or GND; other quantities take DC, AC or GND.
  const bool denied =
      (value == XM_COUPLING_NOTAPPLIC && quantity != XM_QUANTITY_DIODECHECK && !tz) ||
      (value == XM_COUPLING_AC && (quantity == XM_QUANTITY_OHMIC || quantity == XM_QUANTITY_TEMPERATURE ||
                                   quantity == XM_QUANTITY_DIODECHECK || tz)) ||
      (value == XM_COUPLING_GND && (quantity == XM_QUANTITY_DIODECHECK || tz));
  if (denied) {
    const int16_t r = SetErrorText(XM_ERR_DENIED, task, record, "Coupling=%s", couplingName(value).c_str());
    XM_LOG(Log(), XM_LOG_TRACE, "     %s : setting of SOCKET(%s).QUANT(%s).COUPLING(%s) denied : abort (%d)", l,
           m_pPart->getSocketName(), quantityName(quantity).c_str(), couplingName(value).c_str(), r);
    return Leave(label, r, task);
  }
  // The test above names only defined couplings, so a value such as 7 slips through it and is
  // stopped here, before it is stored.
  if (value < 0 || value > 3) {
    XM_LOG(Log(), XM_LOG_TRACE, "     %s : coupling (%d) not defined : abort (%d)", l, value,
           GDIERROR_EXE_AE_DOM_ERROR);
    return Leave(label, SetError(GDIERROR_EXE_AE_DOM_ERROR, task, record), task);
  }
  m_pPart->m_CouplingCode = CouplingCode(value);
  setValue(value);
  CGDIMutex& queue = vd->getIrList().getQueueMutex();
  // From here the queue's mutex is held until queue.Unlock() below, so a new exit in between would
  // have to release it first.
  if (int16_t r = vd->getIrList().lockForPause(l); r != 0) return Leave(label, r, task);
  std::vector<CDCD_ID5000_Channel*> siblings;
  CCommTask own(Placeholder_Call);
  EXE_ERROR scratch{};
  if (int16_t r = m_pPart->getRefChannels(&own, &scratch, siblings); IsError(r)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : CDCD_ID5000_Channel::getRefChannels failed (%d) : ignore", l, r);
    // Without a reliable list no sibling is touched; the write still succeeds for this channel.
    siblings.clear();
  }
  ResetGDIError(&scratch);
  for (CDCD_ID5000_Channel* sibling : siblings) {
    CID5200_ARW_eCoupling* coupling = sibling->getCoupling();
    // Siblings that already have the value are passed over, so they send no needless report. With
    // three channels going from DC to AC, one of them there already, a single sibling is queued.
    if (sibling == m_pPart || coupling == nullptr || coupling->getValue() == value) continue;
    sibling->m_CouplingCode = m_pPart->m_CouplingCode;
    // The value is set before the push, because the report reads the attribute's current value
    // when it is fetched.
    coupling->setValue(value);
    vd->getIrList().push(task, nullptr, coupling);
  }
  queue.Unlock();
  return Leave(label, 0, task);
}

// ---- currentRangeAndResolution ----

CID5200_ARO_currentRangeAndResolution::CID5200_ARO_currentRangeAndResolution(CID5000_Channel* owner,
                                                                             CDCD_ID5000_Channel* part)
    : CID5200_IrAttribute("currentRangeAndResolution", 8, true, owner, part) {
  // Starts from zeros, which remain for TZ and for a channel without a sibling. A diode check has
  // a fixed range, asked from the device for URDI with code 1, and its resolution stays 0.0; other
  // channels copy the range a sibling shows.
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

CID5200_ARO_currentRangeAndResolution::~CID5200_ARO_currentRangeAndResolution() {
  withdrawFromIrList();
}

// The fields are compared one by one: limits and resolution with the rounding tolerance, so that a
// range computed anew doesn't pass for a change, and the manual flag exactly.
bool CID5200_ARO_currentRangeAndResolution::Same(const tRangeAndResolution& a, const tRangeAndResolution& b) const {
  return XmNearlyEqual(a.range.minimum, b.range.minimum) && XmNearlyEqual(a.range.maximum, b.range.maximum) &&
         XmNearlyEqual(a.resolution, b.resolution) && a.range.manual == b.range.manual;
}

int16_t CID5200_ARO_currentRangeAndResolution::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = StepLabel("_ReadStateRequest");
  // Compared with 0.0 only an exact zero matches, the state of a range that was never filled in.
  // It leads to a warning and nothing else: the stored record is delivered as it is.
  if (XmNearlyEqual(getValue().resolution, 0.0)) {
    XM_LOG(Log(), XM_LOG_WARN,
           "     %s : resolution is 0.0 : not a valid value : warning (%d) : calculate temporary and continue ",
           label.c_str(), 0);
  }
  // Here a plain read counts as a report, unlike the reads of state and coupling. ReadPending
  // makes its own label and enter line, so none is written above.
  return ReadPending("_ReadStateRequest", true, task, record);
}

// ---- currentSampleRate ----

CID5200_ARO_currentSampleRate::CID5200_ARO_currentSampleRate(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_IrAttribute("currentSampleRate", 9, true, owner, part) {}

CID5200_ARO_currentSampleRate::~CID5200_ARO_currentSampleRate() {
  withdrawFromIrList();
}

// Delivers the rate that getNextDataForIr queues when a cycle arrives with a different one, and
// marks it as reported.
int16_t CID5200_ARO_currentSampleRate::_ReadStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) {
  if (more != nullptr) *more = false;
  return ReadPending("_ReadStateResponse", true, task, record);
}

// ---- calibrationState ----

CID5200_ARO_calibrationState::CID5200_ARO_calibrationState(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_StateAttribute("calibrationState", 10, true, owner, part) {}

CID5200_ARO_calibrationState::~CID5200_ARO_calibrationState() {
  withdrawFromIrList();
}

int16_t CID5200_ARO_calibrationState::_ReadStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) {
  if (more != nullptr) *more = false;
  return ReadPending("_ReadStateResponse", true, task, record);
}

// ---- measurementCycle ----

CID5200_ARO_measurementCycle::CID5200_ARO_measurementCycle(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("measurementCycle", 11, true, owner, part) {}

// The report queue is given a pointer into m_Record, whose sequences are freed once this body has
// run, so the attribute has to leave the list first.
CID5200_ARO_measurementCycle::~CID5200_ARO_measurementCycle() {
  withdrawFromIrList();
}

// A cycle can't be read on request, as fetching one removes it from the channel's queue; cycles go
// out only through getNextDataForIr. The code tells a read that isn't available from one without a
// buffer.
int16_t CID5200_ARO_measurementCycle::_ReadStateBegin(CCommTask* task, EXE_ERROR* record) {
  return SetError(task->m_ptDataRead != nullptr ? GDIERROR_CALL_NOTAVA : GDIERROR_CALL_NOTEXE, task, record);
}

// Repeats the step of the reportable attributes, since this class is not built on
// CID5200_IrAttribute. Cycles still waiting in the channel's queue are not touched here.
int16_t CID5200_ARO_measurementCycle::_DeleteCommObject(CCommTask* task, EXE_ERROR*) {
  const CXmLabel label = StepLabel("_DeleteCommObject");
  Enter(label);
  withdrawFromIrList();
  return Leave(label, 0, task);
}

}  // namespace morvik
