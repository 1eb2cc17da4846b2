// Reader of DIT files in text form: each file runs through the preprocessor
// and is then scanned and parsed into the parse root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "DCD_ParserClasses_src/ScanRun.h"

namespace DITParser {

class CDITModuleInternal;

// Reads the standard DIT (the given one, or the one searched by the
// language, or none) and then the DIT at the path into the root. Called with
// the DIT lock held; the outcome is in the root's status.
CDITModuleInternal* ReadTextDIT(const char* path, CDITModuleInternal* root, const char* comErrorDIT,
                                const char* language);

inline constexpr int kDITBufferSize = 16384;
inline constexpr int kDITMaxIncludeDepth = 100;

using CDITTextInput = DCDParser::CScanInput;

// State of scanning and parsing one file.
class CDITTextRun {
 public:
  explicit CDITTextRun(CDITModuleInternal* root);
  ~CDITTextRun();
  CDITTextRun(const CDITTextRun&) = delete;
  CDITTextRun& operator=(const CDITTextRun&) = delete;

  // Scans and parses the open file (taken over); the parser's result, or 2
  // when the scanner could not be set up.
  int Parse(FILE* file);

  CDITModuleInternal* Root() const { return m_root; }

  // Scanner side.
  const char* Keep(const char* text, size_t length);
  void SetTokenText(const char* text) { m_tokenText = text; }
  void CountLine();
  void LineMarker(const char* marker);
  // False when the scanner must report the end of the input.
  bool Include(const char* matched);
  bool EndOfFile();
  // At the end of a buffer: true when it held text given back, and the
  // scanner goes on in its current state.
  bool EndGivenBack() { return m_inputs.EndGivenBack(m_scanner); }
  DCDParser::CScanRegion& Region() { return m_region; }
  // At the end of the printable run after a "<": 1 when the scan goes on
  // (an include carried out, or a "<" passed over), 0 when an unrecognised
  // "<" ends the input, -1 after a failed include; the rest of the run is
  // scanned again.
  int EndAngled();
  // False when the scanner must report the end of the input.
  bool Unrecognised(const char* character);
  void ScannerFatal(const char* message);
  int NextToken(const char** text);
  void SyntaxError(const char* parserMessage);
  bool Failed() const { return m_failed; }

 private:
  bool OpenInput(FILE* file);

  CDITModuleInternal* m_root;
  void* m_scanner = nullptr;
  DCDParser::CScanInputStack m_inputs;  // [0] is the file being read
  DCDParser::CScanRegion m_region;
  std::deque<std::string> m_tokens;     // copies of token texts, freed with the run
  const char* m_tokenText = "";
  const char* m_lastTokenText = "";
  // A failure recorded by the scanner; the parse then ends with it.
  bool m_failed = false;
};

// Scanner interface (dit.l).
namespace DITScanner {
void* Create(CDITTextRun* run);
void Destroy(void* scanner);
void NewBuffer(void* scanner, FILE* file, CDITTextInput& input);
void SwitchTo(void* scanner, void* buffer);
void DeleteBuffer(void* scanner, CDITTextInput& input);
void* ScanText(void* scanner, const char* text, size_t length);
void DeleteText(void* scanner, void* buffer);
int Lex(void* scanner);
}  // namespace DITScanner

struct CDITScannerFatal {
  const char* message;
};

}  // namespace DITParser
