// What the front end's scanner runs (the preprocessor, the DIT text reader
// and the DCD scanner) share: the stack of open inputs with their scanner
// buffers, the opening of an include, the "#line" markers of preprocessed
// text and the wording of scanner and parser failures.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DCD_ParserClasses_src/ParseStatus.h"

namespace DCDParser {

// One open file of a generated scanner.
struct CScanInput {
  void* buffer = nullptr;  // the scanner's buffer state
  char* chars = nullptr;   // its character array, owned here so it never grows
  FILE* file = nullptr;
  // Text of this file that the scanner read ahead and gave back, each in a
  // buffer of its own that is scanned before the file goes on; the last one
  // is scanned first.
  std::vector<void*> givenBack;
};

// The buffer functions of one generated scanner.
struct CScanBufferFunctions {
  // Deletes the buffer of an open file (not the file itself).
  void (*deleteFileBuffer)(void* scanner, CScanInput& input);
  // Makes a buffer current; scanning goes on where it stopped in it.
  void (*switchTo)(void* scanner, void* buffer);
  // A new buffer on a copy of the text, made current.
  void* (*scanText)(void* scanner, const char* text, size_t length);
  void (*deleteTextBuffer)(void* scanner, void* buffer);
};

// The files one scanner run reads: [0] is the file it started with, then one
// per include level. The buffers belong to the run's scanner, whose own
// functions delete a buffer and make one current.
class CScanInputStack {
 public:
  explicit CScanInputStack(const CScanBufferFunctions& functions) : m_functions(functions) {}
  ~CScanInputStack() = default;
  CScanInputStack(const CScanInputStack&) = delete;
  CScanInputStack& operator=(const CScanInputStack&) = delete;

  void Push(const CScanInput& input) { m_inputs.push_back(input); }
  bool Empty() const { return m_inputs.empty(); }
  // Include levels below the first file.
  int IncludeDepth() const { return static_cast<int>(m_inputs.size()) - 1; }
  // Closes the current file. False when it is the first file: the input
  // ends there. Otherwise its buffer is deleted and the including file is
  // scanned on where it stopped.
  bool EndFile(void* scanner);
  // EndFile for a run whose parser context tracks the files it reads: an
  // included file that ends is also left in the context.
  template <class TContext>
  bool EndFile(void* scanner, TContext& context) {
    if (!EndFile(scanner)) return false;
    if (!context.RemoveParsedFile()) std::printf("RemoveParsedFile returned false!\n");
    return true;
  }
  // Deletes every buffer and closes every file, the innermost first.
  void CloseAll(void* scanner);

  // Gives text that the scanner read ahead back to the current file: it is
  // scanned next, and the file goes on after it.
  void GiveBack(void* scanner, const std::string& text);
  // At the end of a buffer: true when it was text given back, which is
  // deleted, and scanning goes on where it stopped before; false at the end
  // of a file.
  bool EndGivenBack(void* scanner);

 private:
  void SwitchToCurrent(void* scanner);

  CScanBufferFunctions m_functions;
  std::vector<CScanInput> m_inputs;
};

// The text a scanner collects from a character that opens a token up to the
// end of its line (or of its run of printable characters) before it knows
// where the token ends: a string to the last double quote of the line, a
// name in angle brackets to the last ">". The text has no bound but memory,
// so such a token does not depend on the size of the scanner's buffer; what
// follows the token is given back to be scanned again.
class CScanRegion {
 public:
  void Begin(const char* opener) { m_text = opener; }
  void Append(const char* text) { m_text += text; }
  const std::string& Text() const { return m_text; }
  // The first `length` characters as the token; the rest is given back to
  // the input.
  const std::string& Split(size_t length, CScanInputStack& inputs, void* scanner);

 private:
  std::string m_text;
  std::string m_token;
};

// Texts a scanner run keeps until it ends (the texts of literal and
// identifier tokens, which the grammar reads after the scanner has gone on):
// each copied once into large blocks, all freed together.
class CKeptTexts {
 public:
  CKeptTexts() = default;
  ~CKeptTexts() { Clear(); }
  CKeptTexts(const CKeptTexts&) = delete;
  CKeptTexts& operator=(const CKeptTexts&) = delete;

  // A copy of the text, ended by a NUL, valid until Clear.
  const char* Keep(const char* text, size_t length) {
    if (length >= static_cast<size_t>(m_end - m_next)) {
      NewBlock(length + 1);
    }
    char* copy = m_next;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    m_next += length + 1;
    return copy;
  }
  void Clear();

 private:
  // The first block holds the texts of a usual description; a large one
  // goes on in blocks of a huge page (CModelArena::MapHugeBlock).
  static constexpr size_t kFirstBlockSize = 1 << 16;
  void NewBlock(size_t least);

  struct SBlock {
    char* chars;
    bool huge;  // else from the heap
  };
  std::vector<SBlock> m_blocks;
  char* m_next = nullptr;
  char* m_end = nullptr;
};

// Length of the token from the opening character of the text to the last
// closing character after it, 0 when there is none.
size_t TokenToLastCloser(const std::string& text, char closer);
// Length of the longest start of the text (a "<" and printable characters)
// that names an include file: "<", at least one character, ".", at most
// three characters, ">". 0 when no start does.
size_t IncludeNameLength(const std::string& text);

// The file an include token names: the text between its delimiters, taken
// as it is when it names a drive or a share (a colon after its first
// character, two backslashes in a row) or starts at the root of the file
// system, else below the base folder.
std::string IncludePath(const char* token, const std::string& baseFolder);

enum class EIncludeOpen { eOpened, eNotFound, eTooDeep, eNotOpened };

// Opens the file of an include at the given depth below the first file:
// enters it into the parser context, refuses the depth limit and opens the
// file for reading. Each failure is reported at level 5; after eNotFound
// nothing was entered. A run that reports the failure where the include
// stands (leaveOnFailure) has the entered file removed first.
template <class TContext>
EIncludeOpen OpenIncludeFile(TContext& context, const std::string& name, int depth, int maxDepth,
                             bool leaveOnFailure, FILE*& file) {
  if (context.OpenFile(name.c_str()) != 0) {
    std::printf("Include File: %s was not found!\n", name.c_str());
    context.AddMessage(PARSE_FATAL, "Include file " + name + " was not found.");
    return EIncludeOpen::eNotFound;
  }
  std::printf("Include File: %s\n", name.c_str());
  if (depth >= maxDepth) {
    if (leaveOnFailure) context.RemoveParsedFile();
    context.AddMessage(PARSE_FATAL, "Include nested to deeply");
    return EIncludeOpen::eTooDeep;
  }
  file = std::fopen(name.c_str(), "r");
  if (file == nullptr) {
    if (leaveOnFailure) context.RemoveParsedFile();
    context.AddMessage(PARSE_FATAL, "Could not open file " + name);
    return EIncludeOpen::eNotOpened;
  }
  return EIncludeOpen::eOpened;
}

// A "#line" marker of preprocessed text: "#line", a blank or tab, the
// digits (the number saturates at the largest 32-bit value), a blank or tab
// and the name in double quotes, cut after maxName characters.
void ReadLineMarker(const char* marker, size_t maxName, int32_t& line, std::string& name);

// The generator's own word for a token that does not fit into the scanner's
// buffer is reported as the front end words it.
std::string ScannerFatalText(const char* message);

// The report of a syntax error after the last token read ("memory
// exhausted" from the parser is a stack overflow).
std::string SyntaxErrorText(const char* parserMessage, const char* lastToken);

}  // namespace DCDParser
