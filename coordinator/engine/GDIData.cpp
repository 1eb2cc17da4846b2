/*
 * Builds, measures, walks and copies trees of data nodes, where each node describes one data type
 * and the place of its value in a flat block of memory. A tree comes either from the parsed
 * declarations, with BuildFromType recursing into members and element types, or node by node
 * through the Add and Set calls. Alignment and size are derived from the children upwards, so a
 * child has to be complete before its parent's layout is taken. A node may view memory that
 * another node owns, or get a place of its own when its address is first asked for. A parent owns
 * the nodes below it: deletion, retirement and changes of connection or device function run down
 * the tree from it.
 */
#include "GDIData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "COErr.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "EngineText.h"
#include "GDIDriver.h"
#include "VDConnection.h"

using enginetext::IsBlank;

namespace {

// Data type names that a node built from the DCD does not carry as its name.
bool IsBasicTypeName(const char* name) {
  static const char* const kBasicNames[] = {"char",          "boolean", "short", "unsigned short", "long",
                                            "unsigned long", "double",  "octet", "float"};
  // A type without a name counts as basic, so BuildFromType gives its node the empty name and
  // makes no STRING from a null pointer.
  if (name == nullptr) {
    return true;
  }
  for (const char* basic : kBasicNames) {
    if (std::strcmp(name, basic) == 0) {
      return true;
    }
  }
  return false;
}

// Turns a null name into "" so that a STRING can be made from it.
const char* Text(const char* text) {
  return text != nullptr ? text : "";
}

// A node made by the tree builder; null when it cannot be made (its lock
// throws an integer when memory is short).
template <class... Args>
GDIDATA* NewNode(Args&&... args) {
  try {
    // The nothrow form covers the node's own memory, the catch a constructor that throws; the
    // language has then freed that memory already. Callers have a single null to test for both
    // cases.
    return new (std::nothrow) GDIDATA(static_cast<Args&&>(args)...);
  } catch (int) {
    return nullptr;
  }
}

// Callers get either a list with storage or null: a list object whose storage could not be had is
// deleted again here.
template <class T>
SharedMemory<T>* NewList(uint32_t capacity) {
  try {
    SharedMemory<T>* list = new (std::nothrow) SharedMemory<T>(capacity, 1);
    if (list != nullptr && !list->IsInitialised()) {
      delete list;
      return nullptr;
    }
    return list;
  } catch (int) {
    return nullptr;
  }
}

// A list that was never made counts as empty, since the lists are made when the first entry is
// about to be added.
template <class T>
uint32_t CountOf(SharedMemory<T>* list) {
  return list != nullptr ? list->CountElements() : 0;
}

// A query of one data type: the node's lock held shared for the scope, and
// 0 when the node is valid and of that type, else -1021 or -1020.
class CTypedQuery {
 public:
  // Validity is tested before the type, so an invalid node answers COERR_INVALIDOBJECT whatever
  // its type is.
  CTypedQuery(GDIDATA& node, int32_t dataType)
      : m_lock(node),
        m_result(!m_lock.IsValid()                ? COERR_INVALIDOBJECT
                 : node.GetDataType() != dataType ? COCODE_WRONG_DATATYPE
                                                  : int16_t{0}) {}
  int16_t Result() const { return m_result; }

 private:
  // Has to stay declared before m_result: members are initialised in the order of their
  // declaration, and the data type must be read with the lock already held.
  CInstanceSharedLock m_lock;
  int16_t m_result;
};

}  // namespace

// ------------------------------------------------------------ construction

GDIDATA::GDIDATA(const STRING& name, const STRING& instanceName, GDIDRIVER* driver,
                 const TVDBinding& connection, GDIDEVICEFUNCTION* deviceFunction, GDIDATA* parent)
    : GDIINSTANCE(name, instanceName, eKindData, driver),
      m_pVDConnection(connection.connection),
      m_VDSerial(connection.serial),
      m_pDeviceFunction(deviceFunction),
      m_pParent(parent) {
  if (IsBlank(instanceName)) {
    m_ObjSave.SetDebugName(STRING("Typ_GDIDATA"));
  }
}

// A node without names, connection or device function. NewCopyOf starts from this one and lets
// CopyFrom fill in the rest.
GDIDATA::GDIDATA(GDIDRIVER* driver, GDIDATA* parent) : GDIINSTANCE(eKindData, driver), m_pParent(parent) {
  m_ObjSave.SetDebugName(STRING("Typ_GDIDATA"));
}

// The connection is kept as a pointer together with its serial. The two belong to one binding and
// are changed together, as in SetVDBinding.
GDIDATA::GDIDATA(GDIDRIVER* driver, const TVDBinding& connection, GDIDEVICEFUNCTION* deviceFunction,
                 GDIDATA* parent)
    : GDIINSTANCE(eKindData, driver),
      m_pVDConnection(connection.connection),
      m_VDSerial(connection.serial),
      m_pDeviceFunction(deviceFunction),
      m_pParent(parent) {
  m_ObjSave.SetDebugName(STRING("Typ_GDIDATA"));
}

// Deletes the whole subtree with the node. A node that its parent still lists must therefore not
// be deleted on its own, or the parent would delete it a second time.
GDIDATA::~GDIDATA() {
  // The nodes below go under this one's lock: a data tree's locks are
  // taken from the root down only.
  const lockorder::CNested nested(nullptr, "a node below a data node being deleted");
  Deactivate();
  m_ObjSave.LockExclusive(true);
  // Only the owner of a block gives back the sequence buffers in it: a tree
  // that views someone else's block (a copy, a driver's delivery) would
  // otherwise free buffers its owner still uses.
  if (m_bOwnsBlock != 0) {
    ReleaseSequenceBuffers();
  }
  // The block set aside goes before the nodes below: they walk its buffers.
  GiveBackBlockAside();
  // The element view may still stand in a buffer that was just released. It is detached first, so
  // that what follows does not reach into that memory through it.
  if (m_DataType == dt_Sequence && m_Properties.elementType != nullptr) {
    m_Properties.elementType->DetachFromBlock();
  }
  if (m_pDriver != nullptr) {
    m_pDriver->RemoveMember(this);
  }
  // The nodes below go while this node's block still exists, because their addresses may lie
  // inside it. Freeing the block first would leave their destructors with stale addresses.
  DeleteOwnedNodes();
  FreeBlock();
  m_ObjSave.UnLockExclusive();
}

