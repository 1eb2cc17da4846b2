// The standard I/O extension "ksv_paext_std_433": serial ports through
// interface "GDI_COM:3.0", TCP streams through "GDI_EIP:3.0".
#pragma once

#include <memory>

#include "IoExtension.h"

namespace wexfort {

// Both modules of this adapter answer version 4.3, maintenance 3.0, as the
// drivers built for them check.
inline constexpr uint16_t kExtensionVersion = 0x0403;
inline constexpr uint16_t kExtensionMaintenanceVersion = 0x0300;

// The answer of an extension of this adapter to a version key.
uint16_t ExtensionVersion(const char* key);

// "COM<n>": the terminal named by GDI_COM<n> (default /dev/ttyS<n-1>).
std::unique_ptr<CIoInterface> MakeSerialInterface();

// "SOCK<n>": a TCP connection to the endpoint of the open record.
std::unique_ptr<CIoInterface> MakeTcpInterface();

}  // namespace wexfort
