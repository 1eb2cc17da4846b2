// The error record a driver's entry point fills for the coordinator (with
// the wait for what the driver's own threads make true, which its users
// take from here).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "GdiDriverInterface.h"
#include "WaitUntil.h"
#include "Wexfort4_4.h"

namespace gditest {

// The parameter texts of the record are the adapter's memory: freed with
// the record, or when the record is reset for the next call.
struct ErrorRecord {
  EXE_ERROR e{};
  ErrorRecord() = default;
  ErrorRecord(const ErrorRecord&) = delete;
  ErrorRecord& operator=(const ErrorRecord&) = delete;
  ~ErrorRecord() { Reset(); }
  void Reset() {
    if (e.pText) os_free(e.pText);
    e = EXE_ERROR{};
  }
  // The texts, each ended by a zero byte, the list by an empty one.
  std::vector<std::string> Texts() const {
    std::vector<std::string> list;
    for (const char* p = e.pText; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) list.emplace_back(p);
    return list;
  }
};

}  // namespace gditest
