// tolv22.internals.interfaces.IGDICoordinator: the one coordinator, its
// workspaces (whose Java peers are kept in the object map for the engine
// callbacks), the workspace iterator, the monitor log and the versions.
#include <jni.h>

#include <memory>
#include <string>

#include "JNICoordinator.h"
#include "JNIExport.h"
#include "JNIGlobalObj.h"
#include "JNILocalObj.h"
#include "JNIObjectMap.h"
#include "JNIText.h"
#include "TolvGDIObjAPI.h"

namespace {

// The binding's own version, 2.14.0.0; CreateObject answers its first two
// parts in the two upper bytes of the low 32 bits.
constexpr uint16_t kBindingVersion[4] = {2, 14, 0, 0};
// Worked out from kBindingVersion: 2 is 0x02 in bits 24 to 31 and 14 is 0x0E in bits 16 to 23,
// which gives 0x020E0000. The compiler does not tie the two constants together, so a new version
// number has to be entered in both.
constexpr jlong kCreateObjectResult = 0x020E0000;

constexpr const char* kClass = "GDICoordinator";

// Fetches the coordinator for the exports below and raises the error itself when there is none.
// Callers therefore only test for null and leave, without raising a second time.
GDICoordinator* Coordinator(CJNIExport& call) {
  GDICoordinator* const coordinator = CJNICoordinator::GetCoordinator(call.Env());
  if (coordinator == nullptr) {
    call.Raise("JNI", "Missing mapped native object (GDICoordinator)", JNI_LOG_JNI);
  }
  return coordinator;
}

// The parameter is a reference to an array of exactly four parts, so an array of another length
// does not compile. Detach hands the new object over as the return value before the local wrapper
// is destroyed.
jobject MakeVersion(JNIEnv* env, const uint16_t (&version)[4]) {
  CJNILocalObj_cccc made(env, "tolv22/types/Version", nullptr, version[0], version[1], version[2], version[3]);
  return made.Detach();
}

// The mapped Java peer of a coordinator object: the one in the object map,
// else a new wrapper of the class made a global peer and mapped.
jobject MappedPeer(JNIEnv* env, void* address, const char* classPath) {
  // Looking in the map first means that the same native address is answered with the same Java
  // object for as long as it stays mapped.
  if (std::shared_ptr<CJNIGlobalObj> found = CJNIObjectMap::Find(address)) {
    return found->NewLocalRef(env);
  }
  CJNILocalObj_env_s_v wrapper(env, classPath, address);
  // Without a Java object there is nothing to map, so the address stays unmapped and a later call
  // can try again.
  if (wrapper.GetObject() == nullptr) {
    return nullptr;
  }
  // The caller gets a local reference of its own, separate from the reference that the mapped peer
  // holds.
  const std::shared_ptr<CJNIGlobalObj> peer = CJNIGlobalObj::CreateGlobalObj(wrapper, true);
  return peer ? peer->NewLocalRef(env) : nullptr;
}

}  // namespace

extern "C" {

// The same constant is returned on success and on failure, so the number does not tell Java
// whether a coordinator was found; only the raised error does. The shared Coordinator helper is
// not used, because it would raise a second error after a version mismatch.
JNIEXPORT jlong JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_CreateObject(JNIEnv* env,
                                                                                     jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "CreateObject", __LINE__);
  return call.Run<jlong>(kCreateObjectResult, [&]() -> jlong {
    // Every later class lookup goes through the loader of the Java
    // coordinator's class.
    CJNILocalObj::determineClassLoader(env, self);
    GDICoordinator* const coordinator = CJNICoordinator::GetCoordinator(env);
    if (coordinator == nullptr) {
      // After a version mismatch its GDIVersionMismatch is pending already.
      if (!CJNICoordinator::VersionMismatch()) {
        call.Raise("JNI", "Missing mapped native object (GDICoordinator)", JNI_LOG_CPP);
      }
    } else if (!CJNICoordinator::setJVM(env)) {
      // Reached only when a coordinator exists but setJVM failed. A JNIEnv is valid only on its
      // own thread, so code that runs outside this call needs the JavaVM to get one.
      call.Raise("JNI", "Didn't retrieve the JVM object.", JNI_LOG_JNI);
    }
    return kCreateObjectResult;
  });
}

