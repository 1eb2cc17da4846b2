// The coordinator's binding of the GDI 4.4 platform adapter. The coordinator
// imports only getFuncAddress; the entries below are bound by name with
// interface version 0x404 when the library loads. An entry the adapter does
// not offer stays null, and every use tests it first.
#pragma once

#include <cstdint>

#include "PlatformAdapter.h"

struct TPlatformAdapterEntries {
  PA_os_allocate os_allocate;
  PA_os_reallocate os_reallocate;  // never called; drivers are refused without it
  PA_os_free os_free;
  PA_os_openDebug os_openDebug;
  PA_os_closeDebug os_closeDebug;
  PA_os_writeDebug os_writeDebug;
  PA_io_initiate io_initiate;
  PA_ksv_registerDriver ksv_registerDriver;
  PA_ksv_deregisterDriver ksv_deregisterDriver;
};

// Written at load (and by the registrator at load and unload), read after.
extern TPlatformAdapterEntries g_PlatformAdapter;

// Binds the nine entries one after the other.
void PaBindAdapter();

// True when every entry the engine needs to run a driver is bound: memory,
// debug channels and io_initiate. The registration entries are optional.
bool PaAllEntriesBound();

// What the engine writes when it refuses a driver for want of an entry.
inline constexpr const char* PA_ENTRIES_MISSING_TEXT = "Couldn't load all entries of Platformadapter";

// Memory that crosses to a driver. 0, -1001 when the entry is unbound,
// -1003 (COERR_MEMORY) when the adapter has no block.
int16_t PaAllocate(uint32_t size, void*& block);
// 0, or -1001 when the entry is unbound.
int16_t PaFree(void* block);

// Debug channels of the coordinator's logs: 0 when the entry is unbound; the
// other two do nothing then.
uint32_t PaOpenDebug(const char* name);
void PaCloseDebug(uint32_t channel);
void PaWriteDebug(uint32_t channel, const char* text);

// io_initiate(module, key) for the version keys ("VENDOR_VERSION",
// "VENDOR_MAINTENANCE_VERSION"): the 16-bit answer, passed on unchecked.
// 0, or -1001 when io_initiate is unbound.
int16_t PaGetVersion(const char* moduleName, const char* key, uint16_t& value);

// Registers the loading thread with the adapter as "CDriverPARegistrator"
// when the library loads, and deregisters the unloading thread when it
// unloads. Both run outside the binding's order, so each fetches its own
// entry when it is still null, and does nothing when the adapter lacks it.
class CDriverPARegistrator {
 public:
  CDriverPARegistrator() { RegisterCoordinator(); }
  ~CDriverPARegistrator() { DeregisterCoordinator(); }
  CDriverPARegistrator(const CDriverPARegistrator&) = delete;
  CDriverPARegistrator& operator=(const CDriverPARegistrator&) = delete;

  static void RegisterCoordinator();
  static void DeregisterCoordinator();
};
