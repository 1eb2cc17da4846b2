// The lock-order check: a graph of the orders in which the threads of the
// process take the coordinator's locks, and the first wait that closes a
// cycle in it, reported with every thread on that cycle, as the lock
// validators of operating-system kernels do (docs/object-lifetimes.md,
// "Lock order").
//
// Every blocking acquisition or wait of a thread adds an edge from each
// lock the thread holds to the lock it now waits for, labelled with the
// mode the held lock is held in and the mode the new one is wanted in. The
// locks are reader/writer locks without fairness (a shared taker waits only
// while the lock is held exclusively), so a cycle can deadlock only where,
// at each of its locks, the mode it is wanted in and the mode it is held in
// conflict; only such cycles are reported, and of those only the ones no
// lock keeps apart: an order remembers the locks its thread held beside it
// every time it was taken (its guards), and two orders whose threads both
// held one lock, one of them exclusively, never run at one moment (an
// unload holds the workspace lock exclusively where a callback of that
// workspace holds it shared).
//
// The orders are kept twice: between the locks themselves, and between
// their kinds (a lock's kind: every workspace's object lock is one kind,
// every connection's call step another), so that an order taken on two
// objects and the opposite order taken on two others of the same kinds
// are reported as the deadlock they become once both run on the same
// objects. Two locks of one kind nested (the workspace a callback of
// another one deletes) are reported too, unless the thread names the
// nesting (Nest), which makes the inner lock a kind of its own: the
// nesting is then one more kind in the order, and must be kept apart by
// something the check sees or that the page names. At the kind level a
// guard keeps two orders apart only when it is the same lock for both:
// when every lock of the kind where the two orders meet was only ever
// seen beside one lock of the guard's kind (a function beside the
// workspace it belongs to).
//
// A lock can be closed: its object answers -1021 to whoever takes it from
// then on (or, for the run of a deletion, gives up on it), so that a taker
// only looks and leaves. Once the threads that held it when it was closed
// have let go, a wait for it waits only for the threads that hold it
// since: such passers, and the object's owner, who takes it again to end
// its teardown. Such a wait is ordered only against what those threads
// wait for while they hold the closed lock, never against the orders its
// users took before it closed.
//
// A blocking try (COBJSAVE::LockNonExclusiveUnless: a completion's lock of
// its target, a report's lock of its workspace) waits like any shared
// taker, except for a holder for which it gives up: the lock's own test
// of that (Yields), asked when a holder waits, marks the holder's orders
// that such a try does not wait for.
//
// A wait for other threads' work or holds (a caller waiting for the order
// thread's call, a destructor waiting until the holds of an engine object
// are let go) is a lock too: the working or holding thread holds a node
// for it, the waiter waits for that node without counting its own hold
// (kOthersOnly).
//
// The graph itself is always built (its test runs in every build); the
// hooks below feed the process-wide graph only when the build defines
// GDI_CHECK_LOCK_ORDER=1 (the CMake option of that name). Otherwise they
// are empty inline functions, and a caller that must build a name for them
// does so under `if constexpr (lockorder::kOn)`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#ifndef GDI_CHECK_LOCK_ORDER
#define GDI_CHECK_LOCK_ORDER 0
#endif

namespace lockorder {

inline constexpr bool kOn = GDI_CHECK_LOCK_ORDER != 0;

enum class TMode : uint8_t { kShared, kExclusive };
enum TFlags : uint32_t {
  kNoFlags = 0,
  // The lock may be taken again by a thread that holds it (in any mode).
  kRecursive = 1,
  // The wait ends when the other threads have let go: the waiting thread's
  // own holds of the lock do not count.
  kOthersOnly = 2,
  // A blocking try: it waits for the lock's holders, but gives up for a
  // holder for which the lock's test (Yields) holds.
  kGivesUp = 4,
  // The name is the lock's kind too: every lock of this name is one kind
  // (a checked mutex, a wait named by a literal).
  kKindByName = 8
};

// A lock's test of whether a blocking try of it gives up now for its
// holder (the try's own test, with the object as context).
using PFN_YIELDS = bool (*)(const void* context);

// What a report names: the two locks of the edge that closed the cycle (or
// the one lock a thread waits for while it holds it itself), and the whole
// text.
struct TReport {
  std::string held;
  std::string wanted;
  std::string text;
};
using PFN_REPORT = void (*)(const TReport& report, void* context);

// One graph of lock orders: its own nodes, edges and the locks each thread
// holds. Thread-safe. The process-wide graph reports on standard error and
// aborts; a test makes a graph of its own with a handler that records.
class CLockOrderGraph {
 public:
  CLockOrderGraph(PFN_REPORT report, void* context);
  ~CLockOrderGraph();
  CLockOrderGraph(const CLockOrderGraph&) = delete;
  CLockOrderGraph& operator=(const CLockOrderGraph&) = delete;

  // See the hooks of the same names below.
  void Wait(const void* lock, const char* name, TMode mode, uint32_t flags = kNoFlags);
  void Acquired(const void* lock, const char* name, TMode mode, uint32_t flags = kNoFlags);
  void Released(const void* lock);
  void Forget(const void* lock);
  void Name(const void* lock, const char* name, const char* kind = nullptr);
  void Retext(const void* lock, const char* from, const char* to);
  void Close(const void* lock);
  void Reopen(const void* lock);
  void Yields(const void* lock, PFN_YIELDS yields, const void* context);
  void Nest(const void* lock, const char* nesting);
  void Unnest(const void* lock);
  // The calling thread ends: what it still holds is let go.
  void ThreadEnds();

