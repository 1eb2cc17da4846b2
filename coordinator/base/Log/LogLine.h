// Pieces of the line formats that the coordinator log and the engine's
// protocol channels share.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "Strings/GdiString.h"

// The text, or "" for null.
inline std::string LogText(const char* text) {
  return text != nullptr ? text : "";
}

// A value of the data monitor, read from memory that need not be aligned
// for its type.
template <typename T>
T ReadLogValue(const void* value) {
  T v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

// A value of the data monitor as text: read as T and printed with the
// format, whose conversion takes the value as Printed.
template <typename T, typename Printed = T>
std::string LogValueText(const char* format, const void* value) {
  char text[400];
  std::snprintf(text, sizeof text, format, static_cast<Printed>(ReadLogValue<T>(value)));
  return text;
}

// The data monitor's line: "<function> - <data> -> [<address>] -> <value>".
std::string LogValueLine(const char* functionName, const char* dataName, const void* value,
                         const char* valueText);

// The local time as "dd.mm.yyyy" and "hh:mm:ss", the separator and "mmm".
void FormatLogTimeStamp(STRING& date, STRING& time, char millisecondSeparator);
