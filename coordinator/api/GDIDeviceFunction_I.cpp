#include "GDIDeviceFunction_I.h"

#include "COErr.h"

DCDDeviceFunction_I::DCDDeviceFunction_I(DCDParser::CInterface* interface) : m_pInterface(interface) {
  m_DCDFacade.SetDCDBaseItemPtr(this);
}

DCDDeviceFunction_I::~DCDDeviceFunction_I() {
  // Waits for running methods before the members go.
  Deactivate();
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

int16_t DCDDeviceFunction_I::GDICOGetIdentifier(char (*)[256]) {
  return COERR_INVALIDOBJECT;
}

int16_t DCDDeviceFunction_I::GDICOGetDCDComObjIterator(DCDComObjectIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t DCDDeviceFunction_I::GDICOGetDCDOperationIterator(DCDOperationIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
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

int16_t GDIDeviceFunction_I::Refresh() {
  return COERR_INVALIDOBJECT;
}
