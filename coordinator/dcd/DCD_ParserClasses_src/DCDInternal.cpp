/*
 * Keeps what one parse has declared and decides what may enter it. An object is first checked
 * against the table of its own kind, then its name is entered in one identifier set shared by all
 * kinds, and only then is it stored in a table that holds a reference. A new top-level interface
 * or operation also settles forward declarations that were waiting for it. The same root counts
 * the value memory of its instances and converts their values when the GDI version changes the
 * size of interface references. Base types must be declared before base constants, which look them
 * up by name.
 */
#include "DCDInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "ObjectTables.h"
#include "ParserHelpers.h"

namespace DCDParser {

namespace {

// An unknown version (-1) counts as narrow, like the two oldest ones.
bool HasWideInterfaceRefs(int32_t index) {
  return index == eGDI44 || index == eGDI45;
}

}  // namespace

// The fraction is read as hundredths, so 2.05 gives major 2 and minor 5, packed as 0x02050000,
// while 2.5 gives minor 50. Adding 0.5 before truncation rounds to the nearest hundredth, because
// 2.05 has no exact binary form and could otherwise come out as 4. Each part is capped at 255 so
// that it cannot wrap in its byte.
uint32_t PackFloatVersion(double version) {
  // Written as a negated comparison because every comparison with a NaN is false; a plain "version
  // < 0" would let it through.
  if (!(version >= 0)) return 0;  // negative or not a number
  const int64_t major = TruncateToInt64(version);
  const int64_t minor = TruncateToInt64((version - static_cast<double>(major)) * 100.0 + 0.5);
  return PackVersion(static_cast<uint32_t>(std::min<int64_t>(major, 255)),
                     static_cast<uint32_t>(std::min<int64_t>(minor, 255)), 0);
}

CDCDInternal::CDCDInternal(TDCDAllocate allocate, TDCDRelease release, TDCDReallocate reallocate,
                           uint8_t checkVersion, int16_t packing)
    : CParseStatusInternal(packing),
      m_pfnAllocate(allocate != nullptr ? allocate : DCDDefaultAllocate),
      m_pfnRelease(release != nullptr ? release : DCDDefaultRelease),
      m_pfnReallocate(reallocate != nullptr ? reallocate : DCDDefaultReallocate),
      m_ucCheckVersion(checkVersion),
      m_oDITInternal(packing) {}

// Takes the bytes from the budget without a lock. With 100 MiB held, a request for 28 MiB just
// fits the 128 MiB limit and one byte more is refused with the count unchanged.
bool CDCDInternal::ReserveValueMemory(uint64_t bytes) {
  uint64_t held = m_ullValueBytes.load();
  do {
    // Comparing with the room left, instead of adding first, keeps a huge request from overflowing
    // the sum and passing the test.
    if (bytes > kDCDValueMemoryLimit - std::min(held, kDCDValueMemoryLimit)) return false;
  } while (!m_ullValueBytes.compare_exchange_weak(held, held + bytes));
  return true;
}

// Empties the root by hand while its members are all still alive, since dying objects may call
// back into it. The constants go before the data types they were made with.
CDCDInternal::~CDCDInternal() {
  // Must come first: from here on the unregister calls of dying types and instances leave the
  // registries alone.
  m_bClosing = true;
  ClearGrammarStacks();
  m_oConstants.clear();
  m_oOperations.clear();
  m_oInterfaces.clear();
  m_oModules.clear();
  m_oForwardDecls.clear();
  m_oDataTypes.clear();
  m_oIdentifiers.clear();
  m_oDITList.clear();
  m_oDITInternal.Clear();
  m_oCompanions.clear();
}

void CDCDInternal::ClearGrammarStacks() {
  // Declarators are owned by their stack and deleted directly; the objects on the other stacks are
  // reference counted.
  for (size_t i = 0; i < m_oDeclaratorStack.size(); ++i) delete m_oDeclaratorStack[i];
  m_oDeclaratorStack.clear();
  // Objects still on the stacks die when nothing else holds them. Each is
  // held here for a moment so that releasing one (which may release
  // another) never leaves a stack pointing at a deleted object.
  std::set<CReferenceBaseInternal*> objects;
  // The set keeps one entry for an object that lies on several stacks, so it is held and released
  // exactly once below. Null entries are dropped.
  const auto collect = [&objects](auto& stack) {
    for (size_t i = 0; i < stack.size(); ++i) {
      if (stack[i] != nullptr) objects.insert(stack[i]);
    }
    stack.clear();
  };
  collect(m_oInstanceStack);
  collect(m_oConstIdentifierStack);
  collect(m_oElementStack);
  collect(m_oUnionElementStack);
  collect(m_oInterfaceStack);
  collect(m_oModuleStack);
  collect(m_oOperationStack);
  collect(m_oIBlockStack);
  collect(m_oIBlockStackForInitializer);
  collect(m_oDataTypeStack);
  collect(m_oDataTypeStackForSequence);
  for (CReferenceBaseInternal* object : objects) object->IncrementReference();
  for (CReferenceBaseInternal* object : objects) object->ReleaseReference();
}

// Sets the current and the starting version alike, then brings types and values that already exist
// into line with the new index.
void CDCDInternal::SetGDIVersion(int32_t index, bool fromVersionMacro) {
  m_lGDIVersion = index;
  m_lStartGDIVersion = index;
  m_bVersionFromMacro = fromVersionMacro;
  ApplyInterfaceRefLayout(index);
}

void CDCDInternal::SetBaseFolder(const char* dcdPath) {
  CParserInternal::SetBaseFolder(FolderOf(dcdPath != nullptr ? dcdPath : ""));
}

void CDCDInternal::ApplyInterfaceRefLayout(int32_t index) {
  const bool wasWide = HasWideInterfaceRefs(m_lLayoutGDIVersion);
  m_lLayoutGDIVersion = index;
  if (wasWide == HasWideInterfaceRefs(index)) return;

  // Values are taken out in a form that does not depend on the layout and
  // released while the old layout still describes them; then every type is
  // laid out again and the values are put back.
  std::vector<std::pair<CInstanceInternal*, std::vector<uint8_t>>> values;
  // The owners are copied out first, so the walk does not depend on the registry while values are
  // being freed.
  std::set<CInstanceInternal*> owners;
  m_oValueOwners.CopyTo(owners);
  for (CInstanceInternal* owner : owners) {
    values.emplace_back(owner, std::vector<uint8_t>());
    owner->SerializeValue(values.back().second);
    owner->FreeValue();
  }
  // One set is passed to all the calls, so that they share the record of types already handled.
  std::set<CDataTypeInternal*> done;
  std::set<CDataTypeInternal*> types;
  m_oAllDataTypes.CopyTo(types);
  for (CDataTypeInternal* type : types) type->Relayout(done);
  for (auto& [owner, stream] : values) owner->DeserializeValue(stream);
}

// ---------------------------------------------------------------------------
// Base declarations

bool CDCDInternal::DeclareBaseTypes() {
  static constexpr EDataTypeKind kKinds[] = {idOCTET, idUSHORT, idULONG, idSHORT,  idLONG,
                                             idFLOAT, idDOUBLE, idCHAR,  idBOOLEAN};
  for (const EDataTypeKind kind : kKinds) {
    auto* type = new CDataTypeSimpleInternal(this, kind);
    if (!AddDataType(type)) {
      delete type;
      return false;
    }
  }
  auto* interfaceRef = new CDataTypeInterfaceRefInternal(this);
  if (!AddDataType(interfaceRef)) {
    delete interfaceRef;
    return false;
  }
  return true;
}

// Each constant takes its value from its own name, so the spelling in the table serves as both
// name and initializer. Fails when a base type is not there yet.
bool CDCDInternal::DeclareBaseConstants() {
  static const std::pair<const char*, const char*> kConstants[] = {
      {"true", "boolean"}, {"false", "boolean"}, {"NULLREF", "InterfaceRef"}};
  for (const auto& [name, typeName] : kConstants) {
    CDataTypeInternal* type = FindDataType(typeName);
    if (type == nullptr) return false;
    auto* constant = new CConstantInternal(this, type);
    if (!constant->SetInstanceName(name) || !constant->InitializeFromIdentifier(name) ||
        !AddConstant(constant)) {
      delete constant;
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Identifiers and tables

bool CDCDInternal::IsIdentifierFree(std::string_view name) {
  if (m_oIdentifiers.Contains(name)) {
    AddMessage(PARSE_SEMANTIC_ERROR, ("Identifier " + std::string(name) + " is already defined.").c_str());
    return false;
  }
  return true;
}

bool CDCDInternal::RegisterIdentifier(std::string_view name, EIdentifierKind) {
  return IsIdentifierFree(name) && m_oIdentifiers.Insert(name);
}

// The type table is asked before the identifier set so that a repeated type gets its own message;
// a clash with, say, a constant of the same name gets the general one. On false the caller still
// owns the type.
bool CDCDInternal::AddDataType(CDataTypeInternal* type) {
  if (type == nullptr || type->GetName().empty()) return false;
  if (m_oDataTypes.count(type->GetName()) != 0) {
    AddMessage(PARSE_SEMANTIC_ERROR, ("The datatype " + type->GetName() + " is already defined.").c_str());
    return false;
  }
  if (!RegisterIdentifier(type->GetName(), eIdentDataType)) return false;
  m_oDataTypes.emplace(type->GetName(), type);
  return true;
}

bool CDCDInternal::AddConstant(CInstanceInternal* constant) {
  if (constant == nullptr || constant->GetName().empty()) return false;
  if (m_oConstants.count(constant->GetName()) != 0) {
    AddMessage(PARSE_SEMANTIC_ERROR,
               ("The constant " + constant->GetName() + " is already defined.").c_str());
    return false;
  }
  // Checked before the name is registered, so an instance of another kind does not use up the
  // identifier.
  if (constant->GetInstanceKind() != eInstanceConstant) return false;
  if (!RegisterIdentifier(constant->GetName(), eIdentConstant)) return false;
  m_oConstants.emplace(constant->GetName(), constant);
  return true;
}

CDataTypeInternal* CDCDInternal::FindDataType(const std::string& name) const {
  return FindIn(m_oDataTypes, name);
}

CInstanceInternal* CDCDInternal::FindConstant(const std::string& name) const {
  return FindIn(m_oConstants, name);
}

bool CDCDInternal::RegisterFunctionID(uint32_t id) {
  if (!m_oUsedIDs.Insert(id)) {
    AddMessage(PARSE_SEMANTIC_ERROR, "ID is already used.");
    return false;
  }
  return true;
}

}  // namespace DCDParser

// ---------------------------------------------------------------------------
// Top-level interfaces, operations, modules and forward declarations

namespace DCDParser {

// The table is keyed by ID, so a repeated ID is caught here and a repeated name by the identifier
// set.
bool CDCDInternal::AddGlobalInterface(CInterfaceInternal* interface) {
  if (interface == nullptr || interface->GetName().empty()) return false;
  if (m_oInterfaces.count(interface->GetID()) != 0) {
    AddMessage(PARSE_SEMANTIC_ERROR,
               ("The ID of interface " + interface->GetName() + " is already defined.").c_str());
    return false;
  }
  if (!RegisterIdentifier(interface->GetName(), eIdentInterface)) return false;
  // Modules parsed earlier may have declared this interface ahead; each is offered it, and one
  // refusal rejects the interface.
  for (const auto& [id, module] : m_oModules) {
    if (!module->ResolveForwardInterfaceDecl(interface)) return false;
  }
  if (!interface->SetDITAreaOfMembers(interface->GetID())) return false;
  // The forward declaration is dropped only when both agree on being abstract. One that disagrees
  // stays in the table as unresolved.
  const auto declaration = m_oForwardDecls.find(interface->GetName());
  if (declaration != m_oForwardDecls.end() &&
      declaration->second->IsAbstract() == (interface->IsAbstract() != 0)) {
    m_oForwardDecls.erase(declaration);
  }
  m_oInterfaces.emplace(interface->GetID(), interface);
  return true;
}

bool CDCDInternal::AddGlobalOperation(COperationInternal* operation) {
  if (operation == nullptr || operation->GetName().empty()) return false;
  if (m_oOperations.count(operation->GetID()) != 0) {
    AddMessage(PARSE_SEMANTIC_ERROR,
               ("The ID of operation " + operation->GetName() + " is already defined.").c_str());
    return false;
  }
  if (!RegisterIdentifier(operation->GetName(), eIdentOperation)) return false;
  // An interface takes the operation only if its forward declaration has the same virtual setting;
  // otherwise the declaration is left open.
  for (const auto& [id, interface] : m_oInterfaces) {
    const CForwardDecl* declaration = interface->GetForwardOperationDecl(operation->GetName());
    if (declaration != nullptr && declaration->IsVirtual() == (operation->IsVirtual() != 0)) {
      interface->ResolveForwardOperationDecl(operation);
    }
  }
  for (const auto& [id, module] : m_oModules) module->ResolveForwardOperationDecls(operation);
  if (!operation->SetDITAreaOfParameters(operation->GetID())) return false;
  m_oOperations.emplace(operation->GetID(), operation);
  return true;
}

// Stores a module without entering its name in the identifier set, so its name stays free for a
// declaration in the DCD.
bool CDCDInternal::AddPredefinedModule(CModuleInternal* module) {
  if (module == nullptr || module->GetName().empty()) return false;
  if (m_oModules.count(module->GetID()) != 0) {
    AddMessage(PARSE_SEMANTIC_ERROR,
               ("The ID of module " + module->GetName() + " is already defined.").c_str());
    return false;
  }
  for (const auto& parameter : module->GetInitiateParams()) {
    if (!parameter->SetDITAreaID(module->GetID())) return false;
  }
  m_oModules.emplace(module->GetID(), module);
  return true;
}

bool CDCDInternal::AddModule(CModuleInternal* module) {
  if (module == nullptr || module->GetName().empty()) return false;
  // AddPredefinedModule repeats this test, but it has to come before the name is registered, or a
  // module with a repeated ID would use up its name.
  if (m_oModules.count(module->GetID()) != 0) {
    AddMessage(PARSE_SEMANTIC_ERROR,
               ("The ID of module " + module->GetName() + " is already defined.").c_str());
    return false;
  }
  if (!RegisterIdentifier(module->GetName(), eIdentModule)) return false;
  return AddPredefinedModule(module);
}

bool CDCDInternal::AddForwardDecl(CForwardDecl* declaration) {
  if (declaration == nullptr || declaration->GetName().empty()) return false;
  if (m_oForwardDecls.count(declaration->GetName()) != 0) {
    // The grammar goes on after this refusal; the parse must not end as if
    // nothing had happened.
    AddMessage(PARSE_WARNINGS,
               ("Forward interface declaration " + declaration->GetName() + " is already defined.").c_str());
    return false;
  }
  // Stays set after the declarations are resolved and erased, so it tells that there were some,
  // not that some are open.
  m_bHasForwardDecls = true;
  // The table's unique_ptr owns the declaration from here on.
  m_oForwardDecls.emplace(declaration->GetName(), declaration);
  return true;
}

CModuleInternal* CDCDInternal::FindModule(uint32_t id) const {
  return FindIn(m_oModules, id);
}

// Walks the whole table, because it is ordered by ID and not by name.
CInterfaceInternal* CDCDInternal::FindGlobalInterface(const std::string& name) const {
  for (const auto& [id, interface] : m_oInterfaces) {
    if (interface->GetName() == name) return interface.Get();
  }
  return nullptr;
}

COperationInternal* CDCDInternal::FindGlobalOperation(const std::string& name) const {
  for (const auto& [id, operation] : m_oOperations) {
    if (operation->GetName() == name) return operation.Get();
  }
  return nullptr;
}

bool CDCDInternal::IsInterfaceDeclared(const std::string& name) {
  if (FindGlobalInterface(name) != nullptr || m_oForwardDecls.count(name) != 0) return true;
  // Looks through the modules still being parsed, from the innermost outward. With two on the
  // stack i takes 1 and then 0; with none the body never runs, although i is unsigned.
  for (size_t i = m_oModuleStack.size(); i-- > 0;) {
    if (m_oModuleStack[i] != nullptr && m_oModuleStack[i]->IsInterfaceName(name)) return true;
  }
  return false;
}

// The cursor belongs to the root and is shared with GetNextModule, so two walks at the same time
// would use the same one.
CModuleInternal* CDCDInternal::GetFirstModule() {
  return CursorFirstByID(m_oModules, m_poModuleCursor);
}

CModuleInternal* CDCDInternal::GetNextModule(const CModuleInternal* previous) {
  return CursorNextByID(m_oModules, m_poModuleCursor, previous);
}

}  // namespace DCDParser
