/*
 * Turns a text input with C-like directives into a flat copy in a freshly made folder and keeps
 * that run's status and macros. CPreprocessor::Preprocess holds a process-wide lock, replaces its
 * run object and calls Run, which opens the input, creates the scanner and starts the generated
 * parser. Tokens reach the parser through NextToken, and its actions work on shared state: the
 * macro map, three condition stacks that grow and shrink together, and the stack of open inputs.
 * Written text gathers in memory before it goes to the copy, which the run object deletes at the
 * latest when it is destroyed.
 */
#include "Preprocessor/Preprocessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <locale>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>

#include "DCD_ParserClasses_src/ParseStatusView.h"
#include "OSLib/CritSec.h"
#include "Preprocessor/PreprocessorInternal.h"
#include "PreprocessorParser.h"

// The internal header spells these codes as plain numbers, so a grammar change that renumbers the
// tokens has to stop the build here.
static_assert(kTextToken == T_TEXT && kTokenStringToken == T_TOKEN_STRING && kFirstDirectiveToken == T_IF &&
                  kLastDirectiveToken == T_INCLUDE && kErrorDirectiveToken == T_ERROR,
              "token codes of the preprocessor's grammar");
// Classify tests for a directive with two comparisons against the ends of this range. A keyword
// numbered outside it would reach the parser as ordinary text in text mode.
static_assert(T_IF + 1 == T_IF_DEF && T_IF_DEF + 1 == T_IF_N_DEF && T_IF_N_DEF + 1 == T_EL_IF &&
                  T_EL_IF + 1 == T_ELSE && T_ELSE + 1 == T_END_IF && T_END_IF + 1 == T_DEFINE &&
                  T_DEFINE + 1 == T_UN_DEF && T_UN_DEF + 1 == T_INCLUDE,
              "the directive keywords T_IF to T_INCLUDE are one range");

namespace {

// Scanner, input buffers and include stack live in the run object, but runs
// are still serialised: callers take their own parse lock first and this
// one last, and the progress lines of two runs must not interleave.
CFastCriticalSection& PreprocessorLock() {
  static CFastCriticalSection lock;
  return lock;
}

// Strips blanks at both ends but leaves tabs and line ends: "  a b " gives "a b", and text of
// blanks alone gives an empty string.
std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return std::string();
  }
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Says on standard error, once per process, why the preprocessor's private
// copies cannot go where the user asked: every parse would say it again.
void ReportOnce(const std::string& line) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> guard(lock);
  // The insertion reports true for a line not seen before, so different folders or reasons are
  // each still said once.
  if (said.insert(line).second) {
    std::fprintf(stderr, "TOLV22EngineAll: %s\n", line.c_str());
  }
}

// The folder below which the private folders are made: TMPDIR, or /tmp
// when it is not set or names no folder (which is said). A folder that
// exists but cannot be searched stays chosen: making the private folder
// then fails with the system's reason.
struct CPrivateFolderBase {
  std::string folder;
  bool fromTmpDir = false;
};

CPrivateFolderBase PrivateFolderBase() {
  // Not for a program that runs with privileges its caller lacks.
  const char* setting = ::secure_getenv("TMPDIR");
  if (setting == nullptr || *setting == '\0') {
    return {"/tmp", false};
  }
  struct stat info {};
  int reason = 0;
  if (::stat(setting, &info) != 0) {
    reason = errno;
  } else if (!S_ISDIR(info.st_mode)) {
    reason = ENOTDIR;
  }
  // Reason 0, a usable folder, also leaves here, as does a failure such as EACCES. ENOENT and
  // ENOTDIR alone lead on to /tmp.
  if (reason != ENOENT && reason != ENOTDIR) {
    return {setting, true};
  }
  ReportOnce(std::string("TMPDIR '") + setting + "' names no folder (" + std::strerror(reason) +
             "); the preprocessor makes its private folders in /tmp");
  return {"/tmp", false};
}

void ReportUnusableFolder(const CPrivateFolderBase& base, int reason) {
  ReportOnce("the preprocessor cannot use the folder '" + base.folder + "'" +
             (base.fromTmpDir ? " (from TMPDIR)" : "") + " for its private copies: " + std::strerror(reason));
}

