// The driver's timer ticks that are running driver code right now.
//
// The platform adapter calls a timer's callback on a thread of its own and
// never waits for one that is running when the timer is killed. The driver
// waits for a tick's work (its tick tables), but a tick also runs driver
// code before it reaches a table and after it has left it: finding its
// target, logging that it found none, destroying its locals. Each callback
// therefore counts itself in flight from its first statement to its last,
// and the library, as it is unloaded, waits until no tick is in flight
// (and a short grace after the last landing, for the few instructions of
// its return) before its code goes.
#pragma once

#include <cstdint>

class CXmTickFlight {
 public:
  CXmTickFlight();
  ~CXmTickFlight();
  CXmTickFlight(const CXmTickFlight&) = delete;
  CXmTickFlight& operator=(const CXmTickFlight&) = delete;

  // Ticks in flight right now.
  static uint32_t InFlight();
  // Whether the library's unloading waits for ticks in flight right now.
  static bool UnloadWaits();
};
