// tolv22.internals.interfaces.IGDIDeviceConnection: a virtual device, its
// identification and status, its working state, the device functions on
// it, their create parameters, its workspace and its instance name.
#include <jni.h>

#include <string>

#include "JNIExport.h"
#include "JNILocalObj.h"
#include "JNIText.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "enums/JNIEnumTables.h"

namespace {

// Carries Java calls on a device connection to the native GDIDeviceConnection behind the Java
// object and turns the results into Java objects. Each export builds a CJNIExport for its call and
// runs its body as a lambda through Run or RunVoid. The body resolves the receiver first, then
// makes the native call, and gives the return code to Succeeded before it uses an output. Where an
// export takes a holder, the GDIERROR filled by the call goes to Succeeded together with it. A
// step that fails ends the body early, with null where a value is due. No state is kept here
// between calls.
constexpr const char* kClass = "GDIDeviceConnection";

// GDICOCheckVDPreparation and GDICOStopWorking: synchronous, an error record.
void StateCall(JNIEnv* env, jobject self, jobject holder, const char* method,
               int16_t (GDIDeviceConnection::*call)(GDICOMMTYPE, GDIERROR*)) {
  // The name comes in as a parameter so that the record shows the export and not this helper,
  // while __LINE__ is the same for both exports. The underscore is needed because export is a C++
  // keyword.
  CJNIExport export_(env, g_Trace_JNI_GDIDeviceConnection, kClass, method, __LINE__);
  // The lambda captures by reference, so it may run only while this function is still active; it
  // must not be stored for later.
  export_.RunVoid([&] {
    GDIDeviceConnection* const connection = export_.Object<GDIDeviceConnection>(self);
    if (connection == nullptr) {
      return;
    }
    // Zeroed first, so that fields the call leaves alone do not hold stack garbage when Succeeded
    // gets the record.
    GDIERROR error{};
    // The boolean result is dropped because nothing follows that depends on it. The call to
    // Succeeded must stay all the same, since it is what receives the return code, the record and
    // the holder.
    export_.Succeeded((connection->*call)(gdictSYNC, &error), error, holder);
  });
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDICOVDIdentify(JNIEnv* env,
                                                                                               jobject self,
                                                                                               jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceConnection, kClass, "GDICOVDIdentify", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceConnection* const connection = call.Object<GDIDeviceConnection>(self);
    if (connection == nullptr) {
      return nullptr;
    }
    // Both records start zeroed, so fields the driver does not fill read as 0 or as empty text.
    GDIIDENT ident{};
    GDIERROR error{};
    if (!call.Succeeded(connection->GDICOVDIdentify(&ident, &error), error, holder)) {
      return nullptr;
    }
    // The last byte of each text is overwritten with a terminator, so reading it as a C string
    // ends inside the array even if the driver filled the field completely. In that case the last
    // character is lost.
    ident.DriverName[sizeof ident.DriverName - 1] = '\0';
    ident.Factory[sizeof ident.Factory - 1] = '\0';
    // The letters of the wrapper follow the arguments: l for the two versions, s for the two
    // texts, in the order device version, driver name, driver version, factory. A changed order
    // needs another wrapper.
    CJNILocalObj_lsls made(env, "tolv22/types/GDIIDENT", nullptr, ident.DeviceVersion, ident.DriverName,
                           ident.DriverVersion, ident.Factory);
    // The wrapper ends with this scope, so the new object is taken out of it before it is
    // returned.
    return made.Detach();
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDICOVDStatus(JNIEnv* env,
                                                                                             jobject self,
                                                                                             jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceConnection, kClass, "GDICOVDStatus", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceConnection* const connection = call.Object<GDIDeviceConnection>(self);
    if (connection == nullptr) {
      return nullptr;
    }
    GDISTAT status{};
    GDIERROR error{};
    // The status is read only after success; on failure Java gets null and not a zeroed status
    // that would look like a real one.
    if (!call.Succeeded(connection->GDICOVDStatus(&status, &error), error, holder)) {
      return nullptr;
    }
    // Bounds the text to its array before it is read as a C string.
    status.szText[sizeof status.szText - 1] = '\0';
    // The fourth word is the caller's, which it cleared: Java always sees 0.
    CJNILocalObj_nnnniiis made(env, "tolv22/types/GDISTAT", nullptr, status.iLog, status.iPhys, status.iPhase, 0,
                               status.iQual, status.iGrade, status.iCode, status.szText);
    return made.Detach();
  });
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDICOCheckVDPreparation(
    JNIEnv* env, jobject self, jobject holder) {
  // The name and the member pointer are separate arguments that no compiler check ties together,
  // so change both or neither.
  StateCall(env, self, holder, "GDICOCheckVDPreparation", &GDIDeviceConnection::GDICOCheckVDPreparation);
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDICOStopWorking(JNIEnv* env,
                                                                                             jobject self,
                                                                                             jobject holder) {
  StateCall(env, self, holder, "GDICOStopWorking", &GDIDeviceConnection::GDICOStopWorking);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDICOCreateDeviceFunction(
    JNIEnv* env, jobject self, jstring name, jstring instanceName, jobject createParameters, jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceConnection, kClass, "GDICOCreateDeviceFunction", __LINE__);
  // Set before Run, so the wording is already in place when the body can throw.
  call.SetUnexpectedTail(" throws an unexpected exception.", JNI_LOG_EXCEPTION);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceConnection* const connection = call.Object<GDIDeviceConnection>(self);
    if (connection == nullptr) {
      return nullptr;
    }
    GDIDataBaseType* parameters = nullptr;
    // Only a false result stops the creation. A pointer that is still null afterwards goes on to
    // the coordinator as it is.
    if (!call.OptionalObject(createParameters, "GDIDataBaseType", parameters)) {
      return nullptr;
    }
    std::string function;
    std::string instance;
    // The order matters: InstanceNameFits reads the text that the second conversion fills, and the
    // short circuit keeps it from testing a text that was not converted. Everything is checked
    // before the native call, so a bad argument creates nothing.
    if (!call.Text(name, function) || !call.Text(instanceName, instance) ||
        !call.InstanceNameFits(instance)) {
      return nullptr;
    }
    GDIERROR error{};
    GDIDeviceFunction* created = nullptr;
    // The new object comes back through the reference argument. NotNull is a second test after the
    // return code, for a call that reports success but delivers no object.
    if (!call.Succeeded(connection->GDICOCreateDeviceFunction(function.c_str(), instance.c_str(), parameters,
                                                              gdictSYNC, created, &error),
                        error, holder) ||
        !call.NotNull(created)) {
      return nullptr;
    }
    // Goes through WrapMapped, unlike the parent getter below, which makes a further Java object
    // with Wrap.
    return call.WrapMapped("GDIDeviceFunction", created);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDICOGetCreateParameterData(
    JNIEnv* env, jobject self, jstring name) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceConnection, kClass, "GDICOGetCreateParameterData", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceConnection* const connection = call.Object<GDIDeviceConnection>(self);
    if (connection == nullptr) {
      return nullptr;
    }
    std::string function;
    GDIDataBaseType* value = nullptr;
    // The first two conditions are failures, the third is an ordinary answer. That is why value is
    // compared directly here and not passed to NotNull as in the other exports.
    if (!call.Text(name, function) ||
        !call.Succeeded(connection->GDICOGetCreateParameterData(function.c_str(), value)) ||
        value == nullptr) {
      return nullptr;  // a device function without create parameters has none
    }
    // The value is known only by its base type, so no Java class is named here as it is for Wrap;
    // the helper builds the object from the value itself.
    return CJNIGDIDataType::IGetJUnionObject(env, value);
  });
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDICODeleteDeviceFunction(
    JNIEnv* env, jobject self, jobject deviceFunction, jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceConnection, kClass, "GDICODeleteDeviceFunction", __LINE__);
  call.RunVoid([&] {
    GDIDeviceConnection* const connection = call.Object<GDIDeviceConnection>(self);
    if (connection == nullptr) {
      return;
    }
    // No test: a peer without an address passes null, which the
    // coordinator answers with its not-found code.
    CJNILocalObj function(env, deviceFunction);
    GDIERROR error{};
    if (call.Succeeded(connection->GDICODeleteDeviceFunction(
                           gdictSYNC, static_cast<GDIDeviceFunction*>(function.GetCObj()), &error),
                       error, holder)) {
      // Cleared only after a successful deletion. After a failed one the peer keeps its address
      // and can still be used, for instance to try again.
      function.ClearCObj();
    }
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDIGetParentObject(JNIEnv* env,
                                                                                                  jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceConnection, kClass, "GDIGetParentObject", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceConnection* const connection = call.Object<GDIDeviceConnection>(self);
    if (connection == nullptr) {
      return nullptr;
    }
    // This getter gives a pointer and no return code, so NotNull is the only check.
    GDIWorkSpace* const workspace = connection->GetParentObj();
    if (!call.NotNull(workspace)) {
      return nullptr;
    }
    // A second Java object of the workspace, not the mapped peer.
    return call.Wrap("GDIWorkSpace", workspace);
  });
}

JNIEXPORT jstring JNICALL Java_tolv22_internals_interfaces_IGDIDeviceConnection_GDICOGetInstanceName(JNIEnv* env,
                                                                                                    jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceConnection, kClass, "GDICOGetInstanceName", __LINE__);
  return call.Run<jstring>(nullptr, [&]() -> jstring {
    GDIDeviceConnection* const connection = call.Object<GDIDeviceConnection>(self);
    if (connection == nullptr) {
      return nullptr;
    }
    char name[512] = {};
    // Passing the address of the array makes its length part of the argument type: a buffer of
    // another size than 512 would not compile against the same signature.
    if (!call.Succeeded(connection->GDICOGetInstanceName(&name))) {
      return nullptr;
    }
    return NewJavaString(env, name, sizeof name);
  });
}

}  // extern "C"
