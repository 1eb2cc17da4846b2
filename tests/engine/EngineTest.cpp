// The engine's front door: the driver registry, the settings it reads, the
// protocol channels it opens and the version queries, against the real
// platform adapter. Settings that the engine reads once per process run in
// a child process of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "COErr.h"
#include "ChildProcess.h"
#include "EngineProtocol.h"
#include "EnvVarScope.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "PaTestControl.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace {

// The tests that run in a child use both names twice: the parent hands over "name=path" in the
// child's environment, and the child gets the path back through Setting. The child must not ask
// its own dir for the path, because the files lie where the parent's dir.File pointed.
constexpr const char* kApiFileVar = "GDIEngineAPIProtocolFileName";
constexpr const char* kDriverFileVar = "GDIEngineProtocolFileName";

// Compares whole lines, so a text that is merely part of a longer line does not count. The file is
// read afresh on each call, which lets a test look again after the engine has written more.
bool HasLine(const std::string& path, const std::string& line) {
  const auto lines = gditest::ReadLines(path);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// An unset variable gives the same empty string as an empty one. The test for null has to stay: a
// std::string must not be made from a null pointer.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Walks the registry from the first driver until a call gives something other than 0; with no
// driver registered the loop body does not run and the list comes back empty. The end must also be
// stable: one more GetNextDriver has to repeat the end code and not start over.
std::vector<GDIDRIVER*> RegisteredDrivers(GDIENGINE& engine) {
  std::vector<GDIDRIVER*> drivers;
  GDIDRIVER* driver = nullptr;
  int16_t result = engine.GetFirstDriver(driver);
  for (; result == 0; result = engine.GetNextDriver(driver)) {
    drivers.push_back(driver);
  }
  EXPECT_EQ(result, COCODE_END_OF_ITERATION);
  EXPECT_EQ(engine.GetNextDriver(driver), COCODE_END_OF_ITERATION);
  return drivers;
}

// With false as second argument CreateGDIDriver looks for a driver of that name and gives it back;
// with true it makes a new one even when the name is the same. The four calls after the count
// therefore add three drivers. Sizes are compared with the count taken at the start, so drivers
// registered earlier do not disturb the test.
TEST(DriverRegistryTest, MacroRoadReusesADriverAndTheApiRoadMakesANewOne) {
  GDIENGINE engine;
  const size_t before = RegisteredDrivers(engine).size();
  GDIDRIVER* first = engine.CreateGDIDriver(STRING("libX.so"), false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(engine.CreateGDIDriver(STRING("libX.so"), false), first);
  GDIDRIVER* fresh1 = engine.CreateGDIDriver(STRING(""), true);
  GDIDRIVER* fresh2 = engine.CreateGDIDriver(STRING(""), true);
  ASSERT_NE(fresh1, nullptr);
  ASSERT_NE(fresh2, nullptr);
  EXPECT_NE(fresh1, fresh2);

  EXPECT_EQ(engine.FindDriverByName(STRING("libX.so")), first);
  // The search by name takes letter case into account: "libx.so" is not "libX.so".
  EXPECT_EQ(engine.FindDriverByName(STRING("libx.so")), nullptr);
  fresh2->SetInstanceName(STRING("Bench 2"));
  EXPECT_EQ(engine.FindDriverByInstanceName(STRING("Bench 2")), fresh2);
  EXPECT_EQ(engine.FindDriverByInstanceName(STRING("Bench 3")), nullptr);

  auto drivers = RegisteredDrivers(engine);
  EXPECT_EQ(drivers.size(), before + 3);
  for (GDIDRIVER* driver : {first, fresh1, fresh2}) {
    EXPECT_NE(std::find(drivers.begin(), drivers.end(), driver), drivers.end());
  }
  // A search in the middle of a walk leaves the walk where it was.
  GDIDRIVER* walked = nullptr;
  // Three drivers are registered here, so the walk has a second step and drivers[1] exists. A
  // search that moved the walk would make the next step give another driver or the end code.
  ASSERT_EQ(engine.GetFirstDriver(walked), 0);
  EXPECT_EQ(engine.FindDriverByName(STRING("libX.so")), first);
  ASSERT_EQ(engine.GetNextDriver(walked), 0);
  EXPECT_EQ(walked, drivers[1]);

  for (GDIDRIVER* driver : {first, fresh1, fresh2}) {
    engine.DeleteGDIDriver(driver);
  }
  // The reuse holds the driver once more: it stays for that holder.
  EXPECT_EQ(engine.FindDriverByName(STRING("libX.so")), first);
  // The loop took one hold from each of the three. fresh1 and fresh2 had one each and are gone;
  // libX.so had two, from its making and its reuse, and keeps one. That leaves before + 3 - 2 =
  // before + 1, and the next delete brings the count back to before.
  EXPECT_EQ(RegisteredDrivers(engine).size(), before + 1);
  engine.DeleteGDIDriver(first);
  EXPECT_EQ(RegisteredDrivers(engine).size(), before);
  EXPECT_EQ(engine.FindDriverByName(STRING("libX.so")), nullptr);
}

TEST(DriverRegistryTest, NewDriverStartsWithItsDefaults) {
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING("libMorvik_Device.so"), true);
  ASSERT_NE(driver, nullptr);
  // Preset to the value that is not expected, so the check below shows that GetDriverAlignment
  // really writes eAlignmentDefault. Once SetDriverAlignment has been called, the same output
  // turns to eAlignmentCaller.
  TeAligmentSetting setting = eAlignmentCaller;
  EXPECT_EQ(driver->GetDriverAlignment(setting), 1);
  EXPECT_EQ(setting, eAlignmentDefault);
  EXPECT_STREQ(driver->GetDriverName().AsCharPtr(), "libMorvik_Device.so");
  EXPECT_NE(std::strstr(driver->GetDebugName().AsCharPtr(), "libMorvik_Device.so"), nullptr);
  EXPECT_EQ(driver->GetWorkSpace(), nullptr);
  EXPECT_FALSE(driver->IsLibraryLoaded());
  EXPECT_EQ(driver->IsDCDAvailable(), 0);
  TException entry{};
  EXPECT_EQ(driver->GetExceptionTablePtr()->Pop(entry), -2);  // not initialised before a load

  driver->SetDriverAlignment(8);
  EXPECT_EQ(driver->GetDriverAlignment(setting), 8);
  EXPECT_EQ(setting, eAlignmentCaller);
  driver->SetDriverAlignment(0);  // recorded as given
  EXPECT_EQ(driver->GetDriverAlignment(), 0);
  int workspace = 0;
  driver->SetWorkSpace(&workspace);
  EXPECT_EQ(driver->GetWorkSpace(), &workspace);
  engine.DeleteGDIDriver(driver);
}

// Index 0 sets the 4.2 flag, 2 and 3 share the 4.4/4.5 flag, and 1 is supported with neither flag
// set. Any other index in the table is refused with false and must leave both flags at 0.
TEST(DriverRegistryTest, VersionIndexSetsTheFlagsAndRefusesTheUnknown) {
  struct TCase {
    int32_t index;
    bool supported;
    uint8_t v42;
    uint8_t v44_45;
  };
  const TCase cases[] = {{0, true, 1, 0},  {1, true, 0, 0},   {2, true, 0, 1},  {3, true, 0, 1},
                         {4, false, 0, 0}, {-2, false, 0, 0}, {-1, false, 0, 0}};  // -1: no DCD parsed
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING("libVersion.so"), true);
  ASSERT_NE(driver, nullptr);
  for (const TCase& c : cases) {
    driver->SetGDIVersion(0);  // flags from an earlier case must not linger
    // The reset to index 0 has just set the 4.2 flag to 1, so a refused index must clear flags as
    // well as return false: for index 4 the flag goes from 1 to 0.
    EXPECT_EQ(driver->SetGDIVersion(c.index), c.supported) << c.index;
    EXPECT_EQ(driver->IsVersion42(), c.v42) << c.index;
    EXPECT_EQ(driver->IsVersion44_45(), c.v44_45) << c.index;
  }
  engine.DeleteGDIDriver(driver);
}

