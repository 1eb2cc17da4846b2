// The native view of a Java object for the length of one export or
// callback (CJNILocalObj), the constructors that create Java objects of a
// class path, and the class loader through which every Java class is found.
//
// Local references the wrapper takes itself (the object's class, a Java
// object it creates or a method result) are released with the wrapper,
// unless Detach hands the object over to the caller, so that long-running
// natives and callback threads do not pile up local references.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

class CJNIGlobalObj;

class CJNILocalObj {
 public:
  CJNILocalObj(JNIEnv* env, jobject object);
  CJNILocalObj(const CJNILocalObj& other);
  CJNILocalObj& operator=(const CJNILocalObj&) = delete;
  virtual ~CJNILocalObj();

  // The coordinator address in the object's long field m_NativeObjAddr;
  // null for a null object, a class without the field (no exception left
  // pending) or the value 0 (read again on the next call).
  void* GetCObj();
  // Sets m_NativeObjAddr to 0 (a peer whose coordinator object was deleted),
  // so that a later call raises "Missing mapped native object" instead of
  // reaching freed memory. Objects without the field are left alone.
  void ClearCObj();
  jobject GetObject() const { return m_jObject; }
  JNIEnv* GetEnv() const { return m_env; }
  const std::string& GetClassPath() const { return m_classPath; }
  // Hands the object's local reference to the caller.
  jobject Detach();

  // Calls a method without arguments: "()I" (-1 on failure), "()Ljava/lang/String;"
  // (empty on failure), "()Ljava/lang/Class;" and, on a class object,
  // getClassLoader (an empty wrapper on failure).
  jint CallIntMethod(const char* methodName);
  std::string CallStringMethod(const char* methodName);
  CJNILocalObj CallClassMethod(const char* methodName);
  // "(Ljava/lang/String;)Ljava/lang/Class;" with the text, on env or the wrapper's own.
  CJNILocalObj CallClassMethod_s(const char* methodName, const char* text, JNIEnv* env = nullptr);
  CJNILocalObj CallGetClassLoader();

  // The class of a class path ("a/b/C" or "a.b.C") through the class loader
  // (a new local reference), or null; raises nothing.
  static jclass findClass(JNIEnv* env, const char* classPath);
  // Takes the class loader of the object's class; false when none is held.
  static bool determineClassLoader(JNIEnv* env, jobject object);
  // A share of the class loader held (null before the first one). A loader
  // replaced meanwhile stays alive until its last share is dropped.
  static std::shared_ptr<CJNIGlobalObj> GetClassLoader();
  // Drops the slot's share (when the library is unloaded).
  static void ReleaseClassLoader();

 protected:
  // An empty wrapper for the constructors that create an object.
  CJNILocalObj(JNIEnv* env, void* address);
  // Creates an object of classPath: with "(J...)" and the address first when
  // an address is given, else without. values holds the further arguments;
  // texts among them are local references the caller releases.
  void CreateObject(const char* classPath, const char* signatureWithout, const char* signatureWith,
                    const jvalue* values, size_t count);
  // Reads a static object field of a class.
  void ReadStaticField(const char* classPath, const char* fieldName, const char* signature);

 private:
  jclass EnsureClass();
  // The method of the object's class, raising the texts of a failed call.
  jmethodID MethodOf(const char* methodName, const char* signature);

  JNIEnv* m_env;
  jobject m_jObject;
  jclass m_jClass;
  jfieldID m_fieldId;
  void* m_address;
  std::string m_classPath;
  bool m_ownsObject;
  bool m_ownsClass;
};

// Sets an exception pending on entry aside for the JNI calls of a read of
// m_NativeObjAddr (no JNI call may be made with one pending) and raises it
// again afterwards, so that the read clears only the NoSuchFieldError of
// its own lookup; an exception the calls raise themselves is the one left.
class CJNIPendingAside {
 public:
  explicit CJNIPendingAside(JNIEnv* env);
  ~CJNIPendingAside();
  CJNIPendingAside(const CJNIPendingAside&) = delete;
  CJNIPendingAside& operator=(const CJNIPendingAside&) = delete;

 private:
  JNIEnv* m_env;
  jthrowable m_pending;
};

// Wrappers of tolv22/internals/interfaces/: "()V" or "(J)V".
class CJNILocalObj_env_s_v : public CJNILocalObj {
 public:
  CJNILocalObj_env_s_v(JNIEnv* env, const char* classPath, void* address);
};

// tolv22/types/Version: four 16-bit numbers.
class CJNILocalObj_cccc : public CJNILocalObj {
 public:
  CJNILocalObj_cccc(JNIEnv* env, const char* classPath, void* address, uint16_t first, uint16_t second,
                    uint16_t third, uint16_t fourth);
};

// tolv22/types/GDIIDENT: number, text, number, text (numbers as Java long,
// widened with sign). Texts are zero-terminated.
class CJNILocalObj_lsls : public CJNILocalObj {
 public:
  CJNILocalObj_lsls(JNIEnv* env, const char* classPath, void* address, int32_t first, const char* firstText,
                    int32_t second, const char* secondText);
};

// tolv22.types.GDIENUMERATIONMEMBER: a 16-bit value and a name.
class CJNILocalObj_ns : public CJNILocalObj {
 public:
  CJNILocalObj_ns(JNIEnv* env, const char* classPath, void* address, int16_t value, const char* name);
};

// tolv22/types/GDISTAT: four 16-bit numbers, three 32-bit numbers, a text.
class CJNILocalObj_nnnniiis : public CJNILocalObj {
 public:
  CJNILocalObj_nnnniiis(JNIEnv* env, const char* classPath, void* address, int16_t n1, int16_t n2, int16_t n3,
                        int16_t n4, int32_t i1, int32_t i2, int32_t i3, const char* text);
};

// A static object field (an enum constant).
class CJNILocalObj_StaticClassMember : public CJNILocalObj {
 public:
  CJNILocalObj_StaticClassMember(JNIEnv* env, const char* classPath, const char* fieldName,
                                 const char* signature);
};
