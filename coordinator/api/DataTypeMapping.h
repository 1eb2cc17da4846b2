// Which value type (GDIDATATYPE) serves an engine data node of a type code
// (DATATYPE).
#pragma once

#include <cstdint>

#include "TolvGDIRecords.h"

// 0 and the value type, or -1020 (wrong data type) for a code that no value
// class serves: 15, and everything outside 0 to 14.
int16_t MapDataType(int32_t dataType, GDIDATATYPE& valueType);