TEST(DriverRegistryTest, OnlyTheExactSettingOffSwitchesTheGuardOff) {
  struct TCase {
    const char* value;
    bool guarded;
  };
  const TCase cases[] = {{nullptr, true}, {"off", true}, {"Off", true}, {"ON", true}, {"OFF", false}};
  GDIENGINE engine;
  for (const TCase& c : cases) {
    // The variable has to be in place before CreateGDIDriver, which is the call that reads it. The
    // nullptr case stands for an unset variable and leaves the guard on, as do "off" and "Off".
    gditest::CEnvVarScope setting("SetGDIEngineExceptionHandling", c.value);
    GDIDRIVER* driver = engine.CreateGDIDriver(STRING("libGuard.so"), true);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->IsExceptionHandlingEnabled(), c.guarded) << (c.value ? c.value : "unset");
    engine.DeleteGDIDriver(driver);
  }
  // A reused driver takes the setting anew.
  GDIDRIVER* driver = nullptr;
  {
    gditest::CEnvVarScope setting("SetGDIEngineExceptionHandling", "OFF");
    driver = engine.CreateGDIDriver(STRING("libGuard.so"), false);
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->IsExceptionHandlingEnabled());
  }
  // This call runs outside the block, under whatever the variable holds in the test program's own
  // environment; a run started with OFF would fail on the next line. The same driver comes back,
  // but its guard goes from off to on, so the setting belongs to the latest creation and not to
  // the first.
  EXPECT_EQ(engine.CreateGDIDriver(STRING("libGuard.so"), false), driver);
  EXPECT_TRUE(driver->IsExceptionHandlingEnabled());
  engine.DeleteGDIDriver(driver);  // each reuse is a hold of its own
  engine.DeleteGDIDriver(driver);
  EXPECT_EQ(engine.FindDriverByName(STRING("libGuard.so")), nullptr);
}

