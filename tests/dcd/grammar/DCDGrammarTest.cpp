// The DCD grammar and its actions: definitions, modules, interfaces,
// operations and text blocks build the object model of the parse root;
// syntax errors, refused actions and scanner failures end the parse with
// the status that says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DCDGrammar/DCDGrammar.h"
#include "DCD_ParserClasses_src/Interface.h"
#include "DCD_ParserClasses_src/Module.h"
#include "DCD_ParserClasses_src/Operation.h"
#include "GrammarTestSupport.h"
#include "Preprocessor/Preprocessor.h"

namespace dcdgrammar_test {

// Adds a checked module lookup to the shared fixture, whose Parse, root, printed output and folder
// the tests below use.
class DCDGrammarTest : public DCDGrammarFixture {
 protected:
  DCDGrammarTest() : DCDGrammarFixture("g.dcd") {}

  CModuleInternal* Module(uint32_t id) {
    CModuleInternal* module = m_root->FindModule(id);
    // EXPECT records the miss but lets the test go on, so null can be returned. A test that
    // continues with the pointer should first assert it, or at least assert that the parse
    // succeeded.
    EXPECT_NE(module, nullptr) << "module " << id;
    return module;
  }
};

// Gives the text keys of one kind, such as Text or Error, in the order they were written. A
// missing block or a block without lists yields an empty list, so a comparison fails with a
// readable difference instead of a crash. The kind is used as an index without a check and must be
// one of the eTextKind values.
std::vector<uint16_t> TextList(const CIBlockInternal* block, int32_t kind) {
  if (block == nullptr || block->GetTextLists() == nullptr) return {};
  return (*block->GetTextLists())[kind];
}

// ---------------------------------------------------------------- structure

constexpr const char* kXmModule =
    "module xm { const long MAX = 10; typedef long Range ::Val(0 .. MAX); interface Channel { readonly "
    "attribute "
    "Range range ::Text(7); void measure(in long count; out double value) ::Id(1); } ::Id(5200); } "
    "::Id(5000);";

// Walks through the whole model built from one module: constant, typedef with a range, interface,
// attribute and operation. Pointers are asserted before use, as each step starts from the object
// found in the one before.
TEST_F(DCDGrammarTest, ExampleModuleParsesIntoTheModel) {
  ASSERT_EQ(Parse(kXmModule), 0) << m_root->GetStatusText();
  CModuleInternal* xm = Module(5000);
  ASSERT_NE(xm, nullptr);
  EXPECT_EQ(xm->GetName(), "xm");
  CInstanceInternal* max = xm->GetConstant("MAX");
  ASSERT_NE(max, nullptr);
  EXPECT_EQ(CInstanceInternal::GetLongValue(max), 10);
  EXPECT_TRUE(max->IsValueSet());

  // The cast is not checked at run time; it relies on Range being a typedef of the simple type
  // long, which the kind test below confirms.
  auto* range = static_cast<CDataTypeSimpleInternal*>(xm->GetDataType("Range"));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->GetTypeKind(), idLONG);
  EXPECT_EQ(range->GetIntMin(), 0);
  // The upper limit of "Val(0 .. MAX)" is the constant's value 10, so the constant is resolved
  // while the typedef is parsed and has to be declared before it.
  EXPECT_EQ(range->GetIntMax(), 10);
  EXPECT_EQ(range->GetAliasedType(), m_root->FindDataType("long"));
  // The typedef's range does not touch the base type.
  EXPECT_EQ(static_cast<CDataTypeSimpleInternal*>(m_root->FindDataType("long"))->GetIntMax(), 2147483647);

