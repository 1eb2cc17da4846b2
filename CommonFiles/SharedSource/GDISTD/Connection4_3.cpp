// The connection calls of the 4.3 generation: the extension and open steps
// with their debug lines, and the reads, writes and executes on T_IO_BUFFER
// records. They share the connection's state handling, its asynchronous
// jobs and its result mapping with the current generation.
#include "CTCtrl.h"
#include "Connection.h"
#include "PA_API4.h"

namespace {

// The extension version this generation's connections expect.
constexpr uint8_t kExtensionMajor = 4;
// CheckExtensionVersion joins the two into 4 * 256 + 3 = 1027 and accepts only an exact match, so
// a higher minor version is refused as well.
constexpr uint8_t kExtensionMinor = 3;

}  // namespace

// Answers 0 with m_ExtensionId positive, or an error with it at -1. The new id stays in a local
// variable until the version check has passed, so the member never shows an extension that may
// still be turned down.
int16_t CConnection::InitiateExtension(uint8_t, const char* moduleName, const char* interfaceName,
                                       CCommTask* task, EXE_ERROR* record) {
  if (!moduleName) moduleName = "";
  if (!interfaceName) interfaceName = "";
  CPA_API4_3& pa = GetPA();
  pa.DebugPrintf("CConnection::InitiateExtension( '%s', '%s' )", moduleName, interfaceName);
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  // A repeated initiate succeeds here, while the current generation answers it with an error.
  if (m_ExtensionId > 0) {
    pa.DebugPrintf("CConnection::InitiateExtension( '%s', '%s' ) already initialised.", moduleName,
                   interfaceName);
    return 0;
  }
  int16_t r = Unlocked([&] { return pa.io_initiate(moduleName, interfaceName); });
  // Zero counts as a failure in this generation. It is replaced by an error code because a
  // recorded 0 would read as success; a negative answer is passed on as it is.
  if (r <= 0) {
    m_ExtensionId = -1;
    return task->SetError(r < 0 ? r : int16_t(GDIERROR_RUN_IOERR_OPEN), record);
  }
  if (int16_t v = CheckExtensionVersion(moduleName, kExtensionMajor, kExtensionMinor, task, record); v != 0) {
    // An extension of another version is not kept open.
    Unlocked([&] { return pa.io_conclude(r); });
    m_ExtensionId = -1;
    return v;
  }
  m_ExtensionId = r;
  return 0;
}

// Without a record the mutex or adapter code is returned directly. A failed conclude keeps the id,
// so the call can be repeated.
int16_t CConnection::ConcludeExtension(CCommTask* task, EXE_ERROR* record) {
  CPA_API4_3& pa = GetPA();
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return record ? task->SetError(lock.GetResult(), record) : lock.GetResult();
  // Matches InitiateExtension, where only a positive id stands for a live extension; -1 means none
  // was initiated or it has been concluded.
  if (m_ExtensionId <= 0) {
    pa.DebugPrintf("CConnection::ConcludeExtension( '%hd' ) already concluded.", m_ExtensionId);
    return 0;
  }
  pa.DebugPrintf("CConnection::ConcludeExtension( '%hd' )", m_ExtensionId);
  int16_t r = Unlocked([&] { return pa.io_conclude(m_ExtensionId); });
  if (r != 0) return record ? task->SetError(r, record) : r;
  m_ExtensionId = -1;
  return 0;
}

// Stores the settings and opens under the mutex, then lets the driver's hook decide without it. A
// refusal by the hook closes the device again and becomes the answer of the call.
int16_t CConnection::OpenConnection(bool open, const std::string& deviceName, const void* config,
                                    uint32_t configLength, CCommTask* task, EXE_ERROR* record) {
  CPA_API4_3& pa = GetPA();
  bool opened;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    if (int16_t r = StoreOpenSettings(deviceName, config, configLength, task, record); r != 0) return r;
    pa.DebugPrintf("Try CConnection::OpenConnection  name: '%s'", m_DeviceName.c_str());
    int16_t r = OpenOrConfigure(open, task, record);
    pa.DebugPrintf(r == 0 ? "CConnection::OpenConnection  name: '%s' is Ok"
                          : "CConnection::OpenConnection  name: '%s' failed",
                   m_DeviceName.c_str());
    if (r != 0) {
      pa.DebugPrintf("CConnection::OpenConnection failed");
      return r;
    }
    // Read while the mutex is still held, so the hook is told the state this call produced.
    opened = m_bOpened;
  }
  int16_t r = CloseIfRefused(OnOpened(opened, task, record), task);
  pa.DebugPrintf(r == 0 ? "CConnection::OpenConnection ready" : "CConnection::OpenConnection failed");
  return r;
}