TEST(DriverRegistryTest, DeleteWritesItsLinesIntoTheApiProtocol) {
  // The body runs twice. The parent starts this same test in a child with the settings in its
  // environment, expects exit code 0 and returns; the child skips that branch and does the real
  // work. The folder is made outside the branch so that the parent's object lives until the child
  // has ended.
  gditest::CTempDir dir("gdi_engine_");
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({std::string(kApiFileVar) + "=" + dir.File("api.log")}), 0);
    return;
  }
  const std::string file = Setting(kApiFileVar);
  GDIENGINE engine;
  engine.InitLogging();
  ASSERT_EQ(g_APIProtocol.GetOpenCount(), 1);
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING("libX.so"), false);
  ASSERT_NE(driver, nullptr);
  engine.DeleteGDIDriver(driver);
  EXPECT_EQ(engine.FindDriverByName(STRING("libX.so")), nullptr);
  EXPECT_TRUE(HasLine(file, "GDIENGINE::DeleteGDIDriver - libX.so -"));
  EXPECT_TRUE(HasLine(file, "GDIENGINE::DeleteGDIDriver - successful -"));

  // A null pointer and one that is no driver of the registry are left alone;
  // only the null pointer is named.
  engine.DeleteGDIDriver(nullptr);
  // The engine's own address serves as a pointer that is not null and yet no registered driver.
  // DeleteGDIDriver has to find that out by comparing pointers, since reading through it would
  // take the engine's memory for a driver.
  GDIDRIVER* stranger = reinterpret_cast<GDIDRIVER*>(&engine);
  engine.DeleteGDIDriver(stranger);
  const auto lines = gditest::ReadLines(file);
  ASSERT_GE(lines.size(), 3u);
  // The line for the null pointer is still the last one, so the call with the stranger wrote
  // nothing after it. The count of 1 below belongs to the real delete of libX.so.
  EXPECT_EQ(lines.back(), "GDIENGINE::DeleteGDIDriver - NULL -");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "GDIENGINE::DeleteGDIDriver - successful -"), 1);
}

// ------------------------------------------------------------- settings