// Visits the direct children only; a visitor that wants the whole tree calls itself on each node,
// as SetVDBinding does. The data type is not asked: a list that was never made is passed over, and
// so are empty entries, which InsertElement can leave in a sequence or array. No lock is taken
// here.
template <class F>
void GDIDATA::ForOwnedNodes(F&& visit) const {
  const DATAPROPERTIES& p = m_Properties;
  const uint32_t members = p.structMembers != nullptr ? p.structMembers->CountElements() : 0;
  for (uint32_t i = 0; i < members; ++i) {
    GDIDATA* member = nullptr;
    if (p.structMembers->Read(i, member) == 0 && member != nullptr) {
      visit(member);
    }
  }
  const uint32_t cases = p.unionMembers != nullptr ? p.unionMembers->CountElements() : 0;
  for (uint32_t i = 0; i < cases; ++i) {
    TUnionMember member;
    if (p.unionMembers->Read(i, member) == 0 && member.node != nullptr) {
      visit(member.node);
    }
  }
  if (p.switchNode != nullptr) {
    visit(p.switchNode);
  }
  if (p.elementType != nullptr) {
    visit(p.elementType);
  }
  const uint32_t elements = p.sequenceElements != nullptr ? p.sequenceElements->CountElements() : 0;
  for (uint32_t i = 0; i < elements; ++i) {
    GDIDATA* element = nullptr;
    if (p.sequenceElements->Read(i, element) == 0 && element != nullptr) {
      visit(element);
    }
  }
  if (p.arrayElements != nullptr) {
    for (uint32_t i = 0; i < p.maxElements; ++i) {
      if (p.arrayElements[i] != nullptr) {
        visit(p.arrayElements[i]);
      }
    }
  }
}

// Sets aside the blocks that nodes of this tree own for themselves. A node that merely views a
// block keeps it but still passes the call on, since a node further down may own one. The guard is
// held during the descent, which works because the mutex is recursive and the nested calls may ask
// for the same one.
void GDIDATA::DropSeparateValues() {
  std::lock_guard<std::recursive_mutex> guard(BlockLock());
  if (m_bOwnsBlock != 0) {
    SetBlockAside();
  }
  ForOwnedNodes([](GDIDATA* node) { node->DropSeparateValues(); });
}

// The binding is taken once, here, so that each node of the tree gets the same pair of pointer and
// serial.
void GDIDATA::SetVDConnection(VDCONNECTION* connection) {
  SetVDBinding(VDCONNECTION::BindingOf(connection));
}

// Each node carries its own copy of the binding, so a change has to reach the nodes below as well;
// otherwise they would go on using the earlier connection.
void GDIDATA::SetVDBinding(const TVDBinding& binding) {
  m_pVDConnection = binding.connection;
  m_VDSerial = binding.serial;
  ForOwnedNodes([&binding](GDIDATA* node) { node->SetVDBinding(binding); });
}

// Children take the device function from their parent when NewChild makes them. A later change has
// to be carried down to those that exist already.
void GDIDATA::SetGDIDevFunction(GDIDEVICEFUNCTION* deviceFunction) {
  m_pDeviceFunction = deviceFunction;
  ForOwnedNodes([deviceFunction](GDIDATA* node) { node->SetGDIDevFunction(deviceFunction); });
}

// Marks the node before waiting for its lock, then goes down with the shared lock held, from the
// root towards the leaves, as the locks of a data tree have to be taken.
void GDIDATA::RetireTree() {
  MarkRetired();
  CInstanceSharedLock lock(*this);
  ForOwnedNodes([](GDIDATA* node) { node->RetireTree(); });
}

// Clears each pointer after deleting what it led to, so that a second call finds nothing to do.
// Sequence and array elements and the element type are detached before their deletion, so that
// their destructors run without an address in the parent's value.
void GDIDATA::DeleteOwnedNodes() {
  DATAPROPERTIES& p = m_Properties;
  if (p.structMembers != nullptr) {
    const uint32_t count = p.structMembers->CountElements();
    for (uint32_t i = 0; i < count; ++i) {
      GDIDATA* member = nullptr;
      if (p.structMembers->Read(i, member) == 0) {
        // A null entry needs no test, as deleting null does nothing. The loops over sequence and
        // array elements do test, because they call DetachFromBlock first.
        delete member;
      }
    }
    delete p.structMembers;
    p.structMembers = nullptr;
  }
  delete p.enumMembers;
  p.enumMembers = nullptr;
  if (p.unionMembers != nullptr) {
    const uint32_t count = p.unionMembers->CountElements();
    for (uint32_t i = 0; i < count; ++i) {
      TUnionMember member;
      if (p.unionMembers->Read(i, member) == 0) {
        delete member.node;
      }
    }
    delete p.unionMembers;
    p.unionMembers = nullptr;
  }
  delete p.switchNode;
  p.switchNode = nullptr;
  if (p.sequenceElements != nullptr) {
    const uint32_t count = p.sequenceElements->CountElements();
    for (uint32_t i = 0; i < count; ++i) {
      GDIDATA* element = nullptr;
      if (p.sequenceElements->Read(i, element) == 0 && element != nullptr) {
        element->DetachFromBlock();
        delete element;
      }
    }
    delete p.sequenceElements;
    p.sequenceElements = nullptr;
  }
  if (p.arrayElements != nullptr) {
    for (uint32_t i = 0; i < p.maxElements; ++i) {
      if (p.arrayElements[i] != nullptr) {
        p.arrayElements[i]->DetachFromBlock();
        delete p.arrayElements[i];
      }
    }
    delete[] p.arrayElements;
    p.arrayElements = nullptr;
  }
  if (p.elementType != nullptr) {
    p.elementType->DetachFromBlock();
    delete p.elementType;
    p.elementType = nullptr;
  }
}

// ------------------------------------------------------------ overrides

uint32_t GDIDATA::GetVDHandle() {
  // A node without connection lies on no virtual device.
  return 0;
}

// Asking for the address can allocate: a valid node without one gets its place here on the first
// call. Null means that the node is invalid or that no place could be made; the code of TakePlace
// is not passed on.
uint8_t* GDIDATA::GetDataPtr() {
  if (!IsObjectValid()) {
    return nullptr;
  }
  if (m_pData == nullptr) {
    CInstanceSharedLock lock(*this);
    // The node may have been invalidated while this call waited for the lock, so validity is asked
    // again under it.
    if (!lock.IsValid()) {
      return nullptr;
    }
    TakePlace();
  }
  return m_pData;
}