  CInterfaceInternal* channel = xm->GetInterfaceByName("Channel");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->GetID(), 5200u);
  CAttParamInternal* attribute = channel->GetAttParamByName("range");
  ASSERT_NE(attribute, nullptr);
  EXPECT_EQ(attribute->IsReadOnly(), 1);
  EXPECT_EQ(attribute->IsParameter(), 0);
  EXPECT_EQ(attribute->GetDataType(), range);
  EXPECT_EQ(TextList(attribute, eTextKindText), std::vector<uint16_t>{7});
  // The interface's ID is the text area of its members.
  ASSERT_NE(attribute->GetTextBlock(), nullptr);
  EXPECT_EQ((*attribute->GetTextBlock())[0], 5200);

  COperationInternal* measure = channel->GetOperationByName("measure");
  ASSERT_NE(measure, nullptr);
  EXPECT_EQ(measure->GetID(), 1u);
  EXPECT_EQ(measure->IsVirtual(), 0);
  // The two parameters are counted together, while the first "in" and the first "out" parameter
  // are fetched separately by direction.
  EXPECT_EQ(measure->GetParameterCount(), 2u);
  COperationParamInternal* in = measure->GetFirstInParam(true);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GetName(), "count");
  EXPECT_EQ(in->GetDirection(), COperationParamInternal::eIn);
  COperationParamInternal* out = measure->GetFirstOutParam(true);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetName(), "value");
  EXPECT_EQ(out->GetTypeKind(), idDOUBLE);

  EXPECT_EQ(m_root->GetMessageCount(), 0u);
  // The semantic pass is a step of its own that follows the parse; a result of 0 means that it
  // accepted the model.
  EXPECT_EQ(m_root->SemanticPass(), 0) << m_root->GetStatusText();
}

