// tolv22.internals.interfaces.IGDIDeviceFunction: a device function on a
// connection, the communication objects and operations created on it, their
// lookup by instance name and iterators, its connection and instance name.
#include <jni.h>

#include <string>

#include "JNIExport.h"
#include "JNIText.h"
#include "TolvGDIObjAPI.h"

namespace {

// Serves Java calls on a device function: it creates communication objects and operations, finds
// them by instance name, and hands out their iterators, the parent connection and the instance
// name. Each export resolves the native object, converts its texts, makes the coordinator call and
// checks both the return code and the delivered pointer before wrapping it. ByName and Iterator
// hold the body shared by the lookups and the iterator getters, which differ only in type, names
// and member pointer. Created objects are returned through WrapMapped, found ones through Wrap.
constexpr const char* kClass = "GDIDeviceFunction";

// The lookups by instance name: always a new peer.
template <class T>
jobject ByName(JNIEnv* env, jobject self, jstring instanceName, const char* method, const char* wrapper,
               int16_t (GDIDeviceFunction::*lookup)(const char*, T*&)) {
  // T, the wrapper name and the member pointer must all stand for the same class. The compiler
  // ties T to the pointer, but the wrapper name is plain text and has to be kept in step by hand.
  CJNIExport call(env, g_Trace_JNI_GDIDeviceFunction, kClass, method, __LINE__);
  call.SetUnexpectedTail(CJNIExport::kTwoBlanksTail, JNI_LOG_EXCEPTION);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceFunction* const function = call.Object<GDIDeviceFunction>(self);
    if (function == nullptr) {
      return nullptr;
    }
    // The string lives in the body, so the pointer from c_str stays valid for the whole lookup.
    std::string name;
    T* found = nullptr;
    // The short circuit gives the order: no lookup with a name that failed to convert, and no look
    // at the pointer unless the lookup succeeded.
    if (!call.Text(instanceName, name) || !call.Succeeded((function->*lookup)(name.c_str(), found)) ||
        !call.NotNull(found)) {
      return nullptr;
    }
    return call.Wrap(wrapper, found);
  });
}

