// tolv22/errors/GDIVersionMismatch: the native coordinator's major version
// is not the one the binding needs.
#pragma once

#include "JNIException.h"

class CJNIGDIVersionMismatch : public CJNIException {
 public:
  CJNIGDIVersionMismatch(JNIEnv* env, const char* message);
};

void RaiseGDIVersionMismatch(JNIEnv* env, const char* message);
