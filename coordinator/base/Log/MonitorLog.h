// The coordinator log ("monitor"): an optional protocol of the
// application's calls, written to a debug channel of the platform adapter.
//
// CMonitorFile wraps the channel; CMonitorLog adds the lock, the count of
// start calls not yet matched by a stop, the banner and the line formats.
// One CMonitorLog exists per process.
#pragma once

#include <atomic>
#include <cstdint>

#include "GdiErrorRecord.h"
#include "GdiExport.h"
#include "OSLib/CritSec.h"
#include "Strings/GdiString.h"

class GDI_EXPORT CMonitorFile {
 public:
  static constexpr uint32_t kMaxFileName = 1024;

  CMonitorFile() = default;
  ~CMonitorFile();
  CMonitorFile(const CMonitorFile&) = delete;
  CMonitorFile& operator=(const CMonitorFile&) = delete;

  // Takes the name (cut to 1024 characters; null counts as a name that
  // cannot be opened) and opens it. Returns the status.
  int OpenByName(const char* name);
  // Opens the channel under the stored name: status 0 and open on success,
  // -1 otherwise (also when the channel is open already).
  void Open();
  // Hands the line to the channel; returns the status unchanged.
  int WriteLine(const char* text);
  // As WriteLine with status 0 when open; status -1 otherwise.
  int WriteIfOpen(const char* text);
  void Close();

  // The local time as "dd.mm.yyyy" and "hh:mm:ss:mmm".
  static void GetTimeStamp(STRING& date, STRING& time);

  bool IsOpen() const { return m_open; }
  int32_t GetStatus() const { return m_status; }
  const char* GetFileName() const { return m_fileName; }

 protected:
  // Counted opens, under the caller's lock: the first opens the channel
  // under the name, later ones only count. A failed open leaves the count at
  // 0, so that a later call tries again. Answers whether this call opened
  // the channel; the caller then writes its banner.
  bool OpenCounted(std::atomic<int16_t>& count, const char* name);

  uint32_t m_channel = 0;  // 0: no channel
  bool m_open = false;
  int32_t m_status = -1;
  char m_fileName[kMaxFileName + 1] = {};
};

class GDI_EXPORT CMonitorLog : public CMonitorFile {
 public:
  CMonitorLog() = default;

  // GDICoordinator::GDICOStartMonitor: the first start opens the channel
  // and writes the banner; later ones only count.
  void Start(const char* path);
  // GDICoordinator::GDICOStopMonitor: the last stop closes the channel.
  void Stop();
  int16_t GetStartCount() const { return m_startCount.load(std::memory_order_relaxed); }

  // text, " - ", message.
  void LogMessage(const char* text, const char* message);
  // The line unchanged.
  void Write(const char* line);

  // "<function> - <data> -> [<address>] -> <value>".
  void LogCharValue(const char* dataName, const char* functionName, const void* value);
  void LogBooleanValue(const char* dataName, const char* functionName, const void* value);
  void LogULongValue(const char* dataName, const char* functionName, const void* value);
  void LogLongValue(const char* dataName, const char* functionName, const void* value);
  void LogShortValue(const char* dataName, const char* functionName, const void* value);  // enumerations too
  void LogUShortValue(const char* dataName, const char* functionName, const void* value);
  void LogFloatValue(const char* dataName, const char* functionName, const void* value);
  void LogDoubleValue(const char* dataName, const char* functionName, const void* value);
  void LogSizeValue(const char* dataName, const char* functionName, const void* object1, const void* object2,
                    const void* object3, uint32_t value);

  // The error dump of a failed call.
  void LogError(const STRING& text1, const STRING& text2, const STRING& text3, const char* functionName,
                const GDIERROR* error, int16_t coordinatorCode, const char* extraText);

  // The dump's text (also used by the engine's protocol, which puts " <- "
  // after the function name where this log puts " - ").
  static STRING FormatErrorDump(const STRING& text1, const STRING& text2, const STRING& text3,
                                const char* functionName, const char* functionSeparator,
                                const GDIERROR* error, int16_t coordinatorCode, const char* extraText);

 private:
  bool IsOn() const { return m_startCount.load(std::memory_order_relaxed) != 0; }
  void WriteValueLine(const char* dataName, const char* functionName, const void* value,
                      const char* valueText);
  void WriteBanner();

  CFastCriticalSection m_lock;
  std::atomic<int16_t> m_startCount{0};
};
