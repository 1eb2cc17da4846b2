#include "GDIWorkSpace_I.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "COErr.h"
#include "DCDModule_I.h"
#include "EngineTestPoint.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDeviceFunction.h"
#include "GDIDeviceFunction_I.h"
#include "GDIDriver.h"
#include "MacroEngine.h"
#include "ObjectIterators_I.h"
#include "ParserManager.h"
#include "RunControl.h"
#include "VDConnection.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kWorkSpaceClass = "GDIWorkSpace_I";
constexpr const char* kUnloadContext = "GDIWorkSpace_I::GDICOUnloadDriver";
// An extension of a workspace without a driver.
constexpr int16_t kNoDriverToExtend = -1006;

// Empties a module list; the modules go when the caller's deferred frees
// end (or at once without one).
void DisposeModules(SharedMemory<DCDModule_I*>& modules) {
  const uint32_t count = modules.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    DCDModule_I* module = nullptr;
    if (modules.Read(i, module) == 0) {
      CDeferredFrees::Dispose(module);
    }
  }
  modules.DeleteAll();
}

}  // namespace

GDIWorkSpace_I::GDIWorkSpace_I(uint32_t timeout, GDICB_COMPLETECO completeCO, GDICB_COMPLETEOP completeOP,
                               GDICB_INFREPORT informationReport, GDICB_EXCEPTION exception,
                               GDICB_ACCEPT accept, GDICB_WORKSPACERESULT initiate,
                               GDICB_WORKSPACERESULT createFO, GDICB_WORKSPACERESULT createCO)
    : m_Modules(1, 1),
      m_Timeout(timeout),
      m_pfnCompleteCO(completeCO),
      m_pfnCompleteOP(completeOP),
      m_pfnInformationReport(informationReport),
      m_pfnException(exception),
      m_pfnAccept(accept),
      m_pfnInitiate(initiate),
      m_pfnCreateFO(createFO),
      m_pfnCreateCO(createCO) {
  TraceCall(__LINE__, kWorkSpaceClass, "GDIWorkSpace_I");
  // For the lock-order check: the lock's kind, and whom a report's try of
  // it gives up for.
  lockorder::Name(&m_ObjSave, kWorkSpaceClass);
  lockorder::Yields(&m_ObjSave, &ReportGivesUp, this);
  m_Facade.SetDCDBaseItemPtr(this);
  m_pDeviceConnectionIterator = NewObject<GDIDeviceConnectionIterator_I>();
  if (m_pDeviceConnectionIterator == nullptr) {
    m_WorkSpaceCreationStatus = COERR_MEMORY;
    TraceEarlyReturn(__LINE__, kWorkSpaceClass, "GDIWorkSpace_I");
    return;
  }
  m_pModuleIterator = NewObject<DCDModuleIterator_I>(&m_Modules);
  if (m_pModuleIterator == nullptr) {
    m_WorkSpaceCreationStatus = COERR_MEMORY;
    TraceEarlyReturn(__LINE__, kWorkSpaceClass, "GDIWorkSpace_I");
    return;
  }
  m_pDevFuncIterator = NewObject<GDIDevFuncIterator_I>();
  if (m_pDevFuncIterator == nullptr) {
    m_WorkSpaceCreationStatus = COERR_MEMORY;
    TraceEarlyReturn(__LINE__, kWorkSpaceClass, "GDIWorkSpace_I");
    return;
  }
  m_pDeviceConnectionIterator->SetOwner(this);
  m_pDevFuncIterator->SetOwner(this);
  m_Engine.InitLogging();
  TraceReturn(__LINE__, kWorkSpaceClass, "GDIWorkSpace_I");
}

GDIWorkSpace_I::~GDIWorkSpace_I() {
  g_MonitorLog.LogMessage("GDIWorkSpace_I::~GDIWorkSpace_I", "Deactivate start -> ...");
  Deactivate();
  g_MonitorLog.LogMessage("GDIWorkSpace_I::~GDIWorkSpace_I", "Deactivate end   <-");
}

int16_t GDIWorkSpace_I::GetCreationStatus() {
  return m_WorkSpaceCreationStatus;
}

void GDIWorkSpace_I::NameOwnLockKinds(const char* owner) {
  if constexpr (lockorder::kOn) {
    lockorder::Name(&m_ObjSave, kWorkSpaceClass, (std::string(kWorkSpaceClass) + " of " + owner).c_str());
    lockorder::Name(&m_MacroRunLock, "workspace's macro-run lock",
                    (std::string("workspace's macro-run lock of ") + owner).c_str());
    m_pDeliveriesKind = lockorder::NamedLock(std::string("deliveries to the workspace of ") + owner);
  }
}

