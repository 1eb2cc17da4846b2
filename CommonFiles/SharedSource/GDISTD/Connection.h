// Connections: one platform-adapter I/O extension plus one open device on
// it, with synchronous and asynchronous reads, writes and executes.
#pragma once

#include <cstdint>
#include <string>

#include "GDIMutex.h"
#include "GDITypes.h"
#include "NamedObject.h"

class CCommTask;
class CCommTaskAsync;
class CDevice;
class CGDIError;

// Growable byte buffer of the buffered reads and writes.
class CConnectionBuffer {
 public:
  CConnectionBuffer() = default;
  ~CConnectionBuffer();
  CConnectionBuffer(const CConnectionBuffer&) = delete;
  CConnectionBuffer& operator=(const CConnectionBuffer&) = delete;

  // Room for size bytes; throws std::bad_alloc when the block cannot grow.
  void Reserve(uint32_t size);
  // Moves the fill position on by count while it stays within the capacity.
  bool Advance(uint32_t count);
  void Clear() { m_Position = 0; }

  uint32_t GetCapacity() const { return m_Capacity; }
  uint32_t GetPosition() const { return m_Position; }
  uint8_t* GetData() const { return m_pData; }

 private:
  uint32_t m_Capacity = 0;
  uint32_t m_Position = 0;
  uint8_t* m_pData = nullptr;
};

#if GDI_GEN43
// The record of the 4.3 generation's synchronous reads and writes.
struct T_IO_BUFFER {
  uint32_t ulSize;    // capacity of pData in bytes
  uint32_t ulLength;  // bytes to write, or bytes read
  uint8_t* pData;
};
#endif

class CConnection : public CNamedObject {
 public:
#if GDI_GEN43
  // value: a further value of the device, kept for the driver.
  CConnection(const char* name, uint32_t connectId, CDevice* device, uint32_t value);
  ~CConnection() override;

  // Initiates the extension's interface and checks the extension's version
  // (4.3); an interface already initiated is left as it is. The flag is kept
  // for the drivers' calls and has no effect.
  virtual int16_t InitiateExtension(uint8_t flag, const char* moduleName, const char* interfaceName,
                                    CCommTask* task, EXE_ERROR* record);
#else
  CConnection(const char* name, uint32_t value, CDevice* device, CGDIError* errorObject, bool flag);
  ~CConnection() override;

