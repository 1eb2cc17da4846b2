// The exported object facades: each operation forwards, unchanged and
// without lock or check, to the operation of the same name of the facade's
// implementation object.
#include "TolvGDIObjAPI.h"

#include <cstdio>
#include <new>

#include "DCDModule_I.h"
#include "GDIComObject_I.h"
#include "GDICoordinator_I.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDeviceFunction_I.h"
#include "GDIOperation_I.h"
#include "GDIWorkSpace_I.h"
#include "ObjectIterators_I.h"

// ------------------------------------------------------------ items

DCDBaseItem::DCDBaseItem() : m_pDCDBaseItem_I(nullptr) {}

// The pointer to the implementation object is a raw one, so the defaulted destructor leaves that
// object alive; destroying a facade frees nothing behind it. The destructor is virtual, as the
// override in GDIDataBaseType shows, so deleting a derived facade through a DCDBaseItem pointer
// still runs the right destructor.
DCDBaseItem::~DCDBaseItem() = default;

// Binds the facade to its implementation object and must run before any forwarding operation,
// since the constructor leaves the pointer null. The parameter is the common base type, so the
// compiler cannot check the match: a GDIWorkSpace needs a GDIWorkSpace_I here, a DCDModule a
// DCDModule_I, and so on. A pointer stored earlier is overwritten without being deleted.
void DCDBaseItem::SetDCDBaseItemPtr(DCDBaseItem_I* item) {
  m_pDCDBaseItem_I = item;
}

// Returns null until SetDCDBaseItemPtr has been called. The method is const but the pointer it
// returns is not, so the implementation object can be changed even through a const facade. A
// caller needing the concrete type must downcast the result itself.
DCDBaseItem_I* DCDBaseItem::GetDCDBaseItemPtr() const {
  return m_pDCDBaseItem_I;
}

// ------------------------------------------------------------ GDIWorkSpace

GDIWorkSpace::GDIWorkSpace() = default;

GDIWorkSpace::~GDIWorkSpace() = default;

// The parameter is a pointer to a whole array of 256 chars, so the buffer size is part of the
// type: given char id[256], the caller passes &id, and an array of another length does not
// compile.
int16_t GDIWorkSpace::GDICOGetIdentifier(char (*identifier)[256]) {
  // The downcast is resolved at compile time with no run-time type test, which is why the stored
  // object must really be a GDIWorkSpace_I; any other type makes the call undefined. The cast also
  // needs the complete class, hence the include of GDIWorkSpace_I.h. The other item facades follow
  // the same pattern with their own _I class.
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOGetIdentifier(identifier);
}

int16_t GDIWorkSpace::GDICOPrepareInstances(const char* macroFile, GDIERROR* error, uint16_t alignment) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOPrepareInstances(macroFile, error, alignment);
}

// The three strings share one type, so swapped arguments would still compile. The DCD file comes
// first here, whereas GDICoordinator::GDICOGetDriverVersion takes the driver name before the DCD
// file.
int16_t GDIWorkSpace::GDICOLoadDriver(const char* dcdFile, const char* driverFile, const char* language,
                                      GDIERROR* error, uint16_t alignment) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)
      ->GDICOLoadDriver(dcdFile, driverFile, language, error, alignment);
}

int16_t GDIWorkSpace::GDICOUnloadDriver() {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOUnloadDriver();
}

// The result comes back through the reference to the caller's pointer, while the return value
// carries only the status from the implementation. This layer neither clears the reference
// beforehand nor inspects it afterwards, so what it holds after a failure is decided entirely by
// the implementation.
int16_t GDIWorkSpace::GDICOGetDevFuncByName(const char* instanceName, GDIDeviceFunction*& deviceFunction) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOGetDevFuncByName(instanceName, deviceFunction);
}

// Hands out facades of the type GDIDeviceFunction; the DCDDeviceFunction objects are reached by
// another path, through GDICOGetDCDModuleIterator and then DCDModule::GDICOGetDCDDevFuncIterator.
int16_t GDIWorkSpace::GDICOGetDevFuncIterator(GDIDevFuncIterator*& iterator) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOGetDevFuncIterator(iterator);
}

int16_t GDIWorkSpace::GDICOGetDeviceConnectionIterator(GDIDeviceConnectionIterator*& iterator) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOGetDeviceConnectionIterator(iterator);
}

