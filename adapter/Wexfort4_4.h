// The C functions that libWexfort4_4.so exports: the GDI 4.4 platform
// adapter for Linux. Drivers and the coordinator find them by name through
// getFuncAddress; the forwarder and tests link against them directly.
#pragma once

#include <cstdint>

#include "GdiExport.h"
#include "PlatformAdapter.h"

// What io_initiate answers for the adapter itself (an empty module name):
// "VENDOR_VERSION" 4.4, "VENDOR_MAINTENANCE_VERSION" 1.0.
inline constexpr uint16_t WEXFORT_VENDOR_VERSION = 0x0404;
// High byte major, low byte minor: 0x0100 is 1.0, as 0x0404 above is 4.4.
inline constexpr uint16_t WEXFORT_MAINTENANCE_VERSION = 0x0100;

extern "C" {

// The result carries no type, so the caller must cast it to exactly the signature declared below;
// a mismatch is undefined behaviour that the compiler cannot report.
GDI_EXPORT void* getFuncAddress(uint32_t interfaceVersion, const char* name);

GDI_EXPORT int16_t io_initiate(const char* moduleName, const char* interfaceName);
GDI_EXPORT int16_t io_conclude(int16_t extensionId);
// What params->configuration must point to depends on the interface: a USB pipe copies a
// UsbPipeDescriptor from it, while the USB control channel and enumerator do not read it.
GDI_EXPORT int16_t io_open(const PA_OPEN_PARAMS* params);
GDI_EXPORT int16_t io_close(int16_t connectionId);
GDI_EXPORT int16_t io_clear(int16_t connectionId);
GDI_EXPORT int16_t io_config(int16_t connectionId, const PA_OPEN_PARAMS* params);
GDI_EXPORT int16_t io_stat(int16_t connectionId, void* status, uint32_t length);
GDI_EXPORT int16_t io_cancel(int16_t connectionId, uint32_t jobPA);
GDI_EXPORT int16_t io_read(int16_t connectionId, void* data, uint32_t length, PA_IO_RESULT* result,
                           uint32_t jobPA, uint32_t timeoutMs);
GDI_EXPORT int16_t io_write(int16_t connectionId, const void* data, uint32_t length, PA_IO_RESULT* result,
                            uint32_t jobPA, uint32_t timeoutMs);
// The meaning of input and output depends on the function. For the name lookup of the USB
// extension, output must have room for a 32-bit handle.
GDI_EXPORT int16_t io_execute(int16_t connectionId, uint32_t function, void* input, void* output,
                              uintptr_t value, uint32_t jobPA, uint32_t timeoutMs);

GDI_EXPORT void* os_allocate(uint32_t size);
GDI_EXPORT void* os_reallocate(void* block, uint32_t size);
GDI_EXPORT int16_t os_free(void* block);
GDI_EXPORT uint32_t os_clock(void);
GDI_EXPORT void os_time(PA_TIME* now);
GDI_EXPORT void os_delay(uint32_t milliseconds);
GDI_EXPORT uint32_t os_settimer(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA, uint32_t count);
GDI_EXPORT int16_t os_killtimer(uint32_t timer);
// A count of 1 gives a one-shot timer, while 0 keeps it ticking until it is killed. A result of 0
// means that no timer was started.
GDI_EXPORT uint32_t os_setLPTimer(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA, uint32_t count);
// No new callback starts after this, but one may still be running, so data that the callback uses
// must outlive it.
GDI_EXPORT int16_t os_killLPTimer(uint32_t timer);
GDI_EXPORT uint32_t os_getLPNumber(void);
GDI_EXPORT uint32_t os_createSem(uint32_t initialCount);
GDI_EXPORT int16_t os_deleteSem(uint32_t semaphore);
GDI_EXPORT int16_t os_waitSem(uint32_t semaphore, uint32_t timeoutMs);
GDI_EXPORT int16_t os_releaseSem(uint32_t semaphore);
GDI_EXPORT uint32_t os_createMutex(void);
GDI_EXPORT int16_t os_deleteMutex(uint32_t mutex);
// The holder may wait again on a mutex it has, even with timeout 0; each successful wait needs its
// own os_releaseMutex.
GDI_EXPORT int16_t os_waitMutex(uint32_t mutex, uint32_t timeoutMs);
GDI_EXPORT int16_t os_releaseMutex(uint32_t mutex);
GDI_EXPORT uint32_t os_openDebug(const char* name);
GDI_EXPORT int16_t os_closeDebug(uint32_t channel);
GDI_EXPORT int16_t os_writeDebug(uint32_t channel, const char* text);

GDI_EXPORT int32_t ksv_registerDriver(const char* name, uint32_t threadId);
GDI_EXPORT int32_t ksv_deregisterDriver(const char* name, uint32_t threadId);

}  // extern "C"
