// The setting selections of a channel, which turn a requested range,
// filter or sample rate into the protocol codes the later module messages
// carry, and the resolution of a range.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "VD5000_xm.h"

namespace {

struct SampleRate {
  double interval;
  double rate;
};
// Sorted from fastest to slowest, with interval the reciprocal of rate. The position is the index
// handed to callers, and adjustSampleRate relies on both the order and the fixed places 0 and 11,
// so an inserted entry would shift them.
constexpr SampleRate kSampleRates[25] = {
    {2.5e-8, 40000000}, {5e-8, 20000000}, {1e-7, 10000000}, {2e-7, 5000000}, {4e-7, 2500000},
    {1e-6, 1000000},    {2e-6, 500000},   {4e-6, 250000},   {0.00001, 100000}, {0.00002, 50000},
    {0.00004, 25000},   {0.0001, 10000},  {0.0002, 5000},   {0.0004, 2500},   {0.001, 1000},
    {0.002, 500},       {0.004, 250},     {0.01, 100},      {0.02, 50},       {0.04, 25},
    {0.1, 10},          {0.2, 5},         {0.4, 2.5},       {1, 1},           {2, 0.5},
};

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

// Limits equal: both 0, or both non-zero and their difference relative to
// the selected one below 2^-50.
bool LimitEqual(double selected, double requested) {
  // Zero is settled first because the relative difference divides by the selected limit; a zero
  // therefore matches nothing but another zero.
  if (selected == 0.0 || requested == 0.0) return selected == 0.0 && requested == 0.0;
  return std::fabs((selected - requested) / selected) < std::ldexp(1.0, -50);
}

}  // namespace

int16_t CDCD_ID5000_Channel::getSampleRateByIndex(int16_t index, double* interval, double* rate) {
  // Both outputs are cleared before the index check, so a bad index leaves zeros behind. Either
  // pointer may be null.
  if (interval != nullptr) *interval = 0.0;
  if (rate != nullptr) *rate = 0.0;
  if (index < 0 || index > 24) return XM_ERR_PHYS_UNIT;
  if (interval != nullptr) *interval = kSampleRates[index].interval;
  if (rate != nullptr) *rate = kSampleRates[index].rate;
  return 0;
}

// Picks the slowest table rate that still reaches the requested one. A request for 3000 passes
// over 2500 and ends at index 12 with 5000. Index and rate are delivered even when the result
// reports XM_ERR_CLOCKRATE.
int16_t CDCD_ID5000_Channel::adjustSampleRate(CCommTask* task, EXE_ERROR* record, bool highRate, double requested,
                                              int16_t* index, double* rate) {
  const CXmLabel label = Label("adjustSampleRate");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  int16_t chosen = 0;
  // Without highRate the choice is capped at index 11, so 15000 is lowered to 10000 instead of
  // being raised to 25000.
  if (!highRate && requested > 10000.0) {
    chosen = 11;
  } else if (highRate && requested > 20000000.0) {
    // This also covers requests beyond 40000000, for which the search below would find no entry.
    chosen = 0;
  } else {
    // The search runs from the slow end, so the first rate that suffices is also the smallest; a
    // request of 0 stops at once at index 24, rate 0.5.
    for (int16_t i = 24; i >= 0; --i) {
      if (kSampleRates[i].rate >= requested) {
        chosen = i;
        break;
      }
    }
  }
  if (index != nullptr) *index = chosen;
  if (rate != nullptr) *rate = kSampleRates[chosen].rate;
  // An exact comparison is enough, as the delivered rate is the table value itself and any
  // difference means the request was not met literally.
  if (kSampleRates[chosen].rate != requested) {
    const int16_t r = GetObjectRef()->SetErrorText(XM_ERR_CLOCKRATE, task, record, "%f@'%s'@%f", requested,
                                                   getChannelName(), kSampleRates[chosen].rate);
    return Exit(label, r, task);
  }
  return Exit(label, 0, task);
}

double CDCD_ID5000_Channel::computeResolution(int32_t mode, double lo, double hi) const {
  const int16_t quantity = m_CreateParam.quantity;
  auto largest = [](double a, double b) { return std::max(std::fabs(a), std::fabs(b)); };
  // A diode check returns the full width of the range whatever the mode: the limits -0.003 and
  // 0.003 give 0.006.
  if (quantity == XM_QUANTITY_DIODECHECK) return hi - lo;
  if (quantity == XM_QUANTITY_TEMPERATURE) {
    // The shift by 273.15 takes kelvin to degrees Celsius. It cancels out in the hi - lo results
    // but changes those built on the largest magnitude: 273.15 to 373.15 becomes 0 to 100, and
    // mode 2 yields 100 / 32767, about 0.00305.
    lo -= 273.15;
    hi -= 273.15;
  }
  if (mode == 2) return largest(lo, hi) / 32767.0;
  if (quantity == XM_QUANTITY_TEMPERATURE) {
    if (m_SensorId == 5) return (hi - lo) / 1386.0;
    if (m_SensorId == 6) return (hi - lo) / 710.0;
    return largest(lo, hi) / 2047.0;
  }
  // These sensors are resolved over the span, other cases over the larger magnitude: -5 to 10
  // gives 15 / 1637 here, but 10 / 2047 below.
  if (quantity == XM_QUANTITY_PRESSURE && m_SensorId >= 1 && m_SensorId <= 4) return (hi - lo) / 1637.0;
  return largest(lo, hi) / 2047.0;
}

