// The exported value facades: each operation forwards, unchanged and
// without lock or check, to the operation of the same name of the value's
// implementation object. The deviations: the sub-type query of sequences
// and arrays is the copy-by-index query, and the bounds of an enumeration
// read 0.
#include "TolvDbAPI.h"

#include "GDIDataBaseType_I.h"
#include "StructuredValues_I.h"

// ------------------------------------------------------------ base

GDIDataBaseType::GDIDataBaseType() : m_pGDIDataBaseType_I(nullptr) {}

// The implementation object is not deleted here. Structured values embed their facade as a member,
// so the facade is destroyed as part of that object, and a delete would destroy the object a
// second time.
GDIDataBaseType::~GDIDataBaseType() = default;

// Links both directions in one call: the facade stores the implementation, then the implementation
// is given this facade. Operations that forward dereference the stored pointer, so this must have
// run with a non-null value before any of them is called.
void GDIDataBaseType::SetDataBaseTypePtr(GDIDataBaseType_I* value) {
  m_pGDIDataBaseType_I = value;
  // Null detaches the facade on this side only. The implementation that was attached before is not
  // told, and still has whatever facade pointer it was given.
  if (value != nullptr) {
    value->SetFacadePtr(this);
  }
}

// Null before a value is attached and after a detach, so callers that may run at those times must
// test the result.
GDIDataBaseType_I* GDIDataBaseType::GetDataBaseTypePtr() const {
  return m_pGDIDataBaseType_I;
}

// The parameter is a pointer to a whole array of 256 characters, so the compiler rejects a buffer
// of another size. With char id[256], the caller passes &id, not id.
int16_t GDIDataBaseType::GDICOGetIdentifier(char (*identifier)[256]) {
  return m_pGDIDataBaseType_I->GDICOGetIdentifier(identifier);
}

DATAINSTANCEVERSION GDIDataBaseType::GDIDATAGetInstanceVersion() {
  return m_pGDIDataBaseType_I->GDIDATAGetInstanceVersion();
}

// Callers that hold only the base facade can use this type to choose the derived facade to cast
// to. That choice matters, because the derived methods cast the implementation pointer without
// checking it.
GDIDATATYPE GDIDataBaseType::GDIDATAGetType() {
  return m_pGDIDataBaseType_I->GDIDATAGetType();
}

uint32_t GDIDataBaseType::GDIDATAGetOrdValue() {
  return m_pGDIDataBaseType_I->GDIDATAGetOrdValue();
}

// The buffer carries no length, so the caller must supply one that is large enough for the value.
// The call is virtual in the implementation: for a sequence it reaches the sequence's own override
// even from this base facade.
int16_t GDIDataBaseType::GDIDATASetValue(unsigned char* buffer) {
  return m_pGDIDataBaseType_I->GDIDATASetValue(buffer);
}

// The caller owns the buffer and must size it for the whole value, since no length is passed
// along.
int16_t GDIDataBaseType::GDIDATAGetValue(unsigned char* buffer) {
  return m_pGDIDataBaseType_I->GDIDATAGetValue(buffer);
}

// ------------------------------------------------------------ GDIDataShort

GDIDataShort::GDIDataShort() = default;

GDIDataShort::~GDIDataShort() = default;

// The cast is unchecked, here and in the typed methods below. The attached object must really be a
// GDIDataShort_I; with, say, a GDIDataLong_I behind this facade the behaviour is undefined, and no
// error is returned.
int16_t GDIDataShort::GDIDATAGetMaxValue() {
  return static_cast<GDIDataShort_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxValue();
}

int16_t GDIDataShort::GDIDATAGetMinValue() {
  return static_cast<GDIDataShort_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMinValue();
}

int16_t GDIDataShort::GDIDATAGetStepValue() {
  return static_cast<GDIDataShort_I*>(m_pGDIDataBaseType_I)->GDIDATAGetStepValue();
}

