// The driver protocol of a test program: opened once, in a private file,
// and read from where a test began.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "EngineProtocol.h"
#include "TestFiles.h"

namespace enginetest {

// The driver protocol stays open once opened: one file for the process.
inline const std::string& ProtocolFile() {
  static gditest::CTempDir* folder = new gditest::CTempDir();
  static const std::string file = folder->File("driver.log");
  static const bool opened = (g_DriverProtocol.Open(file.c_str()), true);
  (void)opened;
  return file;
}

inline size_t ProtocolSize() {
  return gditest::ReadFile(ProtocolFile()).size();
}

// The protocol's lines written since start.
inline std::vector<std::string> ProtocolLinesSince(size_t start) {
  const std::string content = gditest::ReadFile(ProtocolFile());
  std::vector<std::string> lines;
  size_t begin = std::min(start, content.size());
  while (begin < content.size()) {
    size_t end = content.find('\n', begin);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

inline bool ProtocolHasSince(size_t start, const std::string& text) {
  for (const std::string& line : ProtocolLinesSince(start)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace enginetest
