#include "DCDGrammar/DCDParseRun.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DCDGrammar/DCDActions.h"
#include "DCDGrammar/DCDGrammar.h"
#include "DCDGrammar/DCDTokens.h"
#include "DCD_ParserClasses_src/DCDInternal.h"

namespace DCDGrammar {

namespace {

// An include name is taken as it is when it names a drive or a share (a
// colon after its first character, two backslashes in a row) or starts at
// the root of the file system.
bool IsAbsoluteIncludeName(const std::string& name) {
  return (name.size() > 1 && name.find(':', 1) != std::string::npos) ||
         name.find("\\\\") != std::string::npos || (!name.empty() && name[0] == '/');
}

}  // namespace

CDCDParseRun::CDCDParseRun(DCDParser::CDCDInternal* root)
    : m_root(root), m_actions(std::make_unique<CDCDActions>(root)) {}

CDCDParseRun::~CDCDParseRun() {
  CloseInputs();
  DCDScanner::Destroy(m_scanner);
}

bool CDCDParseRun::Start(FILE* file) {
  if (m_scanner == nullptr) {
    m_scanner = DCDScanner::Create(this);
  }
  if (m_scanner == nullptr) {
    std::fclose(file);
    m_fatal = true;
    m_root->AddMessage(DCDParser::PARSE_FATAL, "out of dynamic memory in yy_create_buffer()");
    return false;
  }
  CloseInputs();
  m_tokens.clear();
  m_tokenText = "";
  m_lastTokenText = "";
  m_fatal = false;
  m_ended = false;
  return OpenInput(file);
}

int CDCDParseRun::Parse(FILE* file) {
  if (!Start(file)) {
    return 2;
  }
  int result = 0;
  try {
    result = RunGrammar(this);
  } catch (const std::bad_alloc&) {
    m_root->AddMessage(DCDParser::PARSE_FATAL, "out of dynamic memory");
    result = 2;
  }
  // Whatever the grammar left open is closed here; the token texts are no
  // longer needed.
  CloseInputs();
  m_tokens.clear();
  m_tokenText = "";
  m_lastTokenText = "";
  return result;
}

bool CDCDParseRun::OpenInput(FILE* file) {
  CDCDInput input;
  try {
    DCDScanner::NewBuffer(m_scanner, file, input);
  } catch (const CDCDScannerFatal& fatal) {
    std::fclose(file);
    ScannerFatal(fatal.message);
    return false;
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    ScannerFatal("out of dynamic memory in yy_create_buffer()");
    return false;
  }
  m_inputs.push_back(input);
  return true;
}

void CDCDParseRun::CloseInputs() {
  while (!m_inputs.empty()) {
    CDCDInput& input = m_inputs.back();
    DCDScanner::DeleteBuffer(m_scanner, input);
    if (input.file != nullptr) {
      std::fclose(input.file);
    }
    m_inputs.pop_back();
  }
}

int CDCDParseRun::NextToken(const char** text) {
  int token = T_END_OF_INPUT;
  if (m_fatal || m_ended || m_inputs.empty()) {
    token = m_fatal ? T_SCANNER_FAILURE : T_END_OF_INPUT;
  } else {
    try {
      m_tokenText = "";
      token = DCDScanner::Lex(m_scanner);
    } catch (const CDCDScannerFatal& fatal) {
      ScannerFatal(fatal.message);
      token = T_SCANNER_FAILURE;
    } catch (const std::bad_alloc&) {
      ScannerFatal("out of dynamic memory");
      token = T_SCANNER_FAILURE;
    }
    if (m_fatal) {
      token = T_SCANNER_FAILURE;
    }
  }
  if (token > 0) {
    m_lastTokenText = m_tokenText;
  } else if (token == T_END_OF_INPUT) {
    // The input ends here for good, also when the scanner stopped early.
    m_ended = true;
  }
  if (text != nullptr) {
    *text = token > 0 ? m_tokenText : m_lastTokenText;
  }
  return token;
}

void CDCDParseRun::ScannerFatal(const char* message) {
  std::string text = message != nullptr ? message : "";
  // The generator's own word for a token that does not fit into the buffer.
  if (text == "fatal error - scanner input buffer overflow") {
    text = "input buffer overflow, can't enlarge buffer because scanner uses REJECT";
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  m_fatal = true;
  m_root->AddMessage(DCDParser::PARSE_FATAL, text.c_str());
}

void CDCDParseRun::SyntaxError(const char* parserMessage) {
  // A fatal scanner condition has already set the status; the parse only
  // ends.
  if (m_fatal) {
    return;
  }
  const bool overflow = parserMessage != nullptr && std::strcmp(parserMessage, "memory exhausted") == 0;
  const std::string text = std::string(overflow ? "parser stack overflow" : "parse error") + ": \"" +
                           m_lastTokenText + "\" is syntactical incorrect.";
  m_root->AddMessage(DCDParser::PARSE_SYNTAX_ERROR, text.c_str());
}

const char* CDCDParseRun::Keep(const char* text, size_t length) {
  m_tokens.emplace_back(text, length);
  return m_tokens.back().c_str();
}

void CDCDParseRun::CountLine() {
  m_root->IncrementCurrentLine();
}

void CDCDParseRun::LineMarker(const char* marker) {
  // "#line", a blank or tab, the digits, a blank or tab, the name in double
  // quotes.
  const char* p = marker + 6;
  long long number = 0;
  while (*p >= '0' && *p <= '9') {
    number = number * 10 + (*p - '0');
    if (number > INT32_MAX) {
      number = INT32_MAX;
    }
    ++p;
  }
  p += 2;  // the blank or tab and the opening double quote
  const char* end = std::strchr(p, '"');
  size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
  if (length > kDCDMaxMarkerName) {
    length = kDCDMaxMarkerName;
  }
  const std::string name(p, length);
  m_root->ReplaceCurrentLine(static_cast<int32_t>(number));
  m_root->ReplaceCurrentFile(name);
  m_root->AddOpenedFile(name);
}

bool CDCDParseRun::Include(const char* matched) {
  const size_t length = std::strlen(matched);
  std::string name(matched + 1, length - 2);
  if (!IsAbsoluteIncludeName(name)) {
    name = m_root->GetBaseFolder() + name;
  }
  if (m_root->OpenFile(name.c_str()) != 0) {
    std::printf("Include File: %s was not found!\n", name.c_str());
    m_root->AddMessage(DCDParser::PARSE_FATAL, ("Include file " + name + " was not found.").c_str());
    return false;
  }
  std::printf("Include File: %s\n", name.c_str());
  if (static_cast<int>(m_inputs.size()) - 1 >= kDCDMaxIncludeDepth) {
    // The failure is reported where the include stands.
    m_root->RemoveParsedFile();
    m_root->AddMessage(DCDParser::PARSE_FATAL, "Include nested to deeply");
    return false;
  }
  FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) {
    m_root->RemoveParsedFile();
    m_root->AddMessage(DCDParser::PARSE_FATAL, ("Could not open file " + name).c_str());
    return false;
  }
  if (!OpenInput(file)) {
    m_root->RemoveParsedFile();
    return false;
  }
  return true;
}

bool CDCDParseRun::EndOfFile() {
  CDCDInput& current = m_inputs.back();
  if (current.file != nullptr) {
    std::fclose(current.file);
    current.file = nullptr;
  }
  if (m_inputs.size() <= 1) {
    return false;
  }
  DCDScanner::DeleteBuffer(m_scanner, current);
  m_inputs.pop_back();
  if (!m_root->RemoveParsedFile()) {
    std::printf("RemoveParsedFile returned false!\n");
  }
  DCDScanner::SwitchTo(m_scanner, m_inputs.back());
  return true;
}

void CDCDParseRun::Unrecognised(const char* character) {
  std::printf("unrecognized character \"%s\" in file %s line %d!\n", character,
              m_root->GetCurrentFile().c_str(), static_cast<int>(m_root->GetCurrentLine()));
  m_root->AddMessage(DCDParser::PARSE_WARNINGS,
                     (std::string("unrecognized character: \"") + character + "\"").c_str());
}

}  // namespace DCDGrammar

namespace DCDGrammar {

int32_t DCDScanAndParse(DCDParser::CDCDInternal* root, FILE* file) {
  if (root == nullptr) {
    if (file != nullptr) {
      std::fclose(file);
    }
    return 2;
  }
  if (file == nullptr) {
    root->AddMessage(DCDParser::PARSE_INTERNAL_ERROR,
                     "ParseInternal delivered a NULL pointer for the file to parse.");
    return 2;
  }
  CDCDParseRun run(root);
  return run.Parse(file);
}

}  // namespace DCDGrammar
