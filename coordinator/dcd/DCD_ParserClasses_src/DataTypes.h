// Data types of a parsed DCD: kind, name, size and alignment in the flat
// value buffer, value range (simple kinds) and members (struct elements,
// union elements with a switch, enum entries, element types).
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "DCD_ParserClasses_src/Declarations.h"
#include "DCD_ParserClasses_src/ModelRegistry.h"

namespace DCDParser {

enum EDataTypeKind : int32_t {
  idFLOAT = 0,
  idDOUBLE = 1,
  idCHAR = 2,
  idBOOLEAN = 3,
  idLONG = 4,
  idSHORT = 5,
  idULONG = 6,
  idUSHORT = 7,
  idOCTET = 8,
  idSTRUCT = 9,
  idENUM = 10,
  idSEQUENCE = 11,
  idUNION = 12,
  idARRAY = 13,
  idINTERFACEREF = 14,
};

// Literal kinds handed over by the grammar.
enum ELiteralKind : int32_t {
  eLiteralUnsigned = 0,
  eLiteralNegative = 1,
  eLiteralFloat = 2,
  eLiteralChar = 3,
  eLiteralString = 4,
  eLiteralDefault = 6,  // the default branch of a union
};

// Selector of a value-range limit.
enum EValiditySelector : int32_t { eValidityMin = 0, eValidityMax = 1, eValidityStep = 2, eValidityNone = 3 };

// A sequence value record: allocated size and used size in bytes, then the
// element pointer. The pointer is an 8-byte slot on this platform.
inline constexpr uint32_t kSequenceAllocatedOffset = 0;
inline constexpr uint32_t kSequenceUsedOffset = 4;
inline constexpr uint32_t kSequencePointerOffset = 8;
inline constexpr uint32_t kSequenceRecordSize = 16;

// A 4-byte field of a value record, which may sit at any address.
inline uint32_t ReadU32(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void WriteU32(uint8_t* at, uint32_t value) {
  std::memcpy(at, &value, sizeof value);
}

// Case label of the default branch of a union.
inline constexpr int32_t kDefaultCaseLabel = 2147483647;

bool IsIntegerKind(int32_t kind);  // char, long, short, unsigned long, unsigned short, octet
bool IsNumericKind(int32_t kind);  // the integer kinds and float, double

class CDataTypeInternal : public CIBlockInternal {
 public:
  ~CDataTypeInternal() override;

  virtual bool SetValidityFromConstant(const CInstanceInternal* constant, int32_t selector);
  virtual bool SetValidityFromLiteral(const char* text, int32_t selector, int32_t literalKind);
  virtual uint16_t GetAlignment() const = 0;
  virtual uint32_t GetSize() const = 0;
  virtual CDataType* GetView() = 0;
  virtual CDataTypeInternal* GetAliasedType() const { return m_poAliasedType.Get(); }

  EDataTypeKind GetTypeKind() const { return m_eKind; }
  const std::string& GetName() const { return m_oName; }
  // False for a null or empty name, or when checked and the name is already
  // a top-level identifier.
  bool SetName(const char* name, bool checkIdentifier);
  uint8_t IsNested() const { return m_ucNested; }
  void SetNested(bool nested) { m_ucNested = nested ? 1 : 0; }
  bool IsStructOrUnion() const { return m_eKind == idSTRUCT || m_eKind == idUNION; }

  // Lays the type out again after the size of interface references changed;
  // the types it contains are laid out first.
  virtual void Relayout(std::set<CDataTypeInternal*>& done) { done.insert(this); }

  // The root's registry of every live type (CDCDInternal).
  CRegistryLinks<CDataTypeInternal> m_oRegistryLinks;

 protected:
  CDataTypeInternal(CDCDInternal* root, EDataTypeKind kind, CDataTypeInternal* aliased);
  int16_t GetPacking() const;
  // Reports that a kind has no value range ("data type <kind> does not
  // support validity.") and refuses the limit.
  bool RefuseValidity(const char* kindName) const;

 private:
  EDataTypeKind m_eKind;
  std::string m_oName;
  CRefPtr<CDataTypeInternal> m_poAliasedType;
  uint8_t m_ucNested = 0;
};

// float, double, char, boolean, long, short, unsigned long, unsigned short,
// octet. Integer ranges are kept in the type's own width and signedness,
// floating ranges as double (a float type keeps float values).
class CDataTypeSimpleInternal : public CDataTypeInternal {
 public:
  // A base type of the given kind with its base name and default range.
  CDataTypeSimpleInternal(CDCDInternal* root, EDataTypeKind kind);
  // A typedef of an existing simple type: name and range copied.
  CDataTypeSimpleInternal(CDCDInternal* root, CDataTypeSimpleInternal* aliased);

  bool SetValidityFromConstant(const CInstanceInternal* constant, int32_t selector) override;
  bool SetValidityFromLiteral(const char* text, int32_t selector, int32_t literalKind) override;
  uint16_t GetAlignment() const override;
  uint32_t GetSize() const override;
  CDataType* GetView() override { return &m_oView; }

  // Limits of an integer kind, in its own width and signedness.
  int64_t GetIntMin() const { return m_llMin; }
  int64_t GetIntMax() const { return m_llMax; }
  int64_t GetIntStep() const { return m_llStep; }
  // Limits of a floating kind.
  double GetFloatingMin() const { return m_dMin; }
  double GetFloatingMax() const { return m_dMax; }
  double GetFloatingStep() const { return m_dStep; }

  static const char* BaseName(EDataTypeKind kind);

 private:
  bool StoreInteger(int64_t value, int32_t selector);
  bool StoreFloating(double value, int32_t selector);

  CDataTypeSimple m_oView{this};
  int64_t m_llMin = 0, m_llMax = 0, m_llStep = 0;
  double m_dMin = 0, m_dMax = 0, m_dStep = 0;
};

class CElementInternal : public CIBlockInternal {
 public:
  CElementInternal(CDCDInternal* root, std::string name);
  ~CElementInternal() override;
  const std::string& GetName() const { return m_oName; }
  void SetDataType(CDataTypeInternal* type) { m_poDataType = type; }
  CDataTypeInternal* GetDataType() const { return m_poDataType.Get(); }
  void SetOffset(uint32_t offset) { m_ulOffset = offset; }
  uint32_t GetOffset() const { return m_ulOffset; }
  // The parameter a generated structure element stands for.
  void SetLinkedInstance(CInstanceInternal* instance) { m_poLinkedInstance = instance; }
  CInstanceInternal* GetLinkedInstance() const { return m_poLinkedInstance; }
  CElement* GetView() { return &m_oView; }

 private:
  std::string m_oName;
  CRefPtr<CDataTypeInternal> m_poDataType;
  uint32_t m_ulOffset = 0;
  CInstanceInternal* m_poLinkedInstance = nullptr;
  CElement m_oView{this};
};

class CUnionElementInternal : public CIBlockInternal {
 public:
  explicit CUnionElementInternal(CDCDInternal* root, std::string name = std::string());
  ~CUnionElementInternal() override;
  bool SetName(const char* name);
  const std::string& GetName() const { return m_oName; }
  bool SetDataType(CDataTypeInternal* type);
  CDataTypeInternal* GetDataType() const { return m_poDataType.Get(); }
  // Literal kind 0: signed value; 3: the character; 6: the default branch.
  bool SetCaseLabelFromLiteral(const char* text, int32_t literalKind);
  bool SetCaseLabelFromConstant(const CInstanceInternal* constant);
  bool IsDefault() const { return m_lCaseLabel == kDefaultCaseLabel; }
  int32_t GetCaseLabel() const { return m_lCaseLabel; }
  CUnionElement* GetView() { return &m_oView; }

 private:
  std::string m_oName;
  CRefPtr<CDataTypeInternal> m_poDataType;
  int32_t m_lCaseLabel = 0;
  CUnionElement m_oView{this};
};

class CEnumEntryInternal : public CDeclarationInternal {
 public:
  // The entry's name and value are those of its constant (of type short).
  CEnumEntryInternal(CDCDInternal* root, CInstanceInternal* constant);
  ~CEnumEntryInternal() override;
  const std::string& GetName() const;
  int16_t GetValue() const;
  CInstanceInternal* GetConstant() const { return m_poConstant.Get(); }
  CEnumEntry* GetView() { return &m_oView; }

 private:
  CRefPtr<CInstanceInternal> m_poConstant;
  CEnumEntry m_oView{this};
};

class CDataTypeStructInternal : public CDataTypeInternal {
 public:
  explicit CDataTypeStructInternal(CDCDInternal* root);
  // A typedef of a struct: the elements are shared.
  CDataTypeStructInternal(CDCDInternal* root, CDataTypeStructInternal* aliased);
  ~CDataTypeStructInternal() override;

  uint16_t GetAlignment() const override { return m_sAlignment; }
  uint32_t GetSize() const override { return m_ulSize; }
  CDataType* GetView() override { return &m_oView; }
  void Relayout(std::set<CDataTypeInternal*>& done) override;

  // Appends the element at the next aligned offset.
  bool SetStructElement(CElementInternal* element);
  CElementInternal* GetElementByName(const std::string& name) const;
  CDataTypeInternal* GetElementTypeByName(const std::string& name) const;
  CElementInternal* GetFirstElement();
  CElementInternal* GetNextElement(const CElementInternal* previous);
  size_t GetElementCount() const { return m_oElements.size(); }
  CElementInternal* GetElement(size_t index) const { return m_oElements[index].Get(); }

 private:
  // Places one element after the current last one; false when the layout
  // would not fit 32 bits.
  bool PlaceElement(CElementInternal* element, uint32_t candidate, uint16_t& alignment, uint32_t& size) const;

  TModelVector<CRefPtr<CElementInternal>> m_oElements;
  uint32_t m_ulSize = 0;
  uint16_t m_sAlignment = 1;
  CElementInternal* m_poCursor = nullptr;
  CDataTypeStruct m_oView{this};
};

class CDataTypeUnionInternal : public CDataTypeInternal {
 public:
  explicit CDataTypeUnionInternal(CDCDInternal* root);
  CDataTypeUnionInternal(CDCDInternal* root, CDataTypeUnionInternal* aliased);
  ~CDataTypeUnionInternal() override;

  uint16_t GetAlignment() const override { return m_sAlignment; }
  uint32_t GetSize() const override { return m_ulSize; }
  CDataType* GetView() override { return &m_oView; }
  void Relayout(std::set<CDataTypeInternal*>& done) override;

  // Accepted for char, boolean, long, short, unsigned long, unsigned short
  // and enum.
  bool SetSwitchType(CDataTypeInternal* type);
  CDataTypeInternal* GetSwitchType() const { return m_poSwitchType.Get(); }
  bool AddUnionElement(CUnionElementInternal* element);
  CUnionElementInternal* GetUnionElementByName(const std::string& name) const;
  CDataTypeInternal* GetUnionElementTypeByName(const std::string& name) const;
  CUnionElementInternal* GetDefaultElement() const;
  // The member whose label equals the label, else the default branch.
  CUnionElementInternal* GetActiveElement(int32_t label) const;
  CUnionElementInternal* GetFirstUnionElement();
  CUnionElementInternal* GetNextUnionElement(const CUnionElementInternal* previous);
  uint32_t GetBodyOffset() const { return m_ulBodyOffset; }
  size_t GetElementCount() const { return m_oElements.size(); }
  CUnionElementInternal* GetElement(size_t index) const { return m_oElements[index].Get(); }

  // Width in bytes of the discriminator (0 without a valid switch type).
  uint32_t GetSwitchSize() const;
  // The discriminator read in the switch type's width and signedness.
  bool ReadDiscriminator(const uint8_t* value, int32_t& label) const;
  bool WriteDiscriminator(uint8_t* value, int32_t label) const;

 private:
  bool LabelFitsSwitch(int32_t label) const;
  bool ComputeLayout();

  CRefPtr<CDataTypeInternal> m_poSwitchType;
  TModelVector<CRefPtr<CUnionElementInternal>> m_oElements;
  uint32_t m_ulSize = 0;
  uint16_t m_sAlignment = 1;
  uint32_t m_ulBodyOffset = 0;
  CUnionElementInternal* m_poCursor = nullptr;
  CDataTypeUnion m_oView{this};
};

class CDataTypeEnumInternal : public CDataTypeInternal {
 public:
  explicit CDataTypeEnumInternal(CDCDInternal* root);
  CDataTypeEnumInternal(CDCDInternal* root, CDataTypeEnumInternal* aliased);
  ~CDataTypeEnumInternal() override;

  uint16_t GetAlignment() const override { return 2; }
  uint32_t GetSize() const override { return 2; }
  CDataType* GetView() override { return &m_oView; }
  bool SetValidityFromConstant(const CInstanceInternal*, int32_t) override { return RefuseValidity("enum"); }
  bool SetValidityFromLiteral(const char*, int32_t, int32_t) override { return RefuseValidity("enum"); }

  bool AddEnumEntry(CEnumEntryInternal* entry);
  bool HasEnumEntry(const std::string& name) const;
  bool HasEnumValue(int16_t value) const;
  const char* GetEntryNameOfValue(int16_t value) const;
  int16_t NextEnumValue() const;
  CEnumEntryInternal* GetFirstEnumEntry();
  CEnumEntryInternal* GetNextEnumEntry(const CEnumEntryInternal* previous);
  size_t GetEntryCount() const { return m_oEntries.size(); }

 private:
  TModelVector<CRefPtr<CEnumEntryInternal>> m_oEntries;
  CEnumEntryInternal* m_poCursor = nullptr;
  CDataTypeEnum m_oView{this};
};

class CDataTypeSequenceInternal : public CDataTypeInternal {
 public:
  explicit CDataTypeSequenceInternal(CDCDInternal* root);
  CDataTypeSequenceInternal(CDCDInternal* root, CDataTypeSequenceInternal* aliased);
  ~CDataTypeSequenceInternal() override;

  // The record's largest member is the element pointer.
  uint16_t GetAlignment() const override { return 8; }
  uint32_t GetSize() const override { return m_ulSize; }
  CDataType* GetView() override { return &m_oView; }
  bool SetValidityFromConstant(const CInstanceInternal*, int32_t) override {
    return RefuseValidity("sequence");
  }
  bool SetValidityFromLiteral(const char*, int32_t, int32_t) override { return RefuseValidity("sequence"); }

  bool SetElementType(CDataTypeInternal* type);
  CDataTypeInternal* GetElementType() const { return m_poElementType.Get(); }
  bool SetMaxLengthFromLiteral(const char* text, int32_t literalKind);
  bool SetMaxLengthFromConstant(const CInstanceInternal* constant);
  uint32_t GetMaxLength() const { return m_ulMaxLength; }
  bool IsBounded() const { return m_ulMaxLength != 0; }
  // Maximum length times element size, in bytes (64 bits: cannot overflow).
  uint64_t GetBufferSize() const;
  uint32_t GetDataPointerOffset() const { return m_ulPointerOffset; }

 private:
  CRefPtr<CDataTypeInternal> m_poElementType;
  uint32_t m_ulMaxLength = 0;
  uint32_t m_ulSize = kSequenceRecordSize;
  uint32_t m_ulPointerOffset = kSequencePointerOffset;
  CDataTypeSequence m_oView{this};
};

class CDataTypeArrayInternal : public CDataTypeInternal {
 public:
  explicit CDataTypeArrayInternal(CDCDInternal* root);
  CDataTypeArrayInternal(CDCDInternal* root, CDataTypeArrayInternal* aliased);
  ~CDataTypeArrayInternal() override;

  uint16_t GetAlignment() const override;
  uint32_t GetSize() const override;
  CDataType* GetView() override { return &m_oView; }
  bool SetValidityFromConstant(const CInstanceInternal* constant, int32_t selector) override;
  bool SetValidityFromLiteral(const char* text, int32_t selector, int32_t literalKind) override;
  void Relayout(std::set<CDataTypeInternal*>& done) override;

  // False for a null type or when the array would not fit 32 bits.
  bool SetElementType(CDataTypeInternal* type);
  CDataTypeInternal* GetElementType() const { return m_poElementType.Get(); }
  // Dimensions from a declarator; each at least 1, the array within 32 bits.
  bool SetDimensions(const std::vector<int32_t>& dimensions);
  bool SetDimensions(const CDeclarator& declarator) { return SetDimensions(declarator.GetDimensions()); }
  const std::vector<int32_t>& GetDimensions() const { return m_oDimensions; }
  uint32_t GetElementCount() const;

 private:
  bool Fits(CDataTypeInternal* elementType, const std::vector<int32_t>& dimensions) const;

  CRefPtr<CDataTypeInternal> m_poElementType;
  std::vector<int32_t> m_oDimensions;
  CDataTypeArray m_oView{this};
};

// Two 32-bit words, four for GDI 4.4 and 4.5.
class CDataTypeInterfaceRefInternal : public CDataTypeInternal {
 public:
  explicit CDataTypeInterfaceRefInternal(CDCDInternal* root);
  CDataTypeInterfaceRefInternal(CDCDInternal* root, CDataTypeInterfaceRefInternal* aliased);

  uint16_t GetAlignment() const override { return 4; }
  uint32_t GetSize() const override { return m_ulSize; }
  CDataType* GetView() override { return &m_oView; }
  bool SetValidityFromConstant(const CInstanceInternal*, int32_t) override {
    return RefuseValidity("interfaceref");
  }
  bool SetValidityFromLiteral(const char*, int32_t, int32_t) override {
    return RefuseValidity("interfaceref");
  }
  void Relayout(std::set<CDataTypeInternal*>& done) override;

  uint32_t GetFieldCount() const { return static_cast<uint32_t>(m_oFieldOffsets.size()); }
  uint32_t GetFieldOffset(uint32_t field) const { return m_oFieldOffsets[field]; }

 private:
  void ComputeLayout();

  std::vector<uint32_t> m_oFieldOffsets;
  uint32_t m_ulSize = 0;
  CDataTypeInterfaceRef m_oView{this};
};

// Field placement of every computed layout: the effective alignment is the
// smaller of the natural alignment and the packing; answers the field's
// offset. False when the layout would not fit 32 bits.
bool AlignField(uint32_t size, uint16_t naturalAlignment, uint16_t& runningMaxAlignment,
                uint32_t& runningOffset, int16_t packing, uint32_t& fieldOffset);
// Rounds a size up to a multiple of the alignment; false on overflow.
bool RoundUpSize(uint32_t size, uint16_t alignment, uint32_t& rounded);

}  // namespace DCDParser
