// GDIDRIVER: one device driver library as the engine sees it. It keeps the
// names it was loaded by, the owner that receives its reports, the driver
// lock, its connections, members and description table, its threads and
// exception queue, the fourteen entry points, the agreed data alignment and
// the parsed DCD and DIT.
//
// A driver object enters the engine-wide driver registry when it is built
// and leaves it when it is destroyed; GDIENGINE creates and deletes it.
// The accessors read their field without the driver lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "DCD_APIClasses_src/DCD.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "EngineTypes.h"
#include "FIFO.h"
#include "GdiDriverInterface.h"
#include "ObjSave/ObjSave.h"
#include "SharedMap.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"
#include "TolvGDIRecords.h"

class GDIDRIVER {
 public:
  // The fourteen entry points of the library, in the order they are bound.
  struct TEntryPoints {
    PFN_GDI_Initiate initiate = nullptr;
    PFN_GDI_Attach attach = nullptr;
    PFN_GDI_Conclude conclude = nullptr;
    PFN_GDI_CreateFuncObject createFuncObject = nullptr;
    PFN_GDI_DeleteFuncObject deleteFuncObject = nullptr;
    PFN_GDI_CreateCommObject createCommObject = nullptr;
    PFN_GDI_DeleteCommObject deleteCommObject = nullptr;
    PFN_GDI_Execute execute = nullptr;
    PFN_GDI_Read read = nullptr;
    PFN_GDI_Write write = nullptr;
    PFN_GDI_Cancel cancel = nullptr;
    PFN_GDI_Abort abort = nullptr;
    PFN_GDI_Identify identify = nullptr;
    PFN_GDI_Status status = nullptr;
  };

  // Throws the integers of its locks (-1003, 136) when they cannot be made.
  explicit GDIDRIVER(const STRING& driverFileName);
  ~GDIDRIVER();
  GDIDRIVER(const GDIDRIVER&) = delete;
  GDIDRIVER& operator=(const GDIDRIVER&) = delete;

  // The caller's alignment, recorded with setting Caller (also 0).
  void SetDriverAlignment(uint16_t alignment);
  uint16_t GetDriverAlignment() const { return m_Alignment.load(std::memory_order_relaxed); }
  uint16_t GetDriverAlignment(TeAligmentSetting& setting) const {
    setting = m_AlignmentSetting.load(std::memory_order_relaxed);
    return m_Alignment.load(std::memory_order_relaxed);
  }

  // Sets the version flags for a GDI version index (0 GDI 4.2 to 3 GDI 4.5;
  // -1 takes index and header version from the parsed DCD). True when the
  // version is supported.
  bool SetGDIVersion(int32_t versionIndex);

  void EnableExceptionHandling(bool enable) { m_bExceptionHandling.store(enable, std::memory_order_relaxed); }
  bool IsExceptionHandlingEnabled() const { return m_bExceptionHandling.load(std::memory_order_relaxed); }

  void SetInstanceName(const STRING& name) { m_InstanceName = name; }
  // The workspace that loaded the driver; recorded and read under the
  // driver lock. The engine never calls through it.
  void SetWorkSpace(void* workSpace);
  void* GetWorkSpace();

  const STRING& GetDCDFileName() const { return m_DCDFileName; }
  const STRING& GetDriverName() const { return m_DriverName; }
  const STRING& GetDITFile() const { return m_DITFile; }
  const STRING& GetDITLanguage() const { return m_DITLanguage; }
  const STRING& GetInstanceName() const { return m_InstanceName; }
  const STRING& GetDebugName() const { return m_ObjSave.GetDebugName(); }
  FIFO<TException>* GetExceptionTablePtr() { return &m_ExceptionFIFO; }
  DCDParser::CDCD* GetDCDParser() { return &m_DCD; }
  DITParser::CDITModule* GetDITParser() { return &m_DITModule; }
  uint8_t IsVersion42() const { return m_IsVersion42; }
  uint8_t IsVersion44_45() const { return m_IsVersion44_45; }
  uint8_t IsDCDAvailable() const { return m_IsDCDAvailable; }

  // Data objects: factories of free-standing nodes the driver owns in its
  // member map (0, or -1003 when a node cannot be made), a tree of a DCD
  // type, an untyped node, the connecting data of a module (-1027 for a
  // module the DCD lacks; 0 and null for one without connecting data), a
  // detached copy of a member found by name, and the map itself (-1025 for
  // a name or object that is no member).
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
  int16_t CreateEmptyData(GDIDATA*& node);
  int16_t CreateConnectingData(uint32_t moduleId, GDIDATA*& node);
  int16_t CopyDataByName(const STRING& name, const STRING& instanceName, GDIDATA*& node);
  int16_t FindMemberByName(const STRING& name, GDIINSTANCE*& member);
  int16_t AddMember(GDIINSTANCE* member);
  // The map's own lock guards it, so that a node may leave it from its
  // destructor whatever lock its deleter holds.
  void RemoveMember(GDIINSTANCE* member);
  int16_t DeleteMember(GDIINSTANCE* member);
  bool IsMember(GDIINSTANCE* member);

