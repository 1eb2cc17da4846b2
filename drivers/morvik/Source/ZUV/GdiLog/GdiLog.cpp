#include "GdiLog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace {

std::string MutexName(const char* name) {
  return std::string("CGdiLog::") + (name != nullptr ? name : "???");
}

// The prefix (four tags and separators around a position of at most
// kPositionSize - 1 characters), the text room and the line end.
constexpr size_t kPrefixSize = CGdiLog::kPositionSize + 64;
constexpr size_t kLineSize = kPrefixSize + CGdiLog::kTextSize + 1;

// A batch is written once it holds this much: a scope packet's lines with
// its two whole dumps go out in one write.
constexpr size_t kBatchBytes = 256 * 1024;

// A text of at most this size that comes while another thread writes to
// the channel is queued for that thread (a few lines of a report), while
// the queue holds at most about kQueuedBytes; a longer one waits its turn,
// so that no thread writes another's dumps.
constexpr size_t kQueuedText = 8 * 1024;
constexpr size_t kQueuedBytes = 64 * 1024;

// The innermost batch of the calling thread (a plain pointer: nothing to
// destroy when a thread of the platform adapter ends after the unload).
thread_local CGdiLog::Batch* t_Batch = nullptr;

char* Put(char* out, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

char* PutUnsigned(char* out, uint64_t value) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutDecimal(char* out, int32_t value) {
  if (value < 0) *out++ = '-';
  return PutUnsigned(out, value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value));
}

// Two lowercase hexadecimal digits for each byte value.
struct CHexPairs {
  char pair[256][2];
  constexpr CHexPairs() : pair() {
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      pair[i][0] = digits[i >> 4];
      pair[i][1] = digits[i & 0xF];
    }
  }
};
constexpr CHexPairs kHexPairs;

// One group of four digits and a blank per word from the table: the first
// byte of each word first, or the second when swapped.
char* PutGroups(char* out, const uint8_t* bytes, size_t words, bool swapped) {
  const size_t first = swapped ? 1 : 0;
  for (size_t i = 0; i < words; ++i, bytes += 2, out += 5) {
    std::memcpy(out, kHexPairs.pair[bytes[first]], 2);
    std::memcpy(out + 2, kHexPairs.pair[bytes[first ^ 1]], 2);
    out[4] = ' ';
  }
  return out;
}

#if defined(__x86_64__)
// Eight words (16 bytes, 40 characters) per step with byte shuffles: the
// nibbles become digits through a 16-entry lookup, the digits of four words
// are spread over 20 characters with a blank after each group.
// The 16 digits of four words into 20 characters, a blank after each group.
__attribute__((target("ssse3"))) void PutQuarter(char* at, __m128i hex) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, 3, -1, 4, 5, 6, 7, -1, 8, 9, 10, 11, -1, 12);
  const __m128i blanks = _mm_setr_epi8(0, 0, 0, 0, ' ', 0, 0, 0, 0, ' ', 0, 0, 0, 0, ' ', 0);
  const __m128i tail = _mm_setr_epi8(13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i tailBlank = _mm_setr_epi8(0, 0, 0, ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_or_si128(_mm_shuffle_epi8(hex, spread), blanks));
  const int32_t last = _mm_cvtsi128_si32(_mm_or_si128(_mm_shuffle_epi8(hex, tail), tailBlank));
  std::memcpy(at + 16, &last, 4);
}

__attribute__((target("ssse3"))) char* PutGroupsSsse3(char* out, const uint8_t* bytes, size_t words, bool swapped) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  for (; words >= 8; words -= 8, bytes += 16, out += 40) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    if (swapped) v = _mm_shuffle_epi8(v, swap);
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    PutQuarter(out, _mm_unpacklo_epi8(high, low));
    PutQuarter(out + 20, _mm_unpackhi_epi8(high, low));
  }
  return PutGroups(out, bytes, words, swapped);
}

