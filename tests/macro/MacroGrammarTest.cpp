// The macro scanner and grammar: tokens and their values, every statement
// form with the rule numbers of its reductions, the error texts and codes,
// scanner failures and deep nesting, line counting and the collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "COErr.h"
#include "MACROParser.h"
#include "MacroGlobals.h"
#include "MacroParseRun.h"
#include "OutputCapture.h"
#include "RecordingParserManager.h"
#include "TestFiles.h"

namespace {

// Feeds macro texts to the scanner and the parser and compares what comes out. Scan yields pairs
// of token code and value as text; Parse writes its text to a temporary file, runs the parser on
// it and leaves the reductions and error text in a recording parser manager. That manager has to
// be the current one before a parse starts, which SetUp sees to. Its records are cleared for each
// Parse, while its line count runs on. The garbage collector is shared state too and has to be
// empty when a test ends.
struct TToken {
  int code;
  std::string value;
  bool operator==(const TToken& other) const { return code == other.code && value == other.value; }
};

// Lets googletest print a differing token list as code:value pairs, for example 258:Ids.
std::ostream& operator<<(std::ostream& out, const TToken& token) {
  return out << token.code << ":" << token.value;
}

class MacroGrammarTest : public ::testing::Test {
 protected:
  void SetUp() override { CParserManager::SetCurrent(&m_manager); }
  void TearDown() override {
    // The current manager is a global pointer to a member of this fixture; left set, it would
    // dangle once the fixture is destroyed.
    CParserManager::SetCurrent(nullptr);
    EXPECT_EQ(GarbageCollector().Count(), 0u);
  }

  // The tokens of a text and their values.
  std::vector<TToken> Scan(const std::string& text) {
    std::vector<TToken> tokens;
    void* scanner = nullptr;
    EXPECT_EQ(gdimacroscan_lex_init(&scanner), 0);
    // The length is passed along with the bytes, so the end of the text does not depend on a
    // terminating zero.
    MacroScanBytes(text.data(), static_cast<int>(text.size()), scanner);
    TMacroSemantic value;
    // Code 0 ends the text. The same value object is filled again by each call, so a token has to
    // be turned into text before the next one is read.
    for (int code = MacroScan(&value, scanner); code != 0; code = MacroScan(&value, scanner)) {
      std::string shown;
      // The token code decides which field of value holds the result. Hex numbers and array
      // indexes are read from the unsigned field, like plain unsigned numbers.
      switch (code) {
        case T_DEZVALUE:
          shown = std::to_string(value.dez);
          break;
        case T_UDEZVALUE:
        case T_HEXVALUE:
        case T_ARRAYIDX:
          shown = std::to_string(value.udez);
          break;
        case T_FLOATVALUE: {
          char number[64];
          // %g drops trailing zeros and resolves the exponent, so "+2.5e1" is listed as "25".
          std::snprintf(number, sizeof number, "%g", value.real);
          shown = number;
          break;
        }
        default:
          // Keywords, names and single characters such as '(' carry their own text.
          shown = value.text;
          break;
      }
      tokens.push_back({code, shown});
    }
    gdimacroscan_lex_destroy(scanner);
    // The token texts have been copied into the list by now, so the collector can let go of what
    // scanning left in it; TearDown expects it empty.
    GarbageCollector().Collect();
    return tokens;
  }

