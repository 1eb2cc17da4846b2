// The nine operations of a channel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "RangeTable.h"
#include "VD5000_xm.h"

#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace halden {

namespace {

// The range and resolution of the channel stored, then copied to and
// reported on every other channel of its socket and quantity that holds
// another.
void spreadRange(const char* label, CDCD_ID5000_Channel& part, const tHaldenRangeRecord& range) {
  // The channel's own range is stored first, so it holds even if the search below fails; that
  // failure is only logged.
  part.setRangeValue(range);
  std::vector<IXmChannel*> siblings;
  if (const int16_t r =
          part.getXmVD()->findChannelBySocket_Unit(part.getSocketName(), part.getQuantity(), siblings);
      r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::findChannelsBySocket failed (%d) : ignore", label, r);
    return;
  }
  for (IXmChannel* sibling : siblings) {
    if (sibling == &part) continue;
    const tHaldenRangeRecord other = sibling->getRangeValue();
    // A sibling that already holds the same range is left alone, so an unchanged range causes no
    // further report.
    if (other.mode == range.mode && other.flag == range.flag && floatEqual(other.minimum, range.minimum) &&
        floatEqual(other.maximum, range.maximum) && floatEqual(other.resolution, range.resolution)) {
      continue;
    }
    // The code in the device table and the range record describe the same setting and are changed
    // together, before the report goes out; otherwise the sibling's table would keep the code of
    // its former range.
    sibling->getDeviceTable()->signal.range = part.getDeviceTable()->signal.range;
    sibling->setRangeValue(range);
    if (const int16_t r = sibling->reportRange(); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : CallbackInfoReport() on Range failed (%d) : ignore", label, r);
    }
  }
}

// max(|min|, |max|) / 8191 (temperature in °C).
double singleResolution(const char* label, int32_t quantity, const tHaldenRangeRecord& range) {
  double lo = range.minimum;
  double hi = range.maximum;
  // Kelvin limits are shifted before the larger magnitude is chosen. A range of 273.15 to 373.15
  // becomes 0 to 100 and gives 100 / 8191, about 0.0122; without the shift it would be 373.15 /
  // 8191, about 0.0456.
  if (quantity == eTemperature) {
    lo -= 273.15;
    hi -= 273.15;
  }
  if (range.minimum == range.maximum) {
    XM_LOG(HLOG_ERROR, "%s : the resolution is not valid (min=max) in %s : ignore and continue", label,
           range.mode != 0 ? "ManualRange" : "AutoRange");
  }
  return std::max(std::fabs(lo), std::fabs(hi)) / 8191.0;
}

}  // namespace

// ---- the frame ----

CID5200_Operation::CID5200_Operation(const char* name, uint32_t operationId, CID5000_Channel* owner,
                                     CDCD_ID5000_Channel* part, bool input, bool output)
    : CXmOperationSteps(name, operationId, owner, input, output),
      m_pPart(part),
      m_Label(std::string("API::") + name) {}

CVD5000_xm* CID5200_Operation::VD() const {
  return m_pPart->getXmVD();
}

// Common frame of the operations. A refusal by CheckParameters returns before the trace lines.
// Otherwise the derived class's _ExecuteStateRequest does the work, and the code it returns, 0 and
// warnings included, goes to the task and record through SetError.
int16_t CID5200_Operation::Run(CCommTask* task, EXE_ERROR* record) {
  if (const int16_t r = CheckParameters(task, record); r != 0) return r;
  XM_LOG(HLOG_TRACE, "==========");
  XM_LOG(HLOG_TRACE, "-->> %s", m_Label.c_str());
  const int16_t r = _ExecuteStateRequest(m_Label.c_str(), task, record);
  SetError(r, task, record);
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", m_Label.c_str(), r);
  return r;
}

// Asks the channel whether the operation fits its present state. Only codes that IsError takes as
// errors stop the caller; a warning is turned into 0. Operations that change the measurement state
// pass next and hand the state received there to setMeasState near their end; the others pass a
// null pointer.
int16_t CID5200_Operation::Allowed(const char* label, int32_t operation, CCommTask* task, EXE_ERROR* record,
                                   int32_t* next) {
  const int16_t r = m_pPart->isOperationAllowed(task, record, operation, nullptr, next);
  if (!IsError(r)) return 0;
  XM_LOG(HLOG_ERROR, "%s : isOperationAllowed() failed (%d) : abort", label, r);
  return r;
}

