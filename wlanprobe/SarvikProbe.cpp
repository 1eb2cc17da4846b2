/*
 * Finds the interface that routes to an IPv4 address and, if it is wireless, keeps it for later
 * signal readings. SarvikProbeInit goes from address to index to interface and type, and sets
 * g_kept only for a WLAN. SarvikProbeRssi reads through that pointer, so it needs a successful
 * init first. System queries go through the current provider.
 */
#include <arpa/inet.h>

#include <cstring>

#include "Sarvik.h"
#include "SarvikLinuxProvider.h"

namespace {

// Not owned: a provider set here must outlive its use. Null selects the Linux one.
SarvikNetProvider* g_provider = nullptr;

// The kept WLAN interface and the pointer to it, null while none is kept.
// The application calls one probe from one thread at a time, so the probe
// takes no lock of its own.
SarvikInterface g_interface;
SarvikInterface* g_kept = nullptr;

}  // namespace

SarvikNetProvider& SarvikCurrentProvider() {
  if (g_provider != nullptr) {
    return *g_provider;
  }
  static SarvikLinuxProvider linuxProvider;
  return linuxProvider;
}

SarvikNetProvider* SarvikSetProvider(SarvikNetProvider* provider) {
  SarvikNetProvider* previous = g_provider;
  g_provider = provider;
  return previous;
}

int32_t SarvikFindBestInterface(const char* address, uint32_t* index) {
  in_addr destination{};
  // Host names and IPv6 text fail here, before the provider is asked.
  if (inet_pton(AF_INET, address, &destination) != 1) {
    return kSarvikBadAddress;
  }
  return SarvikCurrentProvider().RouteInterface(destination, *index);
}

int32_t SarvikFindAdapter(uint32_t index, SarvikInterface* iface, uint32_t* type) {
  *type = kSarvikTypeOther;
  bool wireless = false;
  const int32_t code = SarvikCurrentProvider().DescribeInterface(index, *iface, wireless);
  if (code == kSarvikOk) {
    *type = wireless ? kSarvikTypeWlan : kSarvikTypeEthernet;
  }
  return code;
}

int32_t SarvikQueryRssi(const SarvikInterface* iface, int32_t* rssi) {
  bool connected = false;
  int32_t code = SarvikCurrentProvider().LinkConnected(*iface, connected);
  if (code != kSarvikOk) {
    return code;
  }
  // A lost link counts as success, so callers must check the value as well as the code.
  if (!connected) {
    *rssi = kSarvikNotConnected;
    return kSarvikOk;
  }
  int32_t dbm = 0;
  code = SarvikCurrentProvider().SignalLevel(*iface, dbm);
  *rssi = code == kSarvikOk ? dbm : 0;
  return code;
}

void SarvikForgetInterface() { g_kept = nullptr; }

const SarvikInterface* SarvikKeptInterface() { return g_kept; }

int8_t SarvikProbeInit(const char* address, int32_t* code) {
  // Cleared first, so after a failed or non-WLAN init SarvikProbeRssi reports kSarvikNoInterface
  // instead of reading an earlier interface.
  g_kept = nullptr;
  uint32_t index = 0;
  *code = SarvikFindBestInterface(address, &index);
  if (*code != kSarvikOk) {
    return -1;
  }
  g_interface = SarvikInterface{};
  uint32_t type = 0;
  *code = SarvikFindAdapter(index, &g_interface, &type);
  if (*code != kSarvikOk) {
    return -1;
  }
  if (type == kSarvikTypeWlan) {
    g_kept = &g_interface;
    return 1;
  }
  return 2;
}

int32_t SarvikProbeRssi(int32_t* code) {
  int32_t rssi = 0;
  // The 0 returned here is no reading; only the code tells.
  if (g_kept == nullptr) {
    *code = kSarvikNoInterface;
    return rssi;
  }
  *code = SarvikQueryRssi(g_kept, &rssi);
  return rssi;
}