int16_t GDIWorkSpace::GDICOGetDCDModuleIterator(DCDModuleIterator*& iterator) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOGetDCDModuleIterator(iterator);
}

int16_t GDIWorkSpace::GDICODriverIdentify(GDIIDENT* ident, GDIERROR* error) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICODriverIdentify(ident, error);
}

// The connection is passed by value, so the caller's own pointer variable keeps its old value
// after the call. The connection precedes the communication type here, the reverse of
// GDIDeviceConnection::GDICODeleteDeviceFunction.
int16_t GDIWorkSpace::GDICODeleteDeviceConnection(GDIDeviceConnection* connection, GDICOMMTYPE commType,
                                                  GDIERROR* error) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)
      ->GDICODeleteDeviceConnection(connection, commType, error);
}

// The parameter block is taken by reference and so must exist, while the error block is a plain
// pointer that is handed on as it is, even when null.
int16_t GDIWorkSpace::GDICOGetGDIError(GDIDITERRORPARAMETER& parameter, GDIERROR* error) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOGetGDIError(parameter, error);
}

int16_t GDIWorkSpace::GDICOExtendWorkspace(const char* macroFile, GDIERROR* error, uint16_t alignment) {
  return static_cast<GDIWorkSpace_I*>(m_pDCDBaseItem_I)->GDICOExtendWorkspace(macroFile, error, alignment);
}

// ------------------------------------------------------------ DCDModule

DCDModule::DCDModule() = default;

DCDModule::~DCDModule() = default;

int16_t DCDModule::GDICOGetIdentifier(char (*identifier)[256]) {
  return static_cast<DCDModule_I*>(m_pDCDBaseItem_I)->GDICOGetIdentifier(identifier);
}

// Gives the iterator over DCDDeviceFunction objects, from which GDICOGetDCDComObjIterator and
// GDICOGetDCDOperationIterator lead one level further down.
int16_t DCDModule::GDICOGetDCDDevFuncIterator(DCDDevFuncIterator*& iterator) {
  return static_cast<DCDModule_I*>(m_pDCDBaseItem_I)->GDICOGetDCDDevFuncIterator(iterator);
}

// Delivers the value facade through the reference. Its type is the same GDIDataBaseType that
// GDICOCreateDeviceConnection accepts as connectingData, so the data can be fetched here, filled
// in through the value classes and then passed to that call.
int16_t DCDModule::GDICOGetConnectingData(GDIDataBaseType*& connectingData) {
  return static_cast<DCDModule_I*>(m_pDCDBaseItem_I)->GDICOGetConnectingData(connectingData);
}

// The new connection arrives through the reference and the status through the return value, so the
// two have to be examined separately. The const after the star in instanceName only stops the
// parameter itself from being reassigned and does not affect callers.
int16_t DCDModule::GDICOCreateDeviceConnection(GDICOMMTYPE commType, const char* const instanceName,
                                               GDIDataBaseType* connectingData,
                                               GDIDeviceConnection*& connection, GDIERROR* error) {
  return static_cast<DCDModule_I*>(m_pDCDBaseItem_I)
      ->GDICOCreateDeviceConnection(commType, instanceName, connectingData, connection, error);
}

// ------------------------------------------------------------ GDIDeviceConnection

GDIDeviceConnection::GDIDeviceConnection() = default;

GDIDeviceConnection::~GDIDeviceConnection() = default;

int16_t GDIDeviceConnection::GDICOGetIdentifier(char (*identifier)[256]) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)->GDICOGetIdentifier(identifier);
}

// Instance names use an array of 512 chars, twice the 256 of GDICOGetIdentifier. Because the
// length is part of the pointer type, a buffer declared for one call cannot be passed to the other
// by mistake.
int16_t GDIDeviceConnection::GDICOGetInstanceName(char (*instanceName)[512]) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)->GDICOGetInstanceName(instanceName);
}

int16_t GDIDeviceConnection::GDICOVDIdentify(GDIIDENT* ident, GDIERROR* error) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)->GDICOVDIdentify(ident, error);
}

int16_t GDIDeviceConnection::GDICOVDStatus(GDISTAT* status, GDIERROR* error) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)->GDICOVDStatus(status, error);
}

int16_t GDIDeviceConnection::GDICOCheckVDPreparation(GDICOMMTYPE commType, GDIERROR* error) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)->GDICOCheckVDPreparation(commType, error);
}

