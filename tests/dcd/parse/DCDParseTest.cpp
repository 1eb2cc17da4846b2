// The parse entry end to end: every corpus DCD ends at its level with its
// header, the GDI version is chosen from GDI_DCD_VER, preprocessor failures
// arrive in the status, already preprocessed input is read as it stands,
// and no preprocessed copy or open file is left after any parse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>

#include "ChildProcess.h"
#include "DCD_APIClasses_src/DCDParseFile.h"
#include "EnvVarScope.h"
#include "OutputCapture.h"
#include "ParseTestSupport.h"
#include "Preprocessor/Preprocessor.h"

namespace dcdparse_test {
namespace {

struct CorpusCase {
  const char* file;
  uint8_t checkVersion;
  int32_t level;
  const char* text;  // a "{dir}" stands for the corpus folder
  int32_t gdiVersion;
  uint32_t headerGDIVersion;
  const char* driverName;
};

void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.file;
}

std::string Expand(const std::string& text) {
  std::string result = text;
  const std::string marker = "{dir}";
  for (size_t pos = result.find(marker); pos != std::string::npos; pos = result.find(marker)) {
    result.replace(pos, marker.size(), GDI_DCD_CORPUS_DIR);
  }
  return result;
}

class DCDCorpusTest : public DCDParseTest, public ::testing::WithParamInterface<CorpusCase> {};

TEST_P(DCDCorpusTest, ParsesToItsLevelAndHeader) {
  const CorpusCase& c = GetParam();
  const int descriptors = CountOpenDescriptors();
  CDCD dcd;
  CParseStatus* status = dcd.Parse(CorpusPath(c.file).c_str(), c.checkVersion);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), c.level) << status->GetStatusText();
  EXPECT_EQ(std::string(status->GetStatusText()), Expand(c.text));
  EXPECT_EQ(dcd.GetGDIVersion(), c.gdiVersion);
  EXPECT_EQ(dcd.GetHeaderGDIVersion(), c.headerGDIVersion);
  EXPECT_EQ(dcd.GetInternal()->GetDriverName(), c.driverName);
  EXPECT_EQ(CountOpenDescriptors(), descriptors);
  EXPECT_EQ(g_poDCDInternal, nullptr);
}

constexpr const char* kOk = "The parse process runs without errors.";
constexpr const char* kWarnings = "The parse process runs with warnings.";

INSTANTIATE_TEST_SUITE_P(
    Corpus, DCDCorpusTest,
    ::testing::Values(
        CorpusCase{"gdi44.dcd", 1, 0, kOk, 2, 0x04040000, "TestDevice44"},
        CorpusCase{"gdi43.dcd", 1, 0, kOk, 1, 0x04030000, "TestDevice43"},
        CorpusCase{"gdi42.dcd", 1, 0, kOk, 0, 0x04020000, "TestDevice42"},
        CorpusCase{"types.dcd", 1, 0, kOk, 2, 0x04040000, "TypesDevice"},
        CorpusCase{"include_main.dcd", 1, 0, kOk, 2, 0x04040000, "IncludedDevice"},
        // Read as it stands: no version detection, so the assumed 4.4 stays.
        CorpusCase{"preprocessed.dcd", 0, 1, kWarnings, 2, 0, ""},
        CorpusCase{"level1_warnings.dcd", 1, 1, kWarnings, 1, 0, ""},
        CorpusCase{"level2_syntax.dcd", 1, 2, "parse error: \";\" is syntactical incorrect.", 2, 0, ""},
        CorpusCase{"level3_semantic.dcd", 1, 3, "Identifier TwiceUsed is already defined.", 2, 0, ""},
        CorpusCase{"level4_internal.dcd", 1, 4, "definition typedecl: typeconflict with type copies!", 2, 0,
                   ""},
        CorpusCase{"level5_include.dcd", 1, 5, "Include file {dir}/level5_does_not_exist.dcd was not found.",
                   -1, 0, ""},
        CorpusCase{"level6_version.dcd", 1, 6,
                   "Global interfaces are not allowed in DCD Version 4.3 or higher!", 1, 0, ""}),
    CorpusTestName<CorpusCase>);

