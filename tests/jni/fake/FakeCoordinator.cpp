/*
 * Stands in for the coordinator's C++ classes with objects whose answers a test scripts. The
 * facade classes hold a pointer to an implementation item, which keeps results, outputs, numbers,
 * error records and recorded arguments under method names. A facade method typically records its
 * arguments, runs Call, which counts, may throw and gives the scripted result, and then hands out
 * scripted data. Objects come from fake::NewObject and stay in a table until fake::Delete; a test
 * reaches the script of one through fake::ImplementationOf. Each item has its own mutex, and
 * another guards the tables.
 */
#include "FakeCoordinator.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

// ------------------------------------------------------------ scripting

void DCDBaseItem_I::Script(const std::string& method, int16_t result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_results[method] = result;
  // Scripting a result also ends a failure set by ThrowFrom, so the later of the two calls
  // decides.
  m_throwing.erase(method);
}

// The failure repeats on each call until Script is used for the same method; a result scripted
// earlier is kept but not reached meanwhile.
void DCDBaseItem_I::ThrowFrom(const std::string& method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_throwing.insert(method);
}

int16_t DCDBaseItem_I::Call(const char* method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counted before the throw, so CallCount includes calls that ended in the exception.
  ++m_calls[method];
  if (m_throwing.count(method) != 0) {
    throw std::runtime_error(std::string("scripted failure of ") + method);
  }
  const auto found = m_results.find(method);
  // A method without a script succeeds with 0, so a test has to name just the calls that should
  // answer otherwise.
  return found != m_results.end() ? found->second : 0;
}

uint32_t DCDBaseItem_I::CallCount(const std::string& method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Looked up with find because operator[] would add an entry for a method that was merely asked
  // about.
  const auto found = m_calls.find(method);
  return found != m_calls.end() ? found->second : 0;
}

void DCDBaseItem_I::SetIdentifier(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_identifier = bytes;
}

void DCDBaseItem_I::CopyIdentifierTo(char* field, size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy ends at the first zero byte or at size - 1, whichever comes first. For a field of
  // 256, an identifier of 300 characters gives 255 and the zero at index 255; "ab", a zero and
  // "cd" give 2. The size must be at least 1, as size - 1 would wrap around for 0.
  const size_t length = std::min<size_t>(::strnlen(m_identifier.c_str(), m_identifier.size()), size - 1);
  std::memcpy(field, m_identifier.data(), length);
  field[length] = '\0';
}

// The pointer to an array carries its length in the type, so sizeof gives 256 here and not the
// size of a pointer.
void DCDBaseItem_I::CopyIdentifier(char (*identifier)[256]) {
  CopyIdentifierTo(*identifier, sizeof *identifier);
}

// The pointer is stored as it is and not owned: the object must stay alive as long as the method
// may hand it out.
void DCDBaseItem_I::SetOutput(const std::string& method, void* object) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_outputs[method] = object;
}

void* DCDBaseItem_I::Output(const std::string& method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_outputs.find(method);
  return found != m_outputs.end() ? found->second : nullptr;
}

void DCDBaseItem_I::SetNumbers(const std::string& method, std::vector<int64_t> numbers) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_numbers[method] = std::move(numbers);
}

int64_t DCDBaseItem_I::Number(const std::string& method, size_t index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_numbers.find(method);
  // An unscripted method and an index past the list both read as 0, so callers can fetch a fixed
  // set of numbers even when a test scripted fewer.
  return found != m_numbers.end() && index < found->second.size() ? found->second[index] : 0;
}

void DCDBaseItem_I::Record(const std::string& method, std::string text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A later call replaces the text, so a test sees the arguments of the latest call under this
  // name.
  m_recorded[method] = std::move(text);
}

std::string DCDBaseItem_I::Identifier() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns the stored bytes in full, while CopyIdentifierTo stops at a zero byte and cuts to the
  // field.
  return m_identifier;
}

std::string DCDBaseItem_I::Recorded(const std::string& method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_recorded.find(method);
  // Empty is also what some calls record, such as GDICODriverIdentify; use CallCount to tell
  // whether a method ran.
  return found != m_recorded.end() ? found->second : std::string();
}

void DCDBaseItem_I::SetError(const std::string& method, const GDIERROR& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_errors[method] = error;
}

void DCDBaseItem_I::FillError(const std::string& method, GDIERROR* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_errors.find(method);
  // Without a scripted error the caller's record keeps what it held before, and a null record is
  // accepted.
  if (error != nullptr && found != m_errors.end()) {
    *error = found->second;
  }
}

void DCDBaseItem_I::SetItems(std::vector<void*> items) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_items = std::move(items);
  // The cursor starts past the end, so a next step without a first step reports the end and hands
  // out nothing.
  m_cursor = m_items.size();
}

std::vector<void*> DCDBaseItem_I::Items() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A copy, so a caller can loop over the members without this lock while it calls methods that
  // lock the members themselves.
  return m_items;
}

void DCDBaseItem_I::SetData(std::string bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_data = std::move(bytes);
}

std::string DCDBaseItem_I::Data() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_data;
}

void DCDBaseItem_I::CopyDataIn(const unsigned char* from, size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces the earlier content whole; the stored length becomes the size given.
  m_data.assign(reinterpret_cast<const char*>(from), size);
}

void DCDBaseItem_I::CopyDataOut(unsigned char* to, size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Short data is padded with zeros, and the stored bytes grow with it. With 3 bytes stored and 8
  // wanted, the caller gets 5 zeros at the end, and Data() returns 8 bytes afterwards.
  if (m_data.size() < size) {
    m_data.resize(size, '\0');
  }
  std::memcpy(to, m_data.data(), size);
}

bool DCDBaseItem_I::Step(bool first, void*& item) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (first) {
    // With items A and B, a first step gives A at 0, the next one B at 1, and the one after moves
    // to 2 and returns false. Further steps stay at 2, since the cursor is not moved past the
    // size. A first step starts over.
    m_cursor = 0;
  } else if (m_cursor < m_items.size()) {
    ++m_cursor;
  }
  if (m_cursor >= m_items.size()) {
    return false;
  }
  // Written just when there is an item; on false the caller's pointer is left alone.
  item = m_items[m_cursor];
  return true;
}

void DCDBaseItem_I::SetParent(void* parent) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_parent = parent;
}

void* DCDBaseItem_I::Parent() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_parent;
}

void DCDBaseItem_I::SetCallbacks(const Callbacks& callbacks) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callbacks = callbacks;
}

DCDBaseItem_I::Callbacks DCDBaseItem_I::GetCallbacks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_callbacks;
}

// ------------------------------------------------------------ facades

namespace {

DCDBaseItem_I& Impl(const DCDBaseItem* facade) {
  // The facade must have been bound to its implementation, as CFake does; a facade constructed on
  // its own still holds a null pointer.
  return *facade->GetDCDBaseItemPtr();
}

// Iterators keep their pointer apart from the other items, so this overload lets the templates
// below treat both families alike.
DCDBaseItem_I& Impl(const GDIIterator* facade) {
  return *facade->GetGDIIteratorPtr();
}

std::string Text(const char* text) {
  // A null argument is recorded as "(null)", which keeps it apart from an empty string in the
  // recorded text.
  return text != nullptr ? std::string(text) : std::string("(null)");
}

std::string Pointer(const void* pointer) {
  // Written in decimal, so a recorded pointer can be compared with an address held as a number;
  // null becomes "0".
  return std::to_string(reinterpret_cast<uintptr_t>(pointer));
}

// The object a method hands out: the scripted one, whatever the result.
template <class Facade, class T>
int16_t HandOut(const Facade* facade, const char* method, T*& object) {
  // Cleared first, so the caller is left with null and not a stale pointer when Call throws.
  object = nullptr;
  const int16_t result = Impl(facade).Call(method);
  // The cast from void* doesn't check the type: the scripted object must be of the facade type
  // that this method hands out.
  object = static_cast<T*>(Impl(facade).Output(method));
  return result;
}

// An iterator's step: the scripted result when it is not 0, else the next
// item of the walk, -3002 past the last.
template <class Facade, class T>
int16_t Walk(const Facade* facade, const char* method, bool first, T*& item) {
  item = nullptr;
  const int16_t result = Impl(facade).Call(method);
  // A scripted failure returns before the step, so the cursor stays where it was and the walk can
  // go on from there.
  if (result != 0) {
    return result;
  }
  void* next = nullptr;
  if (!Impl(facade).Step(first, next)) {
    return -3002;
  }
  item = static_cast<T*>(next);
  return 0;
}

template <class Facade>
int16_t Identifier(const Facade* facade, char (*identifier)[256]) {
  const int16_t result = Impl(facade).Call("GDICOGetIdentifier");
  // On another result the caller's buffer is not touched.
  if (result == 0) {
    Impl(facade).CopyIdentifier(identifier);
  }
  return result;
}

template <class Facade>
int16_t InstanceName(const Facade* facade, char (*instanceName)[512]) {
  const int16_t result = Impl(facade).Call("GDICOGetInstanceName");
  if (result == 0) {
    // Instance name and identifier come from the same stored bytes and differ in their limits. A
    // name of 300 characters is complete here, where up to 511 fit, but is cut to 255 by
    // Identifier.
    Impl(facade).CopyIdentifierTo(*instanceName, sizeof *instanceName);
  }
  return result;
}

// A call with an error record: records what the binding passed, fills the
// scripted record.
template <class Facade>
int16_t WithError(const Facade* facade, const char* method, const std::string& passed, GDIERROR* error) {
  // Recorded before the call, so the arguments can be checked even when Call throws.
  Impl(facade).Record(method, passed);
  const int16_t result = Impl(facade).Call(method);
  // Filled whatever the result, so a test can pair a success with a filled record; when Call
  // throws, this line is not reached.
  Impl(facade).FillError(method, error);
  return result;
}

template <class Facade, class T>
T Parent(const Facade* facade) {
  // The call is made for its count and a possible scripted exception; its result is dropped
  // because the method returns a pointer and has no status.
  Impl(facade).Call("GetParentObj");
  return static_cast<T>(Impl(facade).Parent());
}

}  // namespace

