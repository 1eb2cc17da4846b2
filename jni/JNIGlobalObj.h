// A Java object kept beyond one call: a global reference with the same
// view of the object as CJNILocalObj. Peers are shared (std::shared_ptr):
// the object map, the class-loader slot and every caller that found one
// hold a share, and the global reference is released with the last share,
// on whatever thread drops it.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CJNILocalObj;
class CJNIGDICOError;

class CJNIGlobalObj {
 public:
  // Takes a global reference of the local wrapper's object; raises when
  // there is none (IsValid() is then false).
  explicit CJNIGlobalObj(CJNILocalObj& local);
  ~CJNIGlobalObj();
  CJNIGlobalObj(const CJNIGlobalObj&) = delete;
  CJNIGlobalObj& operator=(const CJNIGlobalObj&) = delete;

  bool IsValid() const { return m_jObject != nullptr; }
  // The coordinator address, read with the calling thread's environment.
  void* GetCObj(JNIEnv* env);
  // The global reference; valid while the caller holds a share.
  jobject GetObject() const { return m_jObject; }
  // A local reference of the object for the calling thread, which outlives
  // the share (to return from an export).
  jobject NewLocalRef(JNIEnv* env) const;
  const std::string& GetClassPath() const { return m_classPath; }

  // A new peer of the local wrapper's object. With map set, the peer is
  // entered in the object map under its coordinator address (an address
  // without one raises and gives null) and the mapped peer is returned,
  // which is an earlier one when the address was mapped already.
  static std::shared_ptr<CJNIGlobalObj> CreateGlobalObj(CJNILocalObj& local, bool map);

  // Peers alive in the process (a diagnostic for the tests).
  static int32_t LiveCount();

  // The invokers of the workspace callbacks: each calls its Java method on
  // the peer with the calling thread's environment and gives whether the
  // method was called. A failure raises a GDIError (which the callback
  // clears again).
  bool GDICOCBTC(JNIEnv* env, jobject comObject, jobject result);
  bool GDICOCBTO(JNIEnv* env, jobject operation, jobject result);
  bool GDICOCBDR(JNIEnv* env, jobject comObject, jobject value);
  bool GDICOCBAC(JNIEnv* env, jobject comObject, jobject value);
  // A method taking the GDICOError the builder made.
  bool CallBack_CJNIGDICOError(JNIEnv* env, const char* method, CJNIGDICOError& error);

 private:
  bool CallVoidMethod(JNIEnv* env, const char* method, const char* signature, const jvalue* arguments);

  JavaVM* m_vm;
  jobject m_jObject;
  std::atomic<jfieldID> m_fieldId;
  std::atomic<void*> m_address;
  std::string m_classPath;
};
