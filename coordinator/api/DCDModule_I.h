// DCDModule_I: one module of a loaded driver's DCD, from which the
// application opens device connections; and DCDModuleIterator_I, the walk
// over a workspace's modules.
#pragma once

#include <cstdint>

#include "ApiFrame.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "SharedMemory.h"
#include "TolvGDIObjAPI.h"

class DCDDevFuncIterator_I;
class GDIDataBaseType_I;
class GDIWorkSpace_I;

// The GDICO methods return a status code, so objects such as the iterator or a new connection come
// back through pointer references.
class DCDModule_I : public DCDBaseItem_I {
 public:
  DCDModule_I(DCDParser::CModule* module, GDIDRIVER* driver);
  ~DCDModule_I() override;

  // The parameter points to an array of exactly 256 characters, so the compiler refuses a buffer
  // of another size.
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetDCDDevFuncIterator(DCDDevFuncIterator*& iterator);
  virtual int16_t GDICOGetConnectingData(GDIDataBaseType*& connectingData);
  virtual int16_t GDICOCreateDeviceConnection(GDICOMMTYPE commType, const char* const instanceName,
                                              GDIDataBaseType* connectingData,
                                              GDIDeviceConnection*& connection, GDIERROR* error);

  void Deactivate() override;

  // The facade is a member, so the pointer handed out is valid only as long as this object lives.
  DCDModule* GetFacade() { return &m_Facade; }
  // The constructor is not given a workspace: the member starts null, and this call supplies it
  // afterwards.
  void SetWorkSpace(GDIWorkSpace_I* workSpace) { m_pWorkSpace = workSpace; }

 private:
  SharedMemory<GDIDataBaseType_I*> m_ConnectingData;
  DCDParser::CModule* m_pModule;
  GDIDRIVER* m_pDriver;
  DCDDevFuncIterator_I* m_pDevFuncIterator = nullptr;
  DCDModule m_Facade;
  GDIWorkSpace_I* m_pWorkSpace = nullptr;
};

class DCDModuleIterator_I : public GDIListIterator_I<DCDModule_I, DCDModule> {
 public:
  explicit DCDModuleIterator_I(SharedMemory<DCDModule_I*>* modules);
  ~DCDModuleIterator_I() override;

  DCDModuleIterator* GetFacade() { return &m_Facade; }

 private:
  DCDModuleIterator m_Facade;
};
