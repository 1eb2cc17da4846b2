// The engine's protocol channels and the file-and-line logger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "EngineProtocol.h"
#include "LogTestUtil.h"
#include "ObjSave/ObjSave.h"
#include "OutputCapture.h"
#include "platform/Clock.h"

namespace {

constexpr size_t kBannerLines = 12;  // the date line's own line feed ends it

// Two opens raise the count to 2, yet the second path is not used, and the one destructor still
// closes the channel. Exactly 12 lines also show that the line logged before Open was dropped, not
// kept and written later.
TEST(EngineProtocolTest, BannerAndCountedOpens) {
  TempDir dir;
  {
    CEngineProtocol protocol;
    protocol.LogLine("GDIENGINE::DeleteGDIDriver", "closed: nothing");
    protocol.Open(dir.File("driver.log").c_str());
    protocol.Open(dir.File("ignored.log").c_str());
    EXPECT_EQ(protocol.GetOpenCount(), 2);
  }  // the destructor closes the channel
  const auto lines = ReadLines(dir.File("driver.log"));
  ASSERT_EQ(lines.size(), kBannerLines);
  EXPECT_EQ(lines[0], "");
  // Rows 1 to 7 form a framed block: each starts and ends with '+' and is as wide as row 1.
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(lines[i].front(), '+');
    EXPECT_EQ(lines[i].back(), '+');
    EXPECT_EQ(lines[i].size(), lines[1].size());
  }
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "* * * Version:3.3.0.0");
  // '#' matches one digit. The milliseconds follow a dot here, while the coordinator log puts a
  // colon there.
  EXPECT_TRUE(MatchesPattern(lines[11], "* * * Date: ##.##.#### * ##:##:##.###")) << lines[11];
  EXPECT_FALSE(std::filesystem::exists(dir.File("ignored.log")));
}

// The file is read while the protocol is still open, so the test passes only if each line has
// reached the file without a close. The same holds for the value lines below.
TEST(EngineProtocolTest, LineFormats) {
  TempDir dir;
  CEngineProtocol protocol;
  protocol.Open(dir.File("api.log").c_str());
  protocol.LogLine("GDIENGINE::DeleteGDIDriver", "successful");
  protocol.LogNumber("Time out command ", 8);
  int driver = 0;
  protocol.LogDriverId("GDI_Read", "Voltage", "VD1::Meter::Voltage", &driver);
  int16_t qual = 0, grade = 0, code = 0;
  void* texts = nullptr;
  char record[16];
  // The reference is built while the three numbers are still 0 and they are set afterwards. The
  // expected line shows 2, 3 and -4, so the values are read through the pointers when the line is
  // logged.
  TGDIResultRef result = TGDIResultRef::Make(&qual, &grade, &code, &texts, record);
  qual = 2;
  grade = 3;
  code = -4;
  protocol.LogDriverError("GDI_Read", "Voltage", "VD1", -1008, &result, &driver);
  // Without a result the three fields stay blank after their arrows. A 0 there would look like a
  // reported value.
  protocol.LogDriverError("GDI_Abort", "Voltage", "VD1", 0, nullptr, &driver);
  // Zeroed first, so the fields not set below appear as grade=0 and code=0 in the dump.
  GDIERROR error{};
  error.Returncode = -1008;
  error.iQual = 1;
  std::snprintf(error.szText, sizeof error.szText, "%s", "DIT text");
  // One call gives three lines: a header, the codes and the error text. The empty second and third
  // names leave no separators in the header.
  protocol.LogError(STRING("Operation"), STRING(""), STRING(""), "GDIOPERATION::Execute", &error, -1008,
                    nullptr);
  protocol.Write("unchanged line");

  const auto lines = ReadLines(dir.File("api.log"));
  // The driver ID is the address of the driver variable as a decimal number, not the %p form that
  // Address() gives for the value lines.
  const std::string id = std::to_string(reinterpret_cast<intptr_t>(&driver));
  const std::vector<std::string> expected = {
      "GDIENGINE::DeleteGDIDriver - successful -",
      "Time out command  - 8 -",
      "GDI_Read - Voltage - VD1::Meter::Voltage - DriverId:" + id,
      "GDI_Read - Voltage - VD1 - DriverId:" + id +
          "  <Errorcodes>  [rc]->-1008 [qual]->2 [grade]->3 [code]->-4",
      "GDI_Abort - Voltage - VD1 - DriverId:" + id + "  <Errorcodes>  [rc]->0 [qual]-> [grade]-> [code]->",
      "GDIOPERATION::Execute <- Operation - Errorcodes: ",
      "CooRc=-1008   DdRc=-1008   qual=1   grade=0   code=0   DIT-String:",
      "DIT text",
      "unchanged line",
  };
  // Must be an ASSERT: with fewer lines the loop below would read past the end of the vector.
  ASSERT_EQ(lines.size(), kBannerLines + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[kBannerLines + i], expected[i]) << i;
  }
}