void GDIWorkSpace_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
  g_MonitorLog.LogMessage("GDIWorkSpace_I::Deactivate", "GDICOUnloadDriver start -> ...");
  GDICOUnloadDriver();
  g_MonitorLog.LogMessage("GDIWorkSpace_I::Deactivate", "GDICOUnloadDriver end   <-");
  // Reports that wait for this workspace give up meanwhile: dropping the
  // macro host waits for the reports its drivers are handing over.
  {
    CUnloadRunning running(m_UnloadsRunning);
    CExclusiveLock lock(m_ObjSave);
    DropMacroHost();
    LeaveDriver();
    delete m_pDeviceConnectionIterator;
    m_pDeviceConnectionIterator = nullptr;
    delete m_pDevFuncIterator;
    m_pDevFuncIterator = nullptr;
    delete m_pModuleIterator;
    m_pModuleIterator = nullptr;
  }
  // A call that came meanwhile and waits at the lock gets it, finds the
  // flag cleared and leaves while the workspace is still whole.
  AwaitLeaving();
}

int16_t GDIWorkSpace_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, kWorkSpaceClass, "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (Driver() == nullptr) {
    return COCODE_NO_DRIVER;
  }
  if (identifier != nullptr) {
    CopyBoundedText(*identifier, sizeof *identifier, Text(Driver()->GetDriverName()));
  }
  return 0;
}

// Macro runs come with the macro host; a workspace answers as one that
// cannot run them yet.
GDIMACROENGINE* GDIWorkSpace_I::MacroHost() {
  if (m_pMacroEngine == nullptr) {
    try {
      m_pMacroEngine = new GDIMACROENGINE();
    } catch (...) {
      m_pMacroEngine = nullptr;
    }
  }
  return m_pMacroEngine;
}

void GDIWorkSpace_I::DropMacroHost() {
  GDIMACROENGINE* host = m_pMacroEngine;
  m_pMacroEngine = nullptr;
  DisposeMacroHost(host, Driver(), true);
}

void GDIWorkSpace_I::DisposeFailedMacroHost(GDIMACROENGINE* host) {
  DisposeMacroHost(host, nullptr, false);
}

void GDIWorkSpace_I::DisposeMacroHost(GDIMACROENGINE* host, GDIDRIVER* held, bool workSpaceLeaves) {
  if (host == nullptr) {
    return;
  }
  EngineTestPoint(eTestPointMacroHostLetGo, static_cast<DCDBaseItem_I*>(this));
  std::vector<GDIDRIVER*> made;
  host->GetParserManager()->GetPreparedDrivers().Visit([&](GDIDRIVER*, GDIDRIVER* driver) {
    made.push_back(driver);
    return true;
  });
  CGDIENGINECALLBACK* run = host->GetParserManager()->GetRunCtrl();
  for (GDIDRIVER* driver : made) {
    // The run goes with the host: no report may reach it afterwards. Its
    // deliveries on other threads end first (a callback of this workspace
    // that the run forwards).
    if (run != nullptr) {
      driver->ReleaseEngineCallback(run);
    }
    if (driver == held) {
      continue;  // the workspace holds it and lets it go itself
    }
    // The host lets go of what it holds, and of nothing more: a driver
    // that another workspace holds stays loaded for it; the last holder's
    // deletion unloads one a failed macro left loaded.
    if (workSpaceLeaves) {
      driver->ReleaseEngineCallback(this);
    }
    m_Engine.DeleteGDIDriver(driver);
  }
  delete host;
}

void GDIWorkSpace_I::CPreparationLocks::Take(GDIMACROENGINE* host) {
  // Gathered first: the map's own lock is not held while waiting. The map
  // walks its drivers in the order of their addresses, the order every
  // preparation takes them in.
  std::vector<GDIDRIVER*> drivers;
  host->GetParserManager()->GetPreparedDrivers().Visit([&](GDIDRIVER*, GDIDRIVER* driver) {
    drivers.push_back(driver);
    return true;
  });
  for (GDIDRIVER* driver : drivers) {
    m_Locks.push_back(
        LockPassingTestPoint(driver->GetPreparationLock(), eTestPointDriverPreparationWaits, driver));
  }
}

int16_t GDIWorkSpace_I::RunMacro(const char* macroFile, uint16_t alignment, GDIDRIVER*& prepared,
                                 CPreparationLocks& locks, GDIERROR* error) {
  prepared = nullptr;
  GDIMACROENGINE* host = MacroHost();
  if (host == nullptr) {
    return COERR_MEMORY;
  }
  // Every call of the macro runs synchronously, and it loads one driver.
  host->SetClearReferences();
  host->SetSingleDriverMode();
  if (alignment != 0 || Driver() == nullptr) {
    host->SetMacroAlignment(alignment);
  }
  int16_t result = host->ParseMacroFile(STRING(Text(macroFile)), this);
  if (result != 0) {
    if (error != nullptr) {
      CopyBoundedText(error->szText, sizeof error->szText, Text(host->GetParserManager()->GetErrorText()));
    }
    return result;
  }
  locks.Take(host);
  // Each item clears the record it is given: only the failed one's reaches
  // the caller.
  GDIERROR local;
  ClearGDIError(local);
  result = host->RunItems(&local, m_Timeout + 1000);
  if (result != 0) {
    CopyGDIError(error, local);
    return result;
  }
  // Teardown items of this macro no longer reach the driver.
  host->SetSkipDriverCalls();
  host->GetPreparedDriver(prepared);
  return 0;
}