// ---- setRange ----

CID5200_OPR_setRange::CID5200_OPR_setRange(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("setRange", 5201, owner, part, true, false) {}

// Stores a new range without changing the measurement state. A fixed range is translated into a
// device code by zebSetRange, an automatic one is not. A warning from zebSetRange does not stop
// the operation and is returned at the end.
int16_t CID5200_OPR_setRange::_ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) {
  if (const int16_t r = Allowed(label, eOpSetRange, task, record, nullptr); r != 0) return r;
  tHaldenRangeRecord range{};
  // The request is a tRangeRecord, so only that many bytes are read from the task's buffer. The
  // local record is zeroed before, which leaves fields beyond the copied part at 0.
  std::memcpy(&range, task->m_ptDataWrite, sizeof(tRangeRecord));
  ZEB_DMM& table = *m_pPart->getDeviceTable();
  int16_t result = 0;
  if (range.mode == 0) {
    range.minimum = 0.0;
    range.maximum = 0.0;
  } else {
    // The selection works on a copy of the code, so a refused range leaves the device table's code
    // as it was.
    int32_t code = table.signal.range;
    result = m_pPart->zebSetRange(eBasic, table.signal.coupling, m_pPart->getCreateParam(), &range, &code);
    if (IsError(result)) {
      SetError(result, task, record);
      XM_LOG(HLOG_ERROR, "%s : zebSetRange() failed (%d - %s) : abort", label, result, task->GetErrorText().c_str());
      return result;
    }
    table.signal.range = code;
  }
  if (VD()->getZelib().getActiveInstrument() != 0) {
    if (const int16_t r = VD()->_Reset(); r != 0) XM_LOG(HLOG_WARN, "%s : _Reset() failed (%d) : ignore", label, r);
  }
  // The resolution is computed later, by getValue or prepareForSingleData. With 0 stored here, the
  // next getValue normally finds a different resolution and spreads the computed one.
  range.resolution = 0.0;
  spreadRange(label, *m_pPart, range);
  return result;
}

// ---- getValue ----

