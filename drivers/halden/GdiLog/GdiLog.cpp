#include "GdiLog.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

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

namespace {

// Appends text to a line being built; the caller leaves room for it.
char* Append(char* out, const char* text, size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

char* Append(char* out, const char* text) {
  return Append(out, text, std::strlen(text));
}

// The position text written at out (room for 320 characters and the end):
// the base name (at most 280 characters) and "[line]", padded to 30.
char* AppendPosition(char* out, const char* file, int32_t line) {
  const char* name = XmLogBaseName(file);
  char* const begin = out;
  out = Append(out, name, strnlen(name, 280));
  *out++ = '[';
  out = std::to_chars(out, out + 16, static_cast<int>(line)).ptr;
  *out++ = ']';
  while (out - begin < 30) *out++ = ' ';
  *out = '\0';
  return out;
}

// Set while this thread writes a line: the banner that the first line
// writes through the same logger does not wait for its own turn.
thread_local bool t_Writing = false;

// The innermost batch of the calling thread (a plain pointer: nothing to
// destroy when a timer thread ends after the unload).
thread_local CGdiLog::Batch* t_Batch = nullptr;
constexpr size_t kBatchBytes = 64 * 1024;

// Rounds of waiting for another thread's write (a few microseconds at most)
// before the line goes on to the mutex without a turn.
constexpr int kTurnRounds = 256;

// A line's turn at a logger. The logger's mutex puts a waiter to sleep and
// wakes it only well after the write it waits for (a few tenths of a
// microsecond) is done; while a stream runs, the scope read and the data
// spread write their lines at the same time and would each sleep on the
// other's. A thread that gets the turn finds the mutex free. Without the
// turn after the rounds (the holder was preempted) the line takes the
// mutex as always, which keeps the lines whole and in order.
class CWriteTurn {
 public:
  explicit CWriteTurn(std::atomic<bool>& turn) : m_Turn(turn) {
    if (t_Writing) return;
    t_Writing = true;
    m_Writing = true;
    for (int round = 0; round < kTurnRounds; ++round) {
      if (!turn.load(std::memory_order_relaxed) && !turn.exchange(true, std::memory_order_acquire)) {
        m_Held = true;
        return;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  ~CWriteTurn() {
    if (m_Held) m_Turn.store(false, std::memory_order_release);
    if (m_Writing) t_Writing = false;
  }
  CWriteTurn(const CWriteTurn&) = delete;
  CWriteTurn& operator=(const CWriteTurn&) = delete;

 private:
  std::atomic<bool>& m_Turn;
  bool m_Held = false;
  bool m_Writing = false;
};

}  // namespace

void CGdiLog::positionText(const char* file, int32_t line, char (&buffer)[320]) {
  AppendPosition(buffer, file, line);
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
  if (logger == nullptr || !logger->accepts(level)) return 0;
  // The line is built in one buffer of the call before the logger's mutex
  // is taken: the other threads' lines wait only for the write.
  char text[kLineSize];
  char tag[16];
  char* end = Append(text, " : ");
  end = Append(end, moduleTag(module, tag));
  end = Append(end, " : ");
  end = Append(end, levelTag(level, tag));
  end = Append(end, " : ");
  end = AppendPosition(end, file, line);
  end = Append(end, " : ");
  *end = '\0';
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(end, kMessageSize, format, args);
    va_end(args);
  }
  for (Batch* batch = t_Batch; batch != nullptr; batch = batch->m_pOuter) {
    if (batch->m_pLogger != logger) continue;
    // The line with its line end (the text stays far inside its buffer).
    const size_t length = std::strlen(text);
    text[length] = '\n';
    text[length + 1] = '\0';
    try {
      batch->m_Lines.append(text, length + 1);
    } catch (const std::bad_alloc&) {
      // Without room the line is written on its own, after what is held.
      batch->flush();
      break;
    }
    return level <= HLOG_WARN || batch->m_Lines.size() >= kBatchBytes ? batch->flush() : int16_t(0);
  }
  CWriteTurn turn(logger->m_WriteTurn);
  int16_t result;
  if (!logger->prepare(level, result)) return result;
  result = logger->write(text);
  logger->m_Mutex.Unlock();
  return result;
}

CGdiLog::Batch::Batch(CGdiLog* logger) : m_pLogger(logger), m_pOuter(t_Batch) {
  t_Batch = this;
}

CGdiLog::Batch::~Batch() {
  flush();
  t_Batch = m_pOuter;
}

int16_t CGdiLog::Batch::flush() {
  if (m_Lines.empty() || m_pLogger == nullptr) return 0;
  // Written as a line of its own would be; the banner that opening the
  // channel writes goes straight out, before these lines.
  Batch* const held = t_Batch;
  t_Batch = nullptr;
  int16_t result = 0;
  {
    CWriteTurn turn(m_pLogger->m_WriteTurn);
    if (m_pLogger->prepare(HLOG_ERROR, result)) {
      result = m_pLogger->write(m_Lines.c_str());
      m_pLogger->m_Mutex.Unlock();
    }
  }
  t_Batch = held;
  // The room stays for the next lines.
  m_Lines.clear();
  return result;
}

void CGdiLog::FlushBatch() {
  for (Batch* batch = t_Batch; batch != nullptr; batch = batch->m_pOuter) batch->flush();
}

int16_t CGdiLog::logBuffer(int32_t level, const char* file, int32_t line, int32_t /*direction*/,
                           const void* buffer, uint32_t length, bool statusData) {
  int16_t result;
  if (!accepts(level)) return 0;
  // A dump comes after the lines the thread holds.
  FlushBatch();
  CWriteTurn turn(m_WriteTurn);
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
