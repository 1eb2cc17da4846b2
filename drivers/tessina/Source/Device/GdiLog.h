// The TessinA driver's own log, written through the platform adapter's
// debug channel: loggers with a level threshold, lines tagged with a layer
// and a level, the channel opened with the first line and closed with the
// last logger.
#pragma once

#include <cstdarg>
#include <cstdint>

// Levels, 1 the most severe.
enum : int32_t {
  TESSIN_LOG_ERROR = 1,
  TESSIN_LOG_WARN = 2,
  TESSIN_LOG_INFO = 3,
  TESSIN_LOG_DATA = 4,
  TESSIN_LOG_TRACE = 5,
  TESSIN_LOG_FULL = 6,
};

// Layers.
enum : int32_t {
  TESSIN_LAYER_GENERI = 0,  // device operations
  TESSIN_LAYER_PROTOC = 1,  // commands, connection set-up
  TESSIN_LAYER_TIMER = 2,
  TESSIN_LAYER_STREAM = 3,  // bytes sent and received
  TESSIN_LAYER_SFRAME = 4,
  TESSIN_LAYER_MAJOR = 5,
  TESSIN_LAYER_COUNT = 6,
};

class CGdiLog {
 public:
  // The name becomes the debug channel's name.
  CGdiLog(const char* name, int32_t threshold);
  // The last logger of the library releases the channel.
  ~CGdiLog();
  CGdiLog(const CGdiLog&) = delete;
  CGdiLog& operator=(const CGdiLog&) = delete;

  // Opens the channel under the name (an empty one does nothing) and writes
  // the banner. 0, or the channel's failure.
  int16_t Open(const char* name);

  // " : <layer> : <level> : <file, 30 wide> (<line>) : <message>", written
  // when the threshold is not 0 and the level at most the threshold.
  static int16_t LogLine(CGdiLog* logger, int32_t layer, int32_t level, const char* file, int32_t line,
                         const char* format, ...) __attribute__((format(printf, 6, 7)));
  // " : <level> : <message>" under the same filter.
  static int16_t LogShort(CGdiLog* logger, int32_t level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // Whether a line of this level would be written.
  bool Accepts(int32_t level) const { return m_Threshold != 0 && level <= m_Threshold; }

  const char* GetName() const { return m_Name; }
  int32_t GetThreshold() const { return m_Threshold; }
  void SetThreshold(int32_t threshold) { m_Threshold = threshold; }

  // "[ERROR]" .. "[FULL ]", else "[LEV%02d]"; "[GENERI]" .. "[MAJOR ]", else "[LAY%02d]".
  static const char* LevelTag(int32_t level, char (&buffer)[16]);
  static const char* LayerTag(int32_t layer, char (&buffer)[16]);
  // The part of a source path after its last separator; "Module???" for none.
  static const char* FileName(const char* path);

 private:
  // Opens the channel when it is closed; 0 or the failure.
  int16_t EnsureOpen();
  // Whether a line of `level` is to be written (the channel is open then);
  // result holds what the call answers otherwise.
  static bool Prepare(CGdiLog* logger, int32_t level, int16_t& result);
  // Appends the message to the line's prefix and writes it.
  static int16_t Finish(char* text, const char* format, va_list args);
  static int16_t Write(const char* line);

  char m_Name[64];
  int32_t m_Threshold;
};

// The six loggers of one TessinA device, one per layer, all named
// "zuv_tessina_devdrv".
class CTessinLogs {
 public:
  CTessinLogs();
  CGdiLog& Layer(int32_t layer) { return *m_Logs[layer >= 0 && layer < TESSIN_LAYER_COUNT ? layer : 0]; }

 private:
  CGdiLog m_Generi;
  CGdiLog m_Protoc;
  CGdiLog m_Timer;
  CGdiLog m_Stream;
  CGdiLog m_Sframe;
  CGdiLog m_Major;
  CGdiLog* m_Logs[TESSIN_LAYER_COUNT];
};

inline constexpr const char* kTessinDriverName = "zuv_tessina_devdrv";
inline constexpr const char* kTessinDriverVersion = "1.9.4.2 (21.06.2017 16:00:00)";

class CCommTask;

// The trace lines of a traced method on one layer at level TRACE: "-->> name"
// when it is made, "<<-- name (OK)" or "<<-- name (code : text)" (the task's
// error text) when the method leaves through Leave.
class CTessinTrace {
 public:
  // The lines name the source position of the traced method.
  CTessinTrace(CTessinLogs& logs, int32_t layer, const char* name, CCommTask* task,
               const char* file = __builtin_FILE(), int32_t line = __builtin_LINE());
  // Writes the exit line; answers code.
  int16_t Leave(int16_t code, int32_t line = __builtin_LINE());

 private:
  CTessinLogs& m_Logs;
  int32_t m_Layer;
  const char* m_Name;
  CCommTask* m_pTask;
  const char* m_File;
};

// A line of `logs` on its layer, with this source file and line.
#define TESSIN_LOG(logs, layer, level, ...) \
  CGdiLog::LogLine(&(logs).Layer(layer), (layer), (level), __FILE__, __LINE__, __VA_ARGS__)
