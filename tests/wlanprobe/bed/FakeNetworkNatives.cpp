// The test build of the probe: libSarvik.so's natives answered by the
// scripted provider, which the natives of gditest.wlanprobe.FakeNetwork
// script from JUnit.
#include <jni.h>

#include <string>

#include "Sarvik.h"
#include "SarvikFakeProvider.h"

namespace {

// Queries read what the natives last scripted here, so routes, interfaces and failures carry over
// from one test to the next until reset is called.
SarvikFakeProvider g_fake;

// A null string and a failed GetStringUTFChars both give an empty text; the failure also leaves a
// Java exception pending.
std::string Text(JNIEnv* env, jstring text) {
  if (text == nullptr) {
    return {};
  }
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) {
    return {};
  }
  // The copy has to come before the release, which ends the life of chars.
  std::string copy(chars);
  env->ReleaseStringUTFChars(text, chars);
  return copy;
}

}  // namespace

// The JVM calls this while loading the library, so the provider is set before Java can reach a
// native.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM*, void*) {
  SarvikSetProvider(&g_fake);
  return JNI_VERSION_1_8;
}

extern "C" JNIEXPORT void JNICALL Java_gditest_wlanprobe_FakeNetwork_reset(JNIEnv*, jclass) { g_fake.Reset(); }

extern "C" JNIEXPORT jboolean JNICALL Java_gditest_wlanprobe_FakeNetwork_addRoute(JNIEnv* env, jclass,
                                                                                   jstring address, jint index) {
  return g_fake.AddRoute(Text(env, address), static_cast<uint32_t>(index)) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT void JNICALL Java_gditest_wlanprobe_FakeNetwork_setInterface(JNIEnv* env, jclass, jint index,
                                                                                  jstring name, jboolean wireless,
                                                                                  jboolean connected, jint dbm) {
  g_fake.SetInterface(static_cast<uint32_t>(index), Text(env, name), wireless == JNI_TRUE, connected == JNI_TRUE,
                      dbm);
}

extern "C" JNIEXPORT void JNICALL Java_gditest_wlanprobe_FakeNetwork_removeInterface(JNIEnv*, jclass, jint index) {
  g_fake.RemoveInterface(static_cast<uint32_t>(index));
}

extern "C" JNIEXPORT void JNICALL Java_gditest_wlanprobe_FakeNetwork_fail(JNIEnv*, jclass, jint query, jint code) {
  // The Java side passes the enum's position: 0 route, 1 describe, 2 connected, 3 signal. Other
  // numbers are ignored, since Fail uses the query unchecked as an array index.
  if (query >= 0 && query < SarvikFakeProvider::kQueryCount) {
    g_fake.Fail(static_cast<SarvikFakeProvider::Query>(query), code);
  }
}
