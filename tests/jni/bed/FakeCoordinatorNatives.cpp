// The natives of gditest.jni.FakeCoordinator: make fake coordinator
// objects and script their results from the JUnit tests.
#include <jni.h>

#include <string>

#include "FakeCoordinator.h"
#include "JNIText.h"

namespace {

std::string Bytes(JNIEnv* env, jbyteArray bytes) {
  if (bytes == nullptr) {
    return std::string();
  }
  std::string copy(static_cast<size_t>(env->GetArrayLength(bytes)), '\0');
  env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(copy.size()), reinterpret_cast<jbyte*>(copy.data()));
  return copy;
}

DCDBaseItem_I* Implementation(jlong item) {
  return fake::ImplementationOf(reinterpret_cast<const void*>(static_cast<uintptr_t>(item)));
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_gditest_jni_FakeCoordinator_newModule(JNIEnv* env, jclass,
                                                                   jbyteArray identifier) {
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(fake::NewModule(Bytes(env, identifier))));
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setResult(JNIEnv* env, jclass, jlong item,
                                                                  jstring method, jshort result) {
  if (DCDBaseItem_I* implementation = Implementation(item)) {
    implementation->Script(JavaStringBytes(env, method), result);
  }
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_throwFrom(JNIEnv* env, jclass, jlong item,
                                                                  jstring method) {
  if (DCDBaseItem_I* implementation = Implementation(item)) {
    implementation->ThrowFrom(JavaStringBytes(env, method));
  }
}

JNIEXPORT jint JNICALL Java_gditest_jni_FakeCoordinator_callCount(JNIEnv* env, jclass, jlong item,
                                                                  jstring method) {
  DCDBaseItem_I* implementation = Implementation(item);
  return implementation != nullptr
             ? static_cast<jint>(implementation->CallCount(JavaStringBytes(env, method)))
             : -1;
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_delete(JNIEnv*, jclass, jlong item) {
  fake::Delete(reinterpret_cast<const void*>(static_cast<uintptr_t>(item)));
}

}  // extern "C"
