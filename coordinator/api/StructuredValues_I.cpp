/*
 * Wraps engine data nodes that have parts (structures, unions, sequences and arrays) in value
 * objects that API callers reach through facades. NewValueObject picks the class by the node's
 * type, and Bind then attaches the object to its node, which keeps the data. A structure or union
 * binds objects for its members at once and so descends the nested tree, while a sequence or array
 * makes element objects when they are asked for. Instance versions and deactivation travel down
 * the same tree. The methods work under the object's m_ObjSave, held exclusively for teardown and
 * for making an element's own node.
 */
#include "StructuredValues_I.h"

#include <cstring>
#include <mutex>
#include <new>

#include "COErr.h"
#include "DataTypeMapping.h"
#include "GDIData.h"
#include "GDIDriver.h"
#include "GDIEngine.h"

namespace {

// A member's value object, made by the member's type and bound with its
// ordinal; one that cannot be made at all counts as a wrong type.
int16_t BindMember(GDIDATA* member, uint32_t ordValue) {
  // Bind of the structure or union runs this while it holds its own lock, and the member's Bind
  // takes the member's lock inside it. The declaration has to stay in scope until that inner Bind
  // has returned.
  const lockorder::CNested nested(nullptr, kValueOfMember);
  GDIDataBaseType_I* value = nullptr;
  if (NewValueObject(member->GetDataType(), value) != 0) {
    return COCODE_WRONG_DATATYPE;
  }
  // For a member that is itself a structure or union this binds its members in turn, so one call
  // at the root covers the nested tree. A sequence or array member stops the descent: its elements
  // get no objects yet.
  return value->Bind(member, ordValue);
}

// An empty node of the kind through the container's factories.
int16_t NewNodeOfKind(GDIDATA* container, int32_t kind, GDIDATA*& node) {
  const STRING none("");
  switch (kind) {
    case dt_Float:
      return container->CreateDataTypeFloat(none, none, node);
    case dt_Double:
      return container->CreateDataTypeDouble(none, none, node);
    case dt_Char:
      return container->CreateDataTypeChar(none, none, node);
    case dt_Boolean:
      return container->CreateDataTypeBoolean(none, none, node);
    case dt_Long:
      return container->CreateDataTypeLong(none, none, node);
    case dt_Short:
      return container->CreateDataTypeShort(none, none, node);
    case dt_ULong:
      return container->CreateDataTypeULong(none, none, node);
    case dt_UShort:
      return container->CreateDataTypeUShort(none, none, node);
    case dt_Octet:
      return container->CreateDataTypeOctet(none, none, node);
    case dt_Struct:
      return container->CreateDataTypeStruct(none, none, node);
    case dt_Enum:
      return container->CreateDataTypeEnum(none, none, node);
    // Sequence, union and array nodes start without an element type or switch. ElementCopy copies
    // the element view into the node before it inserts it.
    case dt_Sequence:
      return container->CreateDataTypeSequence(none, none, 0, nullptr, node);
    case dt_Union:
      return container->CreateDataTypeUnion(none, none, nullptr, nullptr, node);
    case dt_Array:
      return container->CreateDataTypeArray(none, none, 0, nullptr, node);
    case dt_DevFuncRef:
      return container->CreateDataTypeFuncObjRef(none, none, node);
    default:
      return COCODE_WRONG_DATATYPE;
  }
}

// The first member of a structure or union node (the switch is none) for
// which match answers true; null when none does. Walks all members when
// match never answers true.
template <class TMatch>
GDIDATA* FindMember(GDIDATA* node, TMatch&& match) {
  GDIDATA* member = nullptr;
  if (node->GetDataType() == dt_Union) {
    int32_t label = 0;
    uint8_t isDefault = 0;
    // The walk steps by index over the nodes until one call answers nonzero, so any error code
    // ends it just like the last member does. Since it does not walk value objects, match may
    // delete the value object of the member it is given.
    for (uint32_t i = 0; node->GetUnionMember(i, member, label, isDefault) == 0; ++i) {
      if (match(member)) {
        return member;
      }
    }
    return nullptr;
  }
  for (uint32_t i = 0; node->GetStructMember(i, member) == 0; ++i) {
    if (match(member)) {
      return member;
    }
  }
  return nullptr;
}

// The element view is made under the container's shared lock: two callers
// must not both attach a value object to the one template. Held while the
// new value's lock is taken (docs/object-lifetimes.md, "Lock order").
CCheckedMutex g_ViewCreation{"creation of an element view's value"};

}  // namespace

