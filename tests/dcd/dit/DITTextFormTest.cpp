/*
 * Parses DIT files in text form with CDITModule and checks two results: the status the parse
 * leaves behind (level, text, file, line and messages) and the texts that Lookup then finds in the
 * module. Input is either taken from the data folder or put into the test's own folder, where
 * includes and a standard DIT beside the file can be found. One module may parse several times; a
 * new parse replaces the texts of the one before. Short inputs whose status alone matters share a
 * table and one parameterised test.
 */
#include <gtest/gtest.h>

#include <string>

#include "DITTestSupport.h"
#include "DIT_APIClasses_src/DITModule.h"

namespace {

using dit_test::DataDir;
using dit_test::Lookup;
using dit_test::Messages;
using DITParser::CDITModule;
using DITParser::CParseStatus;

class DITTextFormTest : public dit_test::DITFolderTest {
 protected:
  // A DIT read without standard DIT (no ComError DIT, no language).
  CParseStatus* ParseAlone(CDITModule& module, const std::string& content) {
    // The tests compare reported file names with "alone.dit", so the name is fixed here. The
    // second argument of Parse is the path of a standard DIT, the third the language.
    return module.Parse(Write("alone.dit", content).c_str(), nullptr, nullptr);
  }
};

TEST_F(DITTextFormTest, FixturesAreReadWithoutErrorsAndFoundByDriverResults) {
  const std::string user = (DataDir() / "text" / "user.dit").string();
  const std::string standard = (DataDir() / "text" / "gdi_baseerror_en_US.dit").string();
  CDITModule module;
  CParseStatus* status = module.Parse(user.c_str(), standard.c_str(), nullptr);
  ASSERT_NE(status, nullptr);
  // ASSERT stops here because every lookup below would fail as well after a bad parse; the
  // streamed position and messages then tell where the fixture broke.
  ASSERT_EQ(status->GetStatusLevel(), 0)
      << status->GetStatusText() << " " << status->GetFileName() << ":" << status->GetLineNumber() << "\n"
      << Messages(status);
  EXPECT_STREQ(status->GetStatusText(), "The parse process runs without errors.");

  EXPECT_EQ(Lookup(module, 0, 0, 1, 0), "Measurement started.");
  // Parameters are passed as strings that each end in a NUL. The first one is written \000 because
  // an octal escape takes up to three digits: "\05" would be a single character, not a NUL
  // followed by "5".
  EXPECT_EQ(Lookup(module, 0, 0, 1, 1, "3\0005\0"), "Measurement 3 of 5 done.");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 0), "Ready");
  // The indent of a continued line shrinks to one blank.
  EXPECT_EQ(Lookup(module, 0, 0, 2, 1), "First line\n second line");
  EXPECT_EQ(Lookup(module, -1, 1, 10, 0), "Qualifier one, grade ten.");
  EXPECT_EQ(Lookup(module, -1, 4, 20, 6, "85\0"), "Device too hot: 85 degrees.");
  EXPECT_EQ(Lookup(module, -1, 6, 20, 0), "Device error zero.");
  EXPECT_EQ(Lookup(module, -1, 4, 21, 0), "Sensor open.");
  EXPECT_EQ(Lookup(module, -1, 4, 21, 2, "4\0"), "Sensor drift of 4 percent.");
  // The standard DIT.
  EXPECT_EQ(Lookup(module, -1, 2, 3, 4, "E7\0Read\0"), "Driver error E7 in function Read.");
  // The numbers 9, 9, 9 have no influence on this text: the next test finds the same one with -5
  // and 0, 0, 0.
  EXPECT_EQ(Lookup(module, -5, 9, 9, 9), "Time-out while waiting for the device.");
  EXPECT_EQ(Lookup(module, -1, 1, 1, 0), "General communication error.");
}

