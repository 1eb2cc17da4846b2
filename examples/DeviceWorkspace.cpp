/*
 * Takes one device through the coordinator: Load makes the workspace and loads the driver, Connect
 * opens a connection, functions, objects and operations are made on it, and Close undoes it all in
 * reverse. Most calls pass their result through CDeviceRun::Step, which prints a failure and
 * remembers the first; the Try variants hand the result back instead. Connections and functions
 * are recorded as they are created, so Close can delete them even after a later step failed. The
 * coordinator's callbacks reach the device and its report sinks through a global map under one
 * lock. The free functions at the end read and write typed values, checking the type before each
 * cast.
 */
#include "DeviceWorkspace.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

// The workspace callbacks carry no context of their own: each workspace
// names its device here, so that a report can say which device it is of,
// and the sinks of its reported communication objects.
struct CRegistered {
  // A plain pointer: the run has to outlive the entry, which Close removes.
  CDeviceRun* run;
  std::map<GDIComObject*, TReportSink> sinks;
};
// Guards g_Runs and the sinks inside it, since callbacks and the device's own steps can reach them
// from different threads. It is not recursive.
std::mutex g_RunsLock;
std::map<GDIWorkSpace*, CRegistered> g_Runs;

// Prints the code under the name of the device that owns the workspace. A workspace without an
// entry, such as one Close has already taken out, is passed over in silence. The lock stays held
// while printing so that the entry cannot be removed meanwhile.
void OnException(GDIWorkSpace* workSpace, int16_t code) {
  std::lock_guard<std::mutex> lock(g_RunsLock);
  const auto run = g_Runs.find(workSpace);
  if (run != g_Runs.end()) {
    run->second.run->Print("the driver reported the exception %d", code);
  }
}

// A report of an object whose workspace has been closed finds no sink.
void OnInformationReport(GDIComObject* comObject, GDIDataBaseType* value) {
  std::lock_guard<std::mutex> lock(g_RunsLock);
  // The report brings only the object, not its workspace, so the sinks of every registered
  // workspace are searched for it.
  for (auto& [workSpace, registered] : g_Runs) {
    const auto sink = registered.sinks.find(comObject);
    if (sink != registered.sinks.end()) {
      // The sink runs with g_RunsLock held. Close therefore cannot clear the sinks while one is
      // running, but a sink must not itself call Close, Load or CreateReportedObject, which take
      // the same lock, and a slow sink holds up the reports of all devices.
      sink->second(value);
      return;
    }
  }
}

// "1.9.4.2": one byte per part, the most significant first.
std::string VersionText(int32_t version) {
  const uint32_t bits = static_cast<uint32_t>(version);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu32 ".%" PRIu32 ".%" PRIu32 ".%" PRIu32, bits >> 24,
                (bits >> 16) & 0xFF, (bits >> 8) & 0xFF, bits & 0xFF);
  return text;
}

// The bytes a value takes in the flat data the coordinator exchanges with
// the driver, as its description declares it, at the alignment 1 with which
// the example loads every driver; 0 for a kind whose size the value does not
// tell (a union, a sequence, a reference).
size_t PackedSize(GDIDataBaseType* value) {
  // A null value counts as noDefinition and ends in the default case, with 0.
  switch (value != nullptr ? value->GDIDATAGetType() : noDefinition) {
    case gdidt_Char:
    case gdidt_Boolean:
    case gdidt_Octet:
      return 1;
    case gdidt_Short:
    case gdidt_UShort:
    case gdidt_Enum:
      return 2;
    case gdidt_Long:
    case gdidt_ULong:
    case gdidt_Float:
      return 4;
    case gdidt_Double:
      return 8;
    // The declared maximum times the size of one element, measured on element 0: 16 elements of
    // gdidt_Short take 32 bytes. An element of unknown size makes the whole array 0.
    case gdidt_Array: {
      auto* array = static_cast<GDIDataArray*>(value);
      GDIDataBaseType* element = nullptr;
      return array->GDIDATAGetSubTypeByIndex(0, element) == 0
                 ? array->GDIDATAGetMaxElementNumber() * PackedSize(element)
                 : 0;
    }
    // Adds the members up without padding: a ULong, an array of 16 Char and a UShort make 4 + 16 +
    // 2 = 22 bytes.
    case gdidt_Struct: {
      GDIDataTypeIterator* members = nullptr;
      if (static_cast<GDIDataStructure*>(value)->GDIDATAGetDataTypeIterator(members) != 0) {
        return 0;
      }
      size_t size = 0;
      GDIDataBaseType* member = nullptr;
      for (int16_t r = members->GDICOGetFirstItem(member); r == 0; r = members->GDICOGetNextItem(member)) {
        const size_t memberSize = PackedSize(member);
        // One member of unknown size makes the sum meaningless, so the whole structure answers 0
        // rather than a size that is too small.
        if (memberSize == 0) {
          return 0;
        }
        size += memberSize;
      }
      return size;
    }
    default:
      return 0;
  }
}

}  // namespace

