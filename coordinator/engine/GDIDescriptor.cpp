/*
 * Builds, searches and tears down a tree of descriptors whose levels are linked by lists of
 * pointers. The add methods look for the id under the list's lock and append only when it is
 * absent, so repeated definitions of one id end up on one descriptor. Data objects reach a
 * descriptor through its setters and go back to the driver for deletion, because the driver's
 * member map decides whether they may be deleted. Teardown runs from the top: a module leaves the
 * driver's table, deletes what hangs below it and then gives up its own data, so the driver must
 * outlive its descriptors.
 */
#include "GDIDescriptor.h"

#include <new>

#include "COErr.h"
#include "GDIData.h"
#include "GDIDriver.h"

namespace {

// The first element of a descriptor list whose id matches, or null.
template <class TDescriptor>
TDescriptor* FindById(SharedMemory<TDescriptor*>& list, uint32_t id) {
  // Takes no lock of its own. AddById and AddModuleDescriptor call it with the list locked, so
  // that the search and the append that follows form one step and two threads cannot both add the
  // same id.
  const uint32_t count = list.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    TDescriptor* descriptor = nullptr;
    // A failed read or a null entry is skipped and the search goes on, so a gap does not hide a
    // later match.
    if (list.Read(i, descriptor) == 0 && descriptor != nullptr && descriptor->GetId() == id) {
      return descriptor;
    }
  }
  return nullptr;
}

// Add: an existing id keeps its descriptor, renamed when a name is given;
// otherwise make() makes a new one, which is appended.
template <class TDescriptor, class TMake>
int16_t AddById(SharedMemory<TDescriptor*>& list, TDescriptor*& out, const STRING& name, uint32_t id, TMake&& make) {
  // Cleared first, so that a caller sees null after a failure and never a pointer left from an
  // earlier call.
  out = nullptr;
  list.LockMemory();
  TDescriptor* descriptor = FindById(list, id);
  if (descriptor != nullptr) {
    list.UnLockMemory();
    // With id 7 held as "A", adding 7 with a blank name returns the same descriptor still called
    // "A", while adding it as "B" returns it renamed. No second entry appears in either case.
    if (!name.IsBlank()) {
      descriptor->SetName(name);
    }
    out = descriptor;
    return 0;
  }
  descriptor = make();
  // Covers both a failed allocation, where the delete below acts on null and does nothing, and a
  // failed append, where the new descriptor is in no list and would otherwise leak.
  if (descriptor == nullptr || list.Add(descriptor) != 0) {
    list.UnLockMemory();
    delete descriptor;
    return COERR_MEMORY;
  }
  list.UnLockMemory();
  out = descriptor;
  return 0;
}

// Takes index 0 off the list and deletes it until the list is empty.
template <class TDescriptor>
void DeleteAllOf(SharedMemory<TDescriptor*>& list) {
  list.LockMemory();
  TDescriptor* descriptor = nullptr;
  // The failing read of index 0 is what ends the loop. The entry leaves the list before its
  // descriptor is deleted, so the list never holds a pointer to a destroyed object.
  while (list.Read(0, descriptor) == 0) {
    list.Delete(0);
    delete descriptor;
  }
  list.UnLockMemory();
}

}  // namespace

// ------------------------------------------------------------ base

GDIDESCRIPTOR::GDIDESCRIPTOR(const STRING& name, int32_t kind, GDIDRIVER* driver)
    : m_Name(name), m_Kind(kind), m_pDriver(driver) {}

// Runs after the derived destructors. They need m_pDriver for DeleteData, which is why data
// objects are given up there and not here.
GDIDESCRIPTOR::~GDIDESCRIPTOR() {
  m_pDriver = nullptr;
}

void GDIDESCRIPTOR::SetName(STRING name) {
  m_Name = name;
}

void GDIDESCRIPTOR::CopyName(STRING& name) {
  name = m_Name;
}

STRING GDIDESCRIPTOR::GetName() {
  return m_Name;
}

