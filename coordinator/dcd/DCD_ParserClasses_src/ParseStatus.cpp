/*
 * Keeps the stacks of files and line numbers while input is read, and puts the outcome of a parse
 * into words. Entering a file pushes onto both stacks and removing it pops both, while the replace
 * calls alter only the top. AddMessage takes file and line from these tops, so they have to be
 * current before a message is added.
 */
#include "ParseStatus.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace DCDParser {

namespace {

// The last backslash, else the last slash.
size_t LastSeparator(const std::string& path) {
  const size_t backslash = path.rfind('\\');
  return backslash != std::string::npos ? backslash : path.rfind('/');
}

}  // namespace

// The separator stays with the folder, so folder and base name joined give the path back:
// "dcd/a.h" splits into "dcd/" and "a.h". A backslash wins even over a later slash, so "x\y/z.h"
// splits into "x\" and "y/z.h".
std::string FolderOf(const std::string& path) {
  const size_t separator = LastSeparator(path);
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string BaseNameOf(const std::string& path) {
  const size_t separator = LastSeparator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string StatusPlaceText(EStatusPlace place, const std::string& file, int32_t line,
                            const CUnclosedComment& unclosedComment) {
  if (place == EStatusPlace::eNone || file.empty()) {
    return std::string();
  }
  // Takes precedence over the positions below but not over the test above: a status without a
  // place or file gets no text even after an unclosed comment.
  if (!unclosedComment.file.empty()) {
    return "a comment opened at line " + std::to_string(unclosedComment.line) + " of " +
           unclosedComment.file + " is never closed; the error above may follow from it";
  }
  switch (place) {
    case EStatusPlace::eLine:
      // The parser notices a fault only at the token after it.
      return "at line " + std::to_string(line) + " of " + file +
             ", where the parse stopped (the fault may also be on a line before it)";
    case EStatusPlace::eEndOfInput:
      return "at the end of " + file + ", where the parse stopped (the fault is on a line before it)";
    case EStatusPlace::eAfterInput:
      return "in " + file + ", found after the whole file was read (no line can be named)";
    default:
      return std::string();
  }
}

CParsedFileStack::~CParsedFileStack() = default;

bool CParsedFileStack::EnterFile(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  struct stat info {};
  // Opening a directory for reading can succeed on some platforms, so the fopen probe alone would
  // not turn it away.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return false;
  }
  FILE* probe = std::fopen(path.c_str(), "r");
  if (probe == nullptr) {
    return false;
  }
  std::fclose(probe);

  m_fileStack.push_back(path);
  m_lineStack.push_back(1);
  m_baseNames.insert(BaseNameOf(path));
  return true;
}

std::string CParsedFileStack::GetCurrentFile() const {
  return m_fileStack.empty() ? std::string() : m_fileStack.back();
}

int32_t CParsedFileStack::GetCurrentLine() const { return m_lineStack.empty() ? 0 : m_lineStack.back(); }

void CParsedFileStack::ReplaceCurrentFile(const std::string& name) {
  if (m_fileStack.empty()) {
    m_fileStack.push_back(name);
  } else {
    m_fileStack.back() = name;
  }
}

void CParsedFileStack::ReplaceCurrentLine(int32_t line) {
  if (m_lineStack.empty()) {
    m_lineStack.push_back(line);
  } else {
    m_lineStack.back() = line;
  }
}

void CParsedFileStack::IncrementCurrentLine() {
  // A "#line" marker may name the largest line number; lines after it keep
  // that number rather than wrapping.
  if (!m_lineStack.empty() && m_lineStack.back() < INT32_MAX) {
    ++m_lineStack.back();
  }
}

CParserInternal::~CParserInternal() = default;

int32_t CParserInternal::OpenFile(const char* path) {
  if (path == nullptr || !EnterFile(path)) {
    return 2;
  }
  AddOpenedFile(path);
  return 0;
}

// Numbers run from 1 and no earlier entry is looked up, so a file opened twice gets two numbers.
void CParserInternal::AddOpenedFile(const std::string& name) {
  const int32_t number = static_cast<int32_t>(m_openedFiles.size()) + 1;
  m_openedFiles[number] = name;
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

int32_t CParseStatus::GetStatusLevel() const { return m_status->GetStatusLevel(); }

// The pointer leads into the status's own string and must not be kept once that text changes.
const char* CParseStatus::GetStatusText() const { return m_status->GetStatusText().c_str(); }

std::string CParseStatus::GetStatusPlaceText() const {
  // The comment is passed on only if the status was set after reading had got past it; otherwise
  // an empty one lets the position be named.
  return StatusPlaceText(
      m_status->GetStatusPlace(), m_status->GetStatusFile(), m_status->GetStatusLine(),
      m_status->StatusFollowsUnclosedComment() ? m_status->GetUnclosedComment() : CUnclosedComment{});
}

CParseStatusInternal::CParseStatusInternal(int16_t packing)
    : CParseStatusLayer(PARSE_NOT_PARSED, packing), m_view(this) {}

CParseStatusInternal::~CParseStatusInternal() = default;

void CParseStatusInternal::AddMessage(int32_t level, const char* text) {
  CParseStatusLayer::AddMessage(level, text != nullptr ? text : "");
}

void CParseStatusInternal::CopyStatusFrom(const CParseStatusInternal& other, int16_t mappedLevel) {
  // Messages go through AppendMessage because AddMessage would stamp them with this parser's
  // current file and line. They are numbered after those already here: with two present, the first
  // one copied becomes 3. The copied status has no place until SetStatusPlace gives it one.
  SetStatus(mappedLevel, other.GetStatusText(), other.GetStatusFile(), other.GetStatusLine());
  for (uint32_t number = 1; number <= other.GetMessageCount(); ++number) {
    const CParseMessage* message = other.GetMessage(number);
    AppendMessage(message->file, message->line, message->text);
  }
}

}  // namespace DCDParser