// A parse keeps its state in its own run and root: parses on two threads
// do not disturb each other.
TEST_F(DCDGrammarTest, ParsesOnTwoThreadsAreIndependent) {
  const std::string paths[2] = {Write("a.dcd", kXmModule), Write("b.dcd", "module other { } ::Id(77);")};
  // Each thread writes only to its own element, so no lock is needed; the values are read after
  // both threads have been joined.
  int failures[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // The index is captured by value because the loop variable changes while the thread is
    // running; the arrays are captured by reference and outlive the threads.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        // The fixture's root would be shared by both threads, so each round builds its own and
        // repeats the setup: version, base folder, base types, base constants, then the file.
        auto root = std::make_unique<CDCDInternal>(nullptr, nullptr, nullptr, 0, 1);
        root->SetGDIVersion(eGDI43);
        root->SetBaseFolder(paths[t].c_str());
        const bool prepared =
            root->DeclareBaseTypes() && root->DeclareBaseConstants() && root->OpenFile(paths[t].c_str()) == 0;
        // The parse runs even when the setup failed. If the file cannot be opened, the null handle
        // makes the parse return 2, which is counted as a failure below.
        const int32_t result = DCDGrammar::DCDScanAndParse(root.get(), std::fopen(paths[t].c_str(), "r"));
        // The expected ID differs per thread, 5000 or 77, and exactly one module may exist, so a
        // definition that slipped in from the other thread would be noticed.
        if (!prepared || result != 0 || root->FindModule(t == 0 ? 5000 : 77) == nullptr ||
            root->GetModules().size() != 1) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
}

TEST_F(DCDGrammarTest, ModulesInterfacesAndOperationsWithTextBlocks) {
  ASSERT_EQ(Parse("const unsigned short AREA = 12;\n"
                  "module outer {\n"
                  "  createparam long port ::Text(1 2);\n"
                  "  abstract interface Base;\n"
                  "  interface Base { attribute short s; } ::Id(11) ::Text(4) ::Message(AREA);\n"
                  "  interface Dev : Base {\n"
                  "    parameter long a, b, c ::Error(3);\n"
                  "    readonly parameter char p;\n"
                  "    createparam octet addr;\n"
                  "    void later();\n"
                  "    virtual void measure(in long n; out double v) ::Id(21);\n"
                  "    void run(void) ::Id(22) ::Info(9) ::Question(8 7 6);\n"
                  "  } ::Id(12);\n"
                  "  module inner { } ::Id(31);\n"
                  "} ::Id(30);\n"),
            0)
      << m_root->GetStatusText() << m_printed;
  CModuleInternal* outer = Module(30);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->GetInitiateParams().size(), 1u);
  // A createparam of a module is stored among its initiate parameters, and its text block keeps
  // both keys in the order written.
  EXPECT_EQ(TextList(outer->GetInitiateParams()[0].Get(), eTextKindText), (std::vector<uint16_t>{1, 2}));
  ASSERT_EQ(outer->GetSubModules().count(31), 1u);

  CInterfaceInternal* base = outer->GetInterfaceByName("Base");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(TextList(base, eTextKindText), std::vector<uint16_t>{4});
  // The key was given as the constant AREA, and the list holds its value 12, not the name.
  EXPECT_EQ(TextList(base, eTextKindMessage), std::vector<uint16_t>{12});

  CInterfaceInternal* dev = outer->GetInterfaceByName("Dev");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->GetBaseInterfaceNames(), std::vector<std::string>{"Base"});
  // The copies are made from the last name backwards; the interface takes
  // the top of the stack first.
  std::vector<std::string> order;
  // Member IDs are handed out from 1 without gaps, so the first null ends the loop. The
  // createparam "addr" takes no part in this numbering and is counted separately below.
  for (uint32_t id = 1; CAttParamInternal* member = dev->GetAttParamByID(id); ++id)
    order.push_back(member->GetName());
  // For "a, b, c" the copy for c is made first and the one for b second. That puts b on top of the
  // stack, so it is taken first, then c, then a. The parameter p comes from a later declaration
  // and follows them.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a", "p"}));
  for (const char* name : {"a", "b", "c"}) {
    CAttParamInternal* member = dev->GetAttParamByName(name);
    ASSERT_NE(member, nullptr) << name;
    EXPECT_EQ(member->IsParameter(), 1);
    EXPECT_EQ(member->IsReadOnly(), 0);
    EXPECT_EQ(TextList(member, eTextKindError), std::vector<uint16_t>{3}) << name;
  }
  EXPECT_EQ(dev->GetAttParamByName("p")->IsReadOnly(), 1);
  EXPECT_EQ(dev->GetOwnCreateParamCount(), 1u);
  // "void later();" has neither an ID nor a text block, so it is kept as a forward declaration and
  // not as an operation of the interface.
  ASSERT_NE(dev->GetForwardOperationDecl("later"), nullptr);
  EXPECT_FALSE(dev->GetForwardOperationDecl("later")->IsVirtual());
  COperationInternal* measure = dev->GetOwnOperationByName("measure");
  ASSERT_NE(measure, nullptr);
  EXPECT_EQ(measure->IsVirtual(), 1);
  COperationInternal* run = dev->GetOwnOperationByName("run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(TextList(run, eTextKindInfo), std::vector<uint16_t>{9});
  EXPECT_EQ(TextList(run, eTextKindQuestion), (std::vector<uint16_t>{8, 7, 6}));
  // The block is one flat array with three places per text kind, so the group for Info starts at 3
  // * eTextKindInfo. Its first place is the text area, which for an operation is its own ID, 22,
  // while an attribute takes the ID of its interface.
  EXPECT_EQ((*run->GetTextBlock())[3 * eTextKindInfo], 22);
  // A successful parse leaves the level untouched. Callers see success in the return value 0, not
  // in a status of its own.
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_NOT_PARSED);
}

TEST_F(DCDGrammarTest, ArrayDeclaratorsOfLaterNamesShapeTheCopiesBeforeThem) {
  ASSERT_EQ(Parse("module m { interface I { attribute long a, b, c[2]; } ::Id(2); } ::Id(1);"), 0)
      << m_root->GetStatusText();
  CInterfaceInternal* i = Module(1)->GetInterfaceByName("I");
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->GetAttParamByName("a")->GetTypeKind(), idLONG);
  EXPECT_EQ(i->GetAttParamByName("c")->GetTypeKind(), idARRAY);
  // b is written without brackets but becomes an array all the same: its copy is made after the
  // declarator of c was applied to the type. Only a keeps the plain long. The size of 8 is two
  // elements of four bytes.
  EXPECT_EQ(i->GetAttParamByName("b")->GetTypeKind(), idARRAY);
  EXPECT_EQ(i->GetAttParamByName("b")->GetDataType()->GetSize(), 8u);
}

