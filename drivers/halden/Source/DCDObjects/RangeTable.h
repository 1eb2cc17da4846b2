// The instrument's range codes as intervals of the measured quantity, and
// the ladder of its scope sample rates.
#pragma once

#include <cstdint>

// The interval of a range code in the quantity's unit (V, A, Ohm, K, Pa).
// In the single-value state (2) with AC coupling (Ze code 2) every range
// is unipolar. An unknown code gives the empty interval (+1 .. -1). Always 0.
int16_t getFloatRange(int32_t measState, int32_t coupling, int32_t code, double* minimum, double* maximum);

// The Ze sample-rate code of the smallest rate of the ladder that is at
// least the requested one, and that rate. Without the high-rate flag the
// ladder ends at 10 kHz. CLOCKRATE (-32454) when the realized rate differs
// from the request, else 0.
int16_t zebGetSample(bool highRate, double requested, int32_t* code, double* realized);
