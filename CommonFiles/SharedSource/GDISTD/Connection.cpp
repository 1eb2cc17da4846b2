/*
 * Drives one adapter extension and one device opened on it, and moves bytes between that device
 * and growable buffers. The working order is initiate, open, then reads, writes and executes, then
 * close and conclude. Connection state changes under the access mutex, which is let go around the
 * open, configure, close and I/O calls to the adapter. A synchronous call runs from EnterSync to
 * EndSync in one go. An asynchronous call that the adapter takes on answers 1 and is made again
 * after the completion to collect the result; the task's scratch word tells the two calls apart.
 */
#include "Connection.h"

#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "Device.h"
#include "GDI_API4.h"
#include "PA_API4.h"

// ---- CConnectionBuffer ----

CConnectionBuffer::~CConnectionBuffer() {
  if (m_pData) GetPA().os_free(m_pData);
}

// Grows to exactly the requested size and never shrinks, so pointers from GetData may go stale
// after a call that grows. The fill position is kept on success.
void CConnectionBuffer::Reserve(uint32_t size) {
  if (size <= m_Capacity) return;
  void* p = m_pData ? PA_Reallocate(m_pData, size) : PA_Allocate(size);
  // A failed growth gives up the old block and its bytes too: the buffer is empty and usable again
  // before the exception leaves.
  if (!p) {
    if (m_pData) GetPA().os_free(m_pData);
    m_pData = nullptr;
    m_Capacity = 0;
    m_Position = 0;
    throw std::bad_alloc();
  }
  m_pData = static_cast<uint8_t*>(p);
  // Clears the added tail alone, which is why m_Capacity must still hold the old value here.
  // Growing from 100 to 160 clears bytes 100 to 159.
  std::memset(m_pData + m_Capacity, 0, size - m_Capacity);
  m_Capacity = size;
}

bool CConnectionBuffer::Advance(uint32_t count) {
  // A read that fills the room exactly keeps its bytes: the position may
  // reach the capacity.
  uint64_t next = static_cast<uint64_t>(m_Position) + count;
  // The sum is made in 64 bits because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass
  // this test. With capacity 100 and position 60, a count of 40 is accepted and 41 is refused with
  // the position unchanged.
  if (next > m_Capacity) return false;
  m_Position = static_cast<uint32_t>(next);
  return true;
}

// ---- CConnection ----

#if GDI_GEN43
CConnection::CConnection(const char* name, uint32_t connectId, CDevice* device, uint32_t value)
    : CNamedObject(name),
      m_AccessMutex(30000, "AccessConnection"),
      m_IOSem("IOConnection"),
      m_pDevice(device),
      m_pError(device ? device->GetErrorObject() : nullptr),
      m_Value(value),
      m_bFlag(false),
      m_ConnectId(connectId) {}
#else
// A null name is replaced before the strings are joined, since a std::string cannot be built from
// a null pointer. A connection named X gets a mutex named X:AccessConnection.
CConnection::CConnection(const char* name, uint32_t value, CDevice* device, CGDIError* errorObject, bool flag)
    : CNamedObject(name),
      m_AccessMutex(30000, (std::string(name ? name : "Noname") + ":AccessConnection").c_str()),
      m_IOSem((std::string(name ? name : "Noname") + ":IOConnection").c_str()),
      m_pDevice(device),
      m_pError(errorObject),
      m_Value(value),
      m_bFlag(flag) {}
#endif

// Releases the stored configuration and makes no adapter call. CloseConnection cannot be left to
// this point, as it calls the OnClosing hook, which is pure virtual here once the derived part is
// gone.
CConnection::~CConnection() {
  if (m_pConfig) GetPA().os_free(m_pConfig);
  m_pConfig = nullptr;
}

int16_t CConnection::ResetIOState() {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  m_IOState = 0;
  return 0;
}

