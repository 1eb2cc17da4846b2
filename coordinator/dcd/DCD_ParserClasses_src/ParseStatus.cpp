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
    : CParseStatusLayer(PARSE_NOT_PARSED, packing), m_view(this) {}

CParseStatusInternal::~CParseStatusInternal() = default;

void CParseStatusInternal::AddMessage(int32_t level, const char* text) {
  CParseStatusLayer::AddMessage(level, text != nullptr ? text : "");
}

void CParseStatusInternal::CopyStatusFrom(const CParseStatusInternal& other, int16_t mappedLevel) {
  SetStatus(mappedLevel, other.GetStatusText(), other.GetStatusFile(), other.GetStatusLine());
  for (uint32_t number = 1; number <= other.GetMessageCount(); ++number) {
    const CParseMessage* message = other.GetMessage(number);
    AppendMessage(message->file, message->line, message->text);
  }
}

}  // namespace DCDParser