  int16_t Parse(const std::string& text, const char* name = "test.mac") {
    const std::string path = m_dir.File(name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the parser opens it. Binary mode keeps "\r\n" as the test wrote it. A second
    // call with the same name overwrites the file.
    std::ofstream(path, std::ios::binary) << text;
    // Without this, reductions of an earlier text in the same test would be taken for those of the
    // new one.
    m_manager.Clear();
    return ParseMacroFile(STRING(path.c_str()));
  }

  std::string ErrorText() const {
    const char* text = m_manager.GetErrorText().AsCharPtr();
    return text != nullptr ? text : "";
  }

  gditest::CTempDir m_dir{"gdi_macro_"};
  CRecordingParserManager m_manager;
};

// The longest match wins: "Ids" is an identifier although it starts with the language id "Id".
// Where two rules match the same length, the earlier one wins, so "Id" itself is a language id.
// Small changes in a text can therefore change its token: "-1.5" is a float but "-12.5" a file
// name, and "libFake.so" falls into three tokens where "./drivers/libFake.so" is one.
TEST_F(MacroGrammarTest, TokensFollowTheLongestMatchAndTheRuleOrder) {
  // Numbers too large for their type stop at its limit and do not wrap: 99999999999 becomes
  // 4294967295, its negative becomes -2147483648, and nine hex F digits become 4294967295. A lone
  // "-" is the number 0. A lower-case exponent belongs to its float, but "12.5E3" splits into 12.5
  // and the identifier E3.
  const struct {
    const char* text;
    std::vector<TToken> tokens;
  } cases[] = {
      {"Id", {{T_LANGUAGEID, "Id"}}},
      {"Ids", {{T_IDENTIFIER, "Ids"}}},
      {"I", {{T_IDENTIFIER, "I"}}},
      {"_x1", {{T_IDENTIFIER, "_x1"}}},
      {"4.5", {{T_FLOATVALUE, "4.5"}}},
      {"4.5.0.0", {{T_VERSION, "4.5.0.0"}}},
      {"-12.5", {{T_FILENAME, "-12.5"}}},
      {"-1.5", {{T_FLOATVALUE, "-1.5"}}},
      {"+2.5e1", {{T_FLOATVALUE, "25"}}},
      {"12.5E3", {{T_FLOATVALUE, "12.5"}, {T_IDENTIFIER, "E3"}}},
      {"007", {{T_UDEZVALUE, "7"}}},
      {"99999999999", {{T_UDEZVALUE, "4294967295"}}},
      {"-", {{T_DEZVALUE, "0"}}},
      {"+17", {{T_DEZVALUE, "17"}}},
      {"-99999999999", {{T_DEZVALUE, "-2147483648"}}},
      {"+99999999999", {{T_DEZVALUE, "2147483647"}}},
      {"0x1f", {{T_HEXVALUE, "31"}}},
      {"0XFFFFFFFFF", {{T_HEXVALUE, "4294967295"}}},
      {"[12]", {{T_ARRAYIDX, "12"}}},
      {"'\\n'", {{T_CHARVALUE, "\\n"}}},
      {"'a'", {{T_CHARVALUE, "a"}}},
      {"''", {{T_CHARVALUE, ""}}},
      {"\"one\" and \"two\"", {{T_STRINGVALUE, "one\" and \"two"}}},
      {"\"a\"\n\"b\"", {{T_STRINGVALUE, "a"}, {T_STRINGVALUE, "b"}}},
      {"./drivers/libFake.so", {{T_FILENAME, "./drivers/libFake.so"}}},
      {"C:\\gdi\\x.dcd", {{T_FILENAME, "C:\\gdi\\x.dcd"}}},
      {"libFake.so", {{T_IDENTIFIER, "libFake"}, {'.', "."}, {T_LANGUAGEID, "so"}}},
      {"1.0.0.0", {{T_VERSION, "1.0.0.0"}}},
      {"( ) { } = . @ ; ,", {{'(', "("}, {')', ")"}, {'{', "{"}, {'}', "}"}, {'=', "="}, {'.', "."}, {'@', "@"},
                               {';', ";"}, {',', ","}}},
      {"a /* x\ny */ b // c\nd", {{T_IDENTIFIER, "a"}, {T_IDENTIFIER, "b"}, {T_IDENTIFIER, "d"}}},
      {"VD:", {{T_VD, "VD:"}}},
      {"VD", {{T_LANGUAGEID, "VD"}}},
  };
  // The order and number of tokens count as well. A string runs to the last quote on its line, so
  // \"one\" and \"two\" on one line make a single token with the inner quotes kept, while a line
  // break between two strings gives two tokens.
  for (const auto& c : cases) {
    EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
  }

  // Brackets and colons are part of a keyword: "VD:" is one, while "VD" in the table above is a
  // language id.
  const struct {
    const char* text;
    int code;
  } keywords[] = {
      {"[LOAD_DRIVER]", T_LOAD_DRIVER},
      {"[UNLOAD_DRIVER]", T_UNLOAD_DRIVER},
      {"DRIVERINSTANCENAME:", T_DRIVERINSTANCENAME},
      {"DRIVER:", T_DRIVER},
      {"DCDFILE:", T_DCDFILE},
      {"DITFILE:", T_DITFILE},
      {"[SLEEP]", T_SLEEP},
      {"[GDI_INITIATE]", T_GDI_INITIATE},
      {"[DCDDEF_BEGIN]", T_DCDDEF_BEGIN},
      {"[DCDDEF_END]", T_DCDDEF_END},
      {"VDINSTANCENAME:", T_VDINSTANCENAME},
      {"TRANSITION-ID:", T_TRANSITION_ID},
      {"JOBID:", T_JOBID},
      {"[BEGIN_SET_PARAMETER]", T_BEGIN_SET_PARAMETER},
      {"[END_SET_PARAMETER]", T_END_SET_PARAMETER},
      {"[NO_SET_PARAMETER]", T_NO_SET_PARAMETER},
      {"[GDI_CREATEFUNCOBJ]", T_GDI_CREATEFUNCOBJ},
      {"DEVFUNCINSTANCENAME:", T_DEVFUNCINSTANCENAME},
      {"[GDI_CREATECOMMOBJ]", T_GDI_CREATECOMMOBJ},
      {"[GDI_DELETEFFUNCOBJ]", T_GDI_DELETEFFUNCOBJ},
      {"[GDI_DELETECOMMOBJ]", T_GDI_DELETECOMMOBJ},
      {"[GDI_READ]", T_GDI_READ},
      {"[GDI_WRITE]", T_GDI_WRITE},
      {"[GDI_EXECUTE]", T_GDI_EXECUTE},
      {"OPERATIONNAME:", T_OPERATIONNAME},
      {"[GDI_CONCLUDE]", T_GDI_CONCLUDE},
      {"[GDI_ABORT]", T_GDI_ABORT},
      {"[GDI_IDENTIFY]", T_GDI_IDENTIFY},
      {"[GDI_STATUS]", T_GDI_STATUS},
      {"[GLOBALDCDDEF_BEGIN]", T_GLOBALDCDDEF_BEGIN},
      {"[GLOBALDCDDEF_END]", T_GLOBALDCDDEF_END},
      {"[CREATEOPERATION]", T_CREATEOPERATION},
      {"[AUTOTRANSITION_OFF]", T_AUTOTRANSITION_OFF},
      {"[AUTOTRANSITION_ON]", T_AUTOTRANSITION_ON},
      {"[TERMINATE_PREPARATION]", T_TERMINATE_PREPARATION},
      {"<US>", T_US},
      {"<S>", T_S},
      {"<L>", T_L},
      {"<UL>", T_UL},
      {"<F>", T_F},
      {"<D>", T_D},
      {"<C>", T_C},
      {"<O>", T_O},
      {"<B>", T_B},
      {"<E>", T_E},
      {"<ST>", T_ST},
      {"<U>", T_U},
      {"<SQ>", T_SQ},
      {"VD:", T_VD},
      {"[PARAMETER_BEGIN]", T_PARAMETER_BEGIN},
      {"[PARAMETER_END]", T_PARAMETER_END},
      {"[NO_PARAMETER]", T_NO_PARAMETER},
      {"FO:", T_FO},
      {"OP:", T_OP},
      {"[INPUTPARAMETER_BEGIN]", T_INPUTPARAMETER_BEGIN},
      {"[INPUTPARAMETER_END]", T_INPUTPARAMETER_END},
      {"[NO_INPUTPARAMETER]", T_NO_INPUTPARAMETER},
      {"[OUTPUTPARAMETER_BEGIN]", T_OUTPUTPARAMETER_BEGIN},
      {"[OUTPUTPARAMETER_END]", T_OUTPUTPARAMETER_END},
      {"[NO_OUTPUTPARAMETER]", T_NO_OUTPUTPARAMETER},
      {"COP:", T_COP},
      {"COA:", T_COA},
      {"COA-RO:", T_COARO},
      {"LANGUAGE:", T_LANGUAGE},
      {"DCDVERSION:", T_DCDVERSION},
      {"GDIVERSION:", T_GDIVERSION},
      {"OPERATIONINSTANCENAME:", T_OPERATIONINSTANCENAME},
      {"COMOBJINSTANCENAME:", T_COMOBJINSTANCENAME},
      {"[BLOB_BEGIN]", T_BLOB_BEGIN},
      {"[BLOB_END]", T_BLOB_END},
  };
  for (const auto& k : keywords) {
    // The expected list has a single entry whose value is the keyword as written, so a keyword
    // that the scanner breaks up fails even if its first piece has the right code.
    EXPECT_EQ(Scan(k.text), (std::vector<TToken>{{k.code, k.text}})) << k.text;
  }
  // Single characters use their own character code as token code, so named tokens have to lie
  // above that range. These two checks pin the numbers of two of them.
  EXPECT_EQ(T_IDENTIFIER, 258);
  EXPECT_EQ(T_CHARVALUE, 338);
}

// One statement, its rule and a rule of the parts it is made of.
struct TFormCase {
  const char* form;
  std::string text;
  // Rules that have to occur at least once, in whatever order; a parse may reduce by others that
  // are not listed.
  std::vector<int32_t> rules;
};

// Puts the basic types, an enum, a structure, a sequence, unions, a variable of a defined type and
// the object and operation forms into one block, so that one parse reaches their rules. TColour
// and TPair are defined ahead of their use. TNumbered gives each label another form: a character,
// a hex number, a negative and an unsigned one. The four operations cover the combinations of
// input and output parameters.
const char* const kGlobalBlock =
    "[GLOBALDCDDEF_BEGIN]\n"
    "@ <B> bFlag; @ <C> cText[4]; @ <O> oByte; @ <UL> ulVal; @ <L> lVal; @ <US> usVal; @ <S> sVal;\n"
    "@ <F> fVal; @ <D> dVal;\n"
    "@ <E> { eRed = 0, eGreen = +5, eBlue = 0x6 } TColour;\n"
    "@ <ST> { <L> lFirst; <S> sSecond[2]; } TPair;\n"
    "@ <SQ> [8] { <D> } TSeq;\n"
    "@ <U> ( TColour ) { eRed = <L> lRed; eGreen = <D> dGreen; <C> cOther; } TUnion;\n"
    "@ <U> ( <L> ) { 'a' = <L> lCharLabel; 0x2 = <L> lHexLabel; -3 = <L> lDezLabel; 4 = <L> lUdezLabel; }"
    " TNumbered;\n"
    "@ TPair pairValue;\n"
    "@ FO: Func ( 100 ; 200 ) [NO_PARAMETER];\n"
    "@ COA: attr ( 100 ; 200 ; 1 ) [PARAMETER_BEGIN] <L> value; [PARAMETER_END];\n"
    "@ COP: par ( 100 ; 200 ; 2 ) [PARAMETER_BEGIN] <S> param; [PARAMETER_END];\n"
    "@ COA-RO: roAttr ( 100 ; 200 ; 3 ) [PARAMETER_BEGIN] <B> flag; [PARAMETER_END];\n"
    "@ OP: opBoth ( 100 ; 200 ; 10 ) [INPUTPARAMETER_BEGIN] <L> lIn; [INPUTPARAMETER_END]\n"
    "  [OUTPUTPARAMETER_BEGIN] <L> lOut; [OUTPUTPARAMETER_END];\n"
    "@ OP: opOut ( 100 ; 200 ; 11 ) [NO_INPUTPARAMETER] [OUTPUTPARAMETER_BEGIN] <L> lOut; "
    "[OUTPUTPARAMETER_END];\n"
    "@ OP: opIn ( 100 ; 200 ; 12 ) [INPUTPARAMETER_BEGIN] <L> lIn; [INPUTPARAMETER_END] "
    "[NO_OUTPUTPARAMETER];\n"
    "@ OP: opNone ( 100 ; 200 ; 13 ) [NO_INPUTPARAMETER] [NO_OUTPUTPARAMETER];\n"
    "[GLOBALDCDDEF_END];\n";

// The block is the last part of the load statement. With it the table below expects rule 166,
// without it rule 167.
std::string LoadWithDcd(bool block) {
  return std::string(
             "[LOAD_DRIVER] DRIVER: ./drivers/libGdiFakeDriver.so; DRIVERINSTANCENAME: Drv;\n"
             "DCDFILE: ./test.dcd; LANGUAGE: en; DCDVERSION: 1.0.0.0; GDIVERSION: 4.4.0.0;\n") +
         (block ? kGlobalBlock : "");
}

// A DIT file takes the place of the DCD file and its LANGUAGE part. The expected rules are 169
// with the block and 168 without.
std::string LoadWithDit(bool block) {
  return std::string(
             "[LOAD_DRIVER] DRIVER: /opt/gdi/libOther.so; DRIVERINSTANCENAME: Other;\n"
             "DITFILE: ./other_en.dit; DCDVERSION: 1.0.0.0; GDIVERSION: 4.3.0.0;\n") +
         (block ? "[GLOBALDCDDEF_BEGIN] @ FO: Func ( 1 ; 2 ) [NO_PARAMETER]; [GLOBALDCDDEF_END];\n" : "");
}

// Each form is parsed as a file of its own, so a rule it expects cannot be supplied by another
// form. The numbers are those the parser reports, so a grammar change that renumbers its rules
// means updating this table.
TEST_F(MacroGrammarTest, EveryStatementFormReducesByItsRules) {
  const TFormCase cases[] = {
      {"load with DCD and block", LoadWithDcd(true),
       {171, 40, 43, 44, 46, 48, 50, 52, 54, 56, 96, 98, 100, 101, 102, 79, 81, 83, 84, 94, 60, 71, 72, 77, 58, 68,
        74, 75, 76, 78, 103, 105, 107, 108, 109, 111, 110, 113, 112, 114, 153, 154, 155, 156, 157, 161, 162, 163,
        166, 9, 3}},
      {"load with DCD", LoadWithDcd(false), {167}},
      {"load with DIT", LoadWithDit(false), {168}},
      {"load with DIT and block", LoadWithDit(true), {107, 169}},
      {"initiate with parameters",
       "[GDI_INITIATE] DRIVERINSTANCENAME: Drv; [DCDDEF_BEGIN] VD: Module ( 100 ) [PARAMETER_BEGIN] "
       "<US> usPort; [PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: Vd1; TRANSITION-ID: 1; JOBID: 2;\n"
       "[BEGIN_SET_PARAMETER] usPort = 12; [END_SET_PARAMETER];",
       {135, 129, 148, 136, 131, 6}},
      {"initiate without parameters",
       "[GDI_INITIATE] DRIVERINSTANCENAME: Drv; [DCDDEF_BEGIN] VD: Module ( 100 ) [NO_PARAMETER] [DCDDEF_END] "
       "VDINSTANCENAME: Vd2; TRANSITION-ID: 1; JOBID: 3; [NO_SET_PARAMETER];",
       {130, 132}},
      {"create function object with local definitions",
       "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; JOBID: 4; [DCDDEF_BEGIN] "
       "FO: Func ( 100 ; 200 ) [PARAMETER_BEGIN] @ <L> lLocal; @ FO: Sub ( 100 ; 201 ) [NO_PARAMETER]; "
       "@ <S> sLocal; <L> lCreate; [PARAMETER_END] [DCDDEF_END] [BEGIN_SET_PARAMETER] lCreate = -5; "
       "[END_SET_PARAMETER];",
       {160, 124, 122, 126, 123, 127, 152, 147, 158, 7}},
      {"create function object",
       "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun2; JOBID: 5; [DCDDEF_BEGIN] "
       "FO: Func ( 100 ; 200 ) [NO_PARAMETER] [DCDDEF_END] [NO_SET_PARAMETER];",
       {153, 159}},
      {"create communication object",
       "[GDI_CREATECOMMOBJ] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; COMOBJINSTANCENAME: Attr1; "
       "JOBID: 6; [DCDDEF_BEGIN] COA: attr ( 100 ; 200 ; 1 ) [PARAMETER_BEGIN] <L> value; [PARAMETER_END] "
       "[DCDDEF_END];",
       {162, 164, 8}},
      {"create operation",
       "[CREATEOPERATION] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; OPERATIONINSTANCENAME: Op1; JOBID: 7; "
       "[DCDDEF_BEGIN] OP: opNone ( 100 ; 200 ; 13 ) [NO_INPUTPARAMETER] [NO_OUTPUTPARAMETER] [DCDDEF_END];",
       {157, 165, 20}},
      {"write",
       "[GDI_WRITE] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; COMOBJINSTANCENAME: Attr1; JOBID: 8;\n"
       "[BEGIN_SET_PARAMETER] value = 0x10; tPair.lFirst = 1; arr[2].sSecond[1] = 'x'; name = \"text\";\n"
       "real = 1.5; neg = -3; [END_SET_PARAMETER];",
       {146, 136, 138, 137, 139, 142, 144, 145, 143, 141, 176, 14}},
      {"read",
       "[GDI_READ] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; COMOBJINSTANCENAME: Attr1; JOBID: 9;",
       {175, 13}},
      {"execute with parameters",
       "[GDI_EXECUTE] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; OPERATIONINSTANCENAME: Op1; JOBID: 10;\n"
       "[BEGIN_SET_PARAMETER] lIn = 1; [END_SET_PARAMETER];",
       {148, 177, 15}},
      {"execute",
       "[GDI_EXECUTE] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; OPERATIONINSTANCENAME: Op1; JOBID: 11;\n"
       "[NO_SET_PARAMETER];",
       {178}},
      {"delete communication object",
       "[GDI_DELETECOMMOBJ] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; COMOBJINSTANCENAME: Attr1; JOBID: 12;",
       {174, 12}},
      {"delete function object", "[GDI_DELETEFFUNCOBJ] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; JOBID: 13;",
       {173, 11}},
      {"identify", "[GDI_IDENTIFY] VDINSTANCENAME: Vd1; JOBID: 14;", {182, 18}},
      {"status", "[GDI_STATUS] VDINSTANCENAME: Vd1; JOBID: 15;", {183, 19}},
      {"abort", "[GDI_ABORT] VDINSTANCENAME: Vd1;", {180, 17}},
      {"terminate preparation", "[TERMINATE_PREPARATION] VDINSTANCENAME: Vd1;", {181, 24}},
      {"conclude", "[GDI_CONCLUDE] VDINSTANCENAME: Vd1; JOBID: 16;", {179, 16}},
      {"transitions off", "[AUTOTRANSITION_OFF] DRIVERINSTANCENAME: Drv;", {135, 133, 22}},
      {"transitions on", "[AUTOTRANSITION_ON] DRIVERINSTANCENAME: Drv;", {135, 134, 23}},
      {"sleep", "[SLEEP] 100;", {172, 10}},
      {"blob", "[BLOB_BEGIN] \"any text\" [BLOB_END]", {26, 25}},
      {"unload", "[UNLOAD_DRIVER] DRIVERINSTANCENAME: Drv;", {170, 21}},
  };
  std::vector<int32_t> all;
  for (const TFormCase& c : cases) {
    SCOPED_TRACE(c.form);
    // A form that fails to parse ends the test here with the parser's error text, as its missing
    // rules would say nothing more.
    ASSERT_EQ(Parse(c.text), 0) << ErrorText();
    const std::vector<int32_t> rules = m_manager.Rules();
    for (int32_t rule : c.rules) {
      // The failure names the rule; the form comes from the trace above.
      EXPECT_NE(std::find(rules.begin(), rules.end(), rule), rules.end()) << "rule " << rule;
    }
    all.insert(all.end(), rules.begin(), rules.end());
  }
  // The values a statement's reduction carries, as written.
  ASSERT_EQ(Parse("[SLEEP] 100;"), 0);
  ASSERT_NE(m_manager.Find(172), nullptr);
  EXPECT_EQ(m_manager.Find(172)->values, (std::vector<std::string>{"[SLEEP]", "100", ";"}));
  ASSERT_EQ(Parse(LoadWithDcd(false)), 0);
  ASSERT_NE(m_manager.Find(171), nullptr);
  // The terminating semicolon is not among the values, so it belongs to the enclosing statement's
  // rule.
  EXPECT_EQ(m_manager.Find(171)->values, (std::vector<std::string>{"DRIVER:", "./drivers/libGdiFakeDriver.so"}));
  const TReduction* load = m_manager.Find(167);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->values[0], "[LOAD_DRIVER]");
  // A part that was itself reduced earlier, here the driver by rule 171, takes one place and is
  // shown as "@". Counting on from it, semicolons included, "LANGUAGE:" is value 9 and "en" value
  // 10, while "GDIVERSION:" is 15 and its number 16.
  EXPECT_EQ(load->values[1], "@");
  EXPECT_EQ(load->values[10], "en");
  EXPECT_EQ(load->values[16], "4.4.0.0");
}

TEST_F(MacroGrammarTest, TheFixturesParseAsTheyShould) {
  const struct {
    const char* file;
    int16_t result;
    // Statements reduced before the parse ended, which can be more than none for a failing file:
    // unrecognized_character.mac yields one and then fails.
    size_t statements;
  } cases[] = {{"all_forms.mac", 0, 21}, {"comments_only.mac", 0, 0}, {"version_as_float.mac", COCODE_MACRO_SYNTAX, 0},
               {"unrecognized_character.mac", COCODE_MACRO_SYNTAX, 1}};
  for (const auto& c : cases) {
    // The fixtures go to ParseMacroFile directly and not through Parse, so the records have to be
    // cleared here.
    m_manager.Clear();
    // Keeps what the parser prints out of the test's own output; Finish ends the capture before
    // the checks that follow it.
    gditest::COutputCapture quiet(STDOUT_FILENO);
    EXPECT_EQ(ParseMacroFile(STRING((std::string(MACRO_DATA) + "/" + c.file).c_str())), c.result) << c.file;
    quiet.Finish();
    // One reduction of MacroCalls (rules 6 to 25) per statement.
    const std::vector<int32_t> rules = m_manager.Rules();
    EXPECT_EQ(static_cast<size_t>(std::count_if(rules.begin(), rules.end(), [](int32_t r) { return r >= 6 && r <= 25; })),
              c.statements)
        << c.file;
  }
}

TEST_F(MacroGrammarTest, AnEmptyFileOrOneOfCommentsHasNoStatement) {
  for (const char* text : {"", "  \n\t\n", "/* only\n a comment */\n// and a line\n"}) {
    EXPECT_EQ(Parse(text), 0) << text;
    // Blanks and comments produce no token, so rule 2 is the one reduction, and the file counts as
    // a success.
    EXPECT_EQ(m_manager.Rules(), (std::vector<int32_t>{2})) << text;
  }
  EXPECT_EQ(ParseMacroFile(STRING("")), 0);
}

TEST_F(MacroGrammarTest, SyntaxErrorsQuoteTheLastTokenAndFailTheParse) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[LOAD_DRIVER] DRIVER: ./libFake.so; DRIVERINSTANCENAME: Drv; DITFILE: ./x_en.dit;\n"
       "DCDVERSION: 1.0.0.0; GDIVERSION: 4.5;",
       "syntax error: <4.5> is syntactical incorrect."},
      {"[SLEEP] 100; [SLEEP] 200", "syntax error: <200> is syntactical incorrect."},
      {"OPERATIONNAME:", "syntax error: <OPERATIONNAME:> is syntactical incorrect."},
      {"[GDI_WRITE] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; COMOBJINSTANCENAME: Attr1; JOBID: 8;\n"
       "[BEGIN_SET_PARAMETER] Id = 1; [END_SET_PARAMETER];",
       "syntax error: <Id> is syntactical incorrect."},
      {"[GDI_WRITE] VDINSTANCENAME: Vd1; DEVFUNCINSTANCENAME: Fun1; COMOBJINSTANCENAME: Attr1; JOBID: 8;\n"
       "[BEGIN_SET_PARAMETER] value = -12.5; [END_SET_PARAMETER];",
       "syntax error: <-12.5> is syntactical incorrect."},
  };
  for (const auto& c : cases) {
    // Reset for each row, so the -1030 checked below must come from this parse and not from the
    // row before.
    m_manager.SetLastCode(0);
    EXPECT_EQ(Parse(c.text), COCODE_MACRO_SYNTAX) << c.text;
    EXPECT_EQ(ErrorText(), c.error);
    EXPECT_EQ(m_manager.GetLastCode(), -1030);
  }
}

