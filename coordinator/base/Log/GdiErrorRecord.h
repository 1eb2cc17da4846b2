// GDIERROR: the error record that the API layer hands to every engine
// operation and reads back; the logs print it in their error dumps. Its one
// definition is in the coordinator's public records header.
#pragma once

#include <cstdint>

#include "TolvGDIRecords.h"

inline constexpr uint32_t GDIERROR_TEXT_SIZE = sizeof(GDIERROR::szText);  // at most 1023 used, terminated
