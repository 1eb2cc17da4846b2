// Sockets and measurement ranges of CVD5000_xm: whether a quantity can be
// measured on a socket with the plugged sensor, and the range table.
#include <cstring>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "VD5000_xm.h"

namespace {

// The sensor words of the sockets.
constexpr uint32_t kWordDSO1 = 7, kWordDSO2 = 10, kWordSZ = 13, kWordKV = 14, kWordTZ = 15, kWordTD1 = 16,
                   kWordTD2 = 17, kWordURDI = 18;

// std::strcmp needs two valid strings. checkConnector calls this only after the name has been
// resolved to an id, and getFloatRange puts an empty string in place of a null socket.
bool Is(const char* socket, const char* name) {
  return std::strcmp(socket, name) == 0;
}

}  // namespace

// Decides in two steps: the name must be known, then the branch for that socket tests cable and
// quantity and finds the sensor id. With check false the plugged cable is not required, which
// answers whether the socket could measure the quantity at all. Both output pointers may be null.
int16_t CVD5000_xm::checkConnector(CCommTask* task, EXE_ERROR* record, const char* socket, int16_t quantity,
                                   bool check, int16_t* socketId, int16_t* sensorId) {
  const CXmLabel label = Label("checkConnector");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  const int32_t id = CConnector::getConnectorIdByName(socket);
  if (id == 0) {
    SetErrorText(XM_ERR_SOCKET_NAME, task, record, "%s", socket != nullptr ? socket : "");
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : unknown socket name '%s' : abort (%d)", l, socket != nullptr ? socket : "",
           XM_ERR_SOCKET_NAME);
    return Exit(label, XM_ERR_SOCKET_NAME, task);
  }
  // Written as soon as the name is known, so it is set even if the cable or quantity is refused
  // later. The sensor id, in contrast, is written only on success.
  if (socketId != nullptr) *socketId = static_cast<int16_t>(id);

  int16_t result = 0;
  int16_t sensor = 0;
  // A sensor word of 0 means that nothing is plugged. Without check the answer is true and the
  // word is not looked at.
  const auto presence = [&](uint32_t word) { return !check || m_SensorInfo[word] != 0; };
  const auto oneOf = [&](std::initializer_list<int16_t> allowed) {
    for (int16_t q : allowed) {
      if (q == quantity) return true;
    }
    return false;
  };
  // In this branch and the next ones the cable is tested before the quantity, so a wrong quantity
  // on an empty socket is reported as a missing cable.
  if (Is(socket, "DSO1") || Is(socket, "DSO2")) {
    if (!presence(Is(socket, "DSO1") ? kWordDSO1 : kWordDSO2)) result = XM_ERR_NOCABLE;
    else if (quantity != XM_QUANTITY_VOLTAGE) result = XM_ERR_PHYS_UNIT;
    else sensor = 1;
  } else if (Is(socket, "SZ")) {
    if (!presence(kWordSZ)) result = XM_ERR_NOCABLE;
    else if (quantity != XM_QUANTITY_CURRENT) result = XM_ERR_PHYS_UNIT;
    else sensor = check ? static_cast<int16_t>(m_SensorInfo[kWordSZ]) : 1;
  } else if (Is(socket, "KV") || Is(socket, "TZ")) {
    const uint32_t word = Is(socket, "KV") ? kWordKV : kWordTZ;
    if (!presence(word)) result = XM_ERR_NOCABLE;
    else if (quantity != XM_QUANTITY_VOLTAGE) result = XM_ERR_PHYS_UNIT;
    else sensor = static_cast<int16_t>(m_SensorInfo[word]);
  } else if (Is(socket, "URDI")) {
    if (!presence(kWordURDI)) {
      result = XM_ERR_NOCABLE;
    } else {
      // Here the id follows from the quantity and not from the sensor word, which only shows
      // whether a cable is present: resistance gives 2 whatever the word holds.
      switch (quantity) {
        case XM_QUANTITY_VOLTAGE: sensor = 1; break;
        case XM_QUANTITY_CURRENT: sensor = 4; break;
        case XM_QUANTITY_OHMIC: sensor = 2; break;
        case XM_QUANTITY_DIODECHECK: sensor = 3; break;
        default: result = XM_ERR_PHYS_UNIT;
      }
    }
  } else {  // T/D-1, T/D-2
    // Reached by any known name not tested above; everything other than T/D-1 reads the second
    // word. These sockets take two kinds of sensor, told apart by the word: 1 to 4 measure
    // pressure, 5 and 6 temperature.
    const uint16_t word = m_SensorInfo[Is(socket, "T/D-1") ? kWordTD1 : kWordTD2];
    if (!oneOf({XM_QUANTITY_TEMPERATURE, XM_QUANTITY_PRESSURE})) {
      result = XM_ERR_PHYS_UNIT;
    } else if (!check) {
      // With no plugged sensor to go by, the first id of the fitting kind is reported: 5 for
      // temperature, 1 for pressure.
      sensor = quantity == XM_QUANTITY_TEMPERATURE ? 5 : 1;
    } else if (quantity == XM_QUANTITY_TEMPERATURE ? (word == 5 || word == 6) : (word >= 1 && word <= 4)) {
      sensor = static_cast<int16_t>(word);
    } else {
      // Word 0 is a missing cable; any other word is a sensor of the wrong kind. Temperature asked
      // with word 3 gives XM_ERR_PHYS_UNIT.
      result = word == 0 ? XM_ERR_NOCABLE : XM_ERR_PHYS_UNIT;
    }
  }
  if (result == XM_ERR_NOCABLE) {
    SetErrorText(result, task, record, "%s", socket);
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : cable not connected '%s' : abort (%d)", l, socket, result);
  } else if (result == XM_ERR_PHYS_UNIT) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : physical quantity (%s) not supported on '%s' : abort (%d)", l,
           quantityName(quantity).c_str(), socket, result);
    SetError(result, task, record);
  } else if (sensorId != nullptr) {
    *sensorId = sensor;
  }
  return Exit(label, result, task);
}

