// The coordinator log (CMonitorLog) over the platform adapter's debug channels.
#include <gtest/gtest.h>

#include <thread>

#include "EngineProtocol.h"
#include "Log/MonitorLog.h"
#include "LogTestUtil.h"

namespace {

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The count goes 1, 2, then 1, 0 with the stops, and a further Stop leaves it at 0. The file
// opened by the first Start stays in use until the count reaches 0.
TEST(MonitorLogTest, StartsAreCountedAndOnlyTheFirstWritesTheBanner) {
  TempDir dir;
  CMonitorLog log;
  log.Start(dir.File("PROTOKOLL.TXT").c_str());
  log.Start(dir.File("other.txt").c_str());  // counts only, even with another path
  EXPECT_EQ(log.GetStartCount(), 2);
  // Takes the count from 2 to 1 only, so the log must still accept the next message.
  log.Stop();
  EXPECT_TRUE(log.IsOpen());
  log.LogMessage("GDICOStartMonitor", "still open");
  log.Stop();
  EXPECT_FALSE(log.IsOpen());
  log.LogMessage("GDICOStopMonitor", "closed: not written");
  log.Stop();  // at count 0: nothing
  EXPECT_EQ(log.GetStartCount(), 0);

  const std::string content = ReadFile(dir.File("PROTOKOLL.TXT"));
  // A single version text shows that the second Start did not write another banner into the open
  // file.
  EXPECT_EQ(CountOf(content, "Version:1.5.9.0"), 1u);
  EXPECT_NE(content.find("GDICOStartMonitor - still open\n"), std::string::npos);
  EXPECT_EQ(content.find("closed: not written"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("other.txt")));
}

// The banner has 13 lines: title with version, blank, seven rows of block letters, blank, title,
// date and one more. The other tests rely on this by looking for their own lines from index 13.
TEST(MonitorLogTest, BannerLines) {
  TempDir dir;
  CMonitorLog log;
  log.Start(dir.File("monitor.txt").c_str());
  log.Stop();
  const auto lines = ReadLines(dir.File("monitor.txt"));
  ASSERT_EQ(lines.size(), 13u);
  // The size check comes first, because size() - 15 is unsigned and would wrap round for a shorter
  // line. It also demands some title in front of the 15 characters of the version.
  EXPECT_TRUE(lines[0].size() > 15 && lines[0].compare(lines[0].size() - 15, 15, "Version:1.5.9.0") == 0)
      << lines[0];
  EXPECT_EQ(lines[1], "");
  for (int i = 2; i < 9; ++i) {
    EXPECT_NE(lines[i].find('*'), std::string::npos) << "block letters, row " << i - 2;
  }
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[0].substr(0, lines[10].size()), lines[10]) << "the title again, without the version";
  EXPECT_TRUE(MatchesPattern(lines[11], "* * * Date: ##.##.#### * ##:##:##:###")) << lines[11];
}

// A failed Start must not count. Otherwise the next one would be taken for a repeated start and
// would open nothing.
TEST(MonitorLogTest, FailedStartLeavesTheLogOffUntilAStartSucceeds) {
  TempDir dir;
  CMonitorLog log;
  // The parent folder does not exist, so the file cannot be created.
  log.Start(dir.File("missing-dir/PROTOKOLL.TXT").c_str());
  EXPECT_EQ(log.GetStartCount(), 0);
  EXPECT_FALSE(log.IsOpen());
  log.Start(nullptr);  // a null path just stays off
  EXPECT_EQ(log.GetStartCount(), 0);
  log.Start(dir.File("second.txt").c_str());
  EXPECT_EQ(log.GetStartCount(), 1);
  log.Write("after the banner");
  log.Stop();
  const auto lines = ReadLines(dir.File("second.txt"));
  // 13 banner lines and the one written line.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines.back(), "after the banner");
}

