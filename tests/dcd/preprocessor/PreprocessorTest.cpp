/*
 * Checks the preprocessor by the status it returns and the copy it writes. A test writes small DCD
 * texts into its input folder, or takes fixture files with an expected copy, and sends them
 * through Run, which gathers status and copy into an Outcome and removes the copy again. Tests
 * that look at the copy on disk therefore call Preprocess themselves. A table of directives feeds
 * one parameterized test, the number tests call NumberValue without any file, and the last test
 * runs preprocessors on several threads at once. After each fixture test, TearDown looks for
 * copies left in the input folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Preprocessor/Preprocessor.h"
#include "Preprocessor/PreprocessorInternal.h"
#include "TestFolders.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" as it stands in the file. A file that cannot be opened reads as an
// empty text, so a lost expected file shows up as a difference, not as an error of its own.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty: an empty one is found at every
// position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// The search goes into subfolders, so a copy beside an included file is seen too. Only the last
// extension counts, which is what "main.dcd.pre" needs.
bool HasPreFile(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".pre") {
      return true;
    }
  }
  return false;
}

// What one run left behind, held as values: RunText destroys its preprocessor before the test
// looks at the result, so nothing here may point into it. The level stays -1 when Preprocess
// returned no status, which none of the expected levels equals.
struct Outcome {
  int32_t level = -1;
  std::string text;
  std::string file;
  int32_t line = 0;
  // The content of the copy, not its name; empty when the run named no copy.
  std::string output;
};

// Every test gets its own input folder and its own temporary folder, so
// that a copy left anywhere by the preprocessor is seen.
class PreprocessorTest : public dcd_test::CInputFolderTest {
 protected:
  PreprocessorTest() : CInputFolderTest("pp_test") {}

  // The check comes before the base class's TearDown, while the input folder is still as the test
  // left it. A test that puts a ".pre" entry there itself has to remove it first.
  void TearDown() override {
    EXPECT_FALSE(HasPreFile(m_input));
    CInputFolderTest::TearDown();
  }

  // Runs the preprocessor over the file and collects status and copy; the
  // copy is removed afterwards, as every caller does.
  Outcome Run(CPreprocessor& preprocessor, const std::string& path) {
    // The caller passes the preprocessor in, so that it can still ask for parsed files and defines
    // after the run; these do not depend on the copy, which is gone by then.
    Outcome outcome;
    CPreprocessorStatus* status = preprocessor.Preprocess(path.c_str());
    if (status == nullptr) {
      // An ASSERT macro returns without a value and cannot be used in a function that returns an
      // Outcome; so the failure is added by hand and the untouched Outcome returned.
      ADD_FAILURE() << "no status";
      return outcome;
    }
    outcome.level = status->GetStatusLevel();
    outcome.text = status->GetStatusText();
    outcome.file = status->GetFileName();
    outcome.line = status->GetLineNumber();
    // Taken as a string of its own, because the preprocessor's name is empty again after
    // RemoveOutputFile.
    const std::string output = preprocessor.GetOutputFileName();
    if (!output.empty()) {
      // The copy lies exactly one folder below the temporary folder, as in <temp>/<private
      // folder>/main.dcd.pre; two steps up must lead to m_temp.
      EXPECT_EQ(fs::path(output).parent_path().parent_path(), m_temp);
      EXPECT_EQ(fs::path(output).filename(), fs::path(path).filename().string() + ".pre");
      outcome.output = ReadFile(output);
    }
    // Also reached by runs that failed or wrote nothing: having nothing to remove counts as
    // success.
    EXPECT_TRUE(preprocessor.RemoveOutputFile());
    return outcome;
  }

  // The text always goes to "main.dcd", a name the parameterized test checks in the status. A
  // second call in the same test writes the same path again, so its result replaces nothing but
  // the input.
  Outcome RunText(const std::string& source) {
    CPreprocessor preprocessor;
    return Run(preprocessor, Write("main.dcd", source));
  }

  // The copy without its first marker.
  std::string Body(const Outcome& outcome) {
    const size_t end = outcome.output.find('\n');
    return end == std::string::npos ? std::string() : outcome.output.substr(end + 1);
  }
};

// The markers carry full paths, so the expected file writes "@DIR@" for the data folder and the
// real folder is put in before comparing.
TEST_F(PreprocessorTest, IncludedFileYieldsTheMarkerSequence) {
  const fs::path data = fs::path(GDI_TEST_DATA_DIR) / "preprocessor";
  CPreprocessor preprocessor;
  const Outcome outcome = Run(preprocessor, (data / "include_main.dcd").string());
  ASSERT_EQ(outcome.level, 0) << outcome.text;
  EXPECT_EQ(outcome.text, "The preprocessor process runs without errors.");
  EXPECT_EQ(outcome.output, ReplaceAll(ReadFile(data / "include_main.expected"), "@DIR@", data.string()));
  ASSERT_EQ(preprocessor.GetParsedFileCount(), 2);
  EXPECT_EQ(preprocessor.GetParsedFile(0), (data / "include_main.dcd").string());
  EXPECT_EQ(preprocessor.GetParsedFile(1), (data / "include_part.dcd").string());
  // An index one past the last file answers with an empty string, not with null.
  EXPECT_STREQ(preprocessor.GetParsedFile(2), "");
  // The data folder lies outside m_input, so TearDown would not notice a copy left here.
  EXPECT_FALSE(HasPreFile(data));
}

TEST_F(PreprocessorTest, ConditionsMacrosAndCommentsGiveTheExpectedCopy) {
  const fs::path data = fs::path(GDI_TEST_DATA_DIR) / "preprocessor";
  CPreprocessor preprocessor;
  const Outcome outcome = Run(preprocessor, (data / "conditions.dcd").string());
  ASSERT_EQ(outcome.level, 0) << outcome.text;
  EXPECT_EQ(outcome.output, ReplaceAll(ReadFile(data / "conditions.expected"), "@DIR@", data.string()));
  ASSERT_NE(preprocessor.GetDefineValue("GDI_DCD_VER"), nullptr);
  EXPECT_STREQ(preprocessor.GetDefineValue("GDI_DCD_VER"), "0x404");
  // A name defined without a value has an empty string, while a name that is not defined, as in
  // the next check, has null; callers can tell the two apart.
  EXPECT_STREQ(preprocessor.GetDefineValue("WITH_SCOPE"), "");
  EXPECT_EQ(preprocessor.GetDefineValue("VERSION"), nullptr);
}

// One row of the directive table. The name becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores only.
struct ConditionCase {
  const char* name;
  const char* source;
  // In this table 0 is success, 2 a syntax error and 3 a name that cannot be resolved, an #error
  // or a string constant in a condition. Level 5, the fatal errors, is left to the tests further
  // down.
  int32_t level;
  const char* text;  // expected status text, or null for the success text
  int32_t line;      // expected status line, or 0 to skip the check
  const char* body;  // expected copy after the first marker, or null to skip
};

// Builds on PreprocessorTest so that each row gets fresh folders and the check for leftover
// copies.
class PreprocessorConditionTest : public PreprocessorTest,
                                  public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(PreprocessorConditionTest, LevelTextAndCopy) {
  const ConditionCase& c = GetParam();
  const Outcome outcome = RunText(c.source);
  EXPECT_EQ(outcome.level, c.level);
  EXPECT_EQ(outcome.text, c.text != nullptr ? c.text : "The preprocessor process runs without errors.");
  if (c.line != 0) {
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_EQ(fs::path(outcome.file).filename(), "main.dcd");
  }
  // Above level 1 the copy has to be gone, whatever was written before the error. Only at level 0
  // or 1 is there a body to compare.
  if (c.level > 1) {
    EXPECT_TRUE(outcome.output.empty()) << "a failed run must not leave its copy";
  } else if (c.body != nullptr) {
    EXPECT_EQ(Body(outcome), c.body);
  }
}

// In the successful rows the copy has as many line ends as the source: directives, skipped text
// and comments vanish but their line ends stay, so later text keeps its line number. In
// "ElifChain" nine source lines give three empty lines, "b" and five empty lines, since only the
// first true branch is taken. "TwoElse" shows that a second #else hides its text once the first
// was taken, and "EmptyMacro" that a macro without value is false in #if but defined for #ifdef.
const ConditionCase kConditionCases[] = {
    {"UndefinedName", "x\n#if FOO\ny\n#endif\n", 3, "Identifier \"FOO\" could not be resolved.", 2, nullptr},
    {"UndefinedNameInElifOfTakenChain", "#if 1\n#elif NOPE\n#endif\n", 3,
     "Identifier \"NOPE\" could not be resolved.", 2, nullptr},
    // The directive ends with its line end, so the status names the next line.
    {"ErrorDirective", "#if 1\n#error   stop here  \n#endif\n", 3, "Error: \"stop here\"", 3, nullptr},
    {"ErrorDirectiveSkipped", "#if 0\n#error no\n#endif\nok\n", 0, nullptr, 0, "\n\n\nok\n"},
    {"StrayEndif", "x\n#endif\n", 2, "parse error: \"#endif\" is syntactical incorrect.", 2, nullptr},
    {"UnclosedIf", "#if 1\nx\n", 2, "parse error: \"\" is syntactical incorrect.", 0, nullptr},
    {"IncludeWithQuotes", "#include \"part.dcd\"\n", 2,
     "parse error: \"\"part.dcd\"\" is syntactical incorrect.", 1, nullptr},
    {"ErrorWithoutText", "#error\n", 2, "parse error: \"\n\" is syntactical incorrect.", 2, nullptr},
    {"TrailingOperandAfterElse", "#if 0\n#else junk\n#endif\n", 2,
     "parse error: \"junk\" is syntactical incorrect.", 2, nullptr},
    {"HexComparison", "#if 0x10 == 16\nyes\n#endif\n", 0, nullptr, 0, "\nyes\n\n"},
    {"TwoHexConstantsDiffer", "#if 0x10 == 0x20\nyes\n#endif\n", 0, nullptr, 0, "\n\n\n"},
    {"HexWithSuffixInMacro", "#define V 0x20L\n#if V == 32\nyes\n#endif\n", 0, nullptr, 0, "\n\nyes\n\n"},
    {"OctalComparison", "#if 010 == 8\nyes\n#endif\n#if 010 == 10\nno\n#endif\n", 0, nullptr, 0,
     "\nyes\n\n\n\n\n"},
    {"ZeroEightIsDecimal", "#if 08 == 8\nyes\n#endif\n", 0, nullptr, 0, "\nyes\n\n"},
    {"FloatingConstants", "#if 1.5 > 1 && .5e1 == 5 && 2e0 >= 2.\nyes\n#endif\n", 0, nullptr, 0, "\nyes\n\n"},
    {"CharConstant", "#if 'x' == 120 && -'x' == -120 && -3 < 0\nyes\n#endif\n", 0, nullptr, 0, "\nyes\n\n"},
    {"CharMacro", "#define C 'x'\n#if C == 120\nyes\n#endif\n", 0, nullptr, 0, "\n\nyes\n\n"},
    {"StringMacro", "#define S \"abc\"\n#if S\n#endif\n", 3,
     "String constants are not allowed inside #if or #elif.\nIdentifier: S\nValue: \"abc\"", 2, nullptr},
    {"EmptyMacro", "#define A\n#if A\nno\n#endif\n#ifdef A\nyes\n#endif\n#ifndef A\nno\n#endif\n", 0, nullptr,
     0, "\n\n\n\n\nyes\n\n\n\n\n"},
    {"LogicAndPrecedence", "#if 1 == 1 && 2 > 1 || 0\na\n#endif\n#if !0 && !(1 != 1)\nb\n#endif\n", 0,
     nullptr, 0, "\na\n\n\nb\n\n"},
    {"NestedInElse", "#if 1\n#else\n#if 1\nhidden\n#endif\n#define Z 1\n#endif\nZ\n", 0, nullptr, 0,
     "\n\n\n\n\n\n\nZ\n"},
    {"ElifChain", "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n", 0, nullptr, 0,
     "\n\n\nb\n\n\n\n\n\n"},
    {"TwoElse", "#if 0\n#else\none\n#else\ntwo\n#endif\n", 0, nullptr, 0, "\n\none\n\n\n\n"},
    {"SkippedDefineThenEmptyDefine", "#if 0\n#define X 1\n#endif\n#define Y\nX Y.\n", 0, nullptr, 0,
     "\n\n\n\nX .\n"},
    {"DefineFollowedByLineComment", "#define X 1 // one\nX\n", 0, nullptr, 0, "\n1\n"},
    {"UndefRemovesAndUnknownUndefIsNoError", "#define X 1\n#undef X\n#undef NEVER\n#ifdef X\nno\n#endif\nX\n",
     0, nullptr, 0, "\n\n\n\n\n\nX\n"},
    {"DirectiveInTheMiddleOfALine", "abc #define Q 7\nQ\n", 0, nullptr, 0, "abc \n7\n"},
    {"NoReplacementInsideStrings", "#define N 5\n\"N\" N N2 xN\n", 0, nullptr, 0, "\n\"N\" 5 N2 xN\n"},
    {"ReplacementIsNotRepeated", "#define A B\n#define B 2\nA\n", 0, nullptr, 0, "\n\nB\n"},
    {"CommentsKeepTheirLineEnds", "a /* x\ny */ b // c\nd/**/e\n", 0, nullptr, 0, "a \n b \nde\n"},
    {"SkippedIncludeOpensNothing", "#if 0\n#include <missing.dcd>\n#endif\n", 0, nullptr, 0, "\n\n\n"},
    {"HashAndBlankIsText", "# define X\nX\n", 0, nullptr, 0, "# define X\nX\n"},
    {"WindowsLineEnds", "#if 1\r\na\r\n#endif\r\n", 0, nullptr, 0, "\r\na\r\n\r\n"},
};

