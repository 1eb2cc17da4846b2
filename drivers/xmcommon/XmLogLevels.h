// What the xm drivers' loggers share: the levels, 1 the most severe (a
// logger writes the lines up to its threshold), and the source position's
// file name.
#pragma once

#include <cstdint>
#include <cstring>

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
  // Looked for from the end: the paths are long, the names short, and every
  // line written asks.
  const char* name = path + std::strlen(path);
  while (name != path && name[-1] != '\\' && name[-1] != '/') --name;
  return name;
}
