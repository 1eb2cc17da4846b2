/*
 * Builds the engine's protocol lines and writes them to channels that count their opens. The
 * logging methods first test the count without the lock, so a closed channel costs one atomic
 * read; they then format the text and take the lock just for the write. The monitor methods read a
 * value through an untyped pointer, whose real type the caller must match by choosing the method,
 * and meet in WriteValueLine. ProtocolPrintf formats on its own stack and hands the line to the
 * driver protocol.
 */
#include "EngineProtocol.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "Log/BlockLetters.h"
#include "Log/LogLine.h"
#include "Log/ProtocolLine.h"

namespace {

constexpr const char* kEngineVersion = "3.3.0.0";

}  // namespace

// ------------------------------------------------------------ CProtocolFile

void CProtocolFile::GetTimeStamp(STRING& date, STRING& time) {
  FormatLogTimeStamp(date, time, '.');
}

// ---------------------------------------------------------- CEngineProtocol

CEngineProtocol::~CEngineProtocol() {
  CCritSecLock lock(m_lock);
  // Set to zero whatever number of opens was counted, and before Close, so that calls testing the
  // count from now on return early.
  m_openCount.store(0, std::memory_order_relaxed);
  Close();
}

void CEngineProtocol::Open(const char* fileName) {
  CCritSecLock lock(m_lock);
  // The banner is written under the same lock as the open. A thread that already sees the count
  // raised waits for the lock, so its line comes after the banner.
  if (OpenCounted(m_openCount, fileName)) {
    WriteBanner();
  }
}

// Takes no lock itself; the caller holds m_lock.
void CEngineProtocol::WriteBanner() {
  STRING date;
  STRING time;
  GetTimeStamp(date, time);
  WriteLine("");
  std::string letters[BLOCK_LETTER_ROWS];
  RenderBlockLetters("GDIENGINE", letters);
  // Rows can differ in length, so they are padded to the widest to line up the right border: with
  // a widest row of 50, each framed line has 56 characters.
  size_t width = 0;
  for (const std::string& row : letters) {
    width = row.size() > width ? row.size() : width;
  }
  for (std::string& row : letters) {
    row.resize(width, ' ');
    WriteLine(("+  " + row + "  +").c_str());
  }
  WriteLine("");
  WriteLine((std::string("* * * Version:") + kEngineVersion).c_str());
  WriteLine("* * * GDIENGINE Driver Log * * *");
  WriteLine((std::string("* * * Date: ") + date.AsCharPtr() + " * " + time.AsCharPtr() + "\n").c_str());
}

void CEngineProtocol::LogLine(const char* functionText, const char* text) {
  if (!IsOn()) {
    return;
  }
  const std::string line = LogText(functionText) + " - " + LogText(text) + " -";
  CCritSecLock lock(m_lock);
  WriteIfOpen(line.c_str());
}

void CEngineProtocol::Write(const char* line) {
  if (!IsOn()) {
    return;
  }
  CCritSecLock lock(m_lock);
  WriteLine(line);
}

void CEngineProtocol::LogNumber(const char* text, uint32_t number) {
  if (!IsOn()) {
    return;
  }
  // The largest value, 4294967295, needs ten digits and the terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%" PRIu32, number);
  const std::string line = LogText(text) + " - " + digits + " -";
  CCritSecLock lock(m_lock);
  WriteLine(line.c_str());
}

namespace {

// The common start of LogDriverId and LogDriverError. It touches no channel state and so runs
// before the lock is taken. An address with its top bit set prints negative: 0xFFFFFFFFFFFFFFF0
// becomes -16.
std::string DriverIdLine(const char* title, const char* text1, const char* text2, const void* driver) {
  char id[32];
  // The driver object's address, at full width, as a signed number.
  std::snprintf(id, sizeof id, "%" PRIdPTR, reinterpret_cast<intptr_t>(driver));
  return LogText(title) + " - " + LogText(text1) + " - " + LogText(text2) + " - DriverId:" + id;
}

}  // namespace

void CEngineProtocol::LogDriverId(const char* title, const char* text1, const char* text2,
                                  const void* driver) {
  if (!IsOn()) {
    return;
  }
  const std::string line = DriverIdLine(title, text1, text2, driver);
  CCritSecLock lock(m_lock);
  WriteLine(line.c_str());
}

void CEngineProtocol::LogDriverError(const char* title, const char* text1, const char* text2,
                                     int16_t returnCode, const TGDIResultRef* result, const void* driver) {
  if (!IsOn()) {
    return;
  }
  std::string line = DriverIdLine(title, text1, text2, driver) + "  <Errorcodes> ";
  line += " [rc]->" + std::to_string(returnCode);
  line += " [qual]->";
  // The result and each of its three pointers may be null. The label then stands with nothing
  // after it, which tells a missing code from a code of 0, as in "[qual]->2 [grade]-> [code]->0".
  if (result != nullptr && result->qual != nullptr) {
    line += std::to_string(*result->qual);
  }
  line += " [grade]->";
  if (result != nullptr && result->grade != nullptr) {
    line += std::to_string(*result->grade);
  }
  line += " [code]->";
  if (result != nullptr && result->code != nullptr) {
    line += std::to_string(*result->code);
  }
  line += "\n";
  CCritSecLock lock(m_lock);
  WriteLine(line.c_str());
}