TEST_F(DCDParseTest, HeaderOfTheGDI44DCD) {
  CDCD dcd;
  ASSERT_EQ(dcd.Parse(CorpusPath("gdi44.dcd").c_str(), 1)->GetStatusLevel(), 0);
  CDCDInternal* root = dcd.GetInternal();
  EXPECT_EQ(root->GetHeaderDCDVersion(), 0x01020300u);
  EXPECT_EQ(root->GetDriverVersion(), 0x02050000u);  // 2.05
  EXPECT_EQ(root->GetDeviceVersion(), 0x01320000u);  // 1.5
  EXPECT_EQ(root->GetFactory(), "Workshop Test");
  EXPECT_EQ(root->GetCompanions(), (std::vector<std::string>{"CompanionA", "CompanionB", "CompanionC"}));
  const auto& dits = root->GetDITInternal().GetDITFiles();
  ASSERT_EQ(dits.size(), 2u);
  // DIT files are found next to the DCD file, not next to its private copy.
  EXPECT_EQ(dits.at("en_US"), CorpusPath("gdi44_en_US.dit"));
  EXPECT_EQ(dits.at("de_DE"), CorpusPath("gdi44_de_DE.dit"));
}

TEST_F(DCDParseTest, PrintHeaderOfTheGDI44DCD) {
  CDCD dcd;
  ::testing::internal::CaptureStdout();
  dcd.Parse(CorpusPath("gdi44.dcd").c_str(), 1);
  const std::string parseOutput = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  CDCD::PrintHeader(&dcd);
  const std::string header = ::testing::internal::GetCapturedStdout();
  const std::string expected =
      "DCD header information (GDI4.4)\n"
      " GDIVersion : 4.4.0.0\n"
      " DCDVersion : 1.2.3.0\n"
      " Driver     : 2.5.0.0\n"
      " Device     : 1.50.0.0\n"
      " DriverName : TestDevice44\n"
      " Factory    : Workshop Test\n"
      " DIT [de_DE]   : " +
      CorpusPath("gdi44_de_DE.dit") +
      "\n"
      " DIT [en_US]   : " +
      CorpusPath("gdi44_en_US.dit") +
      "\n"
      " Companions : CompanionA\n"
      ", CompanionB\n"
      ", CompanionC\n";
  EXPECT_EQ(header, expected);
  // The parse prints its banner, then the header block once it has ended.
  EXPECT_NE(parseOutput.find("DCDParser Version: 1.2.2.0\n"), std::string::npos);
  EXPECT_NE(parseOutput.find("DCDParser starts: "), std::string::npos);
  EXPECT_NE(parseOutput.find("DCDParser finished: "), std::string::npos);
  ASSERT_GE(parseOutput.size(), expected.size());
  EXPECT_EQ(parseOutput.substr(parseOutput.size() - expected.size()), expected);
}

TEST_F(DCDParseTest, PrintHeaderWithoutCompanionsAndWithoutParse) {
  CDCD dcd;
  ::testing::internal::CaptureStdout();
  CDCD::PrintHeader(&dcd);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DCD header information (GDI unknown version)\n"
            " GDIVersion : 0.0.0.0\n"
            " DCDVersion : 0.0.0.0\n"
            " Driver     : 0.0.0.0\n"
            " Device     : 0.0.0.0\n"
            " DriverName : \n"
            " Factory    : \n");

  ASSERT_EQ(dcd.Parse(CorpusPath("gdi42.dcd").c_str(), 1)->GetStatusLevel(), 0);
  ::testing::internal::CaptureStdout();
  CDCD::PrintHeader(&dcd);
  const std::string header = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(header.find("DCD header information (GDI4.2)\n GDIVersion : 4.2.0.0\n"), std::string::npos)
      << header;
  EXPECT_NE(header.find(" Driver     : 1.20.0.0\n Device     : 3.0.0.0\n"), std::string::npos) << header;
  EXPECT_EQ(header.find("Companions"), std::string::npos) << header;
}

