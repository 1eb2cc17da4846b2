#include "ObjectIterators_I.h"

#include <new>

#include "COErr.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDriver.h"
#include "VDConnection.h"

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

GDIComObjectIterator_I::GDIComObjectIterator_I() {
  m_Facade.SetGDIIteratorPtr(this);
}

GDIComObjectIterator_I::~GDIComObjectIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

GDIOperationIterator_I::GDIOperationIterator_I() {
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

// The live walks over a device function's objects come with the device
// functions; until then they answer COERR_INVALIDOBJECT.

int16_t GDIComObjectIterator_I::GDICOGetFirstItem(GDIComObject*&) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObjectIterator_I::GDICOGetNextItem(GDIComObject*&) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIOperationIterator_I::GDICOGetFirstItem(GDIOperation*&) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIOperationIterator_I::GDICOGetNextItem(GDIOperation*&) {
  return COERR_INVALIDOBJECT;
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
  // an API object are passed over.
  VDCONNECTION* connection = nullptr;
  for (int16_t result = first ? driver->GetFirstVDConnection(connection)
                              : driver->GetNextVDConnection(connection);
       ; result = driver->GetNextVDConnection(connection)) {
    if (result != 0) {
      return result;
    }
    auto* object =
        connection != nullptr ? static_cast<GDIDeviceConnection_I*>(connection->GetExternObjPtr()) : nullptr;
    if (object != nullptr) {
      item = object->GetFacade();
      return 0;
    }
  }
}

int16_t GDIDeviceConnectionIterator_I::GDICOGetFirstItem(GDIDeviceConnection*& item) {
  return Walk(true, item, "GDICOGetFirstItem");
}

int16_t GDIDeviceConnectionIterator_I::GDICOGetNextItem(GDIDeviceConnection*& item) {
  return Walk(false, item, "GDICOGetNextItem");
}

// Device functions come with their own layer: a driver's connections have
// none to walk yet.
int16_t GDIDevFuncIterator_I::GDICOGetFirstItem(GDIDeviceFunction*&) {
  CMethodFrame frame(this, __LINE__, "GDIDevFuncIterator_I", "GDICOGetFirstItem");
  return frame.IsActive() ? COCODE_END_OF_ITERATION : COERR_INVALIDOBJECT;
}

int16_t GDIDevFuncIterator_I::GDICOGetNextItem(GDIDeviceFunction*&) {
  CMethodFrame frame(this, __LINE__, "GDIDevFuncIterator_I", "GDICOGetNextItem");
  return frame.IsActive() ? COCODE_END_OF_ITERATION : COERR_INVALIDOBJECT;
}
