// Definitions of virtual devices, function objects, communication objects
// and operations, their lists and the definitions attached to data, their
// registration into a driver's description table, and the parameter
// assignments of the statements.
#include <new>

#include "COErr.h"
#include "GDIData.h"
#include "GDIDescriptor.h"
#include "GDIDriver.h"
#include "ParserManager.h"
#include "ParserManagerActions.h"

using namespace macroactions;

// Frees the list and the definitions it owns. An item of kind eDefinitionDataType is only
// borrowed: its record is a data type, not a TMacroDefinition, so the cast and delete must skip
// it. Null is accepted, and callers call Taken on the list first.
void DeleteDefinitionList(TMacroDefinitionList* list) {
  if (list == nullptr) {
    return;
  }
  const uint32_t count = list->CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    TMacroItem item;
    if (list->Read(i, item) == 0 && item.kind != eDefinitionDataType) {
      delete static_cast<TMacroDefinition*>(item.record);
    }
  }
  delete list;
}

// Makes data a member of driver. Nothing happens when data is null or already has that owner;
// otherwise a copy is made in driver, the source is deleted from its former owner and the caller's
// pointer is redirected to the copy. Other pointers to the source are dangling afterwards, so
// callers must go on with the updated reference.
int16_t macroactions::BringIntoDriver(GDIDRIVER* driver, GDIDATA*& data) {
  GDIDRIVER* owner = data != nullptr ? data->GetGDIDriverPtr() : nullptr;
  if (data == nullptr || owner == driver) {
    return 0;
  }
  GDIDATA* copy = nullptr;
  if (driver->CreateEmptyData(copy) != 0) {
    return COERR_MEMORY;
  }
  copy->CopyFrom(data);
  // The copy must not view the block of the source, which goes now.
  copy->DetachFromBlock();
  if (owner != nullptr) {
    owner->DeleteMember(data);
  }
  data = copy;
  return 0;
}

// ------------------------------------------------------------ definition lists

TMacroDefinition* CParserManager::NewDefinition(uint32_t kind, const char* name) {
  TMacroDefinition* definition = new (std::nothrow) TMacroDefinition();
  if (definition == nullptr) {
    return nullptr;
  }
  definition->kind = kind;
  definition->name = name;
  // A definition that cannot be entered among the pending objects is reported as null, which the
  // reductions treat just like a failed allocation.
  return Keep(ePendingDefinition, definition) ? definition : nullptr;
}

int16_t CParserManager::NewDefinitionList(TMacroDefinitionList*& list) {
  list = NewRecordList<TMacroDefinitionList>(5, 1);
  if (list == nullptr || !Keep(ePendingDefinitionList, list)) {
    list = nullptr;
    return Fail(COERR_MEMORY);
  }
  return 0;
}

// On success the list takes over the record and Taken ends its pending state; on failure the
// record stays pending. Data types skip Taken because the list merely refers to them.
int16_t CParserManager::AppendDefinition(TMacroDefinitionList* list, uint32_t kind, void* record) {
  if (list->Add(TMacroItem{kind, record}) != 0) {
    return Fail(COERR_MEMORY);
  }
  // The list owns its definition records.
  if (kind != eDefinitionDataType) {
    Taken(record);
  }
  return 0;
}

// Moves the items of from to the end of list and consumes from, even when an item fails. A null
// from counts as empty, which lets the block rules pass the parts they do not have. The two lists
// must be different objects, since from is deleted at the end.
int16_t CParserManager::AppendDefinitions(TMacroDefinitionList* list, TMacroDefinitionList* from) {
  int16_t code = 0;
  if (from == nullptr) {
    return 0;
  }
  const uint32_t count = from->CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    TMacroItem item;
    if (from->Read(i, item) != 0) {
      code = COERR_MEMORY;
      continue;
    }
    if (list->Add(item) != 0) {
      if (item.kind != eDefinitionDataType) {
        // No list holds this definition now: from is about to be emptied and list refused it, so
        // it is freed here.
        delete static_cast<TMacroDefinition*>(item.record);
      }
      code = COERR_MEMORY;
    }
  }
  // Emptying and deleting from releases only the list itself; the definitions now belong to the
  // other list, so DeleteDefinitionList would be wrong here.
  from->DeleteAll();
  Taken(from);
  delete from;
  return code != 0 ? Fail(code) : int16_t{0};
}

// Definitions travel with a data object in its API object slot. Taking them clears both the slot
// and the recorded holder, so the caller alone is responsible for the list; null means there was
// nothing attached.
TMacroDefinitionList* CParserManager::TakeAttached(GDIDATA* data) {
  if (data == nullptr) {
    return nullptr;
  }
  auto* list = static_cast<TMacroDefinitionList*>(data->GetAPIObject());
  if (list != nullptr) {
    data->SetAPIObject(nullptr);
    SetHolder(list, nullptr);
  }
  return list;
}

