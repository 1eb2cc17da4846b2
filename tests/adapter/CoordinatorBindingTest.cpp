/*
 * Checks the coordinator's view of the adapter: the entry table bound at load, the registration of
 * the loading thread, the Pa wrappers over the table and the texts and mapping of error codes.
 * Binding happens once, at load, so a missing entry can only be tried in a fresh process; the
 * parameterized test therefore restarts itself in a child with one entry hidden and checks there
 * what each wrapper answers. The error code tests need no such setup and run in the calling
 * process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "COErr.h"
#include "ChildProcess.h"
#include "PABinding.h"
#include "PaTestControl.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"
#include "platform/ThreadId.h"

namespace {

// The loading thread is the one that runs main, and the tests.
uint32_t LoadingThread() {
  return platform::CurrentThreadId();
}

TEST(PlatformAdapterBindingTest, EveryEntryIsBoundAtLoad) {
  const TPlatformAdapterEntries& pa = g_PlatformAdapter;
  // Compares addresses, since an entry bound to the wrong function would still count as bound. The
  // ksv_ entries need this most: PaAllEntriesBound stays true even when one of them is missing.
  EXPECT_EQ(reinterpret_cast<void*>(pa.os_allocate), reinterpret_cast<void*>(&os_allocate));
  EXPECT_EQ(reinterpret_cast<void*>(pa.os_reallocate), reinterpret_cast<void*>(&os_reallocate));
  EXPECT_EQ(reinterpret_cast<void*>(pa.os_free), reinterpret_cast<void*>(&os_free));
  EXPECT_EQ(reinterpret_cast<void*>(pa.os_openDebug), reinterpret_cast<void*>(&os_openDebug));
  EXPECT_EQ(reinterpret_cast<void*>(pa.os_closeDebug), reinterpret_cast<void*>(&os_closeDebug));
  EXPECT_EQ(reinterpret_cast<void*>(pa.os_writeDebug), reinterpret_cast<void*>(&os_writeDebug));
  EXPECT_EQ(reinterpret_cast<void*>(pa.io_initiate), reinterpret_cast<void*>(&io_initiate));
  EXPECT_EQ(reinterpret_cast<void*>(pa.ksv_registerDriver), reinterpret_cast<void*>(&ksv_registerDriver));
  EXPECT_EQ(reinterpret_cast<void*>(pa.ksv_deregisterDriver), reinterpret_cast<void*>(&ksv_deregisterDriver));
  EXPECT_TRUE(PaAllEntriesBound());
}

TEST(PlatformAdapterBindingTest, LoadingThreadIsRegisteredAsTheRegistrator) {
  // Expects the registration made at load, before any test ran. The test ends by registering
  // again, so that the process is left with the single registration it started with.
  EXPECT_EQ(pa_testDriverRegistrations("CDriverPARegistrator", LoadingThread()), 1);
  CDriverPARegistrator::DeregisterCoordinator();
  EXPECT_EQ(pa_testDriverRegistrations("CDriverPARegistrator", LoadingThread()), 0);
  CDriverPARegistrator::RegisterCoordinator();
  EXPECT_EQ(pa_testDriverRegistrations("CDriverPARegistrator", LoadingThread()), 1);
}

TEST(PlatformAdapterBindingTest, WrappersReachTheAdapter) {
  void* block = nullptr;
  ASSERT_EQ(PaAllocate(64, block), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(PaFree(block), 0);

  uint16_t version = 0;
  ASSERT_EQ(PaGetVersion("", "VENDOR_VERSION", version), 0);
  EXPECT_EQ(version, WEXFORT_VENDOR_VERSION);
  // An unknown extension is no failure of the call: the wrapper still answers 0 and the error
  // shows only in the version, so a caller has to check both.
  ASSERT_EQ(PaGetVersion("no_such_extension", "VENDOR_VERSION", version), 0);
  EXPECT_EQ(version, PA_VERSION_ERROR);

  gditest::CTempDir dir("gdi_binding_");
  ASSERT_FALSE(dir.Path().empty());
  const std::string log = dir.File("protocol.txt");
  uint32_t channel = PaOpenDebug(log.c_str());
  ASSERT_NE(channel, 0u);
  PaWriteDebug(channel, "[Engine.cpp(12)]                : line");
  PaCloseDebug(channel);
  // The line was passed without a line end, so the newline in the file is added on the way. The
  // file is read only after the channel is closed.
  EXPECT_EQ(gditest::ReadFile(log), "[Engine.cpp(12)]                : line\n");
}

// What loading the coordinator with an adapter that lacks one entry must
// give: loading goes on, the engine refuses drivers when a needed entry is
// missing, the wrappers of that entry answer -1001 or stay silent.
struct THiddenEntry {
  const char* entry;
  // What PaAllEntriesBound must answer while this entry is hidden.
  bool allEntriesBound;
};

// GoogleTest finds this through the parameter's namespace and prints the entry's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const THiddenEntry& hidden, std::ostream* out) {
  *out << hidden.entry;
}

class HiddenEntryTest : public ::testing::TestWithParam<THiddenEntry> {};

TEST_P(HiddenEntryTest, BindingReportsTheMissingEntry) {
  const THiddenEntry& hidden = GetParam();
  if (!gditest::IsChild()) {
    // The running test's name includes the parameter's suffix, so the child repeats this one case
    // and not the whole table.
    ASSERT_EQ(gditest::RunThisTestInChild({std::string("GDI_PA_HIDE=") + hidden.entry}), 0);
    return;
  }
  std::string entry = hidden.entry;
  EXPECT_EQ(PaAllEntriesBound(), hidden.allEntriesBound);
  EXPECT_STREQ(PA_ENTRIES_MISSING_TEXT, "Couldn't load all entries of Platformadapter");

  void* block = nullptr;
  int16_t allocated = PaAllocate(16, block);
  EXPECT_EQ(allocated, entry == "os_allocate" ? COCODE_ENTRY_MISSING : 0);
  EXPECT_EQ(block == nullptr, entry == "os_allocate");
  if (block != nullptr) {
    // With os_free hidden the wrapper releases nothing, so the test frees the block itself. For
    // the other entries the block is already gone, and a second free would corrupt the heap.
    int16_t freed = PaFree(block);
    EXPECT_EQ(freed, entry == "os_free" ? COCODE_ENTRY_MISSING : 0);
    if (freed != 0) {
      std::free(block);  // the adapter's blocks come from malloc
    }
  }

  uint16_t version = 0;
  EXPECT_EQ(PaGetVersion("", "VENDOR_VERSION", version), entry == "io_initiate" ? COCODE_ENTRY_MISSING : 0);

  // With os_openDebug hidden the channel is 0, and the write and close that follow must put up
  // with it.
  uint32_t channel = PaOpenDebug("/dev/null");
  EXPECT_EQ(channel == 0, entry == "os_openDebug");
  PaWriteDebug(channel, "line");  // does nothing without its entry
  PaCloseDebug(channel);

  // Registration happens at load, so hiding ksv_registerDriver leaves a count of 0, while hiding
  // ksv_deregisterDriver does not disturb it.
  EXPECT_EQ(pa_testDriverRegistrations("CDriverPARegistrator", LoadingThread()),
            entry == "ksv_registerDriver" ? 0 : 1);
  // Proves that the setting took effect. For ksv_deregisterDriver it is the only check here that
  // differs from a run with nothing hidden.
  EXPECT_EQ(getFuncAddress(PA_INTERFACE_VERSION_44, hidden.entry), nullptr);
}

// Hiding either ksv_ entry leaves the binding complete; hiding one of the other seven does not.
// The entry's name becomes the test's suffix and so part of the child's filter.
INSTANTIATE_TEST_SUITE_P(
    Entries, HiddenEntryTest,
    ::testing::Values(THiddenEntry{"os_allocate", false}, THiddenEntry{"os_reallocate", false},
                      THiddenEntry{"os_free", false}, THiddenEntry{"os_openDebug", false},
                      THiddenEntry{"os_closeDebug", false}, THiddenEntry{"os_writeDebug", false},
                      THiddenEntry{"io_initiate", false}, THiddenEntry{"ksv_registerDriver", true},
                      THiddenEntry{"ksv_deregisterDriver", true}),
    [](const ::testing::TestParamInfo<THiddenEntry>& info) { return std::string(info.param.entry); });

struct TCodeCase {
  int16_t code;
  const char* printed;
};

void PrintTo(const TCodeCase& codeCase, std::ostream* out) {
  *out << codeCase.code;
}

class COErrTest : public ::testing::TestWithParam<TCodeCase> {};

TEST_P(COErrTest, LinesPrintTheNameOrTheNumber) {
  char text[64];
  int length = COErrFormat(text, sizeof(text), GetParam().code);
  EXPECT_STREQ(text, GetParam().printed);
  EXPECT_EQ(length, static_cast<int>(std::strlen(GetParam().printed)));
}

// Mixes codes that have a name with neighbours that print as plain numbers, such as -1007 and
// -1008, and ends at the lowest 16-bit value.
INSTANTIATE_TEST_SUITE_P(
    Codes, COErrTest,
    ::testing::Values(TCodeCase{1, "COERR_ASYNC_OK"}, TCodeCase{0, "0"}, TCodeCase{-1, "-1"},
                      TCodeCase{-209, "-209"}, TCodeCase{-1000, "-1000"}, TCodeCase{-1001, "-1001"},
                      TCodeCase{-1002, "COERR_FREEDLL"}, TCodeCase{-1003, "COERR_MEMORY"},
                      TCodeCase{-1004, "COERR_TIMEOUT"}, TCodeCase{-1007, "COERR_VDCONNECTIONNOTFOUND"},
                      TCodeCase{-1008, "-1008"}, TCodeCase{-1009, "COERR_CREATEDEVFUNC"},
                      TCodeCase{-1011, "COERR_INITIALIZEDEVFUNCMEMBER"},
                      TCodeCase{-1016, "COERR_DEVFUNCNOTFOUND"}, TCodeCase{-1017, "COERR_COMOBJNOTFOUND"},
                      TCodeCase{-1021, "COERR_INVALIDOBJECT"}, TCodeCase{-1027, "COERR_MODULNOTFOUND"},
                      TCodeCase{-1033, "COERR_OBJECTLOCKED"}, TCodeCase{-2000, "-2000"},
                      TCodeCase{-3002, "-3002"}, TCodeCase{-5005, "-5005"}, TCodeCase{-32768, "-32768"}),
    [](const ::testing::TestParamInfo<TCodeCase>& info) {
      // A test name may not contain a minus sign, so -209 becomes Minus209. The negation is done
      // in int, so -32768 gives 32768 without overflow.
      return info.param.code < 0 ? "Minus" + std::to_string(-info.param.code)
                                 : std::to_string(info.param.code);
    });

TEST(COErrTest, ShortBufferIsCutAndTerminated) {
  char text[6];
  // Answers the full length, 18, even though only five characters and the terminator fit; a result
  // not below the buffer size therefore means the text was cut. The five characters of -3002 just
  // fit.
  EXPECT_EQ(COErrFormat(text, sizeof(text), COERR_OBJECTLOCKED), 18);
  EXPECT_STREQ(text, "COERR");
  EXPECT_EQ(COErrFormat(text, sizeof(text), -3002), 5);
  EXPECT_STREQ(text, "-3002");
}

TEST(COErrTest, DriverErrorsBecomeTheDriverErrorCode) {
  // Results from -1 to -999 collapse into one code; 0, positive results and everything from -1000
  // down pass unchanged. The lists test both sides of that border.
  for (int16_t code : {-1, -2, -500, -999}) {
    EXPECT_EQ(COErrFromDriverResult(code), COCODE_DRIVER_ERROR) << code;
  }
  for (int16_t code : {0, 1, 2, -1000, -1004, -3002, -32768}) {
    EXPECT_EQ(COErrFromDriverResult(code), code) << code;
  }
  // Both names stand for one value, so a printed line can show only one of them.
  EXPECT_EQ(COERR_OPERATIONNOTFOUND, COERR_COMOBJNOTFOUND);
}

}  // namespace
