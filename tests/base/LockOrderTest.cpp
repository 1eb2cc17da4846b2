#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestPoint.h"
#include "LockOrder/LockOrder.h"
#include "ObjSave/ObjSave.h"

namespace {

using lockorder::CLockOrderGraph;
using lockorder::TMode;
using lockorder::TReport;

constexpr TMode kShared = TMode::kShared;
constexpr TMode kExclusive = TMode::kExclusive;
constexpr uint32_t kRecursive = lockorder::kRecursive;
constexpr uint32_t kOthersOnly = lockorder::kOthersOnly;
constexpr uint32_t kGivesUp = lockorder::kGivesUp;

// A thread of its own that runs the steps handed to it, one at a time,
// while the hander waits: the graph knows the thread by the thread it runs
// on, and the steps of a sequence run one after the other.
class CWorker {
 public:
  explicit CWorker(const std::string& name) : m_thread([this, name] { Loop(name); }) {}
  ~CWorker() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  void Run(std::function<void()> step) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_step = std::move(step);
    m_changed.notify_all();
    m_changed.wait(guard, [&] { return !m_step; });
  }

 private:
  void Loop(const std::string& name) {
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
      m_changed.wait(guard, [&] { return m_stop || m_step; });
      if (!m_step) {
        return;
      }
      m_step();
      m_step = nullptr;
      m_changed.notify_all();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::function<void()> m_step;
  bool m_stop = false;
  std::thread m_thread;
};

enum TOp {
  kAcquire,  // waits for the lock and gets it
  kWait,     // waits (for a hold or work of other threads) without getting it
  kTry,      // a try that gets the lock at once
  kGiveUp,   // a try that gives up: the graph hears nothing of it
  kRelease,
  kForget,  // the lock is destroyed; its address is the next one a new lock gets
  kClose,   // the lock's object goes out of use; the thread tears it down
  kReopen,  // the undertaking that closed it failed: in use again
  kYield,   // the lock's blocking tries give up for its holder from now on
  kNest,    // the thread's acquisitions of the lock (null: of a kind it holds) are
            // the step's nesting of its kind
  kUnnest
};

// A lock named "<kind>:<name>" is of that kind; any other is checked by
// itself only.
struct TStep {
  const char* thread;
  const char* lock;
  TOp op;
  TMode mode = kExclusive;
  uint32_t flags = lockorder::kNoFlags;
  const char* nesting = nullptr;
};

struct TSequence {
  const char* name;
  std::vector<TStep> steps;
  // Reported: the two locks of the edge that closed the cycle (the same
  // lock twice for a thread that waits for itself) and the threads whose
  // edges make the cycle, each named in the report.
  bool reported;
  const char* held = nullptr;
  const char* wanted = nullptr;
  std::vector<std::string> threads = {};
};

// A graph of a test's own, whose reports are kept.
struct CRecordingGraph {
  static void Record(const TReport& report, void* context) {
    static_cast<std::vector<TReport>*>(context)->push_back(report);
  }
  std::vector<TReport> reports;
  CLockOrderGraph graph{&Record, &reports};
};

// Runs a sequence on its threads against a graph of its own; the reports.
std::vector<TReport> RunSequence(const TSequence& sequence) {
  CRecordingGraph recording;
  CLockOrderGraph& graph = recording.graph;
  // The locks are slots of one array: a lock made after one was destroyed
  // takes the address that one left.
  char slots[16] = {};
  std::map<std::string, const void*> locks;
  std::vector<const void*> freed;
  // Whether each lock's blocking tries give up for its holder now.
  std::map<std::string, bool> yielding;
  auto address = [&](const std::string& name) {
    auto found = locks.find(name);
    if (found != locks.end()) {
      return found->second;
    }
    const void* lock = nullptr;
    if (!freed.empty()) {
      lock = freed.back();
      freed.pop_back();
    } else {
      lock = &slots[locks.size()];
    }
    const size_t kindEnd = name.find(':');
    if (kindEnd != std::string::npos) {
      graph.Name(lock, name.c_str(), name.substr(0, kindEnd).c_str());
    }
    graph.Yields(
        lock, [](const void* flag) { return *static_cast<const bool*>(flag); }, &yielding[name]);
    return locks[name] = lock;
  };
  std::map<std::string, std::unique_ptr<CWorker>> threads;
  for (const TStep& step : sequence.steps) {
    std::unique_ptr<CWorker>& worker = threads[step.thread];
    if (!worker) {
      worker = std::make_unique<CWorker>(step.thread);
    }
    const void* lock = step.lock != nullptr ? address(step.lock) : nullptr;
    worker->Run([&] {
      switch (step.op) {
        case kAcquire:
          graph.Wait(lock, step.lock, step.mode, step.flags);
          graph.Acquired(lock, step.lock, step.mode);
          break;
        case kWait:
          graph.Wait(lock, step.lock, step.mode, step.flags);
          break;
        case kTry:
          graph.Acquired(lock, step.lock, step.mode);
          break;
        case kYield:
          yielding[step.lock] = true;
          break;
        case kNest:
          graph.Nest(lock, step.nesting);
          break;
        case kUnnest:
          graph.Unnest(lock);
          break;
        case kGiveUp:
          break;
        case kRelease:
          graph.Released(lock);
          break;
        case kForget:
          graph.Forget(lock);
          break;
        case kClose:
          graph.Close(lock);
          break;
        case kReopen:
          graph.Reopen(lock);
          break;
      }
    });
    if (step.op == kForget) {
      locks.erase(step.lock);
      yielding.erase(step.lock);
      freed.push_back(lock);
    }
  }
  return recording.reports;
}

// The names the engine's locks have in the sequences below: D is a driver
// object that the workspaces A and B share, B's preparation runs a macro on
// B's run control R.
constexpr const char* kDriverLock = "D's driver lock";
constexpr const char* kLoadLock = "D's load lock";
constexpr const char* kFileLock = "driver file lock of D's file";
constexpr const char* kWorkSpaceA = "A's workspace lock";
constexpr const char* kWorkSpaceB = "B's workspace lock";
constexpr const char* kMacroRunB = "B's macro-run lock";
constexpr const char* kMacroItemB = "macro item of B's run control";
constexpr const char* kCallStep = "connection's call step";
constexpr const char* kConnection = "connection lock";
constexpr const char* kFunction = "function lock";
constexpr const char* kMember = "member lock";
constexpr const char* kFunctionHolds = "function's holds";

// The steps of several threads, one after the other.
std::vector<TStep> Steps(std::initializer_list<std::vector<TStep>> parts) {
  std::vector<TStep> steps;
  for (const std::vector<TStep>& part : parts) {
    steps.insert(steps.end(), part.begin(), part.end());
  }
  return steps;
}

// An unload's order on a function and its member under their workspace's
// lock, and a callback's opposite order on another function and member of
// the same kinds under theirs.
const std::vector<TStep> kUnloadOrderUnderW1 = {{"T", "workspace:W1", kAcquire, kExclusive},
                                                {"T", "function:F1", kAcquire, kExclusive},
                                                {"T", "member:M1", kWait, kExclusive},
                                                {"T", "function:F1", kRelease},
                                                {"T", "workspace:W1", kRelease}};
const std::vector<TStep> kCallbackOrderUnderW2 = {{"U", "workspace:W2", kAcquire, kShared},
                                                  {"U", "member:M2", kAcquire, kShared},
                                                  {"U", "function:F2", kWait, kShared},
                                                  {"U", "member:M2", kRelease},
                                                  {"U", "workspace:W2", kRelease}};
// The first function and member, seen under the second workspace's lock.
const std::vector<TStep> kF1AndM1SeenUnderW2 = {{"V", "workspace:W2", kAcquire, kShared},
                                                {"V", "function:F1", kTry, kShared},
                                                {"V", "member:M1", kTry, kShared},
                                                {"V", "X", kWait, kExclusive},
                                                {"V", "member:M1", kRelease},
                                                {"V", "function:F1", kRelease},
                                                {"V", "workspace:W2", kRelease}};

const std::vector<TSequence>& ReportedSequences() {
  static const std::vector<TSequence> sequences = {
      {"a preparation from inside a callback",
       {{"T", kDriverLock, kAcquire, kShared},
        {"T", kWorkSpaceA, kAcquire, kShared},
        {"T", kMacroRunB, kAcquire, kExclusive},
        {"T", kWorkSpaceB, kAcquire, kShared},
        {"R", kMacroItemB, kTry, kExclusive},
        {"T", kMacroItemB, kWait, kExclusive, kOthersOnly},
        {"R", kLoadLock, kAcquire, kExclusive},
        {"R", kFileLock, kAcquire, kExclusive, kRecursive},
        {"R", kDriverLock, kAcquire, kShared},
        {"R", kDriverLock, kRelease},
        {"R", kDriverLock, kWait, kExclusive}},
       true,
       kMacroItemB,
       kDriverLock,
       {"T", "R"}},
      {"a version query from a callback beside a preparation",
       {{"T", kDriverLock, kAcquire, kShared},
        {"R", kFileLock, kAcquire, kExclusive, kRecursive},
        {"R", kDriverLock, kWait, kExclusive},
        {"T", kFileLock, kWait, kExclusive, kRecursive}},
       true,
       kDriverLock,
       kFileLock,
       {"T", "R"}},
      {"deleting a workspace that shares the driver, from a callback of the other",
       {{"T", kDriverLock, kAcquire, kShared},
        {"T", kWorkSpaceA, kAcquire, kShared},
        {"T", kWorkSpaceB, kAcquire, kExclusive},
        {"T", kDriverLock, kWait, kExclusive}},
       true,
       kDriverLock,
       kDriverLock,
       {"T"}},
      {"a deletion beside a call from the other workspace's callback",
       {{"T", kDriverLock, kAcquire, kShared},
        {"T", kWorkSpaceB, kAcquire, kShared},
        {"U", kWorkSpaceA, kAcquire, kExclusive},
        {"U", kDriverLock, kWait, kExclusive},
        {"T", kWorkSpaceA, kWait, kShared}},
       true,
       kDriverLock,
       kWorkSpaceA,
       {"T", "U"}},
      {"three threads in a ring",
       {{"T", "X", kAcquire},
        {"U", "Y", kAcquire},
        {"V", "Z", kAcquire},
        {"T", "Y", kWait},
        {"U", "Z", kWait},
        {"V", "X", kWait}},
       true,
       "Z",
       "X",
       {"T", "U", "V"}},
      {"a try that succeeds is a hold like any other",
       {{"T", "X", kAcquire},
        {"T", "Y", kTry},
        {"T", "Z", kAcquire},
        {"U", "Z", kAcquire},
        {"U", "Y", kWait}},
       true,
       "Z",
       "Y",
       {"T", "U"}},
      {"a destructor that waits for a hold of a thread that waits for it",
       {{"T", kFunctionHolds, kTry, kShared},
        {"T", kConnection, kWait, kExclusive},
        {"U", kConnection, kAcquire, kExclusive},
        {"U", kFunctionHolds, kWait, kExclusive, kOthersOnly}},
       true,
       kConnection,
       kFunctionHolds,
       {"T", "U"}},
      // Both hold the lock shared: it keeps nothing apart.
      {"two orders taken under one lock that both hold shared",
       {{"T", kWorkSpaceA, kAcquire, kShared},
        {"T", kFunction, kAcquire, kExclusive},
        {"T", kMember, kWait, kExclusive},
        {"U", kWorkSpaceA, kAcquire, kShared},
        {"U", kMember, kAcquire, kShared},
        {"U", kFunction, kWait, kShared}},
       true,
       kMember,
       kFunction,
       {"T", "U"}},
      // The first order was once taken without the lock that kept it apart.
      {"an order taken once without the lock that kept it apart",
       {{"T", kWorkSpaceA, kAcquire, kExclusive},
        {"T", kFunction, kAcquire, kExclusive},
        {"T", kMember, kWait, kExclusive},
        {"T", kFunction, kRelease},
        {"T", kWorkSpaceA, kRelease},
        {"V", kFunction, kAcquire, kExclusive},
        {"V", kMember, kWait, kExclusive},
        {"V", kFunction, kRelease},
        {"U", kWorkSpaceA, kAcquire, kShared},
        {"U", kMember, kAcquire, kShared},
        {"U", kFunction, kWait, kShared}},
       true,
       kMember,
       kFunction,
       {"U"}},
      {"an exclusive request for a lock the thread holds",
       {{"T", "X", kAcquire, kShared}, {"T", "X", kWait, kExclusive}},
       true,
       "X",
       "X",
       {"T"}},
      {"a shared request for a lock the thread holds exclusively",
       {{"T", "X", kAcquire, kExclusive}, {"T", "X", kWait, kShared}},
       true,
       "X",
       "X",
       {"T"}},
      // The member's deletion waits for everyone who entered its lock: one
      // that entered after it closed and waits for what the deletion holds
      // holds it up for ever.
      {"a passer of a closed lock that waits for what its owner holds",
       {{"C", kMember, kAcquire, kExclusive},
        {"C", kMember, kClose},
        {"C", kMember, kRelease},
        {"C", kFunction, kAcquire, kExclusive},
        {"U", kMember, kTry, kShared},
        {"U", kFunction, kWait, kExclusive},
        {"C", kMember, kWait, kExclusive}},
       true,
       kFunction,
       kMember,
       {"C", "U"}},
      {"a lock taken in both orders before it closes",
       {{"T", kMember, kAcquire, kShared},
        {"T", kFunction, kWait, kExclusive},
        {"U", kFunction, kAcquire, kShared},
        {"U", kMember, kWait, kExclusive}},
       true,
       kFunction,
       kMember,
       {"T", "U"}},
      {"a lock closed and reopened is checked again",
       {{"C", kMember, kAcquire, kExclusive},
        {"C", kMember, kClose},
        {"C", kMember, kRelease},
        {"C", kMember, kReopen},
        {"T", kMember, kAcquire, kShared},
        {"T", kFunction, kWait, kExclusive},
        {"U", kFunction, kAcquire, kShared},
        {"U", kMember, kWait, kExclusive}},
       true,
       kFunction,
       kMember,
       {"T", "U"}},
      // Two functions and their members, each pair in its own order: the
      // same two orders on one function and member deadlock.
      {"two locks of two kinds, and two others of the same kinds in the other order",
       {{"T", "function:F1", kAcquire, kExclusive},
        {"T", "member:M1", kWait, kExclusive},
        {"U", "member:M2", kAcquire, kExclusive},
        {"U", "function:F2", kWait, kExclusive}},
       true,
       "member:M2",
       "function:F2",
       {"T", "U"}},
      // Two threads that each take one under the other deadlock on two
      // connections.
      {"two locks of one kind nested, the nesting unnamed",
       {{"T", "connection:C1", kAcquire, kShared}, {"T", "connection:C2", kWait, kExclusive}},
       true,
       "connection:C1",
       "connection:C2",
       {"T"}},
      // The workspace locks beside the orders are not the functions' own:
      // the function and member were seen under both workspaces.
      {"orders of two kinds beside locks of one kind that are not one lock",
       Steps({kUnloadOrderUnderW1, kF1AndM1SeenUnderW2, kCallbackOrderUnderW2}),
       true,
       "member:M2",
       "function:F2",
       {"T", "U"}},
      // The same, found once the function is seen under the second
      // workspace: the cycle let pass before is looked at again.
      {"orders of two kinds beside a lock of one kind that turns out not to be one lock",
       Steps({kUnloadOrderUnderW1, kCallbackOrderUnderW2, kF1AndM1SeenUnderW2}),
       true,
       "member:M1",
       "X",
       {"T", "U", "V"}},
      // The owner takes its closed member again to end its teardown and
      // waits for the function, which a passer holds while it waits for
      // the member.
      {"a closed lock taken again by its owner",
       {{"C", kMember, kAcquire, kExclusive},
        {"C", kMember, kClose},
        {"C", kMember, kRelease},
        {"U", kFunction, kAcquire, kExclusive},
        {"U", kMember, kWait, kExclusive},
        {"C", kMember, kAcquire, kExclusive},
        {"C", kFunction, kWait, kExclusive}},
       true,
       kMember,
       kFunction,
       {"C", "U"}},
      // A report's try of its workspace waits for a method that holds the
      // workspace exclusively and waits for the driver lock.
      {"a blocking try beside a holder it does not give up for",
       {{"U", kWorkSpaceA, kAcquire, kExclusive},
        {"U", kDriverLock, kWait, kExclusive},
        {"T", kDriverLock, kAcquire, kShared},
        {"T", kWorkSpaceA, kWait, kShared, kGivesUp}},
       true,
       kDriverLock,
       kWorkSpaceA,
       {"T", "U"}},
      {"a blocking try of a lock the thread holds, not for itself",
       {{"T", "X", kAcquire, kExclusive}, {"T", "X", kWait, kShared, kGivesUp}},
       true,
       "X",
       "X",
       {"T"}},
  };
  return sequences;
}

const std::vector<TSequence>& AllowedSequences() {
  static const std::vector<TSequence> sequences = {
      // Whoever takes a closed lock finds its object gone and leaves: the
      // wait is for passers only, and orders no locks.
      {"a closed lock taken after the lock its users took after it",
       {{"T", kMember, kAcquire, kShared},
        {"T", kFunction, kWait, kExclusive},
        {"T", kMember, kRelease},
        {"C", kMember, kAcquire, kExclusive},
        {"C", kMember, kClose},
        {"C", kMember, kRelease},
        {"U", kFunction, kAcquire, kShared},
        {"U", kMember, kWait, kExclusive}},
       false},
      {"the closer waits while it holds its closed lock",
       {{"C", kMember, kAcquire, kExclusive},
        {"C", kMember, kClose},
        {"C", kMember, kRelease},
        {"C", kMember, kAcquire, kShared},
        {"C", kFunction, kWait, kExclusive}},
       false},
      {"a teardown handed on to another thread",
       {{"C", kMember, kAcquire, kExclusive},
        {"C", kMember, kClose},
        {"C", kMember, kRelease},
        {"D", kMember, kClose},
        {"D", kMember, kAcquire, kShared},
        {"D", kFunction, kWait, kExclusive}},
       false},
      // A completion holds its target, whose teardown has begun, and waits
      // for the driver lock, which the teardown holds only shared while it
      // waits for the target's holds.
      {"a passer of a closed lock that waits for what its owner does not hold",
       {{"C", kFunctionHolds, kAcquire, kExclusive},
        {"C", kFunctionHolds, kClose},
        {"C", kFunctionHolds, kRelease},
        {"U", kFunctionHolds, kTry, kShared},
        {"U", kDriverLock, kWait, kShared},
        {"C", kDriverLock, kAcquire, kShared},
        {"C", kFunctionHolds, kWait, kExclusive, kOthersOnly}},
       false},
      {"an exclusive holder of a closed lock",
       {{"C", kMember, kAcquire, kExclusive},
        {"C", kMember, kClose},
        {"C", kMember, kRelease},
        {"U", kMember, kAcquire, kExclusive},
        {"U", kFunction, kWait, kExclusive}},
       false},
      {"the page's order",
       {{"T", kWorkSpaceA, kAcquire, kShared},
        {"T", kConnection, kAcquire, kShared},
        {"T", kFunction, kAcquire, kShared},
        {"T", kMember, kAcquire, kExclusive},
        {"U", kWorkSpaceA, kAcquire, kExclusive},
        {"U", kConnection, kWait, kExclusive},
        {"T", kMember, kRelease},
        {"T", kFunction, kRelease},
        {"T", kConnection, kRelease},
        {"T", kWorkSpaceA, kRelease},
        {"T", kFileLock, kAcquire, kExclusive, kRecursive},
        {"T", kDriverLock, kAcquire, kExclusive},
        {"V", kFileLock, kAcquire, kExclusive, kRecursive},
        {"V", kDriverLock, kWait, kShared}},
       false},
      {"two shared holders, each waiting for the other's lock shared",
       {{"T", "X", kAcquire, kShared},
        {"U", "Y", kAcquire, kShared},
        {"T", "Y", kWait, kShared},
        {"U", "X", kWait, kShared}},
       false},
      {"a driver file lock taken again by its holder",
       {{"T", kFileLock, kAcquire, kExclusive, kRecursive},
        {"T", kDriverLock, kAcquire, kShared},
        {"T", kFileLock, kAcquire, kExclusive, kRecursive},
        {"U", kFileLock, kAcquire, kExclusive, kRecursive},
        {"U", kDriverLock, kWait, kExclusive}},
       false},
      {"the call step taken again by its holder",
       {{"T", kCallStep, kAcquire, kExclusive, kRecursive},
        {"T", kFunction, kAcquire, kShared},
        {"T", kCallStep, kAcquire, kExclusive, kRecursive},
        {"U", kCallStep, kAcquire, kExclusive, kRecursive},
        {"U", kFunction, kWait, kExclusive}},
       false},
      {"a shared hold joined by its own thread",
       {{"T", kWorkSpaceA, kAcquire, kShared},
        {"T", kConnection, kAcquire, kExclusive},
        {"T", kWorkSpaceA, kAcquire, kShared},
        {"U", kWorkSpaceA, kAcquire, kExclusive},
        {"U", kConnection, kWait, kExclusive}},
       false},
      {"a try that gives up",
       {{"T", "X", kAcquire}, {"T", "Y", kGiveUp}, {"U", "Y", kAcquire}, {"U", "X", kWait}},
       false},
      {"a lock let go before the next is taken",
       {{"T", "X", kAcquire},
        {"T", "X", kRelease},
        {"T", "Y", kAcquire},
        {"U", "Y", kAcquire},
        {"U", "X", kWait}},
       false},
      {"a lock destroyed and another made at its address, taken in the other order",
       {{"T", "X", kAcquire},
        {"T", "Y", kAcquire},
        {"T", "Y", kRelease},
        {"T", "X", kRelease},
        {"T", "X", kForget},
        {"U", "Y", kAcquire},
        {"U", "X made later", kWait}},
       false},
      // The destroyed lock's entry names no lock: its thread does not hold
      // the new one.
      {"a lock destroyed while held and another made at its address, taken by the same thread",
       {{"T", "X", kAcquire}, {"T", "Y", kAcquire}, {"T", "X", kForget}, {"T", "X made later", kWait}},
       false},
      {"a wait for the holds of others by a holder",
       {{"T", kFunctionHolds, kTry, kShared}, {"T", kFunctionHolds, kWait, kExclusive, kOthersOnly}},
       false},
      // The unload holds the workspace exclusively where a callback of it
      // holds it shared: their orders never run at one moment.
      {"two orders taken under one lock, held exclusively by one of them",
       {{"T", kWorkSpaceA, kAcquire, kExclusive},
        {"T", kFunction, kAcquire, kExclusive},
        {"T", kMember, kWait, kExclusive},
        {"T", kFunction, kRelease},
        {"T", kWorkSpaceA, kRelease},
        {"U", kWorkSpaceA, kAcquire, kShared},
        {"U", kMember, kAcquire, kShared},
        {"U", kFunction, kWait, kShared}},
       false},
      // Each function and member belongs to one workspace, whose lock both
      // orders on them hold: the orders of the two kinds never meet.
      {"orders of two kinds, each beside the one lock its locks belong to",
       Steps({kUnloadOrderUnderW1, kCallbackOrderUnderW2}), false},
      // A callback's thread deletes another workspace; the registry of
      // waits for callbacks refuses the second of two such waits that
      // would close a circle.
      {"two locks of one kind nested as a named nesting",
       {{"T", "workspace:A", kAcquire, kShared},
        {"T", nullptr, kNest, kExclusive, lockorder::kNoFlags, "torn down from a callback"},
        {"T", "workspace:B", kAcquire, kExclusive},
        {"T", "connection:C1", kWait, kExclusive},
        {"T", nullptr, kUnnest},
        {"U", "workspace:C", kAcquire, kShared},
        {"U", "workspace:D", kNest, kExclusive, lockorder::kNoFlags, "torn down from a callback"},
        {"U", "workspace:D", kWait, kExclusive}},
       false},
      // An unload holds the workspace exclusively and waits for the driver
      // lock; a report's try of the workspace gives up for it.
      {"a blocking try beside a holder it gives up for",
       {{"U", kWorkSpaceA, kYield},
        {"U", kWorkSpaceA, kAcquire, kExclusive},
        {"U", kDriverLock, kWait, kExclusive},
        {"T", kDriverLock, kAcquire, kShared},
        {"T", kWorkSpaceA, kWait, kShared, kGivesUp}},
       false},
      {"a blocking try of a lock its own thread holds, giving up for it",
       {{"T", "X", kYield}, {"T", "X", kAcquire, kExclusive}, {"T", "X", kWait, kShared, kGivesUp}},
       false},
  };
  return sequences;
}

TEST(LockOrderTest, ReportsEverySequenceThatCanDeadlock) {
  for (const TSequence& sequence : ReportedSequences()) {
    SCOPED_TRACE(sequence.name);
    const std::vector<TReport> reports = RunSequence(sequence);
    EXPECT_EQ(reports.size(), 1u);
    if (reports.size() != 1u) {
      continue;
    }
    const TReport& report = reports.front();
    EXPECT_EQ(report.held.rfind(std::string(sequence.held) + " [", 0), 0u) << report.held;
    EXPECT_EQ(report.wanted.rfind(std::string(sequence.wanted) + " [", 0), 0u) << report.wanted;
    EXPECT_NE(report.text.find(report.held), std::string::npos) << report.text;
    EXPECT_NE(report.text.find(report.wanted), std::string::npos) << report.text;
    for (const std::string& thread : sequence.threads) {
      EXPECT_NE(report.text.find("\"" + thread + "\""), std::string::npos) << thread << "\n" << report.text;
    }
  }
}

TEST(LockOrderTest, LetsTheAllowedSequencesPass) {
  for (const TSequence& sequence : AllowedSequences()) {
    SCOPED_TRACE(sequence.name);
    const std::vector<TReport> reports = RunSequence(sequence);
    EXPECT_TRUE(reports.empty()) << reports.front().text;
  }
}

// What each thread on the cycle held when it took its step is in the
// report, with the modes.
TEST(LockOrderTest, ReportNamesWhatEachThreadHeld) {
  const std::vector<TReport> reports = RunSequence(ReportedSequences().front());
  ASSERT_EQ(reports.size(), 1u);
  const std::string& text = reports.front().text;
  for (const char* held :
       {"D's driver lock", "A's workspace lock", "B's macro-run lock", "B's workspace lock"}) {
    EXPECT_NE(text.find(held), std::string::npos) << held << "\n" << text;
  }
  EXPECT_NE(text.find("B's macro-run lock [0x"), std::string::npos) << text;
  EXPECT_NE(text.find("exclusive"), std::string::npos) << text;
  EXPECT_NE(text.find("\"T\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"R\""), std::string::npos) << text;
}

// A lock named after it was first seen (an object lock named after the class
// of its object) is reported by that name.
TEST(LockOrderTest, ALockNamedLaterIsReportedByThatName) {
  CRecordingGraph recording;
  CLockOrderGraph& graph = recording.graph;
  const std::vector<TReport>& reports = recording.reports;
  char locks[2] = {};
  graph.Wait(&locks[0], "Tolv22:Typ_DCDBaseItem_I", kExclusive);
  graph.Acquired(&locks[0], "Tolv22:Typ_DCDBaseItem_I", kExclusive);
  graph.Name(&locks[0], "GDIWorkSpace_I");
  graph.Wait(&locks[1], "Y", kExclusive);
  graph.Acquired(&locks[1], "Y", kExclusive);
  graph.Wait(&locks[0], "Tolv22:Typ_DCDBaseItem_I", kExclusive);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports.front().wanted.rfind("GDIWorkSpace_I [", 0), 0u) << reports.front().text;
}