// The lambda names each test after its row, so a failure reads as "LevelTextAndCopy/HexComparison"
// and not as a bare index.
INSTANTIATE_TEST_SUITE_P(Directives, PreprocessorConditionTest, ::testing::ValuesIn(kConditionCases),
                         [](const ::testing::TestParamInfo<ConditionCase>& info) { return info.param.name; });

TEST_F(PreprocessorTest, ErrorsInsideAnIncludeNameTheIncludedFileAndLine) {
  Write("part.dcd", "x\n\n#if MISSING\n#endif\n");
  const Outcome outcome = RunText("a\n#include <part.dcd>\n");
  EXPECT_EQ(outcome.level, 3);
  EXPECT_EQ(outcome.text, "Identifier \"MISSING\" could not be resolved.");
  EXPECT_EQ(outcome.file, (m_input / "part.dcd").string());
  EXPECT_EQ(outcome.line, 3);
}

// The nested name is "sub/inner.dcd" although the file that includes it already lies in "sub".
// Resolved against the including file's folder it would lead to "sub/sub/inner.dcd" and the run
// would fail.
TEST_F(PreprocessorTest, IncludesResolveAgainstTheMainFolder) {
  Write("sub/inner.dcd", "inner\n");
  Write("sub/outer.dcd", "#include <sub/inner.dcd>\n");
  // An absolute name is taken as it stands and not joined to the main folder.
  const std::string absolute = Write("abs.dcd", "abs\n");
  CPreprocessor preprocessor;
  const Outcome outcome =
      Run(preprocessor, Write("main.dcd", "#include <sub/outer.dcd>\n#include <" + absolute + ">\n"));
  ASSERT_EQ(outcome.level, 0) << outcome.text;
  const std::string main = (m_input / "main.dcd").string();
  const std::string outer = (m_input / "sub/outer.dcd").string();
  const std::string inner = (m_input / "sub/inner.dcd").string();
  EXPECT_EQ(outcome.output, "#line 0 \"" + main + "\"\n#line 1 \"" + outer + "\"#line 1 \"" + inner +
                                "\"inner\n#line 0 \"" + outer + "\"\n\n#line 0 \"" + main +
                                "\"\n\n#line 1 \"" + absolute + "\"abs\n#line 1 \"" + main + "\"\n\n");
  EXPECT_EQ(preprocessor.GetParsedFileCount(), 4);
}

