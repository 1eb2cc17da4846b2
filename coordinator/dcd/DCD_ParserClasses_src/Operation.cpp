/*
 * Sorts the parameters of an operation into lists and, where there are several inputs or outputs,
 * generates a structure for them. An accepted parameter is stored by direction and also entered
 * into an input list, an output list or, for inout, both; these two lists feed the iteration, the
 * generated structures and the check against a base operation. Parameters have to be added before
 * the structures are built, because the build runs once and reads the lists as they stand.
 */
#include "Operation.h"

#include <new>

#include "DCDInternal.h"
#include "Interface.h"

namespace DCDParser {

// Works in two passes over the parameters: the first gives the type its elements, the second
// copies the values into the instance. Between them the instance is made from the completed type
// and its memory allocated, so the passes cannot be merged. The elements follow the order of the
// parameters.
bool BuildParameterStructure(CDCDInternal* root, const char* ownerClass, const char* instanceMember,
                             const char* typeName, const char* instanceName,
                             const std::vector<CInstanceInternal*>& parameters,
                             const std::function<CInstanceInternal*(CDataTypeStructInternal*)>& makeInstance,
                             CRefPtr<CDataTypeStructInternal>& type, CRefPtr<CInstanceInternal>& instance) {
  const auto fail = [&](const std::string& what) {
    if (root != nullptr) {
      root->AddMessage(PARSE_INTERNAL_ERROR,
                       (std::string(ownerClass) + "::CreateObjectStructures() --> " + what).c_str());
    }
    return false;
  };
  type = new (std::nothrow) CDataTypeStructInternal(root);
  if (!type) return fail("new CDataTypeStructInternal failed.");
  // A name already used stays reported; the structure is built unnamed.
  type->SetName(typeName, true);
  for (CInstanceInternal* parameter : parameters) {
    // The element belongs to this loop until SetStructElement accepts it, which is why a refusal
    // deletes it here and a success does not.
    auto* element = new (std::nothrow) CElementInternal(root, parameter->GetName());
    if (element == nullptr) return fail("new CElementInternal failed.");
    element->SetDataType(parameter->GetDataType());
    element->SetLinkedInstance(parameter);
    if (!type->SetStructElement(element)) {
      delete element;
      return fail("SetStructElement failed.");
    }
  }
  instance = makeInstance(type.Get());
  if (!instance) return fail(std::string(instanceMember) + "->AllocMemory() failed.");
  instance->SetInstanceName(instanceName);
  if (!instance->AllocMemory()) return fail(std::string(instanceMember) + "->AllocMemory() failed.");
  for (CInstanceInternal* parameter : parameters) {
    if (!instance->InitializeObjectStructure(parameter)) {
      return fail(std::string(instanceMember) + "->InitializeObjectStructure() failed.");
    }
  }
  return true;
}

COperationInternal::COperationInternal(CDCDInternal* root, std::string name, uint8_t isVirtual)
    : CIFuncBlockInternal(root, std::move(name), eOperation), m_ucVirtual(isVirtual) {}

COperationInternal::~COperationInternal() = default;

bool COperationInternal::AddParameter(CInstanceInternal* parameter) {
  if (parameter == nullptr || parameter->GetInstanceKind() != eInstanceOperationParam ||
      parameter->GetName().empty() || !IsIdentifierFree(parameter->GetName())) {
    return false;
  }
  auto* opParam = static_cast<COperationParamInternal*>(parameter);
  TModelVector<CRefPtr<COperationParamInternal>>* list = nullptr;
  const char* word = nullptr;
  switch (opParam->GetDirection()) {
    case COperationParamInternal::eIn:
      list = &m_oInParams, word = "Inparameter ";
      break;
    case COperationParamInternal::eOut:
      list = &m_oOutParams, word = "Outparameter ";
      break;
    case COperationParamInternal::eInOut:
      list = &m_oInOutParams, word = "Inoutparameter ";
      break;
    default:
      return false;
  }
  for (const auto& existing : *list) {
    if (existing->GetName() == parameter->GetName()) {
      Report(PARSE_SEMANTIC_ERROR,
             word + parameter->GetName() + " is already defined in operation " + GetName() + ".");
      return false;
    }
  }
  // The position counts across all directions and is taken before the parameter is stored. If in
  // a, inout b and out c are added in turn, they get 1, 2 and 3; the input list then holds a and
  // b, the output list b and c.
  opParam->SetPosition(static_cast<uint16_t>(GetParameterCount() + 1));
  opParam->SetParent(this);
  list->emplace_back(opParam);
  // These lists hold plain pointers; the counted reference stored above keeps the parameter alive.
  // An inout parameter passes both tests.
  if (opParam->GetDirection() != COperationParamInternal::eOut) m_oInputParams.push_back(opParam);
  if (opParam->GetDirection() != COperationParamInternal::eIn) m_oOutputParams.push_back(opParam);
  return true;
}

bool COperationInternal::SetParentOperationID(uint32_t id) {
  if (!m_oParentOperationIDs.insert(id).second) {
    Report(PARSE_INTERNAL_ERROR,
           "COperationInternal::SetParentOperationID: ulParentOperationID already exist.");
    return false;
  }
  return true;
}

bool COperationInternal::SetDITAreaOfParameters(uint32_t area) {
  // Goes through the three direction lists, not the input and output lists, so that an inout
  // parameter is visited once. The first refusal ends the walk, and parameters before it keep the
  // new area.
  for (const auto* list : {&m_oInParams, &m_oOutParams, &m_oInOutParams}) {
    for (const auto& parameter : *list) {
      if (!parameter->SetDITAreaID(area)) return false;
    }
  }
  return true;
}

// Positions in one list can have gaps, such as outputs at 1 and 3 around an in parameter at 2, so
// the successor is the next list entry, not position plus one. A null predecessor, one whose
// position is not in the list and the last entry all give null.
COperationParamInternal* COperationInternal::NextByPosition(
    const TModelVector<COperationParamInternal*>& list, const COperationParamInternal* previous) {
  if (previous == nullptr) return nullptr;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->GetPosition() == previous->GetPosition()) return i + 1 < list.size() ? list[i + 1] : nullptr;
  }
  return nullptr;
}

