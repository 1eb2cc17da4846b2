// Every exported facade operation reaches the operation of the same name of
// its implementation object (a recording subclass here) with its arguments,
// and hands back its result unchanged; the listed deviations reach the
// operation they stand for, or none.
// One table of operations per class, in the order of the public headers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CallRecorder.h"
#include "DCDModule_I.h"
#include "GDIComObject_I.h"
#include "GDICoordinator_I.h"
#include "GDIDataBaseType_I.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDeviceFunction_I.h"
#include "GDIOperation_I.h"
#include "GDIWorkSpace_I.h"
#include "ObjectIterators_I.h"
#include "StructuredValues_I.h"

namespace {

using apitest::Args;
using apitest::ExpectedResult;
using apitest::Result;

// A pointer the facade passes on without looking at it.
template <class T>
T* Fake(int n) {
  // Each n gives its own address: Fake<GDIIDENT>(80) is 0x1000 + 0x500 = 0x1500 and
  // Fake<GDIDeviceConnection>(90) is 0x15A0. No object lives there, so the pointer may be handed
  // on and compared but must not be dereferenced. The inner cast widens the number to the size of
  // a pointer before it is reinterpreted.
  return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1000 + 0x10 * n));
}

// Records the workspace operations. Each body holds only RECORD, whose first argument is the
// return type and whose others are the parameters in their declared order. CheckRows compares that
// record with the name and the Args text of a table row, so the order here and the order in the
// row must agree.
class RecWorkSpace : public GDIWorkSpace_I {
 public:
  // The base gets zero and null pointers because no workspace is opened here. A facade operation
  // without an override in this class would run the real implementation on these values, so a new
  // operation needs its override before it gets a row.
  RecWorkSpace()
      : GDIWorkSpace_I(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}
  // The override keyword ties each recorder to a virtual of the implementation class. If a
  // signature changes there, this file stops compiling, whereas without the keyword the facade
  // would quietly call the real operation and the log would stay empty.
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  int16_t GDICOPrepareInstances(const char* macroFile, GDIERROR* error, uint16_t alignment) override {
    RECORD(int16_t, macroFile, error, alignment);
  }
  // Three strings of the same type stand side by side, so a facade that swapped two of them would
  // still compile. Only the recorded order of dcdFile, driverFile and language shows such a swap.
  int16_t GDICOLoadDriver(const char* dcdFile, const char* driverFile, const char* language, GDIERROR* error,
                          uint16_t alignment) override {
    RECORD(int16_t, dcdFile, driverFile, language, error, alignment);
  }
  int16_t GDICOExtendWorkspace(const char* macroFile, GDIERROR* error, uint16_t alignment) override {
    RECORD(int16_t, macroFile, error, alignment);
  }
  // With no parameters, RECORD gets the return type alone, and the matching row has an empty
  // Args().
  int16_t GDICOUnloadDriver() override { RECORD(int16_t); }
  // The parameter is a reference to a pointer, so &deviceFunction is the address of the caller's
  // own variable. A facade that passed a local pointer and copied the result back would record
  // another address and fail the row. The other reference parameters in these recorders are logged
  // in the same way.
  int16_t GDICOGetDevFuncByName(const char* instanceName, GDIDeviceFunction*& deviceFunction) override {
    RECORD(int16_t, instanceName, &deviceFunction);
  }
  int16_t GDICOGetDevFuncIterator(GDIDevFuncIterator*& iterator) override { RECORD(int16_t, &iterator); }
  int16_t GDICOGetDeviceConnectionIterator(GDIDeviceConnectionIterator*& iterator) override {
    RECORD(int16_t, &iterator);
  }
  int16_t GDICOGetDCDModuleIterator(DCDModuleIterator*& iterator) override { RECORD(int16_t, &iterator); }
  int16_t GDICODriverIdentify(GDIIDENT* ident, GDIERROR* error) override { RECORD(int16_t, ident, error); }
  // The connection comes first and the communication type second. GDICODeleteDeviceFunction of the
  // connection has these two the other way round, so a row must not be copied from one to the
  // other without reordering its Args.
  int16_t GDICODeleteDeviceConnection(GDIDeviceConnection* connection, GDICOMMTYPE commType,
                                      GDIERROR* error) override {
    RECORD(int16_t, connection, commType, error);
  }
};

