// tolv22.internals.interfaces.IDCDDeviceFunction: the iterators over the
// communication objects and operations a device function describes; every
// call gives a new Java iterator.
#include <jni.h>

#include "JNIExport.h"
#include "TolvGDIObjAPI.h"

extern "C" {

// The native object behind self is resolved first; without one the method returns null and no
// iterator is asked for. The operation export below takes the same steps with its own query.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDDeviceFunction_GDICOGetDCDComObjIterator(
    JNIEnv* env, jobject self) {
  CJNIExport call(env, g_Trace_JNI_DCDDeviceFunction, "DCDDeviceFunction", "GDICOGetDCDComObjIterator", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    DCDDeviceFunction* const item = call.Object<DCDDeviceFunction>(self);
    if (item == nullptr) {
      return nullptr;
    }
    DCDComObjectIterator* iterator = nullptr;
    // The result code is judged before the pointer. A call that reports success but leaves the
    // iterator null still ends here, so Wrap is never given a null pointer.
    if (!call.Succeeded(item->GDICOGetDCDComObjIterator(iterator)) || !call.NotNull(iterator)) {
      return nullptr;
    }
    return call.Wrap("DCDComObjectIterator", iterator);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IDCDDeviceFunction_GDICOGetDCDOperationIterator(
    JNIEnv* env, jobject self) {
  CJNIExport call(env, g_Trace_JNI_DCDDeviceFunction, "DCDDeviceFunction", "GDICOGetDCDOperationIterator",
                  __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    DCDDeviceFunction* const item = call.Object<DCDDeviceFunction>(self);
    if (item == nullptr) {
      return nullptr;
    }
    DCDOperationIterator* iterator = nullptr;
    if (!call.Succeeded(item->GDICOGetDCDOperationIterator(iterator)) || !call.NotNull(iterator)) {
      return nullptr;
    }
    // The name and the pointer handed to Wrap describe the same type, so a change to one needs the
    // same change to the other.
    return call.Wrap("DCDOperationIterator", iterator);
  });
}

}  // extern "C"
