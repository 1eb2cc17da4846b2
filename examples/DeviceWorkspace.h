// One device's workspace of the coordinator, as every device part uses it:
// the driver loaded with its DCD and DIT files (alignment 1: the drivers'
// descriptions are byte-packed), its identity, the connection to the
// device made from the module's connecting data, and the end of it all in
// order: connections deleted, driver unloaded, workspace deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ExampleSession.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

class CDeviceWorkspace {
 public:
  CDeviceWorkspace(CExampleSession& session, CDeviceRun& run);
  // Ends what Close has not ended.
  ~CDeviceWorkspace();
  CDeviceWorkspace(const CDeviceWorkspace&) = delete;
  CDeviceWorkspace& operator=(const CDeviceWorkspace&) = delete;

  // Creates the workspace, loads the driver library with its description
  // and prints the driver's identity.
  bool Load(const char* dcdFile, const char* driverFile);

  // False, with a line saying so, when the build has no description of the
  // driver yet (an empty file name): the coordinator cannot load a driver
  // without one.
  static bool Described(CDeviceRun& run, const char* dcdFile);

  // Opens a connection to the device of the module, its connecting data
  // set from the bytes given, and prints the virtual device's identity.
  // Null when a step failed.
  GDIDeviceConnection* Connect(const char* module, const char* instanceName, const void* data, size_t size);

  // The same without the steps: the coordinator's result, and the record
  // of a driver's refusal in `error`.
  int16_t TryConnect(const char* module, const char* instanceName, const void* data, size_t size,
                     GDIDeviceConnection*& connection, GDIERROR& error);

  // Prints a driver's error as the coordinator reports it: the return code,
  // qualifier, grade and code, and the text of the driver's DIT.
  void PrintError(const char* what, int16_t result, const GDIERROR& error);

  // Deletes the connections, unloads the driver and deletes the workspace,
  // each a step; true when all of them went well.
  bool Close();

  GDIWorkSpace* WorkSpace() const { return m_WorkSpace; }

 private:
  DCDModule* FindModule(const char* name);

  CExampleSession& m_Session;
  CDeviceRun& m_Run;
  GDIWorkSpace* m_WorkSpace = nullptr;
  bool m_Loaded = false;
  std::vector<GDIDeviceConnection*> m_Connections;
};
