/*
 * Keeps the process-wide state behind the JNI exports: the Java VM pointer and one GDICoordinator.
 * setJVM obtains the VM from a JNIEnv, and AttachThread and DetachThread then use it to give
 * native threads an environment for calls into Java, so they achieve nothing until a VM is stored.
 * GetCoordinator creates the coordinator on demand under a lock and keeps it only if its major
 * version fits; otherwise it raises a Java exception and records the mismatch. Forget drops the
 * kept pointer, so that the next request creates a new one.
 */
#include "JNICoordinator.h"

#include <atomic>
#include <cstdio>

#include "JNITrace.h"
#include "OSLib/CritSec.h"
#include "TolvGDIObjAPI.h"
#include "enums/JNIEnumTables.h"
#include "errors/JNIGDIVersionMismatch.h"

namespace {

constexpr const char* kClass = "CJNICoordinator";
constexpr uint16_t kRequiredMajor = 1;
constexpr uint16_t kRequired[4] = {1, 5, 9, 0};

std::atomic<JavaVM*> g_vm{nullptr};

// Built on first use and never destroyed, so that an export running while
// the process exits still finds its lock.
struct CSingleton {
  CFastCriticalSection lock;
  GDICoordinator* coordinator = nullptr;
  std::atomic<bool> mismatch{false};
};

CSingleton& Singleton() {
  static CSingleton* const singleton = new CSingleton();
  return *singleton;
}

}  // namespace

void CJNICoordinator::StoreJVM(JavaVM* vm) {
  g_vm.store(vm, std::memory_order_release);
}

JavaVM* CJNICoordinator::GetJVM() {
  return g_vm.load(std::memory_order_acquire);
}

// A VM already stored is kept and answers true, even for a null env.
bool CJNICoordinator::setJVM(JNIEnv* env) {
  if (GetJVM() != nullptr) {
    return true;
  }
  if (env == nullptr) {
    return false;
  }
  JavaVM* vm = nullptr;
  try {
    const jint result = env->GetJavaVM(&vm);
    if (result != JNI_OK || vm == nullptr) {
      StoreJVM(nullptr);
      JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, "setJVM", JNI_LOG_JNI,
              "JNI (JNICoordinator::setJVM) : Didn't retrieve the JVM object needed for call backs : returned %d",
              static_cast<int>(result));
      return false;
    }
  } catch (...) {
    StoreJVM(nullptr);
    JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, "setJVM", JNI_LOG_JNI, "%s",
            "JNI (JNICoordinator::setJVM) : Didn't retrieve the JVM object needed for call backs : exception "
            "catched");
    return false;
  }
  StoreJVM(vm);
  return true;
}

GDICoordinator* CJNICoordinator::GetCoordinator(JNIEnv* env) {
  CSingleton& singleton = Singleton();
  CCritSecLock lock(singleton.lock);
  if (singleton.coordinator != nullptr) {
    return singleton.coordinator;
  }
  // Each new attempt starts without a mismatch, so a creation that throws is not reported as one.
  // A failed attempt stores no coordinator, and the next call tries again.
  singleton.mismatch.store(false);
  GDICoordinator* made = nullptr;
  uint16_t version[4] = {0, 0, 0, 0};
  try {
    made = new GDICoordinator();
    made->GDICOGetVersion(&version[0], &version[1], &version[2], &version[3]);
  } catch (...) {
    JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, "GetCoordinator", JNI_LOG_CPP, "%s",
            "CPP (CJNICoordinator::GetCoordinator) : creation of the coordinator throws an unexpected exception.");
    // Null when the constructor threw, set when the version query did; only then is there an
    // object to delete.
    if (made != nullptr) {
      try {
        delete made;
      } catch (...) {
      }
    }
    return nullptr;
  }
  if (version[0] == kRequiredMajor) {
    // The tables are built before the pointer is stored and with the lock held, so no other caller
    // gets this coordinator ahead of them.
    BuildJniEnumTables(env);
    singleton.coordinator = made;
    return made;
  }
  // Four five-digit numbers give 88 characters, which fits.
  char text[128];
  std::snprintf(text, sizeof text,
                "Native Coordinator Version mismatch (Version %hu.%hu.%hu.%hu - Required %hu.%hu.%hu.%hu)",
                version[0], version[1], version[2], version[3], kRequired[0], kRequired[1], kRequired[2],
                kRequired[3]);
  singleton.mismatch.store(true);
  try {
    delete made;
  } catch (...) {
  }
  RaiseGDIVersionMismatch(env, text);
  return nullptr;
}

bool CJNICoordinator::VersionMismatch() {
  return Singleton().mismatch.load();
}

// Does not delete the object, only the reference to it.
void CJNICoordinator::Forget() {
  CSingleton& singleton = Singleton();
  CCritSecLock lock(singleton.lock);
  singleton.coordinator = nullptr;
}

// Sets attached only when this call did the attaching. The caller needs it to decide on
// DetachThread: a thread that was attached before must not be detached here, since its Java frames
// still need the environment.
JNIEnv* CJNICoordinator::AttachThread(bool& attached) {
  attached = false;
  JavaVM* const vm = GetJVM();
  if (vm == nullptr) {
    JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, "AttachThread", JNI_LOG_JNI, "%s",
            "JNI (JNICoordinator::AttachThread) : Missing JVM object");
    return nullptr;
  }
  try {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) == JNI_OK && env != nullptr) {
      return env;  // attached already: it stays as it is
    }
    const jint result = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    if (result != JNI_OK || env == nullptr) {
      JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, "AttachThread", JNI_LOG_JNI,
              "JNI (JNICoordinator::AttachThread) : Couldn't attach the current Thread to the JVM : returned %d",
              static_cast<int>(result));
      return nullptr;
    }
    attached = true;
    return env;
  } catch (...) {
    JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, "AttachThread", JNI_LOG_JNI, "%s",
            "JNI (JNICoordinator::AttachThread) : Couldn't attach the current Thread to the JVM : exception "
            "catched");
    return nullptr;
  }
}

void CJNICoordinator::DetachThread() {
  JavaVM* const vm = GetJVM();
  if (vm == nullptr) {
    return;
  }
  try {
    const jint result = vm->DetachCurrentThread();
    if (result != JNI_OK) {
      JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, "DetachThread", JNI_LOG_JNI,
              "JNI (JNICoordinator::DetachThread) : Couldn't detach the current Thread to the JVM : returned %d",
              static_cast<int>(result));
    }
  } catch (...) {
    JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, "DetachThread", JNI_LOG_JNI, "%s",
            "JNI (JNICoordinator::DetachThread) : Couldn't detach the current Thread to the JVM : exception "
            "catched");
  }
}