// For example, a bound union leaves its struct member S unselected and x is a member of S. A call
// on x climbs to S, stops there because the union has an address, and binds S as a whole. If x
// lies below a second union inside S that leaves it unselected too, x is still unbound and the
// next round binds the member of that inner union.
int16_t GDIDATA::TakePlace() {
  // A part of a member that a union leaves unselected gets its place in a
  // block of that whole member, so that the member's parts move into the
  // union together when it is selected. Each round binds one more level:
  // below a bound member a union may leave another unselected.
  while (m_pData == nullptr) {
    GDIDATA* top = this;
    // Climbs through unbound structs and unions only. A parent that has an address ends the climb,
    // and so does a sequence or array, whose element then becomes the top of its own block.
    while (top->m_pParent != nullptr && top->m_pParent->m_pData == nullptr &&
           (top->m_pParent->m_DataType == dt_Struct || top->m_pParent->m_DataType == dt_Union)) {
      top = top->m_pParent;
    }
    if (top == this) {
      return AllocateAndBind();
    }
    if (!top->IsObjectValid()) {
      return COERR_INVALIDOBJECT;
    }
    const int16_t result = top->AllocateAndBind();
    // Success without an address has to end the loop as well: the next climb would stop at the
    // same node again and never finish. A result of 0 is therefore no promise of an address, and
    // callers look at m_pData.
    if (result != 0 || top->m_pData == nullptr) {
      return result;
    }
  }
  return 0;
}

void GDIDATA::SetName(const STRING& name) {
  GDIINSTANCE::SetName(name);
}

void GDIDATA::SetInstanceName(const STRING& instanceName) {
  GDIINSTANCE::SetInstanceName(instanceName);
  // The element type carries the name of its sequence or array until GetElementView gives it an
  // indexed one, such as "a[3]" for the name "a".
  if ((m_DataType == dt_Sequence || m_DataType == dt_Array) && m_Properties.elementType != nullptr) {
    m_Properties.elementType->SetInstanceName(instanceName);
  }
}

// Moves this node alone. The nodes below keep their addresses, and the length and buffer pointers
// of a sequence still refer to the earlier place.
void GDIDATA::SetDataPtrWithoutRefresh(uint8_t* data) {
  m_pData = data;
}

void GDIDATA::SetDataTypeInstanceName(const STRING& instanceName) {
  SetInstanceName(instanceName);
}

void GDIDATA::GetDataTypeInstanceName(STRING& instanceName) {
  CopyInstanceName(instanceName);
}

STRING GDIDATA::GetTypeIdentifierName() {
  STRING instanceName;
  CopyInstanceName(instanceName);
  return instanceName;
}

// ------------------------------------------------------------ layout

uint32_t GDIDATA::AlignmentValue() const {
  // An alignment fixed for the node goes before the driver's. A node with neither gets 1, which
  // packs its parts without gaps.
  if (m_FixedAlignment != 0) {
    return m_FixedAlignment;
  }
  return m_pDriver != nullptr ? m_pDriver->GetDriverAlignment() : 1;
}

// Rounds a position up to the next multiple. With alignment 4, position 5 becomes 5 + (4 - 1) % 4
// = 8, while 8 stays 8 + 4 % 4 = 8; the outer modulo is what keeps an aligned position in place.
// Alignment 0 has to be caught before the division.
uint32_t GDIDATA::AlignUp(uint32_t position, uint32_t alignment) {
  return alignment <= 1 ? position : position + (alignment - position % alignment) % alignment;
}

// The alignment the type asks for, before the limit of AlignmentValue is applied. Structs, unions
// and arrays take it from their parts, so those must have been built by then. 0 means that nothing
// is known yet.
uint32_t GDIDATA::GetNaturalAlignment() const {
  switch (m_DataType) {
    case dt_Char:
    case dt_Boolean:
    case dt_Octet:
      return 1;
    case dt_Short:
    case dt_UShort:
    case dt_Enum:
      return 2;
    case dt_Float:
    case dt_Long:
    case dt_ULong:
    // These references are longer than their alignment: 4 here, against 8 bytes or kSequenceSize
    // in ComputeSize. Neither value can be derived from the other.
    case dt_DevFuncRef:
    case dt_DevFuncRef44:
      return 4;
    case dt_Double:
    case dt_Sequence:  // its element pointer is an 8-byte member
    case dt_PointerSlot:
      return 8;
    case dt_Struct:
      return m_Properties.largestAlignment;
    case dt_Union: {
      // The label counts as well as the members: a long label with nothing but char members gives
      // max(4, 1) = 4.
      const uint32_t switchAlignment =
          m_Properties.switchNode != nullptr ? m_Properties.switchNode->GetNaturalAlignment() : 0;
      return std::max(switchAlignment, m_Properties.largestAlignment);
    }
    case dt_Array:
      return m_Properties.elementType != nullptr ? m_Properties.elementType->GetNaturalAlignment() : 0;
    default:
      return 0;
  }
}

// AlignmentValue is an upper limit. A double wants 8, but under a limit of 4 it lies at multiples
// of 4, and under 1 at any position. An unknown alignment of 0 becomes 1, so that callers can use
// the result as it is.
uint32_t GDIDATA::GetEffectiveAlignment() const {
  const uint32_t alignment = std::min(AlignmentValue(), GetNaturalAlignment());
  return alignment != 0 ? alignment : 1;
}

// Uses the sizes that the children already hold instead of computing them again. That is why
// BuildFromType calls RecomputeSize after its recursion, when the sizes below are in place.
uint32_t GDIDATA::ComputeSize() const {
  switch (m_DataType) {
    case dt_Char:
    case dt_Boolean:
    case dt_Octet:
      return 1;
    case dt_Short:
    case dt_UShort:
    case dt_Enum:
      return 2;
    case dt_Float:
    case dt_Long:
    case dt_ULong:
      return 4;
    case dt_Double:
    case dt_DevFuncRef:
    case dt_PointerSlot:
      return 8;
    // Counts the head of the sequence only. The elements lie in a buffer of their own, so neither
    // their number nor their type changes this size.
    case dt_Sequence:
    case dt_DevFuncRef44:
      return kSequenceSize;
    case dt_Struct: {
      uint32_t end = 0;
      if (m_Properties.structMembers != nullptr) {
        const uint32_t count = m_Properties.structMembers->CountElements();
        for (uint32_t i = 0; i < count; ++i) {
          GDIDATA* member = nullptr;
          if (m_Properties.structMembers->Read(i, member) == 0 && member != nullptr) {
            // Each member starts at its own alignment behind the one before. With an alignment
            // limit of 4, a char, a long and a short end at 1, 8 and 10: the long skips from 1 to
            // 4 and the short starts at 8.
            end = AlignUp(end, member->GetEffectiveAlignment()) + member->GetSize();
          }
        }
      }
      // Pads the end as well, so the 10 bytes of that example become 12. In an array the next
      // struct then starts aligned.
      return AlignUp(end, GetEffectiveAlignment());
    }
    case dt_Union: {
      uint32_t largest = 0;
      if (m_Properties.unionMembers != nullptr) {
        const uint32_t count = m_Properties.unionMembers->CountElements();
        for (uint32_t i = 0; i < count; ++i) {
          TUnionMember member;
          if (m_Properties.unionMembers->Read(i, member) == 0 && member.node != nullptr) {
            largest = std::max(largest, member.node->GetSize());
          }
        }
      }
      // Members share one place behind the label, so the longest one decides. A short label with a
      // long and a double, under a limit of 8, puts the members at 8 and gives 8 + 8 = 16 bytes.
      return AlignUp(GetUnionMemberOffset() + largest, GetEffectiveAlignment());
    }
    // No gap is added between elements, because the size of an element already includes the
    // padding at its end.
    case dt_Array:
      return m_Properties.elementType != nullptr
                 ? m_Properties.maxElements * m_Properties.elementType->GetSize()
                 : 0;
    default:
      return 0;
  }
}

