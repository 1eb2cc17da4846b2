/*
 * Drives one scan-and-parse from an open file to a result code. DCDScanAndParse builds a run on
 * the stack and calls Parse, which sets the scanner up through Start, hands the run to the grammar
 * and closes what is left open. Tokens go to the grammar through NextToken, while the scanner
 * calls back into the same object for lines, comments, includes and file ends. Two flags, m_fatal
 * and m_ended, latch the end of the input until the next Start. Failures are reported to the
 * root's parse status.
 */
#include "DCDGrammar/DCDParseRun.h"

#include <cstdlib>
#include <new>

#include "DCDGrammar/DCDActions.h"
#include "DCDGrammar/DCDGrammar.h"
#include "DCDGrammar/DCDTokens.h"
#include "DCD_ParserClasses_src/DCDInternal.h"

namespace DCDGrammar {

CDCDParseRun::CDCDParseRun(DCDParser::CDCDInternal* root)
    : m_root(root),
      m_actions(std::make_unique<CDCDActions>(root)),
      m_inputs({DCDScanner::DeleteBuffer, DCDScanner::SwitchTo, DCDScanner::ScanText, DCDScanner::DeleteText}) {}

CDCDParseRun::~CDCDParseRun() {
  // The buffers go first because closing them still needs the live scanner.
  m_inputs.CloseAll(m_scanner);
  DCDScanner::Destroy(m_scanner);
}

bool CDCDParseRun::Start(FILE* file) {
  // A scanner made by an earlier Start is kept and used again, so only the first call can fail
  // here.
  if (m_scanner == nullptr) {
    m_scanner = DCDScanner::Create(this);
  }
  if (m_scanner == nullptr) {
    std::fclose(file);
    m_fatal = true;
    m_root->AddMessage(DCDParser::PARSE_FATAL, "out of dynamic memory in yy_create_buffer()");
    return false;
  }
  m_inputs.CloseAll(m_scanner);
  m_tokens.Clear();
  // Both pointers may refer to texts that Clear has just dropped, so they are set to a literal at
  // once.
  m_tokenText = "";
  m_lastTokenText = "";
  m_fatal = false;
  m_ended = false;
  // True only while the root names a file with an unclosed comment that reading has not reached
  // yet; it spares later lines the comparison.
  m_unclosedCommentAhead = !m_root->GetUnclosedComment().file.empty() && !m_root->ReadPastUnclosedComment();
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
  // Some refusals are only printed; the status must still say why the parse
  // stopped.
  if (result != 0 && m_root->GetStatusText().empty()) {
    const std::string& refusal = m_actions->LastRefusal();
    if (!refusal.empty()) {
      m_root->AddMessage(DCDParser::PARSE_SEMANTIC_ERROR, refusal.c_str());
    } else {
      m_root->AddMessage(DCDParser::PARSE_INTERNAL_ERROR, "The parse stopped without naming the cause.");
    }
  }
  // Whatever the grammar left open is closed here; the token texts are no
  // longer needed.
  m_inputs.CloseAll(m_scanner);
  m_tokens.Clear();
  m_tokenText = "";
  m_lastTokenText = "";
  return result;
}

bool CDCDParseRun::OpenInput(FILE* file) {
  CDCDInput input;
  try {
    DCDScanner::NewBuffer(m_scanner, file, input);
  } catch (const CDCDScannerFatal& fatal) {
    // The input stack does not hold the file until Push, so both handlers must close it
    // themselves.
    std::fclose(file);
    ScannerFatal(fatal.message);
    return false;
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    ScannerFatal("out of dynamic memory in yy_create_buffer()");
    return false;
  }
  m_inputs.Push(input);
  return true;
}

int CDCDParseRun::NextToken(const char** text) {
  int token = T_END_OF_INPUT;
  // Once either flag is set the scanner is not called again, and repeated calls give the same
  // code.
  if (m_fatal || m_ended || m_inputs.Empty()) {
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
    // An include whose buffer cannot be made sets m_fatal inside Lex without throwing, so whatever
    // Lex returned is overridden here.
    if (m_fatal) {
      token = T_SCANNER_FAILURE;
    }
  }
  // The end is 0 and a failure is -1, so only real tokens replace the last text. After "x" and ";"
  // the end of the input still yields ";".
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
  const std::string text = DCDParser::ScannerFatalText(message);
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
  m_root->AddMessage(DCDParser::PARSE_SYNTAX_ERROR,
                     DCDParser::SyntaxErrorText(parserMessage, m_lastTokenText).c_str());
}

void CDCDParseRun::CountLine() {
  // Counted first, so that the check below compares the new line.
  m_root->IncrementCurrentLine();
  if (m_unclosedCommentAhead) {
    WatchUnclosedComment();
  }
}

void CDCDParseRun::LineMarker(const char* marker) {
  int32_t line = 0;
  std::string name;
  DCDParser::ReadLineMarker(marker, kDCDMaxMarkerName, line, name);
  m_root->ReplaceCurrentLine(line);
  m_root->ReplaceCurrentFile(name);
  m_root->AddOpenedFile(name);
  if (m_unclosedCommentAhead) {
    WatchUnclosedComment();
  }
}

void CDCDParseRun::BeginComment() {
  m_commentFile = m_root->GetCurrentFile();
  m_commentLine = m_root->GetCurrentLine();
}

void CDCDParseRun::CommentNotClosed() {
  m_root->NoteUnclosedComment(m_commentFile, m_commentLine);
  m_root->PassUnclosedComment();
}

void CDCDParseRun::WatchUnclosedComment() {
  const DCDParser::CUnclosedComment& comment = m_root->GetUnclosedComment();
  if (m_root->GetCurrentLine() >= comment.line && m_root->GetCurrentFile() == comment.file) {
    m_root->PassUnclosedComment();
    m_unclosedCommentAhead = false;
  }
}

bool CDCDParseRun::Include(const char* matched) {
  const std::string name = DCDParser::IncludePath(matched, m_root->GetBaseFolder());
  // A failure is reported where the include stands.
  FILE* file = nullptr;
  if (DCDParser::OpenIncludeFile(*m_root, name, m_inputs.IncludeDepth(), kDCDMaxIncludeDepth, true, file) !=
      DCDParser::EIncludeOpen::eOpened) {
    return false;
  }
  if (!OpenInput(file)) {
    // OpenInput has already closed the file and recorded the fatal condition; what remains is the
    // root's entry for it.
    m_root->RemoveParsedFile();
    return false;
  }
  return true;
}

int CDCDParseRun::EndAngled() {
  const size_t length = DCDParser::IncludeNameLength(m_region.Text());
  if (length == 0) {
    m_region.Split(1, m_inputs, m_scanner);
    SetTokenText("<");
    return '<';
  }
  // The rest of the line is scanned after the included file.
  const std::string name = m_region.Split(length, m_inputs, m_scanner);
  return Include(name.c_str()) ? 0 : -1;
}

bool CDCDParseRun::EndOfFile() {
  if (m_inputs.EndFile(m_scanner, *m_root)) {
    return true;
  }
  // The DCD file itself has ended: what is found now is found at its end.
  m_root->SetReadPlace(DCDParser::EStatusPlace::eEndOfInput);
  m_root->PassUnclosedComment();
  return false;
}

void CDCDParseRun::Unrecognised(const char* character) {
  std::printf("unrecognized character \"%s\" in file %s line %d!\n", character,
              m_root->GetCurrentFile().c_str(), static_cast<int>(m_root->GetCurrentLine()));
  // Only a warning: m_fatal stays unset, so scanning can go on.
  m_root->AddMessage(DCDParser::PARSE_WARNINGS,
                     (std::string("unrecognized character: \"") + character + "\"").c_str());
}

}  // namespace DCDGrammar

namespace DCDGrammar {

int32_t DCDScanAndParse(DCDParser::CDCDInternal* root, FILE* file) {
  if (root == nullptr) {
    if (file != nullptr) {
      // The file is taken over even without a root, so it is closed on this path too.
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