int16_t GDIDeviceConnection::GDICOStopWorking(GDICOMMTYPE commType, GDIERROR* error) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)->GDICOStopWorking(commType, error);
}

// Two strings of the same type lead the list: first name, then instanceName. Swapping them
// compiles without a warning. The createParameters value has the type that
// GDICOGetCreateParameterData delivers for a given name.
int16_t GDIDeviceConnection::GDICOCreateDeviceFunction(const char* name, const char* const instanceName,
                                                       GDIDataBaseType* createParameters,
                                                       GDICOMMTYPE commType,
                                                       GDIDeviceFunction*& deviceFunction, GDIERROR* error) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)
      ->GDICOCreateDeviceFunction(name, instanceName, createParameters, commType, deviceFunction, error);
}

int16_t GDIDeviceConnection::GDICOGetCreateParameterData(const char* name,
                                                         GDIDataBaseType*& createParameters) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)
      ->GDICOGetCreateParameterData(name, createParameters);
}

// Takes the communication type first and the object second, unlike
// GDIWorkSpace::GDICODeleteDeviceConnection. The caller's pointer is passed by value and is not
// reset by the call.
int16_t GDIDeviceConnection::GDICODeleteDeviceFunction(GDICOMMTYPE commType,
                                                       GDIDeviceFunction* deviceFunction, GDIERROR* error) {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)
      ->GDICODeleteDeviceFunction(commType, deviceFunction, error);
}

// Returns the parent directly instead of through a reference and a status, so no error code
// accompanies the result. The parent of a connection is a GDIWorkSpace; a device function has a
// GDIDeviceConnection as parent, and a GDIComObject or GDIOperation has a GDIDeviceFunction, so
// repeated calls climb to the workspace.
GDIWorkSpace* GDIDeviceConnection::GetParentObj() {
  return static_cast<GDIDeviceConnection_I*>(m_pDCDBaseItem_I)->GetParentObj();
}

// ------------------------------------------------------------ DCDDeviceFunction

DCDDeviceFunction::DCDDeviceFunction() = default;

DCDDeviceFunction::~DCDDeviceFunction() = default;

int16_t DCDDeviceFunction::GDICOGetIdentifier(char (*identifier)[256]) {
  return static_cast<DCDDeviceFunction_I*>(m_pDCDBaseItem_I)->GDICOGetIdentifier(identifier);
}

int16_t DCDDeviceFunction::GDICOGetDCDComObjIterator(DCDComObjectIterator*& iterator) {
  return static_cast<DCDDeviceFunction_I*>(m_pDCDBaseItem_I)->GDICOGetDCDComObjIterator(iterator);
}

int16_t DCDDeviceFunction::GDICOGetDCDOperationIterator(DCDOperationIterator*& iterator) {
  return static_cast<DCDDeviceFunction_I*>(m_pDCDBaseItem_I)->GDICOGetDCDOperationIterator(iterator);
}

// ------------------------------------------------------------ GDIDeviceFunction

GDIDeviceFunction::GDIDeviceFunction() = default;

GDIDeviceFunction::~GDIDeviceFunction() = default;

// This facade reads the same m_pDCDBaseItem_I member as DCDDeviceFunction but casts it to
// GDIDeviceFunction_I, so the object bound to it must be of that class.
int16_t GDIDeviceFunction::GDICOGetInstanceName(char (*instanceName)[512]) {
  return static_cast<GDIDeviceFunction_I*>(m_pDCDBaseItem_I)->GDICOGetInstanceName(instanceName);
}

// Takes a communication type, which GDICOCreateOperation lacks; for an operation the type is given
// later, to GDICOExecute.
int16_t GDIDeviceFunction::GDICOCreateComObject(const char* name, const char* const instanceName,
                                                GDICOMMTYPE commType, GDIComObject*& comObject,
                                                GDIERROR* error) {
  return static_cast<GDIDeviceFunction_I*>(m_pDCDBaseItem_I)
      ->GDICOCreateComObject(name, instanceName, commType, comObject, error);
}

int16_t GDIDeviceFunction::GDICOCreateOperation(const char* name, const char* const instanceName,
                                                GDIOperation*& operation, GDIERROR* error) {
  return static_cast<GDIDeviceFunction_I*>(m_pDCDBaseItem_I)
      ->GDICOCreateOperation(name, instanceName, operation, error);
}

