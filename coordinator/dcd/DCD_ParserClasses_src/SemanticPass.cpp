// The semantic pass of a DCD parse: base interfaces, forward declarations,
// the GDI version, the predefined modules of GDI 4.2, nested modules, the
// generated parameter structures and the "Header" constant.
#include <new>

#include "DCDInternal.h"
#include "ObjectTables.h"

namespace DCDParser {

namespace {

// Only a change of this answer between two versions forces a new layout of the interface
// references.
bool HasWideInterfaceRefs(int32_t index) {
  return index == eGDI44 || index == eGDI45;
}

}  // namespace

// The chain stops at the first step that fails, and its order matters. The version must be found
// before the predefined modules are declared, since only GDI 4.2 gets them, and nested modules are
// raised to the top level before the parameter structures are created over the module table. The
// closing version check only warns, so it cannot turn a finished pass into a failure.
int32_t CDCDInternal::SemanticPass() {
  if (GetStatusLevel() == PARSE_FATAL) return -1;
  if (!ResolveBaseInterfaces() || !CheckForwardDecl() || !GetDCDVersion() || !DeclarePredefinedModules() ||
      !ResolveInternalModules() || !CreateObjectStructures() || !ReadHeader()) {
    return -1;
  }
  CheckGDIVersionConflict();
  return 0;
}

bool CDCDInternal::ResolveBaseInterfaces() {
  std::map<std::string, CInterfaceInternal*> visible;
  // The map is keyed by name while the table is keyed by ID; of two interfaces with the same name
  // the later one in ID order stays visible.
  for (const auto& [id, interface] : m_oInterfaces) visible[interface->GetName()] = interface.Get();
  for (const auto& [id, module] : m_oModules) {
    if (!module->ResolveBaseInterfaces(visible)) return false;
  }
  for (const auto& [id, interface] : m_oInterfaces) {
    if (!interface->ResolveBaseInterfaceNames(visible, nullptr)) return false;
  }
  // Interfaces first; one without base interfaces is done at once.
  return EveryObjectTakes([](auto& object) { return object.MergeBaseInterfaces(); }, m_oInterfaces,
                          m_oModules);
}

bool CDCDInternal::CheckForwardDecl() {
  // A declaration still in this table was never matched by a definition. That is worth a warning
  // but does not fail the pass; the return value comes from the modules and interfaces alone.
  for (const auto& [name, declaration] : m_oForwardDecls) {
    if (!declaration) {
      AddMessage(PARSE_INTERNAL_ERROR, "CDCDInternal::CheckForwardDecl():  poForwardIfDecl is invalid.");
      continue;
    }
    AddMessage(PARSE_WARNINGS,
               ("Forward interface decl " + std::string(declaration->IsAbstract() ? "abstract " : "") + name +
                " could not be resolved.")
                   .c_str());
  }
  return EveryObjectTakes([](auto& object) { return object.CheckForwardDecl(); }, m_oModules, m_oInterfaces);
}

// Infers the version from what the description declares. Without a constant "CA_GDI_Version" it is
// 4.2; the constant's type "TA_GDI_Version" means 4.3; type "A_VERSION" leaves 4.4 or 4.5, told
// apart by the "aDIT" array of "Header", where 20 elements give 4.4 and 255 give 4.5. Every other
// finding stays eGDIUnknown. With the check switched off the stored version is left as it is.
bool CDCDInternal::GetDCDVersion() {
  if (m_ucCheckVersion == 0) return true;
  int32_t index = eGDIUnknown;
  const CInstanceInternal* versionConstant = FindConstant("CA_GDI_Version");
  if (versionConstant == nullptr) {
    index = eGDI42;
  } else if (versionConstant->GetDataType() != nullptr) {
    const std::string& typeName = versionConstant->GetDataType()->GetName();
    if (typeName == "TA_GDI_Version") {
      index = eGDI43;
    } else if (typeName == "A_VERSION") {
      // GDI 4.4 and 4.5 differ in the number of DIT entries of the header.
      const CInstanceInternal* header = FindConstant("Header");
      const CDataTypeInternal* headerType = header != nullptr ? header->GetDataType() : nullptr;
      // The type kind is tested before each static_cast, which would not notice a wrong type
      // itself.
      if (headerType != nullptr && headerType->GetTypeKind() == idSTRUCT) {
        const CDataTypeInternal* dit =
            static_cast<const CDataTypeStructInternal*>(headerType)->GetElementTypeByName("aDIT");
        if (dit != nullptr && dit->GetTypeKind() == idARRAY) {
          const uint32_t entries = static_cast<const CDataTypeArrayInternal*>(dit)->GetElementCount();
          if (entries == 20) index = eGDI44;
          if (entries == 255) index = eGDI45;
        }
      }
    }
  }
  // Stored even when unknown, so the steps that follow treat the description as none of the known
  // versions.
  m_lGDIVersion = index;

  if (m_bVersionFromMacro && index != eGDIUnknown && index != m_lStartGDIVersion) {
    AddMessage(PARSE_WARNINGS,
               "GDI Version conflict found. GDI_DCD_VER doesn't match the GetDCDVersion() result.");
  }
  // Interface references take the size of the version found here; without
  // a result the version the parse started from stays.
  const int32_t layoutVersion = index != eGDIUnknown ? index : m_lStartGDIVersion;
  // The layout is redone only when the width changes: going from 4.2 to 4.4 does it, going from
  // 4.4 to 4.5 does not.
  if (HasWideInterfaceRefs(layoutVersion) != HasWideInterfaceRefs(m_lLayoutGDIVersion)) {
    ApplyInterfaceRefLayout(layoutVersion);
  }

  // From 4.3 on, operations and interfaces must stand inside modules, so any global one ends the
  // pass. Forward declarations are judged by a flag, not by the table of unresolved ones.
  if (index >= eGDI43) {
    if (!m_oOperations.empty()) {
      AddMessage(PARSE_VERSION_ERROR, "Global operations are not allowed in DCD Version 4.3 or higher!");
      return false;
    }
    if (!m_oInterfaces.empty()) {
      AddMessage(PARSE_VERSION_ERROR, "Global interfaces are not allowed in DCD Version 4.3 or higher!");
      return false;
    }
    if (m_bHasForwardDecls) {
      AddMessage(PARSE_VERSION_ERROR,
                 "Global forward interface declarations are not allowed in DCD Version 4.3 or higher!");
      return false;
    }
  }
  return true;
}

// Gives a 4.2 description, whose operations and interfaces may be global, the module form of later
// versions. Other versions pass through unchanged. The global objects are handed to the modules
// but are not removed from the global tables here.
bool CDCDInternal::DeclarePredefinedModules() {
  if (m_lGDIVersion != eGDI42) return true;

  // "Global": the top-level operations and interfaces other than those of
  // the control virtual device.
  if (auto* global = new (std::nothrow) CModuleInternal(this, "Global"); global == nullptr) {
    AddMessage(PARSE_INTERNAL_ERROR, "Create Global Module failed.");
  } else {
    // Holds a reference across the early returns, so a module that is never added is released at
    // the end of the block.
    CRefPtr<CModuleInternal> hold(global);
    global->SetID(1);
    bool received = false;
    for (const auto& [id, operation] : m_oOperations) {
      if (operation->GetName() == "IOFunction" || operation->GetName() == "ConnectObjectFunction") continue;
      if (!global->AddPredefinedOperation(operation.Get())) return false;
      received = true;
    }
    for (const auto& [id, interface] : m_oInterfaces) {
      if (interface->GetName() == "DeviceBaseFct" || interface->GetName() == "TransitionFct") continue;
      if (!global->AddPredefinedInterface(interface.Get())) return false;
      received = true;
    }
    // A description that has nothing global beyond the control device's own names gets no "Global"
    // module.
    if (received && !AddPredefinedModule(global)) return false;
  }

  // "Control": the interfaces of the control virtual device.
  auto* control = new (std::nothrow) CModuleInternal(this, "Control");
  if (control == nullptr) {
    AddMessage(PARSE_INTERNAL_ERROR, "Create Control Module failed.");
    return false;
  }
  CRefPtr<CModuleInternal> holdControl(control);
  control->SetID(0);
  // Both interfaces are required: if one is missing, the pass fails with a version error before
  // "Control" is added.
  for (const char* name : {"DeviceBaseFct", "TransitionFct"}) {
    CInterfaceInternal* interface = FindGlobalInterface(name);
    if (interface == nullptr) {
      AddMessage(PARSE_VERSION_ERROR, (std::string(name) + " is not available.").c_str());
      return false;
    }
    if (!control->AddPredefinedInterface(interface)) return false;
  }
  if (!AddPredefinedModule(control)) return false;

  // Every module but "Control" takes the inputs of "IOFunction" as its
  // initiate parameters.
  const CInterfaceInternal* deviceBase = FindGlobalInterface("DeviceBaseFct");
  if (deviceBase == nullptr) {
    AddMessage(PARSE_VERSION_ERROR, "DeviceBaseFct is not available.");
    return false;
  }
  const COperationInternal* ioFunction = deviceBase->GetOperationByName("IOFunction");
  if (ioFunction == nullptr) {
    AddMessage(PARSE_VERSION_ERROR, "IOFunction is not available.");
    return false;
  }
  for (const auto& [id, module] : m_oModules) {
    // "Control" is told apart by name, so a module of the user with that name is left out as well.
    if (module->GetName() != "Control" && !module->AddDCD42InitiateParam(ioFunction)) return false;
  }
  return true;
}

bool CDCDInternal::ResolveInternalModules() {
  // Collected by ID first and added afterwards, because adding to m_oModules while walking it
  // would disturb the loop.
  std::map<uint32_t, CModuleInternal*> nested;
  for (const auto& [id, module] : m_oModules) {
    for (const auto& [subID, sub] : module->GetSubModules()) {
      if (!sub->ResolveInternalModules(nested)) return false;
    }
  }
  std::vector<CModuleInternal*> formerTopLevel;
  // The list is taken before the nested modules are added, so that only the modules that were at
  // the top before give up their submodules below.
  for (const auto& [id, module] : m_oModules) formerTopLevel.push_back(module.Get());
  for (const auto& [id, module] : nested) {
    if (!AddModule(module)) return false;
  }
  // Must come after the AddModule loop: until then the nested modules are known here only by raw
  // pointers, and their parents keep them alive.
  for (CModuleInternal* module : formerTopLevel) module->ReleaseSubModules();
  return true;
}

bool CDCDInternal::CreateObjectStructures() {
  // The module table already contains the former nested modules, so they are covered without
  // descending again.
  return EveryObjectTakes([](auto& object) { return object.CreateObjectStructures(); }, m_oModules,
                          m_oInterfaces, m_oOperations);
}

void CDCDInternal::CheckGDIVersionConflict() {
  if (m_ucCheckVersion == 0) return;
  static constexpr uint32_t kPacked[] = {0x04020000, 0x04030000, 0x04040000, 0x04050000};
  // The range test stands before the lookup, so a version outside eGDI42 to eGDI45 never indexes
  // the table and counts as a conflict. The version itself is the index, so the entries must keep
  // the order of the enumeration.
  const bool matches =
      m_lGDIVersion >= eGDI42 && m_lGDIVersion <= eGDI45 && m_ulGDIVersion == kPacked[m_lGDIVersion];
  if (!matches) {
    AddMessage(PARSE_WARNINGS,
               "GDI Version conflict found. Specified GDI Version doesn't match the GetDCDVersion() result.");
  }
}

}  // namespace DCDParser