// The first message shows the path as resolved against the main folder. The second file includes
// itself, so only the limit on nesting can end the run.
TEST_F(PreprocessorTest, MissingAndTooDeepIncludesAreFatal) {
  Outcome outcome = RunText("#include <nothere.dcd>\n");
  EXPECT_EQ(outcome.level, 5);
  EXPECT_EQ(outcome.text, "Include file " + (m_input / "nothere.dcd").string() + " was not found.");

  Write("self.dcd", "x\n#include <self.dcd>\n");
  CPreprocessor preprocessor;
  outcome = Run(preprocessor, (m_input / "self.dcd").string());
  EXPECT_EQ(outcome.level, 5);
  EXPECT_EQ(outcome.text, "Include nested to deeply");
  EXPECT_STREQ(preprocessor.GetOutputFileName(), "");
}

// The preprocessor is gone when the lambda returns, so these checks also need the Outcome to hold
// its own copies of the texts.
TEST_F(PreprocessorTest, MainFileThatCannotBeReachedIsFatal) {
  const std::string missing = (m_input / "absent.dcd").string();
  const Outcome outcome = [&] {
    CPreprocessor preprocessor;
    return Run(preprocessor, missing);
  }();
  EXPECT_EQ(outcome.level, 5);
  EXPECT_EQ(outcome.text, "Could not access the file: " + missing);
}