// The int16_t returned here is the value itself, so there is no separate result code by which a
// caller could tell a failed read from a real value.
int16_t GDIDataShort::GDIDATAGetShortValue() {
  return static_cast<GDIDataShort_I*>(m_pGDIDataBaseType_I)->GDIDATAGetShortValue();
}

// Also an int16_t, but this one is the result of the operation and not the stored value.
int16_t GDIDataShort::GDIDATASetShortValue(int16_t value) {
  return static_cast<GDIDataShort_I*>(m_pGDIDataBaseType_I)->GDIDATASetShortValue(value);
}

// ------------------------------------------------------------ GDIDataUShort

GDIDataUShort::GDIDataUShort() = default;

GDIDataUShort::~GDIDataUShort() = default;

// The bounds and step use the unsigned type of the value, so 65535 arrives as 65535 and not as -1.
// Callers should keep them in a uint16_t or a wider type.
uint16_t GDIDataUShort::GDIDATAGetMaxValue() {
  return static_cast<GDIDataUShort_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxValue();
}

uint16_t GDIDataUShort::GDIDATAGetMinValue() {
  return static_cast<GDIDataUShort_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMinValue();
}

uint16_t GDIDataUShort::GDIDATAGetStepValue() {
  return static_cast<GDIDataUShort_I*>(m_pGDIDataBaseType_I)->GDIDATAGetStepValue();
}

uint16_t GDIDataUShort::GDIDATAGetUShortValue() {
  return static_cast<GDIDataUShort_I*>(m_pGDIDataBaseType_I)->GDIDATAGetUShortValue();
}

// The result stays a signed int16_t although the value is unsigned, as in the other typed setters.
int16_t GDIDataUShort::GDIDATASetUShortValue(uint16_t value) {
  return static_cast<GDIDataUShort_I*>(m_pGDIDataBaseType_I)->GDIDATASetUShortValue(value);
}

// ------------------------------------------------------------ GDIDataLong

GDIDataLong::GDIDataLong() = default;

GDIDataLong::~GDIDataLong() = default;

int32_t GDIDataLong::GDIDATAGetMaxValue() {
  return static_cast<GDIDataLong_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxValue();
}

int32_t GDIDataLong::GDIDATAGetMinValue() {
  return static_cast<GDIDataLong_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMinValue();
}

int32_t GDIDataLong::GDIDATAGetStepValue() {
  return static_cast<GDIDataLong_I*>(m_pGDIDataBaseType_I)->GDIDATAGetStepValue();
}

int32_t GDIDataLong::GDIDATAGetLongValue() {
  return static_cast<GDIDataLong_I*>(m_pGDIDataBaseType_I)->GDIDATAGetLongValue();
}

// The result is narrower than the value. After setting 100000 the returned int16_t cannot be that
// number, so a caller that wants the stored value has to use the getter.
int16_t GDIDataLong::GDIDATASetLongValue(int32_t value) {
  return static_cast<GDIDataLong_I*>(m_pGDIDataBaseType_I)->GDIDATASetLongValue(value);
}

// ------------------------------------------------------------ GDIDataULong

GDIDataULong::GDIDataULong() = default;

GDIDataULong::~GDIDataULong() = default;

uint32_t GDIDataULong::GDIDATAGetMaxValue() {
  return static_cast<GDIDataULong_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxValue();
}

uint32_t GDIDataULong::GDIDATAGetMinValue() {
  return static_cast<GDIDataULong_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMinValue();
}

uint32_t GDIDataULong::GDIDATAGetStepValue() {
  return static_cast<GDIDataULong_I*>(m_pGDIDataBaseType_I)->GDIDATAGetStepValue();
}

uint32_t GDIDataULong::GDIDATAGetULongValue() {
  return static_cast<GDIDataULong_I*>(m_pGDIDataBaseType_I)->GDIDATAGetULongValue();
}

// The argument is unsigned: a caller that passes -1 sends 4294967295 to the implementation,
// through the usual conversion at the call.
int16_t GDIDataULong::GDIDATASetULongValue(uint32_t value) {
  return static_cast<GDIDataULong_I*>(m_pGDIDataBaseType_I)->GDIDATASetULongValue(value);
}

