// The engine's protocol channels: the API protocol (outcomes of the object
// operations, error dumps, data monitor lines) and the driver protocol
// (driver loading, every call through an order thread, callbacks, faults,
// and the lines of ProtocolPrintf), both written to debug channels of the
// platform adapter. GDIENGINE::InitLogging opens them; they stay open until
// the coordinator is unloaded.
#pragma once

#include <atomic>
#include <cstdint>

#include "GDIResultRef.h"
#include "GdiExport.h"
#include "Log/GdiErrorRecord.h"
#include "Log/MonitorLog.h"
#include "OSLib/CritSec.h"
#include "Strings/GdiString.h"

// The file wrapper of the engine's channels: the coordinator log's file,
// with a full stop before the milliseconds of its time stamp.
class GDI_EXPORT CProtocolFile : public CMonitorFile {
 public:
  // The local time as "dd.mm.yyyy" and "hh:mm:ss.mmm".
  static void GetTimeStamp(STRING& date, STRING& time);
};

class GDI_EXPORT CEngineProtocol : public CProtocolFile {
 public:
  CEngineProtocol() = default;
  ~CEngineProtocol();

  // The first open opens the channel and writes the banner; later ones count.
  void Open(const char* fileName);
  int16_t GetOpenCount() const { return m_openCount.load(std::memory_order_relaxed); }

  // "<function> - <text> -"
  void LogLine(const char* functionText, const char* text);
  // The line unchanged.
  void Write(const char* line);
  // "<text> - <number> -"
  void LogNumber(const char* text, uint32_t number);
  // "<title> - <text 1> - <text 2> - DriverId:<driver address, signed decimal>"
  void LogDriverId(const char* title, const char* text1, const char* text2, const void* driver);
  // The driver-identity line, then "  <Errorcodes> " and the result codes.
  void LogDriverError(const char* title, const char* text1, const char* text2, int16_t returnCode,
                      const TGDIResultRef* result, const void* driver);
  // The coordinator log's error dump with " <- " after the function name.
  void LogError(const STRING& text1, const STRING& text2, const STRING& text3, const char* functionName,
                const GDIERROR* error, int16_t coordinatorCode, const char* extraText);

  // "<function> - <data> -> [<address>] -> <value>"
  void MonitorCharValue(const char* dataName, const char* functionText, const void* value, bool numeric);
  void MonitorBooleanValue(const char* dataName, const char* functionText, const void* value);
  void MonitorULongValue(const char* dataName, const char* functionText, const void* value);
  void MonitorULongPair(const char* dataName, const char* functionText, const void* value);
  void MonitorLongValue(const char* dataName, const char* functionText, const void* value);
  void MonitorShortValue(const char* dataName, const char* functionText, const void* value);
  void MonitorUShortValue(const char* dataName, const char* functionText, const void* value);
  void MonitorFloatValue(const char* dataName, const char* functionText, const void* value);
  void MonitorDoubleValue(const char* dataName, const char* functionText, const void* value);

 private:
  bool IsOn() const { return m_openCount.load(std::memory_order_relaxed) != 0; }
  void WriteValueLine(const char* dataName, const char* functionText, const void* value,
                      const char* valueText);
  void WriteBanner();

  CFastCriticalSection m_lock;
  std::atomic<int16_t> m_openCount{0};
};

// The two channels, built when the library loads (LoadTimeGlobals.cpp).
GDI_EXPORT extern CEngineProtocol g_DriverProtocol;
GDI_EXPORT extern CEngineProtocol g_APIProtocol;

// Whether the driver protocol is open: what a step costs only to write it
// asks first.
inline bool DriverProtocolOn() {
  return g_DriverProtocol.GetOpenCount() != 0;
}

// The line logger of the driver protocol: "<source file base name>[<line>]"
// padded to 30 columns, " : " and the formatted text (cut at 4095
// characters); with echo also on standard output.
GDI_EXPORT void ProtocolPrintf(const char* sourceFile, int line, bool echo, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