// GDI_DCD_VER decides the version the DCD is parsed for; without version
// detection it is the version of the result, and interface references take
// its size.
struct VersionCase {
  const char* define;  // null: the macro is not defined
  int32_t index;
  int32_t level;  // without a "Header": a warning; GDI 4.2 also wants the control interfaces
};

class DCDVersionMacroTest : public DCDParseTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(DCDVersionMacroTest, ChoosesTheGDIVersion) {
  const VersionCase& c = GetParam();
  std::string text = c.define != nullptr ? std::string("#define GDI_DCD_VER ") + c.define + "\n" : "";
  text += "module M {\n  interface I {\n    attribute InterfaceRef ref;\n  } ::Id(11);\n} ::Id(10);\n";
  CDCD dcd;
  CParseStatus* status = dcd.Parse(Write("version.dcd", text).c_str(), 0);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), c.level) << status->GetStatusText();
  EXPECT_EQ(dcd.GetGDIVersion(), c.index);

  CModule* module = nullptr;
  CInterface* interface = nullptr;
  CAttParam* ref = nullptr;
  CDataType* type = nullptr;
  ASSERT_TRUE(dcd.GetModuleByID(module, 10));
  ASSERT_TRUE(module->GetInterfaceByID(interface, 11));
  ASSERT_TRUE(interface->GetAttParamByName(ref, "ref"));
  ASSERT_TRUE(ref->GetDataType(type));
  EXPECT_EQ(type->GetSize(), c.index == 2 || c.index == 3 ? 16u : 8u);
}

INSTANTIATE_TEST_SUITE_P(Macro, DCDVersionMacroTest,
                         ::testing::Values(VersionCase{"0x404", 2, 1}, VersionCase{"1028", 2, 1},
                                           VersionCase{"02004", 2, 1}, VersionCase{"0x402", 0, 6},
                                           VersionCase{"0x403", 1, 1}, VersionCase{"0x405", 3, 1},
                                           VersionCase{"0x406", 2, 1}, VersionCase{"4", 2, 1},
                                           VersionCase{nullptr, 1, 1}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                           return info.param.define != nullptr
                                      ? std::string("GDI_DCD_VER_") + info.param.define
                                      : std::string("undefined");
                         });

TEST_F(DCDParseTest, AlreadyPreprocessedInputIsReadAsItStands) {
  CDCD dcd;
  ::testing::internal::CaptureStdout();
  CParseStatus* status = dcd.Parse(CorpusPath("preprocessed.dcd").c_str(), 0);
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 1) << status->GetStatusText();
  EXPECT_NE(output.find("GDI_DCD_VER 4.4 assumed for the parse process (needed for alignment calculation)\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("DCD File: " + CorpusPath("preprocessed.dcd") + "\n"), std::string::npos) << output;
  // The scanner carried out the include: the attribute's type comes from
  // the included part.
  CModule* module = nullptr;
  CInterface* interface = nullptr;
  CAttParam* value = nullptr;
  CDataType* type = nullptr;
  ASSERT_TRUE(dcd.GetModuleByID(module, 800));
  ASSERT_TRUE(module->GetInterfaceByName(interface, "Part"));
  ASSERT_TRUE(interface->GetAttParamByName(value, "value"));
  ASSERT_TRUE(value->GetDataType(type));
  EXPECT_STREQ(type->GetName(), "TPart");
  EXPECT_EQ(type->GetTypeKind(), 5);  // short
}

TEST_F(DCDParseTest, ErrorInAnIncludedFileNamesThatFile) {
  const int descriptors = CountOpenDescriptors();
  CDCD dcd;
  CParseStatus* status = dcd.Parse(CorpusPath("include_error_main.dcd").c_str(), 1);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 2);
  EXPECT_STREQ(status->GetStatusText(), "parse error: \";\" is syntactical incorrect.");
  EXPECT_EQ(dcd.GetInternal()->GetStatusFile(), CorpusPath("include_error_part.dcd"));
  EXPECT_EQ(dcd.GetInternal()->GetStatusLine(), 4);
  EXPECT_EQ(CountOpenDescriptors(), descriptors);
}

