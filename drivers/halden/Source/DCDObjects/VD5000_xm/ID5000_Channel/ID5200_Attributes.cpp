// The ten attributes of a channel.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "PA_API4.h"
#include "RangeTable.h"
#include "VD5000_xm.h"
#include "XmSequence.h"
#include "zeb_dmm.h"

// Serves reads, writes and change reports for a channel's attributes. A read passes
// _ReadStateBegin, which rejects a missing buffer, then _ReadStateRequest, which copies the value
// out; where an attribute has a _ReadStateResponse, it decides whether a cyclic job has news to
// send. Values set from inside the driver are pushed with reportNow or a report method. Channels
// on one socket and quantity share coupling and range, so a change is carried to the siblings. A
// measured cycle goes from the channel's queue through CopyValuesToAttribute into the attribute,
// from where it is read or reported.
#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace {

// The status itself indexes the table, so the order of the names has to follow the numbers of the
// states. A value outside 0 to 3 gives "Unknown" instead of a read past the end.
const char* activationName(int32_t status) {
  static const char* const kNames[] = {"eRunning", "eFrozen", "eNotReady", "eNotConnected"};
  return status >= 0 && status < 4 ? kNames[status] : "Unknown";
}

}  // namespace

namespace halden {

// ---- the frame ----

CID5200_Attribute::CID5200_Attribute(const char* name, uint32_t member, bool readOnly, CID5000_Channel* owner,
                                     CDCD_ID5000_Channel* part)
    : CXmAttributeSteps(name, owner->GetVDHandle(), owner->GetFuncHandle(), member, owner, false, readOnly, false,
                        false, true),
      m_pPart(part) {}

CVD5000_xm* CID5200_Attribute::VD() const {
  return m_pPart->getXmVD();
}

// Tells a cyclic report job from a direct read, as both run through the same methods. The
// activation status spares a report job its errors, and the measurement cycle fetches new values
// only for a direct read.
bool CID5200_Attribute::isReportJob(CCommTask* task) {
  return task != nullptr && task->m_Kind == GDI_InfoReport_Call;
}

// The output buffer is checked here because the _ReadStateRequest methods copy into it without
// looking again.
int16_t CID5200_Attribute::_ReadStateBegin(CCommTask* task, EXE_ERROR* record) {
  if (task->m_ptDataRead == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  return 0;
}

int16_t CID5200_Attribute::_AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(HALDEN_ERR_CS_ECB_NOTSUP, task, record);
}

// The name, the sensor id and the filter derive from this class: they can be read, but a request
// for change reports is refused.
int16_t CID5200_UnreportedAttribute::_AllowCallbackInfoReport(int32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(HALDEN_ERR_CS_ECB_NOTSUP, task, record);
}

// Sends a value at once instead of waiting for a cyclic job. Reports not being allowed is no error
// and gives 0, so the result does not tell a caller whether anything was sent.
int16_t CID5200_Attribute::reportNow(const void* value, size_t size) {
  CCommTask task(Placeholder_Call);
  if (IsCallbackInfoReportAllowed(&task, nullptr) != 0) return 0;
  // The callback gets a zero-filled copy, not the caller's memory. A value beyond 160 bytes would
  // be cut, so what is passed here has to fit; the measurement cycle with its sequences has a
  // report method of its own.
  uint8_t buffer[160] = {};
  std::memcpy(buffer, value, std::min(size, sizeof(buffer)));
  EXE_ERROR record{};
  const int16_t r = CallbackInfoReport(&task, buffer, &record, true);
  ResetGDIError(&record);
  return r;
}

// ---- name ----

CID5200_ARO_name::CID5200_ARO_name(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_UnreportedAttribute("name", 2, true, owner, part) {}

void CID5200_ARO_name::setValue(const char* name) {
  // Clearing first matters because a read hands out the whole array: without it the tail of a
  // longer earlier name could go along. The copy stops one byte short, so the text always ends in
  // zero.
  std::memset(m_Value, 0, sizeof(m_Value));
  std::strncpy(m_Value, name, sizeof(m_Value) - 1);
}

int16_t CID5200_ARO_name::_ReadStateRequest(CCommTask* task, EXE_ERROR*) {
  std::memcpy(task->m_ptDataRead, m_Value, sizeof(m_Value));
  return 0;
}

// ---- eChannelState ----

CID5200_ARO_eChannelState::CID5200_ARO_eChannelState(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("eChannelState", 3, true, owner, part) {}

int16_t CID5200_ARO_eChannelState::_ReadStateRequest(CCommTask* task, EXE_ERROR*) {
  const int16_t value = static_cast<int16_t>(m_Value.load());
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return 0;
}

// ---- sensorId ----

CID5200_ARO_sensorId::CID5200_ARO_sensorId(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_UnreportedAttribute("sensorId", 4, true, owner, part) {}

// Asks for the cable status on each call and turns the socket's type code into a text. Type 0
// means nothing is plugged in: whatever text was chosen for it, the read ends in
// HALDEN_ERR_NOCABLE before the copy to the caller.
int16_t CID5200_ARO_sensorId::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const char* channel = m_pPart->getChannelName();
  const std::string label = std::string(channel) + "::CID5200_ARO_sensorId::_ReadStateRequest";
  XM_LOG(HLOG_TRACE, "--> %s", label.c_str());
  const tLogicalConnector* connector = nullptr;
  if (const int16_t r = m_pPart->getLogicalConnector(m_pPart->getCreateParam().logicalConnector, &connector);
      r != 0) {
    XM_LOG(HLOG_ERROR, "%s : getLogicalConnector() failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  ZeCableInfo info{};
  if (const int16_t r = VD()->retrieveCableStatus(&info, true); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::retrieveCableStatus() failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  const char* socket = m_pPart->getSocketName();
  const int32_t quantity = m_pPart->getQuantity();
  std::memset(m_Value, 0, sizeof(m_Value));
  const char* suffix = "";
  bool connected = true;
  if (std::strcmp(socket, "SZ") == 0) {
    static const char* const kClamps[] = {"", "50A", "100A", "500A", "1800A"};
    const uint32_t type = clampType(info);
    connected = type != 0;
    if (connected) std::strcpy(m_Value, type <= 4 ? kClamps[type] : "???A");
  } else if (std::strcmp(socket, "T/D") == 0 && quantity == 4) {
    static const char* const kSensors[] = {"1bar", "1bar", "2.5bar", "10bar", "30bar", "60bar", "400bar"};
    suffix = "(Pressure)";
    const uint32_t type = info.field[7];
    connected = type != 0;
    // Type 2 gives 2.5bar and type 3 gives 10bar; 0 has an entry too but is refused below. A code
    // from 7 to 254 counts as connected and leaves the text empty.
    if (type <= 6) {
      std::strcpy(m_Value, kSensors[type]);
    } else if (type == 255) {
      std::strcpy(m_Value, "???bar");
    }
  } else if (std::strcmp(socket, "T/D") == 0 && quantity == 2) {
    suffix = "(Temperature)";
    const uint32_t type = info.field[6];
    connected = type != 0;
    if (type <= 1) {
      std::strcpy(m_Value, "Liq");
    } else if (type == 2) {
      std::strcpy(m_Value, "Air");
    } else if (type == 255) {
      // The literal is split because a hex escape takes every hex digit that follows: in one piece
      // the C would be read as part of the escape and not as a letter.
      std::strcpy(m_Value, "???\xB0"
                           "C");
    }
  } else {
    // Any other socket has no type text: plugged in, it gives an empty id.
    connected = isSocketPlugged(socket, quantity, info);
  }
  if (!connected) {
    XM_LOG(HLOG_ERROR, "%s : %s%s not connected : abort (%d)", label.c_str(), socket, suffix, HALDEN_ERR_NOCABLE);
    return SetError(HALDEN_ERR_NOCABLE, task, record);
  }
  XM_LOG(HLOG_INFO, "sensorId on %s%s : '%s'", socket, suffix, m_Value);
  std::memcpy(task->m_ptDataRead, m_Value, sizeof(m_Value));
  return 0;
}

// ---- eActivationStatus ----

CID5200_ARW_eActivationStatus::CID5200_ARW_eActivationStatus(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("eActivationStatus", 5, false, owner, part) {
  keepReportBuffer(&m_ReportValue);
}

CID5200_ARW_eActivationStatus::~CID5200_ARW_eActivationStatus() {
  // The timer is started with the address of m_ReportValue, a member, so it has to stop before the
  // object goes.
  CCommTask task(Placeholder_Call);
  StopInfoReportTimer(&task, nullptr);
}

// Takes over a status from inside the driver. eNotConnected holds against it: a read that finds
// the cable again, or a client's write, leads out of that state. The present status and values
// outside 0 to 3 are dropped without an error.
int16_t CID5200_ARW_eActivationStatus::setStatus(int32_t status) {
  CGDIMutexLock lock(VD()->getChannelStatusMutex());
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_ERROR, "Didn't get Status-InfReport-Mutex(%d) : abort", lock.GetResult());
    return lock.GetResult();
  }
  if (m_Value == eNotConnected) {
    XM_LOG(HLOG_WARN, "Channel status can't be set because channel is 'not connected' : ignore");
    return 0;
  }
  if (m_Value == status || status < 0 || status > 3) return 0;
  m_Value = status;
  XM_LOG(HLOG_INFO, "Set channel status to '%d'", status);
  return 0;
}

int16_t CID5200_ARW_eActivationStatus::report() {
  const int16_t value = static_cast<int16_t>(m_Value.load());
  const int16_t r = reportNow(&value, sizeof(value));
  // reportNow also gives 0 when reports are not allowed. The value then counts as reported too,
  // and the cyclic job sends nothing until the status changes.
  if (r == 0) m_LastReported = value;
  return r;
}

// Brings the status in line with the cable before answering. A cable that is back turns
// eNotConnected into eFrozen, not straight into eRunning; a lost one sets eNotConnected and
// returns the channel to eBasic.
int16_t CID5200_ARW_eActivationStatus::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  static const char* const kLabel = "CID5200_ARW_eActivationStatus::_ReadStateRequest";
  const bool report = isReportJob(task);
  if (!report) {
    XM_LOG(HLOG_TRACE, "==========");
    XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  }
  auto stored = [&]() -> int16_t {
    const int16_t value = static_cast<int16_t>(m_Value.load());
    std::memcpy(task->m_ptDataRead, &value, sizeof(value));
    return 0;
  };
  CGDIMutexLock lock(VD()->getChannelStatusMutex());
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get Status-Mutex (%d) : skip request, continue", kLabel, lock.GetResult());
    // Where the mutex or the cable check fails, a report job still gets the last known status
    // without an error, while a direct read gets the error.
    return report ? stored() : SetError(lock.GetResult(), task, record);
  }
  bool connected = false;
  if (const int16_t r = m_pPart->isConnected(&connected); r != 0) {
    return report ? stored() : SetError(r, task, record);
  }
  if (connected && m_Value == eNotConnected) {
    m_Value = eFrozen;
    VD()->setActivationStatus(eFrozen, m_pPart);
  } else if (!connected && m_Value != eNotConnected) {
    // Set before the calls below: a setStatus that reaches this object from then on finds
    // eNotConnected and leaves it in place. Failures of both calls are only logged, so the reader
    // still learns that the cable is gone.
    m_Value = eNotConnected;
    if (const int16_t r = VD()->setActivationStatus(eFrozen, m_pPart); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::setActivationStatus(eFrozen) failed (%d) : ignore and continue", kLabel, r);
    }
    CCommTask inner(Placeholder_Call);
    EXE_ERROR scratch{};
    if (const int16_t r = m_pPart->setMeasState(&inner, &scratch, eBasic, true); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : CDCD_ID5000_Channel::setMeasState(eBasic) failed (%d) : ignore and continue", kLabel,
             r);
    }
    ResetGDIError(&scratch);
  }
  stored();
  const int32_t value = m_Value;
  if (!report) {
    XM_LOG(HLOG_TRACE, "API::%s returns '%s'", kLabel, activationName(value));
  } else if (value != m_LastReported) {
    XM_LOG(HLOG_TRACE, "InfReport::%s returns '%s'", kLabel, activationName(value));
  }
  return 0;
}

int16_t CID5200_ARW_eActivationStatus::_ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR*) {
  if (more != nullptr) *more = false;
  if (!isReportJob(task)) return 0;
  // setStatus and the client's write take the same mutex, so the status cannot be changed by them
  // between the comparison and the note of what was reported. If the lock fails, report keeps the
  // value the caller gave it.
  CGDIMutexLock lock(VD()->getChannelStatusMutex());
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get Status-Mutex (%d) : skip request, continue",
           "CID5200_ARW_eActivationStatus::_ReadStateResponse", lock.GetResult());
    return 0;
  }
  const int32_t value = m_Value;
  if (report != nullptr) *report = value != m_LastReported;
  m_LastReported = value;
  return 0;
}

