// One scan-and-parse of a DCD file into a parse root: the scanner's input
// buffers with the include stack, the copies of the token texts, and the
// scanner's reports to the root's parse status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "DCD_ParserClasses_src/ScanRun.h"

namespace DCDParser {
class CDCDInternal;
}

namespace DCDGrammar {

// Characters of one input buffer; a token must fit into it.
inline constexpr int kDCDBufferSize = 16384;
// Include levels below the DCD file itself.
inline constexpr int kDCDMaxIncludeDepth = 100;
// Longest file name taken from a "#line" marker; a longer one is cut.
inline constexpr size_t kDCDMaxMarkerName = 2048;

using CDCDInput = DCDParser::CScanInput;

class CDCDActions;

class CDCDParseRun {
 public:
  explicit CDCDParseRun(DCDParser::CDCDInternal* root);
  ~CDCDParseRun();
  CDCDParseRun(const CDCDParseRun&) = delete;
  CDCDParseRun& operator=(const CDCDParseRun&) = delete;

  // Starts scanning the open file (taken over, closed by the run). False
  // when the scanner could not be set up; the status then says why.
  bool Start(FILE* file);
  // The next token code (0 at the end of the input) and its text. The text
  // stays valid as long as the run.
  int NextToken(const char** text);
  // Scans and parses the open file (taken over); the grammar's result: 0
  // accepted, 1 syntax error or failed action, 2 parser stack overflow or a
  // scanner that could not be set up.
  int Parse(FILE* file);

  DCDParser::CDCDInternal* Root() const { return m_root; }
  CDCDActions& Actions() { return *m_actions; }
  // Text of the last token handed to the grammar (kept over the end of the
  // input, so that a syntax error there names the token read before it).
  const char* LastTokenText() const { return m_lastTokenText; }
  void SyntaxError(const char* parserMessage);
  bool ScannerFailed() const { return m_fatal; }

  // Scanner side.
  const char* Keep(const char* text, size_t length) { return m_tokens.Keep(text, length); }
  void SetTokenText(const char* text) { m_tokenText = text; }
  void CountLine();
  void LineMarker(const char* marker);
  // A block comment begins here; at the end of its file it was never
  // closed, and the rest of that file went into it.
  void BeginComment();
  void CommentNotClosed();
  // False when the scanner must report the end of the input.
  bool Include(const char* matched);
  // False at the end of the DCD file itself; otherwise the including file
  // is resumed.
  bool EndOfFile();
  // At the end of a buffer: true when it held text given back, and the
  // scanner goes on in its current state.
  bool EndGivenBack() { return m_inputs.EndGivenBack(m_scanner); }
  DCDParser::CScanRegion& Region() { return m_region; }
  // At the end of the printable run after a "<": the "<" token ('<'), an
  // include carried out (0), or a failed include (-1); the rest of the run
  // is scanned again.
  int EndAngled();
  void Unrecognised(const char* character);

 private:
  bool OpenInput(FILE* file);
  void ScannerFatal(const char* message);
  // Tells the root once reading has reached the line on which the comment
  // that the preprocessor found unclosed begins.
  void WatchUnclosedComment();

  DCDParser::CDCDInternal* m_root;
  std::unique_ptr<CDCDActions> m_actions;
  void* m_scanner = nullptr;
  DCDParser::CScanInputStack m_inputs;  // [0] is the DCD file, then one per include level
  DCDParser::CScanRegion m_region;
  DCDParser::CKeptTexts m_tokens;  // copies of literal and identifier texts, freed with the run
  const char* m_tokenText = "";
  const char* m_lastTokenText = "";
  bool m_fatal = false;  // a fatal scanner condition ended the input
  bool m_ended = false;  // the scanner reported the end of the input
  bool m_unclosedCommentAhead = false;
  std::string m_commentFile;  // where the block comment being read began
  int32_t m_commentLine = 0;
};

// Scanner interface (DCDScanner.l).
namespace DCDScanner {
void* Create(CDCDParseRun* run);
void Destroy(void* scanner);
void NewBuffer(void* scanner, FILE* file, CDCDInput& input);
void SwitchTo(void* scanner, void* buffer);
void DeleteBuffer(void* scanner, CDCDInput& input);
void* ScanText(void* scanner, const char* text, size_t length);
void DeleteText(void* scanner, void* buffer);
int Lex(void* scanner);
}  // namespace DCDScanner

// The grammar (DCDGrammar.y).
int RunGrammar(CDCDParseRun* run);

struct CDCDScannerFatal {
  const char* message;
};

}  // namespace DCDGrammar
