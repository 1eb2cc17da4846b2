#include "DIT_ParserClasses_src/DITTextReader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DITGrammar.h"
#include "DIT_APIClasses_src/StandardDITSearch.h"
#include "DIT_ParserClasses_src/DITModuleInternal.h"
#include "Preprocessor/Preprocessor.h"

namespace DITParser {

namespace {

enum class EFileResult { end_read, parsed, parse_failed };

// An include name is taken as it is when it names a drive or share (a colon
// after its first character, two backslashes) or starts at the root.
bool IsAbsoluteIncludeName(const std::string& name) {
  return (name.size() > 1 && name.find(':', 1) != std::string::npos) ||
         name.find("\\\\") != std::string::npos || (!name.empty() && name[0] == '/');
}

EFileResult ReadOneFile(CDITModuleInternal* root, const std::string& file, int32_t nameSpace,
                        const char* fileText, const char* accessText) {
  CPreprocessor preprocessor;
  CPreprocessorStatus* status = preprocessor.Preprocess(file.c_str());
  if (status == nullptr) {
    root->AddMessage(4, "Could not open the file: " + file);
    return EFileResult::end_read;
  }
  const int32_t level = status->GetStatusLevel();
  if (level > 1) {
    root->CopyStatusOf(*status, DCDParser::MapPreprocessorLevel(level));
    return EFileResult::end_read;
  }

  // An input that was already preprocessed is scanned as it is.
  const std::string scanned =
      *preprocessor.GetOutputFileName() != '\0' ? preprocessor.GetOutputFileName() : file;
  std::printf(fileText, scanned.c_str());
  if (root->OpenFile(scanned) != 0) {
    preprocessor.RemoveOutputFile();
    root->AddMessage(4, accessText + scanned);
    return EFileResult::end_read;
  }
  FILE* input = std::fopen(scanned.c_str(), "r");
  if (input == nullptr) {
    preprocessor.RemoveOutputFile();
    root->AddMessage(4, "Could not open the file: " + scanned);
    return EFileResult::end_read;
  }
  root->SetNameSpaceIndicator(nameSpace);
  int result = 0;
  {
    CDITTextRun run(root);
    result = run.Parse(input);
  }
  preprocessor.RemoveOutputFile();
  return result == 0 ? EFileResult::parsed : EFileResult::parse_failed;
}

}  // namespace

CDITModuleInternal* ReadTextDIT(const char* path, CDITModuleInternal* root, const char* comErrorDIT,
                                const char* language) {
  const std::string file = path != nullptr ? path : "";
  root->SetBaseFolderAndPath(file);

  std::string standard;
  if (comErrorDIT != nullptr && *comErrorDIT != '\0') {
    standard = comErrorDIT;
  } else if (language != nullptr) {
    standard = FindStandardDIT(*root, EDITForm::text, file, nullptr, language);
  }

  bool allParsed = true;
  if (!standard.empty()) {
    const EFileResult result = ReadOneFile(root, standard, DIT_STANDARD_NAME_SPACE, "Standard DIT File: %s\n",
                                           "Could not access the standard dit file: ");
    if (result == EFileResult::end_read) {
      return root;
    }
    allParsed = result == EFileResult::parsed;
  }
  const EFileResult result =
      ReadOneFile(root, file, DIT_USER_NAME_SPACE, "DIT File: %s\n", "Could not access the dit file: ");
  if (result == EFileResult::end_read) {
    return root;
  }
  allParsed = allParsed && result == EFileResult::parsed;

  if (allParsed && root->CheckAreaDeclaration()) {
    if (root->GetMessageCount() > 0) {
      root->AddMessage(1, kDITParseWarningsText);
    } else {
      root->AddMessage(0, kDITParseOkText);
    }
  }
  return root;
}

// ---------------------------------------------------------------- run

CDITTextRun::~CDITTextRun() {
  CloseInputs();
  DITScanner::Destroy(m_scanner);
}

int CDITTextRun::Parse(FILE* file) {
  m_scanner = DITScanner::Create(this);
  if (m_scanner == nullptr) {
    std::fclose(file);
    m_root->AddMessage(5, "out of dynamic memory in yy_create_buffer()");
    return 2;
  }
  if (!OpenInput(file)) {
    return 2;
  }
  int result = 0;
  try {
    result = gdidit_parse(this);
  } catch (const std::bad_alloc&) {
    m_root->AddMessage(5, "out of dynamic memory");
    result = 2;
  }
  CloseInputs();
  m_tokens.clear();
  return result;
}

bool CDITTextRun::OpenInput(FILE* file) {
  CDITTextInput input;
  try {
    DITScanner::NewBuffer(m_scanner, file, input);
  } catch (const CDITScannerFatal& fatal) {
    std::fclose(file);
    ScannerFatal(fatal.message);
    return false;
  }
  m_inputs.push_back(input);
  return true;
}

void CDITTextRun::CloseInputs() {
  while (!m_inputs.empty()) {
    CDITTextInput& input = m_inputs.back();
    DITScanner::DeleteBuffer(m_scanner, input);
    if (input.file != nullptr) {
      std::fclose(input.file);
    }
    m_inputs.pop_back();
  }
}

const char* CDITTextRun::Keep(const char* text, size_t length) {
  m_tokens.emplace_back(text, length);
  return m_tokens.back().c_str();
}

void CDITTextRun::CountLine() {
  m_root->IncrementLine();
}

void CDITTextRun::LineMarker(const char* marker) {
  // "#line", a blank, the digits, a blank, the name in double quotes.
  const char* p = marker + 6;
  long long number = 0;
  while (*p >= '0' && *p <= '9') {
    number = number * 10 + (*p - '0');
    if (number > INT32_MAX) {
      number = INT32_MAX;
    }
    ++p;
  }
  p += 2;  // the blank and the opening double quote
  const char* end = std::strchr(p, '"');
  m_root->ReplaceCurrentFile(std::string(p, end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p)));
  m_root->ReplaceCurrentLine(static_cast<int32_t>(number));
}

