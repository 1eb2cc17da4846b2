#include "ObjectIterators_I.h"

#include <new>

#include "COErr.h"
#include "EngineTestPoint.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIWorkSpace_I.h"
#include "VDConnection.h"

namespace {

// The connection that a deletion of the owner deletes: a walk of a report
// that the deletion lets in beside it passes over it.
bool InDeletionBy(const GDIWorkSpace_I* owner, const VDCONNECTION* connection) {
  return owner != nullptr && owner->IsConnectionInDeletion(connection);
}

}  // namespace

DCDComObjectIterator_I::DCDComObjectIterator_I(SharedMemory<DCDComObject_I*>* comObjects)
    : GDIListIterator_I(comObjects, "DCDComObjectIterator_I") {
  m_Facade.SetGDIIteratorPtr(this);
}

DCDComObjectIterator_I::~DCDComObjectIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

DCDOperationIterator_I::DCDOperationIterator_I(SharedMemory<DCDOperation_I*>* operations)
    : GDIListIterator_I(operations, "DCDOperationIterator_I") {
  m_Facade.SetGDIIteratorPtr(this);
}

DCDOperationIterator_I::~DCDOperationIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

DCDDevFuncIterator_I::DCDDevFuncIterator_I(DCDParser::CModule* module)
    : GDIListIterator_I(nullptr, "DCDDevFuncIterator_I"), m_DeviceFunctions(5, 2), m_pModule(module) {
  // The list is a member of this class, made after the walk's base.
  m_pList = &m_DeviceFunctions;
  m_ObjSave.SetDebugName(STRING("Typ_DCDDevFuncIterator_I"));
  m_Facade.SetGDIIteratorPtr(this);
}

DCDDevFuncIterator_I::~DCDDevFuncIterator_I() {
  {
    CExclusiveLock lock(m_ObjSave);
    CListLock<DCDDeviceFunction_I*> listLock(m_DeviceFunctions);
    const uint32_t count = m_DeviceFunctions.CountElements();
    for (uint32_t i = 0; i < count; ++i) {
      DCDDeviceFunction_I* item = nullptr;
      if (m_DeviceFunctions.Read(i, item) == 0) {
        delete item;
      }
    }
    m_DeviceFunctions.DeleteAll();
  }
  Deactivate();
}

GDIComObjectIterator_I::GDIComObjectIterator_I(DCDBaseItem_I* owner) : m_pOwner(owner) {
  m_Facade.SetGDIIteratorPtr(this);
}

GDIComObjectIterator_I::~GDIComObjectIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

GDIOperationIterator_I::GDIOperationIterator_I(DCDBaseItem_I* owner) : m_pOwner(owner) {
  m_Facade.SetGDIIteratorPtr(this);
}

GDIOperationIterator_I::~GDIOperationIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

GDIDeviceConnectionIterator_I::GDIDeviceConnectionIterator_I() {
  m_Facade.SetGDIIteratorPtr(this);
}

GDIDeviceConnectionIterator_I::~GDIDeviceConnectionIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

GDIDevFuncIterator_I::GDIDevFuncIterator_I() {
  m_Facade.SetGDIIteratorPtr(this);
}

GDIDevFuncIterator_I::~GDIDevFuncIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int16_t DCDDevFuncIterator_I::FillList() {
  if (m_DeviceFunctions.CountElements() != 0 || m_pModule == nullptr) {
    return 0;
  }
  DCDParser::CInterface* interface = nullptr;
  for (bool found = m_pModule->GetFirstInterface(interface); found;
       found = m_pModule->GetNextInterface(interface, interface)) {
    DCDDeviceFunction_I* item = nullptr;
    try {
      item = new (std::nothrow) DCDDeviceFunction_I(interface);
    } catch (int) {
      item = nullptr;  // its lock could not be made
    }
    if (item == nullptr) {
      return COERR_MEMORY;
    }
    const int16_t status = item->GetCreationStatus();
    if (status != 0) {
      delete item;
      return status;
    }
    if (m_DeviceFunctions.Add(item) == -1) {
      delete item;
      return COERR_MEMORY;
    }
  }
  return 0;
}

int16_t DCDDevFuncIterator_I::GDICOGetFirstItem(DCDDeviceFunction*& item) {
  {
    CMethodFrame frame(this, __LINE__, m_className, "GDICOGetFirstItem");
    if (!frame.IsActive()) {
      return COERR_INVALIDOBJECT;
    }
    // Items made before a failure stay; the list is not filled again while
    // it holds any.
    CListLock<DCDDeviceFunction_I*> listLock(m_DeviceFunctions);
    const int16_t filled = FillList();
    if (filled != 0) {
      return filled;
    }
  }
  return GDIListIterator_I::GDICOGetFirstItem(item);
}

