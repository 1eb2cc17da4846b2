// The probe's side of JNI.
#pragma once

#include <jni.h>

#include <cstdint>

// Writes the code, widened without sign, to the object's long field
// "jniError"; writes nothing when the object's class has no such field.
void SarvikSetJniError(JNIEnv* env, jobject self, int32_t code);
