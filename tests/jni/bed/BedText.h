// The bytes of a Java string or byte array for the test bed's own natives, taken
// straight from the virtual machine: a conversion failure that a test arms
// in the binding (SetJavaStringCharsHook) is left to the export under test.
#pragma once

#include <jni.h>

#include <string>

inline std::string BedText(JNIEnv* env, jstring text) {
  if (text == nullptr) {
    return std::string();
  }
  const char* bytes = env->GetStringUTFChars(text, nullptr);
  if (bytes == nullptr) {
    return std::string();
  }
  std::string copy(bytes);
  env->ReleaseStringUTFChars(text, bytes);
  return copy;
}

inline std::string Bytes(JNIEnv* env, jbyteArray bytes) {
  if (bytes == nullptr) {
    return std::string();
  }
  std::string copy(static_cast<size_t>(env->GetArrayLength(bytes)), '\0');
  env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(copy.size()), reinterpret_cast<jbyte*>(copy.data()));
  return copy;
}
