// tolv22.internals.interfaces.IDCDModule: a driver's module, its device
// functions, its connecting data and the creation of a device connection.
#include <jni.h>

#include <memory>
#include <string>

#include "JNIExport.h"
#include "JNIGlobalObj.h"
#include "JNIObjectMap.h"
#include "JNIText.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "enums/JNIEnumTables.h"

extern "C" {

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDModule_GDICOGetDCDDevFuncIterator(JNIEnv* env,
                                                                                                jobject self) {
  CJNIExport call(env, g_Trace_JNI_DCDModule, "DCDModule", "GDICOGetDCDDevFuncIterator", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    DCDModule* const module = call.Object<DCDModule>(self);
    if (module == nullptr) {
      return nullptr;
    }
    DCDDevFuncIterator* iterator = nullptr;
    // Both tests must pass: an error result and a success that leaves the iterator null each
    // return null to Java.
    if (!call.Succeeded(module->GDICOGetDCDDevFuncIterator(iterator)) || !call.NotNull(iterator)) {
      return nullptr;
    }
    return call.Wrap("DCDDevFuncIterator", iterator);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDModule_GDICOGetConnectingData(JNIEnv* env,
                                                                                            jobject self) {
  CJNIExport call(env, g_Trace_JNI_DCDModule, "DCDModule", "GDICOGetConnectingData", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    DCDModule* const module = call.Object<DCDModule>(self);
    if (module == nullptr) {
      return nullptr;
    }
    GDIDataBaseType* value = nullptr;
    if (!call.Succeeded(module->GDICOGetConnectingData(value))) {
      return nullptr;
    }
    if (value == nullptr) {
      return nullptr;  // a module may have no connecting data
    }
    // A data value that already has a Java peer is answered with a new local reference to that
    // same peer. Only an unmapped value goes on to IGetJUnionObject, so the order of lookup and
    // creation keeps one value from getting a second Java object here.
    if (const std::shared_ptr<CJNIGlobalObj> peer = CJNIObjectMap::Find(value)) {
      return peer->NewLocalRef(env);
    }
    return CJNIGDIDataType::IGetJUnionObject(env, value);
  });
}

// All arguments are converted and checked before the module is called, so a bad argument creates
// no connection.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDModule_GDICOCreateDeviceConnection(
    JNIEnv* env, jobject self, jstring instanceName, jobject createParameters, jobject holder) {
  CJNIExport call(env, g_Trace_JNI_DCDModule, "DCDModule", "GDICOCreateDeviceConnection", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    DCDModule* const module = call.Object<DCDModule>(self);
    if (module == nullptr) {
      return nullptr;
    }
    // Stays null unless OptionalObject stores a pointer, and is then passed to the module as null.
    GDIDataBaseType* parameters = nullptr;
    if (!call.OptionalObject(createParameters, "GDIDataBaseType", parameters)) {
      return nullptr;
    }
    std::string name;
    // Text fills name and InstanceNameFits reads it, so the two tests cannot change places.
    if (!call.Text(instanceName, name) || !call.InstanceNameFits(name)) {
      return nullptr;
    }
    // Zeroed, so that Succeeded reads defined contents even if the module writes nothing into the
    // record.
    GDIERROR error{};
    GDIDeviceConnection* connection = nullptr;
    // Java cannot choose the communication type here: it is fixed to gdictSYNC, unlike the read
    // and write exports of IGDIComObject, which take it as an argument.
    const int16_t result =
        module->GDICOCreateDeviceConnection(gdictSYNC, name.c_str(), parameters, connection, &error);
    if (!call.Succeeded(result, error, holder) || !call.NotNull(connection)) {
      return nullptr;
    }
    return call.Wrap("GDIDeviceConnection", connection);
  });
}

}  // extern "C"
