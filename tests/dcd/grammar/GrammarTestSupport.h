// Folders and helpers shared by the tests of the DCD scanner and grammar:
// every test writes its DCD text into its own folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DCDGrammar/DCDParseRun.h"
#include "DCD_ParserClasses_src/DCDInternal.h"

namespace dcdgrammar_test {

namespace fs = std::filesystem;
using namespace DCDParser;

class DCDFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    m_dir = fs::temp_directory_path() / ("dcd_grammar_test_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }

  void TearDown() override { fs::remove_all(m_dir); }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = m_dir / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // A root as the parse driver prepares it: GDI version, folder of the DCD
  // file, base types and constants, the file entered in the status.
  // The GDI version stays as set (no detection from the DCD's constants).
  std::unique_ptr<CDCDInternal> MakeRoot(const std::string& path, int32_t gdiVersion = eGDI43) {
    auto root = std::make_unique<CDCDInternal>(nullptr, nullptr, nullptr, 0, 1);
    root->SetGDIVersion(gdiVersion);
    root->SetBaseFolder(path.c_str());
    EXPECT_TRUE(root->DeclareBaseTypes());
    EXPECT_TRUE(root->DeclareBaseConstants());
    EXPECT_EQ(root->OpenFile(path.c_str()), 0);
    return root;
  }

  fs::path m_dir;
};

struct Token {
  int code;
  std::string text;
  bool operator==(const Token& other) const { return code == other.code && text == other.text; }
};

inline std::ostream& operator<<(std::ostream& out, const Token& token) {
  return out << "{" << token.code << ", \"" << token.text << "\"}";
}

// Every token of the file up to the end of the input (or a scanner failure,
// which is the last entry).
inline std::vector<Token> ScanAll(CDCDInternal& root, const std::string& path) {
  std::vector<Token> tokens;
  DCDGrammar::CDCDParseRun run(&root);
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr || !run.Start(file)) {
    ADD_FAILURE() << "cannot scan " << path;
    return tokens;
  }
  for (;;) {
    const char* text = nullptr;
    const int code = run.NextToken(&text);
    if (code == 0) break;
    tokens.push_back({code, text});
    if (code < 0) break;
  }
  return tokens;
}

}  // namespace dcdgrammar_test
