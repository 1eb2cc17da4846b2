// A program whose loaded library keeps thread data ends cleanly, wherever
// the C library put that data: in the AddressSanitizer build the leak check
// at exit scans it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "ChildProcess.h"

namespace {

TEST(DynamicTlsTest, ThreadDataOfALoadedLibraryAtAPageStartEndsTheProgramCleanly) {
  gditest::CChildProcess child;
  ASSERT_TRUE(child.Start({DYNAMIC_TLS_CHILD}, true));
  const std::string output = child.ReadAll();
  int status = 0;
  ASSERT_TRUE(child.Wait(status));
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_NE(output.find("page offset 16\n"), std::string::npos) << output;
#endif
}

}  // namespace
