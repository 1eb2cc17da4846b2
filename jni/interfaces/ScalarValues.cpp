// The scalar value wrappers of tolv22.internals.interfaces: IGDIDataBoolean,
// IGDIDataChar, IGDIDataUChar, IGDIDataShort, IGDIDataUShort, IGDIDataLong,
// IGDIDataULong, IGDIDataFloat and IGDIDataDouble. Unsigned engine types go
// to the next larger signed Java type (zero-extended) and come back as
// their low bits; a char is sign-extended to a Java char.
#include <jni.h>

#include "JNIExport.h"
#include "TolvDbAPI.h"

namespace {

// A getter: the engine value converted, or the class's failure value after
// a raise.
template <class Engine, class J, class E>
J Get(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, const char* method, J failure,
      E (Engine::*getter)(), J (*convert)(E)) {
  CJNIExport call(env, module, className, method, __LINE__);
  return call.Run<J>(failure, [&]() -> J {
    Engine* const value = call.Object<Engine>(self);
    return value != nullptr ? convert((value->*getter)()) : failure;
  });
}

// A setter: the Java value reduced to the engine type; a non-zero status
// is raised as the engine error.
template <class Engine, class J, class E>
void Set(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, const char* method, J given,
         int16_t (Engine::*setter)(E), E (*reduce)(J)) {
  CJNIExport call(env, module, className, method, __LINE__);
  call.RunVoid([&] {
    Engine* const value = call.Object<Engine>(self);
    if (value != nullptr) {
      call.Succeeded((value->*setter)(reduce(given)));
    }
  });
}

// Every non-zero engine byte is true: a jboolean other than 0 and 1 has no
// meaning in the virtual machine. Bytes from Java are stored unchanged.
jboolean BooleanOut(unsigned char value) {
  return value != 0 ? JNI_TRUE : JNI_FALSE;
}
unsigned char BooleanIn(jboolean value) {
  return static_cast<unsigned char>(value);
}
jchar CharOut(char value) {
  return static_cast<jchar>(static_cast<int16_t>(static_cast<signed char>(value)));
}
char CharIn(jchar value) {
  return static_cast<char>(value & 0xFF);
}
jshort UCharOut(unsigned char value) {
  return static_cast<jshort>(value);
}
unsigned char UCharIn(jshort value) {
  return static_cast<unsigned char>(value & 0xFF);
}
jshort ShortOut(int16_t value) {
  return value;
}
int16_t ShortIn(jshort value) {
  return value;
}
jint UShortOut(uint16_t value) {
  return static_cast<jint>(value);
}
uint16_t UShortIn(jint value) {
  return static_cast<uint16_t>(value & 0xFFFF);
}
jint LongOut(int32_t value) {
  return value;
}
int32_t LongIn(jint value) {
  return value;
}
jlong ULongOut(uint32_t value) {
  return static_cast<jlong>(value);
}
uint32_t ULongIn(jlong value) {
  return static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
}
jfloat FloatOut(float value) {
  return value;
}
float FloatIn(jfloat value) {
  return value;
}
jdouble DoubleOut(double value) {
  return value;
}
double DoubleIn(jdouble value) {
  return value;
}

}  // namespace

// The value getter and setter and the three limits of a numeric class.
#define JNI_SCALAR_EXPORTS(V, J, Failure)                                                                        \
  extern "C" JNIEXPORT J JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATAGet##V##Value(JNIEnv* env, \
                                                                                                   jobject self) { \
    return Get<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATAGet" #V "Value", Failure,  \
                              &GDIData##V::GDIDATAGet##V##Value, V##Out);                                        \
  }                                                                                                              \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATASet##V##Value(          \
      JNIEnv* env, jobject self, J value) {                                                                      \
    Set<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATASet" #V "Value", value,          \
                       &GDIData##V::GDIDATASet##V##Value, V##In);                                                \
  }                                                                                                              \
  extern "C" JNIEXPORT J JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATAGetMinValue(JNIEnv* env,  \
                                                                                                  jobject self) { \
    return Get<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATAGetMinValue", Failure,     \
                              &GDIData##V::GDIDATAGetMinValue, V##Out);                                          \
  }                                                                                                              \
  extern "C" JNIEXPORT J JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATAGetMaxValue(JNIEnv* env,  \
                                                                                                  jobject self) { \
    return Get<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATAGetMaxValue", Failure,     \
                              &GDIData##V::GDIDATAGetMaxValue, V##Out);                                          \
  }                                                                                                              \
  extern "C" JNIEXPORT J JNICALL Java_tolv22_internals_interfaces_IGDIData##V##_GDIDATAGetStepValue(JNIEnv* env, \
                                                                                                   jobject self) { \
    return Get<GDIData##V, J>(env, self, g_Trace_JNI_GDIData##V, "GDIData" #V, "GDIDATAGetStepValue", Failure,    \
                              &GDIData##V::GDIDATAGetStepValue, V##Out);                                         \
  }

JNI_SCALAR_EXPORTS(Char, jchar, jchar{u'0'})
JNI_SCALAR_EXPORTS(UChar, jshort, jshort{-1})
JNI_SCALAR_EXPORTS(Short, jshort, jshort{-1})
JNI_SCALAR_EXPORTS(UShort, jint, jint{-1})
JNI_SCALAR_EXPORTS(Long, jint, jint{0})
JNI_SCALAR_EXPORTS(ULong, jlong, jlong{-1})
JNI_SCALAR_EXPORTS(Float, jfloat, jfloat{0})
JNI_SCALAR_EXPORTS(Double, jdouble, jdouble{0})
#undef JNI_SCALAR_EXPORTS

extern "C" JNIEXPORT jboolean JNICALL Java_tolv22_internals_interfaces_IGDIDataBoolean_GDIDATAGetBooleanValue(
    JNIEnv* env, jobject self) {
  return Get<GDIDataBoolean, jboolean>(env, self, g_Trace_JNI_GDIDataBoolean, "GDIDataBoolean",
                                       "GDIDATAGetBooleanValue", jboolean{JNI_FALSE},
                                       &GDIDataBoolean::GDIDATAGetBooleanValue, BooleanOut);
}

extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIDataBoolean_GDIDATASetBooleanValue(
    JNIEnv* env, jobject self, jboolean value) {
  Set<GDIDataBoolean, jboolean>(env, self, g_Trace_JNI_GDIDataBoolean, "GDIDataBoolean", "GDIDATASetBooleanValue",
                                value, &GDIDataBoolean::GDIDATASetBooleanValue, BooleanIn);
}