// Takes the clock before asking for the mutex, so a wait for the mutex does not shift the recorded
// time. 12 seconds and 500000 microseconds are stored as 12.5.
int16_t CConnection::RecordIOEnd(bool recordTime, int32_t state) {
  double now = 0.0;
  if (recordTime) {
    PA_TIME time{};
    GetPA().os_time(&time);
    now = static_cast<double>(time.seconds) + static_cast<double>(time.microseconds) * 1e-6;
  }
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (recordTime) m_LastIOTime = now;
  if (state != kKeepIOState) m_IOState = state;
  return 0;
}

int32_t CConnection::GetIOState() const {
  CGDIMutexLock lock(m_AccessMutex);
  return m_IOState;
}

double CConnection::GetLastIOTime() const {
  CGDIMutexLock lock(m_AccessMutex);
  return m_LastIOTime;
}

// Bytes that moved outweigh a failure code: a failing result with length 12 answers 0, the same
// result with length 0 is recorded as an error. The length must therefore belong to the current
// call, which is why the completion record is cleared before an adapter call.
int16_t CConnection::MapResult(int16_t result, CCommTask* task, EXE_ERROR* record) {
  if (result == 0 || result == 1 || task->m_Completion.length > 0) return 0;
  return task->SetError(result, record);
}

#if !GDI_GEN43
int16_t CConnection::InitiateExtension(const char* moduleName, const char* interfaceName, CCommTask* task,
                                       EXE_ERROR* record) {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (m_ExtensionId > 0) return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
  int16_t r = Unlocked([&] { return GetPA().io_initiate(moduleName, interfaceName); });
  // Stored even when the adapter refused. A negative id makes ConcludeExtension answer 0 without a
  // call and lets a later initiate try again.
  m_ExtensionId = r;
  if (r < 0) return task->SetError(GDIERROR_RUN_IOERR_OPEN, record);
  return 0;
}
#endif

int16_t CConnection::CheckExtensionVersion(const char* moduleName, uint8_t major, uint8_t minor,
                                           CCommTask* task, EXE_ERROR* record) {
  if (GDI_GEN43)
    GetPA().DebugPrintf("CConnection::CheckExtensionVersion( '%s', '%hu.%hu' )", moduleName,
                        static_cast<unsigned short>(major), static_cast<unsigned short>(minor));
  int16_t r = GetPA().io_initiate(moduleName, "VENDOR_VERSION");
  // For this interface name the adapter's answer is compared as a version number, major in the
  // high byte: 4.3 is expected as 4 * 256 + 3 = 1027. The answer is not kept as an extension id.
  if (r != static_cast<int16_t>(major * 256 + minor)) return task->SetError(GDIERROR_EXE_RE_CAP_UNA, record);
  return 0;
}

#if !GDI_GEN43
int16_t CConnection::ConcludeExtension(CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (m_ExtensionId < 0) return 0;
  int16_t r = Unlocked([&] { return GetPA().io_conclude(m_ExtensionId); });
  // On failure the id stays, so the conclude can be repeated.
  if (r != 0) return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
  m_ExtensionId = -1;
  return 0;
}
#endif

// Call with the access mutex held, because Unlocked releases it and takes it back. With open set,
// a negative connection id leads to io_open and an existing one to io_config; without it an opened
// device is closed and a closed one answers 0.
int16_t CConnection::OpenOrConfigure(bool open, CCommTask* task, EXE_ERROR* record) {
  if (open) {
    PA_OPEN_PARAMS params{};
    params.deviceName = m_DeviceName.c_str();
    params.extensionId = m_ExtensionId;
    params.configuration = m_pConfig;
    params.complete = &io_complete;
    params.event = &io_event;
    if (m_ConnectionId < 0) {
      int16_t r = Unlocked([&] { return GetPA().io_open(&params); });
      // Set before the test, so a refused open leaves a negative id and the next attempt goes to
      // io_open again.
      m_ConnectionId = r;
      if (r < 0) {
        m_bOpened = false;
        return task->SetError(GDIERROR_RUN_IOERR_OPEN, record);
      }
    } else {
      int16_t r = Unlocked([&] { return GetPA().io_config(m_ConnectionId, &params); });
      if (r != 0) {
        m_bOpened = false;
        return task->SetError(r, record);
      }
    }
    m_bOpened = true;
  } else if (m_bOpened) {
    return CloseOpened(task, record);
  }
  return 0;
}