// Records the module operations, among them the one that creates a connection. Since the override
// only logs, no connection comes into being and the caller's pointer gets no object from it.
class RecModule : public DCDModule_I {
 public:
  // The module is built on null pointers, which the overrides below never look at.
  RecModule() : DCDModule_I(nullptr, nullptr) {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  int16_t GDICOGetDCDDevFuncIterator(DCDDevFuncIterator*& iterator) override { RECORD(int16_t, &iterator); }
  // The record holds the address of the caller's pointer and not the pointer's value, so a row can
  // name its expected argument before the call is made.
  int16_t GDICOGetConnectingData(GDIDataBaseType*& connectingData) override {
    RECORD(int16_t, &connectingData);
  }
  // The out parameter is the fourth of five, between the connecting data and the error. It is
  // logged as an address while connectingData is logged as the pointer value that came in.
  int16_t GDICOCreateDeviceConnection(GDICOMMTYPE commType, const char* const instanceName,
                                      GDIDataBaseType* connectingData, GDIDeviceConnection*& connection,
                                      GDIERROR* error) override {
    RECORD(int16_t, commType, instanceName, connectingData, &connection, error);
  }
};

// Records the connection operations. Several of them share a signature, such as
// GDICOCheckVDPreparation and GDICOStopWorking, so for these the recorded name alone tells whether
// the facade reached the right one.
class RecConnection : public GDIDeviceConnection_I {
 public:
  // The null argument leaves the connection without any object behind it, and no device is
  // contacted by the calls recorded here.
  RecConnection() : GDIDeviceConnection_I(nullptr) {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  int16_t GDICOGetInstanceName(char (*instanceName)[512]) override { RECORD(int16_t, instanceName); }
  int16_t GDICOVDIdentify(GDIIDENT* ident, GDIERROR* error) override { RECORD(int16_t, ident, error); }
  int16_t GDICOVDStatus(GDISTAT* status, GDIERROR* error) override { RECORD(int16_t, status, error); }
  // This has the same parameters as GDICOStopWorking below. If the facade mixed the two up, the
  // arguments and the result would still agree, and the row would fail on the name.
  int16_t GDICOCheckVDPreparation(GDICOMMTYPE commType, GDIERROR* error) override {
    RECORD(int16_t, commType, error);
  }
  int16_t GDICOStopWorking(GDICOMMTYPE commType, GDIERROR* error) override {
    RECORD(int16_t, commType, error);
  }
  // This is the longest parameter list of the connection: two strings, then the parameter data,
  // the communication type, the out reference and the error. All six are recorded, so the row
  // checks the position of each.
  int16_t GDICOCreateDeviceFunction(const char* name, const char* const instanceName,
                                    GDIDataBaseType* createParameters, GDICOMMTYPE commType,
                                    GDIDeviceFunction*& deviceFunction, GDIERROR* error) override {
    RECORD(int16_t, name, instanceName, createParameters, commType, &deviceFunction, error);
  }
  int16_t GDICOGetCreateParameterData(const char* name, GDIDataBaseType*& createParameters) override {
    RECORD(int16_t, name, &createParameters);
  }
  // Here the communication type comes before the object to delete, unlike
  // GDICODeleteDeviceConnection of the workspace.
  int16_t GDICODeleteDeviceFunction(GDICOMMTYPE commType, GDIDeviceFunction* deviceFunction,
                                    GDIERROR* error) override {
    RECORD(int16_t, commType, deviceFunction, error);
  }
};

// Records the device function operations for two tests, since one implementation object has two
// facades: GetFacade yields the DCDDeviceFunction and GetDeviceFunctionFacade the
// GDIDeviceFunction. An override changed here therefore affects both tables.
class RecDeviceFunction : public GDIDeviceFunction_I {
 public:
  RecDeviceFunction() : GDIDeviceFunction_I(nullptr) {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  int16_t GDICOGetDCDComObjIterator(DCDComObjectIterator*& iterator) override { RECORD(int16_t, &iterator); }
  int16_t GDICOGetDCDOperationIterator(DCDOperationIterator*& iterator) override {
    RECORD(int16_t, &iterator);
  }
  int16_t GDICOGetInstanceName(char (*instanceName)[512]) override { RECORD(int16_t, instanceName); }
  // The name and the instance name are neighbouring strings, and the rows give them different
  // texts so that a swap shows up in the record.
  int16_t GDICOCreateComObject(const char* name, const char* const instanceName, GDICOMMTYPE commType,
                               GDIComObject*& comObject, GDIERROR* error) override {
    RECORD(int16_t, name, instanceName, commType, &comObject, error);
  }
  // Unlike the creation of a communication object, this one takes no communication type, so its
  // record has one argument fewer.
  int16_t GDICOCreateOperation(const char* name, const char* const instanceName, GDIOperation*& operation,
                               GDIERROR* error) override {
    RECORD(int16_t, name, instanceName, &operation, error);
  }
  int16_t GDICOGetComObjectByName(const char* instanceName, GDIComObject*& comObject) override {
    RECORD(int16_t, instanceName, &comObject);
  }
  int16_t GDICOGetComObjectIterator(GDIComObjectIterator*& iterator) override { RECORD(int16_t, &iterator); }
  int16_t GDICOGetOperationByName(const char* instanceName, GDIOperation*& operation) override {
    RECORD(int16_t, instanceName, &operation);
  }
  int16_t GDICOGetOperationIterator(GDIOperationIterator*& iterator) override { RECORD(int16_t, &iterator); }
};

// Records the communication object operations for both of its facades, the DCDComObject and the
// GDIComObject. Pairs such as read and write, or input and output data, have equal signatures and
// differ in the record only by their names.
class RecComObject : public GDIComObject_I {
 public:
  RecComObject() : GDIComObject_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  // Both pointers are out parameters of different types. Only their addresses matter here, which
  // is why the rows can pass made-up ones.
  int16_t GDICOGetProperties(COMOBJECTTYPE* type, GDIACCRIGHTS* accessRights) override {
    RECORD(int16_t, type, accessRights);
  }
  int16_t GDICOGetInstanceName(char (*instanceName)[512]) override { RECORD(int16_t, instanceName); }
  // The input and the output getter take the same kind of reference. Their rows use two separate
  // variables, so a mix-up shows in the name and a wrong reference in the address.
  int16_t GDICOGetInputParameterData(GDIDataBaseType*& value) override { RECORD(int16_t, &value); }
  int16_t GDICOGetOutputParameterData(GDIDataBaseType*& value) override { RECORD(int16_t, &value); }
  // The communication type is recorded as a plain value. Passing gdictASYNC starts nothing in the
  // background, because the body does no more than log the call.
  int16_t GDICOWrite(GDICOMMTYPE commType, GDIERROR* error) override { RECORD(int16_t, commType, error); }
  int16_t GDICORead(GDICOMMTYPE commType, GDIERROR* error) override { RECORD(int16_t, commType, error); }
  int16_t GDICOAcceptOccured(ACCEPTOCCURED* occured) override { RECORD(int16_t, occured); }
  int16_t GDICOInfReportOccured(INFREPORTOCCURED* occured) override { RECORD(int16_t, occured); }
};

// Records the operations of an operation object. Like the device function and the communication
// object it has two facades, and the test of the DCDOperation uses only GDICOGetIdentifier of
// these overrides.
class RecOperation : public GDIOperation_I {
 public:
  RecOperation() : GDIOperation_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  int16_t GDICOGetInstanceName(char (*instanceName)[512]) override { RECORD(int16_t, instanceName); }
  int16_t GDICOGetInputParameterData(GDIDataBaseType*& value) override { RECORD(int16_t, &value); }
  int16_t GDICOGetOutputParameterData(GDIDataBaseType*& value) override { RECORD(int16_t, &value); }
  // This returns the recorder's fixed int16_t at once, so no device runs anything and the error
  // structure is only passed along by its address.
  int16_t GDICOExecute(GDICOMMTYPE commType, GDIERROR* error) override { RECORD(int16_t, commType, error); }
};

// Records the two steps of the workspace iterator. The facade calls them GDICOGetFirstWorkSpace
// and GDICOGetNextWorkSpace, but the names recorded here are those of the implementation,
// GDICOGetFirstItem and GDICOGetNextItem, and the table has to expect these.
class RecWorkSpaceIterator : public GDIWorkSpaceIterator_I {
 public:
  RecWorkSpaceIterator() : GDIWorkSpaceIterator_I(nullptr) {}
  int16_t GDICOGetFirstItem(GDIWorkSpace*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(GDIWorkSpace*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over modules. There is no list behind the null argument and no position is
// kept, so a "next" may be called without a "first" before it.
class RecModuleIterator : public DCDModuleIterator_I {
 public:
  RecModuleIterator() : DCDModuleIterator_I(nullptr) {}
  int16_t GDICOGetFirstItem(DCDModule*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(DCDModule*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over connections. This implementation class is built without an argument,
// unlike the workspace and module iterators above.
class RecConnectionIterator : public GDIDeviceConnectionIterator_I {
 public:
  RecConnectionIterator() : GDIDeviceConnectionIterator_I() {}
  int16_t GDICOGetFirstItem(GDIDeviceConnection*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(GDIDeviceConnection*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over DCDDeviceFunction objects. It is a separate class from RecDevFuncIterator
// below, whose items are GDIDeviceFunction objects, and the item type in the override has to match
// its own base exactly.
class RecDCDDevFuncIterator : public DCDDevFuncIterator_I {
 public:
  RecDCDDevFuncIterator() : DCDDevFuncIterator_I(nullptr) {}
  int16_t GDICOGetFirstItem(DCDDeviceFunction*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(DCDDeviceFunction*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over GDIDeviceFunction objects. The two signatures are alike, so only the
// recorded name separates the first item from the next one.
class RecDevFuncIterator : public GDIDevFuncIterator_I {
 public:
  RecDevFuncIterator() : GDIDevFuncIterator_I() {}
  int16_t GDICOGetFirstItem(GDIDeviceFunction*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(GDIDeviceFunction*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over DCDComObject items, the type descriptions' side of the pair formed with
// RecComObjectIterator.
class RecDCDComObjectIterator : public DCDComObjectIterator_I {
 public:
  RecDCDComObjectIterator() : DCDComObjectIterator_I(nullptr) {}
  int16_t GDICOGetFirstItem(DCDComObject*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(DCDComObject*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over GDIComObject items. The reference parameter is logged by address, which
// stays the same whether or not an item is found.
class RecComObjectIterator : public GDIComObjectIterator_I {
 public:
  RecComObjectIterator() : GDIComObjectIterator_I(nullptr) {}
  int16_t GDICOGetFirstItem(GDIComObject*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(GDIComObject*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over DCDOperation items. Its null argument means that a step reaching the base
// class instead of an override would have nothing to walk through.
class RecDCDOperationIterator : public DCDOperationIterator_I {
 public:
  RecDCDOperationIterator() : DCDOperationIterator_I(nullptr) {}
  int16_t GDICOGetFirstItem(DCDOperation*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(DCDOperation*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over GDIOperation items, with the same two overrides as the other iterators
// but another item type.
class RecOperationIterator : public GDIOperationIterator_I {
 public:
  RecOperationIterator() : GDIOperationIterator_I(nullptr) {}
  int16_t GDICOGetFirstItem(GDIOperation*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(GDIOperation*& item) override { RECORD(int16_t, &item); }
};

// Records the steps over data values. All items are handed out as GDIDataBaseType pointers,
// whatever their concrete value class is.
class RecDataTypeIterator : public GDIDataTypeIterator_I {
 public:
  RecDataTypeIterator() : GDIDataTypeIterator_I(nullptr) {}
  int16_t GDICOGetFirstItem(GDIDataBaseType*& item) override { RECORD(int16_t, &item); }
  int16_t GDICOGetNextItem(GDIDataBaseType*& item) override { RECORD(int16_t, &item); }
};

// Records a 16-bit signed value. The first six overrides form the part that every value recorder
// in this file repeats, from the identifier to the raw buffer access. The remaining ones deal in
// the value's own C++ type.
class RecShort : public GDIDataShort_I {
 public:
  RecShort() : GDIDataShort_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  // GDIDATASetValue and GDIDATAGetValue have the same signature and get the same buffer in the
  // rows, so the recorded name is the only thing that tells reading from writing.
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  // The bounds, the step and the value itself all return int16_t without parameters, and RECORD
  // gives them results of the same type. A facade that returned the minimum for the maximum would
  // be found by the name alone.
  int16_t GDIDATAGetMaxValue() override { RECORD(int16_t); }
  int16_t GDIDATAGetMinValue() override { RECORD(int16_t); }
  int16_t GDIDATAGetStepValue() override { RECORD(int16_t); }
  int16_t GDIDATAGetShortValue() override { RECORD(int16_t); }
  // The setter takes the value's type but returns an int16_t status, so the first argument of
  // RECORD is not always the type of the value.
  int16_t GDIDATASetShortValue(int16_t value) override { RECORD(int16_t, value); }
};

// Records a 16-bit unsigned value. The bounds and the value getter return uint16_t, while the
// setter's status stays a signed int16_t.
class RecUShort : public GDIDataUShort_I {
 public:
  RecUShort() : GDIDataUShort_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  uint16_t GDIDATAGetMaxValue() override { RECORD(uint16_t); }
  uint16_t GDIDATAGetMinValue() override { RECORD(uint16_t); }
  uint16_t GDIDATAGetStepValue() override { RECORD(uint16_t); }
  uint16_t GDIDATAGetUShortValue() override { RECORD(uint16_t); }
  // The two types differ here: the status is int16_t and the argument uint16_t. The row expects an
  // int16_t result for this reason.
  int16_t GDIDATASetUShortValue(uint16_t value) override { RECORD(int16_t, value); }
};

// Records a 32-bit signed value. In this interface "Long" is int32_t, regardless of how wide the
// platform's own long is.
class RecLong : public GDIDataLong_I {
 public:
  RecLong() : GDIDataLong_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int32_t GDIDATAGetMaxValue() override { RECORD(int32_t); }
  int32_t GDIDATAGetMinValue() override { RECORD(int32_t); }
  int32_t GDIDATAGetStepValue() override { RECORD(int32_t); }
  int32_t GDIDATAGetLongValue() override { RECORD(int32_t); }
  int16_t GDIDATASetLongValue(int32_t value) override { RECORD(int16_t, value); }
};

// Records a 32-bit unsigned value. The ordinal value has the return type uint32_t as well, so the
// rows of the ordinal, the bounds and the value differ only in the operation name.
class RecULong : public GDIDataULong_I {
 public:
  RecULong() : GDIDataULong_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  uint32_t GDIDATAGetMaxValue() override { RECORD(uint32_t); }
  uint32_t GDIDATAGetMinValue() override { RECORD(uint32_t); }
  uint32_t GDIDATAGetStepValue() override { RECORD(uint32_t); }
  uint32_t GDIDATAGetULongValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetULongValue(uint32_t value) override { RECORD(int16_t, value); }
};

// Records a float value. The type given to RECORD has to be float here, matching the
// ExpectedResult<float> of the rows.
class RecFloat : public GDIDataFloat_I {
 public:
  RecFloat() : GDIDataFloat_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  float GDIDATAGetMaxValue() override { RECORD(float); }
  float GDIDATAGetMinValue() override { RECORD(float); }
  float GDIDATAGetStepValue() override { RECORD(float); }
  float GDIDATAGetFloatValue() override { RECORD(float); }
  int16_t GDIDATASetFloatValue(float value) override { RECORD(int16_t, value); }
};

// Records a double value, with the bounds, the step and the value in double and the setter's
// status in int16_t.
class RecDouble : public GDIDataDouble_I {
 public:
  RecDouble() : GDIDataDouble_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  double GDIDATAGetMaxValue() override { RECORD(double); }
  double GDIDATAGetMinValue() override { RECORD(double); }
  double GDIDATAGetStepValue() override { RECORD(double); }
  double GDIDATAGetDoubleValue() override { RECORD(double); }
  int16_t GDIDATASetDoubleValue(double value) override { RECORD(int16_t, value); }
};

// Records a char value. The typed operations use plain char, which C++ treats as a type distinct
// from both signed char and unsigned char, so the rows need ExpectedResult<char>.
class RecChar : public GDIDataChar_I {
 public:
  RecChar() : GDIDataChar_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  char GDIDATAGetMaxValue() override { RECORD(char); }
  char GDIDATAGetMinValue() override { RECORD(char); }
  char GDIDATAGetStepValue() override { RECORD(char); }
  char GDIDATAGetCharValue() override { RECORD(char); }
  int16_t GDIDATASetCharValue(char value) override { RECORD(int16_t, value); }
};

// Records an unsigned char value. The raw access takes a pointer to unsigned char while the typed
// setter takes a single one by value, so the two must not be confused in a row.
class RecUChar : public GDIDataUChar_I {
 public:
  RecUChar() : GDIDataUChar_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  unsigned char GDIDATAGetMaxValue() override { RECORD(unsigned char); }
  unsigned char GDIDATAGetMinValue() override { RECORD(unsigned char); }
  unsigned char GDIDATAGetStepValue() override { RECORD(unsigned char); }
  unsigned char GDIDATAGetUCharValue() override { RECORD(unsigned char); }
  int16_t GDIDATASetUCharValue(unsigned char value) override { RECORD(int16_t, value); }
};

// Records an enumeration value, which is read and set as int16_t. It adds the walk over the
// enumeration's members to the usual value operations.
class RecEnum : public GDIDataEnum_I {
 public:
  RecEnum() : GDIDataEnum_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  // The member is an out structure passed by pointer, not a reference to a pointer as in the
  // iterators, so the pointer value itself is recorded.
  int16_t GDIDATAGetFirstElement(GDIENUMERATIONMEMBER* member) override { RECORD(int16_t, member); }
  int16_t GDIDATAGetNextElement(GDIENUMERATIONMEMBER* member) override { RECORD(int16_t, member); }
  // The facade does not reach the three bounds operations. They are overridden all the same, so
  // that a facade which did forward them would leave a call in the log, and the test at the end of
  // the file checks that the log stays empty.
  int16_t GDIDATAGetMaxValue() override { RECORD(int16_t); }
  int16_t GDIDATAGetMinValue() override { RECORD(int16_t); }
  int16_t GDIDATAGetStepValue() override { RECORD(int16_t); }
  int16_t GDIDATAGetShortValue() override { RECORD(int16_t); }
  int16_t GDIDATASetShortValue(int16_t value) override { RECORD(int16_t, value); }
};

// Records a boolean value, which has neither bounds nor a step. The value travels as an unsigned
// char and not as a C++ bool, so it can hold numbers other than 0 and 1.
class RecBoolean : public GDIDataBoolean_I {
 public:
  RecBoolean() : GDIDataBoolean_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  unsigned char GDIDATAGetBooleanValue() override { RECORD(unsigned char); }
  int16_t GDIDATASetBooleanValue(unsigned char value) override { RECORD(int16_t, value); }
};

// Records a value that refers to a device function.
class RecDevFuncRef : public GDIDataDevFuncReference_I {
 public:
  RecDevFuncRef() : GDIDataDevFuncReference_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  // This operation returns the object pointer directly instead of filling a reference and
  // returning a status. RECORD therefore gets a pointer type as its result.
  GDIDeviceFunction* GDIDATAGetDevFunc() override { RECORD(GDIDeviceFunction*); }
  int16_t GDIDATASetDevFunc(GDIDeviceFunction* deviceFunction) override { RECORD(int16_t, deviceFunction); }
};

// Records a structure value. It has no typed getter or setter of its own; its members are reached
// through the iterator, by name or by ordinal value.
class RecStructure : public GDIDataStructure_I {
 public:
  RecStructure() : GDIDataStructure_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) override { RECORD(int16_t, &iterator); }
  // The name is an input and the member an output, so the first is recorded as it came and the
  // second by the address of the caller's variable.
  int16_t GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member) override {
    RECORD(int16_t, name, &member);
  }
  int16_t GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member) override {
    RECORD(int16_t, ordValue, &member);
  }
};

// Records a union value: the same access to members as the structure, and in addition the switch
// value.
class RecUnion : public GDIDataUnion_I {
 public:
  RecUnion() : GDIDataUnion_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) override { RECORD(int16_t, &iterator); }
  // The signature equals that of a getter for a single value, with a reference the implementation
  // would fill. Here nothing is filled and only the address is logged.
  int16_t GDIDATAGetSwitchType(GDIDataBaseType*& switchValue) override { RECORD(int16_t, &switchValue); }
  int16_t GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member) override {
    RECORD(int16_t, name, &member);
  }
  int16_t GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member) override {
    RECORD(int16_t, ordValue, &member);
  }
};

// Records a sequence value. Its sizes and types are delivered through pointers, with the int16_t
// result as the status.
class RecSequence : public GDIDataSequence_I {
 public:
  RecSequence() : GDIDataSequence_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  // Two facade operations end here, GDIDATAGetSubType and GDIDATAGetCopySubTypeByIndex. There is
  // no separate override for the first, and its row expects the name of this one.
  int16_t GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element) override {
    RECORD(int16_t, index, &element);
  }
  int16_t GDIDATAGetSequenceType(GDISEQUENCETYPE* type) override { RECORD(int16_t, type); }
  // For a sequence the maximum comes back through the pointer, while the array below returns it as
  // the result. The rows of the two classes differ accordingly.
  int16_t GDIDATAGetMaxElementNumber(uint32_t* maximum) override { RECORD(int16_t, maximum); }
  int16_t GDIDATAGetCurrentSize(uint32_t* size) override { RECORD(int16_t, size); }
  // The new size is passed by value, whereas the getter above takes a pointer. The Args of the
  // setter hold a number and those of the getter an address.
  int16_t GDIDATASetCurrentSize(uint32_t size) override { RECORD(int16_t, size); }
  int16_t GDIDATAGetElementType(GDIDATATYPE* type) override { RECORD(int16_t, type); }
};

// Records an array value. Compared with the sequence it has no sequence type and no current size,
// so no override changes its length.
class RecArray : public GDIDataArray_I {
 public:
  RecArray() : GDIDataArray_I() {}
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override { RECORD(int16_t, identifier); }
  DATAINSTANCEVERSION GDIDATAGetInstanceVersion() override { RECORD(DATAINSTANCEVERSION); }
  GDIDATATYPE GDIDATAGetType() override { RECORD(GDIDATATYPE); }
  uint32_t GDIDATAGetOrdValue() override { RECORD(uint32_t); }
  int16_t GDIDATASetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetValue(unsigned char* buffer) override { RECORD(int16_t, buffer); }
  int16_t GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element) override {
    RECORD(int16_t, index, &element);
  }
  // The number of elements is the return value itself, hence uint32_t and no argument. The row has
  // ExpectedResult<uint32_t> and an empty Args().
  uint32_t GDIDATAGetMaxElementNumber() override { RECORD(uint32_t); }
  int16_t GDIDATAGetElementType(GDIDATATYPE* type) override { RECORD(int16_t, type); }
};

// One facade call with everything expected of it. The expected texts are built together with the
// table, before the first call runs, while the call itself waits in a function until CheckRows
// reaches the row.
struct TRow {
  // The name of the implementation's operation and not the facade's. The two differ for the
  // workspace iterator and for GDIDATAGetSubType.
  const char* implOperation;
  // Makes the facade call and returns its result as text, so that rows with results of different
  // types fit into one vector. The lambdas capture the test's locals by reference and must run
  // before the test ends.
  std::function<std::string()> call;
  // The text Args makes of the expected arguments, in the order the implementation's override
  // records them.
  std::string args;
  // The text of the fixed value a recorder returns for the operation's result type, as
  // ExpectedResult gives it.
  std::string result;
};

// Runs the rows one after another and checks for each that the facade made exactly one call, with
// the right name and arguments, and passed the result back. The log is shared by all recorders, so
// a row must not call more than one operation that records.
void CheckRows(const std::vector<TRow>& rows) {
  for (const TRow& row : rows) {
    // Without this the calls of earlier rows would still be in the log, and the count of one below
    // would fail from the second row on.
    apitest::Log().Clear();
    // The call has to come before the log is read. Its result is kept as text for the comparison
    // at the end of the row.
    const std::string result = row.call();
    // This is taken after the call and read before the next row clears the log, so it covers this
    // row alone.
    const auto& calls = apitest::Log().Calls();
    // An ASSERT is used since calls[0] does not exist when the facade reached nothing. A failure
    // leaves CheckRows, so the rows after it are not run. A count of two would mean that the
    // facade called a second recorded operation on the way.
    ASSERT_EQ(calls.size(), 1u) << row.implOperation;
    // The lines from here on are EXPECTs, so one row can report a wrong name, wrong arguments and
    // a wrong result together, and the following rows still run.
    EXPECT_EQ(calls[0].name, row.implOperation);
    EXPECT_EQ(calls[0].args, row.args) << row.implOperation;
    // This compares what the caller of the facade got with what the recorder returned. A facade
    // that made the right call but returned a status of its own would fail here only.
    EXPECT_EQ(result, row.result) << row.implOperation;
  }
}

// Sends each workspace operation through the facade to a RecWorkSpace. The digits in names such as
// text40 and ref41 follow the table: row 4, arguments 0 and 1, both counted from zero. No two
// arguments of a row look alike, so a swap cannot go unnoticed.
TEST(FacadeForwardingTest, WorkSpace) {
  // The recorder is declared first and so is destroyed last among the locals, which keeps it alive
  // for all the calls made through the facade.
  RecWorkSpace impl;
  GDIWorkSpace* facade = impl.GetFacade();
  // The same set of locals opens each table test, and the casts to void keep the compiler from
  // warning where a table has no row for one of them.
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // These pointers start as null and only lend their addresses: the row passes ref41 by reference
  // and expects &ref41. Each out argument has a variable of its own, so the address also shows
  // which one the facade handed on.
  GDIDeviceFunction* ref41{};
  GDIDevFuncIterator* ref50{};
  GDIDeviceConnectionIterator* ref60{};
  DCDModuleIterator* ref70{};
  // The third argument of GDICOPrepareInstances is 52 here, and that of GDICOExtendWorkspace in
  // the last row 142. Their signatures are equal, so the different texts and numbers, next to the
  // names, keep the two rows apart.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDICOPrepareInstances", [&] { return Result(facade->GDICOPrepareInstances("text10", &error, 52)); },
       Args("text10", &error, 52), ExpectedResult<int16_t>()},
      {"GDICOLoadDriver",
       [&] { return Result(facade->GDICOLoadDriver("text20", "text21", "text22", &error, 64)); },
       Args("text20", "text21", "text22", &error, 64), ExpectedResult<int16_t>()},
      {"GDICOUnloadDriver", [&] { return Result(facade->GDICOUnloadDriver()); }, Args(),
       ExpectedResult<int16_t>()},
      {"GDICOGetDevFuncByName", [&] { return Result(facade->GDICOGetDevFuncByName("text40", ref41)); },
       Args("text40", &ref41), ExpectedResult<int16_t>()},
      {"GDICOGetDevFuncIterator", [&] { return Result(facade->GDICOGetDevFuncIterator(ref50)); },
       Args(&ref50), ExpectedResult<int16_t>()},
      {"GDICOGetDeviceConnectionIterator",
       [&] { return Result(facade->GDICOGetDeviceConnectionIterator(ref60)); }, Args(&ref60),
       ExpectedResult<int16_t>()},
      {"GDICOGetDCDModuleIterator", [&] { return Result(facade->GDICOGetDCDModuleIterator(ref70)); },
       Args(&ref70), ExpectedResult<int16_t>()},
      {"GDICODriverIdentify", [&] { return Result(facade->GDICODriverIdentify(Fake<GDIIDENT>(80), &error)); },
       Args(Fake<GDIIDENT>(80), &error), ExpectedResult<int16_t>()},
      {"GDICODeleteDeviceConnection",
       [&] {
         // The connection is a made-up address, 0x15A0, and is not deleted, since the recorder
         // only logs the pointer. With the real implementation this call would need an existing
         // connection.
         return Result(
             facade->GDICODeleteDeviceConnection(Fake<GDIDeviceConnection>(90), gdictASYNC, &error));
       },
       Args(Fake<GDIDeviceConnection>(90), gdictASYNC, &error), ExpectedResult<int16_t>()},
      {"GDICOExtendWorkspace", [&] { return Result(facade->GDICOExtendWorkspace("text100", &error, 142)); },
       Args("text100", &error, 142), ExpectedResult<int16_t>()},
  });
}

// Sends the module operations through the facade. The two getters each fill a reference of another
// type, and the creation of a connection combines plain values, a made-up pointer and an out
// reference.
TEST(FacadeForwardingTest, Module) {
  RecModule impl;
  // All calls go through this pointer and none directly to impl, because a direct call would be
  // recorded just the same and prove nothing about the facade.
  DCDModule* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // There is one variable per out argument, each of the exact pointer type, since a reference to a
  // pointer does not bind to a variable of another pointer type.
  DCDDevFuncIterator* ref10{};
  GDIDataBaseType* ref20{};
  GDIDeviceConnection* ref33{};
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDICOGetDCDDevFuncIterator", [&] { return Result(facade->GDICOGetDCDDevFuncIterator(ref10)); },
       Args(&ref10), ExpectedResult<int16_t>()},
      {"GDICOGetConnectingData", [&] { return Result(facade->GDICOGetConnectingData(ref20)); }, Args(&ref20),
       ExpectedResult<int16_t>()},
      {"GDICOCreateDeviceConnection",
       [&] {
         // The connecting data is Fake<GDIDataBaseType>(32), the address 0x1200. It sits between
         // the instance name and the out reference, and the expected list below repeats that
         // order.
         return Result(facade->GDICOCreateDeviceConnection(gdictASYNC, "text31", Fake<GDIDataBaseType>(32),
                                                           ref33, &error));
       },
       Args(gdictASYNC, "text31", Fake<GDIDataBaseType>(32), &ref33, &error), ExpectedResult<int16_t>()},
  });
}

// Sends the connection operations through the facade. GDICOCheckVDPreparation and GDICOStopWorking
// get the same arguments in their rows, so these two are told apart by name alone.
TEST(FacadeForwardingTest, Connection) {
  RecConnection impl;
  GDIDeviceConnection* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  // The instance name has a buffer of 512 characters and the identifier one of 256. The parameters
  // are pointers to whole arrays, so the compiler rejects a row that passes the wrong buffer.
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // This is argument 4 of row 6, where the device function is created. The next variable, ref71,
  // is argument 1 of row 7.
  GDIDeviceFunction* ref64{};
  GDIDataBaseType* ref71{};
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDICOGetInstanceName", [&] { return Result(facade->GDICOGetInstanceName(&text512)); }, Args(&text512),
       ExpectedResult<int16_t>()},
      {"GDICOVDIdentify", [&] { return Result(facade->GDICOVDIdentify(Fake<GDIIDENT>(20), &error)); },
       Args(Fake<GDIIDENT>(20), &error), ExpectedResult<int16_t>()},
      {"GDICOVDStatus", [&] { return Result(facade->GDICOVDStatus(Fake<GDISTAT>(30), &error)); },
       Args(Fake<GDISTAT>(30), &error), ExpectedResult<int16_t>()},
      {"GDICOCheckVDPreparation", [&] { return Result(facade->GDICOCheckVDPreparation(gdictASYNC, &error)); },
       Args(gdictASYNC, &error), ExpectedResult<int16_t>()},
      {"GDICOStopWorking", [&] { return Result(facade->GDICOStopWorking(gdictASYNC, &error)); },
       Args(gdictASYNC, &error), ExpectedResult<int16_t>()},
      {"GDICOCreateDeviceFunction",
       [&] {
         // The six arguments are two texts, the address 0x13E0, the communication type, the out
         // reference and the error. Each has its own position in the Args below.
         return Result(facade->GDICOCreateDeviceFunction("text60", "text61", Fake<GDIDataBaseType>(62),
                                                         gdictASYNC, ref64, &error));
       },
       Args("text60", "text61", Fake<GDIDataBaseType>(62), gdictASYNC, &ref64, &error),
       ExpectedResult<int16_t>()},
      {"GDICOGetCreateParameterData",
       [&] { return Result(facade->GDICOGetCreateParameterData("text70", ref71)); }, Args("text70", &ref71),
       ExpectedResult<int16_t>()},
      {"GDICODeleteDeviceFunction",
       [&] {
         // The communication type comes first and the device function, address 0x1510, second. The
         // compiler would refuse the swapped order in the call, but not in Args, where it would
         // show as a failed comparison.
         return Result(facade->GDICODeleteDeviceFunction(gdictASYNC, Fake<GDIDeviceFunction>(81), &error));
       },
       Args(gdictASYNC, Fake<GDIDeviceFunction>(81), &error), ExpectedResult<int16_t>()},
  });
}

// Checks the DCDDeviceFunction facade, the smaller of the two that a device function
// implementation has. Its table covers the identifier and the two iterators of the type
// description.
TEST(FacadeForwardingTest, DCDDeviceFunction) {
  RecDeviceFunction impl;
  // GetFacade gives the DCDDeviceFunction here, while the next test asks the same recorder class
  // for its other facade.
  DCDDeviceFunction* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  DCDComObjectIterator* ref10{};
  DCDOperationIterator* ref20{};
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDICOGetDCDComObjIterator", [&] { return Result(facade->GDICOGetDCDComObjIterator(ref10)); },
       Args(&ref10), ExpectedResult<int16_t>()},
      {"GDICOGetDCDOperationIterator", [&] { return Result(facade->GDICOGetDCDOperationIterator(ref20)); },
       Args(&ref20), ExpectedResult<int16_t>()},
  });
}

// Checks the GDIDeviceFunction facade of the same implementation class. Its first three rows
// repeat those of the test before, because the operations are called here through the other public
// class and that path needs its own check.
TEST(FacadeForwardingTest, DeviceFunction) {
  RecDeviceFunction impl;
  // This getter must be used instead of GetFacade, since the operations on instances, such as
  // creating a communication object, are called on the GDIDeviceFunction.
  GDIDeviceFunction* facade = impl.GetDeviceFunctionFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  DCDComObjectIterator* ref10{};
  DCDOperationIterator* ref20{};
  // The creation and the search by name both hand out a GDIComObject, yet each has its own
  // variable, ref43 and ref61. Sharing one would make the expected addresses of the two rows
  // equal.
  GDIComObject* ref43{};
  GDIOperation* ref52{};
  GDIComObject* ref61{};
  GDIComObjectIterator* ref70{};
  GDIOperation* ref81{};
  GDIOperationIterator* ref90{};
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDICOGetDCDComObjIterator", [&] { return Result(facade->GDICOGetDCDComObjIterator(ref10)); },
       Args(&ref10), ExpectedResult<int16_t>()},
      {"GDICOGetDCDOperationIterator", [&] { return Result(facade->GDICOGetDCDOperationIterator(ref20)); },
       Args(&ref20), ExpectedResult<int16_t>()},
      {"GDICOGetInstanceName", [&] { return Result(facade->GDICOGetInstanceName(&text512)); }, Args(&text512),
       ExpectedResult<int16_t>()},
      {"GDICOCreateComObject",
       [&] { return Result(facade->GDICOCreateComObject("text40", "text41", gdictASYNC, ref43, &error)); },
       Args("text40", "text41", gdictASYNC, &ref43, &error), ExpectedResult<int16_t>()},
      {"GDICOCreateOperation",
       [&] { return Result(facade->GDICOCreateOperation("text50", "text51", ref52, &error)); },
       Args("text50", "text51", &ref52, &error), ExpectedResult<int16_t>()},
      {"GDICOGetComObjectByName", [&] { return Result(facade->GDICOGetComObjectByName("text60", ref61)); },
       Args("text60", &ref61), ExpectedResult<int16_t>()},
      {"GDICOGetComObjectIterator", [&] { return Result(facade->GDICOGetComObjectIterator(ref70)); },
       Args(&ref70), ExpectedResult<int16_t>()},
      {"GDICOGetOperationByName", [&] { return Result(facade->GDICOGetOperationByName("text80", ref81)); },
       Args("text80", &ref81), ExpectedResult<int16_t>()},
      {"GDICOGetOperationIterator", [&] { return Result(facade->GDICOGetOperationIterator(ref90)); },
       Args(&ref90), ExpectedResult<int16_t>()},
  });
}

// Checks the DCDComObject facade with the identifier and the properties. The properties row uses
// the made-up addresses 0x10A0 and 0x10B0, which nobody reads because the override only logs them.
TEST(FacadeForwardingTest, DCDComObject) {
  RecComObject impl;
  DCDComObject* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDICOGetProperties",
       [&] { return Result(facade->GDICOGetProperties(Fake<COMOBJECTTYPE>(10), Fake<GDIACCRIGHTS>(11))); },
       Args(Fake<COMOBJECTTYPE>(10), Fake<GDIACCRIGHTS>(11)), ExpectedResult<int16_t>()},
  });
}

// Checks the GDIComObject facade on the same recorder class, including the two rows already run
// through the DCDComObject.
TEST(FacadeForwardingTest, ComObject) {
  RecComObject impl;
  // Each of the two getters of RecComObject leads to one public class, and a row works only with
  // the facade that declares its operation.
  GDIComObject* facade = impl.GetComObjectFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The getters for input and output data have equal signatures, so ref30 and ref40 are kept apart
  // to let the recorded address confirm what the recorded name says.
  GDIDataBaseType* ref30{};
  GDIDataBaseType* ref40{};
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDICOGetProperties",
       [&] { return Result(facade->GDICOGetProperties(Fake<COMOBJECTTYPE>(10), Fake<GDIACCRIGHTS>(11))); },
       Args(Fake<COMOBJECTTYPE>(10), Fake<GDIACCRIGHTS>(11)), ExpectedResult<int16_t>()},
      {"GDICOGetInstanceName", [&] { return Result(facade->GDICOGetInstanceName(&text512)); }, Args(&text512),
       ExpectedResult<int16_t>()},
      {"GDICOGetInputParameterData", [&] { return Result(facade->GDICOGetInputParameterData(ref30)); },
       Args(&ref30), ExpectedResult<int16_t>()},
      {"GDICOGetOutputParameterData", [&] { return Result(facade->GDICOGetOutputParameterData(ref40)); },
       Args(&ref40), ExpectedResult<int16_t>()},
      {"GDICOWrite", [&] { return Result(facade->GDICOWrite(gdictASYNC, &error)); }, Args(gdictASYNC, &error),
       ExpectedResult<int16_t>()},
      {"GDICORead", [&] { return Result(facade->GDICORead(gdictASYNC, &error)); }, Args(gdictASYNC, &error),
       ExpectedResult<int16_t>()},
      {"GDICOAcceptOccured", [&] { return Result(facade->GDICOAcceptOccured(Fake<ACCEPTOCCURED>(70))); },
       Args(Fake<ACCEPTOCCURED>(70)), ExpectedResult<int16_t>()},
      {"GDICOInfReportOccured",
       [&] { return Result(facade->GDICOInfReportOccured(Fake<INFREPORTOCCURED>(80))); },
       Args(Fake<INFREPORTOCCURED>(80)), ExpectedResult<int16_t>()},
  });
}

