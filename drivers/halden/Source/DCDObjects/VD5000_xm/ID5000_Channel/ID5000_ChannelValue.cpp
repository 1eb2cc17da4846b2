// The channel's value model: the range code for a requested range, the
// clamp range after a cable change, the trigger value of a scope block and
// the calibration of the channel's input.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "InstrumentSection.h"
#include "RangeTable.h"
#include "VD5000_xm.h"

// Turns requests to a channel into the codes the device works with. A range request passes from
// the task-level zebSetRange through the other overload, which looks up the cable's type where it
// matters, to selectFor, which chooses the code; actualizeSZRange repeats that choice for the
// clamp that m_Table.signal.source names. calcTrgVal works from the virtual device's scope table
// and result, while calibrate runs inside the instrument section and leaves its outcome in the
// calibration table. Range selection and calibration share m_Table.signal.
#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace {

// Ze calibration modes.
enum : int32_t {
  // The modes from kCalUrd on stand for a pair: calibrate adds 1 for a coupling other than DC, so
  // kCalDso1 becomes 14. The number after each of them must stay free; kCalRes and kCalR10 take no
  // such offset.
  kCalRes = 3,
  kCalR10 = 4,
  kCalUrd = 5,
  kCalClamp1 = 7,
  kCalClamp3 = 10,
  kCalDso1 = 13,
  kCalDso2 = 15,
  kCalInline = 17,
  kCalClamp2 = 19,
  kCalClamp4 = 21,
};

// The clamp modes of a data stream: 7, 8 → 9; 10, 11 → 12; 19, 20 → 34;
// 21, 22 → 35; 0 for any other mode.
int32_t scopeClampMode(int32_t mode) {
  // Both couplings of a clamp end in one stream mode, so the offset calibrate added is dropped
  // here. The 0 tells calibrate to make no device call for a stream.
  switch (mode) {
    case 7: case 8: return 9;
    case 10: case 11: return 12;
    case 19: case 20: return 34;
    case 21: case 22: return 35;
    default: return 0;
  }
}

}  // namespace

int16_t CDCD_ID5000_Channel::selectFor(const char* socket, int32_t state, int32_t coupling, int32_t quantity,
                                       int32_t type, tHaldenRangeRecord* range, int32_t* code) {
  bool known = false;
  const std::vector<int32_t> candidates = rangeCandidates(socket, quantity, type, &known);
  if (!known) {
    XM_LOG(HLOG_ERROR, "%s : Wrong physical quantity (%d) : abort", "CDCD_ID5000_Channel::zebSetRange",
           HALDEN_ERR_PHYS_UNIT);
    return HALDEN_ERR_PHYS_UNIT;
  }
  if (candidates.empty()) {
    *code = ZEB_R_AUTO;
    if (quantity == eDiodeCheck) range->mode = 0;
    return 0;
  }
  double lo = 0.0;
  double hi = 0.0;
  const int32_t winner = selectRange(state, coupling, candidates, range->minimum, range->maximum, &lo, &hi);
  if (winner == 0) return HALDEN_ERR_RANGE;
  *code = winner;
  // The comparison has to come before the two assignments, which replace the request by the limits
  // found: a request of 0 to 3 that lands on 0 to 5 returns HALDEN_ERR_PARAM_ADJUSTABLE and leaves
  // 5 in maximum.
  const bool same = floatEqual(lo, range->minimum) && floatEqual(hi, range->maximum);
  range->minimum = lo;
  range->maximum = hi;
  return same ? int16_t(0) : HALDEN_ERR_PARAM_ADJUSTABLE;
}

int16_t CDCD_ID5000_Channel::zebSetRange(int32_t state, int32_t coupling, const ChannelCreateParam& param,
                                         tHaldenRangeRecord* range, int32_t* code) {
  static const char* const kLabel = "CDCD_ID5000_Channel::zebSetRange";
  const tLogicalConnector* connector = nullptr;
  if (const int16_t r = getLogicalConnector(param.logicalConnector, &connector); r != 0) {
    XM_LOG(HLOG_ERROR, "getLogicalConnector() failed (%d) : abort", r);
    return r;
  }
  if (range->mode == 0) {
    *code = ZEB_R_AUTO;
    range->minimum = 0.0;
    range->maximum = 0.0;
    return 0;
  }
  const char* socket = getSocketName();
  // Type 0 stands for a socket whose type is not asked for and for a failed cable request: the
  // failure is only logged, and selectFor goes on with the candidates for type 0.
  int32_t type = 0;
  const bool clamp = std::strcmp(socket, "SZ") == 0;
  const bool pressure = std::strcmp(socket, "T/D") == 0 && param.quantity == ePressure;
  if (clamp || pressure) {
    ZeCableInfo info{};
    if (const int16_t r = getXmVD()->retrieveCableStatus(&info, true); r != 0) {
      XM_LOG(HLOG_WARN, "%s : CVD5000_xm::retrieveCableStatus() failed (%d) : ignore", kLabel, r);
    } else {
      type = static_cast<int32_t>(clamp ? clampType(info) : info.field[7]);
    }
  }
  return selectFor(socket, state, coupling, param.quantity, type, range, code);
}

