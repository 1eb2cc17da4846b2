// Writes the Morvik DIT file from the driver's code table (a build step):
// morvik_dit_writer <output path>.
#include <cstdio>

#include "MorvikDITTable.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output path>\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = WriteDITText(out, GetMorvikDITTable(), kMorvikDITAreas, kMorvikDITAreaCount,
                                    "Texts of the Morvik measurement module's results; written from the "
                                    "driver's code table at build time, do not edit.");
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "%s: not written\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
