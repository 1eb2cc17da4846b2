// The GDI 4.3 platform-adapter forwarder: 26 entry points, each passing its
// call unchanged to the function of the same name in the GDI 4.4 adapter,
// which the loader binds when this library loads. Drivers import only
// getFuncAddress from here; the 4.4 adapter's lookup also answers the
// functions that are not forwarded (os_setLPTimer, the mutexes, ...).
//
// Every forward takes the arguments the drivers really pass (io_execute
// seven, os_openDebug and os_createSem one) and compiles to a plain jump.
#include <cstdint>

#include "GdiExport.h"
#include "PlatformAdapter.h"

// The imports: the 4.4 adapter's functions, reached through their symbol
// version so that a name of this library never refers to itself.
// What the Windows version resource said of this library, kept readable in
// the file for tools such as strings(1).
[[gnu::used]] static const char kVersionInfo[] =
    "Platform Adapter Wrapper GDI4.3 to GDI4.4; product Platform Adapter Wrapper; file version 6.1.1.0; "
    "product version 4.4.0.0";

#define WEXFORT44_IMPORT(name) __asm__(".symver Wexfort44_" #name ", " #name "@WEXFORT_4.4")

extern "C" {

// C linkage matters here: the .symver strings spell these names unmangled, and a mangled name
// would not match its directive. C linkage also carries no types, so neither compiler nor linker
// notices when a signature here differs from the one in the 4.4 adapter.
void* Wexfort44_getFuncAddress(uint32_t interfaceVersion, const char* name);
int16_t Wexfort44_io_cancel(int16_t connectionId, uint32_t jobPA);
int16_t Wexfort44_io_clear(int16_t connectionId);
int16_t Wexfort44_io_close(int16_t connectionId);
int16_t Wexfort44_io_conclude(int16_t extensionId);
int16_t Wexfort44_io_config(int16_t connectionId, const PA_OPEN_PARAMS* params);
// value is pointer-sized, so a pointer passed through it is not cut to 32 bits.
int16_t Wexfort44_io_execute(int16_t connectionId, uint32_t function, void* input, void* output,
                             uintptr_t value, uint32_t jobPA, uint32_t timeoutMs);
int16_t Wexfort44_io_initiate(const char* moduleName, const char* interfaceName);
int16_t Wexfort44_io_open(const PA_OPEN_PARAMS* params);
int16_t Wexfort44_io_read(int16_t connectionId, void* data, uint32_t length, PA_IO_RESULT* result,
                          uint32_t jobPA, uint32_t timeoutMs);
int16_t Wexfort44_io_stat(int16_t connectionId, void* status, uint32_t length);
int16_t Wexfort44_io_write(int16_t connectionId, const void* data, uint32_t length, PA_IO_RESULT* result,
                           uint32_t jobPA, uint32_t timeoutMs);
void* Wexfort44_os_allocate(uint32_t size);
uint32_t Wexfort44_os_clock(void);
int16_t Wexfort44_os_closeDebug(uint32_t channel);
uint32_t Wexfort44_os_createSem(uint32_t initialCount);
void Wexfort44_os_delay(uint32_t milliseconds);
int16_t Wexfort44_os_deleteSem(uint32_t semaphore);
int16_t Wexfort44_os_free(void* block);
int16_t Wexfort44_os_killtimer(uint32_t timer);
uint32_t Wexfort44_os_openDebug(const char* name);
int16_t Wexfort44_os_releaseSem(uint32_t semaphore);
uint32_t Wexfort44_os_settimer(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA, uint32_t count);
void Wexfort44_os_time(PA_TIME* now);
int16_t Wexfort44_os_waitSem(uint32_t semaphore, uint32_t timeoutMs);
int16_t Wexfort44_os_writeDebug(uint32_t channel, const char* text);

}  // extern "C"

// Each declaration above needs its directive here. A forward added without one would refer to the
// bare Wexfort44_ name, with no version attached.
WEXFORT44_IMPORT(getFuncAddress);
WEXFORT44_IMPORT(io_cancel);
WEXFORT44_IMPORT(io_clear);
WEXFORT44_IMPORT(io_close);
WEXFORT44_IMPORT(io_conclude);
WEXFORT44_IMPORT(io_config);
WEXFORT44_IMPORT(io_execute);
WEXFORT44_IMPORT(io_initiate);
WEXFORT44_IMPORT(io_open);
WEXFORT44_IMPORT(io_read);
WEXFORT44_IMPORT(io_stat);
WEXFORT44_IMPORT(io_write);
WEXFORT44_IMPORT(os_allocate);
WEXFORT44_IMPORT(os_clock);
WEXFORT44_IMPORT(os_closeDebug);
WEXFORT44_IMPORT(os_createSem);
WEXFORT44_IMPORT(os_delay);
WEXFORT44_IMPORT(os_deleteSem);
WEXFORT44_IMPORT(os_free);
WEXFORT44_IMPORT(os_killtimer);
WEXFORT44_IMPORT(os_openDebug);
WEXFORT44_IMPORT(os_releaseSem);
WEXFORT44_IMPORT(os_settimer);
WEXFORT44_IMPORT(os_time);
WEXFORT44_IMPORT(os_waitSem);
WEXFORT44_IMPORT(os_writeDebug);

