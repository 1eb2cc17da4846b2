/*
 * Checks how a parse status keeps its level, its text, its warnings and its position in nested
 * files. Warnings of level 1 gather in a list numbered from 1, while errors of a higher level
 * replace the single current status and are not listed. Opening a file pushes a file and line, and
 * removing it brings back the ones before. Each test gets its own folder, as opening needs files
 * that really exist.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "DCD_ParserClasses_src/ParseStatus.h"
#include "TestFolders.h"

namespace {

using DCDParser::CParseStatusInternal;

class ParseStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = dcd_test::MakeTestFolder("parse_status"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The content is never parsed here; the file only has to be readable.
  std::string MakeFile(const std::string& name) { return dcd_test::WriteFile(m_dir, name, "module m {};\n"); }

  std::filesystem::path m_dir;
};

TEST_F(ParseStatusTest, NeverUsedStatusIsNotParsed) {
  CParseStatusInternal status;
  EXPECT_EQ(status.GetStatusLevel(), DCDParser::PARSE_NOT_PARSED);
  EXPECT_EQ(status.GetStatusText(), "");
  // The view reports the level as a plain number, so the value 7 is pinned here as well as the
  // name.
  EXPECT_EQ(status.GetView()->GetStatusLevel(), 7);
  EXPECT_STREQ(status.GetView()->GetStatusText(), "");
  EXPECT_EQ(status.GetCurrentLine(), 0);
  EXPECT_EQ(status.GetCurrentFile(), "");
}

TEST_F(ParseStatusTest, WarningsAreNumberedWithTheirFileAndLine) {
  CParseStatusInternal status;
  const std::string main = MakeFile("main.dcd");
  ASSERT_EQ(status.OpenFile(main.c_str()), 0);
  status.IncrementCurrentLine();
  status.AddMessage(1, "first");
  status.ReplaceCurrentLine(40);
  status.AddMessage(1, "second");
  // Changes only the name; no such file needs to exist. Warnings already added keep the file and
  // line they were given.
  status.ReplaceCurrentFile("other.dcd");
  status.ReplaceCurrentLine(3);
  // A null text is stored as an empty one, and the warning still counts.
  status.AddMessage(1, nullptr);

  // This text becomes the status text but is not listed as a warning, so the count stays at 3.
  status.AddMessage(1, DCDParser::kParseWarningsText);
  EXPECT_EQ(status.GetStatusLevel(), 1);
  EXPECT_EQ(status.GetStatusText(), DCDParser::kParseWarningsText);
  ASSERT_EQ(status.GetMessageCount(), 3u);
  EXPECT_EQ(status.GetMessage(1)->text, "first");
  EXPECT_EQ(status.GetMessage(1)->line, 2);
  EXPECT_EQ(status.GetMessage(1)->file, main);
  EXPECT_EQ(status.GetMessage(2)->line, 40);
  EXPECT_EQ(status.GetMessage(3)->file, "other.dcd");
  EXPECT_EQ(status.GetMessage(3)->line, 3);
  EXPECT_EQ(status.GetMessage(3)->text, "");
  EXPECT_EQ(status.GetMessage(0), nullptr);
  EXPECT_EQ(status.GetMessage(4), nullptr);
}

// Level 3 replaces 4 and later 4 replaces 3: the latest error counts, not the highest.
TEST_F(ParseStatusTest, TheLastErrorWinsWhateverItsLevel) {
  CParseStatusInternal status;
  status.AddMessage(4, "internal");
  status.AddMessage(3, "semantic");
  EXPECT_EQ(status.GetStatusLevel(), 3);
  EXPECT_EQ(status.GetStatusText(), "semantic");

  status.AddMessage(3, "duplicate");
  status.AddMessage(4, "missing object");
  EXPECT_EQ(status.GetStatusLevel(), 4);
  EXPECT_EQ(status.GetStatusText(), "missing object");
  EXPECT_EQ(status.GetMessageCount(), 0u);
}

TEST_F(ParseStatusTest, ClosingWarningsTextAppendsNothing) {
  CParseStatusInternal status;
  status.AddMessage(1, DCDParser::kParseWarningsText);
  EXPECT_EQ(status.GetStatusLevel(), 1);
  EXPECT_EQ(status.GetMessageCount(), 0u);
}

TEST_F(ParseStatusTest, OpenFileRefusesWhatCannotBeRead) {
  CParseStatusInternal status;
  EXPECT_EQ(status.OpenFile(nullptr), 2);
  EXPECT_EQ(status.OpenFile(""), 2);
  // A folder exists but is refused all the same.
  EXPECT_EQ(status.OpenFile(m_dir.c_str()), 2);
  EXPECT_EQ(status.OpenFile((m_dir / "absent.dcd").c_str()), 2);
  // Root can read a file whatever its permissions, so the check would fail there.
  if (::geteuid() != 0) {
    const std::string locked = MakeFile("locked.dcd");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(status.OpenFile(locked.c_str()), 2);
  }
  // A refused file must leave nothing on the stack or in the list of opened files.
  EXPECT_EQ(status.GetFileDepth(), 0u);
  EXPECT_TRUE(status.GetOpenedFiles().empty());
}

TEST_F(ParseStatusTest, FileAndLineStacksFollowIncludes) {
  CParseStatusInternal status;
  const std::string outer = MakeFile("outer.dcd");
  const std::string inner = MakeFile("inner.dcd");
  ASSERT_EQ(status.OpenFile(outer.c_str()), 0);
  status.ReplaceCurrentLine(12);
  ASSERT_EQ(status.OpenFile(inner.c_str()), 0);
  EXPECT_EQ(status.GetCurrentFile(), inner);
  EXPECT_EQ(status.GetCurrentLine(), 1);
  ASSERT_EQ(status.GetOpenedFiles().size(), 2u);
  // Opened files are numbered from 1 in the order of opening.
  EXPECT_EQ(status.GetOpenedFiles().at(1), outer);
  EXPECT_EQ(status.GetOpenedFiles().at(2), inner);

  EXPECT_TRUE(status.RemoveParsedFile());
  EXPECT_EQ(status.GetCurrentFile(), outer);
  EXPECT_EQ(status.GetCurrentLine(), 12);
  EXPECT_TRUE(status.RemoveParsedFile());
  // With the stack empty, a further removal reports false.
  EXPECT_FALSE(status.RemoveParsedFile());
}

TEST_F(ParseStatusTest, CopyingAnotherStatusKeepsItsMessagesInOrder) {
  CParseStatusInternal preprocessor;
  preprocessor.ReplaceCurrentFile("a.dcd");
  preprocessor.ReplaceCurrentLine(5);
  preprocessor.AddMessage(1, "w1");
  preprocessor.AddMessage(1, "w2");
  preprocessor.AddMessage(2, "syntax error");

  CParseStatusInternal root;
  root.AddMessage(1, "own warning");
  // The copied warnings follow the root's own, as numbers 2 and 3. The error becomes the root's
  // status and brings along its file and line, a.dcd and 5.
  root.CopyStatusFrom(preprocessor, 2);
  EXPECT_EQ(root.GetStatusLevel(), 2);
  EXPECT_EQ(root.GetStatusText(), "syntax error");
  EXPECT_EQ(root.GetStatusFile(), "a.dcd");
  EXPECT_EQ(root.GetStatusLine(), 5);
  ASSERT_EQ(root.GetMessageCount(), 3u);
  EXPECT_EQ(root.GetMessage(2)->text, "w1");
  EXPECT_EQ(root.GetMessage(3)->text, "w2");
}

}  // namespace