// ------------------------------------------------------------ factory

int16_t NewValueObject(int32_t dataType, GDIDataBaseType_I*& object) {
  // An unknown type leaves the caller with null and COCODE_WRONG_DATATYPE, a failed allocation
  // with null and COERR_MEMORY. BindNewValue relies on the two being told apart. The object made
  // here has no node until its Bind is called.
  object = nullptr;
  switch (dataType) {
    case dt_Float:
      object = new (std::nothrow) GDIDataFloat_I();
      break;
    case dt_Double:
      object = new (std::nothrow) GDIDataDouble_I();
      break;
    case dt_Char:
      object = new (std::nothrow) GDIDataChar_I();
      break;
    case dt_Boolean:
      object = new (std::nothrow) GDIDataBoolean_I();
      break;
    case dt_Long:
      object = new (std::nothrow) GDIDataLong_I();
      break;
    case dt_Short:
      object = new (std::nothrow) GDIDataShort_I();
      break;
    case dt_ULong:
      object = new (std::nothrow) GDIDataULong_I();
      break;
    case dt_UShort:
      object = new (std::nothrow) GDIDataUShort_I();
      break;
    case dt_Octet:
      object = new (std::nothrow) GDIDataUChar_I();
      break;
    case dt_Struct:
      object = new (std::nothrow) GDIDataStructure_I();
      break;
    case dt_Enum:
      object = new (std::nothrow) GDIDataEnum_I();
      break;
    case dt_Sequence:
      object = new (std::nothrow) GDIDataSequence_I();
      break;
    case dt_Union:
      object = new (std::nothrow) GDIDataUnion_I();
      break;
    case dt_Array:
      object = new (std::nothrow) GDIDataArray_I();
      break;
    case dt_DevFuncRef:
      object = new (std::nothrow) GDIDataDevFuncReference_I();
      break;
    default:
      return COCODE_WRONG_DATATYPE;
  }
  return object != nullptr ? int16_t{0} : COERR_MEMORY;
}

// Makes the object for a node that stands on its own, with ordinal 1. The value stays null unless
// making and binding both succeeded, so a caller never receives a half-bound object.
int16_t BindNewValue(GDIDATA* node, DATAINSTANCEVERSION version, GDIDataBaseType_I*& value) {
  value = nullptr;
  GDIDataBaseType_I* made = nullptr;
  int16_t result = NewValueObject(node->GetDataType(), made);
  if (result != 0) {
    // The caller asked for the value of a node, not for a type, so an unknown type is reported as
    // a missing node. Running out of memory keeps its own code.
    return result == COCODE_WRONG_DATATYPE ? COCODE_NODE_MISSING : result;
  }
  result = made->Bind(node, 1);
  if (result != 0) {
    // Bind may have attached the object to the node before it failed, so a plain delete would not
    // be enough: the node's pointer to it has to be cleared as well. Members already bound go with
    // the object's destructor.
    DeleteValueObject(made);
    return result;
  }
  // The version comes after Bind because a structure or union passes it on to its members'
  // objects, which Bind has only just made.
  made->SetInstanceVersion(version);
  value = made;
  return 0;
}

// The node outlives its value object and is not deleted here. A null value is accepted, as is one
// that was never bound.
void DeleteValueObject(GDIDataBaseType_I* value) {
  if (value == nullptr) {
    return;
  }
  // Read before the disposal, because the value may not be touched afterwards and its own teardown
  // clears its node pointer.
  GDIDATA* node = value->GetNode();
  CDeferredFrees::Dispose(value);
  if (node != nullptr) {
    // Without this the node would go on pointing at the disposed object, and a later lookup
    // through the node would hand it out.
    node->SetAPIObject(nullptr);
  }
}

