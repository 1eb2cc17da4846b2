// Attributes of the tests' own on the xm report base, a function object to
// own them, and a recorder of the coordinator's information-report callback
// that can hold a report inside the callback until the test lets it go.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "BaseExt.h"
#include "FuncObj.h"
#include "InertFuncObject.h"

namespace morviktest {

// What pfnInfoReport received: (global object id, the int32 value).
class ReportRecorder {
 public:
  static ReportRecorder& Get() {
    static ReportRecorder recorder;
    return recorder;
  }
  static int16_t Complete(uint32_t, EXE_ERROR*) { return 0; }
  static int16_t Accept(uint32_t, void*) { return 0; }
  static int16_t Report(uint32_t globObjId, void* data) {
    ReportRecorder& r = Get();
    std::unique_lock<std::mutex> guard(r.m_Lock);
    r.m_Reports.emplace_back(globObjId, data != nullptr ? *static_cast<const int32_t*>(data) : -1);
    ++r.m_Inside;
    r.m_Changed.notify_all();
    r.m_Changed.wait(guard, [&r] { return !r.m_bHold; });
    --r.m_Inside;
    r.m_Changed.notify_all();
    return 0;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Reports.clear();
    m_bHold = false;
    m_Changed.notify_all();
  }
  // Reports wait inside the callback while held.
  void Hold(bool on) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bHold = on;
    m_Changed.notify_all();
  }
  bool WaitInside(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, limit, [this] { return m_Inside > 0; });
  }
  bool WaitFor(uint32_t globObjId, int32_t value, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, limit, [&] {
      for (const auto& report : m_Reports) {
        if (report.first == globObjId && report.second == value) return true;
      }
      return false;
    });
  }
  // The values reported for the object, in order.
  std::vector<int32_t> ValuesOf(uint32_t globObjId) {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<int32_t> values;
    for (const auto& report : m_Reports) {
      if (report.first == globObjId) values.push_back(report.second);
    }
    return values;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::pair<uint32_t, int32_t>> m_Reports;
  bool m_bHold = false;
  int m_Inside = 0;
};

// A function object that owns the tests' attributes; nothing of it runs.
class CTestOwner : public CInertFuncObject {
 public:
  explicit CTestOwner(CVD* vd) : CInertFuncObject("TestOwner", 1, 7000, vd, false, true, false, false) {}
};

// An attribute with an int32 value: a pending one that the test sets and
// the one reported last.
class CTestIrAttribute : public CCO_BaseIr {
 public:
  CTestIrAttribute(const char* name, uint32_t member, CTestOwner* owner)
      : CCO_BaseIr(name, 1, 1, member, owner, false, true, false, false, false) {}
  // Out of the queue before this part goes, as a deleted member would be.
  ~CTestIrAttribute() override { withdrawFromIrList(); }

  void Set(int32_t value) { m_Pending = value; }
  int32_t Reported() const { return m_Reported; }
  int Signaled() const { return m_Signaled; }

  bool areNextDataSignaled() override { return m_Pending == m_Reported; }
  void* getNextDataForIr() override {
    m_Record = m_Pending;
    return &m_Record;
  }
  void onNextDataSignaled(void* data) override {
    if (data == nullptr) return;
    m_Reported = *static_cast<const int32_t*>(data);
    ++m_Signaled;
  }

  int16_t _StartAccept(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _StartInfoReport(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _ReadStateBegin(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _ReadStateRequest(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask*, EXE_ERROR*) override {
    *more = false;
    *report = false;
    return 0;
  }
  int16_t _ReadStateEnd(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _WriteStateBegin(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _WriteStateRequest(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _WriteStateResponse(bool* more, bool* accept, CCommTask*, EXE_ERROR*) override {
    *more = false;
    *accept = false;
    return 0;
  }
  int16_t _WriteStateEnd(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _DeleteCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _CreateCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _AllowCallbackAccept(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }

 private:
  // Set by the test, read by the report server: ordered by the queue's
  // mutex, atomic for the reads after a report was seen.
  std::atomic<int32_t> m_Pending{0};
  std::atomic<int32_t> m_Reported{0};
  std::atomic<int> m_Signaled{0};
  int32_t m_Record = 0;
};

}  // namespace morviktest
