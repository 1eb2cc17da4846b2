// The sequence value wrappers of tolv22.internals.interfaces whose elements
// are of one simple type: IGDIDataBooleanSequence, IGDIDataCharSequence,
// IGDIDataUCharSequence (octets), IGDIDataShortSequence,
// IGDIDataUShortSequence, IGDIDataLongSequence, IGDIDataULongSequence,
// IGDIDataFloatSequence and IGDIDataDoubleSequence. A write makes the
// length of the Java array the sequence's current size and then writes the
// elements (whether the size fits is the engine's decision); a read copies
// the current elements. Elements convert as the array elements do. The
// char and octet sequences hold a string as its modified UTF-8 bytes and a
// zero byte, the short sequences as its UTF-16 units without a terminator.
#include <jni.h>

#include <cstring>
#include <memory>
#include <string>

#include "JNIExport.h"
#include "TolvDbAPI.h"
#include "ValueArrays.h"
#include "ValueElements.h"

using namespace jnivalues;

namespace {

constexpr const char* kPeerClass = "GDIDataSequence";
constexpr const char* kSetSizeText = "CPP (GDIDataSequence::GDIDATASetCurrentSize) : throws an unexpected exception.";
constexpr const char* kGetSizeText = "CPP (GDIDataSequence::GDIDATAGetCurrentSize) : throws an unexpected exception.";
constexpr const char* kSetValueText = "CPP (GDIDataSequence::GDIDATASetValue) : throws an unexpected exception.";
constexpr const char* kGetValueText = "CPP (GDIDataSequence::GDIDATAGetValue) : throws an unexpected exception.";

// Sets the current size, then writes the elements; nothing is written when
// the size is refused.
void Write(CJNIExport& call, GDIDataSequence* sequence, uint32_t size, const void* elements) {
  call.SetUnexpectedText(kSetSizeText, JNI_LOG_CPP);
  if (!call.Succeeded(sequence->GDIDATASetCurrentSize(size))) {
    return;
  }
  // With size 0 nothing is copied, but the engine is still handed a buffer.
  unsigned char none = 0;
  call.SetUnexpectedText(kSetValueText, JNI_LOG_CPP);
  call.Succeeded(sequence->GDIDATASetValue(
      elements != nullptr ? static_cast<unsigned char*>(const_cast<void*>(elements)) : &none));
}

// The current size; false after a raise.
bool CurrentSize(CJNIExport& call, GDIDataSequence* sequence, uint32_t& size) {
  call.SetUnexpectedText(kGetSizeText, JNI_LOG_CPP);
  size = 0;
  return call.Succeeded(sequence->GDIDATAGetCurrentSize(&size));
}

template <class E>
void SetAsArray(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className,
                typename E::Ops::Array values) {
  using Java = typename E::Java;
  using Engine = typename E::Engine;
  CJNIExport call(env, module, className, "GDIDATASetAsArray", __LINE__);
  call.RunVoid([&] {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self, kPeerClass);
    if (sequence == nullptr) {
      return;
    }
    const size_t n = values != nullptr ? static_cast<size_t>(env->GetArrayLength(values)) : 0;
    std::unique_ptr<Engine[]> engine;
    if (n > 0) {
      engine = Allocate<Engine>(n);
      std::unique_ptr<Java[]> wide;
      Java* javaSide = reinterpret_cast<Java*>(engine.get());  // converted in place where as wide
      if constexpr (sizeof(Java) != sizeof(Engine)) {
        wide = Allocate<Java>(n);
        javaSide = wide.get();
      }
      if (engine == nullptr || javaSide == nullptr) {
        call.Succeeded(kNoMemory);  // the sequence keeps its size and elements
        return;
      }
      E::Ops::GetRegion(env, values, static_cast<jsize>(n), javaSide);
      if (env->ExceptionCheck()) {
        return;  // the sequence stays as it was
      }
      ToEngine<E>(javaSide, n, engine.get());
    }
    Write(call, sequence, static_cast<uint32_t>(n), engine.get());
  });
}

template <class E>
typename E::Ops::Array GetCopyAsArray(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className) {
  using Array = typename E::Ops::Array;
  CJNIExport call(env, module, className, "GDIDATAGetCopyAsArray", __LINE__);
  return call.Run<Array>(nullptr, [&]() -> Array {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self, kPeerClass);
    uint32_t size = 0;
    if (sequence == nullptr || !CurrentSize(call, sequence, size)) {
      return nullptr;
    }
    return ReadIntoJava<E>(call, size, E::kSequenceJavaBuffer, kGetValueText,
                           [&](unsigned char* buffer) { return sequence->GDIDATAGetValue(buffer); });
  });
}

// ------------------------------------------------------------ strings

// The bytes and a terminating zero, which counts as an element.
void SetAsByteString(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, jstring value) {
  CJNIExport call(env, module, className, "GDIDATASetAsString", __LINE__);
  call.RunVoid([&] {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self, kPeerClass);
    if (sequence == nullptr) {
      return;
    }
    std::string bytes;
    {
      const CStringBytes text(env, value);
      if (text.Failed()) {
        return;
      }
      bytes.assign(text.Bytes() != nullptr ? text.Bytes() : "", text.Length());
    }
    Write(call, sequence, static_cast<uint32_t>(bytes.size() + 1), bytes.c_str());
  });
}