// The hooks of the build: a checked mutex works with the standard scoped
// locks and the engine's test-point lock; with the check built in, a cycle
// of the process's own locks (checked mutexes, object locks) stops the
// process with its report.
TEST(LockOrderTest, TheProcessStopsAtTheFirstCycleOfItsLocks) {
  CCheckedMutex first("first mutex");
  CCheckedRecursiveMutex second("second mutex");
  {
    std::lock_guard<CCheckedMutex> outer(first);
    std::lock_guard<CCheckedRecursiveMutex> inner(second);
    std::unique_lock<CCheckedRecursiveMutex> again = LockPassingTestPoint(second, 0, nullptr);
  }
  if constexpr (!lockorder::kOn) {
    GTEST_SKIP() << "the build does not check its lock order (GDI_CHECK_LOCK_ORDER)";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::lock_guard<CCheckedRecursiveMutex> outer(second);
        std::lock_guard<CCheckedMutex> inner(first);
      },
      "waits for first mutex \\[0x[0-9a-f]+\\] \\(exclusive\\) while it holds second mutex");
  // Each order of the cycle comes with the calls that first took it, from
  // the caller of the lock on (the check's own frames left out).
  EXPECT_DEATH(
      {
        std::lock_guard<CCheckedRecursiveMutex> outer(second);
        std::lock_guard<CCheckedMutex> inner(first);
      },
      ", at\n {7}[^ ]*base_lockorder_tests\\([^)]*\\) \\[0x[0-9a-f]+\\]\n {7}[^ ]*base_lockorder_tests");
  COBJSAVE workSpace("Tolv22", 50);
  COBJSAVE driver("Engine", 50);
  workSpace.SetDebugName(STRING("workspace"));
  driver.SetDebugName(STRING("driver"));
  workSpace.LockNonExclusive(true);
  driver.LockExclusive(true);
  // A shared hold joined by its own thread is no order.
  workSpace.LockNonExclusive(true);
  workSpace.UnLockNonExclusive();
  driver.UnLockExclusive();
  workSpace.UnLockNonExclusive();
  EXPECT_DEATH(
      {
        driver.LockNonExclusive(true);
        workSpace.LockExclusive(true);
      },
      "waits for Tolv22:workspace\\(0x[0-9a-f]+\\) \\(exclusive\\) while it holds Engine:driver\\(0x");
  // A report's blocking try of its workspace waits for a holder it does
  // not give up for like any shared taker.
  COBJSAVE reported("Tolv22", 50);
  COBJSAVE reporting("Engine", 50);
  reported.SetDebugName(STRING("reported workspace"));
  reporting.SetDebugName(STRING("reporting driver"));
  reported.LockExclusive(true);
  reporting.LockExclusive(true);
  reporting.UnLockExclusive();
  reported.UnLockExclusive();
  EXPECT_DEATH(
      {
        reporting.LockNonExclusive(true);
        reported.LockNonExclusiveUnless([](const void*) { return false; }, nullptr);
      },
      "waits for Tolv22:reported workspace\\(0x[0-9a-f]+\\) \\(shared\\) while it holds "
      "Engine:reporting driver\\(0x");
}

}  // namespace
