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

class DITFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = dcd_test::MakeTestFolder("dit_test");
    m_dir = m_root / "input";
    m_temp = m_root / "tmp";
    fs::create_directories(m_dir);
    fs::create_directories(m_temp);
    m_tmpDir.Enter(m_temp);
  }

  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(m_temp)) << "a preprocessed copy was left behind";
    m_tmpDir.Leave();
    fs::remove_all(m_root);
  }

  std::string Write(const std::string& name, const std::string& content) {
    return dcd_test::WriteFile(m_dir, name, content);
  }

  std::string Copy(const fs::path& from, const std::string& name) {
    fs::copy_file(from, m_dir / name, fs::copy_options::overwrite_existing);
    return (m_dir / name).string();
  }

  fs::path m_root;
  fs::path m_dir;
  fs::path m_temp;
  dcd_test::CPrivateTmpDir m_tmpDir;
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