TEST(InitLoggingTest, WithoutTheProtocolSwitchNeitherChannelNorMonitorIsRead) {
  // The driver file is named and the data monitor is ON, yet the empty protocol switch must keep
  // both from taking effect. Neither of them shows up in the expected output either, which names
  // just the two settings handed over as empty.
  gditest::CTempDir dir("gdi_engine_");
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild(
                  {"SetGDIEngineProtocol=", std::string(kDriverFileVar) + "=" + dir.File("driver.log"),
                   "SetGDIEngineDataMonitor=ON", std::string(kApiFileVar) + "="}),
              0);
    return;
  }
  gditest::COutputCapture capture(STDOUT_FILENO);
  GDIENGINE engine;
  engine.InitLogging();
  // The capture ends before the expectations, because googletest reports failures on standard
  // output too and they would otherwise end up in the captured text.
  const std::string out = capture.Finish();
  EXPECT_EQ(g_bDriverProtocol.load(), 0);
  EXPECT_EQ(g_bDataMonitor.load(), 0);
  EXPECT_EQ(g_DriverProtocol.GetOpenCount(), 0);
  EXPECT_EQ(g_APIProtocol.GetOpenCount(), 0);
  EXPECT_TRUE(gditest::ReadFile(Setting(kDriverFileVar)).empty());
  // Each missing setting is a line of its own.
  EXPECT_EQ(out,
            "GDIENGINE::InitLogging : EnvVar : Didn't found : 'GDIEngineAPIProtocolFileName='\n"
            "GDIENGINE::InitLogging : EnvVar : Didn't found : 'SetGDIEngineProtocol='\n");
}

TEST(InitLoggingTest, EveryMissingSettingIsALineOfItsOwn) {
  gditest::CTempDir dir("gdi_engine_");
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"SetGDIEngineProtocol=ON", std::string(kDriverFileVar) + "=",
                                           "SetGDIEngineDataMonitor=", std::string(kApiFileVar) + "=",
                                           "SetGDIEngineExceptionHandling="}),
              0);
    return;
  }
  gditest::COutputCapture capture(STDOUT_FILENO);
  GDIENGINE engine;
  engine.InitLogging();
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING("libLines.so"), true);
  // A marker right behind the engine's last message: if that message lacked its line break, "next"
  // would be glued to it and the comparison would fail.
  std::printf("next\n");
  const std::string out = capture.Finish();
  ASSERT_NE(driver, nullptr);
  engine.DeleteGDIDriver(driver);
  EXPECT_EQ(out,
            "GDIENGINE::InitLogging : EnvVar : Didn't found : 'GDIEngineAPIProtocolFileName='\n"
            "GDIENGINE::InitLogging : EnvVar : Didn't found : 'GDIEngineProtocolFileName='\n"
            "GDIENGINE::InitLogging : EnvVar : Didn't found : 'SetGDIEngineDataMonitor='\n"
            "GDIENGINE::CreateGDIDriver : EnvVar : Didn't found : 'SetGDIEngineExceptionHandling='\n"
            "next\n");
}

TEST(InitLoggingTest, ASecondWorkspaceOpensNothingAgain) {
  gditest::CTempDir dir("gdi_engine_");
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild(
                  {"SetGDIEngineProtocol=on", std::string(kDriverFileVar) + "=" + dir.File("driver.log"),
                   "SetGDIEngineDataMonitor=On", std::string(kApiFileVar) + "=" + dir.File("api.log")}),
              0);
    return;
  }
  GDIENGINE first;
  first.InitLogging();
  const std::string driverLog = gditest::ReadFile(Setting(kDriverFileVar));
  const std::string apiLog = gditest::ReadFile(Setting(kApiFileVar));
  // Both files must hold something after the first InitLogging; otherwise the comparisons at the
  // end would set empty against empty and prove nothing.
  EXPECT_FALSE(driverLog.empty());
  EXPECT_FALSE(apiLog.empty());
  EXPECT_EQ(g_bDriverProtocol.load(), 1);
  EXPECT_EQ(g_bDataMonitor.load(), 1);

  // Made while the first engine is still alive. The open counts must stay at 1, and comparing the
  // full contents catches any added text, not just a repeated opening.
  GDIENGINE second;
  second.InitLogging();
  EXPECT_EQ(g_DriverProtocol.GetOpenCount(), 1);
  EXPECT_EQ(g_APIProtocol.GetOpenCount(), 1);
  EXPECT_EQ(gditest::ReadFile(Setting(kDriverFileVar)), driverLog);  // no second banner
  EXPECT_EQ(gditest::ReadFile(Setting(kApiFileVar)), apiLog);
}

// The data monitor writes into the API protocol only while it is on, even
// when the API protocol is open.
struct TMonitorCase {
  const char* setting;
  bool written;
};

class DataMonitorTest : public ::testing::TestWithParam<TMonitorCase> {};

