// Temporary directories for the files of a test, and reading those files.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace gditest {

// A fresh directory /tmp/<prefix>XXXXXX, removed with everything in it when
// the object goes. Path() is empty when the directory could not be made.
class CTempDir {
 public:
  explicit CTempDir(const std::string& prefix = "gdi-test-") {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      m_path = pattern;
    }
  }
  ~CTempDir() {
    if (!m_path.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_path, ignored);
    }
  }
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Whether the file holds the text. Read a piece at a time into the same
// room and searched by the C library, so that a log of tens of megabytes
// takes a moment also on a loaded machine and in a build whose own code is
// instrumented byte by byte (ThreadSanitizer).
inline bool FileHolds(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in || text.empty()) {
    return in.good();
  }
  constexpr size_t kPiece = 1 << 20;
  // What the last piece ended with, short of the text, stays in front: a
  // text across two pieces is found.
  std::string room(kPiece + text.size(), '\0');
  size_t kept = 0;
  while (in) {
    in.read(room.data() + kept, static_cast<std::streamsize>(kPiece));
    const size_t held = kept + static_cast<size_t>(in.gcount());
    if (memmem(room.data(), held, text.data(), text.size()) != nullptr) {
      return true;
    }
    kept = std::min(held, text.size() - 1);
    std::memmove(room.data(), room.data() + held - kept, kept);
  }
  return false;
}

// The file's lines without their line feeds (a last line feed ends the last
// line).
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string content = ReadFile(path);
  size_t begin = 0;
  while (begin < content.size()) {
    size_t end = content.find('\n', begin);
    if (end == std::string::npos) {
      end = content.size();
    }
    lines.push_back(content.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Whether any of the lines holds the text.
inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace gditest