// ------------------------------------------------------------ GDIDataFloat

GDIDataFloat::GDIDataFloat() = default;

GDIDataFloat::~GDIDataFloat() = default;

float GDIDataFloat::GDIDATAGetMaxValue() {
  return static_cast<GDIDataFloat_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxValue();
}

float GDIDataFloat::GDIDATAGetMinValue() {
  return static_cast<GDIDataFloat_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMinValue();
}

float GDIDataFloat::GDIDATAGetStepValue() {
  return static_cast<GDIDataFloat_I*>(m_pGDIDataBaseType_I)->GDIDATAGetStepValue();
}

float GDIDataFloat::GDIDATAGetFloatValue() {
  return static_cast<GDIDataFloat_I*>(m_pGDIDataBaseType_I)->GDIDATAGetFloatValue();
}

int16_t GDIDataFloat::GDIDATASetFloatValue(float value) {
  return static_cast<GDIDataFloat_I*>(m_pGDIDataBaseType_I)->GDIDATASetFloatValue(value);
}

// ------------------------------------------------------------ GDIDataDouble

GDIDataDouble::GDIDataDouble() = default;

GDIDataDouble::~GDIDataDouble() = default;

double GDIDataDouble::GDIDATAGetMaxValue() {
  return static_cast<GDIDataDouble_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxValue();
}

double GDIDataDouble::GDIDATAGetMinValue() {
  return static_cast<GDIDataDouble_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMinValue();
}

double GDIDataDouble::GDIDATAGetStepValue() {
  return static_cast<GDIDataDouble_I*>(m_pGDIDataBaseType_I)->GDIDATAGetStepValue();
}

double GDIDataDouble::GDIDATAGetDoubleValue() {
  return static_cast<GDIDataDouble_I*>(m_pGDIDataBaseType_I)->GDIDATAGetDoubleValue();
}

// Takes the value in double precision; a float argument is widened exactly, so it gains no digits
// that the float had already lost.
int16_t GDIDataDouble::GDIDATASetDoubleValue(double value) {
  return static_cast<GDIDataDouble_I*>(m_pGDIDataBaseType_I)->GDIDATASetDoubleValue(value);
}

// ------------------------------------------------------------ GDIDataChar

GDIDataChar::GDIDataChar() = default;

GDIDataChar::~GDIDataChar() = default;

char GDIDataChar::GDIDATAGetMaxValue() {
  return static_cast<GDIDataChar_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxValue();
}

char GDIDataChar::GDIDATAGetMinValue() {
  return static_cast<GDIDataChar_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMinValue();
}

char GDIDataChar::GDIDATAGetStepValue() {
  return static_cast<GDIDataChar_I*>(m_pGDIDataBaseType_I)->GDIDATAGetStepValue();
}

// Whether plain char is signed depends on the platform. Where it is, the byte 0xC8 reads as -56
// and not 200, so range comparisons must use the same char type for the bounds and the value.
char GDIDataChar::GDIDATAGetCharValue() {
  return static_cast<GDIDataChar_I*>(m_pGDIDataBaseType_I)->GDIDATAGetCharValue();
}

int16_t GDIDataChar::GDIDATASetCharValue(char value) {
  return static_cast<GDIDataChar_I*>(m_pGDIDataBaseType_I)->GDIDATASetCharValue(value);
}

// ------------------------------------------------------------ GDIDataUChar

GDIDataUChar::GDIDataUChar() = default;

GDIDataUChar::~GDIDataUChar() = default;

unsigned char GDIDataUChar::GDIDATAGetMaxValue() {
  return static_cast<GDIDataUChar_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxValue();
}

unsigned char GDIDataUChar::GDIDATAGetMinValue() {
  return static_cast<GDIDataUChar_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMinValue();
}

unsigned char GDIDataUChar::GDIDATAGetStepValue() {
  return static_cast<GDIDataUChar_I*>(m_pGDIDataBaseType_I)->GDIDATAGetStepValue();
}

