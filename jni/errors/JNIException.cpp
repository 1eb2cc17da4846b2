/*
 * Raises tolv22/errors/GDIError in Java and fills or builds Java exception objects. RaiseGDIError
 * uses a temporary CJNIException, whose Throw constructs the object, keeps it in m_jObject and has
 * ThrowThis make it pending; if that object can't be made, a platform exception carries the
 * message. CallSet passes an error's fields to an object the caller supplied, and Build constructs
 * an object of a given class without throwing it. m_ownsObject decides whether the destructor
 * deletes the local reference.
 */
#include "JNIException.h"

#include <cstring>

#include "JNILocalObj.h"
#include "JNIText.h"
#include "JNITrace.h"

namespace {

constexpr const char* kClass = "CJNIException";
constexpr const char* kGDIError = "tolv22/errors/GDIError";

void LogMissingEnvironment(const char* function, const char* text) {
  JNI_LOG(g_Trace_JNI_Exception, kClass, function, JNI_LOG_JNI, "%s", text);
}

// When not even the exception class can be made, the failure still reaches
// Java: as an IllegalStateException of the platform with the same message.
void ThrowPlatformException(JNIEnv* env, const char* message) {
  // FindClass must not be called with an exception pending.
  env->ExceptionClear();
  jclass fallback = env->FindClass("java/lang/IllegalStateException");
  // The failed lookup has left its own exception pending, and Java sees that one instead.
  if (fallback == nullptr) {
    return;
  }
  const std::string text = ToModifiedUtf8(message, std::strlen(message));
  env->ThrowNew(fallback, text.c_str());
  env->DeleteLocalRef(fallback);
}

}  // namespace

CJNIException::CJNIException(JNIEnv* env) : m_env(env), m_jObject(nullptr), m_ownsObject(false) {}

// Borrows the object: the caller's reference is not deleted here.
CJNIException::CJNIException(JNIEnv* env, jobject object)
    : m_env(env), m_jObject(object), m_ownsObject(false) {}

// Both sides keep the pointer, but ownership moves, so the reference is deleted once.
CJNIException::CJNIException(CJNIException&& other) noexcept
    : m_env(other.m_env), m_jObject(other.m_jObject), m_ownsObject(other.m_ownsObject) {
  other.m_ownsObject = false;
}

CJNIException::~CJNIException() {
  if (m_ownsObject && m_jObject != nullptr && m_env != nullptr) {
    m_env->DeleteLocalRef(m_jObject);
  }
}

// Gives up ownership but keeps m_jObject, so the object can still be thrown from here while the
// caller's reference lives.
jobject CJNIException::Detach() {
  m_ownsObject = false;
  return m_jObject;
}

// A null message becomes the empty text, and a logBit of 0 logs under JNI_LOG_EXCEPTION.
void CJNIException::Throw(const char* message, uint32_t logBit) {
  const char* const text = message != nullptr ? message : "";
  JNI_LOG(g_Trace_JNI_Exception, kClass, "Throw", logBit != 0 ? logBit : JNI_LOG_EXCEPTION,
          "Throw an exception : %s (Msg=%s)\n", kGDIError, text);
  if (m_env == nullptr) {
    LogMissingEnvironment("Throw", "JNI : Missing environment");
    return;
  }
  // The lookups below must not run under a pending exception, so an earlier one is dropped and the
  // new error takes its place.
  m_env->ExceptionClear();
  jclass errorClass = CJNILocalObj::findClass(m_env, kGDIError);
  if (errorClass == nullptr) {
    JNI_LOG(g_Trace_JNI_Exception, kClass, "Throw", JNI_LOG_JAVA, "Missing class : %s\n", kGDIError);
    ThrowPlatformException(m_env, text);
    return;
  }
  jobject made = nullptr;
  jmethodID constructor = m_env->GetMethodID(errorClass, "<init>", "(Ljava/lang/String;)V");
  if (constructor != nullptr) {
    jstring javaText = NewJavaString(m_env, text);
    if (javaText != nullptr) {
      made = m_env->NewObject(errorClass, constructor, javaText);
      m_env->DeleteLocalRef(javaText);
    }
    // A failed text conversion lands here as well, since made is still null; its pending error is
    // cleared so that the fallback can run.
    if (m_env->ExceptionCheck() || made == nullptr) {
      m_env->ExceptionClear();
      made = nullptr;
      JNI_LOG(g_Trace_JNI_Exception, kClass, "Throw", JNI_LOG_JAVA, "Can't create java object : %s\n",
              kGDIError);
    }
  } else {
    m_env->ExceptionClear();
    JNI_LOG(g_Trace_JNI_Exception, kClass, "Throw", JNI_LOG_JAVA, "Missing method : %s%s%s\n", kGDIError,
            "<init>", "(Ljava/lang/String;)V");
    // AllocObject runs no constructor, so on this path Java gets a GDIError that was never handed
    // the message; the text is in the log only.
    made = m_env->AllocObject(errorClass);
    if (m_env->ExceptionCheck() || made == nullptr) {
      m_env->ExceptionClear();
      made = nullptr;
      JNI_LOG(g_Trace_JNI_Exception, kClass, "Throw", JNI_LOG_JAVA, "Can't create java object : %s\n",
              kGDIError);
    }
  }
  m_env->DeleteLocalRef(errorClass);
  if (made == nullptr) {
    ThrowPlatformException(m_env, text);
    return;
  }
  // The old reference goes only after the new object exists, and only if owned.
  if (m_ownsObject && m_jObject != nullptr) {
    m_env->DeleteLocalRef(m_jObject);
  }
  m_jObject = made;
  m_ownsObject = true;
  ThrowThis();
}

