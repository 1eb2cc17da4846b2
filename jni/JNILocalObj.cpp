/*
 * Wraps one Java object together with the JNI environment it is used on, and finds, creates and
 * calls Java objects through that pair. A wrapper either borrows a reference passed in or owns one
 * it obtained, and two flags record which references the destructor deletes. The class, the field
 * ID and the native address are looked up on first need and then kept. Creation and static field
 * reads go through findClass, which depends on the process-wide loader slot, so
 * determineClassLoader has to succeed before they can find a class. Failed Java calls have their
 * exception cleared and come back as -1, an empty text or an empty wrapper.
 */
#include "JNILocalObj.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "JNIGlobalObj.h"
#include "JNIText.h"
#include "JNITrace.h"
#include "OSLib/CritSec.h"
#include "errors/JNIException.h"

namespace {

constexpr const char* kClass = "CJNILocalObj";

// The class-loader slot. Built on first use and never destroyed: a thread
// that finds a class while the process exits still finds the slot.
struct CClassLoaderSlot {
  // Guards loader only while it is copied, swapped or moved out. No Java call is made under it.
  CFastCriticalSection lock;
  std::shared_ptr<CJNIGlobalObj> loader;
};

// The language makes the first initialisation of the static pointer thread-safe, so two threads
// arriving together get the same slot.
CClassLoaderSlot& Slot() {
  static CClassLoaderSlot* const slot = new CClassLoaderSlot();
  return *slot;
}

void LogMissingEnvironment(const char* function) {
  JNI_LOG(g_Trace_JNI_LocalObj, kClass, function, JNI_LOG_JNI, "%s", "JNI : Missing environment");
}

}  // namespace

// The object is borrowed: both ownership flags start false, so the destructor leaves the caller's
// reference alone. The class is fetched later by EnsureClass, and only that reference is then
// owned.
CJNILocalObj::CJNILocalObj(JNIEnv* env, jobject object)
    : m_env(env),
      m_jObject(object),
      m_jClass(nullptr),
      m_fieldId(nullptr),
      m_address(nullptr),
      m_ownsObject(false),
      m_ownsClass(false) {}

// Starts without an object. A non-null address later makes CreateObject choose the signature with
// a leading J and pass the address first; a null one selects the signature without it.
CJNILocalObj::CJNILocalObj(JNIEnv* env, void* address)
    : m_env(env),
      m_jObject(nullptr),
      m_jClass(nullptr),
      m_fieldId(nullptr),
      m_address(address),
      m_ownsObject(false),
      m_ownsClass(false) {}

CJNILocalObj::CJNILocalObj(const CJNILocalObj& other)
    : m_env(other.m_env),
      m_jObject(other.m_jObject),
      m_jClass(other.m_jClass),
      m_fieldId(other.m_fieldId),
      m_address(other.m_address),
      m_classPath(other.m_classPath),
      m_ownsObject(other.m_ownsObject),
      m_ownsClass(other.m_ownsClass) {
  // A copy holds references of its own, so either may go first.
  if (m_ownsObject && m_jObject != nullptr) {
    // Without a second reference both destructors would delete the same one. A borrowed object is
    // copied as a plain handle, since neither wrapper deletes it.
    m_jObject = m_env->NewLocalRef(m_jObject);
  }
  if (m_ownsClass && m_jClass != nullptr) {
    m_jClass = static_cast<jclass>(m_env->NewLocalRef(m_jClass));
  }
}

// DeleteLocalRef is among the calls JNI permits while an exception is pending, so a wrapper may go
// out of scope after an error has been raised.
CJNILocalObj::~CJNILocalObj() {
  if (m_env == nullptr) {
    return;
  }
  if (m_ownsObject && m_jObject != nullptr) {
    m_env->DeleteLocalRef(m_jObject);
  }
  if (m_ownsClass && m_jClass != nullptr) {
    m_env->DeleteLocalRef(m_jClass);
  }
}

// Only the ownership flag changes. The wrapper still points to the object, so it must not be used
// for Java calls once the caller has deleted the reference.
jobject CJNILocalObj::Detach() {
  m_ownsObject = false;
  return m_jObject;
}

// Fills m_jClass once and marks it as owned, because GetObjectClass returns a new local reference.
// Wrappers that created their object or read a static field already hold the class from findClass
// and skip the lookup.
jclass CJNILocalObj::EnsureClass() {
  if (m_jClass == nullptr && m_jObject != nullptr && m_env != nullptr) {
    m_jClass = m_env->GetObjectClass(m_jObject);
    m_ownsClass = m_jClass != nullptr;
  }
  return m_jClass;
}

