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

// The name of a test over a corpus file: the file name with "_" for ".".
template <class TCase>
std::string CorpusTestName(const ::testing::TestParamInfo<TCase>& info) {
  std::string name = info.param.file;
  for (char& ch : name) {
    if (ch == '.') ch = '_';
  }
  return name;
}

inline int CountOpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// Each test gets its own temporary folder (the preprocessor writes its copy
// there) and a folder for DCD texts it writes; after the test the temporary
// folder must be empty and no ".pre" file may lie next to the corpus.
class DCDParseTest : public dcd_test::CInputFolderTest {
 protected:
  DCDParseTest() : CInputFolderTest("dcd_parse_test") {}

  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(GDI_DCD_CORPUS_DIR)) {
      EXPECT_NE(entry.path().extension(), ".pre") << entry.path();
    }
    CInputFolderTest::TearDown();
  }
};

}  // namespace dcdparse_test