int16_t CDCD_ID5000_Channel::zebSetRange(int32_t state, CCommTask* task, EXE_ERROR* record) {
  // Works on copies, so a refused request leaves the table and the channel's range as they were.
  // HALDEN_ERR_PARAM_ADJUSTABLE counts as success here: the adjusted range is stored and the
  // result passed on.
  tHaldenRangeRecord range = getRangeValue();
  int32_t code = m_Table.signal.range;
  const int16_t r = zebSetRange(state, m_Table.signal.coupling, m_CreateParam, &range, &code);
  if (r != 0 && r != HALDEN_ERR_PARAM_ADJUSTABLE) return SetFuncObjectError(r, task, record);
  m_Table.signal.range = code;
  setRangeValue(range);
  return r;
}

int16_t CDCD_ID5000_Channel::actualizeSZRange() {
  static const char* const kLabel = "CDCD_ID5000_Channel::actualizeSZRange";
  if (!m_pRangeAndResolution) return 0;
  const int32_t input = m_Table.signal.source;
  if (input == 0 || m_Table.signal.range == 0) return 0;
  // Maps the input to the clamp number that rangeCandidates takes, so 19 gives 2. Any other input
  // gives 0 and ends the method with nothing changed, as automatic range does.
  const int32_t type = input == 13 ? 1 : input == 19 ? 2 : input == 18 ? 3 : input == 20 ? 4 : 0;
  tHaldenRangeRecord range = m_pRangeAndResolution->getValue();
  if (type == 0 || range.mode == 0) return 0;
  XM_LOG(HLOG_WARN, "current range : (%f ... %f)", range.minimum, range.maximum);
  const std::vector<int32_t> candidates = rangeCandidates("SZ", eCurrent, type, nullptr);
  double lo = 0.0;
  double hi = 0.0;
  int32_t code = selectRange(getMeasState(), m_Table.signal.coupling, candidates, range.minimum, range.maximum, &lo,
                             &hi);
  if (code == 0) {
    // No range of the new clamp holds the old one: its widest range, so
    // that the device is never set to a range the clamp does not have.
    code = candidates.back();
  }
  if (const int16_t r = getFloatRange(getMeasState(), m_Table.signal.coupling, code, &lo, &hi); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : getFloatRange failed %d : ignore and continue", kLabel, r);
  }
  // The resolution is the larger limit by magnitude over this divisor: a range of -100 to 100
  // gives about 0.208 after a scope read and about 0.0122 otherwise.
  const double divisor = getXmVD()->getLastReadKind() == eReadScope ? 481.0 : 8191.0;
  double resolution = std::max(std::fabs(lo), std::fabs(hi)) / divisor;
  if (lo == hi) {
    XM_LOG(HLOG_ERROR, "%s : the resolution is not valid (min=max) in %s : ignore and continue", kLabel,
           range.mode != 0 ? "ManualRange" : "AutoRange");
    resolution = 0.0;
  }
  // Without a change nothing is reported, so repeated calls stay quiet. The code is compared too,
  // so that equal limits under a new code still update the table.
  if (floatEqual(hi, range.maximum) && floatEqual(resolution, range.resolution) && m_Table.signal.range == code) {
    return 0;
  }
  XM_LOG(HLOG_WARN, "%s : range adjustment for 'SZ' : (%f ... %f) -> (%f ... %f) : try to call InfReport", kLabel,
         range.minimum, range.maximum, lo, hi);
  range.minimum = lo;
  range.maximum = hi;
  range.resolution = resolution;
  m_pRangeAndResolution->setValue(range);
  m_Table.signal.range = code;
  // Value and code are stored before the report: if it fails, the new range stays and the caller
  // still gets HALDEN_ERR_PARAM_ADJUSTED.
  if (const int16_t r = m_pRangeAndResolution->report(); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : roCOCurrRange.CallbackInfoReport failed (%d) : abort", kLabel, r);
  }
  return HALDEN_ERR_PARAM_ADJUSTED;
}

