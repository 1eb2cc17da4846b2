#include "GDICoordinator_I.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "COErr.h"
#include "DriverFileLock.h"
#include "EngineTestPoint.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "GDIWorkSpace_I.h"
#include "VDConnection.h"

// ------------------------------------------------------ workspace iterator

GDIWorkSpaceIterator_I::GDIWorkSpaceIterator_I(SharedMemory<GDIWorkSpace_I*>* workSpaces)
    : GDIListIterator_I(workSpaces, "GDIWorkSpaceIterator_I") {
  m_Facade.SetGDIIteratorPtr(this);
}

GDIWorkSpaceIterator_I::~GDIWorkSpaceIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

// ------------------------------------------------------------ coordinator

GDICoordinator_I::GDICoordinator_I() : m_GDIWorkSpace(1, 1) {
  m_GDIWorkSpace.SetLockTestPoint(eTestPointWorkSpaceListWaits);
  m_GDIWorkSpace.SetLockOrderName("coordinator's workspace list");
  try {
    m_pWorkSpaceIterator = new (std::nothrow) GDIWorkSpaceIterator_I(&m_GDIWorkSpace);
  } catch (int) {
    m_pWorkSpaceIterator = nullptr;  // its lock could not be made
  }
}

GDICoordinator_I::~GDICoordinator_I() {
  // As a deletion does: the workspaces leave the list, and the list is let
  // go, before each waits for the calls running on it. A callback of one
  // of them may walk the list, or make a workspace, meanwhile: one made so
  // goes in the next round, and the iterator goes last.
  for (;;) {
    std::vector<GDIWorkSpace_I*> workSpaces;
    {
      CListLock<GDIWorkSpace_I*> list(m_GDIWorkSpace);
      const uint32_t count = m_GDIWorkSpace.CountElements();
      for (uint32_t i = 0; i < count; ++i) {
        GDIWorkSpace_I* workSpace = nullptr;
        if (m_GDIWorkSpace.Read(i, workSpace) == 0 && workSpace != nullptr) {
          workSpaces.push_back(workSpace);
        }
      }
      m_GDIWorkSpace.DeleteAll();
    }
    if (workSpaces.empty()) {
      break;
    }
    for (GDIWorkSpace_I* workSpace : workSpaces) {
      EngineTestPoint(eTestPointWorkSpaceDeletion, workSpace);
      delete workSpace;
    }
  }
  delete m_pWorkSpaceIterator;
  m_pWorkSpaceIterator = nullptr;
}

int16_t GDICoordinator_I::GDICOCreateGDIWorkSpace(GDIWorkSpace*& workSpace, GDICB_COMPLETECO completeCO,
                                                  GDICB_COMPLETEOP completeOP,
                                                  GDICB_INFREPORT informationReport,
                                                  GDICB_EXCEPTION exception, GDICB_ACCEPT accept,
                                                  GDICB_WORKSPACERESULT initiate,
                                                  GDICB_WORKSPACERESULT createFO,
                                                  GDICB_WORKSPACERESULT createCO, uint32_t timeout) {
  TraceCall(__LINE__, "GDICoordinator_I", "GDICOCreateGDIWorkSpace");
  workSpace = nullptr;
  GDIWorkSpace_I* created = nullptr;
  try {
    created = new (std::nothrow) GDIWorkSpace_I(timeout, completeCO, completeOP, informationReport, exception,
                                                accept, initiate, createFO, createCO);
  } catch (int) {
    created = nullptr;  // one of its locks could not be made
  }
  if (created == nullptr) {
    return COERR_MEMORY;
  }
  const int16_t status = created->GetCreationStatus();
  if (status != 0) {
    delete created;
    return status;
  }
  if (m_GDIWorkSpace.Add(created) == -1) {
    delete created;
    return COERR_MEMORY;
  }
  workSpace = created->GetFacade();
  TraceReturn(__LINE__, "GDICoordinator_I", "GDICOCreateGDIWorkSpace");
  return 0;
}

int16_t GDICoordinator_I::GDICOGetGDIWorkSpaceIterator(GDIWorkSpaceIterator*& iterator) {
  if (m_pWorkSpaceIterator == nullptr) {
    return COERR_MEMORY;
  }
  iterator = m_pWorkSpaceIterator->GetFacade();
  return 0;
}

namespace {

constexpr const char* kDeleteContext = "GDICoordinator_I::GDICODeleteGDIWorkSpace";

void LogDeleteStep(const char* format, uint32_t number) {
  char message[1024];
  std::snprintf(message, sizeof message, format, number);
  g_MonitorLog.LogMessage(kDeleteContext, message);
}

// The workspace of a callback the thread runs is that of the facade; the
// facade is only compared, never read.
bool IsWorkSpaceOf(const DCDBaseItem_I* workSpace, const void* facade) {
  return const_cast<GDIWorkSpace_I*>(static_cast<const GDIWorkSpace_I*>(workSpace))->GetFacade() == facade;
}

}  // namespace

