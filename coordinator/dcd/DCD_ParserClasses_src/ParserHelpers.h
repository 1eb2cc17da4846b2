// Number conversions of the DCD object model.
//
// The description language counts "long" as 32 bits, so the C conversions
// are used with the behaviour they have for a 32-bit long: out-of-range
// texts saturate, "-n" read as unsigned wraps modulo 2^32. Floating values
// are turned into integers without undefined behaviour (saturating).
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace DCDParser {

// strtol(text, nullptr, 0) for a 32-bit long.
inline int32_t StrToLong32(const char* text) {
  if (text == nullptr) return 0;
  const long long value = std::strtoll(text, nullptr, 0);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// strtoul(text, nullptr, 0) for a 32-bit unsigned long.
inline uint32_t StrToULong32(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = (*p == '-');
    ++p;
  }
  errno = 0;
  const unsigned long long magnitude = std::strtoull(p, nullptr, 0);
  if (errno == ERANGE || magnitude > std::numeric_limits<uint32_t>::max()) {
    return std::numeric_limits<uint32_t>::max();
  }
  const uint32_t value = static_cast<uint32_t>(magnitude);
  return negative ? static_cast<uint32_t>(0u - value) : value;
}

// Unsigned value of a text as 64 bits (used where a value above 32 bits
// must be recognised, such as function IDs and text IDs).
inline bool StrToUnsigned64(const char* text, uint64_t& value) {
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  errno = 0;
  value = std::strtoull(text, nullptr, 0);
  return errno != ERANGE;
}

// A decimal text of the form [-]digits[.digits] whose digits make an
// integer that T holds exactly, with few enough decimals that the power of
// ten is exact too: one division of the two then rounds as reading the text
// does. False for every other text.
template <typename T>
inline bool ReadShortDecimal(const char* text, T& value) {
  constexpr bool kDouble = sizeof(T) == sizeof(double);
  constexpr uint64_t kLargestExact = kDouble ? (uint64_t{1} << 53) : (uint64_t{1} << 24);
  constexpr int kLargestDecimals = kDouble ? 22 : 10;
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  uint64_t digits = 0;
  int count = 0;
  int decimals = -1;
  for (;; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits = digits * 10 + static_cast<uint64_t>(*p - '0');
      if (digits > kLargestExact) return false;
      ++count;
      if (decimals >= 0) ++decimals;
    } else if (*p == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (*p != '\0' || count == 0 || decimals > kLargestDecimals) return false;
  T scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const T magnitude = static_cast<T>(digits) / scale;
  value = negative ? -magnitude : magnitude;
  return true;
}

// The whole text read by a stream extraction in the classic locale;
// trailing characters (blanks included) refuse the text.
template <typename T>
inline bool StreamReadsWholeNumber(const std::string& text, T& value) {
  std::istringstream stream{text};
  stream.imbue(std::locale::classic());
  T read{};
  stream >> read;
  if (stream.fail() || !stream.eof()) return false;
  value = read;
  return true;
}

// Reads the whole text as a number in the classic format, as
// StreamReadsWholeNumber reads it.
template <typename T>
inline bool ReadWholeNumber(const char* text, T& value) {
  if (text == nullptr) return false;
  if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
    if (ReadShortDecimal(text, value)) return true;
  }
  return StreamReadsWholeNumber(std::string(text), value);
}

// Floating value truncated toward zero into a 64-bit integer, saturating.
inline int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// Floating value truncated toward zero into a 32-bit integer, saturating.
inline int32_t TruncateToInt32(double value) {
  const int64_t wide = TruncateToInt64(value);
  if (wide > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (wide < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(wide);
}

// Double narrowed to float, saturating at the largest finite float.
inline float NarrowToFloat(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
  if (value < std::numeric_limits<float>::lowest()) return std::numeric_limits<float>::lowest();
  return static_cast<float>(value);
}

}  // namespace DCDParser
