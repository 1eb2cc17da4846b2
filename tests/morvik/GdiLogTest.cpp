// The Morvik driver's logger, written through the real adapter's debug
// channel into a private log folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EnvVarScope.h"
#include "GdiLog.h"
#include "TestFiles.h"
#include "WaitUntil.h"

namespace {

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

class MorvikLogTest : public ::testing::Test {
 protected:
  std::vector<std::string> Lines(const char* channel = "morvik_test") const {
    return gditest::ReadLines(m_Dir.File(std::string(channel) + ".log"));
  }
  bool Exists(const char* channel) const {
    return std::filesystem::exists(m_Dir.File(std::string(channel) + ".log"));
  }

  gditest::CTempDir m_Dir{"gdi_morvik_log_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
};

TEST_F(MorvikLogTest, ThresholdDropsLinesBeforeTheChannelOpens) {
  CGdiLog log("morvik_test", 4);
  EXPECT_EQ(CGdiLog::logMessage(&log, 0, XM_LOG_TRACE, "Dev.cpp", 1, "entry"), 0);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(Exists("morvik_test"));
  CGdiLog silent("morvik_test", 0);
  EXPECT_EQ(CGdiLog::logMessage(&silent, 0, XM_LOG_ERROR, "Dev.cpp", 1, "error"), 0);
  EXPECT_FALSE(silent.IsOpen());
  EXPECT_FALSE(Exists("morvik_test"));

  // A line that passes opens the channel: the banner, then the line.
  EXPECT_EQ(CGdiLog::logMessage(&log, 0, XM_LOG_DATA, "Dev.cpp", 2, "value %d", 42), 0);
  EXPECT_TRUE(log.IsOpen());
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Logging of Device Driver Morvik(1.3.4.1)"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], " : [GENER] : [DATA ] : " + Padded("Dev.cpp(2)", 30) + " : value 42");
}

TEST_F(MorvikLogTest, TagsAndSourcePositions) {
  CGdiLog log("morvik_test", 20);
  const struct {
    int32_t layer, level;
    const char* file;
    int32_t line;
    const char* tags;
    const char* position;
  } kCases[] = {
      {0, 1, "..\\a\\b\\Dev.cpp", 12, "[GENER] : [ERROR]", "Dev.cpp(12)"},
      {1, 2, "/src/drivers/morvik/Conn.cpp", 7, "[PROTO] : [WARN ]", "Conn.cpp(7)"},
      {12, 7, "a.cpp", 1, "[LAY12] : [LEV07]", "a.cpp(1)"},
      {3, 3, "a.cpp", 1, "[LAY 3] : [INFO ]", "a.cpp(1)"},
      {2, 6, nullptr, 5, "[LAY 2] : [FULL ]", "Module \?\?\?(5)"},
      // Longer positions are not cut.
      {0, 5, "AVeryLongSourceFileNameThatDoesNotFit.cpp", 123, "[GENER] : [TRACE]",
       "AVeryLongSourceFileNameThatDoesNotFit.cpp(123)"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CGdiLog::logMessage(&log, c.layer, c.level, c.file, c.line, "x"), 0);
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u + std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(lines[i + 1], std::string(" : ") + kCases[i].tags + " : " + Padded(kCases[i].position, 30) + " : x");
  }
  EXPECT_EQ(Padded("Dev.cpp(12)", 30).size(), 30u);
}

TEST_F(MorvikLogTest, DumpsByDirection) {
  CGdiLog log("morvik_test", 4);
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xab};
  EXPECT_EQ(log.logDump(XM_LOG_DATA, "Conn.cpp", 3, XM_DUMP_SEND, bytes, 4), 0);
  EXPECT_EQ(log.logDump(XM_LOG_DATA, "Conn.cpp", 3, XM_DUMP_RECEIVE, bytes, 4), 0);
  EXPECT_EQ(log.logDump(XM_LOG_DATA, "Conn.cpp", 3, XM_DUMP_INTERPRETED, bytes, 4), 0);
  EXPECT_EQ(log.logDump(XM_LOG_DATA, "Conn.cpp", 3, 5, bytes, 4), 0);
  // An odd count prints its last byte alone and reads nothing beyond it.
  EXPECT_EQ(log.logDump(XM_LOG_DATA, "Conn.cpp", 3, XM_DUMP_SEND, bytes, 5), 0);
  EXPECT_EQ(log.logDump(XM_LOG_DATA, "Conn.cpp", 3, XM_DUMP_INTERPRETED, bytes, 5), 0);
  EXPECT_EQ(log.logDump(XM_LOG_TRACE, "Conn.cpp", 3, XM_DUMP_SEND, bytes, 4), 0);  // dropped
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 7u);
  const std::string prefix = " : [PROTO] : [DATA ] : " + Padded("Conn.cpp(3)", 30) + " : ";
  EXPECT_EQ(lines[1], prefix + "SendBuf(4) : 0102 0304 ");
  EXPECT_EQ(lines[2], prefix + "RecvBuf(4) : 0102 0304 ");
  EXPECT_EQ(lines[3], prefix + "Interpr(4) : 0201 0403 ");
  EXPECT_EQ(lines[4], prefix + "Dir??[4) : 0102 0304 ");
  EXPECT_EQ(lines[5], prefix + "SendBuf(5) : 0102 0304 ab ");
  EXPECT_EQ(lines[6], prefix + "Interpr(5) : 0201 0403 ab ");
}

