// GDIDataBaseType_I: the implementation object behind a value facade, bound
// to one engine data node; and the scalar value classes.
#pragma once

#include <atomic>
#include <cstdint>

#include "ApiFrame.h"
#include "SharedMemory.h"
#include "TolvDbAPI.h"

class GDIDATA;
class GDIDataTypeIterator_I;

// The lock-order check's nesting of a value's lock under the value whose
// member, element or switch it is: values form trees, and their locks are
// taken from the root down only.
inline constexpr const char* kValueOfMember = "the value of a member of a value held";

class GDIDataBaseType_I : public DCDBaseItem_I {
 public:
  explicit GDIDataBaseType_I(GDIDATATYPE type);
  ~GDIDataBaseType_I() override;

  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual DATAINSTANCEVERSION GDIDATAGetInstanceVersion();
  virtual GDIDATATYPE GDIDATAGetType();
  virtual uint32_t GDIDATAGetOrdValue();
  virtual int16_t GDIDATASetValue(unsigned char* buffer);
  virtual int16_t GDIDATAGetValue(unsigned char* buffer);
  virtual void SetInstanceVersion(DATAINSTANCEVERSION version);
  virtual void SetOrdValue(uint32_t ordValue);
  virtual int16_t Bind(GDIDATA* node, uint32_t ordValue);
  // The embedded public facade.
  virtual GDIDataBaseType* GetFacade() = 0;

  // Of sequences and arrays (the element view); the facades call it
  // directly.
  int16_t GDIDATAGetSubTypeByIndex(uint32_t index, GDIDataBaseType*& element);

  // Told by GDIDataBaseType::SetDataBaseTypePtr.
  void SetFacadePtr(GDIDataBaseType* facade) { m_pFacade = facade; }
  GDIDataBaseType* GetFacadePtr() const { return m_pFacade; }
  GDIDATA* GetNode() const { return m_pNode; }
  // Active and bound to a node in use: a node that the engine put out of
  // use for good (its device function deleted by "ClearAllObject") makes
  // every method answer -1021.
  bool IsBound() const;

  // The value object attached to a node, and its facade (null for none).
  static GDIDataBaseType_I* ValueOf(GDIDATA* node);
  static GDIDataBaseType* FacadeOf(GDIDATA* node);

 protected:
  // Bind without the lock: stores node and ordinal and attaches the object.
  void BindNode(GDIDATA* node, uint32_t ordValue);
  // Deletes the value object attached to a node and detaches it.
  static void DeleteValueOf(GDIDATA* node);

  // Writes the node's bytes from source (size of them), the lock held
  // shared. A union's switch is written by its union, which selects the
  // member of the new label, whichever class or setter writes it.
  int16_t WriteNode(const void* source, uint32_t size);

  // The scalar operations, by a description of the class's value (its type,
  // its log and monitor routines, its range fields).
  template <class TValue>
  int16_t StoreScalar(typename TValue::Type value, const char* operation);
  template <class TValue>
  typename TValue::Type LoadScalar(const char* operation);
  template <class TValue>
  typename TValue::Type RangeValue(int which);

  // What sequences and arrays share: the element copy, the element type,
  // the instance version passed to the elements, and the teardown of the
  // element value objects.
  int16_t ElementCopy(uint32_t index, GDIDataBaseType*& element);
  // A new element value bound to its node with ordinal 1 and this value's
  // instance version, and handed out; a failed bind deletes it again.
  int16_t BindElement(GDIDataBaseType_I* value, GDIDATA* node, GDIDataBaseType*& element);
  int16_t ElementType(GDIDATATYPE* type);
  void PassVersionToElements(DATAINSTANCEVERSION version);
  void DeactivateElements();

  // What structures and unions share: their member iterator handed out,
  // the lookup of a member by instance name, and the instance version
  // passed to the members.
  int16_t HandOutIterator(GDIDataTypeIterator_I* own, GDIDataTypeIterator*& iterator);
  int16_t FindByName(const char* name, GDIDataBaseType*& member);
  static void PassVersionToMembers(GDIDATA* node, DATAINSTANCEVERSION version);

  GDIDATATYPE m_Type;
  DATAINSTANCEVERSION m_InstanceVersion = div_InitData;
  uint32_t m_OrdValue = 1;
  GDIDATA* m_pNode = nullptr;
  GDIDataBaseType* m_pFacade = nullptr;
};

class GDIDataShort_I : public GDIDataBaseType_I {
 public:
  GDIDataShort_I();
  ~GDIDataShort_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual int16_t GDIDATAGetMaxValue();
  virtual int16_t GDIDATAGetMinValue();
  virtual int16_t GDIDATAGetStepValue();
  virtual int16_t GDIDATAGetShortValue();
  virtual int16_t GDIDATASetShortValue(int16_t value);

 private:
  GDIDataShort m_Facade;
};

class GDIDataUShort_I : public GDIDataBaseType_I {
 public:
  GDIDataUShort_I();
  ~GDIDataUShort_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual uint16_t GDIDATAGetMaxValue();
  virtual uint16_t GDIDATAGetMinValue();
  virtual uint16_t GDIDATAGetStepValue();
  virtual uint16_t GDIDATAGetUShortValue();
  virtual int16_t GDIDATASetUShortValue(uint16_t value);

 private:
  GDIDataUShort m_Facade;
};

class GDIDataLong_I : public GDIDataBaseType_I {
 public:
  GDIDataLong_I();
  ~GDIDataLong_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual int32_t GDIDATAGetMaxValue();
  virtual int32_t GDIDATAGetMinValue();
  virtual int32_t GDIDATAGetStepValue();
  virtual int32_t GDIDATAGetLongValue();
  virtual int16_t GDIDATASetLongValue(int32_t value);

