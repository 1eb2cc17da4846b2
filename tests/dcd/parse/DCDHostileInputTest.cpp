// Inputs that once crashed the parse, overflowed a counter or the stack,
// ate gigabytes, failed a valid file or stopped without saying why: each
// now ends at its level with a message, in the normal and the sanitizer
// build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ParseTestSupport.h"

namespace dcdparse_test {
namespace {

struct HostileCase {
  const char* file;
  uint8_t checkVersion;
  int32_t level;
  const char* text;
  int32_t line;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.file;
}

class DCDHostileInputTest : public DCDParseTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(DCDHostileInputTest, EndsAtItsLevelWithAMessage) {
  const HostileCase& c = GetParam();
  CDCD dcd;
  CParseStatus* status = dcd.Parse(CorpusPath(c.file).c_str(), c.checkVersion);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), c.level) << status->GetStatusText();
  EXPECT_STREQ(status->GetStatusText(), c.text);
  EXPECT_EQ(dcd.GetInternal()->GetStatusLine(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DCDHostileInputTest,
    ::testing::Values(
        // The largest line number in a marker, then one more line: the
        // count stays at the largest value instead of wrapping.
        HostileCase{"line_marker_limit.dcd", 0, 2, "parse error: \"x\" is syntactical incorrect.", INT32_MAX},
        // A valid description with a line of 20000 characters full of "<"
        // and strings with a comparison.
        HostileCase{"long_line_angle.dcd", 1, 0, "The parse process runs without errors.", 65},
        // "0..10" scans as "0." and ".10"; the range refuses the first.
        HostileCase{"range_without_blanks.dcd", 0, 3, "0. is not accepted as a limit of the value range of T.",
                    1},
        // A refusal that the object model only prints is the status.
        HostileCase{"array_zero_size.dcd", 0, 3, "index: 0 is not accepted as index!", 1},
        // Values beyond the model's 128 MiB: one array of 800 MB, or copies
        // of a 120 MB one (which took 2.3 GB and a minute).
        HostileCase{"array_over_limit.dcd", 0, 4, "push_copy_on_stack: Alloc Memory returned false!", 1},
        HostileCase{"copies_over_limit.dcd", 0, 4, "push_copy_on_stack: Alloc Memory returned false!", 2}),
    CorpusTestName<HostileCase>);

// Input read as it stands, so that the DCD scanner itself meets a line
// longer than its buffer, with an include in the middle of it: the included
// file comes first, then the rest of the line. (The name of an include runs
// to the last ">" of the line that closes a name with an extension, so no
// other "<" comes before it on the line.)
TEST_F(DCDParseTest, TheScannerReadsALongLineWithAnIncludeInIt) {
  Write("part.dcd", "typedef long TPart;\n");
  std::string before;
  std::string after;
  for (int i = 0; before.size() < 20000; ++i) {
    before += "typedef long L" + std::to_string(i) + "; ";
    after += "typedef sequence<long, 3> S" + std::to_string(i) + "; ";
  }
  const std::string path = Write("flat.dcd", "#line 0 \"flat.dcd\"\n" + before +
                                                 "#include <part.dcd> typedef TPart TAfter; " + after +
                                                 "\ntypedef TAfter TLast;\n");
  CDCD dcd;
  CParseStatus* status = dcd.Parse(path.c_str(), 0);
  ASSERT_LE(status->GetStatusLevel(), 1) << status->GetStatusText();
  EXPECT_NE(dcd.GetInternal()->FindDataType("TAfter"), nullptr);
  EXPECT_NE(dcd.GetInternal()->FindDataType("TLast"), nullptr);
  EXPECT_NE(dcd.GetInternal()->FindDataType("S0"), nullptr);
  EXPECT_NE(dcd.GetInternal()->FindDataType("L0"), nullptr);
}

// "const long a[20000000] = {1};": one block for the values, and targets
// only for the elements the list names (it took 12 s and 2.9 GB with a
// target per element).
TEST_F(DCDParseTest, ABraceListMakesTargetsOnlyForTheValuesItNames) {
  CDCD dcd;
  CParseStatus* status = dcd.Parse(CorpusPath("array_sparse_list.dcd").c_str(), 0);
  // Complete; the one warning is that no "Header" names DIT files.
  ASSERT_EQ(status->GetStatusLevel(), 1) << status->GetStatusText();
  CDCDInternal* root = dcd.GetInternal();
  ASSERT_EQ(root->GetMessageCount(), 1u);
  EXPECT_EQ(root->GetMessage(1)->text, "Constant \"Header\" was not found. Could not found DIT files.");
  EXPECT_LT(root->GetInstancesMade(), 10u);
  CInstanceInternal* constant = root->FindConstant("a");
  ASSERT_NE(constant, nullptr);
  int32_t first = 0;
  int32_t last = -1;
  std::memcpy(&first, constant->GetData(), sizeof(first));
  std::memcpy(&last, constant->GetData() + 4 * (20000000 - 1), sizeof(last));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 0);

  // Nested in a struct member and a list that names two of many elements,
  // and a list naming more values than the array holds.
  const std::string path = Write("members.dcd",
                                 "typedef struct { long lHead; long aBody[1000000]; } TBig;\n"
                                 "const TBig big = { aBody = { 7, 8 } };\n");
  status = dcd.Parse(path.c_str(), 0);
  ASSERT_EQ(status->GetStatusLevel(), 1) << status->GetStatusText();
  EXPECT_LT(dcd.GetInternal()->GetInstancesMade(), 10u);
  const uint8_t* big = dcd.GetInternal()->FindConstant("big")->GetData();
  int32_t values[3] = {};
  std::memcpy(values, big + 4, sizeof(values));
  EXPECT_EQ(values[0], 7);
  EXPECT_EQ(values[1], 8);
  EXPECT_EQ(values[2], 0);

  const std::string tooMany = Write("too_many.dcd", "const long b[2] = {1, 2, 3};\n");
  status = dcd.Parse(tooMany.c_str(), 0);
  EXPECT_EQ(status->GetStatusLevel(), 3) << status->GetStatusText();
  EXPECT_STREQ(status->GetStatusText(), "Value 3 does not match to datatype  of instance b.");
}

// 100000 typedefs, each of the one before, named so that the model lets go
// of the first one last: releasing them must not recurse once per typedef
// (the sanitizer build's stack overflowed).
TEST_F(DCDParseTest, AChainOfTypedefsIsReleasedWithoutDeepRecursion) {
  constexpr int kChain = 100000;
  std::string text = "typedef long T099999;\n";
  char line[64];
  for (int k = kChain - 2; k >= 0; --k) {
    std::snprintf(line, sizeof(line), "typedef T%06d T%06d;\n", k + 1, k);
    text += line;
  }
  const std::string path = Write("chain.dcd", text);
  {
    CDCD dcd;
    CParseStatus* status = dcd.Parse(path.c_str(), 0);
    EXPECT_EQ(status->GetStatusLevel(), 1) << status->GetStatusText();
    EXPECT_NE(dcd.GetInternal()->FindDataType("T000000"), nullptr);
  }
}

}  // namespace
}  // namespace dcdparse_test