// Checks the DCDOperation facade, whose table has the identifier as its single row.
TEST(FacadeForwardingTest, DCDOperation) {
  RecOperation impl;
  DCDOperation* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
  });
}

// Checks the GDIOperation facade, which adds the instance name, the parameter data and the
// execution to the identifier.
TEST(FacadeForwardingTest, Operation) {
  RecOperation impl;
  // The operation's second facade again has a getter of its own, next to the GetFacade used in the
  // test above.
  GDIOperation* facade = impl.GetOperationFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The order of rows carries no meaning for the recorder: the parameter data need not be fetched
  // before GDICOExecute, as no state is kept between the calls.
  GDIDataBaseType* ref20{};
  GDIDataBaseType* ref30{};
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDICOGetInstanceName", [&] { return Result(facade->GDICOGetInstanceName(&text512)); }, Args(&text512),
       ExpectedResult<int16_t>()},
      {"GDICOGetInputParameterData", [&] { return Result(facade->GDICOGetInputParameterData(ref20)); },
       Args(&ref20), ExpectedResult<int16_t>()},
      {"GDICOGetOutputParameterData", [&] { return Result(facade->GDICOGetOutputParameterData(ref30)); },
       Args(&ref30), ExpectedResult<int16_t>()},
      {"GDICOExecute", [&] { return Result(facade->GDICOExecute(gdictASYNC, &error)); },
       Args(gdictASYNC, &error), ExpectedResult<int16_t>()},
  });
}

