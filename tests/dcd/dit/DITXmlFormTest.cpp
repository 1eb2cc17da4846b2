/*
 * Covers the XML form of a DIT: which Text element is chosen for the requested language, which
 * warnings that choice costs, and how faulty documents are refused. The tests either parse the
 * fixtures of the data folder, with or without an explicit standard DIT, or write a small document
 * through ParseDocument, whose standard DIT is empty. After the parse they check the status with
 * its messages and then the texts found by Lookup. An exact language match comes first, then "en",
 * then the smallest language name; the two fallbacks leave warnings.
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

class DITXmlFormTest : public dit_test::DITFolderTest {
 protected:
  std::string UserXml() const { return (DataDir() / "xml" / "user.xml").string(); }
  // The language goes into the file name as it stands: "de_DE" gives gdi_baseerror_de_DE.xml, so
  // only languages with a fixture of that name can be asked for.
  std::string StandardXml(const char* language) const {
    return (DataDir() / "xml" / (std::string("gdi_baseerror_") + language + ".xml")).string();
  }
  // Parses a document with an empty standard DIT, so that no search runs
  // and every message is the document's.
  CParseStatus* ParseDocument(CDITModule& module, const std::string& body, const char* language = "en") {
    const std::string standard = Write("std.xml", "<DIT/>");
    // The XML declaration takes the first line, so an element in line n of the body is reported in
    // line n + 1.
    const std::string path = Write("doc.xml", "<?xml version=\"1.0\"?>\n" + body);
    return module.Parse(path.c_str(), standard.c_str(), language);
  }
};

TEST_F(DITXmlFormTest, AnEntryWithoutTheLanguageNorEnglishTakesTheFirstLanguageWithThreeWarnings) {
  CDITModule module;
  CParseStatus* status = module.Parse(UserXml().c_str(), StandardXml("de_DE").c_str(), "de");
  ASSERT_EQ(status->GetStatusLevel(), 1) << status->GetStatusText();
  EXPECT_STREQ(status->GetStatusText(), "The parse process runs with warnings.");
  // The exact count shows that entry 8 is the only source of messages here: two for the languages
  // that were not found and one for the language taken instead.
  ASSERT_EQ(status->GetMessageCount(), 3) << Messages(status);
  EXPECT_STREQ(
      status->GetMessageText(1),
      "There is no \"Text\" node found that matches the language \"de\" in the \"Entry\" node with the "
      "attribute \"number\" = \"8\".");
  EXPECT_EQ(status->GetMessageLineNumber(1), 23);
  EXPECT_STREQ(
      status->GetMessageText(2),
      "There is no \"Text\" node found that matches the default language \"en\" in the \"Entry\" node with "
      "the attribute \"number\" = \"8\".");
  EXPECT_EQ(status->GetMessageLineNumber(2), 23);
  EXPECT_STREQ(
      status->GetMessageText(3),
      "The language \"fr\" will be used for the \"Entry\" node with the attribute \"number\" = \"8\".");
  // The first two warnings share a line and this one is a line further, since it points at the
  // Text element that was chosen rather than at the entry.
  EXPECT_EQ(status->GetMessageLineNumber(3), 24);
  EXPECT_STREQ(status->GetMessageFileName(3), UserXml().c_str());

  EXPECT_EQ(Lookup(module, -1, 4, 20, 7), "Capteur trop chaud.");
  // The comparison is made byte by byte, so the umlaut in this source has to be stored in the same
  // encoding that Lookup returns.
  EXPECT_EQ(Lookup(module, -1, 4, 20, 0), "Gerätefehler null.");
  EXPECT_EQ(Lookup(module, 0, 0, 1, 0), "Messung gestartet.");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 1), "Erste Zeile\r\nzweite Zeile");
  EXPECT_EQ(Lookup(module, -1, 2, 3, 4, "E7\0Read\0"), "Treiberfehler E7 in Funktion Read.");
}

TEST_F(DITXmlFormTest, WithoutALanguageEnglishOrTheFirstTextIsTakenAndTheReadEndsWithWarnings) {
  CDITModule module;
  CParseStatus* status = module.Parse(UserXml().c_str(), StandardXml("en_US").c_str(), nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 1);
  EXPECT_STREQ(status->GetStatusText(), "The parse process runs with warnings.");
  // Guards the access to message 1 below. The full count is checked further down, after the texts,
  // so that a wrong count still shows which messages came.
  ASSERT_GE(status->GetMessageCount(), 1);
  EXPECT_STREQ(status->GetMessageText(1),
               "There is no language specified for the parse process. The \"Text\" nodes with the default "
               "language \"en\" or the first \"Text\" nodes will be used.");
  EXPECT_EQ(status->GetMessageLineNumber(1), 0);
  EXPECT_STREQ(status->GetMessageFileName(1), UserXml().c_str());
  EXPECT_STREQ(status->GetMessageText(2),
               "The node \"Entry\" with the attribute \"number\" = \"1\" has more than 1 \"Text\" node.");
  EXPECT_STREQ(
      status->GetMessageText(3),
      "The default language \"en\" will be used for the \"Entry\" node with the attribute \"number\" = "
      "\"1\".");
  // Text entries come first: the sub-areas are read as Text, Message, Error.
  EXPECT_EQ(status->GetMessageLineNumber(2), 11) << Messages(status);
  EXPECT_EQ(status->GetMessageLineNumber(3), 11);
  // Covers the whole fixture, so a change to the entries of user.xml or to the languages of their
  // texts can change this number.
  EXPECT_EQ(status->GetMessageCount(), 13);

  EXPECT_EQ(Lookup(module, 0, 0, 2, 0), "Ready");
  // White space is condensed, markers make the line ends, CDATA stays as written.
  EXPECT_EQ(Lookup(module, 0, 0, 2, 1), "First line\r\n second line, still the second line");
  // The plain \0 is enough between the parameters because "b" is not an octal digit and cannot
  // extend the escape.
  EXPECT_EQ(Lookup(module, 0, 0, 2, 2, "a\0b\0"), "a <x> b");
  // Without "en", the smallest language name, not the first in the document.
  EXPECT_EQ(Lookup(module, -1, 4, 20, 7), "Capteur trop chaud.");
  EXPECT_EQ(Lookup(module, -5, 0, 0, 0), "Time-out while waiting for the device.");
}

TEST_F(DITXmlFormTest, AFrenchTextBeforeAGermanOneIsTakenInNameOrder) {
  CDITModule module;
  CParseStatus* status = ParseDocument(module,
                                       "<DIT><Area number=\"1000\" name=\"T\"><SubAreaText>\n"
                                       "<Entry number=\"0\">\n<Text language=\"fr\">fr</Text>\n"
                                       "<Text language=\"de\">de</Text></Entry>\n"
                                       "</SubAreaText></Area></DIT>\n",
                                       nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 1);
  // One message for the language that was not given, one for an entry with more than one Text, and
  // one for the language that was picked.
  ASSERT_EQ(status->GetMessageCount(), 3) << Messages(status);
  EXPECT_STREQ(
      status->GetMessageText(3),
      "The language \"de\" will be used for the \"Entry\" node with the attribute \"number\" = \"0\".");
  EXPECT_EQ(status->GetMessageLineNumber(3), 5);
  // Entry number 0 is looked up with -1, again one below the number in the document.
  EXPECT_EQ(Lookup(module, 0, 0, 2, -1), "de");
}

TEST_F(DITXmlFormTest, AnExactLanguageOnlyMatchesItselfEnglishIsTheDefault) {
  CDITModule module;
  CParseStatus* status =
      ParseDocument(module,
                    "<DIT><Area number=\"1000\" name=\"T\"><SubAreaText>"
                    "<Entry number=\"1\"><Text language=\"en\">en</Text>"
                    "<Text language=\"it\">it</Text></Entry>"
                    "<Entry number=\"2\"><Text language=\"en_US\">us</Text></Entry>"
                    "<Entry number=\"3\"><Text language=\"en_US\"></Text></Entry>"
                    "<Entry number=\"4\"/>"
                    "</SubAreaText><SubAreaText><Entry number=\"9\"><Text language=\"en_US\">"
                    "second</Text></Entry></SubAreaText></Area></DIT>",
                    "en_US");
  EXPECT_EQ(status->GetStatusLevel(), 1);
  // Entry 1 has no "en_US" text and falls back to "en"; entry 4 has no Text at all. Entries 2 and
  // 3 match exactly and add nothing, even though the text of entry 3 is empty.
  ASSERT_EQ(status->GetMessageCount(), 3) << Messages(status);
  EXPECT_STREQ(
      status->GetMessageText(2),
      "The default language \"en\" will be used for the \"Entry\" node with the attribute \"number\" = "
      "\"1\".");
  EXPECT_STREQ(status->GetMessageText(3),
               "There is no \"Text\" node for the \"Entry\" node with the attribute \"number\" = \"4\".");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 0), "en");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 1), "us");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 2), "");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 3), "");
  // A second element of a sub-area kind is not read.
  EXPECT_EQ(Lookup(module, 0, 0, 2, 8), "<none>");
}

// One faulty or refused document with the status it must end in. The body is written without the
// XML declaration, which ParseDocument adds.
struct XmlCase {
  const char* name;
  const char* body;
  int32_t level;
  const char* text;
  int32_t line;
};

class DITXmlCaseTest : public DITXmlFormTest, public ::testing::WithParamInterface<XmlCase> {};

// The messages are printed when the level differs, because the final status text alone may not
// show what came before it.
TEST_P(DITXmlCaseTest, LevelTextAndLine) {
  const XmlCase& c = GetParam();
  CDITModule module;
  CParseStatus* status = ParseDocument(module, c.body);
  EXPECT_EQ(status->GetStatusLevel(), c.level) << Messages(status);
  EXPECT_EQ(status->GetStatusText(), std::string(c.text));
  EXPECT_EQ(status->GetLineNumber(), c.line);
}

const XmlCase kXmlCases[] = {
    {"NoDITElement", "<Texts/>\n", 2, "XML node \"DIT\" not found.", 1},
    {"AreaWithoutNumber", "<DIT>\n<Area name=\"A\"/>\n</DIT>\n", 2,
     "There is no \"number\" attribute for the \"Area\" node.", 3},
    {"AreaNumberOfLetters", "<DIT>\n<Area number=\"ten\" name=\"A\"/>\n</DIT>\n", 3,
     "\"ten\" is an invalid value for the attribute \"number\".", 3},
    {"AreaWithoutName", "<DIT>\n<Area number=\"1\"/>\n</DIT>\n", 2,
     "There is no \"name\" attribute for the \"Area\" node.", 3},
    {"AreaWithEmptyName", "<DIT>\n<Area number=\"1\" name=\"\"/>\n</DIT>\n", 3,
     "\"\" is an invalid value for the attribute \"name\".", 3},
    {"AreaNumberOutOfRange", "<DIT>\n<Area number=\"70000\" name=\"A\"/>\n</DIT>\n", 3,
     "Area ID: 70000 is out of range.", 3},
    {"SameAreaNameTwice", "<DIT>\n<Area number=\"2\" name=\"A\"/>\n<Area number=\"1\" name=\"A\"/>\n</DIT>\n",
     3, "Area: A is already defined.", 4},
    {"EntryWithoutNumber",
     "<DIT>\n<Area number=\"1\" name=\"A\">\n<SubAreaError>\n<Entry>\n<Text "
     "language=\"en\">x</Text>\n</Entry>\n"
     "</SubAreaError></Area></DIT>\n",
     2, "There is no \"number\" attribute for the \"Entry\" node.", 5},
    {"TextWithoutLanguage",
     "<DIT>\n<Area number=\"1\" name=\"A\">\n<SubAreaError>\n<Entry number=\"1\">\n<Text>x</Text>\n</Entry>\n"
     "</SubAreaError></Area></DIT>\n",
     2, "There is no \"language\" attribute for the \"Text\" node.", 6},
    {"TextWithEmptyLanguage",
     "<DIT>\n<Area number=\"1\" name=\"A\">\n<SubAreaError>\n<Entry number=\"1\">\n<Text "
     "language=\"\">x</Text>\n"
     "</Entry>\n</SubAreaError></Area></DIT>\n",
     3, "\"\" is an invalid value for the attribute \"language\".", 6},
    {"LanguageTwice",
     "<DIT>\n<Area number=\"1\" name=\"A\">\n<SubAreaError>\n<Entry number=\"1\">\n<Text "
     "language=\"en\">x</Text>\n"
     "<Text language=\"en\">y</Text>\n</Entry>\n</SubAreaError></Area></DIT>\n",
     3, "There is already a \"Text\" defined with the \"language\" = \"en\".", 7},
    {"EntryNumberTwice",
     "<DIT>\n<Area number=\"1\" name=\"A\">\n<SubAreaError>\n<Entry number=\"0x10\"><Text "
     "language=\"en\">x</Text>"
     "</Entry>\n<Entry number=\"16\">\n<Text "
     "language=\"en\">y</Text>\n</Entry>\n</SubAreaError></Area></DIT>\n",
     3, "Text ID: 16 is already used.", 7},
};

// The names run as "XmlForm/DITXmlCaseTest.LevelTextAndLine/" followed by the case name, which is
// what a test filter has to match.
INSTANTIATE_TEST_SUITE_P(XmlForm, DITXmlCaseTest, ::testing::ValuesIn(kXmlCases),
                         [](const ::testing::TestParamInfo<XmlCase>& info) { return info.param.name; });

TEST_F(DITXmlFormTest, ADocumentThatIsNotXmlCannotBeLoaded) {
  CDITModule module;
  // The Area element is never closed, so the document is not well-formed and is refused as a
  // whole, before any rule about DIT elements applies.
  const std::string path = Write("bad.xml", "<DIT><Area number=\"1\" name=\"A\"></DIT>");
  CParseStatus* status = module.Parse(path.c_str(), StandardXml("en_US").c_str(), "en");
  EXPECT_EQ(status->GetStatusLevel(), 5);
  EXPECT_EQ(status->GetStatusText(), "Could not load the xml file \"" + path + "\".");
}

// Element text that ends in the lead byte of a multi-byte character, and
// 40000 nested elements: the document is refused, without a read past its
// end and without a recursion as deep as the nesting.
TEST_F(DITXmlFormTest, TruncatedTextAndDeepNestingAreRefusedAsNotLoadable) {
  const std::string standard = Write("std.xml", "<DIT/>");
  for (const char* fixture : {"text_lead_byte.xml", "deep_nesting.xml"}) {
    // Both fixtures run through the same assertions, so a failure could not be told apart by its
    // line; the trace adds the file name.
    SCOPED_TRACE(fixture);
    const std::string path = Copy(DataDir() / "xml" / fixture, fixture);
    // A new module for each fixture keeps the result of the first from showing up in the second.
    CDITModule module;
    CParseStatus* status = module.Parse(path.c_str(), standard.c_str(), "en");
    EXPECT_EQ(status->GetStatusLevel(), 5);
    EXPECT_EQ(status->GetStatusText(), "Could not load the xml file \"" + path + "\".");
  }
}

TEST_F(DITXmlFormTest, AFailingStandardDITStopsTheRead) {
  CDITModule module;
  const std::string broken = Write("std.xml", "<DIT><Area name=\"A\"/></DIT>");
  CParseStatus* status = module.Parse(UserXml().c_str(), broken.c_str(), "en");
  // The fault lies in the standard DIT, yet its status is the final one and the user document is
  // not available afterwards. The text form behaves differently: there the user DIT is still read
  // after a broken standard DIT.
  EXPECT_EQ(status->GetStatusLevel(), 2);
  EXPECT_STREQ(status->GetStatusText(), "There is no \"number\" attribute for the \"Area\" node.");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 0), "<none>");

  // A given standard DIT that is not there is only a warning; the DIT is
  // read without it.
  const std::string missing = (m_input / "nothing.xml").string();
  // Also the reverse of the text form, where a given standard DIT that cannot be reached ends the
  // read at level 5.
  status = module.Parse(UserXml().c_str(), missing.c_str(), "en");
  EXPECT_EQ(status->GetStatusLevel(), 1);
  EXPECT_STREQ(status->GetMessageText(1), "Standard DIT was not found.");
  EXPECT_EQ(Lookup(module, 0, 0, 2, 0), "Ready");
  // Confirms that no replacement was searched for or kept: the text for -5 comes from a standard
  // DIT and none was loaded.
  EXPECT_EQ(Lookup(module, -5, 0, 0, 0), "<none>");
}

TEST_F(DITXmlFormTest, TheSearchFindsTheStandardDITBesideTheDocument) {
  Copy(DataDir() / "xml" / "gdi_baseerror_de_DE.xml", "gdi_baseerror_de_DE.xml");
  const std::string user = Copy(DataDir() / "xml" / "user.xml", "user.xml");
  CDITModule module;
  // Passing no standard path starts the search. Only the German file lies beside the document, and
  // it matches "de_DE" exactly, so no fallback warning is expected here.
  CParseStatus* status = module.Parse(user.c_str(), nullptr, "de_DE");
  EXPECT_EQ(status->GetStatusLevel(), 1);  // the warnings of entry 8
  EXPECT_EQ(Lookup(module, -5, 0, 0, 0), "Zeitüberschreitung beim Warten auf das Gerät.");

  status = module.Parse(user.c_str(), nullptr, "fr_FR");
  // No file exists for "fr_FR", so the German one is taken. Its warning is message 1, ahead of
  // those for the document's own entries.
  EXPECT_STREQ(status->GetMessageText(1), "Fallback standard DIT is used.");
}

}  // namespace
