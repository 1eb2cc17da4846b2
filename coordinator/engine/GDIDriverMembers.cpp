// The data objects of a driver: the member map and the factories of data
// nodes, which make free-standing trees the driver owns until they are
// deleted or adopted by a container.
#include <new>

#include "COErr.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "GDIData.h"
#include "GDIDriver.h"

namespace {

// Its lock throws an integer when memory is short.
GDIDATA* NewRoot(GDIDRIVER* driver) {
  // The nothrow form covers only the allocation itself; the constructor can still throw, and the
  // integer is turned into the same null result. Any other exception type passes through.
  try {
    return new (std::nothrow) GDIDATA(driver, nullptr);
  } catch (int) {
    return nullptr;
  }
}

}  // namespace

// Makes a node that is not yet in the member map; FinishData has to follow to register it. The
// size is updated last because the data type must be set by then.
GDIDATA* GDIDRIVER::NewData(const STRING& name, const STRING& instanceName, int32_t dataType) {
  GDIDATA* node = NewRoot(this);
  if (node != nullptr) {
    node->SetName(name);
    node->SetInstanceName(instanceName);
    node->SetDataType(dataType);
    node->UpdateSize();
  }
  return node;
}

// Takes over the node in every case: it is either registered and handed out, or deleted with out
// left null. A null node stands for a failed allocation, so factories can pass on their result
// unchecked.
int16_t GDIDRIVER::FinishData(GDIDATA* node, GDIDATA*& out) {
  out = nullptr;
  if (node == nullptr) {
    return COERR_MEMORY;
  }
  const int16_t result = AddMember(node);
  if (result != 0) {
    // An unregistered node would have no owner, so it is deleted, along with what a container has
    // adopted.
    delete node;
    return result;
  }
  out = node;
  return 0;
}

// The common path of the factories without child nodes, which differ only in the type code. The
// driver lock covers making the node and is released before FinishData enters it in the map.
int16_t GDIDRIVER::CreateSimpleData(const STRING& name, const STRING& instanceName, int32_t dataType,
                                    GDIDATA*& out) {
  m_ObjSave.LockNonExclusive(true);
  GDIDATA* node = NewData(name, instanceName, dataType);
  m_ObjSave.UnLockNonExclusive();
  return FinishData(node, out);
}

int16_t GDIDRIVER::CreateDataTypeChar(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Char, out);
}

int16_t GDIDRIVER::CreateDataTypeBoolean(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Boolean, out);
}

int16_t GDIDRIVER::CreateDataTypeShort(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Short, out);
}

int16_t GDIDRIVER::CreateDataTypeUShort(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_UShort, out);
}

int16_t GDIDRIVER::CreateDataTypeEnum(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Enum, out);
}

int16_t GDIDRIVER::CreateDataTypeLong(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Long, out);
}

int16_t GDIDRIVER::CreateDataTypeULong(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_ULong, out);
}

int16_t GDIDRIVER::CreateDataTypeFloat(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Float, out);
}

int16_t GDIDRIVER::CreateDataTypeDouble(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Double, out);
}

int16_t GDIDRIVER::CreateDataTypeOctet(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Octet, out);
}

int16_t GDIDRIVER::CreateDataTypeStruct(STRING name, STRING instanceName, GDIDATA*& out) {
  return CreateSimpleData(name, instanceName, dt_Struct, out);
}

int16_t GDIDRIVER::CreateDataTypeFuncObjRef(STRING name, STRING instanceName, GDIDATA*& out) {
  // The type code of a function object reference depends on the driver's version, so the same call
  // can give different nodes for different drivers.
  return CreateSimpleData(name, instanceName, IsVersion44_45() != 0 ? dt_DevFuncRef44 : dt_DevFuncRef, out);
}

// For an array the number is the element count, for a sequence the greatest length;
// CreateContainerData stores both through SetMaxElementNumber.
int16_t GDIDRIVER::CreateDataTypeArray(STRING name, STRING instanceName, uint32_t elementCount,
                                       GDIDATA* elementType, GDIDATA*& out) {
  return CreateContainerData(name, instanceName, dt_Array, elementCount, elementType, out);
}

int16_t GDIDRIVER::CreateDataTypeSequence(STRING name, STRING instanceName, uint32_t maximumLength,
                                          GDIDATA* elementType, GDIDATA*& out) {
  return CreateContainerData(name, instanceName, dt_Sequence, maximumLength, elementType, out);
}

int16_t GDIDRIVER::CreateContainerData(const STRING& name, const STRING& instanceName, int32_t dataType,
                                       uint32_t elementCount, GDIDATA* elementType, GDIDATA*& out) {
  m_ObjSave.LockNonExclusive(true);
  GDIDATA* node = NewData(name, instanceName, dataType);
  // If no node could be made, the element type is left untouched in the member map and the driver
  // still owns it. It changes owner only once there is a container to take it.
  if (node != nullptr) {
    node->SetMaxElementNumber(elementCount);
    // A null element type is accepted and gives a container without one.
    if (elementType != nullptr) {
      // The container owns its element type from now on.
      RemoveMember(elementType);
      if (dataType == dt_Array) {
        node->SetArrayElementType(elementType);
      } else {
        node->SetSequenceElementType(elementType);
      }
    }
  }
  m_ObjSave.UnLockNonExclusive();
  return FinishData(node, out);
}

