// What the xm drivers' loggers share: the levels, 1 the most severe (a
// logger writes the lines up to its threshold), and the source position's
// file name.
#pragma once

#include <cstdint>

enum : int32_t {
  XM_LOG_ERROR = 1,
  XM_LOG_WARN = 2,
  XM_LOG_INFO = 3,
  XM_LOG_DATA = 4,
  XM_LOG_TRACE = 5,
  XM_LOG_FULL = 6,
};

// The base name of a source path, "Module ???" for none; the drivers'
// sources name themselves with either separator.
inline const char* XmLogBaseName(const char* path) {
  if (path == nullptr) return "Module ???";
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}
