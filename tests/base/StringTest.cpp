/*
 * Pins down how STRING and WSTRING manage text, length and capacity. Capacity counts the
 * terminator, so a buffer made to measure has Length plus one. A string may also have no buffer,
 * with a null AsCharPtr and a capacity of 0; it compares equal to an empty one but behaves
 * differently as a search needle. The tests go from construction and assignment through searching
 * and cutting to direct writes into the buffer, and end with 16-bit text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Strings/GdiString.h"

namespace {

TEST(StringTest, NullAndDefaultConstruction) {
  STRING fromNull(static_cast<const char*>(nullptr));
  EXPECT_EQ(fromNull.AsCharPtr(), nullptr);
  EXPECT_EQ(fromNull.Length(), 0u);
  EXPECT_EQ(fromNull.Capacity(), 0u);

  STRING byDefault;
  ASSERT_NE(byDefault.AsCharPtr(), nullptr);
  EXPECT_STREQ(byDefault.AsCharPtr(), "");
  EXPECT_EQ(byDefault.Length(), 0u);
  EXPECT_EQ(byDefault.Capacity(), 1u);

  EXPECT_TRUE(fromNull == byDefault);
}

TEST(StringTest, ConstructionSizesBuffersExactly) {
  STRING text("abcdef");
  EXPECT_EQ(text.Length(), 6u);
  EXPECT_EQ(text.Capacity(), 7u);

  STRING roomy("x");
  roomy.Reserve(40);
  STRING copy(roomy);
  // Reserve(40) made room for 41 characters in roomy, but the copy is sized by the text: one
  // character and the terminator.
  EXPECT_EQ(copy.Capacity(), 2u);
  EXPECT_STREQ(copy.AsCharPtr(), "x");

  const STRING noBuffer(static_cast<const char*>(nullptr));
  STRING copyOfNull(noBuffer);
  ASSERT_NE(copyOfNull.AsCharPtr(), nullptr);
  EXPECT_EQ(copyOfNull.Length(), 0u);
}

TEST(StringTest, AssignmentReusesOrGrowsTheBuffer) {
  STRING target;
  target.Reserve(9);
  ASSERT_EQ(target.Capacity(), 10u);

  target = "abc";
  EXPECT_EQ(target.Capacity(), 10u);
  EXPECT_EQ(target.Length(), 3u);
  EXPECT_STREQ(target.AsCharPtr(), "abc");

  target = "01234567890123456789";
  EXPECT_EQ(target.Capacity(), 21u);
  EXPECT_EQ(target.Length(), 20u);

  target = STRING("xy");
  EXPECT_EQ(target.Capacity(), 21u) << "assignment never shrinks";
  EXPECT_STREQ(target.AsCharPtr(), "xy");
}

TEST(StringTest, AssigningNullFreesAndNullStringReadsEmpty) {
  STRING target("text");
  target = static_cast<const char*>(nullptr);
  EXPECT_EQ(target.AsCharPtr(), nullptr);
  EXPECT_EQ(target.Length(), 0u);
  EXPECT_EQ(target.Capacity(), 0u);

  STRING other("text");
  // A null STRING is not the same as a null pointer here: the target ends empty but has a readable
  // buffer, where the pointer above left it without one.
  other = STRING(static_cast<const char*>(nullptr));
  ASSERT_NE(other.AsCharPtr(), nullptr);
  EXPECT_STREQ(other.AsCharPtr(), "");
  EXPECT_EQ(other.Length(), 0u);
}

TEST(StringTest, SelfAndOverlappingAssignment) {
  STRING s("hello");
  const STRING& alias = s;
  s = alias;
  EXPECT_STREQ(s.AsCharPtr(), "hello");

  // Freeing or overwriting the buffer before the text is out of it would lose the source, so the
  // assignment has to cope with a source that overlaps its target.
  s = s.AsCharPtr() + 2;  // the text lies inside the target's own buffer
  EXPECT_STREQ(s.AsCharPtr(), "llo");
  EXPECT_EQ(s.Length(), 3u);
}

struct FindCase {
  const char* text;
  const char* needle;
  bool found;
  uint32_t pos;
  bool reverseFound;
  uint32_t reversePos;
};

class StringFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(StringFindTest, FindAndReverseFind) {
  const FindCase& c = GetParam();
  STRING text(c.text);
  STRING needle(c.needle);
  uint32_t pos = 99;
  EXPECT_EQ(text.Find(needle, pos), c.found);
  EXPECT_EQ(pos, c.pos);
  pos = 99;
  EXPECT_EQ(text.ReverseFind(needle, pos), c.reverseFound);
  EXPECT_EQ(pos, c.reversePos);
}

// An empty needle is found at 0 and, from the end, at the text's length, 4 for "abcb". Matches may
// overlap: in "aaa" the reverse search finds "aa" at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringFindTest,
    ::testing::Values(FindCase{"abcb", "b", true, 1, true, 3},
                      FindCase{"abcb", "x", false, 0, false, 0},
                      FindCase{"abcb", "abcbz", false, 0, false, 0},
                      FindCase{"abcb", "", true, 0, true, 4},
                      FindCase{"abcb", "abcb", true, 0, true, 0},
                      FindCase{"a.b.c.d.e.f.g.hi.k.dcd", ".", true, 1, true, 18},
                      FindCase{"", "", true, 0, true, 0},
                      FindCase{"aaa", "aa", true, 0, true, 1}));

TEST(StringTest, FindWithNeedleWithoutBuffer) {
  STRING text("abc");
  STRING none(static_cast<const char*>(nullptr));
  uint32_t pos = 7;
  // Unlike the empty needle in the table above, one without a buffer is not found.
  EXPECT_FALSE(text.Find(none, pos));
  EXPECT_EQ(pos, 0u);
  pos = 7;
  EXPECT_FALSE(text.ReverseFind(none, pos));
  EXPECT_EQ(pos, 0u);
}

TEST(StringTest, ReverseFindOfTheLastFullStopInAFileName) {
  STRING name("drv.v1.tessin_a17.dcd");  // 21 characters, last full stop at 17
  ASSERT_EQ(name.Length(), 21u);
  uint32_t pos = 0;
  ASSERT_TRUE(name.ReverseFind(STRING("."), pos));
  EXPECT_EQ(pos, 17u);
}

TEST(StringTest, SubStringLeftOfAndUpper) {
  STRING text("abcdef");
  // The count is cut to what is left: from 2 in a text of 6 there are 4 characters, not 100.
  STRING sub = text.SubString(2, 100);
  EXPECT_STREQ(sub.AsCharPtr(), "cdef");
  EXPECT_EQ(sub.Length(), 4u);
  EXPECT_EQ(sub.Capacity(), 5u);

  // A start equal to the length is allowed and gives an empty string with a buffer.
  STRING beyond = text.SubString(6, 3);
  ASSERT_NE(beyond.AsCharPtr(), nullptr);
  EXPECT_EQ(beyond.Length(), 0u);

  STRING name = STRING("name[3]").LeftOf(STRING("["));
  EXPECT_STREQ(name.AsCharPtr(), "name");
  EXPECT_EQ(name.Length(), 4u);
  STRING whole = STRING("plain").LeftOf(STRING("["));
  EXPECT_STREQ(whole.AsCharPtr(), "plain");

  EXPECT_STREQ(STRING("Tessin-a 7").ToUpper().AsCharPtr(), "TESSIN-A 7");
}

TEST(StringTest, IsBlank) {
  EXPECT_TRUE(STRING("").IsBlank());
  EXPECT_TRUE(STRING(static_cast<const char*>(nullptr)).IsBlank());
  EXPECT_TRUE(STRING("   ").IsBlank());
  // Only spaces count as blank; a tab does not.
  EXPECT_FALSE(STRING(" \t").IsBlank());
  EXPECT_FALSE(STRING(" a ").IsBlank());
}

TEST(StringTest, AssignNumber) {
  STRING s("old text");
  // The largest uint32_t has 10 digits and needs 11 characters with the terminator, more than the
  // 9 that "old text" took, so the buffer has to grow.
  s.AssignNumber(4294967295u);
  EXPECT_STREQ(s.AsCharPtr(), "4294967295");
  EXPECT_EQ(s.Length(), 10u);
  s.AssignNumber(0);
  EXPECT_STREQ(s.AsCharPtr(), "0");
  s.AssignNumber(1200);
  EXPECT_STREQ(s.AsCharPtr(), "1200");
}

TEST(StringTest, EqualityAndConcatenation) {
  EXPECT_TRUE(STRING("abc") == STRING("abc"));
  EXPECT_FALSE(STRING("abc") == STRING("ABC"));
  EXPECT_FALSE(STRING("abc") == STRING("abcd"));

  STRING joined = STRING("GDI") + STRING(static_cast<const char*>(nullptr)) + STRING("_Read");
  EXPECT_STREQ(joined.AsCharPtr(), "GDI_Read");
  EXPECT_EQ(joined.Length(), 8u);
  EXPECT_EQ(joined.Capacity(), 9u);
}

TEST(StringTest, ReserveAndUpdateLength) {
  STRING s("ab");
  char* buffer = s.Reserve(10);
  EXPECT_EQ(s.Capacity(), 11u);
  EXPECT_EQ(s.Length(), 2u);
  EXPECT_STREQ(buffer, "ab");
  // Writing through the pointer leaves the stored length alone, so it stays 2 until UpdateLength
  // measures the text again. The 7 characters and the terminator fit the 11 reserved.
  std::strcpy(s.ChangeCharPtr(), "abcdefg");
  EXPECT_EQ(s.Length(), 2u);
  s.UpdateLength();
  EXPECT_EQ(s.Length(), 7u);
  EXPECT_EQ(s.Reserve(5), s.AsCharPtr()) << "a large enough buffer is kept";
  EXPECT_EQ(s.Capacity(), 11u);

  STRING none(static_cast<const char*>(nullptr));
  ASSERT_NE(none.Reserve(3), nullptr);
  EXPECT_EQ(none.Capacity(), 4u);
  EXPECT_EQ(none.Length(), 0u);
}

TEST(WStringTest, SixteenBitText) {
  WSTRING none(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(none.AsCharPtr(), nullptr);
  EXPECT_EQ(none.Length(), 0u);

  // The escape is one 16-bit unit, so the text has 7 units and its last e is at 4.
  WSTRING text(u"Me\u00DFwert");
  EXPECT_EQ(text.Length(), 7u);
  EXPECT_EQ(text.Capacity(), 8u);
  EXPECT_EQ(text.AsCharPtr()[2], u'\u00DF');

  uint32_t pos = 0;
  ASSERT_TRUE(text.ReverseFind(WSTRING(u"e"), pos));
  EXPECT_EQ(pos, 4u);
  WSTRING joined = text + WSTRING(u"!");
  EXPECT_TRUE(joined == WSTRING(u"Me\u00DFwert!"));
  EXPECT_EQ(std::u16string(joined.SubString(3, 4).AsCharPtr()), u"wert");
}

}  // namespace
