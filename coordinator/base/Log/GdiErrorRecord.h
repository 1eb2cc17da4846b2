// GDIERROR: the error record that the API layer hands to every engine
// operation and reads back; the logs print it in their error dumps.
#pragma once

#include <cstdint>

inline constexpr uint32_t GDIERROR_TEXT_SIZE = 1024;  // at most 1023 characters used, always terminated

struct GDIERROR {
  int16_t Returncode;
  int16_t iQual;
  int16_t iGrade;
  int16_t iCode;
  char Text[GDIERROR_TEXT_SIZE];
};
