/*
 * Settles the folder on the first call and returns the same string afterwards.
 */
#include "BenchLogFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string& MadeFolder() {
  static std::string made;
  return made;
}

void RemoveMadeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(MadeFolder(), ignored);
}

}  // namespace

const std::string& BenchLogFolder() {
  static const std::string folder = [] {
    if (const char* given = std::getenv("GDI_LOG_DIR"); given != nullptr && *given != '\0') return std::string(given);
    std::string pattern = "/tmp/gdi-bench-XXXXXX";
    // On failure /tmp itself is used, with no exit handler registered, so it is never removed.
    if (mkdtemp(pattern.data()) == nullptr) return std::string("/tmp");
    setenv("GDI_LOG_DIR", pattern.c_str(), 1);
    // Stored before atexit, so the string outlives the handler that reads it.
    MadeFolder() = pattern;
    std::atexit(RemoveMadeFolder);
    return pattern;
  }();
  return folder;
}
