// The folder of a benchmark's generated input: one per process below the
// system's temporary folder, removed with the object.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace dcd_bench {

class CBenchFolder {
 public:
  explicit CBenchFolder(const std::string& prefix)
      : m_path(std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(m_path);
  }
  ~CBenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  CBenchFolder(const CBenchFolder&) = delete;
  CBenchFolder& operator=(const CBenchFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // The path of a file in the folder.
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace dcd_bench
