#include "ObjectIterators_I.h"

#include "COErr.h"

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
    : GDIListIterator_I(nullptr, "DCDDevFuncIterator_I"), m_DeviceFunctions(1, 1), m_pModule(module) {
  // The list is a member of this class, made after the walk's base.
  m_pList = &m_DeviceFunctions;
  m_Facade.SetGDIIteratorPtr(this);
}

DCDDevFuncIterator_I::~DCDDevFuncIterator_I() {
  // Waits for running methods before the members go.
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

// The walks over the DCD module and the engine objects come with the
// object layer; until then they answer COERR_INVALIDOBJECT.

int16_t DCDDevFuncIterator_I::GDICOGetFirstItem(DCDDeviceFunction*&) {
  return COERR_INVALIDOBJECT;
}

int16_t DCDDevFuncIterator_I::GDICOGetNextItem(DCDDeviceFunction*&) {
  return COERR_INVALIDOBJECT;
}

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

int16_t GDIDeviceConnectionIterator_I::GDICOGetFirstItem(GDIDeviceConnection*&) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnectionIterator_I::GDICOGetNextItem(GDIDeviceConnection*&) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDevFuncIterator_I::GDICOGetFirstItem(GDIDeviceFunction*&) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDevFuncIterator_I::GDICOGetNextItem(GDIDeviceFunction*&) {
  return COERR_INVALIDOBJECT;
}