// Checks the workspace iterator, where the names in the table and in the calls differ on purpose.
// GDICOGetFirstWorkSpace has to arrive as GDICOGetFirstItem and GDICOGetNextWorkSpace as
// GDICOGetNextItem. Putting the facade's names into the first column would make both rows fail.
TEST(FacadeForwardingTest, GDIWorkSpaceIterator) {
  RecWorkSpaceIterator impl;
  GDIWorkSpaceIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // There is one variable for each step, so the recorded address shows that the facade passed on
  // the reference of this very call.
  GDIWorkSpace* ref0{};
  GDIWorkSpace* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstWorkSpace(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextWorkSpace(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the module iterator, whose facade and implementation use the same names. The test may
// share its name with the class, because gtest builds a longer class name from the suite and the
// test.
TEST(FacadeForwardingTest, DCDModuleIterator) {
  RecModuleIterator impl;
  DCDModuleIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // Both stay null before the calls. The rows look at the returned status and the address of the
  // reference, not at an item.
  DCDModule* ref0{};
  DCDModule* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the iterator over connections. With no connection in existence the recorder still returns
// its fixed result, so the rows say nothing about how a real iterator reports its end.
TEST(FacadeForwardingTest, GDIDeviceConnectionIterator) {
  RecConnectionIterator impl;
  GDIDeviceConnectionIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  GDIDeviceConnection* ref0{};
  GDIDeviceConnection* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the iterator over DCDDeviceFunction items, the one a module hands out through
// GDICOGetDCDDevFuncIterator.
TEST(FacadeForwardingTest, DCDDevFuncIterator) {
  RecDCDDevFuncIterator impl;
  DCDDevFuncIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  DCDDeviceFunction* ref0{};
  DCDDeviceFunction* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the iterator over GDIDeviceFunction items, the one a workspace hands out through
// GDICOGetDevFuncIterator.
TEST(FacadeForwardingTest, GDIDevFuncIterator) {
  RecDevFuncIterator impl;
  GDIDevFuncIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The item type is what separates this test from the one before, and the compiler enforces it
  // through the reference parameter.
  GDIDeviceFunction* ref0{};
  GDIDeviceFunction* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the iterator over DCDComObject items. A facade that sent "next" to "first" would return
// an equal status, so the recorded name is what finds it.
TEST(FacadeForwardingTest, DCDComObjectIterator) {
  RecDCDComObjectIterator impl;
  DCDComObjectIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  DCDComObject* ref0{};
  DCDComObject* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the iterator over GDIComObject items, which belongs to a device function's instances and
// has its own facade class beside the DCDComObject one.
TEST(FacadeForwardingTest, GDIComObjectIterator) {
  RecComObjectIterator impl;
  GDIComObjectIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  GDIComObject* ref0{};
  GDIComObject* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the iterator over DCDOperation items, again with one row for each of the two steps.
TEST(FacadeForwardingTest, DCDOperationIterator) {
  RecDCDOperationIterator impl;
  DCDOperationIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  DCDOperation* ref0{};
  DCDOperation* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the iterator over GDIOperation items. The log is cleared between the two rows, so the
// step to the next item is judged without any trace of the first.
TEST(FacadeForwardingTest, GDIOperationIterator) {
  RecOperationIterator impl;
  GDIOperationIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  GDIOperation* ref0{};
  GDIOperation* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the iterator that structures and unions hand out for their members. The items are of the
// base class GDIDataBaseType, so no cast to a concrete value class takes place here.
TEST(FacadeForwardingTest, GDIDataTypeIterator) {
  RecDataTypeIterator impl;
  GDIDataTypeIterator* facade = impl.GetFacade();
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  GDIDataBaseType* ref0{};
  GDIDataBaseType* ref10{};
  CheckRows({
      {"GDICOGetFirstItem", [&] { return Result(facade->GDICOGetFirstItem(ref0)); }, Args(&ref0),
       ExpectedResult<int16_t>()},
      {"GDICOGetNextItem", [&] { return Result(facade->GDICOGetNextItem(ref10)); }, Args(&ref10),
       ExpectedResult<int16_t>()},
  });
}

// Checks the signed 16-bit value. The first six rows, from the identifier to GDIDATAGetValue, come
// back in each of the value tests below, because each value class has its own facade through which
// they are called.
TEST(FacadeForwardingTest, DataShort) {
  RecShort impl;
  // The static_cast is not checked at run time. The test relies on the implementation class having
  // a facade of precisely this class, and a wrong type would make the calls undefined rather than
  // produce a failed row.
  GDIDataShort* facade = static_cast<GDIDataShort*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  // The raw access rows pass this buffer and expect it again as the argument. Eight bytes have
  // room for the largest single value in these tests, a double.
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The setter's row passes 140 to an int16_t parameter and gives a plain int to Args, so both
  // have to yield the same text. The number fits the parameter and is not changed by the
  // conversion.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxValue", [&] { return Result(facade->GDIDATAGetMaxValue()); }, Args(),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMinValue", [&] { return Result(facade->GDIDATAGetMinValue()); }, Args(),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetStepValue", [&] { return Result(facade->GDIDATAGetStepValue()); }, Args(),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetShortValue", [&] { return Result(facade->GDIDATAGetShortValue()); }, Args(),
       ExpectedResult<int16_t>()},
      {"GDIDATASetShortValue", [&] { return Result(facade->GDIDATASetShortValue(140)); }, Args(140),
       ExpectedResult<int16_t>()},
  });
}

// Checks the unsigned 16-bit value. Its rows ask for ExpectedResult<uint16_t> on the bounds, the
// step and the value, but for int16_t on the setter, which returns a status.
TEST(FacadeForwardingTest, DataUShort) {
  RecUShort impl;
  GDIDataUShort* facade = static_cast<GDIDataUShort*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The result types in the last column follow the recorder's return types. Changing one there
  // means changing it here too.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxValue", [&] { return Result(facade->GDIDATAGetMaxValue()); }, Args(),
       ExpectedResult<uint16_t>()},
      {"GDIDATAGetMinValue", [&] { return Result(facade->GDIDATAGetMinValue()); }, Args(),
       ExpectedResult<uint16_t>()},
      {"GDIDATAGetStepValue", [&] { return Result(facade->GDIDATAGetStepValue()); }, Args(),
       ExpectedResult<uint16_t>()},
      {"GDIDATAGetUShortValue", [&] { return Result(facade->GDIDATAGetUShortValue()); }, Args(),
       ExpectedResult<uint16_t>()},
      {"GDIDATASetUShortValue", [&] { return Result(facade->GDIDATASetUShortValue(140)); }, Args(140),
       ExpectedResult<int16_t>()},
  });
}

// Checks the signed 32-bit value, with int32_t expected for the bounds, the step and the value.
TEST(FacadeForwardingTest, DataLong) {
  RecLong impl;
  GDIDataLong* facade = static_cast<GDIDataLong*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // Four neighbouring operations without parameters have the same result type here, so a wrong
  // target among them is found only by the first column.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxValue", [&] { return Result(facade->GDIDATAGetMaxValue()); }, Args(),
       ExpectedResult<int32_t>()},
      {"GDIDATAGetMinValue", [&] { return Result(facade->GDIDATAGetMinValue()); }, Args(),
       ExpectedResult<int32_t>()},
      {"GDIDATAGetStepValue", [&] { return Result(facade->GDIDATAGetStepValue()); }, Args(),
       ExpectedResult<int32_t>()},
      {"GDIDATAGetLongValue", [&] { return Result(facade->GDIDATAGetLongValue()); }, Args(),
       ExpectedResult<int32_t>()},
      {"GDIDATASetLongValue", [&] { return Result(facade->GDIDATASetLongValue(140)); }, Args(140),
       ExpectedResult<int16_t>()},
  });
}

// Checks the unsigned 32-bit value. The ordinal value and the value itself both return uint32_t,
// and their rows differ in the name alone.
TEST(FacadeForwardingTest, DataULong) {
  RecULong impl;
  GDIDataULong* facade = static_cast<GDIDataULong*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxValue", [&] { return Result(facade->GDIDATAGetMaxValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATAGetMinValue", [&] { return Result(facade->GDIDATAGetMinValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATAGetStepValue", [&] { return Result(facade->GDIDATAGetStepValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATAGetULongValue", [&] { return Result(facade->GDIDATAGetULongValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetULongValue", [&] { return Result(facade->GDIDATASetULongValue(140)); }, Args(140),
       ExpectedResult<int16_t>()},
  });
}

// Checks the float value. The setter's argument 2.5 has an exact binary form, so its text does not
// depend on rounding, and a detour through an integer would turn it into 2.
TEST(FacadeForwardingTest, DataFloat) {
  RecFloat impl;
  GDIDataFloat* facade = static_cast<GDIDataFloat*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The suffix in 2.5f matters in Args as well: it hands over a float, the type that the
  // recorder's own parameter has.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxValue", [&] { return Result(facade->GDIDATAGetMaxValue()); }, Args(),
       ExpectedResult<float>()},
      {"GDIDATAGetMinValue", [&] { return Result(facade->GDIDATAGetMinValue()); }, Args(),
       ExpectedResult<float>()},
      {"GDIDATAGetStepValue", [&] { return Result(facade->GDIDATAGetStepValue()); }, Args(),
       ExpectedResult<float>()},
      {"GDIDATAGetFloatValue", [&] { return Result(facade->GDIDATAGetFloatValue()); }, Args(),
       ExpectedResult<float>()},
      {"GDIDATASetFloatValue", [&] { return Result(facade->GDIDATASetFloatValue(2.5f)); }, Args(2.5f),
       ExpectedResult<int16_t>()},
  });
}