// Needs the access mutex held. The state changes only after the adapter agreed, so a failed close
// can be tried again. The id goes back to -1 so that the next open calls io_open instead of
// io_config.
int16_t CConnection::CloseOpened(CCommTask* task, EXE_ERROR* record) {
  int16_t r = Unlocked([&] { return GetPA().io_close(m_ConnectionId); });
  if (r != 0) return task->SetError(r, record);
  m_bOpened = false;
  m_ConnectionId = -1;
  return 0;
}

int16_t CConnection::StoreOpenSettings(const std::string& deviceName, const void* config, uint32_t configLength,
                                       CCommTask* task, EXE_ERROR* record) {
  // The device name and configuration go with the open record and are kept
  // for a reopen.
  m_DeviceName = deviceName;
  // A null or empty configuration keeps the one stored earlier. The block only grows: 200 bytes
  // followed by 80 reuse the same block with m_ConfigLength 80.
  if (config && configLength > 0) {
    if (configLength > m_ConfigCapacity) {
      void* p = m_pConfig ? PA_Reallocate(m_pConfig, configLength) : PA_Allocate(configLength);
      if (!p) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
      m_pConfig = p;
      m_ConfigCapacity = configLength;
    }
    std::memcpy(m_pConfig, config, configLength);
    m_ConfigLength = configLength;
  }
  return 0;
}

#if !GDI_GEN43
int16_t CConnection::OpenConnection(bool open, const std::string& deviceName, const void* config,
                                    uint32_t configLength, CCommTask* task, EXE_ERROR* record) {
  bool opened;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    if (int16_t r = StoreOpenSettings(deviceName, config, configLength, task, record); r != 0) return r;
    int16_t r = OpenOrConfigure(open, task, record);
    if (r != 0) return r;
    opened = m_bOpened;
  }
  // The hook runs after the mutex scope has ended, so a driver can use the connection from inside
  // it. It is also called after an open with open false, and is told the state read under the
  // mutex.
  return CloseIfRefused(OnOpened(opened, task, record), task);
}

// Uses the stored name and configuration. A device that still has its connection id is configured
// again, not closed and opened.
int16_t CConnection::ReopenConnection(bool open, CCommTask* task, EXE_ERROR* record) {
  bool opened;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    int16_t r = OpenOrConfigure(open, task, record);
    if (r != 0) return r;
    opened = m_bOpened;
  }
  return CloseIfRefused(OnReopened(opened, task, record), task);
}
#endif

int16_t CConnection::CloseIfRefused(int16_t hookResult, CCommTask* task) {
  // Goes through the full close, OnClosing included. It gets no record and its answer is dropped,
  // so the caller sees the hook's refusal and not the outcome of the clean-up.
  if (hookResult != 0) CloseConnection(task, nullptr);
  return hookResult;
}

#if !GDI_GEN43
int16_t CConnection::CloseConnection(CCommTask* task, EXE_ERROR* record) {
  // The hook comes first and without the mutex, while the device is still open; a nonzero answer
  // from it stops the close.
  int16_t r = OnClosing(m_bOpened, task, record);
  if (r != 0) return r;
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  // Tested again under the mutex, since the connection may have been closed while the hook ran.
  if (!m_bOpened) return 0;
  return CloseOpened(task, record);
}
#endif

template <class Call>
int16_t CConnection::CallIfOpened(CCommTask* task, EXE_ERROR* record, Call call) {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (!m_bOpened || m_ConnectionId < 0) return 0;
  int16_t r = Unlocked(call);
  return r != 0 ? task->SetError(r, record) : 0;
}