 private:
  GDIDataLong m_Facade;
};

class GDIDataULong_I : public GDIDataBaseType_I {
 public:
  GDIDataULong_I();
  ~GDIDataULong_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual uint32_t GDIDATAGetMaxValue();
  virtual uint32_t GDIDATAGetMinValue();
  virtual uint32_t GDIDATAGetStepValue();
  virtual uint32_t GDIDATAGetULongValue();
  virtual int16_t GDIDATASetULongValue(uint32_t value);

 private:
  GDIDataULong m_Facade;
};

class GDIDataFloat_I : public GDIDataBaseType_I {
 public:
  GDIDataFloat_I();
  ~GDIDataFloat_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual float GDIDATAGetMaxValue();
  virtual float GDIDATAGetMinValue();
  virtual float GDIDATAGetStepValue();
  virtual float GDIDATAGetFloatValue();
  virtual int16_t GDIDATASetFloatValue(float value);

 private:
  GDIDataFloat m_Facade;
};

class GDIDataDouble_I : public GDIDataBaseType_I {
 public:
  GDIDataDouble_I();
  ~GDIDataDouble_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual double GDIDATAGetMaxValue();
  virtual double GDIDATAGetMinValue();
  virtual double GDIDATAGetStepValue();
  virtual double GDIDATAGetDoubleValue();
  virtual int16_t GDIDATASetDoubleValue(double value);

 private:
  GDIDataDouble m_Facade;
};

class GDIDataChar_I : public GDIDataBaseType_I {
 public:
  GDIDataChar_I();
  ~GDIDataChar_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual char GDIDATAGetMaxValue();
  virtual char GDIDATAGetMinValue();
  virtual char GDIDATAGetStepValue();
  virtual char GDIDATAGetCharValue();
  virtual int16_t GDIDATASetCharValue(char value);

 private:
  GDIDataChar m_Facade;
};

class GDIDataUChar_I : public GDIDataBaseType_I {
 public:
  GDIDataUChar_I();
  ~GDIDataUChar_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual unsigned char GDIDATAGetMaxValue();
  virtual unsigned char GDIDATAGetMinValue();
  virtual unsigned char GDIDATAGetStepValue();
  virtual unsigned char GDIDATAGetUCharValue();
  virtual int16_t GDIDATASetUCharValue(unsigned char value);

 private:
  GDIDataUChar m_Facade;
};

class GDIDataBoolean_I : public GDIDataBaseType_I {
 public:
  GDIDataBoolean_I();
  ~GDIDataBoolean_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual unsigned char GDIDATAGetBooleanValue();
  virtual int16_t GDIDATASetBooleanValue(unsigned char value);

 private:
  GDIDataBoolean m_Facade;
};

class GDIDataDevFuncReference_I : public GDIDataBaseType_I {
 public:
  GDIDataDevFuncReference_I();
  ~GDIDataDevFuncReference_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual GDIDeviceFunction* GDIDATAGetDevFunc();
  virtual int16_t GDIDATASetDevFunc(GDIDeviceFunction* deviceFunction);

 private:
  GDIDataDevFuncReference m_Facade;
};

// Not a short value class: its facade is a GDIDataShort, it is not.
class GDIDataEnum_I : public GDIDataBaseType_I {
 public:
  GDIDataEnum_I();
  ~GDIDataEnum_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  virtual int16_t GDIDATAGetFirstElement(GDIENUMERATIONMEMBER* member);
  virtual int16_t GDIDATAGetNextElement(GDIENUMERATIONMEMBER* member);
  virtual int16_t GDIDATAGetMaxValue();
  virtual int16_t GDIDATAGetMinValue();
  virtual int16_t GDIDATAGetStepValue();
  virtual int16_t GDIDATAGetShortValue();
  virtual int16_t GDIDATASetShortValue(int16_t value);

 private:
  int16_t ReadMember(uint32_t index, GDIENUMERATIONMEMBER* member);

  // The member handed out last; moved under the shared lock.
  std::atomic<uint32_t> m_Cursor{0};
  GDIDataEnum m_Facade;
};

// The value object for a node of the data type (DATATYPE): 0, -1020 for a
// type that no value class serves (15 and everything outside 0 to 14),
// -1003 when it cannot be made. Every creator of a value object uses it.
int16_t NewValueObject(int32_t dataType, GDIDataBaseType_I*& object);
// The value object for a node, bound to it with ordinal 1 and marked with
// the instance version: 0, -1031 for a type that no value class serves,
// -1003, or the bind's answer (the object is then deleted again).
int16_t BindNewValue(GDIDATA* node, DATAINSTANCEVERSION version, GDIDataBaseType_I*& value);
// A value object that its holder lets go: its node stays with whoever owns
// it (an engine object or the driver's member map) and forgets the object.
void DeleteValueObject(GDIDataBaseType_I* value);
// The value object of a holder's list whose facade is given, and its
// place: 0, -1014 when the list holds none with that facade, -1003 when
// the list cannot be read. The caller holds the list's lock.
int16_t FindValueByFacade(SharedMemory<GDIDataBaseType_I*>& list, GDIDataBaseType* facade,
                          GDIDataBaseType_I*& value, uint32_t& index);
// Every value object of a holder's list, and the list emptied.
void DeleteValueObjects(SharedMemory<GDIDataBaseType_I*>& list);
