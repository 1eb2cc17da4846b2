// What the exports of communication objects and operations share: their
// parameter data, the synchronous or asynchronous job (write, read,
// execute), the parent device function and the instance name.
#pragma once

#include <jni.h>

#include "JNIExport.h"
#include "JNIText.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "enums/JNIEnumTables.h"

namespace jni_jobs {

// GDICOGetInputParameterData and GDICOGetOutputParameterData: a new value
// wrapper, or null (nothing pending) when the object has no such data.
template <class Object>
jobject ParameterData(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className,
                      const char* method, int16_t (Object::*getter)(GDIDataBaseType*&)) {
  CJNIExport call(env, module, className, method, __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Object* const object = call.Object<Object>(self);
    if (object == nullptr) {
      return nullptr;
    }
    GDIDataBaseType* value = nullptr;
    if (!call.Succeeded((object->*getter)(value)) || value == nullptr) {
      return nullptr;
    }
    return CJNIGDIDataType::IGetJUnionObject(env, value);
  });
}

// GDICOWrite, GDICORead, GDICOExecute: the communication type from its
// ordinal; 0 answers gdictSYNC, 1 (accepted, the completion follows
// through the workspace's callback) gdictASYNC.
template <class Object>
jobject Job(JNIEnv* env, jobject self, jint ordinal, jobject holder, TraceModuleRecord& module,
            const char* className, const char* method, int16_t (Object::*job)(GDICOMMTYPE, GDIERROR*)) {
  CJNIExport call(env, module, className, method, __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Object* const object = call.Object<Object>(self);
    if (object == nullptr) {
      return nullptr;
    }
    // An ordinal the table refuses has raised already; the job is not run
    // with a communication type the driver does not know.
    const int32_t type = CJNIGDIComType::Instance(nullptr).IGetCEnum(env, ordinal);
    if (type < 0) {
      return nullptr;
    }
    GDIERROR error{};
    const int16_t result = (object->*job)(static_cast<GDICOMMTYPE>(type), &error);
    const bool accepted = result == 1;
    if (!call.Succeeded(accepted ? int16_t{0} : result, error, holder)) {
      return nullptr;
    }
    return CJNIGDIComType::Instance(nullptr).IGetJEnum(env, accepted ? gdictASYNC : gdictSYNC);
  });
}

// GDIGetParentObject: a new peer of the device function.
template <class Object>
jobject Parent(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className) {
  CJNIExport call(env, module, className, "GDIGetParentObject", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Object* const object = call.Object<Object>(self);
    if (object == nullptr) {
      return nullptr;
    }
    GDIDeviceFunction* const function = object->GetParentObj();
    if (!call.NotNull(function)) {
      return nullptr;
    }
    return call.Wrap("GDIDeviceFunction", function);
  });
}

template <class Object>
jstring InstanceName(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className) {
  CJNIExport call(env, module, className, "GDICOGetInstanceName", __LINE__);
  return call.Run<jstring>(nullptr, [&]() -> jstring {
    Object* const object = call.Object<Object>(self);
    if (object == nullptr) {
      return nullptr;
    }
    char name[512] = {};
    if (!call.Succeeded(object->GDICOGetInstanceName(&name))) {
      return nullptr;
    }
    return NewJavaString(env, name, sizeof name);
  });
}

}  // namespace jni_jobs