// Opens the file a second time, so the read position of the scanner's own stream is not disturbed.
// The marker must stand at the very start of the first line; an empty or unreadable file counts as
// having none.
bool StartsWithLineMarker(const char* path) {
  FILE* probe = std::fopen(path, "r");
  if (probe == nullptr) {
    return false;
  }
  char line[256] = {};
  const bool read = std::fgets(line, sizeof(line), probe) != nullptr;
  std::fclose(probe);
  return read && std::strncmp(line, "#line", 5) == 0;
}

}  // namespace

// When the local time cannot be had, the stamp stays empty and the text is still printed.
void PrintStampedLine(const char* text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = {};
  if (::localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  }
  std::printf("%s %s\n", text != nullptr ? text : "", stamp);
}

// ---------------------------------------------------------------- status

template class DCDParser::CParseStatusView<CPreprocessorStatusInternal>;

// ---------------------------------------------------------------- output

CPreprocessorOutputInternal::~CPreprocessorOutputInternal() {
  RemoveOutputFile();
}

bool CPreprocessorOutputInternal::CreateOutputFile(const std::string& inputPath, std::string& failedName) {
  const CPrivateFolderBase base = PrivateFolderBase();
  const std::string fileName = DCDParser::BaseNameOf(inputPath) + ".pre";
  std::string folder = (std::filesystem::path(base.folder) / "gdi_pre_XXXXXX").string();
  // mkdtemp replaces the six X in place, which is why the name is held in a string that can be
  // written to.
  if (::mkdtemp(folder.data()) == nullptr) {
    ReportUnusableFolder(base, errno);
    failedName = folder + "/" + fileName;
    return false;
  }
  const std::string name = folder + "/" + fileName;
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* output = fd >= 0 ? ::fdopen(fd, "w+") : nullptr;
  if (output == nullptr) {
    // errno is read before close and unlink below get a chance to overwrite it.
    ReportUnusableFolder(base, errno);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(name.c_str());
    }
    ::rmdir(folder.c_str());
    failedName = name;
    return false;
  }
  if (!m_pendingBuffer) {
    m_pendingBuffer = std::make_unique_for_overwrite<char[]>(kPendingSize);
  }
  // Setting these two pointers is what gives Write its room. The names are stored last, after
  // every step has succeeded, so RemoveOutputFile never acts on a half-made copy.
  m_pending = m_pendingBuffer.get();
  m_pendingEnd = m_pending + kPendingSize;
  m_output = output;
  m_outputName = name;
  m_outputFolder = folder;
  return true;
}

// The result of fwrite is not looked at here: the stream keeps its error flag, and CloseOutputFile
// asks for it once at the end.
void CPreprocessorOutputInternal::FlushPending() {
  char* start = m_pendingBuffer.get();
  if (m_output != nullptr && m_pending > start) {
    std::fwrite(start, 1, static_cast<size_t>(m_pending - start), m_output);
  }
  m_pending = start;
}

// Write comes here when the text exceeds the room left. With no copy open the room is zero, so any
// non-empty text ends up here and is dropped.
void CPreprocessorOutputInternal::WriteThrough(std::string_view text) {
  if (m_output == nullptr || text.empty()) {
    return;
  }
  FlushPending();
  // After the flush all 32768 bytes are free. A shorter text therefore fits when handed back to
  // Write, and the two methods cannot call each other endlessly; a text of that size or more skips
  // the buffer.
  if (text.size() >= kPendingSize) {
    std::fwrite(text.data(), 1, text.size(), m_output);
  } else {
    Write(text);
  }
}

void CPreprocessorOutputInternal::CloseOutputFile() {
  if (m_output == nullptr) {
    return;
  }
  FlushPending();
  m_pending = m_pendingEnd = nullptr;
  const bool failed = std::ferror(m_output) != 0;
  // fclose hands over what the stream still buffers, so a full disk may show up here first. Both
  // results are needed, and the stream is closed whatever ferror said.
  const bool closeFailed = std::fclose(m_output) != 0;
  m_output = nullptr;
  // A copy that was not written completely would be read as if it were.
  if (failed || closeFailed) {
    AddMessage(4, "Could not write the file: " + m_outputName);
  }
}

