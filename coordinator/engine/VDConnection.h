// VDCONNECTION: one open connection to a virtual device of a loaded driver
// (a module of its DCD, or module 0, the control virtual device), opened
// with GDI_Initiate and closed with GDI_Conclude. Every call into the
// driver runs through the driver's order thread with one call pattern:
// lock shared, validity, transition check, job number, the call, the
// result translated into the caller's record. The connection keeps the
// identify and status trees whose blocks the driver fills, and copies them
// into the caller's records; it deletes itself when a conclude or an abort
// succeeds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "GDIInstance.h"
#include "PendingCreations.h"
#include "SharedMap.h"
#include "Strings/GdiString.h"

namespace DCDParser {
class CModule;
class CInterface;
}  // namespace DCDParser

// The kinds of calls a connection checks against its state: the entry
// points' call codes, and the transitions on their own.
enum TCallKind : int32_t {
  eCallInitiate = 1,
  eCallConclude = 2,
  eCallCreateFuncObject = 3,
  eCallDeleteFuncObject = 4,
  eCallCreateCommObject = 5,
  eCallDeleteCommObject = 6,
  eCallExecute = 7,
  eCallRead = 8,
  eCallWrite = 9,
  eCallCancel = 10,
  eCallAbort = 11,
  eCallIdentify = 12,
  eCallStatus = 13,
  eCallWriteParameter = 14,
  eCallGoToWorking = 16,
  eCallGoToEvaluation = 17,
  eCallCreateDynCommObject = 19,
  eCallDeleteDynCommObject = 20,
  eCallDeleteDynFuncObject = 21
};
// The number of call kinds the state table has rows for.
inline constexpr int32_t kCallKindCount = 23;

// The caller's identify record.
struct GDIIdentData {
  uint32_t DeviceVersion = 0;
  STRING DriverName;
  uint32_t DriverVersion = 0;
  STRING Factory;
};

// The caller's status record.
struct GDIStatusData {
  int16_t log = 0;
  int16_t phys = 0;
  int16_t phase = 0;
  int16_t spare = 0;
  int16_t qual = 0;
  int16_t grade = 0;
  int16_t code = 0;
  STRING text;
};

// Pointers into the status block; the block goes to GDI_Status.
struct TGDIStatusRef {
  int16_t* log;
  int16_t* phys;
  int16_t* phase;
  TGDIResultRef result;
  void* block;
};

// Pointers into the identify block; the block goes to GDI_Identify.
struct TGDIIdentRef {
  int32_t* deviceVersion;
  char** driverName;
  int32_t* driverVersion;
  char** factory;
  void* block;
};

class VDCONNECTION : public GDIINSTANCE {
 public:
  // The binding of a value to the connection (null: none); the
  // connection lives.
  static TVDBinding BindingOf(VDCONNECTION* connection) {
    return connection != nullptr ? TVDBinding{connection, connection->m_Serial} : TVDBinding{};
  }
  // The connection of the number, held for the caller; empty once its
  // destructor has begun (or for 0).
  static THeld<VDCONNECTION> HoldBySerial(uint64_t serial);
  VDCONNECTION(GDIDRIVER* driver, const STRING& name, const STRING& instanceName);
  ~VDCONNECTION() override;

  uint32_t GetVDHandle() override { return m_VDHandle; }
  VDCONNECTION* GetVDObj() override { return this; }
  uint32_t GetVDId() override { return m_Id; }
  uint32_t* GetVDHandlePtr() override { return &m_VDHandle; }
  GDIDATA* GetInitiateData() override;
  void LeaveComplete(TAsyncCom& job, GDIERROR& record) override;
  void EnterComplete(TAsyncCom& job, GDIERROR& record) override;

  // GDI_Initiate: 0, 1 accepted (registered at completion), or the failure
  // (the connection is then deactivated; its driver deletes it).
  int16_t OpenVDConnection(uint8_t async, GDIERROR* error, GDIDATA* initiateData);
  // GDI_Conclude: 0 and the connection is gone, 1 (gone at completion),
  // -1033 while it is locked exclusively. letGo runs once the driver took
  // the conclude on (also one a transition defers), before the connection
  // lets go.
  int16_t CloseVDConnection(uint8_t async, GDIERROR* error, const TDeletionLetGo& letGo = TDeletionLetGo{});
  // GDI_Abort: 0 and the connection is gone, or the failure.
  int16_t Abort(GDIERROR* error);
  int16_t Identify(GDIIdentData* record, uint8_t async, GDIERROR* error);
  // The driver name its identification answers, whatever generation the
  // library is of: asked synchronously with text buffers of the platform
  // adapter, which a driver before GDI 4.4 writes into and a later one
  // reallocates, so that a library of another generation than its
  // description's corrupts nothing. 0 or the call's failure.
  int16_t IdentifyName(STRING& name, GDIERROR* error);
  int16_t VDStatus(GDIStatusData* record, uint8_t async, GDIERROR* error);
  // The stored caller's record asked again, asynchronously.
  int16_t IdentifyAsync(GDIERROR* error);
  int16_t VDStatusAsync(GDIERROR* error);

