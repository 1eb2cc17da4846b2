// The iterator classes of tolv22.internals.interfaces: first and next
// item of a coordinator iterator, the item as its Java peer (the mapped
// peer where the object map has one, which only workspaces do, else a new
// peer; the members of a structure or union as wrappers of their value
// type). -3002 (no further item) and -1026 (index out of range) end the
// walk with null and nothing pending.
#include <jni.h>

#include <string>
#include <type_traits>

#include "JNIExport.h"
#include "JNILocalObj.h"
#include "errors/JNIException.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "enums/JNIEnumTables.h"

namespace {

constexpr int16_t kNoFurtherItem = -3002;
constexpr int16_t kIndexOutOfRange = -1026;

// One export of the family. className names the coordinator iterator in
// the texts, method the export (messageMethod where its missing-object
// text words it otherwise), itemClass the coordinator class of the item.
template <class Iterator, class Item>
jobject Step(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, const char* method,
             const char* messageMethod, const char* itemClass, int16_t (Iterator::*step)(Item*&)) {
  CJNIExport call(env, module, className, method, __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Iterator* iterator = nullptr;
    if (messageMethod == nullptr) {
      iterator = call.Object<Iterator>(self);
    } else {
      // The missing-object text of this export names the method its own way.
      CJNILocalObj receiver(env, self);
      iterator = static_cast<Iterator*>(receiver.GetCObj());
      if (iterator == nullptr) {
        RaiseGDIError(env,
                      std::string("JNI (") + className + "::" + messageMethod + ") : Missing mapped native object (" +
                          className + ")",
                      JNI_LOG_JNI);
      }
    }
    if (iterator == nullptr) {
      return nullptr;
    }
    Item* item = nullptr;
    const int16_t result = (iterator->*step)(item);
    if (result == kNoFurtherItem || result == kIndexOutOfRange) {
      return nullptr;
    }
    if (!call.Succeeded(result) || !call.NotNull(item)) {
      return nullptr;
    }
    if constexpr (std::is_same_v<Item, GDIDataBaseType>) {
      return CJNIGDIDataType::IGetJUnionObject(env, item);
    } else {
      return call.WrapMapped(itemClass, item);
    }
  });
}

}  // namespace

// Both exports of one iterator class.
#define JNI_ITERATOR_EXPORTS(JavaClass, Iterator, Item, First, Next, FirstWording)                              \
  extern "C" JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_##JavaClass##_GDICOGetFirstItem(       \
      JNIEnv* env, jobject self) {                                                                             \
    return Step<Iterator, Item>(env, self, g_Trace_JNI_##Iterator, #Iterator, "GDICOGetFirstItem", FirstWording, \
                                #Item, &Iterator::First);                                                      \
  }                                                                                                            \
  extern "C" JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_##JavaClass##_GDICOGetNextItem(        \
      JNIEnv* env, jobject self, jint /*not read*/) {                                                          \
    return Step<Iterator, Item>(env, self, g_Trace_JNI_##Iterator, #Iterator, "GDICOGetNextItem", nullptr,     \
                                #Item, &Iterator::Next);                                                       \
  }

JNI_ITERATOR_EXPORTS(IGDIWorkSpaceIterator, GDIWorkSpaceIterator, GDIWorkSpace, GDICOGetFirstWorkSpace,
                     GDICOGetNextWorkSpace, "GDICOGetFirstIteme")
JNI_ITERATOR_EXPORTS(IDCDModuleIterator, DCDModuleIterator, DCDModule, GDICOGetFirstItem, GDICOGetNextItem, nullptr)
JNI_ITERATOR_EXPORTS(IGDIDeviceConnectionIterator, GDIDeviceConnectionIterator, GDIDeviceConnection,
                     GDICOGetFirstItem, GDICOGetNextItem, nullptr)
JNI_ITERATOR_EXPORTS(IGDIDevFuncIterator, GDIDevFuncIterator, GDIDeviceFunction, GDICOGetFirstItem,
                     GDICOGetNextItem, nullptr)
JNI_ITERATOR_EXPORTS(IDCDDevFuncIterator, DCDDevFuncIterator, DCDDeviceFunction, GDICOGetFirstItem,
                     GDICOGetNextItem, nullptr)
JNI_ITERATOR_EXPORTS(IDCDComObjectIterator, DCDComObjectIterator, DCDComObject, GDICOGetFirstItem,
                     GDICOGetNextItem, nullptr)
JNI_ITERATOR_EXPORTS(IDCDOperationIterator, DCDOperationIterator, DCDOperation, GDICOGetFirstItem,
                     GDICOGetNextItem, nullptr)
JNI_ITERATOR_EXPORTS(IGDIComObjectIterator, GDIComObjectIterator, GDIComObject, GDICOGetFirstItem,
                     GDICOGetNextItem, nullptr)
JNI_ITERATOR_EXPORTS(IGDIOperationIterator, GDIOperationIterator, GDIOperation, GDICOGetFirstItem,
                     GDICOGetNextItem, nullptr)
JNI_ITERATOR_EXPORTS(IGDIDataTypeIterator, GDIDataTypeIterator, GDIDataBaseType, GDICOGetFirstItem,
                     GDICOGetNextItem, nullptr)
#undef JNI_ITERATOR_EXPORTS
