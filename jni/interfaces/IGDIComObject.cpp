// tolv22.internals.interfaces.IGDIComObject: a communication object, its
// parameter data, reading and writing it, its accept and information-report
// flags, its device function and instance name.
#include <jni.h>

#include "interfaces/JobExports.h"

namespace {

constexpr const char* kClass = "GDIComObject";

// Shared body of the two flag exports. Flag is deduced from the member function passed as query,
// and the caller supplies the table that turns that flag into a Java constant, so query and table
// must belong to the same enumeration.
template <class Flag>
jobject Occurred(JNIEnv* env, jobject self, const char* method, int16_t (GDIComObject::*query)(Flag*),
                 const CJNIEnumTable& table) {
  // __LINE__ is the same for both exports that come through here; the method name is what tells
  // them apart.
  CJNIExport call(env, g_Trace_JNI_GDIComObject, kClass, method, __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIComObject* const object = call.Object<GDIComObject>(self);
    if (object == nullptr) {
      return nullptr;
    }
    Flag flag{};
    // The parentheses around object->*query are required, because a function call binds tighter
    // than the member pointer operator.
    if (!call.Succeeded((object->*query)(&flag))) {
      return nullptr;
    }
    return table.IGetJEnum(env, flag);
  });
}

}  // namespace

extern "C" {

// Only the member function and the method name differ between the input and output exports; the
// work is done in jni_jobs::ParameterData. The name is a plain string, so it must be kept in step
// with the member function by hand.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIComObject_GDICOGetInputParameterData(JNIEnv* env,
                                                                                                   jobject self) {
  return jni_jobs::ParameterData(env, self, g_Trace_JNI_GDIComObject, kClass, "GDICOGetInputParameterData",
                                 &GDIComObject::GDICOGetInputParameterData);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIComObject_GDICOGetOutputParameterData(JNIEnv* env,
                                                                                                    jobject self) {
  return jni_jobs::ParameterData(env, self, g_Trace_JNI_GDIComObject, kClass, "GDICOGetOutputParameterData",
                                 &GDIComObject::GDICOGetOutputParameterData);
}

// commType is handed on as the raw Java int, and holder untouched; neither is checked in this
// function.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIComObject_GDICOWrite(JNIEnv* env, jobject self,
                                                                                   jint commType, jobject holder) {
  return jni_jobs::Job(env, self, commType, holder, g_Trace_JNI_GDIComObject, kClass, "GDICOWrite",
                       &GDIComObject::GDICOWrite);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIComObject_GDICORead(JNIEnv* env, jobject self,
                                                                                  jint commType, jobject holder) {
  return jni_jobs::Job(env, self, commType, holder, g_Trace_JNI_GDIComObject, kClass, "GDICORead",
                       &GDIComObject::GDICORead);
}

// The spelling Occured is part of the exported symbol. The JVM finds a native method by this name,
// so it can only change together with the Java declaration.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIComObject_GDICOAcceptOccured(JNIEnv* env,
                                                                                           jobject self) {
  return Occurred(env, self, "GDICOAcceptOccured", &GDIComObject::GDICOAcceptOccured,
                  CJNIAcceptOccured::Instance(nullptr));
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIComObject_GDICOInfReportOccured(JNIEnv* env,
                                                                                              jobject self) {
  return Occurred(env, self, "GDICOInfReportOccured", &GDIComObject::GDICOInfReportOccured,
                  CJNIInfReportOccured::Instance(nullptr));
}

// No member function is passed here, so the object type cannot be deduced and is given as an
// explicit template argument. InstanceName below needs it for the same reason.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIComObject_GDIGetParentObject(JNIEnv* env,
                                                                                           jobject self) {
  return jni_jobs::Parent<GDIComObject>(env, self, g_Trace_JNI_GDIComObject, kClass);
}

JNIEXPORT jstring JNICALL Java_tolv22_internals_interfaces_IGDIComObject_GDICOGetInstanceName(JNIEnv* env,
                                                                                             jobject self) {
  return jni_jobs::InstanceName<GDIComObject>(env, self, g_Trace_JNI_GDIComObject, kClass);
}

}  // extern "C"