// A file that starts with a "#line" marker counts as preprocessed already. The #if with an
// undefined name would give level 3 if the text were scanned, so level 0 shows that it was not.
TEST_F(PreprocessorTest, AlreadyPreprocessedInputWritesNoCopy) {
  const std::string path = Write("ready.dcd", "#line 0 \"orig.dcd\"\n#if UNDEFINED\n");
  CPreprocessor preprocessor;
  CPreprocessorStatus* status = preprocessor.Preprocess(path.c_str());
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 0);
  EXPECT_STREQ(preprocessor.GetOutputFileName(), "");
  EXPECT_TRUE(preprocessor.RemoveOutputFile());
}

TEST_F(PreprocessorTest, TheCopyLivesOnlyInItsPrivateFolderUntilRemoved) {
  const std::string path = Write("m.dcd", "text\n");
  CPreprocessor preprocessor;
  ASSERT_EQ(preprocessor.Preprocess(path.c_str())->GetStatusLevel(), 0);
  // The path is copied, since the second run below gives the preprocessor a new output name.
  const fs::path copy = preprocessor.GetOutputFileName();
  ASSERT_TRUE(fs::is_regular_file(copy));
  // Neither the file nor its folder may grant others any right: the mask keeps only the bits for
  // others, and the result must be none.
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::others_all, fs::perms::none);
  EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::others_all, fs::perms::none);
  EXPECT_FALSE(fs::exists(path + ".pre"));

  // A second run replaces the first and its copy.
  ASSERT_EQ(preprocessor.Preprocess(path.c_str())->GetStatusLevel(), 0);
  // The folder of the first copy must go as well, not just the file in it.
  EXPECT_FALSE(fs::exists(copy.parent_path()));
  EXPECT_TRUE(fs::is_regular_file(preprocessor.GetOutputFileName()));
  EXPECT_TRUE(preprocessor.RemoveOutputFile());
  EXPECT_STREQ(preprocessor.GetOutputFileName(), "");
  EXPECT_TRUE(preprocessor.RemoveOutputFile());
}