TEST_F(DCDGrammarTest, InitialisedDeclarationsCopyTheValueToFurtherNames) {
  ASSERT_EQ(
      Parse("module m { interface I { attribute short a, b = 7; void f(inout long x = 3) ::Id(3); } ::Id(2); "
            "} ::Id(1);"),
      0)
      << m_root->GetStatusText();
  CInterfaceInternal* i = Module(1)->GetInterfaceByName("I");
  // The value is written after b only, yet a must have it too, because the names of one
  // declaration share the initialiser. The parse also accepts an initial value on an inout
  // parameter.
  for (const char* name : {"a", "b"}) {
    CAttParamInternal* member = i->GetAttParamByName(name);
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(member->IsValueSet()) << name;
    EXPECT_EQ(CInstanceInternal::GetShortValue(member), 7) << name;
  }
}

// One input text with the result of the parse and, where wanted, the status and a piece of the
// printed output.
struct ResultCase {
  const char* name;
  std::string text;
  // The return value of the parse: 0 when the input was accepted, 1 for a syntax error or a
  // refused action. It can be 0 even though something was reported, as in
  // RefusedInitiateParameterIsDropped.
  int result;
  int32_t level;  // -1: the status is not looked at
  std::string status;
  std::string printed;  // a part of what was printed, "" for nothing to look for
};

// Found by GoogleTest through the namespace of ResultCase; without it, failure reports would show
// the raw bytes of the parameter instead of the case name.
std::ostream& operator<<(std::ostream& out, const ResultCase& c) {
  return out << c.name;
}

class DCDGrammarResultTest : public DCDGrammarTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(DCDGrammarResultTest, ResultStatusAndPrintedLine) {
  const ResultCase& c = GetParam();
  EXPECT_EQ(Parse(c.text), c.result) << m_root->GetStatusText() << "\n" << m_printed;
  // Some actions refuse their input with nothing but a printed line; such cases have level -1 and
  // are told apart by that line.
  if (c.level >= 0) {
    ExpectStatus(c.level, c.status);
  }
  if (!c.printed.empty()) {
    EXPECT_NE(m_printed.find(c.printed), std::string::npos) << m_printed;
  }
}

