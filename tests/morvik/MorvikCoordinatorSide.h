// What the Morvik tests share about the coordinator's side: the init data
// of module 5000, an error record with its parameter texts, a wait for a
// condition that the driver's threads make true, and the information
// reports as recorded (the 16-bit value of each report by global object
// id).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GdiDriverInterface.h"
#include "ErrorRecord.h"
#include "Wexfort4_4.h"

namespace morvikdriver {

#pragma pack(push, 1)
struct InitData {
  uint8_t address[4];
  uint16_t port;
};
#pragma pack(pop)

using Record = gditest::ErrorRecord;

// Polls the condition until it holds; false when 20 s passed first.
template <class Condition>
inline bool WaitUntil(Condition condition) {
  return gditest::WaitUntil(condition, std::chrono::seconds(20));
}

// The coordinator's callbacks: information reports (their first 16 bits)
// by global object id.
class Calls {
 public:
  static Calls& Get() {
    static Calls calls;
    return calls;
  }
  static int16_t Complete(uint32_t, EXE_ERROR*) { return 0; }
  static int16_t Accept(uint32_t, void*) { return 0; }
  static int16_t Report(uint32_t globObjId, void* data) {
    Calls& c = Get();
    // A record with more than its first 16 bits is read by its reader,
    // within the callback (the driver's buffers are its own again after
    // it); the reader may hold the report (outside the recorder's lock).
    std::function<void(const void*)> reader;
    {
      std::lock_guard<std::mutex> guard(c.m_Lock);
      if (auto found = c.m_Readers.find(globObjId); found != c.m_Readers.end()) reader = found->second;
    }
    if (reader && data != nullptr) reader(data);
    std::lock_guard<std::mutex> guard(c.m_Lock);
    int16_t value = -1;
    if (data != nullptr) std::memcpy(&value, data, sizeof(value));
    c.m_Reports.emplace_back(globObjId, value);
    c.m_Changed.notify_all();
    return 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Reports.clear();
    m_Readers.clear();
  }
  // Runs reader on each report of the object (before it is recorded).
  void Read(uint32_t globObjId, std::function<void(const void*)> reader) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Readers[globObjId] = std::move(reader);
  }
  // Runs what under the recorder's lock (to look at what readers kept).
  template <class What>
  auto Locked(What what) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return what();
  }
  // The global object ids of the reports, in order.
  std::vector<uint32_t> Order() {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<uint32_t> ids;
    for (const auto& report : m_Reports) ids.push_back(report.first);
    return ids;
  }
  std::vector<int16_t> Of(uint32_t globObjId) {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<int16_t> values;
    for (const auto& report : m_Reports) {
      if (report.first == globObjId) values.push_back(report.second);
    }
    return values;
  }
  bool WaitFor(uint32_t globObjId, size_t count) {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, std::chrono::seconds(20), [&] {
      size_t n = 0;
      for (const auto& report : m_Reports) n += report.first == globObjId ? 1 : 0;
      return n >= count;
    });
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::pair<uint32_t, int16_t>> m_Reports;
  std::map<uint32_t, std::function<void(const void*)>> m_Readers;
};

}  // namespace morvikdriver
