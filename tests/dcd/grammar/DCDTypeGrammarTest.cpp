// The DCD grammar of data types, constants, initialisers and value ranges:
// typedef lists with their copies, enums, structs, unions, sequences and
// arrays, the initialisation targets, and ::Val ranges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DCDGrammar/DCDGrammar.h"
#include "DCD_ParserClasses_src/Interface.h"
#include "DCD_ParserClasses_src/Module.h"
#include "GrammarTestSupport.h"

namespace dcdgrammar_test {

// Shared by all grammar cases below. A case parses a text through the base fixture, then looks at
// the types and constants in m_root or at the status and the text in m_printed.
class DCDTypeGrammarTest : public DCDGrammarFixture {
 protected:
  DCDTypeGrammarTest() : DCDGrammarFixture("t.dcd") {}

  // For texts that must parse. The ASSERT leaves only this helper, so the calling test goes on
  // after a failed parse; the status and the printed text are added to the failure to show the
  // cause.
  void ParseOk(const std::string& text) {
    ASSERT_EQ(Parse(text), 0) << m_root->GetStatusText() << "\n" << m_printed;
  }

  // Finds a type of the root scope. The cast is unchecked, so the caller must name a simple type
  // and not an array, struct, union, enum or sequence. An unknown name is recorded as a failure
  // and gives null.
  CDataTypeSimpleInternal* Simple(const char* name) {
    CDataTypeInternal* type = m_root->FindDataType(name);
    EXPECT_NE(type, nullptr) << name;
    return static_cast<CDataTypeSimpleInternal*>(type);
  }

  // Looks in the root scope only. Constants declared in a module are reached through that module's
  // GetConstant.
  CInstanceInternal* Constant(const char* name) {
    CInstanceInternal* constant = m_root->FindConstant(name);
    EXPECT_NE(constant, nullptr) << name;
    return constant;
  }

