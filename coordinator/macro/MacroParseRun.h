// What the macro scanner, the macro grammar and ParseMacroFile share: the
// process-wide state of one parse (the caller holds the macro lock), the
// scanner's entry points and the hooks the generated code calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "MacroSemantic.h"

// A failure inside the generated scanner; it ends the parse as failed
// with its text, never the process.
struct CMacroScannerFatal {
  const char* text;
};

// The scanner (flex, reentrant, prefix gdimacroscan_).
int MacroScan(TMacroSemantic* value, void* scanner);
int gdimacroscan_lex_init(void** scanner);
int gdimacroscan_lex_destroy(void* scanner);
// Scan buffers: on a file (of the size given), or on a copy of bytes.
void* MacroCreateBuffer(std::FILE* file, int size, void* scanner);
void MacroSwitchToBuffer(void* buffer, void* scanner);
void MacroDeleteBuffer(void* buffer, void* scanner);
void* MacroScanBytes(const char* bytes, int length, void* scanner);
// The grammar (bison, prefix gdimacro_).
int gdimacro_parse(void* scanner);

// Hooks of the generated code.
// A copy of the text for a semantic value, kept by the garbage collector.
char* MacroKeep(const char* text, size_t length);
// The last token's text, which a syntax error quotes.
void MacroSetLastToken(const char* text, size_t length);
const std::string& MacroLastToken();
// A newline outside a token: the current parser manager counts it.
void MacroCountLine();
// A block comment begins; the input ends inside the one begun last: the
// parse fails, naming the line of the file where it began.
void MacroBeginComment();
void MacroCommentNotClosed();
// A character that starts no token: printed, the error text set, the
// parse failed.
void MacroUnrecognized(const char* text);
// A reduction handed to the current parser manager: false ends the parse.
bool MacroReduce(int rule, const char* shape, TMacroSemantic* values, TMacroSemantic* result);
// The grammar's error routine ("syntax error", "memory exhausted").
void MacroSyntaxError(const char* message);
