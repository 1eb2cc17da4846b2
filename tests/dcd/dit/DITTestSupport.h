// Folders and helpers shared by the DIT tests: every test writes into its
// own folder and gets its own temporary folder, so that a preprocessed copy
// left behind anywhere is seen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "DIT_APIClasses_src/DITModule.h"
#include "TestFolders.h"

namespace dit_test {

namespace fs = std::filesystem;

inline fs::path DataDir() {
  return fs::path(GDI_TEST_DATA_DIR) / "dit";
}

class DITFolderTest : public dcd_test::CInputFolderTest {
 protected:
  DITFolderTest() : CInputFolderTest("dit_test") {}

  std::string Copy(const fs::path& from, const std::string& name) {
    fs::copy_file(from, m_input / name, fs::copy_options::overwrite_existing);
    return (m_input / name).string();
  }
};

// The text of a lookup, or "<none>" when nothing was found.
inline std::string Lookup(const DITParser::CDITModule& module, int16_t returnCode, int16_t qualifier,
                          int16_t grade, int16_t code, const char* parameters = nullptr) {
  char buffer[256];
  uint8_t found = 7;
  const char* text =
      module.GetText(qualifier, grade, code, returnCode, parameters, buffer, sizeof(buffer), &found);
  if (found == 0) {
    EXPECT_STREQ(text, "");
    return "<none>";
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(text, buffer);
  return text;
}

inline std::string Messages(const DITParser::CParseStatus* status) {
  std::ostringstream out;
  for (int32_t i = 1; i <= status->GetMessageCount(); ++i) {
    out << status->GetMessageLineNumber(i) << ": " << status->GetMessageText(i) << "\n";
  }
  return out.str();
}

}  // namespace dit_test
