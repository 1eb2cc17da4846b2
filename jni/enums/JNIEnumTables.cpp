/*
 * Maps the coordinator's enumeration values to Java enum constants and back, and picks the Java
 * wrapper class for a data value. BuildJniEnumTables makes each table through InstanceOf; the
 * table's constructor calls Create for its rows, which keeps the Java constant by C value and the
 * C value by ordinal. Later conversions only read these vectors. IGetJUnionObject goes from a
 * value's type, and for containers also the element type, to a class path and makes that Java
 * object for the native pointer.
 */
#include "enums/JNIEnumTables.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "JNIGlobalObj.h"
#include "JNILocalObj.h"
#include "JNITrace.h"
#include "TolvDbAPI.h"
#include "errors/JNIException.h"

namespace {

constexpr const char* kWrappers = "tolv22/internals/interfaces/";

// Double-checked creation, with separate statics for each table class T. The acquire load pairs
// with the release store, so a thread that sees the pointer also sees the filled vectors without
// taking the lock. The empty table has a pointer of its own, so handing it out doesn't prevent a
// later call with an environment from building the real one.
template <class T>
const T& InstanceOf(JNIEnv* env) {
  static std::atomic<T*> real{nullptr};
  // Made on the first call even when env is given. With a null environment Create returns at once,
  // so this needs no JNI call.
  static T* const empty = new T(nullptr);
  T* table = real.load(std::memory_order_acquire);
  if (table != nullptr) {
    return *table;
  }
  if (env == nullptr) {
    return *empty;
  }
  // Built once; the constants' global references live as long as the
  // library, so the table is never destroyed.
  static std::mutex building;
  std::lock_guard<std::mutex> lock(building);
  // Loaded again under the lock, because another thread may have finished the table since the
  // first load.
  table = real.load(std::memory_order_acquire);
  if (table == nullptr) {
    table = new T(env);
    real.store(table, std::memory_order_release);
  }
  return *table;
}

std::string WrapperPath(const char* name) {
  return std::string(kWrappers) + name;
}

}  // namespace

// bound is the highest valid index, not a count, hence the extra slot: bound 3 gives slots 0 to 3.
// Slots that no row fills keep a null constant and the C value 0. m_env serves JNI calls only
// while the rows are created; a JNIEnv belongs to one thread, so the later conversions take the
// caller's.
CJNIEnumTable::CJNIEnumTable(JNIEnv* env, TraceModuleRecord& module, const char* tableName,
                             const char* javaClass, int32_t bound)
    : m_env(env),
      m_module(module),
      m_tableName(tableName),
      m_javaClass(javaClass),
      m_bound(bound),
      m_constants(static_cast<size_t>(bound) + 1),
      m_cValues(static_cast<size_t>(bound) + 1, 0) {}

CJNIEnumTable::~CJNIEnumTable() = default;

void CJNIEnumTable::RaiseOutOfLimits(JNIEnv* env, const char* operation, const char* detail) const {
  RaiseGDIError(env,
                std::string("CPP (") + m_tableName + "::" + operation + ") : enum value out of limits (" + detail +
                    ")",
                JNI_LOG_CPP);
}

// Stores a row in two directions: the constant at index value, and value at index ordinal. If Java
// declares gdidt_Struct at ordinal 12, Create(23, "gdidt_Struct") fills m_constants[23] and sets
// m_cValues[12] to 23. A constant that can't be found leaves both vectors as they were.
void CJNIEnumTable::Create(int32_t value, const char* constantName) {
  if (m_env == nullptr) {
    return;  // the empty table
  }
  char detail[96];
  if (value < 0 || value > m_bound) {
    std::snprintf(detail, sizeof detail, "%s=%d/%d", constantName, value, m_bound);
    RaiseOutOfLimits(m_env, "Create", detail);
    return;
  }
  // A row that failed before left its GDIError pending; the lookups of
  // this row must not run under it, and it stays the one Java sees unless
  // this row raises its own.
  const jthrowable earlier = m_env->ExceptionOccurred();
  if (earlier != nullptr) {
    m_env->ExceptionClear();
  }
  // The field's type descriptor, for example Ltolv22/enums/GDIDATATYPE; with the closing
  // semicolon.
  const std::string signature = std::string("L") + m_javaClass + ";";
  {
    // The inner block makes the holder's destructor run before the earlier exception is made
    // pending again.
    CJNILocalObj_StaticClassMember constant(m_env, m_javaClass, constantName, signature.c_str());
    if (constant.GetObject() != nullptr) {
      m_constants[static_cast<size_t>(value)] = CJNIGlobalObj::CreateGlobalObj(constant, false);
      const jint ordinal = constant.CallIntMethod("ordinal");
      // The ordinal comes from the Java declaration order, independent of value, so it needs its
      // own range check before it serves as an index.
      if (ordinal >= 0 && ordinal <= m_bound) {
        m_cValues[static_cast<size_t>(ordinal)] = value;
      }
    }
  }
  if (earlier != nullptr) {
    if (!m_env->ExceptionCheck()) {
      m_env->Throw(earlier);
    }
    // ExceptionOccurred gave a local reference of its own; it is released whether or not the
    // exception was thrown again.
    m_env->DeleteLocalRef(earlier);
  }
}

