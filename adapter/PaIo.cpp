// The io_* functions: a registry of I/O extensions by module name, the
// extension and connection identifiers, and the adapter threads that run
// asynchronous jobs and report them through the driver's callbacks.
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IoExtension.h"
#include "PaCore.h"
#include "PaTestControl.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

// The upper limit passed to NextFreeKey for both identifier tables. Identifiers share an int16_t
// with the result codes, so they stay within 1 to 32767: a negative value is an error, and 0 from
// NextFreeKey is taken to mean that none is free.
constexpr int16_t kMaxIdentifier = 0x7FFF;

// How long the unloading library waits for calls that are still running.
constexpr std::chrono::seconds kShutdownGrace{5};

// A registered extension. Every interface and connection of it holds a use;
// a module being deregistered takes no new uses and waits until the last one
// is gone before it is destroyed.
class CModule {
 public:
  // m_name is built from m_extension, which works because m_extension is declared first and is
  // therefore initialized first. Swapping the two members would read an empty pointer here.
  explicit CModule(std::unique_ptr<CIoExtension> extension)
      : m_extension(std::move(extension)), m_name(m_extension->ModuleName()) {}

  CIoExtension& Extension() { return *m_extension; }
  const std::string& Name() const { return m_name; }

  // Takes one use unless the module is closing. m_closing is tested under the same lock that
  // CloseAndDrain sets it under, so once a drain has begun the count can only fall.
  bool Acquire() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closing) {
      return false;
    }
    ++m_uses;
    return true;
  }

  // Must be called once for each successful Acquire. Only the step to 0 can end a drain, so only
  // that step notifies.
  void Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (--m_uses == 0) {
      m_idle.notify_all();
    }
  }

  // Waits without limit, so a caller that still holds a use itself would wait for its own release
  // and never return.
  void CloseAndDrain() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_closing = true;
    m_idle.wait(lock, [&] { return m_uses == 0; });
  }

  // As CloseAndDrain, but gives up after `grace`; answers whether it drained.
  bool CloseAndDrain(std::chrono::seconds grace) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_closing = true;
    return m_idle.wait_for(lock, grace, [&] { return m_uses == 0; });
  }

 private:
  std::unique_ptr<CIoExtension> m_extension;
  std::string m_name;
  std::mutex m_lock;
  std::condition_variable m_idle;
  int m_uses = 0;
  bool m_closing = false;
};

// Holds one use of a module for its life.
class CModuleUse {
 public:
  CModuleUse() = default;
  // Stays empty when the module is null or already closing, so test the object before using it.
  // The use is given back only if it was really taken.
  explicit CModuleUse(std::shared_ptr<CModule> module) {
    if (module != nullptr && module->Acquire()) {
      m_module = std::move(module);
    }
  }
  ~CModuleUse() {
    if (m_module != nullptr) {
      m_module->Release();
    }
  }
  // The move leaves the source empty, so its destructor releases nothing and the use is still
  // counted once.
  CModuleUse(CModuleUse&& other) noexcept : m_module(std::move(other.m_module)) {}
  CModuleUse(const CModuleUse&) = delete;
  CModuleUse& operator=(const CModuleUse&) = delete;
  CModuleUse& operator=(CModuleUse&&) = delete;

  explicit operator bool() const { return m_module != nullptr; }
  CModule* operator->() const { return m_module.get(); }
  const std::shared_ptr<CModule>& Module() const { return m_module; }

 private:
  std::shared_ptr<CModule> m_module;
};

// Ties an interface to a use of its module, so the module cannot finish draining while the
// interface object still exists.
struct CInterfaceEntry {
  CInterfaceEntry(CModuleUse&& use, std::unique_ptr<CIoInterface> iface)
      : m_use(std::move(use)), m_interface(std::move(iface)) {}
  ~CInterfaceEntry() { m_interface.reset(); }  // before the use ends

  CModuleUse m_use;
  std::unique_ptr<CIoInterface> m_interface;
  int16_t m_id = 0;
};

enum class EJobKind { Read, Write, Execute };

