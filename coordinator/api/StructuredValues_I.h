// The structured value classes (structure, union, sequence, array) and the
// iterator over the members of a structure or union.
#pragma once

#include <cstdint>

#include "ApiFrame.h"
#include "GDIDataBaseType_I.h"
#include "TolvDbAPI.h"

// Declared ahead because the structure and union classes hold a pointer to the iterator class,
// whose definition closes the header. Each value class pairs the working object with an embedded
// facade. Callers hold the facade, whose methods cast back to the class here, and structures and
// unions hand out their members through the iterator.
class GDIDataTypeIterator_I;

class GDIDataStructure_I : public GDIDataBaseType_I {
 public:
  GDIDataStructure_I();
  ~GDIDataStructure_I() override;
  // The facade is a direct member, so its address stays the same for the life of this object and
  // dangles once the object is destroyed.
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  void Deactivate() override;
  void SetInstanceVersion(DATAINSTANCEVERSION version) override;
  int16_t Bind(GDIDATA* node, uint32_t ordValue) override;
  virtual int16_t GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator);
  virtual int16_t GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member);
  virtual int16_t GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member);

 private:
  // Drops the value objects of the members (and the node) under the
  // exclusive lock.
  void DeleteMembers();

  // Null until an iterator is set, so code that uses it must allow for a structure that has none
  // yet.
  GDIDataTypeIterator_I* m_pMemberIterator = nullptr;
  GDIDataStructure m_Facade;
};

class GDIDataUnion_I : public GDIDataBaseType_I {
 public:
  GDIDataUnion_I();
  ~GDIDataUnion_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  void Deactivate() override;
  void SetInstanceVersion(DATAINSTANCEVERSION version) override;
  int16_t Bind(GDIDATA* node, uint32_t ordValue) override;
  virtual int16_t GDIDATAGetDataTypeIterator(GDIDataTypeIterator*& iterator);
  // Only the union has this query; the other member lookups have the same signatures as those of
  // the structure.
  virtual int16_t GDIDATAGetSwitchType(GDIDataBaseType*& switchValue);
  virtual int16_t GDIDATAGetSubvalueByName(const char* name, GDIDataBaseType*& member);
  virtual int16_t GDIDATAGetSubvalueByOrdValue(uint32_t ordValue, GDIDataBaseType*& member);

 private:
  void DeleteMembers();

  GDIDataTypeIterator_I* m_pMemberIterator = nullptr;
  GDIDataUnion m_Facade;
};

class GDIDataSequence_I : public GDIDataBaseType_I {
 public:
  GDIDataSequence_I();
  ~GDIDataSequence_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  void Deactivate() override;
  // Of the four value classes here, only the sequence overrides the whole-value set and get,
  // because the number of elements to move depends on its current size.
  int16_t GDIDATASetValue(unsigned char* buffer) override;
  int16_t GDIDATAGetValue(unsigned char* buffer) override;
  void SetInstanceVersion(DATAINSTANCEVERSION version) override;
  int16_t Bind(GDIDATA* node, uint32_t ordValue) override;
  virtual int16_t GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element);
  virtual int16_t GDIDATAGetSequenceType(GDISEQUENCETYPE* type);
  virtual int16_t GDIDATAGetMaxElementNumber(uint32_t* maximum);
  virtual int16_t GDIDATAGetCurrentSize(uint32_t* size);
  virtual int16_t GDIDATASetCurrentSize(uint32_t size);
  virtual int16_t GDIDATAGetElementType(GDIDATATYPE* type);

 private:
  // The elements of the current size between the caller's buffer and the
  // element buffer.
  int16_t CopyElements(unsigned char* buffer, bool toElements);
  // The coordinator log's size line and the data monitor's line.
  void WriteSizeLines(const char* operation, bool set, uint32_t number);

  bool m_bUnlimited = false;
  GDIDataSequence m_Facade;
};

class GDIDataArray_I : public GDIDataBaseType_I {
 public:
  GDIDataArray_I();
  ~GDIDataArray_I() override;
  GDIDataBaseType* GetFacade() override { return &m_Facade; }
  void Deactivate() override;
  void SetInstanceVersion(DATAINSTANCEVERSION version) override;
  virtual int16_t GDIDATAGetCopySubTypeByIndex(uint32_t index, GDIDataBaseType*& element);
  // Returns the number itself, where the sequence returns a result code and writes the number
  // through a pointer.
  virtual uint32_t GDIDATAGetMaxElementNumber();
  virtual int16_t GDIDATAGetElementType(GDIDATATYPE* type);

 private:
  GDIDataArray m_Facade;
};

// One iterator class serves both structures and unions: it keeps the owner as a base pointer, and
// ReadMember picks the way to read by the owner's node type.
class GDIDataTypeIterator_I : public GDIIterator_I {
 public:
  explicit GDIDataTypeIterator_I(GDIDataBaseType_I* owner);
  ~GDIDataTypeIterator_I() override;
  virtual int16_t GDICOGetFirstItem(GDIDataBaseType*& item);
  virtual int16_t GDICOGetNextItem(GDIDataBaseType*& item);
  GDIDataTypeIterator* GetFacade() { return &m_Facade; }

 private:
  // The member at the position, by the owner's node type.
  int16_t ReadMember(GDIDataBaseType*& item);

  GDIDataBaseType_I* m_pOwner;
  GDIDataTypeIterator m_Facade;
};