  // Device functions. GetCreateParameterData: a new tree of the
  // interface's create parameters (null and 0 for an interface without
  // them), -1016 for an interface the module lacks. The creations: -1009
  // for an instance name in use, -1016 for an unknown interface (by name
  // only), else the creation's code; out stays null on failure.
  int16_t GetCreateParameterData(const STRING& interfaceName, GDIDATA*& data);
  int16_t CreateGDIDeviceFunction(const STRING& interfaceName, const STRING& instanceName, uint8_t async,
                                  GDIDEVICEFUNCTION*& deviceFunction, GDIDATA* createData, GDIERROR* error);
  int16_t CreateGDIDeviceFunctionById(uint32_t interfaceId, const STRING& name, const STRING& instanceName,
                                      uint8_t async, GDIDEVICEFUNCTION*& deviceFunction, GDIDATA* createData,
                                      GDIERROR* error);
  // The device function of a handle the driver reported, held for the
  // caller (THeld; docs/object-lifetimes.md); for an unknown handle a
  // dynamic one named "<interface>_DYN_FO_<n>" (FreeDynamicName) is made
  // and registered.
  // -1016 for an interface the module lacks; -1021 when the connection is
  // gone or closed to new functions, or the function of the handle is on
  // its way out (GDIINSTANCE::IsGoing). Out stays empty on failure.
  int16_t GetDynamicDeviceFunction(uint32_t foHandle, uint32_t interfaceId,
                                   THeld<GDIDEVICEFUNCTION>& deviceFunction);
  // -1016 for a device function that is not this connection's.
  int16_t DeleteGDIDeviceFunction(GDIDEVICEFUNCTION* deviceFunction, uint8_t async, GDIERROR* error);
  // A walk over the device functions: the next one after the function its
  // argument holds (the walk's own position).
  int16_t GetFirstDeviceFunction(GDIDEVICEFUNCTION*& deviceFunction);
  int16_t GetNextDeviceFunction(GDIDEVICEFUNCTION*& deviceFunction);
  // A lookup's walk: the function after the one its argument names (null:
  // the first), held (GDIINSTANCE::Hold) until the caller lets go of it; its argument is only compared. 0, or -3002 at the end.
  // It keeps its own position and moves no other walk's.
  int16_t HoldNextDeviceFunction(GDIDEVICEFUNCTION*& deviceFunction);
  // The functions whose creation the driver has not completed yet, held:
  // not in the walks above, but the connection's (PendingCreations.h).
  std::vector<THeld<GDIDEVICEFUNCTION>> HoldCreatingDeviceFunctions();
  bool IsCreatingDeviceFunction(GDIDEVICEFUNCTION* deviceFunction) {
    return m_CreatingDeviceFunctions.Contains(deviceFunction);
  }
  bool IsDevFuncNameUsed(const STRING& instanceName);
  // Registers the function; -1021 once the connection's destructor has
  // begun (a creation completed then goes with the connection).
  int16_t AddDeviceFunction(GDIDEVICEFUNCTION* deviceFunction);
  int16_t RemoveDeviceFunction(GDIDEVICEFUNCTION* deviceFunction);
  // The deleters of a device function (its own deletion, "ClearAllObject",
  // the completion of its deletion) take it out of the maps with its mark
  // set, in one step under the map's lock: true for the first one, which
  // alone deletes or keeps it; the others leave it alone. A caller holds
  // the function (its lock) meanwhile, so that it cannot go under the step.
  // A taken function keeps the connection until it has gone
  // (GDIINSTANCE::HoldForChild).
  bool TakeDeviceFunction(GDIDEVICEFUNCTION* deviceFunction);
  // Whether the driver runs a call (also one whose caller gave up waiting)
  // for the device function or one of its members.
  bool IsDriverCallRunningFor(GDIDEVICEFUNCTION* deviceFunction);
  // "ClearAllObject": every device function goes out of the maps and is
  // deleted, but one that the application holds an API object of, or one
  // that a driver call still running is made for (with a member), is kept
  // retired (invalid, its members and data too) until that object lets it
  // go or the connection ends: the application's objects answer -1021
  // instead of dangling, and the driver writes into no freed object.
  void DeleteAllDeviceFunctions();
  uint32_t DeviceFunctionCount() { return m_DeviceFunctions.Count(); }
  // The retired device functions: the first one match(function) answers
  // true for; the first of them (0, or -3002 when there is none); and the
  // deletion of one (0, -1016 when it is not one of this connection's).
  template <class TMatch>
  GDIDEVICEFUNCTION* FindRetiredDeviceFunction(TMatch&& match) {
    GDIDEVICEFUNCTION* found = nullptr;
    m_RetiredDeviceFunctions.Visit([&](GDIDEVICEFUNCTION*, GDIDEVICEFUNCTION* function) {
      if (match(function)) {
        found = function;
      }
      return found == nullptr;
    });
    return found;
  }
  int16_t GetFirstRetiredDeviceFunction(GDIDEVICEFUNCTION*& deviceFunction);
  // Keeps a device function that was taken from the maps retired.
  void KeepRetiredDeviceFunction(GDIDEVICEFUNCTION* deviceFunction);
  // A function that a driver call still runs for, or for one of its
  // members (also one whose caller gave up waiting), stays retired until
  // the connection goes.
  int16_t ReleaseRetiredDeviceFunction(GDIDEVICEFUNCTION* deviceFunction);
  // The communication object with the global object id in one of the
  // device functions; null when there is none.
  GDICOMOBJECT* FindDevFuncMember(uint32_t globalObjectId);

