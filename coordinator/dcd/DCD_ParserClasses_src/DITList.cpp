/*
 * Maps each language to its DIT file, parses the chosen file on demand and answers text queries
 * from the resulting module. ParseDIT replaces both status and module, so GetErrorText draws on
 * the latest call alone.
 */
#include "DITList.h"

#include <new>

namespace DCDParser {

CDITInternal::CDITInternal(int16_t packing) : m_sPacking(packing) {}

CDITInternal::~CDITInternal() = default;

// The first file given for a language stays: emplace does not overwrite, and the second call
// returns false.
bool CDITInternal::AddDIT(const char* language, const char* file) {
  if (language == nullptr || file == nullptr) return false;
  if (*language == '\0') return true;
  return m_oDITFiles.emplace(language, file).second;
}

CParseStatusInternal* CDITInternal::ParseDIT(const char* language) {
  m_poStatus.reset();
  m_poStatus.reset(new (std::nothrow) CParseStatusInternal(m_sPacking));
  if (!m_poStatus) return nullptr;
  // Dropped before the language is checked, so after an empty or unknown language GetErrorText
  // gives "" instead of texts from the previous one.
  m_poDITModule.reset();

  if (language == nullptr || *language == '\0') {
    // An empty language is no error and leaves the status at PARSE_OK, while an unknown one is
    // fatal.
    m_poStatus->AddMessage(PARSE_OK, "The parse process was not running.");
    return m_poStatus.get();
  }
  const auto entry = m_oDITFiles.find(language);
  if (entry == m_oDITFiles.end()) {
    m_poStatus->AddMessage(PARSE_FATAL,
                           (std::string("DIT Language \"") + language + "\" is not defined.").c_str());
    return m_poStatus.get();
  }

  m_poDITModule.reset(new (std::nothrow) DITParser::CDITModule);
  if (!m_poDITModule) return nullptr;
  // No ComError DIT: the reader searches the standard DIT by the language.
  const DITParser::CParseStatus* result = m_poDITModule->Parse(entry->second.c_str(), nullptr, language);
  if (result == nullptr) return nullptr;
  // The outcome is copied into the status held here, which is what callers receive.
  m_poStatus->CopyStatusOf(*result, result->GetStatusLevel());
  // Where in the DIT files a failed read went wrong.
  const CUnclosedComment& unclosed = result->GetUnclosedComment();
  if (!unclosed.file.empty()) {
    m_poStatus->NoteUnclosedComment(unclosed.file, unclosed.line);
  }
  m_poStatus->SetStatusPlace(result->GetStatusPlace(), result->StatusFollowsUnclosedComment());
  return m_poStatus.get();
}

const char* CDITInternal::GetErrorText(int16_t qualifier, int16_t grade, int16_t code, int16_t returnCode,
                                       const char* textList, char* buffer, uint32_t bufferLength,
                                       uint8_t* found) const {
  if (!m_poDITModule || buffer == nullptr || bufferLength == 0) {
    if (found != nullptr) *found = 0;
    return "";
  }
  return m_poDITModule->GetText(qualifier, grade, code, returnCode, textList, buffer, bufferLength, found);
}

// Also ends the life of the status that ParseDIT last returned.
void CDITInternal::Clear() {
  m_oDITFiles.clear();
  m_poDITModule.reset();
  m_poStatus.reset();
}

}  // namespace DCDParser