// Repeats the walk of ComputeSize as far as the wanted member; the two must keep the same rule, or
// addresses and sizes would disagree. For a char, a long and a short under a limit of 4, index 2
// gives 8. A missing member is an error here, since no later offset could be known, and the
// caller's offset is written on success only.
int16_t GDIDATA::GetStructMemberOffset(uint32_t index, uint32_t& offset) {
  if (m_DataType != dt_Struct) {
    return COCODE_WRONG_DATATYPE;
  }
  uint32_t end = 0;
  const uint32_t count =
      m_Properties.structMembers != nullptr ? m_Properties.structMembers->CountElements() : 0;
  if (index >= count) {
    return COCODE_INDEX_RANGE;
  }
  for (uint32_t i = 0; i <= index; ++i) {
    GDIDATA* member = nullptr;
    if (m_Properties.structMembers->Read(i, member) != 0 || member == nullptr) {
      return COCODE_NODE_MISSING;
    }
    const uint32_t start = i == 0 ? 0 : AlignUp(end, member->GetEffectiveAlignment());
    if (i == index) {
      offset = start;
      return 0;
    }
    end = start + member->GetSize();
  }
  return COCODE_INDEX_RANGE;
}

// The members start behind the label, aligned for the strictest part of the union and not for the
// selected member, so the place does not move when the label changes. A char label before a
// double, under a limit of 4, gives AlignUp(1, 4) = 4. Without a label the place is 0.
uint32_t GDIDATA::GetUnionMemberOffset() const {
  const uint32_t switchSize = m_Properties.switchNode != nullptr ? m_Properties.switchNode->GetSize() : 0;
  return AlignUp(switchSize, GetEffectiveAlignment());
}

// ------------------------------------------------------------ building

void GDIDATA::SetDataType(int32_t dataType) {
  // Has to come before members are added node by node, since the Add calls do nothing on a node of
  // another type. The size is not recomputed here.
  m_DataType = dataType;
}

// The child gets this node's driver, connection, device function and itself as parent, but it is
// not listed anywhere yet. Until the caller has stored it, the caller has to delete it on failure.
// Null when memory is short.
GDIDATA* GDIDATA::NewChild(const char* name, const char* instanceName) {
  return NewNode(STRING(Text(name)), STRING(Text(instanceName)), m_pDriver, GetVDBinding(), m_pDeviceFunction,
                 this);
}

// Fills a fresh node and, through the Build method of its type, the nodes below it. After a
// failure the parts made so far stay attached and go when this node is deleted. The size is
// recomputed even then, but not when no type was given.
int16_t GDIDATA::BuildFromType(const DCDParser::CDataType* type, const STRING& instanceName) {
  if (type == nullptr) {
    return COCODE_INCOMPLETE_TYPE;
  }
  m_pDCDType = type;
  int32_t dataType = type->GetTypeKind();
  // Decided before the type is stored, because the two forms differ in size: 8 bytes against
  // kSequenceSize. A node without a driver keeps the first form.
  if (dataType == dt_DevFuncRef && m_pDriver != nullptr && m_pDriver->IsVersion44_45()) {
    dataType = dt_DevFuncRef44;
  }
  m_DataType = dataType;
  SetName(STRING(IsBasicTypeName(type->GetName()) ? "" : type->GetName()));
  if (!IsBlank(instanceName)) {
    SetDataTypeInstanceName(instanceName);
  }
  int16_t result = 0;
  switch (m_DataType) {
    case dt_Struct:
      result = BuildStruct(type);
      break;
    case dt_Enum:
      result = BuildEnum(type);
      break;
    case dt_Sequence:
      result = BuildSequence(type);
      break;
    case dt_Union:
      result = BuildUnion(type);
      break;
    case dt_Array:
      result = BuildArray(type);
      break;
    default:
      break;
  }
  // A composite type marked as nested leaves its node without a type name, as a basic type does.
  // After a failed build the name stays.
  if (result == 0 && type->IsNested() != 0 &&
      (m_DataType == dt_Struct || m_DataType == dt_Enum || m_DataType == dt_Sequence ||
       m_DataType == dt_Union || m_DataType == dt_Array)) {
    SetName(STRING(""));
  }
  RecomputeSize();
  return result;
}

// Adds the members in the order of the declaration, which is also the order their offsets are
// computed in. A struct without elements is reported as incomplete.
int16_t GDIDATA::BuildStruct(const DCDParser::CDataType* type) {
  auto* structType = static_cast<DCDParser::CDataTypeStruct*>(const_cast<DCDParser::CDataType*>(type));
  if (m_Properties.structMembers == nullptr &&
      (m_Properties.structMembers = NewList<GDIDATA*>(2)) == nullptr) {
    return COERR_MEMORY;
  }
  DCDParser::CElement* element = nullptr;
  if (!structType->GetFirstElement(element)) {
    return COCODE_INCOMPLETE_TYPE;
  }
  do {
    DCDParser::CDataType* elementType = nullptr;
    if (!element->GetDataType(elementType)) {
      return COCODE_INCOMPLETE_TYPE;
    }
    GDIDATA* member = NewChild(elementType->GetName(), element->GetName());
    if (member == nullptr) {
      return COERR_MEMORY;
    }
    // The member joins the list before its own parts are built. If that build fails, the member
    // already belongs to this node and is freed with it; only a failed Add leaves it to be deleted
    // here.
    if (m_Properties.structMembers->Add(member) != 0) {
      delete member;
      return COERR_MEMORY;
    }
    const int16_t result = member->BuildFromType(elementType, STRING(""));
    if (result != 0) {
      return result;
    }
    // Has to follow the member's build: before it the member has no type yet, or a struct no
    // members, and its alignment would count too low.
    m_Properties.largestAlignment = std::max(m_Properties.largestAlignment, member->GetNaturalAlignment());
  } while (structType->GetNextElement(element, element));
  return 0;
}