bool CPreprocessorOutputInternal::RemoveOutputFile() {
  if (m_output != nullptr) {
    // Should the copy outlive the removal, it is whole.
    FlushPending();
    m_pending = m_pendingEnd = nullptr;
    std::fclose(m_output);
    m_output = nullptr;
  }
  if (m_outputName.empty()) {
    return true;
  }
  // A copy that somebody else has already deleted counts as removed.
  const bool removed = ::unlink(m_outputName.c_str()) == 0 || errno == ENOENT;
  ::rmdir(m_outputFolder.c_str());
  // After a failed deletion the names stay, so a later call or the destructor can try again.
  if (removed) {
    m_outputName.clear();
    m_outputFolder.clear();
  }
  return removed;
}

void CPreprocessorOutputInternal::WriteMarker(uint32_t line, const std::string& file, bool lineEnd) {
  if (m_output == nullptr) {
    return;
  }
  char number[16];
  std::snprintf(number, sizeof(number), "%" PRIu32, line);
  Write("#line ");
  Write(number);
  Write(" \"");
  // The name as far as a C text reaches.
  Write(file.c_str());
  Write(lineEnd ? "\"\n" : "\"");
}

// ---------------------------------------------------------------- run

CPreprocessorInternal::CPreprocessorInternal()
    : m_inputs({PreprocessorScanner::DeleteBuffer, PreprocessorScanner::SwitchTo, PreprocessorScanner::ScanText,
                PreprocessorScanner::DeleteText}) {}

// Buffers are released through the scanner, so the inputs have to go before it does.
CPreprocessorInternal::~CPreprocessorInternal() {
  m_inputs.CloseAll(m_scanner);
  PreprocessorScanner::Destroy(m_scanner);
}

// Takes over the file: if the scanner fails, it is closed here, because it has not yet been pushed
// on the input stack that CloseAll works through.
bool CPreprocessorInternal::OpenInput(FILE* file) {
  CPreprocessorInput input;
  try {
    PreprocessorScanner::NewBuffer(m_scanner, file, input);
  } catch (const CPreprocessorScannerFatal& fatal) {
    std::fclose(file);
    ScannerFatal(fatal.message);
    return false;
  }
  m_inputs.Push(input);
  return true;
}

void CPreprocessorInternal::Run(const char* path) {
  const std::string file = path != nullptr ? path : "";
  PrintStampedLine("Preprocessor starts:");
  std::printf("File: %s\n", file.c_str());

  SetBaseFolder(DCDParser::FolderOf(file));
  if (OpenFile(file.c_str()) != 0) {
    AddMessage(5, "Could not access the file: " + file);
    return;
  }
  FILE* input = std::fopen(file.c_str(), "r");
  if (input == nullptr) {
    AddMessage(4, "Could not open the file: " + file);
    return;
  }
  m_scanner = PreprocessorScanner::Create(this);
  if (m_scanner == nullptr) {
    std::fclose(input);
    AddMessage(5, "out of dynamic memory in yy_create_buffer()");
    return;
  }
  if (!OpenInput(input)) {
    return;
  }
  m_mode = MODE_TEXT;

  int result = 0;
  // An input that already carries markers is not parsed. The result stays 0, so the run succeeds
  // with no copy, an empty output name and no macros.
  if (StartsWithLineMarker(file.c_str())) {
    std::printf("%s is already preprocessed.\n", file.c_str());
  } else {
    std::string failedName;
    if (!CreateOutputFile(file, failedName)) {
      AddMessage(4, "Could not open the file: " + failedName);
      m_inputs.CloseAll(m_scanner);
      return;
    }
    WriteMarker(static_cast<uint32_t>(GetCurrentLine() - 1), GetCurrentFile(), true);
    SetReadPlace(DCDParser::EStatusPlace::eLine);
    try {
      result = gdipp_parse(this);
    } catch (const std::bad_alloc&) {
      AddMessage(5, "out of dynamic memory");
      result = 2;
    }
    SetReadPlace(DCDParser::EStatusPlace::eNone);
    // CloseOutputFile returns nothing, so a failed write is recognised by the changed status
    // level. Result 2 then keeps the success message below from being added.
    const int32_t levelBeforeClose = GetStatusLevel();
    CloseOutputFile();
    if (GetStatusLevel() != levelBeforeClose) {
      result = 2;
    }
  }
  if (result == 0) {
    AddMessage(0, kPreprocessorOkText);
  }

  m_inputs.CloseAll(m_scanner);
  PrintStampedLine("Preprocessor finished:");
  // A failed run leaves no copy behind: callers only read the status then.
  if (GetStatusLevel() > 1) {
    RemoveOutputFile();
  }
}