// Only keeps the references. Session and run must both outlive this object, because the
// destructor's Close still uses them.
CDeviceWorkspace::CDeviceWorkspace(CExampleSession& session, CDeviceRun& run)
    : m_Session(session), m_Run(run) {}

CDeviceWorkspace::~CDeviceWorkspace() {
  Close();
}

// Each step returns at its first failure and leaves what was made so far to Close, which tells by
// m_WorkSpace and m_Loaded how far this got.
bool CDeviceWorkspace::Load(const char* dcdFile, const char* driverFile) {
  const int16_t created =
      m_Session.coordinator->GDICOCreateGDIWorkSpace(m_WorkSpace, nullptr, nullptr, OnInformationReport,
                                                     OnException, nullptr, nullptr, nullptr, nullptr, 30000);
  // The null pointer tells Close and FindModule that there is no workspace.
  if (!m_Run.Step("create the workspace", created)) {
    m_WorkSpace = nullptr;
    return false;
  }
  {
    // Registered before the driver is loaded, so that an exception reported during loading already
    // finds its device.
    std::lock_guard<std::mutex> lock(g_RunsLock);
    g_Runs[m_WorkSpace] = CRegistered{&m_Run, {}};
  }
  GDIERROR error{};
  if (!m_Run.Step("load the driver", m_WorkSpace->GDICOLoadDriver(dcdFile, driverFile, "en_US", &error, 1),
                  &error)) {
    return false;
  }
  // Set before the driver is identified: if that step fails, Close still has a driver to unload.
  m_Loaded = true;
  GDIIDENT ident{};
  if (!m_Run.Step("identify the driver", m_WorkSpace->GDICODriverIdentify(&ident, &error), &error)) {
    return false;
  }
  m_Run.Print("driver %s version %s, factory %s", ident.DriverName, VersionText(ident.DriverVersion).c_str(),
              ident.Factory);
  // Print shows the line at once; Note keeps the identity for the summary without printing it a
  // second time.
  m_Run.Note(CDeviceRun::ENote::kIdentity, "driver %s %s, factory %s", ident.DriverName,
             VersionText(ident.DriverVersion).c_str(), ident.Factory);
  return true;
}

bool CDeviceWorkspace::Described(CDeviceRun& run, const char* dcdFile) {
  if (dcdFile != nullptr && *dcdFile != '\0') {
    return true;
  }
  run.Print("the driver has no device description in this build yet; the coordinator cannot load it");
  return false;
}

// Walks the description's modules and compares identifiers exactly, case included. Null when there
// is no workspace, when the modules cannot be listed or when none has the name. Any nonzero result
// from the iterator ends the walk.
DCDModule* CDeviceWorkspace::FindModule(const char* name) {
  DCDModuleIterator* modules = nullptr;
  if (m_WorkSpace == nullptr || m_WorkSpace->GDICOGetDCDModuleIterator(modules) != 0) {
    return nullptr;
  }
  DCDModule* module = nullptr;
  for (int16_t r = modules->GDICOGetFirstItem(module); r == 0; r = modules->GDICOGetNextItem(module)) {
    char identifier[256] = {};
    if (module->GDICOGetIdentifier(&identifier) == 0 && std::strcmp(identifier, name) == 0) {
      return module;
    }
  }
  return nullptr;
}

