// The coordinator's exported value classes: typed views on the data of
// connections, device functions, communication objects and operations.
// Setters write into the engine's data at once; nothing reaches the driver
// until the owner's read, write or execute. Like the object classes, the
// order in which each class declares its virtual operations is part of the
// exported interface.
#ifndef TOLV_DB_API_H
#define TOLV_DB_API_H

#include <cstdint>

#include "TolvGDIObjAPI.h"

class GDIDataBaseType_I;
class GDIDataTypeIterator;

class GDI_EXPORT GDIDataBaseType : public DCDBaseItem {
 public:
  GDIDataBaseType();
  ~GDIDataBaseType() override;
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual DATAINSTANCEVERSION GDIDATAGetInstanceVersion();
  virtual GDIDATATYPE GDIDATAGetType();
  // Position in a structure (from 1), case label in a union, else 1.
  virtual uint32_t GDIDATAGetOrdValue();
  // Copy the value's whole size as the description declares it (every
  // byte of a structure or array, packed at the load's alignment) from or
  // into the caller's buffer, which must hold that many bytes: a smaller
  // one is read or written past its end. A scalar is best set and read
  // through the setter and getter of its class.
  virtual int16_t GDIDATASetValue(unsigned char* buffer);
  virtual int16_t GDIDATAGetValue(unsigned char* buffer);

  // Stores the implementation pointer and tells the implementation object
  // the address of this facade.
  void SetDataBaseTypePtr(GDIDataBaseType_I* value);
  GDIDataBaseType_I* GetDataBaseTypePtr() const;

 protected:
  GDIDataBaseType_I* m_pGDIDataBaseType_I;
};

// The scalar classes add, in this order: maximum, minimum and step of the
// value's DCD type, then the getter and the setter of the value.
class GDI_EXPORT GDIDataShort : public GDIDataBaseType {
 public:
  GDIDataShort();
  ~GDIDataShort() override;
  virtual int16_t GDIDATAGetMaxValue();
  virtual int16_t GDIDATAGetMinValue();
  virtual int16_t GDIDATAGetStepValue();
  virtual int16_t GDIDATAGetShortValue();
  virtual int16_t GDIDATASetShortValue(int16_t value);
};

class GDI_EXPORT GDIDataUShort : public GDIDataBaseType {
 public:
  GDIDataUShort();
  ~GDIDataUShort() override;
  virtual uint16_t GDIDATAGetMaxValue();
  virtual uint16_t GDIDATAGetMinValue();
  virtual uint16_t GDIDATAGetStepValue();
  virtual uint16_t GDIDATAGetUShortValue();
  virtual int16_t GDIDATASetUShortValue(uint16_t value);
};

class GDI_EXPORT GDIDataLong : public GDIDataBaseType {
 public:
  GDIDataLong();
  ~GDIDataLong() override;
  virtual int32_t GDIDATAGetMaxValue();
  virtual int32_t GDIDATAGetMinValue();
  virtual int32_t GDIDATAGetStepValue();
  virtual int32_t GDIDATAGetLongValue();
  virtual int16_t GDIDATASetLongValue(int32_t value);
};

class GDI_EXPORT GDIDataULong : public GDIDataBaseType {
 public:
  GDIDataULong();
  ~GDIDataULong() override;
  virtual uint32_t GDIDATAGetMaxValue();
  virtual uint32_t GDIDATAGetMinValue();
  virtual uint32_t GDIDATAGetStepValue();
  virtual uint32_t GDIDATAGetULongValue();
  virtual int16_t GDIDATASetULongValue(uint32_t value);
};

class GDI_EXPORT GDIDataFloat : public GDIDataBaseType {
 public:
  GDIDataFloat();
  ~GDIDataFloat() override;
  virtual float GDIDATAGetMaxValue();
  virtual float GDIDATAGetMinValue();
  virtual float GDIDATAGetStepValue();
  virtual float GDIDATAGetFloatValue();
  virtual int16_t GDIDATASetFloatValue(float value);
};

class GDI_EXPORT GDIDataDouble : public GDIDataBaseType {
 public:
  GDIDataDouble();
  ~GDIDataDouble() override;
  virtual double GDIDATAGetMaxValue();
  virtual double GDIDATAGetMinValue();
  virtual double GDIDATAGetStepValue();
  virtual double GDIDATAGetDoubleValue();
  virtual int16_t GDIDATASetDoubleValue(double value);
};

class GDI_EXPORT GDIDataChar : public GDIDataBaseType {
 public:
  GDIDataChar();
  ~GDIDataChar() override;
  virtual char GDIDATAGetMaxValue();
  virtual char GDIDATAGetMinValue();
  virtual char GDIDATAGetStepValue();
  virtual char GDIDATAGetCharValue();
  virtual int16_t GDIDATASetCharValue(char value);
};