// Overwrites the slot without looking at what it held, so a list already attached must be taken
// off first, as MergeLocalDefinitions does with the final type.
bool CParserManager::Attach(GDIDATA* data, TMacroDefinitionList* list) {
  data->SetAPIObject(list);
  SetHolder(list, data);
  return true;
}

// Gathers the definitions carried by the local types onto the final type, those of the final type
// first, then those of the locals in list order. If final carries F and two locals carry A and B,
// the result is F, A, B. The locals and their list are gone afterwards, whether or not a step
// failed.
int16_t CParserManager::MergeLocalDefinitions(TMacroObjectList* locals, GDIDATA* final) {
  TMacroDefinitionList* merged = TakeAttached(final);
  int16_t code = 0;
  const uint32_t count = locals->CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    GDIINSTANCE* local = nullptr;
    if (locals->Read(i, local) != 0) {
      code = COERR_MEMORY;
      continue;
    }
    // The cast back to GDIDATA holds because rules 123 to 126 put only GDIDATA objects into this
    // list.
    TMacroDefinitionList* attached = TakeAttached(static_cast<GDIDATA*>(local));
    if (attached == nullptr) {
      continue;
    }
    if (merged == nullptr) {
      // With nothing collected so far, the first list found is reused as it is; later ones are
      // emptied into it.
      merged = attached;
    } else if (AppendDefinitions(merged, attached) != 0) {
      code = COERR_MEMORY;
    }
  }
  if (merged != nullptr) {
    Attach(final, merged);
  }
  // The local types served the final one; they leave the driver.
  for (uint32_t i = 0; i < count; ++i) {
    GDIINSTANCE* local = nullptr;
    // The final type may itself be among the locals and must survive. Deletion waits until the
    // first loop has taken the lists off, so no definitions are lost with their carrier.
    if (locals->Read(i, local) == 0 && local != final && local->GetGDIDriverPtr() != nullptr) {
      local->GetGDIDriverPtr()->DeleteMember(local);
    }
  }
  Taken(locals);
  delete locals;
  return code != 0 ? Fail(code) : int16_t{0};
}

// Registers the definitions attached to data in driver, then moves data there. The list comes off
// first because the move may delete the object that carries it. If registration fails, data stays
// where it was, but its definitions are already consumed.
int16_t CParserManager::AdoptData(GDIDRIVER* driver, GDIDATA*& data) {
  if (data == nullptr) {
    return 0;
  }
  TMacroDefinitionList* attached = TakeAttached(data);
  if (attached != nullptr) {
    const int16_t code = RegisterDefinitions(driver, attached);
    if (code != 0) {
      return code;
    }
  }
  return BringIntoDriver(driver, data) != 0 ? COERR_MEMORY : int16_t{0};
}

// ------------------------------------------------------------ registration

int16_t CParserManager::RegisterDefinitions(GDIDRIVER* driver, TMacroDefinitionList* list) {
  int16_t code = 0;
  if (driver == nullptr) {
    code = kMacroCodeNoDriver;
  }
  const uint32_t count = driver != nullptr ? list->CountElements() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    TMacroItem item;
    if (list->Read(i, item) != 0) {
      code = COERR_MEMORY;
      continue;
    }
    const auto* definition = static_cast<const TMacroDefinition*>(item.record);
    // Virtual devices and data types add nothing to the table. For a data type the pointer cast
    // above is not really a definition, so it must not be read before this check.
    if (item.kind == eDefinitionDataType || item.kind == eDefinitionVD || item.kind > eDefinitionDataType) {
      continue;
    }
    if (definition == nullptr) {
      code = item.kind == eDefinitionFuncObj ? COERR_DEVFUNCNOTFOUND : COERR_COMOBJNOTFOUND;
      continue;
    }
    MODULEDESCRIPTOR* module = driver->GetModuleDescriptor(definition->moduleId);
    if (module == nullptr) {
      code = COERR_MODULNOTFOUND;
      continue;
    }
    if (item.kind == eDefinitionFuncObj) {
      INTERFACEDESCRIPTOR* funcObj = nullptr;
      const int16_t added = module->AddInterfaceDescriptor(funcObj, definition->name, definition->interfaceId);
      if (added != 0) {
        code = added;
      }
      continue;
    }
    // Operations and communication objects hang below a function object found by its interface id.
    // That object must have been added earlier, which is why the block rules put function objects
    // first.
    INTERFACEDESCRIPTOR* funcObj = module->GetInterfaceDescriptor(definition->interfaceId);
    if (funcObj == nullptr) {
      code = COERR_DEVFUNCNOTFOUND;
      continue;
    }
    if (item.kind == eDefinitionOperation) {
      OPERATIONDESCRIPTOR* operation = nullptr;
      const int16_t added = funcObj->AddOperationDescriptor(operation, definition->name, definition->memberId);
      if (added != 0) {
        code = added;
        continue;
      }
      if (definition->outData != nullptr) {
        operation->SetOutDataObj(definition->outData);
      }
      if (definition->data != nullptr) {
        operation->SetInDataObj(definition->data);
      }
    } else {
      // Parameters and attributes share this path; the last argument tells them apart, 1 for a
      // parameter and 0 for an attribute.
      COMOBJDESCRIPTOR* comObj = nullptr;
      const int16_t added =
          funcObj->AddComObjDescriptor(comObj, definition->name, definition->memberId, definition->readOnly,
                                       item.kind == eDefinitionParameter ? 1 : 0);
      if (added != 0) {
        code = added;
        continue;
      }
      if (definition->data != nullptr) {
        comObj->SetInDataObj(definition->data);
      }
    }
  }
  Taken(list);
  DeleteDefinitionList(list);
  if (code != 0) {
    m_LastCode = code;
  }
  return code;
}

