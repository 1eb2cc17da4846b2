// The Morvik driver library: its identity and the module-5000 entry of the
// virtual-device registry, entered when the library is loaded.
#include <new>

#include "VD5000_xm.h"
#include "VDCtrl.h"

const GDIDriverInfo g_GDIDriverInfo = {"Morvik", "1.3.4.1", 0x01030401u, "ZUV"};

namespace {

CVD* MakeXmVD() {
  return new (std::nothrow) CVD5000_xm();
}

CVDModuleRegistrar s_XmModule(kXmModuleId, &MakeXmVD);

}  // namespace