// Also the class of octet values.
class GDI_EXPORT GDIDataUChar : public GDIDataBaseType {
 public:
  GDIDataUChar();
  ~GDIDataUChar() override;
  virtual unsigned char GDIDATAGetMaxValue();
  virtual unsigned char GDIDATAGetMinValue();
  virtual unsigned char GDIDATAGetStepValue();
  virtual unsigned char GDIDATAGetUCharValue();
  virtual int16_t GDIDATASetUCharValue(unsigned char value);
};

// An enumeration value: a short whose bounds read 0, and its members.
class GDI_EXPORT GDIDataEnum : public GDIDataShort {
 public:
  GDIDataEnum();
  ~GDIDataEnum() override;
  int16_t GDIDATAGetMaxValue() override;
  int16_t GDIDATAGetMinValue() override;
  int16_t GDIDATAGetStepValue() override;
  int16_t GDIDATAGetShortValue() override;
  int16_t GDIDATASetShortValue(int16_t value) override;
  virtual int16_t GDIDATAGetFirstElement(GDIENUMERATIONMEMBER* member);
  virtual int16_t GDIDATAGetNextElement(GDIENUMERATIONMEMBER* member);
};

class GDI_EXPORT GDIDataBoolean : public GDIDataBaseType {
 public:
  GDIDataBoolean();
  ~GDIDataBoolean() override;
  virtual unsigned char GDIDATAGetBooleanValue();
  virtual int16_t GDIDATASetBooleanValue(unsigned char value);
};

class GDI_EXPORT GDIDataDevFuncReference : public GDIDataBaseType {
 public:
  GDIDataDevFuncReference();
  ~GDIDataDevFuncReference() override;
  virtual GDIDeviceFunction* GDIDATAGetDevFunc();
  virtual int16_t GDIDATASetDevFunc(GDIDeviceFunction* deviceFunction);
};

class GDI_EXPORT GDIDataStructure : public GDIDataBaseType {
 public:
  GDIDataStructure();
  ~GDIDataStructure() override;
  virtual int16_t GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator);
  virtual int16_t GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member);
  virtual int16_t GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member);
};

class GDI_EXPORT GDIDataUnion : public GDIDataBaseType {
 public:
  GDIDataUnion();
  ~GDIDataUnion() override;
  virtual int16_t GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator);
  virtual int16_t GDIDATAGetSwitchType(GDIDataBaseType*& switchValue);
  virtual int16_t GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member);
  virtual int16_t GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member);
};

class GDI_EXPORT GDIDataSequence : public GDIDataBaseType {
 public:
  GDIDataSequence();
  ~GDIDataSequence() override;
  // The elements of the current size, back to back.
  int16_t GDIDATASetValue(unsigned char* buffer) override;
  int16_t GDIDATAGetValue(unsigned char* buffer) override;
  // The same as GDIDATAGetCopySubTypeByIndex.
  virtual int16_t GDIDATAGetSubType(uint32_t index, GDIDataBaseType*& element);
  virtual int16_t GDIDATAGetSequenceType(GDISEQUENCETYPE* type);
  virtual int16_t GDIDATAGetMaxElementNumber(uint32_t* maximum);
  virtual int16_t GDIDATAGetCurrentSize(uint32_t* size);
  virtual int16_t GDIDATASetCurrentSize(uint32_t size);
  // One value object for every index, showing the element asked for last.
  virtual int16_t GDIDATAGetSubTypeByIndex(uint32_t index, GDIDataBaseType*& element);
  virtual int16_t GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element);
  virtual int16_t GDIDATAGetElementType(GDIDATATYPE* type);
};

class GDI_EXPORT GDIDataArray : public GDIDataBaseType {
 public:
  GDIDataArray();
  ~GDIDataArray() override;
  // The same as GDIDATAGetCopySubTypeByIndex.
  virtual int16_t GDIDATAGetSubType(uint32_t index, GDIDataBaseType*& element);
  virtual uint32_t GDIDATAGetMaxElementNumber();
  virtual int16_t GDIDATAGetSubTypeByIndex(uint32_t index, GDIDataBaseType*& element);
  virtual int16_t GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element);
  virtual int16_t GDIDATAGetElementType(GDIDATATYPE* type);
};

// The members of a structure or union.
class GDI_EXPORT GDIDataTypeIterator : public GDIIterator {
 public:
  GDIDataTypeIterator();
  ~GDIDataTypeIterator() override;
  virtual int16_t GDICOGetFirstItem(GDIDataBaseType*& item);
  virtual int16_t GDICOGetNextItem(GDIDataBaseType*& item);
};

#endif  // TOLV_DB_API_H
