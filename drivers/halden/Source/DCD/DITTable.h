// The Halden driver's error table: every code the driver returns beyond the
// skeleton's own, with its classification and text. The error object and
// the driver's DIT file are both made from this one table.
#pragma once

#include <cstddef>
#include <cstdint>

struct HaldenDITEntry {
  int16_t code;
  int16_t qualifier;  // 4 error, 0 warning
  int16_t grade;      // 5000 VD, 5100 device, 5200 channel, 9000 callback; 1, 2 warning groups
  int16_t number;
  const char* text;   // key word, three blanks, message (UTF-8)
};

// In ascending code order.
extern const HaldenDITEntry kHaldenDITTable[];
extern const size_t kHaldenDITTableSize;

// The entry of a code, null for a code without one.
const HaldenDITEntry* FindHaldenDITEntry(int16_t code);

// Bounds of the table's ranges: errors above kDITErrorLowerBound up to
// below kDITErrorUpperBound, then two groups of warnings.
inline constexpr int16_t kDITErrorLowerBound = -32717;
inline constexpr int16_t kDITErrorUpperBound = -32455;
inline constexpr int16_t kDITWarning1UpperBound = -32449;
inline constexpr int16_t kDITWarning2UpperBound = -32443;