// Keeps names and values in the order of the declaration, which GetEnumMember later hands out by
// index. An enum without entries is reported as incomplete.
int16_t GDIDATA::BuildEnum(const DCDParser::CDataType* type) {
  auto* enumType = static_cast<DCDParser::CDataTypeEnum*>(const_cast<DCDParser::CDataType*>(type));
  if (m_Properties.enumMembers == nullptr &&
      (m_Properties.enumMembers = NewList<TEnumMember>(2)) == nullptr) {
    return COERR_MEMORY;
  }
  DCDParser::CEnumEntry* entry = nullptr;
  if (!enumType->GetFirstEnumEntry(entry)) {
    return COCODE_INCOMPLETE_TYPE;
  }
  do {
    if (m_Properties.enumMembers->Add(TEnumMember{STRING(Text(entry->GetName())), entry->GetValue()}) != 0) {
      return COERR_MEMORY;
    }
  } while (enumType->GetNextEnumEntry(entry, entry));
  return 0;
}

// Builds the description of one element and no elements; those come later through InsertElement or
// as views through GetElementView. The node is stored before its build, so that a failure further
// down leaves it with an owner.
int16_t GDIDATA::BuildSequence(const DCDParser::CDataType* type) {
  auto* sequenceType = static_cast<const DCDParser::CDataTypeSequence*>(type);
  m_Properties.maxElements = sequenceType->GetMaxLength();
  DCDParser::CDataType* elementType = nullptr;
  if (!sequenceType->GetElementType(elementType)) {
    return COCODE_INCOMPLETE_TYPE;
  }
  GDIDATA* node = NewChild(elementType->GetName(), "");
  if (node == nullptr) {
    return COERR_MEMORY;
  }
  m_Properties.elementType = node;
  return node->BuildFromType(elementType, STRING(""));
}

// Builds the members first and the label after them. Unlike a struct, a union without members is a
// success: it returns before the label is looked at, and a fresh node then has size 0.
int16_t GDIDATA::BuildUnion(const DCDParser::CDataType* type) {
  auto* unionType = static_cast<DCDParser::CDataTypeUnion*>(const_cast<DCDParser::CDataType*>(type));
  if (m_Properties.unionMembers == nullptr &&
      (m_Properties.unionMembers = NewList<TUnionMember>(2)) == nullptr) {
    return COERR_MEMORY;
  }
  DCDParser::CUnionElement* element = nullptr;
  if (!unionType->GetFirstUnionElement(element)) {
    return 0;
  }
  do {
    DCDParser::CDataType* elementType = nullptr;
    if (!element->GetDataType(elementType)) {
      return COCODE_INCOMPLETE_TYPE;
    }
    GDIDATA* member = NewChild(elementType->GetName(), element->GetName());
    if (member == nullptr) {
      return COERR_MEMORY;
    }
    const int16_t result = member->BuildFromType(elementType, STRING(""));
    // Here the member is built before it is added, and its result is looked at only after the Add.
    // A member that failed halfway thus belongs to the union and is freed with it.
    if (m_Properties.unionMembers->Add(TUnionMember{
            member, static_cast<uint8_t>(element->IsDefault() ? 1 : 0), element->GetCaseValue()}) != 0) {
      delete member;
      return COERR_MEMORY;
    }
    if (result != 0) {
      return result;
    }
    m_Properties.largestAlignment = std::max(m_Properties.largestAlignment, member->GetNaturalAlignment());
  } while (unionType->GetNextUnionElement(element, element));

  DCDParser::CDataType* switchType = nullptr;
  if (!unionType->GetSwitchType(switchType)) {
    return COCODE_INCOMPLETE_TYPE;
  }
  GDIDATA* switchNode = NewChild(switchType->GetName(), "");
  if (switchNode == nullptr) {
    return COERR_MEMORY;
  }
  m_Properties.switchNode = switchNode;
  const int16_t result = switchNode->BuildFromType(switchType, STRING(""));
  if (IsBlank(switchNode->GetInstanceName())) {
    switchNode->SetInstanceName(STRING("Switch"));
  }
  return result;
}

// Differs from a sequence in that the elements lie inside the array itself, so the count enters
// the size: ten shorts take 10 * 2 = 20 bytes.
int16_t GDIDATA::BuildArray(const DCDParser::CDataType* type) {
  auto* arrayType = static_cast<const DCDParser::CDataTypeArray*>(type);
  m_Properties.maxElements = arrayType->GetElementCount();
  DCDParser::CDataType* elementType = nullptr;
  if (!arrayType->GetElementType(elementType)) {
    return COCODE_INCOMPLETE_TYPE;
  }
  GDIDATA* node = NewChild(elementType->GetName(), "");
  if (node == nullptr) {
    return COERR_MEMORY;
  }
  m_Properties.elementType = node;
  return node->BuildFromType(elementType, STRING(""));
}

// No instance means nothing to build and counts as success, leaving the node as it was. An
// instance without a type is an error.
int16_t GDIDATA::BuildFromInstance(const DCDParser::CInstance* instance) {
  if (instance == nullptr) {
    return 0;
  }
  DCDParser::CDataType* type = nullptr;
  if (!instance->GetDataType(type)) {
    return COCODE_INCOMPLETE_TYPE;
  }
  return BuildFromType(type, STRING(Text(instance->GetName())));
}

// A module has to have its parameter instance, and so does an interface below: a missing one is an
// error, unlike the missing parameters of an operation.
int16_t GDIDATA::BuildFromModule(DCDParser::CModule* module) {
  DCDParser::CInstance* instance = nullptr;
  if (module == nullptr || !module->GetInitiateParamInstance(instance)) {
    return COCODE_INCOMPLETE_TYPE;
  }
  return BuildFromInstance(instance);
}

int16_t GDIDATA::BuildFromInterface(DCDParser::CInterface* interface) {
  DCDParser::CInstance* instance = nullptr;
  if (interface == nullptr || !interface->GetCreateParamInstance(instance)) {
    return COCODE_INCOMPLETE_TYPE;
  }
  return BuildFromInstance(instance);
}

// An operation without input is a normal case: the node stays unbuilt and the result is 0. The
// same holds for the output below.
int16_t GDIDATA::BuildFromOperationInput(DCDParser::COperation* operation) {
  DCDParser::CInstance* instance = nullptr;
  if (operation == nullptr || !operation->GetInParamInstance(instance)) {
    return 0;
  }
  return BuildFromInstance(instance);
}

int16_t GDIDATA::BuildFromOperationOutput(DCDParser::COperation* operation) {
  DCDParser::CInstance* instance = nullptr;
  if (operation == nullptr || !operation->GetOutParamInstance(instance)) {
    return 0;
  }
  return BuildFromInstance(instance);
}

// ------------------------------------------------------------ node by node

int16_t GDIDATA::AddStructMember(GDIDATA* member) {
  // Answers 0 although nothing was added, so the member still belongs to the caller in this case.
  // It does too when memory runs short; once it is in the list, this node deletes it.
  if (m_DataType != dt_Struct || member == nullptr) {
    return 0;
  }
  if (m_Properties.structMembers == nullptr &&
      (m_Properties.structMembers = NewList<GDIDATA*>(2)) == nullptr) {
    return COERR_MEMORY;
  }
  member->m_pParent = this;
  if (m_Properties.structMembers->Add(member) != 0) {
    return COERR_MEMORY;
  }
  // Raised before the size is recomputed, because the padding at the end of the struct depends on
  // it.
  m_Properties.largestAlignment = std::max(m_Properties.largestAlignment, member->GetNaturalAlignment());
  RecomputeSize();
  return 0;
}