// Input read as it stands: the scanner opens the included file itself and
// closes both files when the grammar stops inside the included one.
TEST_F(DCDParseTest, SyntaxErrorInAFileTheScannerIncluded) {
  Write("broken.dcd", "typedef long TBroken;\nmodule NoId {\n} ;\n");
  const std::string main = Write(
      "flat.dcd", "#line 0 \"flat.dcd\"\ntypedef long TFirst;\n#include <broken.dcd>\ntypedef long TLast;\n");
  const int descriptors = CountOpenDescriptors();
  CDCD dcd;
  CParseStatus* status = dcd.Parse(main.c_str(), 0);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 2);
  EXPECT_STREQ(status->GetStatusText(), "parse error: \";\" is syntactical incorrect.");
  EXPECT_EQ(dcd.GetInternal()->GetStatusFile(), (m_input / "broken.dcd").string());
  EXPECT_EQ(dcd.GetInternal()->GetStatusLine(), 3);
  EXPECT_EQ(CountOpenDescriptors(), descriptors);
}

// A comment that its file never closes swallows the rest of that file: the
// parse fails at level 5 with "EOF in comment" and the file and line where
// the comment opened, also where what is left of the description parses
// (the comment between whole declarations of an included file, or after
// the main file's last one), on both roads into the scanner: through the
// preprocessor, and input read as it stands, whose includes the scanner
// carries out itself.
TEST_F(DCDParseTest, ACommentNeverClosedFailsTheParseWhereItOpened) {
  const std::string declarations =
      "typedef long TOuter;\n"
      "#include <cut.dcd>\n"
      "typedef long TAfterPart;\n"
      "module Pre {\n"
      "  interface Part {\n"
      "    attribute TPart value;\n"
      "  } ::Id(810);\n"
      "} ::Id(800);\n";
  const std::string cut =
      Write("cut.dcd", "typedef short TPart;\n/* what follows is lost\ntypedef short TLost;\n");
  const std::string whole = Write("whole.dcd", "typedef short TPart;\n");
  const std::string marker = "#line 0 \"flat.dcd\"\n";
  struct TCase {
    const char* name;
    std::string text;  // of the main file, main.dcd
    std::string file;  // where the comment opened
    int32_t line;
  };
  const std::string main = (m_input / "main.dcd").string();
  const TCase cases[] = {
      {"preprocessed, in an included file", declarations, cut, 2},
      {"preprocessed, after the main file's last declaration",
       std::regex_replace(declarations, std::regex("cut\\.dcd"), "whole.dcd") + "/* never closed\n", main, 9},
      {"read as it stands, in an included file", marker + declarations, cut, 2},
      {"read as it stands, after the main file's last declaration",
       marker + std::regex_replace(declarations, std::regex("cut\\.dcd"), "whole.dcd") +
           "// the end\n/* open",
       "flat.dcd", 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Write("main.dcd", c.text);
    const int descriptors = CountOpenDescriptors();
    CDCD dcd;
    gditest::COutputCapture output(STDOUT_FILENO);
    CParseStatus* status = dcd.Parse(main.c_str(), 0);
    const std::string printed = output.Finish();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetStatusLevel(), 5) << status->GetStatusText();
    EXPECT_STREQ(status->GetStatusText(), "EOF in comment");
    EXPECT_EQ(dcd.GetInternal()->GetStatusFile(), c.file);
    EXPECT_EQ(dcd.GetInternal()->GetStatusLine(), c.line);
    EXPECT_EQ(status->GetStatusPlaceText(), "a comment opened at line " + std::to_string(c.line) + " of " +
                                                c.file +
                                                " is never closed; the error above may follow from it");
    EXPECT_NE(printed.find("EOF in comment\n"), std::string::npos) << printed;
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
  }
  // Closed, the same description parses.
  Write("main.dcd",
        std::regex_replace(declarations, std::regex("cut\\.dcd"), "whole.dcd") + "/* closed */\n");
  CDCD dcd;
  gditest::COutputCapture output(STDOUT_FILENO);
  CParseStatus* status = dcd.Parse(main.c_str(), 0);
  output.Finish();
  ASSERT_NE(status, nullptr);
  EXPECT_LE(status->GetStatusLevel(), 1) << status->GetStatusText();
}

