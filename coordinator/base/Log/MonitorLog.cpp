/*
 * Writes the coordinator log to a named debug channel. CMonitorFile holds the channel handle, the
 * open flag and the status of the last operation; CMonitorLog adds a count of starts, so that
 * nested users share one channel, and a lock around its use. The logging methods test IsOn, build
 * their text and take the lock only for the write. A line that loses the race against the last
 * Stop is dropped at the write, where the handle or the open flag is tested again.
 */
#include "MonitorLog.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "BlockLetters.h"
#include "DebugChannel.h"
#include "LogLine.h"

namespace {

constexpr const char* kCoordinatorVersion = "1.5.9.0";
constexpr const char* kTitle = "* * * TOLV22 Coordinator Log * * *";

// The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes are enough.
std::string Number(int32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%" PRId32, value);
  return buffer;
}

}  // namespace

// ------------------------------------------------------------ CMonitorFile

CMonitorFile::~CMonitorFile() {
  // Close does nothing on a file that is not open, so an earlier Stop does no harm here.
  Close();
}

int CMonitorFile::OpenByName(const char* name) {
  if (name == nullptr) {
    m_fileName[0] = '\0';
    m_status = -1;
    return m_status;
  }
  // strncpy writes no terminator when the name fills the limit, so the next line sets one;
  // m_fileName therefore needs kMaxFileName + 1 characters. A longer name is cut.
  std::strncpy(m_fileName, name, kMaxFileName);
  m_fileName[kMaxFileName] = '\0';
  Open();
  return m_status;
}

void CMonitorFile::Open() {
  // Opening again would overwrite the handle of the open channel, which could then never be
  // closed.
  if (m_open) {
    m_status = -1;
    return;
  }
  m_channel = m_fileName[0] != '\0' ? DebugChannelOpen(m_fileName) : 0;
  if (m_channel == 0) {
    m_status = -1;
    m_open = false;
    return;
  }
  m_open = true;
  m_status = 0;
}

// The result is the status left by an earlier operation and says nothing about this write; a null
// text is skipped.
int CMonitorFile::WriteLine(const char* text) {
  // A closed channel's handle is 0: the adapter may hand its old number to
  // another channel, which must not receive these lines.
  if (m_channel != 0 && text != nullptr) {
    DebugChannelWrite(m_channel, text);
  }
  return m_status;
}

// Unlike WriteLine, this sets the status: -1 when nothing is open, otherwise 0, which also clears
// an earlier failure.
int CMonitorFile::WriteIfOpen(const char* text) {
  if (!m_open) {
    m_status = -1;
    return m_status;
  }
  WriteLine(text);
  m_status = 0;
  return m_status;
}

void CMonitorFile::Close() {
  if (m_open) {
    DebugChannelClose(m_channel);
    m_open = false;
    m_channel = 0;
  }
}

void CMonitorFile::GetTimeStamp(STRING& date, STRING& time) {
  FormatLogTimeStamp(date, time, ':');
}

// Returns true only to the call that really opened the channel. A failed open leaves the count at
// 0, so the next call tries again. The load and the store are separate steps, so callers must
// serialize them, as Start and Stop do with m_lock; relaxed order is enough for the count under
// that lock.
bool CMonitorFile::OpenCounted(std::atomic<int16_t>& count, const char* name) {
  const int16_t opens = count.load(std::memory_order_relaxed);
  if (opens != 0) {
    count.store(static_cast<int16_t>(opens + 1), std::memory_order_relaxed);
    return false;
  }
  if (OpenByName(name) != 0) {
    return false;
  }
  count.store(1, std::memory_order_relaxed);
  return true;
}

// ------------------------------------------------------------- CMonitorLog

void CMonitorLog::Start(const char* path) {
  CCritSecLock lock(m_lock);
  // Only the start that opens the channel writes the banner; later ones just raise the count.
  if (OpenCounted(m_startCount, path)) {
    WriteBanner();
  }
}

void CMonitorLog::Stop() {
  CCritSecLock lock(m_lock);
  const int16_t count = m_startCount.load(std::memory_order_relaxed);
  // An unmatched Stop ends here and cannot drive the count below zero. After Start, Start, Stop
  // the count is 1 and the channel stays open; the second Stop closes it.
  if (count == 0) {
    return;
  }
  m_startCount.store(static_cast<int16_t>(count - 1), std::memory_order_relaxed);
  if (count == 1) {
    Close();
  }
}

// Runs under the lock that Start holds, and therefore writes with WriteLine, which takes no lock
// itself.
void CMonitorLog::WriteBanner() {
  STRING date;
  STRING time;
  GetTimeStamp(date, time);
  const std::string title = kTitle;
  WriteLine((title + " Version:" + kCoordinatorVersion).c_str());
  WriteLine("");
  std::string letters[BLOCK_LETTER_ROWS];
  RenderBlockLetters("TOLV22", letters);
  for (const std::string& row : letters) {
    WriteLine(row.c_str());
  }
  WriteLine("");
  WriteLine(title.c_str());
  WriteLine((std::string("* * * Date: ") + date.AsCharPtr() + " * " + time.AsCharPtr()).c_str());
  WriteLine("* * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * *");
}

void CMonitorLog::LogMessage(const char* text, const char* message) {
  if (!IsOn()) {
    return;
  }
  const std::string line = LogText(text) + " - " + LogText(message);
  CCritSecLock lock(m_lock);
  WriteIfOpen(line.c_str());
}

void CMonitorLog::Write(const char* line) {
  if (!IsOn()) {
    return;
  }
  CCritSecLock lock(m_lock);
  WriteLine(line);
}

