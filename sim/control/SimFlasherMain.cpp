// sim_flasher: the firmware flasher for the simulated devices, run through
// GDI_FLASHER as "<flasher> 0x<vvvv> <type>". It asks the simulators
// listening at GDI_SIM_CONTROL to take the version and exits 0 when one
// did, 1 when it refused, 2 when no simulator of the type answered.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SimControl.h"

int main(int argc, char** argv) {
  const char* path = std::getenv("GDI_SIM_CONTROL");
  if (argc != 3 || path == nullptr || *path == '\0') {
    std::fprintf(stderr, "usage: GDI_SIM_CONTROL=<socket> sim_flasher 0x<version> <type>\n");
    return 2;
  }
  std::string answer;
  if (!SimControlRequest(path, std::string("flash ") + argv[1] + " " + argv[2], answer)) {
    std::fprintf(stderr, "sim_flasher: no simulator answers at %s\n", path);
    return 2;
  }
  if (answer == "ok") {
    return 0;
  }
  std::fprintf(stderr, "sim_flasher: %s\n", answer.c_str());
  return answer == "refused" ? 1 : 2;
}
