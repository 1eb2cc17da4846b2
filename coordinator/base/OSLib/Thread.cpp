#include "Thread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/Thread.h"
#include "platform/ThreadId.h"

// What the object and its POSIX thread share for one run. Both hold a
// reference; the thread updates the running flag and the exit code here at
// its end, under this state's own mutex only.
struct CThread::RunState {
  explicit RunState(CThread* thread) : owner(thread), name(thread->m_threadName) {}
  ~RunState() {
    if (handle != nullptr) {
      handle->Release();
    }
    if (ended != nullptr) {
      ended->Release();
    }
  }

  void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
    }
  }

  std::atomic<int32_t> refs{1};
  CThread* const owner;  // compared, never followed, once the thread was let go
  const std::string name;
  std::mutex mutex;
  std::condition_variable idReported;
  bool idReady = false;
  uint32_t threadId = 0;
  bool running = false;
  bool terminating = false;  // a termination stored its exit code first
  bool letGo = false;        // the object no longer waits for this thread
  bool threadDone = false;   // the thread touches nothing of the object any more
  uint32_t exitCode = THREAD_EXIT_NOT_RUN;
  platform::Event* handle = nullptr;  // the thread handle: set when the thread has ended
  platform::Event* ended = nullptr;   // the object's ended event
  std::atomic<CFastCriticalSection*> callLock{nullptr};
  platform::NativeThread native;
};

namespace {

constexpr uint32_t kTerminateWaitMs = 5000;
constexpr uint32_t kUnloadStopWaitMs = 100;

int32_t ClampPriority(int32_t priority) {
  return std::clamp<int32_t>(priority, -15, 15);
}

// Thread objects whose thread was let go while it may still run. Their
// memory is freed only once that thread is done with it, by whichever of
// delete and the thread's end comes last.
struct KeptObject {
  const void* object;
  void* run;     // CThread::RunState, one reference held
  void* memory;  // set when delete came first
};

std::mutex& KeptLock() {
  static std::mutex* const lock = new std::mutex();
  return *lock;
}

std::vector<KeptObject>& KeptObjects() {
  static std::vector<KeptObject>* const kept = new std::vector<KeptObject>();
  return *kept;
}

}  // namespace

// ---------------------------------------------------------------- CThread

void* CThread::operator new(std::size_t size) {
  return ::operator new(size);
}

void CThread::operator delete(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) {
    return;
  }
  RunState* doneRun = nullptr;
  {
    std::lock_guard<std::mutex> lock(KeptLock());
    std::vector<KeptObject>& kept = KeptObjects();
    const char* begin = static_cast<const char*>(memory);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      const char* object = static_cast<const char*>(it->object);
      if (object < begin || object >= begin + size) {
        continue;
      }
      RunState* run = static_cast<RunState*>(it->run);
      bool done;
      {
        std::lock_guard<std::mutex> runLock(run->mutex);
        done = run->threadDone;
      }
      if (!done) {
        it->memory = memory;  // the thread frees it at its end
        return;
      }
      doneRun = run;
      kept.erase(it);
      break;
    }
  }
  if (doneRun != nullptr) {
    doneRun->Release();
  }
  ::operator delete(memory);
}

uint32_t CThread::ThreadsLeftRunning() {
  std::lock_guard<std::mutex> lock(KeptLock());
  uint32_t running = 0;
  for (const KeptObject& kept : KeptObjects()) {
    RunState* run = static_cast<RunState*>(kept.run);
    std::lock_guard<std::mutex> runLock(run->mutex);
    running += run->threadDone ? 0 : 1;
  }
  return running;
}

CThread::CThread(const char* name, int32_t priority)
    : m_threadName(name != nullptr ? name : "???"), m_priority(ClampPriority(priority)) {
  CCritSecMultiLock locks(GetOSLibLock(), &m_stateLock);
  if (!m_startedEvent.Create(nullptr, true, false, nullptr) ||
      !m_startEvent.Create(nullptr, true, false, nullptr) ||
      !m_endedEvent.Create(nullptr, true, true, nullptr) ||
      !m_stopEvent.Create(nullptr, true, false, nullptr)) {
    return;
  }
  // A signalled placeholder, so that waiting for a thread that never
  // started returns at once.
  m_handle = platform::Event::Create(true, true);
  if (m_handle == nullptr) {
    return;
  }
  m_valid = true;
}