// Compares facades by address, not by content. It takes no list lock itself, so the index it gives
// holds only as long as the list is not changed. When nothing matches, value and index keep what
// they had.
int16_t FindValueByFacade(SharedMemory<GDIDataBaseType_I*>& list, GDIDataBaseType* facade,
                          GDIDataBaseType_I*& value, uint32_t& index) {
  const uint32_t count = list.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    GDIDataBaseType_I* element = nullptr;
    if (list.Read(i, element) != 0) {
      return COERR_MEMORY;
    }
    if (element != nullptr && element->GetFacade() == facade) {
      value = element;
      index = i;
      return 0;
    }
  }
  return COCODE_DATA_NOT_FOUND;
}

void DeleteValueObjects(SharedMemory<GDIDataBaseType_I*>& list) {
  // Held from the first read until the list is empty, so that no other holder of the list lock
  // finds a pointer to an object already disposed of.
  CListLock<GDIDataBaseType_I*> lock(list);
  const uint32_t count = list.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    GDIDataBaseType_I* value = nullptr;
    if (list.Read(i, value) == 0) {
      DeleteValueObject(value);
    }
  }
  list.DeleteAll();
}

// ------------------------------------------------------------ elements (sequence and array)

int16_t GDIDataBaseType_I::GDIDATAGetSubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  // A container has one element view, which each call moves. Asking for index 2 and then for index
  // 5 gives the same facade twice, and after the second call both look at element 5. A caller that
  // needs two elements side by side uses the copying variant.
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDATA* view = nullptr;
  int16_t result = m_pNode->GetElementView(index, view);
  if (result != 0) {
    return result;
  }
  // A view that is the container's own node would hand this object back as its own element.
  if (view == nullptr || view == m_pNode) {
    return COCODE_NODE_MISSING;
  }
  std::lock_guard<CCheckedMutex> creation(g_ViewCreation);
  // Looked up only once the mutex is held: of two callers that share the container's lock, the
  // second then finds the object the first one made instead of making another.
  GDIDataBaseType_I* value = ValueOf(view);
  if (value == nullptr) {
    result = NewValueObject(view->GetDataType(), value);
    if (result != 0) {
      return result;
    }
    return BindElement(value, view, element);
  }
  element = value->GetFacade();
  return 0;
}

int16_t GDIDataBaseType_I::ElementCopy(uint32_t index, GDIDataBaseType*& element) {
  // Exclusive, because looking for the element's node, making it and inserting it have to be one
  // step. Two callers under a shared lock could both find none and both insert one for the same
  // index.
  CExclusiveLock lock(m_ObjSave);
  const lockorder::CNested nested(nullptr, kValueOfMember);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDATA* node = m_pNode->GetElementByIndex(index);
  // Three cases part here. A node with a value object is answered at once, a missing node is made
  // from the view, and a node without a value object gets one. The lookup relies on ValueOf
  // answering null for a null node.
  GDIDataBaseType_I* value = ValueOf(node);
  if (value != nullptr) {
    element = value->GetFacade();
    return 0;
  }
  int16_t result = 0;
  if (node == nullptr) {
    // Positioned so that the copy below views element index; the insertion
    // checks the index.
    GDIDATA* view = nullptr;
    // Only the view pointer decides whether to go on. As a side effect the container's shared
    // element view now stands on this index, also for those who hold its facade.
    m_pNode->GetElementView(index, view);
    if (view == nullptr || view == m_pNode) {
      return COCODE_NODE_MISSING;
    }
    // Made before the node, so that a failure at this point leaves no node to take back.
    result = NewValueObject(view->GetDataType(), value);
    if (result != 0) {
      return result;
    }
    result = NewNodeOfKind(m_pNode, view->GetDataType(), node);
    if (result != 0 || node == nullptr) {
      // A plain delete is enough here and below: the value has not been bound, so no node points
      // to it.
      delete value;
      return result != 0 ? result : COERR_MEMORY;
    }
    node->CopyFrom(view);
    result = m_pNode->InsertElement(node, index);
    if (result != 0) {
      delete value;
      // Still in its driver's member map, which deletes it.
      node->GetGDIDriverPtr()->DeleteMember(node);
      return result;
    }
  } else {
    // An element node that came without a value object gets one here.
    result = NewValueObject(node->GetDataType(), value);
    if (result != 0) {
      return result;
    }
  }
  // Both branches arrive with an unbound value and a node that belongs to the container.
  return BindElement(value, node, element);
}

