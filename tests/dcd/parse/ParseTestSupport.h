// Helpers of the parse-entry tests: the DCD corpus folder, a private
// temporary folder per test (so that a preprocessed copy left behind is
// seen), the open descriptors of the process and a scratch folder for DCD
// texts written by a test.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DCD_APIClasses_src/DCD.h"
#include "DCD_ParserClasses_src/DCDInternal.h"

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
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    m_base = fs::temp_directory_path() / ("dcd_parse_test_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(m_base);
    m_temp = m_base / "tmp";
    m_scratch = m_base / "dcd";
    fs::create_directories(m_temp);
    fs::create_directories(m_scratch);
    const char* old = std::getenv("TMPDIR");
    m_hadTmpDir = old != nullptr;
    if (m_hadTmpDir) m_oldTmpDir = old;
    ::setenv("TMPDIR", m_temp.c_str(), 1);
  }

  void TearDown() override {
    const std::vector<std::string> left = FilesBelow(m_temp);
    EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << (left.empty() ? "" : left.front());
    for (const auto& entry : fs::directory_iterator(GDI_DCD_CORPUS_DIR)) {
      EXPECT_NE(entry.path().extension(), ".pre") << entry.path();
    }
    if (m_hadTmpDir) {
      ::setenv("TMPDIR", m_oldTmpDir.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(m_base);
  }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = m_scratch / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  fs::path m_base;
  fs::path m_temp;
  fs::path m_scratch;
  bool m_hadTmpDir = false;
  std::string m_oldTmpDir;
};

}  // namespace dcdparse_test