CThread::~CThread() {
  CThreadRegistry& registry = CThreadRegistry::Instance();
  RunState* run = m_run;
  {
    CCritSecLock listLock(registry.IsUsable() ? &registry.m_listLock : nullptr);
    bool wait = false;
    {
      CCritSecMultiLock locks(GetOSLibLock(), &m_callLock, &m_stateLock);
      if (run != nullptr && MarkTerminating(run, THREAD_EXIT_DESTROYED)) {
        if (IsCurrentThread()) {
          // The thread deletes its own object: it runs on to its end by
          // itself, and the object's memory waits for that.
          LetGo(run);
        } else {
          wait = true;
        }
      }
    }
    if (wait) {
      // The derived part is gone already, so no OnStop: the bare stop event.
      EndAfterStopRequest(run, kTerminateWaitMs, false);
    }
  }
  if (run != nullptr) {
    run->native.Join();
    run->Release();
    m_run = nullptr;
  }
  if (m_handle != nullptr) {
    m_handle->Release();
    m_handle = nullptr;
  }
}

bool CThread::IsValid() const {
  return m_valid;
}
bool CThread::OnActivate() {
  return true;
}
bool CThread::OnThreadStart() {
  return true;
}
bool CThread::OnCancel() {
  return true;
}
void CThread::OnStop() {}

uint32_t CThread::GetExitCode() {
  CCritSecLock state(&m_stateLock);
  RunState* run = m_run;
  if (run == nullptr) {
    return THREAD_EXIT_NOT_RUN;
  }
  std::lock_guard<std::mutex> lock(run->mutex);
  return run->exitCode;
}

bool CThread::IsRunning() const {
  RunState* run = m_run;
  if (run == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(run->mutex);
  return run->running;
}

bool CThread::IsCurrentThread() const {
  return m_threadId != 0 && platform::CurrentThreadId() == m_threadId;
}

bool CThread::Start(const void* /*securityAttributes*/, bool addToShutdownList, bool waitForStarted,
                    uint32_t timeoutMs, bool* timedOut) {
  if (timedOut != nullptr) {
    *timedOut = false;
  }
  if (!m_valid) {
    return false;
  }
  CThreadRegistry& registry = CThreadRegistry::Instance();
  {
    CCritSecLock listLock(registry.IsUsable() ? &registry.m_listLock : nullptr);
    CCritSecMultiLock locks(GetOSLibLock(), &m_stateLock);
    if (IsRunning()) {
      return false;
    }
    if (!m_startEvent.Reset() || !m_startedEvent.Reset() || !m_stopEvent.Reset() || !m_endedEvent.Reset()) {
      m_endedEvent.Set();
      return false;
    }

    RunState* run = new (std::nothrow) RunState(this);
    if (run != nullptr) {
      run->handle = platform::Event::Create(true, false);
      run->ended = m_endedEvent.GetHandle();
      run->ended->AddRef();
      run->callLock.store(&m_callLock, std::memory_order_release);
    }
    if (run == nullptr || run->handle == nullptr) {
      // Nothing started: the object stays as a finished thread would leave it.
      delete run;
      m_endedEvent.Set();
      return false;
    }

    // The previous thread has finished (it is no longer running); joining
    // waits only for its last instructions.
    if (RunState* previous = m_run) {
      previous->native.Join();
      previous->Release();
    }
    m_run = run;
    if (m_handle != nullptr) {
      m_handle->Release();
    }
    m_handle = run->handle;
    m_handle->AddRef();
    m_started.store(false, std::memory_order_release);

    run->AddRef();  // the thread's reference
    if (!run->native.Start(&CThread::ThreadProc, run)) {
      run->Release();
      m_handle->Set();
      m_endedEvent.Set();
      return false;
    }
    {
      std::unique_lock<std::mutex> lock(run->mutex);
      run->idReported.wait(lock, [run] { return run->idReady; });
      m_threadId = run->threadId;
      run->running = true;
      run->exitCode = THREAD_EXIT_STILL_ACTIVE;
    }
    registry.Enter(this, m_threadId, addToShutdownList);

    if (!IsRunning() || m_stopEvent.Wait(0)) {
      return true;
    }
    m_inActivate = true;
    const bool activated = OnActivate();
    m_inActivate = false;
    if (!activated && Terminate(THREAD_EXIT_NOT_RUN)) {
      return false;
    }
    if (!m_startEvent.Set() && Terminate(THREAD_EXIT_NOT_RUN)) {
      return false;
    }
    if (waitForStarted) {
      bool startTimedOut = false;
      const bool started = m_startedEvent.Wait(timeoutMs, &startTimedOut);
      if (timedOut != nullptr) {
        *timedOut = startTimedOut;
      }
      if (!started && Terminate(THREAD_EXIT_NOT_RUN)) {
        return false;
      }
    }
  }
  if (!waitForStarted || IsStarted()) {
    return true;
  }
  // OnThreadStart refused: the thread ends at once.
  WaitForThreadHandle(INFINITE_WAIT, nullptr);
  return false;
}

void* CThread::ThreadProc(void* argument) {
  RunState* run = static_cast<RunState*>(argument);
  CThread* self = run->owner;
  SetOSLibLockSlotOfCurrentThread(&run->callLock);
  platform::SetCurrentThreadName(run->name.c_str());
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->threadId = platform::CurrentThreadId();
    run->idReady = true;
  }
  run->idReported.notify_all();

  // Wait for the go of the starting thread; a stop request that comes
  // instead (a start that failed after the thread was created) ends the
  // thread without running anything.
  uint32_t exitCode = THREAD_EXIT_NOT_RUN;
  CHandle* startOrStop[2] = {&self->m_startEvent, &self->m_stopEvent};
  if (WaitForHandles(2, startOrStop, false, INFINITE_WAIT) == 0) {
    const bool started = self->OnThreadStart();
    self->m_started.store(started, std::memory_order_release);
    self->m_startedEvent.Set();
    self->ApplyPriority();
    if (started) {
      exitCode = self->Run();
    }
  }
  FinishRun(run, exitCode);
  return nullptr;
}

