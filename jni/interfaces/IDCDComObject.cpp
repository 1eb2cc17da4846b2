// tolv22.internals.interfaces.IDCDComObject: the kind and the access rights
// of a described communication object, each from one properties call.
#include <jni.h>

#include "JNIExport.h"
#include "TolvGDIObjAPI.h"
#include "enums/JNIEnumTables.h"

extern "C" {

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDComObject_GDICOGetAccessRights(JNIEnv* env,
                                                                                             jobject self) {
  CJNIExport call(env, g_Trace_JNI_DCDComObject, "DCDComObject", "GDICOGetAccessRights", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    DCDComObject* const item = call.Object<DCDComObject>(self);
    if (item == nullptr) {
      return nullptr;
    }
    COMOBJECTTYPE type = gdicot_Attribute;
    GDIACCRIGHTS rights = gdiarReadWrite;
    if (!call.Succeeded(item->GDICOGetProperties(&type, &rights))) {
      return nullptr;
    }
    return CJNIGDIAccRights::Instance(nullptr).IGetJEnum(env, rights);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDComObject_GDICOGetType(JNIEnv* env, jobject self) {
  CJNIExport call(env, g_Trace_JNI_DCDComObject, "DCDComObject", "GDICOGetType", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    DCDComObject* const item = call.Object<DCDComObject>(self);
    if (item == nullptr) {
      return nullptr;
    }
    COMOBJECTTYPE type = gdicot_Attribute;
    GDIACCRIGHTS rights = gdiarReadWrite;
    if (!call.Succeeded(item->GDICOGetProperties(&type, &rights))) {
      return nullptr;
    }
    return CJNIComObjectType::Instance(nullptr).IGetJEnum(env, type);
  });
}

}  // extern "C"
