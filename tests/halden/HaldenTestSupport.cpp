// What the skeleton asks of a driver, for the test programs that link the
// driver's libraries without the driver library itself.
#include "VD.h"

const GDIDriverInfo g_GDIDriverInfo = {"halden_tests", "1.0.0.0 (test)", 0x01000000u, "Test Vendor"};
