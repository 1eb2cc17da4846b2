// The order of every exported class's virtual operations is the contract
// with the Java binding, which calls them through their tables. g++ stores a
// pointer to a virtual member as one plus the operation's byte offset in the
// table; the virtual destructor takes the first two entries, so the first
// operation after it sits in entry 2.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

namespace {

// Reads the table entry of each listed operation out of its member pointer and compares it with
// the operation's position in a hand-written list. SLOT pairs an operation's name with the entry
// SlotOf finds, a TClassSlots row gathers these pairs for one class, and the test walks the rows
// counting up from entry 2. No object is created and no operation is called, so neither a driver
// nor a workspace is needed. SlotOf deduces M from its argument, so an overloaded operation would
// not compile here without a cast that picks one.
template <class M>
size_t SlotOf(M member) {
  // Guards the memcpy below, which reads two full words from member. Where a member pointer has
  // another size the build stops here instead of reading past it.
  static_assert(sizeof(M) == 2 * sizeof(void*), "a pointer to member function of the Itanium ABI");
  uintptr_t words[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied. The
  // second word holds the adjustment of this and plays no part in the entry.
  std::memcpy(words, &member, sizeof words);
  // The low bit tells the two forms apart: a virtual operation holds an even byte offset plus one,
  // a non-virtual one holds the function's address. SIZE_MAX can match no expected entry, so an
  // operation that stops being virtual fails the test.
  if ((words[0] & 1u) == 0) {
    return SIZE_MAX;  // not virtual
  }
  // With 8-byte pointers, a first word of 17 gives (17 - 1) / 8 = 2, the first operation after the
  // destructor, and 25 gives 3.
  return (words[0] - 1) / sizeof(void*);
}

struct TSlot {
  const char* operation;
  size_t slot;
};

// The failure message takes its name from the same token as the member pointer, so the two cannot
// drift apart. If Class merely inherits the operation, &Class::operation has the type of the base
// that declares it, and the entry is the one in that base's table.
#define SLOT(Class, operation)            \
  TSlot {                                 \
#operation, SlotOf(&Class::operation) \
  }

struct TClassSlots {
  const char* className;
  // An initializer_list does not own its elements. The arrays behind these lists live as long as
  // the local table they initialize, so a row must not be copied to somewhere that outlives the
  // test.
  std::initializer_list<TSlot> slots;  // in the order of the exported interface
};

TEST(SlotOrderTest, EveryExportedClassKeepsItsOrder) {
  // The position in a row is the expectation: the first SLOT must be entry 2, the next 3, and so
  // on. Sorting or grouping a row would therefore change what is checked, and a new operation
  // belongs at the place it has in the class. Operations shared with another class are listed
  // again, as GDIDeviceFunction starts with the three of DCDDeviceFunction. The BASE_SLOTS and
  // SCALAR_SLOTS macros expand to such shared runs: six common entries, then five for a scalar, so
  // the first extra operation of GDIDataEnum is expected at 2 + 11 = 13.
  const TClassSlots classes[] = {
      {"DCDBaseItem", {SLOT(DCDBaseItem, GDICOGetIdentifier)}},
      {"GDICoordinator",
       {SLOT(GDICoordinator, GDICOCreateGDIWorkSpace), SLOT(GDICoordinator, GDICOGetGDIWorkSpaceIterator),
        SLOT(GDICoordinator, GDICODeleteGDIWorkSpace), SLOT(GDICoordinator, GDICOStartMonitor),
        SLOT(GDICoordinator, GDICOStopMonitor), SLOT(GDICoordinator, GDICOGetVersion),
        SLOT(GDICoordinator, GDICOGetDriverVersion), SLOT(GDICoordinator, GDICOGetPAVersion),
        SLOT(GDICoordinator, GDICOGetPAExtVersion)}},
      {"GDIWorkSpace",
       {SLOT(GDIWorkSpace, GDICOGetIdentifier), SLOT(GDIWorkSpace, GDICOPrepareInstances),
        SLOT(GDIWorkSpace, GDICOLoadDriver), SLOT(GDIWorkSpace, GDICOUnloadDriver),
        SLOT(GDIWorkSpace, GDICOGetDevFuncByName), SLOT(GDIWorkSpace, GDICOGetDevFuncIterator),
        SLOT(GDIWorkSpace, GDICOGetDeviceConnectionIterator), SLOT(GDIWorkSpace, GDICOGetDCDModuleIterator),
        SLOT(GDIWorkSpace, GDICODriverIdentify), SLOT(GDIWorkSpace, GDICODeleteDeviceConnection),
        SLOT(GDIWorkSpace, GDICOGetGDIError), SLOT(GDIWorkSpace, GDICOExtendWorkspace)}},
      {"DCDModule",
       {SLOT(DCDModule, GDICOGetIdentifier), SLOT(DCDModule, GDICOGetDCDDevFuncIterator),
        SLOT(DCDModule, GDICOGetConnectingData), SLOT(DCDModule, GDICOCreateDeviceConnection)}},
      {"GDIDeviceConnection",
       {SLOT(GDIDeviceConnection, GDICOGetIdentifier), SLOT(GDIDeviceConnection, GDICOGetInstanceName),
        SLOT(GDIDeviceConnection, GDICOVDIdentify), SLOT(GDIDeviceConnection, GDICOVDStatus),
        SLOT(GDIDeviceConnection, GDICOCheckVDPreparation), SLOT(GDIDeviceConnection, GDICOStopWorking),
        SLOT(GDIDeviceConnection, GDICOCreateDeviceFunction),
        SLOT(GDIDeviceConnection, GDICOGetCreateParameterData),
        SLOT(GDIDeviceConnection, GDICODeleteDeviceFunction)}},
      {"DCDDeviceFunction",
       {SLOT(DCDDeviceFunction, GDICOGetIdentifier), SLOT(DCDDeviceFunction, GDICOGetDCDComObjIterator),
        SLOT(DCDDeviceFunction, GDICOGetDCDOperationIterator)}},
      {"GDIDeviceFunction",
       {SLOT(GDIDeviceFunction, GDICOGetIdentifier), SLOT(GDIDeviceFunction, GDICOGetDCDComObjIterator),
        SLOT(GDIDeviceFunction, GDICOGetDCDOperationIterator), SLOT(GDIDeviceFunction, GDICOGetInstanceName),
        SLOT(GDIDeviceFunction, GDICOCreateComObject), SLOT(GDIDeviceFunction, GDICOCreateOperation),
        SLOT(GDIDeviceFunction, GDICOGetComObjectByName), SLOT(GDIDeviceFunction, GDICOGetComObjectIterator),
        SLOT(GDIDeviceFunction, GDICOGetOperationByName),
        SLOT(GDIDeviceFunction, GDICOGetOperationIterator)}},
      {"DCDComObject", {SLOT(DCDComObject, GDICOGetIdentifier), SLOT(DCDComObject, GDICOGetProperties)}},
      {"GDIComObject",
       {SLOT(GDIComObject, GDICOGetIdentifier), SLOT(GDIComObject, GDICOGetProperties),
        SLOT(GDIComObject, GDICOGetInstanceName), SLOT(GDIComObject, GDICOGetInputParameterData),
        SLOT(GDIComObject, GDICOGetOutputParameterData), SLOT(GDIComObject, GDICOWrite),
        SLOT(GDIComObject, GDICORead), SLOT(GDIComObject, GDICOAcceptOccured),
        SLOT(GDIComObject, GDICOInfReportOccured)}},
      {"DCDOperation", {SLOT(DCDOperation, GDICOGetIdentifier)}},
      {"GDIOperation",
       {SLOT(GDIOperation, GDICOGetIdentifier), SLOT(GDIOperation, GDICOGetInstanceName),
        SLOT(GDIOperation, GDICOGetInputParameterData), SLOT(GDIOperation, GDICOGetOutputParameterData),
        SLOT(GDIOperation, GDICOExecute)}},
      {"GDIWorkSpaceIterator",
       {SLOT(GDIWorkSpaceIterator, GDICOGetFirstWorkSpace),
        SLOT(GDIWorkSpaceIterator, GDICOGetNextWorkSpace)}},
      {"DCDModuleIterator",
       {SLOT(DCDModuleIterator, GDICOGetFirstItem), SLOT(DCDModuleIterator, GDICOGetNextItem)}},
      {"GDIDeviceConnectionIterator",
       {SLOT(GDIDeviceConnectionIterator, GDICOGetFirstItem),
        SLOT(GDIDeviceConnectionIterator, GDICOGetNextItem)}},
      {"DCDDevFuncIterator",
       {SLOT(DCDDevFuncIterator, GDICOGetFirstItem), SLOT(DCDDevFuncIterator, GDICOGetNextItem)}},
      {"GDIDevFuncIterator",
       {SLOT(GDIDevFuncIterator, GDICOGetFirstItem), SLOT(GDIDevFuncIterator, GDICOGetNextItem)}},
      {"DCDComObjectIterator",
       {SLOT(DCDComObjectIterator, GDICOGetFirstItem), SLOT(DCDComObjectIterator, GDICOGetNextItem)}},
      {"GDIComObjectIterator",
       {SLOT(GDIComObjectIterator, GDICOGetFirstItem), SLOT(GDIComObjectIterator, GDICOGetNextItem)}},
      {"DCDOperationIterator",
       {SLOT(DCDOperationIterator, GDICOGetFirstItem), SLOT(DCDOperationIterator, GDICOGetNextItem)}},
      {"GDIOperationIterator",
       {SLOT(GDIOperationIterator, GDICOGetFirstItem), SLOT(GDIOperationIterator, GDICOGetNextItem)}},
      {"GDIDataTypeIterator",
       {SLOT(GDIDataTypeIterator, GDICOGetFirstItem), SLOT(GDIDataTypeIterator, GDICOGetNextItem)}},
#define BASE_SLOTS(Class)                                                                               \
  SLOT(Class, GDICOGetIdentifier), SLOT(Class, GDIDATAGetInstanceVersion), SLOT(Class, GDIDATAGetType), \
      SLOT(Class, GDIDATAGetOrdValue), SLOT(Class, GDIDATASetValue), SLOT(Class, GDIDATAGetValue)
#define SCALAR_SLOTS(Class, Name)                                                      \
  BASE_SLOTS(Class), SLOT(Class, GDIDATAGetMaxValue), SLOT(Class, GDIDATAGetMinValue), \
      SLOT(Class, GDIDATAGetStepValue), SLOT(Class, GDIDATAGet##Name##Value),          \
      SLOT(Class, GDIDATASet##Name##Value)
      {"GDIDataBaseType", {BASE_SLOTS(GDIDataBaseType)}},
      {"GDIDataShort", {SCALAR_SLOTS(GDIDataShort, Short)}},
      {"GDIDataUShort", {SCALAR_SLOTS(GDIDataUShort, UShort)}},
      {"GDIDataLong", {SCALAR_SLOTS(GDIDataLong, Long)}},
      {"GDIDataULong", {SCALAR_SLOTS(GDIDataULong, ULong)}},
      {"GDIDataFloat", {SCALAR_SLOTS(GDIDataFloat, Float)}},
      {"GDIDataDouble", {SCALAR_SLOTS(GDIDataDouble, Double)}},
      {"GDIDataChar", {SCALAR_SLOTS(GDIDataChar, Char)}},
      {"GDIDataUChar", {SCALAR_SLOTS(GDIDataUChar, UChar)}},
      {"GDIDataEnum",
       {SCALAR_SLOTS(GDIDataEnum, Short), SLOT(GDIDataEnum, GDIDATAGetFirstElement),
        SLOT(GDIDataEnum, GDIDATAGetNextElement)}},
      {"GDIDataBoolean",
       {BASE_SLOTS(GDIDataBoolean), SLOT(GDIDataBoolean, GDIDATAGetBooleanValue),
        SLOT(GDIDataBoolean, GDIDATASetBooleanValue)}},
      {"GDIDataDevFuncReference",
       {BASE_SLOTS(GDIDataDevFuncReference), SLOT(GDIDataDevFuncReference, GDIDATAGetDevFunc),
        SLOT(GDIDataDevFuncReference, GDIDATASetDevFunc)}},
      {"GDIDataStructure",
       {BASE_SLOTS(GDIDataStructure), SLOT(GDIDataStructure, GDIDATAGetDataTypeIterator),
        SLOT(GDIDataStructure, GDIDATAGetSubvalueByName),
        SLOT(GDIDataStructure, GDIDATAGetSubvalueByOrdValue)}},
      {"GDIDataUnion",
       {BASE_SLOTS(GDIDataUnion), SLOT(GDIDataUnion, GDIDATAGetDataTypeIterator),
        SLOT(GDIDataUnion, GDIDATAGetSwitchType), SLOT(GDIDataUnion, GDIDATAGetSubvalueByName),
        SLOT(GDIDataUnion, GDIDATAGetSubvalueByOrdValue)}},
      {"GDIDataSequence",
       {BASE_SLOTS(GDIDataSequence), SLOT(GDIDataSequence, GDIDATAGetSubType),
        SLOT(GDIDataSequence, GDIDATAGetSequenceType), SLOT(GDIDataSequence, GDIDATAGetMaxElementNumber),
        SLOT(GDIDataSequence, GDIDATAGetCurrentSize), SLOT(GDIDataSequence, GDIDATASetCurrentSize),
        SLOT(GDIDataSequence, GDIDATAGetSubTypeByIndex), SLOT(GDIDataSequence, GDIDATAGetCopySubTypeByIndex),
        SLOT(GDIDataSequence, GDIDATAGetElementType)}},
      {"GDIDataArray",
       {BASE_SLOTS(GDIDataArray), SLOT(GDIDataArray, GDIDATAGetSubType),
        SLOT(GDIDataArray, GDIDATAGetMaxElementNumber), SLOT(GDIDataArray, GDIDATAGetSubTypeByIndex),
        SLOT(GDIDataArray, GDIDATAGetCopySubTypeByIndex), SLOT(GDIDataArray, GDIDATAGetElementType)}},
#undef SCALAR_SLOTS
#undef BASE_SLOTS
  };
  for (const TClassSlots& c : classes) {
    // Counting restarts for each class, because each row describes a table of its own.
    size_t expected = 2;
    for (const TSlot& slot : c.slots) {
      // A mismatch does not end the test, so one run shows the whole extent of a change. Swapping
      // GDICOStartMonitor and GDICOStopMonitor would give two failures, 6 where 5 is expected and
      // 5 where 6 is; an operation inserted ahead of them would shift every later one in the row
      // by one.
      EXPECT_EQ(slot.slot, expected) << c.className << "::" << slot.operation;
      // Advances after a mismatch too, so the expectation follows the list and never the entry
      // that was found.
      ++expected;
    }
  }
}

}  // namespace