bool CDITTextRun::Include(const char* matched) {
  const size_t length = std::strlen(matched);
  std::string name(matched + 1, length - 2);
  if (!IsAbsoluteIncludeName(name)) {
    name = m_root->GetBaseFolder() + name;
  }
  if (m_root->OpenFile(name) != 0) {
    std::printf("Include File: %s was not found!\n", name.c_str());
    m_root->AddMessage(5, "Include file " + name + " was not found.");
    m_failed = true;
    return false;
  }
  std::printf("Include File: %s\n", name.c_str());
  if (static_cast<int>(m_inputs.size()) - 1 >= kDITMaxIncludeDepth) {
    m_root->AddMessage(5, "Include nested to deeply");
    m_failed = true;
    return false;
  }
  FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) {
    std::printf("Could not open file %s\n", name.c_str());
    m_root->AddMessage(5, "Could not open file " + name);
    m_failed = true;
    return false;
  }
  if (!OpenInput(file)) {
    m_failed = true;
    return false;
  }
  return true;
}

bool CDITTextRun::EndOfFile() {
  CDITTextInput& current = m_inputs.back();
  if (current.file != nullptr) {
    std::fclose(current.file);
    current.file = nullptr;
  }
  if (m_inputs.size() <= 1) {
    return false;
  }
  DITScanner::DeleteBuffer(m_scanner, current);
  m_inputs.pop_back();
  if (!m_root->RemoveParsedFile()) {
    std::printf("RemoveParsedFile returned false!\n");
  }
  DITScanner::SwitchTo(m_scanner, m_inputs.back());
  return true;
}

bool CDITTextRun::Unrecognised(const char* character) {
  // A byte-order mark at the start of a file is passed over this way.
  if (m_root->GetCurrentLine() == 1) {
    return true;
  }
  std::printf("unrecognized character \"%s\" in file %s line %d!\n", character,
              m_root->GetCurrentFile().c_str(), static_cast<int>(m_root->GetCurrentLine()));
  m_root->AddMessage(1, std::string("unrecognized character: \"") + character + "\"");
  return false;
}

void CDITTextRun::ScannerFatal(const char* message) {
  std::string text = message != nullptr ? message : "";
  // The scanner's own word for a token that does not fit into its buffer.
  if (text == "fatal error - scanner input buffer overflow") {
    text = "input buffer overflow, can't enlarge buffer because scanner uses REJECT";
  }
  m_failed = true;
  m_root->AddMessage(5, text);
}

int CDITTextRun::NextToken(const char** text) {
  int token = 0;
  try {
    m_tokenText = "";
    token = DITScanner::Lex(m_scanner);
  } catch (const CDITScannerFatal& fatal) {
    ScannerFatal(fatal.message);
    token = -1;
  }
  m_lastTokenText = m_tokenText;
  *text = m_tokenText;
  return token;
}

void CDITTextRun::SyntaxError(const char* parserMessage) {
  if (m_failed) {
    return;
  }
  const bool overflow = parserMessage != nullptr && std::strcmp(parserMessage, "memory exhausted") == 0;
  m_root->AddMessage(2, std::string(overflow ? "parser stack overflow" : "parse error") + ": \"" +
                            m_lastTokenText + "\" is syntactical incorrect.");
}

}  // namespace DITParser