TEST_P(DataMonitorTest, WritesValueLinesOnlyWhileOn) {
  gditest::CTempDir dir("gdi_engine_");
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"SetGDIEngineProtocol=ON",
                                           std::string(kDriverFileVar) + "=" + dir.File("driver.log"),
                                           std::string("SetGDIEngineDataMonitor=") + GetParam().setting,
                                           std::string(kApiFileVar) + "=" + dir.File("api.log")}),
              0);
    return;
  }
  GDIENGINE engine;
  engine.InitLogging();
  const int32_t value = -77;
  const uint8_t flag = 2;
  // The second argument picks the word in the line: false gives "GetLongValue", true in the next
  // call gives "SetBooleanValue". The flag is 2 and not 1 to show that the byte is written as it
  // is, 0x02, while still counting as true.
  GDIENGINE::MonitorLongValue("Offset", false, &value);
  GDIENGINE::MonitorBooleanValue("Flag", true, &flag);
  // The monitor's line contains the address of the value, which differs from run to run, so the
  // expected text is put together here with the same %p form. With the monitor off, the same line
  // must be absent although the API protocol is open.
  char address[64];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&value));
  EXPECT_EQ(HasLine(Setting(kApiFileVar), std::string("GetLongValue - Offset -> [") + address + "] -> -77"),
            GetParam().written);
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&flag));
  EXPECT_EQ(HasLine(Setting(kApiFileVar),
                    std::string("SetBooleanValue - Flag -> [") + address + "] -> 0x02 - true"),
            GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Settings, DataMonitorTest,
                         ::testing::Values(TMonitorCase{"ON", true}, TMonitorCase{"off", false},
                                           TMonitorCase{"", false}));

// A switch given a value it does not know does what that value always did
// (the protocol switches stay off, the guard stays on), and says so once per
// process on standard error, naming the switch, the value and the values it
// takes, however often the coordinator reads it; a value it knows is silent.
struct TSwitchCase {
  const char* label;
  const char* protocol;
  const char* monitor;
  const char* guard;
  bool protocolOn;
  bool guarded;
  // The complete text expected on standard error, empty when each value is known. In the AllThree
  // case the monitor's complaint is expected even though the unknown protocol value leaves the
  // protocol off.
  std::string said;
};

// googletest finds this by argument-dependent lookup and prints the label for a parameter; without
// it the struct would be shown as raw bytes.
void PrintTo(const TSwitchCase& switchCase, std::ostream* out) {
  *out << switchCase.label;
}

class SwitchValueTest : public ::testing::TestWithParam<TSwitchCase> {};

TEST_P(SwitchValueTest, AValueTheSwitchDoesNotKnowIsSaidOnce) {
  const TSwitchCase& param = GetParam();
  gditest::CTempDir dir("gdi_engine_");
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({std::string("SetGDIEngineProtocol=") + param.protocol,
                                           std::string("SetGDIEngineDataMonitor=") + param.monitor,
                                           std::string("SetGDIEngineExceptionHandling=") + param.guard,
                                           std::string(kDriverFileVar) + "=" + dir.File("driver.log"),
                                           std::string(kApiFileVar) + "=" + dir.File("api.log")}),
              0);
    return;
  }
  gditest::COutputCapture errors(STDERR_FILENO);
  gditest::COutputCapture output(STDOUT_FILENO);
  GDIENGINE engine;
  // Each round reads the three switches again, two through InitLogging and the guard through
  // CreateGDIDriver. The expected text holds one line per unknown value, so a second round that
  // complained again would fail the comparison.
  for (int reading = 0; reading < 2; ++reading) {
    engine.InitLogging();
    GDIDRIVER* driver = engine.CreateGDIDriver(STRING("libSwitches.so"), true);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->IsExceptionHandlingEnabled(), param.guarded);
    engine.DeleteGDIDriver(driver);
  }
  output.Finish();
  EXPECT_EQ(errors.Finish(), param.said);
  EXPECT_EQ(g_bDriverProtocol.load(), param.protocolOn ? 1 : 0);
  EXPECT_EQ(g_bDataMonitor.load(), 0);
}