int16_t GDICoordinator_I::GDICODeleteGDIWorkSpace(GDIWorkSpace* workSpace) {
  TraceCall(__LINE__, "GDICoordinator_I", "GDICODeleteGDIWorkSpace");
  g_MonitorLog.LogMessage(kDeleteContext, "Start -> ...");
  LogDeleteStep("m_GDIWorkSpace.CountElements() = %" PRIu32, m_GDIWorkSpace.CountElements());
  // Its unload would wait for the callback's own hold on it. Decided
  // before the list is locked, from the callbacks the thread runs: the
  // workspace may have left the list already, for a deletion that waits
  // for this callback.
  if (CApplicationCallback::IsRunningFor(&IsWorkSpaceOf, workSpace)) {
    TraceReturn(__LINE__, "GDICoordinator_I", "GDICODeleteGDIWorkSpace");
    return CApplicationCallback::Refuse("GDICODeleteGDIWorkSpace", kDeleteContext);
  }
  GDIWorkSpace_I* found = nullptr;
  uint32_t index = 0;
  std::optional<CCallbackWait> wait;
  m_GDIWorkSpace.LockMemory();
  for (uint32_t i = 0; i < m_GDIWorkSpace.CountElements(); ++i) {
    LogDeleteStep("m_GDIWorkSpace.Read(i=%" PRIu32 ",Record) Start -> ...", i);
    GDIWorkSpace_I* element = nullptr;
    if (m_GDIWorkSpace.Read(i, element) == -1) {
      m_GDIWorkSpace.UnLockMemory();
      g_MonitorLog.LogMessage(kDeleteContext, "End   <- GDICO_ERROR_MEMORY");
      return COERR_MEMORY;
    }
    LogDeleteStep("m_GDIWorkSpace.Read(i=%" PRIu32 ",Record) End   <-", i);
    if (element != nullptr && element->GetFacade() == workSpace) {
      // Its deletion waits for its callbacks: refused, with the workspace
      // left in the list, where that wait would close a circle of
      // callbacks waiting for each other.
      wait.emplace(element);
      if (wait->Refused()) {
        m_GDIWorkSpace.UnLockMemory();
        TraceReturn(__LINE__, "GDICoordinator_I", "GDICODeleteGDIWorkSpace");
        return CApplicationCallback::RefuseCircle("GDICODeleteGDIWorkSpace", kDeleteContext);
      }
      LogDeleteStep("m_GDIWorkSpace.Delete(i=%" PRIu32 ") Start -> ...", i);
      m_GDIWorkSpace.Delete(i);
      LogDeleteStep("m_GDIWorkSpace.Delete(i=%" PRIu32 ",Record) End   <-", i);
      found = element;
      index = i;
      break;
    }
  }
  if (found == nullptr) {
    g_MonitorLog.LogMessage(kDeleteContext,
                            "End   <- GDICO_ERROR_DEVCONNECTIONNOTFOUND (m_GDIWorkSpace.UnLockMemory())");
    m_GDIWorkSpace.UnLockMemory();
    return COERR_VDCONNECTIONNOTFOUND;
  }
  m_GDIWorkSpace.UnLockMemory();
  // Out of the list, and the list let go, before the workspace waits for
  // the calls running on it: a callback of it may create, delete or walk
  // workspaces meanwhile, and a second deletion of it finds none (-1007).
  // The list's lock is one of the last in the lock order
  // (docs/object-lifetimes.md).
  EngineTestPoint(eTestPointWorkSpaceDeletion, found);
  LogDeleteStep("delete Record(i=%" PRIu32 ") Start -> ...", index);
  delete found;
  LogDeleteStep("delete Record(i=%" PRIu32 ") End   <-", index);
  g_MonitorLog.LogMessage(kDeleteContext, "End   <- CO_OK");
  TraceReturn(__LINE__, "GDICoordinator_I", "GDICODeleteGDIWorkSpace");
  return 0;
}

void GDICoordinator_I::GDICOStartMonitor(const char* fileName) {
  g_MonitorLog.Start(fileName);
}

void GDICoordinator_I::GDICOStopMonitor() {
  g_MonitorLog.Stop();
}