int16_t CID5200_ARW_eActivationStatus::_WriteStateBegin(CCommTask* task, EXE_ERROR* record) {
  return task->m_ptDataWrite != nullptr ? int16_t(0) : SetError(GDIERROR_CALL_NOTEXE, task, record);
}

// A client may ask for eRunning, which is taken without a look at the cable, or for eFrozen, which
// needs one; any other value is an error. Without a cable eFrozen ends in a warning: the stored
// status stays, and the request still goes on to setChannelStatusOnVD.
int16_t CID5200_ARW_eActivationStatus::_WriteStateRequest(CCommTask* task, EXE_ERROR* record) {
  char label[96];
  std::snprintf(label, sizeof(label), "0x%" PRIxPTR "::CID5200_ARW_eActivationStatus::_WriteStateRequest",
                reinterpret_cast<uintptr_t>(this));
  CGDIMutexLock lock(VD()->getChannelStatusMutex());
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get Status-Mutex (%d) : abort", label, lock.GetResult());
    return SetError(lock.GetResult(), task, record);
  }
  int16_t value = 0;
  std::memcpy(&value, task->m_ptDataWrite, sizeof(value));
  int16_t result = 0;
  if (value == eRunning) {
    m_Value = value;
    // Noted as reported at once, so the cyclic job does not send the client its own write back.
    m_LastReported = value;
  } else if (value == eFrozen) {
    bool connected = false;
    if (const int16_t r = m_pPart->isConnected(&connected); r != 0) {
      XM_LOG(HLOG_ERROR, "isConnected failed with %d : abort", r);
      return SetError(r, task, record);
    }
    if (connected) {
      m_Value = value;
      m_LastReported = value;
    } else {
      result = HALDEN_ERR_PARAM_ADJUSTED;
      XM_LOG(HLOG_WARN,
             "Status can't be set by API to 'frozen' because channel is 'not connected' : warn with %d and continue",
             result);
    }
  } else {
    XM_LOG(HLOG_ERROR, "Status can't be set by API to 'not connected' or 'not ready' : failed with %d : abort",
           GDIERROR_CALL_NOTEXE);
    return SetError(GDIERROR_CALL_NOTEXE, task, record);
  }
  if (const int16_t r = VD()->setChannelStatusOnVD(value); r != 0) {
    XM_LOG(HLOG_ERROR, "CVD5000_xm::setChannelStatusOnVD() failed (%d) : continue ", r);
  }
  return SetError(result, task, record);
}

