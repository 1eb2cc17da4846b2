// tolv22/errors/GDIDDError and tolv22/types/GDIDDReturn: a driver's error
// record as an exception or as a value.
#pragma once

#include "JNIException.h"

class CJNIGDIDDError : public CJNIException {
 public:
  // Builds an object of the class path from the record (return code, then
  // qualifier, grade and code widened with sign, then the text).
  CJNIGDIDDError(JNIEnv* env, const GDIERROR& error, const char* classPath = "tolv22/errors/GDIDDError");

  // A tolv22/types/GDIDDReturn of the record, not thrown (a local reference
  // for the caller); null after a failure, whose GDIError is then pending.
  static jobject MakeDDReturn(JNIEnv* env, const GDIERROR& error);
};

// Builds and throws a GDIDDError of the record.
void RaiseGDIDDError(JNIEnv* env, const GDIERROR& error);
