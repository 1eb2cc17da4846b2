// tolv22.internals.interfaces.IGDIDataArray and IGDIDataSequence: the
// element counts, the element type, a sequence's kind and current size,
// and one element as a Java wrapper of its own value type. Indexes and
// sizes come from Java as longs that must hold an unsigned 32-bit number;
// any other value is refused with -1026 before the engine is asked. Counts
// go back zero-extended; the count getters answer -1 after a failure.
#include <jni.h>

#include <cstdint>

#include "JNIExport.h"
#include "TolvDbAPI.h"
#include "enums/JNIEnumTables.h"

namespace {

constexpr int16_t kIndexOutOfRange = -1026;
// A count is at most 4294967295 and goes back as a non-negative long, so Java can tell -1 from
// every real count, including 0.
constexpr jlong kFailedCount = -1;

// The low 32 bits of a Java index or size; false (after raising -1026)
// when the upper ones are not all zero.
bool Unsigned32(CJNIExport& call, jlong given, uint32_t& value) {
  // The cast turns a negative number into a huge unsigned one, so this one test refuses both ends:
  // -1 has all its upper 32 bits set, 4294967296 leaves 1 after the shift, and 4294967295 leaves 0
  // and passes.
  if ((static_cast<uint64_t>(given) >> 32) != 0) {
    call.Succeeded(kIndexOutOfRange);
    return false;
  }
  // Written only on success; after a refusal the caller's variable keeps the 0 it started with, so
  // callers must test the result before using it.
  value = static_cast<uint32_t>(given);
  return true;
}

// An element by index: the wrapper of its value type, a new Java object
// every call.
template <class Container>
jobject Element(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, const char* method,
                jlong index, int16_t (Container::*get)(uint32_t, GDIDataBaseType*&)) {
  // The line number is taken here, inside the shared template, so it is the same for every entry
  // point; className and method are what tell the calls apart.
  CJNIExport call(env, module, className, method, __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Container* const container = call.Object<Container>(self);
    uint32_t position = 0;
    // The container is tested first, so after a failed lookup the index is not examined and no
    // second error is raised over the first.
    if (container == nullptr || !Unsigned32(call, index, position)) {
      return nullptr;
    }
    GDIDataBaseType* element = nullptr;
    // The order matters: the engine's result is checked before the pointer, and NotNull then
    // covers a call that reports success but leaves element null. The engine is reached only with
    // a container and an index that fits 32 bits.
    if (!call.Succeeded((container->*get)(position, element)) || !call.NotNull(element)) {
      return nullptr;
    }
    // The object map is not searched here, unlike for a composite's members by name, so two calls
    // with the same index give Java objects that differ under ==.
    return CJNIGDIDataType::IGetJUnionObject(env, element);
  });
}

// Asks the container for its element type and turns the engine's enum value into the matching Java
// object. It works for any class whose GDIDATAGetElementType fills a GDIDATATYPE and returns a
// result code.
template <class Container>
jobject ElementType(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className,
                    const char* unexpectedText) {
  CJNIExport call(env, module, className, "GDIDATAGetElementType", __LINE__);
  // Set before Run, so the text already applies when the body starts, the lookup of the container
  // included. The caller supplies it because it names the container's class.
  call.SetUnexpectedText(unexpectedText, JNI_LOG_CPP);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Container* const container = call.Object<Container>(self);
    if (container == nullptr) {
      return nullptr;
    }
    // Only a starting value: type is read after the engine's call has succeeded, and a failure
    // returns null instead of this constant.
    GDIDATATYPE type = noDefinition;
    if (!call.Succeeded(container->GDIDATAGetElementType(&type))) {
      return nullptr;
    }
    return CJNIGDIDataType::Instance(nullptr).IGetJEnum(env, type);
  });
}

// A count of the sequence, -1 after a failure.
jlong SequenceCount(JNIEnv* env, jobject self, const char* method,
                    int16_t (GDIDataSequence::*get)(uint32_t*)) {
  // Both sequence counters have the same shape, a result code and a count through a pointer, so
  // they share this body and differ only in the member pointer and the method name.
  CJNIExport call(env, g_Trace_JNI_GDIDataSequence, "GDIDataSequence", method, __LINE__);
  return call.Run<jlong>(kFailedCount, [&]() -> jlong {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self);
    uint32_t count = 0;
    // The null test must stay on the left: it keeps the member pointer from being applied to a
    // missing sequence.
    if (sequence == nullptr || !call.Succeeded((sequence->*get)(&count))) {
      return kFailedCount;
    }
    // The count widens from an unsigned type, so 0x80000000 arrives in Java as 2147483648 and not
    // as a negative number.
    return static_cast<jlong>(count);
  });
}

}  // namespace