int16_t CConnection::ClearConnection(CCommTask* task, EXE_ERROR* record) {
  return CallIfOpened(task, record, [&] { return GetPA().io_clear(m_ConnectionId); });
}

int16_t CConnection::CancelConnection(uint32_t jobPA, CCommTask* task, EXE_ERROR* record) {
  return CallIfOpened(task, record, [&] { return GetPA().io_cancel(m_ConnectionId, jobPA); });
}

// ---- synchronous I/O ----
//
// The access mutex guards the connection's state only; it is released for
// the adapter call, so a read that blocks does not block a write.

bool CConnection::EnterIO(uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record, int16_t& connectionId,
                          uint32_t& phase, int16_t& failure) {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) {
    failure = task->SetError(lock.GetResult(), record);
    return false;
  }
  m_IOState = 0;
  task->m_IOTimeout = timeoutMs;
  task->m_pConnection = this;
  // The id is copied out under the mutex because the adapter call that follows runs without it.
  // The phase is handed out the same way, so the caller decides between starting and collecting on
  // the value found at entry.
  connectionId = m_ConnectionId;
  phase = task->m_ConnScratch;
  return true;
}

bool CConnection::EnterSync(uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record, int16_t& connectionId,
                            int16_t& failure) {
  // A length left from an earlier call would make MapResult turn a failure into 0.
  task->m_Completion = PA_IO_RESULT{0, 0};
  uint32_t phase;
  return EnterIO(timeoutMs, task, record, connectionId, phase, failure);
}

// With a record the I/O state becomes 1 for a mapped success and 2 for a failure. Without one it
// stays at the 0 that EnterIO set. A failure to take the mutex replaces the adapter's answer.
int16_t CConnection::EndSync(int16_t result, CCommTask* task, EXE_ERROR* record) {
  int16_t mapped = record ? MapResult(result, task, record) : result;
  int16_t locked = RecordIOEnd(true, record ? (mapped == 0 ? 1 : 2) : kKeepIOState);
  if (locked != 0) return record ? task->SetError(locked, record) : locked;
  return mapped;
}

#if !GDI_GEN43
int16_t CConnection::Read(uint32_t timeoutMs, void* data, uint32_t length, uint32_t* count, CCommTask* task,
                          EXE_ERROR* record) {
  int16_t connectionId, failure;
  if (!EnterSync(timeoutMs, task, record, connectionId, failure)) return failure;
  int16_t r = GetPA().io_read(connectionId, data, length, &task->m_Completion, 0, timeoutMs);
  // Reported on failure too, so a caller can see a partial transfer.
  if (count) *count = task->m_Completion.length;
  return EndSync(r, task, record);
}

int16_t CConnection::ReadBuffer(uint32_t timeoutMs, CConnectionBuffer& buffer, uint32_t length,
                                CCommTask* task, EXE_ERROR* record) {
  // Comes before any state is touched, because it may throw. With position 20 and length 50 the
  // buffer holds at least 70 bytes; if 30 arrive, the position moves to 50.
  buffer.Reserve(buffer.GetPosition() + length);
  int16_t connectionId, failure;
  if (!EnterSync(timeoutMs, task, record, connectionId, failure)) return failure;
  int16_t r = GetPA().io_read(connectionId, buffer.GetData() + buffer.GetPosition(), length,
                              &task->m_Completion, 0, timeoutMs);
  int16_t result = EndSync(r, task, record);
  // Without a record the bytes count whenever any arrived; with one, when
  // the mapped result is success.
  if (record ? result == 0 : (r == 0 || task->m_Completion.length > 0))
    buffer.Advance(task->m_Completion.length);
  return result;
}

int16_t CConnection::Write(uint32_t timeoutMs, const void* data, uint32_t length, uint32_t* count,
                           CCommTask* task, EXE_ERROR* record) {
  int16_t connectionId, failure;
  if (!EnterSync(timeoutMs, task, record, connectionId, failure)) return failure;
  int16_t r = GetPA().io_write(connectionId, data, length, &task->m_Completion, 0, timeoutMs);
  if (count) *count = task->m_Completion.length;
  return EndSync(r, task, record);
}

