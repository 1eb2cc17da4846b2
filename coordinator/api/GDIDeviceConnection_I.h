// GDIDeviceConnection_I: the API object of one virtual device connection
// (VDCONNECTION) of the workspace's driver.
#pragma once

#include <cstdint>
#include <vector>

#include "ApiFrame.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "SharedMemory.h"
#include "TolvGDIObjAPI.h"

class GDIDataBaseType_I;
class GDIDeviceFunction_I;
class GDIWorkSpace_I;

class GDIDeviceConnection_I : public DCDBaseItem_I {
 public:
  explicit GDIDeviceConnection_I(GDIDRIVER* driver);
  ~GDIDeviceConnection_I() override;

  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOVDIdentify(GDIIDENT* ident, GDIERROR* error);
  virtual int16_t GDICOVDStatus(GDISTAT* status, GDIERROR* error);
  virtual int16_t GDICOCheckVDPreparation(GDICOMMTYPE commType, GDIERROR* error);
  virtual int16_t GDICOStopWorking(GDICOMMTYPE commType, GDIERROR* error);
  virtual int16_t GDICOCreateDeviceFunction(const char* name, const char* const instanceName,
                                            GDIDataBaseType* createParameters, GDICOMMTYPE commType,
                                            GDIDeviceFunction*& deviceFunction, GDIERROR* error);
  virtual int16_t GDICOGetCreateParameterData(const char* name, GDIDataBaseType*& createParameters);
  virtual int16_t GDICODeleteDeviceFunction(GDICOMMTYPE commType, GDIDeviceFunction* deviceFunction,
                                            GDIERROR* error);
  // Called only by the workspace.
  virtual int16_t DeleteGDIDeviceConnection(GDICOMMTYPE commType, GDIERROR* error);

  // Stores the engine connection and registers this object as its API object.
  void Attach(VDCONNECTION* connection);
  VDCONNECTION* GetEngineObject() const { return m_pConnection; }
  int16_t Refresh();
  GDIWorkSpace* GetParentObj();

  void Deactivate() override;

  GDIDeviceConnection* GetFacade() { return &m_Facade; }
  void SetOwner(GDIWorkSpace_I* owner) { m_pOwner = owner; }
  const GDIWorkSpace_I* GetOwner() const { return m_pOwner; }
  // The API object of an engine connection when the workspace made it;
  // null for none, or for one of another workspace that holds the same
  // driver.
  static GDIDeviceConnection_I* OwnedBy(VDCONNECTION* connection, const GDIWorkSpace_I* owner);
  // A connection whose device functions the workspace's walks look at:
  // one without an API object or with one of the workspace.
  static bool IsWalkedBy(VDCONNECTION* connection, const GDIWorkSpace_I* owner);

 private:
  // The DCD interface of that name: in the whole description for the
  // control and the global virtual device, else in the connection's module.
  DCDParser::CInterface* FindInterface(const char* name);
  // The engine connection's instance name; empty when not attached.
  const char* InstanceNameText() const;
  // A transition of the virtual device with the method's frame and log.
  int16_t Transition(const char* method, GDIERROR* error, int16_t (VDCONNECTION::*transition)(GDIERROR*));
  // The functions whose creation the driver has not completed: retired
  // with their members, their API objects gone.
  void RetirePendingFunctions();
  // The API objects of the connection's device functions (each held while
  // it is looked at).
  std::vector<GDIDeviceFunction_I*> FunctionObjects();
  // The connection's deletion of its device functions on the driver: every
  // one taken before any is deleted, so that a refusal (-1021, -1033)
  // changes nothing; then each deleted, the first failure stopping it.
  // Those the driver deleted at once stay retired with their objects,
  // those it took on lose theirs.
  int16_t DeleteFunctionsOnDriver(GDIERROR* error);
  // Deactivation: the API objects go without the driver, the engine's
  // functions with the connection.
  void ReleaseFunctionObjects();
  // A device function the engine retired under its API object: the object
  // goes, then the engine function. Every such function of the connection.
  void ReleaseRetiredFunction(GDIDEVICEFUNCTION* function);
  void ReleaseRetiredFunctions();

  SharedMemory<GDIDataBaseType_I*> m_CreateParameters;
  VDCONNECTION* m_pConnection = nullptr;
  GDIDRIVER* m_pDriver;
  GDIDeviceConnection m_Facade;
  GDIWorkSpace_I* m_pOwner = nullptr;
};