uint32_t GDIDESCRIPTOR::GetId() {
  return m_Id;
}

// The slot ends up null in every case. Without a driver the object is only let go of, not deleted.
void GDIDESCRIPTOR::DeleteData(GDIDATA*& data) {
  if (data != nullptr && m_pDriver != nullptr) {
    m_pDriver->DeleteMember(data);
  }
  data = nullptr;
}

void GDIDESCRIPTOR::TakeData(GDIDATA*& slot, GDIDATA* data) {
  // A filled slot never changes here, and passing null does not empty it: with A held, null leaves
  // A, A leaves A, and B goes to the driver for deletion while A stays. The caller must not use B
  // afterwards.
  if (slot != nullptr && data != nullptr) {
    // Handing the held object again keeps it.
    if (data != slot && m_pDriver != nullptr) {
      m_pDriver->DeleteMember(data);
    }
    return;
  }
  slot = data;
}

void GDIDESCRIPTOR::SetInDataObj(GDIDATA* data) {
  TakeData(m_pDataObj, data);
}

// Each expansion defines one forwarding method. Without a driver it returns COERR_MEMORY and
// leaves node as the caller set it, so callers should test the code and not node.
#define GDI_DESCRIPTOR_FACTORY(NAME)                                                  \
  int16_t GDIDESCRIPTOR::NAME(STRING name, STRING instanceName, GDIDATA*& node) {     \
    return m_pDriver != nullptr ? m_pDriver->NAME(name, instanceName, node) : COERR_MEMORY; \
  }
GDI_DESCRIPTOR_FACTORY(CreateDataTypeChar)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeBoolean)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeShort)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeUShort)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeEnum)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeLong)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeULong)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeFloat)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeDouble)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeStruct)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeOctet)
GDI_DESCRIPTOR_FACTORY(CreateDataTypeFuncObjRef)
#undef GDI_DESCRIPTOR_FACTORY

int16_t GDIDESCRIPTOR::CreateDataTypeArray(STRING name, STRING instanceName, uint32_t elementCount,
                                           GDIDATA* elementType, GDIDATA*& node) {
  return m_pDriver != nullptr ? m_pDriver->CreateDataTypeArray(name, instanceName, elementCount, elementType, node)
                              : COERR_MEMORY;
}

int16_t GDIDESCRIPTOR::CreateDataTypeSequence(STRING name, STRING instanceName, uint32_t maximumLength,
                                              GDIDATA* elementType, GDIDATA*& node) {
  return m_pDriver != nullptr
             ? m_pDriver->CreateDataTypeSequence(name, instanceName, maximumLength, elementType, node)
             : COERR_MEMORY;
}

int16_t GDIDESCRIPTOR::CreateDataTypeUnion(STRING name, STRING instanceName, GDIDATA* switchNode,
                                           GDIDATA* defaultMember, GDIDATA*& node) {
  return m_pDriver != nullptr ? m_pDriver->CreateDataTypeUnion(name, instanceName, switchNode, defaultMember, node)
                              : COERR_MEMORY;
}

int16_t GDIDESCRIPTOR::CreateDataType(const DCDParser::CDataType* type, GDIDATA*& node) {
  return m_pDriver != nullptr ? m_pDriver->CreateDataType(type, node) : COERR_MEMORY;
}

// ------------------------------------------------------------ module

MODULEDESCRIPTOR::MODULEDESCRIPTOR(uint32_t moduleId, const STRING& name, GDIDRIVER* driver)
    : GDIDESCRIPTOR(name, eDescriptorModule, driver), m_Interfaces(1, 1) {
  m_Id = moduleId;
}

MODULEDESCRIPTOR::~MODULEDESCRIPTOR() {
  // Leaves the driver's table before anything below is deleted, so a lookup by id cannot return a
  // module that is half torn down.
  if (m_pDriver != nullptr) {
    m_pDriver->RemoveModuleDescriptor(this);
  }
  DeleteAllOf(m_Interfaces);
  DeleteData(m_pDataObj);
}