  // Loads the library by its file name (a name without "/" also as
  // lib<stem>.so), binds the entry points and attaches: 0; -1000 when the
  // library cannot be loaded, -1001 for a missing entry point, -1024 when
  // GDI_Attach refuses. A positive answer of GDI_Attach is the alignment.
  int16_t LoadDriver();
  const TEntryPoints& EntryPoints() const { return m_Entries; }
  bool AllEntryPointsBound() const;
  // Job numbers of asynchronous calls: one counter for every driver of the
  // process, so that a completion finds its own job; never 0.
  static uint32_t NextJobNumber();
  // The callbacks every driver receives with GDI_Attach.
  static int16_t Complete(uint32_t jobNumber, EXE_ERROR* error);
  static int16_t Accept(uint32_t globalObjectId, void* data);
  static int16_t InformationReport(uint32_t globalObjectId, void* data);

  CGDIENGINECALLBACK* GetEngineCallback() const { return m_pEngineCallback; }
  uint32_t GetTimeout() const { return m_Timeout; }
  uint8_t GetHoldFlag() const { return m_HoldFlag; }
  bool IsLibraryLoaded() const { return m_hLibrary != nullptr; }
  uint32_t GetUserCount() const { return m_UserCount; }
  COBJSAVE& GetObjSave() { return m_ObjSave; }

 private:
  GDIDATA* NewData(const STRING& name, const STRING& instanceName, int32_t dataType);
  // Enters a new node into the member map and hands it out.
  int16_t FinishData(GDIDATA* node, GDIDATA*& out);
  int16_t CreateSimpleData(const STRING& name, const STRING& instanceName, int32_t dataType, GDIDATA*& out);
  // An array of elementCount elements or a sequence of that maximum length.
  int16_t CreateContainerData(const STRING& name, const STRING& instanceName, int32_t dataType,
                              uint32_t elementCount, GDIDATA* elementType, GDIDATA*& out);

  STRING m_DCDFileName;
  STRING m_DriverName;
  STRING m_DITFile;
  STRING m_DITLanguage;
  STRING m_InstanceName;
  CGDIENGINECALLBACK* m_pEngineCallback = nullptr;
  uint32_t m_Timeout = 0;
  uint8_t m_HoldFlag = 0;
  COBJSAVE m_ObjSave;
  SharedMap<VDCONNECTION*, VDCONNECTION*> m_VDConnections;
  SharedMemory<MODULEDESCRIPTOR*> m_DescriptionTable;
  void* m_hLibrary = nullptr;
  std::atomic<void*> m_pWorkSpace{nullptr};
  SharedMap<GDIINSTANCE*, GDIINSTANCE*> m_Members;
  CEXCEPTIONTHREAD* m_pExceptionThread = nullptr;
  FIFO<TException> m_ExceptionFIFO;
  GDIINSTANCE* m_pControlDevFunc = nullptr;
  uint8_t m_IsVersion42 = 0;
  uint8_t m_IsVersion44_45 = 0;
  uint8_t m_IsDCDAvailable = 0;
  uint32_t m_UserCount = 0;
  uint32_t m_ControlVDUsers = 0;
  uint32_t m_ControlFctUsers = 0;
  std::atomic<uint16_t> m_Alignment{1};
  std::atomic<TeAligmentSetting> m_AlignmentSetting{eAlignmentDefault};
  SharedMap<uint32_t, VDCONNECTION*> m_VDHandles;
  std::atomic<bool> m_bExceptionHandling{true};
  CGDIORDERTHREAD* m_pOrderThread = nullptr;

  TEntryPoints m_Entries;

  // "StartDefinition", "EndDefinition", "AddDefinition", "StartWorking",
  // "EndWorking", "ChangeDefinition", "ClearAllObject" of the control
  // device function.
  GDIINSTANCE* m_TransitionOps[7] = {};
  GDIINSTANCE* m_poControlVD = nullptr;
  uint32_t m_JobCounter = 1;
  DCDParser::CDCD m_DCD;
  DCDParser::CDIT* m_pDIT = nullptr;
  DITParser::CDITModule m_DITModule;
};

// The word a protocol line prints for an alignment setting.
const char* AlignmentSettingText(TeAligmentSetting setting);