int16_t CConnection::WriteBuffer(uint32_t timeoutMs, CConnectionBuffer& buffer, CCommTask* task,
                                 EXE_ERROR* record) {
  int16_t connectionId, failure;
  if (!EnterSync(timeoutMs, task, record, connectionId, failure)) return failure;
  // Sends the bytes from the start up to the fill position and leaves the position alone, so the
  // caller clears the buffer before filling it with the next message.
  int16_t r = GetPA().io_write(connectionId, buffer.GetData(), buffer.GetPosition(), &task->m_Completion, 0,
                               timeoutMs);
  return EndSync(r, task, record);
}

int16_t CConnection::Execute(uint32_t function, void* input, void* output, uintptr_t value,
                             uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record) {
  int16_t connectionId, failure;
  if (!EnterSync(timeoutMs, task, record, connectionId, failure)) return failure;
  int16_t r = GetPA().io_execute(connectionId, function, input, output, value, 0, timeoutMs);
  // io_execute is given no completion record, so its answer is placed in the task's record here,
  // widened with its sign: -1 becomes 0xFFFFFFFF.
  task->m_Completion = PA_IO_RESULT{static_cast<uint32_t>(static_cast<int32_t>(r)), 0};
  return EndSync(r, task, record);
}
#endif

// ---- asynchronous I/O ----
//
// A call starts an adapter job on a copy of the task (phase 0 or 2 of the
// connection scratch word) or collects what its completion brought (1 and
// 3). The completion record is cleared only when a job starts: a collecting
// call needs what the completion put there.

CCommTaskAsync* CConnection::StartAsyncJob(uint32_t nextPhase, CCommTask* task, EXE_ERROR* record,
                                           int16_t& failure) {
  task->m_Completion = PA_IO_RESULT{0, 0};
  // Moved on before the copy is made, so the task and its job agree that the next call is a
  // collecting one. When the job cannot start, the word goes back to 0.
  task->m_ConnScratch = nextPhase;
  CCommTaskAsync* job = new CCommTaskAsync(*task);
  job->SetJobOwned(true);
  // Held until the adapter has either taken the job on or answered it at
  // once, whatever a cancel does with the registered job meanwhile.
  job->Pin();
  int16_t r = job->StartPending(1);
  if (r != 0) {
    job->Unpin();
    CCommTask::Delete(job);
    task->m_ConnScratch = 0;
    RecordIOEnd(false, 2);
    failure = task->SetError(r, record);
    return nullptr;
  }
  return job;
}

int16_t CConnection::LeaveToCompletion(CCommTaskAsync* job) {
  // The job must not be touched after this: once unpinned, it may be ended by its completion.
  job->Unpin();
  return 1;
}

void CConnection::EndJobAtOnce(CCommTaskAsync* job, uint32_t timeoutMs, CCommTask* task) {
  bool released = false;
  job->Stop(timeoutMs, &released);
  // Copied while the pin still holds the job, as a cancel may delete it after Unpin. The caller's
  // atOnce step then reads the bytes from the task.
  task->m_Completion = job->m_Completion;
  job->Unpin();
  // A job that a cancel stopped first is the cancel's to delete.
  if (released) CCommTask::Delete(job);
  // Finished at once: the next call starts a new job.
  task->m_ConnScratch = 0;
}

int16_t CConnection::MapAtOnce(int16_t result, CCommTask* task, EXE_ERROR* record) {
  int16_t mapped = MapResult(result, task, record);
  // The I/O state follows the adapter's own code, not the mapped one: a failure code with 12 bytes
  // moved answers 0 here but records state 2.
  int16_t locked = RecordIOEnd(true, (result == 0 || result == 1) ? 1 : 2);
  if (locked != 0) return task->SetError(locked, record);
  return mapped;
}