int16_t GDIDATA::AddUnionMember(GDIDATA* member, int32_t caseLabel) {
  return AddUnionRecord(TUnionMember{member, 0, caseLabel});
}

// The label 0 given here is a filler. The flag tells the default member from one whose case label
// really is 0, so readers have to look at the flag first.
int16_t GDIDATA::AddUnionDefaultMember(GDIDATA* member) {
  return AddUnionRecord(TUnionMember{member, 1, 0});
}

int16_t GDIDATA::AddUnionRecord(const TUnionMember& record) {
  GDIDATA* member = record.node;
  if (m_DataType != dt_Union || member == nullptr) {
    return 0;
  }
  if (m_Properties.unionMembers == nullptr &&
      (m_Properties.unionMembers = NewList<TUnionMember>(2)) == nullptr) {
    return COERR_MEMORY;
  }
  member->m_pParent = this;
  if (m_Properties.unionMembers->Add(record) != 0) {
    return COERR_MEMORY;
  }
  m_Properties.largestAlignment = std::max(m_Properties.largestAlignment, member->GetNaturalAlignment());
  RecomputeSize();
  return 0;
}

// Takes over the label node and deletes an earlier one; setting the same node again keeps it. The
// size is recomputed because the label's size and alignment decide where the members start.
int16_t GDIDATA::SetSwitchObj(GDIDATA* switchNode) {
  if (switchNode == nullptr) {
    return COCODE_NODE_MISSING;
  }
  if (m_DataType != dt_Union) {
    return COCODE_WRONG_DATATYPE;
  }
  if (m_Properties.switchNode != switchNode) {
    delete m_Properties.switchNode;
  }
  m_Properties.switchNode = switchNode;
  switchNode->m_pParent = this;
  RecomputeSize();
  return 0;
}

// No size is recomputed: an enum takes 2 bytes however many names it has.
int16_t GDIDATA::AddEnumMember(const STRING& name, int16_t value) {
  if (m_DataType != dt_Enum) {
    return 0;
  }
  if (m_Properties.enumMembers == nullptr &&
      (m_Properties.enumMembers = NewList<TEnumMember>(2)) == nullptr) {
    return COERR_MEMORY;
  }
  return m_Properties.enumMembers->Add(TEnumMember{name, value}) == 0 ? 0 : COERR_MEMORY;
}

// For an array the count is part of the size, so going from 4 to 6 shorts changes it from 8 to 12
// bytes. For a sequence it is the bound that InsertElement uses, and the size stays the same.
int16_t GDIDATA::SetMaxElementNumber(uint32_t count) {
  if (m_DataType != dt_Sequence && m_DataType != dt_Array) {
    return COCODE_WRONG_DATATYPE;
  }
  m_Properties.maxElements = count;
  RecomputeSize();
  return 0;
}

// Null is allowed and takes the element type away. The size is left alone, since that of a
// sequence does not depend on its elements. For a sequence named "a" the element type is called
// "a[]".
int16_t GDIDATA::SetSequenceElementType(GDIDATA* elementType) {
  if (m_Properties.elementType != elementType) {
    delete m_Properties.elementType;
  }
  m_Properties.elementType = elementType;
  if (elementType != nullptr) {
    elementType->m_pParent = this;
    elementType->SetInstanceName(m_InstanceName + STRING("[]"));
  }
  return 0;
}

// Unlike for a sequence, null is refused and the size is recomputed, because the array's size is a
// multiple of the element's.
int16_t GDIDATA::SetArrayElementType(GDIDATA* elementType) {
  if (elementType == nullptr) {
    return COCODE_NODE_MISSING;
  }
  if (m_Properties.elementType != elementType) {
    delete m_Properties.elementType;
  }
  m_Properties.elementType = elementType;
  elementType->m_pParent = this;
  elementType->SetInstanceName(m_InstanceName + STRING("[]"));
  RecomputeSize();
  return 0;
}

// ------------------------------------------------------------ queries

int16_t GDIDATA::GetStructMember(uint32_t index, GDIDATA*& member) {
  // The query object must live to the end of the method: its shared lock covers the reading of the
  // list below. The member handed out still belongs to this node, and the lock is gone once the
  // method returns.
  CTypedQuery query(*this, dt_Struct);
  if (query.Result() != 0) {
    return query.Result();
  }
  if (m_Properties.structMembers == nullptr || m_Properties.structMembers->Read(index, member) != 0) {
    return COCODE_INDEX_RANGE;
  }
  return 0;
}

int16_t GDIDATA::GetStructMemberCount(uint32_t& count) {
  CTypedQuery query(*this, dt_Struct);
  if (query.Result() != 0) {
    return query.Result();
  }
  count = CountOf(m_Properties.structMembers);
  return 0;
}

int16_t GDIDATA::GetUnionMember(uint32_t index, GDIDATA*& member, int32_t& caseLabel, uint8_t& isDefault) {
  CTypedQuery query(*this, dt_Union);
  if (query.Result() != 0) {
    return query.Result();
  }
  // Read into a local record first, so that the caller's variables stay untouched when the index
  // is out of range.
  TUnionMember record;
  if (m_Properties.unionMembers == nullptr || m_Properties.unionMembers->Read(index, record) != 0) {
    return COCODE_INDEX_RANGE;
  }
  member = record.node;
  caseLabel = record.caseLabel;
  isDefault = record.isDefault;
  return 0;
}

int16_t GDIDATA::GetUnionMemberCount(uint32_t& count) {
  CTypedQuery query(*this, dt_Union);
  if (query.Result() != 0) {
    return query.Result();
  }
  count = CountOf(m_Properties.unionMembers);
  return 0;
}

int16_t GDIDATA::GetSwitchObj(GDIDATA*& switchNode) {
  CTypedQuery query(*this, dt_Union);
  if (query.Result() != 0) {
    return query.Result();
  }
  // May be null although the result is 0, for a union that has no label node yet.
  switchNode = m_Properties.switchNode;
  return 0;
}

int16_t GDIDATA::GetEnumMember(uint32_t index, STRING& name, int16_t& value) {
  CTypedQuery query(*this, dt_Enum);
  if (query.Result() != 0) {
    return query.Result();
  }
  TEnumMember member;
  if (m_Properties.enumMembers == nullptr || m_Properties.enumMembers->Read(index, member) != 0) {
    // An index past the end answers with its own code instead of COCODE_INDEX_RANGE, so a caller
    // can count up from 0 until it meets it.
    return COCODE_END_OF_ITERATION;
  }
  name = member.name;
  value = member.value;
  return 0;
}