// Null until SetDCDBaseItemPtr is called; the facade's methods need the pointer.
DCDBaseItem::DCDBaseItem() : m_pDCDBaseItem_I(nullptr) {}
// The implementation is not deleted here: the facade just refers to it, and both are members of
// the CFake that owns them.
DCDBaseItem::~DCDBaseItem() = default;
void DCDBaseItem::SetDCDBaseItemPtr(DCDBaseItem_I* item) {
  m_pDCDBaseItem_I = item;
}
DCDBaseItem_I* DCDBaseItem::GetDCDBaseItemPtr() const {
  return m_pDCDBaseItem_I;
}

// Workspace.
GDIWorkSpace::GDIWorkSpace() = default;
GDIWorkSpace::~GDIWorkSpace() = default;
int16_t GDIWorkSpace::GDICOGetIdentifier(char (*identifier)[256]) {
  return Identifier(this, identifier);
}
int16_t GDIWorkSpace::GDICOPrepareInstances(const char* macroFile, GDIERROR* error, uint16_t alignment) {
  // Arguments are recorded one per line in the order written here. A file "m.txt" with alignment 8
  // gives "m.txt", a line break and "8". Tests that read the text depend on this order.
  return WithError(this, "GDICOPrepareInstances", Text(macroFile) + "\n" + std::to_string(alignment), error);
}
int16_t GDIWorkSpace::GDICOLoadDriver(const char* dcdFile, const char* driverFile, const char* language,
                                      GDIERROR* error, uint16_t alignment) {
  // Four lines: description file, driver file, language and alignment. A null argument still takes
  // its line, as "(null)", so the later ones keep their places.
  return WithError(this, "GDICOLoadDriver",
                   Text(dcdFile) + "\n" + Text(driverFile) + "\n" + Text(language) + "\n" + std::to_string(alignment),
                   error);
}
int16_t GDIWorkSpace::GDICOUnloadDriver() {
  return Impl(this).Call("GDICOUnloadDriver");
}
int16_t GDIWorkSpace::GDICOGetDevFuncByName(const char* instanceName, GDIDeviceFunction*& deviceFunction) {
  // The name is recorded but not looked up: the scripted object is handed out for whatever name is
  // asked.
  Impl(this).Record("GDICOGetDevFuncByName", Text(instanceName));
  return HandOut(this, "GDICOGetDevFuncByName", deviceFunction);
}
int16_t GDIWorkSpace::GDICOGetDevFuncIterator(GDIDevFuncIterator*& iterator) {
  // A test has to script the iterator as this method's output; otherwise the result is 0 with a
  // null iterator.
  return HandOut(this, "GDICOGetDevFuncIterator", iterator);
}
int16_t GDIWorkSpace::GDICOGetDeviceConnectionIterator(GDIDeviceConnectionIterator*& iterator) {
  return HandOut(this, "GDICOGetDeviceConnectionIterator", iterator);
}
int16_t GDIWorkSpace::GDICOGetDCDModuleIterator(DCDModuleIterator*& iterator) {
  return HandOut(this, "GDICOGetDCDModuleIterator", iterator);
}
int16_t GDIWorkSpace::GDICODriverIdentify(GDIIDENT* ident, GDIERROR* error) {
  const int16_t result = WithError(this, "GDICODriverIdentify", std::string(), error);
  // Filled on failure too. The versions are numbers 0 and 1 under this method's name, and both
  // text fields get the identifier of the workspace, cut to their own sizes.
  if (ident != nullptr) {
    ident->DeviceVersion = static_cast<int32_t>(Impl(this).Number("GDICODriverIdentify", 0));
    ident->DriverVersion = static_cast<int32_t>(Impl(this).Number("GDICODriverIdentify", 1));
    Impl(this).CopyIdentifierTo(ident->DriverName, sizeof ident->DriverName);
    Impl(this).CopyIdentifierTo(ident->Factory, sizeof ident->Factory);
  }
  return result;
}
int16_t GDIWorkSpace::GDICODeleteDeviceConnection(GDIDeviceConnection* connection, GDICOMMTYPE commType,
                                                  GDIERROR* error) {
  // Records the connection's address but deletes nothing: the object stays in the table until
  // fake::Delete.
  return WithError(this, "GDICODeleteDeviceConnection", Pointer(connection) + "\n" + std::to_string(commType),
                   error);
}
int16_t GDIWorkSpace::GDICOGetGDIError(GDIDITERRORPARAMETER& parameter, GDIERROR* error) {
  // The parameter text may fill its field without a closing zero, so strnlen limits the read to
  // the field. It comes last in the record because it could contain line breaks itself.
  return WithError(this, "GDICOGetGDIError",
                   std::to_string(parameter.iQual) + "\n" + std::to_string(parameter.iGrade) + "\n" +
                       std::to_string(parameter.iCode) + "\n" +
                       std::string(parameter.szParameter, ::strnlen(parameter.szParameter, sizeof parameter.szParameter)),
                   error);
}
int16_t GDIWorkSpace::GDICOExtendWorkspace(const char* macroFile, GDIERROR* error, uint16_t alignment) {
  return WithError(this, "GDICOExtendWorkspace", Text(macroFile) + "\n" + std::to_string(alignment), error);
}

// Module.
DCDModule::DCDModule() = default;
DCDModule::~DCDModule() = default;
int16_t DCDModule::GDICOGetIdentifier(char (*identifier)[256]) {
  return Identifier(this, identifier);
}
int16_t DCDModule::GDICOGetDCDDevFuncIterator(DCDDevFuncIterator*& iterator) {
  return HandOut(this, "GDICOGetDCDDevFuncIterator", iterator);
}
int16_t DCDModule::GDICOGetConnectingData(GDIDataBaseType*& connectingData) {
  return HandOut(this, "GDICOGetConnectingData", connectingData);
}
int16_t DCDModule::GDICOCreateDeviceConnection(GDICOMMTYPE commType, const char* const instanceName,
                                               GDIDataBaseType* connectingData, GDIDeviceConnection*& connection,
                                               GDIERROR* error) {
  // The parameter object is recorded under a key of its own, since WithError writes the other
  // arguments under the plain method name and would replace it.
  Impl(this).Record("GDICOCreateDeviceConnection.parameters", Pointer(connectingData));
  const int16_t result = WithError(this, "GDICOCreateDeviceConnection",
                                   std::to_string(commType) + "\n" + Text(instanceName), error);
  // Set after the call and whatever its result. Unlike in HandOut, nothing is cleared beforehand,
  // so if Call throws the caller's pointer stays as it was.
  connection = static_cast<GDIDeviceConnection*>(Impl(this).Output("GDICOCreateDeviceConnection"));
  return result;
}

