// Environment variables and debugger output of the Windows kernel services.
#pragma once

#include <cstdint>

namespace platform {

// Copies the value of an environment variable into buffer (size bytes,
// NUL included). Returns the value's length when it fits; the size the
// buffer needs (length + 1) when it does not, leaving the buffer untouched;
// 0 when the variable is unset or empty (an empty value counts as absent).
uint32_t GetEnvironmentVariable(const char* name, char* buffer, uint32_t size) noexcept;

// Debugger output: the text as one line on standard error (a line feed is
// added when the text lacks one), written in a single write.
void OutputDebugString(const char* text) noexcept;

}  // namespace platform
