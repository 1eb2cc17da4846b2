// The natives of gditest.jni.JniTestBed that reach the coordinator
// singleton and the enum tables directly.
#include <jni.h>

#include <string>

#include "BedText.h"
#include "TolvDbAPI.h"
#include "enums/JNIEnumTables.h"

// Declared by hand to call the export as a plain function. With C linkage the linker does not
// compare signatures, so this one must be kept equal to the definition.
extern "C" jlong Java_tolv22_internals_interfaces_IGDICoordinator_CreateObject(JNIEnv* env, jobject self);

namespace {

// The comparison is exact and case-sensitive; any other name gives null.
const CJNIEnumTable* TableNamed(const std::string& name) {
  if (name == "ACCEPTOCCURED") return &CJNIAcceptOccured::Instance(nullptr);
  if (name == "COMOBJECTTYPE") return &CJNIComObjectType::Instance(nullptr);
  if (name == "DATAINSTANCEVERSION") return &CJNIDataInstanceVersion::Instance(nullptr);
  if (name == "GDIACCRIGHTS") return &CJNIGDIAccRights::Instance(nullptr);
  if (name == "GDICOMMTYPE") return &CJNIGDIComType::Instance(nullptr);
  if (name == "GDIDATATYPE") return &CJNIGDIDataType::Instance(nullptr);
  if (name == "GDISEQUENCETYPE") return &CJNIGDISequenceType::Instance(nullptr);
  if (name == "INFREPORTOCCURED") return &CJNIInfReportOccured::Instance(nullptr);
  return nullptr;
}

}  // namespace

extern "C" {

// A null table name turns into an empty string, matches no table and so answers null, like an
// unknown name.
JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_enumOf(JNIEnv* env, jclass, jstring table, jint value) {
  const CJNIEnumTable* const found = TableNamed(BedText(env, table));
  return found != nullptr ? found->IGetJEnum(env, value) : nullptr;
}

JNIEXPORT jint JNICALL Java_gditest_jni_JniTestBed_comTypeOf(JNIEnv* env, jclass, jint ordinal,
                                                             jboolean keepException) {
  // An exception raised by the lookup is still pending here. Kept, it is thrown in Java as soon as
  // this native returns and the value is lost; cleared, the test receives the value.
  const jint value = CJNIGDIComType::Instance(nullptr).IGetCEnum(env, ordinal);
  if (!keepException) {
    env->ExceptionClear();
  }
  return value;
}

// The value is a native address carried in a Java long; 0 arrives as a null pointer.
JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_unionObjectOf(JNIEnv* env, jclass, jlong value) {
  return CJNIGDIDataType::IGetJUnionObject(env,
                                           reinterpret_cast<GDIDataBaseType*>(static_cast<uintptr_t>(value)));
}

// Creates the object without running any constructor, so its fields hold Java's default values.
JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_allocate(JNIEnv* env, jclass, jclass type) {
  return env->AllocObject(type);
}

// Calls CreateObject and answers its result and the exception it left
// pending (cleared here), so a test sees both.
JNIEXPORT jobjectArray JNICALL Java_gditest_jni_JniTestBed_callCreateObject(JNIEnv* env, jclass,
                                                                            jobject coordinator) {
  const jlong result = Java_tolv22_internals_interfaces_IGDICoordinator_CreateObject(env, coordinator);
  // Fetched before the clear, which would lose it, and cleared before FindClass, which must not be
  // called with an exception pending.
  const jthrowable pending = env->ExceptionOccurred();
  env->ExceptionClear();
  jclass objectClass = env->FindClass("java/lang/Object");
  jclass longClass = env->FindClass("java/lang/Long");
  const jmethodID valueOf = env->GetStaticMethodID(longClass, "valueOf", "(J)Ljava/lang/Long;");
  jobject boxed = env->CallStaticObjectMethod(longClass, valueOf, result);
  if (env->ExceptionCheck()) {
    return nullptr;
  }
  // Element 0 is the boxed result; element 1 is the exception, or null if there was none.
  jobjectArray answer = env->NewObjectArray(2, objectClass, nullptr);
  env->SetObjectArrayElement(answer, 0, boxed);
  env->SetObjectArrayElement(answer, 1, pending);
  return answer;
}

}  // extern "C"
