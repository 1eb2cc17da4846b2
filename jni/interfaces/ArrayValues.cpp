// The array value wrappers of tolv22.internals.interfaces whose elements
// are of one simple type: IGDIDataBooleanArray, IGDIDataCharArray,
// IGDIDataUCharArray (octets), IGDIDataShortArray, IGDIDataUShortArray,
// IGDIDataLongArray, IGDIDataULongArray, IGDIDataFloatArray and
// IGDIDataDoubleArray. An engine array has a fixed number of elements: a
// write replaces all of them (elements past the Java array become zero, a
// longer Java array is refused with -2004), a read copies all of them.
// The char, octet, short and unsigned-short arrays also read and write as
// a Java string: bytes of modified UTF-8, or UTF-16 units.
//
// The ..._bak entry points are earlier forms of the set operations that no
// Java method binds to (an underscore in a method name is "_1" in JNI
// names); they read the Java elements before asking the engine for the
// array's size and otherwise do what their namesakes do.
#include <jni.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "JNIExport.h"
#include "TolvDbAPI.h"
#include "ValueArrays.h"
#include "ValueElements.h"

using namespace jnivalues;

namespace {

constexpr const char* kPeerClass = "GDIDataArray";
constexpr const char* kMaxText = "CPP (GDIDataArray::GDIDATAGetMaxElementNumber) : throws an unexpected exception.";
constexpr const char* kSetValueText = "CPP (GDIDataArray::GDIDATASetValue) : throws an unexpected exception.";
constexpr const char* kGetValueText = "CPP (GDIDataArray::GDIDATAGetValue) : throws an unexpected exception.";

uint32_t MaxElements(CJNIExport& call, GDIDataArray* array) {
  call.SetUnexpectedText(kMaxText, JNI_LOG_CPP);
  return array->GDIDATAGetMaxElementNumber();
}

// Writes the whole buffer into the engine array.
void Write(CJNIExport& call, GDIDataArray* array, void* buffer) {
  call.SetUnexpectedText(kSetValueText, JNI_LOG_CPP);
  call.Succeeded(array->GDIDATASetValue(static_cast<unsigned char*>(buffer)));
}

// Replaces the whole engine array: fill(buffer) puts n elements at the
// front of a buffer of count (false when it could not; nothing is written
// then), the rest become zero. A longer source is refused with -2004, a
// buffer that cannot be had with -1003; the engine array then stays as it was.
template <class Engine, class Fill>
void WriteWhole(CJNIExport& call, GDIDataArray* array, uint32_t count, size_t n, Fill&& fill) {
  if (n > count) {
    call.Succeeded(kTooLong);
    return;
  }
  std::unique_ptr<Engine[]> buffer = Allocate<Engine>(count);
  if (buffer == nullptr) {
    call.Succeeded(kNoMemory);
    return;
  }
  if (!fill(buffer.get())) {
    return;
  }
  std::memset(buffer.get() + n, 0, (count - n) * sizeof(Engine));
  Write(call, array, buffer.get());
}

template <class E>
void SetAsArray(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className,
                typename E::Ops::Array values) {
  CJNIExport call(env, module, className, "GDIDATASetAsArray", __LINE__);
  call.RunVoid([&] {
    GDIDataArray* const array = call.Object<GDIDataArray>(self, kPeerClass);
    if (array == nullptr) {
      return;
    }
    const uint32_t count = MaxElements(call, array);
    const size_t n = values != nullptr ? static_cast<size_t>(env->GetArrayLength(values)) : 0;
    WriteWhole<typename E::Engine>(call, array, count, n, [&](typename E::Engine* buffer) {
      if (n == 0) {
        return true;
      }
      const CPinnedElements<E> pinned(env, values);
      if (pinned.Get() == nullptr) {
        return false;  // the virtual machine's OutOfMemoryError is pending
      }
      ToEngine<E>(pinned.Get(), n, buffer);
      return true;
    });
  });
}

// The earlier form: the Java elements are copied out first.
template <class E>
void SetAsArrayBak(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className,
                   typename E::Ops::Array values) {
  CJNIExport call(env, module, className, "GDIDATASetAsArray", __LINE__);
  call.RunVoid([&] {
    GDIDataArray* const array = call.Object<GDIDataArray>(self, kPeerClass);
    if (array == nullptr) {
      return;
    }
    const size_t n = values != nullptr ? static_cast<size_t>(env->GetArrayLength(values)) : 0;
    std::unique_ptr<typename E::Java[]> copy = Allocate<typename E::Java>(n);
    if (copy == nullptr) {
      call.Succeeded(kNoMemory);
      return;
    }
    if (n > 0) {
      E::Ops::GetRegion(env, values, static_cast<jsize>(n), copy.get());
    }
    const uint32_t count = MaxElements(call, array);
    WriteWhole<typename E::Engine>(call, array, count, n, [&](typename E::Engine* buffer) {
      ToEngine<E>(copy.get(), n, buffer);
      return true;
    });
  });
}

template <class E>
typename E::Ops::Array GetCopyAsArray(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className) {
  using Array = typename E::Ops::Array;
  CJNIExport call(env, module, className, "GDIDATAGetCopyAsArray", __LINE__);
  return call.Run<Array>(nullptr, [&]() -> Array {
    GDIDataArray* const array = call.Object<GDIDataArray>(self, kPeerClass);
    if (array == nullptr) {
      return nullptr;
    }
    const uint32_t count = MaxElements(call, array);
    return ReadIntoJava<E>(call, count, E::kJavaBuffer, kGetValueText,
                           [&](unsigned char* buffer) { return array->GDIDATAGetValue(buffer); });
  });
}

// ------------------------------------------------------------ strings

jstring GetCopyAsByteString(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className,
                            const char* bufferName) {
  CJNIExport call(env, module, className, "GDIDATAGetCopyAsString", __LINE__);
  return call.Run<jstring>(nullptr, [&]() -> jstring {
    GDIDataArray* const array = call.Object<GDIDataArray>(self, kPeerClass);
    if (array == nullptr) {
      return nullptr;
    }
    const uint32_t count = MaxElements(call, array);
    return ReadByteString(call, count, bufferName, kGetValueText,
                          [&](unsigned char* buffer) { return array->GDIDATAGetValue(buffer); });
  });
}

jstring GetCopyAsUnitString(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className) {
  CJNIExport call(env, module, className, "GDIDATAGetCopyAsString", __LINE__);
  return call.Run<jstring>(nullptr, [&]() -> jstring {
    GDIDataArray* const array = call.Object<GDIDataArray>(self, kPeerClass);
    if (array == nullptr) {
      return nullptr;
    }
    const uint32_t count = MaxElements(call, array);
    return ReadUnitString(call, count, kGetValueText,
                          [&](unsigned char* buffer) { return array->GDIDATAGetValue(buffer); });
  });
}

// The string's bytes or units (Text: CStringBytes or CStringUnits) at the
// front of the whole array, the rest zero; Unit is the engine element.
template <class Unit, class Text>
void WriteString(CJNIExport& call, GDIDataArray* array, uint32_t count, const Text& text) {
  WriteWhole<Unit>(call, array, count, text.Length(), [&](Unit* buffer) {
    if (text.Length() > 0) {
      if constexpr (std::is_same_v<Text, CStringBytes>) {
        std::memcpy(buffer, text.Bytes(), text.Length());
      } else {
        std::memcpy(buffer, text.Units(), text.Length() * sizeof(Unit));
      }
    }
    return true;
  });
}

void SetAsByteString(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, jstring value) {
  CJNIExport call(env, module, className, "GDIDATASetAsString", __LINE__);
  call.RunVoid([&] {
    GDIDataArray* const array = call.Object<GDIDataArray>(self, kPeerClass);
    if (array == nullptr) {
      return;
    }
    const uint32_t count = MaxElements(call, array);
    const CStringBytes bytes(env, value);
    if (!bytes.Failed()) {
      WriteString<char>(call, array, count, bytes);
    }
  });
}

// earlyUnits: the earlier form, which takes the units before asking for
// the array's size.
void SetAsUnitString(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, jstring value,
                     bool earlyUnits) {
  CJNIExport call(env, module, className, "GDIDATASetAsString", __LINE__);
  call.RunVoid([&] {
    GDIDataArray* const array = call.Object<GDIDataArray>(self, kPeerClass);
    if (array == nullptr) {
      return;
    }
    std::unique_ptr<CStringUnits> units;
    if (earlyUnits) {
      units = std::make_unique<CStringUnits>(env, value);
    }
    const uint32_t count = MaxElements(call, array);
    if (!earlyUnits) {
      units = std::make_unique<CStringUnits>(env, value);
    }
    if (!units->Failed()) {
      WriteString<jchar>(call, array, count, *units);
    }
  });
}

}  // namespace