// Takes over the value: after a failure the caller has nothing left to delete. The element is set
// only on success.
int16_t GDIDataBaseType_I::BindElement(GDIDataBaseType_I* value, GDIDATA* node, GDIDataBaseType*& element) {
  const lockorder::CNested nested(nullptr, kValueOfMember);
  const int16_t result = value->Bind(node, 1);
  if (result != 0) {
    DeleteValueOf(node);
    return result;
  }
  // Passed on after Bind, since a structured element hands the version to members that exist only
  // from then on.
  value->SetInstanceVersion(m_InstanceVersion);
  element = value->GetFacade();
  return 0;
}

int16_t GDIDataBaseType_I::ElementType(GDIDATATYPE* type) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDATA* elementType = nullptr;
  int16_t result = m_pNode->GetElementTypeObj(elementType);
  if (result != 0) {
    return result;
  }
  if (elementType == nullptr) {
    return COCODE_NODE_MISSING;
  }
  // Mapped into a local first, so that the caller's variable stays unchanged when the type has no
  // mapping. A null type is allowed and yields the result code alone.
  GDIDATATYPE mapped = noDefinition;
  result = MapDataType(elementType->GetDataType(), mapped);
  if (result == 0 && type != nullptr) {
    *type = mapped;
  }
  return result;
}

// Elements without a value object are skipped. They lose nothing, because BindElement gives them
// the container's version when they get one.
void GDIDataBaseType_I::PassVersionToElements(DATAINSTANCEVERSION version) {
  GDIDATA* node = m_pNode;
  if (node == nullptr) {
    return;
  }
  // Every element that has a node of its own (an unlimited sequence has no
  // maximum to count them by), and the element view.
  GDIDATA* elementType = nullptr;
  if (node->GetElementTypeObj(elementType) == 0) {
    if (GDIDataBaseType_I* value = ValueOf(elementType)) {
      value->SetInstanceVersion(version);
    }
  }
  const uint32_t count = node->GetElementCount();
  for (uint32_t i = 0; i < count; ++i) {
    if (GDIDataBaseType_I* value = ValueOf(node->GetElementByIndex(i))) {
      value->SetInstanceVersion(version);
    }
  }
}

void GDIDataBaseType_I::DeactivateElements() {
  // Running methods are waited for before the exclusive lock is taken and the element objects go.
  DCDBaseItem_I::Deactivate();
  CExclusiveLock lock(m_ObjSave);
  if (m_pNode == nullptr) {
    return;
  }
  GDIDATA* elementType = nullptr;
  if (m_pNode->GetElementTypeObj(elementType) == 0) {
    DeleteValueOf(elementType);
  }
  const uint32_t count = m_pNode->GetElementCount();
  for (uint32_t i = 0; i < count; ++i) {
    DeleteValueOf(m_pNode->GetElementByIndex(i));
  }
  // Marks the teardown as done. The destructor calls Deactivate again, and that second pass
  // returns at the null check above.
  m_pNode = nullptr;
}

// ------------------------------------------------------------ members (structure and union)

int16_t GDIDataBaseType_I::HandOutIterator(GDIDataTypeIterator_I* own, GDIDataTypeIterator*& iterator) {
  // The iterator stays the property of the structure or union and goes with it, so the caller must
  // not delete it. There is one for each value object: two walks through it move the same
  // position.
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  if (own == nullptr) {
    return COERR_MEMORY;
  }
  iterator = own->GetFacade();
  return 0;
}

