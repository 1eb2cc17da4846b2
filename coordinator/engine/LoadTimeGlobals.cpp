// The coordinator's process-wide objects, in the order they are built when
// the library loads. Each is destroyed at unload by the handler that the
// language registers right after its construction, so they go in reverse:
// the thread registry stops the coordinator's threads first (last entry
// below), and the containers those threads use go only after that.
//
// The order matters at load too: the coordinator thread registers with the
// platform adapter before the adapter is bound (the registrator binds its
// own entry), and the adapter is bound before any driver can be created.
#include <atomic>

#include "EngineGlobals.h"
#include "EngineProtocol.h"
#include "Log/DebugChannel.h"
#include "Log/ProtocolLine.h"
#include "MacroGlobals.h"
#include "PABinding.h"

TRACE_MODULE(g_TraceModuleTOLV22OBJ_I, "TOLV22OBJ_I", 1);
TRACE_MODULE(g_TraceModuleGDIORDERTHREAD, "GDIORDERTHREAD", 3);

namespace {

std::atomic<bool> g_protocolsBuilt{false};

void WriteToDriverProtocol(const char* line) {
  g_DriverProtocol.Write(line);
}

// The base services write their log files through the adapter's debug
// channels, and their protocol lines into the driver protocol. Both entries
// only ever reach objects of this file, which outlive the wiring's use.
struct CEngineLogWiring {
  CEngineLogWiring() {
    SetDebugChannelEntries(TDebugChannelEntries{&PaOpenDebug, &PaCloseDebug, &PaWriteDebug});
    SetProtocolLineSink(&WriteToDriverProtocol);
  }
  ~CEngineLogWiring() {
    SetProtocolLineSink(nullptr);
    SetDebugChannelEntries(TDebugChannelEntries{nullptr, nullptr, nullptr});
  }
};

// A module's version line (only registers the module with a viewer that has
// not set its mask yet).
struct CTraceVersionLine {
  CTraceVersionLine(TraceModuleRecord* module, int32_t line, const char* text) {
    TraceWrite(module, line, "", "", TRACE_KIND_VERSION, TRACE_MASK_ALL, "%s", text);
  }
};

struct CPlatformAdapterBinding {
  CPlatformAdapterBinding() { PaBindAdapter(); }
};

// The registry's lock is one of the coordinator's ordered locks.
struct CDriverRegistryLockOrder {
  explicit CDriverRegistryLockOrder(CDriverRegistry& registry) {
    registry.SetLockOrderName("driver registry");
  }
};

struct CProtocolsBuilt {
  CProtocolsBuilt() { g_protocolsBuilt.store(true); }
  ~CProtocolsBuilt() { g_protocolsBuilt.store(false); }
};

// Stops the threads still running before anything above goes: asks each to
// stop, waits 100 ms, ends the rest with exit code 261. A registry first used
// after load has retired itself already by then, which makes this a no-op.
struct CThreadRegistryAtUnload {
  ~CThreadRegistryAtUnload() { CThreadRegistry::Instance().Shutdown(); }
};

}  // namespace

// The globals in the order they are built; "static" ones serve only here.
static CEngineLogWiring g_EngineLogWiring;
// 1
CMonitorLog g_MonitorLog;
// 2
static CTraceVersionLine g_ApiVersionLine(&g_TraceModuleTOLV22OBJ_I, 46,
                                          "TRACE Module TOLV22OBJ_I Version 01");
// 3
static CDriverPARegistrator g_DriverPARegistrator;
// 4 to 7
static CKeptAtUnload<CJobTable> g_JobTable;
static CKeptAtUnload<CComObjectMap> g_AcceptHandleCache;
static CKeptAtUnload<CDriverRegistry> g_DriverRegistry;
static CKeptAtUnload<CComObjectMap> g_ComObjectMap;
static CDriverRegistryLockOrder g_DriverRegistryLockOrder(g_DriverRegistry.Get());
// 8
static CPlatformAdapterBinding g_PlatformAdapterBinding;
// 9, 10
CEngineProtocol g_DriverProtocol;
CEngineProtocol g_APIProtocol;
static CProtocolsBuilt g_ProtocolsBuilt;
// 11
static CFastCriticalSection g_MacroLock;
CFastCriticalSection* g_pMacroLock = &g_MacroLock;
// 12
static CTraceVersionLine g_OrderThreadVersionLine(&g_TraceModuleGDIORDERTHREAD, 57,
                                                  "TRACE Module GDIORDERTHREAD Version 03");
// 13
STRING g_MacroEmptyString;
// 14
static CKeptAtUnload<CGarbageCollector> g_GarbageCollector;

static CThreadRegistryAtUnload g_ThreadRegistryAtUnload;

CJobTable& JobTable() {
  return g_JobTable.Get();
}

CComObjectMap& AcceptHandleCache() {
  return g_AcceptHandleCache.Get();
}

CDriverRegistry& DriverRegistry() {
  return g_DriverRegistry.Get();
}

CComObjectMap& ComObjectMap() {
  return g_ComObjectMap.Get();
}

CGarbageCollector& GarbageCollector() {
  return g_GarbageCollector.Get();
}

bool EngineProtocolsBuilt() {
  return g_protocolsBuilt.load();
}
