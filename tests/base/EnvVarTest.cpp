/*
 * Checks reading environment variables at two levels: CEnvVar::Get, which fills a STRING, and the
 * platform call beneath a caller's own buffer, along with the debugger output. Variables are set
 * through a scope object, and standard error is captured through its descriptor.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "EnvVarScope.h"
#include "Environment/EnvVar.h"
#include "OutputCapture.h"
#include "platform/Environment.h"

namespace {

struct EnvCase {
  const char* name;
  size_t length;  // value of that many characters; 0 = set but empty
  bool set;
};

class EnvVarTest : public ::testing::TestWithParam<EnvCase> {};

TEST_P(EnvVarTest, ReadsWholeValuesAndTreatsEmptyAsAbsent) {
  const EnvCase& c = GetParam();
  std::string expected;
  for (size_t i = 0; i < c.length; ++i) {
    // The letters run from a to z and start over, so a cut or shifted value differs from the
    // expected one and not just in length.
    expected.push_back(static_cast<char>('a' + i % 26));
  }
  // A null value stands for an unset variable, while an empty string sets it to nothing.
  gditest::CEnvVarScope setting(c.name, c.set ? expected.c_str() : nullptr);
  ASSERT_TRUE(setting.Applied());
  // Starts filled, so the length of 0 expected for an absent variable proves that Get clears old
  // content.
  STRING value("left over");
  const int result = CEnvVar::Get(c.name, value);
  if (c.set && c.length > 0) {
    EXPECT_EQ(result, 0);
    ASSERT_NE(value.AsCharPtr(), nullptr);
    EXPECT_EQ(std::string(value.AsCharPtr()), expected);
    EXPECT_EQ(value.Length(), c.length);
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value.Length(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EnvVarTest,
                         ::testing::Values(EnvCase{"GDI_TEST_ENV_SHORT", 3, true},
                                           EnvCase{"GDI_TEST_ENV_255", 255, true},    // fits with its NUL
                                           EnvCase{"GDI_TEST_ENV_256", 256, true},    // one too long
                                           EnvCase{"GDI_TEST_ENV_300", 300, true},    // one doubling
                                           EnvCase{"GDI_TEST_ENV_5000", 5000, true},  // size asked for
                                           EnvCase{"GDI_TEST_ENV_EMPTY", 0, true},
                                           EnvCase{"GDI_TEST_ENV_UNSET", 0, false}));

TEST(PlatformEnvironmentTest, ReportsTheSizeNeededWithoutTouchingTheBuffer) {
  gditest::CEnvVarScope setting("GDI_TEST_ENV_SIZE", "abcdef");
  ASSERT_TRUE(setting.Applied());
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Too small a buffer returns the size needed with the NUL, 6 + 1 = 7; when the value fits, the
  // result is its length without the NUL, 6.
  EXPECT_EQ(platform::GetEnvironmentVariable("GDI_TEST_ENV_SIZE", buffer, sizeof buffer), 7u);
  EXPECT_EQ(buffer[0], 'x');
  char large[8];
  EXPECT_EQ(platform::GetEnvironmentVariable("GDI_TEST_ENV_SIZE", large, sizeof large), 6u);
  EXPECT_STREQ(large, "abcdef");
  EXPECT_EQ(platform::GetEnvironmentVariable(nullptr, large, sizeof large), 0u);
}

// Debugger output is one line on standard error.
TEST(PlatformEnvironmentTest, DebuggerOutputIsOneLineOnStandardError) {
  gditest::COutputCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.Capturing());
  platform::OutputDebugString("GDIENGINE::InitLogging : EnvVar : Didn't found");
  // This text brings its own line feed and must not get a second one, while the text before it has
  // one added.
  platform::OutputDebugString("ends in a line feed\n");
  const std::string output = capture.Finish();
  EXPECT_EQ(output, "GDIENGINE::InitLogging : EnvVar : Didn't found\nends in a line feed\n");
}

}  // namespace