int16_t GDIWorkSpace_I::GDICOPrepareInstances(const char* macroFile, GDIERROR* error, uint16_t alignment) {
  TraceCall(__LINE__, kWorkSpaceClass, "GDICOPrepareInstances");
  if (error != nullptr) {
    ClearGDIError(*error);
  }
  // The macro-run lock is taken under the workspace's lock held shared and
  // let go of before it: a deletion, which takes the workspace's lock
  // exclusively, finds no preparation running or waiting, and one that
  // comes from a callback of the workspace joins the callback's hold.
  CSharedLock lock(m_ObjSave);
  if (!m_bObjActivated) {
    return COERR_INVALIDOBJECT;
  }
  if (Driver() != nullptr) {
    return COCODE_EXTENSION_VERSION;
  }
  std::unique_lock<CCheckedMutex> running =
      LockPassingTestPoint(m_MacroRunLock, eTestPointMacroRunWaits, static_cast<DCDBaseItem_I*>(this));
  if (Driver() != nullptr) {
    return COCODE_EXTENSION_VERSION;
  }
  // The driver is the workspace's only once everything is built: until
  // then no other call of the workspace finds it, and a failure cleans up
  // here, under the workspace's lock, what only this call made.
  CPreparationLocks preparing;
  GDIDRIVER* prepared = nullptr;
  SharedMemory<DCDModule_I*> modules(1, 1);
  bool takenOver = false;
  auto fail = [&](int16_t code) {
    preparing.Release();
    AbandonPreparation(prepared, takenOver, modules, running);
    TraceReturn(__LINE__, kWorkSpaceClass, "GDICOPrepareInstances");
    return code;
  };
  const int16_t run = RunMacro(macroFile, alignment, prepared, preparing, error);
  if (run != 0 || prepared == nullptr) {
    // A run that failed hands out no driver: the host lets go of what its
    // macro made.
    prepared = nullptr;
    return fail(run);
  }
  // From now on the driver reports this workspace's objects to it, not to
  // the run.
  prepared->SetEngineCallback(this);
  takenOver = true;
  prepared->SetWorkSpace(static_cast<GDIWorkSpace_I*>(this));
  if (RefreshConnections(prepared) != 0) {
    return fail(COERR_MODULNOTFOUND);
  }
  GDIERROR described{};
  if (const int16_t mismatch = prepared->CheckDescribedDriver(&described); mismatch != 0) {
    CopyGDIError(error, described);
    return fail(mismatch);
  }
  const int16_t built = BuildModules(prepared, modules);
  if (built != 0) {
    return fail(built);
  }
  m_Modules.LockMemory();
  for (uint32_t i = 0; i < modules.CountElements(); ++i) {
    DCDModule_I* module = nullptr;
    if (modules.Read(i, module) == 0) {
      m_Modules.Add(module);
    }
  }
  m_Modules.UnLockMemory();
  modules.DeleteAll();
  m_pDriver.store(prepared);
  EngineTestPoint(eTestPointWorkSpaceDriverSet, prepared);
  m_pDevFuncIterator->SetDriver(prepared);
  m_pDeviceConnectionIterator->SetDriver(prepared);
  preparing.Release();
  running.unlock();
  lock.Release();
  TraceReturn(__LINE__, kWorkSpaceClass, "GDICOPrepareInstances");
  return 0;
}

void GDIWorkSpace_I::AbandonPreparation(GDIDRIVER* prepared, bool takenOver,
                                        SharedMemory<DCDModule_I*>& modules,
                                        std::unique_lock<CCheckedMutex>& running) {
  // Freed when the cleanup ends: a callback of the workspace that reports
  // one of the connections meanwhile meets a deactivated object.
  CDeferredFrees deferred;
  DisposeModules(modules);
  // Under the macro-run lock, nothing of the failed run is routed any more:
  // no report of the driver reaches the workspace or the run. The next
  // preparation of this workspace may join the same driver objects as soon
  // as the lock is free; it gets routes of its own, which nothing here
  // takes.
  CReportSinks::CUnrouted own;
  if (prepared != nullptr) {
    DeleteConnectionObjects(prepared);
    if (takenOver) {
      own = prepared->Sinks().Unroute(this);
    }
  }
  GDIMACROENGINE* host = m_pMacroEngine;
  m_pMacroEngine = nullptr;
  std::vector<GDIDRIVER*> made;
  if (host != nullptr) {
    host->GetParserManager()->GetPreparedDrivers().Visit([&](GDIDRIVER*, GDIDRIVER* driver) {
      made.push_back(driver);
      return true;
    });
    for (GDIDRIVER* driver : made) {
      driver->Sinks().Unroute(host->GetParserManager()->GetRunCtrl());
    }
  }
  // What runs to the workspace or the run still ends as it began, and is
  // waited for only now: its callback (the workspace's own) may prepare
  // the workspace anew, which waits for the macro-run lock. So is the
  // drivers' teardown, which waits for their threads that run it.
  running.unlock();
  // This preparation may run inside a callback, a delivery through an older
  // route of a driver: what it waits for are the routes its own run made,
  // younger than every delivery its thread is inside, so no two such waits
  // wait for each other.
  const lockorder::CNested nested(nullptr, "the routes a failed preparation made");
  if (prepared != nullptr) {
    prepared->Sinks().Await(own, this);
    // The use the macro's load counted.
    prepared->CloseDriver();
  }
  DisposeFailedMacroHost(host);
}