  // Held by a call of the connection's objects from its transition check to
  // the end of its driver call, while automatic transitions run: another
  // call's transition cannot move the virtual device out of the state the
  // check found before the driver has the call. Recursive: the transitions
  // a check runs, and what the driver completes on the calling thread, may
  // call again. Taken before the object's own lock. Not taken (an empty
  // lock) without automatic transitions. Its place in the lock order:
  // docs/object-lifetimes.md.
  std::unique_lock<CCheckedRecursiveMutex> LockCallStep();

  // Whether a call of the kind may run in the virtual device's state (1 to
  // 6): 0 yes, at once or after the transitions that lead to a state
  // allowing it; 1 a transition was accepted asynchronously and the call
  // is issued again at its completion; negative: the failed transition's
  // code, -1012 for an unknown state, -1027 for a transition operation
  // without input, -1021. Without automatic transitions (hold flag clear)
  // and on the control virtual device always 0.
  int16_t CheckTransition(int32_t callKind, uint8_t async, GDIINSTANCE* caller, GDIERROR* error);
  // One transition for a requested call, then the check again.
  int16_t RunTransition(GDIOPERATION* transition, int32_t callKind, uint8_t async, GDIINSTANCE* caller,
                        GDIERROR* error);
  // The handler of an asynchronous transition's completion: the state
  // follows a successful transition and the deferred call is issued again;
  // false when that call was accepted asynchronously, so that the
  // transition's own completion is not reported.
  uint8_t Complete(GDIINSTANCE* target, const TLocalComplete& context, GDIERROR* record) override;
  // The transitions into the working state (4) and into evaluation (6).
  int16_t GoToWorking(GDIERROR* error);
  int16_t GoToEvaluation(GDIERROR* error);

  void SetDCDParserObj(const DCDParser::CModule* module, uint32_t moduleId);
  const DCDParser::CModule* GetDCDParserObj() const { return m_pDCDModule; }
  bool IsControlVD();
  bool IsGlobalVD();
  int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
  // The state as a macro run or a test finds it; transitions change it.
  void SetState(int32_t state) { m_State.store(state, std::memory_order_release); }
  uint32_t GetMacroId() const { return m_MacroId; }
  void SetMacroId(uint32_t id) { m_MacroId = id; }
  // The owner whose reports the connection's objects are (CReportSinks):
  // set by its opener before the driver is asked, then read only; null
  // for one of no owner (the control virtual device), whose reports go to
  // the owner in force. Compared only, never called through.
  CGDIENGINECALLBACK* GetOwner() const { return m_pOwner; }
  void SetOwner(CGDIENGINECALLBACK* owner) { m_pOwner = owner; }
  // The identify and status blocks (null when they could not be built).
  void* GetIdentBlock() const { return m_pIdentRef != nullptr ? m_pIdentRef->block : nullptr; }
  void* GetStatusBlock() const { return m_pStatusRef != nullptr ? m_pStatusRef->block : nullptr; }

