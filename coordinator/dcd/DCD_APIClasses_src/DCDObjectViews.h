// View objects of the DCD object model: each internal object carries one
// view, a thin non-owning object that points back to it. Callers never
// create or delete views.
//
// Only the link to the internal object lives here so far; the read
// operations that the engine uses are added on top of it.
#pragma once

#include <cstdint>

namespace DCDParser {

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

class CDataType {
 public:
  explicit CDataType(CDataTypeInternal* internal) : m_poDataTypeInternal(internal) {}
  virtual uint32_t GetSize() const;
  CDataTypeInternal* GetInternal() const { return m_poDataTypeInternal; }

 protected:
  CDataTypeInternal* m_poDataTypeInternal;
};

// Kind-specific views: a data type has exactly one view object, of the class
// of its kind, so a caller that has read the kind may use it as that class.
class CDataTypeSimple : public CDataType {
 public:
  using CDataType::CDataType;
};
class CDataTypeStruct : public CDataType {
 public:
  using CDataType::CDataType;
};
class CDataTypeUnion : public CDataType {
 public:
  using CDataType::CDataType;
};
class CDataTypeEnum : public CDataType {
 public:
  using CDataType::CDataType;
};
class CDataTypeArray : public CDataType {
 public:
  using CDataType::CDataType;
};
class CDataTypeSequence : public CDataType {
 public:
  using CDataType::CDataType;
};
class CDataTypeInterfaceRef : public CDataType {
 public:
  using CDataType::CDataType;
};

class CElement {
 public:
  explicit CElement(CElementInternal* internal) : m_poElementInternal(internal) {}
  CElementInternal* GetInternal() const { return m_poElementInternal; }

 private:
  CElementInternal* m_poElementInternal;
};

class CUnionElement {
 public:
  explicit CUnionElement(CUnionElementInternal* internal) : m_poUnionElementInternal(internal) {}
  CUnionElementInternal* GetInternal() const { return m_poUnionElementInternal; }

 private:
  CUnionElementInternal* m_poUnionElementInternal;
};

class CEnumEntry {
 public:
  explicit CEnumEntry(CEnumEntryInternal* internal) : m_poEnumEntryInternal(internal) {}
  CEnumEntryInternal* GetInternal() const { return m_poEnumEntryInternal; }

 private:
  CEnumEntryInternal* m_poEnumEntryInternal;
};

class CInstance {
 public:
  explicit CInstance(CInstanceInternal* internal) : m_poInstanceInternal(internal) {}
  CInstanceInternal* GetInternal() const { return m_poInstanceInternal; }

 protected:
  CInstanceInternal* m_poInstanceInternal;
};

// An attribute or parameter is an instance, so every instance operation
// also works on it.
class CAttParam : public CInstance {
 public:
  explicit CAttParam(CAttParamInternal* internal);
  CAttParamInternal* GetAttParamInternal() const;
};

class CModule {
 public:
  explicit CModule(CModuleInternal* internal) : m_poModuleInternal(internal) {}
  CModuleInternal* GetInternal() const { return m_poModuleInternal; }

 private:
  CModuleInternal* m_poModuleInternal;
};

class CInterface {
 public:
  explicit CInterface(CInterfaceInternal* internal) : m_poInterfaceInternal(internal) {}
  CInterfaceInternal* GetInternal() const { return m_poInterfaceInternal; }

 private:
  CInterfaceInternal* m_poInterfaceInternal;
};

class COperation {
 public:
  explicit COperation(COperationInternal* internal) : m_poOperationInternal(internal) {}
  COperationInternal* GetInternal() const { return m_poOperationInternal; }

 private:
  COperationInternal* m_poOperationInternal;
};

class CDIT {
 public:
  explicit CDIT(CDITInternal* internal) : m_poDITInternal(internal) {}
  CDITInternal* GetInternal() const { return m_poDITInternal; }

 private:
  CDITInternal* m_poDITInternal;
};

}  // namespace DCDParser