// Some cases mark a limit from both sides: three keys are accepted and a fourth is a syntax error,
// and an ID must fit into 16 bits, so 70000 is above the highest value 65535, with or without a
// text block. Not every refusal ends the parse: a second createparam with the same name is dropped
// and the result is still 0. SeveralOperationParameterNamesLeaveInstances differs again: "in long
// a, b" passes the grammar, but the instances left on the stack are found by a check that reports
// an internal error.
INSTANTIATE_TEST_SUITE_P(
    Structure, DCDGrammarResultTest,
    ::testing::Values(
        ResultCase{"EmptyModuleWithID", "module m {} ::Id(7);", 0, PARSE_NOT_PARSED, "", ""},
        ResultCase{"ModuleWithoutIDBlock", "module m {};", 1, PARSE_SYNTAX_ERROR,
                   "parse error: \";\" is syntactical incorrect.", ""},
        ResultCase{"UnexpectedClosingBrace", "module m { } } ::Id(7);", 1, PARSE_SYNTAX_ERROR,
                   "parse error: \"}\" is syntactical incorrect.", ""},
        ResultCase{"CommaBetweenOperationParameters",
                   "module m { interface I { void f(in long a, out short b) ::Id(3); } ::Id(2); } ::Id(1);",
                   1, PARSE_SYNTAX_ERROR, "parse error: \"out\" is syntactical incorrect.", ""},
        ResultCase{"ForwardOperationOutsideInterface", "module m { void f(); } ::Id(1);", 1,
                   PARSE_SYNTAX_ERROR, "parse error: \")\" is syntactical incorrect.", ""},
        ResultCase{"ThreeKeysAccepted", "module m {} ::Id(1) ::Text(1 2 3);", 0, PARSE_NOT_PARSED, "", ""},
        ResultCase{"FourKeysAreASyntaxError", "module m {} ::Id(1) ::Text(1 2 3 4);", 1, PARSE_SYNTAX_ERROR,
                   "parse error: \"4\" is syntactical incorrect.", ""},
        ResultCase{"TextAndInfoInOneBlock", "module m {} ::Id(1) ::Text(1) ::Info(2);", 1, PARSE_SYNTAX_ERROR,
                   "parse error: \"Info\" is syntactical incorrect.", ""},
        ResultCase{"SameTextKindTwice", "module m {} ::Id(1) ::Text(1) ::Text(2);", 1, -1, "",
                   "text: SetText returned false!\n"},
        ResultCase{"KeyOutOfRange", "module m {} ::Id(1) ::Text(70000);", 1, PARSE_SEMANTIC_ERROR,
                   "70000 is out of range for dit access.", ""},
        ResultCase{"ConstantKeyOutOfRange", "const long K = 70000; module m {} ::Id(1) ::Message(K);", 1,
                   PARSE_SEMANTIC_ERROR, "Value of K is out of range for dit access.", ""},
        ResultCase{"UndeclaredBaseInterface", "module m { interface I : Nowhere { } ::Id(2); } ::Id(1);", 1,
                   PARSE_SEMANTIC_ERROR, "Nowhere is undeclared.", ""},
        ResultCase{"IDAboveSixteenBitsWithTextBlock", "module m {} ::Id(70000) ::Text(1);", 1, -1, "",
                   "ifuncblock_module: SetDITAreaID returned false!\n"},
        ResultCase{"IDAboveSixteenBitsWithoutTextBlock", "module m {} ::Id(70000);", 1, -1, "",
                   "ifuncblock_module: SetDITAreaID returned false!\n"},
        ResultCase{"IDUsedTwice", "module a {} ::Id(1); module b {} ::Id(1);", 1, PARSE_SEMANTIC_ERROR,
                   "ID is already used.", "functionid_module: ID is invalid!\n"},
        ResultCase{"UnknownConstant", "module m {} ::Id(NOPE);", 1, PARSE_SEMANTIC_ERROR,
                   "Identifier NOPE is undefined.", "constidentifier: NOPE is unknown!\n"},
        ResultCase{"DuplicateModuleName", "module a {} ::Id(1); module a {} ::Id(2);", 1,
                   PARSE_SEMANTIC_ERROR, "Identifier a is already defined.",
                   "definition module: Module was not added!\n"},
        ResultCase{"SeveralOperationParameterNamesLeaveInstances",
                   "module m { interface I { void f(in long a, b) ::Id(3); } ::Id(2); } ::Id(1);", 1,
                   PARSE_INTERNAL_ERROR, "check_stacks: g_poDCDInternal->m_oInstanceStack is not empty!", ""},
        ResultCase{"RefusedInitiateParameterIsDropped",
                   "module m { createparam long p; createparam long p; } ::Id(1);", 0, -1, "",
                   "add_initiate_param_to_module: initiate_param was not added!\n"},
        ResultCase{"InterfaceReferenceOutsideModules",
                   "interface G { } ::Id(2); interface H { attribute G g; } ::Id(3);", 1,
                   PARSE_SEMANTIC_ERROR,
                   "The use of the interface reference G is not allowed outside of modules.", ""},
        ResultCase{"UndeclaredInterfaceReference",
                   "module m { interface H { attribute Nothing n; } ::Id(3); } ::Id(1);", 1,
                   PARSE_SEMANTIC_ERROR, "Data type Nothing is undeclared.", ""},
        ResultCase{"UndefinedTypeWithoutReferences", "const Nothing n = 1;", 1, PARSE_SEMANTIC_ERROR,
                   "Data type Nothing is undefined.", ""},
        ResultCase{"InterfaceRefTypeNotAllowedInConstants", "const InterfaceRef r = NULLREF;", 1,
                   PARSE_SEMANTIC_ERROR, "Data type InterfaceRef is not allowed.", ""}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(DCDGrammarTest, InterfaceReferenceToAForwardDeclarationLandsInItsModule) {
  ASSERT_EQ(Parse("module outer { interface Later; module inner { interface User { attribute Later peer; } "
                  "::Id(3); } ::Id(2); } ::Id(1);"),
            0)
      << m_root->GetStatusText();
  // The reference is first used in "inner", but "Later" was declared in "outer", and the reference
  // type is placed with the declaration. The module that uses it gets no entry of its own.
  CDataTypeInternal* reference = Module(1)->GetDataType("Later");
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->GetTypeKind(), idINTERFACEREF);
  // The sub-modules are keyed by ID, and at() throws for a missing key, which fails the test
  // instead of going on with a null pointer.
  CModuleInternal* inner = Module(1)->GetSubModules().at(2).Get();
  EXPECT_EQ(inner->GetDataType("Later"), nullptr);
  EXPECT_EQ(inner->GetInterfaceByName("User")->GetAttParamByName("peer")->GetDataType(), reference);
}

TEST_F(DCDGrammarTest, TypedefOfAnInterfaceReferenceKeepsTheReferenceUnderTheInterfaceName) {
  ASSERT_EQ(
      Parse("module m { interface Chan { } ::Id(2); typedef Chan ChanRef; typedef Chan Other; } ::Id(1);"), 0)
      << m_root->GetStatusText();
  // Nothing in the text defines a data type called "Chan"; it is created when the interface name
  // is used as a type. Both typedefs must alias this one object, so the second use may not create
  // another.
  CDataTypeInternal* reference = Module(1)->GetDataType("Chan");
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->GetName(), "Chan");
  CDataTypeInternal* alias = Module(1)->GetDataType("ChanRef");
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->GetTypeKind(), idINTERFACEREF);
  EXPECT_EQ(alias->GetAliasedType(), reference);
  EXPECT_EQ(Module(1)->GetDataType("Other")->GetAliasedType(), reference);
}

