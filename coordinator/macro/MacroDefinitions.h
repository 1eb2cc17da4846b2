// What the actions of the macro grammar hand each other while a statement
// is reduced: definition records and their item lists, the entries of the
// VD table, union labels, enumerators, and the lists of members, paths and
// parameters. Everything here lives until the enclosing statement or
// definition block takes it, or until the parse ends.
#pragma once

#include <cstdint>

#include "EngineTypes.h"
#include "MacroRecords.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"

// Definition kinds; the items of a global block also carry the data types
// it defines (kind 5), which are not registered.
enum TMacroDefinitionKind : uint32_t {
  eDefinitionVD = 0,
  eDefinitionFuncObj = 1,
  eDefinitionAttribute = 2,
  eDefinitionParameter = 3,
  eDefinitionOperation = 4,
  eDefinitionDataType = 5
};

// A definition record. Which fields mean something depends on the kind:
// VD (name, module id, data), function object (name, module id, interface
// id, data), attribute and parameter (name, member id, interface id,
// module id, data, read-only flag), operation (name, module id, interface
// id, operation id, input data, output data). Data objects belong to their
// driver's member map, not to the record.
struct TMacroDefinition {
  uint32_t kind = 0;
  STRING name;
  uint32_t moduleId = 0;
  uint32_t interfaceId = 0;
  uint32_t memberId = 0;  // member id, or the operation id
  GDIDATA* data = nullptr;     // parameter data, or the operation's input
  GDIDATA* outData = nullptr;  // the operation's output
  uint8_t readOnly = 0;
};

// Definition items (kind and definition record, or kind 5 and the data
// type); the list owns its definition records.
using TMacroDefinitionList = SharedMemory<TMacroItem>;

// One virtual device a macro initiated.
struct TVDEntry {
  char name[256] = {};
  MODULEDESCRIPTOR* module = nullptr;
  GDIDRIVER* driver = nullptr;
};

// A union label and the member it selects.
struct TMacroUnionLabel {
  TMacroValue value;
  GDIDATA* member = nullptr;
};

struct TMacroEnumMember {
  int16_t value = 0;
  STRING name;
};

using TMacroObjectList = SharedMemory<GDIINSTANCE*>;
using TMacroPath = SharedMemory<TMacroPathElement>;
using TMacroLabelList = SharedMemory<TMacroUnionLabel>;
using TMacroEnumList = SharedMemory<TMacroEnumMember>;

// Frees a definition list with the definition records it owns.
void DeleteDefinitionList(TMacroDefinitionList* list);
