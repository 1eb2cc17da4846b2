// What every run of the front end promises, whatever its input: a status
// with a known level, and a text that says what happened.
#pragma once

#include <cstdint>

#include "FuzzSupport.h"

namespace gdifuzz {

template <class TStatus>
void RequireOutcome(const TStatus* status) {
  Require(status != nullptr, "the run gave no status");
  const int32_t level = status->GetStatusLevel();
  Require(level >= 0 && level <= 7, "the status level is out of range");
  const char* text = status->GetStatusText();
  Require(text != nullptr && *text != '\0', "the status has no text");
}

}  // namespace gdifuzz