// The manager can stop a parse by refusing a reduction. The refused rule is still recorded, once,
// because the second statement is never reached. The last code stays 0, so the return value alone
// tells of the failure; a syntax error would have set it.
TEST_F(MacroGrammarTest, ARefusedReductionFailsTheParse) {
  m_manager.Refuse(172);
  m_manager.SetLastCode(0);
  EXPECT_EQ(Parse("[SLEEP] 100; [SLEEP] 200;"), COCODE_MACRO_SYNTAX);
  EXPECT_EQ(m_manager.Rules(), (std::vector<int32_t>{172}));
  EXPECT_EQ(m_manager.GetLastCode(), 0);
}

TEST_F(MacroGrammarTest, AnUnrecognizedCharacterFailsTheParseWithItsLine) {
  gditest::COutputCapture output(STDOUT_FILENO);
  const int16_t result = Parse("[SLEEP] 1;\n/* two\nlines */ [gdi_read] [SLEEP] 2;\n");
  // Ends the capture before the checks, so that a failure message is not swallowed with the
  // parser's output.
  const std::string printed = output.Finish();
  EXPECT_EQ(result, COCODE_MACRO_SYNTAX);
  EXPECT_NE(printed.find("unrecognized character \"[\" line 3!\n"), std::string::npos) << printed;
  EXPECT_EQ(ErrorText(), "unrecognized character: >[<");
  // The statement before it was read; nothing after it.
  const std::vector<int32_t> rules = m_manager.Rules();
  EXPECT_EQ(std::count(rules.begin(), rules.end(), 172), 1);
}