// Unsigned, so the byte 0xC8 reads as 200 on every platform, unlike in the plain char facade.
unsigned char GDIDataUChar::GDIDATAGetUCharValue() {
  return static_cast<GDIDataUChar_I*>(m_pGDIDataBaseType_I)->GDIDATAGetUCharValue();
}

int16_t GDIDataUChar::GDIDATASetUCharValue(unsigned char value) {
  return static_cast<GDIDataUChar_I*>(m_pGDIDataBaseType_I)->GDIDATASetUCharValue(value);
}

// ------------------------------------------------------------ GDIDataEnum

GDIDataEnum::GDIDataEnum() = default;

GDIDataEnum::~GDIDataEnum() = default;

// A constant that never touches the implementation. Maximum and minimum are both 0, so a caller
// that tests a value against them would refuse a member with the value 3. The permitted values
// come from walking the members with GDIDATAGetFirstElement and GDIDATAGetNextElement.
int16_t GDIDataEnum::GDIDATAGetMaxValue() {
  return 0;
}

int16_t GDIDataEnum::GDIDATAGetMinValue() {
  return 0;
}

// A step of 0 cannot drive a loop over the values: adding it would never advance.
int16_t GDIDataEnum::GDIDATAGetStepValue() {
  return 0;
}

// An enumeration travels as a 16-bit number like a short, but its implementation is a separate
// class. The GDIDataShort facade must not be used on it, because its cast would name the wrong
// type.
int16_t GDIDataEnum::GDIDATAGetShortValue() {
  return static_cast<GDIDataEnum_I*>(m_pGDIDataBaseType_I)->GDIDATAGetShortValue();
}

int16_t GDIDataEnum::GDIDATASetShortValue(int16_t value) {
  return static_cast<GDIDataEnum_I*>(m_pGDIDataBaseType_I)->GDIDATASetShortValue(value);
}

// Starts the walk over the enumeration's members. The caller supplies the structure to be filled,
// and the result code tells whether the call succeeded.
int16_t GDIDataEnum::GDIDATAGetFirstElement(GDIENUMERATIONMEMBER* member) {
  return static_cast<GDIDataEnum_I*>(m_pGDIDataBaseType_I)->GDIDATAGetFirstElement(member);
}

// The facade passes no position and keeps none, so the progress of the walk lies behind it. Two
// loops over the same value must not be assumed to be independent.
int16_t GDIDataEnum::GDIDATAGetNextElement(GDIENUMERATIONMEMBER* member) {
  return static_cast<GDIDataEnum_I*>(m_pGDIDataBaseType_I)->GDIDATAGetNextElement(member);
}

// ------------------------------------------------------------ GDIDataBoolean

GDIDataBoolean::GDIDataBoolean() = default;

GDIDataBoolean::~GDIDataBoolean() = default;

// The truth value is an unsigned char rather than a bool. Test it against zero instead of
// comparing it with 1, since nothing here reduces other non-zero values to 1.
unsigned char GDIDataBoolean::GDIDATAGetBooleanValue() {
  return static_cast<GDIDataBoolean_I*>(m_pGDIDataBaseType_I)->GDIDATAGetBooleanValue();
}

// The byte is handed on as given: a 2 reaches the implementation as 2.
int16_t GDIDataBoolean::GDIDATASetBooleanValue(unsigned char value) {
  return static_cast<GDIDataBoolean_I*>(m_pGDIDataBaseType_I)->GDIDATASetBooleanValue(value);
}

// ------------------------------------------------------------ GDIDataDevFuncReference

GDIDataDevFuncReference::GDIDataDevFuncReference() = default;

GDIDataDevFuncReference::~GDIDataDevFuncReference() = default;

// Returns the pointer directly with no result code, so a null pointer is the only sign of absence
// a caller could look for.
GDIDeviceFunction* GDIDataDevFuncReference::GDIDATAGetDevFunc() {
  return static_cast<GDIDataDevFuncReference_I*>(m_pGDIDataBaseType_I)->GDIDATAGetDevFunc();
}