TEST(MonitorLogTest, ErrorDumpFormats) {
  TempDir dir;
  CMonitorLog log;
  GDIERROR error{};
  // This code is printed as DdRc, while the separate argument of LogError is printed as CooRc. The
  // second dump passes -1004 against -1008 to tell the two apart.
  error.Returncode = -1008;
  error.iQual = 1;
  error.iGrade = 2;
  error.iCode = -3;
  std::snprintf(error.szText, sizeof error.szText, "%s", "Device not ready");
  // The check below looks for "off" anywhere in the file, so no other text logged in this test may
  // contain it.
  log.LogError(STRING("off"), STRING(""), STRING(""), "GDICOExecute", &error, -1008, nullptr);  // log off

  log.Start(dir.File("errors.txt").c_str());
  // A name made of blanks counts as empty: the header shows the operation alone, without a slash.
  log.LogError(STRING("Operation"), STRING("  "), STRING(""), "GDICOExecute", &error, -1008, nullptr);
  // With all three names set they are joined by slashes, and the extra text goes between them and
  // "Errorcodes".
  log.LogError(STRING("Operation"), STRING("Function"), STRING("Connection"), "GDICORead", &error, -1004,
               "extra");
  log.Stop();

  const std::string content = ReadFile(dir.File("errors.txt"));
  EXPECT_EQ(content.find("off"), std::string::npos);
  EXPECT_NE(content.find("GDICOExecute - Operation - Errorcodes: \n"
                         "CooRc=-1008   DdRc=-1008   qual=1   grade=2   code=-3   DIT-String:\n"
                         "Device not ready\n"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("GDICORead - Operation / Function / Connection - extra - Errorcodes: \n"
                         "CooRc=-1004   DdRc=-1008   qual=1   grade=2   code=-3   DIT-String:\n"
                         "Device not ready\n"),
            std::string::npos)
      << content;
}

// The formats differ from those of the engine protocol: hex has no 0x and no padding, booleans are
// plain numbers, and a double gets six decimals.
TEST(MonitorLogTest, ValueLines) {
  TempDir dir;
  CMonitorLog log;
  const char letter = 0x41;
  // Written as it is, a line feed would split the entry in two and upset the line count; a blank
  // takes its place, with A as the hex value.
  const char lineFeed = 0x0A;
  // As a signed char this is -28, which widens to FFFFFFE4. The character column stays blank.
  const char high = static_cast<char>(0xE4);
  const uint8_t boolean = 1;
  const uint32_t ulong = 4000000000u;
  const int32_t slong = -5;
  const int16_t sshort = -7;
  // The largest 16-bit value; read as signed it would print as -1.
  const uint16_t ushort = 65535;
  const float real = 1.5f;
  const double dreal = 2.25;
  log.LogCharValue("off", "GDIDATASetCharValue", &letter);  // log off: nothing

  log.Start(dir.File("values.txt").c_str());
  log.LogCharValue("Voltage", "GDIDATASetCharValue", &letter);
  log.LogCharValue("Voltage", "GDIDATASetCharValue", &lineFeed);
  log.LogCharValue("Voltage", "GDIDATAGetCharValue", &high);
  log.LogBooleanValue("Flag", "GDIDATASetBooleanValue", &boolean);
  log.LogULongValue("Count", "GDIDATASetULongValue", &ulong);
  log.LogLongValue("Offset", "GDIDATASetLongValue", &slong);
  log.LogShortValue("Mode", "GDIDATASetEnumValue", &sshort);
  log.LogUShortValue("Range", "GDIDATASetUShortValue", &ushort);
  log.LogFloatValue("Level", "GDIDATASetFloatValue", &real);
  log.LogDoubleValue("Level", "GDIDATAGetDoubleValue", &dreal);
  int a = 0, b = 0, c = 0;
  // Only the addresses of the three variables appear in the line; the value after the arrow is the
  // size, 42.
  log.LogSizeValue("Samples", "GDIDATASetSequenceSize", &a, &b, &c, 42);
  log.Stop();

  const auto lines = ReadLines(dir.File("values.txt"));
  // The banner and eleven values. The call made before Start adds no line.
  ASSERT_EQ(lines.size(), 13u + 11u);
  const std::vector<std::string> expected = {
      "GDIDATASetCharValue - Voltage -> [" + Address(&letter) + "] -> 41 - A",
      "GDIDATASetCharValue - Voltage -> [" + Address(&lineFeed) + "] -> A -  ",
      "GDIDATAGetCharValue - Voltage -> [" + Address(&high) + "] -> FFFFFFE4 -  ",
      "GDIDATASetBooleanValue - Flag -> [" + Address(&boolean) + "] -> 1",
      "GDIDATASetULongValue - Count -> [" + Address(&ulong) + "] -> 4000000000",
      "GDIDATASetLongValue - Offset -> [" + Address(&slong) + "] -> -5",
      "GDIDATASetEnumValue - Mode -> [" + Address(&sshort) + "] -> -7",
      "GDIDATASetUShortValue - Range -> [" + Address(&ushort) + "] -> 65535",
      "GDIDATASetFloatValue - Level -> [" + Address(&real) + "] -> 1.500000",
      "GDIDATAGetDoubleValue - Level -> [" + Address(&dreal) + "] -> 2.250000",
      "GDIDATASetSequenceSize - Samples -> [" + Address(&a) + "][" + Address(&b) + "][" + Address(&c) +
          "] -> 42",
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[13 + i], expected[i]);
  }
}

// Four threads write 200 lines each to one log. A line torn by another thread would change the
// count or leave a line without its "thread - " start; the order of the lines is not checked.
TEST(MonitorLogTest, LogFromManyThreadsKeepsLinesWhole) {
  TempDir dir;
  CMonitorLog log;
  log.Start(dir.File("threads.txt").c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run. The log is captured by
    // reference, which holds as the threads are joined before Stop and before it goes out of
    // scope.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) {
        // Gives each message its own number: 0 to 199 for the first thread, 3000 to 3199 for the
        // last.
        log.LogMessage("thread", std::to_string(t * 1000 + i).c_str());
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  log.Stop();
  const auto lines = ReadLines(dir.File("threads.txt"));
  ASSERT_EQ(lines.size(), 13u + 800u);
  for (size_t i = 13; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("thread - ", 0), 0u) << lines[i];
  }
}

}  // namespace
