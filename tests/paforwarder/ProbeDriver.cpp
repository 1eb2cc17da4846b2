// A stand-in for a device driver's view of the platform adapter: it links
// only the forwarder libWexfort4_3.so, as the drivers do, and is loaded with
// dlopen(RTLD_NOW | RTLD_LOCAL) like them.
#include <cstdint>

#include "GdiExport.h"
#include "PlatformAdapter.h"

extern "C" {

// The drivers' imports from the forwarder.
void* getFuncAddress(uint32_t interfaceVersion, const char* name);
int16_t io_execute(int16_t connectionId, uint32_t function, void* input, void* output, uintptr_t value,
                   uint32_t jobPA, uint32_t timeoutMs);

GDI_EXPORT void* probe_importedGetFuncAddress() {
  return reinterpret_cast<void*>(&getFuncAddress);
}

GDI_EXPORT void* probe_resolve(const char* name) {
  return getFuncAddress(PA_INTERFACE_VERSION_43, name);
}

// io_execute as the skeleton calls it: found by name, seven arguments.
GDI_EXPORT int16_t probe_executeResolved(int16_t connectionId, uint32_t function, void* input, void* output,
                                         uintptr_t value, uint32_t jobPA, uint32_t timeoutMs) {
  auto execute = reinterpret_cast<PA_io_execute>(getFuncAddress(PA_INTERFACE_VERSION_43, "io_execute"));
  return execute == nullptr ? PA_ERR_NOT_SUPPORTED
                            : execute(connectionId, function, input, output, value, jobPA, timeoutMs);
}

// io_execute through the forwarder's own export.
GDI_EXPORT int16_t probe_executeImported(int16_t connectionId, uint32_t function, void* input, void* output,
                                         uintptr_t value, uint32_t jobPA, uint32_t timeoutMs) {
  return io_execute(connectionId, function, input, output, value, jobPA, timeoutMs);
}

}  // extern "C"
