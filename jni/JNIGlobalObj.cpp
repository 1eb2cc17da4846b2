/*
 * Keeps a Java object alive across calls and threads and calls back into it. A peer is built from
 * a local wrapper, may be entered in the object map under its native address, and is found there
 * by the engine callbacks, whose invokers all go through CallVoidMethod. An environment belongs to
 * one thread, so the peer stores the virtual machine instead: methods take the caller's
 * environment, and the destructor asks the virtual machine for one. The address and the field ID
 * are cached in atomics because several threads may use one peer at once.
 */
#include "JNIGlobalObj.h"

#include "JNILocalObj.h"
#include "JNIObjectMap.h"
#include "JNITrace.h"
#include "errors/JNIException.h"
#include "errors/JNIGDICOError.h"

namespace {

constexpr const char* kClass = "CJNIGlobalObj";
std::atomic<int32_t> g_live{0};

}  // namespace

CJNIGlobalObj::CJNIGlobalObj(CJNILocalObj& local)
    : m_vm(nullptr),
      m_jObject(nullptr),
      m_fieldId(nullptr),
      m_address(nullptr),
      m_classPath(local.GetClassPath()) {
  // Counted before the early returns, because the destructor also runs for an invalid peer and
  // takes one off again.
  g_live.fetch_add(1, std::memory_order_relaxed);
  JNIEnv* env = local.GetEnv();
  // Objects without the field (class loaders, enum constants) have no
  // address; the lookup leaves no exception behind.
  m_address.store(local.GetCObj(), std::memory_order_relaxed);
  if (env == nullptr) {
    JNI_LOG(g_Trace_JNI_GlobalObj, kClass, "CJNIGlobalObj", JNI_LOG_JNI, "%s", "JNI : Missing environment");
    return;
  }
  if (local.GetObject() == nullptr) {
    RaiseGDIError(env, "JNI (CJNIGlobalObj::CJNIGlobalObj) : zero joObject.", JNI_LOG_JNI);
    return;
  }
  if (env->GetJavaVM(&m_vm) != JNI_OK) {
    m_vm = nullptr;
  }
  m_jObject = env->NewGlobalRef(local.GetObject());
  if (m_jObject == nullptr) {
    env->ExceptionClear();
    RaiseGDIError(env, "JNI (CJNIGlobalObj::CJNIGlobalObj) : Can't create a global object", JNI_LOG_JNI);
  }
}

CJNIGlobalObj::~CJNIGlobalObj() {
  g_live.fetch_sub(1, std::memory_order_relaxed);
  if (m_jObject == nullptr || m_vm == nullptr) {
    return;
  }
  // The environment of the thread that drops the last share; a thread the
  // virtual machine does not know is attached for the release only.
  JNIEnv* env = nullptr;
  // Only a thread reported as JNI_EDETACHED is attached and detached here; one found attached must
  // stay so, as its owner still relies on it. A daemon attachment does not hold up the virtual
  // machine's shutdown.
  const jint state = m_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2);
  if (state == JNI_OK) {
    env->DeleteGlobalRef(m_jObject);
  } else if (state == JNI_EDETACHED &&
             m_vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) == JNI_OK) {
    env->DeleteGlobalRef(m_jObject);
    m_vm->DetachCurrentThread();
  } else {
    JNI_LOG(g_Trace_JNI_GlobalObj, kClass, "~CJNIGlobalObj", JNI_LOG_JNI, "%s", "JNI : Missing environment");
  }
}

// Tries the cached address first, which needs no environment, and otherwise reads m_NativeObjAddr
// from the Java object. A zero is returned but not cached, so a field filled in later is picked up
// by a later call.
void* CJNIGlobalObj::GetCObj(JNIEnv* env) {
  if (m_jObject == nullptr) {
    return nullptr;
  }
  void* address = m_address.load(std::memory_order_acquire);
  if (address != nullptr) {
    return address;
  }
  if (env == nullptr) {
    JNI_LOG(g_Trace_JNI_GlobalObj, kClass, "GetCObj", JNI_LOG_JNI, "%s", "JNI : Missing environment");
    return nullptr;
  }
  const CJNIPendingAside aside(env);
  jfieldID field = m_fieldId.load(std::memory_order_acquire);
  if (field == nullptr) {
    jclass objectClass = env->GetObjectClass(m_jObject);
    if (objectClass == nullptr) {
      RaiseGDIError(env, "Retrieving of global native address failed (null class) : m_NativeObjAddr<J>",
                    JNI_LOG_JNI);
      return nullptr;
    }
    // The field ID is no reference: it outlives the deleted class reference and stays valid while
    // the class is loaded, which the global reference to its object ensures. For a class without
    // the field, GetFieldID throws; that is cleared and the caller just sees null.
    field = env->GetFieldID(objectClass, "m_NativeObjAddr", "J");
    env->DeleteLocalRef(objectClass);
    if (field == nullptr) {
      env->ExceptionClear();
      return nullptr;
    }
    m_fieldId.store(field, std::memory_order_release);
  }
  // The Java long has 64 bits; going through uintptr_t brings it to pointer width before the cast.
  address = reinterpret_cast<void*>(static_cast<uintptr_t>(env->GetLongField(m_jObject, field)));
  if (address != nullptr) {
    m_address.store(address, std::memory_order_release);
  }
  return address;
}

