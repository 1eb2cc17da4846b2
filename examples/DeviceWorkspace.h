// One device's workspace of the coordinator, as every device part uses it:
// the driver loaded with its DCD and DIT files (alignment 1: the drivers'
// descriptions are byte-packed), its identity, the connection to the
// device made from the module's connecting data, and the end of it all in
// order: connections deleted, driver unloaded, workspace deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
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

  // Creates a device function of the type on the connection, to be
  // deleted by Close. Null when the step failed.
  GDIDeviceFunction* CreateFunction(GDIDeviceConnection* connection, const char* type,
                                    const char* instanceName, GDIDataBaseType* createParameters = nullptr);

  // Moves the virtual device of the connection from its definition to
  // working (GDICOCheckVDPreparation) as a step.
  bool StartWorking(GDIDeviceConnection* connection);

  // Creates the operation of the function, sets its input with `setInput`
  // (when given) and executes it synchronously; its output data, or null
  // when a step failed.
  template <class TSetInput>
  GDIDataBaseType* Execute(GDIDeviceFunction* function, const char* operation, TSetInput setInput) {
    GDIOperation* created = CreateOperation(function, operation);
    if (created == nullptr) return nullptr;
    GDIDataBaseType* input = nullptr;
    if (!m_Run.Step(operation, created->GDICOGetInputParameterData(input))) return nullptr;
    if (!setInput(input)) {
      m_Run.Fail(operation, "its input cannot be set");
      return nullptr;
    }
    return ExecuteCreated(created, operation);
  }
  GDIDataBaseType* Execute(GDIDeviceFunction* function, const char* operation);

  // Prints a driver's error as the coordinator reports it: the return code,
  // qualifier, grade and code, and the text of the driver's DIT.
  void PrintError(const char* what, int16_t result, const GDIERROR& error);

  // Deletes the connections, unloads the driver and deletes the workspace,
  // each a step; true when all of them went well.
  bool Close();

  GDIWorkSpace* WorkSpace() const { return m_WorkSpace; }

 private:
  DCDModule* FindModule(const char* name);
  GDIOperation* CreateOperation(GDIDeviceFunction* function, const char* operation);
  GDIDataBaseType* ExecuteCreated(GDIOperation* operation, const char* name);

  CExampleSession& m_Session;
  CDeviceRun& m_Run;
  GDIWorkSpace* m_WorkSpace = nullptr;
  bool m_Loaded = false;
  std::vector<GDIDeviceConnection*> m_Connections;
  std::vector<std::pair<GDIDeviceConnection*, GDIDeviceFunction*>> m_Functions;
};

// The member of a structured value reached through the names given, each a
// member of the one before; the value itself when no name is given. Null
// when a member is missing.
GDIDataBaseType* Member(GDIDataBaseType* value, std::initializer_list<const char*> path);