// Checks the double value. The argument -7.25 is also exact in binary, and it would show a lost
// sign as well as a lost fraction.
TEST(FacadeForwardingTest, DataDouble) {
  RecDouble impl;
  GDIDataDouble* facade = static_cast<GDIDataDouble*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxValue", [&] { return Result(facade->GDIDATAGetMaxValue()); }, Args(),
       ExpectedResult<double>()},
      {"GDIDATAGetMinValue", [&] { return Result(facade->GDIDATAGetMinValue()); }, Args(),
       ExpectedResult<double>()},
      {"GDIDATAGetStepValue", [&] { return Result(facade->GDIDATAGetStepValue()); }, Args(),
       ExpectedResult<double>()},
      {"GDIDATAGetDoubleValue", [&] { return Result(facade->GDIDATAGetDoubleValue()); }, Args(),
       ExpectedResult<double>()},
      {"GDIDATASetDoubleValue", [&] { return Result(facade->GDIDATASetDoubleValue(-7.25)); }, Args(-7.25),
       ExpectedResult<int16_t>()},
  });
}

// Checks the char value. The setter's row uses the letter 'q' on both sides, so that Args gets a
// char as the recorder does and not an int.
TEST(FacadeForwardingTest, DataChar) {
  RecChar impl;
  GDIDataChar* facade = static_cast<GDIDataChar*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxValue", [&] { return Result(facade->GDIDATAGetMaxValue()); }, Args(),
       ExpectedResult<char>()},
      {"GDIDATAGetMinValue", [&] { return Result(facade->GDIDATAGetMinValue()); }, Args(),
       ExpectedResult<char>()},
      {"GDIDATAGetStepValue", [&] { return Result(facade->GDIDATAGetStepValue()); }, Args(),
       ExpectedResult<char>()},
      {"GDIDATAGetCharValue", [&] { return Result(facade->GDIDATAGetCharValue()); }, Args(),
       ExpectedResult<char>()},
      {"GDIDATASetCharValue", [&] { return Result(facade->GDIDATASetCharValue('q')); }, Args('q'),
       ExpectedResult<int16_t>()},
  });
}

