// tolv22.internals.interfaces.IGDIDataBaseType: what every data value
// answers (type, ordinal value, instance version), the object itself for
// serialisation, and the raw-byte access that Java is not offered; and
// tolv22.internals.interfaces.IGDIDataDevFuncReference: a value referring
// to a device function.
#include <jni.h>

#include "JNIExport.h"
#include "TolvDbAPI.h"
#include "enums/JNIEnumTables.h"
#include "errors/JNIException.h"

namespace {

constexpr const char* kClass = "GDIDataBaseType";

// Shared body of the raw-byte exports. It raises the error inside a CJNIExport call, as the other
// exports do, but it takes no self, so the native value is neither looked up nor changed.
void NotImplemented(JNIEnv* env, const char* method) {
  CJNIExport call(env, g_Trace_JNI_GDIDataBaseType, kClass, method, __LINE__);
  call.RunVoid([&] { RaiseGDIError(env, "JNI : Function not yet implemented", JNI_LOG_JNI); });
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataBaseType_GDIDATAGetType(JNIEnv* env,
                                                                                          jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDataBaseType, kClass, "GDIDATAGetType", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDataBaseType* const value = call.Object<GDIDataBaseType>(self);
    // The native type code is translated through the enumeration table, so Java receives a
    // constant and not a number.
    return value != nullptr ? CJNIGDIDataType::Instance(nullptr).IGetJEnum(env, value->GDIDATAGetType()) : nullptr;
  });
}

JNIEXPORT jlong JNICALL Java_tolv22_internals_interfaces_IGDIDataBaseType_GDIDATAGetOrdValue(JNIEnv* env,
                                                                                            jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDataBaseType, kClass, "GDIDATAGetOrdValue", __LINE__);
  // The fallback is 0, which can also be a real ordinal value. The number alone therefore does not
  // tell a missing native object from a value whose ordinal is 0.
  return call.Run<jlong>(0, [&]() -> jlong {
    GDIDataBaseType* const value = call.Object<GDIDataBaseType>(self);
    return value != nullptr ? static_cast<jlong>(value->GDIDATAGetOrdValue()) : 0;
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataBaseType_GDIDATAGetInstanceVersion(JNIEnv* env,
                                                                                                     jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDataBaseType, kClass, "GDIDATAGetInstanceVersion", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDataBaseType* const value = call.Object<GDIDataBaseType>(self);
    // The null test comes before the member call, so a Java object without a native value gives
    // null and no version is read.
    return value != nullptr
               ? CJNIDataInstanceVersion::Instance(nullptr).IGetJEnum(env, value->GDIDATAGetInstanceVersion())
               : nullptr;
  });
}

// No bytes are produced and nothing is copied: the answer is the same Java object that the method
// was called on.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataBaseType_serialize(JNIEnv* env, jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDataBaseType, kClass, "serialize", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    // The native object is looked up only to check that it is there. The result is a new local
    // reference to self, which the JVM releases after the native method returns.
    return call.Object<GDIDataBaseType>(self) != nullptr ? env->NewLocalRef(self) : nullptr;
  });
}

// The int parameter is unnamed because nothing reads it, and the value stays unchanged.
JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIDataBaseType_GDIDATASetValue(JNIEnv* env, jobject,
                                                                                        jint /*not read*/) {
  NotImplemented(env, "GDIDATASetValue");
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataBaseType_GDIDATAGetValue(JNIEnv* env, jobject) {
  NotImplemented(env, "GDIDATAGetValue");
  // Java does not see this null while an exception is pending; it is there because the signature
  // needs a return value.
  return nullptr;
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIDataDevFuncReference_GDIDATASetDevFunc(
    JNIEnv* env, jobject self, jobject deviceFunction) {
  CJNIExport call(env, g_Trace_JNI_GDIDataDevFuncReference, "GDIDataDevFuncReference", "GDIDATASetDevFunc",
                  __LINE__);
  call.RunVoid([&] {
    GDIDataDevFuncReference* const reference = call.Object<GDIDataDevFuncReference>(self);
    if (reference == nullptr) {
      return;
    }
    // Starts as null and is passed on as null if OptionalObject succeeds without storing a
    // pointer.
    GDIDeviceFunction* function = nullptr;
    if (!call.OptionalObject(deviceFunction, "GDIDeviceFunction", function)) {
      return;  // the reference stays as it was
    }
    // The returned flag is dropped because no step depends on it. The call is still needed, since
    // Succeeded is what examines the result code.
    call.Succeeded(reference->GDIDATASetDevFunc(function));
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataDevFuncReference_GDIDATAGetDevFunc(JNIEnv* env,
                                                                                                     jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDataDevFuncReference, "GDIDataDevFuncReference", "GDIDATAGetDevFunc",
                  __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDataDevFuncReference* const reference = call.Object<GDIDataDevFuncReference>(self);
    if (reference == nullptr) {
      return nullptr;
    }
    // The function comes back as the return value with no result code beside it, so there is
    // nothing for Succeeded to check, and null is a valid answer here, not an error as it is for
    // the iterator exports.
    GDIDeviceFunction* const function = reference->GDIDATAGetDevFunc();
    // Null: no device function is referred to.
    return function != nullptr ? call.Wrap("GDIDeviceFunction", function) : nullptr;
  });
}

}  // extern "C"