int CPreprocessorInternal::NextToken(const char** text) {
  int token = 0;
  try {
    // Cleared first, so a token for which the scanner sets no text does not show the text of the
    // one before.
    SetTokenText("", 0);
    token = PreprocessorScanner::Lex(m_scanner);
  } catch (const CPreprocessorScannerFatal& fatal) {
    ScannerFatal(fatal.message);
    m_afterText = false;
    *text = "";
    return -1;
  }
  m_lastTokenText = m_tokenText;
  // TakeText relies on this: the scanner may write a text token itself only if the token last
  // handed to the parser was text too.
  m_afterText = token == kTextToken;
  *text = m_tokenText;
  return token;
}

// With a closer, "<a.h> x" yields the path "<a.h>", and " x" is scanned again. Without one, "<= 3"
// gives the two characters of T_LE_EQ, "< 3" gives the single character of T_LE, and an unclosed
// quote becomes one character of text.
int CPreprocessorInternal::EndRegion() {
  const std::string& text = m_region.Text();
  const bool angled = text[0] == '<';
  size_t length = DCDParser::TokenToLastCloser(text, angled ? '>' : '"');
  int token = angled ? T_PATH : T_TEXT;
  if (length == 0) {
    length = angled && text.size() > 1 && text[1] == '=' ? 2 : 1;
    token = !angled ? T_TEXT : length == 2 ? T_LE_EQ : T_LE;
  }
  SetTokenText(m_region.Split(length, m_inputs, m_scanner));
  return Classify(token);
}

bool CPreprocessorInternal::EndOfFile() {
  if (!m_inputs.EndFile(m_scanner, *this)) {
    // The main file has ended: what is found now is found at its end.
    SetReadPlace(DCDParser::EStatusPlace::eEndOfInput);
    return false;
  }
  // An include has ended, so the marker leads readers of the copy back to the including file.
  WriteMarker(static_cast<uint32_t>(GetCurrentLine() - 1), GetCurrentFile(), true);
  return true;
}

// The place is kept now because the current line has moved on by the time a missing end is
// noticed.
void CPreprocessorInternal::BeginComment() {
  m_commentText.clear();
  m_commentFile = GetCurrentFile();
  m_commentLine = GetCurrentLine();
}

void CPreprocessorInternal::CommentNotClosed() {
  // The rest of the file went into the comment: whatever fails from here on
  // may follow from it.
  NoteUnclosedComment(m_commentFile, m_commentLine);
  PassUnclosedComment();
}

void CPreprocessorInternal::ScannerFatal(const char* message) {
  m_fatal = true;
  AddMessage(5, DCDParser::ScannerFatalText(message));
}

void CPreprocessorInternal::SyntaxError(const char* parserMessage) {
  // A scanner failure has already been reported and ended the tokens with -1; the parser's
  // complaint about that would be a mere consequence.
  if (m_fatal) {
    return;
  }
  AddMessage(2, DCDParser::SyntaxErrorText(parserMessage, m_lastTokenText));
}

