// Loads the probe library and has its thread data placed 16 bytes past the
// start of a page, then ends: in the AddressSanitizer build, the leak check
// at exit must take that block for what it is. (The runtime's default reads
// a block at that place as the header of an old C library's block and
// scans the range it makes of it, which ends the check with a crash.)
// Prints where the block lies; exit code 2 when it could not be placed so.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main() {
  void* library = dlopen(DYNAMIC_TLS_PROBE, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("dlopen: %s\n", dlerror());
    return 1;
  }
  auto block = reinterpret_cast<void* (*)()>(dlsym(library, "DynamicTlsProbe_Block"));
  if (block == nullptr) {
    std::printf("dlsym: %s\n", dlerror());
    return 1;
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's heap hands out blocks of one size one after another,
  // 64 bytes apart, each 16 bytes past its chunk's start: the first access
  // below takes the block after the last one taken here.
  constexpr uintptr_t kPage = 4096, kStride = 64, kHeader = 16;
  for (int tries = 0; tries < 100000; ++tries) {
    void* taken = std::malloc(40);
    const uintptr_t next = reinterpret_cast<uintptr_t>(taken) + kStride;
    std::free(taken);
    if (next % kPage == kHeader) break;
  }
#endif
  const uintptr_t at = reinterpret_cast<uintptr_t>(block());
  std::printf("page offset %lu\n", static_cast<unsigned long>(at % 4096));
  std::fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
  if (at % 4096 != 16) return 2;
#endif
  return 0;
}
