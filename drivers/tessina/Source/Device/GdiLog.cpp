/*
 * Turns formatted messages into tagged lines and sends them to the platform adapter's debug
 * channel. LogLine and LogShort share one path: Prepare filters by threshold and opens the channel
 * when it is closed, the caller builds the prefix, then Finish appends the message and hands the
 * line to Write. The loggers share the adapter that GetPA() answers, and an atomic count of living
 * loggers decides when its channel is released. CTessinTrace sits on top and writes its exit line
 * only if the traced method returns through Leave.
 */
#include "GdiLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CTCtrl.h"
#include "PA_API4.h"

namespace {

constexpr size_t kLineSize = 4096;

// The loggers of this library; the last one to go releases the channel.
std::atomic<int32_t> s_LoggerCount{0};

// Cuts the name to 63 characters plus the terminator; a null name becomes an empty one, which Open
// then treats as nothing to open.
void CopyName(char (&target)[64], const char* name) {
  std::snprintf(target, sizeof(target), "%s", name != nullptr ? name : "");
}

// Appends the formatted message to what the line already holds, cut to the
// room left.
void AppendMessage(char* line, const char* format, va_list args) {
  size_t used = std::strlen(line);
  // With no room beyond the terminator the message is dropped. Otherwise vsnprintf gets the rest
  // of the buffer as its limit, so a long message is cut and still terminated.
  if (used < kLineSize - 1) {
    std::vsnprintf(line + used, kLineSize - used, format, args);
  }
}

}  // namespace

CGdiLog::CGdiLog(const char* name, int32_t threshold) : m_Threshold(threshold) {
  CopyName(m_Name, name);
  ++s_LoggerCount;
  GetPA().SetDebugName(m_Name);
}

CGdiLog::~CGdiLog() {
  if (--s_LoggerCount == 0) {
    GetPA().UseDebug(false);
  }
}

int16_t CGdiLog::Open(const char* name) {
  if (name == nullptr || *name == '\0') {
    return 0;
  }
  // The adapter already got m_Name from the constructor, so it is told again only when the name
  // differs.
  if (std::strcmp(name, m_Name) != 0) {
    GetPA().SetDebugName(name);
    CopyName(m_Name, name);
  }
  int16_t result = GetPA().UseDebug(true);
  if (result != 0) {
    return result;
  }
  // Passing the logger's own threshold as the level lets the banner through any filter but a
  // threshold of 0. LogLine calls EnsureOpen again, so this must come after UseDebug(true), or it
  // would lead back into Open.
  LogLine(this, TESSIN_LAYER_GENERI, m_Threshold, __FILE__, __LINE__,
          "Logging of Device Driver: <%s>  Version: <%s>", kTessinDriverName, kTessinDriverVersion);
  return 0;
}

int16_t CGdiLog::EnsureOpen() {
  return GetPA().IsDebugOpen() ? 0 : Open(m_Name);
}

int16_t CGdiLog::Write(const char* line) {
  CPA_API4& pa = GetPA();
  return pa.IsDebugOpen() ? pa.os_writeDebug(pa.GetDebugHandle(), line) : 0;
}

const char* CGdiLog::LevelTag(int32_t level, char (&buffer)[16]) {
  static const char* const kTags[] = {"[ERROR]", "[WARN ]", "[INFO ]", "[DATA ]", "[TRACE]", "[FULL ]"};
  if (level >= TESSIN_LOG_ERROR && level <= TESSIN_LOG_FULL) {
    return kTags[level - 1];
  }
  std::snprintf(buffer, sizeof(buffer), "[LEV%02d]", static_cast<int>(level));
  return buffer;
}

const char* CGdiLog::LayerTag(int32_t layer, char (&buffer)[16]) {
  static const char* const kTags[] = {"[GENERI]", "[PROTOC]", "[TIMER ]", "[STREAM]", "[SFRAME]", "[MAJOR ]"};
  if (layer >= 0 && layer < TESSIN_LAYER_COUNT) {
    return kTags[layer];
  }
  std::snprintf(buffer, sizeof(buffer), "[LAY%02d]", static_cast<int>(layer));
  return buffer;
}

