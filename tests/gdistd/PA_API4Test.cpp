// The platform-adapter binding: resolution, the not-bound codes, failure
// lines, the debug channel and the return-code texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PA_API4.h"
#include "TestSupport.h"

// Declared by hand so that ResolveDebugOnly can pass lookups on to the adapter. C linkage does not
// encode parameter types, so a mismatch with the definition would not show at link time.
extern "C" void* getFuncAddress(uint32_t interfaceVersion, const char* name);

namespace {

void* ResolveNothing(uint32_t, const char*) {
  return nullptr;
}

// Only the debug channel is bound, so that failure lines can be read.
void* ResolveDebugOnly(uint32_t version, const char* name) {
  if (std::strcmp(name, "os_openDebug") == 0 || std::strcmp(name, "os_writeDebug") == 0 ||
      std::strcmp(name, "os_closeDebug") == 0)
    return getFuncAddress(version, name);
  return nullptr;
}

TEST(PA_API4, ResolvesAllFunctionsOfTheAdapter) {
  CPA_API4 pa("resolved");
  // The count is exact, so binding one function more or less has to change this number too.
  EXPECT_EQ(pa.GetResolvedCount(), 33);
}

TEST(PA_API4, NothingResolvedAnswersNotBoundCodes) {
  CPA_API4 pa("nothing", &ResolveNothing);
  EXPECT_EQ(pa.GetResolvedCount(), 0);
  PA_IO_RESULT io{};
  PA_OPEN_PARAMS open{};
  char byte = 0;
  // Unbound io_ calls answer -25. The os_ calls below answer -91 where they return a status, but
  // null or 0 where they return a pointer, a handle or a value.
  EXPECT_EQ(pa.io_initiate("m", "i"), -25);
  EXPECT_EQ(pa.io_conclude(1), -25);
  EXPECT_EQ(pa.io_open(&open), -25);
  EXPECT_EQ(pa.io_close(1), -25);
  EXPECT_EQ(pa.io_clear(1), -25);
  EXPECT_EQ(pa.io_config(1, &open), -25);
  EXPECT_EQ(pa.io_cancel(1, 1), -25);
  EXPECT_EQ(pa.io_read(1, &byte, 1, &io, 0, 10), -25);
  EXPECT_EQ(pa.io_write(1, &byte, 1, &io, 0, 10), -25);
  EXPECT_EQ(pa.io_execute(1, 0, nullptr, nullptr, 0, 0, 10), -25);

  EXPECT_EQ(pa.os_allocate(8), nullptr);
  EXPECT_EQ(pa.os_reallocate(nullptr, 8), nullptr);
  EXPECT_EQ(pa.os_free(&byte), -91);
  EXPECT_EQ(pa.os_clock(), 0u);
  // Starts at 5/5 so that the zeros below prove that os_time writes the structure even when it is
  // not bound.
  PA_TIME t{5, 5};
  pa.os_time(&t);
  EXPECT_EQ(t.seconds, 0);
  EXPECT_EQ(t.microseconds, 0u);
  EXPECT_EQ(pa.os_setLPTimer(nullptr, 1, 1, 1), 0u);
  EXPECT_EQ(pa.os_killLPTimer(1), -91);
  EXPECT_EQ(pa.os_createSem(1, "s"), 0u);
  EXPECT_EQ(pa.os_deleteSem(1, "s"), -91);
  EXPECT_EQ(pa.os_waitSem(1, 0), -91);
  EXPECT_EQ(pa.os_releaseSem(1, "s"), -91);
  EXPECT_EQ(pa.os_createMutex("m"), 0u);
  EXPECT_EQ(pa.os_deleteMutex(1, "m"), -91);
  EXPECT_EQ(pa.os_waitMutex(1, 0), -91);
  EXPECT_EQ(pa.os_releaseMutex(1, "m"), -91);
  EXPECT_EQ(pa.os_getLPNumber(), 0u);
  EXPECT_EQ(pa.os_writeDebug(1, "x"), -91);
  // Without os_openDebug the count rises but no channel opens.
  EXPECT_EQ(pa.UseDebug(true), 0);
  EXPECT_FALSE(pa.IsDebugOpen());
  EXPECT_EQ(pa.DebugPrintf("nothing %d", 1), 0);
}

TEST(PA_API4, FailureLinesNameTheFunctionWhenTracing) {
  ScopedLogDir dir;
  CPA_API4 pa("PaTrace", &ResolveDebugOnly);
  ASSERT_EQ(pa.UseDebug(true), 0);
  ASSERT_TRUE(pa.IsDebugOpen());
  PA_IO_RESULT io{};
  char byte = 0;
  // Off: nothing written.
  EXPECT_EQ(pa.io_read(1, &byte, 1, &io, 0, 10), -25);
  pa.SetErrorTrace(true);
  EXPECT_EQ(pa.io_read(1, &byte, 1, &io, 0, 10), -25);
  // The caller gets the invalid handle 0, while the traced line reports -91 for the same call.
  EXPECT_EQ(pa.os_createMutex("MyMutex"), 0u);
  EXPECT_EQ(pa.os_allocate(4), nullptr);
  EXPECT_EQ(pa.os_waitMutex(1, 0), -91);  // silent wrapper
  // Takes back the one UseDebug(true), so the channel is closed before its file is read.
  pa.UseDebug(false);
  std::vector<std::string> lines = dir.ReadLines("PaTrace");
  // Five calls fail, yet three lines appear: the first io_read ran before tracing was on, and
  // os_waitMutex writes none.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "CPA_API4::io_read()      PA-ERROR: <-25>  Function not supported by Extension.");
  EXPECT_EQ(lines[1], "CPA_API4::os_createMutex(MyMutex)   (MyMutex)   PA-ERROR: <-91>  Operation failed.");
  EXPECT_EQ(lines[2], "CPA_API4::os_allocate()      PA-ERROR: <-91>  Operation failed.");
}

TEST(PA_API4, FailureLineForms) {
  CPA_API4 pa("forms", &ResolveNothing);
  char line[1024];
  // The last argument says whether the code is an identifier: with true, 7 is valid and 0 is an
  // error; with false, 1 is looked up as a return code.
  pa.FormatPACall(line, sizeof(line), "io_open", "", 7, true);
  EXPECT_STREQ(line, "CPA_API4::io_open()      <7>  Return identifier.");
  pa.FormatPACall(line, sizeof(line), "io_open", "", 0, true);
  EXPECT_STREQ(line, "CPA_API4::io_open()      PA-ERROR: <0>  Return invalid identifier.");
  pa.FormatPACall(line, sizeof(line), "io_clear", "", -60, false);
  EXPECT_STREQ(line, "CPA_API4::io_clear()      PA-ERROR: <-60>  Unknown return code.");
  pa.FormatPACall(line, sizeof(line), "io_read", "", 1, false);
  EXPECT_STREQ(line, "CPA_API4::io_read()      <1>  Asynchronous communication is pending.");
  // However long the name, the terminator must land inside the 1024-byte buffer, so the text has
  // 1023 characters at most.
  std::string longName(300, 'n');
  pa.FormatPACall(line, sizeof(line), "os_createSem", longName.c_str(), -91, false);
  EXPECT_LT(std::strlen(line), 1024u);
}

TEST(PA_API4, ReturnCodeTextsKeepTheFirstTextOfACode) {
  PAReturnCodeTexts texts;
  EXPECT_STREQ(texts.Find(-40), "Time out of communication.");
  EXPECT_STREQ(texts.Find(-91), "Operation failed.");
  EXPECT_STREQ(texts.Find(0), "Error free function return / synchronous communication completed.");
  EXPECT_EQ(texts.Find(-60), nullptr);
}

TEST(PA_API4, DebugChannelIsCounted) {
  ScopedLogDir dir;
  CPA_API4 pa("Counted", &ResolveDebugOnly);
  // The count runs 1, 2, 1, 0 over the first four calls, and the channel closes only at 0. The
  // fifth call is one release too many: it still answers 0 and must not take the count below zero.
  EXPECT_EQ(pa.UseDebug(true), 0);
  EXPECT_EQ(pa.UseDebug(true), 0);
  EXPECT_EQ(pa.UseDebug(false), 0);
  EXPECT_TRUE(pa.IsDebugOpen());
  EXPECT_EQ(pa.UseDebug(false), 0);
  EXPECT_FALSE(pa.IsDebugOpen());
  EXPECT_EQ(pa.UseDebug(false), 0);
  EXPECT_EQ(pa.GetDebugRefCount(), 0);
}

TEST(PA_API4, DebugLinesAreCutAt4095Characters) {
  ScopedLogDir dir;
  CPA_API4 pa("Long", &ResolveDebugOnly);
  pa.UseDebug(true);
  std::string text(5000, 'x');
  pa.DebugPrintf("%s", text.c_str());
  pa.UseDebug(false);
  std::vector<std::string> lines = dir.ReadLines("Long");
  ASSERT_EQ(lines.size(), 1u);
  // Of the 5000 characters, 905 are dropped rather than carried into a second line. The size
  // leaves out the line break, which ReadLines strips.
  EXPECT_EQ(lines[0].size(), 4095u);
}

TEST(PA_API4, ReallocateOfNullAllocates) {
  CPA_API4 pa("alloc");
  void* p = pa.os_reallocate(nullptr, 16);
  ASSERT_NE(p, nullptr);
  p = pa.os_reallocate(p, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pa.os_free(p), 0);
}

TEST(PA_API4, ClearedIOFunctionsAnswerNotBound) {
  CPA_API4 pa("clear");
  // While bound, the call reaches the adapter and fails there with a code of its own, so the test
  // only rules out -25.
  EXPECT_NE(pa.io_initiate("no_such_module", "x"), -25);
  pa.ClearIOFunctions();
  EXPECT_EQ(pa.io_initiate("no_such_module", "x"), -25);
  EXPECT_EQ(pa.io_close(1), -25);
  // Clearing touches the io_ bindings alone: the os_ functions still create and delete a real
  // mutex.
  uint32_t m = pa.os_createMutex("still");
  EXPECT_NE(m, 0u);
  EXPECT_EQ(pa.os_deleteMutex(m, "still"), 0);
}

}  // namespace