int16_t GDIWorkSpace_I::GDICOExtendWorkspace(const char* macroFile, GDIERROR* error, uint16_t alignment) {
  TraceCall(__LINE__, kWorkSpaceClass, "GDICOExtendWorkspace");
  if (error != nullptr) {
    ClearGDIError(*error);
  }
  CSharedLock lock(m_ObjSave);
  if (!m_bObjActivated) {
    return COERR_INVALIDOBJECT;
  }
  if (Driver() == nullptr) {
    return kNoDriverToExtend;
  }
  std::unique_lock<CCheckedMutex> running =
      LockPassingTestPoint(m_MacroRunLock, eTestPointMacroRunWaits, static_cast<DCDBaseItem_I*>(this));
  if (Driver() == nullptr) {
    return kNoDriverToExtend;
  }
  GDIDRIVER* prepared = nullptr;
  CPreparationLocks preparing;
  int16_t result = RunMacro(macroFile, alignment, prepared, preparing, error);
  if (result != 0) {
    return result;
  }
  if (prepared == nullptr) {
    // The workspace keeps its driver: its objects still use it.
    TraceReturn(__LINE__, kWorkSpaceClass, "GDICOExtendWorkspace");
    return 0;
  }
  m_pDriver.store(prepared);
  EngineTestPoint(eTestPointWorkSpaceDriverSet, prepared);
  prepared->SetEngineCallback(this);
  result = RefreshConnections(prepared);
  preparing.Release();
  running.unlock();
  lock.Release();
  TraceReturn(__LINE__, kWorkSpaceClass, "GDICOExtendWorkspace");
  return result;
}

void GDIWorkSpace_I::ReleaseDriver() {
  GDIDRIVER* driver = Driver();
  if (driver == nullptr) {
    return;
  }
  // Another holder keeps it: its reports go to that one.
  driver->ReleaseEngineCallback(this);
  driver->ForgetWorkSpace(static_cast<GDIWorkSpace_I*>(this));
  m_pDriver.store(nullptr);
  m_Engine.DeleteGDIDriver(driver);
}

void GDIWorkSpace_I::LeaveDriver() {
  GDIDRIVER* driver = Driver();
  if (driver == nullptr) {
    return;
  }
  driver->ReleaseEngineCallback(this);
  driver->ForgetWorkSpace(static_cast<GDIWorkSpace_I*>(this));
  m_pDriver.store(nullptr);
  m_Engine.LeaveGDIDriver(driver);
}

int16_t GDIWorkSpace_I::GDICOLoadDriver(const char* dcdFile, const char* driverFile, const char* language,
                                        GDIERROR* error, uint16_t alignment) {
  TraceCall(__LINE__, kWorkSpaceClass, "GDICOLoadDriver");
  GDIERROR local;
  ClearGDIError(local);
  CSharedLock lock(m_ObjSave);
  // The load runs under the macro-run lock, as a preparation does: two of
  // them would each set the workspace's driver, and one would be lost.
  std::unique_lock<CCheckedMutex> running;
  for (;;) {
    if (!m_bObjActivated) {
      return COERR_INVALIDOBJECT;
    }
    if (Driver() != nullptr && CApplicationCallback::IsRunningFor(this)) {
      // The unload first would wait for this callback's own hold.
      lock.Release();
      return CApplicationCallback::Refuse("GDICOLoadDriver", "GDIWorkSpace_I::GDICOLoadDriver");
    }
    if (Driver() != nullptr) {
      // The unload takes the lock exclusively. A driver that cannot be let
      // go stays this workspace's: loading over it would leave it loaded
      // and owned by nobody.
      lock.Release();
      const int16_t unloaded = GDICOUnloadDriver();
      if (unloaded != 0) {
        return unloaded;
      }
      lock.Acquire(m_ObjSave);
      continue;
    }
    running = LockPassingTestPoint(m_MacroRunLock, eTestPointMacroRunWaits, static_cast<DCDBaseItem_I*>(this));
    if (Driver() == nullptr) {
      break;
    }
    // A preparation or another load came first: its driver goes as well.
    running.unlock();
  }
  m_pDriver.store(m_Engine.CreateGDIDriver(STRING(""), true));
  if (Driver() == nullptr) {
    return COERR_MEMORY;
  }
  Driver()->SetDriverAlignment(alignment);
  Driver()->SetWorkSpace(static_cast<GDIWorkSpace_I*>(this));
  const int16_t result = Driver()->OpenDriver(STRING(dcdFile), STRING(driverFile), STRING(language), this,
                                               m_Timeout, 1, &local);
  CopyGDIError(error, local);
  g_MonitorLog.LogError(STRING(driverFile), Driver()->GetInstanceName(), STRING(""), "GDICOLoadDriver",
                        &local, result, nullptr);
  if (result != 0) {
    ReleaseDriver();
    return result;
  }

  const int16_t built = BuildModules(Driver(), m_Modules);
  if (built != 0) {
    Driver()->CloseDriver();
    ReleaseDriver();
    return built;
  }

  std::printf("# Load GDIDriver <%s> / <%s> successful.\n", Text(driverFile), Text(dcdFile));
  std::fflush(stdout);
  m_pDevFuncIterator->SetDriver(Driver());
  m_pDeviceConnectionIterator->SetDriver(Driver());
  running.unlock();
  lock.Release();
  TraceReturn(__LINE__, kWorkSpaceClass, "GDICOLoadDriver");
  return 0;
}