// Looks up the limits for one range code. SZ and T/D sockets also depend on the sensor word stored
// at the time of the call, so the same code can give other limits after a sensor change. Both
// outputs are set to 0 first and stay 0 on an error. Errors are logged and returned, but no error
// record is filled.
int16_t CVD5000_xm::getFloatRange(const char* socket, int32_t mode, int16_t quantity, int16_t coupling,
                                  int16_t rangeCode, double* minimum, double* maximum) {
  const char* l = "CVD5000_xm::getFloatRange";
  double lo = 0.0;
  double hi = 0.0;
  if (minimum != nullptr) *minimum = 0.0;
  if (maximum != nullptr) *maximum = 0.0;
  const std::string q = quantityName(quantity);
  const char* s = socket != nullptr ? socket : "";
  // Only mode 2 together with AC coupling gives an interval starting at 0. URDI voltage code 2 is
  // then 0 to 20 instead of -20 to 20.
  const bool positive = mode == 2 && coupling == XM_COUPLING_AC;
  // ±x, or 0..x for a positive interval.
  const auto symmetric = [&](double x) {
    lo = positive ? 0.0 : -x;
    hi = x;
  };
  // Passes label, socket, the extra arguments and the code in that order, so each format has to
  // begin with two %s and end with the %d for the code. A mismatch would make the log read wrong
  // arguments.
  const auto fail = [&](int16_t code, const char* format, auto... args) {
    XM_LOG(&m_Log, XM_LOG_ERROR, format, l, s, args..., code);
    return code;
  };
  const auto noPhysUnit = [&] {
    return fail(XM_ERR_PHYS_UNIT, "     %s : physical unit not supported : SOCKET(%s).QUANT(%s) : abort (%d)",
                q.c_str());
  };
  const auto noAC = [&] {
    return fail(XM_ERR_COUPLING, "     %s : AC coupling not supported : SOCKET(%s).QUANT(%s) : abort (%d)", q.c_str());
  };
  const auto noRange = [&] {
    return fail(XM_ERR_RANGE, "     %s : range not supported : SOCKET(%s).QUANT(%s).ZUV_RANGE(%d) : abort (%d)",
                q.c_str(), static_cast<int>(rangeCode));
  };

  if (CConnector::getConnectorIdByName(s) == 0) {
    return fail(XM_ERR_SOCKET_NAME, "     %s : physical unit not supported : SOCKET(%s) : abort (%d)");
  }
  if (Is(s, "URDI")) {
    switch (quantity) {
      case XM_QUANTITY_VOLTAGE:
        if (rangeCode == 1) symmetric(2);
        else if (rangeCode == 2) symmetric(20);
        else if (rangeCode == 3) {
          lo = positive ? 0.0 : -50.0;
          hi = coupling == XM_COUPLING_AC ? 40.0 : 50.0;
        } else return noRange();
        break;
      case XM_QUANTITY_CURRENT:
        if (rangeCode == 1) symmetric(0.2);
        else if (rangeCode == 2) symmetric(2);
        else return noRange();
        break;
      case XM_QUANTITY_OHMIC: {
        if (coupling == XM_COUPLING_AC) return noAC();
        if (rangeCode < 1 || rangeCode > 7) return noRange();
        double top = 1.0;
        // Multiplies by ten once per code: code 1 gives 10, code 3 gives 1000 and code 7 gives
        // 10000000.
        for (int i = 0; i < rangeCode; ++i) top *= 10.0;
        lo = 0.0;
        hi = top;
        break;
      }
      case XM_QUANTITY_DIODECHECK:
        if (coupling == XM_COUPLING_AC) return noAC();
        lo = -0.003;
        hi = 0.003;
        break;
      default:
        return noPhysUnit();
    }
  } else if (Is(s, "DSO1") || Is(s, "DSO2") || Is(s, "KV") || Is(s, "TZ")) {
    if (quantity != XM_QUANTITY_VOLTAGE) return noPhysUnit();
    if (Is(s, "DSO1") || Is(s, "DSO2")) {
      // Codes count from 1, hence the index rangeCode - 1; the check before the access keeps it
      // within the seven entries. Code 3 gives 4.
      static const double kDso[] = {0.4, 1.6, 4, 16, 40, 160, 400};
      if (rangeCode < 1 || rangeCode > 7) return noRange();
      symmetric(kDso[rangeCode - 1]);
    } else if (Is(s, "KV")) {
      if (coupling == XM_COUPLING_AC) return noAC();
      static const double kKv[] = {8000, 20000, 40000};
      if (rangeCode < 1 || rangeCode > 3) return noRange();
      symmetric(kKv[rangeCode - 1]);
    } else {
      if (coupling == XM_COUPLING_AC) return noAC();
      if (rangeCode != 1) return noRange();
      lo = hi = 0.0;
    }
  } else if (Is(s, "SZ")) {
    if (quantity != XM_QUANTITY_CURRENT) return noPhysUnit();
    const int sensor = m_SensorInfo[kWordSZ];
    if (sensor < 1 || sensor > 4) {
      return fail(XM_ERR_SENSOR_ID, "     %s : unknown sensor id : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort (%d)",
                  q.c_str(), sensor);
    }
    // Indexed by sensor id directly, so row 0 is only a filler. Three of the sensors have three
    // codes and a padding 0 in the last column, which the limit in codes keeps out of reach. The
    // values do not rise with the code: sensor 2 has 5, 10, 100 and then 50.
    static const double kSz[5][4] = {
        {}, {5, 25, 50, 0}, {5, 10, 100, 50}, {100, 250, 500, 0}, {1000, 2000, 200, 0}};
    static const double kSz4Single[3] = {900, 1800, 180};
    const int codes = sensor == 2 ? 4 : 3;
    if (rangeCode < 1 || rangeCode > codes) {
      return fail(XM_ERR_RANGE, "     %s : range not supported : SOCKET(%s).SENSOR(%d).QUANT(%s).ZUV_RANGE(%d) : abort (%d)",
                  sensor, q.c_str(), static_cast<int>(rangeCode));
    }
    // Sensor 4 has its own, lower limits in mode 2: code 2 gives 1800 there and 2000 in the other
    // modes.
    symmetric(sensor == 4 && mode == 2 ? kSz4Single[rangeCode - 1] : kSz[sensor][rangeCode - 1]);
  } else {  // T/D-1, T/D-2
    const int sensor = m_SensorInfo[Is(s, "T/D-1") ? kWordTD1 : kWordTD2];
    const auto unknownSensor = [&] {
      return fail(XM_ERR_SENSOR_ID, "     %s : unknown sensor id : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort (%d)",
                  q.c_str(), sensor);
    };
    const auto tdNoRange = [&] {
      return fail(XM_ERR_RANGE, "     %s : range not supported : SOCKET(%s).QUANT(%s).SENSOR(%d).ZUV_RANGE(%d) : abort (%d)",
                  q.c_str(), sensor, static_cast<int>(rangeCode));
    };
    if (quantity == XM_QUANTITY_TEMPERATURE) {
      if (coupling == XM_COUPLING_AC) return noAC();
      if (sensor < 1 || sensor > 6) return unknownSensor();
      // The split matches checkConnector: 1 to 4 are pressure sensors. A valid sensor of the wrong
      // kind gets XM_ERR_PHYS_UNIT, while an id outside 1 to 6, 0 for an empty socket included,
      // gets XM_ERR_SENSOR_ID.
      if (sensor <= 4) {
        return fail(XM_ERR_PHYS_UNIT,
                    "     %s : pressure sensor plugged (temperature required) : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort (%d)",
                    q.c_str(), sensor);
      }
      if (rangeCode != 1) return tdNoRange();
      // The limits are in kelvin: sensor 5 covers -20 to 200 °C and sensor 6 covers -50 to 400 °C.
      lo = sensor == 5 ? 253.15 : 223.15;
      hi = sensor == 5 ? 473.15 : 673.15;
    } else if (quantity == XM_QUANTITY_PRESSURE) {
      if (sensor < 1 || sensor > 6) return unknownSensor();
      if (sensor >= 5) {
        return fail(XM_ERR_PHYS_UNIT,
                    "     %s : temperature sensor plugged (pressure required) : SOCKET(%s).QUANT(%s).SENSOR(%d) : abort (%d)",
                    q.c_str(), sensor);
      }
      if (rangeCode != 1) return tdNoRange();
      static const double kTop[5] = {0, 100000, 1600000, 6000000, 40000000};
      // Only sensors 1 and 2 reach below zero, and not with AC coupling. Sensor 2 gives -100000 to
      // 1600000, or 0 to 1600000 with AC.
      lo = sensor <= 2 && coupling != XM_COUPLING_AC ? -100000.0 : 0.0;
      hi = kTop[sensor];
    } else {
      return noPhysUnit();
    }
  }
  if (minimum != nullptr) *minimum = lo;
  if (maximum != nullptr) *maximum = hi;
  return 0;
}