TEST_F(DCDGrammarTest, GlobalDefinitionsOfGDI42) {
  // The version is passed as the second argument because these interfaces and operations stand
  // outside any module. DeviceBaseFct is declared first and defined afterwards, which must not
  // count as a duplicate.
  ASSERT_EQ(Parse("interface DeviceBaseFct; void GlobalOp(in long a) ::Id(9);\n"
                  "interface DeviceBaseFct { void IOFunction(in long a) ::Id(10); } ::Id(8);\n"
                  "interface TransitionFct { } ::Id(7);",
                  eGDI42),
            0)
      << m_root->GetStatusText();
  EXPECT_NE(m_root->FindGlobalInterface("DeviceBaseFct"), nullptr);
  EXPECT_NE(m_root->FindGlobalOperation("GlobalOp"), nullptr);
}

// ---------------------------------------------------------------- syntax and scanner

TEST_F(DCDGrammarTest, SyntaxErrorAfterAStrayCharacterNamesTheTokenBeforeIt) {
  // The scan ends at the stray character, so the parser meets the end of its input inside module
  // n. The last token it has seen is the brace, which is why the error names that and not the
  // character; the character itself is found in the message list.
  EXPECT_EQ(Parse("module m {} ::Id(1);\nmodule n { \x7F } ::Id(2);"), 1);
  ExpectStatus(PARSE_SYNTAX_ERROR, "parse error: \"{\" is syntactical incorrect.");
  ASSERT_EQ(m_root->GetMessageCount(), 1u);
  EXPECT_EQ(m_root->GetMessage(1)->text, "unrecognized character: \"\x7F\"");
}

