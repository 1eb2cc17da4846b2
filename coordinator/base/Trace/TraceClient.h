// The trace client: sends trace records of the coordinator's source modules
// to an outside trace viewer and takes the viewer's commands.
//
// Every source module owns one TraceModuleRecord. A module is registered
// with the viewer on its first trace call of a connection; nothing is sent
// as a message until the viewer has set the module's mask. Records are
// length-prefixed little-endian messages on the trace socket (see
// platform/TraceSocket.h); all traffic runs under one trace lock, so a
// viewer's halt stops every tracing thread until it resumes.
//
// Record layouts (after the 8-byte header of sequence number, format marker
// 1, type and payload length):
//   hello (2):        process id (4), 0x2000002 (4), 1 (1), 1 (1), low 32 bits
//                     of the address of TraceWrite (4)
//   registration (3): module id (8), version (4), name length with its NUL
//                     (2), two zero bytes, name and NUL, file name and NUL
//   mask (4):         module id (8), mask (4)
//   message (1):      thread id (4), module id (8), line (4), performance
//                     counter (8), kind (2), mask bit (4), offset of the
//                     function name (2), offset of the text (2), then class,
//                     function and text, each with its NUL (at most 4096 bytes)
//   halted (5):       empty
// The module id is the address of the module's record, at full width.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "GdiExport.h"

// Message kinds used by the coordinator.
inline constexpr uint16_t TRACE_KIND_VERSION = 0x11;       // module version line
inline constexpr uint16_t TRACE_KIND_CALL = 0x21;          // "-> Function Call"
inline constexpr uint16_t TRACE_KIND_RETURN = 0x41;        // "<- Return"
inline constexpr uint16_t TRACE_KIND_RETURN_EARLY = 0x42;  // "<- Return" from an early exit
inline constexpr uint16_t TRACE_KIND_TEXT = 0x81;          // a failure or progress text (TraceEnter)

// Mask bits of calls and returns.
inline constexpr uint32_t TRACE_MASK_CALLS = 0x8000000u;
inline constexpr uint32_t TRACE_MASK_RETURNS = 0x4000000u;
inline constexpr uint32_t TRACE_MASK_ALL = 0xFFFFFFFFu;

inline constexpr uint32_t TRACE_MODULE_HEADER = 0x10018u;

// One per source module, static, changed only by the trace client.
struct TraceModuleRecord {
  uint32_t header;  // TRACE_MODULE_HEADER; never read
  void* slot;       // the module's slot in the client's table; null until first use
  const char* moduleName;
  const char* fileName;
  uint32_t version;
  std::atomic<uint32_t> mask;  // set by the viewer; 0 at load
};

// Defines a module's record: TRACE_MODULE(s_trace, "GDIORDERTHREAD", 3);
#define TRACE_MODULE(variable, moduleName, version) \
  TraceModuleRecord variable = {TRACE_MODULE_HEADER, nullptr, moduleName, __FILE__, version, {0}}

// The tests callers make before building trace arguments.
inline bool TraceCallsOn(const TraceModuleRecord& module) {
  return (module.mask.load(std::memory_order_relaxed) & TRACE_MASK_CALLS) != 0;
}
inline bool TraceReturnsOn(const TraceModuleRecord& module) {
  return (module.mask.load(std::memory_order_relaxed) & (TRACE_MASK_CALLS | TRACE_MASK_RETURNS)) != 0;
}

// The single entry point: registers the module and, when the module's mask
// and maskBit have a bit in common, sends the formatted text as a message.
GDI_EXPORT void TraceWrite(TraceModuleRecord* module, int32_t line, const char* className,
                           const char* functionName, uint16_t kind, uint32_t maskBit, const char* format, ...)
    __attribute__((format(printf, 7, 8)));