// The match is exact and case-sensitive, and the first member of that name wins. A null name finds
// nothing and answers like an unknown one, with the out parameter unchanged.
int16_t GDIDataBaseType_I::FindByName(const char* name, GDIDataBaseType*& member) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDATA* found = name == nullptr ? nullptr : FindMember(m_pNode, [name](GDIDATA* node) {
    return std::strcmp(name, InstanceNameOf(node)) == 0;
  });
  if (found == nullptr) {
    return COCODE_NODE_MISSING;
  }
  member = FacadeOf(found);
  return 0;
}

void GDIDataBaseType_I::PassVersionToMembers(GDIDATA* node, DATAINSTANCEVERSION version) {
  if (node != nullptr) {
    FindMember(node, [version](GDIDATA* member) {
      if (GDIDataBaseType_I* value = ValueOf(member)) {
        value->SetInstanceVersion(version);
      }
      // Never a match, so the walk reaches all members. A member that is a structure or union
      // passes the version further down by itself.
      return false;
    });
  }
}

// ------------------------------------------------------------ structure

GDIDataStructure_I::GDIDataStructure_I() : GDIDataBaseType_I(gdidt_Struct) {
  m_Facade.SetDataBaseTypePtr(this);
  // Without it the structure answers -1003 for its iterator.
  m_pMemberIterator = new (std::nothrow) GDIDataTypeIterator_I(this);
}

// Called here and not left to the base destructor: by then the structure's part is gone, and a
// virtual call would no longer reach this class's Deactivate.
GDIDataStructure_I::~GDIDataStructure_I() {
  Deactivate();
}

void GDIDataStructure_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
  DeleteMembers();
}

// Can run twice, from Deactivate and again from the destructor. The second run finds both pointers
// null and does nothing.
void GDIDataStructure_I::DeleteMembers() {
  GDIDataTypeIterator_I* iterator = nullptr;
  {
    CExclusiveLock lock(m_ObjSave);
    if (m_pNode != nullptr) {
      FindMember(m_pNode, [](GDIDATA* member) {
        DeleteValueOf(member);
        return false;
      });
      m_pNode = nullptr;
    }
    iterator = m_pMemberIterator;
    m_pMemberIterator = nullptr;
  }
  // Deleted after the lock is let go: its destructor waits for running steps, and such a step may
  // still be reading this object.
  delete iterator;
}

void GDIDataStructure_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  GDIDataBaseType_I::SetInstanceVersion(version);
  PassVersionToMembers(m_pNode, version);
}

int16_t GDIDataStructure_I::Bind(GDIDATA* node, uint32_t ordValue) {
  CSharedLock lock(m_ObjSave);
  BindNode(node, ordValue);
  if (node == nullptr) {
    return 0;
  }
  GDIDATA* member = nullptr;
  // Ordinals count from 1 in member order: the members at indexes 0, 1 and 2 get 1, 2 and 3.
  for (uint32_t i = 0; node->GetStructMember(i, member) == 0; ++i) {
    // The members bound so far stay attached and go with the structure.
    const int16_t result = BindMember(member, i + 1);
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

int16_t GDIDataStructure_I::GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) {
  return HandOutIterator(m_pMemberIterator, iterator);
}

int16_t GDIDataStructure_I::GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member) {
  return FindByName(name, member);
}

int16_t GDIDataStructure_I::GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  // Ordinal 0 asks for index 2^32-1, which no structure has.
  GDIDATA* node = nullptr;
  // Reverses the numbering of Bind: ordinal 3 reads index 2. A failure returns the node's own code
  // and leaves member unchanged.
  const int16_t result = m_pNode->GetStructMember(ordValue - 1, node);
  if (result == 0) {
    member = FacadeOf(node);
  }
  return result;
}

// ------------------------------------------------------------ union

