// The thread class of the OS library and the process-wide thread registry.
//
// A CThread owns the events that hand its thread through start, stop and
// end, keeps the exit code and enters every running thread in the thread
// registry, which stops (and, if need be, ends) the threads still running
// when the coordinator is unloaded.
//
// Threads are POSIX threads and cannot be killed from outside. Terminating
// a thread therefore asks it to stop and waits for it; a thread that has not
// ended in time is marked ended with the given exit code, taken out of the
// registry and left to run on by itself (detached). Everything it may still
// touch stays allocated: a thread object whose thread was left running is
// not freed by delete until that thread has really ended. Thread objects
// that may be terminated must therefore live on the heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CritSec.h"
#include "GdiExport.h"
#include "Handle.h"

// Exit codes with a meaning of their own.
inline constexpr uint32_t THREAD_EXIT_STILL_ACTIVE = 259;  // the thread runs
inline constexpr uint32_t THREAD_EXIT_NOT_RUN = 260;       // CThread::Run never ran
inline constexpr uint32_t THREAD_EXIT_UNLOADED = 261;      // ended by the registry at unload
inline constexpr uint32_t THREAD_EXIT_DESTROYED = 262;     // ended by the destructor

class CThreadRegistry;

class GDI_EXPORT CThread : public CHandle {
 public:
  // name: "???" for null; priority: kept within -15..15.
  CThread(const char* name, int32_t priority);
  ~CThread() override;

  bool IsValid() const override;
  // The thread body; its result is the exit code.
  virtual uint32_t Run() = 0;
  // Runs on the starting thread before the new thread may begin; false
  // refuses the start.
  virtual bool OnActivate();
  // Runs first on the new thread; false ends it with 260 before Run.
  virtual bool OnThreadStart();
  // Runs before a forced end; false turns it into a stop request.
  virtual bool OnCancel();
  // Runs once per stop request, before the stop event is set, with none of
  // the object's locks held: it may start, stop, delete or terminate other
  // threads, which takes the registry's list lock, and that lock always
  // comes before a thread's own locks.
  virtual void OnStop();
  virtual uint32_t GetExitCode();

  bool Start(const void* securityAttributes = nullptr, bool addToShutdownList = true,
             bool waitForStarted = false, uint32_t timeoutMs = INFINITE_WAIT, bool* timedOut = nullptr);
  // Asks the thread to stop: OnStop, then the stop event.
  bool Stop();
  // Stop, then wait for the end; a thread that does not end in time is
  // terminated with exitCode.
  bool StopAndWait(uint32_t timeoutMs, bool* timedOut, uint32_t exitCode);
  // Ends the thread with exitCode (see the file comment).
  bool Terminate(uint32_t exitCode);
  // For the thread body: wait for the stop request.
  bool WaitForStop(uint32_t timeoutMs);
  // For the thread body: true when the stop request came first (or the
  // wait failed), false when event was signalled or the time-out passed.
  bool WaitForEventOrStop(CHandle* event, uint32_t timeoutMs, bool* timedOut = nullptr);
  bool SetPriority(int32_t priority);
  bool IsCurrentThread() const;

  const std::string& GetThreadName() const { return m_threadName; }
  uint32_t GetThreadId() const { return m_threadId; }
  int32_t GetPriority() const { return m_priority.load(std::memory_order_relaxed); }
  bool IsRunning() const;
  bool IsStarted() const { return m_started.load(std::memory_order_acquire); }
  // The lock that GetOSLibLock answers on this object's thread.
  CFastCriticalSection* GetCallLock() { return &m_callLock; }

  // Thread objects are freed through these, so that one whose thread was
  // left running stays allocated until that thread has ended.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;

  // How many threads were let go (terminated without having ended) and are
  // still running: what they may touch must stay allocated.
  static uint32_t ThreadsLeftRunning();

 protected:
  CFastEvent& StopEvent() { return m_stopEvent; }

 private:
  struct RunState;
  friend class CThreadRegistry;

  static void* ThreadProc(void* argument);
  static void FinishRun(RunState* run, uint32_t exitCode);
  static bool MarkTerminating(RunState* run, uint32_t exitCode);
  // Terminate with a chosen wait for the thread to come to its end.
  bool TerminateWithin(uint32_t exitCode, uint32_t waitMs);
  // Waits up to waitMs for a thread marked as terminating, after a stop
  // request (through Stop, or the bare stop event from the destructor), and
  // lets it go when it has not ended by then.
  void EndAfterStopRequest(RunState* run, uint32_t waitMs, bool callStop);
  // Takes a still running thread out of the registry, marks it ended and
  // detaches it. False when it has ended already.
  bool LetGo(RunState* run);
  bool WaitForThreadHandle(uint32_t timeoutMs, bool* timedOut);
  // Applies the stored priority to the running thread, under the state
  // lock, so that a SetPriority made meanwhile is never undone.
  void ApplyPriority();

  std::string m_threadName;
  uint32_t m_threadId = 0;
  bool m_valid = false;
  std::atomic<bool> m_started{false};
  bool m_inActivate = false;
  // The thread running OnStop (0: none). Stop is refused from inside OnStop
  // and taken as under way from any other thread meanwhile.
  uint32_t m_stopThread = 0;
  bool m_inCancel = false;
  std::atomic<int32_t> m_priority{0};
  CFastEvent m_startEvent;
  CFastEvent m_startedEvent;
  CFastEvent m_stopEvent;
  CFastEvent m_endedEvent;
  CFastCriticalSection m_stateLock;
  CFastCriticalSection m_callLock;
  // The current (or last) run; the running flag and the exit code live in
  // it, because the thread updates them at its end without the object's
  // locks, which a thread waiting for that end may hold.
  std::atomic<RunState*> m_run{nullptr};
};

// The process-wide registry of running threads. Created on first use; at
// process exit it stops the threads still on its shutdown list and ends
// those that do not stop within 100 ms with exit code 261.
class GDI_EXPORT CThreadRegistry {
 public:
  static constexpr int32_t kUsableMarker = 0x1234;

  static CThreadRegistry& Instance();

  bool IsUsable() const { return m_marker.load(std::memory_order_acquire) == kUsableMarker; }
  // Asks every listed thread to stop, waits up to timeoutMs for all of them,
  // and ends those still running with exit code 261; the calling thread, when
  // it is a registered CThread, is ended last. False when an end failed or
  // the registry is no longer usable.
  bool StopAll(uint32_t timeoutMs);
  // The registered thread object with this kernel thread id, or null.
  CThread* FindThread(uint32_t threadId);
  bool IsListed(const CThread* thread);
  // What the registry does at process exit: StopAll (100 ms), then it
  // empties its list and map and refuses all further work.
  void Shutdown();

 private:
  friend class CThread;

  CThreadRegistry() = default;
  void Enter(CThread* thread, uint32_t threadId, bool addToShutdownList);
  void Leave(const CThread* thread, uint32_t threadId);
  std::vector<CThread*> ListedThreads();

  std::atomic<int32_t> m_marker{kUsableMarker};
  // Serialises start, termination, destruction and StopAll. A thread that
  // comes to its end never waits for it, so it may be held while waiting.
  CFastCriticalSection m_listLock;
  // Guards the shutdown list and the id map; held only briefly.
  CFastCriticalSection m_entryLock;
  std::vector<CThread*> m_shutdownList;
  std::map<uint32_t, CThread*> m_threads;
};