int16_t GDIWorkSpace_I::BuildModules(GDIDRIVER* driver, SharedMemory<DCDModule_I*>& modules) {
  DCDParser::CDCD* dcd = driver->GetDCDParser();
  DCDParser::CModule* module = nullptr;
  if (dcd == nullptr || !dcd->GetFirstModule(module)) {
    return COERR_MODULNOTFOUND;
  }
  for (; module != nullptr;) {
    DCDModule_I* item = NewObject<DCDModule_I>(module, driver);
    int16_t failure = item == nullptr ? COERR_MEMORY : item->GetCreationStatus();
    if (failure == 0) {
      item->SetWorkSpace(this);
      if (modules.Add(item) == -1) {
        failure = COERR_MEMORY;
      }
    }
    if (failure != 0) {
      delete item;
      return failure;
    }
    DCDParser::CModule* next = nullptr;
    module = dcd->GetNextModule(next, module) ? next : nullptr;
  }
  return 0;
}

void GDIWorkSpace_I::DeleteModules() {
  m_Modules.LockMemory();
  DisposeModules(m_Modules);
  m_Modules.UnLockMemory();
}

void GDIWorkSpace_I::DeleteConnectionObjects(GDIDRIVER* driver) {
  // Each deletion closes its engine connection, which leaves the driver's
  // map: the walk starts again from the first after every one. The
  // connections of another workspace that holds the driver stay.
  // Each connection is held while it is looked at, and let go before its
  // object's deletion closes it: the completion of a conclude the driver
  // took on frees a connection only afterwards.
  VDCONNECTION* connection = nullptr;
  while (driver->HoldNextVDConnection(connection) == 0) {
    EngineTestPoint(eTestPointLookupHoldsConnection, connection);
    GDIDeviceConnection_I* object = GDIDeviceConnection_I::OwnedBy(connection, this);
    if (object != nullptr) {
      connection->SetAPIObject(nullptr);
    }
    connection->LetGo();
    if (object != nullptr) {
      CDeferredFrees::Dispose(object);
      connection = nullptr;
    }
  }
}

int16_t GDIWorkSpace_I::GDICOUnloadDriver() {
  TraceCall(__LINE__, kWorkSpaceClass, "GDICOUnloadDriver");
  // Refused before it counts itself running: reports stay delivered.
  if (CApplicationCallback::IsRunningFor(this)) {
    TraceReturn(__LINE__, kWorkSpaceClass, "GDICOUnloadDriver");
    return CApplicationCallback::Refuse("GDICOUnloadDriver", kUnloadContext);
  }
  // It waits for the workspace's callbacks.
  const CCallbackWait wait(this);
  if (wait.Refused()) {
    TraceReturn(__LINE__, kWorkSpaceClass, "GDICOUnloadDriver");
    return CApplicationCallback::RefuseCircle("GDICOUnloadDriver", kUnloadContext);
  }
  // The API objects it takes out of use are freed when it returns: a call
  // that comes on one meanwhile answers -1021.
  CDeferredFrees deferred;
  // Counted from before the lock is asked for until it is given back.
  CUnloadRunning running(m_UnloadsRunning);
  g_MonitorLog.LogMessage(kUnloadContext, "Start -> ...");
  // No report reaches the workspace from here on. The deliveries to it
  // that run (its callbacks, the exception callback among them) end first,
  // while this thread holds nothing they may wait for; once more under the
  // lock, for an extension that joined again from such a callback.
  if (GDIDRIVER* driver = Driver()) {
    driver->ReleaseEngineCallback(this);
  }
  m_ObjSave.LockExclusive(true);
  if (GDIDRIVER* driver = Driver()) {
    driver->ReleaseEngineCallback(this);
  }
  g_MonitorLog.LogMessage(kUnloadContext, "Delete of all modules - Start -> ...");
  DeleteModules();
  g_MonitorLog.LogMessage(kUnloadContext, "Delete of all modules - End   <-");
  g_MonitorLog.LogMessage(kUnloadContext, "Delete of all DeviceConnections - Start -> ...");
  if (Driver() != nullptr) {
    DeleteConnectionObjects(Driver());
    g_MonitorLog.LogMessage(kUnloadContext, "Delete of all DeviceConnections - End   <-");
    g_MonitorLog.LogMessage(kUnloadContext, "m_pDriver->CloseDriver - Start -> ...");
    const int16_t result = Driver()->CloseDriver();
    if (result != 0) {
      char message[64];
      std::snprintf(message, sizeof message, "m_pDriver->CloseDriver() Fail  <- %" PRIu32,
                    static_cast<uint32_t>(static_cast<int32_t>(result)));
      g_MonitorLog.LogMessage(kUnloadContext, message);
      GDIERROR none;
      ClearGDIError(none);
      g_MonitorLog.LogError(Driver()->GetDriverName(), Driver()->GetInstanceName(), STRING(""),
                            "Cancel Unload driver", &none, result, nullptr);
      m_ObjSave.UnLockExclusive();
      std::snprintf(message, sizeof message, "Fail  <- %" PRIu32,
                    static_cast<uint32_t>(static_cast<int32_t>(result)));
      g_MonitorLog.LogMessage(kUnloadContext, message);
      return result;
    }
    std::printf("# Unload GDIDriver successful.\n");
    std::fflush(stdout);
    g_MonitorLog.LogMessage(kUnloadContext, "m_pDriver->CloseDriver - End   <- ok");
    // The macro host holds the driver as prepared: it goes with it.
    DropMacroHost();
    ReleaseDriver();
    g_MonitorLog.LogMessage(kUnloadContext, "deleting of driver object successful");
    if (m_pDevFuncIterator != nullptr) {
      m_pDevFuncIterator->SetDriver(nullptr);
    }
    if (m_pDeviceConnectionIterator != nullptr) {
      m_pDeviceConnectionIterator->SetDriver(nullptr);
    }
  }
  m_ObjSave.UnLockExclusive();
  g_MonitorLog.LogMessage(kUnloadContext, "End   <- ok");
  TraceReturn(__LINE__, kWorkSpaceClass, "GDICOUnloadDriver");
  return 0;
}

