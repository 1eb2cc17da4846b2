// GDIWorkSpace_I: one workspace of the coordinator. It loads one driver,
// owns the API objects of its modules and connections and its iterators,
// and, as the driver's owner, turns the engine's callbacks into calls of
// the application's callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ApiFrame.h"
#include "EngineCallback.h"
#include "GDIEngine.h"
#include "LockOrder/LockOrder.h"
#include "SharedMemory.h"
#include "TolvGDIObjAPI.h"

class DCDModule_I;
class GDIMACROENGINE;
class DCDModuleIterator_I;
class GDIDeviceConnectionIterator_I;
class GDIDevFuncIterator_I;

class GDIWorkSpace_I : public DCDBaseItem_I, public CGDIENGINECALLBACK {
 public:
  GDIWorkSpace_I(uint32_t timeout, GDICB_COMPLETECO completeCO, GDICB_COMPLETEOP completeOP,
                 GDICB_INFREPORT informationReport, GDICB_EXCEPTION exception, GDICB_ACCEPT accept,
                 GDICB_WORKSPACERESULT initiate, GDICB_WORKSPACERESULT createFO,
                 GDICB_WORKSPACERESULT createCO);
  ~GDIWorkSpace_I() override;

  int16_t GetCreationStatus() override;
  // For the lock-order check, its object and macro-run locks are a kind of
  // their own: a version query's workspace, which no other thread reaches,
  // taken under the driver file's lock.
  void NameOwnLockKinds(const char* owner);
  const char* DeliveriesKind() const override { return m_pDeliveriesKind; }
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOPrepareInstances(const char* macroFile, GDIERROR* error, uint16_t alignment);
  virtual int16_t GDICOLoadDriver(const char* dcdFile, const char* driverFile, const char* language,
                                  GDIERROR* error, uint16_t alignment);
  virtual int16_t GDICOExtendWorkspace(const char* macroFile, GDIERROR* error, uint16_t alignment);
  virtual int16_t GDICOUnloadDriver();
  virtual int16_t GDICOGetDevFuncByName(const char* instanceName, GDIDeviceFunction*& deviceFunction);
  virtual int16_t GDICOGetDevFuncIterator(GDIDevFuncIterator*& iterator);
  virtual int16_t GDICOGetDeviceConnectionIterator(GDIDeviceConnectionIterator*& iterator);
  virtual int16_t GDICOGetDCDModuleIterator(DCDModuleIterator*& iterator);
  virtual int16_t GDICODriverIdentify(GDIIDENT* ident, GDIERROR* error);
  virtual int16_t GDICODeleteDeviceConnection(GDIDeviceConnection* connection, GDICOMMTYPE commType,
                                              GDIERROR* error);

