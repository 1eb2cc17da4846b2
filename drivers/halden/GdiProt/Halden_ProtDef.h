// The Halden firmware's status words and their translation into the
// driver's error codes.
#pragma once

#include <cstddef>
#include <cstdint>

struct HaldenFirmwareError {
  uint16_t status;
  int16_t code;
  // The log line: the status word (%04X) and the code (%d).
  const char* format;
};

// In ascending status order.
extern const HaldenFirmwareError kHaldenFirmwareErrors[];
extern const size_t kHaldenFirmwareErrorCount;

// The code of a firmware status word (0 for 0, -32710 for a word that is no
// entry); writes one ERROR line of the device module naming both.
int16_t mapFirmwareError(uint16_t status);