COperationParamInternal* COperationInternal::GetFirstInParam(bool setCursor) {
  COperationParamInternal* first = m_oInputParams.empty() ? nullptr : m_oInputParams.front();
  if (setCursor) m_poInCursor = first;
  return first;
}

// Given a predecessor, the answer depends on it alone and the cursor stays put. Given null, the
// stored cursor advances; past the last entry it becomes null and stays null until
// GetFirstInParam(true) sets it again.
COperationParamInternal* COperationInternal::GetNextInParam(const COperationParamInternal* previous) {
  if (previous != nullptr) return NextByPosition(m_oInputParams, previous);
  m_poInCursor = NextByPosition(m_oInputParams, m_poInCursor);
  return m_poInCursor;
}

COperationParamInternal* COperationInternal::GetFirstOutParam(bool setCursor) {
  COperationParamInternal* first = m_oOutputParams.empty() ? nullptr : m_oOutputParams.front();
  if (setCursor) m_poOutCursor = first;
  return first;
}

COperationParamInternal* COperationInternal::GetNextOutParam(const COperationParamInternal* previous) {
  if (previous != nullptr) return NextByPosition(m_oOutputParams, previous);
  m_poOutCursor = NextByPosition(m_oOutputParams, m_poOutCursor);
  return m_poOutCursor;
}

// One instance stands for all inputs: the generated structure once it exists, otherwise the first
// input parameter. A single input has no structure and is returned itself.
CInstanceInternal* COperationInternal::GetInParamInstance() const {
  if (m_poInParamStruct) return m_poInParamStruct.Get();
  return m_oInputParams.empty() ? nullptr : m_oInputParams.front();
}

CInstanceInternal* COperationInternal::GetOutParamInstance() const {
  if (m_poOutParamStruct) return m_poOutParamStruct.Get();
  return m_oOutputParams.empty() ? nullptr : m_oOutputParams.front();
}