TEST_F(DCDGrammarTest, StrayCharacterBetweenDefinitionsEndsTheDefinitions) {
  // Here the input ends at a point where the grammar allows it, so the result is 0 although the
  // second module was not read. The single message is what tells this apart from a complete parse.
  EXPECT_EQ(Parse("module m {} ::Id(1);\n\xB5 module n {} ::Id(2);"), 0);
  EXPECT_NE(m_root->FindModule(1), nullptr);
  EXPECT_EQ(m_root->FindModule(2), nullptr);
  EXPECT_EQ(m_root->GetMessageCount(), 1u);
}

TEST_F(DCDGrammarTest, IncludeFailureBetweenDefinitionsKeepsLevelFive) {
  // The return value alone is not enough to judge this parse: it is 0, while the status is fatal
  // and the semantic pass then refuses to run.
  EXPECT_EQ(Parse("module m {} ::Id(1);\n#include <missing.dcd>\n"), 0);
  ExpectStatus(PARSE_FATAL, "Include file " + (m_dir / "missing.dcd").string() + " was not found.");
  EXPECT_EQ(m_root->SemanticPass(), -1);
}

TEST_F(DCDGrammarTest, IncludeFailureInsideADefinitionIsASyntaxError) {
  EXPECT_EQ(Parse("module m {\n#include <missing.dcd>\n} ::Id(1);"), 1);
  // Inside a module the input cannot end, so the syntax error replaces the fatal status. The name
  // of the missing file is then left only in the printed output, checked next.
  ExpectStatus(PARSE_SYNTAX_ERROR, "parse error: \"#include\" is syntactical incorrect.");
  EXPECT_NE(m_printed.find("Include File: " + (m_dir / "missing.dcd").string() + " was not found!\n"),
            std::string::npos);
}

TEST_F(DCDGrammarTest, IncludedDefinitionsAreParsedInPlace) {
  Write("types.dcd", "const long N = 3;\ntypedef long Arr[N];\n");
  ASSERT_EQ(Parse("module m {\n#include <types.dcd>\nconst Arr a = {1, 2, 3};\n} ::Id(1);"), 0)
      << m_root->GetStatusText();
  EXPECT_NE(Module(1)->GetDataType("Arr"), nullptr);
  // N and Arr both come from the included file and belong to module m, because the include stands
  // inside it. Three elements of four bytes give 12.
  EXPECT_EQ(Module(1)->GetConstant("a")->GetDataType()->GetSize(), 12u);
}

TEST_F(DCDGrammarTest, SyntaxErrorInsideAnIncludedFileNamesItsPosition) {
  const std::string sub = Write("sub.dcd", "const long a = 1;\nconst long b = ;\n");
  EXPECT_EQ(Parse("module m {\n#include <sub.dcd>\n} ::Id(1);"), 1);
  ExpectStatus(PARSE_SYNTAX_ERROR, "parse error: \";\" is syntactical incorrect.");
  EXPECT_EQ(m_root->GetStatusFile(), sub);
  EXPECT_EQ(m_root->GetStatusLine(), 2);
}

