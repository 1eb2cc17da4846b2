// The binding's failures as Java exceptions. Every raise first clears a
// pending Java exception, so at most one is pending when a native method
// returns: the last one raised.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>

#include "TolvGDIRecords.h"

class CJNIException {
 public:
  explicit CJNIException(JNIEnv* env);
  // Holds an existing object (an error holder) without owning its reference.
  CJNIException(JNIEnv* env, jobject object);
  CJNIException(CJNIException&& other) noexcept;
  CJNIException(const CJNIException&) = delete;
  CJNIException& operator=(const CJNIException&) = delete;
  virtual ~CJNIException();

  // Builds a tolv22/errors/GDIError with the message and throws it.
  void Throw(const char* message, uint32_t logBit);
  // Clears a pending exception and throws the object held, if any.
  void ThrowThis();
  // Calls set(SIIILjava/lang/String;)V of the object held; false when it
  // could not be called (a GDIError is then pending).
  bool CallSet(int16_t returncode, int16_t qual, int16_t grade, int16_t code, const char* text);
  // Holds the holder and calls its set with the record's fields.
  static CJNIException FillHolder(JNIEnv* env, jobject holder, const GDIERROR& error);

  jobject GetObject() const { return m_jObject; }
  // Hands the object's local reference to the caller.
  jobject Detach();

 protected:
  // Makes an object of classPath through the constructor of the signature.
  // On a failure the failure text is logged and thrown as a GDIError, and
  // the builder's object stays empty.
  void Build(const char* classPath, const char* signature, const jvalue* values);

  JNIEnv* m_env;
  jobject m_jObject;
  bool m_ownsObject;
};

// Throws a tolv22/errors/GDIError with the message.
void RaiseGDIError(JNIEnv* env, const char* message, uint32_t logBit);
void RaiseGDIError(JNIEnv* env, const std::string& message, uint32_t logBit);
