// Typed values of a parsed DCD: constants, attribute and parameter
// defaults, create, initiate and operation parameters, generated parameter
// structures, and views onto one element or member of another value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "DCD_ParserClasses_src/DataTypes.h"
#include "DCD_ParserClasses_src/Declarations.h"

namespace DCDParser {

// Memory functions for sequence buffers (the value memory itself always
// comes from the C heap).
using TDCDAllocate = void* (*)(uint32_t size);
using TDCDRelease = int32_t (*)(void* block);  // 0 = success
using TDCDReallocate = void* (*)(void* block, uint32_t size);

void* DCDDefaultAllocate(uint32_t size);
int32_t DCDDefaultRelease(void* block);  // -90 for a null block
void* DCDDefaultReallocate(void* block, uint32_t size);

class CInstanceInternal : public CIBlockInternal {
 public:
  // A view onto data owned by another instance (kind 0): nothing is counted
  // or released but the name.
  CInstanceInternal(CDCDInternal* root, CDataTypeInternal* type, std::string name, uint8_t* address);
  // A view sharing the source's data and type (kind 0).
  CInstanceInternal(CDCDInternal* root, const CInstanceInternal* source);
  ~CInstanceInternal() override;

  virtual CInstance* GetView() { return &m_oView; }

  // The root's registry of the instances that own value memory
  // (CDCDInternal).
  CRegistryLinks<CInstanceInternal> m_oRegistryLinks;

  bool AllocMemory();
  bool SetInstanceName(const char* name);
  const std::string& GetName() const { return m_oName; }
  CDataTypeInternal* GetDataType() const { return m_poDataType; }
  int16_t GetTypeKind() const {
    return m_poDataType != nullptr ? static_cast<int16_t>(m_poDataType->GetTypeKind()) : -1;
  }
  int16_t GetInstanceKind() const { return m_sInstanceKind; }
  bool IsStructOrUnion() const { return m_poDataType != nullptr && m_poDataType->IsStructOrUnion(); }
  void MarkValueSet() { m_ucValueSet = 1; }
  bool IsValueSet() const { return m_ucValueSet != 0; }
  uint8_t* GetData() const { return m_pData; }
  // Copies the type's size in bytes from the value (nothing without memory).
  void CopyValueTo(void* destination) const;

  uint8_t* GetDataPointerByDim(uint32_t index);
  bool IncrementCurrentSize();
  uint32_t GetLastElementOffset() const;
  // Grows a sequence by one zeroed element through the reallocate function
  // and hands out the new element's address.
  bool AppendSequenceElement(uint8_t*& element);

  // Struct element or union member of that name (CElementInternal or
  // CUnionElementInternal), with its type.
  CIBlockInternal* GetMemberElement(const std::string& name);
  CDataTypeInternal* GetMemberType(const std::string& name);
  uint8_t* GetMemberDataPointer(const std::string& name);

  bool InitializeObjectStructure(const CInstanceInternal* parameter);
  bool InitializeFromInstance(const CInstanceInternal* source, bool report);
  bool AssignFromInstance(const CInstanceInternal* source);

  // Setters with range test; the value-set flag is not touched.
  bool SetFloatValue(float value);
  bool SetDoubleValue(double value);
  bool SetCharValue(int8_t value);
  bool SetLongValue(int32_t value);
  bool SetShortValue(int16_t value);
  bool SetULongValue(uint32_t value);
  bool SetUShortValue(uint16_t value);
  bool SetOctetValue(uint8_t value);

  // Value getters: 0 for a null instance, one without memory or of another
  // kind.
  static float GetFloatValue(const CInstanceInternal* instance);
  static double GetDoubleValue(const CInstanceInternal* instance);
  static int8_t GetCharValue(const CInstanceInternal* instance);
  static int32_t GetLongValue(const CInstanceInternal* instance);
  static int16_t GetShortValue(const CInstanceInternal* instance);
  static uint32_t GetULongValue(const CInstanceInternal* instance);
  static uint16_t GetUShortValue(const CInstanceInternal* instance);
  static uint8_t GetOctetValue(const CInstanceInternal* instance);
  // The value of a numeric instance (the integer kinds, float, double) both
  // ways: an integer value widened to `real`, a floating value truncated
  // toward zero into `integer`. False for every other kind.
  static bool GetNumericValue(const CInstanceInternal* instance, double& real, int64_t& integer);
  // The value of a long, short, unsigned long or unsigned short instance,
  // widened to 64 bits; false for every other kind (dimensions, lengths,
  // function IDs and text IDs take only these).
  static bool GetLongOrShortValue(const CInstanceInternal* instance, int64_t& value);

  // Initialisation from the DCD's text.
  bool InitializeValue(const char* text);
  bool InitializeFromLiteral(const char* text, int32_t literalKind);
  bool InitializeFromIdentifier(const char* text);
  bool InitializeEnumEntryValue(int16_t value);
  bool InitializeFromConstant(const CInstanceInternal* constant);

  TDCDAllocate GetAllocate() const { return m_pfnAllocate; }
  TDCDRelease GetRelease() const { return m_pfnRelease; }
  TDCDReallocate GetReallocate() const { return m_pfnReallocate; }