// The exported name starts with IGDICO, while the trace name below starts with GDICO. The exported
// one has to match the Java declaration.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_IGDICOCreateGDIWorkSpace(
    JNIEnv* env, jobject, jlong timeout) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOCreateGDIWorkSpace", __LINE__);
  // Set before Run, so that the text is in place while the body executes.
  call.SetUnexpectedText(
      "CPP (GDICoordinator::GDICOCreateGDIWorkSpace) : Creation of workspace throws an unexpected exception.",
      JNI_LOG_CPP);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDICoordinator* const coordinator = Coordinator(call);
    if (coordinator == nullptr) {
      return nullptr;
    }
    GDIWorkSpace* workspace = nullptr;
    // Only the low 32 bits of the Java long are passed on as the timeout: 5000 stays 5000, -1
    // becomes 4294967295 and 4294967296 becomes 0. The five callbacks are static functions of
    // CJNICoordinator and are registered anew with each workspace.
    const int16_t result = coordinator->GDICOCreateGDIWorkSpace(
        workspace, CJNICoordinator::cbTransferCompleteCO, CJNICoordinator::cbTransferCompleteOP,
        CJNICoordinator::cbDriverReport, CJNICoordinator::cbException, CJNICoordinator::cbAccept, nullptr, nullptr,
        nullptr, static_cast<uint32_t>(static_cast<uint64_t>(timeout)));
    if (!call.Succeeded(result)) {
      return nullptr;
    }
    // A success result with no workspace is treated as an error of its own, since MappedPeer would
    // otherwise map a null address.
    if (workspace == nullptr) {
      call.Raise("CPP", "returned zero object but didn't return an error.", JNI_LOG_CPP);
      return nullptr;
    }
    return MappedPeer(env, workspace, "tolv22/internals/interfaces/IGDIWorkSpace");
  });
}

// The steps run in a fixed order: find the peer, read its native address, unmap it, delete the
// workspace, then clear the Java objects. An early return leaves the later steps undone.
JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICODeleteGDIWorkSpace(
    JNIEnv* env, jobject, jobject workspace) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICODeleteGDIWorkSpace", __LINE__);
  call.SetUnexpectedText("CPP (GDICoordinator::GDICODeleteGDIWorkSpace) throws an unexpected exception.",
                         JNI_LOG_CPP);
  call.RunVoid([&] {
    GDICoordinator* const coordinator = Coordinator(call);
    if (coordinator == nullptr) {
      return;
    }
    // This shared pointer keeps the peer object itself alive after it has left the map, which the
    // last step relies on.
    const std::shared_ptr<CJNIGlobalObj> peer = CJNIObjectMap::FindByJavaObject(env, workspace);
    if (!peer) {
      call.Raise("JNI", "Missing mapped native object (GDIWorkSpace)", JNI_LOG_JNI);
      return;
    }
    // Unmapped before the coordinator deletes the workspace: callbacks that
    // arrive from now on find no peer (one that found it keeps its share).
    void* const address = peer->GetCObj(env);
    // The address has been read by now, and from here on it is the local copy that leads to the
    // workspace.
    CJNIObjectMap::UnmapAndDelete(env, peer);
    if (address == nullptr) {
      call.Raise("JNI", "Missing mapped native object (GDIWorkSpace)", JNI_LOG_JNI);
      return;
    }
    // The Java objects keep their native address when the coordinator reports an error; they are
    // cleared only after a successful deletion.
    if (!call.Succeeded(coordinator->GDICODeleteGDIWorkSpace(static_cast<GDIWorkSpace*>(address)))) {
      return;
    }
    // The workspace is gone: its Java objects no longer lead to it.
    CJNILocalObj(env, workspace).ClearCObj();
    // The object passed in and the one held by the peer are cleared separately, so it does not
    // matter whether they are the same reference.
    CJNILocalObj(env, peer->GetObject()).ClearCObj();
  });
}

