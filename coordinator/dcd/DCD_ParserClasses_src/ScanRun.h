// What the front end's scanner runs (the preprocessor, the DIT text reader
// and the DCD scanner) share: the stack of open inputs with their scanner
// buffers, the opening of an include, the "#line" markers of preprocessed
// text and the wording of scanner and parser failures.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "DCD_ParserClasses_src/ParseStatus.h"

namespace DCDParser {

// One open file of a generated scanner.
struct CScanInput {
  void* buffer = nullptr;  // the scanner's buffer state
  char* chars = nullptr;   // its character array, owned here so it never grows
  FILE* file = nullptr;
};

// The files one scanner run reads: [0] is the file it started with, then one
// per include level. The buffers belong to the run's scanner, whose own
// functions delete a buffer and make one current.
class CScanInputStack {
 public:
  using TBufferFunction = void (*)(void* scanner, CScanInput& input);

  CScanInputStack(TBufferFunction deleteBuffer, TBufferFunction switchTo)
      : m_deleteBuffer(deleteBuffer), m_switchTo(switchTo) {}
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

 private:
  TBufferFunction m_deleteBuffer;
  TBufferFunction m_switchTo;
  std::vector<CScanInput> m_inputs;
};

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