// Switch and default member are both optional. Each leaves the member map before the union adopts
// it, so that it has one owner and DeleteMember no longer accepts it on its own.
int16_t GDIDRIVER::CreateDataTypeUnion(STRING name, STRING instanceName, GDIDATA* switchNode,
                                       GDIDATA* defaultMember, GDIDATA*& out) {
  m_ObjSave.LockNonExclusive(true);
  GDIDATA* node = NewData(name, instanceName, dt_Union);
  if (node != nullptr) {
    if (switchNode != nullptr) {
      RemoveMember(switchNode);
      node->SetSwitchObj(switchNode);
    }
    if (defaultMember != nullptr) {
      RemoveMember(defaultMember);
      node->AddUnionDefaultMember(defaultMember);
    }
  }
  m_ObjSave.UnLockNonExclusive();
  return FinishData(node, out);
}

// Builds the whole tree from a described type, with a blank instance name at its root.
int16_t GDIDRIVER::CreateDataType(const DCDParser::CDataType* type, GDIDATA*& out) {
  out = nullptr;
  m_ObjSave.LockNonExclusive(true);
  GDIDATA* node = NewRoot(this);
  const int16_t result = node != nullptr ? node->BuildFromType(type, STRING("")) : COERR_MEMORY;
  m_ObjSave.UnLockNonExclusive();
  if (result != 0) {
    // A partly built tree goes with its root; after a failed allocation node is null and the
    // delete does nothing.
    delete node;
    return result;
  }
  return FinishData(node, out);
}

// Gives a registered node with no name, type or size set here; filling it is left to the caller.
int16_t GDIDRIVER::CreateEmptyData(GDIDATA*& out) {
  return FinishData(NewRoot(this), out);
}

int16_t GDIDRIVER::CreateConnectingData(uint32_t moduleId, GDIDATA*& out) {
  out = nullptr;
  // The lock is held from the lookup through the build, so the module found is the one the tree is
  // built from.
  m_ObjSave.LockNonExclusive(true);
  DCDParser::CModule* module = nullptr;
  if (!m_DCD.GetModuleByID(module, moduleId)) {
    m_ObjSave.UnLockNonExclusive();
    return COERR_MODULNOTFOUND;
  }
  GDIDATA* node = NewRoot(this);
  int16_t result = node != nullptr ? node->BuildFromModule(module) : COERR_MEMORY;
  m_ObjSave.UnLockNonExclusive();
  // COCODE_INCOMPLETE_TYPE becomes 0 with out still null, so a caller must test out as well as the
  // result.
  if (result != 0) {
    delete node;
    // A module without connecting data has none to hand out.
    return result == COCODE_INCOMPLETE_TYPE ? 0 : result;
  }
  return FinishData(node, out);
}

int16_t GDIDRIVER::CopyDataByName(const STRING& name, const STRING& instanceName, GDIDATA*& out) {
  out = nullptr;
  GDIINSTANCE* member = nullptr;
  // The member map can hold objects of other kinds, so the kind is checked before the cast to
  // GDIDATA further down.
  if (FindMemberByName(name, member) != 0 || member->GetKind() != eKindData) {
    return COCODE_MEMBER_UNKNOWN;
  }
  GDIDATA* copy = NewRoot(this);
  if (copy == nullptr) {
    return COERR_MEMORY;
  }
  copy->CopyFrom(static_cast<GDIDATA*>(member));
  // The detaching and the new instance name come after CopyFrom, so that they apply to the
  // finished copy and are not overwritten by it.
  copy->DetachFromBlock();
  copy->SetInstanceName(instanceName);
  return FinishData(copy, out);
}

// Compares GetName, not the instance name. Where several members share a name, the first one the
// map visits is returned. If none matches, out is left as it was.
int16_t GDIDRIVER::FindMemberByName(const STRING& name, GDIINSTANCE*& out) {
  GDIINSTANCE* found = nullptr;
  m_Members.Visit([&](GDIINSTANCE*, GDIINSTANCE* member) {
    if (member->GetName() == name) {
      found = member;
      return false;
    }
    return true;
  });
  if (found == nullptr) {
    return COCODE_MEMBER_UNKNOWN;
  }
  out = found;
  return 0;
}

int16_t GDIDRIVER::AddMember(GDIINSTANCE* member) {
  // The member is both key and value, which lets the other methods look a pointer up by address
  // alone. Any failed insert is reported as COERR_MEMORY.
  return m_Members.Insert(member, member) == 0 ? 0 : COERR_MEMORY;
}

// Only ends the registration; the object lives on and whoever called must see that it has an
// owner.
void GDIDRIVER::RemoveMember(GDIINSTANCE* member) {
  m_Members.Remove(member);
}

// Deletes only what is still registered. A node adopted by a container has left the map, so it is
// refused with COCODE_MEMBER_UNKNOWN and cannot be deleted behind its container's back.
int16_t GDIDRIVER::DeleteMember(GDIINSTANCE* member) {
  GDIINSTANCE* registered = nullptr;
  if (member == nullptr || m_Members.Find(member, registered) != 0) {
    return COCODE_MEMBER_UNKNOWN;
  }
  // Its destructor leaves the map.
  delete member;
  return 0;
}

// Tests by address without reading the object, so it can be asked about a pointer whose object may
// be gone.
bool GDIDRIVER::IsMember(GDIINSTANCE* member) {
  GDIINSTANCE* registered = nullptr;
  return member != nullptr && m_Members.Find(member, registered) == 0;
}
