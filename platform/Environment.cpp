/*
 * Looks up environment variables with Windows-style return values and writes debug text to
 * standard error.
 */
#include "Environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

uint32_t GetEnvironmentVariable(const char* name, char* buffer, uint32_t size) noexcept {
  if (name == nullptr) {
    return 0;
  }
  const char* value = ::getenv(name);
  if (value == nullptr || value[0] == '\0') {
    return 0;
  }
  const size_t length = ::strlen(value);
  // Keeps length + 1 within 32 bits; a length of 0xFFFFFFFF would wrap to 0.
  if (length >= 0xFFFFFFFFu) {
    return 0;
  }
  // For "abc", a size of 4 copies and returns 3, while a size of 3 returns 4.
  if (buffer == nullptr || length + 1 > size) {
    return static_cast<uint32_t>(length + 1);
  }
  ::memcpy(buffer, value, length + 1);
  return static_cast<uint32_t>(length);
}

void OutputDebugString(const char* text) noexcept {
  if (text == nullptr) {
    return;
  }
  try {
    std::string line(text);
    if (line.empty() || line.back() != '\n') {
      line.push_back('\n');
    }
    const char* data = line.data();
    size_t left = line.size();
    // write may take only part of the line, so the loop continues behind it; an error drops the
    // rest.
    while (left > 0) {
      const ssize_t written = ::write(STDERR_FILENO, data, left);
      if (written <= 0) {
        break;
      }
      data += written;
      left -= static_cast<size_t>(written);
    }
  } catch (...) {
    // Diagnostics only: a line that cannot be built is dropped.
  }
}

}  // namespace platform
