/*
 * Gives the tests a scratch log directory, a debug channel, polling and a recorder that stands in
 * for the coordinator. The static callbacks write into one process-wide CoordinatorCalls under its
 * lock and signal its condition variable, on which tests wait. HeldCompletion hooks into that
 * recorder to block the completion of one job until it is let go. Because the recorder outlives
 * each test, its contents stay until Clear is called.
 */
#include "TestSupport.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "Device.h"
#include "PA_API4.h"
#include "VD.h"

// The identity of the skeleton when it is linked into a test program.
const GDIDriverInfo g_GDIDriverInfo = {"gdistd_tests", "1.0.0.0 (test)", 0x01000000u, "Test Vendor"};

ScopedLogDir::ScopedLogDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "gdistd-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  m_Path = mkdtemp(buf.data());
  // The old value is copied before setenv, which may invalidate the pointer from getenv.
  if (const char* prev = std::getenv("GDI_LOG_DIR")) {
    m_HadPrevious = true;
    m_Previous = prev;
  }
  setenv("GDI_LOG_DIR", m_Path.c_str(), 1);
}

ScopedLogDir::~ScopedLogDir() {
  if (m_HadPrevious)
    setenv("GDI_LOG_DIR", m_Previous.c_str(), 1);
  else
    unsetenv("GDI_LOG_DIR");
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_Path, ec);
}

std::string ScopedLogDir::ReadFile(const std::string& name) const {
  std::ifstream in(m_Path + "/" + name + ".log", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> ScopedLogDir::ReadLines(const std::string& name) const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(name));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

ScopedDebugChannel::ScopedDebugChannel(const char* name) {
  GetPA().SetDebugName(name);
  GetPA().UseDebug(true);
}

// Releases until the count is 0, so it also closes uses that other code opened on the shared
// adapter.
ScopedDebugChannel::~ScopedDebugChannel() {
  while (GetPA().GetDebugRefCount() > 0) GetPA().UseDebug(false);
}

CCommTask* OnlyJobOf(uint32_t jobCO) {
  std::vector<CCommTask*> jobs;
  if (GetCommTaskControl().CollectJobsOfJobCO(jobCO, jobs) != 0 || jobs.size() != 1) return nullptr;
  return jobs.front();
}

std::future<int16_t> CancelOnOtherThread(CDevice& device, uint32_t jobCO) {
  // The device is captured by reference and must outlive the call. Destroying the returned future
  // blocks until the thread has finished.
  return std::async(std::launch::async, [&device, jobCO] {
    CCommTask context(GDI_Cancel_Call);
    EXE_ERROR record{};
    int16_t r = device.CancelJobs(jobCO, &context, &record);
    ResetGDIError(&record);
    return r;
  });
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  // The condition is tested before the clock, so it is checked at least once even with a limit of
  // 0.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

CoordinatorCalls& CoordinatorCalls::Get() {
  static CoordinatorCalls c;
  return c;
}

int16_t CoordinatorCalls::Complete(uint32_t jobCO, EXE_ERROR* record) {
  CoordinatorCalls& c = Get();
  std::function<void(uint32_t)> after;
  {
    // The lock covers only the recording and the copy of the hook. Calling the hook under it would
    // block each waiting test for as long as HeldCompletion holds the call.
    std::lock_guard<std::mutex> guard(c.lock);
    c.completed.push_back(jobCO);
    c.records.push_back(EXE_ERROR{record->Qual, record->Grade, record->Code, nullptr});
    after = c.whileCompleting;
    c.changed.notify_all();
  }
  if (after) after(jobCO);
  return 0;
}

int16_t CoordinatorCalls::Accept(uint32_t, void* data) {
  int32_t value = 100;
  std::memcpy(data, &value, sizeof(value));
  CoordinatorCalls& c = Get();
  std::lock_guard<std::mutex> guard(c.lock);
  ++c.accepts;
  c.changed.notify_all();
  return 0;
}

int16_t CoordinatorCalls::Report(uint32_t, void*) {
  CoordinatorCalls& c = Get();
  std::lock_guard<std::mutex> guard(c.lock);
  ++c.reports;
  c.changed.notify_all();
  return 0;
}

// Shared with the hook, so a reporting thread still waiting keeps it alive after the
// HeldCompletion is gone. The once flag is needed because a test and the destructor may both call
// LetGo, and a second set_value would throw.
struct HeldCompletion::State {
  std::atomic<bool> inside{false};
  std::promise<void> letGo;
  std::shared_future<void> released = letGo.get_future().share();
  std::once_flag once;
};

HeldCompletion::HeldCompletion(uint32_t jobCO) : m_JobCO(jobCO), m_State(std::make_shared<State>()) {
  CoordinatorCalls& c = CoordinatorCalls::Get();
  std::lock_guard<std::mutex> guard(c.lock);
  // There is a single hook, so a second HeldCompletion would replace the first. Completions of
  // other jobs pass straight through.
  c.whileCompleting = [state = m_State, jobCO](uint32_t job) {
    if (job != jobCO) return;
    state->inside = true;
    // Bounded, so that a failing test cannot hold the reporting thread.
    state->released.wait_for(std::chrono::seconds(20));
  };
}

HeldCompletion::~HeldCompletion() {
  LetGo();
  CoordinatorCalls& c = CoordinatorCalls::Get();
  std::lock_guard<std::mutex> guard(c.lock);
  c.whileCompleting = nullptr;
}

bool HeldCompletion::WaitInside(std::chrono::milliseconds limit) {
  return WaitUntil([this] { return m_State->inside.load(); }, limit);
}

CCommTask* HeldCompletion::Job() const {
  return OnlyJobOf(m_JobCO);
}

void HeldCompletion::LetGo() {
  std::call_once(m_State->once, [this] { m_State->letGo.set_value(); });
}

void CoordinatorCalls::Clear() {
  std::lock_guard<std::mutex> guard(lock);
  completed.clear();
  records.clear();
  accepts = 0;
  reports = 0;
  whileCompleting = nullptr;
}

size_t CoordinatorCalls::CompletionCount() {
  std::lock_guard<std::mutex> guard(lock);
  return completed.size();
}

bool CoordinatorCalls::WaitForCompletions(size_t n, std::chrono::milliseconds limit) {
  // The predicate runs with the lock held, so it reads the vector directly; CompletionCount would
  // lock the same non-recursive mutex again.
  return WaitFor([n](CoordinatorCalls& c) { return c.completed.size() >= n; }, limit);
}