int16_t MODULEDESCRIPTOR::AddInterfaceDescriptor(INTERFACEDESCRIPTOR*& descriptor, const STRING& name,
                                                 uint32_t interfaceId) {
  // The lambda runs only when the id is new. It passes this as the parent, a plain back pointer
  // that stays valid because the module deletes its interfaces in its own destructor.
  return AddById(m_Interfaces, descriptor, name, interfaceId, [&] {
    return new (std::nothrow) INTERFACEDESCRIPTOR(name, m_pDriver, interfaceId, this);
  });
}

INTERFACEDESCRIPTOR* MODULEDESCRIPTOR::GetInterfaceDescriptor(uint32_t interfaceId) {
  return FindById(m_Interfaces, interfaceId);
}

// ------------------------------------------------------------ interface

INTERFACEDESCRIPTOR::INTERFACEDESCRIPTOR(const STRING& name, GDIDRIVER* driver, uint32_t interfaceId,
                                         MODULEDESCRIPTOR* module)
    : GDIDESCRIPTOR(name, eDescriptorInterface, driver), m_ComObjects(1, 1), m_Operations(1, 1), m_pModule(module) {
  m_Id = interfaceId;
}

INTERFACEDESCRIPTOR::~INTERFACEDESCRIPTOR() {
  DeleteAllOf(m_ComObjects);
  DeleteAllOf(m_Operations);
  DeleteData(m_pDataObj);
}

int16_t INTERFACEDESCRIPTOR::AddComObjDescriptor(COMOBJDESCRIPTOR*& descriptor, const STRING& name, uint32_t id,
                                                 uint8_t readOnly, uint8_t isParameter) {
  // For an id already in the list, readOnly and isParameter have no effect: the descriptor keeps
  // the kind and the flag it was made with. Attributes and parameters share this list, so they
  // also share one range of ids.
  return AddById(m_ComObjects, descriptor, name, id, [&] {
    return new (std::nothrow) COMOBJDESCRIPTOR(name, readOnly, isParameter, id, m_pDriver, this);
  });
}

COMOBJDESCRIPTOR* INTERFACEDESCRIPTOR::GetComObjDescriptor(uint32_t id) {
  return FindById(m_ComObjects, id);
}

int16_t INTERFACEDESCRIPTOR::AddOperationDescriptor(OPERATIONDESCRIPTOR*& descriptor, const STRING& name,
                                                    uint32_t operationId) {
  // Operations have a list of their own, so an operation and a com object of the same interface
  // may carry the same id.
  return AddById(m_Operations, descriptor, name, operationId, [&] {
    return new (std::nothrow) OPERATIONDESCRIPTOR(name, operationId, m_pDriver, this);
  });
}

OPERATIONDESCRIPTOR* INTERFACEDESCRIPTOR::GetDescriptor(uint32_t operationId) {
  return FindById(m_Operations, operationId);
}

uint32_t INTERFACEDESCRIPTOR::GetModuleId() const {
  // Zero stands for "no module", but a module whose id is 0 gives the same answer.
  return m_pModule != nullptr ? m_pModule->GetId() : 0;
}

// ------------------------------------------------------------ com object

COMOBJDESCRIPTOR::COMOBJDESCRIPTOR(const STRING& name, uint8_t readOnly, uint8_t isParameter, uint32_t id,
                                   GDIDRIVER* driver, INTERFACEDESCRIPTOR* owner)
    : GDIDESCRIPTOR(name, isParameter == 1 ? eDescriptorParameter : eDescriptorAttribute, driver),
      m_bReadOnly(readOnly),
      m_pInterface(owner) {
  m_Id = id;
}

COMOBJDESCRIPTOR::~COMOBJDESCRIPTOR() {
  DeleteData(m_pDataObj);
  m_pInterface = nullptr;
}

// ------------------------------------------------------------ operation