const bool kHaveSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// The groups of count bytes: (count + 1) / 2 of them, an odd last byte as
// two digits and a blank. Writes exactly GroupChars(count) characters.
size_t GroupChars(uint32_t count) {
  return static_cast<size_t>(count / 2) * 5 + (count % 2 != 0 ? 3 : 0);
}
char* PutDump(char* out, const uint8_t* bytes, uint32_t count, bool swapped) {
#if defined(__x86_64__)
  out = kHaveSsse3 ? PutGroupsSsse3(out, bytes, count / 2, swapped) : PutGroups(out, bytes, count / 2, swapped);
#else
  out = PutGroups(out, bytes, count / 2, swapped);
#endif
  if (count % 2 != 0) {
    std::memcpy(out, kHexPairs.pair[bytes[count - 1]], 2);
    out[2] = ' ';
    out += 3;
  }
  return out;
}

}  // namespace

// ---- CLogText ----

CLogText::~CLogText() {
  std::free(m_pText);
}

char* CLogText::Reserve(size_t more) {
  if (m_Room - m_Used < more + 1 || m_pText == nullptr) {
    size_t room = m_Room < 4096 ? 4096 : m_Room;
    while (room - m_Used < more + 1) room *= 2;
    char* grown = static_cast<char*>(std::realloc(m_pText, room));
    if (grown == nullptr) return nullptr;
    m_pText = grown;
    m_Room = room;
  }
  return m_pText + m_Used;
}

void CLogText::Commit(size_t n) {
  m_Used += n;
  m_pText[m_Used] = '\0';
}

void CLogText::EndLine() {
  if (m_Used == 0 || m_pText[m_Used - 1] == '\n') return;
  if (char* end = Reserve(1); end != nullptr) {
    *end = '\n';
    Commit(1);
  }
}

bool CLogText::AppendLine(const char* text) {
  const size_t n = std::strlen(text);
  char* out = Reserve(n + 1);
  if (out == nullptr) return false;
  std::memcpy(out, text, n);
  Commit(n);
  EndLine();
  return true;
}

void CLogText::Clear() {
  m_Used = 0;
  if (m_pText != nullptr) m_pText[0] = '\0';
}

void CLogText::Swap(CLogText& other) noexcept {
  std::swap(m_pText, other.m_pText);
  std::swap(m_Used, other.m_Used);
  std::swap(m_Room, other.m_Room);
}

// ---- CGdiLog ----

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

size_t CGdiLog::Prefix(char* line, const char* layerTag, int32_t level, const char* file, int32_t lineNumber) {
  // Written piece by piece: a stream logs tens of lines per packet, and a
  // formatted print each would cost more than the line's own text.
  char levelBuffer[16];
  char* out = Put(line, " : [");
  out = Put(out, layerTag);
  out = Put(out, "] : [");
  out = Put(out, LevelTag(level, levelBuffer));
  out = Put(out, "] : ");
  // The position, at most kPositionSize - 1 characters, padded to 30.
  char position[kPositionSize + 16];
  const char* name = XmLogBaseName(file);
  size_t length = std::min(std::strlen(name), kPositionSize - 1);
  std::memcpy(position, name, length);
  char* p = position + length;
  *p++ = '(';
  p = PutDecimal(p, lineNumber);
  *p++ = ')';
  length = std::min(static_cast<size_t>(p - position), kPositionSize - 1);
  std::memcpy(out, position, length);
  out += length;
  for (; length < 30; ++length) *out++ = ' ';
  out = Put(out, " : ");
  return static_cast<size_t>(out - line);
}

int16_t CGdiLog::WriteLine(const char* line) {
  return WriteLine(GetDebugHandle(), line);
}

int16_t CGdiLog::WriteLine(uint32_t handle, const char* line) {
  return WriteText(handle, line, std::strlen(line));
}

int16_t CGdiLog::WriteChannel(uint32_t handle, const char* text) {
  if (CTestGate* gate = m_pTestGate.load(std::memory_order_relaxed); gate != nullptr) gate->Writing(text);
  return os_writeDebug(handle, text) == 0 ? 0 : GDIERROR_EXE_RE_OTHER;
}

