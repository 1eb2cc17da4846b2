// The scalar value wrappers of tolv22.internals.interfaces: IGDIDataBoolean,
// IGDIDataChar, IGDIDataUChar, IGDIDataShort, IGDIDataUShort, IGDIDataLong,
// IGDIDataULong, IGDIDataFloat and IGDIDataDouble, converted as in
// ValueElements.h.
#include <jni.h>

#include "JNIExport.h"
#include "TolvDbAPI.h"
#include "ValueElements.h"

namespace {

// A getter: the engine value converted, or the class's failure value after
// a raise.
template <class Engine, class J, class E>
J Get(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, const char* method, J failure,
      E (Engine::*getter)(), J (*convert)(E)) {
  // The trace module, class name and method name are passed in because one template body serves
  // every getter. __LINE__ is the same for all of them, so only the names tell the exports apart.
  CJNIExport call(env, module, className, method, __LINE__);
  // The failure value goes in twice: to Run, and through the capture to the null branch below, so
  // both hold the same J constant. J is spelled out since the branches must agree on the Java
  // type.
  return call.Run<J>(failure, [&]() -> J {
    Engine* const value = call.Object<Engine>(self);
    // These getters return the value itself and no status, so a null engine object is the one
    // failure tested here. The failure value can also be a real reading, such as -1 for a short or
    // 0 for a long, so the result alone does not show an error.
    return value != nullptr ? convert((value->*getter)()) : failure;
  });
}

// A setter: the Java value reduced to the engine type; a non-zero status
// is raised as the engine error.
template <class Engine, class J, class E>
void Set(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, const char* method, J given,
         int16_t (Engine::*setter)(E), E (*reduce)(J)) {
  // The call object is made before the lambda, which captures it by reference to look up the
  // engine object and report the status.
  CJNIExport call(env, module, className, method, __LINE__);
  call.RunVoid([&] {
    Engine* const value = call.Object<Engine>(self);
    // Without an engine object the given value is dropped and the setter is not called.
    if (value != nullptr) {
      // The reduction comes before the engine sees the value, so an out-of-range number wraps
      // instead of being refused: 300 for an octet is stored as 300 & 0xFF = 44. The result of
      // Succeeded is ignored because no step follows it.
      call.Succeeded((value->*setter)(reduce(given)));
    }
  });
}

// The scalar long is a Java int; the other classes convert as their
// array elements do.
jint LongOut(int32_t value) {
  return value;
}
// The pair exists because Get and Set take converters of the exact type, here between jint and
// int32_t; those of CJNILongElement work on jlong and would not match.
int32_t LongIn(jint value) {
  return value;
}

}  // namespace

// The value getter and setter and the three limits of a numeric class.
#define JNI_SCALAR_EXPORTS(V, J, Failure, Out, In)                                                                        \
  extern "C" JNIEXPORT J JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATAGet##V##Value(JNIEnv* env, \
                                                                                                   jobject self) { \
    return Get<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATAGet" #V "Value", Failure,  \
                              &GDIData##V::GDIDATAGet##V##Value, Out);                                        \
  }                                                                                                              \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATASet##V##Value(          \
      JNIEnv* env, jobject self, J value) {                                                                      \
    Set<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATASet" #V "Value", value,          \
                       &GDIData##V::GDIDATASet##V##Value, In);                                                \
  }                                                                                                              \
  extern "C" JNIEXPORT J JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATAGetMinValue(JNIEnv* env,  \
                                                                                                  jobject self) { \
    return Get<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATAGetMinValue", Failure,     \
                              &GDIData##V::GDIDATAGetMinValue, Out);                                          \
  }                                                                                                              \
  extern "C" JNIEXPORT J JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATAGetMaxValue(JNIEnv* env,  \
                                                                                                  jobject self) { \
    return Get<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATAGetMaxValue", Failure,     \
                              &GDIData##V::GDIDATAGetMaxValue, Out);                                          \
  }                                                                                                              \
  extern "C" JNIEXPORT J JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATAGetStepValue(JNIEnv* env, \
                                                                                                   jobject self) { \
    return Get<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATAGetStepValue", Failure,    \
                              &GDIData##V::GDIDATAGetStepValue, Out);                                         \
  }

// Each row makes five exports. V is pasted into the Java class name, the engine class and the
// trace module, so it must match all three. J must be the type the Java method declares, as the
// lookup by name does not check it. Value, minimum, maximum and step share one Out conversion. The
// failure of Char is the digit '0' (U+0030), not a zero unit; -1 lies outside what UChar, UShort
// and ULong can return.
JNI_SCALAR_EXPORTS(Char, jchar, jchar{u'0'}, CJNICharElement::Out, CJNICharElement::In)
JNI_SCALAR_EXPORTS(UChar, jshort, jshort{-1}, CJNIUCharElement::Out, CJNIUCharElement::In)
JNI_SCALAR_EXPORTS(Short, jshort, jshort{-1}, CJNIShortElement::Out, CJNIShortElement::In)
JNI_SCALAR_EXPORTS(UShort, jint, jint{-1}, CJNIUShortElement::Out, CJNIUShortElement::In)
JNI_SCALAR_EXPORTS(Long, jint, jint{0}, LongOut, LongIn)
JNI_SCALAR_EXPORTS(ULong, jlong, jlong{-1}, CJNIULongElement::Out, CJNIULongElement::In)
JNI_SCALAR_EXPORTS(Float, jfloat, jfloat{0}, CJNIFloatElement::Out, CJNIFloatElement::In)
JNI_SCALAR_EXPORTS(Double, jdouble, jdouble{0}, CJNIDoubleElement::Out, CJNIDoubleElement::In)
#undef JNI_SCALAR_EXPORTS

extern "C" JNIEXPORT jboolean JNICALL Java_tolv22_internals_interfaces_IGDIDataBoolean_GDIDATAGetBooleanValue(
    JNIEnv* env, jobject self) {
  // Written out by hand because boolean has no limit exports here. An engine byte of 2 reads as
  // JNI_TRUE, and the failure value equals a real false.
  return Get<GDIDataBoolean, jboolean>(env, self, g_Trace_JNI_GDIDataBoolean, "GDIDataBoolean",
                                       "GDIDATAGetBooleanValue", jboolean{JNI_FALSE},
                                       &GDIDataBoolean::GDIDATAGetBooleanValue, CJNIBooleanElement::Out);
}

extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIDataBoolean_GDIDATASetBooleanValue(
    JNIEnv* env, jobject self, jboolean value) {
  // In keeps the byte as it is, so a jboolean of 2 would reach the setter as 2, although Out
  // reduces such a byte to true when read.
  Set<GDIDataBoolean, jboolean>(env, self, g_Trace_JNI_GDIDataBoolean, "GDIDataBoolean", "GDIDATASetBooleanValue",
                                value, &GDIDataBoolean::GDIDATASetBooleanValue, CJNIBooleanElement::In);
}