GDIDataUnion_I::GDIDataUnion_I() : GDIDataBaseType_I(gdidt_Union) {
  m_Facade.SetDataBaseTypePtr(this);
  m_pMemberIterator = new (std::nothrow) GDIDataTypeIterator_I(this);
}

GDIDataUnion_I::~GDIDataUnion_I() {
  Deactivate();
}

void GDIDataUnion_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
  DeleteMembers();
}

void GDIDataUnion_I::DeleteMembers() {
  GDIDataTypeIterator_I* iterator = nullptr;
  {
    CExclusiveLock lock(m_ObjSave);
    if (m_pNode != nullptr) {
      FindMember(m_pNode, [](GDIDATA* member) {
        DeleteValueOf(member);
        return false;
      });
      // The walk over the members does not reach the switch, so its value object is deleted
      // separately, while the node pointer is still there.
      GDIDATA* switchNode = nullptr;
      if (m_pNode->GetSwitchObj(switchNode) == 0) {
        DeleteValueOf(switchNode);
      }
      m_pNode = nullptr;
    }
    iterator = m_pMemberIterator;
    m_pMemberIterator = nullptr;
  }
  delete iterator;
}

// The switch keeps its version: it is no member.
void GDIDataUnion_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  GDIDataBaseType_I::SetInstanceVersion(version);
  PassVersionToMembers(m_pNode, version);
}

int16_t GDIDataUnion_I::Bind(GDIDATA* node, uint32_t ordValue) {
  CSharedLock lock(m_ObjSave);
  BindNode(node, ordValue);
  if (node == nullptr) {
    return 0;
  }
  GDIDATA* member = nullptr;
  int32_t label = 0;
  uint8_t isDefault = 0;
  for (uint32_t i = 0; node->GetUnionMember(i, member, label, isDefault) == 0; ++i) {
    // A union member's ordinal is its case label, not its place. Label 7 becomes ordinal 7, and
    // label -1 becomes 4294967295, which is what a caller has to pass to find that member.
    const int16_t result = BindMember(member, static_cast<uint32_t>(label));
    if (result != 0) {
      return result;
    }
  }
  GDIDATA* switchNode = nullptr;
  if (node->GetSwitchObj(switchNode) == 0 && switchNode != nullptr) {
    // Ordinal 1 may also belong to a member with label 1. The two do not collide, because the
    // search by ordinal walks the members and leaves out the switch.
    return BindMember(switchNode, 1);
  }
  return 0;
}

int16_t GDIDataUnion_I::GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) {
  return HandOutIterator(m_pMemberIterator, iterator);
}

int16_t GDIDataUnion_I::GDIDATAGetSwitchType(GDIDataBaseType*& switchValue) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDATA* switchNode = nullptr;
  const int16_t result = m_pNode->GetSwitchObj(switchNode);
  if (result != 0) {
    return result;
  }
  switchValue = FacadeOf(switchNode);
  return 0;
}

int16_t GDIDataUnion_I::GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member) {
  return FindByName(name, member);
}

// A label that no member carries is no member: -1031, out unchanged.
int16_t GDIDataUnion_I::GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  // Compares the ordinals that Bind stored in the value objects, so a member without one is passed
  // over.
  GDIDATA* found = FindMember(m_pNode, [ordValue](GDIDATA* node) {
    GDIDataBaseType_I* value = ValueOf(node);
    return value != nullptr && value->GDIDATAGetOrdValue() == ordValue;
  });
  if (found == nullptr) {
    return COCODE_NODE_MISSING;
  }
  member = FacadeOf(found);
  return 0;
}

// ------------------------------------------------------------ sequence

GDIDataSequence_I::GDIDataSequence_I() : GDIDataBaseType_I(gdidt_Sequence) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataSequence_I::~GDIDataSequence_I() {
  Deactivate();
}

void GDIDataSequence_I::Deactivate() {
  DeactivateElements();
}

int16_t GDIDataSequence_I::GDIDATASetValue(unsigned char* buffer) {
  return CopyElements(buffer, true);
}