// The iterator getters: always a new peer of the one iterator.
template <class T>
jobject Iterator(JNIEnv* env, jobject self, const char* method, const char* wrapper,
                 int16_t (GDIDeviceFunction::*getter)(T*&)) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceFunction, kClass, method, __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceFunction* const function = call.Object<GDIDeviceFunction>(self);
    if (function == nullptr) {
      return nullptr;
    }
    // Starts as null, so a getter that succeeds without setting it is caught by NotNull.
    T* iterator = nullptr;
    if (!call.Succeeded((function->*getter)(iterator)) || !call.NotNull(iterator)) {
      return nullptr;
    }
    // Hands out the iterator without moving it; the walk is made by the exports of the iterator's
    // own Java class.
    return call.Wrap(wrapper, iterator);
  });
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceFunction_IGDICOCreateComObject(
    JNIEnv* env, jobject self, jstring name, jstring instanceName, jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceFunction, kClass, "GDICOCreateComObject", __LINE__);
  call.SetUnexpectedTail(CJNIExport::kTwoBlanksTail, JNI_LOG_EXCEPTION);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceFunction* const function = call.Object<GDIDeviceFunction>(self);
    if (function == nullptr) {
      return nullptr;
    }
    std::string object;
    std::string instance;
    // Both texts are converted first and the length test is made on the instance name alone. If
    // one step fails, the coordinator is not called and nothing is created.
    if (!call.Text(name, object) || !call.Text(instanceName, instance) || !call.InstanceNameFits(instance)) {
      return nullptr;
    }
    GDIERROR error{};
    GDIComObject* created = nullptr;
    // The creation is requested with gdictSYNC, and its result is used at once: the code, the
    // record and the new pointer are all evaluated in this statement.
    if (!call.Succeeded(function->GDICOCreateComObject(object.c_str(), instance.c_str(), gdictSYNC, created, &error),
                        error, holder) ||
        !call.NotNull(created)) {
      return nullptr;
    }
    // Reached only with a non-null object from a successful creation.
    return call.WrapMapped("GDIComObject", created);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceFunction_IGDICOCreateOperation(
    JNIEnv* env, jobject self, jstring name, jstring instanceName, jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceFunction, kClass, "GDICOCreateOperation", __LINE__);
  call.SetUnexpectedTail(CJNIExport::kTwoBlanksTail, JNI_LOG_EXCEPTION);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceFunction* const function = call.Object<GDIDeviceFunction>(self);
    if (function == nullptr) {
      return nullptr;
    }
    std::string operation;
    std::string instance;
    // InstanceNameFits must come after the conversion that fills instance; tested earlier it would
    // see an empty string.
    if (!call.Text(name, operation) || !call.Text(instanceName, instance) ||
        !call.InstanceNameFits(instance)) {
      return nullptr;
    }
    GDIERROR error{};
    GDIOperation* created = nullptr;
    // Unlike the creation of a communication object, this call takes no communication type, though
    // it fills an error record in the same way.
    if (!call.Succeeded(function->GDICOCreateOperation(operation.c_str(), instance.c_str(), created, &error), error,
                        holder) ||
        !call.NotNull(created)) {
      return nullptr;
    }
    return call.WrapMapped("GDIOperation", created);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceFunction_GDICOGetComObjectByName(
    JNIEnv* env, jobject self, jstring instanceName) {
  // The template argument sets the type of the found pointer, so it has to match the reference
  // parameter of the member function, or the call does not compile.
  return ByName<GDIComObject>(env, self, instanceName, "GDICOGetComObjectByName", "GDIComObject",
                              &GDIDeviceFunction::GDICOGetComObjectByName);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceFunction_GDICOGetOperationByName(
    JNIEnv* env, jobject self, jstring instanceName) {
  return ByName<GDIOperation>(env, self, instanceName, "GDICOGetOperationByName", "GDIOperation",
                              &GDIDeviceFunction::GDICOGetOperationByName);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceFunction_GDICOGetComObjectIterator(
    JNIEnv* env, jobject self) {
  // The type is given explicitly, and the two texts must follow it when this is copied for another
  // iterator.
  return Iterator<GDIComObjectIterator>(env, self, "GDICOGetComObjectIterator", "GDIComObjectIterator",
                                        &GDIDeviceFunction::GDICOGetComObjectIterator);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceFunction_GDICOGetOperationIterator(
    JNIEnv* env, jobject self) {
  return Iterator<GDIOperationIterator>(env, self, "GDICOGetOperationIterator", "GDIOperationIterator",
                                        &GDIDeviceFunction::GDICOGetOperationIterator);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDeviceFunction_GDIGetParentObject(JNIEnv* env,
                                                                                                jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceFunction, kClass, "GDIGetParentObject", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDeviceFunction* const function = call.Object<GDIDeviceFunction>(self);
    if (function == nullptr) {
      return nullptr;
    }
    // There is no return code here, so a missing connection shows only as a null pointer.
    GDIDeviceConnection* const connection = function->GetParentObj();
    if (!call.NotNull(connection)) {
      return nullptr;
    }
    return call.Wrap("GDIDeviceConnection", connection);
  });
}

JNIEXPORT jstring JNICALL Java_tolv22_internals_interfaces_IGDIDeviceFunction_GDICOGetInstanceName(JNIEnv* env,
                                                                                                  jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDeviceFunction, kClass, "GDICOGetInstanceName", __LINE__);
  return call.Run<jstring>(nullptr, [&]() -> jstring {
    GDIDeviceFunction* const function = call.Object<GDIDeviceFunction>(self);
    if (function == nullptr) {
      return nullptr;
    }
    char name[512] = {};
    // The array is passed by address with its size of 512 in the type, and the same size bounds
    // the conversion to a Java string below.
    if (!call.Succeeded(function->GDICOGetInstanceName(&name))) {
      return nullptr;
    }
    return NewJavaString(env, name, sizeof name);
  });
}

}  // extern "C"