void CJNIException::ThrowThis() {
  if (m_env == nullptr) {
    LogMissingEnvironment("ThrowThis", "JNI : Missing environment");
    return;
  }
  // Without an object this call just clears what was pending.
  m_env->ExceptionClear();
  if (m_jObject != nullptr) {
    m_env->Throw(static_cast<jthrowable>(m_jObject));
  }
}

// True means that set was called, even if it threw; false means it was not. Nothing is cleared on
// entry, so the caller must come without a pending exception.
bool CJNIException::CallSet(int16_t returncode, int16_t qual, int16_t grade, int16_t code, const char* text) {
  if (m_env == nullptr) {
    LogMissingEnvironment("CallSet", "JNI (CJNIException::CallSet) : Missing environment");
    return false;
  }
  jclass holderClass = m_jObject != nullptr ? m_env->GetObjectClass(m_jObject) : nullptr;
  if (holderClass == nullptr) {
    RaiseGDIError(m_env, "JNI (CJNIException::CallSet) : Missing class of an object ", JNI_LOG_JAVA);
    return false;
  }
  jmethodID set = m_env->GetMethodID(holderClass, "set", "(SIIILjava/lang/String;)V");
  m_env->DeleteLocalRef(holderClass);
  if (set == nullptr) {
    m_env->ExceptionClear();
    RaiseGDIError(m_env, "JAVA (CJNIException::CallSet) : Didn't find method : set(SIIILjava/lang/String;)V",
                  JNI_LOG_JAVA);
    return false;
  }
  // The length limit keeps the read within szText even if that array holds no terminating zero.
  jstring javaText = NewJavaString(m_env, text != nullptr ? text : "", sizeof(GDIERROR::szText));
  // The codes are still delivered when the text can't be converted; set then receives a null
  // string.
  if (javaText == nullptr) {
    m_env->ExceptionClear();
  }
  m_env->CallVoidMethod(m_jObject, set, static_cast<jshort>(returncode), static_cast<jint>(qual),
                        static_cast<jint>(grade), static_cast<jint>(code), javaText);
  // An exception of set itself stays pending for the caller to see.
  m_env->ExceptionCheck();
  if (javaText != nullptr) {
    m_env->DeleteLocalRef(javaText);
  }
  return true;
}

CJNIException CJNIException::FillHolder(JNIEnv* env, jobject holder, const GDIERROR& error) {
  CJNIException filled(env, holder);
  filled.CallSet(error.Returncode, error.iQual, error.iGrade, error.iCode, error.szText);
  return filled;
}

// On failure m_jObject stays as it was and a GDIError naming the cause is pending.
void CJNIException::Build(const char* classPath, const char* signature, const jvalue* values) {
  if (m_env == nullptr) {
    LogMissingEnvironment("Build", "JNI : Missing environment");
    return;
  }
  m_env->ExceptionClear();
  std::string failure;
  jobject made = nullptr;
  jclass found = CJNILocalObj::findClass(m_env, classPath);
  if (found == nullptr) {
    failure = std::string("Missing java class : ") + classPath;
  } else {
    jmethodID constructor = m_env->GetMethodID(found, "<init>", signature);
    if (constructor == nullptr) {
      failure = std::string("Missing method : ") + classPath + "<init>" + signature;
    } else {
      made = m_env->NewObjectA(found, constructor, values);
      if (m_env->ExceptionCheck() || made == nullptr) {
        made = nullptr;
        failure = std::string("JAVA : Can't create java object : ") + classPath;
      }
    }
    // DeleteLocalRef is allowed while an exception is pending, so the clearing can wait.
    m_env->DeleteLocalRef(found);
  }
  if (made == nullptr) {
    m_env->ExceptionClear();
    JNI_LOG(g_Trace_JNI_Exception, kClass, "Build", JNI_LOG_JAVA, "%s\n", failure.c_str());
    // A separate object throws, so this one doesn't take over the GDIError.
    CJNIException(m_env).Throw(failure.c_str(), JNI_LOG_JAVA);
    return;
  }
  m_jObject = made;
  m_ownsObject = true;
}

// The temporary deletes its local reference on return; the virtual machine keeps the pending
// exception alive.
void RaiseGDIError(JNIEnv* env, const char* message, uint32_t logBit) {
  CJNIException(env).Throw(message, logBit);
}

void RaiseGDIError(JNIEnv* env, const std::string& message, uint32_t logBit) {
  CJNIException(env).Throw(message.c_str(), logBit);
}
