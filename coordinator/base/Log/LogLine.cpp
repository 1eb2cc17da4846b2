/*
 * Builds the text of value lines and time stamps, without writing anything itself.
 */
#include "LogLine.h"

#include <cstdio>

#include "platform/Clock.h"

std::string LogValueLine(const char* functionName, const char* dataName, const void* value,
                         const char* valueText) {
  // Only the address passes through the fixed buffer; names and value text are appended at full
  // length. Unlike the two names, valueText must not be null.
  char address[48];
  std::snprintf(address, sizeof address, "[%p] -> ", value);
  return LogText(functionName) + " - " + LogText(dataName) + " -> " + address + valueText;
}

void FormatLogTimeStamp(STRING& date, STRING& time, char millisecondSeparator) {
  platform::SystemTime now{};
  platform::GetLocalTime(&now);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", now.day, now.month, now.year);
  date = buffer;
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d%c%03d", now.hour, now.minute, now.second,
                millisecondSeparator, now.milliseconds);
  time = buffer;
}
