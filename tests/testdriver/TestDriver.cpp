// The test driver library: module 0 of the skeleton and module 100 of the
// test module, under the name this build gives it.
#include "VD.h"

#ifndef TEST_DRIVER_NAME
#define TEST_DRIVER_NAME "GdiTestDriver"
#endif

const GDIDriverInfo g_GDIDriverInfo = {TEST_DRIVER_NAME, "1.0.0.1 (test)", 0x01000001u, "Test Vendor"};
