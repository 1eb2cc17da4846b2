#include "GdiLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int16_t kMutexFailed = -32748;  // GDIERROR_EXE_AP_APP_UNR
constexpr int16_t kWriteFailed = -32740;  // GDIERROR_EXE_RE_OTHER
constexpr size_t kMessageSize = 4096;     // 4095 characters and the end
// Room for the prefix of a line (tags and position) on top of its text.
constexpr size_t kLineSize = kMessageSize + 400;
// Bytes of a short buffer or status message that a dump shows.
constexpr uint32_t kMaxDumpBytes = 1365;
// Header bytes of a block and the words of its body that a dump shows.
constexpr uint32_t kBlockHeader = 6;
constexpr uint32_t kMaxDumpWords = 128;

std::string MutexName(const char* channelName) {
  return std::string("CGdiLog::") + (channelName != nullptr ? channelName : "");
}

}  // namespace

CGdiLog::CGdiLog(const char* channelName, int32_t threshold)
    : CPA_API4_3("StdLog_PA"),
      m_Name(channelName != nullptr ? channelName : ""),
      m_Threshold(threshold),
      m_Mutex(5000, MutexName(channelName).c_str()) {}

CGdiLog::~CGdiLog() {
  close();
}

CGdiLog* CGdiLog::getLogger(int32_t module) {
  // Each logger is made by the first line of its modules and destroyed at
  // unload, before the binding it writes through.
  if (module == HLOG_ZEB_P) {
    static CGdiLog zebParam("DD_Halden_RO11_ZEBPARAM", 2);
    return &zebParam;
  }
  if (module == HLOG_DEV_P) {
    static CGdiLog devParam("DD_Halden_RO11_DEVPARAM", 2);
    return &devParam;
  }
  static CGdiLog main("DD_Halden_RO11", 5);
  return &main;
}

const char* CGdiLog::moduleTag(int32_t module, char (&buffer)[16]) {
  static const char* const kTags[] = {"[GENER]", "[ZELIB]", "[DEVIC]", "[PROTO]", "[ZEB_P]", "[DEV_P]"};
  if (module >= HLOG_GENER && module <= HLOG_DEV_P) return kTags[module];
  std::snprintf(buffer, sizeof(buffer), "[LAY%2u]", static_cast<unsigned>(module));
  return buffer;
}

const char* CGdiLog::levelTag(int32_t level, char (&buffer)[16]) {
  static const char* const kTags[] = {"[ERROR]", "[WARN ]", "[INFO ]", "[DATA ]", "[TRACE]", "[FULL ]"};
  if (level >= HLOG_ERROR && level <= HLOG_FULL) return kTags[level - 1];
  std::snprintf(buffer, sizeof(buffer), "[LEV%02u]", static_cast<unsigned>(level));
  return buffer;
}

void CGdiLog::positionText(const char* file, int32_t line, char (&buffer)[320]) {
  const char* name = "Module ???";
  if (file != nullptr) {
    // The sources name themselves with either separator.
    name = file;
    for (const char* p = file; *p != '\0'; ++p) {
      if (*p == '\\' || *p == '/') name = p + 1;
    }
  }
  char position[300];
  std::snprintf(position, sizeof(position), "%.280s[%d]", name, static_cast<int>(line));
  std::snprintf(buffer, sizeof(buffer), "%-30s", position);
}

int16_t CGdiLog::open() {
  if (IsDebugOpen()) return 0;
  if (m_Name.empty()) return 0;
  SetDebugName(m_Name.c_str());
  if (UseDebug(true) != 0) return kWriteFailed;
  return logMessage(this, HLOG_GENER, HLOG_INFO, __FILE__, __LINE__, "Logging of Device Driver %s(%s)", "Halden",
                    kHaldenDriverVersion);
}

int16_t CGdiLog::close() {
  while (IsDebugOpen()) UseDebug(false);
  return 0;
}

int16_t CGdiLog::write(const char* line) {
  return os_writeDebug(GetDebugHandle(), line) == 0 ? 0 : kWriteFailed;
}

bool CGdiLog::prepare(int32_t level, int16_t& result) {
  result = 0;
  if (!accepts(level)) return false;
  if (m_Mutex.Lock() != 0) {
    result = kMutexFailed;
    return false;
  }
  if (!IsDebugOpen()) result = open();
  // An empty channel name opens nothing and drops the line.
  if (result != 0 || !IsDebugOpen()) {
    m_Mutex.Unlock();
    return false;
  }
  return true;
}

int16_t CGdiLog::logMessage(CGdiLog* logger, int32_t module, int32_t level, const char* file, int32_t line,
                            const char* format, ...) {
  int16_t result;
  if (logger == nullptr || !logger->prepare(level, result)) return logger == nullptr ? 0 : result;
  char message[kMessageSize] = {};
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
  }
  char moduleBuffer[16];
  char levelBuffer[16];
  char position[320];
  positionText(file, line, position);
  char text[kLineSize];
  std::snprintf(text, sizeof(text), " : %s : %s : %s : %s", moduleTag(module, moduleBuffer),
                levelTag(level, levelBuffer), position, message);
  result = logger->write(text);
  logger->m_Mutex.Unlock();
  return result;
}

int16_t CGdiLog::logBuffer(int32_t level, const char* file, int32_t line, int32_t /*direction*/,
                           const void* buffer, uint32_t length, bool statusData) {
  int16_t result;
  if (!prepare(level, result)) return result;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (bytes == nullptr) length = 0;
  char moduleBuffer[16];
  char levelBuffer[16];
  char position[320];
  positionText(file, line, position);
  char text[kLineSize];
  int used = std::snprintf(text, sizeof(text), " : %s : %s : %s : Buf(%u) : ", moduleTag(HLOG_PROTO, moduleBuffer),
                           levelTag(level, levelBuffer), position, static_cast<unsigned>(length));
  auto append = [&](const char* format, unsigned value) {
    if (used >= 0 && static_cast<size_t>(used) < sizeof(text)) {
      used += std::snprintf(text + used, sizeof(text) - used, format, value);
    }
  };
  if (statusData || length < kBlockHeader) {
    used += std::snprintf(text + used, sizeof(text) - used, "%s",
                          statusData ? "interrupt : " : "not interpretable (len<6) : ");
    const uint32_t shown = length < kMaxDumpBytes ? length : kMaxDumpBytes;
    for (uint32_t i = 0; i < shown; ++i) append("%02X ", bytes[i]);
  } else {
    // A block: 32-bit length and 16-bit number, then the words, little-endian.
    uint32_t blockLength = 0;
    for (int i = 3; i >= 0; --i) blockLength = (blockLength << 8) | bytes[i];
    append("%08X ", blockLength);
    append("%04X ", static_cast<unsigned>(bytes[4] | (bytes[5] << 8)));
    const uint32_t words = (length - kBlockHeader) / 2;
    const uint32_t shown = words < kMaxDumpWords ? words : kMaxDumpWords;
    for (uint32_t i = 0; i < shown; ++i) {
      const uint8_t* w = bytes + kBlockHeader + 2 * i;
      append("%04X ", static_cast<unsigned>(w[0] | (w[1] << 8)));
    }
    if (length - kBlockHeader > 2 * kMaxDumpWords && used >= 0 && static_cast<size_t>(used) < sizeof(text)) {
      std::snprintf(text + used, sizeof(text) - used, "...");
    }
  }
  result = write(text);
  m_Mutex.Unlock();
  return result;
}