CID5200_OPR_getValue::CID5200_OPR_getValue(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("getValue", 5202, owner, part, false, true) {}

// Reads one value, converts it to the unit handed to the application and copies it to the task's
// read buffer. The limits belonging to the result are then compared with the stored range and
// spread if they differ. A diode check answers with a status instead of a number and skips the
// range part.
int16_t CID5200_OPR_getValue::_ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) {
  if (const int16_t r = Allowed(label, eOpGetValue, task, record, nullptr); r != 0) return r;
  CVD5000_xm& vd = *VD();
  const int32_t phase = vd.GetPhase();
  if (phase != WORKING && phase != REVISE) {
    XM_LOG(HLOG_ERROR, "%s : Wrong state of GDI System (working/revise required) : abort with %d", label,
           GDIERROR_EXE_SE_STATE_ERR);
    return GDIERROR_EXE_SE_STATE_ERR;
  }
  const char* socket = m_pPart->getSocketName();
  if (std::strcmp(socket, "KV") == 0 || std::strcmp(socket, "TZ") == 0 || std::strcmp(socket, "DSO2") == 0) {
    XM_LOG(HLOG_ERROR, "connector '%s' deactivated for DMM measurement : abort with %d", socket, HALDEN_ERR_MEASMODE);
    return HALDEN_ERR_MEASMODE;
  }
  if (vd.getActivationStatus() == eFrozen) {
    XM_LOG(HLOG_ERROR, "Channels are frozen : abort");
    return HALDEN_ERR_FROZEN;
  }
  CGDIMutexLock value(m_pPart->getValueMutex());
  if (!value.IsTaken()) return value.GetResult();
  // A code other than 0 ends the operation, warnings included. It is mapped before the cable
  // status is requested, and the mapped code is returned even if that request fails.
  if (const int16_t r = vd._ReadDmm(task, record, m_pPart); r != 0) {
    XM_LOG(HLOG_ERROR, "_ReadDmm() failed (%d) : cable status request, abort", r);
    const int16_t mapped = vd.signalizeMissingCable(r);
    if (const int16_t c = vd.retrieveCableStatus(nullptr, false); c != 0) {
      XM_LOG(HLOG_WARN, "retrieveCableStatus() failed (%d) : ignore", c);
    }
    return mapped;
  }
  const ZEB_DMM_RESULT& result = m_pPart->getResult();
  const int32_t quantity = m_pPart->getQuantity();
  tMeasurementValue out{};
  out.quantity = static_cast<int16_t>(quantity);
  double v = result.value1;
  if (quantity == eDiodeCheck) {
    // The test is written as a negation so that NaN counts as open too; -2.0 and 2.0 themselves
    // are also open.
    auto open = [](double x) { return !(x > -2.0 && x < 2.0); };
    const bool vo = open(result.value1);
    const bool wo = open(result.value2);
    // Both values open give 3, only the first 1, only the second 0, neither 2. With value1 = 0.6
    // and value2 = 2.5 only the second is open, so the status is 0.
    const int16_t status = vo && wo ? 3 : vo ? 1 : wo ? 0 : 2;
    std::memcpy(out.value, &status, sizeof(status));
  } else {
    if (quantity == eTemperature) v += 273.15;
    if (quantity == ePressure) {
      const uint32_t sensor = vd.getLastCableInfo().field[7];
      // For these two sensor codes a negative pressure is cut to 0 while v is still in bar. The
      // factor below then turns bar into pascal, so 2.5 becomes 250000.
      if (v < 0.0 && (sensor == 5 || sensor == 6)) {
        XM_LOG(HLOG_WARN, "%s : Pressure = %fBar , set to 0.0 for (60Bar,400Bar)", label, v);
        v = 0.0;
      }
      v *= 100000.0;
    }
    std::memcpy(out.value, &v, sizeof(v));
  }
  std::memcpy(task->m_ptDataRead, &out, sizeof(out));
  tHaldenRangeRecord range = m_pPart->getRangeValue();
  if (quantity != eDiodeCheck) {
    double lo = 0.0;
    double hi = 0.0;
    getFloatRange(ePreparedForSingleData, m_pPart->getDeviceTable()->signal.coupling, result.range, &lo, &hi);
    // A value outside the range is only logged: it was copied to the caller already, and the
    // operation still goes on to return 0.
    if (v < lo || v > hi) {
      XM_LOG(HLOG_WARN, "%s : Overflow %f is outside of (%f ... %f) : warning (%d)", label, v, lo, hi,
             HALDEN_ERR_OUT_OF_RANGE);
    }
    range.minimum = lo;
    range.maximum = hi;
    range.resolution = singleResolution(label, quantity, range);
  }
  // The clamp's ready bit drives the status of every clamp channel.
  std::vector<IXmChannel*> clamps;
  vd.findChannelBySocket("SZ", clamps);
  for (IXmChannel* clamp : clamps) {
    const int32_t status = clamp->getActivationStatus();
    if (status == eNotConnected) continue;
    // A set bit overrides the state of a connected clamp channel, while a cleared bit only lifts
    // eNotReady back to eRunning and leaves other states as they are.
    if ((result.status0 & 0x0800) != 0) {
      clamp->setActivationStatus(eNotReady);
    } else if (status == eNotReady) {
      clamp->setActivationStatus(eRunning);
    }
  }
  if (quantity != eDiodeCheck) {
    const tHaldenRangeRecord held = m_pPart->getRangeValue();
    if (!floatEqual(held.minimum, range.minimum) || !floatEqual(held.maximum, range.maximum) ||
        !floatEqual(held.resolution, range.resolution)) {
      spreadRange(label, *m_pPart, range);
    }
  }
  return 0;
}

// ---- start ----

CID5200_OPR_start::CID5200_OPR_start(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("start", 5204, owner, part, false, false) {}

// Sets up the scope first, then clears the counters, starts the cyclic read and changes the state
// while the report mutex is held. An error in a step returns at once, so the state does not
// advance unless the cyclic read has started.
int16_t CID5200_OPR_start::_ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) {
  int32_t next = 0;
  if (const int16_t r = Allowed(label, eOpStart, task, record, &next); r != 0) return r;
  CID5000_Device* device = nullptr;
  if (m_pPart->getDevice(&device) != 0 || device == nullptr) {
    XM_LOG(HLOG_ERROR, "%s : Device doesn't exist (%d) : abort", label, HALDEN_ERR_NODEV);
    return HALDEN_ERR_NODEV;
  }
  CVD5000_xm& vd = *VD();
  if (const int16_t r = vd._SetupScope(task, record); IsError(r)) {
    XM_LOG(HLOG_ERROR, "%s : _SetupScope() failed (%d) : abort", label, r);
    return r;
  }
  CGDIMutexLock reports(vd.getInfReportMutex());
  if (!reports.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get %s (%d) : abort", label, vd.getInfReportMutex().GetNameCStr(),
           reports.GetResult());
    return reports.GetResult();
  }
  // Cleared before the timer is started, since a tick may begin to deliver data as soon as the
  // timer exists.
  vd.clearMeasurementCounters(false);
  if (const int16_t r = device->_PA_startCyclicScopeRead(vd.getCycleTime()); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : _PA_startCyclicScopeRead() failed (%d) : abort", label, r);
    return r;
  }
  if (const int16_t r = m_pPart->setMeasState(task, record, next, false); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : setMeasState() failed (%d) : abort", label, r);
    return r;
  }
  return 0;
}