// Checks the unsigned char value. The setter gets 200, which lies above 127: taken as a signed
// 8-bit number it would read 200 - 256 = -56, so a facade that went through a signed type could be
// told from one that did not.
TEST(FacadeForwardingTest, DataUChar) {
  RecUChar impl;
  GDIDataUChar* facade = static_cast<GDIDataUChar*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // In the last row Args needs the cast to unsigned char. A bare 200 is an int, and the recorder
  // logs a parameter of type unsigned char.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxValue", [&] { return Result(facade->GDIDATAGetMaxValue()); }, Args(),
       ExpectedResult<unsigned char>()},
      {"GDIDATAGetMinValue", [&] { return Result(facade->GDIDATAGetMinValue()); }, Args(),
       ExpectedResult<unsigned char>()},
      {"GDIDATAGetStepValue", [&] { return Result(facade->GDIDATAGetStepValue()); }, Args(),
       ExpectedResult<unsigned char>()},
      {"GDIDATAGetUCharValue", [&] { return Result(facade->GDIDATAGetUCharValue()); }, Args(),
       ExpectedResult<unsigned char>()},
      {"GDIDATASetUCharValue", [&] { return Result(facade->GDIDATASetUCharValue(200)); },
       Args(static_cast<unsigned char>(200)), ExpectedResult<int16_t>()},
  });
}