// The label becomes part of the test's name through the last argument, so each label must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, SwitchValueTest,
    ::testing::Values(
        TSwitchCase{"Known", "on", "Off", "OFF", true, false, ""},
        TSwitchCase{"KnownInOtherCases", "OFF", "off", "On", false, true, ""},
        TSwitchCase{
            "ProtocolOne", "1", "OFF", "ON", false, true,
            "TOLV22EngineAll: SetGDIEngineProtocol '1' is none of its values (ON or OFF, in any letter "
            "case): the driver protocol stays off\n"},
        TSwitchCase{"MonitorYes", "ON", "yes", "ON", true, true,
                    "TOLV22EngineAll: SetGDIEngineDataMonitor 'yes' is none of its values (ON or OFF, in any "
                    "letter case): the data monitor stays off\n"},
        TSwitchCase{"GuardLowerCaseOff", "ON", "OFF", "off", true, true,
                    "TOLV22EngineAll: SetGDIEngineExceptionHandling 'off' is none of its values (OFF, in "
                    "capitals, or ON): the guard around driver calls stays on\n"},
        TSwitchCase{"AllThree", "true", "1", "0", false, true,
                    "TOLV22EngineAll: SetGDIEngineProtocol 'true' is none of its values (ON or OFF, in any "
                    "letter case): the driver protocol stays off\n"
                    "TOLV22EngineAll: SetGDIEngineDataMonitor '1' is none of its values (ON or OFF, in any "
                    "letter case): the data monitor stays off\n"
                    "TOLV22EngineAll: SetGDIEngineExceptionHandling '0' is none of its values (OFF, in "
                    "capitals, or ON): the guard around driver calls stays on\n"}),
    [](const ::testing::TestParamInfo<TSwitchCase>& info) { return std::string(info.param.label); });

// ------------------------------------------------------------- adapter

TEST(PlatformAdapterTest, WithoutIoInitiateTheCoordinatorLoadsButRefusesDrivers) {
  gditest::CTempDir dir("gdi_engine_");
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_PA_HIDE=io_initiate", "SetGDIEngineProtocol=ON",
                                           std::string(kDriverFileVar) + "=" + dir.File("driver.log")}),
              0);
    return;
  }
  GDIENGINE engine;
  engine.InitLogging();
  EXPECT_EQ(engine.CreateGDIDriver(STRING("libX.so"), true), nullptr);
  EXPECT_EQ(engine.CreateGDIDriver(STRING("libX.so"), false), nullptr);
  EXPECT_TRUE(HasLine(Setting(kDriverFileVar),
                      "GDIDRIVER::CreateGDIDriver - Couldn't load all entries of Platformadapter -"));
  // Filled with 9 so that a write shows: a call that ends with COCODE_ENTRY_MISSING must leave the
  // output as it was.
  uint16_t v[4] = {9, 9, 9, 9};
  EXPECT_EQ(engine.GetPAVersion(&v[0], &v[1], &v[2], &v[3]), COCODE_ENTRY_MISSING);
  EXPECT_EQ(engine.GetPAExtVersion(STRING("ext.dll"), &v[0], &v[1], &v[2], &v[3]), COCODE_ENTRY_MISSING);
  EXPECT_EQ(v[0], 9);
}

TEST(PlatformAdapterTest, AdapterVersionIsSplitIntoBytes) {
  GDIENGINE engine;
  uint16_t v[4] = {};
  ASSERT_EQ(engine.GetPAVersion(&v[0], &v[1], &v[2], &v[3]), 0);
  // The high byte comes first: a version of 0x0403 would give 4 and then 3. The maintenance
  // version fills the last two outputs in the same way.
  EXPECT_EQ(v[0], WEXFORT_VENDOR_VERSION >> 8);
  EXPECT_EQ(v[1], WEXFORT_VENDOR_VERSION & 0xFF);
  EXPECT_EQ(v[2], WEXFORT_MAINTENANCE_VERSION >> 8);
  EXPECT_EQ(v[3], WEXFORT_MAINTENANCE_VERSION & 0xFF);
}

// An extension "ext" whose answers the cases set; it records the keys.
struct TExtensionAnswers {
  uint16_t version = 0;
  uint16_t maintenance = 0;
  std::vector<std::string> keys;
};

// Global because its address is registered once as the extension's context and used by each case
// of the suite. The cases assign new contents to this one object, so the registered pointer stays
// valid.
TExtensionAnswers g_answers;