  // Deep copy of a value between two types of equal kind and size; every
  // sequence buffer of the destination is its own.
  bool DeepCopy(const CDataTypeInternal* sourceType, const uint8_t* source, const CDataTypeInternal* destType,
                uint8_t* destination, bool report) const;
  // Hands every sequence buffer inside the value to the release function.
  void ReleaseValue(const CDataTypeInternal* type, uint8_t* value) const;

  // The value in a layout-independent form and back, for laying the value
  // out again when the size of interface references changes. Deserialize
  // allocates the value memory anew.
  void SerializeValue(std::vector<uint8_t>& stream) const;
  bool DeserializeValue(const std::vector<uint8_t>& stream);
  // Releases the sequence buffers and frees the value memory.
  void FreeValue();

 protected:
  // A new value of an owning kind: no memory yet, the type referenced.
  CInstanceInternal(CDCDInternal* root, CDataTypeInternal* type, EInstanceKind kind);

  // Copies the source's value into this instance after allocating memory,
  // marking it set (the copies of declared parameters).
  bool CopyValueFrom(const CInstanceInternal* source);

  bool CheckSetter(EDataTypeKind kind, const char* word);
  // Names the instance without the identifier test (copies of declared
  // instances keep their source's name).
  void AssignName(const std::string& name) { m_oName = name; }

 private:
  bool InitializeStringLiteral(const char* text);
  void ReportMismatch(const char* text);
  void SerializeWalk(const CDataTypeInternal* type, const uint8_t* value, std::vector<uint8_t>& stream) const;
  bool DeserializeWalk(const CDataTypeInternal* type, uint8_t* value, const std::vector<uint8_t>& stream,
                       size_t& position) const;

  uint8_t* m_pData = nullptr;
  CDataTypeInternal* m_poDataType;
  std::string m_oName;
  int16_t m_sInstanceKind = eInstancePlain;
  uint8_t m_ucValueSet = 0;
  bool m_bOwnsMemory = false;  // the value memory was allocated by this instance
  uint32_t m_ulValueBytes = 0;  // its size, as taken from the model's value memory
  TDCDAllocate m_pfnAllocate;
  TDCDRelease m_pfnRelease;
  TDCDReallocate m_pfnReallocate;
  CInstance m_oView{this};
};

class CConstantInternal : public CInstanceInternal {
 public:
  CConstantInternal(CDCDInternal* root, CDataTypeInternal* type)
      : CInstanceInternal(root, type, eInstanceConstant) {}
};

// An attribute or a parameter of an interface.
class CAttParamInternal : public CInstanceInternal {
 public:
  CAttParamInternal(CDCDInternal* root, CDataTypeInternal* type)
      : CInstanceInternal(root, type, eInstanceAttParam) {}
  CInstance* GetView() override { return &m_oAttParamView; }
  CAttParam* GetAttParamView() { return &m_oAttParamView; }

  bool SetProperties(int32_t declarationKind);
  uint8_t IsReadOnly() const { return m_ucReadOnly; }
  uint8_t IsParameter() const { return m_ucParameter; }
  uint32_t GetID() const { return m_ulNumber; }
  void SetID(uint32_t number) { m_ulNumber = number; }

  // A new attribute or parameter of the same type, name, flags, number,
  // initialised flag and value (for interface inheritance); null when it
  // cannot be made.
  static CAttParamInternal* CreateCopy(const CAttParamInternal* source);

 private:
  uint8_t m_ucReadOnly = 0;
  uint8_t m_ucParameter = 0;
  uint32_t m_ulNumber = 0;
  CAttParam m_oAttParamView{this};
};

class CCreateParamInternal : public CInstanceInternal {
 public:
  CCreateParamInternal(CDCDInternal* root, CDataTypeInternal* type)
      : CInstanceInternal(root, type, eInstanceCreateParam) {}
};

class CInitiateParamInternal : public CInstanceInternal {
 public:
  CInitiateParamInternal(CDCDInternal* root, CDataTypeInternal* type)
      : CInstanceInternal(root, type, eInstanceInitiateParam) {}
  uint16_t GetPosition() const { return m_usPosition; }
  void SetPosition(uint16_t position) { m_usPosition = position; }

  // A new initiate parameter of the source's type and name; the value is
  // copied when the source is initialised, the position only from an
  // initiate parameter. Null when it cannot be made.
  static CInitiateParamInternal* CreateCopy(const CInstanceInternal* source);

 private:
  uint16_t m_usPosition = 0;
};

// A parameter of an operation, or one of its generated parameter
// structures (direction 3, position 0).
class COperationParamInternal : public CInstanceInternal {
 public:
  enum EDirection : int16_t { eInOut = 0, eIn = 1, eOut = 2, eGenerated = 3 };

  COperationParamInternal(CDCDInternal* root, CDataTypeInternal* type)
      : CInstanceInternal(root, type, eInstanceOperationParam) {}
  // From the declaration kind: in 6 -> 1, out 7 -> 2, inout 8 -> 0.
  bool SetDirection(int32_t declarationKind);
  void SetDirectionValue(int16_t direction) { m_sDirection = direction; }
  int16_t GetDirection() const { return m_sDirection; }
  uint16_t GetPosition() const { return m_usPosition; }
  void SetPosition(uint16_t position) { m_usPosition = position; }

 private:
  int16_t m_sDirection = eInOut;
  uint16_t m_usPosition = 0;
};

}  // namespace DCDParser