int16_t GDIDATA::GetEnumMemberCount(uint32_t& count) {
  CTypedQuery query(*this, dt_Enum);
  if (query.Result() != 0) {
    return query.Result();
  }
  count = CountOf(m_Properties.enumMembers);
  return 0;
}

// Takes no lock and does not test validity, unlike the queries above. A result of 0 can come with
// a null element type when none was set.
int16_t GDIDATA::GetElementTypeObj(GDIDATA*& elementType) {
  if (m_DataType != dt_Sequence && m_DataType != dt_Array) {
    elementType = nullptr;
    return COCODE_NODE_MISSING;
  }
  elementType = m_Properties.elementType;
  return 0;
}

uint32_t GDIDATA::GetMaxElementNumber() {
  return m_DataType == dt_Sequence || m_DataType == dt_Array ? m_Properties.maxElements : 0;
}

// Counts the nodes inserted, not the length that the value itself holds. Empty slots count too:
// inserting index 3 into an empty sequence gives 4, and an array reports its full count from the
// first insertion on.
uint32_t GDIDATA::GetElementCount() {
  if (m_DataType == dt_Sequence) {
    return m_Properties.sequenceElements != nullptr ? m_Properties.sequenceElements->CountElements() : 0;
  }
  if (m_DataType == dt_Array) {
    return m_Properties.arrayElements != nullptr ? m_Properties.maxElements : 0;
  }
  return 0;
}

// Null stands alike for a node of another type, an index out of range and a slot that holds no
// element.
GDIDATA* GDIDATA::GetElementByIndex(uint32_t index) {
  GDIDATA* element = nullptr;
  if (m_DataType == dt_Sequence && m_Properties.sequenceElements != nullptr) {
    m_Properties.sequenceElements->Read(index, element);
  } else if (m_DataType == dt_Array && m_Properties.arrayElements != nullptr &&
             index < m_Properties.maxElements) {
    element = m_Properties.arrayElements[index];
  }
  return element;
}

bool GDIDATA::IsUnionSwitch() {
  return m_pParent != nullptr && m_pParent->m_DataType == dt_Union &&
         m_pParent->m_Properties.switchNode == this;
}

// ------------------------------------------------------------ elements

STRING GDIDATA::ElementName(uint32_t index) const {
  // Sixteen characters are enough for the ten digits of the largest value, 4294967295, and the
  // closing zero.
  char number[16];
  std::snprintf(number, sizeof number, "%u", index);
  return m_InstanceName + STRING("[") + STRING(number) + STRING("]");
}

uint32_t GDIDATA::CurrentLength() const {
  // The length is read from the memory behind currentLength, so it follows the value; without such
  // a place it is 0. Under a small alignment that place need not be a multiple of 4, so the bytes
  // are copied instead of being read as an integer.
  uint32_t length = 0;
  if (m_Properties.currentLength != nullptr) {
    std::memcpy(&length, m_Properties.currentLength, sizeof length);
  }
  return length;
}

// Hands the element over: after success on an array or sequence this node deletes it, after an
// error it still belongs to the caller. On other types nothing happens and the result is 0.
int16_t GDIDATA::InsertElement(GDIDATA* element, uint32_t index) {
  if (element == nullptr) {
    return COCODE_NODE_MISSING;
  }
  CInstanceSharedLock lock(*this);
  if (m_DataType == dt_Array) {
    if (index >= m_Properties.maxElements) {
      return COCODE_INDEX_RANGE;
    }
    if (m_Properties.arrayElements == nullptr) {
      // The slots start as null, which marks them as free for the test below and for
      // GetElementByIndex.
      m_Properties.arrayElements = new (std::nothrow) GDIDATA*[m_Properties.maxElements]();
      if (m_Properties.arrayElements == nullptr) {
        return COERR_MEMORY;
      }
    }
    if (m_Properties.arrayElements[index] != nullptr) {
      return COERR_INVALIDOBJECT;
    }
    if (IsBlank(element->GetInstanceName())) {
      element->SetInstanceName(ElementName(index));
    }
    element->m_pParent = this;
    m_Properties.arrayElements[index] = element;
  } else if (m_DataType == dt_Sequence) {
    // The length held in the value may exceed the declared maximum, and then the length counts:
    // with a maximum of 0 and a length of 5, indexes 0 to 4 are accepted.
    const uint32_t bound = std::max(m_Properties.maxElements, CurrentLength());
    if (index >= bound) {
      return COCODE_INDEX_RANGE;
    }
    if (m_Properties.sequenceElements == nullptr &&
        (m_Properties.sequenceElements = NewList<GDIDATA*>(1)) == nullptr) {
      return COERR_MEMORY;
    }
    SharedMemory<GDIDATA*>& elements = *m_Properties.sequenceElements;
    // One growth reaches the bound.
    const uint32_t count = elements.CountElements();
    // With a bound of 10 and 4 elements present the step becomes 6. It does not fall below 1, even
    // when the list already reaches the bound.
    elements.Init(bound, bound > count ? bound - count : 1);
    // Elements may arrive in any order, so the gap is filled with null entries. Index 3 on an
    // empty list adds four of them, and the Write below then replaces the last.
    while (elements.CountElements() < index + 1) {
      if (elements.Add(nullptr) != 0) {
        return COERR_MEMORY;
      }
    }
    if (IsBlank(element->GetInstanceName())) {
      element->SetInstanceName(ElementName(index));
    }
    element->m_pParent = this;
    if (elements.Write(index, element) != 0) {
      return COERR_MEMORY;
    }
  } else {
    return 0;
  }
  // The element now lives and dies with this node, so the driver no longer lists it as a member of
  // its own.
  if (m_pDriver != nullptr) {
    m_pDriver->RemoveMember(element);
  }
  return 0;
}

