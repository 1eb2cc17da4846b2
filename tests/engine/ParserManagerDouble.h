// A stand-in for the macro engine's parser manager, on which the macro host
// is tested: its "grammar" and its item execution are what the test sets;
// it records the run flags, the time-out and the callback it was given, and
// whether two parses ever ran at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "MacroEngine.h"
#include "ParserManager.h"

namespace parserdouble {

struct TControl {
  // Called for a file that exists, with the host to add items to.
  std::function<int16_t(GDIMACROENGINE* owner)> grammar;
  // Called for each item the host runs.
  std::function<int16_t(CParserManager* manager, TMacroItem* item, GDIERROR* error)> execute;
  std::atomic<int> parsesInside{0};
  std::atomic<bool> overlapped{false};
};

// What the double's run control holds for one manager.
struct TRunState {
  uint8_t skipDriverCalls = 0;
  uint8_t clearReferences = 0;
  uint8_t singleDriverMode = 0;
  uint32_t timeoutMs = 0;
  CGDIENGINECALLBACK* callback = nullptr;
};

TControl& Control();
const TRunState& RunStateOf(CParserManager* manager);

}  // namespace parserdouble