void CPreprocessorInternal::WriteText(std::string_view token) {
  if (m_O.empty() || m_O.back() != 0) {
    // Only a whole identifier is a macro name.
    const char first = token.empty() ? '\0' : token[0];
    if (((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_') &&
        MayBeMacroName(token.size())) {
      auto it = m_macros.find(token);
      if (it != m_macros.end()) {
        // The value goes out as stored and is not searched for macro names again: with A defined
        // as B, the copy gets B even if B is a macro as well.
        Write(it->second);
        return;
      }
    }
    Write(token);
    return;
  }
  // Skipped text keeps only its line ends, so lines keep their numbers.
  for (const char c : token) {
    if (c == '\n') {
      Write("\n");
    }
  }
}

void CPreprocessorInternal::DefineDirective() {
  if (IsActive()) {
    m_macros[m_defineName] = TrimSpaces(m_collected);
    m_macroNameLengths |= LengthBit(m_defineName.size());
  }
  // Cleared in skipped branches too, or the text would run into that of the next directive.
  m_collected.clear();
}

void CPreprocessorInternal::UndefDirective(const char* name) {
  if (IsActive()) {
    auto it = m_macros.find(std::string_view(name));
    if (it != m_macros.end()) {
      m_macros.erase(it);
      // Names of equal length share a bit, so it cannot simply be cleared: removing ABC while XYZ
      // is defined must leave bit 3 set. The mask is rebuilt from the macros that remain.
      m_macroNameLengths = 0;
      for (const auto& macro : m_macros) {
        m_macroNameLengths |= LengthBit(macro.first.size());
      }
    }
  }
}

bool CPreprocessorInternal::ErrorDirective() {
  const std::string text = TrimSpaces(m_collected);
  m_collected.clear();
  if (!IsActive()) {
    return true;
  }
  AddMessage(3, "Error: \"" + text + "\"");
  return false;
}

// A skipped include counts as success. False means that the file was not opened or that the
// scanner could not take it.
bool CPreprocessorInternal::IncludeDirective(const char* pathToken) {
  if (!IsActive()) {
    return true;
  }
  const std::string name = DCDParser::IncludePath(pathToken, GetBaseFolder());
  FILE* file = nullptr;
  if (DCDParser::OpenIncludeFile(*this, name, m_inputs.IncludeDepth(), kPreprocessorMaxIncludeDepth, false,
                                 file) != DCDParser::EIncludeOpen::eOpened ||
      !OpenInput(file)) {
    return false;
  }
  WriteMarker(static_cast<uint32_t>(GetCurrentLine()), GetCurrentFile(), false);
  return true;
}

// m_C keeps the condition itself, while m_O and m_P also respect the enclosing level. An "#if 1"
// inside a skipped "#if 0" pushes 1, 0 and 0.
void CPreprocessorInternal::IfCondition(double value) {
  m_C.push_back(value);
  const double active = ((!m_P.empty() && m_P.back() == 0) || value == 0) ? 0.0 : 1.0;
  m_O.push_back(active);
  m_P.push_back(active);
}

// For "#if 0", "#elif 2", "#elif 1" m_C goes from 0 to 2 and the second branch is active. The
// third finds m_C non-zero and is switched off, whatever its value.
void CPreprocessorInternal::ElifCondition(double value) {
  if (m_C.empty() || m_O.empty() || m_P.empty()) {
    return;
  }
  if (m_C.back() == 0) {
    m_C.back() = value;
    // The entry below the top belongs to the enclosing level; an outermost #if has none and
    // depends on its own value alone.
    const bool parentSkipped = m_P.size() >= 2 && m_P[m_P.size() - 2] == 0;
    const double active = parentSkipped ? 0.0 : (value != 0 ? 1.0 : 0.0);
    m_O.back() = active;
    m_P.back() = active;
  } else {
    m_O.back() = 0;
    m_P.back() = 0;
  }
}

void CPreprocessorInternal::ElseCondition() {
  if (m_C.empty() || m_O.empty() || m_P.empty()) {
    return;
  }
  if (m_C.back() != 0) {
    m_O.back() = 0;
    m_P.back() = 0;
  } else {
    // Marks the level as decided, so a further branch of the same #if stays off.
    m_C.back() = 1;
    const bool parentSkipped = m_P.size() >= 2 && m_P[m_P.size() - 2] == 0;
    const double active = parentSkipped ? 0.0 : 1.0;
    m_O.back() = active;
    m_P.back() = active;
  }
}

void CPreprocessorInternal::EndifCondition() {
  if (!m_C.empty()) m_C.pop_back();
  if (!m_O.empty()) m_O.pop_back();
  if (!m_P.empty()) m_P.pop_back();
}

bool CPreprocessorInternal::ResolveIdentifier(const char* name, double& value) {
  auto it = m_macros.find(std::string_view(name));
  if (it == m_macros.end()) {
    AddMessage(3, std::string("Identifier \"") + name + "\" could not be resolved.");
    return false;
  }
  const std::string& text = it->second;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    AddMessage(3, std::string("String constants are not allowed inside #if or #elif.\nIdentifier: ") + name +
                      "\nValue: " + text);
    return false;
  }
  if (text.size() == 3 && text.front() == '\'' && text.back() == '\'') {
    // The character counts as a signed byte: 'A' gives 65, and the byte 0xE9 gives -23.
    value = CharValue(text[1]);
    return true;
  }
  value = NumberValue(text);
  return true;
}

double CPreprocessorInternal::NumberValue(std::string_view text) {
  size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    start = 1;
  }
  const std::string_view rest = text.substr(start);
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  // Integer constants with C's base rules: 0x... hexadecimal, a leading 0
  // octal (unless the digits turn out to start a decimal or floating value).
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(rest[2]))) {
    // strtoull stops at the first character that is no hexadecimal digit, so "0x10UL" gives 16 and
    // "-0x1F" gives -31.
    const std::string digits(rest.substr(2));
    const double magnitude = static_cast<double>(std::strtoull(digits.c_str(), nullptr, 16));
    return negative ? -magnitude : magnitude;
  }
  if (rest.size() >= 2 && rest[0] == '0' && isDigit(rest[1])) {
    // "017" is octal and gives 15. The 9 in "019" and the point in "01.5" send those on to the
    // decimal reading, as 19 and 1.5.
    size_t end = 1;
    bool octal = true;
    while (end < rest.size() && isDigit(rest[end])) {
      octal = octal && rest[end] <= '7';
      ++end;
    }
    const bool floating = end < rest.size() && (rest[end] == '.' || rest[end] == 'e' || rest[end] == 'E');
    if (octal && !floating) {
      const std::string digits(rest.substr(1, end - 1));
      const double magnitude = static_cast<double>(std::strtoull(digits.c_str(), nullptr, 8));
      return negative ? -magnitude : magnitude;
    }
  }

  // Everything else reads as a decimal floating-point number from its first
  // character, as a stream extraction in the classic locale reads one. A
  // short decimal integer reads exactly so, without a stream.
  if (!rest.empty() && rest.size() <= 15 && rest[0] != '0' &&
      std::all_of(rest.begin(), rest.end(), isDigit)) {
    // Fifteen digits stay below 2^53, so each step is exact in a double.
    double magnitude = 0;
    for (const char digit : rest) {
      magnitude = magnitude * 10 + (digit - '0');
    }
    return negative ? -magnitude : magnitude;
  }
  std::istringstream stream{std::string(text)};
  // Keeps the decimal point a point, whatever locale the process has set.
  stream.imbue(std::locale::classic());
  double value = 0;
  if (stream >> value) {
    return value;
  }
  const std::string copy(text);
  // Text that does not begin with a number gives 0, so a macro defined as abc makes an #if false.
  return static_cast<double>(std::strtol(copy.c_str(), nullptr, 0));
}