// Device connection.
GDIDeviceConnection::GDIDeviceConnection() = default;
GDIDeviceConnection::~GDIDeviceConnection() = default;
int16_t GDIDeviceConnection::GDICOGetIdentifier(char (*identifier)[256]) {
  return Identifier(this, identifier);
}
int16_t GDIDeviceConnection::GDICOGetInstanceName(char (*instanceName)[512]) {
  return InstanceName(this, instanceName);
}
int16_t GDIDeviceConnection::GDICOVDIdentify(GDIIDENT* ident, GDIERROR* error) {
  // Works as GDICODriverIdentify does, with the numbers scripted under this method's name on the
  // connection.
  const int16_t result = WithError(this, "GDICOVDIdentify", std::string(), error);
  if (ident != nullptr) {
    ident->DeviceVersion = static_cast<int32_t>(Impl(this).Number("GDICOVDIdentify", 0));
    ident->DriverVersion = static_cast<int32_t>(Impl(this).Number("GDICOVDIdentify", 1));
    Impl(this).CopyIdentifierTo(ident->DriverName, sizeof ident->DriverName);
    Impl(this).CopyIdentifierTo(ident->Factory, sizeof ident->Factory);
  }
  return result;
}
int16_t GDIDeviceConnection::GDICOVDStatus(GDISTAT* status, GDIERROR* error) {
  const int16_t result = WithError(this, "GDICOVDStatus", std::string(), error);
  if (status != nullptr) {
    // The order of this table is the order of the scripted numbers: 0 is iLog, 3 is iReserved, 6
    // is iCode. Moving an entry shifts what existing scripts mean.
    int16_t* const words[] = {&status->iLog, &status->iPhys, &status->iPhase, &status->iReserved,
                              &status->iQual, &status->iGrade, &status->iCode};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) {
      *words[i] = static_cast<int16_t>(Impl(this).Number("GDICOVDStatus", i));
    }
    // The status text is the connection's identifier, so setting that changes both.
    Impl(this).CopyIdentifierTo(status->szText, sizeof status->szText);
  }
  return result;
}
int16_t GDIDeviceConnection::GDICOCheckVDPreparation(GDICOMMTYPE commType, GDIERROR* error) {
  return WithError(this, "GDICOCheckVDPreparation", std::to_string(commType), error);
}
int16_t GDIDeviceConnection::GDICOStopWorking(GDICOMMTYPE commType, GDIERROR* error) {
  return WithError(this, "GDICOStopWorking", std::to_string(commType), error);
}
int16_t GDIDeviceConnection::GDICOCreateDeviceFunction(const char* name, const char* const instanceName,
                                                       GDIDataBaseType* createParameters, GDICOMMTYPE commType,
                                                       GDIDeviceFunction*& deviceFunction, GDIERROR* error) {
  // Kept under a separate key for the same reason as in GDICOCreateDeviceConnection.
  Impl(this).Record("GDICOCreateDeviceFunction.parameters", Pointer(createParameters));
  const int16_t result = WithError(this, "GDICOCreateDeviceFunction",
                                   Text(name) + "\n" + Text(instanceName) + "\n" + std::to_string(commType), error);
  deviceFunction = static_cast<GDIDeviceFunction*>(Impl(this).Output("GDICOCreateDeviceFunction"));
  return result;
}
int16_t GDIDeviceConnection::GDICOGetCreateParameterData(const char* name, GDIDataBaseType*& createParameters) {
  // The name has no influence on the object handed out, which is the one scripted for the method.
  Impl(this).Record("GDICOGetCreateParameterData", Text(name));
  return HandOut(this, "GDICOGetCreateParameterData", createParameters);
}
int16_t GDIDeviceConnection::GDICODeleteDeviceFunction(GDICOMMTYPE commType, GDIDeviceFunction* deviceFunction,
                                                       GDIERROR* error) {
  // The communication type is on the first line and the pointer on the second, the reverse of
  // GDICODeleteDeviceConnection.
  return WithError(this, "GDICODeleteDeviceFunction", std::to_string(commType) + "\n" + Pointer(deviceFunction),
                   error);
}
GDIWorkSpace* GDIDeviceConnection::GetParentObj() {
  // The parent was stored as void*, so the object given to NewObject or SetParent has to be a
  // GDIWorkSpace for this cast to hold.
  return Parent<GDIDeviceConnection, GDIWorkSpace*>(this);
}

// Described device function and its instance.
DCDDeviceFunction::DCDDeviceFunction() = default;
DCDDeviceFunction::~DCDDeviceFunction() = default;
int16_t DCDDeviceFunction::GDICOGetIdentifier(char (*identifier)[256]) {
  return Identifier(this, identifier);
}
int16_t DCDDeviceFunction::GDICOGetDCDComObjIterator(DCDComObjectIterator*& iterator) {
  return HandOut(this, "GDICOGetDCDComObjIterator", iterator);
}
int16_t DCDDeviceFunction::GDICOGetDCDOperationIterator(DCDOperationIterator*& iterator) {
  return HandOut(this, "GDICOGetDCDOperationIterator", iterator);
}

GDIDeviceFunction::GDIDeviceFunction() = default;
GDIDeviceFunction::~GDIDeviceFunction() = default;
int16_t GDIDeviceFunction::GDICOGetInstanceName(char (*instanceName)[512]) {
  return InstanceName(this, instanceName);
}
int16_t GDIDeviceFunction::GDICOCreateComObject(const char* name, const char* const instanceName,
                                                GDICOMMTYPE commType, GDIComObject*& comObject, GDIERROR* error) {
  const int16_t result = WithError(this, "GDICOCreateComObject",
                                   Text(name) + "\n" + Text(instanceName) + "\n" + std::to_string(commType), error);
  // The scripted object is handed out even when the result reports a failure, so a test can check
  // that the binding goes by the result.
  comObject = static_cast<GDIComObject*>(Impl(this).Output("GDICOCreateComObject"));
  return result;
}
int16_t GDIDeviceFunction::GDICOCreateOperation(const char* name, const char* const instanceName,
                                                GDIOperation*& operation, GDIERROR* error) {
  const int16_t result =
      WithError(this, "GDICOCreateOperation", Text(name) + "\n" + Text(instanceName), error);
  operation = static_cast<GDIOperation*>(Impl(this).Output("GDICOCreateOperation"));
  return result;
}
int16_t GDIDeviceFunction::GDICOGetComObjectByName(const char* instanceName, GDIComObject*& comObject) {
  // As with the other lookups by name, recording is the one use made of the name.
  Impl(this).Record("GDICOGetComObjectByName", Text(instanceName));
  return HandOut(this, "GDICOGetComObjectByName", comObject);
}
int16_t GDIDeviceFunction::GDICOGetComObjectIterator(GDIComObjectIterator*& iterator) {
  return HandOut(this, "GDICOGetComObjectIterator", iterator);
}
int16_t GDIDeviceFunction::GDICOGetOperationByName(const char* instanceName, GDIOperation*& operation) {
  Impl(this).Record("GDICOGetOperationByName", Text(instanceName));
  return HandOut(this, "GDICOGetOperationByName", operation);
}
int16_t GDIDeviceFunction::GDICOGetOperationIterator(GDIOperationIterator*& iterator) {
  return HandOut(this, "GDICOGetOperationIterator", iterator);
}
GDIDeviceConnection* GDIDeviceFunction::GetParentObj() {
  return Parent<GDIDeviceFunction, GDIDeviceConnection*>(this);
}

// Communication objects.
DCDComObject::DCDComObject() = default;
DCDComObject::~DCDComObject() = default;
int16_t DCDComObject::GDICOGetIdentifier(char (*identifier)[256]) {
  return Identifier(this, identifier);
}
int16_t DCDComObject::GDICOGetProperties(COMOBJECTTYPE* type, GDIACCRIGHTS* accessRights) {
  const int16_t result = Impl(this).Call("GDICOGetProperties");
  // Both pointers are optional and are filled whatever the result: number 0 is the object type,
  // number 1 the access rights.
  if (type != nullptr) {
    *type = static_cast<COMOBJECTTYPE>(Impl(this).Number("GDICOGetProperties", 0));
  }
  if (accessRights != nullptr) {
    *accessRights = static_cast<GDIACCRIGHTS>(Impl(this).Number("GDICOGetProperties", 1));
  }
  return result;
}