// The inner block ends the preprocessor's life without a call of RemoveOutputFile. The temporary
// folder must then be empty, so the destructor has to remove the private folder along with the
// copy.
TEST_F(PreprocessorTest, DestroyingThePreprocessorRemovesAForgottenCopy) {
  const std::string path = Write("m.dcd", "text\n");
  {
    CPreprocessor preprocessor;
    ASSERT_EQ(preprocessor.Preprocess(path.c_str())->GetStatusLevel(), 0);
    EXPECT_FALSE(fs::is_empty(m_temp));
  }
  EXPECT_TRUE(fs::is_empty(m_temp));
}

TEST_F(PreprocessorTest, ALeftOverFileOfTheSameNameIsNeitherFollowedNorTruncated) {
  // A link planted where an old-style copy would have gone stays untouched.
  const std::string victim = Write("victim.txt", "keep me");
  const std::string path = Write("m.dcd", "text\n");
  fs::create_symlink(victim, path + ".pre");
  CPreprocessor preprocessor;
  EXPECT_EQ(Run(preprocessor, path).level, 0);
  EXPECT_EQ(ReadFile(victim), "keep me");
  // Removes the link, not the file it leads to. Left in place, its ".pre" extension would make
  // TearDown report a leftover copy.
  fs::remove(path + ".pre");
}