// ------------------------------------------------------------ definitions

int16_t CParserManager::ReduceDefinition(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  switch (rule) {
    case 106:
    case 110:
    case 112: {  // one more definition for the list
      auto* list = static_cast<TMacroDefinitionList*>(v[0].object);
      auto* definition = static_cast<TMacroDefinition*>(v[2].object);
      if (AppendDefinition(list, definition->kind, definition) != 0) {
        // AppendDefinition has already handed its code to Fail, so a plain -1 is enough to stop
        // the parse.
        return -1;
      }
      result.object = list;
      return 0;
    }
    case 107:
    case 111:
    case 113: {
      auto* definition = static_cast<TMacroDefinition*>(v[1].object);
      TMacroDefinitionList* list = nullptr;
      if (NewDefinitionList(list) != 0 || AppendDefinition(list, definition->kind, definition) != 0) {
        return -1;
      }
      result.object = list;
      return 0;
    }
    case 108:
    case 109: {  // the data types of a global block
      // Rule 108 extends the list in v[0] and has the type in v[1]; rule 109 starts a list with
      // the type in v[0].
      TMacroDefinitionList* list = rule == 108 ? static_cast<TMacroDefinitionList*>(v[0].object) : nullptr;
      if (list == nullptr && NewDefinitionList(list) != 0) {
        return -1;
      }
      if (AppendDefinition(list, eDefinitionDataType, v[rule == 108 ? 1 : 0].object) != 0) {
        return -1;
      }
      result.object = list;
      return 0;
    }
    case 114:
    case 115:
    case 116:
    case 117:
    case 118: {
      // Function objects, communication objects, operations: in this order
      // whatever order the block wrote them in.
      auto* list = static_cast<TMacroDefinitionList*>(v[0].object);
      auto* funcObjs = static_cast<TMacroDefinitionList*>(v[1].object);
      TMacroDefinitionList* comObjs = nullptr;
      TMacroDefinitionList* operations = nullptr;
      // Positions depend on the order written: rule 114 has communication objects then operations,
      // 115 the reverse, 116 only operations, 117 only communication objects, and 118 function
      // objects alone. Parts that are absent stay null.
      if (rule == 114 || rule == 117) {
        comObjs = static_cast<TMacroDefinitionList*>(v[2].object);
      }
      if (rule == 114) {
        operations = static_cast<TMacroDefinitionList*>(v[3].object);
      } else if (rule == 115 || rule == 116) {
        operations = static_cast<TMacroDefinitionList*>(v[2].object);
      }
      if (rule == 115) {
        comObjs = static_cast<TMacroDefinitionList*>(v[3].object);
      }
      if (AppendDefinitions(list, funcObjs) != 0 || AppendDefinitions(list, comObjs) != 0 ||
          AppendDefinitions(list, operations) != 0) {
        return -1;
      }
      result.object = list;
      return 0;
    }
    case 122: {  // a local function object: a reference carrying its definition
      auto* definition = static_cast<TMacroDefinition*>(v[1].object);
      if (m_pCurrentDriver == nullptr) {
        return Fail(kMacroCodeNoDriver);
      }
      GDIDATA* reference = nullptr;
      const int16_t code =
          m_pCurrentDriver->CreateDataTypeFuncObjRef(definition->name, STRING(""), reference);
      if (code != 0) {
        return Fail(code);
      }
      TMacroDefinitionList* attached = nullptr;
      if (NewDefinitionList(attached) != 0 || AppendDefinition(attached, definition->kind, definition) != 0) {
        return -1;
      }
      // The definition waits on the reference until AdoptData registers it in a driver, or
      // MergeLocalDefinitions passes it on to the final type.
      Attach(reference, attached);
      result.object = reference;
      return 0;
    }
    case 123:
    case 124:
    case 125:
    case 126: {  // the local types of a parameter declaration
      TMacroObjectList* locals = rule == 123 || rule == 126 ? static_cast<TMacroObjectList*>(v[0].object) : nullptr;
      if (locals == nullptr) {
        locals = NewRecordList<TMacroObjectList>(8, 1);
        if (locals == nullptr || !Keep(ePendingObjectList, locals)) {
          return Fail(COERR_MEMORY);
        }
      }
      GDIDATA* local = static_cast<GDIDATA*>(v[rule == 123 || rule == 126 ? 1 : 0].object);
      if (locals->Add(local) != 0) {
        return Fail(COERR_MEMORY);
      }
      result.object = locals;
      return 0;
    }
    case 127: {
      GDIDATA* final = static_cast<GDIDATA*>(v[1].object);
      if (MergeLocalDefinitions(static_cast<TMacroObjectList*>(v[0].object), final) != 0) {
        return -1;
      }
      result.object = final;
      return 0;
    }
    case 129:
    case 130: {  // VD
      GDIDATA* data = rule == 129 ? static_cast<GDIDATA*>(v[6].object) : nullptr;
      // The attached list is freed here because the failed reduction leaves no definition that
      // could carry it further.
      if (data != nullptr && data->GetAPIObject() != nullptr) {
        // A virtual device has no function objects to define.
        TMacroDefinitionList* attached = TakeAttached(data);
        Taken(attached);
        DeleteDefinitionList(attached);
        return Fail(COCODE_WRONG_DATATYPE);
      }
      TMacroDefinition* definition = NewDefinition(eDefinitionVD, Text(v[1]));
      if (definition == nullptr) {
        return Fail(COERR_MEMORY);
      }
      definition->moduleId = v[3].udez;
      definition->data = data;
      result.object = definition;
      return 0;
    }
    case 152:
    case 153: {  // function object
      TMacroDefinition* definition = NewDefinition(eDefinitionFuncObj, Text(v[1]));
      if (definition == nullptr) {
        return Fail(COERR_MEMORY);
      }
      definition->moduleId = v[3].udez;
      definition->interfaceId = v[5].udez;
      definition->data = rule == 152 ? static_cast<GDIDATA*>(v[8].object) : nullptr;
      // A reference to the function object's type needs a type of its name.
      GDIDRIVER* driver = m_pCurrentDriver;
      if (driver == nullptr) {
        return Fail(kMacroCodeNoDriver);
      }
      GDIINSTANCE* member = nullptr;
      // The kind is tested before the casts, since a member of that name need not be a GDIDATA.
      // Either reference type counts, so an existing reference is reused and not created twice.
      const bool isReference =
          driver->FindMemberByName(definition->name, member) == 0 && member->GetKind() == eKindData &&
          (static_cast<GDIDATA*>(member)->GetDataType() == dt_DevFuncRef ||
           static_cast<GDIDATA*>(member)->GetDataType() == dt_DevFuncRef44);
      if (!isReference) {
        GDIDATA* reference = nullptr;
        const int16_t code = driver->CreateDataTypeFuncObjRef(definition->name, STRING(""), reference);
        if (code != 0) {
          return Fail(code);
        }
      }
      result.object = definition;
      return 0;
    }
    case 154:
    case 155:
    case 156:
    case 157: {  // operation
      TMacroDefinition* definition = NewDefinition(eDefinitionOperation, Text(v[1]));
      if (definition == nullptr) {
        return Fail(COERR_MEMORY);
      }
      definition->moduleId = v[3].udez;
      definition->interfaceId = v[5].udez;
      definition->memberId = v[7].udez;
      // The input type is at v[10] in rules 154 and 156. The output type is at v[13] when an input
      // precedes it (154) and at v[11] when it stands alone (155); rule 157 has neither.
      if (rule == 154 || rule == 156) {
        definition->data = static_cast<GDIDATA*>(v[10].object);
      }
      if (rule == 154) {
        definition->outData = static_cast<GDIDATA*>(v[13].object);
      } else if (rule == 155) {
        definition->outData = static_cast<GDIDATA*>(v[11].object);
      }
      result.object = definition;
      return 0;
    }
    case 161:
    case 162:
    case 163: {  // parameter, attribute, read-only attribute
      TMacroDefinition* definition =
          NewDefinition(rule == 161 ? eDefinitionParameter : eDefinitionAttribute, Text(v[1]));
      if (definition == nullptr) {
        return Fail(COERR_MEMORY);
      }
      definition->moduleId = v[3].udez;
      definition->interfaceId = v[5].udez;
      definition->memberId = v[7].udez;
      definition->data = static_cast<GDIDATA*>(v[10].object);
      definition->readOnly = rule == 163 ? 1 : 0;
      result.object = definition;
      return 0;
    }
    default:
      return Fail(COCODE_MACRO_SYNTAX);
  }
}