GDIComObject::GDIComObject() = default;
GDIComObject::~GDIComObject() = default;
int16_t GDIComObject::GDICOGetInstanceName(char (*instanceName)[512]) {
  return InstanceName(this, instanceName);
}
int16_t GDIComObject::GDICOGetInputParameterData(GDIDataBaseType*& value) {
  return HandOut(this, "GDICOGetInputParameterData", value);
}
int16_t GDIComObject::GDICOGetOutputParameterData(GDIDataBaseType*& value) {
  return HandOut(this, "GDICOGetOutputParameterData", value);
}
int16_t GDIComObject::GDICOWrite(GDICOMMTYPE commType, GDIERROR* error) {
  // The value written is not looked at; the fake keeps the communication type and the count of
  // calls.
  return WithError(this, "GDICOWrite", std::to_string(commType), error);
}
int16_t GDIComObject::GDICORead(GDICOMMTYPE commType, GDIERROR* error) {
  return WithError(this, "GDICORead", std::to_string(commType), error);
}
int16_t GDIComObject::GDICOAcceptOccured(ACCEPTOCCURED* occured) {
  // The flag is cleared when it is read, as the engine does.
  const int16_t result = Impl(this).Call("GDICOAcceptOccured");
  if (occured != nullptr) {
    *occured = static_cast<ACCEPTOCCURED>(Impl(this).Number("GDICOAcceptOccured", 0));
    // Scripting 1 makes the next read give 1 and the one after it 0. A call with a null pointer
    // reads nothing and so leaves the flag set.
    Impl(this).SetNumbers("GDICOAcceptOccured", {0});
  }
  return result;
}
int16_t GDIComObject::GDICOInfReportOccured(INFREPORTOCCURED* occured) {
  const int16_t result = Impl(this).Call("GDICOInfReportOccured");
  if (occured != nullptr) {
    *occured = static_cast<INFREPORTOCCURED>(Impl(this).Number("GDICOInfReportOccured", 0));
    // Cleared under its own method name, so reading this flag leaves the accept flag alone.
    Impl(this).SetNumbers("GDICOInfReportOccured", {0});
  }
  return result;
}
GDIDeviceFunction* GDIComObject::GetParentObj() {
  return Parent<GDIComObject, GDIDeviceFunction*>(this);
}

// Operations.
DCDOperation::DCDOperation() = default;
DCDOperation::~DCDOperation() = default;
int16_t DCDOperation::GDICOGetIdentifier(char (*identifier)[256]) {
  return Identifier(this, identifier);
}

GDIOperation::GDIOperation() = default;
GDIOperation::~GDIOperation() = default;
int16_t GDIOperation::GDICOGetInstanceName(char (*instanceName)[512]) {
  return InstanceName(this, instanceName);
}
int16_t GDIOperation::GDICOGetInputParameterData(GDIDataBaseType*& value) {
  return HandOut(this, "GDICOGetInputParameterData", value);
}
int16_t GDIOperation::GDICOGetOutputParameterData(GDIDataBaseType*& value) {
  return HandOut(this, "GDICOGetOutputParameterData", value);
}
int16_t GDIOperation::GDICOExecute(GDICOMMTYPE commType, GDIERROR* error) {
  return WithError(this, "GDICOExecute", std::to_string(commType), error);
}
GDIDeviceFunction* GDIOperation::GetParentObj() {
  return Parent<GDIOperation, GDIDeviceFunction*>(this);
}

// Iterators: GDICOGetFirstItem and GDICOGetNextItem hand out what is
// scripted for them.
GDIIterator::GDIIterator() : m_pGDIIterator_I(nullptr) {}
GDIIterator::~GDIIterator() = default;
// Iterators have their own setter and take a GDIIterator_I, which is why Bind has two overloads.
void GDIIterator::SetGDIIteratorPtr(GDIIterator_I* iterator) {
  m_pGDIIterator_I = iterator;
}
GDIIterator_I* GDIIterator::GetGDIIteratorPtr() const {
  return m_pGDIIterator_I;
}

GDIWorkSpaceIterator::GDIWorkSpaceIterator() = default;
GDIWorkSpaceIterator::~GDIWorkSpaceIterator() = default;
int16_t GDIWorkSpaceIterator::GDICOGetFirstWorkSpace(GDIWorkSpace*& workSpace) {
  // The first and the next step are scripted and counted under their own names but move the same
  // cursor of the iterator.
  return Walk(this, "GDICOGetFirstWorkSpace", true, workSpace);
}
int16_t GDIWorkSpaceIterator::GDICOGetNextWorkSpace(GDIWorkSpace*& workSpace) {
  return Walk(this, "GDICOGetNextWorkSpace", false, workSpace);
}

// Defines an iterator class whose methods differ from the others in the item type alone. The items
// must have been set as that facade type, because Walk casts them back from void* unchecked.
#define FAKE_ITERATOR(Iterator, Item)                               \
  Iterator::Iterator() = default;                                   \
  Iterator::~Iterator() = default;                                  \
  int16_t Iterator::GDICOGetFirstItem(Item*& item) {                \
    return Walk(this, "GDICOGetFirstItem", true, item);             \
  }                                                                 \
  int16_t Iterator::GDICOGetNextItem(Item*& item) {                 \
    return Walk(this, "GDICOGetNextItem", false, item);             \
  }

// A further iterator class needs a line here and an entry in Makers, where it is paired with
// GDIIterator_I.
FAKE_ITERATOR(DCDModuleIterator, DCDModule)
FAKE_ITERATOR(GDIDeviceConnectionIterator, GDIDeviceConnection)
FAKE_ITERATOR(DCDDevFuncIterator, DCDDeviceFunction)
FAKE_ITERATOR(GDIDevFuncIterator, GDIDeviceFunction)
FAKE_ITERATOR(DCDComObjectIterator, DCDComObject)
FAKE_ITERATOR(GDIComObjectIterator, GDIComObject)
FAKE_ITERATOR(DCDOperationIterator, DCDOperation)
FAKE_ITERATOR(GDIOperationIterator, GDIOperation)
FAKE_ITERATOR(GDIDataTypeIterator, GDIDataBaseType)
#undef FAKE_ITERATOR

// Values: the type and the element type as scripted.
GDIDataBaseType::GDIDataBaseType() : m_pGDIDataBaseType_I(nullptr) {}
GDIDataBaseType::~GDIDataBaseType() = default;
int16_t GDIDataBaseType::GDICOGetIdentifier(char (*identifier)[256]) {
  return Identifier(this, identifier);
}
DATAINSTANCEVERSION GDIDataBaseType::GDIDATAGetInstanceVersion() {
  // The methods here that return a value and no status drop the scripted result; a test can still
  // count them or make them throw.
  Impl(this).Call("GDIDATAGetInstanceVersion");
  return static_cast<DATAINSTANCEVERSION>(Impl(this).Number("GDIDATAGetInstanceVersion", 0));
}
GDIDATATYPE GDIDataBaseType::GDIDATAGetType() {
  Impl(this).Call("GDIDATAGetType");
  // NewValue scripts this number, so values made by it report their type without further setup;
  // others report 0 until it is set.
  return static_cast<GDIDATATYPE>(Impl(this).Number("GDIDATAGetType", 0));
}
uint32_t GDIDataBaseType::GDIDATAGetOrdValue() {
  Impl(this).Call("GDIDATAGetOrdValue");
  // The lookup by ordinal value in a union compares this same number.
  return static_cast<uint32_t>(Impl(this).Number("GDIDATAGetOrdValue", 0));
}

namespace {

// The width of an element of a simple type in the engine's data buffer.
size_t ElementWidth(int64_t type) {
  switch (type) {
    case gdidt_Short:
    case gdidt_UShort:
      return 2;
    case gdidt_Long:
    case gdidt_ULong:
    case gdidt_Float:
      return 4;
    case gdidt_Double:
      return 8;
    // A type not listed above counts as one byte per element.
    default:
      return 1;
  }
}

// The size of a value's data buffer: an array's maximum or a sequence's
// current number of elements times the element width; other values have
// none here.
size_t DataSize(DCDBaseItem_I& value) {
  // The kind is the name given to NewObject, so it has to match these strings. The count is read
  // under the name of the method that reports it, which makes the buffer size follow what a test
  // scripts for that method.
  const char* const count = value.Kind() == "GDIDataArray"      ? "GDIDATAGetMaxElementNumber"
                            : value.Kind() == "GDIDataSequence" ? "GDIDATAGetCurrentSize"
                                                                : nullptr;
  if (count == nullptr) {
    // For other kinds a successful set therefore stores an empty buffer, and a get copies nothing.
    return 0;
  }
  // An array with a maximum of 10 and gdidt_Long elements gives 10 * 4 = 40 bytes. The count
  // passes through uint32_t first, so that widening can't extend a sign. Reading the numbers
  // directly doesn't count as a call of the methods they belong to.
  return static_cast<size_t>(static_cast<uint32_t>(value.Number(count, 0))) *
         ElementWidth(value.Number("GDIDATAGetElementType", 0));
}

// The whole data buffer from or into the caller's buffer.
int16_t CopyIn(DCDBaseItem_I& value, const unsigned char* buffer) {
  const int16_t result = value.Call("GDIDATASetValue");
  if (result == 0) {
    // The buffer comes without a length, so the caller must supply at least DataSize bytes.
    value.CopyDataIn(buffer, DataSize(value));
  }
  return result;
}

int16_t CopyOut(DCDBaseItem_I& value, unsigned char* buffer) {
  const int16_t result = value.Call("GDIDATAGetValue");
  if (result == 0) {
    // The caller's buffer must have room for DataSize bytes; stored data that is shorter is filled
    // up with zeros. On a scripted failure the buffer is left alone.
    value.CopyDataOut(buffer, DataSize(value));
  }
  return result;
}

}  // namespace