// Only the bound is checked, not whether a row exists: a gap within the bound gives null with no
// exception raised, so a caller can't take null alone as a sign of a pending error.
jobject CJNIEnumTable::IGetJEnum(JNIEnv* env, int32_t value) const {
  if (value < 0 || value > m_bound) {
    char detail[48];
    std::snprintf(detail, sizeof detail, "%d/%d", value, m_bound);
    RaiseOutOfLimits(env, "IGetJEnum", detail);
    return nullptr;
  }
  const std::shared_ptr<CJNIGlobalObj>& constant = m_constants[static_cast<size_t>(value)];
  return constant ? constant->NewLocalRef(env) : nullptr;
}

// Leaves value untouched when it returns false. True means only that the ordinal is within the
// bound; an ordinal no row has stored gives 0, just as a row with the C value 0 does.
bool CJNIEnumTable::CValueOfOrdinal(int32_t ordinal, int32_t& value) const {
  if (ordinal < 0 || ordinal > m_bound) {
    return false;
  }
  value = m_cValues[static_cast<size_t>(ordinal)];
  return true;
}

// ------------------------------------------------------------ the tables

CJNIAcceptOccured::CJNIAcceptOccured(JNIEnv* env)
    : CJNIEnumTable(env, g_Trace_JNI_AcceptOccured, "CJNIAcceptOccured", "tolv22/enums/ACCEPTOCCURED", 3) {
  // Two rows under a bound of 3: values 2 and 3 convert to null, while 4 raises with the detail
  // "4/3".
  Create(0, "gdiac_noAccept");
  Create(1, "gdiac_Accept");
}
const CJNIAcceptOccured& CJNIAcceptOccured::Instance(JNIEnv* env) {
  return InstanceOf<CJNIAcceptOccured>(env);
}

CJNIComObjectType::CJNIComObjectType(JNIEnv* env)
    : CJNIEnumTable(env, g_Trace_JNI_ComObjectType, "CJNIComObjectType", "tolv22/enums/COMOBJECTTYPE", 3) {
  Create(0, "gdicot_Attribute");
  Create(1, "gdicot_Parameter");
}
const CJNIComObjectType& CJNIComObjectType::Instance(JNIEnv* env) {
  return InstanceOf<CJNIComObjectType>(env);
}

CJNIDataInstanceVersion::CJNIDataInstanceVersion(JNIEnv* env)
    : CJNIEnumTable(env, g_Trace_JNI_DataInstanceVersion, "CJNIDataInstanceVersion",
                    "tolv22/enums/DATAINSTANCEVERSION", 11) {
  // Values 6 to 11 lie within the bound but have no constant.
  Create(0, "div_InitData");
  Create(1, "div_CreateParameter");
  Create(2, "div_Parameter");
  Create(3, "div_Attribute");
  Create(4, "div_InValue");
  Create(5, "div_OutValue");
}
const CJNIDataInstanceVersion& CJNIDataInstanceVersion::Instance(JNIEnv* env) {
  return InstanceOf<CJNIDataInstanceVersion>(env);
}

CJNIGDIAccRights::CJNIGDIAccRights(JNIEnv* env)
    : CJNIEnumTable(env, g_Trace_JNI_GDIAccRights, "CJNIGDIAccRights", "tolv22/enums/GDIACCRIGHTS", 3) {
  Create(0, "gdiarReadWrite");
  Create(1, "gdiarReadOnly");
}
const CJNIGDIAccRights& CJNIGDIAccRights::Instance(JNIEnv* env) {
  return InstanceOf<CJNIGDIAccRights>(env);
}

