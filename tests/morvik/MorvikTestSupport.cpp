// What the driver library defines for the skeleton, here for the tests that
// link the driver's parts without it.
#include "VD.h"

const GDIDriverInfo g_GDIDriverInfo = {"Morvik", "1.3.4.1 (test)", 0x01030401u, "Test Vendor"};
