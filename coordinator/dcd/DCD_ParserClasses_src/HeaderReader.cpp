// Reads the "Header" constant of a DCD into the root: the packed GDI, DCD,
// driver and device versions, the driver name, the factory, the DIT files
// per language and the companions.
#include <cstring>
#include <optional>
#include <string>

#include "DCDInternal.h"

namespace DCDParser {

namespace {

constexpr const char* kNoDITFiles = "Could not found DIT files.";

float ReadFloat(const uint8_t* at) {
  float value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Characters of an array value up to the first NUL or the end of the array,
// one per element of the array's element type.
std::string ReadArrayText(const CDataTypeArrayInternal* array, const uint8_t* at) {
  std::string text;
  const CDataTypeInternal* element = array->GetElementType();
  const uint32_t stride = element != nullptr ? element->GetSize() : 0;
  if (stride == 0) return text;
  for (uint32_t i = 0; i < array->GetElementCount(); ++i) {
    const char c = static_cast<char>(at[static_cast<size_t>(i) * stride]);
    if (c == '\0') break;
    text += c;
  }
  return text;
}

bool IsCharacterKind(const CDataTypeInternal* type) {
  return type != nullptr && (type->GetTypeKind() == idCHAR || type->GetTypeKind() == idOCTET);
}

}  // namespace

bool CDCDInternal::ReadHeader() {
  const CInstanceInternal* header = FindConstant("Header");
  if (header == nullptr) {
    AddMessage(PARSE_WARNINGS, (std::string("Constant \"Header\" was not found. ") + kNoDITFiles).c_str());
    return true;
  }
  if (!header->IsValueSet() || header->GetData() == nullptr) {
    AddMessage(PARSE_INTERNAL_ERROR, "Constant \"Header\" is not initialized.");
    return false;
  }
  if (header->GetDataType() == nullptr) {
    AddMessage(PARSE_INTERNAL_ERROR, "Datatype of constant \"Header\" is NULL.");
    return false;
  }
  if (header->GetTypeKind() != idSTRUCT) {
    AddMessage(PARSE_WARNINGS,
               (std::string("Constant \"Header\" is not a structure. ") + kNoDITFiles).c_str());
    return true;
  }
  const auto* type = static_cast<const CDataTypeStructInternal*>(header->GetDataType());
  const uint8_t* value = header->GetData();
  return ReadDeviceVersion(type, value) && ReadDriverName(type, value) && ReadDriverVersion(type, value) &&
         ReadFactory(type, value) && ReadDITList(type, value) && ReadCompanions(type, value) &&
         ReadGDIVersion(type, value) && ReadDCDVersion(type, value);
}

namespace {

// Outcome of looking an element up: absent, present without data type
// (level 4 reported), of another kind (level 1 reported), or usable.
enum class EElement { eMissing, eNoType, eWrongKind, eOk };

// Looks a "Header" element up and checks the kind of its data type.
EElement CheckElement(CDCDInternal& root, const CDataTypeStructInternal* header, const std::string& name,
                      EDataTypeKind kind, const char* kindText, const CElementInternal*& result) {
  const CElementInternal* element = header->GetElementByName(name);
  if (element == nullptr) return EElement::eMissing;
  if (element->GetDataType() == nullptr) {
    root.AddMessage(PARSE_INTERNAL_ERROR, ("Datatype of Header element \"" + name + "\" is NULL.").c_str());
    return EElement::eNoType;
  }
  if (element->GetDataType()->GetTypeKind() != kind) {
    root.AddMessage(PARSE_WARNINGS, ("Header element \"" + name + "\" is not " + kindText + ".").c_str());
    return EElement::eWrongKind;
  }
  result = element;
  return EElement::eOk;
}

// Looks a "Header" element up and, when it is present with a usable data
// type, hands it to `read`. Returns nothing when the element is absent (the
// caller tries the next spelling or reports it missing), else the result of
// the step: false after a level-4 error, true after a level-1 warning or
// what `read` returned.
template <typename TRead>
std::optional<bool> ReadElement(CDCDInternal& root, const CDataTypeStructInternal* header,
                                const std::string& name, EDataTypeKind kind, const char* kindText,
                                TRead read) {
  const CElementInternal* element = nullptr;
  switch (CheckElement(root, header, name, kind, kindText, element)) {
    case EElement::eOk:
      return read(element);
    case EElement::eNoType:
      return false;
    case EElement::eWrongKind:
      return true;
    case EElement::eMissing:
      break;
  }
  return std::nullopt;
}

void ReportNotFound(CDCDInternal& root, const char* what) {
  root.AddMessage(PARSE_WARNINGS, (std::string(what) + " was not found in the constant \"Header\".").c_str());
}

// A version given either as a float ("ft...", packed) or as an unsigned
// long ("ul..."); the float spelling is looked at first.
bool ReadVersionElement(CDCDInternal& root, const CDataTypeStructInternal* header, const uint8_t* value,
                        const char* floatName, const char* ulongName, const char* what, uint32_t& version) {
  const auto asFloat = [&](const CElementInternal* element) {
    version = PackFloatVersion(ReadFloat(value + element->GetOffset()));
    return true;
  };
  if (const auto done = ReadElement(root, header, floatName, idFLOAT, "a float", asFloat)) return *done;
  const auto asULong = [&](const CElementInternal* element) {
    version = ReadU32(value + element->GetOffset());
    return true;
  };
  if (const auto done = ReadElement(root, header, ulongName, idULONG, "an unsigned long", asULong)) {
    return *done;
  }
  ReportNotFound(root, what);
  return true;
}

// A text held in a character array element.
bool ReadTextElement(CDCDInternal& root, const CDataTypeStructInternal* header, const uint8_t* value,
                     const char* name, const char* what, std::string& text) {
  const auto asText = [&](const CElementInternal* element) {
    text = ReadArrayText(static_cast<const CDataTypeArrayInternal*>(element->GetDataType()),
                         value + element->GetOffset());
    return true;
  };
  if (const auto done = ReadElement(root, header, name, idARRAY, "a array", asText)) return *done;
  ReportNotFound(root, what);
  return true;
}

}  // namespace

bool CDCDInternal::ReadDeviceVersion(const CDataTypeStructInternal* header, const uint8_t* value) {
  return ReadVersionElement(*this, header, value, "ftDeviceVersion", "ulDeviceVersion", "DeviceVersion",
                            m_ulDeviceVersion);
}

bool CDCDInternal::ReadDriverName(const CDataTypeStructInternal* header, const uint8_t* value) {
  return ReadTextElement(*this, header, value, "szDriverName", "DriverName", m_oDriverName);
}

bool CDCDInternal::ReadDriverVersion(const CDataTypeStructInternal* header, const uint8_t* value) {
  return ReadVersionElement(*this, header, value, "ftDriverVersion", "ulDriverVersion", "DriverVersion",
                            m_ulDriverVersion);
}

bool CDCDInternal::ReadFactory(const CDataTypeStructInternal* header, const uint8_t* value) {
  return ReadTextElement(*this, header, value, "szFactory", "Factory", m_oFactory);
}

bool CDCDInternal::ReadDITList(const CDataTypeStructInternal* header, const uint8_t* value) {
  const auto warn = [this](const std::string& reason) {
    AddMessage(PARSE_WARNINGS, (reason + kNoDITFiles).c_str());
    return true;
  };
  const auto fail = [this](const char* text) {
    AddMessage(PARSE_INTERNAL_ERROR, text);
    return false;
  };
  const CElementInternal* dit = header->GetElementByName("aDIT");
  if (dit == nullptr) return warn("Element \"aDIT\" of constant \"Header\" was not found. ");
  if (dit->GetDataType() == nullptr) return fail("Datatype of Header element \"aDIT\" is NULL.");
  if (dit->GetDataType()->GetTypeKind() != idARRAY) return warn("Header element \"aDIT\" is not a array. ");
  const auto* array = static_cast<const CDataTypeArrayInternal*>(dit->GetDataType());
  if (array->GetElementType() == nullptr) return fail("Base type of Header element \"aDIT\" is NULL.");
  if (array->GetElementType()->GetTypeKind() != idSTRUCT) {
    return warn("Base type of Header element array \"aDIT\" is not a structure. ");
  }
  const auto* entry = static_cast<const CDataTypeStructInternal*>(array->GetElementType());

  // Both texts must be arrays of char or octet.
  const CElementInternal* texts[2] = {nullptr, nullptr};
  const char* names[2] = {"szDitLanguage", "szDIT"};
  for (int i = 0; i < 2; ++i) {
    const std::string quoted = std::string("\"") + names[i] + "\"";
    texts[i] = entry->GetElementByName(names[i]);
    if (texts[i] == nullptr) return warn(quoted + " was not found in constant \"Header\". ");
    if (texts[i]->GetDataType() == nullptr) return fail(("Data type of " + quoted + " is NULL.").c_str());
    if (texts[i]->GetDataType()->GetTypeKind() != idARRAY) return warn(quoted + " is not a array. ");
    const CDataTypeInternal* base =
        static_cast<const CDataTypeArrayInternal*>(texts[i]->GetDataType())->GetElementType();
    if (base == nullptr) return fail(("Base type of Header element " + quoted + " is NULL.").c_str());
    if (!IsCharacterKind(base)) return warn(quoted + " is not a string. ");
  }

  const auto* languageType = static_cast<const CDataTypeArrayInternal*>(texts[0]->GetDataType());
  const auto* fileType = static_cast<const CDataTypeArrayInternal*>(texts[1]->GetDataType());
  const uint8_t* base = value + dit->GetOffset();
  for (uint32_t i = 0; i < array->GetElementCount(); ++i) {
    const uint8_t* at = base + static_cast<size_t>(i) * entry->GetSize();
    const std::string language = ReadArrayText(languageType, at + texts[0]->GetOffset());
    if (language.empty()) continue;
    const std::string file = GetBaseFolder() + ReadArrayText(fileType, at + texts[1]->GetOffset());
    if (!m_oDITInternal.AddDIT(language.c_str(), file.c_str())) {
      AddMessage(PARSE_WARNINGS, ("Get DIT files from Header failed. DIT File \"" + file +
                                  "\" is not valid for \"" + language + "\".")
                                     .c_str());
    }
  }
  return true;
}

bool CDCDInternal::ReadCompanions(const CDataTypeStructInternal* header, const uint8_t* value) {
  m_oCompanions.clear();
  const auto readList = [&](const CElementInternal* element) {
    const auto* array = static_cast<const CDataTypeArrayInternal*>(element->GetDataType());
    const CDataTypeInternal* entryType = array->GetElementType();
    const uint32_t entrySize = entryType != nullptr ? entryType->GetSize() : 0;
    for (uint32_t i = 0; i < array->GetElementCount(); ++i) {
      const uint8_t* at = value + element->GetOffset() + static_cast<size_t>(i) * entrySize;
      std::string text;
      if (entryType != nullptr && entryType->GetTypeKind() == idSEQUENCE &&
          static_cast<const CDataTypeSequenceInternal*>(entryType)->GetElementType() != nullptr &&
          static_cast<const CDataTypeSequenceInternal*>(entryType)->GetElementType()->GetSize() != 0) {
        const uint32_t stride =
            static_cast<const CDataTypeSequenceInternal*>(entryType)->GetElementType()->GetSize();
        const uint32_t used = ReadU32(at + kSequenceUsedOffset);
        const uint8_t* data = nullptr;
        std::memcpy(&data, at + kSequencePointerOffset, sizeof data);
        // Never beyond the used part of the buffer.
        for (uint32_t k = 0; data != nullptr && (static_cast<uint64_t>(k) + 1) * stride <= used; ++k) {
          const char c = static_cast<char>(data[static_cast<size_t>(k) * stride]);
          if (c == '\0') break;
          text += c;
        }
      } else if (entryType != nullptr && entryType->GetTypeKind() == idARRAY &&
                 IsCharacterKind(static_cast<const CDataTypeArrayInternal*>(entryType)->GetElementType())) {
        text = ReadArrayText(static_cast<const CDataTypeArrayInternal*>(entryType), at);
      } else {
        AddMessage(PARSE_WARNINGS, "Invalid datatype for \"aCompanion\".");
        return true;
      }
      if (!text.empty()) m_oCompanions.push_back(text);
    }
    return true;
  };
  if (const auto done = ReadElement(*this, header, "aCompanion", idARRAY, "a array", readList)) return *done;
  ReportNotFound(*this, "Companion");
  return true;
}

bool CDCDInternal::ReadGDIVersion(const CDataTypeStructInternal* header, const uint8_t* value) {
  // The version bytes of a version structure; an absent byte counts 0.
  const auto readVersion = [&](const char* majorName, const char* minorName, const char* revisionName) {
    return [=, this](const CElementInternal* outer) {
      const auto* inner = static_cast<const CDataTypeStructInternal*>(outer->GetDataType());
      const auto readByte = [&](const char* name) -> uint32_t {
        if (name == nullptr) return 0;
        const CElementInternal* element = inner->GetElementByName(name);
        return element != nullptr ? value[outer->GetOffset() + element->GetOffset()] : 0;
      };
      m_ulGDIVersion = PackVersion(readByte(majorName), readByte(minorName), readByte(revisionName));
      return true;
    };
  };
  if (const auto done = ReadElement(*this, header, "GDI_Version", idSTRUCT, "a structure",
                                    readVersion("un8Major", "un8Minor", "un8Revision"))) {
    return *done;
  }
  if (const auto done = ReadElement(*this, header, "GDI_DCD_Version", idSTRUCT, "a structure",
                                    readVersion("uchMajorVersion", "uchMinorVersion", nullptr))) {
    return *done;
  }
  ReportNotFound(*this, "GDIVersion");
  if (m_lGDIVersion >= eGDI42 && m_lGDIVersion <= eGDI45) {
    m_ulGDIVersion = PackVersion(4, 2 + static_cast<uint32_t>(m_lGDIVersion), 0);
  }
  return true;
}

bool CDCDInternal::ReadDCDVersion(const CDataTypeStructInternal* header, const uint8_t* value) {
  const auto asULong = [&](const CElementInternal* element) {
    m_ulDCDVersion = ReadU32(value + element->GetOffset());
    return true;
  };
  if (const auto done = ReadElement(*this, header, "ulDCD_Version", idULONG, "an unsigned long", asULong)) {
    return *done;
  }
  ReportNotFound(*this, "DCDVersion");
  m_ulDCDVersion = m_ulDriverVersion;
  return true;
}

}  // namespace DCDParser