// The pointer belongs to the macro map and ends with the run object.
const char* CPreprocessorInternal::GetDefineValue(const char* name) const {
  if (name == nullptr) {
    return nullptr;
  }
  auto it = m_macros.find(std::string_view(name));
  return it != m_macros.end() ? it->second.c_str() : nullptr;
}

// ---------------------------------------------------------------- public

CPreprocessor::~CPreprocessor() {
  delete m_run;
}

CPreprocessorStatus* CPreprocessor::Preprocess(const char* path) {
  CCritSecLock lock(PreprocessorLock());
  // Deleting the earlier run also deletes its copy and ends the life of every pointer and view
  // obtained from it.
  delete m_run;
  // If memory runs out, m_run is null, which the getters below answer with empty results.
  m_run = new (std::nothrow) CPreprocessorInternal();
  if (m_run == nullptr) {
    return nullptr;
  }
  m_run->Run(path);
  return m_run->GetView();
}

const char* CPreprocessor::GetOutputFileName() const {
  return m_run != nullptr ? m_run->GetOutputFileName().c_str() : "";
}

bool CPreprocessor::RemoveOutputFile() {
  return m_run != nullptr ? m_run->RemoveOutputFile() : true;
}

const char* CPreprocessor::GetDefineValue(const char* name) const {
  return m_run != nullptr ? m_run->GetDefineValue(name) : nullptr;
}

int32_t CPreprocessor::GetParsedFileCount() const {
  return m_run != nullptr ? static_cast<int32_t>(m_run->GetOpenedFiles().size()) : 0;
}

const char* CPreprocessor::GetParsedFile(int32_t index) const {
  if (m_run == nullptr || index < 0) {
    return "";
  }
  // The map counts files from 1 and callers count from 0, so index 0 looks up key 1. An index past
  // the end gives "".
  auto it = m_run->GetOpenedFiles().find(index + 1);
  return it != m_run->GetOpenedFiles().end() ? it->second.c_str() : "";
}