TEST_F(MorvikLogTest, LongTextsAreCutAtTheTextRoomAndDumpsAreWhole) {
  CGdiLog log("morvik_test", 4);
  const std::string big(10000, 'x');
  EXPECT_EQ(CGdiLog::logMessage(&log, 0, XM_LOG_INFO, "a.cpp", 1, "%s", big.c_str()), 0);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  const size_t prefix = std::string(" : [GENER] : [INFO ] : ").size() + 30 + 3;
  EXPECT_EQ(lines[1].size(), prefix + CGdiLog::kTextSize - 1);
}

// Every word of a dump as "%02x%02x " would print it, whatever its length
// and alignment, and both inside a batch and on its own.
TEST_F(MorvikLogTest, DumpsHoldEveryWordOfTheirBuffer) {
  std::vector<uint8_t> message(20052);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  const struct {
    int32_t direction;
    size_t offset, count;
  } kCases[] = {
      {XM_DUMP_RECEIVE, 0, 14},        {XM_DUMP_RECEIVE, 14, 20038},   {XM_DUMP_INTERPRETED, 0, 20052},
      {XM_DUMP_SEND, 1, 33},           {XM_DUMP_INTERPRETED, 3, 47},   {XM_DUMP_SEND, 0, 16},
      {XM_DUMP_INTERPRETED, 5, 8000},  {XM_DUMP_SEND, 7, 1},           {XM_DUMP_SEND, 0, 0},
  };
  const auto expected = [&](int32_t direction, size_t offset, size_t count) {
    const uint8_t* bytes = message.data() + offset;
    std::string text = (direction == XM_DUMP_INTERPRETED ? "Interpr(" : direction == XM_DUMP_RECEIVE ? "RecvBuf("
                                                                                                       : "SendBuf(") +
                       std::to_string(count) + ") : ";
    char group[8];
    for (size_t i = 0; i + 1 < count; i += 2) {
      const bool swapped = direction == XM_DUMP_INTERPRETED;
      std::snprintf(group, sizeof(group), "%02x%02x ", swapped ? bytes[i + 1] : bytes[i],
                    swapped ? bytes[i] : bytes[i + 1]);
      text += group;
    }
    if (count % 2 != 0) {
      std::snprintf(group, sizeof(group), "%02x ", bytes[count - 1]);
      text += group;
    }
    return " : [PROTO] : [DATA ] : " + Padded("Conn.cpp(3)", 30) + " : " + text;
  };
  CGdiLog log("morvik_test", 4);
  for (const auto& c : kCases) {
    EXPECT_EQ(log.logDump(XM_LOG_DATA, "Conn.cpp", 3, c.direction, message.data() + c.offset,
                          static_cast<uint32_t>(c.count)),
              0);
  }
  {
    CGdiLog::Batch batch(&log);
    for (const auto& c : kCases) {
      log.logDump(XM_LOG_DATA, "Conn.cpp", 3, c.direction, message.data() + c.offset, static_cast<uint32_t>(c.count));
    }
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1 + 2 * std::size(kCases));
  for (size_t round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const auto& c = kCases[i];
      EXPECT_EQ(lines[1 + round * std::size(kCases) + i], expected(c.direction, c.offset, c.count))
          << "case " << i << (round == 0 ? " on its own" : " in a batch");
    }
  }
}

