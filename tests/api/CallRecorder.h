// A log of the calls that reach recording implementation objects: each
// override records its own name and its arguments as text and answers a
// known result (85 for numbers and enumerations, kRecordedPointer for
// pointers), so that a test sees which operation a facade reached, with
// what, and whether the result came back unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace apitest {

inline constexpr int kRecordedNumber = 85;
inline void* const kRecordedPointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0x8500));

template <class T>
std::string Arg(T value) {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    return value != nullptr ? std::string("\"") + value + "\"" : "null";
  } else if constexpr (std::is_pointer_v<T>) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(value));
    return text;
  } else if constexpr (std::is_floating_point_v<T>) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
  } else {
    return std::to_string(static_cast<long long>(value));
  }
}

inline std::string Args() {
  return "";
}

template <class T, class... Rest>
std::string Args(T first, Rest... rest) {
  const std::string tail = Args(rest...);
  return Arg(first) + (tail.empty() ? "" : "," + tail);
}

struct TCall {
  std::string name;
  std::string args;
};

class CCallLog {
 public:
  void Clear() { m_calls.clear(); }
  const std::vector<TCall>& Calls() const { return m_calls; }

  template <class R, class... A>
  R Record(const char* name, A... args) {
    m_calls.push_back(TCall{name, Args(args...)});
    if constexpr (std::is_pointer_v<R>) {
      return static_cast<R>(kRecordedPointer);
    } else if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return static_cast<R>(kRecordedNumber);
    }
  }

 private:
  std::vector<TCall> m_calls;
};

// One log for every recorder of a test program; tests run one at a time.
inline CCallLog& Log() {
  static CCallLog log;
  return log;
}

// What a facade handed back, as text to compare with the known result.
template <class R>
std::string Result(R value) {
  return Arg(value);
}

template <class R>
std::string ExpectedResult() {
  if constexpr (std::is_pointer_v<R>) {
    return Arg(static_cast<R>(kRecordedPointer));
  } else {
    return Arg(static_cast<R>(kRecordedNumber));
  }
}

}  // namespace apitest

// Inside an override of return type R: records the operation under its own
// name with the arguments and answers the known result of R.
#define RECORD(R, ...) return apitest::Log().Record<R>(__func__ __VA_OPT__(, ) __VA_ARGS__)
