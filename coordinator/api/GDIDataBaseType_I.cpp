#include "GDIDataBaseType_I.h"

#include "COErr.h"

// The bodies of the value operations come with the value layer; until then
// every operation that reaches the engine answers COERR_INVALIDOBJECT.

GDIDataBaseType_I::GDIDataBaseType_I(GDIDATATYPE type) : m_Type(type) {}

GDIDataBaseType_I::~GDIDataBaseType_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int16_t GDIDataBaseType_I::GDICOGetIdentifier(char (*)[256]) {
  return COERR_INVALIDOBJECT;
}

DATAINSTANCEVERSION GDIDataBaseType_I::GDIDATAGetInstanceVersion() {
  return m_InstanceVersion;
}

GDIDATATYPE GDIDataBaseType_I::GDIDATAGetType() {
  return m_Type;
}

uint32_t GDIDataBaseType_I::GDIDATAGetOrdValue() {
  return m_OrdValue;
}

int16_t GDIDataBaseType_I::GDIDATASetValue(unsigned char*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataBaseType_I::GDIDATAGetValue(unsigned char*) {
  return COERR_INVALIDOBJECT;
}

void GDIDataBaseType_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  m_InstanceVersion = version;
}

void GDIDataBaseType_I::SetOrdValue(uint32_t ordValue) {
  m_OrdValue = ordValue;
}

int16_t GDIDataBaseType_I::Bind(GDIDATA*, uint32_t) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataBaseType_I::GDIDATAGetSubTypeByIndex(uint32_t, GDIDataBaseType*& element) {
  element = nullptr;
  return COERR_INVALIDOBJECT;
}

GDIDataShort_I::GDIDataShort_I() : GDIDataBaseType_I(gdidt_Short) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataShort_I::~GDIDataShort_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int16_t GDIDataShort_I::GDIDATAGetMaxValue() {
  return 0;
}

int16_t GDIDataShort_I::GDIDATAGetMinValue() {
  return 0;
}

int16_t GDIDataShort_I::GDIDATAGetStepValue() {
  return 0;
}

int16_t GDIDataShort_I::GDIDATAGetShortValue() {
  return 0;
}

int16_t GDIDataShort_I::GDIDATASetShortValue(int16_t) {
  return COERR_INVALIDOBJECT;
}

GDIDataUShort_I::GDIDataUShort_I() : GDIDataBaseType_I(gdidt_UShort) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataUShort_I::~GDIDataUShort_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

uint16_t GDIDataUShort_I::GDIDATAGetMaxValue() {
  return 0;
}

uint16_t GDIDataUShort_I::GDIDATAGetMinValue() {
  return 0;
}

uint16_t GDIDataUShort_I::GDIDATAGetStepValue() {
  return 0;
}

uint16_t GDIDataUShort_I::GDIDATAGetUShortValue() {
  return 0;
}

int16_t GDIDataUShort_I::GDIDATASetUShortValue(uint16_t) {
  return COERR_INVALIDOBJECT;
}

GDIDataLong_I::GDIDataLong_I() : GDIDataBaseType_I(gdidt_Long) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataLong_I::~GDIDataLong_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int32_t GDIDataLong_I::GDIDATAGetMaxValue() {
  return 0;
}

int32_t GDIDataLong_I::GDIDATAGetMinValue() {
  return 0;
}

int32_t GDIDataLong_I::GDIDATAGetStepValue() {
  return 0;
}

int32_t GDIDataLong_I::GDIDATAGetLongValue() {
  return 0;
}

int16_t GDIDataLong_I::GDIDATASetLongValue(int32_t) {
  return COERR_INVALIDOBJECT;
}

GDIDataULong_I::GDIDataULong_I() : GDIDataBaseType_I(gdidt_ULong) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataULong_I::~GDIDataULong_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

uint32_t GDIDataULong_I::GDIDATAGetMaxValue() {
  return 0;
}

uint32_t GDIDataULong_I::GDIDATAGetMinValue() {
  return 0;
}

uint32_t GDIDataULong_I::GDIDATAGetStepValue() {
  return 0;
}

uint32_t GDIDataULong_I::GDIDATAGetULongValue() {
  return 0;
}

int16_t GDIDataULong_I::GDIDATASetULongValue(uint32_t) {
  return COERR_INVALIDOBJECT;
}

