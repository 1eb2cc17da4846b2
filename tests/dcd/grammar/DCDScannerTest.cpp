// The DCD scanner: token codes and texts, longest match, positions from
// line ends and "#line" markers, includes with their stack, unrecognised
// characters and fatal conditions that end the parse, not the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DCDGrammar/DCDTokens.h"
#include "GrammarTestSupport.h"

namespace dcdgrammar_test {
namespace {

using namespace DCDGrammar;

// Adds nothing to its base: it only gives the single cases a suite name of their own, apart from
// the two table-driven suites below.
class DCDScannerTest : public DCDFolderTest {};

// One row of the token table. The name becomes the last part of the gtest name, so it may hold
// only letters, digits and underscores and must be unique within the table.
struct TokenCase {
  const char* name;
  std::string input;
  // Expected tokens in input order, without an entry for the end of the input. A one-character
  // token has the character itself as its code.
  std::vector<Token> tokens;
};

// gtest finds this through the namespace of TokenCase and prints the row's name in a failure
// instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const TokenCase& c) {
  return out << c.name;
}

class DCDScannerTokenTest : public DCDFolderTest, public ::testing::WithParamInterface<TokenCase> {};

// Besides the tokens, the message count must be zero. A stray character ends the stream with a
// warning, so without that check a row whose tail was never scanned could still pass.
TEST_P(DCDScannerTokenTest, CodesAndTexts) {
  const std::string path = Write("t.dcd", GetParam().input);
  auto root = MakeRoot(path);
  EXPECT_EQ(ScanAll(*root, path), GetParam().tokens);
  EXPECT_EQ(root->GetMessageCount(), 0u);
}

// Most rows rest on the longest match. "booleanx" beats the keyword "boolean" by one character and
// is an identifier. "0x" has no hex digit, so only "0" matches and "x" starts a new token. In
// "0..10" the longest match is "0.", which leaves ".10", while the blank in "0 ..10" stops the
// number early and lets ".." match. The C++ text "'\\'" is three characters, a backslash between
// apostrophes, and is a complete character literal here.
INSTANTIATE_TEST_SUITE_P(
    Table, DCDScannerTokenTest,
    ::testing::Values(
        TokenCase{"KeywordsAreCaseSensitive",
                  "Id ID id",
                  {{T_ID, "Id"}, {T_IDENTIFIER, "ID"}, {T_IDENTIFIER, "id"}}},
        TokenCase{"KeywordsAreWholeWords",
                  "booleanx in_x inout in out",
                  {{T_IDENTIFIER, "booleanx"},
                   {T_IDENTIFIER, "in_x"},
                   {T_INOUT, "inout"},
                   {T_IN, "in"},
                   {T_OUT, "out"}}},
        TokenCase{"IdentifierForms",
                  "_a a_1 Z9_",
                  {{T_IDENTIFIER, "_a"}, {T_IDENTIFIER, "a_1"}, {T_IDENTIFIER, "Z9_"}}},
        TokenCase{"IntegerLiterals",
                  "0 017L 42 42l 0x1Fa 0XAL",
                  {{T_INT_CONSTANT, "0"},
                   {T_INT_CONSTANT, "017L"},
                   {T_INT_CONSTANT, "42"},
                   {T_INT_CONSTANT, "42l"},
                   {T_INT_CONSTANT, "0x1Fa"},
                   {T_INT_CONSTANT, "0XAL"}}},
        TokenCase{"LeadingZeroWithEightOrNineIsFloating",
                  "08 019",
                  {{T_FLOAT_CONSTANT, "08"}, {T_FLOAT_CONSTANT, "019"}}},
        TokenCase{"HexPrefixWithoutDigits", "0x", {{T_INT_CONSTANT, "0"}, {T_IDENTIFIER, "x"}}},
        TokenCase{"FloatingLiterals",
                  "1e5 .5 1. 2.5E-3 7e+2",
                  {{T_FLOAT_CONSTANT, "1e5"},
                   {T_FLOAT_CONSTANT, ".5"},
                   {T_FLOAT_CONSTANT, "1."},
                   {T_FLOAT_CONSTANT, "2.5E-3"},
                   {T_FLOAT_CONSTANT, "7e+2"}}},
        TokenCase{"NoFloatSuffix", "1.5f", {{T_FLOAT_CONSTANT, "1.5"}, {T_IDENTIFIER, "f"}}},
        TokenCase{
            "RangeWithoutBlankIsTwoFloats", "0..10", {{T_FLOAT_CONSTANT, "0."}, {T_FLOAT_CONSTANT, ".10"}}},
        TokenCase{"RangeWithBlank", "0 ..10", {{T_INT_CONSTANT, "0"}, {T_PP, ".."}, {T_INT_CONSTANT, "10"}}},
        TokenCase{"NegativeNumberIsTwoTokens", "-5", {{'-', "-"}, {T_INT_CONSTANT, "5"}}},
        TokenCase{"CharacterLiterals",
                  "'a' '\\' ' '",
                  {{T_CHAR_CONSTANT, "'a'"}, {T_CHAR_CONSTANT, "'\\'"}, {T_CHAR_CONSTANT, "' '"}}},
        TokenCase{"StringLiterals",
                  "\"\" \"a b\\n\"",
                  {{T_STRING_CONSTANT, "\"\""}, {T_STRING_CONSTANT, "\"a b\\n\""}}},
        TokenCase{"Punctuation",
                  "[]<>,.(){}:;=- :: ..",
                  {{'[', "["},
                   {']', "]"},
                   {'<', "<"},
                   {'>', ">"},
                   {',', ","},
                   {'.', "."},
                   {'(', "("},
                   {')', ")"},
                   {'{', "{"},
                   {'}', "}"},
                   {':', ":"},
                   {';', ";"},
                   {'=', "="},
                   {'-', "-"},
                   {T_DDP, "::"},
                   {T_PP, ".."}}},
        TokenCase{"IncludeKeyword", "#include", {{T_INCLUDE, "#include"}}},
        TokenCase{"CommentsAndBlanks",
                  "/* a\n b */ long // c\n\t short /**/",
                  {{T_LONG, "long"}, {T_SHORT, "short"}}},
        TokenCase{"AngleBracketsWithoutPointAreTokens",
                  "sequence<long>",
                  {{T_SEQUENCE, "sequence"}, {'<', "<"}, {T_LONG, "long"}, {'>', ">"}}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// Scans all keywords in one input. The text and the expected list grow in the same loop, so a new
// keyword needs just one more row in the table.
TEST_F(DCDScannerTest, EveryKeywordHasItsCode) {
  const std::vector<std::pair<const char*, int>> keywords = {{"boolean", T_BOOLEAN},
                                                             {"char", T_CHAR},
                                                             {"long", T_LONG},
                                                             {"float", T_FLOAT},
                                                             {"double", T_DOUBLE},
                                                             {"short", T_SHORT},
                                                             {"sequence", T_SEQUENCE},
                                                             {"union", T_UNION},
                                                             {"switch", T_SWITCH},
                                                             {"case", T_CASE},
                                                             {"default", T_DEFAULT},
                                                             {"struct", T_STRUCT},
                                                             {"enum", T_ENUM},
                                                             {"typedef", T_TYPEDEF},
                                                             {"const", T_CONST},
                                                             {"void", T_VOID},
                                                             {"virtual", T_VIRTUAL},
                                                             {"interface", T_INTERFACE},
                                                             {"module", T_MODULE},
                                                             {"readonly", T_READONLY},
                                                             {"attribute", T_ATTRIBUTE},
                                                             {"parameter", T_PARAMETER},
                                                             {"createparam", T_CREATEPARAM},
                                                             {"abstract", T_ABSTRACT},
                                                             {"in", T_IN},
                                                             {"out", T_OUT},
                                                             {"inout", T_INOUT},
                                                             {"Text", T_TEXT},
                                                             {"Message", T_MESSAGE},
                                                             {"Id", T_ID},
                                                             {"Val", T_VAL},
                                                             {"octet", T_OCTET},
                                                             {"unsigned", T_UNSIGNED},
                                                             {"Info", T_INFO},
                                                             {"Error", T_ERROR},
                                                             {"Question", T_QUESTION}};
  std::string text;
  std::vector<Token> expected;
  for (const auto& [spelling, code] : keywords) {
    // The line end separates the keywords; run together they would be read as one long identifier.
    text += std::string(spelling) + "\n";
    expected.push_back({code, spelling});
  }
  const std::string path = Write("k.dcd", text);
  auto root = MakeRoot(path);
  EXPECT_EQ(ScanAll(*root, path), expected);
}

struct StrayCase {
  const char* name;
  std::string input;
  // Tokens delivered before the stop. Whatever follows the stray character in the input must not
  // show up here.
  std::vector<Token> before;
  // The one character the warning quotes, which is where matching failed and not necessarily the
  // character that spoils the literal.
  std::string character;
};

// Prints the row's name in failures, as for TokenCase.
std::ostream& operator<<(std::ostream& out, const StrayCase& c) {
  return out << c.name;
}

class DCDScannerStrayTest : public DCDFolderTest, public ::testing::WithParamInterface<StrayCase> {};

// The unrecognised character is a warning and the end of the token stream.
TEST_P(DCDScannerStrayTest, EndsTheInputWithAWarning) {
  const std::string path = Write("s.dcd", GetParam().input);
  auto root = MakeRoot(path);
  EXPECT_EQ(ScanAll(*root, path), GetParam().before);
  // Fatal on purpose, since the next lines read the message and need it to exist. Message numbers
  // start at 1, so the only message is number 1.
  ASSERT_EQ(root->GetMessageCount(), 1u);
  EXPECT_EQ(root->GetMessage(1)->text, "unrecognized character: \"" + GetParam().character + "\"");
  EXPECT_EQ(root->GetMessage(1)->file, path);
  EXPECT_EQ(root->GetMessage(1)->line, 2);
}

// A literal that cannot be completed is reported at its first character. In "a'b" between double
// quotes the apostrophe is not allowed, so no string matches and the opening double quote is the
// stray one. The C++ text "'\\n'" is four characters, too many for a character literal. A "#line"
// marker takes exactly one blank before the number; with two of them not even the "#" is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, DCDScannerStrayTest,
    ::testing::Values(StrayCase{"ThreeApostrophes", "long\n''' short", {{T_LONG, "long"}}, "'"},
                      StrayCase{"EscapeIsNoCharacterLiteral", "long\n'\\n'", {{T_LONG, "long"}}, "'"},
                      StrayCase{"ApostropheInString", "long\n\"a'b\"", {{T_LONG, "long"}}, "\""},
                      StrayCase{"TabInString", "long\n\"a\tb\"", {{T_LONG, "long"}}, "\""},
                      StrayCase{
                          "ByteAboveTilde", "long;\n\xB5 short;", {{T_LONG, "long"}, {';', ";"}}, "\xB5"},
                      StrayCase{"FormFeedIsNoBlank", "long\n\f short", {{T_LONG, "long"}}, "\f"},
                      StrayCase{"MarkerWithTwoBlanks", "long\n#line  3 \"a.dcd\"", {{T_LONG, "long"}}, "#"}),
    [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

// The line is the top of the status's line stack, counted at every line end
// in any of its four forms and inside comments.
TEST_F(DCDScannerTest, LineEndsAndCommentsCountLines) {
  // Traced: a is on 1, "\r\n" counts once so b is on 2, "\n\r" also counts once for c on 3, a lone
  // "\r" gives d on 4 and a lone "\n" gives e on 5. The comment holds two line ends, so f is on 7,
  // and the end of the "//" comment puts g on 8.
  const std::string path = Write("l.dcd", "a\r\nb\n\rc\rd\ne /* x\n\ny */ f // z\ng");
  auto root = MakeRoot(path);
  // Runs the scanner by hand instead of through ScanAll, because the current line must be read
  // from the root right after each token, before the next one moves it.
  DCDGrammar::CDCDParseRun run(root.get());
  ASSERT_TRUE(run.Start(std::fopen(path.c_str(), "r")));
  std::vector<int32_t> lines;
  const char* text = nullptr;
  while (run.NextToken(&text) > 0) lines.push_back(root->GetCurrentLine());
  EXPECT_EQ(lines, (std::vector<int32_t>{1, 2, 3, 4, 5, 7, 8}));
}

// An open comment swallows the rest of the input without a token. The only trace checked is the
// notice on stdout, so the capture has to begin before the scan.
TEST_F(DCDScannerTest, UnclosedCommentEndsTheInput) {
  const std::string path = Write("c.dcd", "long /* open\n");
  auto root = MakeRoot(path);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ScanAll(*root, path), (std::vector<Token>{{T_LONG, "long"}}));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("EOF in comment\n"), std::string::npos);
}

TEST_F(DCDScannerTest, LineMarkerSetsFileAndLineOfTheNextLine) {
  const std::string path = Write("m.dcd", "#line 12 \"a.dcd\"\nlong\n#line 3 \"b.dcd\"x \"y\"\nshort");
  auto root = MakeRoot(path);
  DCDGrammar::CDCDParseRun run(root.get());
  ASSERT_TRUE(run.Start(std::fopen(path.c_str(), "r")));
  const char* text = nullptr;
  ASSERT_EQ(run.NextToken(&text), T_LONG);
  EXPECT_EQ(root->GetCurrentFile(), "a.dcd");
  EXPECT_EQ(root->GetCurrentLine(), 13);
  // The name ends at its closing double quote; the rest of the line is
  // text of the file.
  ASSERT_EQ(run.NextToken(&text), T_IDENTIFIER);
  EXPECT_STREQ(text, "x");
  EXPECT_EQ(root->GetCurrentFile(), "b.dcd");
  EXPECT_EQ(root->GetCurrentLine(), 3);
  ASSERT_EQ(run.NextToken(&text), T_STRING_CONSTANT);
  EXPECT_STREQ(text, "\"y\"");
  ASSERT_EQ(run.NextToken(&text), T_SHORT);
  EXPECT_EQ(root->GetCurrentLine(), 4);
  std::vector<std::string> opened;
  for (const auto& [number, name] : root->GetOpenedFiles()) opened.push_back(name);
  // Names from markers are listed as opened files, after the DCD itself and in order of
  // appearance, although the test writes neither a.dcd nor b.dcd to disk.
  EXPECT_EQ(opened, (std::vector<std::string>{path, "a.dcd", "b.dcd"}));
}

TEST_F(DCDScannerTest, LongMarkerNameIsCut) {
  // Must stay longer than kDCDMaxMarkerName. With a shorter name substr would return it whole and
  // the test would pass without any cut.
  const std::string name(3000, 'n');
  const std::string path = Write("m.dcd", "#line 5 \"" + name + "\"\nlong");
  auto root = MakeRoot(path);
  EXPECT_EQ(ScanAll(*root, path), (std::vector<Token>{{T_LONG, "long"}}));
  EXPECT_EQ(root->GetCurrentFile(), name.substr(0, DCDGrammar::kDCDMaxMarkerName));
  EXPECT_EQ(root->GetCurrentLine(), 6);
}

TEST_F(DCDScannerTest, IncludeReadsTheFileBesideTheDCDAndResumesAfterIt) {
  const std::string sub = Write("sub.dcd", "char\nboolean");
  const std::string path = Write("main.dcd", "long\n#include <sub.dcd> short\noctet");
  auto root = MakeRoot(path);
  DCDGrammar::CDCDParseRun run(root.get());
  ASSERT_TRUE(run.Start(std::fopen(path.c_str(), "r")));
  std::vector<std::string> seen;
  const char* text = nullptr;
  testing::internal::CaptureStdout();
  while (run.NextToken(&text) > 0) {
    // Token text, file and line are joined at once, as all three describe the current token and
    // change with the next call.
    seen.push_back(std::string(text) + "@" + fs::path(root->GetCurrentFile()).filename().string() + ":" +
                   std::to_string(root->GetCurrentLine()));
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(seen, (std::vector<std::string>{"long@main.dcd:1", "#include@main.dcd:2", "char@sub.dcd:1",
                                            "boolean@sub.dcd:2", "short@main.dcd:2", "octet@main.dcd:3"}));
  // The notice carries the full path, which shows that the bare name was looked up in the
  // directory of the DCD.
  EXPECT_NE(printed.find("Include File: " + sub + "\n"), std::string::npos);
  // Only main.dcd is left on the stack, so the included file was popped at its end.
  EXPECT_EQ(root->GetFileDepth(), 1u);
  EXPECT_EQ(root->GetMessageCount(), 0u);
}

TEST_F(DCDScannerTest, AbsoluteIncludeNamesAreUsedAsWritten) {
  const std::string other = (m_dir / "elsewhere").string();
  const std::string sub = Write("elsewhere/abs.dcd", "char");
  const std::string path = Write("main.dcd", "#include <" + sub + ">");
  auto root = MakeRoot(path);
  EXPECT_EQ(ScanAll(*root, path), (std::vector<Token>{{T_INCLUDE, "#include"}, {T_CHAR, "char"}}));
  // A drive letter and a double backslash also mark a name as absolute. The files do not exist,
  // and the test uses that: the message must show the name unchanged, without the DCD's directory
  // in front.
  for (const std::string name : {"C:\\x\\sub.dcd", "\\\\host\\share\\sub.dcd"}) {
    const std::string windows = Write("w.dcd", "#include <" + name + ">");
    auto windowsRoot = MakeRoot(windows);
    testing::internal::CaptureStdout();
    ScanAll(*windowsRoot, windows);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Include File: " + name + " was not found!\n");
    EXPECT_EQ(windowsRoot->GetStatusLevel(), PARSE_FATAL);
    EXPECT_EQ(windowsRoot->GetStatusText(), "Include file " + name + " was not found.");
  }
}

TEST_F(DCDScannerTest, MissingIncludeEndsTheInputAtLevelFive) {
  // The bracketed name alone triggers the include, with no "#include" before it. The failed open
  // ends the stream, so "short" is never delivered.
  const std::string path = Write("main.dcd", "long <missing.dcd> short");
  auto root = MakeRoot(path);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ScanAll(*root, path), (std::vector<Token>{{T_LONG, "long"}}));
  // The text is of no interest, but the call is needed to end the capture and give stdout back.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(root->GetStatusLevel(), PARSE_FATAL);
  EXPECT_EQ(root->GetStatusText(), "Include file " + (m_dir / "missing.dcd").string() + " was not found.");
}

TEST_F(DCDScannerTest, IncludeNamesLongerExtensionsAreNoInclude) {
  // With ".html" the bracketed text is no include name, so nothing is opened and no error arises;
  // the same characters are read again as ordinary tokens, beginning with "<".
  const std::string path = Write("main.dcd", "<a.html>");
  auto root = MakeRoot(path);
  EXPECT_EQ(
      ScanAll(*root, path),
      (std::vector<Token>{{'<', "<"}, {T_IDENTIFIER, "a"}, {'.', "."}, {T_IDENTIFIER, "html"}, {'>', ">"}}));
}

// The DCD file is level 0; one hundred nested includes are read, the next
// one fails.
TEST_F(DCDScannerTest, IncludesNestOneHundredDeep) {
  // Builds a chain in which each file includes the next and the last one holds "long". With 100
  // the deepest file is inc100.dcd at level 100. With 101 that file is overwritten by an include
  // of inc101.dcd, which would be level 101 and is refused.
  for (int depth : {100, 101}) {
    SCOPED_TRACE(depth);
    for (int level = 1; level < depth; ++level) {
      Write("inc" + std::to_string(level) + ".dcd", "<inc" + std::to_string(level + 1) + ".dcd>");
    }
    Write("inc" + std::to_string(depth) + ".dcd", "long");
    const std::string path = Write("main.dcd", "<inc1.dcd> short");
    auto root = MakeRoot(path);
    testing::internal::CaptureStdout();
    const std::vector<Token> tokens = ScanAll(*root, path);
    testing::internal::GetCapturedStdout();
    if (depth == 100) {
      EXPECT_EQ(tokens, (std::vector<Token>{{T_LONG, "long"}, {T_SHORT, "short"}}));
      // Only the scanner ran, so a scan without errors leaves the status as it was before any
      // parse.
      EXPECT_EQ(root->GetStatusLevel(), PARSE_NOT_PARSED);
    } else {
      // Include names give no tokens, and the scan stops before it reaches "long" or returns to
      // "short".
      EXPECT_TRUE(tokens.empty());
      EXPECT_EQ(root->GetStatusLevel(), PARSE_FATAL);
      EXPECT_EQ(root->GetStatusText(), "Include nested to deeply");
      // The status names the file that holds the refused include, not the file it asked for.
      EXPECT_EQ(fs::path(root->GetStatusFile()).filename(), "inc100.dcd");
    }
  }
}

// A flex scanner normally ends the process on a fatal error. Here the failure comes back as a
// token code, with the flex message in the status and on stderr.
TEST_F(DCDScannerTest, TokenLongerThanTheBufferFailsWithoutEndingTheProcess) {
  const std::string path = Write("big.dcd", "long " + std::string(20 * 1024, 'x') + " short");
  auto root = MakeRoot(path);
  testing::internal::CaptureStderr();
  const std::vector<Token> tokens = ScanAll(*root, path);
  const std::string printed = testing::internal::GetCapturedStderr();
  // The failure code is itself the last entry of the list, and "short" is not read after it. The
  // size check protects the two index accesses below.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], (Token{T_LONG, "long"}));
  EXPECT_EQ(tokens[1].code, T_SCANNER_FAILURE);
  EXPECT_EQ(root->GetStatusLevel(), PARSE_FATAL);
  EXPECT_EQ(root->GetStatusText(), "input buffer overflow, can't enlarge buffer because scanner uses REJECT");
  EXPECT_EQ(printed, "input buffer overflow, can't enlarge buffer because scanner uses REJECT\n");
}

TEST_F(DCDScannerTest, LongCommentsAreNoTokens) {
  // Each comment is twice as long as the identifier that overflows the buffer in the test above,
  // so comments cannot be matched as one piece.
  const std::string path = Write("big.dcd", "long /*" + std::string(40 * 1024, '-') + "*/ short //" +
                                                std::string(40 * 1024, '-') + "\nchar");
  auto root = MakeRoot(path);
  EXPECT_EQ(ScanAll(*root, path),
            (std::vector<Token>{{T_LONG, "long"}, {T_SHORT, "short"}, {T_CHAR, "char"}}));
}

TEST_F(DCDScannerTest, ReadErrorFailsWithoutEndingTheProcess) {
  // The root needs a DCD path, so an empty file is written for it. Its content plays no part,
  // since Start gets a different stream.
  auto root = MakeRoot(Write("x.dcd", ""));
  DCDGrammar::CDCDParseRun run(root.get());
  // On POSIX systems a directory can be opened for reading but the first read fails, which gives a
  // real read error without a faked stream.
  FILE* directory = std::fopen(m_dir.c_str(), "r");
  ASSERT_NE(directory, nullptr);
  ASSERT_TRUE(run.Start(directory));
  testing::internal::CaptureStderr();
  const char* text = nullptr;
  EXPECT_EQ(run.NextToken(&text), T_SCANNER_FAILURE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "input in flex scanner failed\n");
  EXPECT_EQ(root->GetStatusLevel(), PARSE_FATAL);
  EXPECT_EQ(root->GetStatusText(), "input in flex scanner failed");
  EXPECT_TRUE(run.ScannerFailed());
}

}  // namespace
}  // namespace dcdgrammar_test
