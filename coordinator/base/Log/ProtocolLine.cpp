/*
 * Turns a printf-style call into one line of text and passes it to a single process-wide sink and,
 * on request, to standard output. The variadic entry point forwards to the va_list one, which
 * formats into a buffer on its own stack. A sink must therefore copy the line if it needs it after
 * returning.
 */
#include "ProtocolLine.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kTextSize = 4096;  // 4095 characters and the NUL
constexpr size_t kPrefixSize = 1100;
// Room for the longest prefix (1099), the separator (3), the longest text (4095) and the NUL: 5198
// of the 5199 bytes.
constexpr size_t kLineSize = kPrefixSize + 3 + kTextSize;

std::atomic<PFN_PROTOCOL_LINE_SINK> g_sink{nullptr};

// The part of a source path after its last separator; both separators
// count, so that paths written on either system give the same module.
const char* BaseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      base = p + 1;
    }
  }
  return base;
}

}  // namespace

void SetProtocolLineSink(PFN_PROTOCOL_LINE_SINK sink) {
  g_sink.store(sink, std::memory_order_release);
}

size_t FormatProtocolLineV(char* out, size_t size, const char* file, int line, const char* format,
                           va_list args) {
  if (out == nullptr || size == 0) {
    return 0;
  }
  char prefix[kPrefixSize];
  ::snprintf(prefix, sizeof prefix, "%s[%d]", file != nullptr ? BaseName(file) : "Module ???", line);
  char text[kTextSize];
  text[0] = '\0';
  if (format != nullptr) {
    ::vsnprintf(text, sizeof text, format, args);
  }
  const int written = ::snprintf(out, size, "%-30s : %s", prefix, text);
  if (written < 0) {
    out[0] = '\0';
    return 0;
  }
  // snprintf answers the uncut length: for a 40-character line and a size of 10, out holds 9
  // characters and the answer is 9.
  return static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
}

void ProtocolLinePrintfV(const char* file, int line, bool echo, const char* format, va_list args) {
  // Loaded once, so that the test and the call use the same pointer; a sink replaced meanwhile may
  // still get this line.
  const PFN_PROTOCOL_LINE_SINK sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr && !echo) {
    return;
  }
  char buffer[kLineSize];
  FormatProtocolLineV(buffer, sizeof buffer, file, line, format, args);
  if (sink != nullptr) {
    sink(buffer);
  }
  // The stream lock spans both writes, so that another thread's output cannot come between the
  // text and its line feed.
  if (echo) {
    ::flockfile(stdout);
    ::fputs(buffer, stdout);
    ::fputc('\n', stdout);
    ::fflush(stdout);
    ::funlockfile(stdout);
  }
}

void ProtocolLinePrintf(const char* file, int line, bool echo, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ProtocolLinePrintfV(file, line, echo, format, args);
  va_end(args);
}
