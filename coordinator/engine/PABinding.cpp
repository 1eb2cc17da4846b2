/*
 * Fetches the platform adapter's functions by name into one shared table and wraps the calls
 * through it, so that an unbound entry ends in an error code, a 0 or no action instead of a call
 * through a null pointer. PaBindAdapter fills the table, PaAllEntriesBound judges it, and the Pa
 * functions call through it. The registrator's two functions may run before that and then fetch
 * their own entry into the same table. Nothing here locks the table.
 */
#include "PABinding.h"

#include "COErr.h"
#include "EngineGlobals.h"
#include "EngineProtocol.h"
#include "platform/ThreadId.h"

// The one function the coordinator imports from libWexfort4_4.so.
extern "C" void* getFuncAddress(uint32_t interfaceVersion, const char* name);

// Zeroed before any constructor runs, so a registrator built during static initialization finds
// null entries, and no later initialization wipes what it stored.
TPlatformAdapterEntries g_PlatformAdapter{};

namespace {

// The cast is unchecked: F must be the signature that belongs to the name. A null answer stays
// null, which the tests before each use rely on.
template <class F>
F Bind(const char* name) {
  return reinterpret_cast<F>(getFuncAddress(PA_INTERFACE_VERSION_44, name));
}

constexpr const char* kRegistratorName = "CDriverPARegistrator";

// The registration at load runs before the protocol channels are built and
// the one at unload after they are gone; only calls in between log.
void LogRegistration(const char* text, uint32_t threadId) {
  if (EngineProtocolsBuilt()) {
    g_APIProtocol.LogNumber(text, threadId);
  }
}

}  // namespace

void PaBindAdapter() {
  g_PlatformAdapter.os_allocate = Bind<PA_os_allocate>("os_allocate");
  g_PlatformAdapter.os_reallocate = Bind<PA_os_reallocate>("os_reallocate");
  g_PlatformAdapter.os_free = Bind<PA_os_free>("os_free");
  g_PlatformAdapter.os_openDebug = Bind<PA_os_openDebug>("os_openDebug");
  g_PlatformAdapter.os_closeDebug = Bind<PA_os_closeDebug>("os_closeDebug");
  g_PlatformAdapter.os_writeDebug = Bind<PA_os_writeDebug>("os_writeDebug");
  g_PlatformAdapter.io_initiate = Bind<PA_io_initiate>("io_initiate");
  g_PlatformAdapter.ksv_registerDriver = Bind<PA_ksv_registerDriver>("ksv_registerDriver");
  g_PlatformAdapter.ksv_deregisterDriver = Bind<PA_ksv_deregisterDriver>("ksv_deregisterDriver");
}

bool PaAllEntriesBound() {
  const TPlatformAdapterEntries& pa = g_PlatformAdapter;
  // With only ksv_registerDriver null the answer is still true; with only io_initiate null it is
  // false.
  return pa.os_allocate != nullptr && pa.os_reallocate != nullptr && pa.os_free != nullptr &&
         pa.os_openDebug != nullptr && pa.os_closeDebug != nullptr && pa.os_writeDebug != nullptr &&
         pa.io_initiate != nullptr;
}

int16_t PaAllocate(uint32_t size, void*& block) {
  // Cleared first, so the caller holds null rather than an old pointer on either failure.
  block = nullptr;
  if (g_PlatformAdapter.os_allocate == nullptr) {
    return COCODE_ENTRY_MISSING;
  }
  block = g_PlatformAdapter.os_allocate(size);
  return block != nullptr ? 0 : COERR_MEMORY;
}

int16_t PaFree(void* block) {
  if (g_PlatformAdapter.os_free == nullptr) {
    return COCODE_ENTRY_MISSING;
  }
  // The block goes on untested, null included; the 0 below says only that os_free was called.
  g_PlatformAdapter.os_free(block);
  return 0;
}

uint32_t PaOpenDebug(const char* name) {
  return g_PlatformAdapter.os_openDebug != nullptr ? g_PlatformAdapter.os_openDebug(name) : 0;
}

void PaCloseDebug(uint32_t channel) {
  if (g_PlatformAdapter.os_closeDebug != nullptr) {
    g_PlatformAdapter.os_closeDebug(channel);
  }
}

void PaWriteDebug(uint32_t channel, const char* text) {
  if (g_PlatformAdapter.os_writeDebug != nullptr) {
    g_PlatformAdapter.os_writeDebug(channel, text);
  }
}

int16_t PaGetVersion(const char* moduleName, const char* key, uint16_t& value) {
  if (g_PlatformAdapter.io_initiate == nullptr) {
    return COCODE_ENTRY_MISSING;
  }
  // Keeps the low 16 bits: an answer of 0x10005 would arrive as 5. On the early return above,
  // value is left as it was, so the code must be tested first.
  value = static_cast<uint16_t>(g_PlatformAdapter.io_initiate(moduleName, key));
  return 0;
}

void CDriverPARegistrator::RegisterCoordinator() {
  if (g_PlatformAdapter.ksv_registerDriver == nullptr) {
    g_PlatformAdapter.ksv_registerDriver = Bind<PA_ksv_registerDriver>("ksv_registerDriver");
  }
  if (g_PlatformAdapter.ksv_registerDriver != nullptr) {
    const uint32_t threadId = platform::CurrentThreadId();
    LogRegistration("CDriverPARegistrator::RegisterCoordinator with ThreadId", threadId);
    g_PlatformAdapter.ksv_registerDriver(kRegistratorName, threadId);
  }
}

void CDriverPARegistrator::DeregisterCoordinator() {
  if (g_PlatformAdapter.ksv_deregisterDriver == nullptr) {
    g_PlatformAdapter.ksv_deregisterDriver = Bind<PA_ksv_deregisterDriver>("ksv_deregisterDriver");
  }
  if (g_PlatformAdapter.ksv_deregisterDriver != nullptr) {
    // Taken anew, not kept from the registration, so it differs from the registered id when
    // another thread runs this.
    const uint32_t threadId = platform::CurrentThreadId();
    LogRegistration("CDriverPARegistrator::DeregisterCoordinator with ThreadId", threadId);
    g_PlatformAdapter.ksv_deregisterDriver(kRegistratorName, threadId);
  }
}