int16_t CGdiLog::WriteText(uint32_t handle, const char* text, size_t size) {
  std::unique_lock<std::mutex> lock(m_WriteLock);
  int16_t result = 0;
  if ((m_bWriting || m_OwnTextWaiters > 0) && size <= kQueuedText && m_Queued.Size() <= kQueuedBytes &&
      m_Queued.AppendLine(text)) {
    // Written by the writing thread; in the file before this returns.
    const uint64_t ticket = ++m_QueuedTexts;
    if (CTestGate* gate = m_pTestGate.load(std::memory_order_relaxed); gate != nullptr) gate->Queued(text);
    m_WriteDone.wait(lock, [&] { return m_WrittenTexts >= ticket || m_NextWriter == ticket; });
    if (m_WrittenTexts >= ticket) return m_QueuedResult;
    // The writer left with this line still queued: this caller writes what
    // is queued, its own line with it.
    m_NextWriter = 0;
    result = WriteQueued(handle, lock);
  } else {
    ++m_OwnTextWaiters;
    m_WriteDone.wait(lock, [&] { return !m_bWriting; });
    --m_OwnTextWaiters;
    m_bWriting = true;
    lock.unlock();
    result = WriteChannel(handle, text);
    lock.lock();
  }
  // Then at most the one batch that others queued meanwhile: a writer that
  // went on while lines keep coming would never get back to its own work.
  if (!m_Queued.Empty()) WriteQueued(handle, lock);
  if (m_OwnTextWaiters == 0 && !m_Queued.Empty()) {
    // The channel passes to the caller of the oldest line still queued.
    m_NextWriter = m_WrittenTexts + 1;
  } else {
    // A thread waiting with a text of its own takes it next and writes
    // what is queued after its own.
    m_bWriting = false;
  }
  lock.unlock();
  m_WriteDone.notify_all();
  return result;
}

int16_t CGdiLog::WriteQueued(uint32_t handle, std::unique_lock<std::mutex>& lock) {
  m_Taken.Swap(m_Queued);
  const uint64_t taken = m_QueuedTexts;
  lock.unlock();
  const int16_t written = WriteChannel(handle, m_Taken.CStr());
  lock.lock();
  m_Taken.Clear();
  m_QueuedResult = written;
  m_WrittenTexts = taken;
  m_WriteDone.notify_all();
  return written;
}

uint32_t CGdiLog::OpenHandle(int16_t& result) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) {
    result = GDIERROR_EXE_AP_APP_UNR;
    return 0;
  }
  if (int16_t open = EnsureOpen(); open != 0) {
    result = m_Name.empty() ? int16_t{0} : open;
    return 0;
  }
  result = 0;
  return GetDebugHandle();
}

CGdiLog::Batch* CGdiLog::ThreadBatch() {
  Batch* batch = t_Batch;
  while (batch != nullptr && batch->m_pLogger != this) batch = batch->m_pOuter;
  return batch;
}

int16_t CGdiLog::Settle(Batch* batch, int32_t level) {
  batch->m_Text.EndLine();
  if (level <= XM_LOG_WARN || batch->m_Text.Size() >= kBatchBytes) return batch->Flush();
  return 0;
}

namespace {

// The formatted text of a message into out (room for kTextSize characters
// and the terminator), cut where the room ends; answers its length.
size_t PutText(char* out, const char* format, va_list args) {
  const int n = std::vsnprintf(out, CGdiLog::kTextSize, format, args);
  // A text with a terminator inside (a "%c" of 0) ends there, as a line
  // handed on as a string would.
  return n < 0 ? (out[0] = '\0', 0) : std::strlen(out);
}

}  // namespace

