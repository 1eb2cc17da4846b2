/*
 * Tests a module from parsing DIT files to fetching texts by the result codes of a driver. Parse
 * picks the text or XML reader, reads the user DIT and, if one is given or found, a standard DIT;
 * GetText then turns qualifier, grade, code and return code into an address, fills in the
 * parameters and copies the text into the caller's buffer. The search for a standard DIT is also
 * tested alone, with a probe that records the candidates in their order. The last test parses on
 * several threads at once, with a module of its own for each parse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DITTestSupport.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "DIT_APIClasses_src/StandardDITSearch.h"
#include "DIT_ParserClasses_src/DITModuleInternal.h"

namespace {

using dit_test::DataDir;
using dit_test::Lookup;
using DITParser::CDITModule;
using DITParser::CParseStatus;
using DITParser::EDITForm;

// The base class gives each test its own input folder and a private temporary folder, which must
// be empty when the test ends.
class DITModuleTest : public dit_test::DITFolderTest {
 protected:
  // The text fixtures with their standard DIT.
  void ParseFixtures(CDITModule& module) {
    // The fixtures are read where they lie. Tests that need another file name or a certain
    // neighbour in the folder work on copies.
    const std::string user = (DataDir() / "text" / "user.dit").string();
    const std::string standard = (DataDir() / "text" / "gdi_baseerror_en_US.dit").string();
    ASSERT_EQ(module.Parse(user.c_str(), standard.c_str(), nullptr)->GetStatusLevel(), 0);
  }
};

// The four numbers stand in the order of Lookup, return code first. GetText itself takes
// qualifier, grade, code and then return code, so take care when moving values between the two.
struct AddressCase {
  const char* name;
  int16_t returnCode, qualifier, grade, code;
  const char* expected;
};

// Adds the parameter to the fixture, so every row runs as a separate test with its own folders.
class DITAddressTest : public DITModuleTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(DITAddressTest, DriverResultFindsItsText) {
  const AddressCase& c = GetParam();
  CDITModule module;
  ParseFixtures(module);
  EXPECT_EQ(Lookup(module, c.returnCode, c.qualifier, c.grade, c.code), c.expected);
}

// With return code 0 and qualifier 0, grade 1 selects a message and grade 2 a text of area 1000,
// and the code counts from 0 while the entries count from 1. With return code -1 the qualifier
// decides where to look. Many rows come in pairs around a limit, such as code 4 and code 100 for
// qualifier 2. No parameters are passed, so the places in "Driver error  in function ." are empty
// and leave two blanks.
const AddressCase kAddressCases[] = {
    {"MessageOfArea1000", 0, 0, 1, 0, "Measurement started."},
    {"TextOfArea1000", 0, 0, 2, 0, "Ready"},
    {"OtherGradeWithSuccess", 0, 0, 3, 0, "<none>"},
    {"QualifierWithSuccessFindsNothing", 0, 1, 1, 0, "<none>"},
    {"ReturnCodeSelectsStandardArea5", -5, 3, 3, 3, "Time-out while waiting for the device."},
    {"ReturnCodeTwo", -2, 0, 0, 0, "The device is not connected."},
    {"ReturnCodeBelowMinus99", -100, 0, 0, 0, "<none>"},
    {"QualifierOneLowGradeIsStandard", -1, 1, 3, 0, "The connection to the device was lost."},
    {"QualifierOneNeedsCodeZero", -1, 1, 3, 1, "<none>"},
    {"QualifierOneHighGradeIsUserArea10", -1, 1, 10, 0, "Qualifier one, grade ten."},
    {"QualifierTwoIsStandardArea2", -1, 2, 1, 0, "The driver rejected the request."},
    {"QualifierTwoGradeThreeCodeFour", -1, 2, 3, 4, "Driver error  in function ."},
    {"QualifierTwoCodeAbove99", -1, 2, 3, 100, "<none>"},
    {"QualifierTwoNegativeGradeIsLargeUnsigned", -1, 2, -1, 0, "<none>"},
    {"QualifierFourGradeIsTheArea", -1, 4, 20, 0, "Device error zero."},
    {"QualifierFourNeedsPositiveGrade", -1, 4, 0, 0, "<none>"},
    {"QualifierFourNeedsCodeNotNegative", -1, 4, 20, -3, "<none>"},
    {"QualifierSixGradeIsTheArea", -1, 6, 21, 1, "Sensor short circuit."},
    {"OtherQualifier", -1, 3, 20, 0, "<none>"},
    {"PositiveReturnCode", 1, 0, 1, 0, "<none>"},
};

// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lookup, DITAddressTest, ::testing::ValuesIn(kAddressCases),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// Parameters are a list of strings, each ended by a zero byte, and an empty string ends the list.
// The zero byte the compiler adds to a literal supplies that end: "A\0B\0" is A, B, end. In
// "A\0\0B\0" the list stops after A, so B is not reached. Places without a parameter become empty,
// also when the list is null.
TEST_F(DITModuleTest, PlaceholdersTakeTheNumberedParameters) {
  CDITModule module;
  ParseFixtures(module);
  // "@1@ x @2@" is Text entry 3 of area 1000.
  EXPECT_EQ(Lookup(module, 0, 0, 2, 2, "A\0B\0"), "A x B");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 2, "A\0"), "A x ");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 2, "\0\0"), " x ");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 2, nullptr), " x ");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 2, "A\0\0B\0"), "A x ");
}

TEST_F(DITModuleTest, PlaceNumbersHaveBaseDetectionAndAnUnclosedPlaceEndsTheText) {
  // The file is written inline because these places are special cases. Codes 0 to 3 below fetch
  // its entries 1 to 4.
  const std::string path = Write("p.dit",
                                 "Declaration\n 1000: T;\nEnd_Declaration;\nT\n Text\n"
                                 "  1: 'a@0x2@b@010@c';\n  2: 'mail@@at';\n  3: 'x @1 y';\n  4: '@65537@';\n"
                                 " End_Text;\nEnd_T;\n");
  CDITModule module;
  ASSERT_EQ(module.Parse(path.c_str(), nullptr, nullptr)->GetStatusLevel(), 0);
  // Eight parameters are needed because "@010@" is octal and asks for the eighth; as a decimal 10
  // it would find none.
  const char parameters[] = "p1\0p2\0p3\0p4\0p5\0p6\0p7\0p8\0";
  EXPECT_EQ(Lookup(module, 0, 0, 2, 0, parameters), "ap2bp8c");
  // "@@" is a place without a number. It yields nothing, and not a single "@".
  EXPECT_EQ(Lookup(module, 0, 0, 2, 1, parameters), "mailat");
  // "@1" has no closing "@", so the text stops in front of it and " y" is lost as well.
  EXPECT_EQ(Lookup(module, 0, 0, 2, 2, parameters), "x ");
  // 65537 taken as a 16-bit number is 1.
  EXPECT_EQ(Lookup(module, 0, 0, 2, 3, parameters), "p1");
}

// The length includes the terminator, so 5 leaves room for "Ten " and the zero byte. A text that
// is cut still counts as found.
TEST_F(DITModuleTest, ABufferOfFiveGetsFourCharactersAndTheTerminator) {
  CDITModule module;
  ParseFixtures(module);
  char buffer[8];
  // The filler makes a byte written behind the given length visible.
  std::memset(buffer, 'Z', sizeof(buffer));
  uint8_t found = 0;
  // "Ten chars!" is Text entry 4 of area 1000.
  const char* text = module.GetText(0, 2, 3, 0, nullptr, buffer, 5, &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(text, buffer);
  EXPECT_EQ(std::string(buffer, 5), std::string("Ten \0", 5));
  // The first byte behind the length of 5 still holds the filler.
  EXPECT_EQ(buffer[5], 'Z');

  // A length of one holds only the terminator.
  EXPECT_EQ(module.GetText(0, 2, 3, 0, nullptr, buffer, 1, &found), buffer);
  EXPECT_EQ(buffer[0], '\0');
  // The "e" is left from "Ten " of the call before, which shows that only one byte was written.
  EXPECT_EQ(buffer[1], 'e');
}

// On a miss the result is an empty string and not the buffer, found becomes 0 and the buffer keeps
// its content. That holds for a module that never parsed, a length of 0, a null buffer and an
// address without a text; found itself may be null.
TEST_F(DITModuleTest, NoBufferRoomNoTextNoParseFindNothingAndTouchNothing) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  // Starts at 9, a value GetText does not report, so that the 0 must have been written by the
  // call.
  uint8_t found = 9;
  CDITModule never;
  EXPECT_STREQ(never.GetText(0, 2, 0, 0, nullptr, buffer, sizeof(buffer), &found), "");
  EXPECT_EQ(found, 0);

  CDITModule module;
  ParseFixtures(module);
  found = 9;
  EXPECT_STREQ(module.GetText(0, 2, 0, 0, nullptr, buffer, 0, &found), "");
  EXPECT_EQ(found, 0);
  EXPECT_STREQ(module.GetText(0, 2, 0, 0, nullptr, nullptr, 10, nullptr), "");
  EXPECT_STREQ(module.GetText(0, 2, 50, 0, nullptr, buffer, sizeof(buffer), nullptr), "");
  // None of the calls above wrote to the buffer, not even a terminator.
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

// The same document is read as XML under the name "upper.XML" and as text under "user.dit": the
// name decides, not the content, and a capital letter is accepted.
TEST_F(DITModuleTest, TheLastCharacterOfThePathChoosesTheReader) {
  const std::string xml = Copy(DataDir() / "xml" / "user.xml", "upper.XML");
  CDITModule module;
  CParseStatus* status =
      module.Parse(xml.c_str(), (DataDir() / "xml" / "gdi_baseerror_en_US.xml").c_str(), "en");
  EXPECT_EQ(status->GetStatusLevel(), 1);  // entry 8 has no English text
  // Level 1 is only a warning here; the texts of the DIT can be looked up all the same.
  EXPECT_EQ(Lookup(module, 0, 0, 2, 0), "Ready");

  // Read as text, the XML document is a syntax error.
  const std::string text = Copy(DataDir() / "xml" / "user.xml", "user.dit");
  status = module.Parse(text.c_str(), nullptr, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 2);
  EXPECT_STREQ(status->GetStatusText(), "parse error: \"xml\" is syntactical incorrect.");

  // A missing path is answered with a status of level 5, so the returned pointer can be used in
  // this case too.
  status = module.Parse(nullptr, nullptr, "en");
  EXPECT_EQ(status->GetStatusLevel(), 5);
  EXPECT_STREQ(status->GetStatusText(), "The DIT file to parse is NULL!");
  EXPECT_STREQ(DITParser::GetParserVersion(), "1.2.2.0");
}

// The search with a probe that records what it is asked and finds nothing.
std::vector<std::string> Probes(EDITForm form, const std::string& path, const char* comErrorDIT,
                                const char* language, std::string* found = nullptr) {
  std::vector<std::string> probes;
  DITParser::CDITModuleInternal root;
  const std::string result =
      DITParser::FindStandardDIT(root, form, path, comErrorDIT, language, [&](const std::string& candidate) {
        // Answering false for each candidate keeps the search going to its end, so the list holds
        // the complete order, and the search must return an empty path and leave exactly one
        // message.
        probes.push_back(candidate);
        return false;
      });
  EXPECT_EQ(result, "");
  EXPECT_EQ(root.GetMessageCount(), 1);
  // Messages are numbered from 1. The check keeps the access within range when the expectation
  // above has failed.
  if (root.GetMessageCount() == 1) {
    EXPECT_EQ(root.GetMessage(1)->text, "Standard DIT was not found.");
  }
  if (found != nullptr) *found = result;
  return probes;
}

// Candidates come in pairs, the plain name and the name with the stem of the DIT in front. Ten
// primaries are followed by six fallbacks: the pair of the requested language, then the fixed
// English and German pairs, so German appears twice.
TEST(DITStandardSearchTest, TextFormWithGermanTriesThePrimariesThenGermanBeforeEnglish) {
  const std::vector<std::string> expected = {
      "/d/COM_ERR.dit",
      "/d/drv.COM_ERR.dit",
      "/d/Com_Error4_3_de_DE.dit",
      "/d/drv.Com_Error4_3_de_DE.dit",
      "/d/gdi43_baseerror10_de_DE.dit",
      "/d/drv.gdi43_baseerror10_de_DE.dit",
      "/d/gdi_baseerror_de_DE.dit",
      "/d/drv.gdi_baseerror_de_DE.dit",
      "/d/gdi_baseerror_de-DE.dit",
      "/d/drv.gdi_baseerror_de-DE.dit",
      // fallbacks: G1, G2, E1, E2, G1, G2
      "/d/gdi_baseerror_de_DE.dit",
      "/d/drv.gdi_baseerror_de_DE.dit",
      "/d/gdi_baseerror_en_US.dit",
      "/d/drv.gdi_baseerror_en_US.dit",
      "/d/gdi_baseerror_de_DE.dit",
      "/d/drv.gdi_baseerror_de_DE.dit",
  };
  // Only the last extension is removed from "drv.v2.dit", so the stem is "drv.v2". The list above
  // is written with the short "drv." and is expanded here before the comparison.
  EXPECT_EQ(Probes(EDITForm::text, "/d/drv.v2.dit", nullptr, "de_DE"), [&] {
    std::vector<std::string> withStem;
    // The candidate is taken by value because it is changed in place.
    for (std::string candidate : expected) {
      const size_t pos = candidate.find("drv.");
      if (pos != std::string::npos) candidate.replace(pos, 4, "drv.v2.");
      withStem.push_back(candidate);
    }
    return withStem;
  }());
}

TEST(DITStandardSearchTest, FallbackOrderFollowsTheLanguage) {
  auto fallbacks = [](const char* language) {
    const auto all = Probes(EDITForm::xml, "m.xml", nullptr, language);
    // Drops the 18 primaries of the XML form, leaving the fallbacks.
    return std::vector<std::string>(all.begin() + 18, all.end());
  };
  // French has no pair of its own, so just the fixed English and German pairs remain. "EN" is
  // recognised despite its capitals and puts an English pair in front, while "e" is too short to
  // count as English.
  EXPECT_EQ(fallbacks("fr_FR"),
            (std::vector<std::string>{"gdi_baseerror_en_US.xml", "m.gdi_baseerror_en_US.xml",
                                      "gdi_baseerror_de_DE.xml", "m.gdi_baseerror_de_DE.xml"}));
  EXPECT_EQ(fallbacks("EN"),
            (std::vector<std::string>{"gdi_baseerror_en_US.xml", "m.gdi_baseerror_en_US.xml",
                                      "gdi_baseerror_en_US.xml", "m.gdi_baseerror_en_US.xml",
                                      "gdi_baseerror_de_DE.xml", "m.gdi_baseerror_de_DE.xml"}));
  EXPECT_EQ(fallbacks("e"),
            (std::vector<std::string>{"gdi_baseerror_en_US.xml", "m.gdi_baseerror_en_US.xml",
                                      "gdi_baseerror_de_DE.xml", "m.gdi_baseerror_de_DE.xml"}));
}

TEST(DITStandardSearchTest, XmlFormTriesEveryBaseWithAndWithoutLanguage) {
  // The backslash is accepted as a folder separator, and with no language the names that carry one
  // end in a bare underscore.
  const auto probes = Probes(EDITForm::xml, "dir\\m.xml", nullptr, nullptr);
  ASSERT_EQ(probes.size(), 18u + 4u);
  EXPECT_EQ(probes[0], "dir\\COM_ERR.xml");
  EXPECT_EQ(probes[1], "dir\\m.COM_ERR.xml");
  EXPECT_EQ(probes[2], "dir\\COM_ERR_.xml");
  EXPECT_EQ(probes[3], "dir\\m.COM_ERR_.xml");
  EXPECT_EQ(probes[15], "dir\\m.gdi_baseerror_.xml");
  // The same base comes up again after index 15; repeated candidates are kept and not removed from
  // the order.
  EXPECT_EQ(probes[16], "dir\\gdi_baseerror_.xml");

  // A given standard DIT is the only candidate of the XML reader.
  EXPECT_EQ(Probes(EDITForm::xml, "m.xml", "std.xml", "de"), std::vector<std::string>{"std.xml"});
}

// Both standard DITs could be found, the German one as "user.COM_ERR.dit" and the English one
// under a later name. The German text proves that the first hit ends the search, although en_US
// was asked for.
TEST_F(DITModuleTest, AStandardDITUnderTheDITsOwnStemIsTheSecondCandidate) {
  Copy(DataDir() / "text" / "gdi_baseerror_de_DE.dit", "user.COM_ERR.dit");
  Copy(DataDir() / "text" / "gdi_baseerror_en_US.dit", "gdi_baseerror_en_US.dit");
  const std::string user = Copy(DataDir() / "text" / "user.dit", "user.dit");
  CDITModule module;
  CParseStatus* status = module.Parse(user.c_str(), nullptr, "en_US");
  ASSERT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();
  EXPECT_EQ(Lookup(module, -2, 0, 0, 0), "Das Geraet ist nicht verbunden.");

  // Without ComError DIT and language no standard DIT is read at all.
  status = module.Parse(user.c_str(), nullptr, nullptr);
  ASSERT_EQ(status->GetStatusLevel(), 0);
  // The standard text found a moment ago is gone: a new Parse replaces the content of the module
  // and does not add to it.
  EXPECT_EQ(Lookup(module, -2, 0, 0, 0), "<none>");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 0), "Ready");
}

TEST_F(DITModuleTest, ConcurrentParsesOfSeparateModulesEachGetTheirTexts) {
  const std::string user = (DataDir() / "text" / "user.dit").string();
  const std::string standard = (DataDir() / "text" / "gdi_baseerror_en_US.dit").string();
  const std::string xml = (DataDir() / "xml" / "user.xml").string();
  const std::string xmlStandard = (DataDir() / "xml" / "gdi_baseerror_en_US.xml").string();
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  // One slot for each thread, written by that thread alone and read after the join, so no lock is
  // needed.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The number t is captured by value because the loop changes it while the threads run; the
    // rest is shared by reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        CDITModule module;
        // Neighbouring threads start with different readers and switch every round, so text and
        // XML parses overlap.
        const bool asXml = (t + i) % 2 == 0;
        CParseStatus* status = asXml ? module.Parse(xml.c_str(), xmlStandard.c_str(), "en")
                                     : module.Parse(user.c_str(), standard.c_str(), nullptr);
        char buffer[64];
        uint8_t found = 0;
        module.GetText(2, 3, 4, -1, "x\0y\0", buffer, sizeof(buffer), &found);
        // Level 1 is expected for XML because its user DIT lacks an English text. The buffer has
        // no initial content, so found must be tested before it is read.
        const bool ok = status->GetStatusLevel() == (asXml ? 1 : 0) && found == 1 &&
                        std::string(buffer) == "Driver error x in function y.";
        failures[t] += ok ? 0 : 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