  // Reads a T at a byte offset into the constant's data. The copy is needed because members are
  // packed: a long behind a char starts at offset 1, where a direct read would be misaligned. T
  // must have the size of the stored value.
  template <class T>
  T ValueAt(const char* constant, uint32_t offset) {
    T value{};
    std::memcpy(&value, Constant(constant)->GetData() + offset, sizeof(T));
    return value;
  }
};

// ---------------------------------------------------------------- typedefs

TEST_F(DCDTypeGrammarTest, TypedefListMakesACopyAndFreshTypesForFurtherNames) {
  // A range belongs to the one name it follows. B has none and gets the full float range, not the
  // 0 to 1 of A before it. In C the value after the comma is the step.
  ParseOk("typedef float A ::Val(0 .. 1), B, C ::Val(-2.5 .. 2.5, 0.5);");
  CDataTypeSimpleInternal* a = Simple("A");
  EXPECT_EQ(a->GetTypeKind(), idFLOAT);
  EXPECT_EQ(a->GetFloatingMin(), 0.0);
  EXPECT_EQ(a->GetFloatingMax(), 1.0);
  EXPECT_EQ(a->GetAliasedType(), m_root->FindDataType("float"));
  CDataTypeSimpleInternal* b = Simple("B");
  EXPECT_EQ(b->GetFloatingMax(), std::numeric_limits<float>::max());
  // Only the first name is a copy that points back to the built-in type; a further name is a fresh
  // type without an alias.
  EXPECT_EQ(b->GetAliasedType(), nullptr);
  CDataTypeSimpleInternal* c = Simple("C");
  EXPECT_EQ(c->GetFloatingMin(), -2.5);
  EXPECT_EQ(c->GetFloatingStep(), 0.5);
  // The built-in float must keep its limits, since every other use of it would otherwise inherit
  // the range of A.
  EXPECT_EQ(Simple("float")->GetFloatingMax(), std::numeric_limits<float>::max());
}

TEST_F(DCDTypeGrammarTest, TypedefArraysAndTextBlocks) {
  ParseOk(
      "typedef long M[2][3], N[5] ::Text(4); typedef short T ::Text(1 2); typedef short V ::Val(1 ..) "
      "::Error(3);");
  auto* m = static_cast<CDataTypeArrayInternal*>(m_root->FindDataType("M"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetDimensions(), (std::vector<int32_t>{2, 3}));
  // Two times three longs of 4 bytes.
  EXPECT_EQ(m->GetSize(), 24u);
  auto* n = static_cast<CDataTypeArrayInternal*>(m_root->FindDataType("N"));
  ASSERT_NE(n, nullptr);
  // A further name copies the type before it and adds its own dimensions.
  EXPECT_EQ(n->GetDimensions(), (std::vector<int32_t>{5}));
  EXPECT_EQ(n->GetElementType()->GetTypeKind(), idARRAY);
  // N holds five copies of M, so 5 times 24 bytes.
  EXPECT_EQ(n->GetSize(), 120u);
  ASSERT_NE(m->GetTextLists(), nullptr);
  // The text block stands behind the last name but applies to the whole list, so M carries number
  // 4 as well.
  EXPECT_EQ((*n->GetTextLists())[eTextKindText], std::vector<uint16_t>{4});
  EXPECT_EQ((*m->GetTextLists())[eTextKindText], std::vector<uint16_t>{4});
  ASSERT_NE(m_root->FindDataType("T")->GetTextLists(), nullptr);
  EXPECT_EQ((*m_root->FindDataType("T")->GetTextLists())[eTextKindText], (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(Simple("V")->GetIntMin(), 1);
  EXPECT_EQ((*m_root->FindDataType("V")->GetTextLists())[eTextKindError], std::vector<uint16_t>{3});
}

// Names in one list must agree in shape: a plain long cannot be followed by an array, while M and
// N above are both arrays. The root and a module detect this in different places, hence the two
// texts.
TEST_F(DCDTypeGrammarTest, TypedefNamesOfDifferentShapeConflict) {
  EXPECT_EQ(Parse("typedef long A, B[3];"), 1);
  ExpectStatus(PARSE_INTERNAL_ERROR, "definition typedecl: typeconflict with type copies!");
  EXPECT_EQ(Parse("module m { typedef long A, B[3]; } ::Id(1);"), 1);
  ExpectStatus(PARSE_INTERNAL_ERROR, "add_type_to_module: typeconflict with type copies!");
}

// The first typedef is complete when the second one reuses its name. The status reports the
// identifier, and the printed line tells which step refused it.
TEST_F(DCDTypeGrammarTest, TypedefNameAlreadyDefined) {
  EXPECT_EQ(Parse("typedef long A; typedef short A;"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "Identifier A is already defined.");
  EXPECT_NE(m_printed.find("add_type_name_to_typedecl: A is already defined!\n"), std::string::npos);
}

// ---------------------------------------------------------------- enums

TEST_F(DCDTypeGrammarTest, EnumEntriesAreNumberedAndBecomeConstantsOfTheirScope) {
  // An entry without a value is one more than the entry before it, and the first is 0. So RED is
  // 0, GREEN 5, BLUE 6, GREY takes 20 from BASE and DARK is 21.
  ParseOk(
      "const short BASE = 20; typedef enum Colour { RED, GREEN = 5, BLUE, GREY = BASE, DARK } C;\n"
      "module m { typedef enum { ON, OFF } Switch; } ::Id(1);");
  auto* colour = static_cast<CDataTypeEnumInternal*>(m_root->FindDataType("C"));
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->GetEntryCount(), 5u);
  std::vector<int16_t> values;
  for (const char* name : {"RED", "GREEN", "BLUE", "GREY", "DARK"}) {
    values.push_back(CInstanceInternal::GetShortValue(Constant(name)));
    EXPECT_TRUE(Constant(name)->IsValueSet()) << name;
  }
  EXPECT_EQ(values, (std::vector<int16_t>{0, 5, 6, 20, 21}));
  // The argument is the number from "::Id(1)", not a position in a list.
  CModuleInternal* m = m_root->FindModule(1);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->GetConstant("ON"), nullptr);
  EXPECT_EQ(CInstanceInternal::GetShortValue(m->GetConstant("OFF")), 1);
  // Enum constants live in the scope of their enum, so the root must not know an entry of module
  // m.
  EXPECT_EQ(m_root->FindConstant("ON"), nullptr);
}

TEST_F(DCDTypeGrammarTest, EnumEntryTwiceInOneEnum) {
  // The repeat is found within the enum itself, unlike the next test, where two enums are each
  // correct and the clash appears only when the second A is added as a constant of the module.
  EXPECT_EQ(Parse("typedef enum { A, B, A } E;"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "A is already defined");
}

TEST_F(DCDTypeGrammarTest, EnumEntryNameUsedTwiceInOneScope) {
  EXPECT_EQ(Parse("module m { typedef enum { A } E; typedef enum { A } F; } ::Id(1);"), 1);
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_SEMANTIC_ERROR);
  EXPECT_NE(m_printed.find("enumentry: enum constant was not added!\n"), std::string::npos);
}

// ---------------------------------------------------------------- structs

TEST_F(DCDTypeGrammarTest, StructMembersAreLaidOutInOrder) {
  // Members follow each other without padding: c takes byte 0, l starts at 1, a starts at 5 and
  // its three shorts end the struct at 11 bytes.
  ParseOk("typedef struct S { char c; long l; short a[3]; } T;");
  auto* t = static_cast<CDataTypeStructInternal*>(m_root->FindDataType("T"));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetElementCount(), 3u);
  EXPECT_EQ(t->GetElementByName("l")->GetOffset(), 1u);
  EXPECT_EQ(t->GetElementByName("a")->GetOffset(), 5u);
  EXPECT_EQ(t->GetSize(), 11u);
  CDataTypeInternal* array = t->GetElementTypeByName("a");
  EXPECT_EQ(array->GetTypeKind(), idARRAY);
  EXPECT_EQ(array->IsNested(), 1);
  // The array has no typedef name of its own and goes by the name of its element type.
  EXPECT_EQ(array->GetName(), "short");
}

// A range on a member belongs to the member, not to the type it names.
TEST_F(DCDTypeGrammarTest, RangeOnAMemberLeavesTheSharedTypeAlone) {
  ParseOk(
      "module m { typedef long R ::Val(0 .. 100); interface I {\n"
      "  attribute struct { long a ::Val(0 .. 5); long b; R r ::Val(1 .. 2); long v[2] ::Val(-1 .. 1); } s;\n"
      "} ::Id(2); } ::Id(1);");
  // The struct has no name to look it up by, so it is reached through the attribute that uses it.
  CDataTypeInternal* s =
      m_root->FindModule(1)->GetInterfaceByName("I")->GetAttParamByName("s")->GetDataType();
  auto* type = static_cast<CDataTypeStructInternal*>(s);
  auto* a = static_cast<CDataTypeSimpleInternal*>(type->GetElementTypeByName("a"));
  EXPECT_EQ(a->GetIntMax(), 5);
  // With a range the member gets its own copy of long, and the alias still leads to the built-in
  // type.
  EXPECT_EQ(a->GetAliasedType(), m_root->FindDataType("long"));
  // Without a range there is no copy: the member refers to the very same object as the built-in
  // long, which is why a range must never be written into it.
  EXPECT_EQ(type->GetElementTypeByName("b"), m_root->FindDataType("long"));
  EXPECT_EQ(Simple("long")->GetIntMax(), 2147483647);
  EXPECT_EQ(Simple("long")->GetIntMin(), -2147483648LL);
  auto* r = static_cast<CDataTypeSimpleInternal*>(m_root->FindModule(1)->GetDataType("R"));
  // R keeps 0 to 100 although member r narrows its own copy to 1 to 2.
  EXPECT_EQ(r->GetIntMin(), 0);
  EXPECT_EQ(r->GetIntMax(), 100);
  EXPECT_EQ(static_cast<CDataTypeSimpleInternal*>(type->GetElementTypeByName("r"))->GetIntMax(), 2);
  auto* v = static_cast<CDataTypeArrayInternal*>(type->GetElementTypeByName("v"));
  // An array has no limits itself, so a range behind the dimensions goes to the element type.
  EXPECT_EQ(static_cast<CDataTypeSimpleInternal*>(v->GetElementType())->GetIntMin(), -1);
}

TEST_F(DCDTypeGrammarTest, ArrayMemberOfAnAnonymousStruct) {
  EXPECT_EQ(Parse("typedef struct { struct { long x; } inner[2]; } S;"), 1);
  // The line feed is part of the expected status text.
  ExpectStatus(PARSE_SEMANTIC_ERROR, "Identifier is invalid\n");
}

TEST_F(DCDTypeGrammarTest, MemberTwiceInAStruct) {
  // The message speaks of S, the name in front of the body. The typedef name T comes after the
  // body and is not yet known when the second a is refused.
  EXPECT_EQ(Parse("typedef struct S { long a; short a; } T;"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "a is already defined in data type S.");
}

TEST_F(DCDTypeGrammarTest, TextBlockOnAMemberWithoutRange) {
  // Both members are longs, yet each keeps its own text numbers. A text block alone, as on a, is
  // therefore enough to separate a member from the shared built-in type.
  ParseOk("typedef struct { long a ::Text(1); long b ::Val(0 .. 1) ::Text(2); } S;");
  auto* s = static_cast<CDataTypeStructInternal*>(m_root->FindDataType("S"));
  EXPECT_EQ((*s->GetElementTypeByName("a")->GetTextLists())[eTextKindText], std::vector<uint16_t>{1});
  EXPECT_EQ((*s->GetElementTypeByName("b")->GetTextLists())[eTextKindText], std::vector<uint16_t>{2});
}

// ---------------------------------------------------------------- unions

TEST_F(DCDTypeGrammarTest, UnionWithSwitchLabelsAndDefault) {
  // Labels may be numbers, characters, enum entries or constants. The constant L is a short but
  // serves for an unsigned long switch, so the value counts and not the exact type.
  ParseOk(
      "typedef union U switch (short) { case 1: char c; case 'x': double d; default: long l; } X;\n"
      "typedef enum { P, Q } E; const short L = 2;\n"
      "typedef union switch (E) { case P: long p; case Q: short q; } Y;\n"
      "typedef union switch (unsigned long) { case L: char c; } Z;");
  auto* x = static_cast<CDataTypeUnionInternal*>(m_root->FindDataType("X"));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->GetSwitchType()->GetTypeKind(), idSHORT);
  EXPECT_EQ(x->GetBodyOffset(), 2u);
  // The short switch value takes 2 bytes and the largest branch, the double, 8. The branches share
  // the bytes from offset 2 on.
  EXPECT_EQ(x->GetSize(), 10u);
  EXPECT_EQ(x->GetUnionElementByName("d")->GetCaseLabel(), 'x');
  EXPECT_TRUE(x->GetUnionElementByName("l")->IsDefault());
  auto* y = static_cast<CDataTypeUnionInternal*>(m_root->FindDataType("Y"));
  // The label holds the number of the enum entry, and Q is the second entry, counted from 0.
  EXPECT_EQ(y->GetUnionElementByName("q")->GetCaseLabel(), 1);
  EXPECT_EQ(static_cast<CDataTypeUnionInternal*>(m_root->FindDataType("Z"))
                ->GetUnionElementByName("c")
                ->GetCaseLabel(),
            2);
}

TEST_F(DCDTypeGrammarTest, OctetSwitchIsRefused) {
  EXPECT_EQ(Parse("typedef union switch (octet) { case 1: long a; } U;"), 1);
  EXPECT_NE(m_printed.find("add_switchtypespec_to_union: switchtypespec is invalid for union!\n"),
            std::string::npos);
}

TEST_F(DCDTypeGrammarTest, LabelOutsideTheSwitchRange) {
  // The limit comes from the range of R, not from long: 11 is the first value above 0 to 10.
  EXPECT_EQ(Parse("typedef long R ::Val(0 .. 10); typedef union switch (R) { case 11: long a; } U;"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "switch value does not match the switch type.");
}

TEST_F(DCDTypeGrammarTest, SecondDefaultBranch) {
  // The two branches differ in type and name, so only the repeated default can be the cause. The
  // message uses V, the name before the body, as U is read later.
  EXPECT_EQ(Parse("typedef union V switch (long) { default: long a; default: short b; } U;"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "Default is already defined in data type V.");
}

// ---------------------------------------------------------------- sequences

TEST_F(DCDTypeGrammarTest, SequencesWithAndWithoutMaximum) {
  // The maximum may be a number or the name of an integer constant. Without one it is stored as 0,
  // which stands for no limit, as in C.
  ParseOk(
      "const unsigned short MAX = 4; typedef sequence<long, 10> A; typedef sequence<char, MAX> B;\n"
      "typedef sequence<sequence<short> > C;");
  auto* a = static_cast<CDataTypeSequenceInternal*>(m_root->FindDataType("A"));
  EXPECT_EQ(a->GetMaxLength(), 10u);
  EXPECT_EQ(a->GetElementType()->GetTypeKind(), idLONG);
  EXPECT_EQ(static_cast<CDataTypeSequenceInternal*>(m_root->FindDataType("B"))->GetMaxLength(), 4u);
  auto* c = static_cast<CDataTypeSequenceInternal*>(m_root->FindDataType("C"));
  EXPECT_EQ(c->GetMaxLength(), 0u);
  EXPECT_EQ(c->GetElementType()->GetTypeKind(), idSEQUENCE);
  EXPECT_EQ(c->GetElementType()->IsNested(), 1);
}

TEST_F(DCDTypeGrammarTest, SequenceMaximumOfTheWrongKind) {
  // The value 2 would be a fine length; it is the floating type of F that is refused.
  EXPECT_EQ(Parse("const float F = 2; typedef sequence<long, F> A;"), 1);
  EXPECT_NE(m_printed.find("sequencespec: F is not accepted as maxsize!\n"), std::string::npos);
}

// ---------------------------------------------------------------- ranges

struct RangeCase {
  const char* name;
  std::string text;
  // 64 bits wide and signed, so that the limits of every integer type used in the table fit.
  int64_t min, max, step;
};

// Lets gtest show the row's name in a failure.
std::ostream& operator<<(std::ostream& out, const RangeCase& c) {
  return out << c.name;
}

// Derives from the grammar fixture so that ParseOk and Simple are available to the table as well.
class DCDTypeGrammarRangeTest : public DCDTypeGrammarTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DCDTypeGrammarRangeTest, Limits) {
  // LO and HI are declared before every row, whether it uses them or not, because a name must be
  // known before a range refers to it.
  ParseOk("const long LO = -3; const long HI = 30;\n" + GetParam().text);
  CDataTypeSimpleInternal* r = Simple("R");
  EXPECT_EQ(r->GetIntMin(), GetParam().min);
  EXPECT_EQ(r->GetIntMax(), GetParam().max);
  EXPECT_EQ(r->GetIntStep(), GetParam().step);
}

// A missing part takes its default: the lowest or highest value of the type, and 1 for the step.
// "LO..HI" needs no blanks, since a name cannot swallow the first point as a number does.
// Character limits are stored as their codes, so 'a' to 'z' gives 97 to 122.
INSTANTIATE_TEST_SUITE_P(
    Table, DCDTypeGrammarRangeTest,
    ::testing::Values(RangeCase{"Full", "typedef long R ::Val(0 .. 10, 2);", 0, 10, 2},
                      RangeCase{"Constants", "typedef long R ::Val(LO..HI);", -3, 30, 1},
                      RangeCase{"Negative", "typedef long R ::Val(-5 .. 5);", -5, 5, 1},
                      RangeCase{"OnlyMaximum", "typedef long R ::Val(.. 7);", -2147483648LL, 7, 1},
                      RangeCase{"OnlyMinimum", "typedef long R ::Val(1 ..);", 1, 2147483647, 1},
                      RangeCase{"MinimumAndStep", "typedef long R ::Val(1 .., 3);", 1, 2147483647, 3},
                      RangeCase{"OnlyStep", "typedef long R ::Val(.., 4);", -2147483648LL, 2147483647, 4},
                      RangeCase{"MaximumAndStep", "typedef long R ::Val(.. 9, 3);", -2147483648LL, 9, 3},
                      RangeCase{"Nothing", "typedef long R ::Val(..);", -2147483648LL, 2147483647, 1},
                      RangeCase{"Characters", "typedef char R ::Val('a' .. 'z');", 'a', 'z', 1}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST_F(DCDTypeGrammarTest, RangeWithoutBlanksIsTwoFloatingLiterals) {
  // The scanner reads "0." and ".10", so the ".." between the limits is missing. For a float the
  // first literal is a valid minimum and the parser trips over the second one.
  EXPECT_EQ(Parse("typedef float R ::Val(0..10);"), 1);
  ExpectStatus(PARSE_SYNTAX_ERROR, "parse error: \".10\" is syntactical incorrect.");
  // A floating limit is no limit of a long.
  EXPECT_EQ(Parse("typedef long R ::Val(0..10);"), 1);
  EXPECT_NE(m_printed.find("valconstant: invalid type R\n"), std::string::npos) << m_printed;
}

TEST_F(DCDTypeGrammarTest, RangeOfAnEnumIsRefused) {
  // The type is refused as soon as a limit is applied, even though 0 is the value of entry A.
  EXPECT_EQ(Parse("typedef enum { A } E ::Val(0 .. 1);"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "data type enum does not support validity.");
  EXPECT_NE(m_printed.find("valconstant: invalid type E\n"), std::string::npos);
}

// ---------------------------------------------------------------- constants and initialisers

TEST_F(DCDTypeGrammarTest, FlatListInitialisesAMultiDimensionalArray) {
  // Elements are given in one flat list with the last index running fastest, so number i lies at
  // byte 4 * i. The dimension also shows a constant used as an index.
  ParseOk("const long N = 2; const long a[N][3] = {1, 2, 3, 4, 5, -6};");
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < 6; ++i) values.push_back(ValueAt<int32_t>("a", 4 * i));
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4, 5, -6}));
  EXPECT_TRUE(Constant("a")->IsValueSet());
}

TEST_F(DCDTypeGrammarTest, NestedListForAFlatArrayIsRefused) {
  // A multi-dimensional array is one array with several dimensions, not an array of arrays. The
  // inner brace would have to open an array, but the instance on top of the stack is then a long.
  EXPECT_EQ(Parse("const long a[2][3] = {{1, 2, 3}, {4, 5, 6}};"), 1);
  ExpectStatus(PARSE_INTERNAL_ERROR,
               "create_arrays: g_poDCDInternal->m_oInstanceStack.top() is not a array or a sequence!");
}

TEST_F(DCDTypeGrammarTest, ShortListLeavesTheRestAsAllocated) {
  ParseOk("const short a[3] = {7, 8};");
  EXPECT_EQ(ValueAt<int16_t>("a", 0), 7);
  EXPECT_EQ(ValueAt<int16_t>("a", 2), 8);
  // Offset 4 is the third short. The list does not reach it, so it keeps the zero from the
  // allocation.
  EXPECT_EQ(ValueAt<int16_t>("a", 4), 0);
}

TEST_F(DCDTypeGrammarTest, ListsOfConstantNames) {
  // A list may mix names and literals. A boolean takes one byte, so the flags lie at offsets 0, 1
  // and 2.
  ParseOk("const boolean flags[3] = {true, false, true}; const long A = 4; const long pair[2] = {A, -1};");
  EXPECT_EQ(ValueAt<uint8_t>("flags", 0), 1);
  EXPECT_EQ(ValueAt<uint8_t>("flags", 1), 0);
  EXPECT_EQ(ValueAt<uint8_t>("flags", 2), 1);
  EXPECT_EQ(ValueAt<int32_t>("pair", 0), 4);
  EXPECT_EQ(ValueAt<int32_t>("pair", 4), -1);
}

TEST_F(DCDTypeGrammarTest, EmptyListsAreForSequencesAndArraysOnly) {
  // An empty list is accepted for both kinds and sets no element; for the plain long below there
  // is nothing a list could fill.
  ParseOk("const sequence<long> s = {}; const long a[2] = {};");
  EXPECT_EQ(Parse("const long x = {};"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "x is not a sequence or array.");
}

TEST_F(DCDTypeGrammarTest, SequencesGrowWithTheirList) {
  // The used size in a sequence record counts bytes, not elements. Three longs give 12, and "abc"
  // gives 4 because the closing zero is stored too.
  ParseOk(
      "const sequence<long> s = {1, 2, 3}; const sequence<char> t = \"abc\";\n"
      "const sequence<sequence<short> > u = {{1, 2}, {3}}; const sequence<sequence<long> > e = {{}, {}, "
      "{}};\n"
      "typedef long Triple[3]; const sequence<Triple> w = {{1, 2, 3}, {4}};");
  EXPECT_EQ(ValueAt<uint32_t>("s", kSequenceUsedOffset), 12u);
  int32_t* elements = nullptr;
  // The record does not hold the elements but a pointer to them, which is copied out of the raw
  // bytes before it is followed.
  std::memcpy(&elements, Constant("s")->GetData() + kSequencePointerOffset, sizeof(elements));
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ(elements[2], 3);
  EXPECT_EQ(ValueAt<uint32_t>("t", kSequenceUsedOffset), 4u);
  // The elements of u are themselves records, so the outer size is two records whatever the inner
  // lists hold.
  EXPECT_EQ(ValueAt<uint32_t>("u", kSequenceUsedOffset), 2 * kSequenceRecordSize);
  uint8_t* inner = nullptr;
  std::memcpy(&inner, Constant("u")->GetData() + kSequencePointerOffset, sizeof(inner));
  uint32_t firstUsed = 0;
  std::memcpy(&firstUsed, inner + kSequenceUsedOffset, sizeof(firstUsed));
  // Two shorts in the first inner list, and one short, 2 bytes, in the second, whose record
  // follows directly after the first.
  EXPECT_EQ(firstUsed, 4u);
  uint32_t secondUsed = 0;
  std::memcpy(&secondUsed, inner + kSequenceRecordSize + kSequenceUsedOffset, sizeof(secondUsed));
  EXPECT_EQ(secondUsed, 2u);
  // An empty inner list still adds an element, so three of them take three records.
  EXPECT_EQ(ValueAt<uint32_t>("e", kSequenceUsedOffset), 3 * kSequenceRecordSize);
  // Two Triples of 12 bytes each. The short list {4} still takes a whole Triple.
  EXPECT_EQ(ValueAt<uint32_t>("w", kSequenceUsedOffset), 24u);
  int32_t* triples = nullptr;
  std::memcpy(&triples, Constant("w")->GetData() + kSequencePointerOffset, sizeof(triples));
  EXPECT_EQ(triples[2], 3);
  EXPECT_EQ(triples[3], 4);
  // Elements that {4} does not name are zero, also in memory added while the sequence grows.
  EXPECT_EQ(triples[4], 0);
}

TEST_F(DCDTypeGrammarTest, SequenceMaximumIsEnforced) {
  // The third value is one more than the maximum of 2; the list is refused and not cut.
  EXPECT_EQ(Parse("const sequence<long, 2> s = {1, 2, 3};"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "max length of sequence s exceeded.");
}

TEST_F(DCDTypeGrammarTest, ScalarForASequenceIsNotCompleteInitialised) {
  // The value 5 cannot fill a sequence without braces, and the error is reported for the constant
  // as a whole.
  EXPECT_EQ(Parse("const sequence<long> s = 5;"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "s is not complete initialized.");
}

TEST_F(DCDTypeGrammarTest, StructAndUnionInitialisers) {
  // Members are set by name, so their order in the list is free. Naming a union member also
  // selects its branch: l belongs to case 2, so the switch value becomes 2 and the 9 lies behind
  // it at offset 2.
  ParseOk(
      "typedef struct { char c; long l; } S; const S s = { l = 5, c = 'x' };\n"
      "typedef union switch (short) { case 1: char c; case 2: long l; } U; const U u = { l = 9 };\n"
      "const sequence<S> q = { {c = 'a', l = 1}, {l = 2} };");
  EXPECT_EQ(ValueAt<char>("s", 0), 'x');
  EXPECT_EQ(ValueAt<int32_t>("s", 1), 5);
  EXPECT_EQ(ValueAt<int16_t>("u", 0), 2);
  EXPECT_EQ(ValueAt<int32_t>("u", 2), 9);
  // Two elements of 5 bytes, a char and a long without padding. The second one leaves out c and
  // has the same size.
  EXPECT_EQ(ValueAt<uint32_t>("q", kSequenceUsedOffset), 10u);
}

TEST_F(DCDTypeGrammarTest, UnknownMemberInAStructInitialiser) {
  EXPECT_EQ(Parse("typedef struct { char c; } S; const S s = { d = 1 };"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "d is undefined.");
}

// A text block written after a member's value goes to that member.
TEST_F(DCDTypeGrammarTest, TextBlockInAStructInitialiserGoesToTheNamedMember) {
  // The blocks stand behind the first and the last value with a plain one between them, so a block
  // that went to the wrong neighbour would show up on c.
  ParseOk(
      "typedef struct { char c; long l; short z; } S; const S s = { l = 1 ::Text(5), c = 'a', z = 2 "
      "::Text(6) };");
  auto* s = static_cast<CDataTypeStructInternal*>(m_root->FindDataType("S"));
  // The numbers are stored on the element of struct type S, not in the data of the constant s.
  ASSERT_NE(s->GetElementByName("l")->GetTextLists(), nullptr);
  EXPECT_EQ((*s->GetElementByName("l")->GetTextLists())[eTextKindText], std::vector<uint16_t>{5});
  EXPECT_EQ(s->GetElementByName("c")->GetTextLists(), nullptr);
  EXPECT_EQ((*s->GetElementByName("z")->GetTextLists())[eTextKindText], std::vector<uint16_t>{6});
  // The stack is only in use while an initialiser is read; an entry left behind would be taken for
  // the enclosing block of the next one.
  EXPECT_TRUE(m_root->m_oIBlockStackForInitializer.empty());
}

TEST_F(DCDTypeGrammarTest, ConstantsInitialiseFromConstants) {
  // Constants convert between number types when one initialises another. 300 does not fit into a
  // byte, so B also shows that the full short is stored.
  ParseOk("const long A = 300; const short B = A; const double D = A; const octet O = 44;");
  EXPECT_EQ(CInstanceInternal::GetShortValue(Constant("B")), 300);
  EXPECT_EQ(CInstanceInternal::GetDoubleValue(Constant("D")), 300.0);
  EXPECT_EQ(CInstanceInternal::GetOctetValue(Constant("O")), 44);
}

TEST_F(DCDTypeGrammarTest, ValueOutsideTheRangeOfItsType) {
  // The limits come from R, as 7 is a normal long. The status names the instance, while the
  // printed line names the value too.
  EXPECT_EQ(Parse("typedef long R ::Val(0 .. 5); const R r = 7;"), 1);
  ExpectStatus(PARSE_SEMANTIC_ERROR, "Value is out of range for instance r.");
  EXPECT_NE(m_printed.find("constant -> int: typeconflict between 7 and r!\n"), std::string::npos);
}

TEST_F(DCDTypeGrammarTest, StringForALong) {
  EXPECT_EQ(Parse("const long a = \"x\";"), 1);
  // The quotes around x in the message belong to the literal, since the scanner keeps them in the
  // token text.
  EXPECT_NE(m_printed.find("constant -> string: typeconflict between \"x\" and a!\n"), std::string::npos);
}

TEST_F(DCDTypeGrammarTest, ConstantOfAnotherKind) {
  // The struct has just one long member, yet it is not unwrapped: the kinds of the two constants
  // must fit.
  EXPECT_EQ(Parse("typedef struct { long a; } S; const S s = { a = 1 }; const long b = s;"), 1);
  EXPECT_NE(m_printed.find("init_var_with_constident: typeconflict between s and b!\n"), std::string::npos);
}

TEST_F(DCDTypeGrammarTest, IndexFromAConstantMustBePositive) {
  // The empty list would be accepted for an array, so the refusal is due to the index alone. Zero
  // is the nearest value that is not positive.
  EXPECT_EQ(Parse("const long Z = 0; const long a[Z] = {};"), 1);
  EXPECT_NE(m_printed.find("index: Z is not accepted as index!\n"), std::string::npos);
}

}  // namespace dcdgrammar_test
