// tolv22.internals.interfaces.IDCDBaseItem: the identifier of any object
// the coordinator describes or creates, called through the base class.
#include <jni.h>

#include "JNIExport.h"
#include "JNIText.h"
#include "TolvGDIObjAPI.h"

extern "C" JNIEXPORT jstring JNICALL
Java_tolv22_internals_interfaces_IDCDBaseItem_GDICOGetIdentifier(JNIEnv* env, jobject self) {
  CJNIExport call(env, g_Trace_JNI_DCDBaseItem, "DCDBaseItem", "GDICOGetIdentifier", __LINE__);
  return call.Run<jstring>(nullptr, [&]() -> jstring {
    DCDBaseItem* const item = call.Object<DCDBaseItem>(self);
    if (item == nullptr) {
      return nullptr;
    }
    char identifier[256] = {};
    if (!call.Succeeded(item->GDICOGetIdentifier(&identifier))) {
      return nullptr;
    }
    return NewJavaString(env, identifier, sizeof identifier);
  });
}
