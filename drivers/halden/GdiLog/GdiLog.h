// The Halden driver's logger: three debug channels of the platform adapter,
// chosen by the caller's module index, each with a level threshold. Lines
// carry the module, the level, the caller's source position and the text;
// transfer buffers are dumped as one hexadecimal line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "GDIMutex.h"
#include "PA_API4.h"
#include "XmLogLevels.h"

// The levels (XmLogLevels.h) under the names the Halden sources use.
inline constexpr int32_t HLOG_ERROR = XM_LOG_ERROR;
inline constexpr int32_t HLOG_WARN = XM_LOG_WARN;
inline constexpr int32_t HLOG_INFO = XM_LOG_INFO;
inline constexpr int32_t HLOG_DATA = XM_LOG_DATA;
inline constexpr int32_t HLOG_TRACE = XM_LOG_TRACE;
inline constexpr int32_t HLOG_FULL = XM_LOG_FULL;

// Module indexes.
enum : int32_t {
  HLOG_GENER = 0,  // general
  HLOG_ZELIB = 1,  // instrument layer
  HLOG_DEVIC = 2,  // device
  HLOG_PROTO = 3,  // USB protocol
  HLOG_ZEB_P = 4,  // instrument parameter dumps
  HLOG_DEV_P = 5,  // device parameter dumps
};

inline constexpr const char* kHaldenDriverVersion = "2.0.2.14";

class CGdiLog : public CPA_API4_3 {
 public:
  CGdiLog(const char* channelName, int32_t threshold);
  ~CGdiLog() override;
  CGdiLog(const CGdiLog&) = delete;
  CGdiLog& operator=(const CGdiLog&) = delete;

  // The logger of a module index: "DD_Halden_RO11_ZEBPARAM" for 4,
  // "DD_Halden_RO11_DEVPARAM" for 5, "DD_Halden_RO11" for any other; made
  // on first use, gone at unload.
  static CGdiLog* getLogger(int32_t module);

  // One line " : [module] : [level] : <file[line], 30 wide> : <text>".
  // 0 when written or dropped by the threshold; -32748 without the logger's
  // mutex, the open failure, or -32740 when the adapter does not write.
  static int16_t logMessage(CGdiLog* logger, int32_t module, int32_t level, const char* file, int32_t line,
                            const char* format, ...) __attribute__((format(printf, 6, 7)));
  // One dump line of a transfer buffer, always tagged [PROTO]: a status
  // message (status flag) or a buffer shorter than a block header byte by
  // byte, a block as its header and 16-bit words.
  int16_t logBuffer(int32_t level, const char* file, int32_t line, int32_t direction, const void* buffer,
                    uint32_t length, bool statusData);

  // Opens the channel under the logger's name and writes the banner; 0 when
  // open (or the name is empty), -32740 when the adapter opens nothing.
  int16_t open();
  int16_t close();
  bool isOpen() const { return IsDebugOpen(); }

  // Whether a line of this level passes: one comparison, no lock.
  bool accepts(int32_t level) const {
    const int32_t threshold = m_Threshold.load(std::memory_order_relaxed);
    return threshold != 0 && level <= threshold;
  }
  int32_t getThreshold() const { return m_Threshold.load(std::memory_order_relaxed); }
  // For tests: the parameter logs are otherwise fixed at WARN.
  void setThreshold(int32_t threshold) { m_Threshold.store(threshold, std::memory_order_relaxed); }
  const std::string& getName() const { return m_Name; }

  // While a Batch of a logger lives on a thread, that thread's lines to the
  // logger are collected, each with its line end, and written together:
  // when the batch holds 64 KiB, with the first warning or error line, at
  // FlushBatch and when it ends. The timer passes of a stream log some
  // forty lines per frame; one write each would cost more than the frame.
  class Batch {
   public:
    explicit Batch(CGdiLog* logger);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    friend class CGdiLog;
    int16_t flush();
    CGdiLog* m_pLogger;
    Batch* m_pOuter;
    std::string m_Lines;
  };
  // Writes the calling thread's batches now: before what others can see
  // (a cycle queued, a report) and before a wait.
  static void FlushBatch();

  // "[GENER]" .. "[DEV_P]", else "[LAY%2u]"; "[ERROR]" .. "[FULL ]", else
  // "[LEV%02u]".
  static const char* moduleTag(int32_t module, char (&buffer)[16]);
  static const char* levelTag(int32_t level, char (&buffer)[16]);
  // The file name after the last '\' or '/' with "[line]", "Module ???"
  // for no path, left-aligned in 30 characters.
  static void positionText(const char* file, int32_t line, char (&buffer)[320]);

 private:
  // Takes the mutex and opens the channel; false with the call's result
  // when the line cannot be written.
  bool prepare(int32_t level, int16_t& result);
  int16_t write(const char* line);

  std::string m_Name;
  std::atomic<int32_t> m_Threshold;
  CGDIMutex m_Mutex;
  // Which thread's line goes to the mutex next (see CWriteTurn).
  std::atomic<bool> m_WriteTurn{false};
};

// A line of module m from the caller's own position.
#define HALDEN_LOG(m, level, ...) \
  CGdiLog::logMessage(CGdiLog::getLogger(m), (m), (level), __FILE__, __LINE__, __VA_ARGS__)
