#include "GDICoordinator_I.h"

#include <new>

#include "COErr.h"
#include "GDIEngine.h"
#include "GDIWorkSpace_I.h"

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
  try {
    m_pWorkSpaceIterator = new (std::nothrow) GDIWorkSpaceIterator_I(&m_GDIWorkSpace);
  } catch (int) {
    m_pWorkSpaceIterator = nullptr;  // its lock could not be made
  }
}

GDICoordinator_I::~GDICoordinator_I() {
  delete m_pWorkSpaceIterator;
  m_pWorkSpaceIterator = nullptr;
  m_GDIWorkSpace.LockMemory();
  const uint32_t count = m_GDIWorkSpace.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    GDIWorkSpace_I* workSpace = nullptr;
    if (m_GDIWorkSpace.Read(i, workSpace) == 0) {
      delete workSpace;
    }
  }
  m_GDIWorkSpace.DeleteAll();
  m_GDIWorkSpace.UnLockMemory();
}

// Creating and deleting workspaces comes with the workspace layer; until
// then these answer COERR_INVALIDOBJECT.
int16_t GDICoordinator_I::GDICOCreateGDIWorkSpace(GDIWorkSpace*& workSpace, GDICB_COMPLETECO,
                                                  GDICB_COMPLETEOP, GDICB_INFREPORT, GDICB_EXCEPTION,
                                                  GDICB_ACCEPT, GDICB_WORKSPACERESULT, GDICB_WORKSPACERESULT,
                                                  GDICB_WORKSPACERESULT, uint32_t) {
  workSpace = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDICoordinator_I::GDICOGetGDIWorkSpaceIterator(GDIWorkSpaceIterator*& iterator) {
  if (m_pWorkSpaceIterator == nullptr) {
    return COERR_MEMORY;
  }
  iterator = m_pWorkSpaceIterator->GetFacade();
  return 0;
}

int16_t GDICoordinator_I::GDICODeleteGDIWorkSpace(GDIWorkSpace*) {
  return COERR_INVALIDOBJECT;
}

void GDICoordinator_I::GDICOStartMonitor(const char* fileName) {
  g_MonitorLog.Start(fileName);
}

void GDICoordinator_I::GDICOStopMonitor() {
  g_MonitorLog.Stop();
}

int16_t GDICoordinator_I::GDICOGetDriverVersion(const char*, const char*, uint16_t*, uint16_t*, uint16_t*,
                                                uint16_t*) {
  return COERR_INVALIDOBJECT;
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