int16_t CConnection::ReopenConnection(bool open, CCommTask* task, EXE_ERROR* record) {
  CPA_API4_3& pa = GetPA();
  bool opened;
  {
    CGDIMutexLock lock(m_AccessMutex);
    if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
    pa.DebugPrintf("Try CConnection::ReopenConnection  name: '%s'", m_DeviceName.c_str());
    // Closing first sets the connection id to -1, which sends OpenOrConfigure to io_open and not
    // to io_config. If the close fails, nothing is opened. With open false the device ends up
    // closed, and OnReopened is still called with false.
    int16_t r = m_bOpened ? CloseOpened(task, record) : int16_t(0);
    if (r == 0) r = OpenOrConfigure(open, task, record);
    if (r != 0) {
      pa.DebugPrintf("CConnection::ReopenConnection failed");
      return r;
    }
    pa.DebugPrintf("CConnection::ReopenConnection  name: '%s' is Ok", m_DeviceName.c_str());
    opened = m_bOpened;
  }
  int16_t r = CloseIfRefused(OnReopened(opened, task, record), task);
  pa.DebugPrintf(r == 0 ? "CConnection::ReopenConnection ready" : "CConnection::ReopenConnection failed");
  return r;
}

// The hook is asked before the mutex is taken, and a nonzero answer leaves the device open. A
// connection that is not open counts as closed successfully.
int16_t CConnection::CloseConnection(CCommTask* task, EXE_ERROR* record) {
  int16_t r = OnClosing(m_bOpened, task, record);
  if (r != 0) return r;
  CGDIMutexLock lock(m_AccessMutex);
  if (!lock.IsTaken()) return record ? task->SetError(lock.GetResult(), record) : lock.GetResult();
  if (m_bOpened) r = CloseOpened(task, record);
  if (r == 0) GetPA().DebugPrintf("CConnection::CloseConnection ready");
  return r;
}

// ---- synchronous I/O ----

int16_t CConnection::IOReadSYNC(CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs, EXE_ERROR* record) {
  // The null test comes first because the next line writes through the pointer. The answer is a
  // recorded domain error with a record and the plain adapter code without one.
  if (!buffer) return record ? task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record) : int16_t(PA_ERR_PARAMETER);
  // Cleared before the mutex is asked for, so a call that fails early reports no bytes from an
  // earlier read.
  buffer->ulLength = 0;
  int16_t connectionId, failure;
  if (!EnterSync(timeoutMs, task, record, connectionId, failure)) return failure;
  int16_t r = GetPA().io_read(connectionId, buffer->pData, buffer->ulSize, &task->m_Completion, 0, timeoutMs);
  // Set whatever the adapter answered. If 40 of 256 bytes arrive along with a failure code,
  // ulLength is 40 and a call with a record answers 0.
  buffer->ulLength = task->m_Completion.length;
  return EndSync(r, task, record);
}

// ulLength is input here and is left unchanged; the number of bytes written is found in the task's
// completion record.
int16_t CConnection::IOWriteSYNC(CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs, EXE_ERROR* record) {
  if (!buffer) return record ? task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record) : int16_t(PA_ERR_PARAMETER);
  int16_t connectionId, failure;
  if (!EnterSync(timeoutMs, task, record, connectionId, failure)) return failure;
  int16_t r =
      GetPA().io_write(connectionId, buffer->pData, buffer->ulLength, &task->m_Completion, 0, timeoutMs);
  return EndSync(r, task, record);
}

