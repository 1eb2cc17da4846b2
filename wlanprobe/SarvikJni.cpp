// The probe's two natives of de.brevindal.merl.pelunt.quillvane.mirrin.SarvikProvider.
// Both write their code to the object's field "jniError" and throw nothing.
#include <jni.h>

#include "Sarvik.h"
#include "SarvikJni.h"

void SarvikSetJniError(JNIEnv* env, jobject self, int32_t code) {
  // An exception the virtual machine raised before (an out-of-memory error of
  // GetStringUTFChars) is set aside while the field is written and then
  // raised again: no JNI call may run while one is pending.
  jthrowable pending = env->ExceptionOccurred();
  if (pending != nullptr) {
    env->ExceptionClear();
  }
  jclass type = env->GetObjectClass(self);
  jfieldID field = type != nullptr ? env->GetFieldID(type, "jniError", "J") : nullptr;
  if (field != nullptr) {
    // The code reaches Java as its 32-bit unsigned value: -294 reads 4294967002.
    env->SetLongField(self, field, static_cast<jlong>(static_cast<uint32_t>(code)));
  } else {
    env->ExceptionClear();  // a class without the field gets nothing written
  }
  if (type != nullptr) {
    env->DeleteLocalRef(type);
  }
  if (pending != nullptr) {
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
}

extern "C" JNIEXPORT jbyte JNICALL Java_de_brevindal_merl_pelunt_quillvane_mirrin_SarvikProvider_init(
    JNIEnv* env, jobject self, jstring address) {
  // A failing init leaves no interface kept, also when the address cannot be
  // read; a null address never reaches GetStringUTFChars, which would end
  // the virtual machine.
  SarvikForgetInterface();
  const char* text = address != nullptr ? env->GetStringUTFChars(address, nullptr) : nullptr;
  if (text == nullptr) {
    SarvikSetJniError(env, self, kSarvikNoInterface);
    return -1;
  }
  int32_t code = kSarvikOk;
  const int8_t result = SarvikProbeInit(text, &code);
  env->ReleaseStringUTFChars(address, text);
  SarvikSetJniError(env, self, code);
  return result;
}

extern "C" JNIEXPORT jint JNICALL Java_de_brevindal_merl_pelunt_quillvane_mirrin_SarvikProvider_getRssiValue(
    JNIEnv* env, jobject self) {
  int32_t code = kSarvikOk;
  const int32_t rssi = SarvikProbeRssi(&code);
  SarvikSetJniError(env, self, code);
  return rssi;
}
