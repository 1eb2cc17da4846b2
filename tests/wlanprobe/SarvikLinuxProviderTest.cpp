// The Linux provider against this machine's loopback interface, against
// sysfs and /proc files of the test's own, and in a network namespace of its
// own where loopback is down.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "Sarvik.h"
#include "SarvikLinuxProvider.h"
#include "TestFiles.h"

namespace {

// A stand-in for /sys/class/net in which loopback is a WLAN interface, and
// one for /proc/net/wireless with a line for it.
class CWirelessFixture {
 public:
  // `level` goes into the file as text, so a test chooses its exact form, such as "-61." with the
  // trailing dot. mkdir makes one folder at a time, so parents come first. The temporary stream
  // closes at the end of its statement, and the file is complete before a provider reads it.
  explicit CWirelessFixture(const std::string& level) {
    mkdir(m_dir.File("net").c_str(), 0700);
    mkdir(m_dir.File("net/lo").c_str(), 0700);
    mkdir(m_dir.File("net/lo/wireless").c_str(), 0700);
    std::ofstream(m_dir.File("wireless"))
        << "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
        << " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
        << "    lo: 0000   54.  " << level << "  -256        0      0      0      0      0        0\n";
  }
  std::string NetClass() const { return m_dir.File("net"); }
  std::string Statistics() const { return m_dir.File("wireless"); }
  // A path that the constructor does not create, for a statistics file that cannot be opened.
  std::string Missing() const { return m_dir.File("none"); }

