/*
 * Stores the DIT's path with its folder, and pops the file and line stacks together so both keep
 * the same depth.
 */
#include "DIT_ParserClasses_src/DIT_ParserInternal.h"

namespace DITParser {

CDITParserInternal::~CDITParserInternal() = default;

void CDITParserInternal::SetBaseFolderAndPath(const std::string& path) {
  m_path = path;
  m_baseFolder = DCDParser::FolderOf(path);
}

bool CDITParserInternal::RemoveParsedFile() {
  if (m_fileStack.empty() || m_lineStack.empty()) {
    return false;
  }
  m_fileStack.pop_back();
  m_lineStack.pop_back();
  return true;
}

}  // namespace DITParser
