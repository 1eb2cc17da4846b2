/*
 * Reads a DIT in text form into the parse root, the standard DIT first and the user's DIT after
 * it. Each file is preprocessed, entered in the root as current file, and parsed by a CDITTextRun
 * of its own. The run stands between scanner and parser: the scanner calls it for includes, line
 * markers and ends of input, and the parser draws tokens from it and reports syntax errors to it.
 * Failures go into the root's status, and the success or warnings message is written only after
 * both files have parsed and the declared areas are resolved.
 */
#include "DIT_ParserClasses_src/DITTextReader.h"

#include <cstdlib>
#include <new>

#include "DITGrammar.h"
#include "DIT_APIClasses_src/StandardDITSearch.h"
#include "DIT_ParserClasses_src/DITModuleInternal.h"
#include "Preprocessor/Preprocessor.h"

namespace DITParser {

namespace {

// end_read makes ReadTextDIT return at once. parse_failed in the standard DIT still lets the
// user's DIT be read, but rules out the closing success message.
enum class EFileResult { end_read, parsed, parse_failed };

// A comment that its file never closes swallowed the rest of the file (the
// preprocessor's copy ends where it began): what is lost may have been
// areas, texts or the end of a block, so the file does not read, however
// well what is left parses. A failure of the parse stands, named after the
// comment, unless it lies on a line before it. True when the file fails.
bool FailAtUnclosedComment(CDITModuleInternal* root, const DCDParser::CUnclosedComment& comment,
                           bool failed) {
  if (!failed) {
    root->SetStatus(DCDParser::PARSE_FATAL, "EOF in comment", comment.file, comment.line);
    root->SetStatusPlace(DCDParser::EStatusPlace::eLine, true);
    return true;
  }
  const bool before = root->GetStatusPlace() == DCDParser::EStatusPlace::eLine &&
                      root->GetStatusFile() == comment.file && root->GetStatusLine() < comment.line;
  if (!before) {
    root->SetStatusPlace(root->GetStatusPlace(), true);
  }
  return true;
}

EFileResult ReadOneFile(CDITModuleInternal* root, const std::string& file, int32_t nameSpace,
                        const char* fileText, const char* accessText) {
  CPreprocessor preprocessor;
  CPreprocessorStatus* status = preprocessor.Preprocess(file.c_str());
  if (status == nullptr) {
    root->AddMessage(4, "Could not open the file: " + file);
    return EFileResult::end_read;
  }
  // Taken before the level is tested, so that the comment is noted in the root even when
  // preprocessing failed.
  const DCDParser::CUnclosedComment unclosed = status->GetUnclosedComment();
  if (!unclosed.file.empty()) {
    root->NoteUnclosedComment(unclosed.file, unclosed.line);
  }
  const int32_t level = status->GetStatusLevel();
  // Levels 0 and 1 let the read go on; from 2 upwards the preprocessor's status becomes that of
  // the parse.
  if (level > 1) {
    root->CopyStatusOf(*status, DCDParser::MapPreprocessorLevel(level));
    root->SetStatusPlace(status->GetStatusPlace(), status->StatusFollowsUnclosedComment());
    return EFileResult::end_read;
  }

  // An input that was already preprocessed is scanned as it is.
  const std::string scanned =
      *preprocessor.GetOutputFileName() != '\0' ? preprocessor.GetOutputFileName() : file;
  // fileText is itself the format and must hold exactly one %s.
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
  // Must precede the parse: AddBranchDescriptor and AddArea choose their name space by it.
  root->SetNameSpaceIndicator(nameSpace);
  // What the run reports refers to the line it reads.
  root->SetReadPlace(DCDParser::EStatusPlace::eLine);
  int result = 0;
  {
    // The block ends the run, with its scanner and inputs, before the preprocessed copy is
    // removed.
    CDITTextRun run(root);
    result = run.Parse(input);
  }
  root->SetReadPlace(DCDParser::EStatusPlace::eNone);
  preprocessor.RemoveOutputFile();
  if (!unclosed.file.empty() && FailAtUnclosedComment(root, unclosed, result != 0)) {
    result = 1;
  }
  // The copy is gone once the read ends: a status that names it points
  // nowhere.
  if (scanned != file && root->GetStatusFile() == scanned) {
    root->SetStatusPlace(DCDParser::EStatusPlace::eNone, false);
  }
  return result == 0 ? EFileResult::parsed : EFileResult::parse_failed;
}

}  // namespace

// A non-empty comErrorDIT wins over the search by language; with neither, only the user's DIT is
// read.
CDITModuleInternal* ReadTextDIT(const char* path, CDITModuleInternal* root, const char* comErrorDIT,
                                const char* language) {
  const std::string file = path != nullptr ? path : "";
  // Include resolves names against this folder, so includes in the standard DIT use the folder of
  // the user's DIT too.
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

  // The declarations are checked only if everything parsed, since a broken-off file would leave
  // areas unresolved and add a misleading message.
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

CDITTextRun::CDITTextRun(CDITModuleInternal* root)
    : m_root(root),
      m_inputs({DITScanner::DeleteBuffer, DITScanner::SwitchTo, DITScanner::ScanText, DITScanner::DeleteText}) {}

// Covers the ways out of Parse that skip its own CloseAll. The inputs go first because closing
// them still needs the scanner.
CDITTextRun::~CDITTextRun() {
  m_inputs.CloseAll(m_scanner);
  DITScanner::Destroy(m_scanner);
}

// The caller must not close the file, whatever the result: it is closed here or in OpenInput on a
// setup failure, and otherwise belongs to the input stack.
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
    // Running out of memory during the parse is caught here and becomes a level 5 message with
    // result 2.
    result = gdidit_parse(this);
  } catch (const std::bad_alloc&) {
    m_root->AddMessage(5, "out of dynamic memory");
    result = 2;
  }
  m_inputs.CloseAll(m_scanner);
  m_tokens.clear();
  return result;
}