 private:
  // Unique in the process, never reused; listed while the connection lives.
  const uint64_t m_Serial;
  void InitStatusAndIdent();
  void FillIdentData(GDIIdentData* record);
  void FillStatusData(GDIStatusData* record);
  void DeleteStatusAndIdent();
  // Entry line and exit entry of the API protocol.
  void LogEntry(const char* function, bool withVD = true);
  int16_t LogExit(const char* function, GDIERROR* error, int16_t code, bool withVD = true);
  // Deactivates the connection while the caller holds its lock shared: the
  // shared lock is released first, since deactivating takes it exclusive.
  void DeactivateHeldShared();
  // The identify or status call; a result the driver gives at once fills
  // the caller's own record (GDIIdentData or GDIStatusData).
  int16_t RunIdentOrStatus(int32_t callKind, uint8_t async, void* record, GDIERROR* error);
  // The transitions (VDConnectionTransitions.cpp).
  void FillStateTable();
  // The slot of the next transition for a call in a state; -1 for an
  // unknown state.
  int32_t NextTransition(int32_t state, int32_t callKind) const;
  // The state after a successful transition; "ClearAllObject" deletes the
  // device functions.
  void ApplyTransition(int32_t slot);
  int16_t Reissue(int32_t callKind, GDIINSTANCE* caller, GDIERROR* record);
  // The interface of the module (or, for modules 0 and 1 of a GDI 4.2
  // driver, of the whole DCD) by name or id; null without one.
  DCDParser::CInterface* FindInterface(const STRING& name);
  DCDParser::CInterface* FindInterface(uint32_t id);
  // The registered device function of the handle, held (null: none).
  GDIDEVICEFUNCTION* HoldByHandle(uint32_t foHandle);
  // Under the lock of m_DeviceFunctions: "<interface>_DYN_FO_<n>", n the
  // count of the connection's functions, or the next number whose name no
  // function has (one deleted lowered the count, or the application chose
  // such a name).
  STRING FreeDynamicName(const STRING& interfaceName);
  // Under the lock of m_DeviceFunctions: enters the function into the maps
  // unless the connection's destructor has closed it to new functions.
  bool RegisterLocked(GDIDEVICEFUNCTION* deviceFunction);
  // Makes, names and creates a device function on the driver.
  int16_t MakeDeviceFunction(const char* function, uint32_t interfaceId, const STRING& name,
                             const STRING& instanceName, uint8_t async, GDIDEVICEFUNCTION*& deviceFunction,
                             GDIDATA* createData, GDIERROR* error, bool byName);

  GDIDATA* m_pStatusTree = nullptr;
  GDIDATA* m_pStatusResultTree = nullptr;
  GDIDATA* m_pIdentTree = nullptr;
  char* m_pNameBuffer = nullptr;
  char* m_pFactoryBuffer = nullptr;
  const DCDParser::CModule* m_pDCDModule = nullptr;
  GDIDATA* m_pInitiateData = nullptr;
  uint32_t m_VDHandle = 0;
  std::atomic<int32_t> m_State{1};
  // The module id (the instance id) as every call's transition check asks
  // it: set before the connection is opened (a shared control virtual
  // device's later users set the same 0 again), read without its lock.
  std::atomic<uint32_t> m_ModuleId{0};
  SharedMap<GDIDEVICEFUNCTION*, GDIDEVICEFUNCTION*> m_DeviceFunctions;
  // Registered into m_DeviceFunctions, and closed, under that map's lock.
  CPendingCreations<GDIDEVICEFUNCTION> m_CreatingDeviceFunctions;
  // The records of the last asynchronous identify and status, filled when
  // their jobs complete; a synchronous call fills its caller's record and
  // leaves these alone.
  GDIIdentData* m_pIdentData = nullptr;
  GDIStatusData* m_pStatusData = nullptr;
  // The identify and status blocks are the connection's, one each: a call
  // and the copy out of its block are one step, not interleaved with
  // another call's.
  std::mutex m_IdentStatusLock;
  uint32_t m_MacroId = 0;
  CGDIENGINECALLBACK* m_pOwner = nullptr;
  TGDIStatusRef* m_pStatusRef = nullptr;
  TGDIIdentRef* m_pIdentRef = nullptr;
  SharedMap<uint32_t, GDIDEVICEFUNCTION*> m_DeviceFunctionsByHandle;
  SharedMap<GDIDEVICEFUNCTION*, GDIDEVICEFUNCTION*> m_RetiredDeviceFunctions;
  CCheckedRecursiveMutex m_CallStepLock{"connection's call step"};
  // 1 where a call kind (row) is allowed in a state (column).
  uint8_t m_StateTable[kCallKindCount][7] = {};
};