TEST_F(MacroGrammarTest, AMissingFileIsNotParsed) {
  const std::string path = m_dir.File("missing.mac");
  // Called directly, since Parse would create the file first.
  EXPECT_EQ(ParseMacroFile(STRING(path.c_str())), COCODE_MACRO_FILE);
  EXPECT_EQ(ErrorText(), "Could not open the file: " + path);
}

TEST_F(MacroGrammarTest, LinesAreCountedAcrossFilesAndInsideComments) {
  EXPECT_EQ(m_manager.GetLineNumber(), 1);
  ASSERT_EQ(Parse("[SLEEP] 1;\n/* a\nb */\n// c\n"), 0);
  // Starting from 1, the text has four line breaks, one of them inside the block comment, which
  // gives 5.
  EXPECT_EQ(m_manager.GetLineNumber(), 5);
  ASSERT_EQ(Parse("[SLEEP] 1;\r\n[SLEEP] 2;\r\n"), 0);
  // The count goes on from 5 although Parse has cleared the records, and "\r\n" counts as one
  // line: two more make 7.
  EXPECT_EQ(m_manager.GetLineNumber(), 7);
}

// Both limits have to come back as an error code and text, because a scanner or parser that ended
// the process would take the calling program with it. The collector is checked after each failure,
// so an aborted parse must not leave its token texts behind.
TEST_F(MacroGrammarTest, AnOversizedTokenAndTooDeepANestingFailWithoutEndingTheProcess) {
  // 20480 characters without a break have to fit the scanner's buffer as one token, and a scanner
  // that uses REJECT cannot enlarge that buffer.
  const std::string longName(20 * 1024, 'n');
  EXPECT_EQ(Parse("[SLEEP] 1; " + longName + " "), COCODE_MACRO_SYNTAX);
  EXPECT_EQ(ErrorText(), "input buffer overflow, can't enlarge buffer because scanner uses REJECT");
  EXPECT_EQ(GarbageCollector().Count(), 0u);

  std::string nested = "[LOAD_DRIVER] DRIVER: ./libFake.so; DRIVERINSTANCENAME: Drv; DITFILE: ./x_en.dit;\n"
                       "DCDVERSION: 1.0.0.0; GDIVERSION: 4.3.0.0; [GLOBALDCDDEF_BEGIN] @ ";
  // No level is ever closed, so the parser's stack keeps growing until it meets its limit.
  for (int i = 0; i < 6000; ++i) {
    nested += "<ST> {\n";
  }
  EXPECT_EQ(Parse(nested), COCODE_MACRO_SYNTAX);
  // rfind with position 0 tests for a prefix. The token quoted after it depends on where the limit
  // is met, so it is left open.
  EXPECT_EQ(ErrorText().rfind("memory exhausted: <", 0), 0u) << ErrorText();
  EXPECT_EQ(GarbageCollector().Count(), 0u);

  // A comment and a string longer than the buffer: the comment is read in
  // pieces, the string is one token.
  EXPECT_EQ(Parse("/*" + std::string(40000, 'c') + "*/ [SLEEP] 1;"), 0);
  EXPECT_EQ(Parse("[BLOB_BEGIN] \"" + std::string(20000, 's') + "\" [BLOB_END]"), COCODE_MACRO_SYNTAX);
}