int16_t CDeviceWorkspace::TryConnect(const char* module, const char* instanceName, const void* data,
                                     size_t size, GDIDeviceConnection*& connection, GDIERROR& error) {
  // Both outputs are reset first, so that a caller reusing them sees neither an old connection nor
  // the text of an earlier refusal.
  connection = nullptr;
  error = GDIERROR{};
  DCDModule* found = FindModule(module);
  if (found == nullptr) {
    std::snprintf(
        error.szText, sizeof error.szText,
        "the description has no module %s: the %s steps are written for the %s driver's description", module,
        m_Run.Device(), m_Run.Device());
    return -1016;  // the coordinator's code for an item the description lacks
  }
  GDIDataBaseType* connectingData = nullptr;
  int16_t result = found->GDICOGetConnectingData(connectingData);
  if (result != 0) {
    return result;
  }
  // The value takes as many bytes as the description declares: bytes for
  // another description's module would be read past their end.
  const size_t declared = PackedSize(connectingData);
  // A declared size of 0, from connecting data whose size PackedSize cannot tell, also fails to
  // match any filled structure and is refused here.
  if (declared != size) {
    std::snprintf(error.szText, sizeof error.szText,
                  "module %s takes %zu bytes of connecting data, the %s steps fill %zu: they are written for "
                  "the %s driver's description",
                  module, declared, m_Run.Device(), size, m_Run.Device());
    return kUnfitConnectingData;
  }
  // The caller's bytes are const; the copy gives the value a writable buffer of exactly the size
  // just checked.
  std::vector<unsigned char> bytes(static_cast<const unsigned char*>(data),
                                   static_cast<const unsigned char*>(data) + size);
  result = connectingData->GDIDATASetValue(bytes.data());
  if (result != 0) {
    return result;
  }
  result = found->GDICOCreateDeviceConnection(gdictSYNC, instanceName, connectingData, connection, &error);
  // Recorded only on success, for Close to delete.
  if (result == 0 && connection != nullptr) {
    m_Connections.push_back(connection);
  }
  return result;
}

GDIDeviceConnection* CDeviceWorkspace::Connect(const char* module, const char* instanceName, const void* data,
                                               size_t size) {
  GDIDeviceConnection* connection = nullptr;
  GDIERROR error{};
  // TryConnect has run, and filled the error record, by the time Step is entered, so Step can
  // print the record's text.
  if (!m_Run.Step("connect to the device", TryConnect(module, instanceName, data, size, connection, error),
                  &error)) {
    return nullptr;
  }
  GDIIDENT ident{};
  // If this fails the caller gets null, yet the connection stays open and recorded until Close.
  if (!m_Run.Step("identify the virtual device", connection->GDICOVDIdentify(&ident, &error), &error)) {
    return nullptr;
  }
  m_Run.Print("virtual device %s version %s, device version %s, factory %s", ident.DriverName,
              VersionText(ident.DriverVersion).c_str(), VersionText(ident.DeviceVersion).c_str(),
              ident.Factory);
  return connection;
}

int16_t CDeviceWorkspace::TryCreateFunction(GDIDeviceConnection* connection, const char* type,
                                            const char* instanceName, GDIDataBaseType* createParameters,
                                            GDIDeviceFunction*& function, GDIERROR& error) {
  function = nullptr;
  error = GDIERROR{};
  const int16_t result = connection->GDICOCreateDeviceFunction(type, instanceName, createParameters,
                                                               gdictSYNC, function, &error);
  if (result == 0 && function != nullptr) {
    // Kept together with its connection, because deleting a function is a call on the connection
    // it was made on.
    m_Functions.emplace_back(connection, function);
  }
  return result;
}

GDIDeviceFunction* CDeviceWorkspace::CreateFunction(GDIDeviceConnection* connection, const char* type,
                                                    const char* instanceName,
                                                    GDIDataBaseType* createParameters) {
  GDIDeviceFunction* function = nullptr;
  GDIERROR error{};
  const std::string step = std::string("create the device function ") + instanceName;
  if (!m_Run.Step(step.c_str(),
                  TryCreateFunction(connection, type, instanceName, createParameters, function, error),
                  &error)) {
    return nullptr;
  }
  return function;
}