// A text in two steps, for callers that format through a variadic form of
// their own: TraceEnter takes the trace lock and pushes the context (at most
// kContextDepth deep), the TraceText that must follow on the same thread
// sends the text under that context when the module's mask has maskBit,
// pops the context and leaves the lock. An entry that found the stack full
// sends "TRACE stack full (max. 10 entries)!" in place of its text.
GDI_EXPORT void TraceEnter(TraceModuleRecord* module, int32_t line, const char* className,
                           const char* functionName, uint16_t kind);
GDI_EXPORT void TraceText(uint32_t maskBit, const char* format, ...) __attribute__((format(printf, 2, 3)));
GDI_EXPORT void TraceTextV(uint32_t maskBit, const char* format, va_list args);

class GDI_EXPORT CTraceClient {
 public:
  // Record types.
  static constexpr uint8_t kMessage = 1;
  static constexpr uint8_t kHello = 2;
  static constexpr uint8_t kRegistration = 3;
  static constexpr uint8_t kMask = 4;
  static constexpr uint8_t kHalted = 5;
  static constexpr uint8_t kSetMask = 129;
  static constexpr uint8_t kSetMode = 130;
  static constexpr uint8_t kHalt = 131;
  static constexpr uint8_t kResume = 132;

  static constexpr uint8_t kFormatMarker = 1;
  static constexpr uint32_t kHelloConstant = 0x2000002u;
  static constexpr uint32_t kHeaderSize = 8;
  static constexpr uint32_t kMessageFixedSize = 34;
  static constexpr uint32_t kStringAreaSize = 4096;
  static constexpr uint32_t kBufferSize = kHeaderSize + kMessageFixedSize + kStringAreaSize;  // 4138
  static constexpr uint32_t kModuleSlots = 100;
  static constexpr uint32_t kContextDepth = 10;
  static constexpr uint32_t kReopenQuietMs = 1000;
  static constexpr int32_t kHelloPollMs = 1000;
  static constexpr uint8_t kModeNonBlocking = 0x01;
  static constexpr uint8_t kModeHaltAfterRegistration = 0x10;

  // The process's client, built on first use and kept to the end.
  static CTraceClient& Instance();

  void Write(TraceModuleRecord* module, int32_t line, const char* className, const char* functionName,
             uint16_t kind, uint32_t maskBit, const char* format, va_list args);
  void Enter(TraceModuleRecord* module, int32_t line, const char* className, const char* functionName,
             uint16_t kind);
  void Text(uint32_t maskBit, const char* format, va_list args);

  // Handles the viewer's commands: 0 only what is pending, a positive number
  // of milliseconds, or negative to wait until resumed. The caller holds the
  // trace lock.
  void PollViewer(int32_t waitMs);

  // Diagnostics.
  bool IsConnected();
  uint32_t ConnectAttempts();
  uint8_t ModeFlags();
  // Drops the connection; the next trace call reconnects by the usual rule.
  void Close();

 private:
  struct Slot {
    TraceModuleRecord* record = nullptr;
    uint32_t connection = 0;  // 0: registered on no connection yet
    uint32_t lastMask = 0;
    uint32_t stamp = 0;
  };
  struct Context {
    TraceModuleRecord* module;
    int32_t line;
    const char* className;
    const char* functionName;
    uint16_t kind;
  };

  CTraceClient();
  void Lock();
  void Unlock();
  void Register(TraceModuleRecord* module);
  bool OpenIfDue();
  bool SendRecord(uint8_t type, uint32_t payloadLength);
  void SendModuleRegistration(const TraceModuleRecord* module);
  void SendMaskRecord(const TraceModuleRecord* module, Slot& slot);
  void SendMessage(const Context& context, uint32_t maskBit, const char* format, va_list args);
  void SendFormatted(const Context& context, uint32_t maskBit, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Handles one received command; returns the new wait.
  int32_t HandleCommand(int64_t length, int32_t waitMs);
  Slot* FindSlot(uint64_t moduleId);
  void CloseLocked();

  struct State;
  State* m_state;
};
