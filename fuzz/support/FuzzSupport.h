// Helpers of the fuzz targets: readers that take a path get each input
// through one file in a private folder of the process, and a target stops
// the run on a broken promise of the code it drives, so that libFuzzer
// keeps the input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace gdifuzz {

// A file of the given name in a fresh folder below TMPDIR (else /tmp); the
// folder goes with the object.
class CInputFile {
 public:
  explicit CInputFile(const std::string& fileName) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/gdi-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    m_folder = pattern;
    m_path = m_folder + "/" + fileName;
  }
  ~CInputFile() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  // Replaces the file's content by the input and answers the file's path.
  const std::string& Write(const uint8_t* data, size_t size) {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", m_path.c_str());
      std::abort();
    }
    return m_path;
  }

  const std::string& Folder() const { return m_folder; }

 private:
  std::string m_folder;
  std::string m_path;
};

// Ends the run as a finding when the condition does not hold.
inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fflush(stdout);
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
  }
}

}  // namespace gdifuzz
