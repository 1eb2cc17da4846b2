// The data types a macro writes, made in the current driver: simple types
// and arrays of them, copies of named types (from another loaded driver
// when the current one lacks the name), enumerations, structures,
// sequences and unions with their labels.
#include <cstring>
#include <new>

#include "COErr.h"
#include "GDIData.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "ParserManager.h"
#include "ParserManagerActions.h"

using namespace macroactions;

namespace {

// The simple types in the order the grammar lists them for plain types
// (rules 40-57, two each), switch types (64-70) and element types (86-94).
constexpr int32_t kSimpleTypes[] = {dt_Boolean, dt_Char, dt_Octet, dt_ULong, dt_Long,
                                    dt_UShort,  dt_Short, dt_Float, dt_Double};

// A node that goes into a container of the current driver leaves the
// member map of another driver it came from; the container's driver takes
// its own nodes out itself.
void LeaveForeignDriver(GDIDATA* node, GDIDRIVER* current) {
  // A null node passes, since a union without a default member hands one in, and a node that
  // belongs to no driver has no map to leave.
  if (node != nullptr && node->GetGDIDriverPtr() != current && node->GetGDIDriverPtr() != nullptr) {
    node->GetGDIDriverPtr()->RemoveMember(node);
  }
}

}  // namespace

// Makes an unnamed node of one of the nine simple types in the current driver and gives it just an
// instance name. Failures go through Fail here, so the callers return a plain -1 and do not report
// again.
int16_t CParserManager::CreateSimpleType(int32_t dataType, const char* instanceName, GDIDATA*& node) {
  GDIDRIVER* driver = m_pCurrentDriver;
  if (driver == nullptr) {
    return Fail(kMacroCodeNoDriver);
  }
  const STRING name("");
  const STRING instance(instanceName);
  // Stays in place for a code the switch does not know, so such a type fails without a call to the
  // driver.
  int16_t code = COCODE_WRONG_DATATYPE;
  switch (dataType) {
    case dt_Boolean:
      code = driver->CreateDataTypeBoolean(name, instance, node);
      break;
    case dt_Char:
      code = driver->CreateDataTypeChar(name, instance, node);
      break;
    case dt_Octet:
      code = driver->CreateDataTypeOctet(name, instance, node);
      break;
    case dt_ULong:
      code = driver->CreateDataTypeULong(name, instance, node);
      break;
    case dt_Long:
      code = driver->CreateDataTypeLong(name, instance, node);
      break;
    case dt_UShort:
      code = driver->CreateDataTypeUShort(name, instance, node);
      break;
    case dt_Short:
      code = driver->CreateDataTypeShort(name, instance, node);
      break;
    case dt_Float:
      code = driver->CreateDataTypeFloat(name, instance, node);
      break;
    case dt_Double:
      code = driver->CreateDataTypeDouble(name, instance, node);
      break;
    default:
      break;
  }
  return code != 0 ? Fail(code) : int16_t{0};
}

// Wraps the node in an array of count elements: node goes in as the element and comes out as the
// array. The array takes over the element's type name and instance name, so a value Pos with 10
// elements becomes an array that is itself called Pos. On failure node still points to the
// element.
int16_t CParserManager::MakeArray(GDIDATA*& node, uint32_t count) {
  GDIDRIVER* driver = m_pCurrentDriver;
  if (driver == nullptr) {
    return Fail(kMacroCodeNoDriver);
  }
  LeaveForeignDriver(node, driver);
  GDIDATA* array = nullptr;
  const int16_t code = driver->CreateDataTypeArray(node->GetName(), node->GetInstanceName(), count, node, array);
  if (code != 0) {
    return Fail(code);
  }
  node = array;
  return 0;
}

// Asks the current driver first and then the other loaded ones, and returns a copy under the new
// instance name. A hit elsewhere changes m_pCurrentDriver, so what the statement makes next lands
// in the lending driver. Nodes made before that are foreign to it, which is the case
// LeaveForeignDriver handles.
int16_t CParserManager::CopyNamedType(const char* typeName, const char* instanceName, GDIDATA*& node) {
  const STRING name(typeName);
  const STRING instance(instanceName);
  GDIDRIVER* current = m_pCurrentDriver;
  if (current != nullptr && current->CopyDataByName(name, instance, node) == 0) {
    return 0;
  }
  // The first other loaded driver that has the type lends it and becomes
  // the driver the statement works on.
  GDIDRIVER* driver = nullptr;
  for (int16_t walk = m_Engine.GetFirstDriver(driver); walk == 0; walk = m_Engine.GetNextDriver(driver)) {
    if (driver != current && driver->CopyDataByName(name, instance, node) == 0) {
      m_pCurrentDriver = driver;
      return 0;
    }
  }
  m_pCurrentDriver = current;
  return Fail(COCODE_MEMBER_UNKNOWN);
}

