// morvik_sim: the simulated Morvik module as a program. Prints the port it
// listens on (127.0.0.1) and serves until its standard input ends.
//
// Options set up the bench the module stands on:
//   --sensor-word <i>=<v>  word i (7..18) of the sensor information (what is
//                          plugged in; word 18 = 1: a probe on URDI)
//   --dmm <value>          the value the module measures
//   --range-in-use <code>  the range code it reports with the value
//   --scope-packets <n>    scope packets it sends after each start of a
//                          data stream (none by default)
//   --scope-count <n>      values per scope packet (1000)
//   --scope-range <code>   the range code the scope packets carry (0)
//   --scope-raw <w,w,...>  the raw value words, repeated to fill a packet
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "MorvikSimulator.h"

namespace {

bool ParseNumber(const char* text, double& number) {
  char* end = nullptr;
  number = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// "w,w,...": each a raw word of 0..65535.
bool ParseWords(const char* text, std::vector<uint16_t>& words) {
  words.clear();
  std::string list(text);
  for (size_t at = 0; at <= list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    double word = 0;
    if (!ParseNumber(list.substr(at, comma - at).c_str(), word) || word < 0 || word > 65535) {
      return false;
    }
    words.push_back(static_cast<uint16_t>(word));
    at = comma + 1;
  }
  return true;
}

bool Configure(CMorvikSimulator& simulator, int argc, char** argv) {
  CMorvikSimulator::Scope scope;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) {
      return false;
    }
    const char* option = argv[i];
    const char* value = argv[i + 1];
    double number = 0;
    if (std::strcmp(option, "--sensor-word") == 0) {
      const char* equals = std::strchr(value, '=');
      double index = 0;
      if (equals == nullptr || !ParseNumber(equals + 1, number) ||
          !ParseNumber(std::string(value, equals).c_str(), index) || index < 7 || index > 18) {
        return false;
      }
      simulator.SetSensorWord(static_cast<uint32_t>(index), static_cast<uint16_t>(number));
    } else if (std::strcmp(option, "--dmm") == 0 && ParseNumber(value, number)) {
      simulator.SetDmmValue(number);
    } else if (std::strcmp(option, "--range-in-use") == 0 && ParseNumber(value, number)) {
      simulator.SetRangeInUse(static_cast<uint16_t>(number));
    } else if (std::strcmp(option, "--scope-packets") == 0 && ParseNumber(value, number) && number >= 0) {
      scope.packets = static_cast<uint32_t>(number);
    } else if (std::strcmp(option, "--scope-count") == 0 && ParseNumber(value, number) && number >= 1 &&
               number <= 65535) {
      scope.count = static_cast<uint16_t>(number);
    } else if (std::strcmp(option, "--scope-range") == 0 && ParseNumber(value, number) && number >= 0) {
      scope.rangeCode = static_cast<uint16_t>(number);
    } else if (std::strcmp(option, "--scope-raw") == 0) {
      if (!ParseWords(value, scope.raw)) {
        return false;
      }
    } else {
      return false;
    }
  }
  simulator.SetScope(scope);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CMorvikSimulator simulator;
  if (!Configure(simulator, argc, argv)) {
    std::fprintf(stderr,
                 "usage: morvik_sim [--sensor-word <i>=<v>] [--dmm <value>] [--range-in-use <code>] "
                 "[--scope-packets <n>] [--scope-count <n>] [--scope-range <code>] [--scope-raw <w,w,...>] ...\n");
    return 2;
  }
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