 private:
  gditest::CTempDir m_dir{"gdi-wlan-"};
};

// Takes the index from the running system, because the provider checks that index and name belong
// together.
SarvikInterface Loopback() {
  SarvikInterface lo;
  lo.index = if_nametoindex("lo");
  std::strcpy(lo.name, "lo");
  return lo;
}

class ProviderScope {
 public:
  // Must be declared after the provider it is given: it is then destroyed first, and the probe
  // drops its pointer while the provider still exists. Forgetting the interface keeps one table
  // row from reading what an earlier one kept.
  explicit ProviderScope(SarvikNetProvider* provider) { SarvikSetProvider(provider); }
  ~ProviderScope() {
    SarvikSetProvider(nullptr);
    SarvikForgetInterface();
  }
};

TEST(SarvikLinuxProviderTest, LoopbackAddressesRouteToTheLoopbackInterface) {
  const uint32_t lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  SarvikLinuxProvider provider;
  // The second address is not assigned by name anywhere here; it shows that the route lookup
  // covers the loopback range and not just 127.0.0.1.
  for (const char* address : {"127.0.0.1", "127.1.2.3"}) {
    SCOPED_TRACE(address);
    in_addr destination{};
    ASSERT_EQ(inet_pton(AF_INET, address, &destination), 1);
    uint32_t index = 0;
    EXPECT_EQ(provider.RouteInterface(destination, index), kSarvikOk);
    EXPECT_EQ(index, lo);
  }
}

TEST(SarvikLinuxProviderTest, TheInterfaceKindComesFromTheWirelessFolder) {
  CWirelessFixture fixture("-61.");
  const uint32_t lo = if_nametoindex("lo");
  struct {
    const char* name;
    std::string netClass;
    bool wireless;
  } const cases[] = {{"system", "/sys/class/net", false}, {"marked wireless", fixture.NetClass(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SarvikLinuxProvider provider(c.netClass, fixture.Statistics());
    SarvikInterface iface;
    // Starts as the opposite of the expected answer, so a provider that leaves it unset fails the
    // row.
    bool wireless = !c.wireless;
    EXPECT_EQ(provider.DescribeInterface(lo, iface, wireless), kSarvikOk);
    EXPECT_EQ(wireless, c.wireless);
    EXPECT_EQ(iface.index, lo);
    EXPECT_STREQ(iface.name, "lo");
  }
  SarvikLinuxProvider provider;
  SarvikInterface iface;
  bool wireless = false;
  // Indexes no interface has: 0 is never a valid one, and 0xfffffff0 turns negative when taken as
  // a signed int.
  for (const uint32_t unused : {0u, 0x7ffffff0u, 0xfffffff0u}) {
    EXPECT_EQ(provider.DescribeInterface(unused, iface, wireless), kSarvikNoData) << unused;
  }
}

TEST(SarvikLinuxProviderTest, LinkStateAndSignalOfTheLoopbackInterface) {
  CWirelessFixture fixture("-61.");
  SarvikLinuxProvider provider(fixture.NetClass(), fixture.Statistics());
  bool connected = false;
  EXPECT_EQ(provider.LinkConnected(Loopback(), connected), kSarvikOk);
  EXPECT_TRUE(connected);
  int32_t dbm = 0;
  EXPECT_EQ(provider.SignalLevel(Loopback(), dbm), kSarvikOk);
  // The level text "-61." is read as -61, with the dot dropped.
  EXPECT_EQ(dbm, -61);

  // Another name at the index, or no level anywhere.
  SarvikInterface renamed = Loopback();
  // The index is still that of loopback, so only the comparison of names can give ENODEV.
  std::strcpy(renamed.name, "lo9");
  EXPECT_EQ(provider.LinkConnected(renamed, connected), ENODEV);
  SarvikLinuxProvider withoutStatistics(fixture.NetClass(), fixture.Missing());
  // Only failure is required; the exact error code is left open.
  EXPECT_NE(withoutStatistics.SignalLevel(Loopback(), dbm), kSarvikOk);
}

TEST(SarvikLinuxProviderTest, TheProbeOverTheLinuxProvider) {
  CWirelessFixture fixture("-61.");
  struct {
    const char* name;
    std::string netClass;
    // 2 means the route leads to an interface that is not wireless, 1 that a WLAN interface was
    // found and kept.
    int8_t init;
    int32_t rssi;
    // After an init of 2 nothing is kept, so the signal query gives 0 with kSarvikNoInterface.
    int32_t rssiCode;
  } const cases[] = {{"loopback as it is", "/sys/class/net", 2, 0, kSarvikNoInterface},
                     {"loopback marked wireless", fixture.NetClass(), 1, -61, kSarvikOk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SarvikLinuxProvider provider(c.netClass, fixture.Statistics());
    ProviderScope scope(&provider);
    int32_t code = -5;
    EXPECT_EQ(SarvikProbeInit("127.0.0.1", &code), c.init);
    EXPECT_EQ(code, kSarvikOk);
    EXPECT_EQ(SarvikProbeRssi(&code), c.rssi);
    EXPECT_EQ(code, c.rssiCode);
  }
}

// In a network namespace of its own loopback is down: no route reaches
// 127.0.0.1 and loopback is not connected. Needs the right to make one.
TEST(SarvikLinuxProviderTest, ANamespaceWithLoopbackDown) {
  // The namespace is made in a child process, so the other tests keep their working loopback.
  // Parent and child share no memory after the fork, and the answers come back through this pipe.
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(results[0]);
    // Slot 0 stays -1 unless a namespace could be made; slots 1 and 2 take the two return codes.
    // Slot 3 first receives the interface index and is then overwritten by the signal value, the
    // only one the parent checks.
    int32_t answer[4] = {-1, 0, 0, 0};
    // A network namespace alone needs privileges. The second attempt adds a user namespace, which
    // many systems allow an ordinary user to make.
    if (unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
      // Fixture and provider live in this inner block so that their destructors run before _exit,
      // which runs none.
      CWirelessFixture fixture("-61.");
      SarvikLinuxProvider provider(fixture.NetClass(), fixture.Statistics());
      SarvikSetProvider(&provider);
      answer[0] = 0;
      answer[1] = SarvikFindBestInterface("127.0.0.1", reinterpret_cast<uint32_t*>(&answer[3]));
      SarvikInterface lo = Loopback();
      answer[2] = SarvikQueryRssi(&lo, &answer[3]);
    }
    const bool written = write(results[1], answer, sizeof(answer)) == static_cast<ssize_t>(sizeof(answer));
    // Leaves without the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(written ? 0 : 1);
  }
  // With this end left open, a child that died before writing would leave the parent's read
  // waiting for ever instead of seeing the end of the pipe.
  close(results[1]);
  int32_t answer[4] = {};
  const ssize_t got = read(results[0], answer, sizeof(answer));
  close(results[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Checked before the slots are used, as a short read would leave zeros that look like a
  // namespace was made.
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof(answer)));
  if (answer[0] != 0) {
    GTEST_SKIP() << "no right to make a network namespace";
  }
  EXPECT_EQ(answer[1], kSarvikNetworkUnreachable);
  EXPECT_EQ(answer[2], kSarvikOk);
  // Not being connected is reported as a signal value, with kSarvikOk as the code.
  EXPECT_EQ(answer[3], kSarvikNotConnected);
}

TEST(SarvikLinuxProviderTest, TheLevelColumnOfTheWirelessStatistics) {
  const std::string header =
      "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
      " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";
  struct {
    const char* name;
    std::string text;
    const char* interface;
    // False covers a missing line as well as a level that is absent, not a number or too large for
    // 32 bits. "wlan01:" must not pass for "wlan0", so the whole name up to the colon counts.
    bool found;
    int32_t level;
  } const cases[] = {
      {"updated level", header + " wlan0: 0000   70.  -40.  -256        0      0      0      0      0        0\n",
       "wlan0", true, -40},
      {"level without dot", header + " wlan0: 0000   70  -73  -256  0 0 0 0 0 0\n", "wlan0", true, -73},
      {"second line", header + " wlan0: 0000 70. -40. -256 0\nwlp2s0: 0000 20. -88. -256 0", "wlp2s0", true,
       -88},
      {"longer name only", header + "wlan01: 0000 70. -40. -256 0\n", "wlan0", false, 0},
      {"no line", header, "wlan0", false, 0},
      {"short line", header + " wlan0: 0000 70.\n", "wlan0", false, 0},
      {"garbled level", header + " wlan0: 0000 70. -4x0. -256\n", "wlan0", false, 0},
      {"huge level", header + " wlan0: 0000 70. 99999999999. -256\n", "wlan0", false, 0},
      {"empty", "", "wlan0", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows without a level expect 0 here, so a failed parse must not leave a half-read number,
    // such as the -4 of "-4x0.".
    int32_t level = 0;
    EXPECT_EQ(SarvikParseWirelessLevel(c.text, c.interface, level), c.found);
    EXPECT_EQ(level, c.level);
  }
}

}  // namespace
