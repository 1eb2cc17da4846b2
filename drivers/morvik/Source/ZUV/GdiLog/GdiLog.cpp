#include "GdiLog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The base name of a source path; the driver's sources name themselves with
// either separator.
const char* BaseName(const char* path) {
  if (path == nullptr) {
    return "Module ???";
  }
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') {
      name = p + 1;
    }
  }
  return name;
}

std::string MutexName(const char* name) {
  return std::string("CGdiLog::") + (name != nullptr ? name : "???");
}

// Prefix, text room and the few characters in between.
constexpr size_t kLineSize = CGdiLog::kTextSize + CGdiLog::kPositionSize + 64;

// A batch is written once it holds this much.
constexpr size_t kBatchBytes = 32 * 1024;

// The innermost batch of the calling thread (a plain pointer: nothing to
// destroy when a thread of the platform adapter ends after the unload).
thread_local CGdiLog::Batch* t_Batch = nullptr;

}  // namespace

CGdiLog::CGdiLog(const char* name, int32_t threshold)
    : CPA_API4_3("StdLog_PA"),
      m_Name(name != nullptr ? name : ""),
      m_Threshold(threshold),
      m_Mutex(5000, MutexName(name).c_str()) {}

CGdiLog::CGdiLog(int32_t threshold) : CGdiLog(nullptr, threshold) {}

CGdiLog::~CGdiLog() {
  Close();
}

std::string CGdiLog::GetName() {
  CGDIMutexLock lock(m_Mutex);
  return m_Name;
}

int16_t CGdiLog::SetName(const char* name) {
  {
    CGDIMutexLock lock(m_Mutex);
    if (!lock.IsTaken()) {
      return GDIERROR_EXE_AP_APP_UNR;
    }
    Close();
    m_Name = name != nullptr ? name : "";
    if (m_Name.empty()) {
      return 0;
    }
    SetDebugName(m_Name.c_str());
    if (UseDebug(true) != 0) {
      return GDIERROR_EXE_RE_OTHER;
    }
  }
  // The logger's own threshold as level, so that the banner passes.
  logMessage(this, XM_LAYER_GENERAL, m_Threshold, __FILE__, __LINE__, "Logging of Device Driver %s(%s)",
             kMorvikDriverName, kMorvikDriverVersion);
  return 0;
}

int16_t CGdiLog::Open() {
  if (IsOpen()) {
    return 0;
  }
  return SetName(GetName().c_str());
}

int16_t CGdiLog::Close() {
  while (IsDebugOpen()) {
    UseDebug(false);
  }
  return 0;
}

