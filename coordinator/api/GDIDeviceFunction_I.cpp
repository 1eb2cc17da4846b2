#include "GDIDeviceFunction_I.h"

#include <new>

#include "COErr.h"
#include "GDIComObject_I.h"
#include "GDIOperation_I.h"
#include "ObjectIterators_I.h"

DCDDeviceFunction_I::DCDDeviceFunction_I(DCDParser::CInterface* interface) : m_pInterface(interface) {
  m_DCDFacade.SetDCDBaseItemPtr(this);
}

DCDDeviceFunction_I::~DCDDeviceFunction_I() {
  // Waits for running methods before the members go.
  DCDDeviceFunction_I::Deactivate();
}

void DCDDeviceFunction_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
  CExclusiveLock lock(m_ObjSave);
  DeleteItems(m_Operations);
  DeleteItems(m_ComObjects);
  delete m_pComObjectIterator;
  m_pComObjectIterator = nullptr;
  delete m_pOperationIterator;
  m_pOperationIterator = nullptr;
}

template <class TItem>
void DCDDeviceFunction_I::DeleteItems(SharedMemory<TItem*>& list) {
  CListLock<TItem*> listLock(list);
  const uint32_t count = list.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    TItem* item = nullptr;
    if (list.Read(i, item) == 0) {
      delete item;
    }
  }
  list.DeleteAll();
}

// The lists are made on the first request, one item per declaration in
// description order; an item that cannot be made ends the filling with
// -1003, and the iterator keeps what was made.
template <class TIterator, class TItem, class TDeclaration, class TFacade>
int16_t DCDDeviceFunction_I::HandOutDeclarations(TIterator*& own, SharedMemory<TItem*>& list,
                                                 bool (DCDParser::CInterface::*first)(TDeclaration*&),
                                                 bool (DCDParser::CInterface::*next)(TDeclaration*&,
                                                                                     const TDeclaration*),
                                                 TFacade*& out, const char* method) {
  CMethodFrame frame(this, __LINE__, "DCDDeviceFunction_I", method);
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // Two first requests at once must not both build the list.
  std::lock_guard<std::mutex> building(m_BuildLock);
  if (own == nullptr) {
    try {
      own = new (std::nothrow) TIterator(&list);
    } catch (int) {
      own = nullptr;  // its lock could not be made
    }
    if (own == nullptr) {
      return COERR_MEMORY;
    }
    list.Init(5, 1);
    TDeclaration* declaration = nullptr;
    for (bool found = m_pInterface != nullptr && (m_pInterface->*first)(declaration); found;
         found = (m_pInterface->*next)(declaration, declaration)) {
      TItem* item = nullptr;
      try {
        item = new (std::nothrow) TItem(declaration);
      } catch (int) {
        item = nullptr;
      }
      if (item == nullptr || list.Add(item) == -1) {
        delete item;
        return COERR_MEMORY;
      }
    }
  }
  out = own->GetFacade();
  return 0;
}

GDIDeviceFunction_I::GDIDeviceFunction_I(DCDParser::CInterface* interface) : DCDDeviceFunction_I(interface) {
  m_Facade.SetDCDBaseItemPtr(this);
}

GDIDeviceFunction_I::~GDIDeviceFunction_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

void GDIDeviceFunction_I::Attach(GDIDEVICEFUNCTION* deviceFunction) {
  m_pDeviceFunction = deviceFunction;
}

GDIDeviceConnection* GDIDeviceFunction_I::GetParentObj() {
  return nullptr;
}

const char* GDIDeviceFunction_I::GetInstanceNameText() {
  return m_InstanceName.AsCharPtr();
}

// The bodies come with the object layer; until then the operations answer
// COERR_INVALIDOBJECT.

int16_t DCDDeviceFunction_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, "DCDDeviceFunction_I", "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (identifier != nullptr) {
    const char* name = m_pInterface != nullptr ? m_pInterface->GetName() : nullptr;
    CopyBoundedText(*identifier, sizeof *identifier, name != nullptr ? name : "");
  }
  return 0;
}

int16_t DCDDeviceFunction_I::GDICOGetDCDComObjIterator(DCDComObjectIterator*& iterator) {
  return HandOutDeclarations(m_pComObjectIterator, m_ComObjects, &DCDParser::CInterface::GetFirstAttParam,
                             &DCDParser::CInterface::GetNextAttParam, iterator, "GDICOGetDCDComObjIterator");
}

int16_t DCDDeviceFunction_I::GDICOGetDCDOperationIterator(DCDOperationIterator*& iterator) {
  return HandOutDeclarations(m_pOperationIterator, m_Operations, &DCDParser::CInterface::GetFirstOperation,
                             &DCDParser::CInterface::GetNextOperation, iterator,
                             "GDICOGetDCDOperationIterator");
}

int16_t GDIDeviceFunction_I::GDICOGetInstanceName(char (*)[512]) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceFunction_I::GDICOCreateComObject(const char*, const char* const, GDICOMMTYPE,
                                                  GDIComObject*& comObject, GDIERROR*) {
  comObject = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceFunction_I::GDICOCreateOperation(const char*, const char* const, GDIOperation*& operation,
                                                  GDIERROR*) {
  operation = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceFunction_I::GDICOGetComObjectByName(const char*, GDIComObject*& comObject) {
  comObject = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceFunction_I::GDICOGetComObjectIterator(GDIComObjectIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceFunction_I::GDICOGetOperationByName(const char*, GDIOperation*& operation) {
  operation = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceFunction_I::GDICOGetOperationIterator(GDIOperationIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceFunction_I::DeleteDevFunc(GDICOMMTYPE, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

