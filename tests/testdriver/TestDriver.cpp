// The test driver library: module 0 of the skeleton and module 100 of the
// test module, under the name this build gives it. GDI_TEST_LOG_LEVEL sets
// the level of the skeleton's log at load.
#include <cstdlib>

#include "LogCtrl.h"
#include "VD.h"

#ifndef TEST_DRIVER_NAME
#define TEST_DRIVER_NAME "GdiTestDriver"
#endif

const GDIDriverInfo g_GDIDriverInfo = {TEST_DRIVER_NAME, "1.0.0.1 (test)", 0x01000001u, "Test Vendor"};

namespace {

// Built after the skeleton's globals (no priority of its own).
struct CTestLogLevel {
  CTestLogLevel() {
    const char* level = std::getenv("GDI_TEST_LOG_LEVEL");
    if (level && *level) GetStdLog().SetLevel(std::atoi(level));
  }
} s_LogLevel;

}  // namespace