// Places the trigger level, a percentage, between the smallest and the largest sample of the curve
// that shares the trigger's source. Without such a curve, or without samples in it, the method
// fails and leaves the value untouched.
int16_t CDCD_ID5000_Channel::calcTrgVal(double* value) {
  static const char* const kLabel = "CDCD_ID5000_Channel::calcTrgVal";
  CVD5000_xm& vd = *getXmVD();
  const ZEB_SCOPE& table = vd.getScopeTable();
  const ZEB_SCOPE_RESULT& result = vd.getScopeResult();
  const uint16_t* samples = nullptr;
  int32_t count = 0;
  if (table.trigSignal.source == table.meaSignal1.source) {
    samples = result.curve1;
    count = result.nVal1;
  } else if (table.trigSignal.source == table.meaSignal2.source) {
    samples = result.curve2;
    count = result.nVal2;
  }
  if (samples == nullptr || count <= 0) {
    XM_LOG(HLOG_ERROR, "%s : no values transmitted : abort (%d)", kLabel, HALDEN_ERR_TRGLEVEL);
    return HALDEN_ERR_TRGLEVEL;
  }
  double lo = 0.0;
  double hi = 0.0;
  if (const int16_t r = getFloatRange(3, 0, result.trigRange, &lo, &hi); r != 0) {
    XM_LOG(HLOG_ERROR, "getFloatRange failed (%d) : abort", r);
    return r;
  }
  const int32_t function = table.trigSignal.function;
  toLevelUnit(function, lo, hi);
  // The 1024 codes span the symmetric range from -f to f plus a margin of 1/32 of its width at
  // each end. For f = 16 that is -17 to 17: bottom is -17, step is 34/1024 and code 512 gives 0.
  const double f = std::max(std::fabs(lo), std::fabs(hi));
  const double s = 2.0 * f;
  const double bottom = -f - s / 32.0;
  const double step = (s + 2.0 * s / 32.0) / 1024.0;
  uint16_t smallest = 0x3FF;
  uint16_t largest = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t raw = samples[i] & 0x3FF;
    smallest = std::min(smallest, raw);
    largest = std::max(largest, raw);
  }
  const double vlo = smallest * step + bottom;
  const double vhi = largest * step + bottom;
  // A level of -100 gives vlo, 0 the middle and 100 vhi: with vlo = -2, vhi = 6 and a level of 50
  // the factor is 0.75 and the trigger 4.
  double trigger = vlo + (vhi - vlo) * (result.trigLevel + 100.0) * 0.005;
  // This factor and the offset below come last, because the codes were mapped in the unit that
  // toLevelUnit gave the limits.
  if (function == ZEB_PRESSURE) trigger *= 100000.0;
  if (function == ZEB_TEMPERATURE) trigger += 273.15;
  *value = trigger;
  return 0;
}

