// The probe's steps against scripted system answers.
#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Sarvik.h"
#include "SarvikFakeProvider.h"

namespace {

// Checks how the probe turns an address into a kept interface and then reads that interface's
// signal, with a scripted provider in place of the system. SarvikProbeInit resolves the route,
// describes the interface and keeps it only if it is wireless; SarvikProbeRssi works on the kept
// one. Provider and kept interface are global to the probe, so SetUp and TearDown reset both
// around every test.
class SarvikProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SarvikSetProvider(&m_fake);
    SarvikForgetInterface();
    // Three routes give the three basic outcomes: .10 leads to a wired interface, .20 to a
    // connected WLAN at -57 and .30 to a WLAN that is not connected. Any other address has no
    // route.
    m_fake.AddRoute("127.0.2.10", 2);
    m_fake.SetInterface(2, "eth0", false, true, 0);
    m_fake.AddRoute("127.0.2.20", 3);
    m_fake.SetInterface(3, "wlan0", true, true, -57);
    m_fake.AddRoute("127.0.2.30", 4);
    m_fake.SetInterface(4, "wlan1", true, false, -70);
  }
  void TearDown() override {
    SarvikSetProvider(nullptr);
    SarvikForgetInterface();
  }

  SarvikFakeProvider m_fake;
};

struct ProbeCase {
  const char* name;
  const char* address;
  // Runs after SetUp and before the init, so it changes the standard routes and interfaces for its
  // own row only.
  std::function<void(SarvikFakeProvider&)> script;
  int8_t init;
  int32_t initCode;
  // 0 goes with an error in rssiCode. A WLAN that is not connected gives kSarvikNotConnected here
  // and kSarvikOk as the code.
  int32_t rssi;
  int32_t rssiCode;
};

TEST_F(SarvikProbeTest, InitAndRssiFollowTheRouteAndTheInterface) {
  const auto none = [](SarvikFakeProvider&) {};
  const ProbeCase cases[] = {
      {"not an address", "300.1.2.3", none, -1, kSarvikBadAddress, 0, kSarvikNoInterface},
      {"empty text", "", none, -1, kSarvikBadAddress, 0, kSarvikNoInterface},
      {"three parts", "127.0.2", none, -1, kSarvikBadAddress, 0, kSarvikNoInterface},
      {"IPv6", "::1", none, -1, kSarvikBadAddress, 0, kSarvikNoInterface},
      {"trailing blank", "127.0.2.10 ", none, -1, kSarvikBadAddress, 0, kSarvikNoInterface},
      {"wired route", "127.0.2.10", none, 2, kSarvikOk, 0, kSarvikNoInterface},
      {"WLAN, connected", "127.0.2.20", none, 1, kSarvikOk, -57, kSarvikOk},
      {"WLAN, not connected", "127.0.2.30", none, 1, kSarvikOk, kSarvikNotConnected, kSarvikOk},
      {"no route", "127.0.2.99", none, -1, kSarvikNetworkUnreachable, 0, kSarvikNoInterface},
      {"route failure", "127.0.2.20", [](auto& f) { f.Fail(SarvikFakeProvider::kRoute, ENOBUFS); }, -1, ENOBUFS,
       0, kSarvikNoInterface},
      {"no interface of the index", "127.0.2.20", [](auto& f) { f.RemoveInterface(3); }, -1, kSarvikNoData, 0,
       kSarvikNoInterface},
      {"interface query failure", "127.0.2.20", [](auto& f) { f.Fail(SarvikFakeProvider::kDescribe, EACCES); },
       -1, EACCES, 0, kSarvikNoInterface},
      {"state query failure", "127.0.2.20", [](auto& f) { f.Fail(SarvikFakeProvider::kConnected, EIO); }, 1,
       kSarvikOk, 0, EIO},
      {"signal query failure", "127.0.2.20", [](auto& f) { f.Fail(SarvikFakeProvider::kSignal, ENODATA); }, 1,
       kSarvikOk, 0, ENODATA},
      {"not connected needs no signal", "127.0.2.30",
       [](auto& f) { f.Fail(SarvikFakeProvider::kSignal, ENODATA); }, 1, kSarvikOk, kSarvikNotConnected,
       kSarvikOk},
      {"strong signal", "127.0.2.20", [](auto& f) { f.SetInterface(3, "wlan0", true, true, -1); }, 1, kSarvikOk,
       -1, kSarvikOk},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Called again for every row, because the Reset at the end of the pass takes away the scripted
    // failures along with the standard setup. Without that pair, a failure scripted in one row
    // would spoil the next.
    SetUp();
    c.script(m_fake);
    // A value no row expects, so a call that does not write the code is noticed; it is set again
    // before the second call.
    int32_t code = 12345;
    EXPECT_EQ(SarvikProbeInit(c.address, &code), c.init);
    EXPECT_EQ(code, c.initCode);
    code = 12345;
    EXPECT_EQ(SarvikProbeRssi(&code), c.rssi);
    EXPECT_EQ(code, c.rssiCode);
    m_fake.Reset();
  }
}