// The preprocessor's copy carries "#line" markers; messages name the
// original files and lines.
TEST_F(DCDGrammarTest, PositionsOfThePreprocessedCopyNameTheOriginalFiles) {
  const std::string sub = Write("sub.dcd", "const long a = 1;\n// note\nconst long b = ;\n");
  const std::string main =
      Write("main.dcd", "#define N 3\nmodule m {\nconst long n = N;\n#include <sub.dcd>\n} ::Id(1);\n");
  // The capture only keeps the preprocessor's output off the console. It must be closed before the
  // next one starts, since GoogleTest allows one capture of stdout at a time.
  testing::internal::CaptureStdout();
  CPreprocessor preprocessor;
  CPreprocessorStatus* status = preprocessor.Preprocess(main.c_str());
  testing::internal::GetCapturedStdout();
  ASSERT_NE(status, nullptr);
  // Level 1 stands for warnings, which do not prevent the copy from being used.
  ASSERT_LE(status->GetStatusLevel(), 1) << status->GetStatusText();
  const std::string copy = preprocessor.GetOutputFileName();
  ASSERT_FALSE(copy.empty());
  m_root = MakeRoot(copy);
  // The root is opened on the copy, but the base folder comes from the original file, so that
  // names relative to it still resolve.
  m_root->SetBaseFolder(main.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(DCDGrammar::DCDScanAndParse(m_root.get(), std::fopen(copy.c_str(), "r")), 1);
  testing::internal::GetCapturedStdout();
  // The copy is removed only after the parse because the scanner reads from it; the checks below
  // need nothing but the root.
  EXPECT_TRUE(preprocessor.RemoveOutputFile());
  ExpectStatus(PARSE_SYNTAX_ERROR, "parse error: \";\" is syntactical incorrect.");
  EXPECT_EQ(m_root->GetStatusFile(), sub);
  EXPECT_EQ(m_root->GetStatusLine(), 3);
  std::vector<std::string> opened;
  for (const auto& [number, name] : m_root->GetOpenedFiles()) opened.push_back(name);
  // The list of opened files must contain the originals named by the markers. The test does not
  // demand that they are the only entries or that they have a certain order.
  EXPECT_NE(std::find(opened.begin(), opened.end(), main), opened.end());
  EXPECT_NE(std::find(opened.begin(), opened.end(), sub), opened.end());
}

TEST_F(DCDGrammarTest, TokenLongerThanTheBufferEndsTheParseAtLevelFive) {
  // The scanner writes its message to stderr as well, so stderr is captured both to check it and
  // to keep it out of the test output.
  testing::internal::CaptureStderr();
  const int result = Parse("module m { const long " + std::string(20 * 1024, 'x') + " = 1; } ::Id(1);");
  const std::string errors = testing::internal::GetCapturedStderr();
  // Only failure is required here, without a particular code; the reason is in the status, and the
  // semantic pass has to refuse a root in this state.
  EXPECT_NE(result, 0);
  ExpectStatus(PARSE_FATAL, "input buffer overflow, can't enlarge buffer because scanner uses REJECT");
  EXPECT_EQ(errors, "input buffer overflow, can't enlarge buffer because scanner uses REJECT\n");
  EXPECT_EQ(m_root->SemanticPass(), -1);
}

TEST_F(DCDGrammarTest, ParserStackOverflowEndsTheParseWithTwo) {
  std::string text = "typedef ";
  // Every open "sequence<" keeps entries on the parser's stack until its closing bracket arrives,
  // so 3000 levels exceed the limit before the first one can be reduced.
  for (int i = 0; i < 3000; ++i) text += "sequence<\n";
  text += "long";
  for (int i = 0; i < 3000; ++i) text += ">";
  text += " S;";
  // The overflow returns 2, not the 1 of an ordinary syntax error, although both leave the level
  // PARSE_SYNTAX_ERROR.
  EXPECT_EQ(Parse(text), 2);
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_SYNTAX_ERROR);
  // rfind with position 0 can match only at the start, so this compares the beginning of the text.
  // The token named after it depends on where the stack ran full and is left open.
  EXPECT_EQ(m_root->GetStatusText().rfind("parser stack overflow: \"", 0), 0u) << m_root->GetStatusText();
}

TEST_F(DCDGrammarTest, NullArgumentsAreRefused) {
  EXPECT_EQ(DCDGrammar::DCDScanAndParse(nullptr, nullptr), 2);
  auto root = MakeRoot(Write("x.dcd", ""));
  // With a root there is a place to record the failure, so a missing file handle also sets the
  // status; without a root the return value 2 is the only sign.
  EXPECT_EQ(DCDGrammar::DCDScanAndParse(root.get(), nullptr), 2);
  EXPECT_EQ(root->GetStatusLevel(), PARSE_INTERNAL_ERROR);
}

}  // namespace dcdgrammar_test