// Each value line holds the caller's function, the name, the address of the value and the value
// itself. The samples are picked so that a wrong width, sign or conversion changes the text.
TEST(EngineProtocolTest, ValueLines) {
  TempDir dir;
  CEngineProtocol protocol;
  const char letter = 'A';
  // Not printable, so the character column shows a blank while the hex column keeps 0x07.
  const char bell = 0x07;
  // Logged with the last argument true, which prints the number instead of the character. The hex
  // column shows it widened to 32 bits with its sign: -3 becomes 0xFFFFFFFD.
  const char negative = -3;
  // Any value but 0 should read as true, so 2 is used rather than 1; the hex column keeps the raw
  // 0x02.
  const uint8_t two = 2;
  const uint8_t zero = 0;
  // 4000000000 lies above the signed 32-bit range; printed as signed it would come out as
  // -294967296.
  const uint32_t pair[2] = {7, 4000000000u};
  const int32_t slong = -12;
  const int16_t sshort = -2;
  // Above the signed 16-bit range: read as signed it would be -536.
  const uint16_t ushort = 65000;
  const float real = 0.5f;
  const double one = 1.0;
  protocol.MonitorBooleanValue("off", "SetBooleanValue", &two);  // closed: nothing

  protocol.Open(dir.File("values.log").c_str());
  protocol.MonitorCharValue("Letter", "SetCharValue", &letter, false);
  protocol.MonitorCharValue("Letter", "GetCharValue", &bell, false);
  protocol.MonitorCharValue("Number", "SetCharValue", &negative, true);
  protocol.MonitorBooleanValue("Flag", "SetBooleanValue", &two);
  protocol.MonitorBooleanValue("Flag", "GetBooleanValue", &zero);
  protocol.MonitorULongValue("Count", "SetULongValue", &pair[1]);
  // The pair is logged with the address of its first element only, followed by both values.
  protocol.MonitorULongPair("Pair", "GetULongValue", pair);
  protocol.MonitorLongValue("Offset", "SetLongValue", &slong);
  protocol.MonitorShortValue("Mode", "SetShortValue", &sshort);
  protocol.MonitorUShortValue("Range", "SetUShortValue", &ushort);
  protocol.MonitorFloatValue("Level", "SetFloatValue", &real);
  protocol.MonitorDoubleValue("Level", "GetDoubleValue", &one);

  const auto lines = ReadLines(dir.File("values.log"));
  const std::vector<std::string> expected = {
      "SetCharValue - Letter -> [" + Address(&letter) + "] -> 0x41 - A",
      "GetCharValue - Letter -> [" + Address(&bell) + "] -> 0x07 -  ",
      "SetCharValue - Number -> [" + Address(&negative) + "] -> 0xFFFFFFFD - -3",
      "SetBooleanValue - Flag -> [" + Address(&two) + "] -> 0x02 - true",
      "GetBooleanValue - Flag -> [" + Address(&zero) + "] -> 0x00 - false",
      "SetULongValue - Count -> [" + Address(&pair[1]) + "] -> 4000000000",
      "GetULongValue - Pair -> [" + Address(pair) + "] -> 7 4000000000",
      "SetLongValue - Offset -> [" + Address(&slong) + "] -> -12",
      "SetShortValue - Mode -> [" + Address(&sshort) + "] -> -2",
      "SetUShortValue - Range -> [" + Address(&ushort) + "] -> 65000",
      "SetFloatValue - Level -> [" + Address(&real) + "] -> 0.500000",
      "GetDoubleValue - Level -> [" + Address(&one) + "] -> 1.0000000000000000000000000000000000000000e+00",
  };
  ASSERT_EQ(lines.size(), kBannerLines + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[kBannerLines + i], expected[i]);
  }
}

// The driver protocol is one per process; the tests below share one file.
const std::string& DriverProtocolFile() {
  // Allocated once and never deleted, so its destructor does not run at exit, when the global
  // protocol may still have the file open.
  static TempDir* dir = new TempDir();
  // The initialiser runs on the first call only, so the protocol is opened once however many tests
  // ask for the path.
  static const std::string path = [] {
    const std::string file = dir->File("driver-protocol.log");
    g_DriverProtocol.Open(file.c_str());
    return file;
  }();
  return path;
}

