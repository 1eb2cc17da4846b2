// The coordinator's enumerations as constants of the Java enums of
// tolv22.enums, and the Java wrapper class of a data value.
//
// Each table class has two instances: the real table, built once with a
// JNI environment when the coordinator singleton is made (its constants are
// global references that live as long as the library), and an empty table
// for conversions before that (C to Java gives null, Java to C gives 0).
// The real table is written only while it is built, under the coordinator
// lock, and read without a lock afterwards.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Trace/TraceClient.h"

class CJNIGlobalObj;
class GDIDataBaseType;

class CJNIEnumTable {
 public:
  virtual ~CJNIEnumTable();
  CJNIEnumTable(const CJNIEnumTable&) = delete;
  CJNIEnumTable& operator=(const CJNIEnumTable&) = delete;

  // The Java constant of a C value as a new local reference, null where the
  // table has none; a value outside 0..bound raises "CPP (<table>::IGetJEnum)
  // : enum value out of limits (value/bound)" and gives null.
  jobject IGetJEnum(JNIEnv* env, int32_t value) const;
  int32_t Bound() const { return m_bound; }
  // Whether the table was built with an environment.
  bool IsReal() const { return m_env != nullptr; }

 protected:
  // tableName names the table in its texts ("CJNIAcceptOccured"), javaClass
  // is the enum's class path ("tolv22/enums/ACCEPTOCCURED").
  CJNIEnumTable(JNIEnv* env, TraceModuleRecord& module, const char* tableName, const char* javaClass,
                int32_t bound);

  // One row: the constant of that name at the value, its ordinal mapped
  // back to the value.
  void Create(int32_t value, const char* constantName);
  // The C value of an ordinal (0 where none is stored); false outside 0..bound.
  bool CValueOfOrdinal(int32_t ordinal, int32_t& value) const;
  void RaiseOutOfLimits(JNIEnv* env, const char* operation, const char* detail) const;

  JNIEnv* m_env;
  TraceModuleRecord& m_module;
  const char* m_tableName;
  const char* m_javaClass;
  int32_t m_bound;
  std::vector<std::shared_ptr<CJNIGlobalObj>> m_constants;  // by C value
  std::vector<int32_t> m_cValues;                           // by ordinal
};

// Instance(env): with an environment, or once the real table exists, the
// real table (built on the first call with an environment); with null
// before that, the empty table.
#define JNI_ENUM_TABLE_CLASS(Name)             \
  class Name : public CJNIEnumTable {          \
   public:                                     \
    explicit Name(JNIEnv* env);                \
    static const Name& Instance(JNIEnv* env);  \
  };

JNI_ENUM_TABLE_CLASS(CJNIAcceptOccured)
JNI_ENUM_TABLE_CLASS(CJNIComObjectType)
JNI_ENUM_TABLE_CLASS(CJNIDataInstanceVersion)
JNI_ENUM_TABLE_CLASS(CJNIGDIAccRights)
JNI_ENUM_TABLE_CLASS(CJNIGDISequenceType)
JNI_ENUM_TABLE_CLASS(CJNIInfReportOccured)
#undef JNI_ENUM_TABLE_CLASS

// GDICOMMTYPE, the one enumeration that also goes from Java to C.
class CJNIGDIComType : public CJNIEnumTable {
 public:
  explicit CJNIGDIComType(JNIEnv* env);
  static const CJNIGDIComType& Instance(JNIEnv* env);
  // The C value of a constant's ordinal; an ordinal outside 0..3 raises
  // "CPP (CJNIGDIComType::IGetCEnum) : enum value out of limits (ordinal/3)"
  // and gives -1.
  int32_t IGetCEnum(JNIEnv* env, int32_t ordinal) const;
};

// GDIDATATYPE, with the Java wrapper class of each value type.
class CJNIGDIDataType : public CJNIEnumTable {
 public:
  explicit CJNIGDIDataType(JNIEnv* env);
  static const CJNIGDIDataType& Instance(JNIEnv* env);

  // The Java wrapper of a data value (a new local reference): the class of
  // its type, for arrays and sequences of a simple element type the typed
  // class. Null with a GDIError pending for a null value or a type without
  // a class; null without one before the real table exists.
  static jobject IGetJUnionObject(JNIEnv* env, GDIDataBaseType* value);

  // The wrapper class path of a type, null where none.
  const char* WrapperClass(int32_t type) const;

 private:
  void Row(int32_t value, const char* constantName, const char* wrapperClass);
  std::vector<const char*> m_wrapperClasses;  // by C value
};

// Builds the eight real tables in their order (when the coordinator is made).
void BuildJniEnumTables(JNIEnv* env);
