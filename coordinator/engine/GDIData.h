// GDIDATA: one node of a typed data tree. Every value that travels between
// the application and a driver lives in such a tree, built from a DCD type
// or node by node through the factories: each node knows its data type, its
// size and its position in the tree's flat block (laid out with the driver's
// agreed alignment). A container owns its member, switch, element-type and
// element nodes; free-standing roots belong to their driver's member map.
#pragma once

#include <cstdint>

#include "GDIInstance.h"
#include "SharedMemory.h"
#include "TolvGDIRecords.h"

namespace DCDParser {
class CDataType;
class CInstance;
class CModule;
class CInterface;
class COperation;
}  // namespace DCDParser

class GDIDATA;

// A member of a union: the node (owned by the union), whether it is the
// default branch, and its case label.
struct TUnionMember {
  GDIDATA* node = nullptr;
  uint8_t isDefault = 0;
  int32_t caseLabel = 0;
};

// A member of an enumeration.
struct TEnumMember {
  STRING name;
  int16_t value = 0;
};

// The type-specific part of a node; which fields mean something depends on
// the data type, the rest stay zero.
struct DATAPROPERTIES {
  SharedMemory<GDIDATA*>* structMembers = nullptr;     // struct (owned)
  SharedMemory<TUnionMember>* unionMembers = nullptr;  // union (owned)
  SharedMemory<TEnumMember>* enumMembers = nullptr;    // enum (owned)
  GDIDATA* switchNode = nullptr;                       // union (owned)
  uint32_t largestAlignment = 0;      // struct, union: largest natural alignment of the members
  uint32_t maxElements = 0;           // sequence: maximum element number; array: element count
  uint32_t* currentLength = nullptr;  // sequence: the current-length slot in the block
  uint8_t* elementBuffer = nullptr;   // sequence: the element buffer
  GDIDATA* elementType = nullptr;     // sequence, array (owned)
  SharedMemory<GDIDATA*>* sequenceElements = nullptr;  // sequence: element nodes (owned)
  GDIDATA** arrayElements = nullptr;  // array: element node table (owned), made on first insertion
};

class GDIDATA : public GDIINSTANCE {
 public:
  // The size of a sequence record in a block: capacity, current length and
  // the element pointer.
  static constexpr uint32_t kSequenceSize = 16;

  GDIDATA(const STRING& name, const STRING& instanceName, GDIDRIVER* driver, VDCONNECTION* connection,
          GDIDEVICEFUNCTION* deviceFunction, GDIDATA* parent);
  GDIDATA(GDIDRIVER* driver, GDIDATA* parent);
  GDIDATA(GDIDRIVER* driver, VDCONNECTION* connection, GDIDEVICEFUNCTION* deviceFunction, GDIDATA* parent);
  ~GDIDATA() override;

  uint32_t GetVDHandle() override;
  uint8_t* GetDataPtr() override;
  VDCONNECTION* GetVDObj() override { return m_pVDConnection; }
  void SetName(const STRING& name) override;
  // Also names the element-type node of a sequence or array, and so on down.
  void SetInstanceName(const STRING& instanceName) override;
  virtual void SetDataPtrWithoutRefresh(uint8_t* data);
  virtual void SetDataTypeInstanceName(const STRING& instanceName);
  virtual void GetDataTypeInstanceName(STRING& instanceName);
  virtual STRING GetTypeIdentifierName();

  // Building from the DCD.
  int16_t BuildFromType(const DCDParser::CDataType* type, const STRING& instanceName);
  // From the type of the module's initiate parameters, the interface's
  // create parameters, an instance, an operation's input or output. -1025
  // for a module or interface without them; an operation without them gives
  // 0 and no tree.
  int16_t BuildFromModule(DCDParser::CModule* module);
  int16_t BuildFromInterface(DCDParser::CInterface* interface);
  int16_t BuildFromInstance(const DCDParser::CInstance* instance);
  int16_t BuildFromOperationInput(DCDParser::COperation* operation);
  int16_t BuildFromOperationOutput(DCDParser::COperation* operation);