TEST_F(DCDParseTest, PreprocessorFailureArrivesWithItsPlace) {
  const std::string part = Write("part.dcd", "typedef long A;\n#error stop here\n");
  const std::string main = Write("main.dcd", "// main\n#include <part.dcd>\n");
  std::string file;
  int32_t line = 0;
  {
    CPreprocessor preprocessor;
    const CPreprocessorStatus* alone = preprocessor.Preprocess(main.c_str());
    ASSERT_NE(alone, nullptr);
    file = alone->GetFileName();
    line = alone->GetLineNumber();
  }
  CDCD dcd;
  CParseStatus* status = dcd.Parse(main.c_str(), 1);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 3);
  EXPECT_STREQ(status->GetStatusText(), "Error: \"stop here\"");
  EXPECT_EQ(file, part);
  EXPECT_EQ(dcd.GetInternal()->GetStatusFile(), file);
  EXPECT_EQ(dcd.GetInternal()->GetStatusLine(), line);
  // Nothing of the DCD was read: not even the base types.
  EXPECT_EQ(dcd.GetInternal()->FindDataType("long"), nullptr);
}

TEST_F(DCDParseTest, MissingFileAndNullPath) {
  CDCD dcd;
  const std::string missing = (m_input / "missing.dcd").string();
  CParseStatus* status = dcd.Parse(missing.c_str(), 1);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 5);
  EXPECT_EQ(std::string(status->GetStatusText()), "Could not access the file: " + missing);

  status = dcd.Parse(nullptr, 1);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 4);
  EXPECT_STREQ(status->GetStatusText(), "ParseInternal delivered a NULL pointer for the file to parse.");
  EXPECT_EQ(dcd.GetGDIVersion(), -1);
}

TEST_F(DCDParseTest, DriverWithoutRootAndStateAfterAParse) {
  EXPECT_EQ(DCDParseFile(CorpusPath("gdi44.dcd").c_str(), nullptr), nullptr);
  CDCDInternal root(nullptr, nullptr, nullptr, 1, 1);
  EXPECT_EQ(DCDParseFile(CorpusPath("gdi43.dcd").c_str(), &root), &root);
  EXPECT_EQ(root.GetStatusLevel(), 0) << root.GetStatusText();
  EXPECT_EQ(g_poDCDInternal, nullptr);
}

TEST_F(DCDParseTest, WarningsOfTheParseAreNumberedMessages) {
  CDCD dcd;
  ASSERT_EQ(dcd.Parse(CorpusPath("level1_warnings.dcd").c_str(), 1)->GetStatusLevel(), 1);
  CDCDInternal* root = dcd.GetInternal();
  ASSERT_EQ(root->GetMessageCount(), 2u);
  EXPECT_EQ(root->GetMessage(1)->text, "Constant \"Header\" was not found. Could not found DIT files.");
  EXPECT_EQ(root->GetMessage(2)->text,
            "GDI Version conflict found. Specified GDI Version doesn't match the GetDCDVersion() result.");
}

TEST_F(DCDParseTest, ParsingAgainReplacesTheModel) {
  CDCD dcd;
  ASSERT_EQ(dcd.Parse(CorpusPath("gdi44.dcd").c_str(), 1)->GetStatusLevel(), 0);
  CModule* module = nullptr;
  EXPECT_TRUE(dcd.GetModuleByID(module, 5000));
  ASSERT_EQ(dcd.Parse(CorpusPath("gdi43.dcd").c_str(), 1)->GetStatusLevel(), 0);
  EXPECT_FALSE(dcd.GetModuleByID(module, 5000));
  EXPECT_TRUE(dcd.GetModuleByID(module, 0));
  EXPECT_EQ(dcd.GetGDIVersion(), 1);
}