int16_t GDIDataDevFuncReference::GDIDATASetDevFunc(GDIDeviceFunction* deviceFunction) {
  return static_cast<GDIDataDevFuncReference_I*>(m_pGDIDataBaseType_I)->GDIDATASetDevFunc(deviceFunction);
}

// ------------------------------------------------------------ GDIDataStructure

GDIDataStructure::GDIDataStructure() = default;

GDIDataStructure::~GDIDataStructure() = default;

// The result comes back through a reference to a pointer, which the caller declares and passes in.
// The static_cast needs the full definition of GDIDataStructure_I, because a forward declaration
// would not tell the compiler that it derives from the base.
int16_t GDIDataStructure::GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) {
  return static_cast<GDIDataStructure_I*>(m_pGDIDataBaseType_I)->GDIDATAGetDataTypeIterator(iterator);
}

// The member comes back as a base facade. The caller asks it for its type before casting it to the
// derived facade, for example GDIDataLong.
int16_t GDIDataStructure::GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member) {
  return static_cast<GDIDataStructure_I*>(m_pGDIDataBaseType_I)->GDIDATAGetSubvalueByName(name, member);
}

// Looks the member up by its ord value, the number that GDIDATAGetOrdValue reports, which need not
// be its position in the iteration.
int16_t GDIDataStructure::GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member) {
  return static_cast<GDIDataStructure_I*>(m_pGDIDataBaseType_I)
      ->GDIDATAGetSubvalueByOrdValue(ordValue, member);
}

// ------------------------------------------------------------ GDIDataUnion

GDIDataUnion::GDIDataUnion() = default;

GDIDataUnion::~GDIDataUnion() = default;

// Hands out the same iterator type as a structure does, so a caller can use one loop for both
// kinds of value.
int16_t GDIDataUnion::GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator) {
  return static_cast<GDIDataUnion_I*>(m_pGDIDataBaseType_I)->GDIDATAGetDataTypeIterator(iterator);
}

// Gives the switch value as a base facade, so its type has to be queried before the value is read
// through a typed facade.
int16_t GDIDataUnion::GDIDATAGetSwitchType(GDIDataBaseType*& switchValue) {
  return static_cast<GDIDataUnion_I*>(m_pGDIDataBaseType_I)->GDIDATAGetSwitchType(switchValue);
}

int16_t GDIDataUnion::GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member) {
  return static_cast<GDIDataUnion_I*>(m_pGDIDataBaseType_I)->GDIDATAGetSubvalueByName(name, member);
}

int16_t GDIDataUnion::GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member) {
  return static_cast<GDIDataUnion_I*>(m_pGDIDataBaseType_I)->GDIDATAGetSubvalueByOrdValue(ordValue, member);
}

// ------------------------------------------------------------ GDIDataSequence

GDIDataSequence::GDIDataSequence() = default;

GDIDataSequence::~GDIDataSequence() = default;

// Ends in the same override as the call through the base facade, because the operation is virtual
// in the implementation. The buffer holds the elements of the current size, so the size must be
// set to match before the buffer is handed over.
int16_t GDIDataSequence::GDIDATASetValue(unsigned char* buffer) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATASetValue(buffer);
}

// The amount written follows the current size. A caller reads that size first to know how much of
// the buffer is filled, or provides room for the maximum number of elements.
int16_t GDIDataSequence::GDIDATAGetValue(unsigned char* buffer) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATAGetValue(buffer);
}

// Gives the same result as GDIDATAGetCopySubTypeByIndex below, and not that of
// GDIDATAGetSubTypeByIndex, despite the closer name.
int16_t GDIDataSequence::GDIDATAGetSubType(uint32_t index, GDIDataBaseType*& element) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATAGetCopySubTypeByIndex(index, element);
}

int16_t GDIDataSequence::GDIDATAGetSequenceType(GDISEQUENCETYPE* type) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATAGetSequenceType(type);
}

