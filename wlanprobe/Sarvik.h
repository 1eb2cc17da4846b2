// The WLAN signal probe: the route to a device's IPv4 address, the kind of
// the interface it leaves through, and the signal level of a WLAN interface.
// Its codes are those of its Java contract (Windows result codes and the
// probe's own); the Linux failures map onto them as the README's table says.
#pragma once

#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>

// The probe's own codes and the Windows codes that Linux failures map onto.
constexpr int32_t kSarvikOk = 0;
// The address text is not an IPv4 address (the socket library's SOCKET_ERROR).
constexpr int32_t kSarvikBadAddress = -1;
// init could not read the address; getRssiValue has no WLAN interface.
constexpr int32_t kSarvikNoInterface = -294;
// No interface data, or no interface of the route's index (ERROR_NO_DATA).
constexpr int32_t kSarvikNoData = 232;
// No route to the address (ERROR_NETWORK_UNREACHABLE).
constexpr int32_t kSarvikNetworkUnreachable = 1231;

// Interface types as the adapter list names them.
constexpr uint32_t kSarvikTypeOther = 1;
constexpr uint32_t kSarvikTypeEthernet = 6;
constexpr uint32_t kSarvikTypeWlan = 71;

// The RSSI getRssiValue reports for a WLAN interface that is not connected.
constexpr int32_t kSarvikNotConnected = 256;

// What stands for a WLAN interface between init and getRssiValue: its
// index, and its name, so that an index taken over by another interface is
// not read.
struct SarvikInterface {
  uint32_t index = 0;
  char name[IF_NAMESIZE] = {};
};

// The system queries behind the probe. Each call opens and closes what it
// needs; none keeps state between calls. Results are the probe's codes.
class SarvikNetProvider {
 public:
  virtual ~SarvikNetProvider() = default;
  // The output interface of the route to the address: 0, 1231 when there is
  // no route, or an errno value.
  virtual int32_t RouteInterface(const in_addr& address, uint32_t& index) = 0;
  // The name of the interface and whether it is a WLAN interface: 0, 232
  // when there is no such interface, or an errno value.
  virtual int32_t DescribeInterface(uint32_t index, SarvikInterface& iface, bool& wireless) = 0;
  // Whether the interface is connected: 0 or an errno value (ENODEV when the
  // index no longer has that name).
  virtual int32_t LinkConnected(const SarvikInterface& iface, bool& connected) = 0;
  // The received signal level in dBm: 0 or an errno value.
  virtual int32_t SignalLevel(const SarvikInterface& iface, int32_t& dbm) = 0;
};

// The provider the probe asks: the Linux provider unless one was set. Setting
// null goes back to the Linux provider. Answers the provider set before.
SarvikNetProvider& SarvikCurrentProvider();
SarvikNetProvider* SarvikSetProvider(SarvikNetProvider* provider);

// The route's interface index for an IPv4 address text: 0, -1 when the text
// is not IPv4, else the provider's code.
int32_t SarvikFindBestInterface(const char* address, uint32_t* index);
// The interface of the index and its type: 71 for WLAN, 6 for any other.
int32_t SarvikFindAdapter(uint32_t index, SarvikInterface* iface, uint32_t* type);
// The RSSI of the interface: 256 when not connected, else the signal in dBm
// (0 when it could not be read). Answers the code of the last query made.
int32_t SarvikQueryRssi(const SarvikInterface* iface, int32_t* rssi);

// The steps of init after the address is read: forgets the kept interface,
// finds the route's interface and keeps it when it is a WLAN interface.
// Answers 1 (WLAN), 2 (another interface) or -1, and the code in *code.
int8_t SarvikProbeInit(const char* address, int32_t* code);
// Forgets the kept interface (init does so first, also when the address
// cannot be read).
void SarvikForgetInterface();
// The RSSI of the kept interface, with the code in *code (-294 when none is
// kept).
int32_t SarvikProbeRssi(int32_t* code);
// The kept interface, null when none is kept.
const SarvikInterface* SarvikKeptInterface();