bool CDITTextRun::OpenInput(FILE* file) {
  CDITTextInput input;
  try {
    DITScanner::NewBuffer(m_scanner, file, input);
  } catch (const CDITScannerFatal& fatal) {
    // No input has been pushed yet, so nothing else would close the file.
    std::fclose(file);
    ScannerFatal(fatal.message);
    return false;
  }
  m_inputs.Push(input);
  return true;
}

// A deque does not move its elements when it grows at the end, so pointers handed out earlier stay
// valid until Parse clears the tokens. A vector could move short strings and break them.
const char* CDITTextRun::Keep(const char* text, size_t length) {
  m_tokens.emplace_back(text, length);
  return m_tokens.back().c_str();
}

void CDITTextRun::CountLine() {
  m_root->IncrementLine();
}

// Sets file and line back to the place the marker names, so later messages refer to the source and
// not to the preprocessed copy.
void CDITTextRun::LineMarker(const char* marker) {
  int32_t line = 0;
  std::string name;
  DCDParser::ReadLineMarker(marker, std::string::npos, line, name);
  m_root->ReplaceCurrentFile(name);
  m_root->ReplaceCurrentLine(line);
}

bool CDITTextRun::Include(const char* matched) {
  const std::string name = DCDParser::IncludePath(matched, m_root->GetBaseFolder());
  FILE* file = nullptr;
  const DCDParser::EIncludeOpen opened =
      DCDParser::OpenIncludeFile(*m_root, name, m_inputs.IncludeDepth(), kDITMaxIncludeDepth, false, file);
  if (opened == DCDParser::EIncludeOpen::eNotOpened) {
    std::printf("Could not open file %s\n", name.c_str());
  }
  // OpenInput runs only for an opened file. Either failure sets m_failed, which keeps SyntaxError
  // from adding a follow-up message.
  if (opened != DCDParser::EIncludeOpen::eOpened || !OpenInput(file)) {
    m_failed = true;
    return false;
  }
  return true;
}

// A run without an include name gives up only its "<", and the rest is scanned again as ordinary
// text.
int CDITTextRun::EndAngled() {
  const size_t length = DCDParser::IncludeNameLength(m_region.Text());
  if (length == 0) {
    m_region.Split(1, m_inputs, m_scanner);
    return Unrecognised("<") ? 1 : 0;
  }
  // The rest of the line is scanned after the included file.
  const std::string name = m_region.Split(length, m_inputs, m_scanner);
  return Include(name.c_str()) ? 1 : -1;
}

// True when an including file goes on.
bool CDITTextRun::EndOfFile() {
  if (m_inputs.EndFile(m_scanner, *m_root)) {
    return true;
  }
  // The file itself has ended: what is found now is found at its end.
  m_root->SetReadPlace(DCDParser::EStatusPlace::eEndOfInput);
  return false;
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
  m_failed = true;
  m_root->AddMessage(5, DCDParser::ScannerFatalText(message));
}

// Fetches the next token for the parser; a fatal scanner error is recorded and answered with -1
// instead of leaving as an exception.
int CDITTextRun::NextToken(const char** text) {
  int token = 0;
  try {
    // Reset first, so a token that sets no text does not show that of its predecessor.
    m_tokenText = "";
    token = DITScanner::Lex(m_scanner);
  } catch (const CDITScannerFatal& fatal) {
    ScannerFatal(fatal.message);
    token = -1;
  }
  // Kept for SyntaxError, which receives only the parser's message.
  m_lastTokenText = m_tokenText;
  *text = m_tokenText;
  return token;
}

void CDITTextRun::SyntaxError(const char* parserMessage) {
  // The recorded scanner or include failure is the cause, so the resulting syntax error is
  // dropped.
  if (m_failed) {
    return;
  }
  m_root->AddMessage(2, DCDParser::SyntaxErrorText(parserMessage, m_lastTokenText));
}

}  // namespace DITParser
