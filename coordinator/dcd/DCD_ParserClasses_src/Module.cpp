/*
 * Fills the tables of one module, answers lookups on them and carries out its share of the
 * semantic pass, mostly by recursion into nested modules. Data types, constants and forward
 * interface declarations are keyed by name; operations, interfaces and nested modules by ID;
 * initiate parameters form a list whose order gives their positions. An add runs its tests first
 * and links the object to the module only once it is accepted. The later passes rely on the base
 * module link that AddModule sets. ResolveInternalModules copies what the enclosing modules hold
 * into each nested one, so lookups afterwards need no climb.
 */
#include "Module.h"

#include <new>

#include "DCDInternal.h"
#include "ObjectTables.h"

namespace DCDParser {

CModuleInternal::CModuleInternal(CDCDInternal* root, std::string name)
    : CIFuncBlockInternal(root, std::move(name), eModule) {}

CModuleInternal::~CModuleInternal() = default;

// ---------------------------------------------------------------------------
// Adding

bool CModuleInternal::AddDataType(CDataTypeInternal* type) {
  if (type == nullptr || type->GetName().empty()) return false;
  // The duplicate test comes before the identifier test, so a second definition is reported
  // against this module by name.
  if (m_oDataTypes.count(type->GetName()) != 0) {
    Report(PARSE_SEMANTIC_ERROR,
           "Datatype " + type->GetName() + " is already defined in module " + GetName() + ".");
    return false;
  }
  if (!IsIdentifierFree(type->GetName())) return false;
  // The parent is set after the last test, so a refused type goes back to the caller without a
  // link to this module.
  type->SetParent(this);
  m_oDataTypes.emplace(type->GetName(), type);
  return true;
}

bool CModuleInternal::AddConstant(CInstanceInternal* constant) {
  // A null, unnamed or wrong-kind instance is refused without a report; a duplicate is reported
  // below.
  if (constant == nullptr || constant->GetName().empty() ||
      constant->GetInstanceKind() != eInstanceConstant) {
    return false;
  }
  if (m_oConstants.count(constant->GetName()) != 0) {
    Report(PARSE_SEMANTIC_ERROR,
           "Constant " + constant->GetName() + " is already defined in module " + GetName() + ".");
    return false;
  }
  if (!IsIdentifierFree(constant->GetName())) return false;
  constant->SetParent(this);
  m_oConstants.emplace(constant->GetName(), constant);
  return true;
}

bool CModuleInternal::AddModule(CModuleInternal* module) {
  if (module == nullptr || module->GetName().empty()) return false;
  // The key is the module's ID, although the message quotes its name.
  if (m_oSubModules.count(module->GetID()) != 0) {
    Report(PARSE_SEMANTIC_ERROR,
           "Module " + module->GetName() + " is already defined in module " + GetName() + ".");
    return false;
  }
  if (!IsIdentifierFree(module->GetName())) return false;
  // The parameters the module already holds take its ID as their DIT area before it is stored; one
  // that refuses the ID keeps the module out.
  for (const auto& parameter : module->m_oInitiateParams) {
    if (!parameter->SetDITAreaID(module->GetID())) return false;
  }
  // ResolveInternalModules climbs this link to find the enclosing modules. No other place sets it,
  // so a module that was not added here counts as outermost.
  module->m_poBaseModuleInternal = this;
  module->SetParent(this);
  m_oSubModules.emplace(module->GetID(), module);
  return true;
}

// Common path of AddOperation and AddPredefinedOperation. Predefined operations skip only the
// identifier test; a duplicate ID is refused for both.
bool CModuleInternal::AddOperationInternal(COperationInternal* operation, bool checkIdentifier) {
  if (operation == nullptr || operation->GetName().empty()) return false;
  if (m_oOperations.count(operation->GetID()) != 0) {
    Report(PARSE_SEMANTIC_ERROR,
           "Operation " + operation->GetName() + " is already defined in module " + GetName() + ".");
    return false;
  }
  if (checkIdentifier && !IsIdentifierFree(operation->GetName())) return false;
  if (!operation->SetDITAreaOfParameters(operation->GetID())) return false;
  // Interfaces of this module and of nested ones that are known by now and declared the operation
  // forward receive it here, before it enters the module's own table.
  ResolveForwardOperationDecls(operation);
  operation->SetParent(this);
  m_oOperations.emplace(operation->GetID(), operation);
  return true;
}

bool CModuleInternal::AddOperation(COperationInternal* operation) {
  return AddOperationInternal(operation, true);
}

bool CModuleInternal::AddPredefinedOperation(COperationInternal* operation) {
  return AddOperationInternal(operation, false);
}

bool CModuleInternal::AddInterfaceInternal(CInterfaceInternal* interface, bool checkIdentifier) {
  if (interface == nullptr || interface->GetName().empty()) return false;
  if (m_oInterfaces.count(interface->GetID()) != 0) {
    Report(PARSE_SEMANTIC_ERROR,
           "Interface " + interface->GetName() + " is already defined in module " + GetName() + ".");
    return false;
  }
  if (checkIdentifier && !IsIdentifierFree(interface->GetName())) return false;
  if (!interface->SetDITAreaOfMembers(interface->GetID())) return false;
  interface->SetParent(this);
  m_oInterfaces.emplace(interface->GetID(), interface);
  // The interface is already stored at this point. The call refuses only a null interface, so it
  // does not turn a stored interface into a refusal; its work is to settle forward declarations
  // here and in nested modules.
  return ResolveForwardInterfaceDecl(interface);
}

bool CModuleInternal::AddInterface(CInterfaceInternal* interface) {
  return AddInterfaceInternal(interface, true);
}

bool CModuleInternal::AddPredefinedInterface(CInterfaceInternal* interface) {
  return AddInterfaceInternal(interface, false);
}

bool CModuleInternal::AddForwardInterfaceDecl(CForwardDecl* declaration) {
  if (declaration == nullptr || declaration->GetName().empty()) return false;
  // Only the names of other forward declarations are compared; neither the interface table nor the
  // top-level identifiers are consulted.
  if (m_oForwardInterfaceDecls.count(declaration->GetName()) != 0) {
    Report(PARSE_SEMANTIC_ERROR, "Forward interface declaration " + declaration->GetName() +
                                     " is already defined in module " + GetName() + ".");
    // The grammar goes on after this refusal; the parse must not end as
    // if nothing had happened.
    Report(PARSE_WARNINGS, "Forward interface declaration " + declaration->GetName() +
                               " was not added to module " + GetName() + ".");
    return false;
  }
  declaration->SetParent(this);
  // The table's unique_ptr takes ownership here. After a false return the declaration still
  // belongs to the caller.
  m_oForwardInterfaceDecls.emplace(declaration->GetName(), declaration);
  return true;
}

bool CModuleInternal::TryAddInitiateParam(CInstanceInternal* parameter) {
  if (parameter == nullptr || parameter->GetName().empty()) return false;
  // The parameters are kept in order in a vector, not keyed by name, so a duplicate has to be
  // searched for.
  for (const auto& existing : m_oInitiateParams) {
    if (existing->GetName() == parameter->GetName()) {
      Report(PARSE_SEMANTIC_ERROR,
             "Initiateparam " + parameter->GetName() + " is already defined in module " + GetName() + ".");
      return false;
    }
  }
  // The cast below is unchecked and relies on this test of the kind.
  if (parameter->GetInstanceKind() != eInstanceInitiateParam) return false;
  auto* initiate = static_cast<CInitiateParamInternal*>(parameter);
  // Positions count from 1: with two parameters held, the new one gets 3. ResolveInternalModules
  // numbers them again once outer parameters are put in front.
  initiate->SetPosition(static_cast<uint16_t>(m_oInitiateParams.size() + 1));
  if (!IsIdentifierFree(parameter->GetName())) return false;
  initiate->SetParent(this);
  m_oInitiateParams.emplace_back(initiate);
  return true;
}

bool CModuleInternal::AddInitiateParam(CInstanceInternal* parameter) {
  // A null or wrong-kind parameter is refused silently by TryAddInitiateParam, so this warning is
  // its only trace from this class; a duplicate yields both the error and the warning.
  if (TryAddInitiateParam(parameter)) return true;
  // The grammar drops a refused initiate parameter and goes on; the parse
  // then ends with warnings.
  Report(PARSE_WARNINGS, "Initiateparam " + (parameter != nullptr ? parameter->GetName() : std::string()) +
                             " was not added to module " + GetName() + ".");
  return false;
}

// ---------------------------------------------------------------------------
// Queries

CDataTypeInternal* CModuleInternal::GetDataType(const std::string& name) const {
  return FindIn(m_oDataTypes, name);
}

CInstanceInternal* CModuleInternal::GetConstant(const std::string& name) const {
  return FindIn(m_oConstants, name);
}

CInterfaceInternal* CModuleInternal::GetInterfaceByID(uint32_t id) const {
  return FindIn(m_oInterfaces, id);
}

CInterfaceInternal* CModuleInternal::GetInterfaceByName(const char* name) const {
  if (name == nullptr) return nullptr;
  // The table is keyed by ID, so a name needs a walk. If two entries share a name, the one with
  // the lower ID is found.
  for (const auto& [id, interface] : m_oInterfaces) {
    if (interface->GetName() == name) return interface.Get();
  }
  return nullptr;
}

CInterfaceInternal* CModuleInternal::GetFirstInterface() {
  return CursorFirstByID(m_oInterfaces, m_poInterfaceCursor);
}

CInterfaceInternal* CModuleInternal::GetNextInterface(const CInterfaceInternal* previous) {
  // The module has a single cursor. Two interleaved walks that pass null as previous would move
  // each other on; passing the previous object leaves the cursor alone, but GetFirstInterface must
  // still have set it.
  return CursorNextByID(m_oInterfaces, m_poInterfaceCursor, previous);
}

CForwardDecl* CModuleInternal::GetForwardInterfaceDecl(const std::string& name) const {
  return FindIn(m_oForwardInterfaceDecls, name);
}

bool CModuleInternal::IsInterfaceName(const std::string& name) const {
  // A forward declaration is enough to make a name an interface name. When it is resolved its
  // entry goes, and the interface table answers for the name instead.
  return GetInterfaceByName(name.c_str()) != nullptr || GetForwardInterfaceDecl(name) != nullptr;
}

CInstanceInternal* CModuleInternal::GetInitiateParamInstance() const {
  // With no parameters the answer is null, with one it is that parameter, and with two or more it
  // is the structure, provided CreateObjectStructures has run; before that, it is the first
  // parameter.
  if (m_poInitiateParamStruct) return m_poInitiateParamStruct.Get();
  return m_oInitiateParams.empty() ? nullptr : m_oInitiateParams.front().Get();
}

// ---------------------------------------------------------------------------
// Semantic pass

bool CModuleInternal::ResolveForwardInterfaceDecl(CInterfaceInternal* interface) {
  if (interface == nullptr) return false;
  const auto declaration = m_oForwardInterfaceDecls.find(interface->GetName());
  // Name and abstract flag must both match. A declaration with the other flag stays in the table
  // and is warned about by CheckForwardDecl.
  if (declaration != m_oForwardInterfaceDecls.end() &&
      declaration->second->IsAbstract() == (interface->IsAbstract() != 0)) {
    m_oForwardInterfaceDecls.erase(declaration);
    // In the module that AddInterfaceInternal is adding to, the interface is already present. This
    // branch serves nested modules that only declared it, and makes it a member of them too.
    if (m_oInterfaces.count(interface->GetID()) == 0) {
      interface->SetParent(this);
      m_oInterfaces.emplace(interface->GetID(), interface);
    }
  }
  for (const auto& [id, module] : m_oSubModules) {
    if (!module->ResolveForwardInterfaceDecl(interface)) return false;
  }
  return true;
}

void CModuleInternal::ResolveForwardOperationDecls(COperationInternal* operation) {
  for (const auto& [id, interface] : m_oInterfaces) {
    const CForwardDecl* declaration = interface->GetForwardOperationDecl(operation->GetName());
    // An operation whose virtual flag differs leaves the interface's forward declaration open.
    if (declaration != nullptr && declaration->IsVirtual() == (operation->IsVirtual() != 0)) {
      interface->ResolveForwardOperationDecl(operation);
    }
  }
  for (const auto& [id, module] : m_oSubModules) module->ResolveForwardOperationDecls(operation);
}

bool CModuleInternal::AddDCD42InitiateParam(const COperationInternal* ioFunction) {
  if (ioFunction == nullptr) {
    Report(PARSE_INTERNAL_ERROR, "CModuleInternal::AddDCD42InitiateParam poIOFunction is NULL.");
    return false;
  }
  if (ioFunction->GetName() != "IOFunction") {
    Report(PARSE_INTERNAL_ERROR, "CModuleInternal::AddDCD42InitiateParam poIOFunction is invalid.");
    return false;
  }
  for (const COperationParamInternal* input : ioFunction->GetInputParams()) {
    // Each module gets copies of its own, because adding a parameter writes its parent and
    // position.
    CInitiateParamInternal* parameter = CInitiateParamInternal::CreateCopy(input);
    if (parameter == nullptr) {
      Report(PARSE_INTERNAL_ERROR, "CModuleInternal::AddDCD42InitiateParam poInitiateParam is NULL.");
      return false;
    }
    if (!AddInitiateParam(parameter)) {
      // A refused parameter was not stored, so the copy is still owned here and has to be deleted.
      delete parameter;
      return false;
    }
  }
  for (const auto& [id, module] : m_oSubModules) {
    if (!module->AddDCD42InitiateParam(ioFunction)) return false;
  }
  return true;
}

namespace {

// Entries of the enclosing modules (outermost first, an inner one replacing
// an outer one of the same key) that the module does not define itself.
template <typename Key, typename T, typename Select>
void InheritEntries(const std::vector<CModuleInternal*>& chain, TModelMap<Key, CRefPtr<T>>& own,
                    Select select) {
  std::map<Key, CRefPtr<T>> inherited;
  for (const CModuleInternal* module : chain) {
    for (const auto& [key, entry] : select(module)) inherited[key] = entry;
  }
  // emplace leaves a key that the module already has untouched, which is how its own definition
  // wins. Inherited entries are shared references to the same objects, not copies, and keep their
  // parent.
  for (auto& [key, entry] : inherited) own.emplace(key, std::move(entry));
}

}  // namespace

bool CModuleInternal::ResolveInternalModules(std::map<uint32_t, CModuleInternal*>& all) {
  // Nested modules must go first, while the enclosing ones still hold only their own entries. Take
  // p1 in the outermost module, p2 in A and p3 in B inside A: B collects p1, p2, p3, then A
  // collects p1, p2. Were A done first, B would gather p1 twice, once from the outermost module
  // and once from A. A second run would repeat parameters in the same way.
  for (const auto& [id, module] : m_oSubModules) {
    if (!module->ResolveInternalModules(all)) return false;
  }
  // The outermost module has no base and is refused here, so the pass has to be started on modules
  // nested in it.
  if (m_poBaseModuleInternal == nullptr) {
    Report(PARSE_INTERNAL_ERROR, "CModuleInternal::ResolveInternalModules():  poBaseModuleInternal is NULL.");
    return false;
  }
  std::vector<CModuleInternal*> chain;
  for (CModuleInternal* module = m_poBaseModuleInternal; module != nullptr;
       module = module->m_poBaseModuleInternal) {
    // The climb goes from the inside out; inserting at the front leaves the outermost module
    // first, the order InheritEntries and the parameter list need.
    chain.insert(chain.begin(), module);
  }
  InheritEntries(
      chain, m_oInterfaces, [](const CModuleInternal* m) -> const auto& { return m->m_oInterfaces; });
  InheritEntries(
      chain, m_oOperations, [](const CModuleInternal* m) -> const auto& { return m->m_oOperations; });
  InheritEntries(
      chain, m_oConstants, [](const CModuleInternal* m) -> const auto& { return m->m_oConstants; });
  InheritEntries(
      chain, m_oDataTypes, [](const CModuleInternal* m) -> const auto& { return m->m_oDataTypes; });

  TModelVector<CRefPtr<CInitiateParamInternal>> parameters;
  for (const CModuleInternal* module : chain) {
    parameters.insert(parameters.end(), module->m_oInitiateParams.begin(), module->m_oInitiateParams.end());
  }
  parameters.insert(parameters.end(), m_oInitiateParams.begin(), m_oInitiateParams.end());
  // The parameter objects are shared with the outer modules. Outer ones come first in each list,
  // so p1 and p2 get positions 1 and 2 whether numbered for B or for A.
  for (size_t i = 0; i < parameters.size(); ++i) parameters[i]->SetPosition(static_cast<uint16_t>(i + 1));
  m_oInitiateParams = std::move(parameters);

  // The map holds plain pointers and keeps no module alive. Code that calls ReleaseSubModules
  // while still using them needs references of its own.
  all[GetID()] = this;
  return true;
}

void CModuleInternal::ReleaseSubModules() {
  // Descends before clearing, since the nested modules can't be reached from here afterwards, and
  // one still referenced elsewhere would keep its own nested modules.
  for (const auto& [id, module] : m_oSubModules) module->ReleaseSubModules();
  m_oSubModules.clear();
}

bool CModuleInternal::ResolveBaseInterfaces(std::map<std::string, CInterfaceInternal*> visible) {
  for (const auto& [id, interface] : m_oInterfaces) visible[interface->GetName()] = interface.Get();
  for (const auto& [id, module] : m_oSubModules) {
    if (!module->ResolveBaseInterfaces(visible)) return false;
  }
  for (const auto& [id, interface] : m_oInterfaces) {
    if (!interface->ResolveBaseInterfaceNames(visible, &GetName())) return false;
  }
  return true;
}

bool CModuleInternal::MergeBaseInterfaces() {
  // Interfaces first; one without base interfaces is done at once.
  return EveryObjectTakes([](auto& object) { return object.MergeBaseInterfaces(); }, m_oInterfaces,
                          m_oSubModules);
}

bool CModuleInternal::CheckForwardDecl() {
  // Resolved declarations were erased from the table, so whatever is left has found no matching
  // interface. That only warns; the result depends on the nested modules and the interfaces.
  for (const auto& [name, declaration] : m_oForwardInterfaceDecls) {
    if (!declaration) {
      Report(PARSE_INTERNAL_ERROR, "CModuleInternal::CheckForwardDecl():  poForwardIfDecl is invalid.");
      continue;
    }
    Report(PARSE_WARNINGS, "Forward interface decl " +
                               std::string(declaration->IsAbstract() ? "abstract " : "") + name +
                               " could not be resolved.");
  }
  return EveryObjectTakes([](auto& object) { return object.CheckForwardDecl(); }, m_oSubModules,
                          m_oInterfaces);
}

bool CModuleInternal::CreateObjectStructures() {
  if (m_bObjectStructuresCreated) return true;
  // Set before the work begins, so a repeated call returns true at once and does not build the
  // structure again.
  m_bObjectStructuresCreated = true;
  // A single parameter needs no structure, as GetInitiateParamInstance hands it out directly.
  if (m_oInitiateParams.size() >= 2) {
    std::vector<CInstanceInternal*> parameters;
    for (const auto& parameter : m_oInitiateParams) parameters.push_back(parameter.Get());
    const auto makeInstance = [this](CDataTypeStructInternal* type) -> CInstanceInternal* {
      // Without memory this yields null instead of throwing, so the failure reaches
      // BuildParameterStructure as a null instance.
      return new (std::nothrow) CInitiateParamInternal(GetDCDInternal(), type);
    };
    if (!BuildParameterStructure(GetDCDInternal(), "CModuleInternal", "m_poInitiateParamStruct",
                                 "InitiateParamStruct", "InitiateParam", parameters, makeInstance,
                                 m_poInitiateParamStructType, m_poInitiateParamStruct)) {
      return false;
    }
  }
  return EveryObjectTakes([](auto& object) { return object.CreateObjectStructures(); }, m_oSubModules,
                          m_oInterfaces, m_oOperations);
}

}  // namespace DCDParser
