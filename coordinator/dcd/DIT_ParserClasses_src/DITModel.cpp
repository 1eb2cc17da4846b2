/*
 * Fills and searches the scopes of a DIT model. Numbers arrive as text with a kind, are resolved
 * to 16 bits and then serve as constant values or as keys of areas and texts. Names resolve only
 * against what has been added before, so a definition must precede its use. When a scope refuses
 * an addition it returns false, stays unchanged and leaves the reason as a message at the root.
 * Name lookups climb from a sub-area to its area and end there.
 */
#include "DIT_ParserClasses_src/DITModel.h"

#include <cstdlib>

#include "DIT_ParserClasses_src/DITModuleInternal.h"

namespace DITParser {

namespace {
const char* const kUndefinedKind = "Undefined DIT constant type.";
}

// The match is case-sensitive. All other names share DIT_SUBAREA_OTHER, and since an area keeps
// one sub-area per kind, it can take only one of them.
int32_t DITSubAreaKind(const std::string& name) {
  if (name == "Text") return DIT_SUBAREA_TEXT;
  if (name == "Error") return DIT_SUBAREA_ERROR;
  if (name == "Message") return DIT_SUBAREA_MESSAGE;
  return DIT_SUBAREA_OTHER;
}

// Text without leading digits converts to 0. Negative or overlong literals such as "-1" come out
// as huge values, which the callers' range checks then refuse.
unsigned long long DITLiteralValue(const std::string& text) {
  return std::strtoull(text.c_str(), nullptr, 0);
}

bool CDITEnumInternal::AddMember(const std::string& name, std::optional<int16_t> value) {
  for (const auto& member : m_members) {
    if (member.first == name) {
      return false;
    }
  }
  int16_t memberValue = 0;
  if (value.has_value()) {
    memberValue = *value;
  } else if (!m_members.empty()) {
    // After a member with the value 5, a member without a value gets 6.
    memberValue = static_cast<int16_t>(m_members.back().second + 1);
  }
  m_members.emplace_back(name, memberValue);
  return true;
}

CDITConstantInternal::~CDITConstantInternal() = default;

// An inner definition hides an outer one of the same name. value is written only on success.
bool CDITConstantInternal::FindConstant(const std::string& name, uint16_t& value) const {
  auto constant = m_constants.find(name);
  if (constant != m_constants.end()) {
    value = constant->second;
    return true;
  }
  for (const auto& [typeName, enumeration] : m_enums) {
    for (const auto& member : enumeration->Members()) {
      if (member.first == name) {
        // Members are signed but constants unsigned: a member made from the constant 0xFFFF is
        // stored as -1 and reads back here as 65535.
        value = static_cast<uint16_t>(member.second);
        return true;
      }
    }
  }
  return m_parent != nullptr && m_parent->FindConstant(name, value);
}

CDITConstantInternal::NumberResult CDITConstantInternal::ResolveNumber(const std::string& text, int32_t kind,
                                                                       uint16_t& value) const {
  if (kind == DIT_LITERAL) {
    const unsigned long long number = DITLiteralValue(text);
    if (number > 0xFFFF) {
      return NumberResult::out_of_range;
    }
    value = static_cast<uint16_t>(number);
    return NumberResult::ok;
  }
  if (kind == DIT_CONSTANT_NAME) {
    return FindConstant(text, value) ? NumberResult::ok : NumberResult::undefined;
  }
  m_root->AddMessage(4, kUndefinedKind);
  return NumberResult::bad_kind;
}

bool CDITConstantInternal::AddConstant(const std::string& name, const std::string& value, int32_t kind) {
  uint16_t number = 0;
  switch (ResolveNumber(value, kind, number)) {
    case NumberResult::ok:
      break;
    case NumberResult::undefined:
      m_root->AddMessage(3, name + " is undefined.");
      return false;
    case NumberResult::out_of_range:
      m_root->AddMessage(3, "Constant value \"" + value + "\" of constant \"" + name + "\" is out of range.");
      return false;
    case NumberResult::bad_kind:
      return false;
  }
  // Only the constants of this very scope are checked, so a constant may hide an enumeration
  // member or a name of the parent scope.
  if (m_constants.count(name) != 0) {
    m_root->AddMessage(3, "Constant " + name + " is already defined.");
    return false;
  }
  m_constants[name] = number;
  return true;
}

bool CDITConstantInternal::AddEnumMember(CDITEnumInternal& enumeration, const std::string& name,
                                         const std::string& value, int32_t kind) {
  std::optional<int16_t> memberValue;
  if (kind != DIT_LITERAL && kind != DIT_CONSTANT_NAME) {
    m_root->AddMessage(4, kUndefinedKind);
    return false;
  }
  if (!value.empty()) {
    if (kind == DIT_CONSTANT_NAME) {
      uint16_t number = 0;
      // The enumeration being read is not part of the scope yet, so a value cannot name an earlier
      // member of the same enumeration.
      if (!FindConstant(value, number)) {
        m_root->AddMessage(3, name + " is undefined.");
        return false;
      }
      memberValue = static_cast<int16_t>(number);
    } else {
      const unsigned long long number = DITLiteralValue(value);
      // Literals must fit the signed 16-bit member, so 32767 is the highest, whereas a plain
      // constant may go up to 65535.
      if (number > 0x7FFF) {
        m_root->AddMessage(3,
                           "Constant value \"" + value + "\" of constant \"" + name + "\" is out of range.");
        return false;
      }
      memberValue = static_cast<int16_t>(number);
    }
  }
  // A name repeated within the enumeration being read is not in the scope
  // yet; it is reported like any other taken name, so that the failed parse
  // says why it stopped.
  uint16_t existing = 0;
  if (FindConstant(name, existing) || !enumeration.AddMember(name, memberValue)) {
    m_root->AddMessage(3, "Constant " + name + " is already defined.");
    return false;
  }
  return true;
}

// The scope takes its count only at the final emplace. After a refusal it holds nothing, and the
// enumeration stays with the caller. All members are checked before that, so an enumeration is
// never added in part.
bool CDITConstantInternal::AddDITEnum(CDITEnumInternal* enumeration) {
  if (m_enums.count(enumeration->TypeName()) != 0) {
    m_root->AddMessage(3, "Data type " + enumeration->TypeName() + " is already defined.");
    return false;
  }
  for (const auto& member : enumeration->Members()) {
    uint16_t existing = 0;
    if (FindConstant(member.first, existing)) {
      m_root->AddMessage(3, "Constant " + member.first + " is already defined.");
      return false;
    }
  }
  m_enums.emplace(enumeration->TypeName(), CDITRef<CDITEnumInternal>(enumeration));
  return true;
}

bool CBranchDescriptorInternal::AddAreaDeclaration(const std::string& number, const std::string& name,
                                                   int32_t kind) {
  uint16_t value = 0;
  switch (ResolveNumber(number, kind, value)) {
    case NumberResult::ok:
      break;
    case NumberResult::out_of_range:
      Root()->AddMessage(3, "Area ID: " + number + " is out of range.");
      return false;
    case NumberResult::undefined:
      Root()->AddMessage(3, "Area ID: Constant \"" + number + "\" is undefined.");
      return false;
    case NumberResult::bad_kind:
      return false;
  }
  // The resolved number is the key, so "10" and "0xA" clash as the same area.
  if (m_declarations.count(value) != 0) {
    Root()->AddMessage(3, "Area ID: " + number + " is already declared.");
    return false;
  }
  m_declarations[value] = name;
  return true;
}

bool CAreaInternal::AddSubArea(CSubAreaInternal* subArea) {
  if (m_subAreas.count(subArea->Kind()) != 0) {
    Root()->AddMessage(3, "SubArea: " + subArea->Name() + " is already defined.");
    return false;
  }
  // The reference adds the area's own count, which keeps the sub-area alive as long as the area.
  m_subAreas.emplace(subArea->Kind(), CDITRef<CSubAreaInternal>(subArea));
  return true;
}

const CSubAreaInternal* CAreaInternal::FindSubArea(int32_t kind) const {
  auto it = m_subAreas.find(kind);
  return it != m_subAreas.end() ? it->second.get() : nullptr;
}

bool CSubAreaInternal::AddText(const std::string& number, const std::string& text, int32_t kind) {
  uint16_t entry = 0;
  switch (ResolveNumber(number, kind, entry)) {
    case NumberResult::ok:
      break;
    case NumberResult::out_of_range:
      Root()->AddMessage(3, "Text ID: " + number + " is out of range.");
      return false;
    case NumberResult::undefined:
      Root()->AddMessage(3, "Text ID: " + number + " is undefined.");
      return false;
    case NumberResult::bad_kind:
      return false;
  }
  if (m_texts.count(entry) != 0) {
    Root()->AddMessage(3, "Text ID: " + number + " is already used.");
    return false;
  }
  // The text is normalised before it is stored, because the parameter expansion of GetText would
  // otherwise take "@CRLF@" for a numbered place and drop it.
  m_texts[entry] = NormaliseText(text);
  return true;
}

// The pointer leads into the map and stays valid while the sub-area lives, since entries are
// neither replaced nor removed.
const std::string* CSubAreaInternal::FindText(uint16_t entry) const {
  auto it = m_texts.find(entry);
  return it != m_texts.end() ? &it->second : nullptr;
}

// Works in two passes, as the blanks can only be found once the markers have become line feeds:
// "a@CRLF@   b" first turns into "a\r\n   b" and then into "a\r\n b".
std::string CSubAreaInternal::NormaliseText(const std::string& text) {
  static const std::string kMarker = "@CRLF@";
  std::string result;
  result.reserve(text.size());
  size_t pos = 0;
  for (size_t found = text.find(kMarker); found != std::string::npos; found = text.find(kMarker, pos)) {
    result.append(text, pos, found - pos);
    result.append("\r\n");
    pos = found + kMarker.size();
  }
  result.append(text, pos, std::string::npos);

  // Blanks that indent a continued line shrink to one.
  std::string compact;
  compact.reserve(result.size());
  for (size_t i = 0; i < result.size(); ++i) {
    compact.push_back(result[i]);
    // Runs of blanks shrink only directly after a line feed, including one that was in the text
    // from the start. Blanks elsewhere in a line are kept.
    if (result[i] == '\n' && i + 1 < result.size() && result[i + 1] == ' ') {
      compact.push_back(' ');
      i += 1;
      while (i + 1 < result.size() && result[i + 1] == ' ') {
        ++i;
      }
    }
  }
  return compact;
}

}  // namespace DITParser
