/*
 * Translates between the instrument's codes and physical values by searching small constant
 * tables. The codes from rangeCandidates are meant as input for selectRange, which reads their
 * intervals through getFloatRange. The raw-sample scale uses the same function, so a changed table
 * row alters both the choice of a range and the scaling of its samples. No state is kept between
 * calls; a scale object holds factors fixed at its construction.
 */
#include "RangeTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GdiLog.h"
#include "zeb_def.h"

namespace {

// The unipolar maximum is kept apart because it need not equal the maximum: code 8 reaches 50 both
// ways but only 40 when unipolar.
struct TRangeRow {
  int32_t code;
  double minimum;
  double maximum;
  double unipolarMaximum;
};

constexpr TRangeRow kRanges[] = {
    {4, -2, 2, 2},
    {23, -2, 2, 2},
    {6, -10, 10, 10},
    {31, -10, 10, 10},
    {7, -20, 20, 20},
    {8, -50, 50, 40},
    {33, -50, 50, 50},
    {10, -0.4, 0.4, 0.4},
    {11, -1.6, 1.6, 1.6},
    {12, -4, 4, 4},
    {13, -16, 16, 16},
    {14, -40, 40, 40},
    {15, -160, 160, 160},
    {16, -400, 400, 400},
    {17, -8000, 8000, 8000},
    {18, -20000, 20000, 20000},
    {19, -40000, 40000, 40000},
    {20, -0.2, 0.2, 0.2},
    {30, -5, 5, 5},
    {35, -100, 100, 100},
    {36, -180, 180, 180},
    {37, -500, 500, 500},
    {38, -900, 900, 900},
    {39, -1800, 1800, 1800},
    {40, 0, 10, 10},
    {41, 0, 100, 100},
    {42, 0, 1000, 1000},
    {43, 0, 10000, 10000},
    {44, 0, 100000, 100000},
    {45, 0, 1000000, 1000000},
    {46, 0, 10000000, 10000000},
};

// Rows whose interval is the same in both columns.
struct TFixedRow {
  int32_t code;
  double minimum;
  double maximum;
};
constexpr TFixedRow kFixed[] = {
    {60, 253.15, 473.15}, {73, -100000, 100000}, {74, -100000, 400000}, {77, 0, 6000000}, {78, 0, 40000000},
};

struct TRate {
  double hz;
  int32_t code;
};
// Must stay in ascending order, since zebGetSample takes the first step that is high enough. The
// top rate of 40 MHz stands outside as its fallback.
constexpr TRate kLadder[] = {
    {0.5, ZEB_S_0_5_HZ},        {1, ZEB_S_1_HZ},           {2.5, ZEB_S_2_5_HZ},     {5, ZEB_S_5_HZ},
    {10, ZEB_S_10_HZ},          {25, ZEB_S_25_HZ},         {50, ZEB_S_50_HZ},       {100, ZEB_S_100_HZ},
    {250, ZEB_S_250_HZ},        {500, ZEB_S_500_HZ},       {1000, ZEB_S_1_KHZ},     {2500, ZEB_S_2_5_KHZ},
    {5000, ZEB_S_5_KHZ},        {10000, ZEB_S_10_KHZ},     {25000, ZEB_S_25_KHZ},   {50000, ZEB_S_50_KHZ},
    {100000, ZEB_S_100_KHZ},    {250000, ZEB_S_250_KHZ},   {500000, ZEB_S_500_KHZ}, {1000000, ZEB_S_1_MEGAHZ},
    {2500000, ZEB_S_2_5_MEGAHZ}, {5000000, ZEB_S_5_MEGAHZ}, {10000000, ZEB_S_10_MEGAHZ},
    {20000000, ZEB_S_20_MEGAHZ},
};
constexpr double kTopRate = 40000000;
constexpr double kContinuousLimit = 10000;
constexpr int16_t kClockRate = -32454;
constexpr int16_t kPhysUnit = -32540;
constexpr int16_t kFilter = -32539;
constexpr int16_t kParamAdjusted = -32453;
constexpr double kAbsent = 9999999.0;

}  // namespace