// The name serves both as the object's type and as its instance name. The coordinator is called
// before the lock is taken; a report that arrives before the sink is stored finds none and is
// dropped.
GDIComObject* CDeviceWorkspace::CreateReportedObject(GDIDeviceFunction* function, const char* name,
                                                     TReportSink sink) {
  GDIComObject* comObject = nullptr;
  GDIERROR error{};
  const std::string step = std::string("create the communication object ") + name;
  if (!m_Run.Step(step.c_str(), function->GDICOCreateComObject(name, name, gdictSYNC, comObject, &error),
                  &error)) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_RunsLock);
  // The entry exists from Load until Close. Registering the same object again would replace its
  // sink.
  if (const auto registered = g_Runs.find(m_WorkSpace); registered != g_Runs.end()) {
    registered->second.sinks[comObject] = std::move(sink);
  }
  return comObject;
}

bool CDeviceWorkspace::StartWorking(GDIDeviceConnection* connection) {
  GDIERROR error{};
  return m_Run.Step("start working", connection->GDICOCheckVDPreparation(gdictSYNC, &error), &error);
}

// The operation's name is also its instance name, which is how a later call finds the one made
// before. A failed lookup is no failed step: it just leads to the creation.
GDIOperation* CDeviceWorkspace::CreateOperation(GDIDeviceFunction* function, const char* operation) {
  // An operation executed before is executed again.
  GDIOperation* created = nullptr;
  if (function->GDICOGetOperationByName(operation, created) == 0 && created != nullptr) {
    return created;
  }
  GDIERROR error{};
  if (!m_Run.Step(operation, function->GDICOCreateOperation(operation, operation, created, &error), &error)) {
    return nullptr;
  }
  return created;
}

// The common end of both Execute forms. When the execution itself fails, `*output` is left as it
// was, so a caller should look at it only after true.
bool CDeviceWorkspace::ExecuteCreated(GDIOperation* operation, const char* name, GDIDataBaseType** output) {
  GDIERROR error{};
  if (!m_Run.Step(name, operation->GDICOExecute(gdictSYNC, &error), &error)) {
    return false;
  }
  if (output != nullptr) {
    *output = nullptr;
    return m_Run.Step(name, operation->GDICOGetOutputParameterData(*output));
  }
  return true;
}

bool CDeviceWorkspace::Execute(GDIDeviceFunction* function, const char* operation, GDIDataBaseType** output) {
  GDIOperation* created = CreateOperation(function, operation);
  return created != nullptr && ExecuteCreated(created, operation, output);
}

// A failing execution is not counted as a failed step, but a failing creation is, through
// CreateOperation. In that case the answer is -1 and `error` stays empty, as the record went to
// the step.
int16_t CDeviceWorkspace::TryExecute(GDIDeviceFunction* function, const char* operation, GDIERROR& error) {
  error = GDIERROR{};
  GDIOperation* created = CreateOperation(function, operation);
  return created != nullptr ? created->GDICOExecute(gdictSYNC, &error) : int16_t{-1};
}

// Goes down one name at a time, checking at each level that the value is a structure or a union. A
// null value or one of another type answers -1 here and so ends in null, which lets callers pass
// the result on to SetNumber and the like without a test of their own.
GDIDataBaseType* Member(GDIDataBaseType* value, std::initializer_list<const char*> path) {
  for (const char* name : path) {
    GDIDataBaseType* member = nullptr;
    const GDIDATATYPE type = value != nullptr ? value->GDIDATAGetType() : noDefinition;
    const int16_t found =
        type == gdidt_Struct  ? static_cast<GDIDataStructure*>(value)->GDIDATAGetSubvalueByName(name, member)
        : type == gdidt_Union ? static_cast<GDIDataUnion*>(value)->GDIDATAGetSubvalueByName(name, member)
                              : int16_t{-1};
    if (found != 0) {
      return nullptr;
    }
    value = member;
  }
  return value;
}

// Accepts sequences only: an array value gives null even though it has elements too.
GDIDataBaseType* Element(GDIDataBaseType* sequence, uint32_t index) {
  GDIDataBaseType* element = nullptr;
  if (sequence == nullptr || sequence->GDIDATAGetType() != gdidt_Sequence ||
      static_cast<GDIDataSequence*>(sequence)->GDIDATAGetSubTypeByIndex(index, element) != 0) {
    return nullptr;
  }
  return element;
}

bool Resize(GDIDataBaseType* sequence, uint32_t count) {
  return sequence != nullptr && sequence->GDIDATAGetType() == gdidt_Sequence &&
         static_cast<GDIDataSequence*>(sequence)->GDIDATASetCurrentSize(count) == 0;
}