// ExceptionOccurred returns a local reference that this object must delete, so m_pending is both
// the exception to restore and the sign that there was one.
CJNIPendingAside::CJNIPendingAside(JNIEnv* env)
    : m_env(env), m_pending(env->ExceptionCheck() ? env->ExceptionOccurred() : nullptr) {
  if (m_pending != nullptr) {
    m_env->ExceptionClear();
  }
}

CJNIPendingAside::~CJNIPendingAside() {
  if (m_pending == nullptr) {
    return;
  }
  // Throwing over an exception raised in the meantime would replace the newer one, so the old one
  // is restored only when nothing is pending.
  if (!m_env->ExceptionCheck()) {
    m_env->Throw(m_pending);
  }
  m_env->DeleteLocalRef(m_pending);
}

// The address is cached after the first non-zero read, so later calls on this wrapper make no JNI
// call. A change of the Java field made elsewhere is therefore not seen by a wrapper that has
// already read it.
void* CJNILocalObj::GetCObj() {
  if (m_jObject == nullptr) {
    return nullptr;
  }
  if (m_address != nullptr) {
    return m_address;
  }
  if (m_env == nullptr) {
    LogMissingEnvironment("GetCObj");
    return nullptr;
  }
  // Has to stand before EnsureClass and the field lookup, which may not run with an exception
  // pending. Its destructor restores the exception on each of the returns below.
  const CJNIPendingAside aside(m_env);
  if (EnsureClass() == nullptr) {
    RaiseGDIError(m_env, "Retrieving of native address failed (null class) : m_NativeObjAddr<J>",
                  JNI_LOG_JNI);
    return nullptr;
  }
  // A null m_fieldId after this method has run the lookup means the class has no such field.
  // ClearCObj relies on that to tell a missing field from one holding 0.
  if (m_fieldId == nullptr) {
    m_fieldId = m_env->GetFieldID(m_jClass, "m_NativeObjAddr", "J");
    if (m_fieldId == nullptr) {
      // Not a peer of a coordinator object: the caller reports the missing
      // object in its own words.
      m_env->ExceptionClear();
      return nullptr;
    }
  }
  // The whole 64-bit field: coordinator objects live anywhere in the
  // address space.
  const jlong value = m_env->GetLongField(m_jObject, m_fieldId);
  m_address = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  return m_address;
}

void CJNILocalObj::ClearCObj() {
  if (m_jObject == nullptr || m_env == nullptr) {
    return;
  }
  // Read first, so the field ID is known (and a class without it is left alone).
  if (GetCObj() == nullptr && m_fieldId == nullptr) {
    return;
  }
  m_env->SetLongField(m_jObject, m_fieldId, 0);
  // The cached copy has to go as well, or GetCObj would go on returning the old address without
  // reading the field.
  m_address = nullptr;
}

// Common first step of the call methods: checks environment, object and class in that order, then
// looks the method up on the object's actual class. A null result means the failure has been
// reported here, so callers just return their failure value.
jmethodID CJNILocalObj::MethodOf(const char* methodName, const char* signature) {
  if (m_env == nullptr) {
    LogMissingEnvironment(methodName);
    return nullptr;
  }
  if (m_jObject == nullptr) {
    RaiseGDIError(m_env,
                  std::string("JNI : Calling of method failed : (null object) : ") + methodName + signature,
                  JNI_LOG_JNI);
    return nullptr;
  }
  if (EnsureClass() == nullptr) {
    RaiseGDIError(m_env, "JNI : Missing class : " + m_classPath, JNI_LOG_JAVA);
    return nullptr;
  }
  jmethodID method = m_env->GetMethodID(m_jClass, methodName, signature);
  if (method == nullptr) {
    // GetMethodID leaves a NoSuchMethodError pending. It is cleared first so that the error raised
    // next is not reported on top of it.
    m_env->ExceptionClear();
    RaiseGDIError(m_env, "JAVA : Didn't find method : " + m_classPath + ":" + methodName + signature,
                  JNI_LOG_JAVA);
  }
  return method;
}

