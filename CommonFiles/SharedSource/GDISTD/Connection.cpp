#include "Connection.h"

#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "GDI_API4.h"
#include "PA_API4.h"

// ---- CConnectionBuffer ----

CConnectionBuffer::~CConnectionBuffer() {
  if (m_pData) GetPA().os_free(m_pData);
}

void CConnectionBuffer::Reserve(uint32_t size) {
  if (size <= m_Capacity) return;
  void* p = m_pData ? PA_Reallocate(m_pData, size) : PA_Allocate(size);
  if (!p) {
    if (m_pData) GetPA().os_free(m_pData);
    m_pData = nullptr;
    m_Capacity = 0;
    m_Position = 0;
    throw std::bad_alloc();
  }
  m_pData = static_cast<uint8_t*>(p);
  std::memset(m_pData + m_Capacity, 0, size - m_Capacity);
  m_Capacity = size;
}

bool CConnectionBuffer::Advance(uint32_t count) {
  // A read that fills the room exactly keeps its bytes: the position may
  // reach the capacity.
  uint64_t next = static_cast<uint64_t>(m_Position) + count;
  if (next > m_Capacity) return false;
  m_Position = static_cast<uint32_t>(next);
  return true;
}

// ---- CConnection ----

CConnection::CConnection(const char* name, uint32_t value, CDevice* device, CGDIError* errorObject, bool flag)
    : CNamedObject(name),
      m_AccessMutex(30000, (std::string(name ? name : "Noname") + ":AccessConnection").c_str()),
      m_IOSem((std::string(name ? name : "Noname") + ":IOConnection").c_str()),
      m_pDevice(device),
      m_pError(errorObject),
      m_Value(value),
      m_bFlag(flag) {}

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

void CConnection::RecordIOTime() {
  PA_TIME now{};
  GetPA().os_time(&now);
  m_LastIOTime = static_cast<double>(now.seconds) + static_cast<double>(now.microseconds) * 1e-6;
}

int16_t CConnection::MapResult(int16_t result, CCommTask* task, EXE_ERROR* record) {
  if (result == 0 || result == 1 || task->m_Completion.length > 0) return 0;
  return task->SetError(result, record);
}

int16_t CConnection::InitiateExtension(const char* moduleName, const char* interfaceName, CCommTask* task,
                                       EXE_ERROR* record) {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (m_ExtensionId > 0) return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
  int16_t r;
  {
    int16_t relock = 0;
    CGDIMutexUnlock unlock(m_AccessMutex, relock);
    r = GetPA().io_initiate(moduleName, interfaceName);
  }
  m_ExtensionId = r;
  if (r < 0) return task->SetError(GDIERROR_RUN_IOERR_OPEN, record);
  return 0;
}

int16_t CConnection::CheckExtensionVersion(const char* moduleName, uint8_t major, uint8_t minor,
                                           CCommTask* task, EXE_ERROR* record) {
  int16_t r = GetPA().io_initiate(moduleName, "VENDOR_VERSION");
  if (r != static_cast<int16_t>(major * 256 + minor)) return task->SetError(GDIERROR_EXE_RE_CAP_UNA, record);
  return 0;
}

int16_t CConnection::ConcludeExtension(CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (m_ExtensionId < 0) return 0;
  int16_t r;
  {
    int16_t relock = 0;
    CGDIMutexUnlock unlock(m_AccessMutex, relock);
    r = GetPA().io_conclude(m_ExtensionId);
  }
  if (r != 0) return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
  m_ExtensionId = -1;
  return 0;
}