// Switches the cyclic report on or off. Switching on gives 0 whether or not the timer starts, so a
// client that asks too early is not refused.
int16_t CID5200_ARW_eActivationStatus::_AllowCallbackInfoReport(int32_t on, CCommTask*, EXE_ERROR*) {
  CCommTask probe(Placeholder_Call);
  if (on == 0) {
    StopInfoReportTimer(&probe, nullptr);
    return 0;
  }
  // Before working begins no report may go: the virtual device starts the
  // cycle then.
  if (IsCallbackInfoReportAllowed(&probe, nullptr) == 0) StartInfoReportTimer(&m_ReportValue, 100, 0, &probe, nullptr);
  return 0;
}

// ---- currentFilter ----

CID5200_ARO_currentFilter::CID5200_ARO_currentFilter(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_UnreportedAttribute("currentFilter", 6, true, owner, part) {}

// The copy made under the lock keeps a reader from seeing half of an old and half of a new filter.
tFilterRecord CID5200_ARO_currentFilter::getValue() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Value;
}

void CID5200_ARO_currentFilter::setValue(const tFilterRecord& value) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Value = value;
}

int16_t CID5200_ARO_currentFilter::_ReadStateRequest(CCommTask* task, EXE_ERROR*) {
  const tFilterRecord value = getValue();
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return 0;
}