int16_t DCDDevFuncIterator_I::GDICOGetNextItem(DCDDeviceFunction*& item) {
  return GDIListIterator_I::GDICOGetNextItem(item);
}

// A member that a macro run made and no refresh gave an API object yet is
// handed out as a null item with 0; one the driver deleted under a refused
// function deletion (retired, answering -1021) is passed over. Each step
// starts from the iterator's own position (none: only a first step walks).
// A step holds the owning function's lock shared before the iterator's own
// (owner before child): every deletion of the function or of its members
// takes that lock exclusively, so the engine function and the member the
// step looks at stay until it ends, and the function read under it is the
// one still attached (docs/object-lifetimes.md).
template <class TMember, class TObject_I, class TFacade>
int16_t WalkMembers(GDIIterator_I* iterator, DCDBaseItem_I* owner, const char* className, const char* method,
                    GDIDEVICEFUNCTION* const& deviceFunction, bool first,
                    int16_t (GDIDEVICEFUNCTION::*step)(TMember*&),
                    int16_t (GDIDEVICEFUNCTION::*next)(TMember*&), std::atomic<TMember*>& position,
                    TFacade* (TObject_I::*facadeOf)(), TFacade*& item) {
  CMethodFrame ownerFrame(owner, __LINE__, className, method);
  if (!ownerFrame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  CMethodFrame frame(iterator, __LINE__, className, method);
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (deviceFunction == nullptr) {
    return COCODE_END_OF_ITERATION;
  }
  TMember* member = position.load();
  if (!first && member == nullptr) {
    return COCODE_END_OF_ITERATION;  // no walk begun
  }
  int16_t result = (deviceFunction->*step)(member);
  while (result == 0 && member != nullptr && member->IsRetired()) {
    result = (deviceFunction->*next)(member);
  }
  if (result == 0) {
    position.store(member);
    EngineTestPoint(eTestPointMemberWalkFound, member);
    auto* object = member != nullptr ? static_cast<TObject_I*>(member->GetExternObjPtr()) : nullptr;
    item = object != nullptr ? (object->*facadeOf)() : nullptr;
  }
  return result;
}

int16_t GDIComObjectIterator_I::GDICOGetFirstItem(GDIComObject*& item) {
  return WalkMembers(this, m_pOwner, "GDIComObjectIterator_I", "GDICOGetFirstItem", m_pDeviceFunction, true,
                     &GDIDEVICEFUNCTION::GetFirstComObject, &GDIDEVICEFUNCTION::GetNextComObject, m_pPosition,
                     &GDIComObject_I::GetComObjectFacade, item);
}

int16_t GDIComObjectIterator_I::GDICOGetNextItem(GDIComObject*& item) {
  return WalkMembers(this, m_pOwner, "GDIComObjectIterator_I", "GDICOGetNextItem", m_pDeviceFunction, false,
                     &GDIDEVICEFUNCTION::GetNextComObject, &GDIDEVICEFUNCTION::GetNextComObject, m_pPosition,
                     &GDIComObject_I::GetComObjectFacade, item);
}

int16_t GDIOperationIterator_I::GDICOGetFirstItem(GDIOperation*& item) {
  return WalkMembers(this, m_pOwner, "GDIOperationIterator_I", "GDICOGetFirstItem", m_pDeviceFunction, true,
                     &GDIDEVICEFUNCTION::GetFirstOperation, &GDIDEVICEFUNCTION::GetNextOperation, m_pPosition,
                     &GDIOperation_I::GetOperationFacade, item);
}

int16_t GDIOperationIterator_I::GDICOGetNextItem(GDIOperation*& item) {
  return WalkMembers(this, m_pOwner, "GDIOperationIterator_I", "GDICOGetNextItem", m_pDeviceFunction, false,
                     &GDIDEVICEFUNCTION::GetNextOperation, &GDIDEVICEFUNCTION::GetNextOperation, m_pPosition,
                     &GDIOperation_I::GetOperationFacade, item);
}

void GDIDeviceConnectionIterator_I::SetDriver(GDIDRIVER* driver) {
  m_pDriver.store(driver);
  m_pPosition.store(nullptr);
}

int16_t GDIDeviceConnectionIterator_I::Walk(bool first, GDIDeviceConnection*& item, const char* method) {
  CMethodFrame frame(this, __LINE__, "GDIDeviceConnectionIterator_I", method);
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDRIVER* driver = m_pDriver.load();
  if (driver == nullptr) {
    return COERR_VDCONNECTIONNOTFOUND;
  }
  // The control virtual device and every connection a macro made without
  // an API object are passed over. Each connection is held while it is
  // looked at: the completion of a conclude the driver took on frees it
  // only afterwards; the position keeps only its address.
  VDCONNECTION* connection = first ? nullptr : m_pPosition.load();
  if (!first && connection == nullptr) {
    return COCODE_END_OF_ITERATION;  // no walk begun
  }
  while (driver->HoldNextVDConnection(connection) == 0) {
    EngineTestPoint(eTestPointLookupHoldsConnection, connection);
    // A walk of a report let in beside its deletion passes over it.
    GDIDeviceConnection_I* object =
        InDeletionBy(m_pOwner, connection) ? nullptr : GDIDeviceConnection_I::OwnedBy(connection, m_pOwner);
    // What is handed out is taken while the connection is held.
    GDIDeviceConnection* const facade = object != nullptr ? object->GetFacade() : nullptr;
    connection->LetGo();
    if (facade != nullptr) {
      m_pPosition.store(connection);
      item = facade;
      return 0;
    }
  }
  return COCODE_END_OF_ITERATION;
}

int16_t GDIDeviceConnectionIterator_I::GDICOGetFirstItem(GDIDeviceConnection*& item) {
  return Walk(true, item, "GDICOGetFirstItem");
}

int16_t GDIDeviceConnectionIterator_I::GDICOGetNextItem(GDIDeviceConnection*& item) {
  return Walk(false, item, "GDICOGetNextItem");
}

void GDIDevFuncIterator_I::SetDriver(GDIDRIVER* driver) {
  m_pDriver.store(driver);
  m_pConnection.store(nullptr);
  m_pFunction.store(nullptr);
}

int16_t GDIDevFuncIterator_I::GDICOGetFirstItem(GDIDeviceFunction*& item) {
  CMethodFrame frame(this, __LINE__, "GDIDevFuncIterator_I", "GDICOGetFirstItem");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDRIVER* driver = m_pDriver.load();
  if (driver == nullptr) {
    return COCODE_END_OF_ITERATION;
  }
  return WalkFunctions(driver, nullptr, nullptr, item);
}

// A current connection that has gone ends the walk.
int16_t GDIDevFuncIterator_I::GDICOGetNextItem(GDIDeviceFunction*& item) {
  CMethodFrame frame(this, __LINE__, "GDIDevFuncIterator_I", "GDICOGetNextItem");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDRIVER* driver = m_pDriver.load();
  VDCONNECTION* const current = m_pConnection.load();
  if (driver == nullptr || current == nullptr) {
    return COCODE_END_OF_ITERATION;
  }
  if (!driver->HoldVDConnection(current)) {
    m_pConnection.store(nullptr);
    return COCODE_END_OF_ITERATION;
  }
  return WalkFunctions(driver, current, m_pFunction.load(), item);
}

int16_t GDIDevFuncIterator_I::WalkFunctions(GDIDRIVER* driver, VDCONNECTION* connection, GDIDEVICEFUNCTION* function,
                                            GDIDeviceFunction*& item) {
  // Each connection and function is held while it is looked at: a
  // deletion of the function on another thread, or the completion of a
  // conclude the driver took on, frees it only afterwards; the positions
  // keep only their addresses. The connection given is held by the caller;
  // none begins the walk with the first.
  if (connection == nullptr && driver->HoldNextVDConnection(connection) != 0) {
    m_pConnection.store(nullptr);
    return COCODE_END_OF_ITERATION;
  }
  for (;;) {
    EngineTestPoint(eTestPointLookupHoldsConnection, connection);
    // A walk of a report let in beside the deletion of a connection passes
    // over it.
    if (!InDeletionBy(m_pOwner, connection) && GDIDeviceConnection_I::IsWalkedBy(connection, m_pOwner)) {
      while (connection->HoldNextDeviceFunction(function) == 0) {
        EngineTestPoint(eTestPointLookupHoldsFunction, function);
        // What is handed out is taken while the function is held: a
        // deletion on another thread frees the API object once it is let
        // go.
        auto* object = static_cast<GDIDeviceFunction_I*>(function->GetAPIObject());
        GDIDeviceFunction* const facade = object != nullptr ? object->GetDeviceFunctionFacade() : nullptr;
        function->LetGo();
        if (facade != nullptr) {
          EngineTestPoint(eTestPointWalkLetsGo, function);
          connection->LetGo();
          m_pConnection.store(connection);
          m_pFunction.store(function);
          item = facade;
          return 0;
        }
      }
    }
    connection->LetGo();
    if (driver->HoldNextVDConnection(connection) != 0) {
      m_pConnection.store(nullptr);
      return COCODE_END_OF_ITERATION;
    }
    function = nullptr;
  }
}
