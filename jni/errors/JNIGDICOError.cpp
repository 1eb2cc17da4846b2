/*
 * Turns a 16-bit result code into a Java exception object through the constructor that takes one
 * short; RaiseGDICOError throws it only if it was built, so a failed build leaves its own error
 * pending.
 */
#include "JNIGDICOError.h"

#include "JNITrace.h"

namespace {
constexpr const char* kClassPath = "tolv22/errors/GDICOError";
}  // namespace

CJNIGDICOError::CJNIGDICOError(JNIEnv* env, int16_t code) : CJNIException(env) {
  JNI_LOG(g_Trace_JNI_GDICOError, "CJNIGDICOError", "CJNIGDICOError", JNI_LOG_EXCEPTION,
          "Throw an tolv22 exception : %s (Error=%d)\n", kClassPath, code);
  jvalue value;
  value.s = code;
  Build(kClassPath, "(S)V", &value);
}

void RaiseGDICOError(JNIEnv* env, int16_t code) {
  CJNIGDICOError error(env, code);
  if (error.GetObject() != nullptr) {
    error.ThrowThis();
  }
}
