/*
 * Translates an engine type code into a value type by using the code as the index into a constant
 * table.
 */
#include "DataTypeMapping.h"

#include "COErr.h"

int16_t MapDataType(int32_t dataType, GDIDATATYPE& valueType) {
  // The position is the code, so the order must stay: code 4 yields gdidt_Long.
  static constexpr GDIDATATYPE kValueTypes[] = {
      gdidt_Float,       // dt_Float
      gdidt_Double,      // dt_Double
      gdidt_Char,        // dt_Char
      gdidt_Boolean,     // dt_Boolean
      gdidt_Long,        // dt_Long
      gdidt_Short,       // dt_Short
      gdidt_ULong,       // dt_ULong
      gdidt_UShort,      // dt_UShort
      gdidt_Octet,       // dt_Octet
      gdidt_Struct,      // dt_Struct
      gdidt_Enum,        // dt_Enum
      gdidt_Sequence,    // dt_Sequence
      gdidt_Union,       // dt_Union
      gdidt_Array,       // dt_Array
      gdidt_DevFuncRef,  // dt_DevFuncRef
  };
  // With 15 entries, -1 and 15 are both refused, and valueType stays untouched.
  if (dataType < 0 || dataType >= static_cast<int32_t>(sizeof kValueTypes / sizeof kValueTypes[0])) {
    return COCODE_WRONG_DATATYPE;
  }
  valueType = kValueTypes[dataType];
  return 0;
}