  // Building node by node.
  void SetDataType(int32_t dataType);
  int16_t AddStructMember(GDIDATA* member);
  int16_t AddUnionMember(GDIDATA* member, int32_t caseLabel);
  int16_t AddUnionDefaultMember(GDIDATA* member);
  int16_t SetSwitchObj(GDIDATA* switchNode);
  int16_t AddEnumMember(const STRING& name, int16_t value);
  int16_t SetMaxElementNumber(uint32_t count);
  int16_t SetSequenceElementType(GDIDATA* elementType);
  int16_t SetArrayElementType(GDIDATA* elementType);

  // Queries.
  int16_t GetStructMember(uint32_t index, GDIDATA*& member);
  int16_t GetStructMemberCount(uint32_t& count);
  int16_t GetUnionMember(uint32_t index, GDIDATA*& member, int32_t& caseLabel, uint8_t& isDefault);
  int16_t GetUnionMemberCount(uint32_t& count);
  int16_t GetSwitchObj(GDIDATA*& switchNode);
  int16_t GetEnumMember(uint32_t index, STRING& name, int16_t& value);
  int16_t GetEnumMemberCount(uint32_t& count);
  int16_t GetElementTypeObj(GDIDATA*& elementType);
  uint32_t GetMaxElementNumber();
  uint32_t GetElementCount();
  GDIDATA* GetElementByIndex(uint32_t index);
  int16_t InsertElement(GDIDATA* element, uint32_t index);
  // The node that shows element index: the element-type node of a sequence
  // or array, named after the container and the index.
  int16_t GetElementView(uint32_t index, GDIDATA*& view);
  bool IsUnionSwitch();
  GDIDATA* GetParent() const { return m_pParent; }

  // A copy of the source's shape and names that views the source's block.
  GDIDATA* CopyFrom(const GDIDATA* source);
  // Points the node and its subtree at no block.
  void DetachFromBlock();

  int32_t GetDataType() const { return m_DataType; }
  uint32_t GetSize() const { return m_Size; }
  const DCDParser::CDataType* GetDCDDataType() const { return m_pDCDType; }
  GDIDEVICEFUNCTION* GetGDIDevFunction() const { return m_pDeviceFunction; }
  void SetVDConnection(VDCONNECTION* connection) { m_pVDConnection = connection; }
  void SetGDIDevFunction(GDIDEVICEFUNCTION* deviceFunction) { m_pDeviceFunction = deviceFunction; }
  DATAPROPERTIES* GetPropertiePtr() { return &m_Properties; }

  // Layout with the driver's alignment: the natural alignment of the node,
  // the effective one (never 0), the size recomputed, and the offsets of a
  // struct member and of the members of a union from the node's start.
  uint32_t GetNaturalAlignment();
  uint32_t GetEffectiveAlignment();
  uint32_t ComputeSize();
  void UpdateSize() { m_Size = ComputeSize(); }
  int16_t GetStructMemberOffset(uint32_t index, uint32_t& offset);
  uint32_t GetUnionMemberOffset();

 private:
  void RecomputeSize() { UpdateSize(); }
  uint32_t AlignmentValue() const;
  static uint32_t AlignUp(uint32_t position, uint32_t alignment);
  int16_t BuildStruct(const DCDParser::CDataType* type);
  int16_t BuildEnum(const DCDParser::CDataType* type);
  int16_t BuildSequence(const DCDParser::CDataType* type);
  int16_t BuildUnion(const DCDParser::CDataType* type);
  int16_t BuildArray(const DCDParser::CDataType* type);
  GDIDATA* NewChild(const char* name, const char* instanceName);
  // A copy of another node, a child of this node.
  GDIDATA* NewCopyOf(const GDIDATA* source);
  STRING ElementName(uint32_t index) const;
  // The sequence's current length in its block, 0 without a block.
  uint32_t CurrentLength() const;
  // One of the 32-bit slots at the start of the node's data.
  uint32_t ReadSlot(uint32_t slot) const;
  void CopyPartsFrom(const GDIDATA* source);
  void DeleteOwnedNodes();

  uint8_t* m_pData = nullptr;
  uint32_t m_Size = 0;
  int32_t m_DataType = -1;
  VDCONNECTION* m_pVDConnection = nullptr;
  const DCDParser::CDataType* m_pDCDType = nullptr;
  GDIDEVICEFUNCTION* m_pDeviceFunction = nullptr;
  DATAPROPERTIES m_Properties;
  uint8_t m_bOwnsBlock = 0;
  GDIDATA* m_pParent = nullptr;
};