// ---- eCoupling ----

CID5200_ARW_eCoupling::CID5200_ARW_eCoupling(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("eCoupling", 7, false, owner, part) {
  ZEB_DMM& table = *part->getDeviceTable();
  const int32_t input = table.signal.source;
  const int32_t function = table.signal.function;
  // The default follows the input: these four inputs, and resistance or diode checks on ZEB_URD,
  // start with DC, the rest with AC. The device codes are 1 for DC and 2 for AC, with measuring
  // mode 16 or 13.
  const bool dc = input == 11 || input == 14 || input == 15 || input == 44 ||
                  (input == ZEB_URD && (function == ZEB_RESISTANCE || function == ZEB_DIODE));
  table.signal.coupling = dc ? 1 : 2;
  table.mode.meaMode = dc ? 16 : 13;
  m_Value = dc ? eCplDC : eCplAC;
  std::vector<IXmChannel*> siblings;
  part->getXmVD()->findChannelBySocket_Unit(part->getSocketName(), part->getQuantity(), siblings);
  for (IXmChannel* sibling : siblings) {
    auto* other = dynamic_cast<CDCD_ID5000_Channel*>(sibling);
    // The first sibling that already has a coupling attribute overrules the default, as channels
    // on one socket and quantity are kept at one coupling. This channel itself is passed over,
    // because its attribute is still being built.
    if (other == nullptr || other == part || other->getCoupling() == nullptr) continue;
    table.signal.coupling = other->getDeviceTable()->signal.coupling;
    m_Value = other->getCoupling()->getValue();
    break;
  }
}

int16_t CID5200_ARW_eCoupling::_ReadStateRequest(CCommTask* task, EXE_ERROR*) {
  const int16_t value = static_cast<int16_t>(m_Value.load());
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return 0;
}

int16_t CID5200_ARW_eCoupling::_WriteStateBegin(CCommTask* task, EXE_ERROR* record) {
  return task->m_ptDataWrite != nullptr ? int16_t(0) : SetError(GDIERROR_CALL_NOTEXE, task, record);
}

// The order matters: permission, then a trial encoding, then the reset, then the change. A refusal
// therefore leaves the table, the value and the siblings untouched.
int16_t CID5200_ARW_eCoupling::_WriteStateRequest(CCommTask* task, EXE_ERROR* record) {
  static const char* const kLabel = "CID5200_ARW_eCoupling::_WriteStateRequest";
  XM_LOG(HLOG_TRACE, "==========");
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  if (const int16_t r = m_pPart->isOperationAllowed(task, record, eOpSetCoupling, nullptr, nullptr);
      IsError(r)) {
    XM_LOG(HLOG_ERROR, "%s : isOperationAllowed() failed (%d) : abort", kLabel, r);
    return r;
  }
  int16_t value = 0;
  std::memcpy(&value, task->m_ptDataWrite, sizeof(value));
  if (value == eCplNotApplic) {
    XM_LOG(HLOG_ERROR, "setting of 'Coupling::eCplNotApplic' is not realizable : abort (%d)", HALDEN_ERR_DENIED);
    return SetError(HALDEN_ERR_DENIED, task, record);
  }
  const int32_t ze = value == eCplAC ? 2 : value == eCplDC ? 1 : value == eCplGround ? 5 : 0;
  ZEB_DMM& table = *m_pPart->getDeviceTable();
  // The encoded word is thrown away: the call only tries the new coupling with the present
  // function, input and range.
  uint16_t word = 0;
  const int16_t check = ZEbEncodeRange(table.signal.function, table.signal.source, table.signal.range, ze, &word);
  // A coupling the present range cannot take (RANGE) is refused like any
  // other: the coupling stays.
  if (check != 0) {
    XM_LOG(HLOG_ERROR, "loadChannelZECO failed (%d) for setting of Coupling: abort", check);
    return SetError(check, task, record);
  }
  if (const int16_t r = VD()->_Reset(); r != 0) XM_LOG(HLOG_WARN, "_Reset() failed (%d) : ignore", r);
  table.signal.coupling = ze;
  m_Value = value;
  // Ground shares measuring mode 16 with DC; only AC takes 13.
  table.mode.meaMode = ze == 2 ? 13 : 16;
  std::vector<IXmChannel*> siblings;
  if (const int16_t r =
          VD()->findChannelBySocket_Unit(m_pPart->getSocketName(), m_pPart->getQuantity(), siblings);
      r != 0) {
    XM_LOG(HLOG_ERROR, "CVD5000_xm::findChannelsBySocket failed (%d) : ignore", r);
    return 0;
  }
  // Sets the siblings' values directly and not through their write path, which would check, reset
  // and spread the coupling again. A sibling that already has the value is skipped and sends no
  // report; this channel sends none either, as its own client made the change.
  for (IXmChannel* sibling : siblings) {
    auto* other = dynamic_cast<CDCD_ID5000_Channel*>(sibling);
    if (other == nullptr || other == m_pPart || other->getCoupling() == nullptr) continue;
    CID5200_ARW_eCoupling* coupling = other->getCoupling();
    if (coupling->getValue() == value) continue;
    other->getDeviceTable()->signal.coupling = ze;
    coupling->setValue(value);
    if (const int16_t r = coupling->reportNow(&value, sizeof(value)); r != 0) {
      XM_LOG(HLOG_ERROR, "StartCallbackInfoReport() on Coupling failed (%d) : ignore", r);
    }
  }
  return 0;
}

// ---- currentRangeAndResolution ----

CID5200_ARO_currentRangeAndResolution::CID5200_ARO_currentRangeAndResolution(CID5000_Channel* owner,
                                                                             CDCD_ID5000_Channel* part)
    : CID5200_Attribute("currentRangeAndResolution", 8, true, owner, part) {
  // Starts on automatic range, then takes over from the first sibling that has a range attribute.
  // Record and code have to come from the same sibling, so that the attribute and the device table
  // agree.
  part->getDeviceTable()->signal.range = ZEB_R_AUTO;
  std::vector<IXmChannel*> siblings;
  part->getXmVD()->findChannelBySocket_Unit(part->getSocketName(), part->getQuantity(), siblings);
  for (IXmChannel* sibling : siblings) {
    auto* other = dynamic_cast<CDCD_ID5000_Channel*>(sibling);
    if (other == nullptr || other == part || other->getRange() == nullptr) continue;
    m_Value = other->getRange()->getValue();
    part->getDeviceTable()->signal.range = other->getDeviceTable()->signal.range;
    break;
  }
}

tHaldenRangeRecord CID5200_ARO_currentRangeAndResolution::getValue() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Value;
}