void CEngineProtocol::LogError(const STRING& text1, const STRING& text2, const STRING& text3,
                               const char* functionName, const GDIERROR* error, int16_t coordinatorCode,
                               const char* extraText) {
  if (!IsOn()) {
    return;
  }
  // The dump is formatted before the lock is taken, so that other threads' lines do not wait for
  // it.
  const STRING dump = CMonitorLog::FormatErrorDump(text1, text2, text3, functionName, " <- ", error,
                                                   coordinatorCode, extraText);
  CCritSecLock lock(m_lock);
  WriteIfOpen(dump.AsCharPtr());
}

// Checks neither the open count nor the pointer; the monitor methods have done both. The pointer
// is passed along with the text because the line also shows the address.
void CEngineProtocol::WriteValueLine(const char* dataName, const char* functionText, const void* value,
                                     const char* valueText) {
  const std::string line = LogValueLine(functionText, dataName, value, valueText);
  CCritSecLock lock(m_lock);
  WriteLine(line.c_str());
}

void CEngineProtocol::MonitorCharValue(const char* dataName, const char* functionText, const void* value,
                                       bool numeric) {
  if (!IsOn() || value == nullptr) {
    return;
  }
  const char c = ReadLogValue<char>(value);
  // The sign is extended to 32 bits, and %02X sets a minimum width, not a limit: the byte 0x80
  // prints as "0xFFFFFF80 - -128" when numeric, while 0x41 prints as "0x41 - 65" or "0x41 - A".
  const unsigned code = static_cast<unsigned>(static_cast<int32_t>(static_cast<signed char>(c)));
  char text[48];
  if (numeric) {
    std::snprintf(text, sizeof text, "0x%02X - %hd", code, static_cast<short>(static_cast<signed char>(c)));
  } else {
    // isprint is undefined for negative values other than EOF, hence the cast. Control characters
    // become a space, so that they cannot break the line.
    std::snprintf(text, sizeof text, "0x%02X - %c", code,
                  std::isprint(static_cast<unsigned char>(c)) ? c : ' ');
  }
  WriteValueLine(dataName, functionText, value, text);
}

void CEngineProtocol::MonitorBooleanValue(const char* dataName, const char* functionText, const void* value) {
  if (!IsOn() || value == nullptr) {
    return;
  }
  // Read as a byte, not as a bool, so that values other than 0 and 1 can be shown: 2 prints as
  // "0x02 - true".
  const uint8_t b = ReadLogValue<uint8_t>(value);
  char text[32];
  std::snprintf(text, sizeof text, "0x%02X - %s", static_cast<unsigned>(b), b != 0 ? "true" : "false");
  WriteValueLine(dataName, functionText, value, text);
}

// Reads four bytes whatever the size of the platform's long.
void CEngineProtocol::MonitorULongValue(const char* dataName, const char* functionText, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionText, value, LogValueText<uint32_t>("%" PRIu32, value).c_str());
}

// Needs eight readable bytes: the second number is taken at offset 4.
void CEngineProtocol::MonitorULongPair(const char* dataName, const char* functionText, const void* value) {
  if (!IsOn() || value == nullptr) {
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu32 " %" PRIu32, ReadLogValue<uint32_t>(value),
                ReadLogValue<uint32_t>(static_cast<const uint8_t*>(value) + sizeof(uint32_t)));
  WriteValueLine(dataName, functionText, value, text);
}

// The signed reading of four bytes: 0xFFFFFFFF prints as -1 here and as 4294967295 in
// MonitorULongValue.
void CEngineProtocol::MonitorLongValue(const char* dataName, const char* functionText, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionText, value, LogValueText<int32_t>("%" PRId32, value).c_str());
}

void CEngineProtocol::MonitorShortValue(const char* dataName, const char* functionText, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionText, value, LogValueText<int16_t>("%hd", value).c_str());
}

void CEngineProtocol::MonitorUShortValue(const char* dataName, const char* functionText, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionText, value, LogValueText<uint16_t>("%hu", value).c_str());
}

// Read as a four-byte float, then widened to the double that %f expects. Six decimals are printed,
// so 0.0000001 shows as 0.000000.
void CEngineProtocol::MonitorFloatValue(const char* dataName, const char* functionText, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionText, value, LogValueText<float, double>("%f", value).c_str());
}

// Scientific form with 40 decimals, so that values too small for MonitorFloatValue's format, or
// differing just in their last bits, stay distinguishable.
void CEngineProtocol::MonitorDoubleValue(const char* dataName, const char* functionText, const void* value) {
  if (IsOn() && value != nullptr)
    WriteValueLine(dataName, functionText, value, LogValueText<double>("%.40le", value).c_str());
}

// ------------------------------------------------------------ ProtocolPrintf

void ProtocolPrintf(const char* sourceFile, int line, bool echo, const char* format, ...) {
  // Room for 4096 bytes of text with its terminator, and 1200 more for the source file and line in
  // front.
  char buffer[4096 + 1200];
  va_list args;
  va_start(args, format);
  // Formatted even while the protocol is closed, since echo may still want the line; Write then
  // drops it. Callers that want to save this cost ask DriverProtocolOn first.
  FormatProtocolLineV(buffer, sizeof buffer, sourceFile, line, format, args);
  va_end(args);
  g_DriverProtocol.Write(buffer);
  if (echo) {
    // Printed through "%s", so a percent sign in the finished text is not taken for a format. The
    // flush brings the line out at once even when standard output is buffered.
    std::printf("%s\n", buffer);
    std::fflush(stdout);
  }
}