// ---- stop ----

CID5200_OPR_stop::CID5200_OPR_stop(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("stop", 5205, owner, part, false, false) {}

// Unlike start and finish, this goes on after a failed reset, a missing device or a failed stop of
// the cyclic read: these are logged as warnings and the state still moves to next. Only a refused
// operation or a failing setMeasState is returned.
int16_t CID5200_OPR_stop::_ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) {
  int32_t next = 0;
  if (const int16_t r = Allowed(label, eOpStop, task, record, &next); r != 0) return r;
  if (const int16_t r = VD()->_Reset(); r != 0) XM_LOG(HLOG_WARN, "_Reset() failed (%d) : ignore", r);
  CID5000_Device* device = nullptr;
  if (m_pPart->getDevice(&device) != 0 || device == nullptr) {
    XM_LOG(HLOG_WARN, "%s : Device doesn't exist (%d) : ignore and continue", label, HALDEN_ERR_NODEV);
  } else if (const int16_t r = device->_PA_stopCyclicScopeRead(); r != 0) {
    XM_LOG(HLOG_WARN, "%s : _PA_stopCyclicScopeRead() failed (%d) : ignore and continue", label, r);
  }
  if (const int16_t r = m_pPart->setMeasState(task, record, next, false); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : setMeasState() failed (%d) : abort", label, r);
    return r;
  }
  return 0;
}

// ---- calibrate ----

CID5200_OPR_calibrate::CID5200_OPR_calibrate(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("calibrate", 5206, owner, part, false, false) {}

// Some calibrations take two calls. The first finds eCalOk or eCalRequired, sets eCalIncomplete
// and returns a code for a user text; the second finds eCalIncomplete, passes that block and
// calibrates. Where neither special case below applies, the first call calibrates.
int16_t CID5200_OPR_calibrate::_ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) {
  if (const int16_t r = Allowed(label, eOpCalibrate, task, record, nullptr); r != 0) return r;
  const int32_t state = m_pPart->getCalibrationStateValue();
  if (state == eCalBusy) {
    XM_LOG(HLOG_ERROR, "%s : Calbration already active : abort (%d)", label, HALDEN_ERR_CALIB_ACTIVE);
    return HALDEN_ERR_CALIB_ACTIVE;
  }
  const char* socket = m_pPart->getSocketName();
  const bool clamp = std::strcmp(socket, "SZ") == 0 && m_pPart->getCoupling() != nullptr &&
                     m_pPart->getCoupling()->getValue() != eCplGround;
  const tHaldenRangeRecord range = m_pPart->getRangeValue();
  // The limit is inclusive and applies to mode 1 only: a maximum of 100.0 asks for the extra step,
  // 1000.0 does not.
  const bool lowOhm = std::strcmp(socket, "URDI") == 0 && m_pPart->getQuantity() == eResistance && range.mode == 1 &&
                      range.maximum <= 100.0;
  CVD5000_xm& vd = *VD();
  if ((clamp || lowOhm) && (state == eCalOk || state == eCalRequired)) {
    XM_LOG(HLOG_INFO, "%s : User text returned : first calibration step on %s", label, socket);
    m_pPart->setCalibState(eCalIncomplete);
    if (clamp && m_pPart->getMeasState() == ePreparedForDataStream) {
      // The vector is a copy, so adding the trigger channel does not change the device's list.
      // Marking the stream's other clamp channels lets their own calibration go past the first
      // step as well.
      std::vector<IXmChannel*> others = vd.getMeasurementChannels();
      if (IXmChannel* trigger = vd.getTriggerChannel(); trigger != nullptr) others.push_back(trigger);
      for (IXmChannel* other : others) {
        if (std::strcmp(other->getSocketName(), "SZ") == 0) other->setCalibState(eCalIncomplete);
      }
    }
    return clamp ? HALDEN_ERR_CALIB_SZ_STEP : HALDEN_ERR_CALIB_LOW_OHM;
  }
  // Switched off for the length of the calibration and back on before the result is examined, so a
  // returned error cannot leave it off.
  vd.setAutoSignal(false);
  const int16_t r = m_pPart->calibrate(task, record);
  vd.setAutoSignal(true);
  if (r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CDCD_ID5000_Channel::_Calibrate returned (%d) : abort", label, r);
    return r;
  }
  return 0;
}