// A comment that its file never closes swallowed what follows it: the
// parse fails whether or not what is left is complete, naming the line of
// the file where the comment began (the parser manager's count goes on
// across files; the file's own line is the one to look at).
TEST_F(MacroGrammarTest, AnUnfinishedCommentFailsTheParseNamingWhereItBegan) {
  ASSERT_EQ(Parse("[SLEEP] 1;\n[SLEEP] 2;\n", "before.mac"), 0);
  const struct {
    const char* name;
    std::string text;
    int16_t result;
    int line;  // of the comment; 0: closed
  } cases[] = {
      {"closed", "[SLEEP] 1;\n/* closed\n*/ [SLEEP] 2;\n", 0, 0},
      {"after a whole statement", "[SLEEP] 1;\n/* never closed\n[SLEEP] 2;\n", COCODE_MACRO_SYNTAX, 2},
      {"at the end", "[SLEEP] 1; /* never closed\n", COCODE_MACRO_SYNTAX, 1},
      {"inside a statement", "[SLEEP] 1;\n\n[SLEEP] /* never closed\n2;\n", COCODE_MACRO_SYNTAX, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gditest::COutputCapture output(STDOUT_FILENO);
    const int16_t result = Parse(c.text);
    const std::string printed = output.Finish();
    EXPECT_EQ(result, c.result);
    // A comment that is closed must neither print nor set an error text, so the check for open
    // comments raises no false alarm.
    if (c.line == 0) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(ErrorText(), "");
      continue;
    }
    // Put together at run time because the path lies in the test's temporary directory.
    const std::string text = "a comment opened at line " + std::to_string(c.line) + " of " +
                             m_dir.File("test.mac") + " is never closed; nothing of the file is run";
    // The whole output is compared, so a further syntax error message would fail the case. The
    // "EOF in comment" line is printed only and is not part of the error text.
    EXPECT_EQ(printed, "EOF in comment\n" + text + "\n");
    EXPECT_EQ(ErrorText(), text);
  }
}

}  // namespace