int16_t getFloatRange(int32_t measState, int32_t coupling, int32_t code, double* minimum, double* maximum) {
  // An unknown code leaves these in place. The lower end above the upper one is the only sign of
  // it, as the return value is 0 either way.
  double lo = 1.0;
  double hi = -1.0;
  bool found = false;
  for (const TRangeRow& row : kRanges) {
    if (row.code != code) continue;
    const bool unipolar = measState == 2 && coupling == ZEB_AC;
    lo = unipolar ? 0.0 : row.minimum;
    hi = unipolar ? row.unipolarMaximum : row.maximum;
    found = true;
    break;
  }
  for (const TFixedRow& row : kFixed) {
    if (found || row.code != code) continue;
    lo = row.minimum;
    hi = row.maximum;
  }
  if (minimum != nullptr) *minimum = lo;
  if (maximum != nullptr) *maximum = hi;
  return 0;
}

int16_t zebGetSample(bool highRate, double requested, int32_t* code, double* realized) {
  // Requests above 20 MHz pass every step and keep this start value. With the high-rate flag 3 Hz
  // gives 5 Hz and kClockRate; without it 12000 Hz is cut to 10 kHz, below the request.
  int32_t c = ZEB_S_40_MEGAHZ;
  double rate = kTopRate;
  if (!highRate && requested > kContinuousLimit) {
    c = ZEB_S_10_KHZ;
    rate = kContinuousLimit;
  } else {
    for (const TRate& step : kLadder) {
      if (step.hz >= requested) {
        c = step.code;
        rate = step.hz;
        break;
      }
    }
  }
  if (code != nullptr) *code = c;
  if (realized != nullptr) *realized = rate;
  return rate != requested ? kClockRate : int16_t(0);
}

bool floatEqual(double a, double b) {
  if (a == 0.0 && b == 0.0) return true;
  // Also keeps a zero divisor out of the next line. For b = 1 the tolerance there is 2^-50, four
  // times the spacing of doubles just above 1.
  if (a == 0.0 || b == 0.0) return false;
  return std::fabs(a - b) / std::fabs(b) < std::ldexp(1.0, -50);
}

int16_t getSampleRate(int32_t code, double* rate) {
  double found = 0.0;
  for (const TRate& step : kLadder) {
    if (step.code == code) found = step.hz;
  }
  if (code == ZEB_S_40_MEGAHZ) found = kTopRate;
  if (rate != nullptr) *rate = found;
  return found != 0.0 ? int16_t(0) : kPhysUnit;
}

int16_t getSampleInterval(int32_t code, double* interval) {
  double rate = 0.0;
  const int16_t r = getSampleRate(code, &rate);
  if (interval != nullptr) *interval = r == 0 ? 1.0 / rate : 0.0;
  return r;
}

std::vector<int32_t> rangeCandidates(const char* socket, int32_t quantity, int32_t type, bool* known) {
  auto is = [socket](const char* name) { return socket != nullptr && std::strcmp(socket, name) == 0; };
  bool ok = true;
  std::vector<int32_t> list;
  if (is("URDI")) {
    switch (quantity) {
      case eVoltage: list = {4, 7, 8}; break;
      case eCurrent: list = {20, 23}; break;
      case eResistance: list = {40, 41, 42, 43, 44, 45, 46}; break;
      case eDiodeCheck: break;
      default: ok = false;
    }
  } else if (is("DSO1") || is("DSO2")) {
    if (quantity == eVoltage) list = {10, 11, 12, 13, 14, 15, 16};
    ok = quantity == eVoltage;
  } else if (is("KV")) {
    if (quantity == eVoltage) list = {17, 18, 19};
    ok = quantity == eVoltage;
  } else if (is("SZ")) {
    ok = quantity == eCurrent;
    if (ok) {
      switch (type) {
        case 1: list = {30, 33}; break;
        case 2: list = {30, 31, 33, 35}; break;
        case 3: list = {33, 37}; break;
        case 4: list = {36, 38, 39}; break;
        // Without a known clamp type the ranges of all four types are offered, leaving the choice
        // to the requested interval.
        default: list = {30, 31, 33, 35, 36, 37, 38, 39};
      }
    }
  } else if (is("T/D")) {
    if (quantity == eTemperature) {
      list = {60};
    } else if (quantity == ePressure) {
      switch (type) {
        case 1: list = {73}; break;
        case 2: list = {74}; break;
        case 5: list = {77}; break;
        case 6: list = {78}; break;
        default: list = {73, 74, 77, 78};
      }
    } else {
      ok = false;
    }
  } else if (is("TZ")) {
    if (quantity == eVoltage) list = {6};
    ok = quantity == eVoltage;
  }
  if (known != nullptr) *known = ok;
  return list;
}