int16_t CConnection::CollectAsync(uint32_t nextPhase, CCommTask* task, EXE_ERROR* record) {
  // The low 16 bits hold the adapter's signed answer, so they are cast back before the comparison.
  // Codes other than the time-out do not fail the call; they stay in the task's completion record
  // for the caller to look at.
  if (static_cast<int16_t>(task->m_Completion.code & 0xFFFF) == PA_ERR_TIMEOUT) {
    RecordIOEnd(false, 2);
    return task->SetError(GDIERROR_EXE_EE_TIMEOUT, record);
  }
  task->m_ConnScratch = nextPhase;
  if (int16_t locked = RecordIOEnd(false, 1); locked != 0) return task->SetError(locked, record);
  return 0;
}

#if !GDI_GEN43
int16_t CConnection::ReadAsync(uint32_t timeoutMs, CConnectionBuffer& buffer, uint32_t length,
                               CCommTask* task, EXE_ERROR* record) {
  // The adapter may write into this block until the job completes, so the buffer must neither grow
  // nor go away meanwhile. The collecting call repeats the line with the position unmoved, and
  // with the same length nothing is reallocated.
  buffer.Reserve(buffer.GetPosition() + length);
  int16_t connectionId, failure;
  uint32_t phase;
  if (!EnterIO(timeoutMs, task, record, connectionId, phase, failure)) return failure;
  // A write followed by a read in one task steps the scratch word through 1 (write pending), 2
  // (write collected), 3 (read pending) and 0 (read collected).
  if (phase <= 2) {
    return RunAsyncJob(
        3, timeoutMs, task, record,
        [&](CCommTaskAsync* job) {
          return GetPA().io_read(connectionId, buffer.GetData() + buffer.GetPosition(), length,
                                 &job->m_Completion, job->m_JobPA, job->m_IOTimeout);
        },
        [&](int16_t) { buffer.Advance(task->m_Completion.length); });
  }
  if (phase == 3) buffer.Advance(task->m_Completion.length);
  return CollectAsync(0, task, record);
}

int16_t CConnection::WriteAsync(uint32_t timeoutMs, CConnectionBuffer& buffer, CCommTask* task,
                                EXE_ERROR* record) {
  int16_t connectionId, failure;
  uint32_t phase;
  if (!EnterIO(timeoutMs, task, record, connectionId, phase, failure)) return failure;
  // Phase 1 is the word a pending write leaves, so that value alone among 0 to 3 collects. The
  // word then moves to 2, from which a read or another write can start.
  if (phase == 0 || phase == 2 || phase == 3) {
    return RunAsyncJob(
        1, timeoutMs, task, record,
        [&](CCommTaskAsync* job) {
          // The bytes are sent from the caller's block without a copy here, so they must stay
          // unchanged until the completion.
          return GetPA().io_write(connectionId, buffer.GetData(), buffer.GetPosition(), &job->m_Completion,
                                  job->m_JobPA, job->m_IOTimeout);
        },
        [](int16_t) {});
  }
  return CollectAsync(2, task, record);
}

int16_t CConnection::ExecuteAsync(bool oneStep, uint32_t function, void* input, void* output, uintptr_t value,
                                  uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record) {
  int16_t connectionId, failure;
  uint32_t phase;
  if (!EnterIO(timeoutMs, task, record, connectionId, phase, failure)) return failure;
  // With oneStep the word goes 0, 1, 0; without it 0, 3, 2, which leaves the task ready to start a
  // further job from phase 2.
  if (phase == 0 || phase == 2) {
    return RunAsyncJob(
        oneStep ? 1 : 3, timeoutMs, task, record,
        [&](CCommTaskAsync* job) {
          return GetPA().io_execute(connectionId, function, input, output, value, job->m_JobPA,
                                    job->m_IOTimeout);
        },
        [&](int16_t r) { task->m_Completion = PA_IO_RESULT{static_cast<uint32_t>(static_cast<int32_t>(r)), 0}; });
  }
  return CollectAsync(oneStep ? 0 : 2, task, record);
}
#endif