// All changes are made on a copy, and the member and the caller's record are written together at
// the end, so a refused filter leaves both as they were.
int16_t CDCD_ID5000_Channel::setFilter(CCommTask* task, EXE_ERROR* record, tFilterRecord* filter) {
  const CXmLabel label = Label("setFilter");
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  tFilterRecord work = *filter;
  int16_t code = m_FilterCode;
  switch (work.type) {
    case 0: code = 0; break;
    case 1: {
      struct Step {
        double frequency;
        int16_t code;
      };
      // The ascending order matters, as the first step not below the request wins: 15000 becomes
      // 20000 with code 3. Above 1000000 no step fits, and the filter is switched off as type 0
      // with code 0.
      constexpr Step kSteps[] = {{1000, 5}, {10000, 4}, {20000, 3}, {100000, 2}, {1000000, 1}};
      code = 0;
      bool found = false;
      for (const Step& step : kSteps) {
        if (step.frequency >= work.frequency) {
          work.frequency = step.frequency;
          code = step.code;
          found = true;
          break;
        }
      }
      if (!found) work.type = 0;
      break;
    }
    case 2:
      // Only 5000 is offered for this type: higher requests are lowered to it, and lower ones turn
      // the filter off. The code is 0 in both cases, so the two differ only in the record given
      // back.
      if (work.frequency >= 5000.0) {
        work.frequency = 5000.0;
      } else {
        work.type = 0;
      }
      code = 0;
      break;
    case 3:
    case 4: {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : Required filter '%s' not available : abort (%d)", l,
             work.type == 3 ? "BandPass" : "BandStop", XM_ERR_FILTER);
      return Exit(label, Record(XM_ERR_FILTER, task, record), task);
    }
    // An unknown type returns 0 and changes neither the record nor the stored code.
    default: return Exit(label, 0, task);
  }
  int16_t result = 0;
  // An adapted filter is still stored; XM_ERR_PARAM_ADJUSTED tells the caller to read the record
  // again.
  if (work.type != filter->type || work.frequency != filter->frequency) {
    XM_LOG(Log(), XM_LOG_WARN, "     %s : filter adapted : continue (%d)", l, XM_ERR_PARAM_ADJUSTED);
    result = Record(XM_ERR_PARAM_ADJUSTED, task, record);
  }
  m_FilterCode = code;
  *filter = work;
  return Exit(label, result, task);
}