extern "C" {

// ------------------------------------------------------------ array

JNIEXPORT jlong JNICALL Java_tolv22_internals_interfaces_IGDIDataArray_GDIDATAGetMaxElementNumber(JNIEnv* env,
                                                                                                 jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDataArray, "GDIDataArray", "GDIDATAGetMaxElementNumber", __LINE__);
  return call.Run<jlong>(kFailedCount, [&]() -> jlong {
    GDIDataArray* const array = call.Object<GDIDataArray>(self);
    // The array's getter returns the count itself, not a result code, so there is nothing to pass
    // to Succeeded and a missing array is the one failure tested here. That is also why
    // SequenceCount's pattern does not fit.
    return array != nullptr ? static_cast<jlong>(array->GDIDATAGetMaxElementNumber()) : kFailedCount;
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataArray_GDIDATAGetElementType(JNIEnv* env,
                                                                                              jobject self) {
  return ElementType<GDIDataArray>(env, self, g_Trace_JNI_GDIDataArray, "GDIDataArray",
                                   "CPP (JNI_GDIDataArray::GDIDATAGetElementType) : throws an unexpected exception.");
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataArray_GDIDATAGetSubTypeByIndex(JNIEnv* env,
                                                                                                 jobject self,
                                                                                                 jlong index) {
  // The index is not compared with the element count here; an index that fits 32 bits but lies
  // past the end is left for the engine to answer through its result code.
  return Element<GDIDataArray>(env, self, g_Trace_JNI_GDIDataArray, "GDIDataArray", "GDIDATAGetSubTypeByIndex",
                               index, &GDIDataArray::GDIDATAGetSubTypeByIndex);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataArray_GDIDATAGetCopySubTypeByIndex(
    JNIEnv* env, jobject self, jlong index) {
  // Takes the same path as GDIDATAGetSubTypeByIndex with another engine method, so any difference
  // between the two elements comes from the engine, not from the wrapping.
  return Element<GDIDataArray>(env, self, g_Trace_JNI_GDIDataArray, "GDIDataArray",
                               "GDIDATAGetCopySubTypeByIndex", index, &GDIDataArray::GDIDATAGetCopySubTypeByIndex);
}

// ------------------------------------------------------------ sequence

JNIEXPORT jlong JNICALL Java_tolv22_internals_interfaces_IGDIDataSequence_GDIDATAGetMaxElementNumber(JNIEnv* env,
                                                                                                    jobject self) {
  // Unlike the array's method of the same name, this one reports a result code, so an engine
  // failure can be raised as well as a missing sequence.
  return SequenceCount(env, self, "GDIDATAGetMaxElementNumber", &GDIDataSequence::GDIDATAGetMaxElementNumber);
}

JNIEXPORT jlong JNICALL Java_tolv22_internals_interfaces_IGDIDataSequence_GDIDATAGetCurrentSize(JNIEnv* env,
                                                                                               jobject self) {
  return SequenceCount(env, self, "GDIDATAGetCurrentSize", &GDIDataSequence::GDIDATAGetCurrentSize);
}

// Whether the size fits the sequence is the engine's decision.
JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIDataSequence_GDIDATASetCurrentSize(JNIEnv* env,
                                                                                              jobject self,
                                                                                              jlong size) {
  CJNIExport call(env, g_Trace_JNI_GDIDataSequence, "GDIDataSequence", "GDIDATASetCurrentSize", __LINE__);
  call.RunVoid([&] {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self);
    uint32_t count = 0;
    // A size of 0 passes the check and reaches the engine; -1 is refused here, so the engine never
    // sees it as 4294967295.
    if (sequence != nullptr && Unsigned32(call, size, count)) {
      // The result of Succeeded is dropped because the Java method returns nothing: a refused size
      // reaches the caller only as the exception raised here.
      call.Succeeded(sequence->GDIDATASetCurrentSize(count));
    }
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataSequence_GDIDATAGetSubTypeByIndex(JNIEnv* env,
                                                                                                    jobject self,
                                                                                                    jlong index) {
  return Element<GDIDataSequence>(env, self, g_Trace_JNI_GDIDataSequence, "GDIDataSequence",
                                  "GDIDATAGetSubTypeByIndex", index, &GDIDataSequence::GDIDATAGetSubTypeByIndex);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataSequence_GDIDATAGetCopySubTypeByIndex(
    JNIEnv* env, jobject self, jlong index) {
  return Element<GDIDataSequence>(env, self, g_Trace_JNI_GDIDataSequence, "GDIDataSequence",
                                  "GDIDATAGetCopySubTypeByIndex", index,
                                  &GDIDataSequence::GDIDATAGetCopySubTypeByIndex);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataSequence_GDIDATAGetElementType(JNIEnv* env,
                                                                                                 jobject self) {
  return ElementType<GDIDataSequence>(
      env, self, g_Trace_JNI_GDIDataSequence, "GDIDataSequence",
      "CPP (JNI_GDIDataSequence::GDIDATAGetElementType) : throws an unexpected exception.");
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataSequence_GDIDATAGetSequenceType(JNIEnv* env,
                                                                                                  jobject self) {
  // Follows the steps of ElementType, but converts through a different enum class and sets no text
  // of its own for unexpected exceptions.
  CJNIExport call(env, g_Trace_JNI_GDIDataSequence, "GDIDataSequence", "GDIDATAGetSequenceType", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self);
    // A placeholder until the engine fills it in; after a failure Java gets null, so this value is
    // not reported as the sequence's kind.
    GDISEQUENCETYPE type = st_Limited;
    if (sequence == nullptr || !call.Succeeded(sequence->GDIDATAGetSequenceType(&type))) {
      return nullptr;
    }
    return CJNIGDISequenceType::Instance(nullptr).IGetJEnum(env, type);
  });
}

}  // extern "C"
