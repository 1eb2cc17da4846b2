/*
 * Copies a driver's error record into a new Java object through one constructor signature, shared
 * by the exception and the GDIDDReturn that MakeDDReturn detaches for its caller; only
 * RaiseGDIDDError throws what was built.
 */
#include "JNIGDIDDError.h"

#include <cstring>

#include "JNIText.h"
#include "JNITrace.h"

CJNIGDIDDError::CJNIGDIDDError(JNIEnv* env, const GDIERROR& error, const char* classPath)
    : CJNIException(env) {
  // The text may fill its field with no terminator, so the search stops at the field's size; the
  // std::string copy then supplies the terminator c_str needs.
  const size_t textLength = ::strnlen(error.szText, sizeof error.szText);
  const std::string text(error.szText, textLength);
  JNI_LOG(g_Trace_JNI_GDIDDError, "CJNIGDIDDError", "CJNIGDIDDError", JNI_LOG_EXCEPTION,
          "Creation of GDIDDError object : %s (Returncode=%d, iQual=%d, iGrade=%d, iCode=%d, %s\n", classPath,
          error.Returncode, error.iQual, error.iGrade, error.iCode, text.c_str());
  if (env == nullptr) {
    Build(classPath, "", nullptr);
    return;
  }
  jstring javaText = NewJavaString(env, text.c_str());
  // The object is still built, with a null text; JNI does not allow creating objects while an
  // exception is pending.
  if (javaText == nullptr) {
    env->ExceptionClear();
  }
  jvalue values[5];
  values[0].s = error.Returncode;
  values[1].i = error.iQual;
  values[2].i = error.iGrade;
  values[3].i = error.iCode;
  values[4].l = javaText;
  Build(classPath, "(SIIILjava/lang/String;)V", values);
  if (javaText != nullptr) {
    env->DeleteLocalRef(javaText);
  }
}

jobject CJNIGDIDDError::MakeDDReturn(JNIEnv* env, const GDIERROR& error) {
  CJNIGDIDDError value(env, error, "tolv22/types/GDIDDReturn");
  return value.Detach();
}

void RaiseGDIDDError(JNIEnv* env, const GDIERROR& error) {
  CJNIGDIDDError raised(env, error);
  if (raised.GetObject() != nullptr) {
    raised.ThrowThis();
  }
}