CJNIGDISequenceType::CJNIGDISequenceType(JNIEnv* env)
    : CJNIEnumTable(env, g_Trace_JNI_GDISequenceType, "CJNIGDISequenceType", "tolv22/enums/GDISEQUENCETYPE", 3) {
  Create(0, "st_Limited");
  Create(1, "st_Unlimited");
}
const CJNIGDISequenceType& CJNIGDISequenceType::Instance(JNIEnv* env) {
  return InstanceOf<CJNIGDISequenceType>(env);
}

CJNIInfReportOccured::CJNIInfReportOccured(JNIEnv* env)
    : CJNIEnumTable(env, g_Trace_JNI_InfReportOccured, "CJNIInfReportOccured", "tolv22/enums/INFREPORTOCCURED",
                    3) {
  Create(0, "gdiir_noInfReport");
  Create(1, "gdiir_InfReport");
}
const CJNIInfReportOccured& CJNIInfReportOccured::Instance(JNIEnv* env) {
  return InstanceOf<CJNIInfReportOccured>(env);
}

CJNIGDIComType::CJNIGDIComType(JNIEnv* env)
    : CJNIEnumTable(env, g_Trace_JNI_GDIComType, "CJNIGDIComType", "tolv22/enums/GDICOMMTYPE", 3) {
  Create(0, "gdictSYNC");
  Create(1, "gdictASYNC");
}
const CJNIGDIComType& CJNIGDIComType::Instance(JNIEnv* env) {
  return InstanceOf<CJNIGDIComType>(env);
}

// In the empty table each ordinal from 0 to 3 gives 0, which is also the value of gdictSYNC. The
// failure value -1 belongs to no row, so it can be told from a result.
int32_t CJNIGDIComType::IGetCEnum(JNIEnv* env, int32_t ordinal) const {
  int32_t value = 0;
  if (!CValueOfOrdinal(ordinal, value)) {
    char detail[48];
    std::snprintf(detail, sizeof detail, "%d/%d", ordinal, m_bound);
    RaiseOutOfLimits(env, "IGetCEnum", detail);
    return -1;
  }
  return value;
}

// ------------------------------------------------------------ data types

CJNIGDIDataType::CJNIGDIDataType(JNIEnv* env)
    : CJNIEnumTable(env, g_Trace_JNI_GDIDataType, "CJNIGDIDataType", "tolv22/enums/GDIDATATYPE", 31),
      m_wrapperClasses(32, nullptr) {
  // The values are sparse: 10 to 19, 22, 26 to 29 and 31 have neither a constant nor a wrapper
  // class. The wrapper vector's size of 32 must stay the bound plus one, since Row and
  // WrapperClass check against the bound only.
  Row(0, "noDefinition", "tolv22/internals/interfaces/IGDIDataBaseType");
  Row(1, "gdidt_Char", "tolv22/internals/interfaces/IGDIDataChar");
  Row(2, "gdidt_Boolean", "tolv22/internals/interfaces/IGDIDataBoolean");
  Row(3, "gdidt_Short", "tolv22/internals/interfaces/IGDIDataShort");
  Row(4, "gdidt_UShort", "tolv22/internals/interfaces/IGDIDataUShort");
  Row(5, "gdidt_Enum", "tolv22/internals/interfaces/IGDIDataEnum");
  Row(6, "gdidt_Long", "tolv22/internals/interfaces/IGDIDataLong");
  Row(7, "gdidt_ULong", "tolv22/internals/interfaces/IGDIDataULong");
  Row(8, "gdidt_Float", "tolv22/internals/interfaces/IGDIDataFloat");
  Row(9, "gdidt_Double", "tolv22/internals/interfaces/IGDIDataDouble");
  Row(20, "gdidt_Array", "tolv22/internals/interfaces/IGDIDataArray");
  Row(21, "gdidt_Sequence", "tolv22/internals/interfaces/IGDIDataSequence");
  Row(23, "gdidt_Struct", "tolv22/internals/interfaces/IGDIDataStructure");
  Row(24, "gdidt_Union", "tolv22/internals/interfaces/IGDIDataUnion");
  // An octet value is served by the unsigned char wrapper.
  Row(25, "gdidt_Octet", "tolv22/internals/interfaces/IGDIDataUChar");
  Row(30, "gdidt_DevFuncRef", "tolv22/internals/interfaces/IGDIDataDevFuncReference");
}

const CJNIGDIDataType& CJNIGDIDataType::Instance(JNIEnv* env) {
  return InstanceOf<CJNIGDIDataType>(env);
}

// Keeps the pointer, not a copy, so wrapperClass must outlive the table, as a string literal does.
// The range is checked again because Create doesn't report that it refused a value.
void CJNIGDIDataType::Row(int32_t value, const char* constantName, const char* wrapperClass) {
  Create(value, constantName);
  if (value >= 0 && value <= m_bound) {
    m_wrapperClasses[static_cast<size_t>(value)] = wrapperClass;
  }
}