bool COperationInternal::CreateObjectStructures() {
  // An operation can be reached through more than one container; its
  // structures are built once.
  if (m_bObjectStructuresCreated) return true;
  m_bObjectStructuresCreated = true;
  // Generated instances get position 0, which sets them apart from declared parameters, as
  // AddParameter numbers from 1.
  const auto makeGenerated = [this](CDataTypeStructInternal* type) -> CInstanceInternal* {
    auto* instance = new (std::nothrow) COperationParamInternal(GetDCDInternal(), type);
    if (instance != nullptr) {
      instance->SetDirectionValue(COperationParamInternal::eGenerated);
      instance->SetPosition(0);
    }
    return instance;
  };
  // A structure is built from two parameters on. With in a and inout b, the inputs get one with
  // two elements, while the single output b is served by GetOutParamInstance directly.
  if (m_oInputParams.size() >= 2) {
    std::vector<CInstanceInternal*> parameters(m_oInputParams.begin(), m_oInputParams.end());
    if (!BuildParameterStructure(GetDCDInternal(), "COperationInternal", "m_poInParamStruct",
                                 "InOPParamStruct", "InOPParam", parameters, makeGenerated,
                                 m_poInParamStructType, m_poInParamStruct)) {
      return false;
    }
  }
  if (m_oOutputParams.size() >= 2) {
    std::vector<CInstanceInternal*> parameters(m_oOutputParams.begin(), m_oOutputParams.end());
    if (!BuildParameterStructure(GetDCDInternal(), "COperationInternal", "m_poOutParamStruct",
                                 "OutOPParamStruct", "OutOPParam", parameters, makeGenerated,
                                 m_poOutParamStructType, m_poOutParamStruct)) {
      return false;
    }
  }
  return true;
}

// Stops at the first difference, so one call reports at most one error. Directions are covered by
// comparing both lists: if the base has inout x and the redefinition in x, the inputs match but
// the outputs differ in length, none against one. Parameter names are not compared, and a null
// operation gives false without a report.
bool COperationInternal::CheckAgainstBaseOperation(const CInterfaceInternal* interface,
                                                   const COperationInternal* operation,
                                                   const COperationInternal* base) {
  if (operation == nullptr || base == nullptr) return false;
  const std::string interfaceName = interface != nullptr ? interface->GetName() : std::string();
  if (!operation->IsVirtual()) {
    operation->Report(PARSE_SEMANTIC_ERROR, "Operation " + operation->GetName() + " in interface " +
                                                interfaceName + " has to be defined as virtual.");
    return false;
  }
  const auto comparePair = [&](const COperationParamInternal* p, const COperationParamInternal* q) {
    if (q->GetDataType() == nullptr) {
      operation->Report(PARSE_INTERNAL_ERROR, "Datatype of operationparameter " + q->GetName() + " is NULL.");
      return false;
    }
    if (p->GetDataType() == nullptr) {
      operation->Report(PARSE_INTERNAL_ERROR, "Datatype of operationparameter " + p->GetName() + " is NULL.");
      return false;
    }
    if (p->GetDataType()->GetName() != q->GetDataType()->GetName()) {
      operation->Report(PARSE_SEMANTIC_ERROR,
                        "Datatype " + p->GetDataType()->GetName() + " of operationparameter " + p->GetName() +
                            " in interface " + interfaceName +
                            " is invalid. The datatype does not match to the datatype of the "
                            "baseoperation.");
      return false;
    }
    // Equal types at the same index are not enough: with in a, out b against a base of out b, in
    // a, both lists can match in type, but a has position 1 here and 2 in the base.
    if (p->GetPosition() != q->GetPosition()) {
      operation->Report(PARSE_SEMANTIC_ERROR,
                        "The position of the operationparameter " + p->GetName() + " in interface " +
                            interfaceName +
                            " is invalid. The order of the operationparameter does not match "
                            "to the order of the baseoperation.");
      return false;
    }
    return true;
  };
  const auto compareLists = [&](const TModelVector<COperationParamInternal*>& mine,
                                const TModelVector<COperationParamInternal*>& theirs,
                                const std::string& mismatch) {
    // Runs to the end of the longer list. With two entries against three, indexes 0 and 1 are
    // compared as pairs and index 2 reports the mismatch.
    for (size_t i = 0; i < mine.size() || i < theirs.size(); ++i) {
      if (i >= mine.size() || i >= theirs.size()) {
        operation->Report(PARSE_SEMANTIC_ERROR, mismatch);
        return false;
      }
      if (!comparePair(mine[i], theirs[i])) return false;
    }
    return true;
  };
  return compareLists(operation->GetInputParams(), base->GetInputParams(),
                      "InParameter of operation " + operation->GetName() + " from interface " +
                          interfaceName + " do not match to InParameter of base operation " +
                          base->GetName() + ".") &&
         compareLists(operation->GetOutputParams(), base->GetOutputParams(),
                      "The outparameter of operation " + operation->GetName() + " from interface " +
                          interfaceName + " do not match to outparameter of base operation " +
                          base->GetName() + ".");
}

}  // namespace DCDParser
