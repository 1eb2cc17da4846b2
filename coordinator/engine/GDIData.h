// GDIDATA: one node of a typed data tree. Every value that travels between
// the application and a driver lives in such a tree, built from a DCD type
// or node by node through the factories: each node knows its data type, its
// size and its position in the tree's flat block (laid out with the driver's
// agreed alignment). A container owns its member, switch, element-type and
// element nodes; free-standing roots belong to their driver's member map.
#pragma once

#include <cstdint>
#include <mutex>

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

// A slot of the system's own records that holds an address (the text list
// of a driver result): 8 bytes, aligned to 8. The engine makes it; no DCD
// type has this code.
inline constexpr int32_t dt_PointerSlot = 16;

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
  uint8_t* currentLength = nullptr;   // sequence: the current-length slot in the block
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

  GDIDATA(const STRING& name, const STRING& instanceName, GDIDRIVER* driver, const TVDBinding& connection,
          GDIDEVICEFUNCTION* deviceFunction, GDIDATA* parent);
  GDIDATA(GDIDRIVER* driver, GDIDATA* parent);
  GDIDATA(GDIDRIVER* driver, const TVDBinding& connection, GDIDEVICEFUNCTION* deviceFunction,
          GDIDATA* parent);
  ~GDIDATA() override;

  uint32_t GetVDHandle() override;
  // The node's place in a block; a node without one gets a block of its
  // own first, or, inside an unbound member of a structure or union, the
  // place in a block of that whole member. Null when the node is no longer
  // valid or no block can be had.
  uint8_t* GetDataPtr() override;
  VDCONNECTION* GetVDObj() override { return m_pVDConnection; }
  TVDBinding GetVDBinding() const { return TVDBinding{m_pVDConnection, m_VDSerial}; }
  void SetName(const STRING& name) override;
  // Also names the element-type node of a sequence or array, and so on down.
  void SetInstanceName(const STRING& instanceName) override;
  // Points the node at data and its subtree at the matching places there,
  // under the signal guard: 0, -1021, or the code of a fault (reported into
  // the driver's exception queue). A node that owned a block leaves it set
  // aside.
  virtual int16_t SetDataPtr(uint8_t* data);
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

  // Marks the node and every node below it retired: their values answer
  // -1021 from then on, while the nodes stay until their owner deletes them.
  void RetireTree();
  // A copy of the source's shape and names that views the source's block.
  GDIDATA* CopyFrom(const GDIDATA* source);
  // Points the node and its subtree at no block.
  void DetachFromBlock();

  // Flat blocks. A block of the node's own, zeroed and bound (sequence
  // buffers made): 0 also when the node has its place already or size 0;
  // -1021, -1001 (no allocator), -1003.
  int16_t AllocateData();
  // Points the subtree again at the values in the current block (a union's
  // selection, a sequence's buffer): 0, -1021 or the code of a fault.
  int16_t RefreshData();
  // After the application wrote the node's bytes whole: each union in the
  // subtree selects the member that the label in those bytes names, where
  // it lies, so that its views read and its setters write what was
  // written; element views and element nodes stay on their elements. 0,
  // -1021, or the code of a fault.
  int16_t FollowWrittenLabels();
  // Copies the values of a tree that views a block the driver wrote into
  // this node's block, sequence buffers included; a node that owned a block
  // gets a new one and leaves the old one set aside: 0, -1021, -1001,
  // -1003, or the code of a fault while reading the driver's block.
  int16_t ImportData(const GDIDATA* source);
  // Frees the sequence buffers in the node's place and the node's own
  // block: 0, -1021, -1033 when the node is locked.
  int16_t ReleaseData();
  // Frees the sequence buffers found in the node's place, whoever owns the
  // block (a GDI 4.2 driver's report leaves them to the engine): 0, -1021,
  // or -1003 after a fault.
  int16_t ReleaseBuffersInPlace();
  // A device-function reference: reads interface id and function-object
  // handle and asks the node's connection for that device function, held
  // for the caller (VDCONNECTION::GetDynamicDeviceFunction: a dynamic one
  // is made for an unknown handle); without connection 0 and empty.
  // Writes the id and the handle of a device function (null: 0 and 0);
  // the further words of the GDI 4.4 form stay; a function of another
  // connection than the node's is refused with -1016 and nothing written.
  // -1020 for other types.
  int16_t GetDevFuncReference(THeld<GDIDEVICEFUNCTION>& deviceFunction);
  int16_t SetDevFuncReference(GDIDEVICEFUNCTION* deviceFunction);
  // Union: writes a new switch value (the switch's size in bytes from
  // source), releases the buffers of the old selection and makes those of
  // the new one; a newly selected member that kept a value apart takes it
  // into the union's bytes. One switch at a time: it holds the union
  // exclusively. -1020 for other types.
  int16_t SetSwitchValue(const void* source);
  // Sequence: the current length, growing the element buffer when it is too
  // small. -1020 for other types; -1003 when it cannot grow.
  int16_t SetCurrentSize(uint32_t count);
  // Sequence: the current length in the block, 0 without a block.
  int16_t GetCurrentSize(uint32_t& count);
  // Writes the data monitor's value lines for the subtree into the driver
  // protocol, read at position or, when null, at the node's place.
  void MonitorValues(const STRING& prefix, const uint8_t* position);
  // Lays the subtree out with this alignment whatever the driver agreed:
  // the system's own records keep one layout.
  void SetFixedLayout(uint16_t alignment);
  uint8_t OwnsBlock() const { return m_bOwnsBlock; }
  // The node's place as it is, without allocating one.
  uint8_t* GetBoundDataPtr() const { return m_pData; }

  int32_t GetDataType() const { return m_DataType; }
  uint32_t GetSize() const { return m_Size; }
  const DCDParser::CDataType* GetDCDDataType() const { return m_pDCDType; }
  GDIDEVICEFUNCTION* GetGDIDevFunction() const { return m_pDeviceFunction; }
  // The connection and the device function of the node and of every node
  // below it: a tree built before its owner was known (the data of a
  // communication object, the create parameters) gets them here, so that a
  // device-function reference anywhere in it resolves.
  // The node and its subtree bound to a connection that lives, or back to
  // a binding they had.
  void SetVDConnection(VDCONNECTION* connection);
  void SetVDBinding(const TVDBinding& binding);
  void SetGDIDevFunction(GDIDEVICEFUNCTION* deviceFunction);
  DATAPROPERTIES* GetPropertiePtr() { return &m_Properties; }

  // Layout with the driver's alignment: the natural alignment of the node,
  // the effective one (never 0), the size recomputed, and the offsets of a
  // struct member and of the members of a union from the node's start.
  uint32_t GetNaturalAlignment() const;
  uint32_t GetEffectiveAlignment() const;
  uint32_t ComputeSize() const;
  void UpdateSize() { m_Size = ComputeSize(); }
  int16_t GetStructMemberOffset(uint32_t index, uint32_t& offset);
  uint32_t GetUnionMemberOffset() const;

 private:
  void RecomputeSize() { UpdateSize(); }
  uint32_t AlignmentValue() const;
  static uint32_t AlignUp(uint32_t position, uint32_t alignment);
  int16_t BuildStruct(const DCDParser::CDataType* type);
  int16_t BuildEnum(const DCDParser::CDataType* type);
  int16_t BuildSequence(const DCDParser::CDataType* type);
  int16_t BuildUnion(const DCDParser::CDataType* type);
  int16_t BuildArray(const DCDParser::CDataType* type);
  // Appends a member record to a union (other types: 0, nothing done).
  int16_t AddUnionRecord(const TUnionMember& record);
  GDIDATA* NewChild(const char* name, const char* instanceName);
  // A copy of another node, a child of this node.
  GDIDATA* NewCopyOf(const GDIDATA* source);
  STRING ElementName(uint32_t index) const;
  // The sequence's current length in its block, 0 without a block.
  uint32_t CurrentLength() const;
  // One of the 32-bit slots at the start of the node's data.
  uint32_t ReadSlot(uint32_t slot) const;

  // The walks over a block (GDIDataBlock.cpp); none takes a lock.
  // Binds the subtree at position: a sequence with count 0 gets its
  // maximum and a fresh buffer, with count n the length n.
  int16_t BindAt(uint8_t* position, uint32_t count);
  int16_t BindSequenceAt(uint8_t* position, uint32_t count);
  int16_t MakeElementBuffer(uint8_t* position, uint32_t elements);
  void RemapAt(uint8_t* data);
  // The walk of FollowWrittenLabels: each union re-mapped where it lies.
  void ReselectUnions();
  // Binds a node without a place: in a block of its own, or, inside an
  // unbound member of a structure or union, in a block of the outermost
  // such member. 0 also when nothing needs a block (size 0); -1021, -1001,
  // -1003.
  int16_t TakePlace();
  // A union member that kept a value apart in a block of its own takes it
  // into the union's bytes at position (sequence buffers included) and is
  // bound there; its block is set aside.
  void MoveValueInto(uint8_t* position);
  // Unbinds this node and the nodes below it from the blocks of their own
  // that they hold apart from their tree's block; the blocks are set aside.
  void DropSeparateValues();
  // The node leaves the block it owns, which it keeps aside (the one kept
  // before goes back).
  void SetBlockAside();
  // The block kept aside, its sequence buffers given back; null when none.
  uint8_t* TakeBlockAside();
  void GiveBackBlockAside();
  // An element-type node, the container's one view of its elements, about
  // to show the element at next: what was kept apart through it at another
  // element goes.
  void LeaveViewedElement(const uint8_t* next);
  // Frees the sequence buffers found at data: 0 or -1001.
  int16_t ReleaseAt(uint8_t* data);
  int16_t ImportAt(uint8_t* to, const GDIDATA& source, const uint8_t* from);
  // The switch value of a union whose data starts at data.
  int32_t SwitchValueAt(const uint8_t* data) const;
  // The members a switch value selects: those of its label, else the default.
  template <class F>
  void ForSelectedMembers(int32_t value, F&& visit) const;
  template <class F>
  void ForStructMembers(F&& visit) const;
  bool IsSimpleType() const;
  bool HasSequence() const;
  // Runs a walk under the signal guard while the driver's exception
  // handling is on: 0, or the exception code.
  template <class F>
  uint32_t Guarded(F&& walk) const;
  void ReportException(GDIINSTANCE* object, int16_t code) const;
  // A walk under the guard whose fault is reported: 0, or its code.
  template <class F>
  int16_t ReportedWalk(F&& walk);
  int16_t GuardedRemap(uint8_t* data);
  int16_t ReleaseSequenceBuffers();
  // ReleaseAt(data) under the guard; a fault is reported: 0, -1001, -1003.
  int16_t GuardedRelease(uint8_t* data);
  void FreeBlock();
  // os_free of a block under the guard; a fault is reported.
  void GiveBack(uint8_t* block) const;
  // Held while a block of a node's own is made or given back, and across a
  // switch and a release, resize or import of sequence buffers.
  static std::recursive_mutex& BlockLock();
  // BlockLock held for this node; a wait for another thread passes the
  // test point first.
  std::unique_lock<std::recursive_mutex> HoldBlockLock();
  int16_t AllocateAndBind();
  // SetSwitchValue under the union's exclusive lock.
  int16_t ChangeSwitch(const void* source);
  void CopyPartsFrom(const GDIDATA* source);
  void DeleteOwnedNodes();
  // Visits each node the node owns (members, switch, element type, elements).
  template <class F>
  void ForOwnedNodes(F&& visit) const;

  uint8_t* m_pData = nullptr;
  uint32_t m_Size = 0;
  int32_t m_DataType = -1;
  VDCONNECTION* m_pVDConnection = nullptr;
  uint64_t m_VDSerial = 0;
  const DCDParser::CDataType* m_pDCDType = nullptr;
  GDIDEVICEFUNCTION* m_pDeviceFunction = nullptr;
  DATAPROPERTIES m_Properties;
  uint8_t m_bOwnsBlock = 0;
  // A block of its own the node left while a reader may still be in it.
  uint8_t* m_pAside = nullptr;
  GDIDATA* m_pParent = nullptr;
  uint16_t m_FixedAlignment = 0;  // 0: the driver's alignment
};
