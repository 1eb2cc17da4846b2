/*
 * Answers version queries by key and picks the interface factory, serial or TCP, that matches a
 * requested interface name.
 */
#include "PaStdExtension.h"

#include <cstring>

namespace wexfort {

// `key` must not be null, and the comparison is exact, including case.
uint16_t ExtensionVersion(const char* key) {
  if (std::strcmp(key, "VENDOR_VERSION") == 0) {
    return kExtensionVersion;
  }
  if (std::strcmp(key, "VENDOR_MAINTENANCE_VERSION") == 0) {
    return kExtensionMaintenanceVersion;
  }
  return PA_VERSION_NONE;
}

namespace {

class CStdExtension : public CIoExtension {
 public:
  const char* ModuleName() const override { return "ksv_paext_std_433"; }
  uint16_t Version(const char* key) const override { return ExtensionVersion(key); }
  int16_t Initiate(const char* interfaceName, std::unique_ptr<CIoInterface>& iface) override {
    if (std::strcmp(interfaceName, "GDI_COM:3.0") == 0) {
      iface = MakeSerialInterface();
    } else if (std::strcmp(interfaceName, "GDI_EIP:3.0") == 0) {
      iface = MakeTcpInterface();
    } else {
      // `iface` keeps its previous value here.
      return PA_ERR_UNKNOWN_INTERFACE;
    }
    return PA_OK;
  }
};

// Constructed during static initialization; nothing else here refers to the extension class.
CIoExtensionRegistrar<CStdExtension> s_registrar;

}  // namespace

}  // namespace wexfort