namespace {

// How much of the request a candidate leaves uncovered, and how far it
// reaches beyond it.
struct TMeasure {
  double uncovered;
  double excess;
};

TMeasure Measure(int32_t code, double cmin, double cmax, double rmin, double rmax) {
  if (code == 0) return {kAbsent, kAbsent};
  // No overlap: the candidate's own width serves as the shortfall, which only has to be above 0 to
  // rule it out.
  if (cmax < rmin || cmin > rmax) return {cmax - cmin, rmax - rmin};
  // Against a request of 0..5 the interval -2..2 leaves 3 uncovered with an excess of 2, and
  // -20..20 leaves 0 with an excess of 35.
  TMeasure m{0.0, 0.0};
  if (rmin < cmin) m.uncovered += cmin - rmin;
  if (rmax > cmax) m.uncovered += rmax - cmax;
  if (rmin >= cmin) m.excess += rmin - cmin;
  if (rmax <= cmax) m.excess += cmax - rmax;
  return m;
}

}  // namespace

// Runs a knock-out: the second candidate starts as winner and meets the first, then the others in
// list order. For candidates 4, 7, 8 and a request of 0..5, bipolar, 7 (-20..20) beats 4 (-2..2),
// which does not cover the request, and then 8 (-50..50), whose excess is 95 against 35. On equal
// measures the winner gives way to the candidate it meets.
int32_t selectRange(int32_t measState, int32_t coupling, const std::vector<int32_t>& candidates, double requestedMin,
                    double requestedMax, double* minimum, double* maximum) {
  if (candidates.empty()) return 0;
  auto interval = [&](int32_t code, double& lo, double& hi) {
    lo = hi = 0.0;
    if (code != 0) getFloatRange(measState, coupling, code, &lo, &hi);
  };
  // With one candidate the pair is that candidate and an absent one.
  int32_t winner = candidates.size() > 1 ? candidates[1] : 0;
  double wmin = 0.0;
  double wmax = 0.0;
  interval(winner, wmin, wmax);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i == 1) continue;
    const int32_t first = candidates[i];
    double fmin = 0.0;
    double fmax = 0.0;
    interval(first, fmin, fmax);
    const TMeasure a = Measure(first, fmin, fmax, requestedMin, requestedMax);
    const TMeasure b = Measure(winner, wmin, wmax, requestedMin, requestedMax);
    // Two insufficient candidates knock each other out. Code 0 then holds the winner's place, so a
    // later candidate that covers the request can still win.
    if (a.uncovered > 0.0 && b.uncovered > 0.0) {
      winner = 0;
      wmin = wmax = 0.0;
      continue;
    }
    const bool second = first == 0 || b.uncovered < a.uncovered || (b.uncovered == a.uncovered && b.excess < a.excess);
    if (!second) {
      winner = first;
      wmin = fmin;
      wmax = fmax;
    }
  }
  // On a result of 0 the output pointers are left untouched, so the caller must look at the code
  // first.
  if (winner != 0) {
    if (minimum != nullptr) *minimum = wmin;
    if (maximum != nullptr) *maximum = wmax;
  }
  return winner;
}