int16_t CConnection::OpenOrConfigure(bool open, CCommTask* task, EXE_ERROR* record) {
  if (open) {
    PA_OPEN_PARAMS params{};
    params.deviceName = m_DeviceName.c_str();
    params.extensionId = m_ExtensionId;
    params.configuration = m_pConfig;
    params.complete = &io_complete;
    params.event = &io_event;
    int16_t r;
    if (m_ConnectionId < 0) {
      {
        int16_t relock = 0;
        CGDIMutexUnlock unlock(m_AccessMutex, relock);
        r = GetPA().io_open(&params);
      }
      m_ConnectionId = r;
      if (r < 0) {
        m_bOpened = false;
        return task->SetError(GDIERROR_RUN_IOERR_OPEN, record);
      }
    } else {
      {
        int16_t relock = 0;
        CGDIMutexUnlock unlock(m_AccessMutex, relock);
        r = GetPA().io_config(m_ConnectionId, &params);
      }
      if (r != 0) {
        m_bOpened = false;
        return task->SetError(r, record);
      }
    }
    m_bOpened = true;
  } else if (m_bOpened) {
    int16_t r;
    {
      int16_t relock = 0;
      CGDIMutexUnlock unlock(m_AccessMutex, relock);
      r = GetPA().io_close(m_ConnectionId);
    }
    if (r != 0) return task->SetError(r, record);
    m_bOpened = false;
    m_ConnectionId = -1;
  }
  return 0;
}

int16_t CConnection::OpenConnection(bool open, const std::string& deviceName, const void* config,
                                    uint32_t configLength, CCommTask* task, EXE_ERROR* record) {
  bool opened;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    // The device name and configuration go with the open record and are kept
    // for a reopen.
    m_DeviceName = deviceName;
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
    int16_t r = OpenOrConfigure(open, task, record);
    if (r != 0) return r;
    opened = m_bOpened;
  }
  int16_t r = OnOpened(opened, task, record);
  if (r != 0) {
    CloseConnection(task, nullptr);
    return r;
  }
  return 0;
}

int16_t CConnection::ReopenConnection(bool open, CCommTask* task, EXE_ERROR* record) {
  bool opened;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    int16_t r = OpenOrConfigure(open, task, record);
    if (r != 0) return r;
    opened = m_bOpened;
  }
  int16_t r = OnReopened(opened, task, record);
  if (r != 0) {
    CloseConnection(task, nullptr);
    return r;
  }
  return 0;
}

int16_t CConnection::CloseConnection(CCommTask* task, EXE_ERROR* record) {
  int16_t r = OnClosing(m_bOpened, task, record);
  if (r != 0) return r;
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (!m_bOpened) return 0;
  {
    int16_t relock = 0;
    CGDIMutexUnlock unlock(m_AccessMutex, relock);
    r = GetPA().io_close(m_ConnectionId);
  }
  if (r != 0) return task->SetError(r, record);
  m_bOpened = false;
  m_ConnectionId = -1;
  return 0;
}

int16_t CConnection::ClearConnection(CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (!m_bOpened || m_ConnectionId < 0) return 0;
  int16_t r;
  {
    int16_t relock = 0;
    CGDIMutexUnlock unlock(m_AccessMutex, relock);
    r = GetPA().io_clear(m_ConnectionId);
  }
  return r != 0 ? task->SetError(r, record) : 0;
}

int16_t CConnection::CancelConnection(uint32_t jobPA, CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  if (!m_bOpened || m_ConnectionId < 0) return 0;
  int16_t r;
  {
    int16_t relock = 0;
    CGDIMutexUnlock unlock(m_AccessMutex, relock);
    r = GetPA().io_cancel(m_ConnectionId, jobPA);
  }
  return r != 0 ? task->SetError(r, record) : 0;
}

// ---- synchronous I/O ----
//
// The access mutex guards the connection's state only; it is released for
// the adapter call, so a read that blocks does not block a write.

namespace {

enum class SyncOp { Read, Write, Execute };

}  // namespace

#define GDI_CONNECTION_SYNC(CALL)                                         \
  task->m_Completion = PA_IO_RESULT{0, 0};                                \
  int16_t connectionId;                                                   \
  {                                                                       \
    CGDIMutexLock lock(m_AccessMutex);                                    \
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record); \
    m_IOState = 0;                                                        \
    task->m_IOTimeout = timeoutMs;                                        \
    task->m_pConnection = this;                                           \
    connectionId = m_ConnectionId;                                        \
  }                                                                       \
  int16_t r = CALL;                                                       \
  RecordIOTime();

int16_t CConnection::Read(uint32_t timeoutMs, void* data, uint32_t length, uint32_t* count, CCommTask* task,
                          EXE_ERROR* record) {
  GDI_CONNECTION_SYNC(GetPA().io_read(connectionId, data, length, &task->m_Completion, 0, timeoutMs))
  if (count) *count = task->m_Completion.length;
  if (!record) return r;
  int16_t mapped = MapResult(r, task, record);
  m_IOState = mapped == 0 ? 1 : 2;
  return mapped;
}