  virtual int16_t InitiateExtension(const char* moduleName, const char* interfaceName, CCommTask* task,
                                    EXE_ERROR* record);
#endif
  virtual int16_t CheckExtensionVersion(const char* moduleName, uint8_t major, uint8_t minor, CCommTask* task,
                                        EXE_ERROR* record);
  virtual int16_t ConcludeExtension(CCommTask* task, EXE_ERROR* record);
  virtual int16_t OpenConnection(bool open, const std::string& deviceName, const void* config,
                                 uint32_t configLength, CCommTask* task, EXE_ERROR* record);
  // The 4.3 generation closes the device and, with open set, opens it again
  // with the stored name and settings; the current one configures it anew.
  virtual int16_t ReopenConnection(bool open, CCommTask* task, EXE_ERROR* record);
  virtual int16_t CloseConnection(CCommTask* task, EXE_ERROR* record);
  virtual int16_t ClearConnection(CCommTask* task, EXE_ERROR* record);
  virtual int16_t CancelConnection(uint32_t jobPA, CCommTask* task, EXE_ERROR* record);
#if GDI_GEN43
  // Each I/O call holds the access mutex only around the connection's
  // state, never during the adapter call: a read that blocks does not block
  // a write. With an error record a call answers 0 when the adapter reports
  // success or when bytes moved despite a failure code, else the recorded
  // adapter code; without one the adapter's code unchanged.
  virtual int16_t IOReadASYNC(CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs, EXE_ERROR* record);
  virtual int16_t IOReadSYNC(CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs, EXE_ERROR* record);
  virtual int16_t IOWriteASYNC(CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs, EXE_ERROR* record);
  virtual int16_t IOWriteSYNC(CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs, EXE_ERROR* record);
  virtual int16_t IOExecuteASYNC(CCommTask* task, uint8_t flag, uint32_t function, void* input, void* output,
                                 uintptr_t value, uint32_t timeoutMs, EXE_ERROR* record);
  virtual int16_t IOExecuteSYNC(CCommTask* task, uint8_t flag, uint32_t function, void* input, void* output,
                                uintptr_t value, uint32_t timeoutMs, EXE_ERROR* record);
#else
  virtual int16_t ReadAsync(uint32_t timeoutMs, CConnectionBuffer& buffer, uint32_t length, CCommTask* task,
                            EXE_ERROR* record);
  virtual int16_t Read(uint32_t timeoutMs, void* data, uint32_t length, uint32_t* count, CCommTask* task,
                       EXE_ERROR* record);
  virtual int16_t ReadBuffer(uint32_t timeoutMs, CConnectionBuffer& buffer, uint32_t length, CCommTask* task,
                             EXE_ERROR* record);
  virtual int16_t WriteAsync(uint32_t timeoutMs, CConnectionBuffer& buffer, CCommTask* task,
                             EXE_ERROR* record);
  virtual int16_t Write(uint32_t timeoutMs, const void* data, uint32_t length, uint32_t* count,
                        CCommTask* task, EXE_ERROR* record);
  virtual int16_t WriteBuffer(uint32_t timeoutMs, CConnectionBuffer& buffer, CCommTask* task,
                              EXE_ERROR* record);
  virtual int16_t ExecuteAsync(bool oneStep, uint32_t function, void* input, void* output, uintptr_t value,
                               uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record);
  virtual int16_t Execute(uint32_t function, void* input, void* output, uintptr_t value, uint32_t timeoutMs,
                          CCommTask* task, EXE_ERROR* record);
#endif
  virtual int16_t OnOpened(bool opened, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnClosing(bool opened, CCommTask* task, EXE_ERROR* record) = 0;

#if GDI_GEN43
  uint32_t GetConnectId() const { return m_ConnectId; }
  uint32_t GetValue() const { return m_Value; }
  uint32_t GetTimeout() const { return m_DefaultTimeout; }
  void SetTimeout(uint32_t timeoutMs) { m_DefaultTimeout = timeoutMs; }
#endif


  int16_t ResetIOState();
  static uint16_t GetWordBE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
  static void SetWordBE(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  }
  static uint32_t GetDWordBE(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  }

  bool IsOpened() const { return m_bOpened; }
  int16_t GetExtensionId() const { return m_ExtensionId; }
  int16_t GetConnectionId() const { return m_ConnectionId; }
  int32_t GetIOState() const;
  double GetLastIOTime() const;
  uint32_t GetDefaultTimeout() const { return m_DefaultTimeout; }
  CDevice* GetDevice() const { return m_pDevice; }
  CGDIError* GetOwnerErrorObject() const { return m_pError; }
  CGDISemaphore& GetIOSemaphore() { return m_IOSem; }

 protected:
  // Guards the connection's state, the I/O state and the time of the last
  // I/O included; never held across an adapter I/O call.
  mutable CGDIMutex m_AccessMutex;
  CGDISemaphore m_IOSem;
  CDevice* m_pDevice;
  CGDIError* m_pError;
  int16_t m_ExtensionId = -1;
  int16_t m_ConnectionId = -1;
  std::string m_DeviceName;
  void* m_pConfig = nullptr;
  uint32_t m_ConfigCapacity = 0;
  uint32_t m_ConfigLength = 0;
  uint32_t m_DefaultTimeout = 20000;
  double m_LastIOTime = 0.0;
  bool m_bOpened = false;
  uint32_t m_Value;
  bool m_bFlag;
  int32_t m_IOState = 3;
#if GDI_GEN43
  uint32_t m_ConnectId;
#endif

 private:
  // Keeps the device name and settings of an open for a later reopen.
  int16_t StoreOpenSettings(const std::string& deviceName, const void* config, uint32_t configLength,
                            CCommTask* task, EXE_ERROR* record);
  int16_t OpenOrConfigure(bool open, CCommTask* task, EXE_ERROR* record);
  int16_t CloseOpened(CCommTask* task, EXE_ERROR* record);
  // A driver hook that refuses the opened device closes it again.
  int16_t CloseIfRefused(int16_t hookResult, CCommTask* task);
  static constexpr int32_t kKeepIOState = -1;
  // The end of an I/O call, under the access mutex: the time of the last I/O
  // when asked, and the I/O state unless kKeepIOState. A read blocked on the
  // device does not hold the mutex, so a write may end meanwhile.
  int16_t RecordIOEnd(bool recordTime, int32_t state);
  int16_t MapResult(int16_t result, CCommTask* task, EXE_ERROR* record);
  // An adapter call made with the access mutex released.
  template <class Call>
  int16_t Unlocked(Call call);
  // An adapter call on the open device; a closed one answers 0.
  template <class Call>
  int16_t CallIfOpened(CCommTask* task, EXE_ERROR* record, Call call);

  // The start of every I/O call, under the access mutex: the I/O state is
  // reset and the task bound to this connection. False when the mutex could
  // not be taken; failure then holds the call's answer.
  bool EnterIO(uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record, int16_t& connectionId, uint32_t& phase,
               int16_t& failure);
  bool EnterSync(uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record, int16_t& connectionId,
                 int16_t& failure);
  // The answer of a synchronous call: the adapter's code without a record,
  // else the mapped code, which also sets the I/O state.
  int16_t EndSync(int16_t result, CCommTask* task, EXE_ERROR* record);
  // Registers a job-owned copy of the task for an adapter job; null when it
  // could not start (failure then holds the call's answer).
  CCommTaskAsync* StartAsyncJob(uint32_t nextPhase, CCommTask* task, EXE_ERROR* record, int16_t& failure);
  // The adapter took the job on: its completion ends it.
  int16_t LeaveToCompletion(CCommTaskAsync* job);
  // The adapter answered at once: the job ends here with its completion
  // record copied into the task.
  void EndJobAtOnce(CCommTaskAsync* job, uint32_t timeoutMs, CCommTask* task);
  int16_t MapAtOnce(int16_t result, CCommTask* task, EXE_ERROR* record);
  // Starts the adapter job that call(job) issues on a job-owned copy of the
  // task: 1 when the adapter took it on, else the job ends here, atOnce(r)
  // sees what the adapter answered and the mapped answer comes back.
  template <class Call, class AtOnce>
  int16_t RunAsyncJob(uint32_t nextPhase, uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record, Call call,
                      AtOnce atOnce);
  // A call after the completion: a time-out fails it, otherwise the scratch
  // word moves to nextPhase.
  int16_t CollectAsync(uint32_t nextPhase, CCommTask* task, EXE_ERROR* record);
};

template <class Call>
int16_t CConnection::Unlocked(Call call) {
  int16_t relock = 0;
  CGDIMutexUnlock unlock(m_AccessMutex, relock);
  return call();
}

template <class Call, class AtOnce>
int16_t CConnection::RunAsyncJob(uint32_t nextPhase, uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record,
                                 Call call, AtOnce atOnce) {
  int16_t failure;
  CCommTaskAsync* job = StartAsyncJob(nextPhase, task, record, failure);
  if (!job) return failure;
  int16_t r = call(job);
  if (r == 1) return LeaveToCompletion(job);
  EndJobAtOnce(job, timeoutMs, task);
  atOnce(r);
  return MapAtOnce(r, task, record);
}
