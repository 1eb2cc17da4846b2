/*
 * Gives the engine's result codes a printable form and folds a range of driver results into one
 * engine code.
 */
#include "COErr.h"

#include <cstdio>

const char* COErrName(int16_t code) {
  switch (code) {
    case COERR_ASYNC_OK:
      return "COERR_ASYNC_OK";
    case COERR_FREEDLL:
      return "COERR_FREEDLL";
    case COERR_MEMORY:
      return "COERR_MEMORY";
    case COERR_TIMEOUT:
      return "COERR_TIMEOUT";
    case COERR_VDCONNECTIONNOTFOUND:
      return "COERR_VDCONNECTIONNOTFOUND";
    case COERR_CREATEDEVFUNC:
      return "COERR_CREATEDEVFUNC";
    case COERR_INITIALIZEDEVFUNCMEMBER:
      return "COERR_INITIALIZEDEVFUNCMEMBER";
    case COERR_DEVFUNCNOTFOUND:
      return "COERR_DEVFUNCNOTFOUND";
    case COERR_COMOBJNOTFOUND:
      return "COERR_COMOBJNOTFOUND";
    case COERR_INVALIDOBJECT:
      return "COERR_INVALIDOBJECT";
    case COERR_MODULNOTFOUND:
      return "COERR_MODULNOTFOUND";
    case COERR_OBJECTLOCKED:
      return "COERR_OBJECTLOCKED";
    default:
      return nullptr;
  }
}

// Unknown codes are printed as decimal numbers. As with snprintf, the result is the full length,
// which may exceed what fitted into the buffer.
int COErrFormat(char* buffer, size_t size, int16_t code) {
  const char* name = COErrName(code);
  return name != nullptr ? std::snprintf(buffer, size, "%s", name) : std::snprintf(buffer, size, "%hd", code);
}

// -1 and -999 both become COCODE_DRIVER_ERROR, while 0, positive values and -1000 pass unchanged.
int16_t COErrFromDriverResult(int16_t driverResult) {
  return (driverResult <= -1 && driverResult >= -999) ? COCODE_DRIVER_ERROR : driverResult;
}
