// What a benchmark that loads a driver through the harness needs beside its
// own report callback: callbacks that take completions and acceptances
// without a look, and the end of a run.
#pragma once

#include <cstdint>
#include <thread>

#include "DriverHarness.h"
#include "PaTestControl.h"
#include "Wexfort4_4.h"

inline int16_t BenchIgnoreCompletion(uint32_t, EXE_ERROR*) { return 0; }
inline int16_t BenchIgnoreAcceptance(uint32_t, void*) { return 0; }

// The virtual devices end (their connections close, their passes end)
// before the driver is unloaded, also after a failed set-up; no timer tick
// may be on its way into the library when it goes. The record's texts are
// freed.
inline void BenchConcludeDriver(CDriverHarness& driver, uint32_t vd, uint32_t control, EXE_ERROR& e) {
  if (vd != 0) driver.Abort(vd);
  if (control != 0) driver.Abort(control);
  while (pa_testRunningCallbacks() != 0) std::this_thread::yield();
  driver.Unload();
  if (e.pText != nullptr) os_free(e.pText);
  e.pText = nullptr;
}