TEST_F(MorvikLogTest, NamesOpenTheChannelWithTheBanner) {
  CGdiLog log(4);
  EXPECT_EQ(CGdiLog::logMessage(&log, 0, XM_LOG_ERROR, "a.cpp", 1, "before the name"), 0);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.SetName("ZUV_Morvik_General"), 0);
  EXPECT_TRUE(log.IsOpen());
  EXPECT_EQ(CGdiLog::logMessage(&log, 0, XM_LOG_ERROR, "a.cpp", 1, "after"), 0);
  std::vector<std::string> lines = Lines("ZUV_Morvik_General");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind(" : [GENER] : [DATA ] : GdiLog.cpp(", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" : Logging of Device Driver Morvik(1.3.4.1)"), std::string::npos) << lines[0];

  // An empty name only closes; Open then has nothing to open.
  EXPECT_EQ(log.SetName(""), 0);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(CGdiLog::logMessage(&log, 0, XM_LOG_ERROR, "a.cpp", 1, "nameless"), 0);
  EXPECT_FALSE(log.IsOpen());

  // A name the adapter cannot open leaves the logger closed.
  gditest::CEnvVarScope missing{"GDI_LOG_DIR", m_Dir.File("no/such/folder").c_str()};
  EXPECT_EQ(log.SetName("elsewhere"), -32740);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(CGdiLog::logMessage(&log, 0, XM_LOG_ERROR, "a.cpp", 1, "lost"), -32740);
  lines = Lines("ZUV_Morvik_General");
  EXPECT_EQ(lines.size(), 2u);
}

// The same lines, written once line by line and once through a batch:
// byte for byte the same file, whatever the lines end in.
TEST_F(MorvikLogTest, ABatchWritesTheLinesItHoldsAsTheyWouldStand) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
  const auto write = [&](CGdiLog& log) {
    CGdiLog::logMessage(&log, 0, XM_LOG_INFO, "a.cpp", 1, "plain");
    CGdiLog::logMessage(&log, 0, XM_LOG_INFO, "a.cpp", 2, "ends in a line end\n");
    CGdiLog::logMessage(&log, 0, XM_LOG_INFO, "a.cpp", 3, "two\nlines");
    log.logDump(XM_LOG_DATA, "a.cpp", 4, XM_DUMP_RECEIVE, bytes, 4);
    CGdiLog::logMessage(&log, 0, XM_LOG_TRACE, "a.cpp", 5, "dropped");
  };
  {
    CGdiLog log("one_by_one", 4);
    write(log);
  }
  {
    CGdiLog log("batched", 4);
    CGdiLog::logMessage(&log, 0, XM_LOG_INFO, "a.cpp", 0, "opens");
    CGdiLog::Batch batch(&log);
    write(log);
    EXPECT_EQ(Lines("batched").size(), 2u);  // banner and "opens": the rest is held
  }
  std::vector<std::string> batched = Lines("batched");
  ASSERT_FALSE(batched.empty());
  batched.erase(batched.begin() + 1);
  EXPECT_EQ(batched, Lines("one_by_one"));
  EXPECT_EQ(gditest::ReadFile(m_Dir.File("batched.log")).back(), '\n');
}