int16_t CGdiLog::EnsureOpen() {
  if (!IsOpen()) {
    if (m_Name.empty()) {
      // Nothing is written until a name is set.
      return GDIERROR_EXE_RE_OTHER;
    }
    const int16_t result = SetName(m_Name.c_str());
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

const char* CGdiLog::LevelTag(int32_t level, char (&buffer)[16]) {
  static const char* const kTags[] = {"ERROR", "WARN ", "INFO ", "DATA ", "TRACE", "FULL "};
  if (level >= XM_LOG_ERROR && level <= XM_LOG_FULL) {
    return kTags[level - 1];
  }
  std::snprintf(buffer, sizeof(buffer), "LEV%02" PRIu32, static_cast<uint32_t>(level));
  return buffer;
}

const char* CGdiLog::LayerTag(int32_t layer, char (&buffer)[16]) {
  if (layer == XM_LAYER_GENERAL) return "GENER";
  if (layer == XM_LAYER_PROTOCOL) return "PROTO";
  std::snprintf(buffer, sizeof(buffer), "LAY%2" PRIu32, static_cast<uint32_t>(layer));
  return buffer;
}

size_t CGdiLog::Prefix(char* line, size_t size, const char* layerTag, int32_t level, const char* file,
                       int32_t lineNumber) {
  char position[kPositionSize];
  std::snprintf(position, sizeof(position), "%s(%" PRId32 ")", BaseName(file), lineNumber);
  char levelBuffer[16];
  const int n = std::snprintf(line, size, " : [%s] : [%s] : %-30s : ", layerTag, LevelTag(level, levelBuffer),
                              position);
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
}

int16_t CGdiLog::WriteLine(const char* line) {
  return os_writeDebug(GetDebugHandle(), line) == 0 ? 0 : GDIERROR_EXE_RE_OTHER;
}

int16_t CGdiLog::logMessage(CGdiLog* logger, int32_t layer, int32_t level, const char* file, int32_t line,
                            const char* format, ...) {
  if (logger == nullptr || !logger->Passes(level)) {
    return 0;
  }
  // The line is made before the lock is taken: the lock is held only for
  // the write, so that threads logging at once do not wait for each
  // other's formatting.
  char text[kTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  char layerBuffer[16];
  char out[kLineSize];
  const size_t used = Prefix(out, sizeof(out), LayerTag(layer, layerBuffer), level, file, line);
  std::snprintf(out + used, sizeof(out) - used, "%s", text);
  return logger->WriteLocked(level, out);
}

int16_t CGdiLog::WriteLocked(int32_t level, const char* line) {
  Batch* batch = t_Batch;
  while (batch != nullptr && batch->m_pLogger != this) batch = batch->m_pOuter;
  if (batch != nullptr) {
    const size_t before = batch->m_Text.size();
    try {
      batch->m_Text += line;
      if (batch->m_Text.back() != '\n') batch->m_Text += '\n';
      if (level <= XM_LOG_WARN || batch->m_Text.size() >= kBatchBytes) return batch->Flush();
      return 0;
    } catch (const std::bad_alloc&) {
      // Without room the batch is written as it stands, and the line on its
      // own below.
      batch->m_Text.resize(before);
      batch->Flush();
    }
  }
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) {
    return GDIERROR_EXE_AP_APP_UNR;
  }
  if (int16_t result = EnsureOpen(); result != 0) {
    return m_Name.empty() ? 0 : result;
  }
  return WriteLine(line);
}

int16_t CGdiLog::logDump(int32_t level, const char* file, int32_t line, int32_t direction, const void* buffer,
                         uint32_t count) {
  if (!Passes(level)) {
    return 0;
  }
  static const char* const kDirections[] = {"SendBuf(", "RecvBuf(", "Interpr(", "Dir??["};
  const uint32_t d = direction < 0 || direction > 2 ? 3 : static_cast<uint32_t>(direction);
  const bool swapped = d == XM_DUMP_INTERPRETED;

  // The dump is the line's text: it ends where the text room ends.
  char text[kTextSize];
  size_t used = static_cast<size_t>(
      std::snprintf(text, sizeof(text), "%s%" PRIu32 ") : ", kDirections[d], count));
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  // Written digit by digit: a dump of a scope packet is thousands of groups,
  // one formatted print each would cost more than the read itself.
  static const char kHex[] = "0123456789abcdef";
  const auto put = [&](uint8_t byte) {
    text[used++] = kHex[byte >> 4];
    text[used++] = kHex[byte & 0xF];
  };
  for (uint32_t i = 0; bytes != nullptr && i < count; i += 2) {
    const size_t length = i + 1 < count ? 5 : 3;
    if (used + length >= sizeof(text)) {
      break;
    }
    if (i + 1 < count) {
      put(swapped ? bytes[i + 1] : bytes[i]);
      put(swapped ? bytes[i] : bytes[i + 1]);
    } else {
      put(bytes[i]);
    }
    text[used++] = ' ';
  }
  text[used < sizeof(text) ? used : sizeof(text) - 1] = '\0';
  char out[kLineSize];
  const size_t prefix = Prefix(out, sizeof(out), "PROTO", level, file, line);
  std::snprintf(out + prefix, sizeof(out) - prefix, "%s", text);
  return WriteLocked(level, out);
}

CGdiLog::Batch::Batch(CGdiLog* logger) : m_pLogger(logger), m_pOuter(t_Batch) {
  t_Batch = this;
}

CGdiLog::Batch::~Batch() {
  Flush();
  t_Batch = m_pOuter;
}

int16_t CGdiLog::Batch::Flush() {
  if (m_Text.empty() || m_pLogger == nullptr) return 0;
  // The lines are taken out first: opening the channel writes the banner,
  // which comes into the batch now empty and is written before them.
  std::string lines;
  lines.swap(m_Text);
  int16_t result;
  {
    CGDIMutexLock lock(m_pLogger->m_Mutex);
    if (!lock.IsTaken()) {
      result = GDIERROR_EXE_AP_APP_UNR;
    } else if (int16_t open = m_pLogger->EnsureOpen(); open != 0) {
      result = m_pLogger->m_Name.empty() ? int16_t{0} : open;
    } else {
      if (!m_Text.empty()) m_pLogger->WriteLine(m_Text.c_str());
      result = m_pLogger->WriteLine(lines.c_str());
    }
  }
  // The room stays for the next lines.
  lines.clear();
  m_Text.swap(lines);
  return result;
}

void CGdiLog::FlushBatch() {
  for (Batch* batch = t_Batch; batch != nullptr; batch = batch->m_pOuter) batch->Flush();
}

CGdiLog::Batch* CGdiLog::SuspendBatches() {
  FlushBatch();
  Batch* batches = t_Batch;
  t_Batch = nullptr;
  return batches;
}

void CGdiLog::ResumeBatches(Batch* batches) {
  t_Batch = batches;
}

