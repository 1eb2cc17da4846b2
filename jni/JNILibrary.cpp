// The library's entry points for the Java virtual machine.
#include <jni.h>

#include "JNICoordinator.h"
#include "JNILocalObj.h"
#include "JNIObjectMap.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  // Kept for the engine callbacks, which attach their own threads. No class
  // is looked up here: every class comes through the coordinator object's
  // class loader, which is known only once Java makes the coordinator.
  CJNICoordinator::StoreJVM(vm);
  return JNI_VERSION_1_1;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {
  // The virtual machine unloads the library with the class loader that
  // loaded it; the global references it still holds go now, while the
  // virtual machine can take them back (at process exit it never calls this,
  // and the references go with the process).
  CJNIObjectMap::Clear();
  CJNILocalObj::ReleaseClassLoader();
  // The coordinator is forgotten, not destroyed: its threads may still run.
  CJNICoordinator::Forget();
}