int16_t GDIWorkSpace_I::GDICOGetGDIError(GDIDITERRORPARAMETER& parameter, GDIERROR* error) {
  CMethodFrame frame(this, __LINE__, kWorkSpaceClass, "GDICOGetGDIError");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (Driver() == nullptr) {
    return COCODE_NO_DRIVER;
  }
  GDIERROR filled;
  ClearGDIError(filled);
  filled.iCode = parameter.iCode;
  filled.iGrade = parameter.iGrade;
  filled.iQual = parameter.iQual;
  filled.Returncode = parameter.iQual > 0 ? -1 : 0;
  // The insertion texts are a list ended by an empty text; one that fills
  // the whole field is ended here, not past it.
  char insertions[sizeof parameter.szParameter + 2] = {};
  std::memcpy(insertions, parameter.szParameter, sizeof parameter.szParameter);
  EXE_ERROR record{parameter.iQual, parameter.iGrade, parameter.iCode, insertions};
  STRING text;
  // The lookup keeps room for its terminator: the text holds up to 1023
  // characters.
  Driver()->GetErrorText(filled.Returncode, record, sizeof filled.szText, text);
  CopyBoundedText(filled.szText, sizeof filled.szText, Text(text));
  if (error != nullptr) {
    *error = filled;
  }
  return 0;
}

// A match that has no API object (made by a macro run and not yet
// refreshed) is passed over. Each connection and function is held while it
// is looked at: a deletion of the function on another thread (which holds
// its connection, not the workspace), or the completion of a conclude the
// driver took on, frees it only afterwards.
int16_t GDIWorkSpace_I::GDICOGetDevFuncByName(const char* instanceName, GDIDeviceFunction*& deviceFunction) {
  CMethodFrame frame(this, __LINE__, kWorkSpaceClass, "GDICOGetDevFuncByName");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (Driver() == nullptr) {
    return COCODE_NO_DRIVER;
  }
  const char* wanted = Text(instanceName);
  GDIDRIVER* driver = Driver();
  VDCONNECTION* connection = nullptr;
  while (driver->HoldNextVDConnection(connection) == 0) {
    EngineTestPoint(eTestPointLookupHoldsConnection, connection);
    GDIDeviceFunction* match = nullptr;
    // A report let in beside the deletion of a connection passes over it.
    if (!IsConnectionInDeletion(connection) && GDIDeviceConnection_I::IsWalkedBy(connection, this)) {
      GDIDEVICEFUNCTION* function = nullptr;
      while (match == nullptr && connection->HoldNextDeviceFunction(function) == 0) {
        EngineTestPoint(eTestPointLookupHoldsFunction, function);
        auto* object = static_cast<GDIDeviceFunction_I*>(function->GetAPIObject());
        if (object != nullptr && std::strcmp(Text(function->GetInstanceName()), wanted) == 0) {
          match = object->GetDeviceFunctionFacade();
        }
        function->LetGo();
      }
    }
    connection->LetGo();
    if (match != nullptr) {
      deviceFunction = match;
      return 0;
    }
  }
  return COERR_DEVFUNCNOTFOUND;
}

template <class TIterator, class TFacade>
int16_t GDIWorkSpace_I::HandOutIterator(TIterator* iterator, TFacade*& out, const char* method) {
  CMethodFrame frame(this, __LINE__, kWorkSpaceClass, method);
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (iterator == nullptr) {
    return COERR_MEMORY;
  }
  out = iterator->GetFacade();
  return 0;
}

