// The five engine callbacks. Each runs on the thread on which the
// coordinator reports, finds the workspace of the object through the
// parents, looks its Java peer up in the object map (a share, so the peer
// stays valid while another thread deletes the workspace), attaches the
// thread when the virtual machine does not know it, calls the Java method
// and drops whatever exception the Java side left. Nothing is raised to the
// engine: failures are logged.
#include <jni.h>

#include <memory>
#include <string>

#include "JNICoordinator.h"
#include "JNIGlobalObj.h"
#include "JNILocalObj.h"
#include "JNIObjectMap.h"
#include "JNITrace.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "enums/JNIEnumTables.h"
#include "errors/JNIGDICOError.h"
#include "errors/JNIGDIDDError.h"

namespace {

constexpr const char* kClass = "CJNICoordinator";
constexpr const char* kComObjectClass = "tolv22/internals/interfaces/IGDIComObject";
constexpr const char* kOperationClass = "tolv22/internals/interfaces/IGDIOperation";

void Log(const char* callback, uint32_t bit, const std::string& text) {
  JNI_LOG(g_Trace_JNI_GDICoordinator, kClass, callback, bit, "%s", text.c_str());
}

// "CPP (JNICoordinator::cbAccept) : text" and its siblings.
std::string Text(const char* side, const char* className, const char* callback, const char* text) {
  return std::string(side) + " (" + className + "::" + callback + ") : " + text;
}

// The workspace that owns a device function; null (logged) when a parent
// is missing or the walk throws.
GDIWorkSpace* WorkspaceOf(const char* callback, GDIDeviceFunction* function) {
  try {
    if (function == nullptr) {
      Log(callback, JNI_LOG_CPP, Text("CPP", "CJNICoordinator", callback, "Missing parent (GDIDeviceFunction)"));
      return nullptr;
    }
    GDIDeviceConnection* const connection = function->GetParentObj();
    if (connection == nullptr) {
      Log(callback, JNI_LOG_CPP, Text("CPP", "CJNICoordinator", callback, "Missing parent (GDIDeviceConnection)"));
      return nullptr;
    }
    GDIWorkSpace* const workspace = connection->GetParentObj();
    if (workspace == nullptr) {
      Log(callback, JNI_LOG_CPP, Text("CPP", "CJNICoordinator", callback, "Missing parent (GDIWorkSpace)"));
    }
    return workspace;
  } catch (...) {
    Log(callback, JNI_LOG_CPP, Text("CPP", "CJNICoordinator", callback, "GetParentObj() throws an ... exception !"));
    return nullptr;
  }
}

template <class Parent>
GDIWorkSpace* WorkspaceOfChild(const char* callback, Parent* child) {
  GDIDeviceFunction* function = nullptr;
  try {
    function = child->GetParentObj();
  } catch (...) {
    Log(callback, JNI_LOG_CPP, Text("CPP", "CJNICoordinator", callback, "GetParentObj() throws an ... exception !"));
    return nullptr;
  }
  return WorkspaceOf(callback, function);
}

// Detaches a thread that the callback attached, on every way out.
class CAttachment {
 public:
  explicit CAttachment(bool attached) : m_attached(attached) {}
  ~CAttachment() {
    if (m_attached) {
      CJNICoordinator::DetachThread();
    }
  }
  CAttachment(const CAttachment&) = delete;
  CAttachment& operator=(const CAttachment&) = delete;