int16_t GDIDataBaseType::GDIDATASetValue(unsigned char* buffer) {
  // GDIDataArray defines no buffer methods of its own here, so its buffer goes through this pair,
  // while GDIDataSequence has its own.
  return CopyIn(Impl(this), buffer);
}
int16_t GDIDataBaseType::GDIDATAGetValue(unsigned char* buffer) {
  return CopyOut(Impl(this), buffer);
}

namespace {

template <class Facade>
int16_t ElementType(Facade* facade, GDIDATATYPE* type) {
  // Shared by sequences and arrays. The number it reports is also the one that DataSize uses for
  // the element width.
  const int16_t result = Impl(facade).Call("GDIDATAGetElementType");
  if (type != nullptr) {
    *type = static_cast<GDIDATATYPE>(Impl(facade).Number("GDIDATAGetElementType", 0));
  }
  return result;
}

}  // namespace

GDIDataSequence::GDIDataSequence() = default;
GDIDataSequence::~GDIDataSequence() = default;
int16_t GDIDataSequence::GDIDATASetValue(unsigned char* buffer) {
  return CopyIn(Impl(this), buffer);
}
int16_t GDIDataSequence::GDIDATAGetValue(unsigned char* buffer) {
  return CopyOut(Impl(this), buffer);
}
int16_t GDIDataSequence::GDIDATAGetSubType(uint32_t, GDIDataBaseType*& element) {
  // The number passed is neither used nor recorded, unlike the index in GDIDATAGetSubTypeByIndex.
  return HandOut(this, "GDIDATAGetSubType", element);
}
int16_t GDIDataSequence::GDIDATAGetSequenceType(GDISEQUENCETYPE* type) {
  const int16_t result = Impl(this).Call("GDIDATAGetSequenceType");
  if (type != nullptr) {
    *type = static_cast<GDISEQUENCETYPE>(Impl(this).Number("GDIDATAGetSequenceType", 0));
  }
  return result;
}
int16_t GDIDataSequence::GDIDATAGetMaxElementNumber(uint32_t* maximum) {
  // Reports the scripted maximum, which is independent of the current size; the fake doesn't
  // compare the two.
  const int16_t result = Impl(this).Call("GDIDATAGetMaxElementNumber");
  if (maximum != nullptr) {
    *maximum = static_cast<uint32_t>(Impl(this).Number("GDIDATAGetMaxElementNumber", 0));
  }
  return result;
}
int16_t GDIDataSequence::GDIDATAGetCurrentSize(uint32_t* size) {
  const int16_t result = Impl(this).Call("GDIDATAGetCurrentSize");
  if (size != nullptr) {
    *size = static_cast<uint32_t>(Impl(this).Number("GDIDATAGetCurrentSize", 0));
  }
  return result;
}
int16_t GDIDataSequence::GDIDATASetCurrentSize(uint32_t size) {
  Impl(this).Record("GDIDATASetCurrentSize", std::to_string(size));
  const int16_t result = Impl(this).Call("GDIDATASetCurrentSize");
  if (result == 0) {
    // Stored under the name of the getter, so GDIDATAGetCurrentSize and DataSize both follow.
    // After a size of 3 with gdidt_Short elements, the next get copies 6 bytes. A scripted failure
    // keeps the old size.
    Impl(this).SetNumbers("GDIDATAGetCurrentSize", {size});
  }
  return result;
}
int16_t GDIDataSequence::GDIDATAGetSubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  // The index is recorded for the test to check; the same scripted element is handed out for each
  // index.
  Impl(this).Record("GDIDATAGetSubTypeByIndex", std::to_string(index));
  return HandOut(this, "GDIDATAGetSubTypeByIndex", element);
}
int16_t GDIDataSequence::GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  // No copy is made: the object handed out is the one scripted under this method's name.
  Impl(this).Record("GDIDATAGetCopySubTypeByIndex", std::to_string(index));
  return HandOut(this, "GDIDATAGetCopySubTypeByIndex", element);
}
int16_t GDIDataSequence::GDIDATAGetElementType(GDIDATATYPE* type) {
  return ElementType(this, type);
}

// Scalars: the value under "value", minimum, maximum and step under
// "limits" (floating values as the bits of a double).
namespace {

template <class T>
T FromNumber(int64_t number) {
  // if constexpr drops the branch that doesn't apply, so an integer type never meets the reading
  // of bits below.
  if constexpr (std::is_floating_point_v<T>) {
    double value = 0;
    // memcpy takes the 64 bits over unchanged, where a cast would convert the number:
    // 0x3FF8000000000000 becomes 1.5. An unscripted 0 reads as 0.0.
    std::memcpy(&value, &number, sizeof value);
    return static_cast<T>(value);
  } else {
    // Keeps the low bits of the number: 70000 read as int16_t gives 70000 - 65536 = 4464.
    return static_cast<T>(number);
  }
}

template <class T>
int64_t ToNumber(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    // A float is widened first, so both floating types share one stored form. Widening is exact,
    // and FromNumber gives back the same float.
    const double wide = value;
    int64_t number = 0;
    std::memcpy(&number, &wide, sizeof number);
    return number;
  } else {
    return static_cast<int64_t>(value);
  }
}

template <class T, class Facade>
T Scalar(Facade* facade, const char* method, const char* key, size_t index) {
  // The method name serves for counting and throwing, while the value comes from key. The three
  // limit getters can thus share one list, and the result of the call is dropped.
  Impl(facade).Call(method);
  return FromNumber<T>(Impl(facade).Number(key, index));
}

template <class T, class Facade>
int16_t StoreScalar(Facade* facade, const char* method, T value) {
  const int16_t result = Impl(facade).Call(method);
  if (result == 0) {
    // The getter reads the same key, so a stored value comes back. It is not checked against the
    // limits, and a scripted failure leaves the old value.
    Impl(facade).SetNumbers("value", {ToNumber(value)});
  }
  return result;
}

}  // namespace

// V is used for the class and for the accessor names: Short defines GDIDataShort with
// GDIDATAGetShortValue and GDIDATASetShortValue. #V builds the matching string, so the name a test
// scripts is the method's own. T is the type passed in and out.
#define FAKE_SCALAR(V, T)                                                 \
  GDIData##V::GDIData##V() = default;                                     \
  GDIData##V::~GDIData##V() = default;                                    \
  T GDIData##V::GDIDATAGetMinValue() {                                    \
    return Scalar<T>(this, "GDIDATAGetMinValue", "limits", 0);            \
  }                                                                       \
  T GDIData##V::GDIDATAGetMaxValue() {                                    \
    return Scalar<T>(this, "GDIDATAGetMaxValue", "limits", 1);            \
  }                                                                       \
  T GDIData##V::GDIDATAGetStepValue() {                                   \
    return Scalar<T>(this, "GDIDATAGetStepValue", "limits", 2);           \
  }                                                                       \
  T GDIData##V::GDIDATAGet##V##Value() {                                  \
    return Scalar<T>(this, "GDIDATAGet" #V "Value", "value", 0);          \
  }                                                                       \
  int16_t GDIData##V::GDIDATASet##V##Value(T value) {                     \
    return StoreScalar(this, "GDIDATASet" #V "Value", value);             \
  }

// The getters of the limits read numbers 0, 1 and 2 of "limits", so a test sets the three of a
// value with one SetNumbers call.
FAKE_SCALAR(Short, int16_t)
FAKE_SCALAR(UShort, uint16_t)
FAKE_SCALAR(Long, int32_t)
FAKE_SCALAR(ULong, uint32_t)
FAKE_SCALAR(Float, float)
FAKE_SCALAR(Double, double)
FAKE_SCALAR(Char, char)
FAKE_SCALAR(UChar, unsigned char)
#undef FAKE_SCALAR

GDIDataBoolean::GDIDataBoolean() = default;
GDIDataBoolean::~GDIDataBoolean() = default;
unsigned char GDIDataBoolean::GDIDATAGetBooleanValue() {
  // Written out and not made by the macro, because this class gets no minimum, maximum or step
  // here.
  return Scalar<unsigned char>(this, "GDIDATAGetBooleanValue", "value", 0);
}
int16_t GDIDataBoolean::GDIDATASetBooleanValue(unsigned char value) {
  return StoreScalar(this, "GDIDATASetBooleanValue", value);
}

