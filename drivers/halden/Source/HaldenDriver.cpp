// What the Halden driver library says about itself.
#include "GdiLog.h"
#include "VD.h"

const GDIDriverInfo g_GDIDriverInfo = {"Halden", kHaldenDriverVersion, 0x0200020Eu, "Halden"};