// Looks up by instance name, the second string of GDICOCreateComObject, and not by the name given
// first there.
int16_t GDIDeviceFunction::GDICOGetComObjectByName(const char* instanceName, GDIComObject*& comObject) {
  return static_cast<GDIDeviceFunction_I*>(m_pDCDBaseItem_I)
      ->GDICOGetComObjectByName(instanceName, comObject);
}

int16_t GDIDeviceFunction::GDICOGetComObjectIterator(GDIComObjectIterator*& iterator) {
  return static_cast<GDIDeviceFunction_I*>(m_pDCDBaseItem_I)->GDICOGetComObjectIterator(iterator);
}

int16_t GDIDeviceFunction::GDICOGetOperationByName(const char* instanceName, GDIOperation*& operation) {
  return static_cast<GDIDeviceFunction_I*>(m_pDCDBaseItem_I)
      ->GDICOGetOperationByName(instanceName, operation);
}

int16_t GDIDeviceFunction::GDICOGetOperationIterator(GDIOperationIterator*& iterator) {
  return static_cast<GDIDeviceFunction_I*>(m_pDCDBaseItem_I)->GDICOGetOperationIterator(iterator);
}

GDIDeviceConnection* GDIDeviceFunction::GetParentObj() {
  return static_cast<GDIDeviceFunction_I*>(m_pDCDBaseItem_I)->GetParentObj();
}

// ------------------------------------------------------------ DCDComObject

DCDComObject::DCDComObject() = default;

DCDComObject::~DCDComObject() = default;

int16_t DCDComObject::GDICOGetIdentifier(char (*identifier)[256]) {
  return static_cast<DCDComObject_I*>(m_pDCDBaseItem_I)->GDICOGetIdentifier(identifier);
}

// Both results are written through plain pointers, and no null test happens at this level before
// they are handed on.
int16_t DCDComObject::GDICOGetProperties(COMOBJECTTYPE* type, GDIACCRIGHTS* accessRights) {
  return static_cast<DCDComObject_I*>(m_pDCDBaseItem_I)->GDICOGetProperties(type, accessRights);
}

// ------------------------------------------------------------ GDIComObject

GDIComObject::GDIComObject() = default;

GDIComObject::~GDIComObject() = default;

int16_t GDIComObject::GDICOGetInstanceName(char (*instanceName)[512]) {
  return static_cast<GDIComObject_I*>(m_pDCDBaseItem_I)->GDICOGetInstanceName(instanceName);
}

// Delivers a value facade through the reference. Setting that value changes only the engine's
// data; GDICOWrite is the separate step that involves the driver, so a changed value has to be set
// before that call.
int16_t GDIComObject::GDICOGetInputParameterData(GDIDataBaseType*& value) {
  return static_cast<GDIComObject_I*>(m_pDCDBaseItem_I)->GDICOGetInputParameterData(value);
}

int16_t GDIComObject::GDICOGetOutputParameterData(GDIDataBaseType*& value) {
  return static_cast<GDIComObject_I*>(m_pDCDBaseItem_I)->GDICOGetOutputParameterData(value);
}

int16_t GDIComObject::GDICOWrite(GDICOMMTYPE commType, GDIERROR* error) {
  return static_cast<GDIComObject_I*>(m_pDCDBaseItem_I)->GDICOWrite(commType, error);
}

// Returns only a status; the data itself is fetched through the value facade that
// GDICOGetOutputParameterData delivers.
int16_t GDIComObject::GDICORead(GDICOMMTYPE commType, GDIERROR* error) {
  return static_cast<GDIComObject_I*>(m_pDCDBaseItem_I)->GDICORead(commType, error);
}

// The answer goes into the caller's ACCEPTOCCURED variable, while the return value is the status
// of the query itself, so the two must not be confused.
int16_t GDIComObject::GDICOAcceptOccured(ACCEPTOCCURED* occured) {
  return static_cast<GDIComObject_I*>(m_pDCDBaseItem_I)->GDICOAcceptOccured(occured);
}

int16_t GDIComObject::GDICOInfReportOccured(INFREPORTOCCURED* occured) {
  return static_cast<GDIComObject_I*>(m_pDCDBaseItem_I)->GDICOInfReportOccured(occured);
}

