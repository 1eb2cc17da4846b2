// The TessinA driver library: its identity and the module-2000 entry of the
// virtual-device registry, entered when the library is loaded.
#include "VD2000_HVMT/VD2000_HVMT.h"
#include "VDCtrl.h"

const GDIDriverInfo g_GDIDriverInfo = {"zuv_tessina_devdrv", "1.9.4.2 (21.06.2017 16:00:00)", 0x01090402u, "ZUV"};

namespace {

CVDModuleRegistrar s_HvmtModule(kHvmtModuleEntry);

}  // namespace
