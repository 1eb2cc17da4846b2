// View objects of the DCD object model: each internal object carries one
// view, a thin non-owning object that points back to it and forwards every
// read to it. Callers never create or delete views; a view stays valid as
// long as the object model of its parse (until the next CDCD::Parse or the
// destruction of the CDCD).
//
// Getters with an out-reference answer true and set it, or answer false and
// leave it untouched. Collections are walked with First/Next; the cursor
// lives in the iterated object, so all callers of one collection share it.
#pragma once

#include <cstdint>

#include "DCD_ParserClasses_src/ParseStatus.h"

struct EXE_ERROR;

namespace DCDParser {

// Kind of a data type: 0 float, 1 double, 2 char, 3 boolean, 4 long,
// 5 short, 6 unsigned long, 7 unsigned short, 8 octet, 9 struct, 10 enum,
// 11 sequence, 12 union, 13 array, 14 InterfaceRef (enumerators with the
// internal types).
enum EDataTypeKind : int32_t;

class CDataTypeInternal;
class CElementInternal;
class CUnionElementInternal;
class CEnumEntryInternal;
class CInstanceInternal;
class CAttParamInternal;
class CModuleInternal;
class CInterfaceInternal;
class COperationInternal;
class CDITInternal;

class CElement;
class CUnionElement;
class CEnumEntry;

class CDataType {
 public:
  explicit CDataType(CDataTypeInternal* internal) : m_poDataTypeInternal(internal) {}
  CDataType(const CDataType&) = delete;
  CDataType& operator=(const CDataType&) = delete;

  virtual uint32_t GetSize() const;
  EDataTypeKind GetTypeKind() const;
  const char* GetName() const;
  // 1 for a type declared inline (anonymous struct, union or sequence, or an
  // array made from a declarator).
  uint8_t IsNested() const;

  CDataTypeInternal* GetInternal() const { return m_poDataTypeInternal; }

 protected:
  CDataTypeInternal* m_poDataTypeInternal;
};

// Kind-specific views: a data type has exactly one view object, of the class
// of its kind, so a caller that has read the kind may use it as that class.
// A getter asked of a type of another kind answers false or 0.

// Value range of the simple kinds. The unsigned kinds use the getter of
// their width and read the same storage as unsigned.
class CDataTypeSimple : public CDataType {
 public:
  using CDataType::CDataType;

  // char, octet
  int8_t GetCharMin() const;
  int8_t GetCharMax() const;
  int8_t GetCharStep() const;
  // short, unsigned short
  int16_t GetShortMin() const;
  int16_t GetShortMax() const;
  int16_t GetShortStep() const;
  // long, unsigned long (GetLongMax of a sequence: its maximum length)
  int32_t GetLongMin() const;
  int32_t GetLongMax() const;
  int32_t GetLongStep() const;
  // float
  float GetFloatMin() const;
  float GetFloatMax() const;
  float GetFloatStep() const;
  // double
  double GetDoubleMin() const;
  double GetDoubleMax() const;
  double GetDoubleStep() const;
};

class CDataTypeStruct : public CDataType {
 public:
  using CDataType::CDataType;
  bool GetFirstElement(CElement*& element);
  bool GetNextElement(CElement*& element, const CElement* previous);
};

class CDataTypeUnion : public CDataType {
 public:
  using CDataType::CDataType;
  bool GetFirstUnionElement(CUnionElement*& element);
  bool GetNextUnionElement(CUnionElement*& element, const CUnionElement* previous);
  bool GetSwitchType(CDataType*& type) const;
};

class CDataTypeEnum : public CDataType {
 public:
  using CDataType::CDataType;
  bool GetFirstEnumEntry(CEnumEntry*& entry);
  bool GetNextEnumEntry(CEnumEntry*& entry, const CEnumEntry* previous);
};

class CDataTypeArray : public CDataType {
 public:
  using CDataType::CDataType;
  bool GetElementType(CDataType*& type) const;
  // Product of all dimensions, 1 without dimensions.
  uint32_t GetElementCount() const;
};

class CDataTypeSequence : public CDataType {
 public:
  using CDataType::CDataType;
  bool GetElementType(CDataType*& type) const;
  // Maximum number of elements, 0 when the DCD gives none.
  uint32_t GetMaxLength() const;
};

class CDataTypeInterfaceRef : public CDataType {
 public:
  using CDataType::CDataType;
};

class CElement {
 public:
  explicit CElement(CElementInternal* internal) : m_poElementInternal(internal) {}
  CElement(const CElement&) = delete;
  CElement& operator=(const CElement&) = delete;

  const char* GetName() const;
  bool GetDataType(CDataType*& type) const;
  CElementInternal* GetInternal() const { return m_poElementInternal; }

 private:
  CElementInternal* m_poElementInternal;
};

class CUnionElement {
 public:
  explicit CUnionElement(CUnionElementInternal* internal) : m_poUnionElementInternal(internal) {}
  CUnionElement(const CUnionElement&) = delete;
  CUnionElement& operator=(const CUnionElement&) = delete;

