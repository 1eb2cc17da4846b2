// One device's workspace of the coordinator, as every device part uses it:
// the driver loaded with its DCD and DIT files (alignment 1: the drivers'
// descriptions are byte-packed), its identity, the connection to the
// device made from the module's connecting data, and the end of it all in
// order: connections deleted, driver unloaded, workspace deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ExampleSession.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

// What receives the information reports of a communication object. It is
// called on the engine's report threads; the value is valid only during
// the call.
using TReportSink = std::function<void(GDIDataBaseType* value)>;

// The coordinator's code for connecting data of an unexpected kind, which
// the example answers itself for connecting data that its steps cannot fill.
inline constexpr int16_t kUnfitConnectingData = -1031;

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
  // of a driver's refusal in `error`; kUnfitConnectingData, with the text
  // in `error`, when the module's connecting data is not as many bytes as
  // given (another description's module), before anything is connected.
  int16_t TryConnect(const char* module, const char* instanceName, const void* data, size_t size,
                     GDIDeviceConnection*& connection, GDIERROR& error);

  // Creates a device function of the type on the connection, to be
  // deleted by Close. Null when the step failed.
  GDIDeviceFunction* CreateFunction(GDIDeviceConnection* connection, const char* type,
                                    const char* instanceName, GDIDataBaseType* createParameters = nullptr);

  // The same without the step: the coordinator's result, and the record
  // of a driver's refusal in `error`.
  int16_t TryCreateFunction(GDIDeviceConnection* connection, const char* type, const char* instanceName,
                            GDIDataBaseType* createParameters, GDIDeviceFunction*& function, GDIERROR& error);

  // Creates the communication object of the function (a step) whose
  // information reports go to `sink` until Close; null when the step
  // failed.
  GDIComObject* CreateReportedObject(GDIDeviceFunction* function, const char* name, TReportSink sink);

  // Moves the virtual device of the connection from its definition to
  // working (GDICOCheckVDPreparation) as a step.
  bool StartWorking(GDIDeviceConnection* connection);

  // Creates the operation of the function (or takes the one made before),
  // sets its input with `setInput` (when given) and executes it
  // synchronously; false when a step failed. `output` (when given)
  // receives the operation's output data, null for an operation without.
  template <class TSetInput>
  bool Execute(GDIDeviceFunction* function, const char* operation, TSetInput setInput,
               GDIDataBaseType** output = nullptr) {
    GDIOperation* created = CreateOperation(function, operation);
    if (created == nullptr) return false;
    GDIDataBaseType* input = nullptr;
    if (!m_Run.Step(operation, created->GDICOGetInputParameterData(input))) return false;
    if (!setInput(input)) {
      m_Run.Fail(operation, "its input cannot be set");
      return false;
    }
    return ExecuteCreated(created, operation, output);
  }
  bool Execute(GDIDeviceFunction* function, const char* operation, GDIDataBaseType** output = nullptr);

  // Executes the operation (without input) synchronously and hands back
  // the coordinator's result with the driver's record in `error`: for an
  // operation whose warning is part of the work (a user step asked for).
  int16_t TryExecute(GDIDeviceFunction* function, const char* operation, GDIERROR& error);

  // Prints a driver's refusal of `what` as the coordinator reports it: the
  // return code, qualifier, grade and code, and the text of the driver's
  // DIT; the summary shows it too.
  void PrintRefusal(const char* what, int16_t result, const GDIERROR& error);

  // Deletes the connections, unloads the driver and deletes the workspace,
  // each a step; true when all of them went well.
  bool Close();

  GDIWorkSpace* WorkSpace() const { return m_WorkSpace; }

 private:
  DCDModule* FindModule(const char* name);
  GDIOperation* CreateOperation(GDIDeviceFunction* function, const char* operation);
  bool ExecuteCreated(GDIOperation* operation, const char* name, GDIDataBaseType** output);

  CExampleSession& m_Session;
  CDeviceRun& m_Run;
  GDIWorkSpace* m_WorkSpace = nullptr;
  bool m_Loaded = false;
  std::vector<GDIDeviceConnection*> m_Connections;
  std::vector<std::pair<GDIDeviceConnection*, GDIDeviceFunction*>> m_Functions;
};

// The member of a structure or union value reached through the names
// given, each a member of the one before; the value itself when no name is
// given. Null when a member is missing.
GDIDataBaseType* Member(GDIDataBaseType* value, std::initializer_list<const char*> path);

// The element of a sequence value at the index; null when there is none.
GDIDataBaseType* Element(GDIDataBaseType* sequence, uint32_t index);

// Sets the element count of a sequence value.
bool Resize(GDIDataBaseType* sequence, uint32_t count);

// Sets a character-array value to the text, the rest of it zero.
bool SetText(GDIDataBaseType* value, const char* text);

// Sets an integer, enumeration or boolean value.
bool SetNumber(GDIDataBaseType* value, int32_t number);

// The number of an integer or enumeration value; false when it is none.
bool Number(GDIDataBaseType* value, int32_t& number);

// Sets a double value.
bool SetReal(GDIDataBaseType* value, double number);

// The number of a double value; false when it is none.
bool Real(GDIDataBaseType* value, double& number);

// The elements of a sequence of doubles; false when it is none.
bool Reals(GDIDataBaseType* sequence, std::vector<double>& numbers);

// The value that selects a union's member; null when it is no union.
GDIDataBaseType* Selector(GDIDataBaseType* value);
