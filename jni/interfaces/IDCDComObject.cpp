// tolv22.internals.interfaces.IDCDComObject: the kind and the access rights
// of a described communication object, each from one properties call.
#include <jni.h>

#include "JNIExport.h"
#include "TolvGDIObjAPI.h"
#include "enums/JNIEnumTables.h"

namespace {

// One properties call; pick turns the type and the access rights into the
// Java constant the export serves.
template <class Pick>
jobject Properties(JNIEnv* env, jobject self, const char* method, Pick pick) {
  CJNIExport call(env, g_Trace_JNI_DCDComObject, "DCDComObject", method, __LINE__);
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
    return pick(type, rights);
  });
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDComObject_GDICOGetAccessRights(JNIEnv* env,
                                                                                             jobject self) {
  return Properties(env, self, "GDICOGetAccessRights", [env](COMOBJECTTYPE, GDIACCRIGHTS rights) {
    return CJNIGDIAccRights::Instance(nullptr).IGetJEnum(env, rights);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDComObject_GDICOGetType(JNIEnv* env, jobject self) {
  return Properties(env, self, "GDICOGetType", [env](COMOBJECTTYPE type, GDIACCRIGHTS) {
    return CJNIComObjectType::Instance(nullptr).IGetJEnum(env, type);
  });
}

}  // extern "C"
