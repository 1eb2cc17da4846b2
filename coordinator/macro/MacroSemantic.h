// The semantic value of a macro token or of a reduced rule: the first word
// of its cell on the parser's value stack.
#pragma once

#include <cstdint>

union TMacroSemantic {
  char* text;      // keywords, punctuation, names, paths, versions, literals
  int32_t dez;     // T_DEZVALUE
  uint32_t udez;   // T_UDEZVALUE, T_HEXVALUE, T_ARRAYIDX
  double real;     // T_FLOATVALUE
  void* object;    // what a reduction made
};