int16_t GDIWorkSpace_I::GDICOGetDevFuncIterator(GDIDevFuncIterator*& iterator) {
  return HandOutIterator(m_pDevFuncIterator, iterator, "GDICOGetDevFuncIterator");
}

int16_t GDIWorkSpace_I::GDICOGetDeviceConnectionIterator(GDIDeviceConnectionIterator*& iterator) {
  return HandOutIterator(m_pDeviceConnectionIterator, iterator, "GDICOGetDeviceConnectionIterator");
}

int16_t GDIWorkSpace_I::GDICOGetDCDModuleIterator(DCDModuleIterator*& iterator) {
  return HandOutIterator(m_pModuleIterator, iterator, "GDICOGetDCDModuleIterator");
}

int16_t GDIWorkSpace_I::GDICODriverIdentify(GDIIDENT* ident, GDIERROR* error) {
  CMethodFrame frame(this, __LINE__, kWorkSpaceClass, "GDICODriverIdentify");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (ident != nullptr) {
    std::memset(ident, 0, sizeof *ident);
  }
  if (Driver() == nullptr) {
    return COCODE_NO_DRIVER;
  }
  GDIERROR local;
  ClearGDIError(local);
  GDIIdentData record;
  const int16_t result = Driver()->Identify(&record, 0, &local);
  if (result == 0 && ident != nullptr) {
    ident->DeviceVersion = static_cast<int32_t>(record.DeviceVersion);
    CopyBoundedText(ident->DriverName, sizeof ident->DriverName, Text(record.DriverName));
    ident->DriverVersion = static_cast<int32_t>(record.DriverVersion);
    CopyBoundedText(ident->Factory, sizeof ident->Factory, Text(record.Factory));
  }
  CopyGDIError(error, local);
  g_MonitorLog.LogError(Driver()->GetDriverName(), Driver()->GetInstanceName(), STRING(""),
                        "GDICODriverIdentify", &local, result, nullptr);
  return result;
}

class GDIWorkSpace_I::CDeletionLock {
 public:
  explicit CDeletionLock(GDIWorkSpace_I& workSpace) : m_workSpace(workSpace) {
    m_workSpace.m_ObjSave.LockExclusive(true);
  }
  // Reports are let in once the connection is marked: what they walk
  // passes over it from then on.
  void AdmitReportsBeside(VDCONNECTION* connection) {
    std::lock_guard<std::mutex> beside(m_workSpace.m_ReportBesideDeletionLock);
    m_workSpace.m_pConnectionInDeletion.store(connection);
    m_workSpace.m_bDeletionHoldsLock.store(true);
  }
  ~CDeletionLock() {
    {
      std::lock_guard<std::mutex> beside(m_workSpace.m_ReportBesideDeletionLock);
      m_workSpace.m_bDeletionHoldsLock.store(false);
      m_workSpace.m_pConnectionInDeletion.store(nullptr);
    }
    m_workSpace.m_ObjSave.UnLockExclusive();
  }
  CDeletionLock(const CDeletionLock&) = delete;
  CDeletionLock& operator=(const CDeletionLock&) = delete;

 private:
  GDIWorkSpace_I& m_workSpace;
};

