// Helpers of the skeleton's tests: waiting for conditions, a recorder of
// the coordinator's callbacks, a scratch log directory for the adapter's
// debug channels and a minimal DCD object.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "GDIError.h"
#include "DCDObject.h"

// The record describes code as the skeleton's table does.
inline ::testing::AssertionResult Describes(const EXE_ERROR& record, int16_t code) {
  const GDIErrorEntry* entry = FindGDIErrorEntry(code);
  if (!entry) return ::testing::AssertionFailure() << "no entry for " << code;
  if (record.Qual == entry->qual && record.Grade == entry->grade && record.Code == entry->code)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "record " << record.Qual << "/" << record.Grade << "/" << record.Code
                                       << " is not " << entry->name;
}

// Polls the condition until it holds; false when the limit passed first.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

class CDevice;

// The one registered job of jobCO; null when there is not exactly one. The
// caller keeps it alive (for example by holding its step).
CCommTask* OnlyJobOf(uint32_t jobCO);

// The device part of GDI_Cancel for the jobs of jobCO, on a thread of its
// own, as the coordinator's order thread would call it.
std::future<int16_t> CancelOnOtherThread(CDevice& device, uint32_t jobCO);

// What the coordinator's three callbacks received, for tests that attach
// the skeleton linked into them.
struct CoordinatorCalls {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32_t> completed;
  std::vector<EXE_ERROR> records;  // without their texts
  int accepts = 0;
  int reports = 0;
  // Called by Complete once the completion is recorded, on the reporting
  // thread and before Complete returns: a coordinator that goes on with its
  // work while its completion call is still inside the driver.
  std::function<void(uint32_t jobCO)> whileCompleting;

  static CoordinatorCalls& Get();
  static int16_t Complete(uint32_t jobCO, EXE_ERROR* record);
  // Supplies the value 100.
  static int16_t Accept(uint32_t globObjId, void* data);
  static int16_t Report(uint32_t globObjId, void* data);

  void Clear();
  size_t CompletionCount();
  bool WaitForCompletions(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
  template <class Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, [&] { return pred(*this); });
  }
};

// Holds the coordinator's completion call of one job inside the driver, on
// the thread that reports it, until the test lets it go (at the latest when
// this goes). The job's task stays registered meanwhile.
class HeldCompletion {
 public:
  explicit HeldCompletion(uint32_t jobCO);
  ~HeldCompletion();
  HeldCompletion(const HeldCompletion&) = delete;
  HeldCompletion& operator=(const HeldCompletion&) = delete;
  // True once the completion call has arrived and is held.
  bool WaitInside(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The task in the held call; null when there is not exactly one job.
  CCommTask* Job() const;
  void LetGo();

 private:
  struct State;
  uint32_t m_JobCO;
  std::shared_ptr<State> m_State;
};

// A fresh directory for debug channels (GDI_LOG_DIR) while it lives.
class ScopedLogDir {
 public:
  ScopedLogDir();
  ~ScopedLogDir();
  const std::string& Path() const { return m_Path; }
  // Lines of "<name>.log"; a line may hold line breaks of its own text, so
  // the whole file is also available.
  std::string ReadFile(const std::string& name) const;
  std::vector<std::string> ReadLines(const std::string& name) const;

 private:
  std::string m_Path;
  std::string m_Previous;
  bool m_HadPrevious = false;
};

// Opens the skeleton's debug channel under a name for the life of a test.
class ScopedDebugChannel {
 public:
  explicit ScopedDebugChannel(const char* name);
  ~ScopedDebugChannel();
};

class TestDCDObject : public CDCDObject {
 public:
  using CDCDObject::CDCDObject;
  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return m_StepResult; }
  void SetHandles(uint32_t vd, uint32_t func) {
    m_VDHandle = vd;
    m_FuncHandle = func;
  }
  int16_t m_StepResult = 0;
};