// A TMPDIR in which the preprocessor cannot make its private folder fails
// the parse with the file it meant, and standard error says which folder
// could not be used, that it came from TMPDIR, and the system's reason. A
// TMPDIR that names no folder is passed over for /tmp, and standard error
// says so with the value. Each is said once per process: every case runs
// in a child process of its own and parses twice.
TEST_F(DCDParseTest, AnUnusableTMPDIRIsSaidOnceOnStandardError) {
  struct TCase {
    const char* name;
    bool usable;  // the parse goes on in /tmp
  };
  const TCase cases[] = {
      // A folder whose path leaves no room for a name below it: making an
      // entry there fails for every user, root included.
      {"folder without room for a name", false},
      // Permission bits stop only a user other than root.
      {"folder without write permission", false},
      {"folder that does not exist", true},
      {"regular file", true},
  };
  const char* chosen = std::getenv("GDI_TEST_TMPDIR_CASE");
  if (!gditest::IsChild() || chosen == nullptr) {
    for (size_t index = 0; index < std::size(cases); ++index) {
      if (index == 1 && ::geteuid() == 0) continue;
      EXPECT_EQ(gditest::RunThisTestInChild({"GDI_TEST_TMPDIR_CASE=" + std::to_string(index)}), 0)
          << cases[index].name;
    }
    return;
  }
  const size_t index = std::stoul(chosen);
  ASSERT_LT(index, std::size(cases));
  const TCase& c = cases[index];
  SCOPED_TRACE(c.name);

  std::string value;
  int reason = 0;
  if (index == 0) {
    value = m_root.string();
    while (value.size() < PATH_MAX - 8) {
      value += "/" + std::string(std::min<size_t>(200, PATH_MAX - 8 - value.size()), 'd');
      ASSERT_EQ(::mkdir(value.c_str(), 0700), 0) << std::strerror(errno);
    }
  } else if (index == 1) {
    value = (m_root / "readonly").string();
    ASSERT_EQ(::mkdir(value.c_str(), 0500), 0) << std::strerror(errno);
  } else if (index == 2) {
    value = (m_root / "absent").string();
    reason = ENOENT;
  } else {
    value = Write("plain", "a file, not a folder\n");
    reason = ENOTDIR;
  }
  std::string said;
  if (c.usable) {
    said = "TOLV22EngineAll: TMPDIR '" + value + "' names no folder (" + std::strerror(reason) +
           "); the preprocessor makes its private folders in /tmp\n";
  } else {
    // The system's own reason, as the folder gives it.
    const std::string probe = value + "/gdi_pre_probe";
    ASSERT_NE(::mkdir(probe.c_str(), 0700), 0);
    said = "TOLV22EngineAll: the preprocessor cannot use the folder '" + value +
           "' (from TMPDIR) for its private copies: " + std::strerror(errno) + "\n";
  }

  const gditest::CEnvVarScope tmpDir("TMPDIR", value.c_str());
  gditest::COutputCapture standardError(STDERR_FILENO);
  for (int parse = 0; parse < 2; ++parse) {
    CDCD dcd;
    CParseStatus* status = dcd.Parse(CorpusPath("gdi44.dcd").c_str(), 1);
    ASSERT_NE(status, nullptr);
    const std::string text = status->GetStatusText();
    if (c.usable) {
      EXPECT_EQ(status->GetStatusLevel(), 0) << text;
    } else {
      EXPECT_EQ(status->GetStatusLevel(), 4);
      const std::string meant = "Could not open the file: " + value + "/gdi_pre_";
      EXPECT_EQ(text.compare(0, meant.size(), meant), 0) << text;
      EXPECT_TRUE(text.ends_with("/gdi44.dcd.pre")) << text;
    }
  }
  EXPECT_EQ(standardError.Finish(), said);
}

}  // namespace
}  // namespace dcdparse_test
