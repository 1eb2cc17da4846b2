// Folders and helpers shared by the tests of the DCD scanner and grammar:
// every test writes its DCD text into its own folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DCDGrammar/DCDGrammar.h"
#include "DCDGrammar/DCDParseRun.h"
#include "DCD_ParserClasses_src/DCDInternal.h"
#include "TestFolders.h"

namespace dcdgrammar_test {

namespace fs = std::filesystem;
using namespace DCDParser;

class DCDFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = dcd_test::MakeTestFolder("dcd_grammar_test"); }

  void TearDown() override { fs::remove_all(m_dir); }

  std::string Write(const std::string& name, const std::string& content) {
    return dcd_test::WriteFile(m_dir, name, content);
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

// Scans and parses DCD texts written as one file of the test's folder into
// a root prepared as the parse driver does; what the actions printed is kept
// in m_printed.
class DCDGrammarFixture : public DCDFolderTest {
 protected:
  explicit DCDGrammarFixture(std::string fileName) : m_fileName(std::move(fileName)) {}

  int Parse(const std::string& text, int32_t gdiVersion = eGDI43) {
    const std::string path = Write(m_fileName, text);
    m_root = MakeRoot(path, gdiVersion);
    FILE* file = std::fopen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);
    testing::internal::CaptureStdout();
    const int result = DCDGrammar::DCDScanAndParse(m_root.get(), file);
    m_printed = testing::internal::GetCapturedStdout();
    return result;
  }

  void ExpectStatus(int32_t level, const std::string& text) {
    EXPECT_EQ(m_root->GetStatusLevel(), level) << m_root->GetStatusText();
    EXPECT_EQ(m_root->GetStatusText(), text);
  }

  std::unique_ptr<CDCDInternal> m_root;
  std::string m_printed;

 private:
  std::string m_fileName;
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
