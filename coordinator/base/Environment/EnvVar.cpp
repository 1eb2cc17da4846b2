#include "EnvVar.h"

#include <new>

#include "platform/Environment.h"

int CEnvVar::Get(const char* name, STRING& value) {
  value = "";
  uint32_t size = 256;
  for (;;) {
    char* buffer = new (std::nothrow) char[size];
    if (buffer == nullptr) {
      return 1;
    }
    const uint32_t result = platform::GetEnvironmentVariable(name, buffer, size);
    if (result == 0) {
      delete[] buffer;
      return 1;
    }
    if (result < size) {
      value = buffer;
      delete[] buffer;
      return value.AsCharPtr() != nullptr ? 0 : 1;
    }
    delete[] buffer;
    // Too small: double the buffer, or take the size asked for when doubling
    // is not enough.
    const uint64_t doubled = static_cast<uint64_t>(size) * 2u;
    size = doubled >= result ? static_cast<uint32_t>(doubled > 0xFFFFFFFFu ? 0xFFFFFFFFu : doubled) : result;
  }
}