#define JNI_ARRAY_EXPORTS(V)                                                                                    \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Array_GDIDATASetAsArray(     \
      JNIEnv* env, jobject self, CJNI##V##Element::Ops::Array values) {                                        \
    SetAsArray<CJNI##V##Element>(env, self, g_Trace_JNI_GDIData##V##Array, "GDIData" #V "Array", values);      \
  }                                                                                                            \
  extern "C" JNIEXPORT CJNI##V##Element::Ops::Array JNICALL                                                    \
      Java_tolv22_internals_interfaces_IGDIData##V##Array_GDIDATAGetCopyAsArray(JNIEnv* env, jobject self) {   \
    return GetCopyAsArray<CJNI##V##Element>(env, self, g_Trace_JNI_GDIData##V##Array, "GDIData" #V "Array");   \
  }

#define JNI_ARRAY_BAK_EXPORT(V, Suffix)                                                                         \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Array_GDIDATASetAsArray##Suffix( \
      JNIEnv* env, jobject self, CJNI##V##Element::Ops::Array values) {                                        \
    SetAsArrayBak<CJNI##V##Element>(env, self, g_Trace_JNI_GDIData##V##Array, "GDIData" #V "Array", values);   \
  }

JNI_ARRAY_EXPORTS(Boolean)
JNI_ARRAY_EXPORTS(Char)
JNI_ARRAY_EXPORTS(UChar)
JNI_ARRAY_EXPORTS(Short)
JNI_ARRAY_EXPORTS(UShort)
JNI_ARRAY_EXPORTS(Long)
JNI_ARRAY_EXPORTS(ULong)
JNI_ARRAY_EXPORTS(Float)
JNI_ARRAY_EXPORTS(Double)