// Adds the members in list order and stops at the first failure. The list is used up whether or
// not that succeeds; only without a current driver does it stay untouched and registered as
// pending.
int16_t CParserManager::CreateEnum(TMacroEnumList* members, const char* name, GDIDATA*& node) {
  GDIDRIVER* driver = m_pCurrentDriver;
  if (driver == nullptr) {
    return Fail(kMacroCodeNoDriver);
  }
  int16_t code = driver->CreateDataTypeEnum(STRING(""), STRING(name), node);
  const uint32_t count = members->CountElements();
  // A failed creation leaves code non-zero, so the loop does not touch a node that was not made.
  for (uint32_t i = 0; code == 0 && i < count; ++i) {
    TMacroEnumMember member;
    code = members->Read(i, member) == 0 ? node->AddEnumMember(member.name, member.value) : COERR_MEMORY;
  }
  // The list was registered with Keep when its rule made it. Taken ends that before the delete, so
  // that no pending entry points to freed memory.
  Taken(members);
  delete members;
  return code != 0 ? Fail(code) : int16_t{0};
}

int16_t CParserManager::CreateStruct(TMacroObjectList* members, const char* name, GDIDATA*& node) {
  GDIDRIVER* driver = m_pCurrentDriver;
  if (driver == nullptr) {
    return Fail(kMacroCodeNoDriver);
  }
  int16_t code = driver->CreateDataTypeStruct(STRING(""), STRING(name), node);
  const uint32_t count = members->CountElements();
  for (uint32_t i = 0; code == 0 && i < count; ++i) {
    GDIINSTANCE* member = nullptr;
    if (members->Read(i, member) != 0) {
      code = COERR_MEMORY;
      break;
    }
    // Rule 83 puts GDIDATA nodes into these lists, and the cast relies on that.
    GDIDATA* data = static_cast<GDIDATA*>(member);
    // The member leaves its driver's map only after the structure has accepted it; a refused one
    // stays with the driver, which still looks after it.
    code = node->AddStructMember(data);
    if (code == 0 && data->GetGDIDriverPtr() != nullptr) {
      // The structure owns its member from now on.
      data->GetGDIDriverPtr()->RemoveMember(data);
    }
  }
  Taken(members);
  delete members;
  return code != 0 ? Fail(code) : int16_t{0};
}

// Turns a label into the 32-bit number the union compares with. Signedness follows the kind: the
// character 0xE9 gives -23, while an unsigned short 65535, held as -1 in its field, gives 65535.
// An unsigned long keeps its bits, so 4294967295 becomes -1.
int16_t CParserManager::UnionLabel(GDIDATA* switchNode, const TMacroValue& label, int32_t& value) {
  switch (label.kind) {
    case dt_Char:
      value = static_cast<signed char>(label.value.character);
      return 0;
    case dt_Boolean:
      value = static_cast<unsigned char>(label.value.character);
      return 0;
    case dt_Long:
    case dt_ULong:
      value = label.value.longValue;
      return 0;
    case dt_Short:
    case dt_Enum:
      value = label.value.shortValue;
      return 0;
    case dt_UShort:
      value = static_cast<uint16_t>(label.value.shortValue);
      return 0;
    case kValueEnumeratorName: {
      uint32_t count = 0;
      // The return code is not needed: if the call fails, count stays 0 and the name is reported
      // as missing.
      switchNode->GetEnumMemberCount(count);
      for (uint32_t i = 0; i < count; ++i) {
        STRING name;
        int16_t enumerator = 0;
        if (switchNode->GetEnumMember(i, name, enumerator) == 0 && std::strcmp(Text(name), label.value.text) == 0) {
          value = enumerator;
          return 0;
        }
      }
      // Keeping some earlier label would map the member wrongly.
      return Fail(COCODE_NODE_MISSING);
    }
    default:
      return Fail(COCODE_WRONG_DATATYPE);
  }
}

