#include "StructuredValues_I.h"

#include "COErr.h"

// The bodies of the value operations come with the value layer; until then
// every operation that reaches the engine answers COERR_INVALIDOBJECT.

// ------------------------------------------------------------ structure

GDIDataStructure_I::GDIDataStructure_I() : GDIDataBaseType_I(gdidt_Struct) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataStructure_I::~GDIDataStructure_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

void GDIDataStructure_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
}

void GDIDataStructure_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  GDIDataBaseType_I::SetInstanceVersion(version);
}

int16_t GDIDataStructure_I::Bind(GDIDATA*, uint32_t) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataStructure_I::GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataStructure_I::GDIDATAGetSubvalueByName(const char*, GDIDataBaseType*& member) {
  member = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataStructure_I::GDIDATAGetSubvalueByOrdValue(uint32_t, GDIDataBaseType*& member) {
  member = nullptr;
  return COERR_INVALIDOBJECT;
}

// ------------------------------------------------------------ union

GDIDataUnion_I::GDIDataUnion_I() : GDIDataBaseType_I(gdidt_Union) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataUnion_I::~GDIDataUnion_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

void GDIDataUnion_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
}

void GDIDataUnion_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  GDIDataBaseType_I::SetInstanceVersion(version);
}

int16_t GDIDataUnion_I::Bind(GDIDATA*, uint32_t) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataUnion_I::GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataUnion_I::GDIDATAGetSwitchType(GDIDataBaseType*& switchValue) {
  switchValue = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataUnion_I::GDIDATAGetSubvalueByName(const char*, GDIDataBaseType*& member) {
  member = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataUnion_I::GDIDATAGetSubvalueByOrdValue(uint32_t, GDIDataBaseType*& member) {
  member = nullptr;
  return COERR_INVALIDOBJECT;
}

// ------------------------------------------------------------ sequence

GDIDataSequence_I::GDIDataSequence_I() : GDIDataBaseType_I(gdidt_Sequence) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataSequence_I::~GDIDataSequence_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

void GDIDataSequence_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
}

int16_t GDIDataSequence_I::GDIDATASetValue(unsigned char*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataSequence_I::GDIDATAGetValue(unsigned char*) {
  return COERR_INVALIDOBJECT;
}

void GDIDataSequence_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  GDIDataBaseType_I::SetInstanceVersion(version);
}

int16_t GDIDataSequence_I::Bind(GDIDATA*, uint32_t) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataSequence_I::GDIDATAGetCopySubTypeByIndex(uint32_t, GDIDataBaseType*& element) {
  element = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataSequence_I::GDIDATAGetSequenceType(GDISEQUENCETYPE*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataSequence_I::GDIDATAGetMaxElementNumber(uint32_t*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataSequence_I::GDIDATAGetCurrentSize(uint32_t*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataSequence_I::GDIDATASetCurrentSize(uint32_t) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataSequence_I::GDIDATAGetElementType(GDIDATATYPE*) {
  return COERR_INVALIDOBJECT;
}

// ------------------------------------------------------------ array

GDIDataArray_I::GDIDataArray_I() : GDIDataBaseType_I(gdidt_Array) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataArray_I::~GDIDataArray_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

void GDIDataArray_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
}

void GDIDataArray_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  GDIDataBaseType_I::SetInstanceVersion(version);
}

int16_t GDIDataArray_I::GDIDATAGetCopySubTypeByIndex(uint32_t, GDIDataBaseType*& element) {
  element = nullptr;
  return COERR_INVALIDOBJECT;
}

uint32_t GDIDataArray_I::GDIDATAGetMaxElementNumber() {
  return 0;
}

int16_t GDIDataArray_I::GDIDATAGetElementType(GDIDATATYPE*) {
  return COERR_INVALIDOBJECT;
}

// ------------------------------------------------------------ member iterator

GDIDataTypeIterator_I::GDIDataTypeIterator_I(GDIDataBaseType_I* owner) : m_pOwner(owner) {
  m_Facade.SetGDIIteratorPtr(this);
}

GDIDataTypeIterator_I::~GDIDataTypeIterator_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int16_t GDIDataTypeIterator_I::GDICOGetFirstItem(GDIDataBaseType*&) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataTypeIterator_I::GDICOGetNextItem(GDIDataBaseType*&) {
  return COERR_INVALIDOBJECT;
}