OPERATIONDESCRIPTOR::OPERATIONDESCRIPTOR(const STRING& name, uint32_t operationId, GDIDRIVER* driver,
                                         INTERFACEDESCRIPTOR* owner)
    : GDIDESCRIPTOR(name, eDescriptorOperation, driver), m_pInterface(owner) {
  m_Id = operationId;
}

OPERATIONDESCRIPTOR::~OPERATIONDESCRIPTOR() {
  m_pDataObj = nullptr;
  m_pOutDataObj = nullptr;
  m_pInterface = nullptr;
}

void OPERATIONDESCRIPTOR::SetOutDataObj(GDIDATA* data) {
  TakeData(m_pOutDataObj, data);
}

// ------------------------------------------------------------ the driver's table

int16_t GDIDRIVER::AddModuleDescriptor(MODULEDESCRIPTOR*& descriptor, uint32_t moduleId, const STRING& name,
                                       GDIDATA* initiateData) {
  // Takes charge of initiateData on every path: it is stored in a new module, kept if the existing
  // module already holds it, or passed to DeleteMember. The caller must not delete it after the
  // call.
  descriptor = nullptr;
  m_DescriptionTable.LockMemory();
  MODULEDESCRIPTOR* existing = FindById(m_DescriptionTable, moduleId);
  if (existing != nullptr) {
    m_DescriptionTable.UnLockMemory();
    if (!name.IsBlank()) {
      existing->SetName(name);
    }
    // The module keeps the connecting data it has.
    if (initiateData != nullptr && initiateData != existing->GetInitiateParamData()) {
      // The data may have been made by another driver, and the member map that knows it is that
      // driver's, so the deletion goes there when an owner is known.
      GDIDRIVER* owner = initiateData->GetGDIDriverPtr();
      (owner != nullptr ? owner : this)->DeleteMember(initiateData);
    }
    descriptor = existing;
    return 0;
  }
  MODULEDESCRIPTOR* made = new (std::nothrow) MODULEDESCRIPTOR(moduleId, name, this);
  if (made == nullptr || m_DescriptionTable.Add(made) != 0) {
    // Unlocked before made is deleted, since its destructor calls RemoveModuleDescriptor, which
    // takes the table's lock itself. The data has not been stored in made yet, so it is not
    // deleted a second time there.
    m_DescriptionTable.UnLockMemory();
    if (initiateData != nullptr) {
      DeleteMember(initiateData);
    }
    delete made;
    return COERR_MEMORY;
  }
  m_DescriptionTable.UnLockMemory();
  made->SetInitiateParamData(initiateData);
  descriptor = made;
  return 0;
}

MODULEDESCRIPTOR* GDIDRIVER::GetModuleDescriptor(uint32_t moduleId) {
  return FindById(m_DescriptionTable, moduleId);
}

int16_t GDIDRIVER::RemoveModuleDescriptor(MODULEDESCRIPTOR* descriptor) {
  m_DescriptionTable.LockMemory();
  const uint32_t count = m_DescriptionTable.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    MODULEDESCRIPTOR* entry = nullptr;
    // Compares the pointer, not the id, so destroying a module that was never appended cannot
    // remove another one with the same id. Finding nothing is normal and still returns 0.
    if (m_DescriptionTable.Read(i, entry) == 0 && entry == descriptor) {
      m_DescriptionTable.Delete(i);
      // The search must stop here, because count and the later indexes no longer fit the list
      // after the removal.
      break;
    }
  }
  m_DescriptionTable.UnLockMemory();
  return 0;
}

void GDIDRIVER::DeleteModuleDescriptors() {
  MODULEDESCRIPTOR* descriptor = nullptr;
  while (m_DescriptionTable.Read(0, descriptor) == 0) {
    // Removed before the delete, so the module destructor's own call of RemoveModuleDescriptor
    // finds no entry and changes nothing.
    m_DescriptionTable.Delete(0);
    delete descriptor;
  }
}
