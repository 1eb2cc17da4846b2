#include "DITList.h"

#include <atomic>

namespace DCDParser {

namespace {
std::atomic<TDITReaderFactory> g_pfnDITReaderFactory{nullptr};
}

void SetDITReaderFactory(TDITReaderFactory factory) {
  g_pfnDITReaderFactory.store(factory);
}

CDITInternal::CDITInternal(int16_t packing) : m_sPacking(packing) {}

CDITInternal::~CDITInternal() = default;

bool CDITInternal::AddDIT(const char* language, const char* file) {
  if (language == nullptr || file == nullptr) return false;
  if (*language == '\0') return true;
  return m_oDITFiles.emplace(language, file).second;
}

CParseStatusInternal* CDITInternal::ParseDIT(const char* language) {
  m_poStatus.reset();
  m_poStatus = std::make_unique<CParseStatusInternal>(m_sPacking);
  m_poDITModule.reset();

  if (language == nullptr || *language == '\0') {
    m_poStatus->AddMessage(PARSE_OK, "The parse process was not running.");
    return m_poStatus.get();
  }
  const auto entry = m_oDITFiles.find(language);
  if (entry == m_oDITFiles.end()) {
    m_poStatus->AddMessage(PARSE_FATAL,
                           (std::string("DIT Language \"") + language + "\" is not defined.").c_str());
    return m_poStatus.get();
  }

  const TDITReaderFactory factory = g_pfnDITReaderFactory.load();
  if (factory == nullptr) return nullptr;
  m_poDITModule.reset(factory());
  if (!m_poDITModule) return nullptr;
  // No ComError DIT: the reader searches the standard DIT by the language.
  const CParseStatusInternal* result = m_poDITModule->Parse(entry->second.c_str(), nullptr, language);
  if (result == nullptr) return nullptr;
  m_poStatus->SetStatus(static_cast<int16_t>(result->GetStatusLevel()), result->GetStatusText(),
                        result->GetStatusFile(), result->GetStatusLine());
  for (uint32_t number = 1; number <= result->GetMessageCount(); ++number) {
    const CParseMessage* message = result->GetMessage(number);
    m_poStatus->AppendMessage(message->file, message->line, message->text);
  }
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

void CDITInternal::Clear() {
  m_oDITFiles.clear();
  m_poDITModule.reset();
  m_poStatus.reset();
}

}  // namespace DCDParser
