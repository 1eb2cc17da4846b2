// dcd_generate <file> <bytes>: writes a generated GDI 4.4 DCD of at least
// the given size.
#include <cstdio>
#include <cstdlib>

#include "DCDGenerator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <file> <bytes>\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  // Base 0 also accepts hex and octal: 0x100 is 256 and 010 is 8.
  const unsigned long long bytes = std::strtoull(argv[2], &end, 0);
  // The first test catches text without a number, the second anything left after it, as in "10k".
  if (end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "%s: not a size: %s\n", argv[0], argv[2]);
    return 2;
  }
  const dcdgen::DCDGeneratorResult result = dcdgen::GenerateDCD(argv[1], static_cast<size_t>(bytes));
  // Exit code 1 means generation failed; 2 means wrong arguments.
  if (!result.ok) {
    std::fprintf(stderr, "%s: %s\n", argv[0], result.error.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes, %u modules, %u interfaces\n", argv[1], result.bytes, result.modules,
              result.interfaces);
  return 0;
}