TEST_F(SarvikProbeTest, OnlyASuccessfulWlanInitKeepsTheInterface) {
  int32_t code = 0;
  ASSERT_EQ(SarvikProbeInit("127.0.2.20", &code), 1);
  ASSERT_NE(SarvikKeptInterface(), nullptr);
  EXPECT_EQ(SarvikKeptInterface()->index, 3u);
  EXPECT_STREQ(SarvikKeptInterface()->name, "wlan0");

  // Each later init that finds no WLAN interface leaves none kept.
  for (const char* address : {"300.1.2.3", "127.0.2.99", "127.0.2.10"}) {
    SCOPED_TRACE(address);
    // Keeps a WLAN interface first, so that the failing or wired init after it has something to
    // drop.
    ASSERT_EQ(SarvikProbeInit("127.0.2.20", &code), 1);
    EXPECT_NE(SarvikProbeInit(address, &code), 1);
    EXPECT_EQ(SarvikKeptInterface(), nullptr);
    EXPECT_EQ(SarvikProbeRssi(&code), 0);
    EXPECT_EQ(code, kSarvikNoInterface);
  }

  // A later WLAN init replaces the kept interface.
  ASSERT_EQ(SarvikProbeInit("127.0.2.20", &code), 1);
  ASSERT_EQ(SarvikProbeInit("127.0.2.30", &code), 1);
  // The answer of interface 4; had interface 3 still been kept, this would be -57.
  EXPECT_EQ(SarvikProbeRssi(&code), kSarvikNotConnected);
}

TEST_F(SarvikProbeTest, AnInterfaceGoneOrRenamedAfterInitIsNotRead) {
  int32_t code = 0;
  ASSERT_EQ(SarvikProbeInit("127.0.2.20", &code), 1);
  // Index 3 still answers, with -40, but the kept name is wlan0. The probe must report ENODEV and
  // not the signal of a different interface.
  m_fake.SetInterface(3, "wlan9", true, true, -40);  // the index now names another interface
  EXPECT_EQ(SarvikProbeRssi(&code), 0);
  EXPECT_EQ(code, ENODEV);
  m_fake.RemoveInterface(3);
  EXPECT_EQ(SarvikProbeRssi(&code), 0);
  EXPECT_EQ(code, ENODEV);
  m_fake.SetInterface(3, "wlan0", true, true, -44);  // back under its own name
  // No new init was made: the failed reads left the interface kept, and it works again once index
  // and name match.
  EXPECT_EQ(SarvikProbeRssi(&code), -44);
  EXPECT_EQ(code, kSarvikOk);
}

TEST_F(SarvikProbeTest, FindAdapterGivesTheTypeOfTheInterface) {
  struct {
    uint32_t index;
    int32_t code;
    uint32_t type;
  } const cases[] = {{2, kSarvikOk, kSarvikTypeEthernet},
                     {3, kSarvikOk, kSarvikTypeWlan},
                     {77, kSarvikNoData, kSarvikTypeOther}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    SarvikInterface iface;
    // The type is written even when the lookup fails: index 77 gives kSarvikNoData together with
    // kSarvikTypeOther.
    uint32_t type = 0;
    EXPECT_EQ(SarvikFindAdapter(c.index, &iface, &type), c.code);
    EXPECT_EQ(type, c.type);
  }
}

}  // namespace