TEST_F(PreprocessorTest, TokenLongerThanTheBufferEndsTheRunWithoutEndingTheProcess) {
  // The run of letters is a single token ten characters longer than the buffer. The stock fatal
  // error handler of a flex scanner exits the process; here the message has to arrive as a status
  // of level 5.
  const Outcome outcome = RunText("ok\n" + std::string(kPreprocessorBufferSize + 10, 'a') + "\n");
  EXPECT_EQ(outcome.level, 5);
  EXPECT_EQ(outcome.text, "input buffer overflow, can't enlarge buffer because scanner uses REJECT");
  // Long comments are read piecewise and fit whatever their size.
  const Outcome comment = RunText("/*" + std::string(3 * kPreprocessorBufferSize, 'c') + "*/x\n//" +
                                  std::string(40000, 'd') + "\ny\n");
  EXPECT_EQ(comment.level, 0) << comment.text;
  // Each comment disappears but leaves its line end: "x" keeps its own, the "//" line becomes an
  // empty one, and "y" follows.
  EXPECT_EQ(Body(comment), "x\n\ny\n");
}

// A string runs to the last double quote of its line and a name in angle
// brackets to the last ">", with no macro replaced inside; on lines longer
// than the input buffer as on short ones.
TEST_F(PreprocessorTest, LinesLongerThanTheBufferKeepStringsAndAngleBrackets) {
  // The filler holds the macro name A 5000 times; the second text is what it becomes if each of
  // them is replaced, which is expected only where no string or bracket protects it.
  std::string filler;
  std::string replaced;
  for (int i = 0; i < 5000; ++i) {
    filler += " x A";
    replaced += " x 1";
  }
  const std::string blanks(3 * kPreprocessorBufferSize, ' ');
  // In the first two long lines the outer A becomes 1 and those between the brackets or quotes
  // stay. The third has a "<" but no ">", so the "<" is plain text and every A behind it is
  // replaced, while B is no macro. In the last, "<=" followed by a very long run of blanks must
  // still be read as an operator.
  const Outcome outcome = RunText("#define A 1\n"
                                  "A <" + filler + " > A\n"
                                  "A \"" + filler + " \" A\n"
                                  "A < B" + filler + "\n"
                                  "#if 2 <= 3" + blanks + "\nyes\n#endif\n");
  ASSERT_EQ(outcome.level, 0) << outcome.text;
  EXPECT_EQ(Body(outcome), "\n"
                           "1 <" + filler + " > 1\n"
                           "1 \"" + filler + " \" 1\n"
                           "1 < B" + replaced + "\n"
                           "\nyes\n\n");
}

TEST_F(PreprocessorTest, ReadErrorEndsTheRunWithoutEndingTheProcess) {
  // Reading the start of this process's memory file fails with an I/O error.
  const int fd = ::open("/proc/self/mem", O_RDONLY);
  char byte = 0;
  // Tries the failing read first, as the test means something only where it really fails. A file
  // that cannot be opened or that reads well leads to the skip.
  const bool failsToRead = fd >= 0 && ::read(fd, &byte, 1) < 0;
  if (fd >= 0) {
    ::close(fd);
  }
  if (!failsToRead) {
    GTEST_SKIP() << "no file here that fails on read";
  }
  const Outcome outcome = RunText("a\n#include </proc/self/mem>\nb\n");
  EXPECT_EQ(outcome.level, 5);
  EXPECT_EQ(outcome.text, "input in flex scanner failed");
  // The status names the included file, although the main file is the one given to the run.
  EXPECT_EQ(outcome.file, "/proc/self/mem");
}

