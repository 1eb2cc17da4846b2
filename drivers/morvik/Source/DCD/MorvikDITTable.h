// The Morvik driver's code table and the names of its DIT areas.
#pragma once

#include "DITTable.h"

const DITTable& GetMorvikDITTable();

inline constexpr size_t kMorvikDITAreaCount = 5;
extern const DITAreaName kMorvikDITAreas[kMorvikDITAreaCount];

// The DIT file written from the table at build time.
inline constexpr const char* kMorvikDITFileName = "Morvik.dit";