// The text must not be null. It has to leave room for at least one zero: an array of 8 takes
// "ABCDEFG" but refuses eight characters, and a refused text leaves the value unchanged.
bool SetText(GDIDataBaseType* value, const char* text) {
  GDIDATATYPE element = noDefinition;
  if (value == nullptr || value->GDIDATAGetType() != gdidt_Array ||
      static_cast<GDIDataArray*>(value)->GDIDATAGetElementType(&element) != 0 ||
      (element != gdidt_Char && element != gdidt_Octet)) {
    return false;
  }
  // One byte per element: the value's whole size.
  std::vector<unsigned char> bytes(static_cast<GDIDataArray*>(value)->GDIDATAGetMaxElementNumber(), 0);
  const size_t length = std::strlen(text);
  if (bytes.empty() || length >= bytes.size()) {
    return false;
  }
  std::memcpy(bytes.data(), text, length);
  return value->GDIDATASetValue(bytes.data()) == 0;
}

// Narrower types take the low bits without a range check, so the caller keeps the number in range:
// 70000 set on a Short becomes 70000 - 65536 = 4464, and -1 on a UShort becomes 65535. An
// enumeration is handled as a Short, matching the 2 bytes PackedSize counts for it.
bool SetNumber(GDIDataBaseType* value, int32_t number) {
  switch (value != nullptr ? value->GDIDATAGetType() : noDefinition) {
    case gdidt_Short:
    case gdidt_Enum:
      return static_cast<GDIDataShort*>(value)->GDIDATASetShortValue(static_cast<int16_t>(number)) == 0;
    case gdidt_UShort:
      return static_cast<GDIDataUShort*>(value)->GDIDATASetUShortValue(static_cast<uint16_t>(number)) == 0;
    case gdidt_Long:
      return static_cast<GDIDataLong*>(value)->GDIDATASetLongValue(number) == 0;
    case gdidt_ULong:
      return static_cast<GDIDataULong*>(value)->GDIDATASetULongValue(static_cast<uint32_t>(number)) == 0;
    case gdidt_Boolean:
      return static_cast<GDIDataBoolean*>(value)->GDIDATASetBooleanValue(number != 0 ? 1 : 0) == 0;
    case gdidt_Octet:
      return static_cast<GDIDataUChar*>(value)->GDIDATASetUCharValue(static_cast<unsigned char>(number)) == 0;
    default:
      return false;
  }
}

// Reads fewer types than SetNumber writes: a Boolean or an Octet answers false. `number` is
// untouched on false.
bool Number(GDIDataBaseType* value, int32_t& number) {
  switch (value != nullptr ? value->GDIDATAGetType() : noDefinition) {
    case gdidt_Short:
    case gdidt_Enum:
      number = static_cast<GDIDataShort*>(value)->GDIDATAGetShortValue();
      return true;
    case gdidt_UShort:
      number = static_cast<GDIDataUShort*>(value)->GDIDATAGetUShortValue();
      return true;
    case gdidt_Long:
      number = static_cast<GDIDataLong*>(value)->GDIDATAGetLongValue();
      return true;
    case gdidt_ULong:
      // A value above 2147483647 comes out negative: 4294967295 reads as -1.
      number = static_cast<int32_t>(static_cast<GDIDataULong*>(value)->GDIDATAGetULongValue());
      return true;
    default:
      return false;
  }
}

// Takes Double only; a Float value is refused, not converted.
bool SetReal(GDIDataBaseType* value, double number) {
  return value != nullptr && value->GDIDATAGetType() == gdidt_Double &&
         static_cast<GDIDataDouble*>(value)->GDIDATASetDoubleValue(number) == 0;
}

bool Real(GDIDataBaseType* value, double& number) {
  if (value == nullptr || value->GDIDATAGetType() != gdidt_Double) {
    return false;
  }
  number = static_cast<GDIDataDouble*>(value)->GDIDATAGetDoubleValue();
  return true;
}

