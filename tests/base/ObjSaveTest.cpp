#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Log/ProtocolLine.h"
#include "ObjSave/ObjSave.h"

namespace {

// Collects the lines the object lock writes into the driver protocol.
class LineCapture {
 public:
  LineCapture() {
    s_instance = this;
    SetProtocolLineSink(&LineCapture::Sink);
  }
  ~LineCapture() {
    SetProtocolLineSink(nullptr);
    s_instance = nullptr;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  size_t Count() { return Lines().size(); }
  void WaitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_added.wait(lock, [&] { return m_lines.size() >= count; });
  }
  // Waits for a line that holds text; its index.
  size_t WaitForLineWith(const std::string& text) {
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t index = 0;
    m_added.wait(lock, [&] {
      for (; index < m_lines.size(); ++index) {
        if (m_lines[index].find(text) != std::string::npos) return true;
      }
      return false;
    });
    return index;
  }

 private:
  static void Sink(const char* line) {
    {
      std::lock_guard<std::mutex> lock(s_instance->m_mutex);
      s_instance->m_lines.emplace_back(line);
    }
    s_instance->m_added.notify_all();
  }
  static LineCapture* s_instance;
  std::mutex m_mutex;
  std::condition_variable m_added;
  std::vector<std::string> m_lines;
};
LineCapture* LineCapture::s_instance = nullptr;

// "ObjSave.cpp[NN]" padded to 30 columns, " : ", then the wait text.
bool IsWaitLine(const std::string& line, const char* kind, const COBJSAVE& lock, int count,
                const char* state) {
  if (line.rfind("ObjSave.cpp[", 0) != 0 || line.size() < 33 || line.compare(30, 3, " : ") != 0) {
    return false;
  }
  char expected[512];
  std::snprintf(expected, sizeof expected, "%s : %-80s (access count=%d) (%s)\n", kind,
                lock.GetDebugName().AsCharPtr(), count, state);
  return line.substr(33) == expected;
}

TEST(ObjSaveTest, SharedHoldersBlockAnExclusiveRequestWithoutWait) {
  COBJSAVE lock("Engine", 100);
  lock.SetWaitSlice(50);
  EXPECT_TRUE(lock.LockNonExclusive(false));
  EXPECT_TRUE(lock.LockNonExclusive(false));
  EXPECT_EQ(lock.GetAccessCount(), 2);
  EXPECT_EQ(lock.LockExclusive(false), -1);
  lock.UnLockNonExclusive();
  EXPECT_EQ(lock.LockExclusive(false), -1);
  lock.UnLockNonExclusive();
  EXPECT_EQ(lock.LockExclusive(false), 0);
  EXPECT_TRUE(lock.IsLockedExclusive());
  EXPECT_EQ(lock.GetAccessCount(), 1);
  EXPECT_FALSE(lock.LockNonExclusive(false));
  EXPECT_EQ(lock.LockExclusive(false), -1);
  lock.UnLockExclusive();
  EXPECT_FALSE(lock.IsLockedExclusive());
  EXPECT_EQ(lock.GetAccessCount(), 0);
}

TEST(ObjSaveTest, UnmatchedReleasesLeaveTheCountAtZero) {
  COBJSAVE lock("Tolv22", 50);
  lock.UnLockNonExclusive();
  lock.UnLockExclusive();
  EXPECT_EQ(lock.GetAccessCount(), 0);
  EXPECT_TRUE(lock.LockNonExclusive(false));
  EXPECT_EQ(lock.GetAccessCount(), 1);
  lock.UnLockNonExclusive();
}

TEST(ObjSaveTest, DebugNameCarriesTypeNameAndAddress) {
  COBJSAVE lock("Engine", 100);
  char expected[128];
  std::snprintf(expected, sizeof expected, "Engine:?\?\?(%p)", static_cast<const void*>(&lock));
  EXPECT_STREQ(lock.GetDebugName().AsCharPtr(), expected);
  lock.SetDebugName(STRING("libMorvik_Device.so"));
  std::snprintf(expected, sizeof expected, "Engine:libMorvik_Device.so(%p)", static_cast<const void*>(&lock));
  EXPECT_STREQ(lock.GetDebugName().AsCharPtr(), expected);
  EXPECT_STREQ(lock.GetTypeName().AsCharPtr(), "Engine");
}

TEST(ObjSaveTest, SharedWaiterWritesOneLinePerSliceThenSucceeds) {
  LineCapture capture;
  COBJSAVE lock("Engine", 100);
  lock.SetWaitSlice(20);
  lock.SetDebugName(STRING("GDIDRIVER"));
  ASSERT_EQ(lock.LockExclusive(true), 0);

  EXPECT_FALSE(lock.LockNonExclusive(false));
  EXPECT_EQ(capture.Count(), 0u) << "a caller that does not wait writes nothing";

  std::atomic<bool> got{false};
  std::thread waiter([&] { got = lock.LockNonExclusive(true); });
  capture.WaitForCount(3);  // three slices gone by
  EXPECT_FALSE(got);
  lock.UnLockExclusive();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(lock.GetAccessCount(), 1);
  const auto lines = capture.Lines();
  ASSERT_GE(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_TRUE(IsWaitLine(line, "Wait non-exclusive", lock, 1, "locked exclusive")) << line;
  }
  lock.UnLockNonExclusive();
}

TEST(ObjSaveTest, ExclusiveReleaseWakesAWaiterBeforeItsSliceEnds) {
  LineCapture capture;
  COBJSAVE lock("Engine", 100);
  lock.SetWaitSlice(600000);  // only the release can end this wait in time
  ASSERT_EQ(lock.LockExclusive(true), 0);
  std::atomic<bool> got{false};
  std::thread waiter([&] { got = lock.LockNonExclusive(true); });
  // Taking the lock exclusively signalled the event once; that signal ends
  // the waiter's first slice at once, so it writes a second line.
  capture.WaitForCount(2);
  lock.UnLockExclusive();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(capture.Count(), 2u);
  lock.UnLockNonExclusive();
}

TEST(ObjSaveTest, ExclusiveWaiterSeesTheLastSharedRelease) {
  LineCapture capture;
  COBJSAVE lock("Tolv22", 100);
  lock.SetWaitSlice(10);
  ASSERT_TRUE(lock.LockNonExclusive(true));
  ASSERT_TRUE(lock.LockNonExclusive(true));
  std::atomic<int> result{1};
  std::thread waiter([&] { result = lock.LockExclusive(true); });
  capture.WaitForCount(1);
  lock.UnLockNonExclusive();
  lock.UnLockNonExclusive();  // wakes nobody: the waiter notices within a slice
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(lock.IsLockedExclusive());
  const auto lines = capture.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(IsWaitLine(lines[0], "Wait exclusive    ", lock, 2, "locked non-exclusive")) << lines[0];
  lock.UnLockExclusive();
}

// A name set while the lock is held shared (as an element view of a
// sequence is renamed for the element it shows), while another thread waits
// for the lock exclusively and writes the name into its line of every
// slice: the lines name the lock by the old name, then by the new one.
// Under ThreadSanitizer the waiter's reading of the name after the change
// shows whether the change was made under the lock's section.
TEST(ObjSaveTest, ANameSetWhileAWaiterWritesItsLinesReachesItsNextLine) {
  LineCapture capture;
  COBJSAVE lock("Engine", 100);
  lock.SetWaitSlice(10);
  lock.SetDebugName(STRING("Element"));
  ASSERT_TRUE(lock.LockNonExclusive(true));
  std::thread waiter([&] {
    lock.LockExclusive(true);
    lock.UnLockExclusive();
  });
  capture.WaitForCount(1);
  // Longer than the old name: the name's text moves.
  lock.SetDebugName(STRING("Element of the sequence at index 1"));
  const size_t renamed = capture.WaitForLineWith("Element of the sequence at index 1");
  lock.UnLockNonExclusive();
  waiter.join();
  const auto lines = capture.Lines();
  ASSERT_GT(renamed, 0u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool before = i < renamed;
    EXPECT_EQ(lines[i].find(before ? "Engine:Element(" : "Engine:Element of the sequence at index 1("),
              33 + std::string("Wait exclusive     : ").size())
        << lines[i];
  }
}

TEST(ObjSaveTest, ExclusiveHolderIsAlone) {
  COBJSAVE lock("Engine", 100);
  lock.SetWaitSlice(1);
  std::atomic<int> shared{0};
  std::atomic<int> exclusive{0};
  std::atomic<bool> violated{false};
  auto worker = [&](int id) {
    for (int i = 0; i < 300; ++i) {
      if ((i + id) % 5 == 0) {
        ASSERT_EQ(lock.LockExclusive(true), 0);
        if (++exclusive != 1 || shared.load() != 0) {
          violated = true;
        }
        --exclusive;
        lock.UnLockExclusive();
      } else {
        ASSERT_TRUE(lock.LockNonExclusive(true));
        ++shared;
        if (exclusive.load() != 0) {
          violated = true;
        }
        --shared;
        lock.UnLockNonExclusive();
      }
    }
  };
  SetProtocolLineSink(nullptr);
  std::vector<std::thread> threads;
  for (int id = 0; id < 4; ++id) {
    threads.emplace_back(worker, id);
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_FALSE(violated);
  EXPECT_EQ(lock.GetAccessCount(), 0);
}

}  // namespace