// The maximum is written through the pointer and the return value is only the result code. Code
// shared with arrays cannot treat the two alike, because the array returns the maximum itself.
int16_t GDIDataSequence::GDIDATAGetMaxElementNumber(uint32_t* maximum) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxElementNumber(maximum);
}

int16_t GDIDataSequence::GDIDATAGetCurrentSize(uint32_t* size) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATAGetCurrentSize(size);
}

// The new size also governs the next whole-value set or get, which moves as many elements as the
// current size says.
int16_t GDIDataSequence::GDIDATASetCurrentSize(uint32_t size) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATASetCurrentSize(size);
}

// Needs no cast, because the operation belongs to the base implementation class. It is a different
// query from the copy-by-index one, so the two must not be swapped for one another.
int16_t GDIDataSequence::GDIDATAGetSubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  return m_pGDIDataBaseType_I->GDIDATAGetSubTypeByIndex(index, element);
}

int16_t GDIDataSequence::GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATAGetCopySubTypeByIndex(index, element);
}

// The element type is available without fetching an element, so it can be asked for even when the
// current size is 0.
int16_t GDIDataSequence::GDIDATAGetElementType(GDIDATATYPE* type) {
  return static_cast<GDIDataSequence_I*>(m_pGDIDataBaseType_I)->GDIDATAGetElementType(type);
}

// ------------------------------------------------------------ GDIDataArray

GDIDataArray::GDIDataArray() = default;

GDIDataArray::~GDIDataArray() = default;

// Takes the copy route, as the sequence does, so that code written for one kind of value gets the
// same kind of element from the other.
int16_t GDIDataArray::GDIDATAGetSubType(uint32_t index, GDIDataBaseType*& element) {
  return static_cast<GDIDataArray_I*>(m_pGDIDataBaseType_I)->GDIDATAGetCopySubTypeByIndex(index, element);
}

// The return value is the count, not a result code. Testing it for success as with the sequence's
// method of the same name would misread an array of 5 elements as the code 5.
uint32_t GDIDataArray::GDIDATAGetMaxElementNumber() {
  return static_cast<GDIDataArray_I*>(m_pGDIDataBaseType_I)->GDIDATAGetMaxElementNumber();
}

// Goes through the base class like the sequence's query by index; the array's implementation class
// declares no version of its own.
int16_t GDIDataArray::GDIDATAGetSubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  return m_pGDIDataBaseType_I->GDIDATAGetSubTypeByIndex(index, element);
}

int16_t GDIDataArray::GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element) {
  return static_cast<GDIDataArray_I*>(m_pGDIDataBaseType_I)->GDIDATAGetCopySubTypeByIndex(index, element);
}

int16_t GDIDataArray::GDIDATAGetElementType(GDIDATATYPE* type) {
  return static_cast<GDIDataArray_I*>(m_pGDIDataBaseType_I)->GDIDATAGetElementType(type);
}

// ------------------------------------------------------------ GDIDataTypeIterator

GDIDataTypeIterator::GDIDataTypeIterator() = default;

GDIDataTypeIterator::~GDIDataTypeIterator() = default;

// The iterator has its own implementation pointer, m_pGDIIterator_I, in place of the value pointer
// used above. The same rule holds for it: it must be set, and must point to a
// GDIDataTypeIterator_I, before either method is called.
int16_t GDIDataTypeIterator::GDICOGetFirstItem(GDIDataBaseType*& item) {
  return static_cast<GDIDataTypeIterator_I*>(m_pGDIIterator_I)->GDICOGetFirstItem(item);
}

// Continues from the position left by the preceding call, so a walk begins with GDICOGetFirstItem.
// The position is kept behind the facade, and every holder of this iterator shares it.
int16_t GDIDataTypeIterator::GDICOGetNextItem(GDIDataBaseType*& item) {
  return static_cast<GDIDataTypeIterator_I*>(m_pGDIIterator_I)->GDICOGetNextItem(item);
}
