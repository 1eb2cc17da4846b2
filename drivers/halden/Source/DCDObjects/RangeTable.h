// The channels' value model: the instrument's range codes as intervals of
// the measured quantity, the range candidates of each socket and their
// pairwise selection, the filters, the ladder of the scope sample rates and
// the scaling of raw scope samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Physical quantities of a channel.
enum : int32_t { eVoltage = 0, eCurrent = 1, eTemperature = 2, eResistance = 3, ePressure = 4, eDiodeCheck = 5 };

// Two values are equal when both are 0, or both are non-zero and differ by
// less than 2^-50 of the second.
bool floatEqual(double a, double b);

// The interval of a range code in the quantity's unit (V, A, Ohm, K, Pa).
// In the single-value state (2) with AC coupling (Ze code 2) every range
// is unipolar. An unknown code gives the empty interval (+1 .. -1). Always 0.
int16_t getFloatRange(int32_t measState, int32_t coupling, int32_t code, double* minimum, double* maximum);

// The Ze sample-rate code of the smallest rate of the ladder that is at
// least the requested one, and that rate. Without the high-rate flag the
// ladder ends at 10 kHz. CLOCKRATE (-32454) when the realized rate differs
// from the request, else 0.
int16_t zebGetSample(bool highRate, double requested, int32_t* code, double* realized);

// The rate of a Ze sample-rate code in Hz and its interval in s; PHYS_UNIT
// (-32540) and 0 for an unknown code.
int16_t getSampleRate(int32_t code, double* rate);
int16_t getSampleInterval(int32_t code, double* interval);

// The range codes a socket offers for the quantity, in the order they are
// compared; `type` is the clamp type ("SZ") or pressure sensor ("T/D"), 0
// when unknown. Empty with *known false for a quantity the socket cannot
// measure; empty with *known true where the range is always automatic.
std::vector<int32_t> rangeCandidates(const char* socket, int32_t quantity, int32_t type, bool* known);

// The pairwise selection among the candidates for the requested interval:
// the winning code and its interval, or 0 when none contains the request.
int32_t selectRange(int32_t measState, int32_t coupling, const std::vector<int32_t>& candidates, double requestedMin,
                    double requestedMax, double* minimum, double* maximum);

// The Ze filter code for a filter record's kind and first frequency, both
// updated to what is realized. FILTER (-32539) on the URDI input (23) and
// for band pass or band stop; PARAM_ADJUSTED (-32453) when the realized
// frequency differs from the request; else 0.
int16_t zebSetFilter(int32_t inputCode, int16_t* kind, double* frequency, int32_t* zeCode);

// The bounds of a range in the unit a trigger level is given in: pressure
// (function 6) in bar, temperature (7) in °C; others unchanged.
void toLevelUnit(int32_t function, double& minimum, double& maximum);

// A raw 10-bit scope sample in the quantity's unit, for the range code and
// the measurement function (6 pressure, 7 temperature).
double scaleRawSample(uint16_t raw, int32_t rangeCode, int32_t function);

// The same conversion with the range looked up once, for the samples of a
// whole block: a few instructions per sample instead of a table search.
class CRawSampleScale {
 public:
  CRawSampleScale(int32_t rangeCode, int32_t function);
  double operator()(uint16_t raw) const {
    const double value = static_cast<double>(raw & 0x03FF) * m_Step + m_Bottom;
    switch (m_Back) {
      case eKelvin: return value + 273.15;
      case ePascal: return value * 100000.0;
      default: return value;
    }
  }
  // The n samples at raw[0], raw[stride], ... converted into out, and the
  // smallest and largest 10-bit codes among them. The conversion rises with
  // the code (the step is never negative), so the extremes of the values
  // are the values of these codes.
  void convert(const uint16_t* raw, size_t stride, size_t n, double* out, uint16_t& lowCode,
               uint16_t& highCode) const;

 private:
  // The conversion back from the unit the range is spread in.
  enum : uint8_t { eNone, eKelvin, ePascal } m_Back = eNone;
  double m_Step = 0.0;
  double m_Bottom = 0.0;
};
