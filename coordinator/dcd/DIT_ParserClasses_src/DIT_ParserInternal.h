// File tracking of a DIT parse: the files being read with their current
// line numbers, the base folder and the path of the DIT being parsed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace DITParser {

class CDITParserInternal {
 public:
  CDITParserInternal() = default;
  virtual ~CDITParserInternal();

  // Stores the path and its folder (up to and including the last backslash,
  // else the last slash; empty when there is neither).
  void SetBaseFolderAndPath(const std::string& path);
  const std::string& GetBaseFolder() const { return m_baseFolder; }
  const std::string& GetPath() const { return m_path; }

  // 2 when the path cannot be opened for reading; otherwise enters it as the
  // current file at line 1 and answers 0.
  int32_t OpenFile(const std::string& path);
  void ReplaceCurrentFile(const std::string& name);
  void ReplaceCurrentLine(int32_t line);
  void IncrementLine();
  // Pops both stacks; false when they are empty.
  bool RemoveParsedFile();
  std::string GetCurrentFile() const;
  int32_t GetCurrentLine() const;

 private:
  std::vector<std::string> m_fileStack;
  std::vector<int32_t> m_lineStack;
  std::set<std::string> m_baseNames;
  std::string m_baseFolder;
  std::string m_path;
};

// Folder of a path with its trailing separator, "" when it has none.
std::string DITFolderOf(const std::string& path);

}  // namespace DITParser