// Measures how well one range code fits the requested interval. Both requested and out must be
// valid, while uncovered and spare may be null. If the lookup fails, out is left untouched and the
// two measures are 0, so the return value has to be checked before they are used.
int16_t CVD5000_xm::evaluateRange(const char* socket, int32_t mode, int16_t quantity, int16_t coupling,
                                  int16_t rangeCode, const tRangeRecord* requested, tRangeRecord* out,
                                  double* uncovered, double* spare) {
  double u = 0.0;
  double w = 0.0;
  if (uncovered != nullptr) *uncovered = 0.0;
  if (spare != nullptr) *spare = 0.0;
  double lo = 0.0;
  double hi = 0.0;
  if (int16_t r = getFloatRange(socket, mode, quantity, coupling, rangeCode, &lo, &hi); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getFloatRange() failed (%d) : abort", "CVD5000_xm::evaluateRange", r);
    return r;
  }
  const double rmin = requested->minimum;
  const double rmax = requested->maximum;
  if (rmin > hi || lo > rmax) {
    u = hi - lo;
    w = rmax - rmin;
  } else {
    // Each end adds to one of the two sums: what the range misses goes to u, what it has beyond
    // the request goes to w. For a request of -10 to 10, a range of -2 to 2 gives u = 8 + 8 = 16
    // and w = 0; a range of -20 to 20 gives u = 0 and w = 10 + 10 = 20.
    if (rmin < lo) u += lo - rmin;
    else w += rmin - lo;
    if (rmax > hi) u += rmax - hi;
    else w += hi - rmax;
  }
  out->minimum = lo;
  out->maximum = hi;
  if (uncovered != nullptr) *uncovered = u;
  if (spare != nullptr) *spare = w;
  return 0;
}