// Leaves the tests for IsOn and for a null value to its callers. The names arrive as data,
// function and are passed on as function, data, the order in which the line shows them.
void CMonitorLog::WriteValueLine(const char* dataName, const char* functionName, const void* value,
                                 const char* valueText) {
  const std::string line = LogValueLine(functionName, dataName, value, valueText);
  CCritSecLock lock(m_lock);
  WriteLine(line.c_str());
}

void CMonitorLog::LogCharValue(const char* dataName, const char* functionName, const void* value) {
  if (!IsOn() || value == nullptr) {
    return;
  }
  const char c = *static_cast<const char*>(value);
  // The letter A gives "41 - A"; a character that cannot be printed shows as a blank after its
  // code. The cast to unsigned char is needed because isprint is undefined for negative values
  // other than EOF.
  char text[32];
  // The signed character widened to 32 bits: codes above 127 print as FFFFFFxx.
  std::snprintf(text, sizeof text, "%X - %c",
                static_cast<unsigned>(static_cast<int32_t>(static_cast<signed char>(c))),
                std::isprint(static_cast<unsigned char>(c)) ? c : ' ');
  WriteValueLine(dataName, functionName, value, text);
}

void CMonitorLog::LogBooleanValue(const char* dataName, const char* functionName, const void* value) {
  if (!IsOn() || value == nullptr) {
    return;
  }
  char text[16];
  // Read as a byte, not as bool, so that a value other than 0 or 1 is shown as it is stored: 2
  // prints as "2".
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(*static_cast<const uint8_t*>(value)));
  WriteValueLine(dataName, functionName, value, text);
}

void CMonitorLog::LogULongValue(const char* dataName, const char* functionName, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionName, value, LogValueText<uint32_t>("%" PRIu32, value).c_str());
}

void CMonitorLog::LogLongValue(const char* dataName, const char* functionName, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionName, value, LogValueText<int32_t>("%" PRId32, value).c_str());
}

void CMonitorLog::LogShortValue(const char* dataName, const char* functionName, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionName, value, LogValueText<int16_t>("%d", value).c_str());
}

void CMonitorLog::LogUShortValue(const char* dataName, const char* functionName, const void* value) {
  // The second template argument is the type that the format expects: %u takes an unsigned, and %f
  // in the float version below takes a double.
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionName, value, LogValueText<uint16_t, unsigned>("%u", value).c_str());
}

void CMonitorLog::LogFloatValue(const char* dataName, const char* functionName, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionName, value, LogValueText<float, double>("%f", value).c_str());
}

void CMonitorLog::LogDoubleValue(const char* dataName, const char* functionName, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionName, value, LogValueText<double>("%lf", value).c_str());
}

// The three object pointers are only printed, never read, so null is allowed for them.
void CMonitorLog::LogSizeValue(const char* dataName, const char* functionName, const void* object1,
                               const void* object2, const void* object3, uint32_t value) {
  if (!IsOn()) {
    return;
  }
  char text[128];
  std::snprintf(text, sizeof text, "[%p][%p][%p] -> %" PRIu32, object1, object2, object3, value);
  const std::string line = LogText(functionName) + " - " + LogText(dataName) + " -> " + text;
  CCritSecLock lock(m_lock);
  WriteLine(line.c_str());
}

// Uses no member state and takes no lock, so LogError can build the dump before locking. With
// function "f", separator " - ", texts "a", blank and "c", and extra text "x", the dump begins "f
// - a / c - x - Errorcodes: ".
STRING CMonitorLog::FormatErrorDump(const STRING& text1, const STRING& text2, const STRING& text3,
                                    const char* functionName, const char* functionSeparator,
                                    const GDIERROR* error, int16_t coordinatorCode, const char* extraText) {
  auto chars = [](const STRING& s) { return s.AsCharPtr() != nullptr ? s.AsCharPtr() : ""; };
  std::string dump = LogText(functionName) + functionSeparator + chars(text1);
  if (!text2.IsBlank()) {
    dump += std::string(" / ") + chars(text2);
  }
  if (!text3.IsBlank()) {
    dump += std::string(" / ") + chars(text3);
  }
  const STRING extra(extraText != nullptr ? extraText : "");
  dump += std::string(" - ") + chars(extra);
  if (!extra.IsBlank()) {
    dump += " - ";
  }
  // Without an error record the dump keeps its layout and shows zeros and an empty text.
  GDIERROR none{};
  const GDIERROR& record = error != nullptr ? *error : none;
  dump += "Errorcodes: \n";
  dump += "CooRc=" + Number(coordinatorCode);
  dump += "   DdRc=" + Number(record.Returncode);
  dump += "   qual=" + Number(record.iQual);
  dump += "   grade=" + Number(record.iGrade);
  dump += "   code=" + Number(record.iCode);
  dump += "   DIT-String:\n";
  // The length is bounded by the field's size, so a text without a terminator is not read past its
  // end.
  dump.append(record.szText, ::strnlen(record.szText, sizeof record.szText));
  dump += "\n";
  return STRING(dump.c_str());
}

void CMonitorLog::LogError(const STRING& text1, const STRING& text2, const STRING& text3,
                           const char* functionName, const GDIERROR* error, int16_t coordinatorCode,
                           const char* extraText) {
  if (!IsOn()) {
    return;
  }
  const STRING dump =
      FormatErrorDump(text1, text2, text3, functionName, " - ", error, coordinatorCode, extraText);
  CCritSecLock lock(m_lock);
  // The whole dump goes out in one write, line breaks included, so other lines of this log cannot
  // come between its parts.
  WriteIfOpen(dump.AsCharPtr());
}
