/*
 * Collects the members of one interface of a parsed description, then folds the members of its
 * base interfaces into it. The Add methods store own members, and base interfaces at first only as
 * names. ResolveBaseInterfaceNames turns the names into pointers, MergeBaseInterfaces follows
 * these to fill the inherited lists, and CreateObjectStructures works on inherited and own create
 * parameters together, so the three have to run in that order. Each does its work once per
 * interface, guarded by a flag. Inherited operations and create parameters are plain pointers to
 * objects held by the bases, which must therefore outlive their use here.
 */
#include "Interface.h"

#include <algorithm>
#include <new>

#include "DCDInternal.h"
#include "ObjectTables.h"

namespace DCDParser {

CInterfaceInternal::CInterfaceInternal(CDCDInternal* root, std::string name, uint8_t isAbstract)
    : CIFuncBlockInternal(root, std::move(name), eInterface), m_ucAbstract(isAbstract) {}

CInterfaceInternal::~CInterfaceInternal() = default;

// ---------------------------------------------------------------------------
// Adding

bool CInterfaceInternal::AddAttParam(CInstanceInternal* attParam) {
  if (attParam == nullptr || attParam->GetName().empty()) return false;
  // A clash inside this interface is looked for before the general identifier check, so that it
  // gets a message naming both the member and the interface.
  for (const auto& existing : m_oAttParams) {
    if (existing->GetName() == attParam->GetName()) {
      Report(PARSE_SEMANTIC_ERROR,
             "AttParam " + attParam->GetName() + " is already defined in interface " + GetName() + ".");
      return false;
    }
  }
  // The kind has to be tested before the cast below, which is unchecked: an instance of another
  // kind would be treated as a CAttParamInternal.
  if (attParam->GetInstanceKind() != eInstanceAttParam || !IsIdentifierFree(attParam->GetName()))
    return false;
  auto* member = static_cast<CAttParamInternal*>(attParam);
  member->SetParent(this);
  // Numbers count from 1 in order of adding, so the third member gets 3. Inherited members are not
  // counted here; the merge shifts the numbers later, so own members have to be added before it.
  member->SetID(static_cast<uint32_t>(m_oAttParams.size() + 1));
  m_oAttParams.emplace_back(member);
  return true;
}

bool CInterfaceInternal::AddCreateParam(CInstanceInternal* createParam) {
  if (createParam == nullptr || createParam->GetName().empty()) return false;
  for (const auto& existing : m_oCreateParams) {
    if (existing->GetName() == createParam->GetName()) {
      Report(PARSE_SEMANTIC_ERROR,
             "CreateParam " + createParam->GetName() + " is already defined in interface " + GetName() + ".");
      return false;
    }
  }
  if (createParam->GetInstanceKind() != eInstanceCreateParam || !IsIdentifierFree(createParam->GetName())) {
    return false;
  }
  // Unlike attributes and parameters, create parameters get no number; their order in the list is
  // what counts.
  createParam->SetParent(this);
  m_oCreateParams.emplace_back(createParam);
  return true;
}

bool CInterfaceInternal::AddOperation(COperationInternal* operation) {
  if (operation == nullptr || operation->GetName().empty()) return false;
  // Operations are keyed by ID, not by name, so it is an equal ID that is reported as a second
  // definition.
  if (m_oOperations.count(operation->GetID()) != 0) {
    Report(PARSE_SEMANTIC_ERROR,
           "Operation " + operation->GetName() + " is already defined in interface " + GetName() + ".");
    return false;
  }
  if (!IsIdentifierFree(operation->GetName())) return false;
  // Done before the operation is stored, so that a failure leaves the interface without it. The
  // operation's own ID serves as the area of its parameters.
  if (!operation->SetDITAreaOfParameters(operation->GetID())) return false;
  operation->SetParent(this);
  m_oOperations.emplace(operation->GetID(), operation);
  return true;
}

bool CInterfaceInternal::AddForwardOperationDecl(CForwardDecl* declaration) {
  if (declaration == nullptr || declaration->GetName().empty()) return false;
  if (m_oForwardOperationDecls.count(declaration->GetName()) != 0) {
    Report(PARSE_SEMANTIC_ERROR, "Forward operation declaration " + declaration->GetName() +
                                     " is already defined in interface " + GetName() + ".");
    return false;
  }
  // From here on the declaration belongs to the interface; after a false return it still belongs
  // to the caller.
  declaration->SetParent(this);
  m_oForwardOperationDecls.emplace(declaration->GetName(), declaration);
  return true;
}

bool CInterfaceInternal::AddBaseInterfaceName(const std::string& name) {
  if (std::find(m_oBaseInterfaceNames.begin(), m_oBaseInterfaceNames.end(), name) !=
      m_oBaseInterfaceNames.end()) {
    Report(PARSE_SEMANTIC_ERROR, name + " is already a baseinterface for interface " + GetName() + ".");
    return false;
  }
  // The order of the names is kept and later decides the order in which the bases are walked, and
  // with it the numbers of inherited attributes and parameters.
  m_oBaseInterfaceNames.push_back(name);
  return true;
}

bool CInterfaceInternal::AddBaseInterface(CInterfaceInternal* base) {
  m_oBaseInterfaces.push_back(base);
  return true;
}

// Stops at the first member that refuses the area; the members before it keep the new one.
// Inherited members are not touched.
bool CInterfaceInternal::SetDITAreaOfMembers(uint32_t area) {
  for (const auto& member : m_oCreateParams) {
    if (!member->SetDITAreaID(area)) return false;
  }
  for (const auto& member : m_oAttParams) {
    if (!member->SetDITAreaID(area)) return false;
  }
  return true;
}

// Matches a definition to its earlier declaration by name. False means that no declaration of that
// name is waiting, and nothing has changed then.
bool CInterfaceInternal::ResolveForwardOperationDecl(COperationInternal* operation) {
  if (operation == nullptr || operation->GetName().empty()) return false;
  const auto declaration = m_oForwardOperationDecls.find(operation->GetName());
  if (declaration == m_oForwardOperationDecls.end()) return false;
  m_oForwardOperationDecls.erase(declaration);
  // If an operation with this ID is already stored, it stays and the new one is not added; the
  // declaration counts as resolved either way.
  if (m_oOperations.count(operation->GetID()) == 0) {
    operation->SetParent(this);
    m_oOperations.emplace(operation->GetID(), operation);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Queries

std::vector<COperationInternal*> CInterfaceInternal::OperationSequence() const {
  std::vector<COperationInternal*> sequence(m_oInheritedOperations.begin(), m_oInheritedOperations.end());
  for (const auto& [id, operation] : m_oOperations) sequence.push_back(operation.Get());
  return sequence;
}

std::vector<CAttParamInternal*> CInterfaceInternal::AttParamSequence() const {
  std::vector<CAttParamInternal*> sequence;
  for (const auto& member : m_oInheritedAttParams) sequence.push_back(member.Get());
  for (const auto& member : m_oAttParams) sequence.push_back(member.Get());
  return sequence;
}

COperationInternal* CInterfaceInternal::GetOperationByName(const std::string& name) const {
  // Searching inherited operations first does not hide an own redefinition, because the merge
  // leaves the redefined base operation out of the inherited list.
  for (COperationInternal* operation : OperationSequence()) {
    if (operation->GetName() == name) return operation;
  }
  return nullptr;
}

COperationInternal* CInterfaceInternal::GetOwnOperationByName(const std::string& name) const {
  for (const auto& [id, operation] : m_oOperations) {
    if (operation->GetName() == name) return operation.Get();
  }
  return nullptr;
}

COperationInternal* CInterfaceInternal::GetOperationByID(uint32_t id) const {
  // Exact IDs are tried first, redefinitions last. If an own operation with ID 9 redefines a base
  // operation with ID 5, then 5 is in neither list, and the last loop answers with operation 9.
  for (COperationInternal* operation : m_oInheritedOperations) {
    if (operation->GetID() == id) return operation;
  }
  if (const auto own = m_oOperations.find(id); own != m_oOperations.end()) return own->second.Get();
  // A redefinition answers for the base operations it redefines.
  for (const auto& [ownID, operation] : m_oOperations) {
    if (operation->HasParentOperationID(id)) return operation.Get();
  }
  return nullptr;
}

COperationInternal* CInterfaceInternal::GetFirstOperation() {
  // The cursor is a pointer to an operation and not a position in the sequence, so it can outlast
  // the temporary vector that is built anew on each call.
  return CursorFirst(OperationSequence(), m_poOperationCursor);
}

COperationInternal* CInterfaceInternal::GetNextOperation(const COperationInternal* previous) {
  // Operations are told apart by their IDs.
  return CursorNext(OperationSequence(), m_poOperationCursor, previous,
                    [](const COperationInternal& entry, const COperationInternal& before) {
                      return entry.GetID() == before.GetID();
                    });
}

CAttParamInternal* CInterfaceInternal::GetAttParamByName(const std::string& name) const {
  for (CAttParamInternal* member : AttParamSequence()) {
    if (member->GetName() == name) return member;
  }
  return nullptr;
}

CAttParamInternal* CInterfaceInternal::GetAttParamByID(uint32_t number) const {
  // After a merge the numbers can have gaps, so null is possible even for a number below the
  // highest one.
  for (CAttParamInternal* member : AttParamSequence()) {
    if (member->GetID() == number) return member;
  }
  return nullptr;
}

CAttParamInternal* CInterfaceInternal::GetFirstAttParam() {
  return CursorFirst(AttParamSequence(), m_poAttParamCursor);
}

CAttParamInternal* CInterfaceInternal::GetNextAttParam(const CAttParamInternal* previous) {
  // Attributes and parameters are told apart by name and number.
  return CursorNext(AttParamSequence(), m_poAttParamCursor, previous,
                    [](const CAttParamInternal& entry, const CAttParamInternal& before) {
                      return entry.GetName() == before.GetName() && entry.GetID() == before.GetID();
                    });
}

CForwardDecl* CInterfaceInternal::GetForwardOperationDecl(const std::string& name) const {
  return FindIn(m_oForwardOperationDecls, name);
}

CInstanceInternal* CInterfaceInternal::GetCreateParamInstance() const {
  if (m_poCreateParamStruct) return m_poCreateParamStruct.Get();
  // Without a structure, the lone create parameter stands for itself, whether inherited or own.
  // Null means that there is none. With two or more, the result is the whole set only once
  // CreateObjectStructures has run.
  if (!m_oInheritedCreateParams.empty()) return m_oInheritedCreateParams.front();
  return m_oCreateParams.empty() ? nullptr : m_oCreateParams.front().Get();
}

// ---------------------------------------------------------------------------
// Semantic pass

bool CInterfaceInternal::ResolveBaseInterfaceNames(const std::map<std::string, CInterfaceInternal*>& visible,
                                                   const std::string* moduleName) {
  if (m_bBasesResolved) return true;
  // Set before the work, so that a later call neither adds the same bases twice nor repeats the
  // error message.
  m_bBasesResolved = true;
  for (const std::string& name : m_oBaseInterfaceNames) {
    const auto base = visible.find(name);
    if (base == visible.end()) {
      std::string text = "Baseinterface " + name + " could not be resolved for childinterface " + GetName();
      if (moduleName != nullptr) text += " in module " + *moduleName;
      Report(PARSE_SEMANTIC_ERROR, text + ".");
      return false;
    }
    AddBaseInterface(base->second);
  }
  return true;
}

// Visits the own bases of each base before the base itself: if C derives from B and B from A, a
// walk from C visits A, then B. The starting interface is not visited, but the caller must put it
// on the path, or a circle back to it would be noticed only one round later.
bool CInterfaceInternal::CollectFromBases(std::vector<const CInterfaceInternal*>& path,
                                          const std::function<void(const CInterfaceInternal*)>& visit) const {
  for (const CInterfaceInternal* base : m_oBaseInterfaces) {
    // The path holds just the chain being followed, not everything seen so far. A base shared by
    // two other bases is thus no circle; it is visited once for each way that leads to it.
    if (std::find(path.begin(), path.end(), base) != path.end()) return false;
    path.push_back(base);
    const bool ok = base->CollectFromBases(path, visit);
    path.pop_back();
    if (!ok) return false;
    visit(base);
  }
  return true;
}

bool CInterfaceInternal::MergeBaseInterfaces() {
  // An interface can be held by more than one module; it merges once.
  if (m_bMerged) return true;
  m_bMerged = true;
  if (m_oBaseInterfaces.empty()) return true;

  // 1. Create parameters, deepest bases first (shared, not counted).
  std::vector<const CInterfaceInternal*> path{this};
  // The walks read only what each base declares itself, not what it has inherited. The result is
  // therefore the same whether or not the bases have been merged before.
  std::vector<CInstanceInternal*> createParams;
  if (!CollectFromBases(path, [&](const CInterfaceInternal* base) {
        for (const auto& member : base->m_oCreateParams) createParams.push_back(member.Get());
      })) {
    // Inheritance that runs in a circle would never end.
    Report(PARSE_SEMANTIC_ERROR, "Interface " + GetName() + " is a baseinterface of itself.");
    return false;
  }
  m_oInheritedCreateParams.insert(m_oInheritedCreateParams.end(), createParams.begin(), createParams.end());

  // 2. Attributes and parameters: copies numbered first, own members after.
  std::vector<const CAttParamInternal*> collected;
  // The result needs no check: the first walk has shown that there is no circle, and each push was
  // matched by a pop, so the path is back to this interface alone.
  CollectFromBases(path, [&](const CInterfaceInternal* base) {
    for (const auto& member : base->m_oAttParams) collected.push_back(member.Get());
  });
  std::vector<CRefPtr<CAttParamInternal>> copies;
  for (size_t i = 0; i < collected.size(); ++i) {
    // Copies are needed because the number depends on the inheriting interface; renumbering the
    // base's own object would change the base as well. The copy keeps the base's parent.
    CAttParamInternal* copy = CAttParamInternal::CreateCopy(collected[i]);
    if (copy == nullptr) {
      Report(PARSE_INTERNAL_ERROR,
             "CInterfaceInternal::MergeBaseInterfaces() --> copy of " + collected[i]->GetName() + " failed.");
      return false;
    }
    copy->SetParent(collected[i]->GetParent());
    copy->SetID(static_cast<uint32_t>(i + 1));
    copies.emplace_back(copy);
  }
  // Own members move behind all copies, including those dropped below. With inherited a and b and
  // an own b, the copies get 1 and 2 and the own b goes from 1 to 3; the inherited b is then
  // dropped, and number 2 finds nothing.
  for (size_t j = 0; j < m_oAttParams.size(); ++j) {
    m_oAttParams[j]->SetID(static_cast<uint32_t>(copies.size() + j + 1));
  }
  for (CRefPtr<CAttParamInternal>& copy : copies) {
    // An own member of the same name redefines the inherited one; its
    // number stays unused.
    const bool redefined = std::any_of(m_oAttParams.begin(), m_oAttParams.end(),
                                       [&](const auto& own) { return own->GetName() == copy->GetName(); });
    if (!redefined) m_oInheritedAttParams.push_back(std::move(copy));
  }

  // 3. Operations.
  std::vector<std::pair<const CInterfaceInternal*, COperationInternal*>> operations;
  CollectFromBases(path, [&](const CInterfaceInternal* base) {
    for (const auto& [id, operation] : base->m_oOperations) operations.emplace_back(base, operation.Get());
  });
  // All base operations are checked before the first is inherited, so a missing virtual leaves the
  // inherited operations empty and no own operation linked to a base.
  for (const auto& [base, operation] : operations) {
    if (GetOwnOperationByName(operation->GetName()) != nullptr && !operation->IsVirtual()) {
      Report(PARSE_SEMANTIC_ERROR, "Operation " + operation->GetName() + " in interface " + base->GetName() +
                                       " has to be defined as virtual.");
      return false;
    }
  }
  for (const auto& [base, operation] : operations) {
    COperationInternal* own = GetOwnOperationByName(operation->GetName());
    if (own == nullptr) {
      m_oInheritedOperations.push_back(operation);
    } else if (!COperationInternal::CheckAgainstBaseOperation(this, own, operation) ||
               !own->SetParentOperationID(operation->GetID())) {
      return false;
    }
  }
  return true;
}

// Declarations still in the map were not matched by ResolveForwardOperationDecl, so this belongs
// after the definitions have been read. Leftovers are only reported; the result is true in any
// case.
bool CInterfaceInternal::CheckForwardDecl() {
  for (const auto& [name, declaration] : m_oForwardOperationDecls) {
    if (!declaration) {
      Report(PARSE_INTERNAL_ERROR, "CInterfaceInternal::CheckForwardDecl():  poForwardOpDecl is invalid.");
      continue;
    }
    Report(PARSE_WARNINGS, "Forward operation decl " +
                               std::string(declaration->IsVirtual() ? "virtual " : "") + name +
                               " could not be resolved.");
  }
  return true;
}

bool CInterfaceInternal::CreateObjectStructures() {
  if (m_bObjectStructuresCreated) return true;
  m_bObjectStructuresCreated = true;
  std::vector<CInstanceInternal*> parameters(m_oInheritedCreateParams.begin(),
                                             m_oInheritedCreateParams.end());
  for (const auto& member : m_oCreateParams) parameters.push_back(member.Get());
  // A single create parameter needs no structure, as GetCreateParamInstance hands it out directly.
  // One inherited and one own parameter already make two and are put into a structure, the
  // inherited one first.
  if (parameters.size() >= 2) {
    const auto makeInstance = [this](CDataTypeStructInternal* type) -> CInstanceInternal* {
      return new (std::nothrow) CCreateParamInternal(GetDCDInternal(), type);
    };
    if (!BuildParameterStructure(GetDCDInternal(), "CInterfaceInternal", "m_poCreateParamStruct",
                                 "CreateParamStruct", "CreateParam", parameters, makeInstance,
                                 m_poCreateParamStructType, m_poCreateParamStruct)) {
      return false;
    }
  }
  // Only own operations are handled; an inherited one is stored in its base interface, whose own
  // call covers it.
  for (const auto& [id, operation] : m_oOperations) {
    if (!operation->CreateObjectStructures()) return false;
  }
  return true;
}

}  // namespace DCDParser