void CID5200_ARO_currentRangeAndResolution::setValue(const tHaldenRangeRecord& value) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Value = value;
}

int16_t CID5200_ARO_currentRangeAndResolution::report() {
  const tHaldenRangeRecord value = getValue();
  return reportNow(&value, sizeof(value));
}

int16_t CID5200_ARO_currentRangeAndResolution::_ReadStateRequest(CCommTask* task, EXE_ERROR*) {
  const tHaldenRangeRecord value = getValue();
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return 0;
}

// ---- currentSampleRate ----

CID5200_ARO_currentSampleRate::CID5200_ARO_currentSampleRate(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("currentSampleRate", 9, true, owner, part) {}

int16_t CID5200_ARO_currentSampleRate::_ReadStateRequest(CCommTask* task, EXE_ERROR*) {
  const double value = m_Value;
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return 0;
}

// ---- calibrationState ----

CID5200_ARO_calibrationState::CID5200_ARO_calibrationState(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("calibrationState", 10, true, owner, part) {
  keepReportBuffer(&m_ReportValue);
}

// Keeps two states: m_Target is what a read returns, m_Reported what clients were last told.
// m_Target is set before any return, while m_Reported moves only after a successful callback, so
// after a failed or disallowed report the next cyclic job still finds a difference to send.
int16_t CID5200_ARO_calibrationState::setCalibState(int32_t state) {
  static const char* const kLabel = "CID5200_ARO_calibrationState::setCalibState";
  std::lock_guard<std::mutex> guard(m_ReportLock);
  m_Target = state;
  if (state == m_Reported) return 0;
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  if (const int16_t r = IsCallbackInfoReportAllowed(&task, &record); r != 0) {
    XM_LOG(HLOG_WARN, "%s : IsCallbackInfoReportAllowed failed (%d-%s) : not allowed : abort with no error", kLabel, r,
           task.GetErrorText().c_str());
    ResetGDIError(&record);
    return 0;
  }
  int16_t value = static_cast<int16_t>(state);
  const int16_t r = CallbackInfoReport(&task, &value, &record, true);
  if (r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CallbackInfoReport failed (%d-%s) : abort", kLabel, r, task.GetErrorText().c_str());
  } else {
    m_Reported = state;
  }
  ResetGDIError(&record);
  return r;
}

int16_t CID5200_ARO_calibrationState::_ReadStateRequest(CCommTask* task, EXE_ERROR*) {
  const int32_t target = m_Target;
  const int16_t value = static_cast<int16_t>(target >= 0 && target <= 3 ? target : 0);
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  return 0;
}

int16_t CID5200_ARO_calibrationState::_ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR*) {
  if (more != nullptr) *more = false;
  if (!isReportJob(task)) return 0;
  // Read once into a local: with two reads, a state set in between could be noted as reported
  // without having been compared.
  const int32_t target = m_Target;
  if (report != nullptr) *report = target != m_Reported;
  m_Reported = target;
  return 0;
}

// ---- measurementCycle ----

CID5200_ARO_measurementCycle::CID5200_ARO_measurementCycle(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Attribute("measurementCycle", 11, true, owner, part) {}

CID5200_ARO_measurementCycle::~CID5200_ARO_measurementCycle() {
  XmSeqFree(m_Value.values1);
  XmSeqFree(m_Value.values2);
  XmSeqFree(m_Value.values3);
}

void CID5200_ARO_measurementCycle::clearValue() {
  // Only the counts go to 0; the element memory stays with the sequences for the next cycle. The
  // field triggered works the other way round: 1 means no trigger, 0 means there was one.
  m_Value.values1.current = 0;
  m_Value.values2.current = 0;
  m_Value.values3.current = 0;
  m_Value.min1 = m_Value.max1 = m_Value.timeOfMin1 = m_Value.timeOfMax1 = 0.0;
  m_Value.min2 = m_Value.max2 = m_Value.timeOfMin2 = m_Value.timeOfMax2 = 0.0;
  m_Value.kind1 = m_Value.kind2 = 0;
  m_Value.timeOfFirstValue = m_Value.timeOfLastValue = 0.0;
  m_Value.triggered = 1;
  m_Value.triggerLevel = 0.0;
  m_Value.sequenceNumber = 0;
}

// Copies the structure, not the elements: the sequences in the result still belong to the
// attribute, and the caller must not free them.
tMeasurementCycle CID5200_ARO_measurementCycle::getValue() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Value;
}

int16_t CID5200_ARO_measurementCycle::_ReadStateBegin(CCommTask* task, EXE_ERROR* record) {
  if (const int16_t r = CID5200_Attribute::_ReadStateBegin(task, record); r != 0) return r;
  // A direct read takes a cycle out of the queue, and during a running scope that cycle would be
  // missing from the stream. A report job only passes on what is already stored, so it may go
  // ahead.
  if (!isReportJob(task) && VD()->isScopeRunning()) {
    return SetErrorText(HALDEN_ERR_MEAS_ACTIVE, task, record, "GDI_Read");
  }
  return 0;
}

int16_t CID5200_ARO_measurementCycle::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  XM_LOG(HLOG_TRACE, "==========");
  XM_LOG(HLOG_TRACE, "--> %s(%s)", "measurementCycle::_ReadStateRequest", m_pPart->getChannelName());
  if (!isReportJob(task)) {
    if (const int16_t r = CopyValuesToAttribute(); r != 0) {
      XM_LOG(HLOG_ERROR, "CID5200_ARO_measurementCycle::CopyValuesToAttribute failed (%d) : abort", r);
      return SetError(r, task, record);
    }
  }
  // Taken only now, because CopyValuesToAttribute locks the same std::mutex, which one thread must
  // not lock twice.
  std::lock_guard<std::mutex> guard(m_Lock);
  auto* out = static_cast<tMeasurementCycle*>(task->m_ptDataRead);
  tMeasurementCycle copy = m_Value;
  // The caller must get element memory of its own. The sequences are emptied in the copy, so no
  // pointer of the attribute reaches the buffer, and XmSeqCopy then duplicates the values of the
  // first two; the third stays empty.
  copy.values1 = {};
  copy.values2 = {};
  copy.values3 = {};
  std::memcpy(out, &copy, sizeof(copy));
  out->values1 = {};
  out->values2 = {};
  out->values3 = {};
  XmSeqCopy(out->values1, m_Value.values1);
  XmSeqCopy(out->values2, m_Value.values2);
  return 0;
}