GDIDataFloat_I::GDIDataFloat_I() : GDIDataBaseType_I(gdidt_Float) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataFloat_I::~GDIDataFloat_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

float GDIDataFloat_I::GDIDATAGetMaxValue() {
  return 0;
}

float GDIDataFloat_I::GDIDATAGetMinValue() {
  return 0;
}

float GDIDataFloat_I::GDIDATAGetStepValue() {
  return 0;
}

float GDIDataFloat_I::GDIDATAGetFloatValue() {
  return 0;
}

int16_t GDIDataFloat_I::GDIDATASetFloatValue(float) {
  return COERR_INVALIDOBJECT;
}

GDIDataDouble_I::GDIDataDouble_I() : GDIDataBaseType_I(gdidt_Double) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataDouble_I::~GDIDataDouble_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

double GDIDataDouble_I::GDIDATAGetMaxValue() {
  return 0;
}

double GDIDataDouble_I::GDIDATAGetMinValue() {
  return 0;
}

double GDIDataDouble_I::GDIDATAGetStepValue() {
  return 0;
}

double GDIDataDouble_I::GDIDATAGetDoubleValue() {
  return 0;
}

int16_t GDIDataDouble_I::GDIDATASetDoubleValue(double) {
  return COERR_INVALIDOBJECT;
}

GDIDataChar_I::GDIDataChar_I() : GDIDataBaseType_I(gdidt_Char) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataChar_I::~GDIDataChar_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

char GDIDataChar_I::GDIDATAGetMaxValue() {
  return 0;
}

char GDIDataChar_I::GDIDATAGetMinValue() {
  return 0;
}

char GDIDataChar_I::GDIDATAGetStepValue() {
  return 0;
}

char GDIDataChar_I::GDIDATAGetCharValue() {
  return 0;
}

int16_t GDIDataChar_I::GDIDATASetCharValue(char) {
  return COERR_INVALIDOBJECT;
}

GDIDataUChar_I::GDIDataUChar_I() : GDIDataBaseType_I(gdidt_Octet) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataUChar_I::~GDIDataUChar_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

unsigned char GDIDataUChar_I::GDIDATAGetMaxValue() {
  return 0;
}

unsigned char GDIDataUChar_I::GDIDATAGetMinValue() {
  return 0;
}

unsigned char GDIDataUChar_I::GDIDATAGetStepValue() {
  return 0;
}

unsigned char GDIDataUChar_I::GDIDATAGetUCharValue() {
  return 0;
}

int16_t GDIDataUChar_I::GDIDATASetUCharValue(unsigned char) {
  return COERR_INVALIDOBJECT;
}

GDIDataBoolean_I::GDIDataBoolean_I() : GDIDataBaseType_I(gdidt_Boolean) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataBoolean_I::~GDIDataBoolean_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

unsigned char GDIDataBoolean_I::GDIDATAGetBooleanValue() {
  return 0;
}

int16_t GDIDataBoolean_I::GDIDATASetBooleanValue(unsigned char) {
  return COERR_INVALIDOBJECT;
}

GDIDataDevFuncReference_I::GDIDataDevFuncReference_I() : GDIDataBaseType_I(gdidt_DevFuncRef) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataDevFuncReference_I::~GDIDataDevFuncReference_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

GDIDeviceFunction* GDIDataDevFuncReference_I::GDIDATAGetDevFunc() {
  return nullptr;
}

int16_t GDIDataDevFuncReference_I::GDIDATASetDevFunc(GDIDeviceFunction*) {
  return COERR_INVALIDOBJECT;
}

GDIDataEnum_I::GDIDataEnum_I() : GDIDataBaseType_I(gdidt_Enum) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataEnum_I::~GDIDataEnum_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int16_t GDIDataEnum_I::GDIDATAGetFirstElement(GDIENUMERATIONMEMBER*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataEnum_I::GDIDATAGetNextElement(GDIENUMERATIONMEMBER*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDataEnum_I::GDIDATAGetMaxValue() {
  return 0;
}

int16_t GDIDataEnum_I::GDIDATAGetMinValue() {
  return 0;
}

int16_t GDIDataEnum_I::GDIDATAGetStepValue() {
  return 0;
}

int16_t GDIDataEnum_I::GDIDATAGetShortValue() {
  return 0;
}

int16_t GDIDataEnum_I::GDIDATASetShortValue(int16_t) {
  return COERR_INVALIDOBJECT;
}