// When the lines a batch holds are written: with the first warning or error
// (those are never held), on FlushBatch, when it fills, when it ends; and
// never the lines of another thread or of a call out of the driver.
TEST_F(MorvikLogTest, ABatchHoldsOnlyItsThreadsLinesAndNeverAWarning) {
  CGdiLog log("morvik_test", 4);
  CGdiLog other("other_log", 4);
  const auto info = [&](CGdiLog& to, const char* text) {
    CGdiLog::logMessage(&to, 0, XM_LOG_INFO, "a.cpp", 1, "%s", text);
  };
  const auto texts = [&](const char* channel = "morvik_test") {
    std::vector<std::string> out;
    for (const std::string& line : Lines(channel)) out.push_back(line.substr(line.rfind(" : ") + 3));
    return out;
  };
  info(log, "open");
  std::vector<std::string> expected = texts();
  {
    CGdiLog::Batch outer(&log);
    CGdiLog::Batch inner(&other);  // a batch of another logger holds only that one's lines
    const struct {
      int32_t level;  // 0: FlushBatch instead of a line
      const char* text;
      bool written;  // everything so far is in the file afterwards
    } kSteps[] = {
        {XM_LOG_INFO, "held", false},   {XM_LOG_DATA, "held too", false}, {XM_LOG_WARN, "warning", true},
        {XM_LOG_INFO, "held again", false}, {XM_LOG_ERROR, "error", true},  {XM_LOG_INFO, "flushed", false},
        {0, nullptr, true},
    };
    size_t written = expected.size();
    for (const auto& step : kSteps) {
      if (step.level == 0) {
        CGdiLog::FlushBatch();
      } else {
        CGdiLog::logMessage(&log, 0, step.level, "a.cpp", 1, "%s", step.text);
        expected.push_back(step.text);
      }
      if (step.written) {
        EXPECT_EQ(texts(), expected) << (step.text != nullptr ? step.text : "FlushBatch");
        written = expected.size();
      } else {
        EXPECT_EQ(texts().size(), written) << step.text;
      }
    }
    info(other, "other held");
    EXPECT_FALSE(Exists("other_log"));  // opened with its first written line
    // Another thread writes at once.
    std::thread([&] { info(log, "another thread"); }).join();
    expected.push_back("another thread");
    EXPECT_EQ(texts(), expected);
    // A call out of the driver: what was held is written, the call's lines
    // at once, and the batch holds again afterwards.
    info(log, "before the call");
    expected.push_back("before the call");
    CGdiLog::Batch* held = CGdiLog::SuspendBatches();
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(texts("other_log"), (std::vector<std::string>{"Logging of Device Driver Morvik(1.3.4.1)", "other held"}));
    info(log, "in the call");
    expected.push_back("in the call");
    EXPECT_EQ(texts(), expected);
    CGdiLog::ResumeBatches(held);
    info(log, "after the call");
    EXPECT_EQ(texts().size(), expected.size());
    expected.push_back("after the call");
    // A batch that fills is written: dumps of 20 KB each, not each at once.
    std::vector<uint8_t> message(8000, 0x5a);
    size_t dumps = 0;
    while (texts().size() < expected.size() && dumps < 64) {
      log.logDump(XM_LOG_DATA, "a.cpp", 1, XM_DUMP_SEND, message.data(), 8000);
      ++dumps;
    }
    EXPECT_GE(dumps, 2u);
    EXPECT_LT(dumps, 64u);
    EXPECT_EQ(texts().size(), expected.size() + dumps);
    info(log, "at the end");
    expected.resize(expected.size() + dumps);
    expected.push_back("at the end");
    EXPECT_EQ(texts().size() + 1, expected.size());
  }
  const std::vector<std::string> written = texts();
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_EQ(written.back(), "at the end");
}