  const char* GetName() const;
  bool GetDataType(CDataType*& type) const;
  bool IsDefault() const;
  // The case label; 2147483647 for the default branch.
  int32_t GetCaseValue() const;
  CUnionElementInternal* GetInternal() const { return m_poUnionElementInternal; }

 private:
  CUnionElementInternal* m_poUnionElementInternal;
};

class CEnumEntry {
 public:
  explicit CEnumEntry(CEnumEntryInternal* internal) : m_poEnumEntryInternal(internal) {}
  CEnumEntry(const CEnumEntry&) = delete;
  CEnumEntry& operator=(const CEnumEntry&) = delete;

  const char* GetName() const;
  int16_t GetValue() const;
  CEnumEntryInternal* GetInternal() const { return m_poEnumEntryInternal; }

 private:
  CEnumEntryInternal* m_poEnumEntryInternal;
};

class CInstance {
 public:
  explicit CInstance(CInstanceInternal* internal) : m_poInstanceInternal(internal) {}
  CInstance(const CInstance&) = delete;
  CInstance& operator=(const CInstance&) = delete;

  const char* GetName() const;
  // False when the instance has no data type.
  bool GetDataType(CDataType*& type) const;
  CInstanceInternal* GetInternal() const { return m_poInstanceInternal; }

 protected:
  CInstanceInternal* m_poInstanceInternal;
};

// An attribute or parameter is an instance, so every instance operation
// also works on it.
class CAttParam : public CInstance {
 public:
  explicit CAttParam(CAttParamInternal* internal);

  uint8_t IsReadOnly() const;
  // 1 for a parameter, 0 for an attribute.
  uint8_t IsParameter() const;
  // The attribute number within its interface.
  uint32_t GetID() const;
  CAttParamInternal* GetAttParamInternal() const;
};

class CInterface;
class COperation;

class CModule {
 public:
  explicit CModule(CModuleInternal* internal) : m_poModuleInternal(internal) {}
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  uint32_t GetID() const;
  const char* GetName() const;
  bool GetInterfaceByID(CInterface*& interface, uint32_t id) const;
  bool GetInterfaceByName(CInterface*& interface, const char* name) const;
  bool GetFirstInterface(CInterface*& interface);
  bool GetNextInterface(CInterface*& interface, const CInterface* previous);
  // The generated structure of two or more initiate parameters, the only
  // one, or false without any.
  bool GetInitiateParamInstance(CInstance*& instance) const;
  CModuleInternal* GetInternal() const { return m_poModuleInternal; }

 private:
  CModuleInternal* m_poModuleInternal;
};

class CInterface {
 public:
  explicit CInterface(CInterfaceInternal* internal) : m_poInterfaceInternal(internal) {}
  CInterface(const CInterface&) = delete;
  CInterface& operator=(const CInterface&) = delete;

  uint32_t GetID() const;
  const char* GetName() const;
  // Own and inherited operations.
  bool GetOperationByID(COperation*& operation, uint32_t id) const;
  bool GetOperationByName(COperation*& operation, const char* name) const;
  bool GetFirstOperation(COperation*& operation);
  bool GetNextOperation(COperation*& operation, const COperation* previous);
  bool GetAttParamByID(CAttParam*& attParam, uint32_t number) const;
  bool GetAttParamByName(CAttParam*& attParam, const char* name) const;
  bool GetFirstAttParam(CAttParam*& attParam);
  bool GetNextAttParam(CAttParam*& attParam, const CAttParam* previous);
  bool GetCreateParamInstance(CInstance*& instance) const;
  CInterfaceInternal* GetInternal() const { return m_poInterfaceInternal; }

 private:
  CInterfaceInternal* m_poInterfaceInternal;
};

class COperation {
 public:
  explicit COperation(COperationInternal* internal) : m_poOperationInternal(internal) {}
  COperation(const COperation&) = delete;
  COperation& operator=(const COperation&) = delete;

  uint32_t GetID() const;
  const char* GetName() const;
  bool GetInParamInstance(CInstance*& instance) const;
  bool GetOutParamInstance(CInstance*& instance) const;
  COperationInternal* GetInternal() const { return m_poOperationInternal; }

 private:
  COperationInternal* m_poOperationInternal;
};

// The DIT files of the DCD by language.
class CDIT {
 public:
  explicit CDIT(CDITInternal* internal) : m_poDITInternal(internal) {}
  CDIT(const CDIT&) = delete;
  CDIT& operator=(const CDIT&) = delete;

  // Parses the DIT file of the language; the status stays valid until the
  // next ParseDIT. Null when the DIT parse cannot be run.
  CParseStatus* ParseDIT(const char* language);
  // The text of a driver result: qualifier, grade, code and the driver's
  // text list are read from the result record. "" (found cleared) without
  // a record or before a DIT was parsed.
  const char* GetErrorText(const EXE_ERROR* result, int16_t returnCode, char* buffer, uint32_t bufferSize,
                           uint8_t* found) const;
  CDITInternal* GetInternal() const { return m_poDITInternal; }

 private:
  CDITInternal* m_poDITInternal;
};

}  // namespace DCDParser