// Checks the enumeration value. The bounds and the step have no rows here, because CheckRows
// demands exactly one recorded call and these make none; the last test in the file covers them.
TEST(FacadeForwardingTest, DataEnum) {
  RecEnum impl;
  GDIDataEnum* facade = static_cast<GDIDataEnum*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The walk over the members gets the made-up addresses 0x1500 and 0x15A0. The signatures of the
  // first and the next step are equal, and the different addresses confirm that each row saw its
  // own call.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetShortValue", [&] { return Result(facade->GDIDATAGetShortValue()); }, Args(),
       ExpectedResult<int16_t>()},
      {"GDIDATASetShortValue", [&] { return Result(facade->GDIDATASetShortValue(110)); }, Args(110),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetFirstElement",
       [&] { return Result(facade->GDIDATAGetFirstElement(Fake<GDIENUMERATIONMEMBER>(80))); },
       Args(Fake<GDIENUMERATIONMEMBER>(80)), ExpectedResult<int16_t>()},
      {"GDIDATAGetNextElement",
       [&] { return Result(facade->GDIDATAGetNextElement(Fake<GDIENUMERATIONMEMBER>(90))); },
       Args(Fake<GDIENUMERATIONMEMBER>(90)), ExpectedResult<int16_t>()},
  });
}

// Checks the boolean value. The setter gets 200 and the recorder has to see 200, so a facade that
// turned every non-zero value into 1 would fail the row.
TEST(FacadeForwardingTest, DataBoolean) {
  RecBoolean impl;
  GDIDataBoolean* facade = static_cast<GDIDataBoolean*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The getter expects an unsigned char and not a bool, in line with the recorder's return type.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetBooleanValue", [&] { return Result(facade->GDIDATAGetBooleanValue()); }, Args(),
       ExpectedResult<unsigned char>()},
      {"GDIDATASetBooleanValue", [&] { return Result(facade->GDIDATASetBooleanValue(200)); },
       Args(static_cast<unsigned char>(200)), ExpectedResult<int16_t>()},
  });
}

// Checks the value that refers to a device function. The getter's result is a pointer, so its row
// is the one in this table with ExpectedResult<GDIDeviceFunction*>.
TEST(FacadeForwardingTest, DataDevFuncReference) {
  RecDevFuncRef impl;
  GDIDataDevFuncReference* facade = static_cast<GDIDataDevFuncReference*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The setter passes the address 0x1460 and expects it unchanged. A facade that translated the
  // device function into its implementation object on the way would have to read from that address
  // and could not pass.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetDevFunc", [&] { return Result(facade->GDIDATAGetDevFunc()); }, Args(),
       ExpectedResult<GDIDeviceFunction*>()},
      {"GDIDATASetDevFunc", [&] { return Result(facade->GDIDATASetDevFunc(Fake<GDIDeviceFunction>(70))); },
       Args(Fake<GDIDeviceFunction>(70)), ExpectedResult<int16_t>()},
  });
}