// Threads that log at once into one channel, one of them long dumps (as the
// listen pass does) and the others short lines (as the report server
// does): a short text that comes while the channel is being written is
// written by the writing thread after its own. Every line lands once and
// whole, each thread's in its order.
TEST_F(MorvikLogTest, LinesOfThreadsLoggingAtOnceLandWholeAndInOrder) {
  CGdiLog log("morvik_test", 4);
  constexpr int kShortThreads = 3;
  constexpr int kLines = 400;
  constexpr int kDumps = 200;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    const std::vector<uint8_t> message(20000, 0x5a);
    CGdiLog::Batch batch(&log);
    for (int i = 0; i < kDumps; ++i) {
      log.logDump(XM_LOG_DATA, "a.cpp", 1, XM_DUMP_RECEIVE, message.data(), static_cast<uint32_t>(message.size()));
      CGdiLog::FlushBatch();
    }
  });
  for (int t = 0; t < kShortThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) CGdiLog::logMessage(&log, 0, XM_LOG_INFO, "a.cpp", 1, "thread %d line %d", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string dump = "RecvBuf(20000) : " + [] {
    std::string groups;
    for (int i = 0; i < 10000; ++i) groups += "5a5a ";
    return groups;
  }();
  int dumps = 0;
  int next[kShortThreads] = {};
  for (const std::string& line : Lines()) {
    if (line.find("Logging of Device Driver") != std::string::npos) continue;
    if (line.find("RecvBuf(") != std::string::npos) {
      EXPECT_TRUE(line.size() >= dump.size() && line.compare(line.size() - dump.size(), dump.size(), dump) == 0);
      ++dumps;
      continue;
    }
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.substr(line.rfind(" : thread ") + 3).c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kShortThreads) << line;
    EXPECT_EQ(i, next[t]) << line;
    next[t] = i + 1;
  }
  EXPECT_EQ(dumps, kDumps);
  for (int t = 0; t < kShortThreads; ++t) EXPECT_EQ(next[t], kLines) << t;
}

// Holds every write to the channel until the test lets it go, and tells
// which thread wrote what and how many texts were queued.
class CWriteGate : public CGdiLog::CTestGate {
 public:
  struct Write {
    std::thread::id thread;
    std::string text;
  };
  void Queued(const char*) override {
    std::lock_guard<std::mutex> guard(m_Lock);
    ++m_Queued;
    m_Changed.notify_all();
  }
  void Writing(const char* text) override {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Writes.push_back({std::this_thread::get_id(), text});
    const size_t index = m_Writes.size();
    m_Changed.notify_all();
    m_Changed.wait(lock, [&] { return m_Released >= index; });
  }
  // Until the n-th write (from 1) is held, or n texts were queued.
  bool WaitForWrite(size_t n) {
    return WaitFor([&] { return m_Writes.size() >= n; });
  }
  bool WaitForQueued(size_t n) {
    return WaitFor([&] { return m_Queued >= n; });
  }
  // Lets the writes up to the n-th go (and those that come after, with
  // everything).
  void Release(size_t n) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Released = n;
    m_Changed.notify_all();
  }
  Write At(size_t n) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return n <= m_Writes.size() ? m_Writes[n - 1] : Write{};
  }

 private:
  template <class Condition>
  bool WaitFor(Condition condition) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::seconds(30), condition);
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<Write> m_Writes;
  size_t m_Queued = 0;
  size_t m_Released = 0;
};