// One request in a form that fits all three kinds. The buffers are held as bare pointers and not
// copied, so for an asynchronous job the caller must keep them valid until the completion
// callback.
struct CJob {
  EJobKind kind = EJobKind::Read;
  uint32_t jobPA = 0;
  void* data = nullptr;
  const void* writeData = nullptr;
  uint32_t length = 0;
  uint32_t function = 0;
  void* input = nullptr;
  void* output = nullptr;
  uintptr_t value = 0;
  uint32_t timeoutMs = 0;
  bool running = false;   // under the connection's lock
  bool canceled = false;  // under the connection's lock
};

// Shared by the connection table and by each call or queued job in progress. Taking it out of the
// table therefore ends new lookups at once, while the connection object lives until the last
// running call lets go.
struct CConnectionEntry {
  CConnectionEntry(CModuleUse&& use, TIoOpened&& opened)
      : m_use(std::move(use)),
        m_connection(std::move(opened.connection)),
        m_complete(opened.complete),
        m_event(opened.event) {}
  ~CConnectionEntry() { m_connection.reset(); }  // before the use ends

  CModuleUse m_use;
  std::shared_ptr<CIoConnection> m_connection;
  PA_COMPLETE_FN m_complete;
  PA_EVENT_FN m_event;
  int16_t m_id = 0;
  int16_t m_extensionId = 0;

  // Guards m_jobs, m_closed and the two flags in each job. It is never taken together with the
  // registry's lock, so the two have no order to keep.
  std::mutex m_lock;
  std::map<uint32_t, std::shared_ptr<CJob>> m_jobs;  // jobs not yet reported
  bool m_closed = false;
};

// The threads that run asynchronous jobs and report events. A job never
// waits for a free thread: when every thread is busy (a read may wait
// without limit) another one is started.
class CWorkers {
 public:
  // Queues a job and starts a thread if there are more queued jobs than idle threads. With two
  // idle threads, a second queued job starts none, but a third does (3 > 2). False means the job
  // will not run and the caller must undo its own bookkeeping.
  bool Post(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) {
      return false;
    }
    m_queue.push_back(std::move(job));
    // A thread that was notified but has not woken yet still counts as idle, and its job is still
    // in the queue, so both sides of the comparison stay in step.
    if (m_queue.size() > m_idle) {
      // Taken before the thread is added: the first worker gets kFirstWorkerLPNumber, the third
      // gets that plus 2.
      uint32_t number = kFirstWorkerLPNumber + static_cast<uint32_t>(m_threads.size());
      try {
        m_threads.emplace_back([this, number] { Run(number); });
      } catch (...) {
        // If no thread could be started and none exists, nobody would ever take the job, so it is
        // withdrawn. With other threads present it stays queued until one of them is free.
        if (m_idle == 0 && m_threads.empty()) {
          m_queue.pop_back();
          return false;
        }
      }
    }
    m_wake.notify_one();
    return true;
  }

  // The number of the calling worker thread; 0 on any other thread.
  static uint32_t& Number() {
    static thread_local uint32_t number = 0;
    return number;
  }

  // Drops what has not started and joins every thread. A thread still busy
  // after the grace period is detached instead; then the answer is false and
  // the caller must keep this object alive.
  bool Stop() {
    std::vector<std::thread> threads;
    // Declared outside the locked block so that the dropped jobs, and the connections they hold,
    // are destroyed after the lock is released.
    std::deque<std::function<void()>> dropped;
    bool allEnded;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_stopping = true;
      dropped.swap(m_queue);
      m_wake.notify_all();
      // Stop may be running on one of the workers, which cannot have exited yet. With three
      // threads, one of them the caller, two exits are enough: 2 + 1 >= 3.
      size_t self = 0;
      for (auto& thread : m_threads) {
        self += thread.get_id() == std::this_thread::get_id() ? 1 : 0;
      }
      allEnded = m_ended.wait_for(lock, kShutdownGrace, [&] { return m_exited + self >= m_threads.size(); });
      threads.swap(m_threads);
    }
    for (auto& thread : threads) {
      // A thread cannot join itself, so the calling worker is detached even when all the others
      // ended. After a time-out every thread is detached, because a join could block without
      // limit.
      if (allEnded && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
      } else {
        thread.detach();
      }
    }
    return allEnded;
  }

 private:
  // The thread's loop. The lock is held except while a job runs, so m_idle, the queue and
  // m_stopping are read and changed as one state.
  void Run(uint32_t number) {
    Number() = number;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      ++m_idle;
      m_wake.wait(lock, [&] { return !m_queue.empty() || m_stopping; });
      --m_idle;
      // Tested before the queue, so a stopping worker leaves without taking another job.
      if (m_stopping) {
        break;
      }
      std::function<void()> job = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      job();
      // Destroys the captured references while the lock is free. They may be the last ones to a
      // connection, whose destructor calls into the extension; without this line that would happen
      // under the lock.
      job = nullptr;
      lock.lock();
    }
    ++m_exited;
    m_ended.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::condition_variable m_ended;
  std::deque<std::function<void()>> m_queue;
  // Only Stop removes threads, which is why the size can serve for numbering. Stop has to run
  // before this object is destroyed: destroying a std::thread that is still joinable ends the
  // process.
  std::vector<std::thread> m_threads;
  size_t m_idle = 0;
  size_t m_exited = 0;
  bool m_stopping = false;
};