// 10001 open parentheses are too many for the parser, and that is reported as a syntax error of
// level 2, not as a fatal one. 2000 closed pairs must still be accepted, so the limit does not hit
// conditions of that depth.
TEST_F(PreprocessorTest, DeepExpressionOverflowsTheParserStack) {
  const Outcome outcome = RunText("#if " + std::string(10001, '(') + "1\n#endif\n");
  EXPECT_EQ(outcome.level, 2);
  EXPECT_EQ(outcome.text, "parser stack overflow: \"(\" is syntactical incorrect.");
  const Outcome fits =
      RunText("#if " + std::string(2000, '(') + "1" + std::string(2000, ')') + "\nyes\n#endif\n");
  EXPECT_EQ(fits.level, 0) << fits.text;
  EXPECT_EQ(Body(fits), "\nyes\n\n");
}

// A leading 0 means octal only when all digits allow it: "010" is 8, but "08" is 8 as a decimal
// and "010.5" is 10.5 because of its point. A suffix L in either case is passed over, and a text
// that is no number gives 0.
TEST(PreprocessorNumberValue, IntegerConstantsFollowCBaseRulesOthersReadAsDecimal) {
  EXPECT_EQ(CPreprocessorInternal::NumberValue("0x1F"), 31);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("-0x10"), -16);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("0X10l"), 16);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("010"), 8);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("010L"), 8);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("08"), 8);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("010.5"), 10.5);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("5L"), 5);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("1e3"), 1000);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("-2.5"), -2.5);
  EXPECT_EQ(CPreprocessorInternal::NumberValue("abc"), 0);
  EXPECT_EQ(CPreprocessorInternal::NumberValue(""), 0);
}

TEST(PreprocessorNumberValue, DecimalIntegersReadAsAStreamReadsThem) {
  // The values around 15 and 16 digits and 9007199254740993, which is 2^53 + 1 and has no exact
  // double, check that rounding agrees too. Texts such as "010" are left out because a stream
  // reads them as decimal.
  const std::string texts[] = {"7",   "-7", "+7", "120", "999999999999999", "1000000000000000", "9007199254740993",
                               "-00", "0",  "5e2"};
  for (const std::string& text : texts) {
    std::istringstream stream{text};
    // Keeps the reference independent of the process's locale, which could set another decimal
    // point or digit grouping.
    stream.imbue(std::locale::classic());
    double expected = 0;
    stream >> expected;
    EXPECT_EQ(CPreprocessorInternal::NumberValue(text), expected) << text;
  }
}

// Each thread has its own macro name, macro value and included file, so a state shared between two
// preprocessors would show as a foreign or missing text. All files are written before the first
// thread starts, because Write belongs to the shared fixture.
TEST_F(PreprocessorTest, ConcurrentRunsEachGetTheirOwnResult) {
  constexpr int kThreads = 4;
  constexpr int kRuns = 20;
  std::vector<std::string> paths;
  for (int t = 0; t < kThreads; ++t) {
    Write("part" + std::to_string(t) + ".dcd", "p" + std::to_string(t) + "\n");
    paths.push_back(Write("main" + std::to_string(t) + ".dcd",
                          "#define V" + std::to_string(t) + " " + std::to_string(t) + "\n#include <part" +
                              std::to_string(t) + ".dcd>\nV" + std::to_string(t) + "\n"));
  }
  // Each thread writes only its own element, and the elements are read after the joins, so no lock
  // is needed.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, as the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      const std::string expected = "p" + std::to_string(t) + "\n";
      for (int i = 0; i < kRuns; ++i) {
        CPreprocessor preprocessor;
        CPreprocessorStatus* status = preprocessor.Preprocess(paths[t].c_str());
        const std::string copy = ReadFile(preprocessor.GetOutputFileName());
        // For thread 2 the copy must hold the included "p2" and, on a line of its own, the "2"
        // that replaced V2. The removal comes last in the chain; if an earlier check fails, the
        // preprocessor's destructor takes the copy away.
        const bool ok = status->GetStatusLevel() == 0 && preprocessor.GetParsedFileCount() == 2 &&
                        copy.find(expected) != std::string::npos &&
                        copy.find("\n" + std::to_string(t) + "\n") != std::string::npos &&
                        preprocessor.RemoveOutputFile();
        failures[t] += ok ? 0 : 1;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
  }
}

}  // namespace