int16_t CConnection::ReadBuffer(uint32_t timeoutMs, CConnectionBuffer& buffer, uint32_t length,
                                CCommTask* task, EXE_ERROR* record) {
  buffer.Reserve(buffer.GetPosition() + length);
  GDI_CONNECTION_SYNC(GetPA().io_read(connectionId, buffer.GetData() + buffer.GetPosition(), length,
                                      &task->m_Completion, 0, timeoutMs))
  if (!record) {
    if (r == 0 || task->m_Completion.length > 0) buffer.Advance(task->m_Completion.length);
    return r;
  }
  int16_t mapped = MapResult(r, task, record);
  if (mapped == 0) buffer.Advance(task->m_Completion.length);
  m_IOState = mapped == 0 ? 1 : 2;
  return mapped;
}

int16_t CConnection::Write(uint32_t timeoutMs, const void* data, uint32_t length, uint32_t* count,
                           CCommTask* task, EXE_ERROR* record) {
  GDI_CONNECTION_SYNC(GetPA().io_write(connectionId, data, length, &task->m_Completion, 0, timeoutMs))
  if (count) *count = task->m_Completion.length;
  if (!record) return r;
  int16_t mapped = MapResult(r, task, record);
  m_IOState = mapped == 0 ? 1 : 2;
  return mapped;
}

int16_t CConnection::WriteBuffer(uint32_t timeoutMs, CConnectionBuffer& buffer, CCommTask* task,
                                 EXE_ERROR* record) {
  GDI_CONNECTION_SYNC(GetPA().io_write(connectionId, buffer.GetData(), buffer.GetPosition(),
                                       &task->m_Completion, 0, timeoutMs))
  if (!record) return r;
  int16_t mapped = MapResult(r, task, record);
  m_IOState = mapped == 0 ? 1 : 2;
  return mapped;
}

int16_t CConnection::Execute(uint32_t function, void* input, void* output, uintptr_t value,
                             uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record) {
  GDI_CONNECTION_SYNC(GetPA().io_execute(connectionId, function, input, output, value, 0, timeoutMs))
  task->m_Completion = PA_IO_RESULT{static_cast<uint32_t>(static_cast<int32_t>(r)), 0};
  if (!record) return r;
  int16_t mapped = MapResult(r, task, record);
  m_IOState = mapped == 0 ? 1 : 2;
  return mapped;
}

#undef GDI_CONNECTION_SYNC

// ---- asynchronous I/O ----

namespace {

enum AsyncPhase : uint32_t { kStartA = 0, kCollectWrite = 1, kStartB = 2, kCollectRead = 3 };

}  // namespace

int16_t CConnection::ReadAsync(uint32_t timeoutMs, CConnectionBuffer& buffer, uint32_t length,
                               CCommTask* task, EXE_ERROR* record) {
  buffer.Reserve(buffer.GetPosition() + length);
  int16_t connectionId;
  uint32_t phase;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    m_IOState = 0;
    task->m_IOTimeout = timeoutMs;
    task->m_pConnection = this;
    connectionId = m_ConnectionId;
    phase = task->m_ConnScratch;
  }
  // The completion record is cleared only when a job starts: a collecting
  // call needs what the completion put there.
  if (phase <= 2) {
    task->m_Completion = PA_IO_RESULT{0, 0};
    task->m_ConnScratch = 3;
    CCommTaskAsync* job = new CCommTaskAsync(*task);
    job->SetJobOwned(true);
    int16_t r = job->StartPending(1);
    if (r != 0) {
      delete job;
      task->m_ConnScratch = 0;
      m_IOState = 2;
      return task->SetError(r, record);
    }
    r = GetPA().io_read(connectionId, buffer.GetData() + buffer.GetPosition(), length, &job->m_Completion,
                        job->m_JobPA, job->m_IOTimeout);
    if (r == 1) return 1;
    RecordIOTime();
    job->Stop(timeoutMs);
    task->m_Completion = job->m_Completion;
    delete job;
    // Finished at once: the next call starts a new job.
    task->m_ConnScratch = 0;
    buffer.Advance(task->m_Completion.length);
    int16_t mapped = MapResult(r, task, record);
    m_IOState = (r == 0 || r == 1) ? 1 : 2;
    return mapped;
  }
  if (phase == 3) buffer.Advance(task->m_Completion.length);
  if (static_cast<int16_t>(task->m_Completion.code & 0xFFFF) == PA_ERR_TIMEOUT) {
    m_IOState = 2;
    return task->SetError(GDIERROR_EXE_EE_TIMEOUT, record);
  }
  task->m_ConnScratch = 0;
  m_IOState = 1;
  return 0;
}

