// An owner of a loaded driver for the tests: records every call of the
// engine's callback interface with its arguments and the name of the thread
// it came on, and lets a test wait for a number of calls.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "EngineCallback.h"
#include "TolvGDIRecords.h"

class CRecordingEngineCallback : public CGDIENGINECALLBACK {
 public:
  struct TCall {
    std::string slot;
    const void* object;
    const void* data;  // the data or error record, null for an exception
    int16_t code;      // the exception's code
    std::string threadName;
  };

  int16_t GDIECB_Accept(GDICOMOBJECT* o, GDIDATA* d) override { return Record("Accept", o, d, 0); }
  int16_t GDIECB_CreateCO(GDICOMOBJECT* o, GDIERROR* e) override { return Record("CreateCO", o, e, 0); }
  int16_t GDIECB_InformationReport(GDICOMOBJECT* o, GDIDATA* d) override {
    return Record("InformationReport", o, d, 0);
  }
  int16_t GDIECB_CompleteCO(GDICOMOBJECT* o, GDIERROR* e) override { return Record("CompleteCO", o, e, 0); }
  int16_t GDIECB_CompleteOP(GDIOPERATION* o, GDIERROR* e) override { return Record("CompleteOP", o, e, 0); }
  int16_t GDIECB_DeleteCO(GDIINSTANCE* o, GDIERROR* e) override { return Record("DeleteCO", o, e, 0); }
  int16_t GDIECB_CreateFO(GDIDEVICEFUNCTION* o, GDIERROR* e) override { return Record("CreateFO", o, e, 0); }
  int16_t GDIECB_DeleteFO(GDIINSTANCE* o, GDIERROR* e) override { return Record("DeleteFO", o, e, 0); }
  int16_t GDIECB_Exception(GDIINSTANCE* o, int16_t code) override {
    Record("Exception", o, nullptr, code);
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return !m_holdExceptions; });
    return 0;
  }
  int16_t GDIECB_Initiate(VDCONNECTION* o, GDIERROR* e) override { return Record("Initiate", o, e, 0); }
  int16_t GDIECB_Conclude(GDIINSTANCE* o, GDIERROR* e) override { return Record("Conclude", o, e, 0); }
  int16_t GDIECB_Ident(GDIINSTANCE* o, GDIERROR* e) override { return Record("Ident", o, e, 0); }
  int16_t GDIECB_Status(GDIINSTANCE* o, GDIERROR* e) override { return Record("Status", o, e, 0); }
  int16_t GDIECB_Cancel(GDIINSTANCE* o, GDIERROR* e) override { return Record("Cancel", o, e, 0); }

  // True when count calls have arrived within the time (a bound for a
  // broken test, not a timing assumption).
  bool WaitForCalls(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] { return m_calls.size() >= count; });
  }

  // Exception reports arriving from now on stay inside the callback, once
  // recorded, until ReleaseExceptions: the exception thread is then busy.
  void HoldExceptions() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdExceptions = true;
  }
  void ReleaseExceptions() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdExceptions = false;
    m_changed.notify_all();
  }

  std::vector<TCall> Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.clear();
  }

 private:
  int16_t Record(const char* slot, const void* object, const void* data, int16_t code) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(TCall{slot, object, data, code, name});
    m_changed.notify_all();
    return 0;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<TCall> m_calls;
  bool m_holdExceptions = false;
};
