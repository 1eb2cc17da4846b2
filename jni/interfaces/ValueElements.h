// How one element of a simple value type crosses between Java and the
// engine's data buffer, shared by the scalar, array and sequence wrappers.
// Unsigned engine types go to the next larger signed Java type
// (zero-extended) and come back as their low bits; a char is sign-extended
// to a Java char and stored as its low byte; any non-zero engine boolean is
// true (a jboolean other than 0 and 1 has no meaning in the virtual
// machine), while bytes from Java are stored unchanged. No value is tested
// against the range of the engine type.
#pragma once

#include <jni.h>

#include <cstdint>

// The JNI calls on the arrays of one Java element type.
template <class J>
struct CJNIArrayOps;

#define JNI_ARRAY_OPS(J, Name)                                                            \
  template <>                                                                             \
  struct CJNIArrayOps<J> {                                                                \
    using Array = J##Array;                                                               \
    static constexpr const char* kSetRegionText =                                         \
        "CPP (JNIEnv::Set" #Name "ArrayRegion) : throws an unexpected exception.";       \
    static Array New(JNIEnv* env, jsize length) { return env->New##Name##Array(length); } \
    static void GetRegion(JNIEnv* env, Array array, jsize length, J* to) {                \
      env->Get##Name##ArrayRegion(array, 0, length, to);                                  \
    }                                                                                     \
    static void SetRegion(JNIEnv* env, Array array, jsize length, const J* from) {        \
      env->Set##Name##ArrayRegion(array, 0, length, from);                                \
    }                                                                                     \
  };

JNI_ARRAY_OPS(jboolean, Boolean)
JNI_ARRAY_OPS(jchar, Char)
JNI_ARRAY_OPS(jshort, Short)
JNI_ARRAY_OPS(jint, Int)
JNI_ARRAY_OPS(jlong, Long)
JNI_ARRAY_OPS(jfloat, Float)
JNI_ARRAY_OPS(jdouble, Double)
#undef JNI_ARRAY_OPS

// One element type: its Java and engine types, both conversions, and the
// names its buffers have in the binding's memory messages (the Java-side
// buffer only where the Java element is wider than the engine's).
#define JNI_ELEMENT(Type, JavaType, EngineType, EngineBuffer, JavaBuffer, SequenceJavaBuffer) \
  struct CJNI##Type##Element {                                                               \
    using Java = JavaType;                                                                   \
    using Engine = EngineType;                                                               \
    using Ops = CJNIArrayOps<JavaType>;                                                      \
    static constexpr const char* kEngineBuffer = EngineBuffer;                               \
    static constexpr const char* kJavaBuffer = JavaBuffer;                                   \
    static constexpr const char* kSequenceJavaBuffer = SequenceJavaBuffer;                   \
    static Java Out(Engine value);                                                           \
    static Engine In(Java value);                                                            \
  };

JNI_ELEMENT(Boolean, jboolean, unsigned char, "adValues", nullptr, nullptr)
JNI_ELEMENT(Char, jchar, char, "acValues", "ajcValues", "ajcValues")
JNI_ELEMENT(UChar, jshort, unsigned char, "aucValues", "anValues", "anValues")
JNI_ELEMENT(Short, jshort, int16_t, "ajnValues", nullptr, nullptr)
JNI_ELEMENT(UShort, jint, uint16_t, "aunValues", "aiValues", "aiValues")
JNI_ELEMENT(Long, jlong, int32_t, "alValues", "ajlValues", "ajlValues")
JNI_ELEMENT(ULong, jlong, uint32_t, "aulValues", "alValues", "ajlValues")
JNI_ELEMENT(Float, jfloat, float, "afValues", nullptr, nullptr)
JNI_ELEMENT(Double, jdouble, double, "adValues", nullptr, nullptr)
#undef JNI_ELEMENT

inline jboolean CJNIBooleanElement::Out(unsigned char value) {
  return value != 0 ? JNI_TRUE : JNI_FALSE;
}
inline unsigned char CJNIBooleanElement::In(jboolean value) {
  return static_cast<unsigned char>(value);
}
inline jchar CJNICharElement::Out(char value) {
  return static_cast<jchar>(static_cast<int16_t>(static_cast<signed char>(value)));
}
inline char CJNICharElement::In(jchar value) {
  return static_cast<char>(value & 0xFF);
}
inline jshort CJNIUCharElement::Out(unsigned char value) {
  return static_cast<jshort>(value);
}
inline unsigned char CJNIUCharElement::In(jshort value) {
  return static_cast<unsigned char>(value & 0xFF);
}
inline jshort CJNIShortElement::Out(int16_t value) {
  return value;
}
inline int16_t CJNIShortElement::In(jshort value) {
  return value;
}
inline jint CJNIUShortElement::Out(uint16_t value) {
  return static_cast<jint>(value);
}
inline uint16_t CJNIUShortElement::In(jint value) {
  return static_cast<uint16_t>(value & 0xFFFF);
}
// The scalar long is a Java int, the array element a Java long: both are
// sign-extended on the way out and keep their low 32 bits on the way in.
inline jlong CJNILongElement::Out(int32_t value) {
  return value;
}
inline int32_t CJNILongElement::In(jlong value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
}
inline jlong CJNIULongElement::Out(uint32_t value) {
  return static_cast<jlong>(value);
}
inline uint32_t CJNIULongElement::In(jlong value) {
  return static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
}
inline jfloat CJNIFloatElement::Out(float value) {
  return value;
}
inline float CJNIFloatElement::In(jfloat value) {
  return value;
}
inline jdouble CJNIDoubleElement::Out(double value) {
  return value;
}
inline double CJNIDoubleElement::In(jdouble value) {
  return value;
}
