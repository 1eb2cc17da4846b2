// tolv22/errors/GDICOError: a coordinator result code.
#pragma once

#include "JNIException.h"

class CJNIGDICOError : public CJNIException {
 public:
  // Builds the exception object; thrown only by ThrowThis.
  CJNIGDICOError(JNIEnv* env, int16_t code);
};

// Builds and throws a GDICOError; when it cannot be built, the GDIError
// that says why stays pending.
void RaiseGDICOError(JNIEnv* env, int16_t code);
