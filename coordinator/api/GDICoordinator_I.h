// GDICoordinator_I: the implementation object that a GDICoordinator owns:
// the coordinator's workspaces, its workspace iterator and the version
// queries. It has no activation flag and no object lock of its own; its
// workspace list's container lock and the workspaces' locks serve instead.
#pragma once

#include <cstdint>

#include "ApiFrame.h"
#include "SharedMemory.h"
#include "TolvGDIObjAPI.h"

class GDIWorkSpace_I;

class GDIWorkSpaceIterator_I : public GDIListIterator_I<GDIWorkSpace_I, GDIWorkSpace> {
 public:
  explicit GDIWorkSpaceIterator_I(SharedMemory<GDIWorkSpace_I*>* workSpaces);
  ~GDIWorkSpaceIterator_I() override;

  GDIWorkSpaceIterator* GetFacade() { return &m_Facade; }

 private:
  GDIWorkSpaceIterator m_Facade;
};

class GDICoordinator_I {
 public:
  GDICoordinator_I();
  virtual ~GDICoordinator_I();
  GDICoordinator_I(const GDICoordinator_I&) = delete;
  GDICoordinator_I& operator=(const GDICoordinator_I&) = delete;

  virtual int16_t GDICOCreateGDIWorkSpace(GDIWorkSpace*& workSpace, GDICB_COMPLETECO completeCO,
                                          GDICB_COMPLETEOP completeOP, GDICB_INFREPORT informationReport,
                                          GDICB_EXCEPTION exception, GDICB_ACCEPT accept,
                                          GDICB_WORKSPACERESULT initiate, GDICB_WORKSPACERESULT createFO,
                                          GDICB_WORKSPACERESULT createCO, uint32_t timeout);
  virtual int16_t GDICOGetGDIWorkSpaceIterator(GDIWorkSpaceIterator*& iterator);
  virtual int16_t GDICODeleteGDIWorkSpace(GDIWorkSpace* workSpace);
  virtual void GDICOStartMonitor(const char* fileName);
  virtual void GDICOStopMonitor();

  // Called by the facade directly.
  int16_t GDICOGetDriverVersion(const char* driverName, const char* dcdFile, uint16_t* first,
                                uint16_t* second, uint16_t* third, uint16_t* fourth);
  int16_t GDICOGetPAVersion(uint16_t* major, uint16_t* minor, uint16_t* maintenanceMajor,
                            uint16_t* maintenanceMinor);
  int16_t GDICOGetPAExtVersion(const char* extension, uint16_t* major, uint16_t* minor,
                               uint16_t* maintenanceMajor, uint16_t* maintenanceMinor);

 private:
  SharedMemory<GDIWorkSpace_I*> m_GDIWorkSpace;
  GDIWorkSpaceIterator_I* m_pWorkSpaceIterator = nullptr;
  MonitorHLP m_MonitorHLP;
};