  int16_t GDIECB_Accept(GDICOMOBJECT* comObject, GDIDATA* data) override;
  int16_t GDIECB_CreateCO(GDICOMOBJECT* comObject, GDIERROR* error) override;
  int16_t GDIECB_InformationReport(GDICOMOBJECT* comObject, GDIDATA* data) override;
  int16_t GDIECB_CompleteCO(GDICOMOBJECT* comObject, GDIERROR* error) override;
  int16_t GDIECB_CompleteOP(GDIOPERATION* operation, GDIERROR* error) override;
  int16_t GDIECB_DeleteCO(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_CreateFO(GDIDEVICEFUNCTION* deviceFunction, GDIERROR* error) override;
  int16_t GDIECB_DeleteFO(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_Exception(GDIINSTANCE* object, int16_t code) override;
  int16_t GDIECB_Initiate(VDCONNECTION* connection, GDIERROR* error) override;
  int16_t GDIECB_Conclude(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_Ident(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_Status(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_Cancel(GDIINSTANCE* object, GDIERROR* error) override;

  // Called by the facade directly.
  int16_t GDICOGetGDIError(GDIDITERRORPARAMETER& parameter, GDIERROR* error);
  // Gives the engine objects that a macro run made their API objects.
  int16_t Refresh();

  GDIWorkSpace* GetFacade() { return &m_Facade; }
  // Whether a connection deletion of this workspace deletes the engine
  // connection: the walks of reports let in beside it pass over it.
  bool IsConnectionInDeletion(const VDCONNECTION* connection) const {
    return connection != nullptr && m_pConnectionInDeletion.load() == connection;
  }
  GDIDRIVER* GetDriver() const { return Driver(); }

  void Deactivate() override;

 private:
  // The texts of one report-pattern callback: the log names and the three
  // context texts (VD, FO, CO or OP) of its engine object.
  struct TReportTexts {
    const char* logName;
    const char* messageName;
    STRING (*vd)(GDIINSTANCE*);
    STRING (*fo)(GDIINSTANCE*);
    STRING (*co)(GDIINSTANCE*);
  };
  static const TReportTexts kCompleteCOTexts;
  static const TReportTexts kCompleteOPTexts;
  static const TReportTexts kCreateCOTexts;
  static const TReportTexts kCreateFOTexts;
  static const TReportTexts kInitiateTexts;

  // The workspace lock shared, waiting for it, unless an unload holds it:
  // then false, with a log line. While a connection deletion holds it, the
  // report works beside that deletion as one more shared holder.
  bool LockForReport(const char* name);
  // Whether a report's try of the workspace's lock gives up (or joins) now.
  static bool ReportGivesUp(const void* workSpace);
  // The workspace lock held exclusively by a connection deletion, which
  // lets reports work beside it (it deletes only what their completions
  // are dropped for); released on every way out.
  class CDeletionLock;
  // The engine device function of a reported object: its own for a
  // member, itself for a function; null for a connection.
  static GDIINSTANCE* ReportedFunction(GDIINSTANCE* object);
  // The report pattern: the lock, the log entry, the application's call,
  // the closing message. -1004 when an unload holds the workspace.
  int16_t Report(const char* traceName, const TReportTexts& texts, GDIINSTANCE* object, GDIERROR* error,
                 void (*call)(GDIWorkSpace_I&, GDIINSTANCE*, const GDIERROR&));
  // The application's exception callback, when there is one; what it
  // throws is logged and caught.
  void CallExceptionCallback(int16_t code);
  // The guarded pattern of the accept (report false) and the information
  // report (report true).
  int16_t Guarded(const char* traceName, bool report, GDICOMOBJECT* comObject, GDIDATA* data);

  // Counts an unload (or another release of what the workspace holds)
  // from before it asks for the workspace lock until it gives it back:
  // reports that would wait for the lock are dropped meanwhile.
  struct CUnloadRunning {
    std::atomic<int32_t>& count;
    explicit CUnloadRunning(std::atomic<int32_t>& c) : count(c) { ++count; }
    ~CUnloadRunning() { --count; }
  };

  // The driver; it changes under the shared lock (a preparation or an
  // extension) while other holders of the shared lock read it.
  GDIDRIVER* Driver() const { return m_pDriver.load(std::memory_order_acquire); }
  // Lets go of the driver (another holder may keep it) and forgets it.
  void ReleaseDriver();
  // A deactivation whose unload could not end: the workspace goes, and
  // leaves the driver to its other holders or, when it held it alone,
  // registered until the engine ends.
  void LeaveDriver();
  // The API objects of the driver's DCD modules, added to the list: 0,
  // -1027 without any module, or the code of the module that failed (it is
  // deleted).
  int16_t BuildModules(GDIDRIVER* driver, SharedMemory<DCDModule_I*>& modules);
  // Refresh of the driver's connections this workspace owns, with the
  // workspace lock held.
  int16_t RefreshConnections(GDIDRIVER* driver);
  // The preparation locks of the drivers a macro host holds (see
  // GDIDRIVER::GetPreparationLock), taken in the order of their addresses
  // and let go together, at the latest when the object goes.
  class CPreparationLocks {
   public:
    void Take(GDIMACROENGINE* host);
    void Release() { m_Locks.clear(); }

   private:
    std::vector<std::unique_lock<CCheckedMutex>> m_Locks;
  };
  // Parses and runs a macro with the host's modes of a preparation (macro
  // alignment 0 keeps the previous one while a driver is loaded); the
  // driver it prepared (null for none), or the parse's or run's code. The
  // run begins once no other workspace prepares with the drivers the macro
  // names; those stay locked until the caller has refreshed its objects.
  // A failure leaves its reason in the caller's record: the text of a file
  // that cannot be opened or parsed, or the record of the failed statement.
  int16_t RunMacro(const char* macroFile, uint16_t alignment, GDIDRIVER*& prepared, CPreparationLocks& locks,
                   GDIERROR* error);
  // The macro host of preparations and extensions, made at the first.
  GDIMACROENGINE* MacroHost();
  // The macro host goes (under the exclusive lock); the drivers its macros
  // made that this workspace does not hold are released unless another
  // holder keeps them, and the workspace leaves their report sinks.
  void DropMacroHost();
  // The host of a preparation that failed, taken from the workspace: the
  // holds of every driver its macro made go, also of one the workspace
  // holds meanwhile through the next preparation's own host. The
  // workspace's entries in the drivers' report sinks are not this one's to
  // leave: the failed run's were unrouted under the macro-run lock, and
  // the next preparation's are its own.
  void DisposeFailedMacroHost(GDIMACROENGINE* host);
  // Both: the run control leaves each driver's report sinks (waiting for
  // its deliveries); the workspace, when it leaves, too; and the host's
  // hold of each driver goes, but for the one held.
  void DisposeMacroHost(GDIMACROENGINE* host, GDIDRIVER* held, bool workSpaceLeaves);
  // A failed preparation's cleanup, under the workspace's lock held shared
  // and the macro-run lock: the modules and connection objects it built go
  // and the routes of its run and of the report sink it took over are
  // unrouted; then it lets go of the macro-run lock before it waits for
  // anything (the deliveries to those routes, whose callbacks may prepare
  // the workspace anew; the driver's teardown) and lets go of the driver's
  // use the macro counted and of the host.
  void AbandonPreparation(GDIDRIVER* prepared, bool takenOver, SharedMemory<DCDModule_I*>& modules,
                          std::unique_lock<CCheckedMutex>& running);
  // Under the exclusive lock: the modules, and the connection objects of
  // the driver (each closing its engine connection).
  void DeleteModules();
  void DeleteConnectionObjects(GDIDRIVER* driver);
  template <class TIterator, class TFacade>
  int16_t HandOutIterator(TIterator* iterator, TFacade*& out, const char* method);

  GDIDeviceConnectionIterator_I* m_pDeviceConnectionIterator = nullptr;
  DCDModuleIterator_I* m_pModuleIterator = nullptr;
  SharedMemory<DCDModule_I*> m_Modules;
  uint32_t m_Timeout;
  GDIDevFuncIterator_I* m_pDevFuncIterator = nullptr;
  GDICB_COMPLETECO m_pfnCompleteCO;
  GDICB_COMPLETEOP m_pfnCompleteOP;
  GDICB_INFREPORT m_pfnInformationReport;
  GDICB_EXCEPTION m_pfnException;
  GDICB_ACCEPT m_pfnAccept;
  GDICB_WORKSPACERESULT m_pfnInitiate;
  GDICB_WORKSPACERESULT m_pfnCreateFO;
  GDICB_WORKSPACERESULT m_pfnCreateCO;
  int16_t m_WorkSpaceCreationStatus = 0;
  std::atomic<GDIDRIVER*> m_pDriver{nullptr};
  GDIWorkSpace m_Facade;
  char m_ExceptionText[52] = {};
  GDIENGINE m_Engine;
  GDIMACROENGINE* m_pMacroEngine = nullptr;
  // One preparation or extension of this workspace at a time; taken under
  // the workspace's lock held shared.
  CCheckedMutex m_MacroRunLock{"workspace's macro-run lock"};
  // Unloads running now; a completion that finds the workspace held
  // exclusively by one is dropped rather than waited with.
  // The kind of the deliveries to it in the lock-order check, or null.
  const char* m_pDeliveriesKind = nullptr;
  std::atomic<int32_t> m_UnloadsRunning{0};
  // Set, under its lock, while a connection deletion holds the workspace
  // lock exclusively; a report that finds it joins the shared side.
  std::mutex m_ReportBesideDeletionLock;
  std::atomic<bool> m_bDeletionHoldsLock{false};
  // The engine connection that deletion deletes, set with the flag.
  std::atomic<const VDCONNECTION*> m_pConnectionInDeletion{nullptr};
};