extern "C" {

// The lookup is forwarded too: neither interfaceVersion nor name is examined here, and the address
// goes back as the 4.4 adapter returned it, with no forward from this library put in its place.
GDI_EXPORT void* getFuncAddress(uint32_t interfaceVersion, const char* name) {
  return Wexfort44_getFuncAddress(interfaceVersion, name);
}

// As in the other int16_t forwards, the result is neither translated nor logged, so the caller
// sees the 4.4 adapter's own values.
GDI_EXPORT int16_t io_cancel(int16_t connectionId, uint32_t jobPA) {
  return Wexfort44_io_cancel(connectionId, jobPA);
}

GDI_EXPORT int16_t io_clear(int16_t connectionId) {
  return Wexfort44_io_clear(connectionId);
}

GDI_EXPORT int16_t io_close(int16_t connectionId) {
  return Wexfort44_io_close(connectionId);
}

GDI_EXPORT int16_t io_conclude(int16_t extensionId) {
  return Wexfort44_io_conclude(extensionId);
}

// Only the pointer is passed on. No field is converted, so PA_OPEN_PARAMS must have the layout
// that the 4.4 adapter expects; the same goes for io_open.
GDI_EXPORT int16_t io_config(int16_t connectionId, const PA_OPEN_PARAMS* params) {
  return Wexfort44_io_config(connectionId, params);
}

GDI_EXPORT int16_t io_execute(int16_t connectionId, uint32_t function, void* input, void* output,
                              uintptr_t value, uint32_t jobPA, uint32_t timeoutMs) {
  // The argument order must match the declaration above: input and output are both void*, and
  // jobPA and timeoutMs are both uint32_t, so the compiler would accept either pair swapped.
  return Wexfort44_io_execute(connectionId, function, input, output, value, jobPA, timeoutMs);
}

GDI_EXPORT int16_t io_initiate(const char* moduleName, const char* interfaceName) {
  return Wexfort44_io_initiate(moduleName, interfaceName);
}

GDI_EXPORT int16_t io_open(const PA_OPEN_PARAMS* params) {
  return Wexfort44_io_open(params);
}

GDI_EXPORT int16_t io_read(int16_t connectionId, void* data, uint32_t length, PA_IO_RESULT* result,
                           uint32_t jobPA, uint32_t timeoutMs) {
  return Wexfort44_io_read(connectionId, data, length, result, jobPA, timeoutMs);
}

GDI_EXPORT int16_t io_stat(int16_t connectionId, void* status, uint32_t length) {
  return Wexfort44_io_stat(connectionId, status, length);
}

GDI_EXPORT int16_t io_write(int16_t connectionId, const void* data, uint32_t length, PA_IO_RESULT* result,
                            uint32_t jobPA, uint32_t timeoutMs) {
  return Wexfort44_io_write(connectionId, data, length, result, jobPA, timeoutMs);
}

// The block belongs to the 4.4 adapter's allocator, and os_free hands it back to the same library.
// Keep the pair forwarded together: serving just one of them here would mix two allocators.
GDI_EXPORT void* os_allocate(uint32_t size) {
  return Wexfort44_os_allocate(size);
}

GDI_EXPORT uint32_t os_clock(void) {
  return Wexfort44_os_clock();
}

GDI_EXPORT int16_t os_closeDebug(uint32_t channel) {
  return Wexfort44_os_closeDebug(channel);
}

// The returned number is the 4.4 adapter's own handle. No table maps it here, so os_waitSem,
// os_releaseSem and os_deleteSem can pass it back as it is.
GDI_EXPORT uint32_t os_createSem(uint32_t initialCount) {
  return Wexfort44_os_createSem(initialCount);
}

GDI_EXPORT void os_delay(uint32_t milliseconds) {
  Wexfort44_os_delay(milliseconds);
}

GDI_EXPORT int16_t os_deleteSem(uint32_t semaphore) {
  return Wexfort44_os_deleteSem(semaphore);
}

GDI_EXPORT int16_t os_free(void* block) {
  return Wexfort44_os_free(block);
}

GDI_EXPORT int16_t os_killtimer(uint32_t timer) {
  return Wexfort44_os_killtimer(timer);
}

GDI_EXPORT uint32_t os_openDebug(const char* name) {
  return Wexfort44_os_openDebug(name);
}

GDI_EXPORT int16_t os_releaseSem(uint32_t semaphore) {
  return Wexfort44_os_releaseSem(semaphore);
}

// The callback is not wrapped, so a call to it does not pass through this library. PA_COMPLETE_FN
// must therefore match the type with which the 4.4 adapter calls it.
GDI_EXPORT uint32_t os_settimer(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA, uint32_t count) {
  return Wexfort44_os_settimer(callback, periodMs, jobPA, count);
}

// The result comes back through now, which is forwarded without a null check; PA_TIME must have
// the same layout on both sides.
GDI_EXPORT void os_time(PA_TIME* now) {
  Wexfort44_os_time(now);
}

GDI_EXPORT int16_t os_waitSem(uint32_t semaphore, uint32_t timeoutMs) {
  return Wexfort44_os_waitSem(semaphore, timeoutMs);
}

// text is handed on as a plain argument and is not used as a format here, so a percent sign in it
// has no effect in this layer.
GDI_EXPORT int16_t os_writeDebug(uint32_t channel, const char* text) {
  return Wexfort44_os_writeDebug(channel, text);
}

}  // extern "C"
