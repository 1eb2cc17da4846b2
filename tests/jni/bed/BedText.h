// The bytes of a Java string for the test bed's own natives, taken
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
