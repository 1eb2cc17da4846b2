// Helpers of the parse-entry tests: the DCD corpus folder, a private
// temporary folder per test (so that a preprocessed copy left behind is
// seen), the open descriptors of the process and a scratch folder for DCD
// texts written by a test.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DCD_APIClasses_src/DCD.h"
#include "DCD_ParserClasses_src/DCDInternal.h"
#include "TestFolders.h"

namespace dcdparse_test {

namespace fs = std::filesystem;
using namespace DCDParser;

inline std::string CorpusPath(const std::string& name) {
  return std::string(GDI_DCD_CORPUS_DIR) + "/" + name;
}

inline int CountOpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

inline std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) files.push_back(entry.path().string());
  return files;
}

// Each test gets its own temporary folder (the preprocessor writes its copy
// there) and a scratch folder; after the test the temporary folder must be
// empty and no ".pre" file may lie next to the corpus.
class DCDParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_base = dcd_test::MakeTestFolder("dcd_parse_test");
    m_temp = m_base / "tmp";
    m_scratch = m_base / "dcd";
    fs::create_directories(m_temp);
    fs::create_directories(m_scratch);
    m_tmpDir.Enter(m_temp);
  }

  void TearDown() override {
    const std::vector<std::string> left = FilesBelow(m_temp);
    EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << (left.empty() ? "" : left.front());
    for (const auto& entry : fs::directory_iterator(GDI_DCD_CORPUS_DIR)) {
      EXPECT_NE(entry.path().extension(), ".pre") << entry.path();
    }
    m_tmpDir.Leave();
    fs::remove_all(m_base);
  }

  std::string Write(const std::string& name, const std::string& content) {
    return dcd_test::WriteFile(m_scratch, name, content);
  }

  fs::path m_base;
  fs::path m_temp;
  fs::path m_scratch;
  dcd_test::CPrivateTmpDir m_tmpDir;
};

}  // namespace dcdparse_test