 private:
  struct TState;
  std::unique_ptr<TState> m_state;
};

#if GDI_CHECK_LOCK_ORDER
// Before a thread blocks until it holds (or, kOthersOnly, until other
// threads let go of) `lock`: every blocking acquisition, contended or not.
// `name` names the node when it is first seen (copied). A try that gives
// up calls nothing; one that succeeds calls Acquired only.
void Wait(const void* lock, const char* name, TMode mode, uint32_t flags = kNoFlags);
// After Wait, or a successful try.
void Acquired(const void* lock, const char* name, TMode mode, uint32_t flags = kNoFlags);
// One acquisition less on this thread.
void Released(const void* lock);
// The lock is destroyed: its node and edges leave the graph, so that a lock
// made later at the same address starts afresh.
void Forget(const void* lock);
// Names the lock's node (made if it is not there yet) where the lock's own
// name does not tell what it guards (the object lock of an API object,
// named after its class), and gives it its kind: a kind given replaces
// the one it had (a version query's own workspace, a kind of its own);
// null keeps it, or makes the name the kind of a lock without one. A lock
// without kind is checked by itself only.
void Name(const void* lock, const char* name, const char* kind = nullptr);
// The lock's own name changes (an object lock's debug name): a node named
// with the old text is named with the new one in its place.
void Retext(const void* lock, const char* from, const char* to);
// The lock's object is out of use, for good or while a deletion runs that
// every new taker gives up for: from the moment no thread holds the lock
// any more, whoever takes it only finds that and leaves. Called by the
// thread that made it so, holding the lock exclusively (or by the thread
// its teardown moved on to, which changes nothing).
void Close(const void* lock);
// A lock closed for an undertaking that failed is in use again (a deletion
// that closed its function's members for its run, and then failed).
void Reopen(const void* lock);
// The lock's blocking tries give up for its holder while yields(context)
// holds (the tries' own test): given where the lock is made, before any
// holder waits. Asked, under the check's own lock, only by a thread that
// holds the lock exclusively and waits for another.
void Yields(const void* lock, PFN_YIELDS yields, const void* context);
// The calling thread's waits for and acquisitions of `lock` until Unnest
// are the named nesting of the lock's kind, a kind of its own; with a null
// lock, those of every lock of a kind the thread holds another lock of.
// For a lock of one kind taken while another of the kind is held, where
// something other than the order keeps two such nestings from meeting in
// a circle (the registry of waits for callbacks refuses the second).
void Nest(const void* lock, const char* nesting);
void Unnest(const void* lock);
#else
inline void Wait(const void*, const char*, TMode, uint32_t = kNoFlags) {}
inline void Acquired(const void*, const char*, TMode, uint32_t = kNoFlags) {}
inline void Released(const void*) {}
inline void Forget(const void*) {}
inline void Name(const void*, const char*, const char* = nullptr) {}
inline void Retext(const void*, const char*, const char*) {}
inline void Close(const void*) {}
inline void Reopen(const void*) {}
inline void Yields(const void*, PFN_YIELDS, const void*) {}
inline void Nest(const void*, const char*) {}
inline void Unnest(const void*) {}
#endif

// A scope of the calling thread in which its acquisitions of a lock (or,
// for a null lock, of every lock of a kind it holds another of) are the
// named nesting of the lock's kind (Nest).
class CNested {
 public:
  CNested(const void* lock, const char* nesting) : m_lock(lock) { Nest(m_lock, nesting); }
  ~CNested() { Unnest(m_lock); }
  CNested(const CNested&) = delete;
  CNested& operator=(const CNested&) = delete;

 private:
  const void* m_lock;
};

// The node of a lock that has no object of its own, only a name (a driver
// file, the deletion of the drivers of a name): the same address for the
// same text for the life of the process, and the text names it. Built under
// `if constexpr (lockorder::kOn)`: it keeps every text it is given.
const char* NamedLock(const std::string& text);

// A mutex with a name whose acquisitions the check records (the name is
// its kind too):
// CCheckedMutex, a std::mutex, and CCheckedRecursiveMutex, a
// std::recursive_mutex that its holder takes again at once. Usable with
// std::unique_lock, std::lock_guard and LockPassingTestPoint. The name is a
// text that lives as long as the mutex (a literal).
template <class TMutex, uint32_t TFlagsOfLock>
class CCheckedMutexOf {
 public:
  explicit CCheckedMutexOf(const char* name) noexcept : m_name(name) {}
  ~CCheckedMutexOf() { Forget(this); }
  CCheckedMutexOf(const CCheckedMutexOf&) = delete;
  CCheckedMutexOf& operator=(const CCheckedMutexOf&) = delete;

  void lock() {
    Wait(this, m_name, TMode::kExclusive, TFlagsOfLock | kKindByName);
    m_mutex.lock();
    Acquired(this, m_name, TMode::kExclusive, kKindByName);
  }
  bool try_lock() {
    if (!m_mutex.try_lock()) {
      return false;
    }
    Acquired(this, m_name, TMode::kExclusive, kKindByName);
    return true;
  }
  void unlock() {
    Released(this);
    m_mutex.unlock();
  }

 private:
  TMutex m_mutex;
  [[maybe_unused]] const char* m_name;
};

}  // namespace lockorder

using CCheckedMutex = lockorder::CCheckedMutexOf<std::mutex, lockorder::kNoFlags>;
using CCheckedRecursiveMutex = lockorder::CCheckedMutexOf<std::recursive_mutex, lockorder::kRecursive>;
