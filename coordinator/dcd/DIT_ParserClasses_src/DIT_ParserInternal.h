// File tracking of a DIT parse: the files being read with their current
// line numbers, the base folder and the path of the DIT being parsed.
#pragma once

#include <cstdint>
#include <string>

#include "DCD_ParserClasses_src/ParseStatus.h"

namespace DITParser {

class CDITParserInternal : public DCDParser::CParsedFileStack {
 public:
  CDITParserInternal() = default;
  ~CDITParserInternal() override;

  // Stores the path and its folder (up to and including the last backslash,
  // else the last slash; empty when there is neither).
  void SetBaseFolderAndPath(const std::string& path);
  const std::string& GetBaseFolder() const { return m_baseFolder; }
  const std::string& GetPath() const { return m_path; }

  // 2 when the path cannot be opened for reading; otherwise enters it as the
  // current file at line 1 and answers 0.
  int32_t OpenFile(const std::string& path) { return EnterFile(path) ? 0 : 2; }
  void IncrementLine() { IncrementCurrentLine(); }
  // Pops both stacks; false when they are empty.
  bool RemoveParsedFile();

 private:
  std::string m_baseFolder;
  std::string m_path;
};

}  // namespace DITParser