int16_t GDIDataSequence_I::GDIDATAGetValue(unsigned char* buffer) {
  return CopyElements(buffer, false);
}

// Reads the element buffer where it is instead of moving the one element
// view there: callers positioned on another element keep their view.
int16_t GDIDataSequence_I::CopyElements(unsigned char* buffer, bool toElements) {
  // Copies all current elements as one packed block. No buffer size is passed in, so the caller
  // must provide room for the current size times the element size.
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  uint32_t count = 0;
  m_pNode->GetCurrentSize(count);
  // An empty sequence or a null buffer counts as done, without a look at the element buffer.
  if (count == 0 || buffer == nullptr) {
    return 0;
  }
  {
    // Covers the buffer pointers and the copy. The block ends before FollowWrittenLabels, which
    // runs without this lock.
    CInstanceSharedLock nodeLock(*m_pNode);
    if (!nodeLock.IsValid()) {
      return COERR_INVALIDOBJECT;
    }
    const DATAPROPERTIES& properties = *m_pNode->GetPropertiePtr();
    if (properties.elementType == nullptr) {
      return COCODE_NODE_MISSING;
    }
    if (properties.elementBuffer == nullptr) {
      return COCODE_INDEX_RANGE;
    }
    // For 10 elements of 8 bytes this is 80. The count is widened before the multiplication: on a
    // 64-bit platform 70000 elements of 70000 bytes give 4900000000, which would not fit in 32
    // bits.
    const size_t bytes = static_cast<size_t>(count) * properties.elementType->GetSize();
    if (!toElements) {
      std::memcpy(buffer, properties.elementBuffer, bytes);
      // Reading changes no label, so it ends here. Only a write goes on to the step below.
      return 0;
    }
    std::memcpy(properties.elementBuffer, buffer, bytes);
  }
  // The elements' bytes may carry new union labels: their unions select by
  // them, in the element view and in the elements' own nodes.
  return m_pNode->FollowWrittenLabels();
}

void GDIDataSequence_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  GDIDataBaseType_I::SetInstanceVersion(version);
  PassVersionToElements(version);
}

int16_t GDIDataSequence_I::Bind(GDIDATA* node, uint32_t ordValue) {
  CSharedLock lock(m_ObjSave);
  BindNode(node, ordValue);
  // A maximum of 0 stands for no limit. It is noted once at binding, and GDIDATAGetSequenceType
  // answers from this note without asking the node again.
  m_bUnlimited = node != nullptr && node->GetMaxElementNumber() == 0;
  return 0;
}

int16_t GDIDataSequence_I::GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  return ElementCopy(index, element);
}

int16_t GDIDataSequence_I::GDIDATAGetSequenceType(GDISEQUENCETYPE* type) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  if (type != nullptr) {
    *type = m_bUnlimited ? st_Unlimited : st_Limited;
  }
  return 0;
}

// Reads the node without a check of its own, so callers must hold the lock and have found the
// object bound.
void GDIDataSequence_I::WriteSizeLines(const char* operation, bool set, uint32_t number) {
  const char* name = Text(m_pNode->GetName());
  g_MonitorLog.LogSizeValue(name, operation, &m_Facade, this, m_pNode, number);
  GDIENGINE::MonitorULongValue(name, set, &number);
}

int16_t GDIDataSequence_I::GDIDATAGetMaxElementNumber(uint32_t* maximum) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  const uint32_t number = m_pNode->GetMaxElementNumber();
  if (maximum != nullptr) {
    *maximum = number;
  }
  WriteSizeLines("GDIDATAGetMaxElementNumber", false, number);
  return 0;
}

int16_t GDIDataSequence_I::GDIDATAGetCurrentSize(uint32_t* size) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  uint32_t number = 0;
  m_pNode->GetCurrentSize(number);
  if (size != nullptr) {
    *size = number;
  }
  WriteSizeLines("GDIDATAGetCurrentSize", false, number);
  return 0;
}