 private:
  bool m_attached;
};

// Steps 3 to 8 of every callback: the peer of the workspace, the thread's
// environment, the Java call (call builds the arguments and invokes), the
// clearing of the Java side's exception and the detach.
template <class F>
void Deliver(const char* callback, GDIWorkSpace* workspace, bool report, F&& call) {
  std::shared_ptr<CJNIGlobalObj> peer = CJNIObjectMap::Find(workspace);
  if (!peer) {
    Log(callback, JNI_LOG_JNI, Text("JNI", "JNICoordinator", callback, "Missing mapped global object (GDIWorkSpace)"));
    return;
  }
  bool attached = false;
  JNIEnv* const env = CJNICoordinator::AttachThread(attached);
  if (env == nullptr) {
    Log(callback, JNI_LOG_JNI,
        Text("JNI", "JNICoordinator", callback, "Didn't retrieve an JVM interface pointer (call back aborted)"));
    return;
  }
  {
    CAttachment attachment(attached);
    // A thread that was attached already (a Java thread inside an export)
    // keeps an exception it had pending; the callback's local references
    // go with their own frame, so a long-lived attached thread does not
    // collect them.
    const jthrowable earlier = attached ? nullptr : env->ExceptionOccurred();
    if (earlier != nullptr) {
      env->ExceptionClear();
    }
    if (env->PushLocalFrame(16) == JNI_OK) {
      if (report) {
        Log(callback, JNI_LOG_INFREPORT, "TOLV22_JNI : Calling of InfReport");
      }
      call(env, *peer);
      if (report) {
        Log(callback, JNI_LOG_INFREPORT, "TOLV22_JNI : InfReport returned - Clearing of exception");
      }
      env->ExceptionClear();
      if (report) {
        Log(callback, JNI_LOG_INFREPORT, "TOLV22_JNI : Exception cleared - Detaching of thread");
      }
      env->PopLocalFrame(nullptr);
    } else {
      env->ExceptionClear();
    }
    // The last share of a peer deleted meanwhile is dropped while the
    // thread is still attached.
    peer.reset();
    if (earlier != nullptr) {
      env->Throw(earlier);
      env->DeleteLocalRef(earlier);
    }
  }
  if (report) {
    Log(callback, JNI_LOG_INFREPORT, "TOLV22_JNI : Thread detached - return");
  }
}

// A completion: the wrapper of the object and a GDIDDReturn of the record.
template <class Invoke>
void Completion(const char* callback, GDIWorkSpace* workspace, void* object, const char* objectClass,
                const GDIERROR& error, Invoke invoke) {
  Deliver(callback, workspace, false, [&](JNIEnv* env, CJNIGlobalObj& peer) {
    CJNILocalObj_env_s_v wrapper(env, objectClass, object);
    if (wrapper.GetObject() == nullptr) {
      return;
    }
    const jobject result = CJNIGDIDDError::MakeDDReturn(env, error);
    if (result != nullptr) {
      invoke(peer, env, wrapper.GetObject(), result);
    }
  });
}

// A report or an accept: the wrapper of the object and the value's wrapper.
template <class Invoke>
void ValueCallback(const char* callback, GDIComObject* comObject, GDIDataBaseType* value, bool report,
                   Invoke invoke) {
  if (comObject == nullptr) {
    Log(callback, JNI_LOG_CPP, Text("CPP", "JNICoordinator", callback, "Zero argument (GDIComObject)"));
    return;
  }
  if (value == nullptr) {
    Log(callback, JNI_LOG_CPP, Text("CPP", "JNICoordinator", callback, "Zero argument (GDIDataBaseType)"));
    return;
  }
  GDIWorkSpace* const workspace = WorkspaceOfChild(callback, comObject);
  if (workspace == nullptr) {
    return;
  }
  Deliver(callback, workspace, report, [&](JNIEnv* env, CJNIGlobalObj& peer) {
    CJNILocalObj_env_s_v wrapper(env, kComObjectClass, comObject);
    if (wrapper.GetObject() == nullptr) {
      return;
    }
    const jobject javaValue = CJNIGDIDataType::IGetJUnionObject(env, value);
    if (javaValue != nullptr) {
      invoke(peer, env, wrapper.GetObject(), javaValue);
    }
  });
}

void Unexpected(const char* callback) {
  Log(callback, JNI_LOG_CPP, Text("CPP", "CJNICoordinator", callback, "throws an unexpected exception."));
}

}  // namespace

void CJNICoordinator::cbTransferCompleteCO(GDIComObject* comObject, GDIERROR error) {
  constexpr const char* kCallback = "cbTransferCompleteCO";
  try {
    if (comObject == nullptr) {
      Log(kCallback, JNI_LOG_CPP,
          Text("CPP", "JNICoordinator", kCallback, "Call back retreived a zero object (GDIComObject)"));
      return;
    }
    GDIWorkSpace* const workspace = WorkspaceOfChild(kCallback, comObject);
    if (workspace == nullptr) {
      return;
    }
    Completion(kCallback, workspace, comObject, kComObjectClass, error,
               [](CJNIGlobalObj& peer, JNIEnv* env, jobject object, jobject result) {
                 peer.GDICOCBTC(env, object, result);
               });
  } catch (...) {
    Unexpected(kCallback);
  }
}

void CJNICoordinator::cbTransferCompleteOP(GDIOperation* operation, GDIERROR error) {
  constexpr const char* kCallback = "cbTransferCompleteOP";
  try {
    if (operation == nullptr) {
      Log(kCallback, JNI_LOG_CPP, Text("CPP", "CJNICoordinator", kCallback, "Zero argument (GDIOperation)"));
      return;
    }
    GDIWorkSpace* const workspace = WorkspaceOfChild(kCallback, operation);
    if (workspace == nullptr) {
      return;
    }
    Completion(kCallback, workspace, operation, kOperationClass, error,
               [](CJNIGlobalObj& peer, JNIEnv* env, jobject object, jobject result) {
                 peer.GDICOCBTO(env, object, result);
               });
  } catch (...) {
    Unexpected(kCallback);
  }
}

void CJNICoordinator::cbDriverReport(GDIComObject* comObject, GDIDataBaseType* value) {
  constexpr const char* kCallback = "cbDriverReport";
  try {
    ValueCallback(kCallback, comObject, value, true,
                  [](CJNIGlobalObj& peer, JNIEnv* env, jobject object, jobject javaValue) {
                    peer.GDICOCBDR(env, object, javaValue);
                  });
  } catch (...) {
    Unexpected(kCallback);
  }
}

void CJNICoordinator::cbAccept(GDIComObject* comObject, GDIDataBaseType* value) {
  constexpr const char* kCallback = "cbAccept";
  try {
    ValueCallback(kCallback, comObject, value, false,
                  [](CJNIGlobalObj& peer, JNIEnv* env, jobject object, jobject javaValue) {
                    peer.GDICOCBAC(env, object, javaValue);
                  });
  } catch (...) {
    Unexpected(kCallback);
  }
}

void CJNICoordinator::cbException(GDIWorkSpace* workSpace, int16_t code) {
  constexpr const char* kCallback = "cbException";
  try {
    if (workSpace == nullptr) {
      Log(kCallback, JNI_LOG_JNI, Text("JNI", "JNICoordinator", kCallback, "Zero argument (GDIWorkSpace)"));
      return;
    }
    Deliver(kCallback, workSpace, false, [&](JNIEnv* env, CJNIGlobalObj& peer) {
      CJNIGDICOError error(env, code);
      if (error.GetObject() != nullptr) {
        peer.CallBack_CJNIGDICOError(env, "GDICOCBEX", error);
      }
    });
  } catch (...) {
    Unexpected(kCallback);
  }
}