// The unnamed flag takes no part in the call. Input and output go to the adapter as given, so
// their layout is a matter between the caller and the function it selects.
int16_t CConnection::IOExecuteSYNC(CCommTask* task, uint8_t, uint32_t function, void* input, void* output,
                                   uintptr_t value, uint32_t timeoutMs, EXE_ERROR* record) {
  int16_t connectionId, failure;
  if (!EnterSync(timeoutMs, task, record, connectionId, failure)) return failure;
  int16_t r = GetPA().io_execute(connectionId, function, input, output, value, 0, timeoutMs);
  // The adapter fills no completion record for an execute, so its answer is stored in its place,
  // sign kept.
  task->m_Completion = PA_IO_RESULT{static_cast<uint32_t>(static_cast<int32_t>(r)), 0};
  return EndSync(r, task, record);
}

// ---- asynchronous I/O ----
//
// The first call starts the adapter job (1: the job goes on, its completion
// runs the object's next step); the call in that step collects the result.

int16_t CConnection::IOReadASYNC(CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs, EXE_ERROR* record) {
  if (!buffer) return task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
  int16_t connectionId, failure;
  uint32_t phase;
  if (!EnterIO(timeoutMs, task, record, connectionId, phase, failure)) return failure;
  // One read uses two values of the scratch word: 0 starts a job and moves it to 1, and the
  // collecting call moves it back to 0. If the adapter answers at once, the word returns to 0 and
  // no collecting call is needed.
  if (phase != 1) {
    buffer->ulLength = 0;
    return RunAsyncJob(
        1, timeoutMs, task, record,
        [&](CCommTaskAsync* job) {
          // The job's completion record and time-out are used, not the task's, because the job
          // outlives this call. The record's pData must stay valid until the completion, as the
          // adapter may still be writing to it.
          return GetPA().io_read(connectionId, buffer->pData, buffer->ulSize, &job->m_Completion,
                                 job->m_JobPA, job->m_IOTimeout);
        },
        [&](int16_t) { buffer->ulLength = task->m_Completion.length; });
  }
  // Taken over before CollectAsync looks for a time-out, so the caller sees the count even when
  // the call then fails.
  buffer->ulLength = task->m_Completion.length;
  return CollectAsync(0, task, record);
}

// The buffer is needed on the collecting call only for the null test. Its data must remain
// unchanged from the start of the job to the completion.
int16_t CConnection::IOWriteASYNC(CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs, EXE_ERROR* record) {
  if (!buffer) return task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
  int16_t connectionId, failure;
  uint32_t phase;
  if (!EnterIO(timeoutMs, task, record, connectionId, phase, failure)) return failure;
  if (phase != 1) {
    return RunAsyncJob(
        1, timeoutMs, task, record,
        [&](CCommTaskAsync* job) {
          return GetPA().io_write(connectionId, buffer->pData, buffer->ulLength, &job->m_Completion,
                                  job->m_JobPA, job->m_IOTimeout);
        },
        [](int16_t) {});
  }
  // ulLength keeps the requested count; the number of bytes written stays in the task's completion
  // record.
  return CollectAsync(0, task, record);
}

int16_t CConnection::IOExecuteASYNC(CCommTask* task, uint8_t, uint32_t function, void* input, void* output,
                                    uintptr_t value, uint32_t timeoutMs, EXE_ERROR* record) {
  int16_t connectionId, failure;
  uint32_t phase;
  if (!EnterIO(timeoutMs, task, record, connectionId, phase, failure)) return failure;
  // Phase 1 means the job was started earlier, so the function is not sent to the device a second
  // time when the task comes back to collect.
  if (phase != 1) {
    return RunAsyncJob(
        1, timeoutMs, task, record,
        [&](CCommTaskAsync* job) {
          // The adapter receives the input and output pointers themselves, so both must outlive a
          // pending job. An answer other than 1 ends the job at once and is stored in the task as
          // the result.
          return GetPA().io_execute(connectionId, function, input, output, value, job->m_JobPA,
                                    job->m_IOTimeout);
        },
        [&](int16_t r) { task->m_Completion = PA_IO_RESULT{static_cast<uint32_t>(static_cast<int32_t>(r)), 0}; });
  }
  // Nothing is copied to the output here; the execute's result is read from the task's completion
  // record.
  return CollectAsync(0, task, record);
}
