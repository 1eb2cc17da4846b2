// Reads environment variables for the coordinator's settings.
#pragma once

#include "GdiExport.h"
#include "Strings/GdiString.h"

class GDI_EXPORT CEnvVar {
 public:
  // 0 when the variable exists and is not empty (value receives it),
  // 1 otherwise (value is then empty).
  static int Get(const char* name, STRING& value);
};
