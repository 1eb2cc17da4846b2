// The description table of a driver: what its virtual devices offer where
// no DCD says so, defined by macro files. Module descriptors (one per VD
// module id) hold interface descriptors (function objects), which hold
// com-object descriptors (attributes and parameters) and operation
// descriptors. Each descriptor has a name, a kind, an id and the data
// objects that go with it (trees in the driver's member map). The driver
// owns its module descriptors; each descriptor owns the ones below it.
#pragma once

#include <cstdint>

#include "EngineTypes.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"

namespace DCDParser {
class CDataType;
}

class INTERFACEDESCRIPTOR;
class COMOBJDESCRIPTOR;
class OPERATIONDESCRIPTOR;

// Descriptor kinds.
enum TDescriptorKind : int32_t {
  eDescriptorModule = 0,
  eDescriptorInterface = 1,
  eDescriptorAttribute = 2,
  eDescriptorParameter = 3,
  eDescriptorOperation = 4
};

class GDIDESCRIPTOR {
 public:
  GDIDESCRIPTOR(const STRING& name, int32_t kind, GDIDRIVER* driver);
  virtual ~GDIDESCRIPTOR();
  GDIDESCRIPTOR(const GDIDESCRIPTOR&) = delete;
  GDIDESCRIPTOR& operator=(const GDIDESCRIPTOR&) = delete;

  virtual void SetName(STRING name);
  virtual void CopyName(STRING& name);
  virtual STRING GetName();
  virtual uint32_t GetId();

  int32_t GetKind() const { return m_Kind; }
  GDIDRIVER* GetGDIDriverPtr() const { return m_pDriver; }
  void SetId(uint32_t id) { m_Id = id; }
  GDIDATA* GetInDataObj() const { return m_pDataObj; }
  // A second data object is not taken: it leaves the driver's member map
  // and is deleted, the held one stays.
  void SetInDataObj(GDIDATA* data);

  // The driver's factories of free-standing nodes, unchanged.
  int16_t CreateDataTypeChar(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeBoolean(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeShort(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeUShort(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeEnum(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeLong(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeULong(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeFloat(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeDouble(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeArray(STRING name, STRING instanceName, uint32_t elementCount, GDIDATA* elementType,
                              GDIDATA*& node);
  int16_t CreateDataTypeSequence(STRING name, STRING instanceName, uint32_t maximumLength,
                                 GDIDATA* elementType, GDIDATA*& node);
  int16_t CreateDataTypeStruct(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeUnion(STRING name, STRING instanceName, GDIDATA* switchNode, GDIDATA* defaultMember,
                              GDIDATA*& node);
  int16_t CreateDataTypeOctet(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataTypeFuncObjRef(STRING name, STRING instanceName, GDIDATA*& node);
  int16_t CreateDataType(const DCDParser::CDataType* type, GDIDATA*& node);

 protected:
  // Deletes a data object through the driver's member map (one that is no
  // member belongs to someone else and stays).
  void DeleteData(GDIDATA*& data);
  // A second data object for a slot that holds one is deleted.
  void TakeData(GDIDATA*& slot, GDIDATA* data);

  STRING m_Name;
  int32_t m_Kind;
  GDIDRIVER* m_pDriver;
  uint32_t m_Id = 0;
  GDIDATA* m_pDataObj = nullptr;
};

class MODULEDESCRIPTOR : public GDIDESCRIPTOR {
 public:
  MODULEDESCRIPTOR(uint32_t moduleId, const STRING& name, GDIDRIVER* driver);
  ~MODULEDESCRIPTOR() override;

  // An existing id keeps its descriptor (renamed when a name is given);
  // 0, or -1003 when a new one cannot be made or kept.
  int16_t AddInterfaceDescriptor(INTERFACEDESCRIPTOR*& descriptor, const STRING& name, uint32_t interfaceId);
  INTERFACEDESCRIPTOR* GetInterfaceDescriptor(uint32_t interfaceId);
  // Stores the connecting data as given.
  void SetInitiateParamData(GDIDATA* data) { m_pDataObj = data; }
  GDIDATA* GetInitiateParamData() const { return m_pDataObj; }

 private:
  SharedMemory<INTERFACEDESCRIPTOR*> m_Interfaces;
};

class INTERFACEDESCRIPTOR : public GDIDESCRIPTOR {
 public:
  INTERFACEDESCRIPTOR(const STRING& name, GDIDRIVER* driver, uint32_t interfaceId, MODULEDESCRIPTOR* module);
  ~INTERFACEDESCRIPTOR() override;

  int16_t AddComObjDescriptor(COMOBJDESCRIPTOR*& descriptor, const STRING& name, uint32_t id, uint8_t readOnly,
                              uint8_t isParameter);
  COMOBJDESCRIPTOR* GetComObjDescriptor(uint32_t id);
  int16_t AddOperationDescriptor(OPERATIONDESCRIPTOR*& descriptor, const STRING& name, uint32_t operationId);
  OPERATIONDESCRIPTOR* GetDescriptor(uint32_t operationId);
  MODULEDESCRIPTOR* GetModuleDescriptor() const { return m_pModule; }
  uint32_t GetModuleId() const;

 private:
  SharedMemory<COMOBJDESCRIPTOR*> m_ComObjects;
  SharedMemory<OPERATIONDESCRIPTOR*> m_Operations;
  MODULEDESCRIPTOR* m_pModule;
};

class COMOBJDESCRIPTOR : public GDIDESCRIPTOR {
 public:
  // Kind 3 (parameter) when isParameter is 1, else 2 (attribute).
  COMOBJDESCRIPTOR(const STRING& name, uint8_t readOnly, uint8_t isParameter, uint32_t id, GDIDRIVER* driver,
                   INTERFACEDESCRIPTOR* owner);
  ~COMOBJDESCRIPTOR() override;

  uint8_t IsReadOnly() const { return m_bReadOnly; }
  INTERFACEDESCRIPTOR* GetInterfaceDescriptor() const { return m_pInterface; }

 private:
  uint8_t m_bReadOnly;
  INTERFACEDESCRIPTOR* m_pInterface;
};

class OPERATIONDESCRIPTOR : public GDIDESCRIPTOR {
 public:
  OPERATIONDESCRIPTOR(const STRING& name, uint32_t operationId, GDIDRIVER* driver, INTERFACEDESCRIPTOR* owner);
  // Leaves its data objects to the driver's member map.
  ~OPERATIONDESCRIPTOR() override;

  GDIDATA* GetOutDataObj() const { return m_pOutDataObj; }
  void SetOutDataObj(GDIDATA* data);
  INTERFACEDESCRIPTOR* GetInterfaceDescriptor() const { return m_pInterface; }

 private:
  GDIDATA* m_pOutDataObj = nullptr;
  INTERFACEDESCRIPTOR* m_pInterface;
};