// The -1 for a failure cannot be told from a method that really returns -1, so this suits methods
// whose valid results are not negative.
jint CJNILocalObj::CallIntMethod(const char* methodName) {
  jmethodID method = MethodOf(methodName, "()I");
  if (method == nullptr) {
    return -1;
  }
  const jint value = m_env->CallIntMethod(m_jObject, method);
  if (m_env->ExceptionCheck()) {
    m_env->ExceptionClear();
    return -1;
  }
  return value;
}

std::string CJNILocalObj::CallStringMethod(const char* methodName) {
  jmethodID method = MethodOf(methodName, "()Ljava/lang/String;");
  if (method == nullptr) {
    return std::string();
  }
  jstring text = static_cast<jstring>(m_env->CallObjectMethod(m_jObject, method));
  // The result of a call that threw has no meaning, so the exception is tested before text is
  // used.
  if (m_env->ExceptionCheck()) {
    m_env->ExceptionClear();
    return std::string();
  }
  std::string bytes;
  if (!JavaStringBytes(m_env, text, bytes)) {
    // The text serves a log line only: without it the line is empty.
    m_env->ExceptionClear();
  }
  // A Java method may return null. JavaStringBytes then reports success with empty bytes, so only
  // this release has to test for it.
  if (text != nullptr) {
    m_env->DeleteLocalRef(text);
  }
  return bytes;
}

// The result wrapper owns the returned reference. Whether the return builds it in place or copies
// it, the caller ends up with one live reference, because the copy constructor takes its own.
CJNILocalObj CJNILocalObj::CallClassMethod(const char* methodName) {
  // The cast selects the constructor for a Java object; a bare nullptr would fit the address
  // constructor equally well.
  CJNILocalObj result(m_env, static_cast<jobject>(nullptr));
  jmethodID method = MethodOf(methodName, "()Ljava/lang/Class;");
  if (method == nullptr) {
    return result;
  }
  jobject value = m_env->CallObjectMethod(m_jObject, method);
  if (m_env->ExceptionCheck()) {
    m_env->ExceptionClear();
    return result;
  }
  result.m_jObject = value;
  result.m_ownsObject = value != nullptr;
  return result;
}

CJNILocalObj CJNILocalObj::CallClassMethod_s(const char* methodName, const char* text, JNIEnv* env) {
  // MethodOf and the calls below read m_env, so another environment is put in for the duration.
  // There is no early return after this point: each path has to reach the line that restores the
  // saved one.
  JNIEnv* const saved = m_env;
  if (env != nullptr) {
    m_env = env;
  }
  // Built after the switch, so the result releases its reference on the same environment that
  // created it.
  CJNILocalObj result(m_env, static_cast<jobject>(nullptr));
  jmethodID method = MethodOf(methodName, "(Ljava/lang/String;)Ljava/lang/Class;");
  if (method != nullptr) {
    jstring argument = NewJavaString(m_env, text);
    if (argument != nullptr) {
      jobject value = m_env->CallObjectMethod(m_jObject, method, argument);
      // The argument is deleted before the exception test, so it goes on both outcomes;
      // DeleteLocalRef is allowed with an exception pending.
      m_env->DeleteLocalRef(argument);
      if (m_env->ExceptionCheck()) {
        m_env->ExceptionClear();
      } else {
        result.m_jObject = value;
        result.m_ownsObject = value != nullptr;
      }
    } else {
      m_env->ExceptionClear();
    }
  }
  m_env = saved;
  return result;
}

// Works only on a wrapper whose object is a java.lang.Class, since getClassLoader is looked up on
// the object's own class. An empty result covers both a failure and a class of the bootstrap
// loader.
CJNILocalObj CJNILocalObj::CallGetClassLoader() {
  CJNILocalObj result(m_env, static_cast<jobject>(nullptr));
  jmethodID method = MethodOf("getClassLoader", "()Ljava/lang/ClassLoader;");
  if (method == nullptr) {
    return result;
  }
  jobject value = m_env->CallObjectMethod(m_jObject, method);
  if (m_env->ExceptionCheck()) {
    m_env->ExceptionClear();
    return result;
  }
  result.m_jObject = value;
  result.m_ownsObject = value != nullptr;
  return result;
}

