// The beeper behind tolv22.util.System. Linux has no beeper a library can
// sound, so the beep goes to a replaceable hook whose default writes a
// trace line ("Beep 1000 Hz 100 ms", module JNI_Util, mask bit 0x10).
#pragma once

#include <cstdint>

using BeepHook = void (*)(uint32_t frequency, uint32_t duration);

// Installs the hook; null restores the default.
void SetBeepHook(BeepHook hook);
void Beep(uint32_t frequency, uint32_t duration);