jobject CJNIGlobalObj::NewLocalRef(JNIEnv* env) const {
  return env != nullptr && m_jObject != nullptr ? env->NewLocalRef(m_jObject) : nullptr;
}

std::shared_ptr<CJNIGlobalObj> CJNIGlobalObj::CreateGlobalObj(CJNILocalObj& local, bool map) {
  auto peer = std::make_shared<CJNIGlobalObj>(local);
  if (!peer->IsValid()) {
    return nullptr;
  }
  // An unmapped peer may lack an address, which lets objects such as class loaders be kept.
  if (!map) {
    return peer;
  }
  void* const address = peer->m_address.load(std::memory_order_relaxed);
  if (address == nullptr) {
    if (local.GetEnv() == nullptr) {
      JNI_LOG(g_Trace_JNI_GlobalObj, kClass, "CreateGlobalObj", JNI_LOG_JNI, "%s",
              "JNI : Missing environment");
    } else {
      RaiseGDIError(local.GetEnv(), "JNI (CJNIGlobalObj::CreateGlobalObj) : Missing C++ object", JNI_LOG_JNI);
    }
    return nullptr;
  }
  // Looked up again because an earlier peer at this address stays mapped. If A is already there
  // and B is inserted, Find gives A, and B is released when the local share ends here.
  CJNIObjectMap::Insert(address, peer);
  return CJNIObjectMap::Find(address);
}

int32_t CJNIGlobalObj::LiveCount() {
  return g_live.load(std::memory_order_relaxed);
}

// True means only that the Java method was invoked; an exception it threw is still pending for the
// caller to clear. The arguments must match the signature in number, order and type, since
// CallVoidMethodA reads the array by it.
bool CJNIGlobalObj::CallVoidMethod(JNIEnv* env, const char* method, const char* signature,
                                   const jvalue* arguments) {
  if (env == nullptr) {
    JNI_LOG(g_Trace_JNI_GlobalObj, kClass, method, JNI_LOG_JNI, "%s", "JNI : Missing environment");
    return false;
  }
  if (m_jObject == nullptr) {
    RaiseGDIError(env, std::string("JNI : Calling of method failed : (null object) : ") + method + signature,
                  JNI_LOG_JNI);
    return false;
  }
  // The class through the class loader, as every class of the binding.
  jclass peerClass = CJNILocalObj::findClass(env, m_classPath.c_str());
  if (peerClass == nullptr) {
    RaiseGDIError(env, "JNI : Missing class : " + m_classPath, JNI_LOG_JAVA);
    return false;
  }
  const jmethodID id = env->GetMethodID(peerClass, method, signature);
  env->DeleteLocalRef(peerClass);
  if (id == nullptr) {
    env->ExceptionClear();
    RaiseGDIError(env, "JAVA : Didn't find method : " + m_classPath + ":" + method + signature, JNI_LOG_JAVA);
    return false;
  }
  env->CallVoidMethodA(m_jObject, id, arguments);
  return true;
}

namespace {

jvalue Object(jobject object) {
  jvalue value;
  value.l = object;
  return value;
}

}  // namespace

bool CJNIGlobalObj::GDICOCBTC(JNIEnv* env, jobject comObject, jobject result) {
  const jvalue arguments[] = {Object(comObject), Object(result)};
  return CallVoidMethod(env, "GDICOCBTC", "(Ltolv22/interfaces/GDIComObject;Ltolv22/types/GDIDDReturn;)V",
                        arguments);
}

bool CJNIGlobalObj::GDICOCBTO(JNIEnv* env, jobject operation, jobject result) {
  const jvalue arguments[] = {Object(operation), Object(result)};
  return CallVoidMethod(env, "GDICOCBTO", "(Ltolv22/interfaces/GDIOperation;Ltolv22/types/GDIDDReturn;)V",
                        arguments);
}

bool CJNIGlobalObj::GDICOCBDR(JNIEnv* env, jobject comObject, jobject value) {
  const jvalue arguments[] = {Object(comObject), Object(value)};
  return CallVoidMethod(env, "GDICOCBDR",
                        "(Ltolv22/interfaces/GDIComObject;Ltolv22/interfaces/GDIDataBaseType;)V", arguments);
}

bool CJNIGlobalObj::GDICOCBAC(JNIEnv* env, jobject comObject, jobject value) {
  const jvalue arguments[] = {Object(comObject), Object(value)};
  return CallVoidMethod(env, "GDICOCBAC",
                        "(Ltolv22/interfaces/GDIComObject;Ltolv22/interfaces/GDIDataBaseType;)V", arguments);
}

// The method name comes from the caller (cbException passes GDICOCBEX) but the signature is fixed,
// so it must name a void method taking one GDICOError.
bool CJNIGlobalObj::CallBack_CJNIGDICOError(JNIEnv* env, const char* method, CJNIGDICOError& error) {
  const jvalue arguments[] = {Object(error.GetObject())};
  return CallVoidMethod(env, method, "(Ltolv22/errors/GDICOError;)V", arguments);
}