GDIDeviceFunction* GDIComObject::GetParentObj() {
  return static_cast<GDIComObject_I*>(m_pDCDBaseItem_I)->GetParentObj();
}

// ------------------------------------------------------------ DCDOperation

DCDOperation::DCDOperation() = default;

DCDOperation::~DCDOperation() = default;

int16_t DCDOperation::GDICOGetIdentifier(char (*identifier)[256]) {
  return static_cast<DCDOperation_I*>(m_pDCDBaseItem_I)->GDICOGetIdentifier(identifier);
}

// ------------------------------------------------------------ GDIOperation

GDIOperation::GDIOperation() = default;

GDIOperation::~GDIOperation() = default;

int16_t GDIOperation::GDICOGetInstanceName(char (*instanceName)[512]) {
  return static_cast<GDIOperation_I*>(m_pDCDBaseItem_I)->GDICOGetInstanceName(instanceName);
}

// Input and output parameters are separate value facades of the same static type, so nothing but
// the method called tells them apart. Input values should be set before GDICOExecute, which takes
// no parameter data of its own.
int16_t GDIOperation::GDICOGetInputParameterData(GDIDataBaseType*& value) {
  return static_cast<GDIOperation_I*>(m_pDCDBaseItem_I)->GDICOGetInputParameterData(value);
}

int16_t GDIOperation::GDICOGetOutputParameterData(GDIDataBaseType*& value) {
  return static_cast<GDIOperation_I*>(m_pDCDBaseItem_I)->GDICOGetOutputParameterData(value);
}

int16_t GDIOperation::GDICOExecute(GDICOMMTYPE commType, GDIERROR* error) {
  return static_cast<GDIOperation_I*>(m_pDCDBaseItem_I)->GDICOExecute(commType, error);
}

GDIDeviceFunction* GDIOperation::GetParentObj() {
  return static_cast<GDIOperation_I*>(m_pDCDBaseItem_I)->GetParentObj();
}

// ------------------------------------------------------------ iterators

GDIIterator::GDIIterator() : m_pGDIIterator_I(nullptr) {}

// As with the item facades, the implementation behind the raw pointer is not deleted here.
GDIIterator::~GDIIterator() = default;

// Iterators hold their implementation in a member of their own, separate from the one used by the
// items, but the same rule applies: bind it before the first fetch, and with the _I class that
// belongs to the concrete iterator, because the later downcasts are unchecked.
void GDIIterator::SetGDIIteratorPtr(GDIIterator_I* iterator) {
  m_pGDIIterator_I = iterator;
}

GDIIterator_I* GDIIterator::GetGDIIteratorPtr() const {
  return m_pGDIIterator_I;
}

GDIWorkSpaceIterator::GDIWorkSpaceIterator() = default;

GDIWorkSpaceIterator::~GDIWorkSpaceIterator() = default;