int16_t CParserManager::CreateUnion(GDIDATA* switchNode, TMacroLabelList* labels, GDIDATA* defaultMember,
                                    const char* name, GDIDATA*& node) {
  GDIDRIVER* driver = m_pCurrentDriver;
  if (driver == nullptr) {
    return Fail(kMacroCodeNoDriver);
  }
  // The switch gets a fixed instance name, which a parameter path can use later to reach it
  // (SelectMember in RunControl.cpp).
  switchNode->SetInstanceName(STRING("Switch"));
  LeaveForeignDriver(switchNode, driver);
  LeaveForeignDriver(defaultMember, driver);
  int16_t code = driver->CreateDataTypeUnion(STRING(""), STRING(name), switchNode, defaultMember, node);
  if (code != 0) {
    return Fail(code);
  }
  // Rules 62 and 63 have a default member and no labels, so the union is complete here.
  if (labels == nullptr) {
    return 0;
  }
  const uint32_t count = labels->CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    TMacroUnionLabel label;
    if (labels->Read(i, label) != 0) {
      return Fail(COERR_MEMORY);
    }
    int32_t value = 0;
    // UnionLabel has already called Fail with the exact code.
    if (UnionLabel(switchNode, label.value, value) != 0) {
      return -1;
    }
    code = node->AddUnionMember(label.member, value);
    if (code != 0) {
      return Fail(code);
    }
    if (label.member->GetGDIDriverPtr() != nullptr) {
      label.member->GetGDIDriverPtr()->RemoveMember(label.member);
    }
  }
  // Reached only when each label went in; the error returns above leave the list registered as
  // pending.
  Taken(labels);
  delete labels;
  return 0;
}