// The end of a thread. It touches only the run state (never the object,
// which may be gone when the thread was let go) and takes no lock that a
// thread waiting for this end may hold.
void CThread::FinishRun(RunState* run, uint32_t exitCode) {
  bool letGo;
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->threadDone = true;
    if (run->running) {
      if (!run->terminating) {
        run->exitCode = exitCode;
      }
      run->running = false;
      CThreadRegistry::Instance().Leave(run->owner, run->threadId);
      run->ended->Set();
    }
    letGo = run->letGo;
    run->callLock.store(nullptr, std::memory_order_release);
  }
  SetOSLibLockSlotOfCurrentThread(nullptr);
  run->handle->Set();

  if (letGo) {
    void* memory = nullptr;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(KeptLock());
      std::vector<KeptObject>& kept = KeptObjects();
      for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->run == run) {
          memory = it->memory;
          if (memory != nullptr) {
            kept.erase(it);
            found = true;
          }
          break;
        }
      }
    }
    if (found) {
      run->Release();  // the reference of the kept entry
      ::operator delete(memory);
    }
  }
  run->Release();
}

bool CThread::MarkTerminating(RunState* run, uint32_t exitCode) {
  std::lock_guard<std::mutex> lock(run->mutex);
  if (!run->running) {
    return false;
  }
  run->terminating = true;
  run->exitCode = exitCode;
  run->ended->Set();
  return true;
}

bool CThread::LetGo(RunState* run) {
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    if (!run->running) {
      return false;
    }
    run->running = false;
    run->letGo = true;
    CThreadRegistry::Instance().Leave(this, run->threadId);
    run->ended->Set();
    run->callLock.store(nullptr, std::memory_order_release);
  }
  run->handle->Set();
  run->native.Detach();
  run->AddRef();
  std::lock_guard<std::mutex> lock(KeptLock());
  KeptObjects().push_back(KeptObject{this, run, nullptr});
  return true;
}