// The socket, quantity and sensor decide which range codes compete, and selectRange narrows them
// to one. The stored code and the caller's range are written only after that succeeds, so a
// refusal or failed selection leaves both unchanged.
int16_t CDCD_ID5000_Channel::setRange(CCommTask* task, EXE_ERROR* record, int32_t mode, tRangeRecord* range) {
  const CXmLabel label = Label("setRange");
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return Exit(label, Record(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  const tRangeRecord requested = *range;
  tRangeRecord selected = requested;
  const bool manual = requested.manual != 0;
  // An automatic range that gets no candidates keeps code 0 and the requested limits.
  int16_t best = manual ? -1 : 0;
  const char* socket = getSocketName(task, record);
  const int16_t quantity = m_CreateParam.quantity;
  const std::string quantityText = quantityName(quantity);
  const int16_t coupling = m_pCoupling ? m_pCoupling->getValue() : int16_t{XM_COUPLING_DC};

  auto refuse = [&](int16_t code, const char* what) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : %s : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort (%d)", l, what, socket,
           quantityText.c_str(), m_SensorId, code);
    return Exit(label, Record(code, task, record), task);
  };
  // The candidates: the first call with a as candidate and b as best so
  // far, then each further code against the best so far.
  std::vector<int16_t> candidates;
  bool tzManual = false;
  if (Is(socket, "URDI")) {
    if (quantity == XM_QUANTITY_DIODECHECK) {
      selected.minimum = -0.003;
      selected.maximum = 0.003;
    } else if (quantity == XM_QUANTITY_TEMPERATURE || quantity == XM_QUANTITY_PRESSURE) {
      return refuse(XM_ERR_PHYS_UNIT, "Wrong physical quantity");
    } else if (manual) {
      if (quantity == XM_QUANTITY_VOLTAGE) candidates = {1, 2, 3};
      else if (quantity == XM_QUANTITY_CURRENT) candidates = {1, 2};
      else if (quantity == XM_QUANTITY_OHMIC) candidates = {1, 2, 3, 4, 5, 6, 7};
    }
  } else if (Is(socket, "DSO1") || Is(socket, "DSO2")) {
    if (manual) {
      if (quantity != XM_QUANTITY_VOLTAGE) return refuse(XM_ERR_PHYS_UNIT, "Wrong physical quantity");
      candidates = {1, 2, 3, 4, 5, 6, 7};
    }
  } else if (Is(socket, "KV")) {
    if (manual) {
      if (quantity != XM_QUANTITY_VOLTAGE) return refuse(XM_ERR_PHYS_UNIT, "Wrong physical quantity");
      candidates = {1, 2, 3};
    }
  } else if (Is(socket, "SZ")) {
    // The sensor id is read afresh on every call, also for an automatic range, and stays updated
    // even if the range is then refused. Calibration requests and computeResolution use the same
    // member.
    m_SensorId = static_cast<int16_t>(vd->getSensorWord(13));
    if (manual) {
      if (quantity != XM_QUANTITY_CURRENT) return refuse(XM_ERR_PHYS_UNIT, "Wrong physical quantity");
      if (m_SensorId == 1 || m_SensorId == 3) candidates = {1, 2, 3};
      else if (m_SensorId == 2) candidates = {1, 2, 4, 3};
      else if (m_SensorId == 4) candidates = {3, 1, 2};
      else return refuse(XM_ERR_SENSOR_ID, "unknown sensor id");
    }
  } else if (Is(socket, "T/D-1") || Is(socket, "T/D-2")) {
    m_SensorId = static_cast<int16_t>(vd->getSensorWord(Is(socket, "T/D-1") ? 16 : 17));
    const bool temperatureSensor = m_SensorId == 5 || m_SensorId == 6;
    const bool pressureSensor = m_SensorId >= 1 && m_SensorId <= 4;
    if (quantity == XM_QUANTITY_TEMPERATURE) {
      if (pressureSensor) return refuse(XM_ERR_NOCABLE, "pressure sensor plugged (temperature required)");
      if (!temperatureSensor) return refuse(XM_ERR_SENSOR_ID, "unknown sensor id");
      // The code is listed twice because the selection below needs a pair to start; the outcome is
      // a single selectRange call with 1 against 1, for manual and automatic alike.
      candidates = {1, 1};
    } else if (quantity == XM_QUANTITY_PRESSURE) {
      if (temperatureSensor) return refuse(XM_ERR_NOCABLE, "temperature sensor plugged (pressure required)");
      if (!pressureSensor) return refuse(XM_ERR_SENSOR_ID, "unknown sensor id");
      candidates = {1, 1};
    } else {
      return refuse(XM_ERR_PHYS_UNIT, "Wrong physical quantity");
    }
  } else if (Is(socket, "TZ")) {
    if (manual) {
      // A manual range is not offered on this socket: the flag leads straight to XM_ERR_RANGE
      // without a selectRange call.
      tzManual = true;
    } else if (quantity == XM_QUANTITY_VOLTAGE) {
      candidates = {1, 1};
    } else {
      return refuse(XM_ERR_PHYS_UNIT, "Wrong physical quantity");
    }
  }
  int16_t last = 0;
  if (tzManual) {
    last = XM_ERR_RANGE;
  } else if (candidates.size() >= 2) {
    const int16_t* code = candidates.data();
    // The request stays fixed while best and selected are carried from call to call. With {1, 2,
    // 4, 3} the calls compare 1 with 2, then 4 with the best so far, then 3 with the best so far.
    last = vd->selectRange(socket, mode, quantity, coupling, code[0], code[1], &requested, &best, &selected);
    for (size_t i = 2; i < candidates.size(); ++i)
      last = vd->selectRange(socket, mode, quantity, coupling, code[i], best, &requested, &best, &selected);
  }
  if (last != 0) {
    GetObjectRef()->SetErrorText(last, task, record, "%s : %.03f@%.03f", manual ? "Manual" : "Auto",
                                 requested.minimum, requested.maximum);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : selectRange (%f-%f) failed (%d) : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort",
           l, requested.minimum, requested.maximum, last, socket, quantityText.c_str(), m_SensorId);
    return Exit(label, last, task);
  }
  int16_t result = 0;
  // Only a manual request can be reported as adjusted. Asking for 0 to 10 and getting 0 to 20
  // differs by 10 / 20 = 0.5 at the upper limit, far above the tolerance.
  if (manual && (!LimitEqual(selected.minimum, requested.minimum) || !LimitEqual(selected.maximum, requested.maximum)))
    result = XM_ERR_PARAM_ADJUSTED;
  // The selection takes effect even when XM_ERR_PARAM_ADJUSTED is returned, so that code must not
  // be read as a failed call.
  m_RangeCode = best;
  *range = selected;
  if (result != 0) Record(result, task, record);
  return Exit(label, result, task);
}
