// The Halden driver's error table: every code the driver returns beyond the
// skeleton's own, with its classification and text (key word, three
// blanks, message). Qualifier 4 marks an error (return value -1), 0 a
// warning (return value 0); grade 5000 VD, 5100 device, 5200 channel, 9000
// callback, 1 and 2 the warning groups. The error object and the driver's
// DIT file are both made from this one table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DITTable.h"

// In ascending code order.
extern const DITEntry kHaldenDITTable[];
extern const size_t kHaldenDITTableSize;

const DITTable& GetHaldenDITTable();

// Bounds of the table's ranges: errors above kDITErrorLowerBound up to
// below kDITErrorUpperBound, then two groups of warnings.
inline constexpr int16_t kDITErrorLowerBound = -32717;
inline constexpr int16_t kDITErrorUpperBound = -32455;
inline constexpr int16_t kDITWarning1UpperBound = -32449;
inline constexpr int16_t kDITWarning2UpperBound = -32443;