const char* CJNIGDIDataType::WrapperClass(int32_t type) const {
  return type >= 0 && type <= m_bound ? m_wrapperClasses[static_cast<size_t>(type)] : nullptr;
}

namespace {

// The typed wrapper of an array or sequence by its element type, null for
// element types that keep the plain container wrapper.
const char* ElementWrapper(int32_t elementType, bool sequence) {
  switch (elementType) {
    case gdidt_Char:
      return sequence ? "IGDIDataCharSequence" : "IGDIDataCharArray";
    case gdidt_Boolean:
      return sequence ? "IGDIDataBooleanSequence" : "IGDIDataBooleanArray";
    case gdidt_Short:
      return sequence ? "IGDIDataShortSequence" : "IGDIDataShortArray";
    case gdidt_UShort:
      return sequence ? "IGDIDataUShortSequence" : "IGDIDataUShortArray";
    case gdidt_Long:
      return sequence ? "IGDIDataLongSequence" : "IGDIDataLongArray";
    case gdidt_ULong:
      return sequence ? "IGDIDataULongSequence" : "IGDIDataULongArray";
    case gdidt_Float:
      return sequence ? "IGDIDataFloatSequence" : "IGDIDataFloatArray";
    case gdidt_Double:
      return sequence ? "IGDIDataDoubleSequence" : "IGDIDataDoubleArray";
    case gdidt_Octet:
      return sequence ? "IGDIDataUCharSequence" : "IGDIDataUCharArray";
    // Enum, structure, union and nested container elements, among others, end here.
    default:
      return nullptr;
  }
}

}  // namespace

// An array of gdidt_Short starts with the path of IGDIDataArray and ends with
// tolv22/internals/interfaces/IGDIDataShortArray; a structure keeps the path from its row.
jobject CJNIGDIDataType::IGetJUnionObject(JNIEnv* env, GDIDataBaseType* value) {
  // The null environment asks for the table without ever building it. This check precedes the one
  // for a null value, so before the real table exists even a null value raises nothing.
  const CJNIGDIDataType& table = Instance(nullptr);
  if (!table.IsReal()) {
    return nullptr;
  }
  if (value == nullptr) {
    RaiseGDIError(env,
                  "CPP (CJNIGDIDataType::IGetJUnionObject) : zero argument (GDIDataBaseType) : can't retrieve "
                  "special type of the zero object!",
                  JNI_LOG_CPP);
    return nullptr;
  }
  const int32_t type = value->GDIDATAGetType();
  const char* wrapper = table.WrapperClass(type);
  if (wrapper == nullptr) {
    // A gap within the bound comes here too: type 22 is reported as "22/31".
    char detail[48];
    std::snprintf(detail, sizeof detail, "%d/%d", type, table.m_bound);
    table.RaiseOutOfLimits(env, "IGetJUnionObject", detail);
    return nullptr;
  }
  std::string path = wrapper;
  if (type == gdidt_Array || type == gdidt_Sequence) {
    GDIDATATYPE element = noDefinition;
    // static_cast checks nothing at run time, so the reported type must match the object's actual
    // class.
    const int16_t result = type == gdidt_Array ? static_cast<GDIDataArray*>(value)->GDIDATAGetElementType(&element)
                                               : static_cast<GDIDataSequence*>(value)->GDIDATAGetElementType(&element);
    // A failed element query isn't raised as an error; the value then keeps the plain container
    // wrapper.
    const char* typed = result == 0 ? ElementWrapper(element, type == gdidt_Sequence) : nullptr;
    if (typed != nullptr) {
      path = WrapperPath(typed);
    }
  }
  CJNILocalObj_env_s_v made(env, path.c_str(), value);
  return made.Detach();
}

// A failed row doesn't stop the build: Create carries the pending GDIError across the following
// rows, so the caller finds it after the last table. A table with missing constants is still
// published and isn't built again.
void BuildJniEnumTables(JNIEnv* env) {
  CJNIGDIDataType::Instance(env);
  CJNIComObjectType::Instance(env);
  CJNIGDIAccRights::Instance(env);
  CJNIGDIComType::Instance(env);
  CJNIAcceptOccured::Instance(env);
  CJNIInfReportOccured::Instance(env);
  CJNIDataInstanceVersion::Instance(env);
  CJNIGDISequenceType::Instance(env);
}