// The method names of this iterator differ from those it calls: GDICOGetFirstWorkSpace goes to
// GDICOGetFirstItem and GDICOGetNextWorkSpace to GDICOGetNextItem. The other iterators use the
// Item names on both sides.
int16_t GDIWorkSpaceIterator::GDICOGetFirstWorkSpace(GDIWorkSpace*& item) {
  return static_cast<GDIWorkSpaceIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

int16_t GDIWorkSpaceIterator::GDICOGetNextWorkSpace(GDIWorkSpace*& item) {
  return static_cast<GDIWorkSpaceIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

DCDModuleIterator::DCDModuleIterator() = default;

DCDModuleIterator::~DCDModuleIterator() = default;

int16_t DCDModuleIterator::GDICOGetFirstItem(DCDModule*& item) {
  return static_cast<DCDModuleIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

// No position is kept or advanced at this level. Callers holding the same facade therefore work on
// one shared implementation object, and the status it returns is the only sign this method gives
// of how the step went.
int16_t DCDModuleIterator::GDICOGetNextItem(DCDModule*& item) {
  return static_cast<DCDModuleIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

GDIDeviceConnectionIterator::GDIDeviceConnectionIterator() = default;

GDIDeviceConnectionIterator::~GDIDeviceConnectionIterator() = default;

int16_t GDIDeviceConnectionIterator::GDICOGetFirstItem(GDIDeviceConnection*& item) {
  return static_cast<GDIDeviceConnectionIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

int16_t GDIDeviceConnectionIterator::GDICOGetNextItem(GDIDeviceConnection*& item) {
  return static_cast<GDIDeviceConnectionIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

DCDDevFuncIterator::DCDDevFuncIterator() = default;

DCDDevFuncIterator::~DCDDevFuncIterator() = default;

// Easily confused with GDIDevFuncIterator: this one yields DCDDeviceFunction and comes from a
// DCDModule, the other yields GDIDeviceFunction and comes from a GDIWorkSpace.
int16_t DCDDevFuncIterator::GDICOGetFirstItem(DCDDeviceFunction*& item) {
  return static_cast<DCDDevFuncIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

int16_t DCDDevFuncIterator::GDICOGetNextItem(DCDDeviceFunction*& item) {
  return static_cast<DCDDevFuncIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

GDIDevFuncIterator::GDIDevFuncIterator() = default;

GDIDevFuncIterator::~GDIDevFuncIterator() = default;

int16_t GDIDevFuncIterator::GDICOGetFirstItem(GDIDeviceFunction*& item) {
  return static_cast<GDIDevFuncIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

int16_t GDIDevFuncIterator::GDICOGetNextItem(GDIDeviceFunction*& item) {
  return static_cast<GDIDevFuncIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

DCDComObjectIterator::DCDComObjectIterator() = default;

DCDComObjectIterator::~DCDComObjectIterator() = default;

int16_t DCDComObjectIterator::GDICOGetFirstItem(DCDComObject*& item) {
  return static_cast<DCDComObjectIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

int16_t DCDComObjectIterator::GDICOGetNextItem(DCDComObject*& item) {
  return static_cast<DCDComObjectIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

GDIComObjectIterator::GDIComObjectIterator() = default;

GDIComObjectIterator::~GDIComObjectIterator() = default;

// Yields the communication objects of a GDIDeviceFunction, obtained from its
// GDICOGetComObjectIterator; DCDComObjectIterator is the counterpart for a DCDDeviceFunction.
int16_t GDIComObjectIterator::GDICOGetFirstItem(GDIComObject*& item) {
  return static_cast<GDIComObjectIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

int16_t GDIComObjectIterator::GDICOGetNextItem(GDIComObject*& item) {
  return static_cast<GDIComObjectIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

DCDOperationIterator::DCDOperationIterator() = default;

DCDOperationIterator::~DCDOperationIterator() = default;

int16_t DCDOperationIterator::GDICOGetFirstItem(DCDOperation*& item) {
  return static_cast<DCDOperationIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

int16_t DCDOperationIterator::GDICOGetNextItem(DCDOperation*& item) {
  return static_cast<DCDOperationIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

GDIOperationIterator::GDIOperationIterator() = default;

GDIOperationIterator::~GDIOperationIterator() = default;

// The item type is GDIOperation, which has GDICOExecute; DCDOperationIterator yields DCDOperation
// instead.
int16_t GDIOperationIterator::GDICOGetFirstItem(GDIOperation*& item) {
  return static_cast<GDIOperationIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

int16_t GDIOperationIterator::GDICOGetNextItem(GDIOperation*& item) {
  return static_cast<GDIOperationIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}

// ------------------------------------------------------------ coordinator

GDICoordinator::GDICoordinator() : m_pGDICoordinator_I(nullptr) {
  // Two kinds of failure are brought together here. With std::nothrow a failed allocation gives
  // null instead of std::bad_alloc, but it does not stop exceptions from the constructor of
  // GDICoordinator_I, so an int thrown there is caught separately. In that case the language
  // releases the memory already allocated. Exceptions of other types pass through to the caller.
  try {
    m_pGDICoordinator_I = new (std::nothrow) GDICoordinator_I();
  } catch (int) {
    m_pGDICoordinator_I = nullptr;  // its list lock could not be made
  }
  // Both failures end in this one test, so the message and the thrown code are the same for
  // either. Past this point the pointer is not null, which is what lets the forwarding methods
  // below use it without a test.
  if (m_pGDICoordinator_I == nullptr) {
    std::printf("ERROR in MEMORY!!!!\n");
    // Flushing before the throw gets the message out even if nobody catches the exception and the
    // program terminates without flushing its buffers.
    std::fflush(stdout);
    // The type thrown is a plain int, so callers need catch (int); a handler for std::exception
    // does not match. The destructor does not run for an object whose constructor throws, and
    // nothing is left to free because the pointer is null.
    throw static_cast<int>(-1003);
  }
}

// Unlike the item and iterator facades, the coordinator creates its implementation itself and
// therefore deletes it.
GDICoordinator::~GDICoordinator() {
  delete m_pGDICoordinator_I;
  m_pGDICoordinator_I = nullptr;
}

// The last three callbacks, initiate, createFO and createCO, share the type GDICB_WORKSPACERESULT,
// so the compiler cannot notice if they are swapped; keep their order the same in the declaration,
// here and in the forwarded call.
int16_t GDICoordinator::GDICOCreateGDIWorkSpace(GDIWorkSpace*& workSpace, GDICB_COMPLETECO completeCO,
                                                GDICB_COMPLETEOP completeOP,
                                                GDICB_INFREPORT informationReport, GDICB_EXCEPTION exception,
                                                GDICB_ACCEPT accept, GDICB_WORKSPACERESULT initiate,
                                                GDICB_WORKSPACERESULT createFO,
                                                GDICB_WORKSPACERESULT createCO, uint32_t timeout) {
  return m_pGDICoordinator_I->GDICOCreateGDIWorkSpace(workSpace, completeCO, completeOP, informationReport,
                                                      exception, accept, initiate, createFO, createCO,
                                                      timeout);
}

int16_t GDICoordinator::GDICOGetGDIWorkSpaceIterator(GDIWorkSpaceIterator*& iterator) {
  return m_pGDICoordinator_I->GDICOGetGDIWorkSpaceIterator(iterator);
}

// Receives the facade pointer by value, so the caller's variable still holds the old address
// afterwards and should not be reused once the workspace has been deleted.
int16_t GDICoordinator::GDICODeleteGDIWorkSpace(GDIWorkSpace* workSpace) {
  return m_pGDICoordinator_I->GDICODeleteGDIWorkSpace(workSpace);
}

// Returns nothing, so a caller learns nothing from this call about whether monitoring of the given
// file began.
void GDICoordinator::GDICOStartMonitor(const char* fileName) {
  m_pGDICoordinator_I->GDICOStartMonitor(fileName);
}

void GDICoordinator::GDICOStopMonitor() {
  m_pGDICoordinator_I->GDICOStopMonitor();
}

// Answers from constants, without touching the implementation object, unlike the other version
// queries of this class.
void GDICoordinator::GDICOGetVersion(uint16_t* major, uint16_t* minor, uint16_t* third, uint16_t* fourth) {
  // A part the caller does not want is passed as null, as for the other
  // version queries.
  const uint16_t parts[4] = {1, 5, 9, 0};
  // The order must match that of parts, since the loop pairs the two arrays by index. With third
  // passed as null, for example, major gets 1, minor 5 and fourth 0, and index 2 is skipped.
  uint16_t* targets[4] = {major, minor, third, fourth};
  for (int i = 0; i < 4; ++i) {
    if (targets[i] != nullptr) {
      *targets[i] = parts[i];
    }
  }
}

// The four version parts are separate output pointers of one type, passed on in the order given,
// with no null test at this level.
int16_t GDICoordinator::GDICOGetDriverVersion(const char* driverName, const char* dcdFile, uint16_t* first,
                                              uint16_t* second, uint16_t* third, uint16_t* fourth) {
  return m_pGDICoordinator_I->GDICOGetDriverVersion(driverName, dcdFile, first, second, third, fourth);
}

int16_t GDICoordinator::GDICOGetPAVersion(uint16_t* major, uint16_t* minor, uint16_t* maintenanceMajor,
                                          uint16_t* maintenanceMinor) {
  return m_pGDICoordinator_I->GDICOGetPAVersion(major, minor, maintenanceMajor, maintenanceMinor);
}

// Differs from GDICOGetPAVersion only in the leading extension string, which is handed on as a
// pointer and not copied here.
int16_t GDICoordinator::GDICOGetPAExtVersion(const char* extension, uint16_t* major, uint16_t* minor,
                                             uint16_t* maintenanceMajor, uint16_t* maintenanceMinor) {
  return m_pGDICoordinator_I->GDICOGetPAExtVersion(extension, major, minor, maintenanceMajor,
                                                   maintenanceMinor);
}