void CThread::EndAfterStopRequest(RunState* run, uint32_t waitMs, bool callStop) {
  run->AddRef();
  if (callStop) {
    Stop();
  } else {
    m_stopEvent.Set();
  }
  platform::WaitForEvent(run->handle, waitMs);
  {
    CCritSecMultiLock locks(GetOSLibLock(), &m_callLock, &m_stateLock);
    if (!LetGo(run)) {
      run->native.Join();
    }
  }
  run->Release();
}

bool CThread::Stop() {
  if (!m_valid) {
    return false;
  }
  const uint32_t caller = platform::CurrentThreadId();
  {
    CCritSecMultiLock locks(GetOSLibLock(), &m_stateLock);
    if (m_stopThread != 0) {
      // From inside OnStop: refused. From another thread: that stop
      // request is already under way and runs OnStop once.
      return m_stopThread != caller;
    }
    if (!IsRunning() || m_stopEvent.Wait(0)) {
      return true;
    }
    m_stopThread = caller;
  }
  // No lock of the object is held here (see OnStop).
  OnStop();
  CCritSecMultiLock locks(GetOSLibLock(), &m_stateLock);
  m_stopThread = 0;
  return m_stopEvent.Set();
}

bool CThread::StopAndWait(uint32_t timeoutMs, bool* timedOut, uint32_t exitCode) {
  if (timedOut != nullptr) {
    *timedOut = false;
  }
  if (!m_valid || !Stop()) {
    return false;
  }
  if (!IsCurrentThread() && WaitForThreadHandle(timeoutMs, timedOut)) {
    return true;
  }
  return Terminate(exitCode);
}

bool CThread::Terminate(uint32_t exitCode) {
  return TerminateWithin(exitCode, kTerminateWaitMs);
}

bool CThread::TerminateWithin(uint32_t exitCode, uint32_t waitMs) {
  if (!m_valid) {
    return false;
  }
  CThreadRegistry& registry = CThreadRegistry::Instance();
  CCritSecLock listLock(registry.IsUsable() ? &registry.m_listLock : nullptr);
  RunState* run;
  {
    CCritSecMultiLock locks(GetOSLibLock(), &m_callLock, &m_stateLock);
    if (m_inActivate || m_stopThread != 0 || m_inCancel) {
      return false;
    }
    if (!IsRunning()) {
      return true;
    }
    m_inCancel = true;
    const bool cancel = OnCancel();
    m_inCancel = false;
    if (!cancel) {
      Stop();
      return false;
    }
    run = m_run;
    if (!MarkTerminating(run, exitCode)) {
      return true;  // it ended by itself meanwhile
    }
    if (IsCurrentThread()) {
      // A thread ending itself finishes normally, with this exit code.
      LetGo(run);
      return true;
    }
  }
  // The object's locks are left: the thread may need them to reach its end.
  EndAfterStopRequest(run, waitMs, true);
  return true;
}

bool CThread::WaitForThreadHandle(uint32_t timeoutMs, bool* timedOut) {
  platform::Event* handle;
  {
    CCritSecLock state(&m_stateLock);
    handle = m_handle;
    if (handle != nullptr) {
      handle->AddRef();
    }
  }
  if (handle == nullptr) {
    return false;
  }
  const uint32_t result = platform::WaitForEvent(handle, timeoutMs);
  handle->Release();
  if (timedOut != nullptr) {
    *timedOut = result == platform::kWaitTimeout;
  }
  return result == platform::kWaitObject0;
}

bool CThread::WaitForStop(uint32_t timeoutMs) {
  return m_stopEvent.Wait(timeoutMs);
}

bool CThread::WaitForEventOrStop(CHandle* event, uint32_t timeoutMs, bool* timedOut) {
  CHandle* handles[2] = {&m_stopEvent, event};
  const int result = WaitForHandles(2, handles, false, timeoutMs);
  if (timedOut != nullptr) {
    *timedOut = result == WAIT_TIMEOUT_RESULT;
  }
  return result == 0 || result == -1;
}