int16_t GDIWorkSpace_I::GDICODeleteDeviceConnection(GDIDeviceConnection* connection, GDICOMMTYPE commType,
                                                    GDIERROR* error) {
  if (error != nullptr) {
    ClearGDIError(*error);
  }
  char context[64];
  std::snprintf(context, sizeof context, "GDICODeleteDeviceConnection(%p)", static_cast<void*>(connection));
  const auto step = [&](const char* message) { g_MonitorLog.LogMessage(context, message); };
  TraceCall(__LINE__, kWorkSpaceClass, "GDICODeleteDeviceConnection");
  step("Start");
  if (connection == nullptr) {
    step("Failed - VD not found");
    return COERR_VDCONNECTIONNOTFOUND;
  }
  if (CApplicationCallback::IsRunningFor(this)) {
    TraceReturn(__LINE__, kWorkSpaceClass, "GDICODeleteDeviceConnection");
    return CApplicationCallback::Refuse("GDICODeleteDeviceConnection", context);
  }
  // It waits for the workspace's callbacks at the workspace's lock.
  const CCallbackWait wait(this);
  if (wait.Refused()) {
    TraceReturn(__LINE__, kWorkSpaceClass, "GDICODeleteDeviceConnection");
    return CApplicationCallback::RefuseCircle("GDICODeleteDeviceConnection", context);
  }
  // Held exclusively, but reports of other objects work beside the
  // deletion once it has found its connection: the driver may wait for
  // them while it deletes.
  std::optional<CDeletionLock> lock(std::in_place, *this);
  step("...... (done m_ObjSave.LockExclusive)");
  if (!m_bObjActivated) {
    step("...... (done FALSE==m_bObjActivated)");
    lock.reset();
    step("Failed (done m_ObjSave.UnLockExclusive)");
    return COERR_INVALIDOBJECT;
  }
  step("...... (done FALSE!=m_bObjActivated)");
  if (Driver() == nullptr) {
    step("...... (done NULL==m_pDriver)");
    lock.reset();
    step("Failed (done m_ObjSave.UnLockExclusive)");
    return COCODE_NO_DRIVER;
  }
  // Each connection is held while it is looked at: the completion of a
  // conclude the driver took on frees it only afterwards. The one the
  // application's object is attached to has no conclude in flight.
  VDCONNECTION* engineConnection = nullptr;
  while (Driver()->HoldNextVDConnection(engineConnection) == 0) {
    step("...... (done Get*VDConnection)");
    EngineTestPoint(eTestPointLookupHoldsConnection, engineConnection);
    // The connection objects of another workspace that holds the driver
    // are not this workspace's to delete.
    GDIDeviceConnection_I* object = GDIDeviceConnection_I::OwnedBy(engineConnection, this);
    engineConnection->LetGo();
    if (object == nullptr) {
      step("...... (failed GetExternObjPtr : NULL==DevCon)");
      continue;
    }
    step("...... (done GetExternObjPtr)");
    step("...... (done GetGDIDeviceConnectionObjPtr)");
    if (object->GetFacade() != connection) {
      step("...... (done pGDIDeviceConnection!=pGDIDeviceConnectionFound)");
      continue;
    }
    step("...... (done pGDIDeviceConnection==pGDIDeviceConnectionFound)");
    lock->AdmitReportsBeside(engineConnection);
    GDIERROR local;
    ClearGDIError(local);
    const int16_t result = object->DeleteGDIDeviceConnection(commType, &local);
    if (result == 0 || result == 1) {
      step("...... (done DeleteGDIDeviceConnection)");
      delete object;
      step("...... (done delete DevCon)");
      lock.reset();
      step("Return (done m_ObjSave.UnLockExclusive)");
      TraceReturn(__LINE__, kWorkSpaceClass, "GDICODeleteDeviceConnection");
      return result;
    }
    step("...... (failed DeleteGDIDeviceConnection)");
    if (error != nullptr) {
      error->Returncode = local.Returncode;
      error->iQual = local.iQual;
      error->iGrade = local.iGrade;
      error->iCode = local.iCode;
      step("...... (done setting of ExecutionErr)");
      CopyBoundedText(error->szText, sizeof error->szText, local.szText);
      step("...... (done strncpy)");
      step("...... (done string termination)");
    }
    lock.reset();
    step("Failed (done m_ObjSave.UnLockExclusive)");
    return result;
  }
  lock.reset();
  step("Failed - VD not found(done m_ObjSave.UnLockExclusive)");
  return COERR_VDCONNECTIONNOTFOUND;
}

int16_t GDIWorkSpace_I::Refresh() {
  TraceCall(__LINE__, kWorkSpaceClass, "Refresh");
  CSharedLock lock(m_ObjSave);
  const int16_t result = Driver() != nullptr ? RefreshConnections(Driver()) : 0;
  TraceReturn(__LINE__, kWorkSpaceClass, "Refresh");
  return result;
}

int16_t GDIWorkSpace_I::RefreshConnections(GDIDRIVER* driver) {
  // Gathered first: a refresh may close a connection, which leaves the
  // driver's map under the walk; only their addresses are kept. Each is
  // found again and held for its own step (the completion of a conclude
  // the driver took on frees it only then; one gone meanwhile is passed
  // over), and let go before it is closed here.
  std::vector<VDCONNECTION*> connections;
  VDCONNECTION* connection = nullptr;
  for (int16_t found = driver->GetFirstVDConnection(connection); found == 0 && connection != nullptr;
       found = driver->GetNextVDConnection(connection)) {
    connections.push_back(connection);
  }
  for (VDCONNECTION* each : connections) {
    if (!driver->HoldVDConnection(each)) {
      continue;
    }
    THeld<VDCONNECTION> held(each);
    EngineTestPoint(eTestPointLookupHoldsConnection, each);
    // One whose conclude the driver took on goes at its completion.
    if (each->IsRetired()) {
      continue;
    }
    const bool control = each->GetId() == 0;
    auto* object = static_cast<GDIDeviceConnection_I*>(each->GetExternObjPtr());
    if (object == nullptr && control) {
      continue;  // the control device has no object of the application
    }
    // Another workspace that holds the driver made it, or its macro makes
    // it now.
    if (object != nullptr ? object->GetOwner() != this : each->GetOwner() != this) {
      continue;
    }
    if (object == nullptr) {
      GDIERROR none;
      ClearGDIError(none);
      object = NewObject<GDIDeviceConnection_I>(driver);
      if (object == nullptr) {
        each->SetAPIObject(nullptr);
        held.reset();
        driver->CloseVDConnection(each, 0, &none);
        return COERR_MEMORY;
      }
      object->SetOwner(this);
      const int16_t status = object->GetCreationStatus();
      if (status != 0) {
        each->SetAPIObject(nullptr);
        held.reset();
        driver->CloseVDConnection(each, 0, &none);
        delete object;
        return status;
      }
      object->Attach(each);
    }
    if (!control) {
      const int16_t refreshed = object->Refresh();
      if (refreshed != 0) {
        return refreshed;
      }
    }
  }
  return 0;
}
