#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Environment/EnvVar.h"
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
    expected.push_back(static_cast<char>('a' + i % 26));
  }
  if (c.set) {
    ASSERT_EQ(setenv(c.name, expected.c_str(), 1), 0);
  } else {
    unsetenv(c.name);
  }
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
  unsetenv(c.name);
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
  ASSERT_EQ(setenv("GDI_TEST_ENV_SIZE", "abcdef", 1), 0);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(platform::GetEnvironmentVariable("GDI_TEST_ENV_SIZE", buffer, sizeof buffer), 7u);
  EXPECT_EQ(buffer[0], 'x');
  char large[8];
  EXPECT_EQ(platform::GetEnvironmentVariable("GDI_TEST_ENV_SIZE", large, sizeof large), 6u);
  EXPECT_STREQ(large, "abcdef");
  EXPECT_EQ(platform::GetEnvironmentVariable(nullptr, large, sizeof large), 0u);
  unsetenv("GDI_TEST_ENV_SIZE");
}

// Debugger output is one line on standard error.
TEST(PlatformEnvironmentTest, DebuggerOutputIsOneLineOnStandardError) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(pipeFds[1], STDERR_FILENO);
  platform::OutputDebugString("GDIENGINE::InitLogging : EnvVar : Didn't found");
  platform::OutputDebugString("ends in a line feed\n");
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  EXPECT_EQ(output, "GDIENGINE::InitLogging : EnvVar : Didn't found\nends in a line feed\n");
}

}  // namespace
