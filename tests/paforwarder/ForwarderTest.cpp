/*
 * Checks that a driver linked to the forwarder library ends up in the adapter library behind it.
 * The suite loads the forwarder and a probe driver once, and the tests fetch entry points from
 * both with dlsym. Addresses found that way are compared with those from the adapter's
 * getFuncAddress, which this program calls directly, and dladdr tells which library an address
 * lies in. Some entries are then called through the forwarder, and the last test sends io_execute
 * from the probe to a loopback extension and back.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LoopbackExtension.h"
#include "Wexfort4_4.h"

namespace {

// The 33 functions the drivers resolve.
const char* const kDriverFunctions[] = {
    "io_initiate",   "io_conclude",    "io_open",        "io_close",     "io_clear",        "io_config",
    "io_stat",       "io_cancel",      "io_read",        "io_write",     "io_execute",      "os_allocate",
    "os_reallocate", "os_free",        "os_clock",       "os_time",      "os_delay",        "os_settimer",
    "os_killtimer",  "os_setLPTimer",  "os_killLPTimer", "os_createSem", "os_deleteSem",    "os_waitSem",
    "os_releaseSem", "os_createMutex", "os_deleteMutex", "os_waitMutex", "os_releaseMutex", "os_getLPNumber",
    "os_openDebug",  "os_closeDebug",  "os_writeDebug",
};

// The 26 entry points of the forwarder.
const char* const kForwarded[] = {
    "getFuncAddress", "io_cancel",     "io_clear",      "io_close",      "io_conclude", "io_config",
    "io_execute",     "io_initiate",   "io_open",       "io_read",       "io_stat",     "io_write",
    "os_allocate",    "os_clock",      "os_closeDebug", "os_createSem",  "os_delay",    "os_deleteSem",
    "os_free",        "os_killtimer",  "os_openDebug",  "os_releaseSem", "os_settimer", "os_time",
    "os_waitSem",     "os_writeDebug",
};

// These eight and the forwarder's entries other than getFuncAddress (25) make up the 33 names of
// kDriverFunctions; a name moved between the lists must keep that sum.
const char* const kNotForwarded[] = {"os_reallocate",  "os_setLPTimer", "os_killLPTimer",  "os_createMutex",
                                     "os_deleteMutex", "os_waitMutex",  "os_releaseMutex", "os_getLPNumber"};

// The size check has to come first: for an empty text and a tail of 16 characters the subtraction
// would wrap, and compare would throw for a position past the end.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An address in no loaded library gives an empty string, which EndsWith turns into a failed
// expectation. Callers compare only the tail because dladdr may report a full path.
std::string LibraryOf(void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

class ForwarderTest : public ::testing::Test {
 protected:
  // RTLD_NOW binds the imports at load, so an import that cannot be resolved makes dlopen fail
  // here and not at a later call. A failed load leaves a null handle, and each test asserts the
  // handles it depends on.
  static void SetUpTestSuite() {
    s_forwarder = dlopen(WEXFORT43_PATH, RTLD_NOW | RTLD_LOCAL);
    s_probe = dlopen(PROBE_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
  }
  static void TearDownTestSuite() {
    if (s_probe != nullptr) {
      dlclose(s_probe);
    }
    if (s_forwarder != nullptr) {
      dlclose(s_forwarder);
    }
  }

  // The cast checks nothing, so F must match the exported function's signature exactly. An unknown
  // name gives a null pointer.
  template <class F>
  static F Probe(const char* name) {
    return reinterpret_cast<F>(dlsym(s_probe, name));
  }

  static void* s_forwarder;
  static void* s_probe;
};

void* ForwarderTest::s_forwarder = nullptr;
void* ForwarderTest::s_probe = nullptr;

TEST_F(ForwarderTest, DriverLookupsGetTheAdaptersOwnAddresses) {
  ASSERT_NE(s_forwarder, nullptr) << dlerror();
  ASSERT_NE(s_probe, nullptr) << dlerror();
  auto forwardedLookup = reinterpret_cast<PA_getFuncAddress>(dlsym(s_forwarder, "getFuncAddress"));
  ASSERT_NE(forwardedLookup, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(forwardedLookup), reinterpret_cast<void*>(&getFuncAddress));

  // The driver's import of getFuncAddress is bound to the forwarder.
  void* imported = Probe<void* (*)()>("probe_importedGetFuncAddress")();
  EXPECT_EQ(imported, reinterpret_cast<void*>(forwardedLookup));
  EXPECT_TRUE(EndsWith(LibraryOf(imported), "libWexfort4_3.so"));

  auto resolve = Probe<void* (*)(const char*)>("probe_resolve");
  for (const char* name : kDriverFunctions) {
    // The adapter's own answer is the reference. Both the forwarder's lookup and the probe's must
    // give this same pointer, so calls through a looked-up address do not pass the forwarder at
    // all.
    void* direct = getFuncAddress(PA_INTERFACE_VERSION_43, name);
    ASSERT_NE(direct, nullptr) << name;
    EXPECT_EQ(forwardedLookup(PA_INTERFACE_VERSION_43, name), direct) << name;
    EXPECT_EQ(resolve(name), direct) << name;
    EXPECT_TRUE(EndsWith(LibraryOf(direct), "libWexfort4_4.so")) << name;
  }
}

TEST_F(ForwarderTest, ExportsTheTwentySixEntriesEachForwardingToTheAdapter) {
  ASSERT_NE(s_forwarder, nullptr) << dlerror();
  for (const char* name : kForwarded) {
    void* entry = dlsym(s_forwarder, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_TRUE(EndsWith(LibraryOf(entry), "libWexfort4_3.so")) << name;
    // A different address shows that the export is a function of the forwarder's own and not the
    // adapter's function under the same name.
    EXPECT_NE(entry, getFuncAddress(PA_INTERFACE_VERSION_44, name)) << name;
  }
  // The rest is found only through getFuncAddress; a symbol lookup through
  // the forwarder reaches the adapter behind it.
  for (const char* name : kNotForwarded) {
    // dlsym on a library handle searches the library's dependencies too, which is how these names
    // are found.
    void* entry = dlsym(s_forwarder, name);
    EXPECT_TRUE(EndsWith(LibraryOf(entry), "libWexfort4_4.so")) << name;
  }

  // Calls pass through with the drivers' argument counts.
  auto createSem = reinterpret_cast<PA_os_createSem>(dlsym(s_forwarder, "os_createSem"));
  auto waitSem = reinterpret_cast<PA_os_waitSem>(dlsym(s_forwarder, "os_waitSem"));
  auto releaseSem = reinterpret_cast<PA_os_releaseSem>(dlsym(s_forwarder, "os_releaseSem"));
  auto deleteSem = reinterpret_cast<PA_os_deleteSem>(dlsym(s_forwarder, "os_deleteSem"));
  // With an initial count of 1, the first wait takes the semaphore and the second, with a timeout
  // of 0, finds it taken and times out at once.
  uint32_t semaphore = createSem(1);
  ASSERT_NE(semaphore, 0u);
  EXPECT_EQ(waitSem(semaphore, 0), PA_OK);
  EXPECT_EQ(waitSem(semaphore, 0), PA_ERR_TIMEOUT);
  EXPECT_EQ(releaseSem(semaphore), PA_OK);
  EXPECT_EQ(deleteSem(semaphore), PA_OK);

  auto allocate = reinterpret_cast<PA_os_allocate>(dlsym(s_forwarder, "os_allocate"));
  auto release = reinterpret_cast<PA_os_free>(dlsym(s_forwarder, "os_free"));
  void* block = allocate(32);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(release(block), PA_OK);

  auto initiate = reinterpret_cast<PA_io_initiate>(dlsym(s_forwarder, "io_initiate"));
  // This request answers a version number in the int16_t result. The cast keeps a value with its
  // top bit set from comparing as negative.
  EXPECT_EQ(static_cast<uint16_t>(initiate("", "VENDOR_VERSION")), WEXFORT_VENDOR_VERSION);

  auto clock = reinterpret_cast<PA_os_clock>(dlsym(s_forwarder, "os_clock"));
  uint32_t before = clock();
  reinterpret_cast<PA_os_delay>(dlsym(s_forwarder, "os_delay"))(2);
  // The unsigned difference stays right when the 32-bit clock wraps during the delay: from
  // 0xFFFFFF00 to 0x700 it gives 0x800, which is 2048.
  EXPECT_GE(clock() - before, 2000u);
}

TEST_F(ForwarderTest, ExecuteWithSevenArgumentsReturnsTheExtensionsResult) {
  ASSERT_NE(s_probe, nullptr) << dlerror();
  gditest::CLoopbackExtension loopback("pa_forwarder_loopback");
  ASSERT_EQ(loopback.RegisterResult(), PA_OK);
  int16_t extension = io_initiate("pa_forwarder_loopback", "SYSTEM");
  ASSERT_GT(extension, 0);
  PA_OPEN_PARAMS params{};
  params.deviceName = "FlashProgram";
  params.extensionId = extension;
  int16_t connection = io_open(&params);
  ASSERT_GT(connection, 0);
  // Function 3 is set to return -44 and to fill two output bytes. A negative result shows that the
  // sign survives the way back.
  loopback.ScriptExecute(3, -44, {0x11, 0x22});

  using Execute = int16_t (*)(int16_t, uint32_t, void*, void*, uintptr_t, uint32_t, uint32_t);
  uint8_t input[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The first path calls the forwarder's exported io_execute, the second the address that
  // getFuncAddress returns; both must deliver the same arguments and result.
  for (const char* path : {"probe_executeImported", "probe_executeResolved"}) {
    // Cleared for each path, so that the second cannot pass on bytes the first one left.
    uint8_t output[2] = {};
    EXPECT_EQ(Probe<Execute>(path)(connection, 3, input, output, 0xCAFE, 0, PA_WAIT_FOREVER), -44) << path;
    EXPECT_EQ(output[0], 0x11) << path;
    EXPECT_EQ(output[1], 0x22) << path;
    auto call = loopback.ExecuteCalls().back();
    EXPECT_EQ(call.function, 3u);
    // This compares addresses, not contents: the extension must be handed the caller's own
    // buffers.
    EXPECT_EQ(call.input, input);
    EXPECT_EQ(call.output, output);
    EXPECT_EQ(call.value, 0xCAFEu);
    EXPECT_EQ(call.timeoutMs, PA_WAIT_FOREVER);
  }
  // The connection is closed before the extension it was opened on is concluded, and loopback
  // lives until both are done.
  EXPECT_EQ(io_close(connection), PA_OK);
  EXPECT_EQ(io_conclude(extension), PA_OK);
}

}  // namespace
