// tolv22.internals.interfaces.IGDIDataStructure, IGDIDataUnion and
// IGDIDataEnum: the members of a structure or union by name, by ordinal
// value (a structure member's position from 1, a union member's case label)
// and through the value's own member iterator, a union's switch value, and
// the members of an enumeration type as tolv22.types.GDIENUMERATIONMEMBER.
// The walking positions live in the engine's value objects, so every Java
// object over one value shares them.
#include <jni.h>

#include <memory>
#include <string>

#include "JNIExport.h"
#include "JNIGlobalObj.h"
#include "JNILocalObj.h"
#include "JNIObjectMap.h"
#include "JNIText.h"
#include "TolvDbAPI.h"
#include "enums/JNIEnumTables.h"

namespace {

constexpr int16_t kNoFurtherItem = -3002;
constexpr int16_t kIndexOutOfRange = -1026;

// A member the engine handed out: the Java peer the object map keeps for
// it, else a new wrapper of its value type.
jobject MappedOrWrapped(JNIEnv* env, GDIDataBaseType* member) {
  if (const std::shared_ptr<CJNIGlobalObj> peer = CJNIObjectMap::Find(member)) {
    return peer->NewLocalRef(env);
  }
  return CJNIGDIDataType::IGetJUnionObject(env, member);
}

template <class Composite>
jobject ByName(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, jstring name) {
  CJNIExport call(env, module, className, "GDIDATAGetSubvalueByName", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Composite* const composite = call.Object<Composite>(self);
    if (composite == nullptr) {
      return nullptr;
    }
    std::string text;  // null looks for the empty name
    GDIDataBaseType* member = nullptr;
    if (!call.Text(name, text) ||
        !call.Succeeded(composite->GDIDATAGetSubvalueByName(text.c_str(), member)) || !call.NotNull(member)) {
      return nullptr;
    }
    return MappedOrWrapped(env, member);
  });
}

template <class Composite>
jobject ByOrdValue(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className, jlong ordValue) {
  CJNIExport call(env, module, className, "GDIDATAGetSubvalueByOrdValue", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Composite* const composite = call.Object<Composite>(self);
    if (composite == nullptr) {
      return nullptr;
    }
    if ((static_cast<uint64_t>(ordValue) >> 32) != 0) {
      call.Succeeded(kIndexOutOfRange);
      return nullptr;
    }
    GDIDataBaseType* member = nullptr;
    if (!call.Succeeded(composite->GDIDATAGetSubvalueByOrdValue(static_cast<uint32_t>(ordValue), member)) ||
        !call.NotNull(member)) {
      return nullptr;
    }
    return CJNIGDIDataType::IGetJUnionObject(env, member);
  });
}

// A new Java object over the value's own iterator.
template <class Composite>
jobject Iterator(JNIEnv* env, jobject self, TraceModuleRecord& module, const char* className) {
  CJNIExport call(env, module, className, "GDIDATAGetDataTypeIterator", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    Composite* const composite = call.Object<Composite>(self);
    if (composite == nullptr) {
      return nullptr;
    }
    GDIDataTypeIterator* iterator = nullptr;
    if (!call.Succeeded(composite->GDIDATAGetDataTypeIterator(iterator)) || !call.NotNull(iterator)) {
      return nullptr;
    }
    return call.Wrap("GDIDataTypeIterator", iterator);
  });
}

// One step of the enumeration walk; null with nothing pending past the last.
jobject EnumMember(JNIEnv* env, jobject self, const char* method,
                   int16_t (GDIDataEnum::*step)(GDIENUMERATIONMEMBER*)) {
  CJNIExport call(env, g_Trace_JNI_GDIDataEnum, "GDIDataEnum", method, __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDataEnum* const value = call.Object<GDIDataEnum>(self);
    if (value == nullptr) {
      return nullptr;
    }
    GDIENUMERATIONMEMBER member{};
    const int16_t result = (value->*step)(&member);
    if (result == kNoFurtherItem || result == kIndexOutOfRange) {
      return nullptr;
    }
    if (!call.Succeeded(result)) {
      return nullptr;
    }
    // The name ends within its field, whatever the engine wrote.
    member.szName[sizeof member.szName - 1] = '\0';
    CJNILocalObj_ns made(env, "tolv22.types.GDIENUMERATIONMEMBER", nullptr, member.iValue, member.szName);
    return made.Detach();
  });
}

}  // namespace

// The member exports of both the structure and the union.
#define JNI_MEMBER_EXPORTS(Composite)                                                                          \
  extern "C" JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_I##Composite##_GDIDATAGetDataTypeIterator( \
      JNIEnv* env, jobject self) {                                                                            \
    return Iterator<Composite>(env, self, g_Trace_JNI_##Composite, #Composite);                               \
  }                                                                                                           \
  extern "C" JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_I##Composite##_GDIDATAGetSubvalueByName(  \
      JNIEnv* env, jobject self, jstring name) {                                                              \
    return ByName<Composite>(env, self, g_Trace_JNI_##Composite, #Composite, name);                           \
  }                                                                                                           \
  extern "C" JNIEXPORT jobject JNICALL                                                                        \
      Java_tolv22_internals_interfaces_I##Composite##_GDIDATAGetSubvalueByOrdValue(JNIEnv* env, jobject self,  \
                                                                                   jlong ordValue) {          \
    return ByOrdValue<Composite>(env, self, g_Trace_JNI_##Composite, #Composite, ordValue);                   \
  }

JNI_MEMBER_EXPORTS(GDIDataStructure)
JNI_MEMBER_EXPORTS(GDIDataUnion)
#undef JNI_MEMBER_EXPORTS

extern "C" {

// The discriminator of the union.
JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataUnion_GDIDATAGetSwitchType(JNIEnv* env,
                                                                                             jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIDataUnion, "GDIDataUnion", "GDIDATAGetSwitchType", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIDataUnion* const value = call.Object<GDIDataUnion>(self);
    if (value == nullptr) {
      return nullptr;
    }
    GDIDataBaseType* discriminator = nullptr;
    if (!call.Succeeded(value->GDIDATAGetSwitchType(discriminator)) || !call.NotNull(discriminator)) {
      return nullptr;
    }
    return MappedOrWrapped(env, discriminator);
  });
}

// ------------------------------------------------------------ enumeration

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataEnum_GDIDATAGetFirstElement(JNIEnv* env,
                                                                                              jobject self) {
  return EnumMember(env, self, "GDIDATAGetFirstElement", &GDIDataEnum::GDIDATAGetFirstElement);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIDataEnum_GDIDATAGetNextElement(JNIEnv* env,
                                                                                             jobject self) {
  return EnumMember(env, self, "GDIDATAGetNextElement", &GDIDataEnum::GDIDATAGetNextElement);
}

}  // extern "C"