// Compares case-sensitively, unlike the module name lookup.
bool IsVersionKey(const char* name) {
  return std::strcmp(name, "VENDOR_VERSION") == 0 || std::strcmp(name, "VENDOR_MAINTENANCE_VERSION") == 0;
}

}  // namespace

// Ties modules, interfaces and connections together. A call looks up its entry under m_lock, keeps
// a shared reference and releases the lock before entering the extension; asynchronous jobs and
// events pass through m_workers to the driver's callbacks. Neither this lock nor a connection's is
// held during an extension call or callback, so a callback can call io_* functions without
// blocking on them. Closing goes the same way: entries leave the tables under the lock and are
// closed after it.
class CIoRegistry {
 public:
  // Takes ownership in every case: a refused extension is destroyed here. Names that differ only
  // in case count as the same module, so a second one gets PA_ERR_ALREADY_INITIATED.
  int16_t Register(std::unique_ptr<CIoExtension> extension) {
    if (extension == nullptr || extension->ModuleName() == nullptr || *extension->ModuleName() == '\0') {
      return PA_ERR_PARAMETER;
    }
    auto module = std::make_shared<CModule>(std::move(extension));
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_unloading) {
      return PA_ERR_FAILED;
    }
    if (FindModuleLocked(module->Name().c_str()) != nullptr) {
      return PA_ERR_ALREADY_INITIATED;
    }
    m_modules.push_back(std::move(module));
    return PA_OK;
  }

  int16_t Deregister(const char* moduleName) {
    if (moduleName == nullptr) {
      return PA_ERR_EXTENSION;
    }
    std::shared_ptr<CModule> module;
    std::vector<std::shared_ptr<CConnectionEntry>> connections;
    std::vector<std::shared_ptr<CInterfaceEntry>> interfaces;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
        if (strcasecmp((*it)->Name().c_str(), moduleName) == 0) {
          module = *it;
          m_modules.erase(it);
          break;
        }
      }
      if (module == nullptr) {
        return PA_ERR_EXTENSION;
      }
      // Matches by module object and not by name, so only entries that hold a use of exactly this
      // module are taken.
      auto ofModule = [&](const auto& entry) { return entry->m_use.Module() == module; };
      connections = TakeEntriesIf(m_connections, ofModule);
      interfaces = TakeEntriesIf(m_interfaces, ofModule);
    }
    for (auto& connection : connections) {
      CloseEntry(*connection);
    }
    // These lists hold uses of the module. They must be emptied before the drain, which would
    // otherwise wait for this very function. Connections go before the interfaces that opened
    // them.
    connections.clear();
    interfaces.clear();
    module->CloseAndDrain();
    return PA_OK;
  }

  // Answers a new interface identifier, a negative error, or a version word when interfaceName is
  // a version key. A null module name is treated as the empty one, which for version keys means
  // the adapter itself.
  int16_t Initiate(const char* moduleName, const char* interfaceName) {
    if (moduleName == nullptr) {
      moduleName = "";
    }
    if (interfaceName == nullptr) {
      return PA_ERR_UNKNOWN_INTERFACE;
    }
    if (IsVersionKey(interfaceName)) {
      // The version travels in the same int16_t as an identifier, so a value from 0x8000 up
      // arrives negative; 0xFFFF reads as -1.
      return static_cast<int16_t>(Version(moduleName, interfaceName));
    }
    CModuleUse use(FindModule(moduleName));
    if (!use) {
      return PA_ERR_EXTENSION;
    }
    std::unique_ptr<CIoInterface> iface;
    int16_t code = use->Extension().Initiate(interfaceName, iface);
    if (code < 0) {
      return code;
    }
    if (iface == nullptr) {
      return PA_ERR_UNKNOWN_INTERFACE;
    }
    auto entry = std::make_shared<CInterfaceEntry>(std::move(use), std::move(iface));
    // The extension ran without the lock, so m_unloading is tested only now. The guard is declared
    // after the entry and goes first, so on failure the interface is destroyed with the lock
    // released.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_unloading) {
      return PA_ERR_FAILED;
    }
    int16_t id = NextFreeKey(m_interfaces, m_nextInterfaceId, kMaxIdentifier);
    if (id == 0) {
      return PA_ERR_MEMORY;
    }
    entry->m_id = id;
    m_interfaces.emplace(id, std::move(entry));
    return id;
  }

  // Also closes the connections opened through this interface. The local lists are destroyed in
  // reverse order, so this function drops its connections before the interface.
  int16_t Conclude(int16_t extensionId) {
    std::shared_ptr<CInterfaceEntry> entry;
    std::vector<std::shared_ptr<CConnectionEntry>> connections;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      entry = TakeEntry(m_interfaces, extensionId);
      if (entry == nullptr) {
        return PA_ERR_UNKNOWN_INTERFACE;
      }
      connections =
          TakeEntriesIf(m_connections, [&](const auto& c) { return c->m_extensionId == extensionId; });
    }
    for (auto& connection : connections) {
      CloseEntry(*connection);
    }
    return PA_OK;
  }

  int16_t Open(const PA_OPEN_PARAMS* params) {
    if (params == nullptr) {
      return PA_ERR_PARAMETER;
    }
    if (params->deviceName == nullptr || *params->deviceName == '\0') {
      return PA_ERR_NO_DEVICE_NAME;
    }
    std::shared_ptr<CInterfaceEntry> iface = FindInterface(params->extensionId);
    if (iface == nullptr) {
      return PA_ERR_UNKNOWN_INTERFACE;
    }
    TIoOpened opened;
    int16_t code = iface->m_interface->Open(params, opened);
    if (code < 0) {
      return code;
    }
    if (opened.connection == nullptr) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    // The connection takes a use of its own, so it keeps the module alive even after its interface
    // is concluded. This fails if the module began closing during the open, and the new connection
    // is then closed again.
    CModuleUse use(iface->m_use.Module());
    if (!use) {
      opened.connection->Close();
      return PA_ERR_UNKNOWN_INTERFACE;
    }
    auto entry = std::make_shared<CConnectionEntry>(std::move(use), std::move(opened));
    entry->m_extensionId = params->extensionId;
    int16_t id = 0;
    int16_t failure = PA_ERR_UNKNOWN_INTERFACE;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // The interface may have been concluded while the device opened.
      auto it = m_interfaces.find(params->extensionId);
      // Finding the identifier is not enough: it may have been freed and given to another
      // interface meanwhile, so the object is compared too.
      if (!m_unloading && it != m_interfaces.end() && it->second == iface) {
        id = NextFreeKey(m_connections, m_nextConnectionId, kMaxIdentifier);
        failure = PA_ERR_MEMORY;
        if (id != 0) {
          entry->m_id = id;
          entry->m_connection->m_connectionId = id;
          m_connections.emplace(id, entry);
        }
      }
    }
    if (id == 0) {
      // The device is already open but was not entered in the table, so nobody else could close
      // it.
      entry->m_connection->Close();
      return failure;
    }
    return id;
  }

  // The entry leaves the table before it is closed, so a second io_close with the same identifier
  // gets PA_ERR_UNKNOWN_DEVICE instead of closing twice.
  int16_t Close(int16_t connectionId) {
    std::shared_ptr<CConnectionEntry> entry;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      entry = TakeEntry(m_connections, connectionId);
    }
    return entry == nullptr ? PA_ERR_UNKNOWN_DEVICE : CloseEntry(*entry);
  }

  int16_t Clear(int16_t connectionId) {
    auto entry = FindConnection(connectionId);
    return entry == nullptr ? PA_ERR_UNKNOWN_DEVICE : entry->m_connection->Clear();
  }

  int16_t Config(int16_t connectionId, const PA_OPEN_PARAMS* params) {
    if (params == nullptr) {
      return PA_ERR_PARAMETER;
    }
    auto entry = FindConnection(connectionId);
    return entry == nullptr ? PA_ERR_UNKNOWN_DEVICE : entry->m_connection->Config(params);
  }

  int16_t Stat(int16_t connectionId, void* status, uint32_t length) {
    if (status == nullptr && length > 0) {
      return PA_ERR_PARAMETER;
    }
    auto entry = FindConnection(connectionId);
    return entry == nullptr ? PA_ERR_UNKNOWN_DEVICE : entry->m_connection->Stat(status, length);
  }

  // A job that has not started yet is reported with PA_ERR_CANCELED; a
  // running one is asked to end early through its extension.
  int16_t Cancel(int16_t connectionId, uint32_t jobPA) {
    auto entry = FindConnection(connectionId);
    if (entry == nullptr) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    {
      std::lock_guard<std::mutex> guard(entry->m_lock);
      auto it = entry->m_jobs.find(jobPA);
      if (it == entry->m_jobs.end()) {
        return PA_ERR_CANNOT_CANCEL;
      }
      if (!it->second->running) {
        // Only marks the job. It stays in the table until a worker reports it, so its number
        // cannot be used again before then, and a repeated cancel also answers PA_OK.
        it->second->canceled = true;
        return PA_OK;
      }
    }
    // Called after the lock is released, because the running job needs that lock to leave the
    // table when it ends.
    return entry->m_connection->Cancel(jobPA);
  }

  int16_t Read(int16_t connectionId, void* data, uint32_t length, PA_IO_RESULT* result, uint32_t jobPA,
               uint32_t timeoutMs) {
    if (data == nullptr && length > 0) {
      return PA_ERR_PARAMETER;
    }
    CJob job;
    job.kind = EJobKind::Read;
    job.data = data;
    job.length = length;
    return Dispatch(connectionId, job, result, jobPA, timeoutMs);
  }

  int16_t Write(int16_t connectionId, const void* data, uint32_t length, PA_IO_RESULT* result, uint32_t jobPA,
                uint32_t timeoutMs) {
    if (data == nullptr && length > 0) {
      return PA_ERR_PARAMETER;
    }
    CJob job;
    job.kind = EJobKind::Write;
    job.writeData = data;
    job.length = length;
    return Dispatch(connectionId, job, result, jobPA, timeoutMs);
  }

  int16_t Execute(int16_t connectionId, uint32_t function, void* input, void* output, uintptr_t value,
                  uint32_t jobPA, uint32_t timeoutMs) {
    CJob job;
    job.kind = EJobKind::Execute;
    job.function = function;
    job.input = input;
    job.output = output;
    job.value = value;
    return Dispatch(connectionId, job, nullptr, jobPA, timeoutMs);
  }

  // Answers once the event is queued, not when it was delivered. Only the eventMsg pointer is
  // passed on, so what it points to must stay valid until the callback has run.
  int16_t RaiseEvent(int16_t connectionId, uint32_t eventId, void* eventMsg) {
    auto entry = FindConnection(connectionId);
    if (entry == nullptr) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    if (entry->m_event == nullptr) {
      return PA_ERR_NO_EVENT_CALLBACK;
    }
    bool posted = m_workers.Post([this, entry, eventId, eventMsg] {
      if (m_unloading) {
        return;
      }
      CLPNumberScope lpNumber(CWorkers::Number());
      entry->m_event(entry->m_id, eventId, eventMsg);
    });
    return posted ? PA_OK : PA_ERR_MEMORY;
  }

  void CountIdentifiers(uint32_t& interfaces, uint32_t& connections) {
    std::lock_guard<std::mutex> guard(m_lock);
    interfaces = static_cast<uint32_t>(m_interfaces.size());
    connections = static_cast<uint32_t>(m_connections.size());
  }

 private:
  // A synchronous job runs from the caller's record; only one that is
  // queued for a worker is copied to the heap, where the job table and the
  // worker share it.
  int16_t Dispatch(int16_t connectionId, CJob& request, PA_IO_RESULT* result, uint32_t jobPA,
                   uint32_t timeoutMs) {
    auto entry = FindConnection(connectionId);
    if (entry == nullptr) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    request.jobPA = jobPA;
    request.timeoutMs = ScaledTimeoutMs(timeoutMs);
    // Job number 0 means synchronous: the job runs on the calling thread and never enters the job
    // table. For any other number `result` is left untouched and the outcome goes to the
    // completion callback.
    if (jobPA == 0) {
      PA_IO_RESULT done{0, 0};
      int16_t code = RunJob(*entry, request, done);
      if (result != nullptr) {
        *result = done;
      }
      return code;
    }
    if (entry->m_complete == nullptr) {
      return PA_ERR_NO_COMPLETE_CALLBACK;
    }
    auto job = std::make_shared<CJob>(request);
    {
      std::lock_guard<std::mutex> guard(entry->m_lock);
      // Tested under the same lock as the insertion. CloseEntry sets m_closed and cancels waiting
      // jobs in one step, so a job is either seen by it or refused here.
      if (entry->m_closed) {
        return PA_ERR_UNKNOWN_DEVICE;
      }
      // emplace does not replace, so a number whose job is still unreported is refused and the
      // earlier job is unaffected.
      if (!entry->m_jobs.emplace(jobPA, job).second) {
        return PA_ERR_SERVICE_HANDLE;
      }
    }
    bool posted = m_workers.Post([this, entry, job] { RunAsync(entry, job); });
    if (!posted) {
      std::lock_guard<std::mutex> guard(entry->m_lock);
      entry->m_jobs.erase(jobPA);
      return PA_ERR_MEMORY;
    }
    // A worker may already have run the job, so the driver's callback can come before the caller
    // sees this value.
    return PA_PENDING;
  }

  // Makes the extension call for both the synchronous and the asynchronous path, and puts the code
  // both in the return value and in the result record.
  static int16_t RunJob(CConnectionEntry& entry, const CJob& job, PA_IO_RESULT& result) {
    int16_t code = PA_ERR_NOT_SUPPORTED;
    switch (job.kind) {
      case EJobKind::Read:
        code = entry.m_connection->Read(job.data, job.length, result, job.timeoutMs);
        break;
      case EJobKind::Write:
        code = entry.m_connection->Write(job.writeData, job.length, result, job.timeoutMs);
        break;
      case EJobKind::Execute:
        code = entry.m_connection->Execute(job.function, job.input, job.output, job.value, job.timeoutMs);
        // Execute is not given the result record, so there is no length to report.
        result.length = 0;
        break;
    }
    // The code word carries the adapter's 16-bit code sign-extended.
    result.code = static_cast<uint32_t>(static_cast<int32_t>(code));
    return code;
  }

  void RunAsync(const std::shared_ptr<CConnectionEntry>& entry, const std::shared_ptr<CJob>& job) {
    bool canceled;
    {
      // Decides under the connection's lock whether the job runs. Cancel and CloseEntry look at
      // `running` under the same lock, so a job is either canceled here or marked running, never
      // both.
      std::lock_guard<std::mutex> guard(entry->m_lock);
      canceled = job->canceled;
      job->running = !canceled;
    }
    PA_IO_RESULT result{0, 0};
    if (canceled) {
      // Widened with its sign as in RunJob: a code of -2 would become 0xFFFFFFFE, not 0x0000FFFE.
      result.code = static_cast<uint32_t>(static_cast<int32_t>(PA_ERR_CANCELED));
    } else {
      RunJob(*entry, *job, result);
    }
    {
      // Removed before the report, so the driver may use the number again
      // from inside its callback.
      std::lock_guard<std::mutex> guard(entry->m_lock);
      auto it = entry->m_jobs.find(job->jobPA);
      if (it != entry->m_jobs.end() && it->second == job) {
        entry->m_jobs.erase(it);
      }
    }
    if (m_unloading) {
      return;
    }
    CLPNumberScope lpNumber(CWorkers::Number());
    // The record is on this worker's stack, so the driver may read it only until its callback
    // returns.
    entry->m_complete(job->jobPA, reinterpret_cast<uint32_t*>(&result));
  }

  // Jobs that have not started are reported as canceled; running ones end
  // when the extension's close wakes them.
  static int16_t CloseEntry(CConnectionEntry& entry) {
    {
      std::lock_guard<std::mutex> guard(entry.m_lock);
      if (entry.m_closed) {
        return PA_OK;
      }
      entry.m_closed = true;
      for (auto& [jobPA, job] : entry.m_jobs) {
        if (!job->running) {
          job->canceled = true;
        }
      }
    }
    // Cleared before the close, so an event the extension raises from now on is refused in
    // CIoConnection::RaiseEvent.
    entry.m_connection->m_connectionId = 0;
    return entry.m_connection->Close();
  }

  std::shared_ptr<CModule> FindModule(const char* name) {
    std::lock_guard<std::mutex> guard(m_lock);
    return FindModuleLocked(name);
  }

  std::shared_ptr<CModule> FindModuleLocked(const char* name) {
    for (auto& module : m_modules) {
      if (strcasecmp(module->Name().c_str(), name) == 0) {
        return module;
      }
    }
    return nullptr;
  }

  std::shared_ptr<CInterfaceEntry> FindInterface(int16_t id) {
    std::lock_guard<std::mutex> guard(m_lock);
    return FindEntry(m_interfaces, id);
  }

  std::shared_ptr<CConnectionEntry> FindConnection(int16_t id) {
    std::lock_guard<std::mutex> guard(m_lock);
    return FindEntry(m_connections, id);
  }

  // Expects a key that IsVersionKey accepted, so in the first branch anything but VENDOR_VERSION
  // is the maintenance version.
  uint16_t Version(const char* moduleName, const char* key) {
    if (*moduleName == '\0') {
      return std::strcmp(key, "VENDOR_VERSION") == 0 ? WEXFORT_VENDOR_VERSION : WEXFORT_MAINTENANCE_VERSION;
    }
    CModuleUse use(FindModule(moduleName));
    if (!use) {
      return PA_VERSION_ERROR;
    }
    return use->Extension().Version(key);
  }

 public:
  // At unload nothing is reported any more: the drivers may be gone. Answers
  // whether everything ended; if a call is still stuck inside an extension
  // or a driver, everything it may touch is kept.
  bool Shutdown() {
    std::map<int16_t, std::shared_ptr<CConnectionEntry>> connections;
    std::map<int16_t, std::shared_ptr<CInterfaceEntry>> interfaces;
    std::vector<std::shared_ptr<CModule>> modules;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // Set under the lock together with emptying the tables, so an Initiate, Open or Register
      // still in progress sees it before it can add an entry.
      m_unloading = true;
      connections.swap(m_connections);
      interfaces.swap(m_interfaces);
      modules.swap(m_modules);
    }
    for (auto& [id, entry] : connections) {
      CloseEntry(*entry);
    }
    if (!m_workers.Stop()) {
      std::lock_guard<std::mutex> guard(m_lock);
      // Puts the entries back so that the local maps do not destroy objects a stuck thread may
      // still be using. The tables are still empty, since nothing is added once m_unloading is
      // set.
      m_connections.swap(connections);
      m_interfaces.swap(interfaces);
      m_modules.swap(modules);
      return false;
    }
    connections.clear();
    interfaces.clear();
    bool drained = true;
    for (auto& module : modules) {
      // The drain stands left of && so that it runs for each module even after one has failed.
      // Each gets its own grace period: three stuck modules take up to 15 seconds.
      drained = module->CloseAndDrain(kShutdownGrace) && drained;
    }
    if (!drained) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_modules.swap(modules);
    }
    return drained;
  }

 private:
  std::mutex m_lock;
  std::vector<std::shared_ptr<CModule>> m_modules;
  std::map<int16_t, std::shared_ptr<CInterfaceEntry>> m_interfaces;
  std::map<int16_t, std::shared_ptr<CConnectionEntry>> m_connections;
  int16_t m_nextInterfaceId = 1;
  int16_t m_nextConnectionId = 1;
  // Atomic because the workers read it without m_lock just before they call a driver.
  std::atomic<bool> m_unloading{false};
  CWorkers m_workers;
};

