// A library whose timer callback counts itself in flight as the drivers'
// callbacks do, then waits in the test's own code; what it runs after that
// wait is this library's code.
#include <cstdint>

#include "XmTickFlight.h"

namespace {
using TStep = void (*)();
TStep s_Entered = nullptr;
TStep s_Hold = nullptr;
volatile int32_t s_Returns = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void tick_module_set_steps(TStep entered, TStep hold) {
  s_Entered = entered;
  s_Hold = hold;
}

__attribute__((visibility("default"))) bool tick_module_unload_waits() {
  return CXmTickFlight::UnloadWaits();
}

__attribute__((visibility("default"))) int32_t tick_module_callback(uint32_t, uint32_t*) {
  CXmTickFlight flight;
  if (s_Entered != nullptr) s_Entered();
  if (s_Hold != nullptr) s_Hold();
  s_Returns = s_Returns + 1;
  return s_Returns;
}

}  // extern "C"
