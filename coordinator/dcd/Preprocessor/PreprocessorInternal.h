// The run object of one preprocessor run, in four layers: the parser context
// (files and lines being read), the status, the output copy, and the
// directive state (macros, condition stacks, scanner mode and include stack).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DCD_ParserClasses_src/ParseStatus.h"
#include "DCD_ParserClasses_src/ScanRun.h"
#include "Preprocessor/Preprocessor.h"

inline constexpr const char* kPreprocessorOkText = "The preprocessor process runs without errors.";

// Codes of the parser's tokens that the scanner side decides on: text
// (T_TEXT), a piece of a directive's raw text (T_TOKEN_STRING), and the
// directive keywords, T_IF to T_INCLUDE and T_ERROR.
inline constexpr int kTextToken = 267;
inline constexpr int kTokenStringToken = 266;
inline constexpr int kFirstDirectiveToken = 268;
inline constexpr int kLastDirectiveToken = 276;
inline constexpr int kErrorDirectiveToken = 286;

// Input buffer size of every open file; a token must fit into it.
inline constexpr int kPreprocessorBufferSize = 16384;
// Files that may be open below the main file.
inline constexpr int kPreprocessorMaxIncludeDepth = 100;

class CPreprocessorStatusInternal : public DCDParser::CParseStatusLayer<DCDParser::CParserInternal, int32_t> {
 public:
  // Level 6 until the run completes.
  CPreprocessorStatusInternal() : CParseStatusLayer(6), m_view(this) {}
  ~CPreprocessorStatusInternal() override = default;

  CPreprocessorStatus* GetView() { return &m_view; }

 protected:
  CPreprocessorStatus m_view;
};

class CPreprocessorOutputInternal : public CPreprocessorStatusInternal {
 public:
  ~CPreprocessorOutputInternal() override;

  // Creates the copy of the input exclusively, under the input's file name
  // with ".pre" appended, in a folder made for this run only. On failure the
  // name that was meant is returned in failedName.
  bool CreateOutputFile(const std::string& inputPath, std::string& failedName);
  void CloseOutputFile();
  bool RemoveOutputFile();
  const std::string& GetOutputFileName() const { return m_outputName; }
  bool HasOutput() const { return m_output != nullptr; }

  // The copy is written in large pieces: most of what a run writes are
  // tokens of a few characters, and a stream call for each would cost more
  // than the scanning.
  void Write(std::string_view text) {
    if (text.size() <= static_cast<size_t>(m_pendingEnd - m_pending)) {
      if (text.size() <= 16) {
        // Most tokens: cheaper than a call.
        char* out = m_pending;
        for (const char c : text) *out++ = c;
        m_pending = out;
      } else {
        std::memcpy(m_pending, text.data(), text.size());
        m_pending += text.size();
      }
    } else {
      WriteThrough(text);
    }
  }
  // "#line <line> \"<file>\"", with a line end when asked.
  void WriteMarker(uint32_t line, const std::string& file, bool lineEnd);

 private:
  static constexpr size_t kPendingSize = 1 << 15;

  void WriteThrough(std::string_view text);
  // Hands what is pending to the stream.
  void FlushPending();

  FILE* m_output = nullptr;
  std::string m_outputName;
  std::string m_outputFolder;
  // What was written and not yet handed to the stream; no room while no
  // copy is open, so that writing then goes nowhere.
  std::unique_ptr<char[]> m_pendingBuffer;
  char* m_pending = nullptr;
  char* m_pendingEnd = nullptr;
};

// One open file of the scanner.
using CPreprocessorInput = DCDParser::CScanInput;

class CPreprocessorInternal : public CPreprocessorOutputInternal {
 public:
  enum : int { MODE_TEXT = 0, MODE_OPERANDS = 1, MODE_RAW = 2 };

  CPreprocessorInternal();
  ~CPreprocessorInternal() override;

  // The whole run of CPreprocessor::Preprocess.
  void Run(const char* path);