// Calls loadClass on the held loader instead of using FindClass, which on a thread attached from
// native code searches the system class loader and may not see the application's classes.
// loadClass expects dots, so "a/b/C" is passed as "a.b.C".
jclass CJNILocalObj::findClass(JNIEnv* env, const char* classPath) {
  std::string dotted = classPath != nullptr ? classPath : "";
  std::replace(dotted.begin(), dotted.end(), '/', '.');
  JNI_LOG(g_Trace_JNI_LocalObj, kClass, "findClass", JNI_LOG_CLASSLOADER, "try find class '%s'",
          dotted.c_str());
  if (env == nullptr) {
    JNI_LOG(g_Trace_JNI_LocalObj, kClass, "findClass", JNI_LOG_JNI,
            "JNI : Missing environment : Didn't get class %s", dotted.c_str());
    return nullptr;
  }
  // The share keeps this loader alive for the call, also when another
  // thread replaces it meanwhile.
  const std::shared_ptr<CJNIGlobalObj> loader = GetClassLoader();
  if (!loader) {
    return nullptr;
  }
  jobject loaderObject = loader->GetObject();
  jclass loaderClass = env->GetObjectClass(loaderObject);
  jmethodID loadClass = loaderClass != nullptr ? env->GetMethodID(loaderClass, "loadClass",
                                                                  "(Ljava/lang/String;)Ljava/lang/Class;")
                                               : nullptr;
  // The method ID stays usable after this reference goes: it is valid while the class is loaded,
  // and the loader held above keeps its class loaded.
  if (loaderClass != nullptr) {
    env->DeleteLocalRef(loaderClass);
  }
  if (loadClass == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  jstring name = NewJavaString(env, dotted.c_str());
  if (name == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  jobject found = env->CallObjectMethod(loaderObject, loadClass, name);
  env->DeleteLocalRef(name);
  if (env->ExceptionCheck()) {
    // The class does not exist for this loader; the caller raises its own
    // "Missing class" error.
    env->ExceptionClear();
    return nullptr;
  }
  if (found != nullptr) {
    JNI_LOG(g_Trace_JNI_LocalObj, kClass, "findClass", JNI_LOG_CLASSLOADER, "found class '%s'",
            dotted.c_str());
  }
  return static_cast<jclass>(found);
}

// Asks the object for its class and that class for its loader, then swaps the loader into the
// slot. The answer depends on what the slot holds at the end, so it is true even when this object
// gave no loader but an earlier one did.
bool CJNILocalObj::determineClassLoader(JNIEnv* env, jobject object) {
  if (env == nullptr) {
    JNI_LOG(g_Trace_JNI_LocalObj, kClass, "determineClassLoader", JNI_LOG_JNI, "%s",
            "JNI : CJNILocalObj::determineClassLoader : Missing environment");
    return false;
  }
  if (object == nullptr) {
    JNI_LOG(g_Trace_JNI_LocalObj, kClass, "determineClassLoader", JNI_LOG_JNI, "%s",
            "JNI : CJNILocalObj::determineClassLoader : Can't get class on null object : ");
    return false;
  }
  CJNILocalObj self(env, object);
  CJNILocalObj objectClass = self.CallClassMethod("getClass");
  if (objectClass.GetObject() != nullptr) {
    CJNILocalObj loader = objectClass.CallGetClassLoader();
    // A class of the bootstrap loader has none: the loader held stays.
    if (loader.GetObject() != nullptr) {
      std::shared_ptr<CJNIGlobalObj> peer = CJNIGlobalObj::CreateGlobalObj(loader, false);
      if (peer) {
        // Declared outside the inner block so that the old share is dropped after the lock has
        // been released.
        std::shared_ptr<CJNIGlobalObj> replaced;
        CClassLoaderSlot& slot = Slot();
        {
          CCritSecLock lock(slot.lock);
          replaced = std::exchange(slot.loader, std::move(peer));
        }
        // replaced goes here, or with the last reader still using it.
      }
    }
  }
  const std::shared_ptr<CJNIGlobalObj> held = GetClassLoader();
  if (!held) {
    JNI_LOG(g_Trace_JNI_LocalObj, kClass, "determineClassLoader", JNI_LOG_JNI, "%s",
            "JNI : CJNILocalObj::determineClassLoader : Can't create class loader reference");
    return false;
  }
  // Wraps the global reference as a borrowed object, so the destructor does not pass it to
  // DeleteLocalRef.
  CJNILocalObj heldLocal(env, held->GetObject());
  const std::string name = heldLocal.CallStringMethod("toString");
  JNI_LOG(g_Trace_JNI_LocalObj, kClass, "determineClassLoader", JNI_LOG_CLASSLOADER, "Use class loader '%s'",
          name.c_str());
  return true;
}

std::shared_ptr<CJNIGlobalObj> CJNILocalObj::GetClassLoader() {
  CClassLoaderSlot& slot = Slot();
  CCritSecLock lock(slot.lock);
  return slot.loader;
}

void CJNILocalObj::ReleaseClassLoader() {
  // Declared before the lock: locals are destroyed in reverse order, so the lock is released first
  // and the loader's share is dropped afterwards.
  std::shared_ptr<CJNIGlobalObj> released;
  CClassLoaderSlot& slot = Slot();
  CCritSecLock lock(slot.lock);
  released = std::move(slot.loader);
}

// Looks up the class, then the constructor, then creates the object, and raises an error at the
// first step that fails. m_jObject is set only at the end, so after a failure GetObject returns
// null.
void CJNILocalObj::CreateObject(const char* classPath, const char* signatureWithout,
                                const char* signatureWith, const jvalue* values, size_t count) {
  if (m_env == nullptr) {
    LogMissingEnvironment("CJNILocalObj");
    return;
  }
  const char* signature = m_address != nullptr ? signatureWith : signatureWithout;
  jclass found = findClass(m_env, classPath);
  if (found == nullptr) {
    RaiseGDIError(m_env, std::string("JAVA : Missing class : ") + classPath, JNI_LOG_JAVA);
    return;
  }
  m_jClass = found;
  m_ownsClass = true;
  m_classPath = classPath;
  jmethodID constructor = m_env->GetMethodID(found, "<init>", signature);
  if (constructor == nullptr) {
    m_env->ExceptionClear();
    RaiseGDIError(m_env, std::string("JAVA : Didn't find constructor : ") + classPath + "<init>" + signature,
                  JNI_LOG_JAVA);
    return;
  }
  std::vector<jvalue> arguments;
  // One place more than count for the address. Four values with an address give five arguments in
  // the order address, value 0 to value 3, matching "(JSSSS)V"; without an address just the four
  // are passed.
  arguments.reserve(count + 1);
  if (m_address != nullptr) {
    jvalue address;
    address.j = static_cast<jlong>(reinterpret_cast<uintptr_t>(m_address));
    arguments.push_back(address);
  }
  arguments.insert(arguments.end(), values, values + count);
  // The array form takes its arguments as jvalue, so this one call serves all signatures. Types
  // are not checked: each element must be set through the union member that its signature letter
  // names.
  jobject created = m_env->NewObjectA(found, constructor, arguments.data());
  if (m_env->ExceptionCheck()) {
    m_env->ExceptionClear();
    if (created != nullptr) {
      m_env->DeleteLocalRef(created);
    }
    created = nullptr;
  }
  if (created == nullptr) {
    RaiseGDIError(m_env, std::string("JAVA : Can't create java object : ") + classPath, JNI_LOG_JAVA);
    return;
  }
  m_jObject = created;
  m_ownsObject = true;
}

// GetStaticFieldID initialises the class if needed, so it can fail through an exception of a
// static initialiser as well as through a missing field; both end in the "not found" text. A field
// that holds null counts as a failure too.
void CJNILocalObj::ReadStaticField(const char* classPath, const char* fieldName, const char* signature) {
  if (m_env == nullptr) {
    LogMissingEnvironment("CJNILocalObj_StaticClassMember");
    return;
  }
  jclass found = findClass(m_env, classPath);
  if (found == nullptr) {
    RaiseGDIError(m_env, std::string("JAVA : Missing class : ") + classPath, JNI_LOG_JAVA);
    return;
  }
  m_jClass = found;
  m_ownsClass = true;
  m_classPath = classPath;
  const std::string tail = std::string(classPath) + "::" + fieldName + "(" + signature + ")";
  jfieldID field = m_env->GetStaticFieldID(found, fieldName, signature);
  if (field == nullptr) {
    m_env->ExceptionClear();
    RaiseGDIError(m_env, "JAVA : Static object field not found : " + tail, JNI_LOG_JAVA);
    return;
  }
  jobject value = m_env->GetStaticObjectField(found, field);
  if (m_env->ExceptionCheck()) {
    m_env->ExceptionClear();
    value = nullptr;
  }
  if (value == nullptr) {
    RaiseGDIError(m_env, "JAVA : Static object not retrieved : " + tail, JNI_LOG_JAVA);
    return;
  }
  m_jObject = value;
  m_ownsObject = true;
}

CJNILocalObj_env_s_v::CJNILocalObj_env_s_v(JNIEnv* env, const char* classPath, void* address)
    : CJNILocalObj(env, address) {
  CreateObject(classPath, "()V", "(J)V", nullptr, 0);
}

CJNILocalObj_cccc::CJNILocalObj_cccc(JNIEnv* env, const char* classPath, void* address, uint16_t first,
                                     uint16_t second, uint16_t third, uint16_t fourth)
    : CJNILocalObj(env, address) {
  jvalue values[4];
  // Java has no unsigned short, so the 16 bits are passed on unchanged: 40000 arrives as -25536,
  // and masking with 0xFFFF on the Java side gives 40000 again.
  values[0].s = static_cast<jshort>(first);
  values[1].s = static_cast<jshort>(second);
  values[2].s = static_cast<jshort>(third);
  values[3].s = static_cast<jshort>(fourth);
  CreateObject(classPath, "(SSSS)V", "(JSSSS)V", values, 4);
}

namespace {
// The texts of a typed constructor: local references released at the end.
class CTextArguments {
 public:
  explicit CTextArguments(JNIEnv* env) : m_env(env) {}
  ~CTextArguments() {
    for (jstring text : m_texts) {
      if (text != nullptr) {
        m_env->DeleteLocalRef(text);
      }
    }
  }
  CTextArguments(const CTextArguments&) = delete;
  CTextArguments& operator=(const CTextArguments&) = delete;
  // Null text becomes an empty Java string. If the string cannot be made, the exception is cleared
  // so that the following JNI calls may run, and the constructor receives null for that argument.
  jstring Add(const char* text) {
    if (m_env == nullptr) {
      return nullptr;
    }
    jstring made = NewJavaString(m_env, text != nullptr ? text : "");
    if (made == nullptr) {
      m_env->ExceptionClear();
    }
    m_texts.push_back(made);
    return made;
  }

 private:
  JNIEnv* m_env;
  std::vector<jstring> m_texts;
};
}  // namespace

CJNILocalObj_lsls::CJNILocalObj_lsls(JNIEnv* env, const char* classPath, void* address, int32_t first,
                                     const char* firstText, int32_t second, const char* secondText)
    : CJNILocalObj(env, address) {
  // Lives until the end of the constructor body, so the strings are still valid when CreateObject
  // passes them to Java.
  CTextArguments texts(env);
  jvalue values[4];
  values[0].j = static_cast<jlong>(first);
  values[1].l = texts.Add(firstText);
  values[2].j = static_cast<jlong>(second);
  values[3].l = texts.Add(secondText);
  // In the signature with an address the first J is the address and the second J is the first
  // number.
  CreateObject(classPath, "(JLjava/lang/String;JLjava/lang/String;)V",
               "(JJLjava/lang/String;JLjava/lang/String;)V", values, 4);
}

CJNILocalObj_ns::CJNILocalObj_ns(JNIEnv* env, const char* classPath, void* address, int16_t value,
                                 const char* name)
    : CJNILocalObj(env, address) {
  CTextArguments texts(env);
  jvalue values[2];
  values[0].s = value;
  values[1].l = texts.Add(name);
  CreateObject(classPath, "(SLjava/lang/String;)V", "(JSLjava/lang/String;)V", values, 2);
}

CJNILocalObj_nnnniiis::CJNILocalObj_nnnniiis(JNIEnv* env, const char* classPath, void* address, int16_t n1,
                                             int16_t n2, int16_t n3, int16_t n4, int32_t i1, int32_t i2,
                                             int32_t i3, const char* text)
    : CJNILocalObj(env, address) {
  CTextArguments texts(env);
  jvalue values[8];
  values[0].s = n1;
  values[1].s = n2;
  values[2].s = n3;
  values[3].s = n4;
  values[4].i = i1;
  values[5].i = i2;
  values[6].i = i3;
  values[7].l = texts.Add(text);
  CreateObject(classPath, "(SSSSIIILjava/lang/String;)V", "(JSSSSIIILjava/lang/String;)V", values, 8);
}

CJNILocalObj_StaticClassMember::CJNILocalObj_StaticClassMember(JNIEnv* env, const char* classPath,
                                                               const char* fieldName, const char* signature)
    : CJNILocalObj(env, static_cast<void*>(nullptr)) {
  // The address is null and plays no part here; the class reference and the field's value are both
  // owned by the wrapper.
  ReadStaticField(classPath, fieldName, signature);
}
