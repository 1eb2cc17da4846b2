#include "DIT_ParserClasses_src/DIT_ParserInternal.h"

#include <sys/stat.h>

#include <cstdio>

namespace DITParser {

std::string DITFolderOf(const std::string& path) {
  size_t pos = path.rfind('\\');
  if (pos == std::string::npos) {
    pos = path.rfind('/');
  }
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

CDITParserInternal::~CDITParserInternal() = default;

void CDITParserInternal::SetBaseFolderAndPath(const std::string& path) {
  m_path = path;
  m_baseFolder = DITFolderOf(path);
}

int32_t CDITParserInternal::OpenFile(const std::string& path) {
  if (path.empty()) {
    return 2;
  }
  // A folder opens for reading here but cannot be read as a file.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return 2;
  }
  FILE* probe = std::fopen(path.c_str(), "r");
  if (probe == nullptr) {
    return 2;
  }
  std::fclose(probe);
  const size_t slash = path.find_last_of("\\/");
  m_baseNames.insert(slash == std::string::npos ? path : path.substr(slash + 1));
  m_fileStack.push_back(path);
  m_lineStack.push_back(1);
  return 0;
}

void CDITParserInternal::ReplaceCurrentFile(const std::string& name) {
  if (m_fileStack.empty()) {
    m_fileStack.push_back(name);
  } else {
    m_fileStack.back() = name;
  }
}

void CDITParserInternal::ReplaceCurrentLine(int32_t line) {
  if (m_lineStack.empty()) {
    m_lineStack.push_back(line);
  } else {
    m_lineStack.back() = line;
  }
}

void CDITParserInternal::IncrementLine() {
  if (!m_lineStack.empty()) {
    ++m_lineStack.back();
  }
}

bool CDITParserInternal::RemoveParsedFile() {
  if (m_fileStack.empty() || m_lineStack.empty()) {
    return false;
  }
  m_fileStack.pop_back();
  m_lineStack.pop_back();
  return true;
}

std::string CDITParserInternal::GetCurrentFile() const {
  return m_fileStack.empty() ? std::string() : m_fileStack.back();
}

int32_t CDITParserInternal::GetCurrentLine() const {
  return m_lineStack.empty() ? 0 : m_lineStack.back();
}

}  // namespace DITParser
