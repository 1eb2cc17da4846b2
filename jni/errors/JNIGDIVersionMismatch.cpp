/*
 * Builds a Java exception around one message string, and the raise function throws it only when
 * the object exists, leaving a build failure's error pending otherwise.
 */
#include "JNIGDIVersionMismatch.h"

#include "JNIText.h"
#include "JNITrace.h"

namespace {
constexpr const char* kClassPath = "tolv22/errors/GDIVersionMismatch";
}  // namespace

CJNIGDIVersionMismatch::CJNIGDIVersionMismatch(JNIEnv* env, const char* message) : CJNIException(env) {
  // A null message becomes the empty string, because the trace line prints it with %s.
  const char* const text = message != nullptr ? message : "";
  JNI_LOG(g_Trace_JNI_GDIVersionMismatch, "CJNIGDIVersionMismatch", "CJNIGDIVersionMismatch",
          JNI_LOG_EXCEPTION, "Throw an tolv22 exception : %s (Msg=%s)\n", kClassPath, text);
  if (env == nullptr) {
    Build(kClassPath, "", nullptr);
    return;
  }
  jstring javaText = NewJavaString(env, text);
  // A message that cannot be converted is dropped, not the exception: the pending error is cleared
  // and Build passes a null string.
  if (javaText == nullptr) {
    env->ExceptionClear();
  }
  jvalue value;
  value.l = javaText;
  Build(kClassPath, "(Ljava/lang/String;)V", &value);
  if (javaText != nullptr) {
    env->DeleteLocalRef(javaText);
  }
}

void RaiseGDIVersionMismatch(JNIEnv* env, const char* message) {
  CJNIGDIVersionMismatch raised(env, message);
  if (raised.GetObject() != nullptr) {
    raised.ThrowThis();
  }
}
