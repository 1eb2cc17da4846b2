// The binding's coordinator singleton. So far it keeps the Java virtual
// machine that JNI_OnLoad hands over, which the engine callbacks and the
// release of global references on threads without an environment need.
#pragma once

#include <jni.h>

class CJNICoordinator {
 public:
  static void StoreJVM(JavaVM* vm);
  static JavaVM* GetJVM();
};
