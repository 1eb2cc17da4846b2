#include "DCDInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "ParserHelpers.h"

namespace DCDParser {

namespace {

bool HasWideInterfaceRefs(int32_t index) {
  return index == eGDI44 || index == eGDI45;
}

}  // namespace

uint32_t PackFloatVersion(double version) {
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
      m_oDITList(packing) {}

CDCDInternal::~CDCDInternal() {
  m_oConstants.clear();
  m_oDataTypes.clear();
  m_oIdentifiers.clear();
  m_oDITList.Clear();
  m_oCompanions.clear();
}

void CDCDInternal::SetGDIVersion(int32_t index, bool fromVersionMacro) {
  m_lGDIVersion = index;
  m_lStartGDIVersion = index;
  m_bVersionFromMacro = fromVersionMacro;
  ApplyInterfaceRefLayout(index);
}

void CDCDInternal::SetBaseFolder(const char* dcdPath) {
  const std::string path = dcdPath != nullptr ? dcdPath : "";
  size_t separator = path.rfind('\\');
  if (separator == std::string::npos) separator = path.rfind('/');
  CParserInternal::SetBaseFolder(separator == std::string::npos ? std::string()
                                                                : path.substr(0, separator + 1));
}

void CDCDInternal::ApplyInterfaceRefLayout(int32_t index) {
  const bool wasWide = HasWideInterfaceRefs(m_lLayoutGDIVersion);
  m_lLayoutGDIVersion = index;
  if (wasWide == HasWideInterfaceRefs(index)) return;

  // Values are taken out in a form that does not depend on the layout and
  // released while the old layout still describes them; then every type is
  // laid out again and the values are put back.
  std::vector<std::pair<CInstanceInternal*, std::vector<uint8_t>>> values;
  const std::set<CInstanceInternal*> owners = m_oValueOwners;
  for (CInstanceInternal* owner : owners) {
    values.emplace_back(owner, std::vector<uint8_t>());
    owner->SerializeValue(values.back().second);
    owner->FreeValue();
  }
  std::set<CDataTypeInternal*> done;
  const std::set<CDataTypeInternal*> types = m_oAllDataTypes;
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

bool CDCDInternal::IsIdentifierFree(const std::string& name) {
  if (m_oIdentifiers.count(name) != 0) {
    AddMessage(PARSE_SEMANTIC_ERROR, ("Identifier " + name + " is already defined.").c_str());
    return false;
  }
  return true;
}

bool CDCDInternal::RegisterIdentifier(const std::string& name, EIdentifierKind kind) {
  if (!IsIdentifierFree(name)) return false;
  m_oIdentifiers[name] = kind;
  return true;
}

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
  if (constant->GetInstanceKind() != eInstanceConstant) return false;
  if (!RegisterIdentifier(constant->GetName(), eIdentConstant)) return false;
  m_oConstants.emplace(constant->GetName(), constant);
  return true;
}

CDataTypeInternal* CDCDInternal::FindDataType(const std::string& name) const {
  const auto it = m_oDataTypes.find(name);
  return it != m_oDataTypes.end() ? it->second.Get() : nullptr;
}

CInstanceInternal* CDCDInternal::FindConstant(const std::string& name) const {
  const auto it = m_oConstants.find(name);
  return it != m_oConstants.end() ? it->second.Get() : nullptr;
}

bool CDCDInternal::RegisterFunctionID(uint32_t id) {
  if (!m_oUsedIDs.insert(id).second) {
    AddMessage(PARSE_SEMANTIC_ERROR, "ID is already used.");
    return false;
  }
  return true;
}

}  // namespace DCDParser
