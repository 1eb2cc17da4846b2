// What the tests of the adapter's own I/O extensions share: a snapshot of
// what the process holds (adapter objects and open descriptors), and a call
// run on a thread of its own that the test can see waiting in the adapter.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "PaTestControl.h"
#include "Wexfort4_4.h"

namespace gditest {

inline constexpr auto kPatience = std::chrono::seconds(60);

// The adapter's live objects and the process's open descriptors at one
// moment; the same at the end of a test means nothing was left behind.
struct TProcessHoldings {
  PA_TEST_LIVE_HANDLES handles{};
  int descriptors = 0;

  static TProcessHoldings Now() {
    TProcessHoldings now;
    EXPECT_EQ(pa_testLiveHandles(&now.handles), PA_OK);
    if (DIR* dir = opendir("/proc/self/fd")) {
      while (dirent* entry = readdir(dir)) {
        now.descriptors += entry->d_name[0] != '.' ? 1 : 0;
      }
      closedir(dir);
    }
    return now;
  }

  bool operator==(const TProcessHoldings& other) const {
    return handles.interfaces == other.handles.interfaces &&
           handles.connections == other.handles.connections && descriptors == other.descriptors;
  }
};

inline std::ostream& operator<<(std::ostream& out, const TProcessHoldings& holdings) {
  return out << "{interfaces " << holdings.handles.interfaces << ", connections "
             << holdings.handles.connections << ", descriptors " << holdings.descriptors << "}";
}

// A call of the adapter on a thread of its own. WaitUntilPolling returns once
// that thread waits in ppoll, where every wait of the adapter's extensions
// happens, so the test knows the call is blocked before it acts.
class CBlockingCall {
 public:
  explicit CBlockingCall(std::function<int16_t()> call) {
    std::promise<pid_t> tid;
    m_tid = tid.get_future().share();
    m_result = std::async(std::launch::async, [call = std::move(call), tid = std::move(tid)]() mutable {
      tid.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
      return call();
    });
  }

  bool WaitUntilPolling() {
    const std::string path = "/proc/self/task/" + std::to_string(m_tid.get()) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(path);
      long number = -1;
      if (in >> number && number == SYS_ppoll) {
        return true;
      }
      if (m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        return false;  // it ended without waiting
      }
      std::this_thread::yield();
    }
    return false;
  }

  // The call's answer; PA_ERR_FAILED (never an answer of these calls) when it
  // has not ended within the test's patience.
  int16_t Result() {
    if (m_result.wait_for(kPatience) != std::future_status::ready) {
      return PA_ERR_FAILED;
    }
    return m_result.get();
  }

 private:
  std::shared_future<pid_t> m_tid;
  std::future<int16_t> m_result;
};

// A read without limit on a thread of its own, seen waiting; null when it
// ended before it waited.
inline std::unique_ptr<CBlockingCall> StartBlockedRead(int16_t connection, void* data, uint32_t length,
                                                       PA_IO_RESULT& result) {
  auto read = std::make_unique<CBlockingCall>(
      [=, &result] { return io_read(connection, data, length, &result, 0, PA_WAIT_FOREVER); });
  return read->WaitUntilPolling() ? std::move(read) : nullptr;
}

// The frame of a test of one interface: what the process held before it,
// the interface and the connection it opened.
class ExtensionTest : public ::testing::Test {
 protected:
  PA_OPEN_PARAMS Params(const char* device, const void* configuration,
                        PA_COMPLETE_FN complete = nullptr) const {
    PA_OPEN_PARAMS params{};
    params.deviceName = device;
    params.extensionId = m_extension;
    params.configuration = configuration;
    params.complete = complete;
    return params;
  }

  int16_t Open(const char* device, const void* configuration, PA_COMPLETE_FN complete = nullptr) const {
    PA_OPEN_PARAMS params = Params(device, configuration, complete);
    return io_open(&params);
  }

  // Closes the connection and concludes the interface that the test left.
  void CloseAll() {
    if (m_connection > 0) {
      EXPECT_EQ(io_close(m_connection), PA_OK);
      m_connection = 0;
    }
    if (m_extension > 0) {
      EXPECT_EQ(io_conclude(m_extension), PA_OK);
      m_extension = 0;
    }
  }

  void ExpectNothingLeft() const { EXPECT_EQ(TProcessHoldings::Now(), m_before); }

  TProcessHoldings m_before = TProcessHoldings::Now();  // first, before any member opens something
  int16_t m_extension = 0;
  int16_t m_connection = 0;
};

}  // namespace gditest