const char* CGdiLog::FileName(const char* path) {
  if (path == nullptr) {
    return "Module???";
  }
  // The sources name themselves with either separator.
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') {
      name = p + 1;
    }
  }
  return name;
}

bool CGdiLog::Prepare(CGdiLog* logger, int32_t level, int16_t& result) {
  result = 0;
  // A filtered line answers false with result 0, so callers cannot tell it from a written one;
  // only a channel that fails to open gives them a nonzero result.
  if (logger == nullptr || !logger->Accepts(level)) {
    return false;
  }
  result = logger->EnsureOpen();
  return result == 0;
}

int16_t CGdiLog::Finish(char* text, const char* format, va_list args) {
  AppendMessage(text, format, args);
  return Write(text);
}

int16_t CGdiLog::LogLine(CGdiLog* logger, int32_t layer, int32_t level, const char* file, int32_t line,
                         const char* format, ...) {
  int16_t result;
  if (!Prepare(logger, level, result)) {
    return result;
  }
  char layerBuffer[16];
  char levelBuffer[16];
  char text[kLineSize] = {};
  // The file name is both padded and cut to 30 characters, which keeps the messages aligned in a
  // column.
  std::snprintf(text, sizeof(text), " : %s : %s : %-30.30s (%4d) : ", LayerTag(layer, layerBuffer),
                LevelTag(level, levelBuffer), FileName(file), static_cast<int>(line));
  va_list args;
  va_start(args, format);
  result = Finish(text, format, args);
  va_end(args);
  return result;
}

int16_t CGdiLog::LogShort(CGdiLog* logger, int32_t level, const char* format, ...) {
  int16_t result;
  if (!Prepare(logger, level, result)) {
    return result;
  }
  char levelBuffer[16];
  char text[kLineSize] = {};
  std::snprintf(text, sizeof(text), " : %s : ", LevelTag(level, levelBuffer));
  va_list args;
  va_start(args, format);
  result = Finish(text, format, args);
  va_end(args);
  return result;
}

// With these starting thresholds, TRACE lines (level 5) appear only on the GENERI and MAJOR
// layers; PROTOC, at 3, stops after INFO.
CTessinLogs::CTessinLogs()
    : m_Generi(kTessinDriverName, 5),
      m_Protoc(kTessinDriverName, 3),
      m_Timer(kTessinDriverName, 1),
      m_Stream(kTessinDriverName, 4),
      m_Sframe(kTessinDriverName, 1),
      m_Major(kTessinDriverName, 6),
      m_Logs{&m_Generi, &m_Protoc, &m_Timer, &m_Stream, &m_Sframe, &m_Major} {}

CTessinTrace::CTessinTrace(CTessinLogs& logs, int32_t layer, const char* name, CCommTask* task,
                           const char* file, int32_t line)
    : m_Logs(logs), m_Layer(layer), m_Name(name), m_pTask(task), m_File(file) {
  CGdiLog::LogLine(&m_Logs.Layer(m_Layer), m_Layer, TESSIN_LOG_TRACE, m_File, line, "-->> %s", m_Name);
}

// Hands the code back unchanged so that a method can write its exit line within its return
// statement. The task's error text is fetched for a nonzero code even if the threshold then drops
// the line.
int16_t CTessinTrace::Leave(int16_t code, int32_t line) {
  CGdiLog* logger = &m_Logs.Layer(m_Layer);
  if (code == 0) {
    CGdiLog::LogLine(logger, m_Layer, TESSIN_LOG_TRACE, m_File, line, "<<-- %s (OK)", m_Name);
  } else {
    CGdiLog::LogLine(logger, m_Layer, TESSIN_LOG_TRACE, m_File, line, "<<-- %s (%d : %s)", m_Name, code,
                     m_pTask != nullptr ? m_pTask->GetErrorText().c_str() : "");
  }
  return code;
}
