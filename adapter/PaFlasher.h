// Runs the firmware flasher named by GDI_FLASHER.
#pragma once

#include <cstdint>

#include "PaIoGate.h"

namespace wexfort {

// Starts `<GDI_FLASHER> 0x<vvvv> <type>` without a shell and waits for it
// through `gate`. 0 when it exits with 0; PA_ERR_HARDWARE when GDI_FLASHER is
// unset, the program cannot start, exits with another status or dies of a
// signal; PA_ERR_TIMEOUT when the time-out (already scaled, PA_WAIT_FOREVER
// for none) passes and PA_ERR_CANCELED when the gate is shut: in both cases
// the flasher is ended first (SIGTERM, then SIGKILL).
int16_t RunFlasher(uint16_t version, uint32_t type, uint32_t timeoutMs, CIoGate& gate);

}  // namespace wexfort