// Checks the structure value, whose members are asked for by iterator, by name and by ordinal
// value.
TEST(FacadeForwardingTest, DataStructure) {
  RecStructure impl;
  GDIDataStructure* facade = static_cast<GDIDataStructure*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The lookups by name and by ordinal value both fill a GDIDataBaseType pointer. With ref71 and
  // ref81 as separate variables each row expects an address of its own.
  GDIDataTypeIterator* ref60{};
  GDIDataBaseType* ref71{};
  GDIDataBaseType* ref81{};
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetDataTypeIterator", [&] { return Result(facade->GDIDATAGetDataTypeIterator(ref60)); },
       Args(&ref60), ExpectedResult<int16_t>()},
      {"GDIDATAGetSubvalueByName", [&] { return Result(facade->GDIDATAGetSubvalueByName("text70", ref71)); },
       Args("text70", &ref71), ExpectedResult<int16_t>()},
      {"GDIDATAGetSubvalueByOrdValue",
       [&] { return Result(facade->GDIDATAGetSubvalueByOrdValue(120, ref81)); }, Args(120, &ref81),
       ExpectedResult<int16_t>()},
  });
}

// Checks the union value. It has the rows of the structure and one more, for the switch value,
// which moves the two member lookups down by one row and their numbers from 7 and 8 to 8 and 9.
TEST(FacadeForwardingTest, DataUnion) {
  RecUnion impl;
  GDIDataUnion* facade = static_cast<GDIDataUnion*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // Three of these four have the same type, so the compiler would accept any of them in the wrong
  // row. The comparison of addresses would not.
  GDIDataTypeIterator* ref60{};
  GDIDataBaseType* ref70{};
  GDIDataBaseType* ref81{};
  GDIDataBaseType* ref91{};
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetDataTypeIterator", [&] { return Result(facade->GDIDATAGetDataTypeIterator(ref60)); },
       Args(&ref60), ExpectedResult<int16_t>()},
      {"GDIDATAGetSwitchType", [&] { return Result(facade->GDIDATAGetSwitchType(ref70)); }, Args(&ref70),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetSubvalueByName", [&] { return Result(facade->GDIDATAGetSubvalueByName("text80", ref81)); },
       Args("text80", &ref81), ExpectedResult<int16_t>()},
      {"GDIDATAGetSubvalueByOrdValue",
       [&] { return Result(facade->GDIDATAGetSubvalueByOrdValue(130, ref91)); }, Args(130, &ref91),
       ExpectedResult<int16_t>()},
  });
}

// Checks the sequence value. GDIDATAGetSubType and GDIDATAGetCopySubTypeByIndex are two facade
// operations that must both arrive at GDIDATAGetCopySubTypeByIndex, so that name stands twice in
// the first column.
TEST(FacadeForwardingTest, DataSequence) {
  RecSequence impl;
  GDIDataSequence* facade = static_cast<GDIDataSequence*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // The two element rows reach the same implementation operation. They differ in the index, 100
  // and 110, and in these variables, so each record can be matched to its own facade call.
  GDIDataBaseType* ref61{};
  GDIDataBaseType* ref71{};
  // The getters for the maximum and the current size take made-up addresses, 0x15A0 and 0x1640,
  // and would crash or corrupt memory if anything wrote through them. The recorder does not, and
  // the facade must not either.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetCopySubTypeByIndex", [&] { return Result(facade->GDIDATAGetSubType(100, ref61)); },
       Args(100, &ref61), ExpectedResult<int16_t>()},
      {"GDIDATAGetCopySubTypeByIndex",
       [&] { return Result(facade->GDIDATAGetCopySubTypeByIndex(110, ref71)); }, Args(110, &ref71),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetSequenceType",
       [&] { return Result(facade->GDIDATAGetSequenceType(Fake<GDISEQUENCETYPE>(80))); },
       Args(Fake<GDISEQUENCETYPE>(80)), ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxElementNumber",
       [&] { return Result(facade->GDIDATAGetMaxElementNumber(Fake<uint32_t>(90))); },
       Args(Fake<uint32_t>(90)), ExpectedResult<int16_t>()},
      {"GDIDATAGetCurrentSize", [&] { return Result(facade->GDIDATAGetCurrentSize(Fake<uint32_t>(100))); },
       Args(Fake<uint32_t>(100)), ExpectedResult<int16_t>()},
      {"GDIDATASetCurrentSize", [&] { return Result(facade->GDIDATASetCurrentSize(150)); }, Args(150),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetElementType", [&] { return Result(facade->GDIDATAGetElementType(Fake<GDIDATATYPE>(120))); },
       Args(Fake<GDIDATATYPE>(120)), ExpectedResult<int16_t>()},
  });
}

// Checks the array value. As with the sequence, GDIDATAGetSubType has to arrive as
// GDIDATAGetCopySubTypeByIndex.
TEST(FacadeForwardingTest, DataArray) {
  RecArray impl;
  GDIDataArray* facade = static_cast<GDIDataArray*>(impl.GetFacade());
  GDIERROR error{};
  char text256[256];
  char text512[512];
  unsigned char buffer[8];
  (void)error;
  (void)text256;
  (void)text512;
  (void)buffer;
  // One variable for each of the two element operations, as the table expects the address of ref61
  // in one row and that of ref71 in the other.
  GDIDataBaseType* ref61{};
  GDIDataBaseType* ref71{};
  // GDIDATAGetMaxElementNumber has no argument here and its result is the count, where the row of
  // the sequence passes a pointer and expects a status.
  CheckRows({
      {"GDICOGetIdentifier", [&] { return Result(facade->GDICOGetIdentifier(&text256)); }, Args(&text256),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetInstanceVersion", [&] { return Result(facade->GDIDATAGetInstanceVersion()); }, Args(),
       ExpectedResult<DATAINSTANCEVERSION>()},
      {"GDIDATAGetType", [&] { return Result(facade->GDIDATAGetType()); }, Args(),
       ExpectedResult<GDIDATATYPE>()},
      {"GDIDATAGetOrdValue", [&] { return Result(facade->GDIDATAGetOrdValue()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATASetValue", [&] { return Result(facade->GDIDATASetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetValue", [&] { return Result(facade->GDIDATAGetValue(buffer)); }, Args(buffer),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetCopySubTypeByIndex", [&] { return Result(facade->GDIDATAGetSubType(100, ref61)); },
       Args(100, &ref61), ExpectedResult<int16_t>()},
      {"GDIDATAGetCopySubTypeByIndex",
       [&] { return Result(facade->GDIDATAGetCopySubTypeByIndex(110, ref71)); }, Args(110, &ref71),
       ExpectedResult<int16_t>()},
      {"GDIDATAGetMaxElementNumber", [&] { return Result(facade->GDIDATAGetMaxElementNumber()); }, Args(),
       ExpectedResult<uint32_t>()},
      {"GDIDATAGetElementType", [&] { return Result(facade->GDIDATAGetElementType(Fake<GDIDATATYPE>(90))); },
       Args(Fake<GDIDATATYPE>(90)), ExpectedResult<int16_t>()},
  });
}

// The bounds of an enumeration read 0 and reach nothing.
TEST(FacadeForwardingTest, EnumBoundsAnswerZeroWithoutACall) {
  // The recorder does override the three bounds, so if the facade forwarded one of them the call
  // would appear in the log and not run unseen.
  RecEnum impl;
  auto* facade = static_cast<GDIDataEnum*>(impl.GetFacade());
  // The log is shared with the tests run before this one, whose last row may have left a call in
  // it. The check for an empty log below depends on this.
  apitest::Log().Clear();
  EXPECT_EQ(facade->GDIDATAGetMaxValue(), 0);
  EXPECT_EQ(facade->GDIDATAGetMinValue(), 0);
  EXPECT_EQ(facade->GDIDATAGetStepValue(), 0);
  // This has to come before the call of GDIDATAGetShortValue further down, which does reach the
  // recorder. A zero alone would not show that the facade answered by itself, and the empty log
  // does.
  EXPECT_TRUE(apitest::Log().Calls().empty());
  // Through the short class's table, as the Java binding calls it.
  GDIDataShort* asShort = facade;
  // The call goes through the base class pointer and still answers 0, so the enumeration's version
  // is the one that runs and not the forwarding one of GDIDataShort.
  EXPECT_EQ(asShort->GDIDATAGetMaxValue(), 0);
  // The counterpart to the line above: the value itself is forwarded through the same base pointer
  // and comes back as the recorder's fixed number. It shows that the facade is connected to its
  // implementation and that the zeros are not the result of a dead link.
  EXPECT_EQ(asShort->GDIDATAGetShortValue(), apitest::kRecordedNumber);
}

}  // namespace
