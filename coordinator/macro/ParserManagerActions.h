// Small helpers the parser manager's actions share.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "EngineTypes.h"
#include "MacroSemantic.h"
#include "Strings/GdiString.h"

namespace macroactions {

// No driver for a registration, or none of that instance name.
inline constexpr int16_t kMacroCodeNoDriver = -1023;

// Value kinds beside the data type codes: a union label written as an
// enumerator's name, and a device-function reference by name (the second
// for GDI 4.4 and 4.5 drivers).
inline constexpr int32_t kValueEnumeratorName = 13;
inline constexpr int32_t kValueFuncObjRef = 14;
inline constexpr int32_t kValueFuncObjRef44 = 15;

inline const char* Text(const TMacroSemantic& value) {
  return value.text != nullptr ? value.text : "";
}

inline const char* Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

// A record of the statement; null when memory is short (its lists' locks
// throw an integer then).
template <class T>
T* NewRecord() {
  try {
    return new (std::nothrow) T();
  } catch (int) {
    return nullptr;
  }
}

// A list of the capacity and step; null when memory is short.
template <class T>
T* NewRecordList(uint32_t capacity, uint32_t step) {
  try {
    T* list = new (std::nothrow) T(capacity, step);
    if (list != nullptr && !list->IsInitialised()) {
      delete list;
      list = nullptr;
    }
    return list;
  } catch (int) {
    return nullptr;
  }
}

// The text cut to 255 characters, with its terminating zero.
inline void CopyCut(char (&to)[256], const char* text) {
  std::strncpy(to, text, sizeof to - 1);
  to[sizeof to - 1] = '\0';
}

// The GDI version index of a version text ("4.2" 0 to "4.5" 3, from its
// first three characters); -1 for every other text.
inline int32_t GdiVersionIndex(const char* text) {
  static const char* const kVersions[] = {"4.2", "4.3", "4.4", "4.5"};
  for (int32_t i = 0; i < 4; ++i) {
    if (std::strncmp(text, kVersions[i], 3) == 0) {
      return i;
    }
  }
  return -1;
}

// Data of another driver becomes a copy in the driver (the source leaves
// its driver): 0, or -1003.
int16_t BringIntoDriver(GDIDRIVER* driver, GDIDATA*& data);

}  // namespace macroactions
