// tolv22.internals.interfaces.IGDIOperation: an operation, its input and
// output data, its execution, its device function and instance name.
#include <jni.h>

#include "interfaces/JobExports.h"

namespace {
// Exposes an operation to Java by forwarding each call to the job helpers in jni_jobs, adding only
// the trace module, the class name and what tells one export from another. Parameter access and
// execution are chosen by a member pointer, the parent and the instance name by the template type.
constexpr const char* kClass = "GDIOperation";
}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIOperation_GDICOGetInputParameterData(JNIEnv* env,
                                                                                                   jobject self) {
  // Input and output data share one helper; only the method name and the member pointer decide
  // which is read, so the two must agree.
  return jni_jobs::ParameterData(env, self, g_Trace_JNI_GDIOperation, kClass, "GDICOGetInputParameterData",
                                 &GDIOperation::GDICOGetInputParameterData);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIOperation_GDICOGetOutputParameterData(JNIEnv* env,
                                                                                                    jobject self) {
  return jni_jobs::ParameterData(env, self, g_Trace_JNI_GDIOperation, kClass, "GDICOGetOutputParameterData",
                                 &GDIOperation::GDICOGetOutputParameterData);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIOperation_GDICOExecute(JNIEnv* env, jobject self,
                                                                                     jint commType, jobject holder) {
  // The communication type is handed on as the plain Java int. This file does not check its range.
  return jni_jobs::Job(env, self, commType, holder, g_Trace_JNI_GDIOperation, kClass, "GDICOExecute",
                       &GDIOperation::GDICOExecute);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIOperation_GDIGetParentObject(JNIEnv* env,
                                                                                           jobject self) {
  // No method name or member pointer is needed, because the template type selects the class.
  return jni_jobs::Parent<GDIOperation>(env, self, g_Trace_JNI_GDIOperation, kClass);
}

JNIEXPORT jstring JNICALL Java_tolv22_internals_interfaces_IGDIOperation_GDICOGetInstanceName(JNIEnv* env,
                                                                                             jobject self) {
  return jni_jobs::InstanceName<GDIOperation>(env, self, g_Trace_JNI_GDIOperation, kClass);
}

}  // extern "C"
