// The coordinator's return codes: 16-bit signed, 0 success, 1 accepted (the
// completion follows), every negative value a failure. The codes with a
// COERR_ name print that name in protocol and log lines; the others print
// as numbers.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int16_t COERR_ASYNC_OK = 1;
inline constexpr int16_t COERR_FREEDLL = -1002;
inline constexpr int16_t COERR_MEMORY = -1003;
inline constexpr int16_t COERR_TIMEOUT = -1004;
inline constexpr int16_t COERR_VDCONNECTIONNOTFOUND = -1007;
inline constexpr int16_t COERR_CREATEDEVFUNC = -1009;
inline constexpr int16_t COERR_INITIALIZEDEVFUNCMEMBER = -1011;
inline constexpr int16_t COERR_DEVFUNCNOTFOUND = -1016;
inline constexpr int16_t COERR_COMOBJNOTFOUND = -1017;
inline constexpr int16_t COERR_OPERATIONNOTFOUND = -1017;
inline constexpr int16_t COERR_INVALIDOBJECT = -1021;
inline constexpr int16_t COERR_MODULNOTFOUND = -1027;
inline constexpr int16_t COERR_OBJECTLOCKED = -1033;

// Codes without a printed name; these constants only spare the code its
// bare numbers.
inline constexpr int16_t COCODE_NO_OBJECT = -1;  // accept or report without engine object
inline constexpr int16_t COCODE_DCD_ERROR = -209;
inline constexpr int16_t COCODE_NOT_LOADED = -1000;     // library, extension version, single-driver mode
inline constexpr int16_t COCODE_ENTRY_MISSING = -1001;  // driver entry point or adapter entry
inline constexpr int16_t COCODE_DRIVER_ERROR = -1008;
inline constexpr int16_t COCODE_TRANSITION_STATE = -1012;
inline constexpr int16_t COCODE_WRONG_DATATYPE = -1020;
inline constexpr int16_t COCODE_EXTENSION_VERSION = -1022;
inline constexpr int16_t COCODE_ATTACH_REFUSED = -1024;
inline constexpr int16_t COCODE_INCOMPLETE_TYPE = -1025;  // a DCD type without what it needs
inline constexpr int16_t COCODE_MEMBER_UNKNOWN = -1025;   // no data object of that name or address
inline constexpr int16_t COCODE_INDEX_RANGE = -1026;
inline constexpr int16_t COCODE_MACRO_FILE = -1028;
inline constexpr int16_t COCODE_MACRO_SYNTAX = -1029;
inline constexpr int16_t COCODE_NODE_MISSING = -1031;
inline constexpr int16_t COCODE_GDI_VERSION = -1209;
inline constexpr int16_t COCODE_EXCEPTION = -1999;        // structured exception not in the table
inline constexpr int16_t COCODE_EXCEPTION_FIRST = -2000;  // access violation
inline constexpr int16_t COCODE_EXCEPTION_LAST = -2021;
inline constexpr int16_t COCODE_END_OF_ITERATION = -3002;
inline constexpr int16_t COCODE_DIT_ERROR = -5005;

// The name a line prints for the code, or null when the code has none. The
// shared value -1017 prints as COERR_COMOBJNOTFOUND.
const char* COErrName(int16_t code);

// The code as a line prints it: its name, or the signed decimal number.
// Like snprintf: the length the text needs, the buffer always terminated.
int COErrFormat(char* buffer, size_t size, int16_t code);

// A driver's result as the engine hands it on: driver errors (-1 to -999)
// become COCODE_DRIVER_ERROR, everything else passes unchanged.
int16_t COErrFromDriverResult(int16_t driverResult);
