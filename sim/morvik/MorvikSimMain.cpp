// morvik_sim: the simulated Morvik module as a program. Prints the port it
// listens on (127.0.0.1) and serves until its standard input ends.
#include <cstdio>
#include <iostream>
#include <string>

#include "MorvikSimulator.h"

int main() {
  CMorvikSimulator simulator;
  if (!simulator.Start()) {
    std::fprintf(stderr, "morvik_sim: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(simulator.Port()));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