CIoRegistry& Registry() {
  return ServiceUntilUnload<CIoRegistry>();
}

int16_t RegisterExtension(std::unique_ptr<CIoExtension> extension) {
  return Registry().Register(std::move(extension));
}

int16_t DeregisterExtension(const char* moduleName) {
  return Registry().Deregister(moduleName);
}

void LiveIoIdentifiers(uint32_t& interfaces, uint32_t& connections) {
  Registry().CountIdentifiers(interfaces, connections);
}

int16_t CIoConnection::RaiseEvent(uint32_t eventId, void* eventMsg) {
  // Copied once, so the test and the call use the same value even if CloseEntry clears the member
  // in between.
  int16_t id = m_connectionId;
  return id == 0 ? PA_ERR_UNKNOWN_DEVICE : Registry().RaiseEvent(id, eventId, eventMsg);
}

}  // namespace wexfort

using namespace wexfort;

extern "C" {

int16_t io_initiate(const char* moduleName, const char* interfaceName) {
  return Registry().Initiate(moduleName, interfaceName);
}

int16_t io_conclude(int16_t extensionId) {
  return Registry().Conclude(extensionId);
}

int16_t io_open(const PA_OPEN_PARAMS* params) {
  return Registry().Open(params);
}

int16_t io_close(int16_t connectionId) {
  return Registry().Close(connectionId);
}

int16_t io_clear(int16_t connectionId) {
  return Registry().Clear(connectionId);
}

int16_t io_config(int16_t connectionId, const PA_OPEN_PARAMS* params) {
  return Registry().Config(connectionId, params);
}

int16_t io_stat(int16_t connectionId, void* status, uint32_t length) {
  return Registry().Stat(connectionId, status, length);
}

int16_t io_cancel(int16_t connectionId, uint32_t jobPA) {
  return Registry().Cancel(connectionId, jobPA);
}

int16_t io_read(int16_t connectionId, void* data, uint32_t length, PA_IO_RESULT* result, uint32_t jobPA,
                uint32_t timeoutMs) {
  return Registry().Read(connectionId, data, length, result, jobPA, timeoutMs);
}

int16_t io_write(int16_t connectionId, const void* data, uint32_t length, PA_IO_RESULT* result,
                 uint32_t jobPA, uint32_t timeoutMs) {
  return Registry().Write(connectionId, data, length, result, jobPA, timeoutMs);
}

// There is no result record here, so a synchronous caller gets only the return code.
int16_t io_execute(int16_t connectionId, uint32_t function, void* input, void* output, uintptr_t value,
                   uint32_t jobPA, uint32_t timeoutMs) {
  return Registry().Execute(connectionId, function, input, output, value, jobPA, timeoutMs);
}

// Uses the identifier it is given and so goes through the connection table directly, without the
// connection's own m_connectionId.
int16_t pa_testRaiseEvent(int16_t connectionId, uint32_t eventId, void* eventMsg) {
  return Registry().RaiseEvent(connectionId, eventId, eventMsg);
}

}  // extern "C"
