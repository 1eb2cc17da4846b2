#include "DIT_ParserClasses_src/DIT_ParseStatusInternal.h"

namespace DITParser {

CDITParseStatusInternal::~CDITParseStatusInternal() = default;

void CDITParseStatusInternal::AddMessage(int32_t level, const std::string& text) {
  if (level == 1 && text != kDITParseWarningsText) {
    AppendMessage(GetCurrentFile(), GetCurrentLine(), text);
    return;
  }
  m_level = level;
  m_text = text;
  m_file = GetCurrentFile();
  m_line = GetCurrentLine();
}

void CDITParseStatusInternal::AppendMessage(const std::string& file, int32_t line, const std::string& text) {
  const int32_t number = static_cast<int32_t>(m_messages.size()) + 1;
  m_messages[number] = CDITMessage{line, file, text};
}

void CDITParseStatusInternal::SetStatus(int32_t level, const std::string& text, const std::string& file,
                                        int32_t line) {
  m_level = level;
  m_text = text;
  m_file = file;
  m_line = line;
}

const CDITMessage* CDITParseStatusInternal::GetMessage(int32_t number) const {
  auto it = m_messages.find(number);
  return it != m_messages.end() ? &it->second : nullptr;
}

int32_t CParseStatus::GetStatusLevel() const {
  return m_status->GetStatusLevel();
}
const char* CParseStatus::GetStatusText() const {
  return m_status->GetStatusText().c_str();
}
const char* CParseStatus::GetFileName() const {
  return m_status->GetStatusFile().c_str();
}
int32_t CParseStatus::GetLineNumber() const {
  return m_status->GetStatusLine();
}
int32_t CParseStatus::GetMessageCount() const {
  return m_status->GetMessageCount();
}

const char* CParseStatus::GetMessageText(int32_t number) const {
  const CDITMessage* message = m_status->GetMessage(number);
  return message != nullptr ? message->text.c_str() : "";
}

const char* CParseStatus::GetMessageFileName(int32_t number) const {
  const CDITMessage* message = m_status->GetMessage(number);
  return message != nullptr ? message->file.c_str() : "";
}

int32_t CParseStatus::GetMessageLineNumber(int32_t number) const {
  const CDITMessage* message = m_status->GetMessage(number);
  return message != nullptr ? message->line : 0;
}

}  // namespace DITParser
