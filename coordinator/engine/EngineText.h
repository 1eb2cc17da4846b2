// Small helpers of the engine's protocol texts and caller records.
#pragma once

#include <cstring>

#include "Strings/GdiString.h"
#include "TolvGDIRecords.h"

namespace enginetext {

// The characters of a text, "" for an empty one.
inline const char* Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

// Whether a text is empty or was never set.
inline bool IsBlank(const STRING& text) {
  return text.AsCharPtr() == nullptr || text.AsCharPtr()[0] == '\0';
}

// Clears a caller's error record when there is one.
inline void ClearRecord(GDIERROR* error) {
  if (error != nullptr) {
    std::memset(error, 0, sizeof *error);
  }
}

}  // namespace enginetext