GDIDataDevFuncReference::GDIDataDevFuncReference() = default;
GDIDataDevFuncReference::~GDIDataDevFuncReference() = default;
GDIDeviceFunction* GDIDataDevFuncReference::GDIDATAGetDevFunc() {
  Impl(this).Call("GDIDATAGetDevFunc");
  return static_cast<GDIDeviceFunction*>(Impl(this).Output("GDIDATAGetDevFunc"));
}
int16_t GDIDataDevFuncReference::GDIDATASetDevFunc(GDIDeviceFunction* deviceFunction) {
  const int16_t result = Impl(this).Call("GDIDATASetDevFunc");
  if (result == 0) {
    // Stored under the getter's name, so the next GDIDATAGetDevFunc returns it. The device
    // function is not owned, and a scripted failure keeps the earlier reference.
    Impl(this).SetOutput("GDIDATAGetDevFunc", deviceFunction);
  }
  return result;
}

GDIDataArray::GDIDataArray() = default;
GDIDataArray::~GDIDataArray() = default;
int16_t GDIDataArray::GDIDATAGetSubType(uint32_t, GDIDataBaseType*& element) {
  return HandOut(this, "GDIDATAGetSubType", element);
}
uint32_t GDIDataArray::GDIDATAGetMaxElementNumber() {
  Impl(this).Call("GDIDATAGetMaxElementNumber");
  // An array returns the number directly, where a sequence fills a pointer and returns a status;
  // DataSize reads the same number.
  return static_cast<uint32_t>(Impl(this).Number("GDIDATAGetMaxElementNumber", 0));
}
int16_t GDIDataArray::GDIDATAGetSubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  // As in a sequence, the index is recorded and does not select the element.
  Impl(this).Record("GDIDATAGetSubTypeByIndex", std::to_string(index));
  return HandOut(this, "GDIDATAGetSubTypeByIndex", element);
}
int16_t GDIDataArray::GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  Impl(this).Record("GDIDATAGetCopySubTypeByIndex", std::to_string(index));
  return HandOut(this, "GDIDATAGetCopySubTypeByIndex", element);
}
int16_t GDIDataArray::GDIDATAGetElementType(GDIDATATYPE* type) {
  return ElementType(this, type);
}

// Structures and unions: their members are the items set on them (by
// position from 1 in a structure, by their ordinal value in a union, by
// their identifier as name); the member iterator is made at the first
// request and walks the members as they were then.
namespace {

int16_t MemberIterator(DCDBaseItem_I& composite, GDIDataTypeIterator*& iterator) {
  iterator = nullptr;
  const int16_t result = composite.Call("GDIDATAGetDataTypeIterator");
  if (result != 0) {
    return result;
  }
  void* held = composite.Output("GDIDATAGetDataTypeIterator");
  // The iterator is kept as the method's output, so later requests get the same object with the
  // same cursor. An output scripted by the test beforehand is used in its place.
  if (held == nullptr) {
    held = fake::NewObject("GDIDataTypeIterator", nullptr);
    // Setting the items puts the cursor past the end, so a walk has to begin with the first item.
    // The table owns the iterator, and deleting the structure does not remove it.
    fake::ImplementationOf(held)->SetItems(composite.Items());
    composite.SetOutput("GDIDATAGetDataTypeIterator", held);
  }
  iterator = static_cast<GDIDataTypeIterator*>(held);
  return 0;
}

int16_t MemberByName(DCDBaseItem_I& composite, const char* name, GDIDataBaseType*& member) {
  member = nullptr;
  // Recorded before the call, so a lookup that fails or throws still shows the name asked for.
  composite.Record("GDIDATAGetSubvalueByName", Text(name));
  const int16_t result = composite.Call("GDIDATAGetSubvalueByName");
  if (result != 0) {
    return result;
  }
  for (void* item : composite.Items()) {
    DCDBaseItem_I* const implementation = fake::ImplementationOf(item);
    // The whole identifier has to match, case included, and the first of several equal names wins.
    // A null name and an item that is no longer in the table match nothing, which leads to -1031.
    if (implementation != nullptr && name != nullptr && implementation->Identifier() == name) {
      member = static_cast<GDIDataBaseType*>(item);
      return 0;
    }
  }
  return -1031;
}

}  // namespace

GDIDataStructure::GDIDataStructure() = default;
GDIDataStructure::~GDIDataStructure() = default;
int16_t GDIDataStructure::GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) {
  return MemberIterator(Impl(this), iterator);
}
int16_t GDIDataStructure::GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member) {
  return MemberByName(Impl(this), name, member);
}
int16_t GDIDataStructure::GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member) {
  member = nullptr;
  Impl(this).Record("GDIDATAGetSubvalueByOrdValue", std::to_string(ordValue));
  const int16_t result = Impl(this).Call("GDIDATAGetSubvalueByOrdValue");
  if (result != 0) {
    return result;
  }
  const std::vector<void*> members = Impl(this).Items();
  // Positions count from 1. With three members, 1 gives members[0] and 3 gives members[2], while 0
  // and 4 give -1026; the test for 0 also keeps ordValue - 1 from wrapping around.
  if (ordValue == 0 || ordValue > members.size()) {
    return -1026;
  }
  member = static_cast<GDIDataBaseType*>(members[ordValue - 1]);
  return 0;
}

GDIDataUnion::GDIDataUnion() = default;
GDIDataUnion::~GDIDataUnion() = default;
int16_t GDIDataUnion::GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) {
  return MemberIterator(Impl(this), iterator);
}
int16_t GDIDataUnion::GDIDATAGetSwitchType(GDIDataBaseType*& switchValue) {
  // The switch value is scripted separately and doesn't decide which member the lookups below
  // return.
  return HandOut(this, "GDIDATAGetSwitchType", switchValue);
}
int16_t GDIDataUnion::GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member) {
  return MemberByName(Impl(this), name, member);
}
int16_t GDIDataUnion::GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member) {
  member = nullptr;
  Impl(this).Record("GDIDATAGetSubvalueByOrdValue", std::to_string(ordValue));
  const int16_t result = Impl(this).Call("GDIDATAGetSubvalueByOrdValue");
  if (result != 0) {
    return result;
  }
  for (void* item : Impl(this).Items()) {
    DCDBaseItem_I* const implementation = fake::ImplementationOf(item);
    if (implementation != nullptr &&
        static_cast<uint32_t>(implementation->Number("GDIDATAGetOrdValue", 0)) == ordValue) {
      member = static_cast<GDIDataBaseType*>(item);
      return 0;
    }
  }
  // An unknown ordinal value ends here with -1031, whereas a position outside a structure gives
  // -1026.
  return -1031;
}