namespace {

// A temporary workspace lays out no records of its own; byte packing is
// what the drivers' descriptions use.
constexpr uint16_t kDriverVersionAlignment = 1;

// The identification's driver version, one byte per part, highest first.
void SplitVersion(uint32_t version, uint16_t* first, uint16_t* second, uint16_t* third, uint16_t* fourth) {
  const uint16_t parts[4] = {
      static_cast<uint16_t>((version >> 24) & 0xFF), static_cast<uint16_t>((version >> 16) & 0xFF),
      static_cast<uint16_t>((version >> 8) & 0xFF), static_cast<uint16_t>(version & 0xFF)};
  uint16_t* targets[4] = {first, second, third, fourth};
  for (int i = 0; i < 4; ++i) {
    if (targets[i] != nullptr) {
      *targets[i] = parts[i];
    }
  }
}

}  // namespace

int16_t GDICoordinator_I::GDICOGetDriverVersion(const char* driverName, const char* dcdFile, uint16_t* first,
                                                uint16_t* second, uint16_t* third, uint16_t* fourth) {
  TraceCall(__LINE__, "GDICoordinator_I", "GDICOGetDriverVersion");
  const STRING name(Text(driverName));
  // No load, teardown or other query of the driver file runs meanwhile: a
  // running one ends first, and one that comes waits for the query's end,
  // also for the whole temporary load, identify and unload below (which
  // would otherwise attach the library a second time beside the
  // application's load, or meet a driver half torn down). A driver of the
  // file whose deletion has begun has left the registry but may still be
  // loaded, its teardown waiting for the file: that deletion ends first.
  GDIENGINE engine;
  std::optional<CDriverFileLock> file;
  GDIDRIVER* loaded = nullptr;
  for (;;) {
    file.emplace(name);
    bool deletionRuns = false;
    loaded = engine.HoldLoadedDriverByName(name, deletionRuns);
    if (!deletionRuns) {
      break;
    }
    file.reset();
    engine.AwaitDeletion(name);
  }
  // The driver itself is asked, held while it answers: the workspace that
  // loaded it may be deleted meanwhile (on another thread, by another
  // coordinator); its unload waits for the query, and the last holder
  // deletes it.
  if (loaded != nullptr) {
    EngineTestPoint(eTestPointDriverVersionFound, loaded);
    GDIIdentData record;
    GDIERROR error{};
    const int16_t result = loaded->Identify(&record, 0, &error);
    if (result == 0) {
      SplitVersion(record.DriverVersion, first, second, third, fourth);
    }
    if (engine.DeleteGDIDriver(loaded) == COERR_OBJECTLOCKED) {
      engine.LeaveGDIDriver(loaded);
    }
    TraceReturn(__LINE__, "GDICoordinator_I", "GDICOGetDriverVersion");
    return result;
  }

  // The temporary workspace is the query's own, out of the list: no other
  // thread finds it to unload or delete it under the query.
  std::unique_ptr<GDIWorkSpace_I> temporary(NewObject<GDIWorkSpace_I>(
      30000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  if (temporary == nullptr) {
    return COERR_MEMORY;
  }
  int16_t result = temporary->GetCreationStatus();
  if (result != 0) {
    return result;
  }
  temporary->NameOwnLockKinds("a version query");
  GDIERROR error{};
  result = temporary->GDICOLoadDriver(dcdFile, driverName, "", &error, kDriverVersionAlignment);
  if (result != 0) {
    return result;
  }
  EngineTestPoint(eTestPointDriverVersionLoaded, temporary->GetDriver());
  GDIIDENT ident{};
  result = temporary->GDICODriverIdentify(&ident, &error);
  if (result == 0) {
    SplitVersion(static_cast<uint32_t>(ident.DriverVersion), first, second, third, fourth);
  }
  temporary->GDICOUnloadDriver();
  TraceReturn(__LINE__, "GDICoordinator_I", "GDICOGetDriverVersion");
  return result;
}

int16_t GDICoordinator_I::GDICOGetPAVersion(uint16_t* major, uint16_t* minor, uint16_t* maintenanceMajor,
                                            uint16_t* maintenanceMinor) {
  TraceCall(__LINE__, "GDICoordinator_I", "GDICOGetPAVersion");
  TraceReturn(__LINE__, "GDICoordinator_I", "GDICOGetPAVersion");
  GDIENGINE engine;
  return engine.GetPAVersion(major, minor, maintenanceMajor, maintenanceMinor);
}

int16_t GDICoordinator_I::GDICOGetPAExtVersion(const char* extension, uint16_t* major, uint16_t* minor,
                                               uint16_t* maintenanceMajor, uint16_t* maintenanceMinor) {
  TraceCall(__LINE__, "GDICoordinator_I", "GDICOGetPAExtVersion");
  TraceReturn(__LINE__, "GDICoordinator_I", "GDICOGetPAExtVersion");
  GDIENGINE engine;
  return engine.GetPAExtVersion(STRING(extension), major, minor, maintenanceMajor, maintenanceMinor);
}