int16_t CGdiLog::logMessage(CGdiLog* logger, int32_t layer, int32_t level, const char* file, int32_t line,
                            const char* format, ...) {
  if (logger == nullptr || !logger->Passes(level)) {
    return 0;
  }
  char layerBuffer[16];
  const char* layerTag = LayerTag(layer, layerBuffer);
  va_list args;
  va_start(args, format);
  // Into the thread's batch, where there is room, else into a line of its
  // own. Either way the line is made before the lock is taken: the lock is
  // held only for the write, so that threads logging at once do not wait
  // for each other's formatting.
  if (Batch* batch = logger->ThreadBatch(); batch != nullptr) {
    if (char* out = batch->m_Text.Reserve(kLineSize); out != nullptr) {
      const size_t prefix = Prefix(out, layerTag, level, file, line);
      batch->m_Text.Commit(prefix + PutText(out + prefix, format, args));
      va_end(args);
      return logger->Settle(batch, level);
    }
    // Without room the batch is written as it stands, and the line on its
    // own below.
    batch->Flush();
  }
  char out[kLineSize];
  const size_t prefix = Prefix(out, layerTag, level, file, line);
  PutText(out + prefix, format, args);
  va_end(args);
  return logger->WriteLocked(out);
}

int16_t CGdiLog::WriteLocked(const char* line) {
  int16_t result = 0;
  const uint32_t handle = OpenHandle(result);
  return handle != 0 ? WriteLine(handle, line) : result;
}

int16_t CGdiLog::logDump(int32_t level, const char* file, int32_t line, int32_t direction, const void* buffer,
                         uint32_t count) {
  if (!Passes(level)) {
    return 0;
  }
  static const char* const kDirections[] = {"SendBuf(", "RecvBuf(", "Interpr(", "Dir??["};
  const uint32_t d = direction < 0 || direction > 2 ? 3 : static_cast<uint32_t>(direction);
  const bool swapped = d == XM_DUMP_INTERPRETED;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const uint32_t dumped = bytes != nullptr ? count : 0;
  // Prefix, direction and count, then the groups; the line end of a batch.
  const size_t size = kPrefixSize + 32 + GroupChars(dumped) + 1;
  const auto make = [&](char* out) {
    char* end = out + Prefix(out, "PROTO", level, file, line);
    end = Put(end, kDirections[d]);
    end = PutUnsigned(end, count);
    end = Put(end, ") : ");
    return static_cast<size_t>(PutDump(end, bytes, dumped, swapped) - out);
  };
  // The groups go straight into the room the line is written from: the
  // thread's batch, else the logger's own room under its lock.
  if (Batch* batch = ThreadBatch(); batch != nullptr) {
    if (char* out = batch->m_Text.Reserve(size); out != nullptr) {
      batch->m_Text.Commit(make(out));
      return Settle(batch, level);
    }
    batch->Flush();
  }
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) {
    return GDIERROR_EXE_AP_APP_UNR;
  }
  if (int16_t result = EnsureOpen(); result != 0) {
    return m_Name.empty() ? 0 : result;
  }
  m_Dump.Clear();
  char* out = m_Dump.Reserve(size);
  if (out == nullptr) {
    return GDIERROR_EXE_RE_MEM_UNA;
  }
  m_Dump.Commit(make(out));
  return WriteText(GetDebugHandle(), m_Dump.CStr(), m_Dump.Size());
}

CGdiLog::Batch::Batch(CGdiLog* logger) : m_pLogger(logger), m_pOuter(t_Batch) {
  t_Batch = this;
}

CGdiLog::Batch::~Batch() {
  Flush();
  t_Batch = m_pOuter;
}

int16_t CGdiLog::Batch::Flush() {
  if (m_Text.Empty() || m_pLogger == nullptr) return 0;
  // The lines are taken out first: opening the channel writes the banner,
  // which comes into the batch now empty and is written before them.
  CLogText lines;
  lines.Swap(m_Text);
  int16_t result = 0;
  const uint32_t handle = m_pLogger->OpenHandle(result);
  if (handle != 0) {
    if (!m_Text.Empty()) m_pLogger->WriteText(handle, m_Text.CStr(), m_Text.Size());
    result = m_pLogger->WriteText(handle, lines.CStr(), lines.Size());
  }
  // The room stays for the next lines.
  lines.Clear();
  m_Text.Swap(lines);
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