// The iterator goes through MappedPeer, as workspaces do, and not through call.Wrap as the
// description iterators do. If the coordinator returns an address that is still mapped, Java gets
// the existing object back.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICOGetGDIWorkSpaceIterator(
    JNIEnv* env, jobject) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOGetGDIWorkSpaceIterator", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDICoordinator* const coordinator = Coordinator(call);
    if (coordinator == nullptr) {
      return nullptr;
    }
    GDIWorkSpaceIterator* iterator = nullptr;
    if (!call.Succeeded(coordinator->GDICOGetGDIWorkSpaceIterator(iterator))) {
      return nullptr;
    }
    if (iterator == nullptr) {
      call.Raise("CPP", "returned zero object but didn't return an error.", JNI_LOG_CPP);
      return nullptr;
    }
    return MappedPeer(env, iterator, "tolv22/internals/interfaces/IGDIWorkSpaceIterator");
  });
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICOStartMonitor(JNIEnv* env, jobject,
                                                                                         jstring fileName) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOStartMonitor", __LINE__);
  call.RunVoid([&] {
    GDICoordinator* const coordinator = Coordinator(call);
    std::string path;
    // The coordinator is tested first, so the file name is not converted without one. If the
    // conversion fails, the monitor is not started.
    if (coordinator != nullptr && call.Text(fileName, path)) {
      coordinator->GDICOStartMonitor(path.c_str());
    }
  });
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICOStopMonitor(JNIEnv* env, jobject) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOStopMonitor", __LINE__);
  call.RunVoid([&] {
    // Without a coordinator the helper has raised its error already, and nothing is stopped.
    GDICoordinator* const coordinator = Coordinator(call);
    if (coordinator != nullptr) {
      coordinator->GDICOStopMonitor();
    }
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICOGetVersionOfCoordinatorJni(
    JNIEnv* env, jobject) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOGetVersionOfCoordinatorJni", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    // The version is a constant of this binding, yet a coordinator is still required: without one
    // the helper raises its error and the answer is null.
    return Coordinator(call) != nullptr ? MakeVersion(env, kBindingVersion) : nullptr;
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICOGetVersionOfCoordinatorNative(
    JNIEnv* env, jobject) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOGetVersionOfCoordinatorNative", __LINE__);
  call.SetUnexpectedText("CPP (GDICoordinator::GDICOGetVersion) : throws an unexpected exception.", JNI_LOG_CPP);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDICoordinator* const coordinator = Coordinator(call);
    if (coordinator == nullptr) {
      return nullptr;
    }
    uint16_t version[4] = {0, 0, 0, 0};
    // The four parts are written straight into the array in the order MakeVersion reads them. No
    // result is checked for this call, unlike the platform adapter query below.
    coordinator->GDICOGetVersion(&version[0], &version[1], &version[2], &version[3]);
    return MakeVersion(env, version);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICOGetVersionOfPlatformAdapter(
    JNIEnv* env, jobject) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOGetVersionOfPlatformAdapter", __LINE__);
  call.SetUnexpectedText("CPP (GDICoordinator::GDICOGetPAVersion) : throws an unexpected exception.", JNI_LOG_CPP);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDICoordinator* const coordinator = Coordinator(call);
    if (coordinator == nullptr) {
      return nullptr;
    }
    uint16_t version[4] = {0, 0, 0, 0};
    // The version object is built only after a successful result, so the zeros the array starts
    // with are not reported as a version on failure.
    if (!call.Succeeded(coordinator->GDICOGetPAVersion(&version[0], &version[1], &version[2], &version[3]))) {
      return nullptr;
    }
    return MakeVersion(env, version);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICOGetVersionOfDeviceDriver(
    JNIEnv* env, jobject, jstring driverName, jstring dcdFile) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOGetVersionOfDeviceDriver", __LINE__);
  call.SetUnexpectedText("CPP (GDICoordinator::GDICOGetDriverVersion) : throws an unexpected exception.",
                         JNI_LOG_CPP);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDICoordinator* const coordinator = Coordinator(call);
    if (coordinator == nullptr) {
      return nullptr;
    }
    std::string driver;
    std::string dcd;
    // Both texts must convert before the driver is asked; a failure of the first skips the second.
    if (!call.Text(driverName, driver) || !call.Text(dcdFile, dcd)) {
      return nullptr;
    }
    uint16_t version[4] = {0, 0, 0, 0};
    const int16_t result = coordinator->GDICOGetDriverVersion(driver.c_str(), dcd.c_str(), &version[0],
                                                              &version[1], &version[2], &version[3]);
    // The coordinator fills no record here: a driver error is described by
    // a cleared one.
    const GDIERROR cleared{};
    // The third argument is the holder that the connection export of IDCDModule receives from
    // Java. This method has no such parameter, so it passes null.
    if (!call.Succeeded(result, cleared, nullptr)) {
      return nullptr;
    }
    return MakeVersion(env, version);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDICoordinator_GDICOGetVersionOfExtension(
    JNIEnv* env, jobject, jstring extension) {
  CJNIExport call(env, g_Trace_JNI_GDICoordinator, kClass, "GDICOGetVersionOfExtension", __LINE__);
  call.SetUnexpectedText("CPP (GDICoordinator::GDICOGetPAExtVersion) : throws an unexpected exception.",
                         JNI_LOG_CPP);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDICoordinator* const coordinator = Coordinator(call);
    if (coordinator == nullptr) {
      return nullptr;
    }
    std::string name;
    uint16_t version[4] = {0, 0, 0, 0};
    // The name is converted on the left of the || and read on the right. Evaluation from left to
    // right ensures that name is filled before c_str is taken, and that a failed conversion skips
    // the query.
    if (!call.Text(extension, name) ||
        !call.Succeeded(coordinator->GDICOGetPAExtVersion(name.c_str(), &version[0], &version[1], &version[2],
                                                          &version[3]))) {
      return nullptr;
    }
    return MakeVersion(env, version);
  });
}

}  // extern "C"