bool CThread::SetPriority(int32_t priority) {
  const int32_t clamped = ClampPriority(priority);
  CCritSecMultiLock locks(GetOSLibLock(), &m_stateLock);
  if (IsRunning() && !platform::SetThreadPriority(m_threadId, clamped)) {
    return false;
  }
  m_priority.store(clamped, std::memory_order_relaxed);
  return true;
}

void CThread::ApplyPriority() {
  CCritSecMultiLock locks(GetOSLibLock(), &m_stateLock);
  if (IsRunning()) {
    platform::SetThreadPriority(m_threadId, m_priority.load(std::memory_order_relaxed));
  }
}

// -------------------------------------------------------- CThreadRegistry

namespace {

// Retires the registry at process exit, after everything built later.
struct RegistryShutdown {
  explicit RegistryShutdown(CThreadRegistry* registry) : m_registry(registry) {}
  ~RegistryShutdown() { m_registry->Shutdown(); }
  CThreadRegistry* m_registry;
};

}  // namespace

CThreadRegistry& CThreadRegistry::Instance() {
  // Never freed: threads that end after process exit began still find it
  // (retired, it does nothing).
  static CThreadRegistry* const registry = new CThreadRegistry();
  static RegistryShutdown shutdown(registry);
  return *registry;
}

void CThreadRegistry::Enter(CThread* thread, uint32_t threadId, bool addToShutdownList) {
  if (!IsUsable()) {
    return;
  }
  CCritSecLock lock(&m_entryLock);
  m_threads[threadId] = thread;
  if (addToShutdownList) {
    m_shutdownList.push_back(thread);
  }
}

void CThreadRegistry::Leave(const CThread* thread, uint32_t threadId) {
  if (!IsUsable()) {
    return;
  }
  CCritSecLock lock(&m_entryLock);
  const auto it = m_threads.find(threadId);
  if (it != m_threads.end() && it->second == thread) {
    m_threads.erase(it);
  }
  m_shutdownList.erase(std::remove(m_shutdownList.begin(), m_shutdownList.end(), thread),
                       m_shutdownList.end());
}

std::vector<CThread*> CThreadRegistry::ListedThreads() {
  CCritSecLock lock(&m_entryLock);
  return m_shutdownList;
}

CThread* CThreadRegistry::FindThread(uint32_t threadId) {
  if (!IsUsable()) {
    return nullptr;
  }
  CCritSecLock lock(&m_entryLock);
  const auto it = m_threads.find(threadId);
  return it != m_threads.end() ? it->second : nullptr;
}

bool CThreadRegistry::IsListed(const CThread* thread) {
  CCritSecLock lock(&m_entryLock);
  return std::find(m_shutdownList.begin(), m_shutdownList.end(), thread) != m_shutdownList.end();
}

bool CThreadRegistry::StopAll(uint32_t timeoutMs) {
  if (!IsUsable()) {
    return false;
  }
  bool result = true;
  CThread* const current = FindThread(platform::CurrentThreadId());
  {
    CCritSecLock listLock(&m_listLock);
    std::vector<CHandle*> others;
    for (CThread* thread : ListedThreads()) {
      thread->Stop();
      if (thread != current && others.size() < platform::kMaximumWaitObjects) {
        others.push_back(thread);
      }
    }
    if (!others.empty()) {
      const int waited = WaitForHandles(static_cast<uint32_t>(others.size()), others.data(), true, timeoutMs);
      if (waited == WAIT_TIMEOUT_RESULT || waited == -1) {
        CCritSecLock callerLock(GetOSLibLock());
        // They were asked and waited for: whatever still runs is let go at once.
        for (CThread* thread : ListedThreads()) {
          if (thread != current && !thread->TerminateWithin(THREAD_EXIT_UNLOADED, 0)) {
            result = false;
          }
        }
      }
    }
  }
  if (current != nullptr && !current->Terminate(THREAD_EXIT_UNLOADED)) {
    result = false;
  }
  return result;
}

void CThreadRegistry::Shutdown() {
  if (!IsUsable()) {
    return;
  }
  StopAll(kUnloadStopWaitMs);
  CCritSecLock listLock(&m_listLock);
  CCritSecLock lock(&m_entryLock);
  m_shutdownList.clear();
  m_threads.clear();
  m_marker.store(-1, std::memory_order_release);
}