// Notes the key before answering, so the test can check the order of the questions. Any key other
// than VENDOR_VERSION gets the maintenance answer.
uint16_t AnswerVersion(void* context, const char* key) {
  auto* answers = static_cast<TExtensionAnswers*>(context);
  answers->keys.emplace_back(key);
  return std::strcmp(key, "VENDOR_VERSION") == 0 ? answers->version : answers->maintenance;
}

struct TExtensionCase {
  uint16_t version;
  uint16_t maintenance;
  int16_t result;
  uint16_t outputs[4];
};

class ExtensionVersionTest : public ::testing::TestWithParam<TExtensionCase> {
 protected:
  static void SetUpTestSuite() {
    PA_TEST_EXTENSION extension{};
    extension.size = sizeof extension;
    extension.moduleName = "ext";
    extension.context = &g_answers;
    extension.version = &AnswerVersion;
    ASSERT_EQ(pa_testRegisterExtension(&extension), 0);
  }
  static void TearDownTestSuite() { pa_testDeregisterExtension("ext"); }
};

TEST_P(ExtensionVersionTest, AnswerBecomesResultAndOutputs) {
  const TExtensionCase& c = GetParam();
  // Also empties the keys of the case before, so keys[0] below is the first question of this case.
  g_answers = TExtensionAnswers{c.version, c.maintenance, {}};
  GDIENGINE engine;
  // 0xAA marks an output as untouched; the rows of the table use the same value where the engine
  // must not write.
  uint16_t v[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(engine.GetPAExtVersion(STRING("ext.dll"), &v[0], &v[1], &v[2], &v[3]), c.result);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i], c.outputs[i]) << i;
  }
  ASSERT_FALSE(g_answers.keys.empty());
  EXPECT_EQ(g_answers.keys[0], "VENDOR_VERSION");
  // A name without a full stop is the module name itself.
  uint16_t whole[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(engine.GetPAExtVersion(STRING("ext"), &whole[0], &whole[1], &whole[2], &whole[3]), c.result);
  EXPECT_EQ(std::vector<uint16_t>(whole, whole + 4), std::vector<uint16_t>(v, v + 4));
}

// 0x0403 and 0x0102 split into 4, 3, 1, 2. An answer of 0xFFFF or 0xFFFE to the first question
// ends the call with its own error code and no output written. In the last row the first answer is
// good and the second is 0xFFFE: 4 and 3 are already stored when the call fails, so a caller must
// go by the result and not by the outputs.
INSTANTIATE_TEST_SUITE_P(
    Answers, ExtensionVersionTest,
    ::testing::Values(TExtensionCase{0x0403, 0x0102, 0, {4, 3, 1, 2}},
                      TExtensionCase{0xFFFF, 0x0102, COCODE_EXTENSION_VERSION, {0xAA, 0xAA, 0xAA, 0xAA}},
                      TExtensionCase{0xFFFE, 0x0102, COCODE_NOT_LOADED, {0xAA, 0xAA, 0xAA, 0xAA}},
                      TExtensionCase{0x0403, 0xFFFE, COCODE_NOT_LOADED, {4, 3, 0xAA, 0xAA}}));

// ------------------------------------------------------------- unload

// A child exits while a registered thread that ignores its stop request is
// still walking the driver registry: the thread registry ends the thread
// first, and the registry stays usable for it until the process is gone.
TEST(UnloadTest, ThreadRegistryEndsAStubbornWalkerBeforeTheContainersGo) {
  gditest::CChildProcess child;
  ASSERT_TRUE(child.Start({ENGINE_UNLOAD_CHILD}, true));
  // The output is read to its end before the wait. In the other order a child that filled its
  // output channel could block on writing while the parent waits for it to exit.
  const std::string output = child.ReadAll();
  int status = 0;
  ASSERT_TRUE(child.Wait(status));
  // An exit status has meaning only for a child that ended by itself, so this check stands before
  // WEXITSTATUS; a child killed by a signal during its unload fails here, with its output in the
  // message.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("walker started\n"), std::string::npos) << output;
  EXPECT_NE(output.find("at exit: walker exit code 261, registry walk 0\n"), std::string::npos) << output;
}

}  // namespace