// One node, the element type, serves as the view of whichever element is asked for: it is renamed
// and moved there. A view handed out earlier is the same node and then shows the new element, so
// two elements cannot be held side by side this way. For other types the view is the node itself.
int16_t GDIDATA::GetElementView(uint32_t index, GDIDATA*& view) {
  CInstanceSharedLock lock(*this);
  if (m_DataType != dt_Sequence && m_DataType != dt_Array) {
    view = this;
    if ((m_DataType == dt_Struct || m_DataType == dt_Union) && m_pData != nullptr) {
      return GuardedRemap(m_pData);
    }
    return 0;
  }
  GDIDATA* elementType = m_Properties.elementType;
  if (elementType == nullptr) {
    return COCODE_NODE_MISSING;
  }
  view = elementType;
  elementType->SetInstanceName(ElementName(index));
  // Widened before the multiplication: where size_t has 64 bits, index 536870912 with elements of
  // 8 bytes gives 4294967296, which would wrap to 0 in 32 bits.
  const size_t offset = static_cast<size_t>(index) * elementType->GetSize();
  if (m_DataType == dt_Array) {
    if (index >= m_Properties.maxElements) {
      return COCODE_INDEX_RANGE;
    }
    // An array without an address still hands out the renamed view with success; the view just is
    // not moved.
    if (m_pData == nullptr) {
      return 0;
    }
    // Comes before the remap, while the view still stands at the element it showed last.
    // Afterwards that address would be lost.
    elementType->LeaveViewedElement(m_pData + offset);
    return elementType->GuardedRemap(m_pData + offset);
  }
  // The first word of the sequence's head is its capacity. An index is accepted below the larger
  // of capacity and length: with 8 and 5, up to 7.
  const uint32_t capacity = m_pData != nullptr ? ReadSlot(0) : 0;
  const uint32_t length = CurrentLength();
  if (m_pData != nullptr && m_Properties.elementBuffer != nullptr && index < std::max(capacity, length)) {
    elementType->LeaveViewedElement(m_Properties.elementBuffer + offset);
    return elementType->GuardedRemap(m_Properties.elementBuffer + offset);
  }
  // Index 0 of an empty sequence succeeds with the view left where it was, so that its element
  // type can still be looked at. Other indexes are out of range.
  return capacity == 0 && length == 0 && index == 0 ? 0 : COCODE_INDEX_RANGE;
}

// Slots are words of 4 bytes counted from the start of the value, so slot 1 begins at byte 4. The
// node must have an address, which the caller tests.
uint32_t GDIDATA::ReadSlot(uint32_t slot) const {
  uint32_t value = 0;
  std::memcpy(&value, m_pData + slot * sizeof(uint32_t), sizeof value);
  return value;
}

// ------------------------------------------------------------ copies

GDIDATA* GDIDATA::CopyFrom(const GDIDATA* source) {
  // The copy takes over the source's address and not its bytes, so it views the same block without
  // being made its owner here. It must not be used beyond that block's life unless it is detached
  // first, as PrepareValue of GDICOMOBJECT does.
  if (source == nullptr || source == this) {
    return this;
  }
  AssignBase(*source);
  m_ObjSave.SetDebugName(m_InstanceName);
  m_pData = source->m_pData;
  m_Size = source->m_Size;
  m_DataType = source->m_DataType;
  m_pVDConnection = source->m_pVDConnection;
  m_VDSerial = source->m_VDSerial;
  m_pDCDType = source->m_pDCDType;
  m_pDeviceFunction = source->m_pDeviceFunction;
  // Comes after the data type was taken over, since that decides which parts are copied.
  CopyPartsFrom(source);
  return this;
}

// Copies one part of a source tree to below this node. CopyFrom returns here for each further part
// through CopyPartsFrom, so the whole description is copied in depth. Null when memory is short.
GDIDATA* GDIDATA::NewCopyOf(const GDIDATA* source) {
  GDIDATA* copy = NewNode(m_pDriver, this);
  if (copy != nullptr) {
    copy->CopyFrom(source);
    copy->m_pParent = this;
    // A part that holds a block of its own keeps there what it holds apart
    // from the source's block (a union member another member's label
    // leaves unselected, an element view): not the copy's to view.
    if (source->m_bOwnsBlock != 0) {
      copy->DetachFromBlock();
    }
  }
  return copy;
}

// Copies the lists and nodes that this node does not have yet and keeps those it has, so copying
// into a node that already has its tree does not build the tree twice. Elements put in with
// InsertElement are not copied.
void GDIDATA::CopyPartsFrom(const GDIDATA* source) {
  const DATAPROPERTIES& from = source->m_Properties;
  DATAPROPERTIES& to = m_Properties;
  switch (m_DataType) {
    case dt_Struct:
      if (to.structMembers == nullptr && from.structMembers != nullptr) {
        const uint32_t count = from.structMembers->CountElements();
        to.structMembers = NewList<GDIDATA*>(count);
        for (uint32_t i = 0; to.structMembers != nullptr && i < count; ++i) {
          GDIDATA* member = nullptr;
          from.structMembers->Read(i, member);
          GDIDATA* copy = member != nullptr ? NewCopyOf(member) : nullptr;
          if (copy != nullptr && to.structMembers->Add(copy) == 0) {
            to.largestAlignment = std::max(to.largestAlignment, copy->GetNaturalAlignment());
          } else {
            // A copy that could not be added has no owner and is deleted here. When the copy
            // itself could not be made, the pointer is null and nothing happens.
            delete copy;
          }
        }
      }
      break;
    case dt_Enum:
      if (to.enumMembers == nullptr && from.enumMembers != nullptr) {
        to.enumMembers = NewList<TEnumMember>(from.enumMembers->CountElements());
        if (to.enumMembers != nullptr) {
          *to.enumMembers = *from.enumMembers;
        }
      }
      break;
    case dt_Sequence:
      if (to.elementType == nullptr && from.elementType != nullptr) {
        to.elementType = NewCopyOf(from.elementType);
      }
      to.maxElements = from.maxElements;
      // Length and buffer are taken over as pointers, so the copy reads the source's elements, in
      // keeping with the address taken over in CopyFrom.
      to.currentLength = from.currentLength;
      to.elementBuffer = from.elementBuffer;
      break;
    case dt_Union:
      if (to.unionMembers == nullptr && from.unionMembers != nullptr) {
        const uint32_t count = from.unionMembers->CountElements();
        to.unionMembers = NewList<TUnionMember>(count);
        for (uint32_t i = 0; to.unionMembers != nullptr && i < count; ++i) {
          TUnionMember member;
          from.unionMembers->Read(i, member);
          GDIDATA* copy = member.node != nullptr ? NewCopyOf(member.node) : nullptr;
          if (copy != nullptr &&
              to.unionMembers->Add(TUnionMember{copy, member.isDefault, member.caseLabel}) == 0) {
            to.largestAlignment = std::max(to.largestAlignment, copy->GetNaturalAlignment());
          } else {
            delete copy;
          }
        }
      }
      if (to.switchNode == nullptr && from.switchNode != nullptr) {
        to.switchNode = NewCopyOf(from.switchNode);
      }
      break;
    case dt_Array:
      if (to.elementType == nullptr && from.elementType != nullptr) {
        to.elementType = NewCopyOf(from.elementType);
      }
      to.maxElements = from.maxElements;
      break;
    default:
      to.maxElements = from.maxElements;
      break;
  }
}

// Takes the node off the memory it viewed without freeing that memory. A later GetDataPtr on a
// node without an address gives it a place of its own.
void GDIDATA::DetachFromBlock() {
  RemapAt(nullptr);
}