int16_t CDCD_ID5000_Channel::calibrate(CCommTask* task, EXE_ERROR* record) {
  static const char* const kLabel = "CDCD_ID5000_Channel::calibrate";
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  CVD5000_xm& vd = *getXmVD();
  // The lambda sends every return through the closing trace and ends the section before it.
  const int16_t result = [&]() -> int16_t {
    // The reset and the cable request inside take the reset mutex before
    // the API mutex: so does the calibration.
    CInstrumentSection section(vd.getResetMutex(), vd.getZelib().getApiMutex(), kLabel, "Didn't API-Mutex");
    if (section.result() != 0) return SetFuncObjectError(section.result(), task, record);
    if (vd.isScopeRunning()) {
      XM_LOG(HLOG_ERROR, "Measurement progress is currently activ : Execution of operation not possible : abort with %d",
             HALDEN_ERR_MEAS_ACTIVE);
      return SetFuncObjectError(HALDEN_ERR_MEAS_ACTIVE, task, record);
    }
    bool connected = false;
    if (const int16_t r = isConnected(&connected); r != 0) {
      XM_LOG(HLOG_ERROR, "CVD5000_xm::isConnected failed %d : abort", r);
      return SetFuncObjectError(r, task, record);
    }
    if (!connected) {
      XM_LOG(HLOG_ERROR, "the cable is not connected (%d) : abort", HALDEN_ERR_NOCABLE);
      return SetFuncObjectError(HALDEN_ERR_NOCABLE, task, record);
    }
    // The state the calibration is for: the clamp's cable request below
    // re-binds the channel, which returns it to eBasic.
    const int32_t state = getMeasState();
    const int32_t coupling = m_pCoupling ? m_pCoupling->getValue() : int32_t(eCplDC);
    if (coupling == eCplGround) {
      XM_LOG(HLOG_INFO, "Nothing to calibrate for ground coupling : continue with %d", 0);
      return 0;
    }
    const int32_t d = coupling == eCplDC ? 0 : 1;
    const char* socket = getSocketName();
    const int32_t quantity = getQuantity();
    int32_t mode = 0;
    if (std::strcmp(socket, "URDI") == 0) {
      if (quantity == eVoltage || quantity == eDiodeCheck) {
        mode = kCalUrd + d;
      } else if (quantity == eCurrent) {
        mode = kCalInline + d;
      } else {
        const tHaldenRangeRecord range = getRangeValue();
        // Only a manual range up to 100 takes kCalR10; automatic range takes kCalRes whatever its
        // maximum holds.
        mode = range.mode == 1 && range.maximum <= 100.0 ? kCalR10 : kCalRes;
      }
    } else if (std::strcmp(socket, "DSO1") == 0) {
      mode = kCalDso1 + d;
    } else if (std::strcmp(socket, "DSO2") == 0) {
      mode = kCalDso2 + d;
    } else if (std::strcmp(socket, "SZ") == 0) {
      // A failed request leaves every field 0: no clamp.
      ZeCableInfo info{};
      vd.retrieveCableStatus(&info, false);
      switch (clampType(info)) {
        case 1: mode = kCalClamp1 + d; break;
        case 2: mode = kCalClamp2 + d; break;
        case 3: mode = kCalClamp3 + d; break;
        case 4: mode = kCalClamp4 + d; break;
        default:
          XM_LOG(HLOG_ERROR, "%s : SZ cable not connected (%d) : abort", kLabel, HALDEN_ERR_NOCABLE);
          return SetFuncObjectError(HALDEN_ERR_NOCABLE, task, record);
      }
    } else {
      XM_LOG(HLOG_INFO, "Nothing to calibrate for '%s' : continue with %d", socket, 0);
      return 0;
    }
    if (const int16_t r = vd._Reset(); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::_Reset failed (%d) : abort", kLabel, r);
      return SetFuncObjectError(r, task, record);
    }
    // Set only once every refusal is behind: from here on each path ends in eCalOk or
    // eCalRequired, so the channel does not stay busy.
    setCalibState(eCalBusy);
    ZEB_CALI cali{mode, 0};
    bool call = false;
    // Outside these two cases no device call is made and r is 0, so the calibration counts as
    // done. A stream on DSO1 is such a case: its mode is 13 or 14, for which scopeClampMode gives
    // 0.
    if (state == ePreparedForSingleData) {
      cali.channel = std::strcmp(socket, "URDI") == 0 ? 1 : 2;
      call = true;
    } else if (state == ePreparedForDataStream && scopeClampMode(mode) != 0) {
      cali.calMode = scopeClampMode(mode);
      cali.channel = m_Table.signal.channel;
      call = true;
    }
    const int16_t r = call ? vd.getZelib().ZEbCalibrateZECO(&cali) : int16_t(0);
    CCalibrationTable& table = vd.getCalibrationTable();
    if (r == 0) {
      table.remember(socket, state, m_Table.signal);
      setCalibState(eCalOk);
      return 0;
    }
    if (state == ePreparedForSingleData) {
      XM_LOG(HLOG_ERROR, "CZelib::ZEbCalibrateZECO(Chan%d) failed for DMM (%d) on '%s' : abort", cali.channel, r,
             socket);
    } else {
      XM_LOG(HLOG_ERROR, "CZelib::ZEbCalibrateZECO(Chan%d) failed for SCOPE (%d) on '%s': abort", cali.channel, r,
             socket);
    }
    // The old entry goes first, so that needsCalibration judges without it. The device's error is
    // returned whichever state results.
    table.forget(socket);
    setCalibState(table.needsCalibration(socket, state, m_Table.signal) ? eCalRequired : eCalOk);
    return SetFuncObjectError(r, task, record);
  }();
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, result);
  return result;
}
