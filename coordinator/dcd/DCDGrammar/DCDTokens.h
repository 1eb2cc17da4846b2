// Token codes of the DCD language as the scanner hands them to the grammar.
// Single-character tokens are their own character code; the grammar
// declares the same numbers for its token names.
#pragma once

namespace DCDGrammar {

enum EDCDToken : int {
  T_END_OF_INPUT = 0,
  T_DDP = 258,  // "::"
  T_PP = 259,   // ".."
  T_BOOLEAN = 260,
  T_CHAR = 261,
  T_LONG = 262,
  T_FLOAT = 263,
  T_DOUBLE = 264,
  T_SHORT = 265,
  T_SEQUENCE = 266,
  T_UNION = 267,
  T_SWITCH = 268,
  T_CASE = 269,
  T_DEFAULT = 270,
  T_STRUCT = 271,
  T_ENUM = 272,
  T_TYPEDEF = 273,
  T_CONST = 274,
  T_VOID = 275,
  T_VIRTUAL = 276,
  T_INTERFACE = 277,
  T_MODULE = 278,
  T_READONLY = 279,
  T_ATTRIBUTE = 280,
  T_PARAMETER = 281,
  T_CREATEPARAM = 282,
  T_ABSTRACT = 283,
  T_IN = 284,
  T_OUT = 285,
  T_INOUT = 286,
  T_TEXT = 287,
  T_MESSAGE = 288,
  T_INCLUDE = 289,
  T_ID = 290,
  T_VAL = 291,
  T_OCTET = 292,
  T_UNSIGNED = 293,
  T_INFO = 294,
  T_ERROR = 295,
  T_QUESTION = 296,
  T_INT_CONSTANT = 297,
  T_FLOAT_CONSTANT = 298,
  T_CHAR_CONSTANT = 299,
  T_STRING_CONSTANT = 300,
  T_IDENTIFIER = 301,
  T_INCLUDEFILE = 302,  // declared for the grammar; never produced
  // Handed to the grammar when a fatal scanner condition ended the input.
  T_SCANNER_FAILURE = -1,
};

}  // namespace DCDGrammar
