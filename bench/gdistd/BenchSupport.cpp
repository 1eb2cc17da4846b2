#include "VD.h"

// The identity of the skeleton when it is linked into a benchmark program.
const GDIDriverInfo g_GDIDriverInfo = {"gdistd_bench", "1.0.0.0 (bench)", 0x01000000u, "Bench Vendor"};