// The char array has no earlier form; the long array's name ends in a bare
// underscore.
JNI_ARRAY_BAK_EXPORT(Boolean, _bak)
JNI_ARRAY_BAK_EXPORT(UChar, _bak)
JNI_ARRAY_BAK_EXPORT(Short, _bak)
JNI_ARRAY_BAK_EXPORT(UShort, _bak)
JNI_ARRAY_BAK_EXPORT(Long, _)
JNI_ARRAY_BAK_EXPORT(ULong, _bak)
JNI_ARRAY_BAK_EXPORT(Float, _bak)
JNI_ARRAY_BAK_EXPORT(Double, _bak)
#undef JNI_ARRAY_EXPORTS
#undef JNI_ARRAY_BAK_EXPORT

// The string forms: bytes of modified UTF-8 (bufferName names the buffer in
// the memory message) or UTF-16 units.
#define JNI_BYTE_STRING_EXPORTS(V, BufferName)                                                                   \
  extern "C" JNIEXPORT jstring JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Array_GDIDATAGetCopyAsString( \
      JNIEnv* env, jobject self) {                                                                             \
    return GetCopyAsByteString(env, self, g_Trace_JNI_GDIData##V##Array, "GDIData" #V "Array", BufferName);     \
  }                                                                                                            \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Array_GDIDATASetAsString(     \
      JNIEnv* env, jobject self, jstring value) {                                                              \
    SetAsByteString(env, self, g_Trace_JNI_GDIData##V##Array, "GDIData" #V "Array", value);                     \
  }

#define JNI_UNIT_STRING_EXPORTS(V)                                                                               \
  extern "C" JNIEXPORT jstring JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Array_GDIDATAGetCopyAsString( \
      JNIEnv* env, jobject self) {                                                                             \
    return GetCopyAsUnitString(env, self, g_Trace_JNI_GDIData##V##Array, "GDIData" #V "Array");                \
  }                                                                                                            \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Array_GDIDATASetAsString(     \
      JNIEnv* env, jobject self, jstring value) {                                                              \
    SetAsUnitString(env, self, g_Trace_JNI_GDIData##V##Array, "GDIData" #V "Array", value, false);             \
  }                                                                                                            \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Array_GDIDATASetAsString_bak( \
      JNIEnv* env, jobject self, jstring value) {                                                              \
    SetAsUnitString(env, self, g_Trace_JNI_GDIData##V##Array, "GDIData" #V "Array", value, true);              \
  }

JNI_BYTE_STRING_EXPORTS(Char, "acValues")
JNI_BYTE_STRING_EXPORTS(UChar, "aucValues")
JNI_UNIT_STRING_EXPORTS(Short)
JNI_UNIT_STRING_EXPORTS(UShort)
#undef JNI_BYTE_STRING_EXPORTS
#undef JNI_UNIT_STRING_EXPORTS