TEST_F(DITTextFormTest, TheLanguageChoosesTheStandardDITBesideTheDIT) {
  Copy(DataDir() / "text" / "gdi_baseerror_en_US.dit", "gdi_baseerror_en_US.dit");
  Copy(DataDir() / "text" / "gdi_baseerror_de_DE.dit", "gdi_baseerror_de_DE.dit");
  // The user DIT is copied next to the two standard DITs because the search, which runs when Parse
  // gets no standard path, looks in the folder of the DIT.
  const std::string user = Copy(DataDir() / "text" / "user.dit", "user.dit");
  CDITModule module;
  ASSERT_EQ(module.Parse(user.c_str(), nullptr, "de_DE")->GetStatusLevel(), 0);
  EXPECT_EQ(Lookup(module, -5, 0, 0, 0), "Zeitueberschreitung beim Warten auf das Geraet.");
  // The same module is used again, so this also shows that the German standard texts of the first
  // parse are replaced and not merely added to.
  ASSERT_EQ(module.Parse(user.c_str(), nullptr, "en_US")->GetStatusLevel(), 0);
  EXPECT_EQ(Lookup(module, -5, 0, 0, 0), "Time-out while waiting for the device.");

  // Only the German one for a language without a file of its own: fallback.
  std::filesystem::remove(m_input / "gdi_baseerror_en_US.dit");
  // With en_US removed, de_DE is the only candidate left and does not match de_AT exactly. It is
  // used all the same, at the price of one warning, which raises the level to 1.
  CParseStatus* status = module.Parse(user.c_str(), nullptr, "de_AT");
  EXPECT_EQ(status->GetStatusLevel(), 1);
  ASSERT_EQ(status->GetMessageCount(), 1);
  EXPECT_STREQ(status->GetMessageText(1), "Fallback standard DIT is used.");
  EXPECT_EQ(Lookup(module, -5, 0, 0, 0), "Zeitueberschreitung beim Warten auf das Geraet.");
}

TEST_F(DITTextFormTest, EndTextFollowedByABlankIsASyntaxError) {
  CDITModule module;
  CParseStatus* status = ParseAlone(module,
                                    "Declaration\n 1: A;\nEnd_Declaration;\n"
                                    "A\n Text\n  1: 'one';\n End_Text ;\nEnd_A;\n");
  EXPECT_EQ(status->GetStatusLevel(), 2);
  EXPECT_STREQ(status->GetStatusText(), "parse error: \";\" is syntactical incorrect.");
  EXPECT_EQ(status->GetLineNumber(), 7);
  EXPECT_EQ(std::filesystem::path(status->GetFileName()).filename(), "alone.dit");
}

struct TextFormCase {
  // Becomes the last part of the test name, so it must be unique within the table and consist of
  // letters, digits and underscores.
  const char* name;
  // Handed on as a C string, so the input ends at the first NUL character.
  const char* content;
  // In the cases below, 0 is a clean read, 1 a read with warnings, 2 a syntax error, and 3 input
  // that is well formed but refused, such as an undefined constant or a second Text block.
  int32_t level;
  const char* text;
  int32_t line;  // 0: not checked
};

class DITTextFormCaseTest : public DITTextFormTest, public ::testing::WithParamInterface<TextFormCase> {};

TEST_P(DITTextFormCaseTest, LevelTextAndLine) {
  const TextFormCase& c = GetParam();
  CDITModule module;
  CParseStatus* status = ParseAlone(module, c.content);
  EXPECT_EQ(status->GetStatusLevel(), c.level) << Messages(status);
  EXPECT_STREQ(status->GetStatusText(), c.text);
  if (c.line != 0) {
    EXPECT_EQ(status->GetLineNumber(), c.line);
  }
}