jstring GetCopyAsByteString(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className,
                            const char* bufferName) {
  CJNIExport call(env, module, className, "GDIDATAGetCopyAsString", __LINE__);
  return call.Run<jstring>(nullptr, [&]() -> jstring {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self, kPeerClass);
    uint32_t size = 0;
    if (sequence == nullptr || !CurrentSize(call, sequence, size)) {
      return nullptr;
    }
    return ReadByteString(call, size, bufferName, kGetValueText,
                          [&](unsigned char* buffer) { return sequence->GDIDATAGetValue(buffer); });
  });
}

// The units as the virtual machine hands them out, no terminator.
void SetAsUnitString(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, jstring value) {
  CJNIExport call(env, module, className, "GDIDATASetAsString", __LINE__);
  call.RunVoid([&] {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self, kPeerClass);
    if (sequence == nullptr) {
      return;
    }
    const CStringUnits units(env, value);
    if (!units.Failed()) {
      Write(call, sequence, static_cast<uint32_t>(units.Length()), units.Units());
    }
  });
}

jstring GetCopyAsUnitString(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className) {
  CJNIExport call(env, module, className, "GDIDATAGetCopyAsString", __LINE__);
  return call.Run<jstring>(nullptr, [&]() -> jstring {
    GDIDataSequence* const sequence = call.Object<GDIDataSequence>(self, kPeerClass);
    uint32_t size = 0;
    if (sequence == nullptr || !CurrentSize(call, sequence, size)) {
      return nullptr;
    }
    return ReadUnitString(call, size, kGetValueText,
                          [&](unsigned char* buffer) { return sequence->GDIDATAGetValue(buffer); });
  });
}

}  // namespace

#define JNI_SEQUENCE_EXPORTS(V)                                                                                 \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Sequence_GDIDATASetAsArray(  \
      JNIEnv* env, jobject self, CJNI##V##Element::Ops::Array values) {                                        \
    SetAsArray<CJNI##V##Element>(env, self, g_Trace_JNI_GDIData##V##Sequence, "GDIData" #V "Sequence", values); \
  }                                                                                                            \
  extern "C" JNIEXPORT CJNI##V##Element::Ops::Array JNICALL                                                    \
      Java_tolv22_internals_interfaces_IGDIData##V##Sequence_GDIDATAGetCopyAsArray(JNIEnv* env, jobject self) { \
    return GetCopyAsArray<CJNI##V##Element>(env, self, g_Trace_JNI_GDIData##V##Sequence,                       \
                                            "GDIData" #V "Sequence");                                          \
  }

JNI_SEQUENCE_EXPORTS(Boolean)
JNI_SEQUENCE_EXPORTS(Char)
JNI_SEQUENCE_EXPORTS(UChar)
JNI_SEQUENCE_EXPORTS(Short)
JNI_SEQUENCE_EXPORTS(UShort)
JNI_SEQUENCE_EXPORTS(Long)
JNI_SEQUENCE_EXPORTS(ULong)
JNI_SEQUENCE_EXPORTS(Float)
JNI_SEQUENCE_EXPORTS(Double)
#undef JNI_SEQUENCE_EXPORTS

// The string forms: bytes of modified UTF-8 and a zero (bufferName names
// the buffer in the memory message), or UTF-16 units.
#define JNI_BYTE_STRING_EXPORTS(V, BufferName)                                                                  \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Sequence_GDIDATASetAsString( \
      JNIEnv* env, jobject self, jstring value) {                                                             \
    SetAsByteString(env, self, g_Trace_JNI_GDIData##V##Sequence, "GDIData" #V "Sequence", value);              \
  }                                                                                                           \
  extern "C" JNIEXPORT jstring JNICALL                                                                        \
      Java_tolv22_internals_interfaces_IGDIData##V##Sequence_GDIDATAGetCopyAsString(JNIEnv* env, jobject self) { \
    return GetCopyAsByteString(env, self, g_Trace_JNI_GDIData##V##Sequence, "GDIData" #V "Sequence",           \
                               BufferName);                                                                   \
  }

#define JNI_UNIT_STRING_EXPORTS(V)                                                                              \
  extern "C" JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIData##V##Sequence_GDIDATASetAsString( \
      JNIEnv* env, jobject self, jstring value) {                                                             \
    SetAsUnitString(env, self, g_Trace_JNI_GDIData##V##Sequence, "GDIData" #V "Sequence", value);              \
  }                                                                                                           \
  extern "C" JNIEXPORT jstring JNICALL                                                                        \
      Java_tolv22_internals_interfaces_IGDIData##V##Sequence_GDIDATAGetCopyAsString(JNIEnv* env, jobject self) { \
    return GetCopyAsUnitString(env, self, g_Trace_JNI_GDIData##V##Sequence, "GDIData" #V "Sequence");          \
  }

JNI_BYTE_STRING_EXPORTS(Char, "acValues")
JNI_BYTE_STRING_EXPORTS(UChar, "aucValues")
JNI_UNIT_STRING_EXPORTS(Short)
JNI_UNIT_STRING_EXPORTS(UShort)
#undef JNI_BYTE_STRING_EXPORTS
#undef JNI_UNIT_STRING_EXPORTS