// ---- setFilter ----

CID5200_OPR_setFilter::CID5200_OPR_setFilter(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("setFilter", 5207, owner, part, true, false) {}

// Type and frequency go to zebSetFilter by address, and what they hold after the call is written
// back to the task's buffer and to the current filter, if there is one. On an error neither of
// these nor the table's code is changed.
int16_t CID5200_OPR_setFilter::_ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) {
  if (const int16_t r = Allowed(label, eOpSetFilter, task, record, nullptr); r != 0) return r;
  tFilterRecord filter{};
  std::memcpy(&filter, task->m_ptDataWrite, sizeof(filter));
  ZEB_DMM& table = *m_pPart->getDeviceTable();
  int32_t code = table.signal.filter;
  // The packed record's fields are not aligned: the selection works on copies.
  int16_t kind = filter.type;
  double frequency = filter.frequency;
  const int16_t r = zebSetFilter(table.signal.source, &kind, &frequency, &code);
  filter.type = kind;
  filter.frequency = frequency;
  if (IsError(r)) {
    SetError(r, task, record);
    XM_LOG(HLOG_ERROR, "%s : zebSetFilter() failed (%d : %s) : abort", label, r, task->GetErrorText().c_str());
    return r;
  }
  table.signal.filter = code;
  std::memcpy(task->m_ptDataWrite, &filter, sizeof(filter));
  if (m_pPart->getCurrentFilter() != nullptr) m_pPart->getCurrentFilter()->setValue(filter);
  return r;
}

// ---- prepareForDataStream ----

