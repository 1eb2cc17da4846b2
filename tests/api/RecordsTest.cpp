// The public records keep the layout the Java binding and applications are
// built against, and the value layer's type mapping holds.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "DataTypeMapping.h"
#include "Log/GdiErrorRecord.h"
#include "TolvDbAPI.h"

// Sizes, member offsets, enumerator values and copy rules are checked while compiling, so a change
// to one of them stops the build before any test can run. The mapping from description types to
// value types is checked at run time instead, by one table-driven test that calls MapDataType once
// per row.
static_assert(sizeof(GDIERROR) == 1032);
static_assert(offsetof(GDIERROR, iQual) == 2 && offsetof(GDIERROR, iCode) == 6);
static_assert(offsetof(GDIERROR, szText) == 8);
static_assert(sizeof(GDIIDENT) == 520);
static_assert(offsetof(GDIIDENT, DriverName) == 4);
static_assert(offsetof(GDIIDENT, DriverVersion) == 260);
static_assert(offsetof(GDIIDENT, Factory) == 264);
// 1038 is not a multiple of 4, so the record cannot have 4-byte alignment: that would round its
// size up to 1040.
static_assert(sizeof(GDISTAT) == 1038);
static_assert(offsetof(GDISTAT, szText) == 14);
static_assert(sizeof(GDIDITERRORPARAMETER) == 1030);
static_assert(offsetof(GDIDITERRORPARAMETER, szParameter) == 6);
static_assert(sizeof(GDIENUMERATIONMEMBER) == 52);
static_assert(offsetof(GDIENUMERATIONMEMBER, szName) == 2);
static_assert(GDIERROR_TEXT_SIZE == 1024);

// Enumerations travel as 32-bit integers.
static_assert(sizeof(GDIDATATYPE) == 4 && sizeof(DATATYPE) == 4 && sizeof(DATAINSTANCEVERSION) == 4);
static_assert(sizeof(GDISEQUENCETYPE) == 4 && sizeof(GDIACCRIGHTS) == 4 && sizeof(COMOBJECTTYPE) == 4);
static_assert(sizeof(GDICOMMTYPE) == 4 && sizeof(ACCEPTOCCURED) == 4 && sizeof(INFREPORTOCCURED) == 4);
static_assert(sizeof(TeAligmentSetting) == 4);
// Sizes alone would not notice an enumerator inserted in the middle, which renumbers the ones
// after it, so some values are pinned as numbers.
static_assert(gdidt_DevFuncRef == 30 && gdidt_Octet == 25 && gdidt_Union == 24 && gdidt_Struct == 23);
static_assert(dt_DevFuncRef44 == 15 && eAlignmentCaller == 2 && div_OutValue == 5 && gdictASYNC == 1);

// The coordinator owns its implementation object, so a copy would share it.
static_assert(!std::is_copy_constructible_v<GDICoordinator> && !std::is_copy_assignable_v<GDICoordinator>);
static_assert(std::is_copy_constructible_v<GDIWorkSpace> && std::is_copy_constructible_v<GDIDataShort>);

namespace {

TEST(DataTypeMappingTest, EveryNodeTypeHasItsValueTypeOrIsRefused) {
  struct TCase {
    int32_t dataType;
    int16_t result;
    GDIDATATYPE valueType;
  };
  // The last two rows lie just outside the node types: -1 below zero, and 16 one above
  // dt_DevFuncRef44, which is 15.
  const TCase cases[] = {
      {dt_Float, 0, gdidt_Float},
      {dt_Double, 0, gdidt_Double},
      {dt_Char, 0, gdidt_Char},
      {dt_Boolean, 0, gdidt_Boolean},
      {dt_Long, 0, gdidt_Long},
      {dt_Short, 0, gdidt_Short},
      {dt_ULong, 0, gdidt_ULong},
      {dt_UShort, 0, gdidt_UShort},
      {dt_Octet, 0, gdidt_Octet},
      {dt_Struct, 0, gdidt_Struct},
      {dt_Enum, 0, gdidt_Enum},
      {dt_Sequence, 0, gdidt_Sequence},
      {dt_Union, 0, gdidt_Union},
      {dt_Array, 0, gdidt_Array},
      {dt_DevFuncRef, 0, gdidt_DevFuncRef},
      {dt_DevFuncRef44, -1020, noDefinition},
      {-1, -1020, noDefinition},
      {16, -1020, noDefinition},
  };
  for (const TCase& c : cases) {
    // Reset for every row, so that a result left by the row before cannot satisfy the check; a
    // refused type must still show noDefinition afterwards.
    GDIDATATYPE valueType = noDefinition;
    EXPECT_EQ(MapDataType(c.dataType, valueType), c.result) << c.dataType;
    EXPECT_EQ(valueType, c.valueType) << c.dataType;
  }
}

}  // namespace
