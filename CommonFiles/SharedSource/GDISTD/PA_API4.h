// The driver's binding to the platform adapter: every adapter function is
// resolved by name at load (interface version 0x403) and reached through one
// wrapper that never calls a function that could not be resolved.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>

#include "PlatformAdapter.h"

// The adapter's return codes with their texts, for failure lines.
class PAReturnCodeTexts {
 public:
  PAReturnCodeTexts();
  // Null for a code without text.
  const char* Find(int16_t code) const;

 private:
  std::map<int16_t, std::string> m_Texts;
};

class CPA_API4 {
 public:
  // Resolves through the imported getFuncAddress.
  explicit CPA_API4(const char* debugName);
  // Resolves through the given function; null resolves nothing.
  CPA_API4(const char* debugName, PA_getFuncAddress resolver);
  virtual ~CPA_API4();

  CPA_API4(const CPA_API4&) = delete;
  CPA_API4& operator=(const CPA_API4&) = delete;

  void ClearIOFunctions();
  int16_t GetResolvedCount() const { return m_nResolved; }

  // Debug channel.
  int16_t SetDebugName(const char* name);
  int16_t UseDebug(bool open);
  // Closes the channel when open and opens it again (at least one use
  // counted); -11 when it does not open.
  int16_t ReopenDebug();
  bool IsDebugOpen() const { return m_hDebug != 0; }
  uint16_t GetDebugRefCount() const { return m_nDebugRef; }
  int16_t DebugPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int16_t DebugVPrintf(const char* format, va_list args);
  void SetErrorTrace(bool on) { m_bErrorTrace = on; }
  bool GetErrorTrace() const { return m_bErrorTrace; }
  const PAReturnCodeTexts& GetReturnCodeTexts() const { return m_Texts; }

  // I/O functions (-25 when not resolved).
  int16_t io_initiate(const char* moduleName, const char* interfaceName);
  int16_t io_conclude(int16_t extensionId);
  int16_t io_open(const PA_OPEN_PARAMS* params);
  int16_t io_close(int16_t connectionId);
  int16_t io_clear(int16_t connectionId);
  int16_t io_config(int16_t connectionId, const PA_OPEN_PARAMS* params);
  int16_t io_cancel(int16_t connectionId, uint32_t jobPA);
  int16_t io_read(int16_t connectionId, void* data, uint32_t length, PA_IO_RESULT* result, uint32_t jobPA,
                  uint32_t timeoutMs);
  int16_t io_write(int16_t connectionId, const void* data, uint32_t length, PA_IO_RESULT* result,
                   uint32_t jobPA, uint32_t timeoutMs);
  int16_t io_execute(int16_t connectionId, uint32_t function, void* input, void* output, uintptr_t value,
                     uint32_t jobPA, uint32_t timeoutMs);

  // Operating-system functions (-91, 0 or null when not resolved).
  void* os_allocate(uint32_t size);
  void* os_reallocate(void* block, uint32_t size);
  int16_t os_free(void* block);
  uint32_t os_clock();
  void os_time(PA_TIME* now);
  void os_delay(uint32_t milliseconds);
  uint32_t os_setLPTimer(PA_COMPLETE_FN callback, uint32_t period, uint32_t jobPA, uint32_t count);
  int16_t os_killLPTimer(uint32_t timer);
  uint32_t os_createSem(uint32_t initialCount, const char* name);
  int16_t os_deleteSem(uint32_t semaphore, const char* name);
  int16_t os_waitSem(uint32_t semaphore, uint32_t timeoutMs, const char* name = nullptr);
  int16_t os_releaseSem(uint32_t semaphore, const char* name);
  uint32_t os_createMutex(const char* name);
  int16_t os_deleteMutex(uint32_t mutex, const char* name);
  int16_t os_waitMutex(uint32_t mutex, uint32_t timeoutMs, const char* name = nullptr);
  int16_t os_releaseMutex(uint32_t mutex, const char* name);
  uint32_t os_getLPNumber();
  int16_t os_writeDebug(uint32_t channel, const char* text);
  uint32_t GetDebugHandle() const { return m_hDebug; }

  // Failure lines (written only while the error trace is on and the channel open).
  void ReportPAError(const char* function, int16_t value, bool identifier);
  void ReportPAErrorData(const char* function, const char* name, int16_t value, bool identifier);
  // Builds the failure line into buf (at most size-1 characters).
  void FormatPACall(char* buf, size_t size, const char* function, const char* name, int16_t value,
                    bool identifier) const;

 private:
  void Resolve(PA_getFuncAddress resolver);
  // Calls a resolved function (an unresolved one answers notBound) and
  // writes the failure line for a non-zero answer.
  template <class Fn, class... Args>
  int16_t CallChecked(const char* function, const char* name, bool identifier, int16_t notBound, Fn fn,
                      Args... args);
  // Calls a resolved function that answers a handle; 0 (or no function)
  // writes the failure line.
  template <class Fn, class... Args>
  uint32_t CallForHandle(const char* function, const char* name, Fn fn, Args... args);

  struct Table {
    PA_io_initiate io_initiate;
    PA_io_conclude io_conclude;
    PA_io_open io_open;
    PA_io_close io_close;
    PA_io_clear io_clear;
    PA_io_config io_config;
    PA_io_stat io_stat;
    PA_io_cancel io_cancel;
    PA_io_read io_read;
    PA_io_write io_write;
    PA_io_execute io_execute;
    PA_os_allocate os_allocate;
    PA_os_reallocate os_reallocate;
    PA_os_free os_free;
    PA_os_clock os_clock;
    PA_os_time os_time;
    PA_os_delay os_delay;
    PA_os_settimer os_settimer;
    PA_os_killtimer os_killtimer;
    PA_os_setLPTimer os_setLPTimer;
    PA_os_killLPTimer os_killLPTimer;
    PA_os_createSem os_createSem;
    PA_os_deleteSem os_deleteSem;
    PA_os_waitSem os_waitSem;
    PA_os_releaseSem os_releaseSem;
    PA_os_createMutex os_createMutex;
    PA_os_deleteMutex os_deleteMutex;
    PA_os_waitMutex os_waitMutex;
    PA_os_releaseMutex os_releaseMutex;
    PA_os_getLPNumber os_getLPNumber;
    PA_os_openDebug os_openDebug;
    PA_os_closeDebug os_closeDebug;
    PA_os_writeDebug os_writeDebug;
  };
  Table m_F{};
  int16_t m_nResolved = 0;
  PAReturnCodeTexts m_Texts;
  uint32_t m_hDebug = 0;
  std::string m_DebugName;
  bool m_bErrorTrace = false;
  uint16_t m_nDebugRef = 0;
};

#if GDI_GEN43
class CPA_API4_3;
// The driver's one binding, "StdLog_PA".
CPA_API4_3& GetPA();
#include "PA_API4_3.h"
#else
// The driver's one binding, "StdLog_PA".
CPA_API4& GetPA();
#endif

// Allocation helpers through the binding (growable buffers).
void* PA_Allocate(uint32_t size);
void* PA_Reallocate(void* block, uint32_t size);
