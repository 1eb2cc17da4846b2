// The trace viewer of the Java tests: a simulated viewer (tests/trace)
// started while the test library loads, before the binding's modules
// register, that sets the mask of every module as it registers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "TraceViewerSim.h"

namespace jnitest {

TraceViewerSim* TestViewer();
// Waits until a message after the first `from` records has the class,
// function and text (an empty field matches any).
bool WaitForMessage(size_t from, const std::string& className, const std::string& functionName,
                    const std::string& text);

}  // namespace jnitest
