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
#include <string>
#include <vector>

#include "DCD_APIClasses_src/DCD.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "EngineGlobals.h"
#include "EngineTypes.h"
#include "FIFO.h"
#include "GDIResultRef.h"
#include "GdiDriverInterface.h"
#include "LockOrder/LockOrder.h"
#include "ObjSave/ObjSave.h"
#include "ReportSinks.h"
#include "PendingCreations.h"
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
  // The workspace that loaded the driver, recorded without the driver
  // lock. The engine never calls through it.
  void SetWorkSpace(void* workSpace) { m_pWorkSpace.store(workSpace); }
  void* GetWorkSpace() const { return m_pWorkSpace.load(); }
  // A workspace that lets go of the driver is no longer recorded as its
  // own (without the driver lock, which may be held meanwhile).
  void ForgetWorkSpace(void* workSpace) { m_pWorkSpace.compare_exchange_strong(workSpace, nullptr); }

  const STRING& GetDCDFileName() const { return m_DCDFileName; }
  const STRING& GetDriverName() const { return m_DriverName; }
  // The driver file as the coordinator tells files apart
  // (DriverFileIdentity): written with the name, and by the library once
  // it is loaded, under the driver registry's lock, and read under it.
  const std::string& GetFileIdentity() const { return m_FileIdentity; }
  void TakeFileIdentity(const std::string& identity);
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
  // second load through the same object only counts a user and joins its
  // owner (CReportSinks): the first load's names and time-out stay. Writes
  // the API protocol's entries. 0, -209 (DCD), -5005 (DIT), -1209
  // (version), -1003, -1000 for the library of another driver than the
  // description's, or the codes of LoadDriver and PrepareControlVD.
  int16_t OpenDriver(const STRING& dcdFile, const STRING& driverFile, const STRING& ditLanguage,
                     CGDIENGINECALLBACK* callback, uint32_t timeoutMs, uint8_t holdFlag, GDIERROR* error);
  // The macro engine's road with a DCD: as OpenDriver without API protocol
  // entries and printing, without the control virtual device, and a failed
  // load stays as it is. The callback (the macro run control) receives the
  // reports of the owner's objects (null: its own) until the owner takes
  // the driver over.
  int16_t LoadDriverWithDCD(const STRING& dcdFile, const STRING& driverFile, const STRING& ditLanguage,
                            CGDIENGINECALLBACK* callback, uint32_t timeoutMs, uint8_t holdFlag,
                            GDIERROR* error, CGDIENGINECALLBACK* owner = nullptr);
  // The macro engine's road without DCD: the GDI version index is given, the
  // DIT file (when not empty) is read into the driver's own DIT module.
  int16_t LoadDriverWithVersion(int32_t versionIndex, const STRING& driverFile, const STRING& ditFile,
                                CGDIENGINECALLBACK* callback, uint32_t timeoutMs, uint8_t holdFlag,
                                GDIERROR* error, CGDIENGINECALLBACK* owner = nullptr);
  // With the hold flag 1 opens the control virtual device and its transition
  // function; 0 otherwise.
  int16_t PrepareControlVD(GDIERROR* error);
  // The description names the driver it is written for and the driver, once
  // its control virtual device is there, names itself: where both names
  // are known and differ, -1000 with both in the record's text, before any
  // call hands the driver the description's data; 0 otherwise. Asked once
  // per load (the first time the control virtual device is there to ask),
  // on every road that builds modules or connections from the
  // description: the application's load, the opening of a connection of a
  // described module, a preparation before it builds its modules.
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
  // driver protocol: 0, or -1002 when the library cannot be freed or a
  // thread that may still run its code had to be left running. It holds the
  // lock of its driver file from its start (DriverFileLock.h); the user is
  // counted down under that lock alone, so that an owner that leaves a
  // shared driver waits for nothing another owner's callback holds. The
  // teardown first closes the report sinks, waiting for deliveries still
  // running (none, where every owner left before its last unload), and
  // then takes the driver lock exclusively, which only the engine's own
  // short sections hold shared.
  int16_t UnLoadDriver(uint8_t force);
  // The unload of one user, with its API protocol entries.
  int16_t CloseDriver();
  // Loaded, with the control virtual device that identifies it: a version
  // query asks such a driver (holding the lock of its driver file, under
  // which no load or teardown of it runs). Takes the driver lock shared
  // only.
  bool IsReadyToIdentify();
  // The deleter's unload: the warning line when users were left, then the
  // teardown with force. 0; -1002 when the library could not be freed or a
  // thread that may still touch the driver was left running (the object
  // must then stay allocated, see IsThreadLeftRunning).
  int16_t UnloadForDeletion();
  // The owners the driver reports to (ReportSinks.h). SetEngineCallback:
  // the owner's objects report to the owner itself from now on, and it is
  // in force (a workspace taking over a driver its macro loaded).
  // ReleaseEngineCallback: an owner, or a macro run control, that lets the
  // driver go; once it returns, no report reaches it. Neither takes the
  // driver lock, and a release waits only for deliveries to the one that
  // leaves, on other threads.
  void SetEngineCallback(CGDIENGINECALLBACK* callback) { m_Sinks.TakeOver(callback); }
  void ReleaseEngineCallback(CGDIENGINECALLBACK* callback) { m_Sinks.Leave(callback); }
  CReportSinks& Sinks() { return m_Sinks; }
  // An exception report for the exception thread, for the owner of the
  // object (the owner in force without one).
  void ReportException(GDIINSTANCE* object, int16_t code);
  // Whether the completion of a call of that code reaches an application
  // callback (the others reach the owner's trace only).
  static bool ReachesTheApplication(int32_t callCode);
  // The owner of an object's reports: its connection's; null for an object
  // of no owner or without connection. The object is one the caller holds.
  static const CGDIENGINECALLBACK* OwnerOf(GDIINSTANCE* object);

  // Counted up by every teardown, which deletes the description table and
  // the data objects: a macro parsed against an earlier load of the object
  // holds descriptors and data of it that are gone.
  uint32_t GetGeneration() const { return m_Generation.load(); }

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
  // default instance name and writes no API entries. The owner is the key
  // of the connection's reports (CReportSinks); null: the owner in force.
  int16_t OpenVDConnection(uint32_t moduleId, const STRING& instanceName, uint8_t async,
                           GDIINSTANCE*& connection, GDIERROR* error, GDIDATA* initiateData,
                           CGDIENGINECALLBACK* owner = nullptr);
  int16_t CreateVDConnection(uint32_t moduleId, const STRING& name, const STRING& instanceName, uint8_t async,
                             GDIINSTANCE*& connection, GDIERROR* error, GDIDATA* initiateData,
                             CGDIENGINECALLBACK* owner = nullptr);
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

  // The receiver of the owner in force (compared only).
  CGDIENGINECALLBACK* GetEngineCallback() { return m_Sinks.InForce(); }
  uint32_t GetTimeout() const { return m_Timeout; }
  uint8_t GetHoldFlag() const { return m_HoldFlag.load(); }
  bool IsLibraryLoaded() const { return m_hLibrary != nullptr; }
  uint32_t GetUserCount() const { return m_UserCount.load(); }
  bool IsThreadLeftRunning() const { return m_bThreadLeftRunning.load(); }
  CEXCEPTIONTHREAD* GetExceptionThread() const { return m_pExceptionThread; }
  CGDIORDERTHREAD* GetOrderThread() const { return m_pOrderThread; }
  COBJSAVE& GetObjSave() { return m_ObjSave; }

 private:
  enum class ELoadRoad { api, macro };
  // The DCD roads (OpenDriver, LoadDriverWithDCD).
  int16_t LoadWithDCD(ELoadRoad road, const STRING& dcdFile, const STRING& driverFile,
                      const STRING& ditLanguage, CGDIENGINECALLBACK* callback, uint32_t timeoutMs,
                      uint8_t holdFlag, GDIERROR* error, CGDIENGINECALLBACK* owner = nullptr);
  // Waits while another thread runs a load road of this object; the lock
  // returned keeps further ones waiting until it is released.
  std::unique_lock<CCheckedMutex> WaitForOtherLoads();
  // A second load through the object, under its driver file's lock: one
  // more user, the lock (held shared) released; the loader's owner joins
  // behind the owners in force. 0.
  int16_t CountAnotherUser(CGDIENGINECALLBACK* callback, CGDIENGINECALLBACK* owner);
  // The driver file name of a first load: set under the registry's lock,
  // under which the registry is searched by name, and only when it
  // differs (a driver made by name already carries it).
  void TakeDriverName(const STRING& driverFile);
  // The exception queue and both threads of a first load: 0 or -1003.
  int16_t StartThreads(uint32_t timeoutMs);
  // Teardown helpers (GDIDriverUnload.cpp), under the driver file's lock
  // and the driver lock held exclusively.
  int16_t TearDown();
  // Drops the exclusive lock to shared for deleting one object and takes it
  // back exclusively, waiting for the short sections that took it shared.
  template <class TDelete>
  void DeleteUnderSharedLock(TDelete&& deleteObject);
  void WriteUnloadRaw(const char* prefix, const char* suffix);
  void ShutdownThreads();

  int16_t OpenConnection(bool api, uint32_t moduleId, const STRING& name, const STRING& instanceName,
                         uint8_t async, GDIINSTANCE*& connection, GDIERROR* error, GDIDATA* initiateData,
                         CGDIENGINECALLBACK* owner);
  // The connection's instance name checked and taken in one step, under
  // the connection map's lock; with defaultName it is first given the
  // module's default name (its name, "_" and the number of connections,
  // registered or being opened, plus 1). False when the name is used.
  bool ReserveVDConnectionName(VDCONNECTION* connection, bool defaultName);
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
  std::string m_FileIdentity;
  STRING m_DITFile;
  STRING m_DITLanguage;
  STRING m_InstanceName;
  CReportSinks m_Sinks;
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
  // Connections being opened (the driver's GDI_Initiate runs, or it took
  // the opening on) and not registered yet: their instance names are
  // taken. Entered and left under m_VDConnections' lock.
  CPendingCreations<VDCONNECTION> m_OpeningVDConnections;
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
  // What the description check found for the load: not asked yet, the
  // library may use the description, or not (with the refusal's text,
  // written before the state).
  enum TDescribedDriver : uint8_t { eDescribedUnchecked, eDescribedMatches, eDescribedMismatch };
  std::atomic<uint8_t> m_DescribedDriver{eDescribedUnchecked};
  char m_DescribedMismatch[1024] = {};
  // Written under the driver file's lock only.
  std::atomic<uint32_t> m_UserCount{0};
  std::atomic<uint32_t> m_Generation{0};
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
