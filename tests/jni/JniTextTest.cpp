/*
 * Checks ToModifiedUtf8 against byte strings with known results. Well-formed UTF-8 passes
 * unchanged, except that NUL becomes C0 80 and a character beyond the basic plane becomes two
 * surrogates of three bytes each. Each byte of a malformed sequence is converted as a Latin-1
 * character of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "JNIText.h"

namespace {

struct TextCase {
  const char* name;
  // A std::string, because the EmbeddedNul case needs a length that does not end at the zero byte.
  std::string in;
  std::string out;
};

class ModifiedUtf8Test : public ::testing::TestWithParam<TextCase> {};

TEST_P(ModifiedUtf8Test, ConvertsForNewStringUTF) {
  const TextCase& c = GetParam();
  EXPECT_EQ(ToModifiedUtf8(c.in.data(), c.in.size()), c.out);
}

const TextCase kCases[] = {
    {"Ascii", "GDI 4.4", "GDI 4.4"},
    {"Empty", "", ""},
    {"LatinDegreeSign",
     "???\xB0"
     "C",
     "???\xC2\xB0"
     "C"},
    {"LatinHighByte", "\xFF", "\xC3\xBF"},
    {"TwoByteUtf8", "\xC3\xA4", "\xC3\xA4"},
    {"ThreeByteUtf8", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"BeyondTheBasicPlane", "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
    {"HighestCharacter", "\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
    {"EmbeddedNul", std::string("a\0b", 3),
     std::string("a\xC0\x80"
                 "b",
                 4)},
    {"JavasOwnNul", "\xC0\x80", "\xC0\x80"},
    {"JavasOwnSurrogates", "\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80"},
    {"OverlongTwoBytes", "\xC1\x81", "\xC3\x81\xC2\x81"},
    {"OverlongThreeBytes", "\xE0\x80\x80", "\xC3\xA0\xC2\x80\xC2\x80"},
    {"BeyondUnicode", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"CutShort", "\xE2\x82", "\xC3\xA2\xC2\x82"},
    {"LoneContinuation", "a\x80z", "a\xC2\x80z"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ModifiedUtf8Test, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // consist of letters and digits.
                           return std::string(info.param.name);
                         });

}  // namespace