// Enumerations: a short value whose type has the members under "members"
// (their values as numbers, their names as recorded text, one per line);
// the walking position is the value's own.
namespace {

int16_t EnumStep(DCDBaseItem_I& value, const char* method, bool first, GDIENUMERATIONMEMBER* member) {
  // A scripted failure returns before the position changes, so the walk can be resumed.
  const int16_t result = value.Call(method);
  if (result != 0) {
    return result;
  }
  const int64_t position = first ? 0 : value.Number("position", 0) + 1;
  // Stored before the end is checked, so repeated steps past the last member keep counting up and
  // keep giving -3002 until a first step sets 0.
  value.SetNumbers("position", {position});
  const std::string names = value.Recorded("members");
  std::vector<std::string> split;
  size_t start = 0;
  // "A" and "B" on two lines give two names. A closing line break adds an empty third one, since
  // start then equals the size and the loop runs once more. An empty text gives no names, so the
  // first step already reports the end.
  while (start <= names.size() && !names.empty()) {
    const size_t end = names.find('\n', start);
    split.push_back(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  if (static_cast<size_t>(position) >= split.size()) {
    return -3002;
  }
  // Name and number are matched by position, so both lists need the same order; a missing number
  // reads as 0. The caller's record is written just when there is a member at the position.
  member->iValue = static_cast<int16_t>(value.Number("members", static_cast<size_t>(position)));
  // At most 49 characters and a zero, as the engine copies the name.
  const std::string& name = split[static_cast<size_t>(position)];
  const size_t length = std::min(name.size(), sizeof member->szName - 1);
  std::memcpy(member->szName, name.data(), length);
  member->szName[length] = '\0';
  return 0;
}

}  // namespace

GDIDataEnum::GDIDataEnum() = default;
GDIDataEnum::~GDIDataEnum() = default;
int16_t GDIDataEnum::GDIDATAGetMinValue() {
  // An enumeration reads its limits and value like a short, and with the same keys, but is written
  // out because its accessors carry Short in their names and not the name of the class.
  return Scalar<int16_t>(this, "GDIDATAGetMinValue", "limits", 0);
}
int16_t GDIDataEnum::GDIDATAGetMaxValue() {
  return Scalar<int16_t>(this, "GDIDATAGetMaxValue", "limits", 1);
}
int16_t GDIDataEnum::GDIDATAGetStepValue() {
  return Scalar<int16_t>(this, "GDIDATAGetStepValue", "limits", 2);
}
int16_t GDIDataEnum::GDIDATAGetShortValue() {
  return Scalar<int16_t>(this, "GDIDATAGetShortValue", "value", 0);
}
int16_t GDIDataEnum::GDIDATASetShortValue(int16_t value) {
  return StoreScalar(this, "GDIDATASetShortValue", value);
}
int16_t GDIDataEnum::GDIDATAGetFirstElement(GDIENUMERATIONMEMBER* member) {
  // The member walk keeps its position under "position", apart from "value", so walking doesn't
  // change the value.
  return EnumStep(Impl(this), "GDIDATAGetFirstElement", true, member);
}
int16_t GDIDataEnum::GDIDATAGetNextElement(GDIENUMERATIONMEMBER* member) {
  return EnumStep(Impl(this), "GDIDATAGetNextElement", false, member);
}

// ------------------------------------------------------------ objects

namespace {

// The overloads let CFake bind either family with one call; the type of the facade picks the
// setter.
void Bind(DCDBaseItem& facade, DCDBaseItem_I* implementation) {
  facade.SetDCDBaseItemPtr(implementation);
}

void Bind(GDIIterator& facade, GDIIterator_I* implementation) {
  facade.SetGDIIteratorPtr(implementation);
}

// Gives the table one type for the fakes of different classes. They are deleted through this base,
// so the virtual destructor is what lets the real object be destroyed.
struct CFakeBase {
  virtual ~CFakeBase() = default;
  virtual void* Facade() = 0;
  virtual DCDBaseItem_I& Implementation() = 0;
};

template <class F, class I = DCDBaseItem_I>
struct CFake : CFakeBase {
  explicit CFake(const std::string& kind) : implementation(kind) { Bind(facade, &implementation); }
  // This address is the key in the table and the pointer the binding sees. It is cast back from
  // void* to F or to a base such as GDIDataBaseType, which relies on that base starting at the
  // same address as F.
  void* Facade() override { return &facade; }
  DCDBaseItem_I& Implementation() override { return implementation; }

  // Declared before the facade, so it is built first and destroyed last, and the facade's pointer
  // is valid for as long as the facade exists.
  I implementation;
  F facade;
};

using Maker = std::function<std::unique_ptr<CFakeBase>(const std::string&)>;

template <class F, class I = DCDBaseItem_I>
Maker MakerOf() {
  return [](const std::string& kind) -> std::unique_ptr<CFakeBase> { return std::make_unique<CFake<F, I>>(kind); };
}

// Maps a kind to the function that builds it. A class missing here can't be made: NewObject
// returns null for its name. The kind is also passed to the implementation, where DataSize
// compares it.
const std::map<std::string, Maker>& Makers() {
  // A local static is built at the first call, with thread-safe initialization, so the table is
  // ready even when an object is made before main.
  static const std::map<std::string, Maker> makers = {
      {"DCDModule", MakerOf<DCDModule>()},
      {"GDIWorkSpace", MakerOf<GDIWorkSpace>()},
      {"GDIDeviceConnection", MakerOf<GDIDeviceConnection>()},
      {"DCDDeviceFunction", MakerOf<DCDDeviceFunction>()},
      {"GDIDeviceFunction", MakerOf<GDIDeviceFunction>()},
      {"DCDComObject", MakerOf<DCDComObject>()},
      {"GDIComObject", MakerOf<GDIComObject>()},
      {"DCDOperation", MakerOf<DCDOperation>()},
      {"GDIOperation", MakerOf<GDIOperation>()},
      {"GDIDataBaseType", MakerOf<GDIDataBaseType>()},
      {"GDIDataSequence", MakerOf<GDIDataSequence>()},
      {"GDIDataArray", MakerOf<GDIDataArray>()},
      {"GDIDataDevFuncReference", MakerOf<GDIDataDevFuncReference>()},
      {"GDIDataBoolean", MakerOf<GDIDataBoolean>()},
      {"GDIDataChar", MakerOf<GDIDataChar>()},
      {"GDIDataUChar", MakerOf<GDIDataUChar>()},
      {"GDIDataShort", MakerOf<GDIDataShort>()},
      {"GDIDataUShort", MakerOf<GDIDataUShort>()},
      {"GDIDataLong", MakerOf<GDIDataLong>()},
      {"GDIDataULong", MakerOf<GDIDataULong>()},
      {"GDIDataFloat", MakerOf<GDIDataFloat>()},
      {"GDIDataDouble", MakerOf<GDIDataDouble>()},
      {"GDIDataEnum", MakerOf<GDIDataEnum>()},
      {"GDIDataStructure", MakerOf<GDIDataStructure>()},
      {"GDIDataUnion", MakerOf<GDIDataUnion>()},
      {"GDIWorkSpaceIterator", MakerOf<GDIWorkSpaceIterator, GDIIterator_I>()},
      {"DCDModuleIterator", MakerOf<DCDModuleIterator, GDIIterator_I>()},
      {"GDIDeviceConnectionIterator", MakerOf<GDIDeviceConnectionIterator, GDIIterator_I>()},
      {"DCDDevFuncIterator", MakerOf<DCDDevFuncIterator, GDIIterator_I>()},
      {"GDIDevFuncIterator", MakerOf<GDIDevFuncIterator, GDIIterator_I>()},
      {"DCDComObjectIterator", MakerOf<DCDComObjectIterator, GDIIterator_I>()},
      {"GDIComObjectIterator", MakerOf<GDIComObjectIterator, GDIIterator_I>()},
      {"DCDOperationIterator", MakerOf<DCDOperationIterator, GDIIterator_I>()},
      {"GDIOperationIterator", MakerOf<GDIOperationIterator, GDIIterator_I>()},
      {"GDIDataTypeIterator", MakerOf<GDIDataTypeIterator, GDIIterator_I>()},
  };
  return makers;
}

// Guards the two tables, the live coordinator and the version. It is separate from the mutex in
// each item, which protects that item's script.
std::mutex g_objectsMutex;
// Owns the fakes, keyed by facade address. The entries point to heap objects, so changes to the
// map don't move them.
std::map<const void*, std::unique_ptr<CFakeBase>> g_objects;
// Coordinators are created and deleted by their users, so this table just refers to their
// implementations and owns none.
std::map<const void*, GDICoordinator_I*> g_coordinators;
GDICoordinator* g_liveCoordinator = nullptr;
// The version reported until SetCoordinatorVersion changes it: 1.5.9.0.
uint16_t g_version[4] = {1, 5, 9, 0};

}  // namespace

namespace fake {

void* NewObject(const std::string& kind, void* parent) {
  const auto maker = Makers().find(kind);
  if (maker == Makers().end()) {
    return nullptr;
  }
  std::unique_ptr<CFakeBase> object = maker->second(kind);
  object->Implementation().SetParent(parent);
  // Read before the move below, which leaves object empty. The address stays good because the fake
  // itself doesn't move.
  void* const facade = object->Facade();
  // Locked after the object is complete, so other threads can't find one that has no parent yet.
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  g_objects.emplace(facade, std::move(object));
  return facade;
}

DCDModule* NewModule(const std::string& identifier) {
  void* const module = NewObject("DCDModule", nullptr);
  // The lookup takes the lock again, which works because NewObject has released it by the time it
  // returns.
  ImplementationOf(module)->SetIdentifier(identifier);
  return static_cast<DCDModule*>(module);
}

GDIDataBaseType* NewValue(int32_t type, int32_t elementType) {
  static const std::map<int32_t, const char*> kinds = {
      {gdidt_Array, "GDIDataArray"},     {gdidt_Sequence, "GDIDataSequence"},
      {gdidt_DevFuncRef, "GDIDataDevFuncReference"}, {gdidt_Boolean, "GDIDataBoolean"},
      {gdidt_Char, "GDIDataChar"},       {gdidt_Octet, "GDIDataUChar"},
      {gdidt_Short, "GDIDataShort"},     {gdidt_UShort, "GDIDataUShort"},
      {gdidt_Long, "GDIDataLong"},       {gdidt_ULong, "GDIDataULong"},
      {gdidt_Float, "GDIDataFloat"},     {gdidt_Double, "GDIDataDouble"},
      {gdidt_Enum, "GDIDataEnum"},       {gdidt_Struct, "GDIDataStructure"},
      {gdidt_Union, "GDIDataUnion"}};
  // A type without an entry still gives a value, of the plain GDIDataBaseType, so a test can
  // present a type that has no class of its own.
  const auto found = kinds.find(type);
  const char* const kind = found != kinds.end() ? found->second : "GDIDataBaseType";
  void* const value = NewObject(kind, nullptr);
  DCDBaseItem_I* const implementation = ImplementationOf(value);
  // The number is the type as passed, even for the fallback above, so GDIDATAGetType reports just
  // what the test asked for.
  implementation->SetNumbers("GDIDATAGetType", {type});
  implementation->SetNumbers("GDIDATAGetElementType", {elementType});
  return static_cast<GDIDataBaseType*>(value);
}

// Finds the script behind a facade address, first among the owned fakes and then among the
// coordinators; an unknown address gives null. The lock ends with the call, so the pointer is good
// until the object is deleted.
DCDBaseItem_I* ImplementationOf(const void* object) {
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  const auto found = g_objects.find(object);
  if (found != g_objects.end()) {
    return &found->second->Implementation();
  }
  const auto coordinator = g_coordinators.find(object);
  return coordinator != g_coordinators.end() ? coordinator->second : nullptr;
}

void Delete(const void* object) {
  // Declared before the lock and so destroyed after it: the fake's destructor runs with the mutex
  // already released. An unknown address leaves this empty, and nothing happens.
  std::unique_ptr<CFakeBase> removed;
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  const auto found = g_objects.find(object);
  if (found != g_objects.end()) {
    removed = std::move(found->second);
    g_objects.erase(found);
  }
}

void SetCoordinatorVersion(uint16_t major, uint16_t minor, uint16_t third, uint16_t fourth) {
  // Locked over the four writes, so GDICOGetVersion can't read a mix of two versions. The setting
  // outlasts the coordinators and applies to later ones too.
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  g_version[0] = major;
  g_version[1] = minor;
  g_version[2] = third;
  g_version[3] = fourth;
}

GDICoordinator* LiveCoordinator() {
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  return g_liveCoordinator;
}

}  // namespace fake

// ------------------------------------------------------------ coordinator

GDICoordinator::GDICoordinator() : m_pGDICoordinator_I(new GDICoordinator_I("GDICoordinator")) {
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  g_coordinators[this] = m_pGDICoordinator_I;
  // The newest coordinator becomes the live one, even if an earlier one still exists.
  g_liveCoordinator = this;
}

GDICoordinator::~GDICoordinator() {
  {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    g_coordinators.erase(this);
    // Destroying an older coordinator leaves the newer one in place. Destroying the live one gives
    // null, and an older one that still exists doesn't take its place.
    if (g_liveCoordinator == this) {
      g_liveCoordinator = nullptr;
    }
  }
  // Deleted after the entry is gone from the table, so a lookup that starts later can't return the
  // freed implementation.
  delete m_pGDICoordinator_I;
}

int16_t GDICoordinator::GDICOCreateGDIWorkSpace(GDIWorkSpace*& workSpace, GDICB_COMPLETECO completeCO,
                                                GDICB_COMPLETEOP completeOP, GDICB_INFREPORT informationReport,
                                                GDICB_EXCEPTION exception, GDICB_ACCEPT accept,
                                                GDICB_WORKSPACERESULT initiate, GDICB_WORKSPACERESULT createFO,
                                                GDICB_WORKSPACERESULT createCO, uint32_t timeout) {
  workSpace = nullptr;
  // Four lines: the timeout, then the addresses of the three workspace result callbacks. The other
  // five callbacks are not in the text; they are kept on the workspace for tests to call.
  m_pGDICoordinator_I->Record("GDICOCreateGDIWorkSpace",
                              std::to_string(timeout) + "\n" + Pointer(reinterpret_cast<void*>(initiate)) + "\n" +
                                  Pointer(reinterpret_cast<void*>(createFO)) + "\n" +
                                  Pointer(reinterpret_cast<void*>(createCO)));
  const int16_t result = m_pGDICoordinator_I->Call("GDICOCreateGDIWorkSpace");
  if (result == 0) {
    // Each success makes a new workspace, with no parent. It is not added to the workspace
    // iterator, whose items a test has to set itself.
    workSpace = static_cast<GDIWorkSpace*>(fake::NewObject("GDIWorkSpace", nullptr));
    // The braces fill Callbacks by position, so this order has to match the order of its members.
    fake::ImplementationOf(workSpace)->SetCallbacks({completeCO, completeOP, informationReport, exception, accept});
  }
  return result;
}

int16_t GDICoordinator::GDICOGetGDIWorkSpaceIterator(GDIWorkSpaceIterator*& iterator) {
  iterator = nullptr;
  const int16_t result = m_pGDICoordinator_I->Call("GDICOGetGDIWorkSpaceIterator");
  // One iterator for the life of the coordinator, as the engine keeps it.
  void* held = m_pGDICoordinator_I->Output("GDICOGetGDIWorkSpaceIterator");
  // Also made when the scripted result is a failure, and handed out then too. The table owns it,
  // so it outlives the coordinator until fake::Delete.
  if (held == nullptr) {
    held = fake::NewObject("GDIWorkSpaceIterator", nullptr);
    m_pGDICoordinator_I->SetOutput("GDICOGetGDIWorkSpaceIterator", held);
  }
  iterator = static_cast<GDIWorkSpaceIterator*>(held);
  return result;
}

int16_t GDICoordinator::GDICODeleteGDIWorkSpace(GDIWorkSpace* workSpace) {
  // The fake keeps the workspace (callbacks may still name it); the test
  // deletes its objects at the end.
  m_pGDICoordinator_I->Record("GDICODeleteGDIWorkSpace", Pointer(workSpace));
  return m_pGDICoordinator_I->Call("GDICODeleteGDIWorkSpace");
}

void GDICoordinator::GDICOStartMonitor(const char* fileName) {
  // No file is written; the name is kept for the test to read.
  m_pGDICoordinator_I->Record("GDICOStartMonitor", Text(fileName));
  m_pGDICoordinator_I->Call("GDICOStartMonitor");
}

void GDICoordinator::GDICOStopMonitor() {
  m_pGDICoordinator_I->Call("GDICOStopMonitor");
}

void GDICoordinator::GDICOGetVersion(uint16_t* major, uint16_t* minor, uint16_t* third, uint16_t* fourth) {
  // Called before the lock is taken, so a scripted exception leaves the four outputs untouched.
  // The version comes from g_version and not from this method's numbers.
  m_pGDICoordinator_I->Call("GDICOGetVersion");
  std::lock_guard<std::mutex> lock(g_objectsMutex);
  *major = g_version[0];
  *minor = g_version[1];
  *third = g_version[2];
  *fourth = g_version[3];
}

namespace {

void Numbers(DCDBaseItem_I* implementation, const char* method, uint16_t* first, uint16_t* second,
             uint16_t* third, uint16_t* fourth) {
  // The four pointers are written without a check, so none may be null; numbers that were not
  // scripted come out as 0.
  uint16_t* const parts[] = {first, second, third, fourth};
  for (size_t i = 0; i < 4; ++i) {
    *parts[i] = static_cast<uint16_t>(implementation->Number(method, i));
  }
}

}  // namespace

int16_t GDICoordinator::GDICOGetDriverVersion(const char* driverName, const char* dcdFile, uint16_t* first,
                                              uint16_t* second, uint16_t* third, uint16_t* fourth) {
  // Two lines, the driver name first and the description file second.
  m_pGDICoordinator_I->Record("GDICOGetDriverVersion", Text(driverName) + "\n" + Text(dcdFile));
  const int16_t result = m_pGDICoordinator_I->Call("GDICOGetDriverVersion");
  // Filled whatever the result, so a test can check that numbers beside a failure are not used.
  Numbers(m_pGDICoordinator_I, "GDICOGetDriverVersion", first, second, third, fourth);
  return result;
}

int16_t GDICoordinator::GDICOGetPAVersion(uint16_t* major, uint16_t* minor, uint16_t* maintenanceMajor,
                                          uint16_t* maintenanceMinor) {
  const int16_t result = m_pGDICoordinator_I->Call("GDICOGetPAVersion");
  // The four numbers are scripted under this method's name, apart from those of
  // GDICOGetPAExtVersion.
  Numbers(m_pGDICoordinator_I, "GDICOGetPAVersion", major, minor, maintenanceMajor, maintenanceMinor);
  return result;
}

int16_t GDICoordinator::GDICOGetPAExtVersion(const char* extension, uint16_t* major, uint16_t* minor,
                                             uint16_t* maintenanceMajor, uint16_t* maintenanceMinor) {
  // The extension is recorded but doesn't select the numbers, so one scripted version answers for
  // whatever extension is asked.
  m_pGDICoordinator_I->Record("GDICOGetPAExtVersion", Text(extension));
  const int16_t result = m_pGDICoordinator_I->Call("GDICOGetPAExtVersion");
  Numbers(m_pGDICoordinator_I, "GDICOGetPAExtVersion", major, minor, maintenanceMajor, maintenanceMinor);
  return result;
}
