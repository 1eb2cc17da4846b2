// The file-and-line line logger of the driver protocol.
//
// A line is the base name of the source file and the line number in square
// brackets, left-aligned in 30 columns (a longer prefix is kept whole), then
// " : " and the formatted text, cut at 4095 characters. The engine points
// the logger at its driver protocol when it is loaded; until then, and while
// that protocol is closed, only the echo on standard output remains.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "GdiExport.h"

typedef void (*PFN_PROTOCOL_LINE_SINK)(const char* line);

// Where finished lines go (null: nowhere but the echo).
GDI_EXPORT void SetProtocolLineSink(PFN_PROTOCOL_LINE_SINK sink);

// Builds the line into out (size bytes); returns its length.
GDI_EXPORT size_t FormatProtocolLineV(char* out, size_t size, const char* file, int line, const char* format,
                                      va_list args);

// Builds the line and hands it to the sink; with echo also prints it on
// standard output, followed by a line feed.
GDI_EXPORT void ProtocolLinePrintfV(const char* file, int line, bool echo, const char* format, va_list args);
GDI_EXPORT void ProtocolLinePrintf(const char* file, int line, bool echo, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
