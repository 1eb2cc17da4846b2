// The preprocessor of DCD files and DIT files in text form: carries out the
// C-like directives (#if, #ifdef, #ifndef, #elif, #else, #endif, #define,
// #undef, #include, #error), replaces macro names, drops comments and writes
// a flat copy of the input with "#line" markers that name the original
// files, so that the scanners behind it report positions as written.
#pragma once

#include <cstdint>

#include "DCD_ParserClasses_src/ParseStatus.h"

class CPreprocessorInternal;
class CPreprocessorStatusInternal;

// Prints the text, a blank and the local time as "%Y-%m-%d %H:%M:%S" on
// standard output (the progress lines of the front end's parsers).
void PrintStampedLine(const char* text);

// Read-only view on the status of one run. Valid until the next Preprocess
// on the same CPreprocessor or its destruction.
class CPreprocessorStatus : public DCDParser::CParseStatusView<CPreprocessorStatusInternal> {
 public:
  using CParseStatusView::CParseStatusView;
};

class CPreprocessor {
 public:
  CPreprocessor() = default;
  ~CPreprocessor();
  CPreprocessor(const CPreprocessor&) = delete;
  CPreprocessor& operator=(const CPreprocessor&) = delete;

  // Preprocesses the file (path must not be null). Only one run takes place
  // in the process at a time.
  CPreprocessorStatus* Preprocess(const char* path);

  // The copy's name, "" when no copy exists (input already preprocessed, a
  // failure before or during the run, or the copy was removed).
  const char* GetOutputFileName() const;
  // Deletes the copy and its private folder. True when there is nothing to
  // delete or the deletion succeeded.
  bool RemoveOutputFile();

  // The value of a macro at the end of the run (possibly ""), null when the
  // name is not defined.
  const char* GetDefineValue(const char* name) const;

  // The files read, main file first, then each include as it was opened.
  int32_t GetParsedFileCount() const;
  const char* GetParsedFile(int32_t index) const;

 private:
  CPreprocessorInternal* m_run = nullptr;
};