// Needs the driver protocol closed, so it stands before the tests that call DriverProtocolFile().
// If another order or a repeated run has opened it already, the test skips itself.
TEST(ProtocolPrintfTest, EchoesEvenWhileTheDriverProtocolIsClosed) {
  if (g_DriverProtocol.GetOpenCount() != 0) {
    GTEST_SKIP() << "the driver protocol of this process is open already";
  }
  gditest::COutputCapture capture(STDOUT_FILENO);
  // The third argument asks for the echo to standard output. The folder part is cut off even with
  // backslashes, and only this call may show up in the capture, not the next one.
  ProtocolPrintf("C:\\src\\GDIORDERTHREAD.cpp", 57, true,
                 "Task (%u) already in execution : return -1004 for %s", 8u, "GDI_Read");
  ProtocolPrintf("GDIORDERTHREAD.cpp", 58, false, "not echoed");
  const std::string out = capture.Finish();
  EXPECT_EQ(out,
            "GDIORDERTHREAD.cpp[57]         : Task (8) already in execution : return -1004 for GDI_Read\n");
}

TEST(ProtocolPrintfTest, PrefixIsPaddedTo30ColumnsOrKeptWhole) {
  const std::string& file = DriverProtocolFile();
  ProtocolPrintf("/work/engine/GDIORDERTHREAD.cpp", 412, false, "Coordinator is waiting. %d", 3);
  // Name and line number take 45 characters here, more than the 30 columns, so nothing is padded
  // or cut. The line above has 23 and gets 7 blanks.
  ProtocolPrintf("/work/engine/AVeryLongSourceFileNameForTheLogger.cpp", 4711, false, "%s", "long prefix");
  ProtocolPrintf(nullptr, 1, false, "%s", "no file");
  // 5000 characters are cut to 4095. The prefix does not count towards that limit.
  std::string text(5000, 'x');
  ProtocolPrintf("Cut.cpp", 2, false, "%s", text.c_str());
  const auto lines = ReadLines(file);
  // Searches the whole file, because other tests write to it too and positions are not fixed.
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("GDIORDERTHREAD.cpp[412]        : Coordinator is waiting. 3"));
  EXPECT_TRUE(has("AVeryLongSourceFileNameForTheLogger.cpp[4711] : long prefix"));
  EXPECT_TRUE(has("Module ???[1]                  : no file"));
  EXPECT_TRUE(has("Cut.cpp[2]                     : " + std::string(4095, 'x')));
}

TEST(ProtocolPrintfTest, ObjectLockWaitLinesLandInTheDriverProtocol) {
  // Called before the lock is contended, since it opens the protocol that the wait line must land
  // in.
  const std::string& file = DriverProtocolFile();
  COBJSAVE lock("Engine", 100);
  lock.SetWaitSlice(600000);
  lock.SetDebugName(STRING("libMorvik_Device.so"));
  // Held before the waiter starts, so the waiter is sure to find the lock taken and has to wait.
  ASSERT_EQ(lock.LockExclusive(true), 0);
  std::thread waiter([&] {
    EXPECT_TRUE(lock.LockNonExclusive(true));
    lock.UnLockNonExclusive();
  });
  const std::string name = lock.GetDebugName().AsCharPtr();
  // Releasing the lock too early could let the waiter in without a wait line, so the loop first
  // looks for the name in the file. The bound of 20000 rounds turns a missing line into a failed
  // check instead of a hang.
  for (int i = 0; i < 20000 && ReadFile(file).find(name) == std::string::npos; ++i) {
    platform::Sleep(1);
  }
  // Must come before the join, as the waiter cannot finish while the exclusive lock is held.
  lock.UnLockExclusive();
  waiter.join();
  const auto lines = ReadLines(file);
  char expected[256];
  std::snprintf(expected, sizeof expected,
                " : Wait non-exclusive : %-80s (access count=1) (locked exclusive)", name.c_str());
  bool found = false;
  for (const auto& line : lines) {
    // Only the start of the prefix is compared, so the test does not depend on the line number
    // inside ObjSave.cpp. The message begins at column 30, after the padded prefix.
    if (line.rfind("ObjSave.cpp[", 0) == 0 && line.size() > 30 && line.substr(30) == expected) {
      found = true;
    }
  }
  EXPECT_TRUE(found) << ReadFile(file);
}

}  // namespace
