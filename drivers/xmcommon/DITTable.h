// A driver's table of its own result codes: qualifier, grade, code in grade,
// the stored text (key, blank, text with @n@ places) and the return value,
// one row per code. The driver's error class answers from it, and the DIT
// file the coordinator reads is written from it, so the texts have one
// source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct DITEntry {
  int16_t code;
  int16_t qualifier;
  int16_t grade;
  int16_t codeInGrade;
  int16_t returnValue;
  const char* text;
};

struct DITTable {
  const DITEntry* entries;  // in rising code order
  size_t count;
};

// The row of code, or null.
const DITEntry* FindDITEntry(const DITTable& table, int16_t code);

// The name of the DIT area of one grade (an identifier).
struct DITAreaName {
  int16_t grade;
  const char* name;
};

// Writes the table as a DIT file in text form: errors (qualifier 4) into
// the Error block of the area numbered by their grade, warnings (grade 1)
// into the Message block and messages (grade 2) into the Text block of area
// 1000, each under the entry number code in grade + 1, the numbers under
// which the coordinator looks a result up. The header becomes a comment.
// False when an area has no name, a text holds a character the file form
// cannot carry (a quote), or writing fails.
bool WriteDITText(std::FILE* out, const DITTable& table, const DITAreaName* areas, size_t areaCount,
                  const char* header);
