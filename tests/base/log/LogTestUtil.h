// Temporary log files and line checks for the log tests.
#pragma once

#include <cstdio>
#include <string>

#include "TestFiles.h"

using TempDir = gditest::CTempDir;
using gditest::ReadFile;
using gditest::ReadLines;

// '#' stands for a digit, every other character for itself.
inline bool MatchesPattern(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const bool ok = pattern[i] == '#' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
    if (!ok) {
      return false;
    }
  }
  return true;
}

inline std::string Address(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}
