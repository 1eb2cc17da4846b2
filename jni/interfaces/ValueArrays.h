// What the array and sequence wrappers share: buffers that the binding
// allocates for one call (never reported as a native exception), the
// conversion passes between Java arrays and engine buffers, and the Java
// string forms held for one call.
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "JNIExport.h"
#include "JNIText.h"
#include "ValueElements.h"

namespace jnivalues {

// Engine status codes the binding raises itself.
inline constexpr int16_t kNoMemory = -1003;
inline constexpr int16_t kTooLong = -2004;
// The longest Java array or string (jsize).
inline constexpr uint64_t kMaxJavaLength = 0x7FFFFFFF;

inline constexpr const char* kNewStringUtfText = "CPP (JNIEnv::NewStringUTF) : throws an unexpected exception.";
inline constexpr const char* kNewStringText = "CPP (JNIEnv::NewString) : throws an unexpected exception.";

// A buffer of count elements, null when it cannot be had (elements not
// initialised).
template <class T>
std::unique_ptr<T[]> Allocate(uint64_t count) {
  if (count > SIZE_MAX / sizeof(T)) {
    return nullptr;
  }
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

// "JNI : not enough memory (name)." as a binding error.
inline void RaiseNoMemory(CJNIExport& call, const char* bufferName) {
  call.RaiseText(std::string("JNI : not enough memory (") + bufferName + ").", JNI_LOG_JNI);
}

// Converts n Java elements into the engine buffer.
template <class E>
void ToEngine(const typename E::Java* from, size_t n, typename E::Engine* to) {
  for (size_t i = 0; i < n; ++i) {
    to[i] = E::In(from[i]);
  }
}

// The elements of a Java array pinned where they are (no copy) while the
// binding converts them; released without copying back (the binding only
// reads them). No JNI call and nothing that may block happens while they
// are pinned.
template <class E>
class CPinnedElements {
 public:
  CPinnedElements(JNIEnv* env, jarray array)
      : m_env(env),
        m_array(array),
        m_elements(static_cast<typename E::Java*>(env->GetPrimitiveArrayCritical(array, nullptr))) {}
  ~CPinnedElements() {
    if (m_elements != nullptr) {
      m_env->ReleasePrimitiveArrayCritical(m_array, m_elements, JNI_ABORT);
    }
  }
  CPinnedElements(const CPinnedElements&) = delete;
  CPinnedElements& operator=(const CPinnedElements&) = delete;
  // Null when the virtual machine could not hand them out (its exception
  // is then pending).
  const typename E::Java* Get() const { return m_elements; }

 private:
  JNIEnv* m_env;
  jarray m_array;
  typename E::Java* m_elements;
};

// Reads count engine elements through read(buffer) (a status) into a new
// Java array; null after a raise. javaBuffer names the Java-side buffer of
// the widening types in the memory message; readText is the unexpected
// exception text of the read.
template <class E, class Read>
typename E::Ops::Array ReadIntoJava(CJNIExport& call, uint64_t count, const char* javaBuffer, const char* readText,
                                    Read&& read) {
  using Java = typename E::Java;
  using Engine = typename E::Engine;
  using Ops = typename E::Ops;
  std::unique_ptr<Engine[]> engine = Allocate<Engine>(count);
  if (engine == nullptr) {
    RaiseNoMemory(call, E::kEngineBuffer);
    return nullptr;
  }
  std::unique_ptr<Java[]> wide;
  Java* javaSide = nullptr;
  if constexpr (sizeof(Java) == sizeof(Engine)) {
    javaSide = reinterpret_cast<Java*>(engine.get());  // converted in place
  } else {
    wide = Allocate<Java>(count);
    if (wide == nullptr) {
      RaiseNoMemory(call, javaBuffer);
      return nullptr;
    }
    javaSide = wide.get();
  }
  JNIEnv* const env = call.Env();
  typename Ops::Array result = count <= kMaxJavaLength ? Ops::New(env, static_cast<jsize>(count)) : nullptr;
  if (result == nullptr) {
    RaiseNoMemory(call, "joArray");
    return nullptr;
  }
  call.SetUnexpectedText(readText, JNI_LOG_CPP);
  if (!call.Succeeded(read(reinterpret_cast<unsigned char*>(engine.get())))) {
    env->DeleteLocalRef(result);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    javaSide[i] = E::Out(engine[i]);
  }
  call.SetUnexpectedText(Ops::kSetRegionText, JNI_LOG_CPP);
  Ops::SetRegion(env, result, static_cast<jsize>(count), javaSide);
  return result;
}

// The modified UTF-8 bytes of a Java string for one call; a null string
// has none.
class CStringBytes {
 public:
  CStringBytes(JNIEnv* env, jstring text)
      : m_env(env),
        m_text(text),
        m_bytes(text != nullptr ? GetJavaStringUTFChars(env, text) : nullptr),
        m_length(m_bytes != nullptr ? static_cast<size_t>(env->GetStringUTFLength(text)) : 0) {}
  ~CStringBytes() {
    if (m_bytes != nullptr) {
      m_env->ReleaseStringUTFChars(m_text, m_bytes);
    }
  }
  CStringBytes(const CStringBytes&) = delete;
  CStringBytes& operator=(const CStringBytes&) = delete;
  // The virtual machine could not hand the bytes out (its exception pending).
  bool Failed() const { return m_text != nullptr && m_bytes == nullptr; }
  const char* Bytes() const { return m_bytes; }
  size_t Length() const { return m_length; }

 private:
  JNIEnv* m_env;
  jstring m_text;
  const char* m_bytes;
  size_t m_length;
};

// The UTF-16 units of a Java string for one call; a null string has none.
class CStringUnits {
 public:
  CStringUnits(JNIEnv* env, jstring text)
      : m_env(env),
        m_text(text),
        m_units(text != nullptr ? env->GetStringChars(text, nullptr) : nullptr),
        m_length(m_units != nullptr ? static_cast<size_t>(env->GetStringLength(text)) : 0) {}
  ~CStringUnits() {
    if (m_units != nullptr) {
      m_env->ReleaseStringChars(m_text, m_units);
    }
  }
  CStringUnits(const CStringUnits&) = delete;
  CStringUnits& operator=(const CStringUnits&) = delete;
  bool Failed() const { return m_text != nullptr && m_units == nullptr; }
  const jchar* Units() const { return m_units; }
  size_t Length() const { return m_length; }

 private:
  JNIEnv* m_env;
  jstring m_text;
  const jchar* m_units;
  size_t m_length;
};

// Reads count bytes through read(buffer) and makes the Java string of the
// bytes up to the first zero; the bytes pass the text conversion, so bytes
// from 0x80 up that are not UTF-8 read as Latin-1 characters.
template <class Read>
jstring ReadByteString(CJNIExport& call, uint64_t count, const char* bufferName, const char* readText, Read&& read) {
  std::unique_ptr<char[]> buffer = Allocate<char>(count + 1);
  if (buffer == nullptr) {
    RaiseNoMemory(call, bufferName);
    return nullptr;
  }
  call.SetUnexpectedText(readText, JNI_LOG_CPP);
  if (!call.Succeeded(read(reinterpret_cast<unsigned char*>(buffer.get())))) {
    return nullptr;
  }
  buffer[count] = '\0';
  call.SetUnexpectedText(kNewStringUtfText, JNI_LOG_CPP);
  return NewJavaString(call.Env(), buffer.get());
}

// Reads count 16-bit units through read(buffer) and makes the Java string
// of all of them (zero units become U+0000 characters).
template <class Read>
jstring ReadUnitString(CJNIExport& call, uint64_t count, const char* readText, Read&& read) {
  std::unique_ptr<jchar[]> buffer = count <= kMaxJavaLength ? Allocate<jchar>(count) : nullptr;
  if (buffer == nullptr) {
    RaiseNoMemory(call, "pValues");
    return nullptr;
  }
  call.SetUnexpectedText(readText, JNI_LOG_CPP);
  if (!call.Succeeded(read(reinterpret_cast<unsigned char*>(buffer.get())))) {
    return nullptr;
  }
  call.SetUnexpectedText(kNewStringText, JNI_LOG_CPP);
  return call.Env()->NewString(buffer.get(), static_cast<jsize>(count));
}

}  // namespace jnivalues
