#include "ParseStatus.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace DCDParser {

CParserInternal::~CParserInternal() = default;

int32_t CParserInternal::OpenFile(const char* path) {
  if (path == nullptr || *path == '\0') {
    return 2;
  }
  struct stat info {};
  if (::stat(path, &info) != 0 || S_ISDIR(info.st_mode)) {
    return 2;
  }
  FILE* probe = std::fopen(path, "r");
  if (probe == nullptr) {
    return 2;
  }
  std::fclose(probe);

  m_fileStack.emplace_back(path);
  m_lineStack.push_back(1);
  AddOpenedFile(path);

  const char* base = std::strrchr(path, '\\');
  if (base == nullptr) {
    base = std::strrchr(path, '/');
  }
  m_openedBaseNames.insert(base != nullptr ? base + 1 : path);
  return 0;
}

std::string CParserInternal::GetCurrentFile() const {
  return m_fileStack.empty() ? std::string() : m_fileStack.back();
}

int32_t CParserInternal::GetCurrentLine() const { return m_lineStack.empty() ? 0 : m_lineStack.back(); }

void CParserInternal::AddOpenedFile(const std::string& name) {
  const int32_t number = static_cast<int32_t>(m_openedFiles.size()) + 1;
  m_openedFiles[number] = name;
}

void CParserInternal::ReplaceCurrentFile(const std::string& name) {
  if (m_fileStack.empty()) {
    m_fileStack.push_back(name);
  } else {
    m_fileStack.back() = name;
  }
}

void CParserInternal::ReplaceCurrentLine(int32_t line) {
  if (m_lineStack.empty()) {
    m_lineStack.push_back(line);
  } else {
    m_lineStack.back() = line;
  }
}

bool CParserInternal::RemoveParsedFile() {
  if (m_fileStack.empty()) {
    return false;
  }
  m_fileStack.pop_back();
  if (m_lineStack.empty()) {
    return false;
  }
  m_lineStack.pop_back();
  return true;
}

void CParserInternal::IncrementCurrentLine() {
  if (!m_lineStack.empty()) {
    ++m_lineStack.back();
  }
}

int32_t CParseStatus::GetStatusLevel() const { return m_status->GetStatusLevel(); }

const char* CParseStatus::GetStatusText() const { return m_status->GetStatusText().c_str(); }

CParseStatusInternal::CParseStatusInternal(int16_t packing)
    : CParserInternal(packing), m_view(this), m_level(PARSE_NOT_PARSED), m_line(0) {}

CParseStatusInternal::~CParseStatusInternal() = default;

void CParseStatusInternal::AddMessage(int32_t level, const char* text) {
  const char* message = text != nullptr ? text : "";
  if (level == PARSE_WARNINGS && std::strcmp(message, kParseWarningsText) != 0) {
    AppendMessage(GetCurrentFile(), GetCurrentLine(), message);
    return;
  }
  m_level = level;
  m_text = message;
  m_file = GetCurrentFile();
  m_line = GetCurrentLine();
}

void CParseStatusInternal::SetStatus(int16_t level, const std::string& text, const std::string& file,
                                     int32_t line) {
  m_level = level;
  m_text = text;
  m_file = file;
  m_line = line;
}

void CParseStatusInternal::AppendMessage(const std::string& file, int32_t line, const std::string& text) {
  const uint32_t number = static_cast<uint32_t>(m_messages.size()) + 1;
  m_messages[number] = CParseMessage{line, file, text};
}

const CParseMessage* CParseStatusInternal::GetMessage(uint32_t number) const {
  auto it = m_messages.find(number);
  return it != m_messages.end() ? &it->second : nullptr;
}

void CParseStatusInternal::CopyStatusFrom(const CParseStatusInternal& other, int16_t mappedLevel) {
  SetStatus(mappedLevel, other.m_text, other.m_file, other.m_line);
  for (const auto& [number, message] : other.m_messages) {
    AppendMessage(message.file, message.line, message.text);
  }
}

}  // namespace DCDParser