int16_t zebSetFilter(int32_t inputCode, int16_t* kind, double* frequency, int32_t* zeCode) {
  // kind and frequency are read unchecked and must not be null; zeCode may be. The kFilter returns
  // leave all three as they were.
  const double requested = *frequency;
  int32_t code = 0;
  if (inputCode == ZEB_URD && *kind != 0) {
    HALDEN_LOG(HLOG_GENER, HLOG_ERROR, "the physical connector 'URDI' doesn't support filtering : abort (%d)",
               kFilter);
    return kFilter;
  }
  switch (*kind) {
    case 0: break;
    case 1:
      // The frequency is raised to the next one available: 50000 becomes 60000 with
      // kParamAdjusted. Above 75000 the filter is switched off instead, and the result is 0
      // because the frequency was not changed.
      if (requested <= 40000.0) {
        code = ZEB_FILTER_LF2;
        *frequency = 40000.0;
      } else if (requested <= 60000.0) {
        code = ZEB_FILTER_LF1;
        *frequency = 60000.0;
      } else if (requested <= 75000.0) {
        code = ZEB_FILTER_LF3;
        *frequency = 75000.0;
      } else {
        *kind = 0;
      }
      break;
    case 2:
      // Here the frequency is lowered: 20000 becomes 5000, and a request below 5000 switches the
      // filter off.
      if (requested >= 5000.0) {
        code = ZEB_FILTER_HF;
        *frequency = 5000.0;
      } else {
        *kind = 0;
      }
      break;
    case 3:
    case 4:
      HALDEN_LOG(HLOG_GENER, HLOG_ERROR, "Required filter '%s' not available : abort (%d)",
                 *kind == 3 ? "BandPass" : "BandStop", kFilter);
      return kFilter;
    default: return 0;
  }
  if (zeCode != nullptr) *zeCode = code;
  return *frequency != requested ? kParamAdjusted : int16_t(0);
}

CRawSampleScale::CRawSampleScale(int32_t rangeCode, int32_t function) {
  double lo = 0.0;
  double hi = 0.0;
  getFloatRange(3, 0, rangeCode, &lo, &hi);
  // The spread below is centred on zero, so kelvin must become °C first: range 60 turns into
  // -20..200 and is spread as -200..200.
  if (function == ZEB_TEMPERATURE) {
    lo -= 273.15;
    hi -= 273.15;
    m_Back = eKelvin;
  } else if (function == ZEB_PRESSURE) {
    lo *= 0.00001;
    hi *= 0.00001;
    m_Back = ePascal;
  }
  // The 1024 codes span the symmetric range plus a margin of 1/32 of it at each end. For range 7,
  // -20..20, f is 20 and s is 40: the bottom is -21.25 and the step 42.5 / 1024, so raw 512 gives
  // 0. Taking magnitudes keeps the step positive even for the reversed interval of an unknown
  // code.
  const double f = std::max(std::fabs(lo), std::fabs(hi));
  const double s = 2.0 * f;
  m_Bottom = -f - s / 32.0;
  m_Step = (s + 2.0 * s / 32.0) / 1024.0;
}

namespace {

// One loop per back conversion, without a branch per sample, and the codes'
// extremes alongside: the values' own extremes with their positions would
// chain every sample to the one before.
template <class Back>
void convertSamples(const uint16_t* raw, size_t stride, size_t n, double step, double bottom, Back back,
                    double* out, uint16_t& lowCode, uint16_t& highCode) {
  // Starting from the opposite ends lets the first sample set both. With n = 0 they stay at 1023
  // and 0, low above high.
  uint16_t low = 0x03FF;
  uint16_t high = 0;
  for (size_t p = 0; p < n; ++p) {
    const uint16_t code = raw[p * stride] & 0x03FF;
    low = std::min(low, code);
    high = std::max(high, code);
    out[p] = back(static_cast<double>(code) * step + bottom);
  }
  lowCode = low;
  highCode = high;
}

}  // namespace

void CRawSampleScale::convert(const uint16_t* raw, size_t stride, size_t n, double* out, uint16_t& lowCode,
                              uint16_t& highCode) const {
  const double step = m_Step;
  const double bottom = m_Bottom;
  switch (m_Back) {
    case eKelvin:
      convertSamples(raw, stride, n, step, bottom, [](double v) { return v + 273.15; }, out, lowCode, highCode);
      break;
    case ePascal:
      convertSamples(raw, stride, n, step, bottom, [](double v) { return v * 100000.0; }, out, lowCode, highCode);
      break;
    default:
      convertSamples(raw, stride, n, step, bottom, [](double v) { return v; }, out, lowCode, highCode);
      break;
  }
}

double scaleRawSample(uint16_t raw, int32_t rangeCode, int32_t function) {
  return CRawSampleScale(rangeCode, function)(raw);
}

// Range 73 becomes -1..1 and range 60 becomes -20..200. The bounds are changed in place, so a
// second call would convert them again.
void toLevelUnit(int32_t function, double& minimum, double& maximum) {
  if (function == 6) {
    minimum *= 0.00001;
    maximum *= 0.00001;
  } else if (function == 7) {
    minimum -= 273.15;
    maximum -= 273.15;
  }
}