// Runs the action of one grammar rule. v holds the values of the rule's right side, counted from
// 0, and result receives the left side: a type node, or for the list rules a list. Rule numbers
// and positions in v must match the grammar, so a change there has to be repeated here.
int16_t CParserManager::ReduceDataType(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  GDIDATA* node = nullptr;
  if (rule >= 40 && rule <= 57) {
    // Two rules share each type, the odd one being the array form. Rule 45 gives (45 - 40) / 2 =
    // 2, dt_Octet, and as an odd rule takes its element count from v[2].
    if (CreateSimpleType(kSimpleTypes[(rule - 40) / 2], Text(v[1]), node) != 0) {
      return -1;
    }
    if (rule % 2 == 1 && MakeArray(node, v[2].udez) != 0) {
      return -1;
    }
  } else if (rule >= 58 && rule <= 63) {
    GDIDATA* switchNode = static_cast<GDIDATA*>(v[2].object);
    TMacroLabelList* labels = rule <= 61 ? static_cast<TMacroLabelList*>(v[5].object) : nullptr;
    GDIDATA* defaultMember = nullptr;
    if (rule == 60 || rule == 61) {
      defaultMember = static_cast<GDIDATA*>(v[6].object);
    } else if (rule >= 62) {
      defaultMember = static_cast<GDIDATA*>(v[5].object);
    }
    // A rule with both labels and a default member is one symbol longer, which moves the name from
    // 7 to 8. Rule 61 thus reads labels at 5, default at 6, name at 8 and the array count at 9.
    const int nameAt = rule == 60 || rule == 61 ? 8 : 7;
    if (CreateUnion(switchNode, labels, defaultMember, Text(v[nameAt]), node) != 0) {
      return -1;
    }
    if (rule % 2 == 1 && MakeArray(node, v[nameAt + 1].udez) != 0) {
      return -1;
    }
  } else if ((rule >= 64 && rule <= 70) || (rule >= 86 && rule <= 94)) {
    // One rule per type here: 70 gives index 6, dt_Short, and 94 gives index 8, dt_Double.
    const int32_t type = rule <= 70 ? kSimpleTypes[rule - 64] : kSimpleTypes[rule - 86];
    if (CreateSimpleType(type, "", node) != 0) {
      return -1;
    }
  } else if (rule == 71 || rule == 95) {
    if (CopyNamedType(Text(v[0]), "", node) != 0) {
      return -1;
    }
  } else if (rule == 72 || rule == 81 || rule == 98) {
    // One more member (or label, or enumerator) for the list on the left.
    const int from = rule == 98 ? 2 : 1;
    int appended = 0;
    if (rule == 72) {
      auto* list = static_cast<TMacroLabelList*>(v[0].object);
      auto* more = static_cast<TMacroLabelList*>(v[from].object);
      // The entries move to the left list, and the right one is freed even if Append failed; the
      // result is checked afterwards. The left list stays pending and becomes the result again.
      appended = list->Append(*more);
      Taken(more);
      delete more;
    } else if (rule == 81) {
      auto* list = static_cast<TMacroObjectList*>(v[0].object);
      auto* more = static_cast<TMacroObjectList*>(v[from].object);
      appended = list->Append(*more);
      Taken(more);
      delete more;
    } else {
      auto* list = static_cast<TMacroEnumList*>(v[0].object);
      auto* more = static_cast<TMacroEnumList*>(v[from].object);
      appended = list->Append(*more);
      Taken(more);
      delete more;
    }
    if (appended != 0) {
      return Fail(COERR_MEMORY);
    }
    result.object = v[0].object;
    return 0;
  } else if (rule >= 74 && rule <= 78) {
    TMacroUnionLabel label;
    label.member = static_cast<GDIDATA*>(v[2].object);
    switch (rule) {
      case 74:
        label.value.kind = dt_Char;
        label.value.value.character = Text(v[0])[0];
        break;
      case 76:
        label.value.kind = dt_Long;
        label.value.value.longValue = v[0].dez;
        break;
      case 77:
        label.value.kind = kValueEnumeratorName;
        CopyCut(label.value.value.text, Text(v[0]));
        break;
      default:
        // Rules 75 and 78. The unsigned number keeps its bits in the signed field, and UnionLabel
        // reads both long kinds alike.
        label.value.kind = dt_ULong;
        label.value.value.longValue = static_cast<int32_t>(v[0].udez);
        break;
    }
    TMacroLabelList* labels = NewRecordList<TMacroLabelList>(8, 1);
    // Registered before the label is added, so that a failing Add leaves the list with the pending
    // ones and not lost.
    if (labels == nullptr || !Keep(ePendingLabelList, labels)) {
      return Fail(COERR_MEMORY);
    }
    if (labels->Add(label) != 0) {
      return Fail(COERR_MEMORY);
    }
    result.object = labels;
    return 0;
  } else if (rule == 79 || rule == 80) {
    if (CreateStruct(static_cast<TMacroObjectList*>(v[2].object), Text(v[4]), node) != 0) {
      return -1;
    }
    // In this pair, unlike rules 40 to 63, the even rule is the array form.
    if (rule == 80 && MakeArray(node, v[5].udez) != 0) {
      return -1;
    }
  } else if (rule == 83) {
    TMacroObjectList* members = NewRecordList<TMacroObjectList>(8, 1);
    if (members == nullptr || !Keep(ePendingObjectList, members)) {
      return Fail(COERR_MEMORY);
    }
    // The object pointer is untyped, so it must first become the GDIDATA it was stored as; only
    // then does the step to the base class give the right address.
    if (members->Add(static_cast<GDIINSTANCE*>(static_cast<GDIDATA*>(v[0].object))) != 0) {
      return Fail(COERR_MEMORY);
    }
    result.object = members;
    return 0;
  } else if (rule == 84 || rule == 85) {
    GDIDRIVER* driver = m_pCurrentDriver;
    GDIDATA* element = static_cast<GDIDATA*>(v[3].object);
    if (driver == nullptr) {
      return Fail(kMacroCodeNoDriver);
    }
    LeaveForeignDriver(element, driver);
    const int16_t code = driver->CreateDataTypeSequence(STRING(""), STRING(Text(v[5])), v[1].udez, element, node);
    if (code != 0) {
      return Fail(code);
    }
    if (rule == 85 && MakeArray(node, v[6].udez) != 0) {
      return -1;
    }
  } else if (rule == 96 || rule == 97) {
    if (CreateEnum(static_cast<TMacroEnumList*>(v[2].object), Text(v[4]), node) != 0) {
      return -1;
    }
    if (rule == 97 && MakeArray(node, v[5].udez) != 0) {
      return -1;
    }
  } else if (rule >= 100 && rule <= 102) {
    TMacroEnumMember member;
    member.name = Text(v[0]);
    // An enumerator is a 16-bit value: the higher bits are dropped.
    member.value = static_cast<int16_t>(rule == 100 ? static_cast<uint32_t>(v[2].dez) : v[2].udez);
    TMacroEnumList* members = NewRecordList<TMacroEnumList>(8, 1);
    if (members == nullptr || !Keep(ePendingEnumList, members)) {
      return Fail(COERR_MEMORY);
    }
    if (members->Add(member) != 0) {
      return Fail(COERR_MEMORY);
    }
    result.object = members;
    return 0;
  } else if (rule == 103 || rule == 104) {
    // May change the current driver; MakeArray reads it afresh, so the array is made in the driver
    // that lent the type.
    if (CopyNamedType(Text(v[0]), Text(v[1]), node) != 0) {
      return -1;
    }
    if (rule == 104 && MakeArray(node, v[2].udez) != 0) {
      return -1;
    }
  } else if (rule == 105) {
    // A definition: the value's name becomes the type's name.
    node = static_cast<GDIDATA*>(v[1].object);
    // A copy, taken before the instance name is cleared below.
    const STRING name = node->GetInstanceName();
    node->SetName(name);
    node->SetInstanceName(STRING(""));
  } else {
    return Fail(COCODE_MACRO_SYNTAX);
  }
  result.object = node;
  return 0;
}