CID5200_OPR_prepareForDataStream::CID5200_OPR_prepareForDataStream(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("prepareForDataStream", 5208, owner, part, true, false) {}

// Prepares the scope for streaming without starting the cyclic read. The operation must fit the
// global measurement state as well as the channel's own, and the names found on the way go into
// the error texts. The second check writes next again, so the state set at the end is the one
// derived from the channel.
int16_t CID5200_OPR_prepareForDataStream::_ExecuteStateRequest(const char* label, CCommTask* task,
                                                                EXE_ERROR* record) {
  CVD5000_xm& vd = *VD();
  const char* name = m_pPart->getChannelName();
  const char* operationName = nullptr;
  const char* stateName = nullptr;
  int32_t next = 0;
  if (vd.determineNewMeasState(vd.getGlobalMeasState(), eOpPrepareForDataStream, &next, &operationName, &stateName,
                               nullptr) != 0) {
    XM_LOG(HLOG_ERROR, "%s : operation '%s.%s' not possible in measurement state 'Device.%s' : abort", label, name,
           operationName, stateName);
    return SetErrorText(HALDEN_ERR_STATE, task, record, "'%s.%s'@'Device.%s'", name, operationName, stateName);
  }
  if (vd.determineNewMeasState(m_pPart->getMeasState(), eOpPrepareForDataStream, &next, &operationName, &stateName,
                               nullptr) != 0) {
    XM_LOG(HLOG_ERROR, "%s : operation '%s.%s' not possible in measurement state '%s.%s' : abort", label, name,
           operationName, name, stateName);
    return SetErrorText(HALDEN_ERR_STATE, task, record, "'%s.%s'@'%s.%s'", name, operationName, name, stateName);
  }
  const int32_t phase = vd.GetPhase();
  if (phase != WORKING && phase != REVISE) {
    XM_LOG(HLOG_ERROR, "%s : Wrong state of GDI System (working/revise required) : abort with %d", label,
           GDIERROR_EXE_SE_STATE_ERR);
    return SetErrorText(GDIERROR_EXE_SE_STATE_ERR, task, record, "prepareForDataStream");
  }
  CID5000_Device* device = nullptr;
  if (m_pPart->getDevice(&device) != 0 || device == nullptr) {
    XM_LOG(HLOG_ERROR, "%s : Device doesn't exist (%d) : abort", label, HALDEN_ERR_NODEV);
    return HALDEN_ERR_NODEV;
  }
  int16_t prepared = 0;
  {
    // The API mutex covers the parameters and the preparation. This block ends before the report
    // mutex is taken, so the two are not held together here.
    CGDIMutexLock api(vd.getZelib().getApiMutex());
    if (!api.IsTaken()) {
      XM_LOG(HLOG_ERROR, "%s : Didn't get Zelib-API-Mutex (%d) : abort", label, api.GetResult());
      return api.GetResult();
    }
    tMeasParam block{};
    std::memcpy(&block, task->m_ptDataWrite, sizeof(block));
    vd.setScopeParameters(block);
    prepared = vd._PrepareForScope(task, record, m_pPart);
    if (IsError(prepared)) {
      XM_LOG(HLOG_ERROR, "%s : _SetupScope() failed (%d) : abort", label, prepared);
      return prepared;
    }
  }
  {
    CGDIMutexLock reports(vd.getInfReportMutex());
    if (!reports.IsTaken()) {
      XM_LOG(HLOG_ERROR, "%s : Didn't get %s (%d) : abort", label, vd.getInfReportMutex().GetNameCStr(),
             reports.GetResult());
      return reports.GetResult();
    }
    if (const int16_t r = m_pPart->setMeasState(task, record, next, false); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : setMeasState() failed (%d) : abort", label, r);
      return r;
    }
  }
  // This one warning is passed on although the state has already changed; another non-error code
  // from the preparation is turned into 0.
  if (prepared == HALDEN_ERR_CLOCKRATE) {
    // The preparation set the warning with the requested and realized rates.
    return prepared;
  }
  return 0;
}

// ---- prepareForSingleData ----

CID5200_OPR_prepareForSingleData::CID5200_OPR_prepareForSingleData(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("prepareForSingleData", 5209, owner, part, true, false) {}

// Unlike setRange, this calls zebSetRange whatever the mode, computes the resolution at once and
// moves the measurement state. The state is changed last, after the range has been stored and
// spread. A warning from zebSetRange is returned although the channel is prepared.
int16_t CID5200_OPR_prepareForSingleData::_ExecuteStateRequest(const char* label, CCommTask* task,
                                                                EXE_ERROR* record) {
  int32_t next = 0;
  if (const int16_t r = Allowed(label, eOpPrepareForSingleData, task, record, &next); r != 0) return r;
  tHaldenRangeRecord range{};
  std::memcpy(&range, task->m_ptDataWrite, sizeof(tRangeRecord));
  ZEB_DMM& table = *m_pPart->getDeviceTable();
  int32_t code = table.signal.range;
  const int16_t result =
      m_pPart->zebSetRange(ePreparedForSingleData, table.signal.coupling, m_pPart->getCreateParam(), &range, &code);
  if (IsError(result)) {
    SetError(result, task, record);
    XM_LOG(HLOG_ERROR, "%s : zebSetRange() failed (%d - %s) : abort", label, result, task->GetErrorText().c_str());
    return result;
  }
  table.signal.range = code;
  range.resolution = singleResolution(label, m_pPart->getQuantity(), range);
  spreadRange(label, *m_pPart, range);
  if (const int16_t r = m_pPart->setMeasState(task, record, next, false); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : setMeasState() failed (%d) : abort", label, r);
    return r;
  }
  return result;
}

// ---- finish ----

CID5200_OPR_finish::CID5200_OPR_finish(CID5000_Channel* owner, CDCD_ID5000_Channel* part)
    : CID5200_Operation("finish", 5210, owner, part, false, false) {}

// A reset that returns anything but 0 ends the operation here, so the channel keeps its
// measurement state.
int16_t CID5200_OPR_finish::_ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) {
  int32_t next = 0;
  if (const int16_t r = Allowed(label, eOpFinish, task, record, &next); r != 0) return r;
  if (const int16_t r = VD()->_Reset(); r != 0) {
    XM_LOG(HLOG_ERROR, "_Reset() failed (%d) : abort", r);
    return r;
  }
  if (const int16_t r = m_pPart->setMeasState(task, record, next, false); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : setMeasState() failed (%d) : abort", label, r);
    return r;
  }
  return 0;
}

}  // namespace halden