int16_t GDIDataSequence_I::GDIDATASetCurrentSize(uint32_t size) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  // Written before the node is asked, so the requested size is passed to the monitor even if
  // SetCurrentSize then refuses it.
  WriteSizeLines("GDIDATASetCurrentSize", true, size);
  return m_pNode->SetCurrentSize(size);
}

int16_t GDIDataSequence_I::GDIDATAGetElementType(GDIDATATYPE* type) {
  return ElementType(type);
}

// ------------------------------------------------------------ array

GDIDataArray_I::GDIDataArray_I() : GDIDataBaseType_I(gdidt_Array) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataArray_I::~GDIDataArray_I() {
  Deactivate();
}

void GDIDataArray_I::Deactivate() {
  DeactivateElements();
}

void GDIDataArray_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  GDIDataBaseType_I::SetInstanceVersion(version);
  PassVersionToElements(version);
}

int16_t GDIDataArray_I::GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  return ElementCopy(index, element);
}

uint32_t GDIDataArray_I::GDIDATAGetMaxElementNumber() {
  CSharedLock lock(m_ObjSave);
  // The return value is the number itself, which leaves no room for an error code: an unbound
  // array answers 0, where a sequence answers COERR_INVALIDOBJECT.
  return m_pNode != nullptr ? m_pNode->GetMaxElementNumber() : 0;
}

int16_t GDIDataArray_I::GDIDATAGetElementType(GDIDATATYPE* type) {
  return ElementType(type);
}

// ------------------------------------------------------------ member iterator

GDIDataTypeIterator_I::GDIDataTypeIterator_I(GDIDataBaseType_I* owner) : m_pOwner(owner) {
  m_Facade.SetGDIIteratorPtr(this);
}

GDIDataTypeIterator_I::~GDIDataTypeIterator_I() {
  Deactivate();
}

int16_t GDIDataTypeIterator_I::GDICOGetFirstItem(GDIDataBaseType*& item) {
  CSharedLock lock(m_ObjSave);
  if (!m_bObjActivated) {
    return COERR_INVALIDOBJECT;
  }
  item = nullptr;
  // Starts over from wherever an earlier walk stood. With three members the positions run 0, 1, 2,
  // and position 3 answers the end of the iteration.
  m_Position = 0;
  return ReadMember(item);
}

int16_t GDIDataTypeIterator_I::GDICOGetNextItem(GDIDataBaseType*& item) {
  CSharedLock lock(m_ObjSave);
  if (!m_bObjActivated) {
    return COERR_INVALIDOBJECT;
  }
  item = nullptr;
  // Past the end every later call stays past it.
  if (m_Position < UINT32_MAX) {
    // Without the limit, a step from UINT32_MAX would wrap to 0 and hand out the first member
    // again.
    ++m_Position;
  }
  return ReadMember(item);
}

// Relies on its callers to have set item to null. An owner without a node, or one that is neither
// structure nor union, answers 0 and leaves that null, so a 0 alone does not prove that there is
// an item.
int16_t GDIDataTypeIterator_I::ReadMember(GDIDataBaseType*& item) {
  GDIDATA* node = m_pOwner != nullptr ? m_pOwner->GetNode() : nullptr;
  if (node == nullptr) {
    return 0;
  }
  // A retired node is refused before its members are read.
  if (node->IsRetired()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDATA* member = nullptr;
  int16_t result = 0;
  if (node->GetDataType() == dt_Struct) {
    result = node->GetStructMember(m_Position, member);
  } else if (node->GetDataType() == dt_Union) {
    int32_t label = 0;
    uint8_t isDefault = 0;
    result = node->GetUnionMember(m_Position, member, label, isDefault);
  } else {
    return 0;
  }
  // The node reports a position past its last member as a range error. For a walk that is the
  // normal end, so it gets the code that callers of an iterator wait for, while other errors pass
  // through unchanged.
  if (result == COCODE_INDEX_RANGE) {
    return COCODE_END_OF_ITERATION;
  }
  if (result == 0) {
    item = GDIDataBaseType_I::FacadeOf(member);
  }
  return result;
}
