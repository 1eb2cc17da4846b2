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
#include <mutex>
#include <vector>

#include "DCD_APIClasses_src/DCD.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "EngineGlobals.h"
#include "EngineTypes.h"
#include "GDIResultRef.h"
#include "FIFO.h"
#include "GdiDriverInterface.h"
#include "LockOrder/LockOrder.h"
#include "ObjSave/ObjSave.h"
#include "SharedMap.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"
#include "TolvGDIRecords.h"

struct GDIIdentData;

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
  // Unloads what is still loaded (see UnloadForDeletion) and frees the
  // driver's own parts.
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
  // A workspace that lets go of the driver is no longer recorded as its
  // own (without the driver lock, which may be held meanwhile).
  void ForgetWorkSpace(void* workSpace) { m_pWorkSpace.compare_exchange_strong(workSpace, nullptr); }

  const STRING& GetDCDFileName() const { return m_DCDFileName; }
  const STRING& GetDriverName() const { return m_DriverName; }
  const STRING& GetDITFile() const { return m_DITFile; }
  const STRING& GetDITLanguage() const { return m_DITLanguage; }
  const STRING& GetInstanceName() const { return m_InstanceName; }
  STRING GetDebugName() const { return m_ObjSave.GetDebugName(); }
  FIFO<TException>* GetExceptionTablePtr() { return &m_ExceptionFIFO; }
  DCDParser::CDCD* GetDCDParser() { return &m_DCD; }
  DITParser::CDITModule* GetDITParser() { return &m_DITModule; }
  uint8_t IsVersion42() const { return m_IsVersion42.load(std::memory_order_relaxed); }
  uint8_t IsVersion44_45() const { return m_IsVersion44_45.load(std::memory_order_relaxed); }
  uint8_t IsDCDAvailable() const { return m_IsDCDAvailable.load(std::memory_order_relaxed); }

  // The description table (GDIDescriptor.h): the module descriptors the
  // macro engine defines. An existing module id keeps its descriptor,
  // renamed when a name is given, and the passed connecting data is
  // deleted; 0, or -1003 when a new one cannot be made or kept (the
  // connecting data is deleted). A descriptor leaves the table when it is
  // deleted; DeleteModuleDescriptors deletes them all.
  int16_t AddModuleDescriptor(MODULEDESCRIPTOR*& descriptor, uint32_t moduleId, const STRING& name,
                              GDIDATA* initiateData);
  MODULEDESCRIPTOR* GetModuleDescriptor(uint32_t moduleId);
  int16_t RemoveModuleDescriptor(MODULEDESCRIPTOR* descriptor);
  void DeleteModuleDescriptors();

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

  // The application's road in: parses the DCD and its DIT for the
  // language, checks the GDI version, starts the exception and order
  // threads, loads the library and, with the hold flag 1, prepares the
  // control virtual device. A failed load is unloaded again with force. A
  // second load through the same object only counts a user: the first
  // load's callback, names and time-out stay. Writes the API protocol's
  // entries. 0, -209 (DCD), -5005 (DIT), -1209 (version), -1003, -1000 for
  // the library of another driver than the description's, or the codes of
  // LoadDriver and PrepareControlVD.
  int16_t OpenDriver(const STRING& dcdFile, const STRING& driverFile, const STRING& ditLanguage,
                     CGDIENGINECALLBACK* callback, uint32_t timeoutMs, uint8_t holdFlag, GDIERROR* error);
  // The macro engine's road with a DCD: as OpenDriver without API protocol
  // entries and printing, without the control virtual device, and a failed
  // load stays as it is.
  int16_t LoadDriverWithDCD(const STRING& dcdFile, const STRING& driverFile, const STRING& ditLanguage,
                            CGDIENGINECALLBACK* callback, uint32_t timeoutMs, uint8_t holdFlag, GDIERROR* error);
  // The macro engine's road without DCD: the GDI version index is given, the
  // DIT file (when not empty) is read into the driver's own DIT module.
  int16_t LoadDriverWithVersion(int32_t versionIndex, const STRING& driverFile, const STRING& ditFile,
                                CGDIENGINECALLBACK* callback, uint32_t timeoutMs, uint8_t holdFlag,
                                GDIERROR* error);
  // With the hold flag 1 opens the control virtual device and its transition
  // function; 0 otherwise.
  int16_t PrepareControlVD(GDIERROR* error);
  // The description names the driver it is written for and the driver, once
  // its control virtual device is there, names itself: where both names
  // are known and differ, -1000 with both in the record's text, before any
  // call hands the driver the description's data; 0 otherwise.
  int16_t CheckDescribedDriver(GDIERROR* error);
  // The control virtual device's device function "TransitionFct" and its
  // seven operations in their slots (made once; later requests count
  // users): 0, -1027 without control virtual device, or the first failure.
  int16_t CreateTransitionFunction(GDIERROR* error, GDIINSTANCE*& function);

  // The slots of the transition operations.
  enum TTransition : int32_t {
    eStartDefinition = 0,
    eEndDefinition,
    eAddDefinition,
    eStartWorking,
    eEndWorking,
    eChangeDefinition,
    eClearAllObject
  };
  static constexpr int32_t kTransitionCount = 7;
  // How long a thread of the driver may take to stop at the unload, and a
  // call still running on the order thread to end.
  static constexpr uint32_t kThreadStopMs = 60000;
  // Null when the driver has no such operation.
  GDIOPERATION* GetTransitionOperation(int32_t slot) const;
  // The slot of a transition operation of this driver, -1 for another object.
  int32_t TransitionSlotOf(const GDIINSTANCE* object) const;
  GDIINSTANCE* GetControlDevFunc() const { return m_pControlDevFunc; }
  // One transition step at a time for all connections of the driver.
  CCheckedRecursiveMutex& GetTransitionLock() { return m_TransitionLock; }
  // The preparations and extensions of the workspaces that share the
  // driver, one at a time from the run of their macro to the refresh that
  // gives its objects their API objects: two at once would each make the
  // control virtual device and its transition function, and each refresh
  // would take whatever connection had no API object yet.
  CCheckedMutex& GetPreparationLock() { return m_PreparationLock; }

  // The way back. UnLoadDriver takes one user away and, at the last one or
  // with force, tears the driver down in its fixed order, each step in the
  // driver protocol: 0, -1033 when the driver lock cannot be had (without
  // force at once), -1002 when the library cannot be freed or a thread that
  // may still run its code had to be left running. It first waits for a
  // load, teardown or version query of its driver file that runs on
  // another thread (DriverFileLock.h).
  int16_t UnLoadDriver(uint8_t force);
  // The unload of one user, with its API protocol entries.
  int16_t CloseDriver();
  // Loaded, with the control virtual device that identifies it: a version
  // query asks such a driver (holding the lock of its driver file, under
  // which no load or teardown of it runs). Takes the driver lock shared
  // only: the query may run inside a callback of the driver, which holds
  // it shared.
  bool IsReadyToIdentify();
  // The deleter's unload: without force first; when that fails, the
  // warning line, then with force, trying for the driver lock until the
  // driver's time-out has passed. 0; -1033 when the lock could not be had
  // in that time; -1002 when the library could not be freed or a thread
  // that may still touch the driver was left running (the object must
  // then stay allocated, see IsThreadLeftRunning).
  int16_t UnloadForDeletion();
  // The new owner of completions, reports and exceptions (a workspace
  // taking over a driver a macro loaded). Every owner a load or this call
  // gave the driver is remembered, the last one in force.
  void SetEngineCallback(CGDIENGINECALLBACK* callback);
  // An owner that lets the driver go (a workspace, a macro run): once this
  // returns, no report reaches it; when it was in force, the owner given
  // before it takes over (none when there is none left).
  void ReleaseEngineCallback(CGDIENGINECALLBACK* callback);

  // The holders of the object (every workspace and macro host that took
  // it from GDIENGINE), counted under the driver registry's lock by
  // GDIENGINE only: the object goes when the last one lets it go.
  void AddHolder() { ++m_Holders; }
  uint32_t ReleaseHolder() { return m_Holders > 0 ? --m_Holders : 0; }
  uint32_t GetHolders() const { return m_Holders; }

  // Connections. OpenVDConnection (application): module 0 or one absent
  // from the DCD -1027, an instance name in use -1007; an empty instance
  // name becomes "<module>_<n + 1>" with n connections registered; the
  // connection opens itself; a failed open deletes it (not after -1004)
  // and hands out none. CreateVDConnection (macro) takes the name and no
  // default instance name and writes no API entries.
  int16_t OpenVDConnection(uint32_t moduleId, const STRING& instanceName, uint8_t async, GDIINSTANCE*& connection,
                           GDIERROR* error, GDIDATA* initiateData);
  int16_t CreateVDConnection(uint32_t moduleId, const STRING& name, const STRING& instanceName, uint8_t async,
                             GDIINSTANCE*& connection, GDIERROR* error, GDIDATA* initiateData);
  // -1007 for a connection that is not registered; the control virtual
  // device only counts its users down while the hold flag or users remain.
  int16_t CloseVDConnection(GDIINSTANCE* connection, uint8_t async, GDIERROR* error);
  // The control virtual device (module 0): made and opened once, further
  // requests count its users. -1027 when the DCD lacks module 0.
  int16_t CreateCtrlVD(uint8_t async, GDIERROR* error, GDIINSTANCE*& connection);
  // The driver's identification through the control virtual device; -1007
  // without one.
  int16_t Identify(GDIIdentData* record, uint8_t async, GDIERROR* error);
  uint32_t GetControlVDUsers() const { return m_ControlVDUsers; }
  GDIINSTANCE* GetControlVD() const { return m_poControlVD; }
  int16_t RegisterVDConnection(VDCONNECTION* connection);
  int16_t DeleteMember(VDCONNECTION* connection);
  int16_t FindVDConnectionByHandle(uint32_t vdHandle, VDCONNECTION*& connection);
  // A walk over the connections: GetNextVDConnection hands out the
  // connection after the one its argument holds (the walk's own position),
  // so that walks on several threads never move each other on.
  int16_t GetFirstVDConnection(VDCONNECTION*& connection);
  int16_t GetNextVDConnection(VDCONNECTION*& connection);
  // A walk that looks at the connections it finds: the connection after
  // the one its argument names (null: the first), held (VDCONNECTION::
  // Hold) until the caller lets go of it; its argument is only
  // compared. 0, or -3002 at the end.
  int16_t HoldNextVDConnection(VDCONNECTION*& connection);
  // Holds the connection as HoldNextVDConnection does, if it is still one
  // of the driver's; its argument is only compared.
  bool HoldVDConnection(VDCONNECTION* connection);
  bool IsVDConnectionNameUsed(const STRING& instanceName);
  uint8_t GetHoldConnections() const { return m_HoldFlag.load(); }
  void SetHoldConnections();
  void ResetHoldConnections();

  // A driver call's result as the coordinator's: -1000 and below pass with
  // a cleared record; a driver error (-1 to -999) becomes -1008 with the
  // driver's qualifier, grade, code and DIT text (and three framed lines on
  // standard output); 0 and above pass, a warning (grade 1 or 2) filled in.
  // The driver's text list is freed (kept for GDI 4.2 drivers); a code of
  // -1000 and below leaves the object's record as it is. -5005 when the
  // DIT lookup faults.
  int16_t PrintDriverError(int16_t returnCode, TGDIResultRef* result, GDIERROR* error);
  // The same for a record the caller took for itself (CGDIORDERTHREAD's
  // ownRecord); its text list is freed and cleared whatever the code.
  int16_t PrintDriverError(int16_t returnCode, EXE_ERROR& driverResult, GDIERROR* error);
  // The DIT text of a driver result into text (the API layer's query).
  int16_t GetErrorText(int16_t returnCode, const EXE_ERROR& result, uint32_t bufferLength, STRING& text);
  // The record of an asynchronous completion from the driver's record: a
  // positive qualifier is a driver error (-1008), grade 1 or 2 a warning.
  // The driver's text list stays the driver's.
  void FillCompletionRecord(const EXE_ERROR& driverResult, GDIERROR* error);
  // Drops the job-table entry of a job.
  void RemoveJob(uint32_t jobNumber);

  // Loads the library by its file name (a name without "/" also as
  // lib<stem>.so), binds the entry points and attaches: 0; -1000 when the
  // library cannot be loaded, -1001 for a missing entry point, -1024 when
  // GDI_Attach refuses. A positive answer of GDI_Attach is the alignment.
  // A failure's text (the file and the loader's reason, the missing entry
  // point, the refusal) goes into the error record when one is given.
  int16_t LoadDriver(GDIERROR* error = nullptr);
  const TEntryPoints& EntryPoints() const { return m_Entries; }
  bool AllEntryPointsBound() const;
  // Job numbers of asynchronous calls: one counter for every driver of the
  // process, so that a completion finds its own job; never 0.
  static uint32_t NextJobNumber();
  // The callbacks every driver receives with GDI_Attach.
  static int16_t Complete(uint32_t jobNumber, EXE_ERROR* error);
  // The completion of one job on the driver of its target.
  void _Complete(TAsyncCom& job, const EXE_ERROR* driverResult);
  // The protocol lines of a completion that is dropped.
  void LogDroppedCompletion(const char* driverTitle, const char* apiTitle, int16_t code);
  // An accept or an information report for the communication object of
  // a global object id: the handler's answer, -1 when no loaded driver
  // knows the id.
  static int16_t Accept(uint32_t globalObjectId, void* data);
  static int16_t InformationReport(uint32_t globalObjectId, void* data);
  // The handlers on the object's driver: 0, -1017 without object, -1033
  // while the driver or the object is locked, -1021 for an object no
  // longer valid, or the code of an exception in the owner's handler.
  int16_t _Accept(GDICOMOBJECT* comObject, void* data);
  int16_t _InformationReport(GDICOMOBJECT* comObject, void* data);
  // Global object ids: one counter for the whole process, without any
  // driver lock; the first id is 1, and 0 is never handed out.
  static uint32_t NextGlobalObjectId();
  // The engine-wide map of communication objects by global object id.
  static void RegisterComObject(uint32_t globalObjectId, GDICOMOBJECT* comObject);
  // An object that goes (a connection, a device function, a
  // communication object, an operation): every job entry made for it, so
  // that a completion the driver sends after the deletion finds no job
  // instead of the freed object.
  static void ForgetJobs(GDIINSTANCE* target);
  // A communication object that goes: its job entries, its map entry and
  // its accept-cache entry.
  static void ForgetComObject(GDICOMOBJECT* comObject);
  // The communication object of an id in one of the driver's connections.
  GDICOMOBJECT* FindComObjectByGlobalId(uint32_t globalObjectId);

  CGDIENGINECALLBACK* GetEngineCallback() const { return m_pEngineCallback; }
  uint32_t GetTimeout() const { return m_Timeout; }
  uint8_t GetHoldFlag() const { return m_HoldFlag.load(); }
  bool IsLibraryLoaded() const { return m_hLibrary != nullptr; }
  uint32_t GetUserCount() const { return m_UserCount; }
  bool IsThreadLeftRunning() const { return m_bThreadLeftRunning.load(); }
  CEXCEPTIONTHREAD* GetExceptionThread() const { return m_pExceptionThread; }
  CGDIORDERTHREAD* GetOrderThread() const { return m_pOrderThread; }
  COBJSAVE& GetObjSave() { return m_ObjSave; }

 private:
  enum class ELoadRoad { api, macro };
  // The DCD roads (OpenDriver, LoadDriverWithDCD).
  int16_t LoadWithDCD(ELoadRoad road, const STRING& dcdFile, const STRING& driverFile, const STRING& ditLanguage,
                      CGDIENGINECALLBACK* callback, uint32_t timeoutMs, uint8_t holdFlag, GDIERROR* error);
  // Waits while another thread runs a load road of this object; the lock
  // returned keeps further ones waiting until it is released.
  std::unique_lock<CCheckedMutex> WaitForOtherLoads();
  // A second load through the object: one more user, the lock (held
  // shared) released; the loader's callback is remembered behind the ones
  // in force. 0.
  int16_t CountAnotherUser(CGDIENGINECALLBACK* callback);
  // The owner of a first load or SetEngineCallback, in force from now on.
  void TakeEngineCallback(CGDIENGINECALLBACK* callback);
  // The driver file name of a first load: set under the registry's lock,
  // under which the registry is searched by name, and only when it
  // differs (a driver made by name already carries it).
  void TakeDriverName(const STRING& driverFile);
  // The exception queue and both threads of a first load: 0 or -1003.
  int16_t StartThreads(CGDIENGINECALLBACK* callback, uint32_t timeoutMs);
  // UnLoadDriver with the wait for the driver lock chosen apart from force.
  int16_t UnLoad(uint8_t force, bool waitForLock);
  // Teardown helpers (GDIDriverUnload.cpp).
  int16_t TearDown(uint8_t force);
  // Drops the exclusive lock to shared for deleting one object and takes it
  // back exclusive without waiting: false when that fails (nothing held).
  template <class TDelete>
  bool DeleteUnderSharedLock(TDelete&& deleteObject);
  void WriteUnloadRaw(const char* prefix, const char* suffix);
  int16_t CancelUnload(const char* stepMark, const char* failLine);
  void ShutdownThreads();

  int16_t OpenConnection(bool api, uint32_t moduleId, const STRING& name, const STRING& instanceName, uint8_t async,
                         GDIINSTANCE*& connection, GDIERROR* error, GDIDATA* initiateData);
  // The DIT text of a result into buffer, under the signal guard while
  // exception handling is on: 0, or -5005 after a fault (reported).
  int16_t LookUpText(int16_t returnCode, const EXE_ERROR& result, char* buffer, uint32_t length);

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
  // Every owner given to the driver and not taken back, the one in force
  // last.
  std::vector<CGDIENGINECALLBACK*> m_EngineCallbacks;
  // Under the driver registry's lock; the creator is the first holder.
  uint32_t m_Holders = 1;
  // One load road at a time (OpenDriver, LoadDriverWithDCD,
  // LoadDriverWithVersion), taken before the driver lock: the driver lock
  // is held only shared while a load runs, so that the objects it makes can
  // take it too, and two first loads would otherwise both parse into the
  // same description model.
  CCheckedMutex m_LoadLock{"driver's load lock"};
  uint32_t m_Timeout = 0;
  std::atomic<uint8_t> m_HoldFlag{0};
  COBJSAVE m_ObjSave;
  SharedMap<VDCONNECTION*, VDCONNECTION*> m_VDConnections;
  SharedMemory<MODULEDESCRIPTOR*> m_DescriptionTable;
  void* m_hLibrary = nullptr;
  std::atomic<void*> m_pWorkSpace{nullptr};
  SharedMap<GDIINSTANCE*, GDIINSTANCE*> m_Members;
  CEXCEPTIONTHREAD* m_pExceptionThread = nullptr;
  FIFO<TException> m_ExceptionFIFO;
  GDIINSTANCE* m_pControlDevFunc = nullptr;
  // A macro statement that names the driver sets the version while another
  // user's load or run of the driver reads it.
  std::atomic<uint8_t> m_IsVersion42{0};
  std::atomic<uint8_t> m_IsVersion44_45{0};
  std::atomic<uint8_t> m_IsDCDAvailable{0};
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
  std::atomic<GDIOPERATION*> m_TransitionOps[7] = {};
  CCheckedRecursiveMutex m_TransitionLock{"driver's transition lock"};
  CCheckedMutex m_PreparationLock{"driver's preparation lock"};
  GDIINSTANCE* m_poControlVD = nullptr;
  uint32_t m_JobCounter = 1;
  DCDParser::CDCD m_DCD;
  DCDParser::CDIT* m_pDIT = nullptr;
  DITParser::CDITModule m_DITModule;
  // A thread of the driver had to be let go while it may still run the
  // library's code or touch this object.
  std::atomic<bool> m_bThreadLeftRunning{false};
  bool m_bUnloadedForDeletion = false;
  // The driver's own DIT module holds a parsed DIT (a load without DCD).
  bool m_bOwnDITParsed = false;
};

// The word a protocol line prints for an alignment setting.
const char* AlignmentSettingText(TeAligmentSetting setting);