// Short lines of other threads that come while a thread writes are queued
// for it. It writes its own line and the one batch queued when that write
// ended, and returns; lines queued meanwhile are written by one of their own
// callers. The gate holds each write while more producers queue, as threads
// logging steadily would: the first writer never writes a third time.
TEST_F(MorvikLogTest, AWriterWritesItsOwnLineAndOneBatchThenLeaves) {
  CGdiLog log("morvik_test", 4);
  // The channel opens with the banner before the gate is set.
  CGdiLog::logMessage(&log, 0, XM_LOG_INFO, "a.cpp", 1, "open");
  CWriteGate gate;
  log.SetTestGate(&gate);
  const auto line = [&](const std::string& text) {
    return CGdiLog::logMessage(&log, 0, XM_LOG_INFO, "a.cpp", 1, "%s", text.c_str());
  };
  const auto inFile = [&](const std::string& text) {
    for (const std::string& written : Lines()) {
      if (written.size() >= text.size() &&
          written.compare(written.size() - text.size(), text.size(), text) == 0)
        return true;
    }
    return false;
  };
  std::atomic<bool> writerReturned{false};
  std::thread writer([&] {
    line("writer's own line");
    writerReturned = true;
  });
  const std::thread::id writerId = writer.get_id();
  std::vector<std::thread> producers;
  std::atomic<int> producersInFile{0};
  const auto produce = [&](int count, int first) {
    for (int i = first; i < first + count; ++i) {
      producers.emplace_back([&, i] {
        const std::string text = "producer " + std::to_string(i);
        EXPECT_EQ(line(text), 0);
        // Its line is in the file once the call returns.
        if (inFile(text)) ++producersInFile;
      });
    }
  };
  ASSERT_TRUE(gate.WaitForWrite(1));
  produce(3, 0);
  ASSERT_TRUE(gate.WaitForQueued(3));
  gate.Release(1);
  // The writer takes the three queued lines in one write.
  ASSERT_TRUE(gate.WaitForWrite(2));
  produce(3, 3);
  ASSERT_TRUE(gate.WaitForQueued(6));
  gate.Release(2);
  ASSERT_TRUE(gate.WaitForWrite(3));
  const CWriteGate::Write third = gate.At(3);
  const bool writerWroteAgain = third.thread == writerId;
  EXPECT_FALSE(writerWroteAgain) << "the first writer went on with a third write";
  // It has left while the third write is held.
  if (!writerWroteAgain) {
    EXPECT_TRUE(gditest::WaitUntil([&] { return writerReturned.load(); }, std::chrono::seconds(30)));
  }
  gate.Release(SIZE_MAX);
  writer.join();
  for (std::thread& producer : producers) producer.join();
  log.SetTestGate(nullptr);

  EXPECT_EQ(gate.At(1).thread, writerId);
  EXPECT_NE(gate.At(1).text.find("writer's own line"), std::string::npos);
  EXPECT_EQ(gate.At(2).thread, writerId);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(gate.At(2).text.find("producer " + std::to_string(i) + "\n"), std::string::npos)
        << gate.At(2).text;
    EXPECT_NE(third.text.find("producer " + std::to_string(i + 3) + "\n"), std::string::npos) << third.text;
  }
  EXPECT_EQ(producersInFile, 6);
  // Every line once, the banner and "open" first.
  std::vector<std::string> texts;
  for (const std::string& written : Lines()) texts.push_back(written.substr(written.rfind(" : ") + 3));
  ASSERT_EQ(texts.size(), 9u);
  std::sort(texts.begin() + 2, texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Logging of Device Driver Morvik(1.3.4.1)", "open", "producer 0",
                                             "producer 1", "producer 2", "producer 3", "producer 4",
                                             "producer 5", "writer's own line"}));
}

// A line the threshold drops evaluates none of its arguments: a trace line's
// label is never made.
TEST_F(MorvikLogTest, DroppedLinesEvaluateNoArguments) {
  CGdiLog log("morvik_test", 4);
  int made = 0;
  const auto label = [&] {
    ++made;
    return "label";
  };
  XM_LOG(&log, XM_LOG_TRACE, "-->> %s", label());
  EXPECT_EQ(made, 0);
  const int line = __LINE__ + 1;
  XM_LOG(&log, XM_LOG_DATA, "     %s : value", label());
  EXPECT_EQ(made, 1);
  XM_LOG(static_cast<CGdiLog*>(nullptr), XM_LOG_ERROR, "%s", label());
  EXPECT_EQ(made, 1);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], " : [GENER] : [DATA ] : " + Padded("GdiLogTest.cpp(" + std::to_string(line) + ")", 30) +
                          " :      label : value");
}

TEST(MorvikTraceLabel, AddressClassAndMethod) {
  EXPECT_EQ(XmTraceLabel(reinterpret_cast<void*>(0xbeef), "CVD5000_xm", "init"), "hx0000beef::CVD5000_xm::init");
  char expected[64];
  const uintptr_t wide = static_cast<uintptr_t>(0x7f12345678ab);
  std::snprintf(expected, sizeof(expected), "hx%" PRIxPTR "::C::m", wide);
  EXPECT_EQ(XmTraceLabel(reinterpret_cast<void*>(wide), "C", "m"), expected);
}

}  // namespace