  // Scanner side.
  int NextToken(const char** text);
  // The token as the parser gets it in the current mode: in text mode only
  // the directive keywords keep their kind, in raw mode every token is a
  // piece of the directive's text.
  int Classify(int token) const {
    switch (m_mode) {
      case MODE_OPERANDS:
        return token;
      case MODE_RAW:
        return kTokenStringToken;
      default:
        return (token >= kFirstDirectiveToken && token <= kLastDirectiveToken) ||
                       token == kErrorDirectiveToken
                   ? token
                   : kTextToken;
    }
  }
  int Mode() const { return m_mode; }
  void SetMode(int mode) { m_mode = mode; }
  void SetTokenText(const char* text, size_t length) {
    m_tokenText = text;
    m_tokenLength = length;
  }
  void SetTokenText(const std::string& text) { SetTokenText(text.c_str(), text.size()); }
  // A text token that follows a text token handed to the parser is written
  // by the scanner itself: the parser would only shift it and write it, as
  // nothing but more text can follow text within the same piece of the
  // grammar. True when the token (classified) was written so; the scanner
  // then goes on scanning.
  bool TakeText(int token) {
    if (token != kTextToken || !m_afterText) {
      return false;
    }
    WriteText(std::string_view(m_tokenText, m_tokenLength));
    return true;
  }
  void CountLine() { IncrementCurrentLine(); }
  std::string& CommentText() { return m_commentText; }
  // At "/*": the comment's text starts empty, and its place is kept.
  void BeginComment();
  // At the end of a file inside a comment.
  void CommentNotClosed();
  // Ends the current file; false when it was the main file (end of input).
  bool EndOfFile();
  // At the end of a buffer: true when it held text given back (see
  // CScanRegion), and the scanner goes on in its current state.
  bool EndGivenBack() { return m_inputs.EndGivenBack(m_scanner); }
  DCDParser::CScanRegion& Region() { return m_region; }
  // At the end of the line of a string or an angle-bracket name: the token
  // that the collected text starts with, classified; the rest is scanned
  // again.
  int EndRegion();
  void ScannerFatal(const char* message);

  // Parser actions.
  bool IsActive() const { return m_P.empty() || m_P.back() != 0; }
  void WriteText(std::string_view text);
  void Collect(const char* text) { m_collected.append(text); }
  void KeepDefineName(const char* name) { m_defineName = name; }
  void DefineDirective();
  void UndefDirective(const char* name);
  bool ErrorDirective();
  bool IncludeDirective(const char* pathToken);
  void IfCondition(double value);
  void ElifCondition(double value);
  void ElseCondition();
  void EndifCondition();
  bool IsDefined(const char* name) const { return m_macros.find(std::string_view(name)) != m_macros.end(); }
  bool ResolveIdentifier(const char* name, double& value);
  void SyntaxError(const char* parserMessage);

  // Reads a number as the expressions of #if do: integer constants with C's
  // base rules, everything else as a decimal floating-point number.
  static double NumberValue(std::string_view text);
  static double CharValue(char c) { return static_cast<double>(static_cast<int8_t>(c)); }

  const char* GetDefineValue(const char* name) const;
  const std::map<std::string, std::string, std::less<>>& Macros() const { return m_macros; }

 private:
  bool OpenInput(FILE* file);

  // Most text is not a macro name: a name whose length no macro has is
  // passed without a lookup. Bit n stands for length n, bit 63 for 63 and
  // longer.
  static uint64_t LengthBit(size_t length) { return uint64_t{1} << (length < 63 ? length : 63); }
  bool MayBeMacroName(size_t length) const { return (m_macroNameLengths & LengthBit(length)) != 0; }

  std::map<std::string, std::string, std::less<>> m_macros;
  uint64_t m_macroNameLengths = 0;
  std::vector<double> m_C;  // value of the branch chosen so far, per open #if level
  std::vector<double> m_O;  // text of this level is written
  std::vector<double> m_P;  // directives of this level are carried out
  int m_mode = MODE_TEXT;
  std::string m_collected;
  std::string m_defineName;
  std::string m_commentText;
  std::string m_commentFile;  // where the comment being read began
  int32_t m_commentLine = 0;

  void* m_scanner = nullptr;
  DCDParser::CScanInputStack m_inputs;  // [0] is the main file
  DCDParser::CScanRegion m_region;
  const char* m_tokenText = "";
  size_t m_tokenLength = 0;
  const char* m_lastTokenText = "";
  bool m_afterText = false;  // the parser was last handed a text token
  bool m_fatal = false;
};

// Scanner interface (PreprocessorScanner.l).
namespace PreprocessorScanner {
void* Create(CPreprocessorInternal* run);
void Destroy(void* scanner);
// New buffer of kPreprocessorBufferSize bytes on the file, made current and
// restarted in the initial state. Null on failure.
bool NewBuffer(void* scanner, FILE* file, CPreprocessorInput& input);
void SwitchTo(void* scanner, void* buffer);
void DeleteBuffer(void* scanner, CPreprocessorInput& input);
void* ScanText(void* scanner, const char* text, size_t length);
void DeleteText(void* scanner, void* buffer);
int Lex(void* scanner);
}  // namespace PreprocessorScanner

// Thrown by the scanner for the conditions that the generated code treats as
// fatal; caught by the run and turned into a status.
struct CPreprocessorScannerFatal {
  const char* message;
};