const TextFormCase kTextFormCases[] = {
    {"NoDeclarationBlock", "A\nEnd_A;\n", 2, "parse error: \"A\" is syntactical incorrect.", 1},
    {"DeclaredButNeverDefined", "Declaration\n 1: A;\n 2: B;\nEnd_Declaration;\nA\nEnd_A;\n", 3,
     "Area declaration \"B\" could not be resolved.", 0},
    {"WrongEndName", "Declaration\n 1: Foo;\nEnd_Declaration;\nFoo\nEnd_Bar;\n", 2,
     "\"Foo\" is syntactical incorrect.", 5},
    {"TwoTextBlocks",
     "Declaration\n 1: A;\nEnd_Declaration;\nA\n Text\n 1: 'x';\n End_Text;\n Text\n 2: 'y';\n "
     "End_Text;\nEnd_A;\n",
     3, "SubArea: Text is already defined.", 10},
    {"DeclarationConstantUnknownInArea",
     "Declaration\n const unsigned short N = 4;\n N: A;\nEnd_Declaration;\nA\n Error\n  N: 'x';\n "
     "End_Error;\nEnd_A;\n",
     3, "Text ID: N is undefined.", 7},
    {"TextBlockConstantUnknownInErrorBlock",
     "Declaration\n 1: A;\nEnd_Declaration;\nA\n const A_UINT16 AREA_WIDE = 2;\n Text\n"
     "  const A_UINT16 TEXT_ONLY = 3;\n  TEXT_ONLY: 't'; AREA_WIDE: 'a';\n End_Text;\n Error\n  AREA_WIDE: "
     "'e';\n"
     "  TEXT_ONLY: 'x';\n End_Error;\nEnd_A;\n",
     3, "Text ID: TEXT_ONLY is undefined.", 12},
    {"UnrecognisedCharacterEndsTheScanWithAWarning",
     "Declaration\n 1: A;\nEnd_Declaration;\nA\nEnd_A;\n$ the rest is not read\nB\n", 1,
     "The parse process runs with warnings.", 0},
    {"ByteOrderMarkOnTheFirstLineIsPassedOver",
     "\xEF\xBB\xBF"
     "Declaration\n 1: A;\nEnd_Declaration;\nA\nEnd_A;\n",
     0, "The parse process runs without errors.", 0},
    {"EnumerationMemberRepeatedWithinItsEnumeration",
     "Declaration\n typedef enum E { A, B,\n A } T;\nEnd_Declaration;\n", 3, "Constant A is already defined.",
     3},
    {"PreprocessorErrorIsKept", "#if UNDEFINED\n#endif\n", 3,
     "Identifier \"UNDEFINED\" could not be resolved.", 1},
    {"IncludeNameWithFourCharacterExtensionIsNotAnInclude",
     "Declaration\n 1: A;\nEnd_Declaration;\nA\nEnd_A;\n<part.dits>\n", 1,
     "The parse process runs with warnings.", 0},
};

INSTANTIATE_TEST_SUITE_P(TextForm, DITTextFormCaseTest, ::testing::ValuesIn(kTextFormCases),
                         [](const ::testing::TestParamInfo<TextFormCase>& info) { return info.param.name; });

TEST_F(DITTextFormTest, UnrecognisedCharacterIsRecordedWithItsOriginalPosition) {
  CDITModule module;
  CParseStatus* status = ParseAlone(module, "Declaration\n 1: A;\nEnd_Declaration;\nA\nEnd_A;\n$\n");
  ASSERT_EQ(status->GetMessageCount(), 1);
  EXPECT_STREQ(status->GetMessageText(1), "unrecognized character: \"$\"");
  // Five lines come before the "$". The position is that of the file passed to Parse, not of a
  // preprocessed copy.
  EXPECT_EQ(status->GetMessageLineNumber(1), 6);
  EXPECT_EQ(status->GetMessageFileName(1), (m_input / "alone.dit").string());
}

