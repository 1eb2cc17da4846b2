// The pattern every export of a Java wrapper class follows, written once:
//
//   extern "C" JNIEXPORT jstring JNICALL
//   Java_tolv22_internals_interfaces_IDCDBaseItem_GDICOGetIdentifier(JNIEnv* env, jobject self) {
//     CJNIExport call(env, g_Trace_JNI_DCDBaseItem, "DCDBaseItem", "GDICOGetIdentifier", __LINE__);
//     return call.Run<jstring>(nullptr, [&]() -> jstring {
//       DCDBaseItem* item = call.Object<DCDBaseItem>(self);
//       if (item == nullptr) return nullptr;
//       char identifier[256] = {};
//       if (!call.Succeeded(item->GDICOGetIdentifier(&identifier))) return nullptr;
//       return NewJavaString(env, identifier, sizeof identifier);
//     });
//   }
//
// The object traces "-> Function Call" when made and "<- Return" when it
// goes; every failure raises exactly one Java exception, whose message
// names the coordinator class and method ("JNI (DCDModule::GDICOGetConnectingData)
// : Missing mapped native object (DCDModule)"), and the export then returns
// its neutral value (null, 0 or false).
#pragma once

#include <cxxabi.h>
#include <jni.h>

#include <cstdint>
#include <string>

#include "JNILocalObj.h"
#include "JNITrace.h"
#include "TolvGDIRecords.h"

class CJNIExport {
 public:
  // module: the trace record of the source module (its name is the class
  // column of the trace lines); className and method: the coordinator class
  // and method the messages name.
  CJNIExport(JNIEnv* env, TraceModuleRecord& module, const char* className, const char* method, int32_t line);
  ~CJNIExport();
  CJNIExport(const CJNIExport&) = delete;
  CJNIExport& operator=(const CJNIExport&) = delete;

  JNIEnv* Env() const { return m_env; }

  // The coordinator object of a Java peer; without one (a null peer, a class
  // without m_NativeObjAddr, the value 0) raises "JNI (Class::Method) :
  // Missing mapped native object (peerClass)" and gives null. peerClass
  // defaults to the export's class.
  template <class T>
  T* Object(jobject peer, const char* peerClass = nullptr) {
    return static_cast<T*>(Address(peer, peerClass));
  }
  // An argument the coordinator accepts as null: a null peer gives true and
  // null; a peer without an address raises and gives false.
  template <class T>
  bool OptionalObject(jobject peer, const char* peerClass, T*& object) {
    object = nullptr;
    if (peer == nullptr) {
      return true;
    }
    object = static_cast<T*>(Address(peer, peerClass));
    return object != nullptr;
  }

  // The result of a call without an error record: true for 0, else raises
  // a tolv22/errors/GDICOError with the code.
  bool Succeeded(int16_t result);
  // The result of a call with an error record: a holder passed from Java is
  // filled from the record whatever the result; -1008 then throws the holder,
  // or without one a new tolv22/errors/GDIDDError of the record; any other
  // non-zero result raises a GDICOError. A holder that cannot be filled
  // raises a GDIError, which stays when the call itself succeeded.
  bool Succeeded(int16_t result, const GDIERROR& error, jobject holder);
  // A coordinator object that a successful call must hand out: null raises
  // "CPP (Class::Method) : returned zero object but non error.".
  bool NotNull(const void* object);

  // Raises "SIDE (Class::Method) : text" as a tolv22/errors/GDIError.
  void Raise(const char* side, const std::string& text, uint32_t logBit);
  // Raises the whole text as a tolv22/errors/GDIError.
  void RaiseText(const std::string& text, uint32_t logBit);

  // The bytes of a Java string argument (JavaStringBytes); false when the
  // virtual machine could not hand them out, its exception pending: the
  // export then returns at once.
  bool Text(jstring text, std::string& bytes);

  // Instance names reach the coordinator with at most 511 bytes (of the
  // converted 8-bit text); a longer one raises "JAVA (Class::Method) :
  // Instance name too large (max.len = 511)" and gives false.
  static constexpr size_t kMaxInstanceName = 511;
  bool InstanceNameFits(const std::string& name);

  // A new Java wrapper tolv22/internals/interfaces/I<className> around a
  // coordinator object (a local reference for the caller); null with the
  // failure pending.
  jobject Wrap(const char* className, void* address);
  // The Java object of the peer mapped at the address, else a new wrapper.
  jobject WrapMapped(const char* className, void* address);

  // Runs the body; a native exception that escapes it raises "CPP
  // (Class::Method) : throws an unexpected exception." (or the given text)
  // and gives the neutral value.
  template <class T, class F>
  T Run(T neutral, F&& body) {
    try {
      return body();
    } catch (abi::__forced_unwind&) {
      throw;  // a thread being cancelled must unwind
    } catch (...) {
      Unexpected();
      return neutral;
    }
  }
  template <class F>
  void RunVoid(F&& body) {
    try {
      body();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      Unexpected();
    }
  }
  // For the exports whose text differs from the usual one: the whole text,
  // or the tail after "CPP (Class::Method) : " (some exports put a second
  // blank before "throws").
  void SetUnexpectedText(const char* text, uint32_t logBit);
  void SetUnexpectedTail(const char* tail, uint32_t logBit);
  // The tail of the exports that put the second blank.
  static constexpr const char* kTwoBlanksTail = " throws an unexpected exception.";

 private:
  void* Address(jobject peer, const char* peerClass);
  void Unexpected();

  JNIEnv* m_env;
  TraceModuleRecord& m_module;
  const char* m_className;
  const char* m_method;
  int32_t m_line;
  bool m_raised;
  const char* m_unexpectedText;
  const char* m_unexpectedTail;
  uint32_t m_unexpectedBit;
};