int16_t CConnection::WriteAsync(uint32_t timeoutMs, CConnectionBuffer& buffer, CCommTask* task,
                                EXE_ERROR* record) {
  int16_t connectionId;
  uint32_t phase;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    m_IOState = 0;
    task->m_IOTimeout = timeoutMs;
    task->m_pConnection = this;
    connectionId = m_ConnectionId;
    phase = task->m_ConnScratch;
  }
  if (phase == 0 || phase == 2 || phase == 3) {
    task->m_Completion = PA_IO_RESULT{0, 0};
    task->m_ConnScratch = 1;
    CCommTaskAsync* job = new CCommTaskAsync(*task);
    job->SetJobOwned(true);
    int16_t r = job->StartPending(1);
    if (r != 0) {
      delete job;
      task->m_ConnScratch = 0;
      m_IOState = 2;
      return task->SetError(r, record);
    }
    r = GetPA().io_write(connectionId, buffer.GetData(), buffer.GetPosition(), &job->m_Completion,
                         job->m_JobPA, job->m_IOTimeout);
    if (r == 1) return 1;
    RecordIOTime();
    job->Stop(timeoutMs);
    task->m_Completion = job->m_Completion;
    delete job;
    task->m_ConnScratch = 0;
    int16_t mapped = MapResult(r, task, record);
    m_IOState = (r == 0 || r == 1) ? 1 : 2;
    return mapped;
  }
  if (static_cast<int16_t>(task->m_Completion.code & 0xFFFF) == PA_ERR_TIMEOUT) {
    m_IOState = 2;
    return task->SetError(GDIERROR_EXE_EE_TIMEOUT, record);
  }
  task->m_ConnScratch = 2;
  m_IOState = 1;
  return 0;
}

int16_t CConnection::ExecuteAsync(bool oneStep, uint32_t function, void* input, void* output, uintptr_t value,
                                  uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record) {
  int16_t connectionId;
  uint32_t phase;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    m_IOState = 0;
    task->m_IOTimeout = timeoutMs;
    task->m_pConnection = this;
    connectionId = m_ConnectionId;
    phase = task->m_ConnScratch;
  }
  if (phase == 0 || phase == 2) {
    task->m_Completion = PA_IO_RESULT{0, 0};
    task->m_ConnScratch = oneStep ? 1 : 3;
    CCommTaskAsync* job = new CCommTaskAsync(*task);
    job->SetJobOwned(true);
    int16_t r = job->StartPending(1);
    if (r != 0) {
      delete job;
      task->m_ConnScratch = 0;
      m_IOState = 2;
      return task->SetError(r, record);
    }
    r = GetPA().io_execute(connectionId, function, input, output, value, job->m_JobPA, job->m_IOTimeout);
    if (r == 1) return 1;
    RecordIOTime();
    job->Stop(timeoutMs);
    delete job;
    task->m_ConnScratch = 0;
    task->m_Completion = PA_IO_RESULT{static_cast<uint32_t>(static_cast<int32_t>(r)), 0};
    int16_t mapped = MapResult(r, task, record);
    m_IOState = (r == 0 || r == 1) ? 1 : 2;
    return mapped;
  }
  if (static_cast<int16_t>(task->m_Completion.code & 0xFFFF) == PA_ERR_TIMEOUT) {
    m_IOState = 2;
    return task->SetError(GDIERROR_EXE_EE_TIMEOUT, record);
  }
  task->m_ConnScratch = oneStep ? 0 : 2;
  m_IOState = 1;
  return 0;
}
