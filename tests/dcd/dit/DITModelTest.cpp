/*
 * Drives the DIT object model directly, without a parser, in the order its calls need: a
 * declaration block gives area names their numbers, then an area is opened, its sub-areas are
 * opened, filled with texts and attached, and the area is closed. Every step works on the one root
 * object of the fixture and reports through its result plus a status level and text. The tests
 * check both the texts that can be looked up afterwards and the exact failure of each misplaced or
 * conflicting call. The last test covers the clean-up of a text by itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "DIT_ParserClasses_src/DITModuleInternal.h"

namespace {

using DITParser::CDITModuleInternal;
using DITParser::CSubAreaInternal;
using DITParser::DIT_CONSTANT_NAME;
using DITParser::DIT_LITERAL;
using DITParser::DIT_SUBAREA_ERROR;
using DITParser::DIT_SUBAREA_TEXT;
using DITParser::DIT_USER_NAME_SPACE;

// Gtest builds a new fixture for each test, so every test starts with an empty root and nothing
// declared by another test can clash.
class DITModelTest : public ::testing::Test {
 protected:
  // The name space has to be set before any block or area is added: with DIT_NO_NAME_SPACE both
  // AddBranchDescriptor and AddArea fail as "undefined name space".
  void SetUp() override { m_root.SetNameSpaceIndicator(DIT_USER_NAME_SPACE); }

  // Declares the areas (number text, name) in one declaration block.
  void Declare(std::initializer_list<std::pair<const char*, const char*>> areas) {
    // A failed ASSERT_ returns from this helper only; the test that called it goes on with its
    // next statement.
    ASSERT_TRUE(m_root.NewBranchDescriptorOnStack());
    for (const auto& [number, name] : areas) {
      ASSERT_TRUE(m_root.NewAreaDeclToBranchStack(number, name, DIT_LITERAL)) << m_root.GetStatusText();
    }
    // The declarations count only from here on: until then they sit in the block on the stack, and
    // clashes with earlier blocks are reported by this call.
    ASSERT_TRUE(m_root.AddBranchDescriptor()) << m_root.GetStatusText();
  }

  // The status describes the latest failing call, so call this directly after it. In these tests
  // level 2 is a wrong end name, 3 a conflict, an undefined name or a value out of range, and 4 a
  // call without its open object or with an undefined argument.
  void ExpectFailure(int32_t level, const std::string& text) {
    EXPECT_EQ(m_root.GetStatusLevel(), level);
    EXPECT_EQ(m_root.GetStatusText(), text);
  }

  CDITModuleInternal m_root;
};

// Numbers are read with base detection: "0x3E8" is 1000 and "010" is octal, so 8, not 10.
TEST_F(DITModelTest, AreasTakeTheirDeclaredNumbersAndTextsAreFoundByAddress) {
  Declare({{"0x3E8", "Texts"}, {"010", "Octal"}});
  ASSERT_TRUE(m_root.NewAreaOnStack("Texts"));
  ASSERT_TRUE(m_root.NewSubAreaOnStack("Text"));
  ASSERT_TRUE(m_root.NewTextDeclToSubAreaStack("1", "one", DIT_LITERAL));
  ASSERT_TRUE(m_root.AddSubAreaToAreaStack());
  ASSERT_TRUE(m_root.AddArea("End_Texts"));
  ASSERT_TRUE(m_root.NewAreaOnStack("Octal"));
  ASSERT_TRUE(m_root.AddArea("End_Octal"));
  // Succeeds only because both declared areas were defined above; a declaration left without its
  // area makes it fail.
  ASSERT_TRUE(m_root.CheckAreaDeclaration());

  // Stops the test before the next line dereferences a null result.
  ASSERT_NE(m_root.FindText(DIT_USER_NAME_SPACE, 1000, DIT_SUBAREA_TEXT, 1), nullptr);
  EXPECT_EQ(*m_root.FindText(DIT_USER_NAME_SPACE, 1000, DIT_SUBAREA_TEXT, 1), "one");
  // The three misses each change one part of the address that was just found: the kind of
  // sub-area, the text number, then the name space.
  EXPECT_EQ(m_root.FindText(DIT_USER_NAME_SPACE, 1000, DIT_SUBAREA_ERROR, 1), nullptr);
  EXPECT_EQ(m_root.FindText(DIT_USER_NAME_SPACE, 1000, DIT_SUBAREA_TEXT, 2), nullptr);
  EXPECT_EQ(m_root.FindText(DITParser::DIT_STANDARD_NAME_SPACE, 1000, DIT_SUBAREA_TEXT, 1), nullptr);
  EXPECT_EQ(m_root.UserNameSpace().m_oAreas.count(8), 1u);
}

// The name is declared for 7 and for 3. The one definition takes 3, although 7 was declared first,
// so 7 has no area left and the final check reports the name.
TEST_F(DITModelTest, OneNameUnderTwoNumbersTakesTheLowerAndLeavesTheHigherUnresolved) {
  Declare({{"7", "Twice"}, {"3", "Twice"}});
  ASSERT_TRUE(m_root.NewAreaOnStack("Twice"));
  ASSERT_TRUE(m_root.AddArea("End_Twice"));
  EXPECT_EQ(m_root.UserNameSpace().m_oAreas.begin()->first, 3);
  EXPECT_FALSE(m_root.CheckAreaDeclaration());
  ExpectFailure(3, "Area declaration \"Twice\" could not be resolved.");
}

// Each failing AddArea isolates one check. "Bar" has a matching end name, so only the missing
// declaration can fail; "Foo" is declared, so only the end name "End_Bar" can; the second complete
// "Foo" fails because its number already has an area.
TEST_F(DITModelTest, AreaChecksInTheirOrder) {
  Declare({{"1", "Foo"}});
  ASSERT_TRUE(m_root.NewAreaOnStack("Bar"));
  EXPECT_FALSE(m_root.AddArea("End_Bar"));
  ExpectFailure(3, "Area: Bar is not declared.");

  ASSERT_TRUE(m_root.NewAreaOnStack("Foo"));
  EXPECT_FALSE(m_root.AddArea("End_Bar"));
  ExpectFailure(2, "\"Foo\" is syntactical incorrect.");

  ASSERT_TRUE(m_root.NewAreaOnStack("Foo"));
  ASSERT_TRUE(m_root.AddArea("End_Foo"));
  ASSERT_TRUE(m_root.NewAreaOnStack("Foo"));
  EXPECT_FALSE(m_root.AddArea("End_Foo"));
  ExpectFailure(3, "Area: Foo is already defined.");

  m_root.SetNameSpaceIndicator(DITParser::DIT_NO_NAME_SPACE);
  EXPECT_FALSE(m_root.AddArea("End_Foo"));
  ExpectFailure(4, "CDITModuleInternal::AddArea(): undefined name space.");
}

TEST_F(DITModelTest, DeclarationsAreCheckedPerBlockAndAcrossBlocks) {
  ASSERT_TRUE(m_root.NewBranchDescriptorOnStack());
  // 0x10000 is 65536, one above the largest area number 0xFFFF. The message quotes the number as
  // it was written.
  EXPECT_FALSE(m_root.NewAreaDeclToBranchStack("0x10000", "Big", DIT_LITERAL));
  ExpectFailure(3, "Area ID: 0x10000 is out of range.");
  EXPECT_FALSE(m_root.NewAreaDeclToBranchStack("NOPE", "Named", DIT_CONSTANT_NAME));
  ExpectFailure(3, "Area ID: Constant \"NOPE\" is undefined.");
  // 5 is neither DIT_LITERAL nor DIT_CONSTANT_NAME; the kind of the number is checked as well as
  // its value.
  EXPECT_FALSE(m_root.NewAreaDeclToBranchStack("1", "Odd", 5));
  ExpectFailure(4, "Undefined DIT constant type.");
  ASSERT_TRUE(m_root.NewAreaDeclToBranchStack("0xFFFF", "Top", DIT_LITERAL));
  // "65535" is the same number as "0xFFFF", so duplicates within a block are found by value and
  // not by spelling.
  EXPECT_FALSE(m_root.NewAreaDeclToBranchStack("65535", "Again", DIT_LITERAL));
  EXPECT_EQ(m_root.GetStatusLevel(), 3);
  // The rejected declarations do not spoil the block: it is still added, with "Top" as its valid
  // entry.
  ASSERT_TRUE(m_root.AddBranchDescriptor());

  ASSERT_TRUE(m_root.NewBranchDescriptorOnStack());
  // A new block accepts the number again, since only its own entries are compared here. The clash
  // with the first block shows when the block is added.
  ASSERT_TRUE(m_root.NewAreaDeclToBranchStack("0xFFFF", "Clash", DIT_LITERAL));
  EXPECT_FALSE(m_root.AddBranchDescriptor());
  ExpectFailure(3, "The ID of the area declaration \"Clash\" is already defined.");
}

TEST_F(DITModelTest, ConstantsOfADeclarationBlockEndWithIt) {
  ASSERT_TRUE(m_root.NewBranchDescriptorOnStack());
  // With a declaration block open the constant belongs to that block, and the next line uses it as
  // the area number 12.
  ASSERT_TRUE(m_root.AddDITConstantToStack("AREA", "12", DIT_LITERAL));
  ASSERT_TRUE(m_root.NewAreaDeclToBranchStack("AREA", "Numbered", DIT_CONSTANT_NAME));
  ASSERT_TRUE(m_root.AddBranchDescriptor());
  ASSERT_TRUE(m_root.NewAreaOnStack("Numbered"));
  ASSERT_TRUE(m_root.NewSubAreaOnStack("Error"));
  // The block ended with AddBranchDescriptor, so its constant is unknown here, even though the
  // area that was numbered with it is the one now open.
  EXPECT_FALSE(m_root.NewTextDeclToSubAreaStack("AREA", "x", DIT_CONSTANT_NAME));
  ExpectFailure(3, "Text ID: AREA is undefined.");
}

TEST_F(DITModelTest, AreaConstantsReachEveryBlockBlockConstantsOnlyTheirOwn) {
  Declare({{"1", "Scoped"}});
  ASSERT_TRUE(m_root.NewAreaOnStack("Scoped"));
  // Only the area is open at this point, so the constant belongs to the area and is visible in
  // each of its blocks.
  ASSERT_TRUE(m_root.AddDITConstantToStack("IN_AREA", "4", DIT_LITERAL));
  ASSERT_TRUE(m_root.NewSubAreaOnStack("Text"));
  ASSERT_TRUE(m_root.AddDITConstantToStack("IN_TEXT", "5", DIT_LITERAL));
  // A block may reuse the name of an area constant.
  ASSERT_TRUE(m_root.AddDITConstantToStack("IN_AREA", "6", DIT_LITERAL));
  ASSERT_TRUE(m_root.NewTextDeclToSubAreaStack("IN_TEXT", "text five", DIT_CONSTANT_NAME));
  // Resolves to 6, the value of the block, and not to the 4 of the area: the innermost scope is
  // searched first.
  ASSERT_TRUE(m_root.NewTextDeclToSubAreaStack("IN_AREA", "text six", DIT_CONSTANT_NAME));
  ASSERT_TRUE(m_root.AddSubAreaToAreaStack());
  ASSERT_TRUE(m_root.NewSubAreaOnStack("Error"));
  // The value 6 ended with the Text block, so the same name gives 4 again in this block.
  ASSERT_TRUE(m_root.NewTextDeclToSubAreaStack("IN_AREA", "error four", DIT_CONSTANT_NAME));
  EXPECT_FALSE(m_root.NewTextDeclToSubAreaStack("IN_TEXT", "x", DIT_CONSTANT_NAME));
  ExpectFailure(3, "Text ID: IN_TEXT is undefined.");
  ASSERT_TRUE(m_root.AddSubAreaToAreaStack());
  ASSERT_TRUE(m_root.AddArea("End_Scoped"));

  EXPECT_EQ(*m_root.FindText(DIT_USER_NAME_SPACE, 1, DIT_SUBAREA_TEXT, 5), "text five");
  EXPECT_EQ(*m_root.FindText(DIT_USER_NAME_SPACE, 1, DIT_SUBAREA_TEXT, 6), "text six");
  EXPECT_EQ(*m_root.FindText(DIT_USER_NAME_SPACE, 1, DIT_SUBAREA_ERROR, 4), "error four");
}

// Constants reach up to 0xFFFF (65535), and 0x10000 is one too many. A value may be the name of a
// constant known already, as ALIAS takes that of MAX.
TEST_F(DITModelTest, ConstantValuesAndNames) {
  Declare({{"1", "A"}});
  ASSERT_TRUE(m_root.NewAreaOnStack("A"));
  EXPECT_TRUE(m_root.AddDITConstantToStack("MAX", "0xFFFF", DIT_LITERAL));
  EXPECT_FALSE(m_root.AddDITConstantToStack("OVER", "0x10000", DIT_LITERAL));
  ExpectFailure(3, "Constant value \"0x10000\" of constant \"OVER\" is out of range.");
  EXPECT_FALSE(m_root.AddDITConstantToStack("MAX", "1", DIT_LITERAL));
  ExpectFailure(3, "Constant MAX is already defined.");
  EXPECT_TRUE(m_root.AddDITConstantToStack("ALIAS", "MAX", DIT_CONSTANT_NAME));
  // The message names the constant being defined, BROKEN, and not the name it refers to.
  EXPECT_FALSE(m_root.AddDITConstantToStack("BROKEN", "MISSING", DIT_CONSTANT_NAME));
  ExpectFailure(3, "BROKEN is undefined.");
  EXPECT_FALSE(m_root.AddDITConstantToStack("ODD", "1", 2));
  ExpectFailure(4, "Undefined DIT constant type.");
}

// A member without a value takes the one after its predecessor, and the first takes 0: a is 0, b
// is given 5, c becomes 6 and d is given 0x7FFF. The limit is lower than for plain constants, so
// 0x8000 is refused here although a constant may reach 0xFFFF.
TEST_F(DITModelTest, EnumerationMembersCountOnAndAreCheckedAgainstTheScope) {
  Declare({{"1", "A"}});
  ASSERT_TRUE(m_root.NewAreaOnStack("A"));
  ASSERT_TRUE(m_root.AddDITConstantToStack("TAKEN", "9", DIT_LITERAL));
  ASSERT_TRUE(m_root.NewDITEnumToStack("E"));
  ASSERT_TRUE(m_root.AddEnumMemberToEnumStack("a", "", DIT_LITERAL));
  ASSERT_TRUE(m_root.AddEnumMemberToEnumStack("b", "5", DIT_LITERAL));
  ASSERT_TRUE(m_root.AddEnumMemberToEnumStack("c", "", DIT_LITERAL));
  ASSERT_TRUE(m_root.AddEnumMemberToEnumStack("d", "0x7FFF", DIT_LITERAL));
  EXPECT_FALSE(m_root.AddEnumMemberToEnumStack("e", "0x8000", DIT_LITERAL));
  ExpectFailure(3, "Constant value \"0x8000\" of constant \"e\" is out of range.");
  // The name is compared with the constants of the scope when the member is added, not later when
  // the enumeration is closed.
  EXPECT_FALSE(m_root.AddEnumMemberToEnumStack("TAKEN", "", DIT_LITERAL));
  ExpectFailure(3, "Constant TAKEN is already defined.");
  // A member repeated within its enumeration is a taken name too.
  EXPECT_FALSE(m_root.AddEnumMemberToEnumStack("a", "", DIT_LITERAL));
  ExpectFailure(3, "Constant a is already defined.");
  // The refused members leave the enumeration usable; it closes with a, b, c and d.
  ASSERT_TRUE(m_root.AddDITEnum());

  ASSERT_TRUE(m_root.NewSubAreaOnStack("Error"));
  // Each member serves as text number and, by its name, as the text. Looking up the numbers 0, 5,
  // 6 and 0x7FFF then shows which value every member received.
  for (const char* member : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(m_root.NewTextDeclToSubAreaStack(member, member, DIT_CONSTANT_NAME))
        << m_root.GetStatusText();
  }
  ASSERT_TRUE(m_root.AddSubAreaToAreaStack());
  ASSERT_TRUE(m_root.AddArea("End_A"));
  EXPECT_EQ(*m_root.FindText(DIT_USER_NAME_SPACE, 1, DIT_SUBAREA_ERROR, 0), "a");
  EXPECT_EQ(*m_root.FindText(DIT_USER_NAME_SPACE, 1, DIT_SUBAREA_ERROR, 5), "b");
  EXPECT_EQ(*m_root.FindText(DIT_USER_NAME_SPACE, 1, DIT_SUBAREA_ERROR, 6), "c");
  EXPECT_EQ(*m_root.FindText(DIT_USER_NAME_SPACE, 1, DIT_SUBAREA_ERROR, 0x7FFF), "d");
}

// The members x and y differ so that only the type name E can clash. Opening the second E
// succeeds; the duplicate is reported when it is closed.
TEST_F(DITModelTest, EnumerationTypeNamesAreUniquePerScope) {
  Declare({{"1", "A"}});
  ASSERT_TRUE(m_root.NewAreaOnStack("A"));
  ASSERT_TRUE(m_root.NewDITEnumToStack("E"));
  ASSERT_TRUE(m_root.AddEnumMemberToEnumStack("x", "", DIT_LITERAL));
  ASSERT_TRUE(m_root.AddDITEnum());
  ASSERT_TRUE(m_root.NewDITEnumToStack("E"));
  ASSERT_TRUE(m_root.AddEnumMemberToEnumStack("y", "", DIT_LITERAL));
  EXPECT_FALSE(m_root.AddDITEnum());
  ExpectFailure(3, "Data type E is already defined.");
}

// "1" and "0x1" are one number, so the second text is refused, while the message keeps the
// spelling "0x1". 70000 lies above 65535. A repeated sub-area can be opened and fails only when it
// is attached to the area.
TEST_F(DITModelTest, SubAreasAndTextsAreUnique) {
  Declare({{"1", "A"}});
  ASSERT_TRUE(m_root.NewAreaOnStack("A"));
  ASSERT_TRUE(m_root.NewSubAreaOnStack("Text"));
  ASSERT_TRUE(m_root.NewTextDeclToSubAreaStack("1", "first", DIT_LITERAL));
  EXPECT_FALSE(m_root.NewTextDeclToSubAreaStack("0x1", "again", DIT_LITERAL));
  ExpectFailure(3, "Text ID: 0x1 is already used.");
  EXPECT_FALSE(m_root.NewTextDeclToSubAreaStack("70000", "big", DIT_LITERAL));
  ExpectFailure(3, "Text ID: 70000 is out of range.");
  ASSERT_TRUE(m_root.AddSubAreaToAreaStack());
  ASSERT_TRUE(m_root.NewSubAreaOnStack("Text"));
  EXPECT_FALSE(m_root.AddSubAreaToAreaStack());
  ExpectFailure(3, "SubArea: Text is already defined.");
}

// Each call is made before the object it works on was opened and must fail with level 4 instead of
// touching an empty stack. The order matters: an object opened earlier would change which check
// answers.
TEST_F(DITModelTest, StackOperationsWithoutTheirObjectFailAsInternalErrors) {
  EXPECT_FALSE(m_root.NewAreaDeclToBranchStack("1", "A", DIT_LITERAL));
  ExpectFailure(4, "CDITModuleInternal::NewAreaDeclToBranchStack(): m_oBranchDescriptorStack is empty.");
  EXPECT_FALSE(m_root.AddBranchDescriptor());
  ExpectFailure(4, "CDITModuleInternal::AddBranchDescriptor(): m_oBranchDescriptorStack is empty.");
  // A constant needs some open scope to belong to; with no block, area or sub-area open there is
  // none.
  EXPECT_FALSE(m_root.AddDITConstantToStack("C", "1", DIT_LITERAL));
  ExpectFailure(4, "CDITModuleInternal::AddDITConstantToStack(): DIT Constant was not added.");
  EXPECT_FALSE(m_root.NewTextDeclToSubAreaStack("1", "x", DIT_LITERAL));
  ExpectFailure(4, "CDITModuleInternal::NewTextDeclToSubAreaStack: m_oSubAreaStack is empty.");
  EXPECT_FALSE(m_root.AddSubAreaToAreaStack());
  ExpectFailure(4, "CDITModuleInternal::AddSubAreaToAreaStack(): m_oSubAreaStack is empty.");
  // A sub-area may be opened without an area. It gets past the check of its own stack and fails at
  // the next one, the missing area.
  ASSERT_TRUE(m_root.NewSubAreaOnStack("Error"));
  EXPECT_FALSE(m_root.AddSubAreaToAreaStack());
  ExpectFailure(4, "CDITModuleInternal::AddSubAreaToAreaStack(): m_oAreaStack is empty.");
  EXPECT_FALSE(m_root.AddArea("End_A"));
  ExpectFailure(4, "CDITModuleInternal::AddArea(): m_oAreaStack is empty.");
  EXPECT_FALSE(m_root.AddEnumMemberToEnumStack("a", "", DIT_LITERAL));
  ExpectFailure(4, "CDITModuleInternal::AddEnumMemberToEnumStack(): m_oDITEnumStack is empty.");
  EXPECT_FALSE(m_root.AddDITEnum());
  ExpectFailure(4, "CDITModuleInternal::AddDITEnum(): m_oDITEnumStack is empty.");
  m_root.SetNameSpaceIndicator(DITParser::DIT_NO_NAME_SPACE);
  // The block is opened first so that the stack is not empty and the name space is the only reason
  // left to fail.
  ASSERT_TRUE(m_root.NewBranchDescriptorOnStack());
  EXPECT_FALSE(m_root.AddBranchDescriptor());
  ExpectFailure(4, "CDITModuleInternal::AddBranchDescriptor(): undefined name space.");
}

// "@CRLF@" becomes CR LF, and a run of blanks after a line break shrinks to one blank, also at the
// end of the text. A plain "\n" stays as it is, a tab is not counted as a blank, and "@CRLF"
// without its closing "@" is ordinary text.
TEST(DITTextNormalisation, LineBreakMarkersAndContinuationBlanks) {
  EXPECT_EQ(CSubAreaInternal::NormaliseText("A@CRLF@   B"), "A\r\n B");
  EXPECT_EQ(CSubAreaInternal::NormaliseText("A@CRLF@B@CRLF@@CRLF@C"), "A\r\nB\r\n\r\nC");
  EXPECT_EQ(CSubAreaInternal::NormaliseText("one\n      two\n\tthree"), "one\n two\n\tthree");
  EXPECT_EQ(CSubAreaInternal::NormaliseText("@CRLF"), "@CRLF");
  EXPECT_EQ(CSubAreaInternal::NormaliseText("end\n   "), "end\n ");
}

}  // namespace