TEST_F(DITTextFormTest, MarkersOfAnAlreadyPreprocessedFileNameFileAndLine) {
  CDITModule module;
  // No digits set the line to 0, so the line after the marker is line 1.
  CParseStatus* status = ParseAlone(module, "#line  \"orig.dit\"\nDeclaration\n 1 A;\n");
  EXPECT_EQ(status->GetStatusLevel(), 2);
  EXPECT_STREQ(status->GetFileName(), "orig.dit");
  EXPECT_EQ(status->GetLineNumber(), 2);
  // Text after a marker's closing quote belongs to the file, quotes and all.
  status = ParseAlone(module,
                      "#line 0 \"m.dit\"\nDeclaration 1000: A; End_Declaration;\n"
                      "#line 1 \"part.dit\"A Text 1: 'say \"hi\"'; End_Text; End_A;\n");
  ASSERT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();
  EXPECT_EQ(Lookup(module, 0, 0, 2, 0), "say \"hi\"");
}

TEST_F(DITTextFormTest, IncludesOfThePreprocessedTextAreReadByTheScanner) {
  Write("blocks/errors.dit", "Error\n 1: 'from the include';\nEnd_Error;\n");
  CDITModule module;
  CParseStatus* status =
      ParseAlone(module, "Declaration\n 4: A;\nEnd_Declaration;\nA\n<blocks/errors.dit>\nEnd_A;\n");
  ASSERT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();
  // Entry 1 is found with a last number of 0: the lookup number is one below the entry number in
  // the file.
  EXPECT_EQ(Lookup(module, -1, 4, 4, 0), "from the include");

  status = ParseAlone(module, "Declaration\n 4: A;\nEnd_Declaration;\nA\n<missing.dit>\nEnd_A;\n");
  // An include that cannot be found is fatal, unlike the faults of level 2 and 3, and the message
  // carries the full path built from the folder of the including file.
  EXPECT_EQ(status->GetStatusLevel(), 5);
  EXPECT_EQ(status->GetStatusText(), "Include file " + (m_input / "missing.dit").string() + " was not found.");
}

TEST_F(DITTextFormTest, ATokenLongerThanTheScannerBufferFailsWithoutEndingTheProcess) {
  CDITModule module;
  // Already preprocessed, so that the long text reaches the DIT scanner.
  CParseStatus* status =
      ParseAlone(module, "#line 0 \"long.dit\"\nDeclaration\n 1: A;\nEnd_Declaration;\nA\n Text\n 1: '" +
                             std::string(20000, 'x') + "';\n End_Text;\nEnd_A;\n");
  // The quoted text of 20000 characters is a single token. A scanner generated by flex exits the
  // process on this error by default; here it has to come back as a status.
  EXPECT_EQ(status->GetStatusLevel(), 5);
  EXPECT_STREQ(status->GetStatusText(),
               "input buffer overflow, can't enlarge buffer because scanner uses REJECT");
}

TEST_F(DITTextFormTest, AFailingStandardDITDoesNotStopTheUserDIT) {
  const std::string standard = Write("broken_std.dit", "Declaration\n 5: R;\nEnd_Declaration;\nR\nEnd_X;\n");
  const std::string user =
      Write("user.dit", "Declaration\n 4: A;\nEnd_Declaration;\nA\n Error\n 1: 'ok';\n End_Error;\nEnd_A;\n");
  CDITModule module;
  CParseStatus* status = module.Parse(user.c_str(), standard.c_str(), nullptr);
  // The level and text of the broken standard DIT remain the final status, although the user DIT
  // after it is read without an error and its entry can be found.
  EXPECT_EQ(status->GetStatusLevel(), 2);
  EXPECT_STREQ(status->GetStatusText(), "\"R\" is syntactical incorrect.");
  EXPECT_EQ(Lookup(module, -1, 4, 4, 0), "ok");

  // A standard DIT that cannot be reached ends the whole read.
  const std::string missing = (m_input / "none.dit").string();
  status = module.Parse(user.c_str(), missing.c_str(), nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 5);
  EXPECT_EQ(status->GetStatusText(), "Could not access the file: " + missing);
  // "ok" was found after the first parse; it is gone now, so a failed read does not leave old
  // texts in the module.
  EXPECT_EQ(Lookup(module, -1, 4, 4, 0), "<none>");
}

}  // namespace