bool Reals(GDIDataBaseType* sequence, std::vector<double>& numbers) {
  // Cast before the checks, but not used until the condition below has established that it is a
  // sequence.
  auto* elements = static_cast<GDIDataSequence*>(sequence);
  GDIDATATYPE type = noDefinition;
  uint32_t size = 0;
  if (sequence == nullptr || sequence->GDIDATAGetType() != gdidt_Sequence ||
      elements->GDIDATAGetElementType(&type) != 0 || type != gdidt_Double ||
      elements->GDIDATAGetCurrentSize(&size) != 0) {
    return false;
  }
  // Sized first, because the elements are copied straight into the vector's storage; the check for
  // Double above is what makes the 8-byte elements fit.
  numbers.assign(size, 0.0);
  // The elements come back to back; an empty sequence has nothing to copy.
  return size == 0 || elements->GDIDATAGetValue(reinterpret_cast<unsigned char*>(numbers.data())) == 0;
}

GDIDataBaseType* Selector(GDIDataBaseType* value) {
  GDIDataBaseType* selector = nullptr;
  if (value == nullptr || value->GDIDATAGetType() != gdidt_Union ||
      static_cast<GDIDataUnion*>(value)->GDIDATAGetSwitchType(selector) != 0) {
    return nullptr;
  }
  return selector;
}

// Uses Print and Note, not Step, so an expected refusal does not mark the run as failed.
void CDeviceWorkspace::PrintRefusal(const char* what, int16_t result, const GDIERROR& error) {
  m_Run.Print("error of %s: %d (qualifier %d, grade %d, code %d) \"%s\"", what, result, error.iQual,
              error.iGrade, error.iCode, error.szText);
  m_Run.Note(CDeviceRun::ENote::kRefused, "%s: %d \"%s\"", what, result, error.szText);
}

namespace {

// Deletes a device function. An information report on its way to the
// application holds the function a moment after a stream ended: the
// coordinator answers COERR_OBJECTLOCKED (-1033) meanwhile, and the
// deletion is tried again for up to ten seconds.
int16_t DeleteFunction(GDIDeviceConnection* connection, GDIDeviceFunction* function, GDIERROR& error) {
  constexpr int16_t kObjectLocked = -1033;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int16_t r;
  // The deletion is tried at least once, and any result other than the lock ends the loop at once.
  // If the object is still locked after the ten seconds, -1033 is returned and becomes the failed
  // step.
  while ((r = connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error)) == kObjectLocked &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return r;
}

}  // namespace

// Can be called again, as the destructor does: lists are emptied, the flag is cleared and the
// pointer set to null as it goes, so a second call finds nothing to do. A failure does not stop
// it; the remaining parts are still taken down.
bool CDeviceWorkspace::Close() {
  bool closed = true;
  GDIERROR error{};
  // No report reaches a sink once its objects are being deleted.
  if (m_WorkSpace != nullptr) {
    std::lock_guard<std::mutex> lock(g_RunsLock);
    if (const auto registered = g_Runs.find(m_WorkSpace); registered != g_Runs.end()) {
      // Taking the lock waits for a sink that is still running, so after this line none is, and
      // what the sinks refer to is no longer used through them.
      registered->second.sinks.clear();
    }
  }
  while (!m_Functions.empty()) {
    const auto [connection, function] = m_Functions.back();
    // Removed from the list before the attempt, so that a failed deletion is not repeated for
    // ever. Functions go before the connections they were made on, the latest first.
    m_Functions.pop_back();
    // The step stands left of && so that it runs even when `closed` is already false.
    closed = m_Run.Step("delete the device function", DeleteFunction(connection, function, error), &error) &&
             closed;
  }
  while (!m_Connections.empty()) {
    GDIDeviceConnection* connection = m_Connections.back();
    m_Connections.pop_back();
    closed = m_Run.Step("delete the connection",
                        m_WorkSpace->GDICODeleteDeviceConnection(connection, gdictSYNC, &error), &error) &&
             closed;
  }
  if (m_Loaded) {
    m_Loaded = false;
    closed = m_Run.Step("unload the driver", m_WorkSpace->GDICOUnloadDriver()) && closed;
  }
  if (m_WorkSpace != nullptr) {
    {
      // The entry goes before the workspace does, so the map never holds a deleted workspace. The
      // inner block releases the lock before the coordinator is called, since a callback made
      // during the deletion would need it.
      std::lock_guard<std::mutex> lock(g_RunsLock);
      g_Runs.erase(m_WorkSpace);
    }
    closed =
        m_Run.Step("delete the workspace", m_Session.coordinator->GDICODeleteGDIWorkSpace(m_WorkSpace)) &&
        closed;
    m_WorkSpace = nullptr;
  }
  return closed;
}