int16_t CID5200_ARO_measurementCycle::_ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR*) {
  if (more != nullptr) *more = false;
  if (isReportJob(task) && report != nullptr) {
    // After clearValue both counts are 0 and triggered is 1, so a cycle that brought nothing is
    // not reported.
    std::lock_guard<std::mutex> guard(m_Lock);
    *report = m_Value.values1.current > 0 || m_Value.values2.current > 0 || m_Value.triggered == 0;
  }
  return 0;
}

int16_t CID5200_ARO_measurementCycle::report() {
  CCommTask task(Placeholder_Call);
  if (IsCallbackInfoReportAllowed(&task, nullptr) != 0) return 0;
  tMeasurementCycle value{};
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    value = m_Value;
  }
  // The coordinator copies the value during the call; the sequences stay
  // the attribute's.
  EXE_ERROR record{};
  const int16_t r = CallbackInfoReport(&task, &value, &record, true);
  ResetGDIError(&record);
  return r;
}

// Takes one cycle from the queue, converts its raw codes into the value, then brings the siblings'
// range and the sample rate up to date. A missing cycle, a missing trigger and a cycle without
// values all return 0 and leave the value empty.
int16_t CID5200_ARO_measurementCycle::CopyValuesToAttribute() {
  const char* channel = m_pPart->getChannelName();
  // Built on the stack: this runs once per cycle of a stream.
  char label[96];
  std::snprintf(label, sizeof(label), "measurementCycle::CopyValuesToAttribute(%s)", channel);
  XM_LOG(HLOG_TRACE, "--> %s", label);
  CVD5000_xm& vd = *VD();
  std::lock_guard<std::mutex> guard(m_Lock);
  // Cleared up front, so that an early return leaves an empty value and not that of the previous
  // cycle.
  clearValue();
  // The cycle goes back to the queue's spares on every return.
  struct TTaken {
    CCycleQueue& queue;
    std::unique_ptr<CCycle> cycle;
    ~TTaken() { queue.recycle(std::move(cycle)); }
  } taken{m_pPart->getCycleQueue(), m_pPart->getCycleQueue().pop()};
  const CCycle* cycle = taken.cycle.get();
  if (cycle == nullptr) {
    XM_LOG(HLOG_WARN, "%s : no cycle in queue : ignore and continue", label);
    return 0;
  }
  XM_LOG(HLOG_INFO, "%s : cycle received with sequence number = %d, first value index = %d", label,
         static_cast<int32_t>(cycle->sequenceNumber()), static_cast<int32_t>(cycle->firstIndex()));
  uint32_t count = cycle->valueCount();
  if ((cycle->status() & 0x20) != 0) {
    XM_LOG(HLOG_WARN, "%s : there was no trigger : 0 values transmitted ", label);
    count = 0;
  }
  if (count == 0) {
    XM_LOG(HLOG_WARN, "%s : no values transmitted : ignore", label);
    return 0;
  }
  double interval = 0.0;
  if (const int16_t r = getSampleInterval(cycle->sampleCode(), &interval); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : zebGetSample failed (%d) : abort", label, r);
    return r;
  }
  double lo = 0.0;
  double hi = 0.0;
  if (const int16_t r = getFloatRange(3, 0, cycle->rangeCode(), &lo, &hi); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : getFloatRange failed (%d) : abort", label, r);
    return r;
  }
  const uint8_t* block = reinterpret_cast<const uint8_t*>(&vd.getScopeParameters());
  int16_t selector = 0;
  std::memcpy(&selector, block + 18, sizeof(selector));
  double start = 0.0;
  if (vd.isTriggeredMeasurement()) {
    // Moves the time axis so that values before the trigger get negative times. The delay is
    // halved for two values per sample and again when both curves have values: 400 becomes 100,
    // and with an interval of 0.001 the start is -0.1. Without a triggered measurement the start
    // stays 0.
    int32_t pre = vd.getScopeTable().frame.trigDelay;
    if (selector == 3) pre /= 2;
    const ZEB_SCOPE_RESULT& result = vd.getScopeResult();
    if (result.nVal1 > 0 && result.nVal2 > 0) pre /= 2;
    start = -static_cast<double>(pre) * interval;
    m_Value.triggered = cycle->triggered() ? 0 : 1;
    m_Value.triggerLevel = cycle->triggerValue();
  }
  const int32_t function = m_pPart->getDeviceTable()->signal.function;
  const bool pairs = selector == 3;
  m_Value.kind1 = pairs ? 1 : selector;
  m_Value.kind2 = pairs ? 2 : selector;
  // The value's fields are packed: the extremes are kept aside and stored
  // at the end.
  struct TBlock {
    tXmSequence<double>* values;
    double min, timeOfMin, max, timeOfMax;
  } blocks[2] = {{&m_Value.values1, 0.0, 0.0, 0.0, 0.0}, {&m_Value.values2, 0.0, 0.0, 0.0, 0.0}};
  const CRawSampleScale scale(cycle->rangeCode(), function);
  const double firstIndex = static_cast<double>(cycle->firstIndex());
  // The position counts samples within a block, so both values of a pair get the same time. With
  // first index 1000, interval 0.001 and start -0.1, position 5 lies at 0.905.
  auto timeAt = [&](uint32_t position) { return (firstIndex + position) * interval + start; };
  // With two values per sample the even positions go to the first block,
  // the odd ones to the second.
  const uint32_t stride = pairs ? 2 : 1;
  const uint16_t* raw = cycle->values().data();
  for (uint32_t b = 0; b < stride; ++b) {
    // Rounds up, so that the first block gets the odd value: 5 values in pairs give 3 and 2. A
    // single value leaves 0 for the second block, which is then passed over.
    const uint32_t n = (count - b + stride - 1) / stride;
    if (n == 0) continue;
    TBlock& block = blocks[b];
    // Without room for the block no value is handed on rather than a part.
    if (!XmSeqReserve(*block.values, n)) {
      // The first block may be filled by now; clearing empties it as well.
      clearValue();
      return GDIERROR_EXE_RE_MEM_UNA;
    }
    double* out = block.values->elements;
    uint16_t lowCode = 0;
    uint16_t highCode = 0;
    scale.convert(raw + b, stride, n, out, lowCode, highCode);
    // Where each extreme first occurs: its value is that of the first sample
    // with the code, which an equal value may come before.
    const uint16_t* in = raw + b;
    // Neither loop checks against n: the first relies on convert giving back codes that occur in
    // this block, the second stops at q at the latest.
    auto firstAt = [&](uint16_t code) {
      uint32_t q = 0;
      while ((in[static_cast<size_t>(q) * stride] & 0x03FF) != code) ++q;
      uint32_t p = 0;
      while (p < q && !(out[p] == out[q])) ++p;
      return p;
    };
    const uint32_t smallestAt = firstAt(lowCode);
    const uint32_t largestAt = firstAt(highCode);
    const double smallest = out[smallestAt];
    const double largest = out[largestAt];
    block.values->current = n;
    block.min = smallest;
    block.timeOfMin = timeAt(smallestAt);
    block.max = largest;
    block.timeOfMax = timeAt(largestAt);
  }
  const double first = timeAt(0);
  // The position of the last sample, not of the last value: 6 values in pairs end at position 2.
  const double last = timeAt((count - 1) / stride);
  m_Value.min1 = blocks[0].min;
  m_Value.timeOfMin1 = blocks[0].timeOfMin;
  m_Value.max1 = blocks[0].max;
  m_Value.timeOfMax1 = blocks[0].timeOfMax;
  m_Value.min2 = blocks[1].min;
  m_Value.timeOfMin2 = blocks[1].timeOfMin;
  m_Value.max2 = blocks[1].max;
  m_Value.timeOfMax2 = blocks[1].timeOfMax;
  m_Value.timeOfFirstValue = first;
  m_Value.timeOfLastValue = last;
  m_Value.sequenceNumber = cycle->sequenceNumber();
  // From the blocks kept aside: the value's packed fields cannot be bound
  // to the references std::min and std::max take.
  double smallest = blocks[0].min;
  double largest = blocks[0].max;
  // An unused second block holds zeros, which would pass for an extreme: values from 5 to 7 would
  // get a smallest of 0.
  if (m_Value.values2.current > 0) {
    smallest = std::min(smallest, blocks[1].min);
    largest = std::max(largest, blocks[1].max);
  }
  if (smallest < lo || largest > hi) {
    XM_LOG(HLOG_WARN, "%s : Overflow (%d ... %d) is outside of (%d ... %d) : warning (%d)", channel,
           static_cast<int32_t>(smallest), static_cast<int32_t>(largest), static_cast<int32_t>(lo),
           static_cast<int32_t>(hi), HALDEN_ERR_OUT_OF_RANGE);
  }
  double rlo = lo;
  double rhi = hi;
  // Only the resolution uses the limits less 273.15; lo and hi go on unchanged. Limits of 223.15
  // and 373.15 become -50 and 100, which gives 100/481, about 0.208, where the unshifted limit
  // would give about 0.776.
  if (m_pPart->getQuantity() == 2) {
    rlo -= 273.15;
    rhi -= 273.15;
  }
  double resolution = 0.0;
  if (lo == hi) {
    XM_LOG(HLOG_ERROR, "%s : the resolution is not valid (min = max = %f) in %s : ignore and continue", channel, lo,
           m_pPart->getRangeValue().mode != 0 ? "ManualRange" : "AutoRange");
  } else {
    resolution = std::max(std::fabs(rlo), std::fabs(rhi)) / 481.0;
  }
  std::vector<IXmChannel*> siblings;
  if (const int16_t r = vd.findChannelBySocket_Unit(m_pPart->getSocketName(), m_pPart->getQuantity(), siblings);
      r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::findChannelsBySocket failed (%d) : ignore", channel, r);
  }
  for (IXmChannel* sibling : siblings) {
    tHaldenRangeRecord range = sibling->getRangeValue();
    // Keeps a steady stream from reporting the same range with every cycle. Unlike the coupling's
    // loop, this one does not pass over the channel itself, so its own range is updated here too
    // when the list holds it. The mode stays as each channel had it.
    if (floatEqual(range.minimum, lo) && floatEqual(range.maximum, hi) && floatEqual(range.resolution, resolution)) {
      continue;
    }
    range.minimum = lo;
    range.maximum = hi;
    range.resolution = resolution;
    sibling->setRangeValue(range);
    if (const int16_t r = sibling->reportRange(); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : CallbackInfoReport() on Range failed (%d) : ignore", channel, r);
    }
  }
  // The values are already stored, so a failure from here on is only logged. The rate is set and
  // reported only when it differs from the last one.
  double rate = 0.0;
  if (const int16_t r = getSampleRate(cycle->sampleCode(), &rate); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : zebGetSample failed (%d) : ignore and continue", channel, r);
  } else if (CID5200_ARO_currentSampleRate* attribute = m_pPart->getSampleRateAttribute();
             attribute != nullptr && !floatEqual(attribute->getValue(), rate)) {
    attribute->setValue(rate);
    if (const int16_t r = attribute->reportNow(&rate, sizeof(rate)); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : CallbackInfoReport() on currentSampleRate failed (%d) : ignore", channel, r);
    }
  }
  return 0;
}

}  // namespace halden