// ------------------------------------------------------------ parameters

int16_t CParserManager::AddParameter(TMacroParameterList* list, TMacroPath* path, const TMacroValue& value,
                                     TMacroSemantic& result) {
  if (list == nullptr) {
    list = NewRecordList<TMacroParameterList>(1, 1);
    if (list == nullptr || !Keep(ePendingParameterList, list)) {
      return Fail(COERR_MEMORY);
    }
  }
  try {
    TMacroParameter parameter;
    parameter.path = *path;
    parameter.value = value;
    // Assigning a path list returns no error, so comparing the element counts is what reveals a
    // copy cut short by lack of memory.
    if (parameter.path.CountElements() != path->CountElements() || list->Add(parameter) != 0) {
      return Fail(COERR_MEMORY);
    }
  } catch (int) {
    // A parameter record whose path list cannot be made.
    return Fail(COERR_MEMORY);
  }
  Taken(path);
  delete path;
  result.object = list;
  return 0;
}

// Rules up to 139 build a path, the later ones an assignment. Rules 138 and 139 extend the path in
// v[0], the others begin one; only 137 and 139 carry an index, and without it the element keeps
// -1.
int16_t CParserManager::ReduceParameter(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  if (rule <= 139) {
    TMacroPath* path = rule >= 138 ? static_cast<TMacroPath*>(v[0].object) : nullptr;
    if (path == nullptr) {
      path = NewRecordList<TMacroPath>(1, 1);
      if (path == nullptr || !Keep(ePendingPath, path)) {
        return Fail(COERR_MEMORY);
      }
    }
    TMacroPathElement element;
    element.name = Text(v[rule >= 138 ? 2 : 0]);
    if (rule == 137) {
      element.index = static_cast<int32_t>(v[1].udez);
    } else if (rule == 139) {
      element.index = static_cast<int32_t>(v[3].udez);
    }
    if (path->Add(element) != 0) {
      return Fail(COERR_MEMORY);
    }
    result.object = path;
    return 0;
  }
  // 140-145 add to a list, 146-151 begin one; the value kinds in the order
  // hex, signed, unsigned, float, character, text.
  const bool appends = rule <= 145;
  // Both groups of six list the value kinds in the same order, so the remainder selects the kind.
  // Rule 148 gives (148 - 140) % 6 = 2, unsigned, with its path in v[0] and its value in v[2];
  // rule 142 also gives 2, but with v[1] and v[3].
  const int form = (rule - 140) % 6;
  TMacroParameterList* list = appends ? static_cast<TMacroParameterList*>(v[0].object) : nullptr;
  TMacroPath* path = static_cast<TMacroPath*>(v[appends ? 1 : 0].object);
  const TMacroSemantic& written = v[appends ? 3 : 2];
  TMacroValue value;
  switch (form) {
    case 0:
    case 2:
      value.kind = dt_ULong;
      // Unsigned values share the signed field, so 4294967295 is stored as -1; only the kind
      // dt_ULong tells a reader to take it as unsigned.
      value.value.longValue = static_cast<int32_t>(written.udez);
      break;
    case 1:
      value.kind = dt_Long;
      value.value.longValue = written.dez;
      break;
    case 3:
      value.kind = dt_Double;
      value.value.doubleValue = written.real;
      break;
    case 4:
      value.kind = dt_Char;
      value.value.character = Text(written)[0];
      break;
    default:
      // Text values are marked as function object references, in the form that suits the current
      // driver's version; without a current driver the kind is kValueFuncObjRef.
      value.kind = m_pCurrentDriver != nullptr && m_pCurrentDriver->IsVersion44_45() != 0 ? kValueFuncObjRef44
                                                                                         : kValueFuncObjRef;
      CopyCut(value.value.text, Text(written));
      break;
  }
  return AddParameter(list, path, value, result);
}