// Chooses between two range codes, where -1 stands for no candidate. On failure chosen stays -1.
// An evaluation error of either code ends the search, even if the other code would have fitted.
int16_t CVD5000_xm::selectRange(const char* socket, int32_t mode, int16_t quantity, int16_t coupling, int16_t codeA,
                                int16_t codeB, const tRangeRecord* requested, int16_t* chosen, tRangeRecord* out) {
  const CXmLabel label = Label("selectRange");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  CCommTask own(Placeholder_Call);
  if (chosen != nullptr) *chosen = -1;
  // The record starts as a copy of the request, and evaluateRange replaces only its minimum and
  // maximum. The 999.0 remains for a code of -1, so an absent candidate counts as not covering.
  struct Candidate {
    int16_t code;
    tRangeRecord record;
    double u = 999.0;
    double w = 999.0;
  } a{codeA, *requested}, b{codeB, *requested};
  for (Candidate* c : {&a, &b}) {
    if (c->code == -1) continue;
    if (int16_t r = evaluateRange(socket, mode, quantity, coupling, c->code, requested, &c->record, &c->u, &c->w);
        r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : evaluateRange() failed (%d) : abort", label.c_str(), r);
      return Exit(label, r, &own);
    }
  }
  // A candidate has to cover the whole request, so any u above 0 rules it out. With one code
  // absent, the other must cover alone; with both absent the result is XM_ERR_RANGE too.
  if (a.u > 0.0 && b.u > 0.0) {
    out->minimum = 0.0;
    out->maximum = 0.0;
    return Exit(label, XM_ERR_RANGE, &own);
  }
  // Full coverage wins first, then the smaller spare, which is the tighter range; a complete tie
  // goes to codeA. On URDI voltage with codes 1 and 2, a request of -1 to 1 is covered by both,
  // with spares of 2 and 38, so code 1 is chosen. For -10 to 10 only code 2 covers.
  const Candidate* pick;
  if (b.code == -1) pick = &a;
  else if (a.code == -1) pick = &b;
  else if (a.u != b.u) pick = a.u < b.u ? &a : &b;
  else if (a.w != b.w) pick = a.w < b.w ? &a : &b;
  else pick = &a;
  *out = pick->record;
  if (chosen != nullptr) *chosen = pick->code;
  return Exit(label, 0, &own);
}
