// The macro engine's process-wide state, built with the coordinator's other
// globals when the library loads.
#pragma once

#include "GarbageCollector.h"
#include "OSLib/CritSec.h"
#include "Strings/GdiString.h"

// The lock under which one macro file is parsed at a time (the scanner and
// the grammar keep process-wide state); the macro host takes it.
extern CFastCriticalSection* g_pMacroLock;

// The empty text the macro grammar hands out for absent values.
extern STRING g_MacroEmptyString;

// The collector of the texts of a parse.
CGarbageCollector& GarbageCollector();
