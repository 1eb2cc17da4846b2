// What the skeleton asks of the driver it is linked into.
#include "VD.h"

const GDIDriverInfo g_GDIDriverInfo = {"tessina_tests", "1.0.0.0 (test)", 0x01000000u, "Test Vendor"};
