// The coordinator's exported object classes: the coordinator, the
// workspace, the DCD items and their instances, and the iterators over
// them. Applications and the Java binding call them through their tables of
// virtual operations, so the order in which each class declares its virtual
// operations is part of the exported interface and must not change.
//
// Every class except GDICoordinator is a thin facade that lives inside an
// implementation object of the coordinator and forwards each operation to
// it. The coordinator hands out the facades; an application never deletes
// one, it ends objects through the delete and unload operations of their
// owners. GDICoordinator is the only class an application constructs and
// destroys itself.
//
// Results are 16-bit codes: 0 success, 1 accepted (the completion follows
// through a callback), negative on failure (-1021 for an object that is no
// longer active, -3002 at the end of an iteration, -1008 for a driver error
// described in the GDIERROR record).
#ifndef TOLV_GDI_OBJ_API_H
#define TOLV_GDI_OBJ_API_H

#include <cstdint>

#include "GdiExport.h"
#include "TolvGDIRecords.h"

class DCDBaseItem_I;
class GDIIterator_I;
class GDICoordinator_I;

class GDIWorkSpace;
class DCDModule;
class GDIDeviceConnection;
class DCDDeviceFunction;
class GDIDeviceFunction;
class DCDComObject;
class GDIComObject;
class DCDOperation;
class GDIOperation;
class GDIDataBaseType;

class GDIWorkSpaceIterator;
class DCDModuleIterator;
class GDIDeviceConnectionIterator;
class DCDDevFuncIterator;
class GDIDevFuncIterator;
class DCDComObjectIterator;
class GDIComObjectIterator;
class DCDOperationIterator;
class GDIOperationIterator;

// The application's callbacks of a workspace (GDICOCreateGDIWorkSpace).
// Each may be null. They are called on the threads on which the engine
// reports, and from inside an application call when a job completes at once.
//
// What a callback may call. Each callback runs while its thread holds the
// workspace's lock shared, and a report of an object holds that object
// too. Calls that need the workspace exclusively would wait for that hold
// for ever; from inside any of these callbacks (the exception callback
// included) they answer -1033 (COERR_OBJECTLOCKED) at once, change nothing,
// print the ">> Error: <-1033> ..." line and write a message into the
// coordinator log: GDICODeleteDeviceConnection and GDICOUnloadDriver of the
// callback's workspace, its GDICOLoadDriver while a driver is loaded (the
// load unloads first), GDICODeleteGDIWorkSpace of it, and
// GDICODeleteDeviceFunction of the device function whose object the
// callback reports. Everything else keeps its answer: reads, writes,
// executes, queries and iterators of the workspace (also while a deletion
// of another connection lets the callback run beside it), the deletion
// of another device function, and GDICOExtendWorkspace of the workspace.
// A creation of a communication object or an
// operation from inside a callback, while another thread creates a member
// of the same device function, answers -1004 (COERR_TIMEOUT) at once
// instead of waiting for it, as a busy driver does: that creation may wait
// for the driver, and the driver for this callback.
//
// Other workspaces. Two workspaces use one driver object when a macro of
// one loads the driver file another one loaded (GDICOPrepareInstances,
// GDICOExtendWorkspace); each callback still reports objects of its own
// workspace only: the completions, reports and exceptions of a workspace's
// objects reach that workspace's callbacks, and an exception of no object
// reaches the workspace that loaded the driver first, or took it over
// last. From a callback, every call on another workspace keeps its answer,
// also on one that shares the callback's driver: its preparation,
// extension, driver load and unload, its deletion, and GDICOGetDriverVersion
// of any driver file. A call on another workspace that is deleted or
// unloaded meanwhile on a third thread answers -1021 once that workspace
// has gone: the deletion waits for the callbacks of the workspace it
// deletes, never for those of another one. Two callbacks that delete or
// unload each other's workspace (or delete each other's connections) at the
// same moment would wait for each other: the one that comes second answers
// -1033 (COERR_OBJECTLOCKED) instead, and the first goes on once that
// callback has returned.
//
// A fault inside a callback, with the engine's exception handling on,
// reaches the exception callback once and leaves the workspace usable. A
// driver fault reported to the exception callback is answered by unloading
// from another thread once the exception callback has returned. Deleting
// the GDICoordinator from inside one of its workspaces' callbacks is not
// guarded against.
typedef void (*GDICB_COMPLETECO)(GDIComObject* comObject, GDIERROR error);
typedef void (*GDICB_COMPLETEOP)(GDIOperation* operation, GDIERROR error);
typedef void (*GDICB_INFREPORT)(GDIComObject* comObject, GDIDataBaseType* value);
typedef void (*GDICB_EXCEPTION)(GDIWorkSpace* workSpace, int16_t code);
typedef void (*GDICB_ACCEPT)(GDIComObject* comObject, GDIDataBaseType* value);
typedef void (*GDICB_WORKSPACERESULT)(GDIWorkSpace* workSpace, GDIERROR error);

// ------------------------------------------------------------ items

class GDI_EXPORT DCDBaseItem {
 public:
  DCDBaseItem();
  virtual ~DCDBaseItem();
  // The object's identifier, at most 255 characters and terminated.
  virtual int16_t GDICOGetIdentifier(char (*identifier)[256]) = 0;

  void SetDCDBaseItemPtr(DCDBaseItem_I* item);
  DCDBaseItem_I* GetDCDBaseItemPtr() const;

 protected:
  DCDBaseItem_I* m_pDCDBaseItem_I;
};

class GDI_EXPORT GDIWorkSpace : public DCDBaseItem {
 public:
  GDIWorkSpace();
  ~GDIWorkSpace() override;
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  // Runs the macro file `macroFile` (docs/macros.md): it loads one driver
  // and makes the connections, device functions and objects it names,
  // which the workspace then holds. `alignment` is the macro's data
  // alignment: the alignment in bytes of the flat data blocks exchanged
  // with the driver the macro loads, as GDICOLoadDriver's `alignment` is (a
  // structure member starts at a multiple of the smaller of its natural
  // alignment and this value, 0 counting as 1; a positive answer of the
  // driver's GDI_Attach replaces it with the driver's own, and a driver
  // another workspace has loaded keeps the one it has). Pass 1 for
  // byte-packed blocks, as the Java binding does. On failure the record's
  // text says why and the workspace keeps no driver. A description that
  // names another driver than the library the macro loads it with (once the
  // driver can be asked, through its control virtual device) builds
  // nothing: the macro's connection of one of its modules, or else the
  // preparation, answers -1000, as GDICOLoadDriver refuses such a pair.
  virtual int16_t GDICOPrepareInstances(const char* macroFile, GDIERROR* error, uint16_t alignment);
  // Loads the driver library `driverFile` (a path, or a name searched as
  // the loader searches and then as lib<name>.so) with its description
  // `dcdFile` and the DIT file of `language` that the description names;
  // a driver loaded already is unloaded first. `alignment` is the caller's
  // alignment in bytes of the flat data blocks exchanged with the driver: a
  // structure member starts at a multiple of the smaller of its natural
  // alignment and this value (0 counts as 1). A positive answer of the
  // driver's GDI_Attach replaces it with the driver's own. Pass 1 for
  // byte-packed blocks, as the Java binding does. On failure the record's
  // text says why: "Load Library Error : <file> : <loader's reason>" with
  // -1000, the parser's status text with -209. A library is one file
  // however it is named (a relative or absolute path, a symbolic link, a
  // name the loader searches once it has loaded it): its loads, unloads
  // and version queries run one at a time.
  virtual int16_t GDICOLoadDriver(const char* dcdFile, const char* driverFile, const char* language,
                                  GDIERROR* error, uint16_t alignment);
  // Deletes the workspace's modules and connection objects and lets go of
  // its driver. Another workspace that uses the same driver object keeps it
  // loaded, and its objects working; the last one's unload tears the
  // driver down. The callbacks of this workspace that run on other threads
  // end first, and no report reaches it afterwards. 0, or -1002 when the
  // library could not be freed (a thread of the driver did not end).
  virtual int16_t GDICOUnloadDriver();
  virtual int16_t GDICOGetDevFuncByName(const char* instanceName, GDIDeviceFunction*& deviceFunction);
  virtual int16_t GDICOGetDevFuncIterator(GDIDevFuncIterator*& iterator);
  virtual int16_t GDICOGetDeviceConnectionIterator(GDIDeviceConnectionIterator*& iterator);
  virtual int16_t GDICOGetDCDModuleIterator(DCDModuleIterator*& iterator);
  virtual int16_t GDICODriverIdentify(GDIIDENT* ident, GDIERROR* error);
  // Deletes the connection's device functions on the driver, one after the
  // other, then concludes the connection. From a thread that runs no
  // callback of the workspace it first waits for the workspace's callbacks
  // that run, also those that report the connection's objects (which may
  // call the workspace and the connection meanwhile). It decides every
  // refusal before it deletes anything: a busy communication object (a read
  // or a write runs on it), or a communication object or operation whose
  // completion or report reaches the application beside the deletion,
  // makes it answer -1033 (COERR_OBJECTLOCKED) with nothing changed. Once
  // it has begun, completions and reports of the connection's objects no
  // longer reach the application. A deletion that the driver fails frees
  // nothing the application holds: the connection and what of it still
  // exists on the driver stay usable as they were; a device function the
  // driver already deleted on the way stays retired (its methods and those
  // of its communication objects and operations answer -1021, their values
  // stay readable memory) until GDICODeleteDeviceFunction releases it with
  // 0.
  virtual int16_t GDICODeleteDeviceConnection(GDIDeviceConnection* connection, GDICOMMTYPE commType,
                                              GDIERROR* error);
  virtual int16_t GDICOGetGDIError(GDIDITERRORPARAMETER& parameter, GDIERROR* error);
  // Runs a further macro file on a workspace that holds a driver; what it
  // makes joins the workspace's objects, and a failure leaves those there
  // before. `alignment` is the macro's data alignment as for
  // GDICOPrepareInstances; 0 keeps the one the workspace was prepared with.
  virtual int16_t GDICOExtendWorkspace(const char* macroFile, GDIERROR* error, uint16_t alignment);
};

class GDI_EXPORT DCDModule : public DCDBaseItem {
 public:
  DCDModule();
  ~DCDModule() override;
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetDCDDevFuncIterator(DCDDevFuncIterator*& iterator);
  // Each call gives a new value object for the connect parameters, which
  // the module keeps until a connection takes it (null: the module
  // declares none).
  virtual int16_t GDICOGetConnectingData(GDIDataBaseType*& connectingData);
  // A creation that answers 0 or 1 takes the connecting data it was given:
  // the connection keeps the parameters, and the application's value object
  // for them is gone (passing it again answers -1014). A creation that
  // fails leaves the value object with the module as it was, for another
  // try. An instance name is the driver's connection's from the creation's
  // start: a second creation of it, also one at the same moment from a
  // macro or another workspace of the driver, answers -1007; an empty name
  // gets "<module>_<n>", n counting up from one more than the connections
  // the driver has or is opening, past the names in use (after a deletion
  // that count may name a connection still there). With a description that names another driver than the
  // library (refused by GDICOLoadDriver, not by a macro's load): -1000.
  virtual int16_t GDICOCreateDeviceConnection(GDICOMMTYPE commType, const char* const instanceName,
                                              GDIDataBaseType* connectingData,
                                              GDIDeviceConnection*& connection, GDIERROR* error);
};

class GDI_EXPORT GDIDeviceConnection : public DCDBaseItem {
 public:
  GDIDeviceConnection();
  ~GDIDeviceConnection() override;
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOVDIdentify(GDIIDENT* ident, GDIERROR* error);
  virtual int16_t GDICOVDStatus(GDISTAT* status, GDIERROR* error);
  virtual int16_t GDICOCheckVDPreparation(GDICOMMTYPE commType, GDIERROR* error);
  virtual int16_t GDICOStopWorking(GDICOMMTYPE commType, GDIERROR* error);
  // A creation that answers 0 or 1 takes the create parameters it was
  // given: the function keeps them, and the application's value object for
  // them is gone (passing it again answers -1014). A creation that fails
  // leaves the value object with the connection as it was, for another
  // try. An instance name is the connection's function's from the
  // creation's start: a second creation of it, also one at the same moment,
  // answers -1009.
  virtual int16_t GDICOCreateDeviceFunction(const char* name, const char* const instanceName,
                                            GDIDataBaseType* createParameters, GDICOMMTYPE commType,
                                            GDIDeviceFunction*& deviceFunction, GDIERROR* error);
  // Each call gives a new value object for the create parameters of the
  // function type, which the connection keeps until a creation takes it
  // (null: the type declares none).
  virtual int16_t GDICOGetCreateParameterData(const char* name, GDIDataBaseType*& createParameters);
  // Deletes the function's communication objects on the driver, then the
  // function. It decides every refusal before it deletes anything: a busy
  // communication object (a read or a write runs on it), or a
  // communication object or operation whose completion or report callback
  // runs, makes the deletion answer -1033 (COERR_OBJECTLOCKED) with
  // nothing changed. Once it has begun, completions and reports of the
  // function's objects no longer reach the application. A deletion that
  // the driver fails frees nothing the application holds: the function, its
  // operations and the communication objects that still exist on the
  // driver stay usable with their values; a communication object the
  // driver already deleted on the way stays deactivated (-1021) with its
  // values, and its instance name is free again. A function that a failed
  // GDICODeleteDeviceConnection retired is released with 0. From inside a
  // callback that reports an object of the function it answers -1033
  // before it takes any lock, also while other calls run on the connection.
  virtual int16_t GDICODeleteDeviceFunction(GDICOMMTYPE commType, GDIDeviceFunction* deviceFunction,
                                            GDIERROR* error);

  // The workspace that owns the connection; null when it is no longer active.
  GDIWorkSpace* GetParentObj();
};

class GDI_EXPORT DCDDeviceFunction : public DCDBaseItem {
 public:
  DCDDeviceFunction();
  ~DCDDeviceFunction() override;
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetDCDComObjIterator(DCDComObjectIterator*& iterator);
  virtual int16_t GDICOGetDCDOperationIterator(DCDOperationIterator*& iterator);
};

class GDI_EXPORT GDIDeviceFunction : public DCDDeviceFunction {
 public:
  GDIDeviceFunction();
  ~GDIDeviceFunction() override;
  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOCreateComObject(const char* name, const char* const instanceName, GDICOMMTYPE commType,
                                       GDIComObject*& comObject, GDIERROR* error);
  virtual int16_t GDICOCreateOperation(const char* name, const char* const instanceName,
                                       GDIOperation*& operation, GDIERROR* error);
  virtual int16_t GDICOGetComObjectByName(const char* instanceName, GDIComObject*& comObject);
  virtual int16_t GDICOGetComObjectIterator(GDIComObjectIterator*& iterator);
  virtual int16_t GDICOGetOperationByName(const char* instanceName, GDIOperation*& operation);
  virtual int16_t GDICOGetOperationIterator(GDIOperationIterator*& iterator);

  // The device connection that owns the function; null when it is no longer
  // active.
  GDIDeviceConnection* GetParentObj();
};

class GDI_EXPORT DCDComObject : public DCDBaseItem {
 public:
  DCDComObject();
  ~DCDComObject() override;
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetProperties(COMOBJECTTYPE* type, GDIACCRIGHTS* accessRights);
};

class GDI_EXPORT GDIComObject : public DCDComObject {
 public:
  GDIComObject();
  ~GDIComObject() override;
  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOGetInputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOGetOutputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOWrite(GDICOMMTYPE commType, GDIERROR* error);
  // Reads the object's data from the driver into its output value. Two
  // threads that read one object at once each get their own result and
  // their own error record, but share the object's one output value
  // (GDICOGetOutputParameterData): both reads land in it, so what a thread
  // finds there after its read may already be the other read's, and a
  // value read while the other read runs may be half written. A thread
  // that needs its own value reads it while no other read of the object
  // runs.
  virtual int16_t GDICORead(GDICOMMTYPE commType, GDIERROR* error);
  virtual int16_t GDICOAcceptOccured(ACCEPTOCCURED* occured);
  virtual int16_t GDICOInfReportOccured(INFREPORTOCCURED* occured);

  // The device function that owns the object; null when it is no longer
  // active.
  GDIDeviceFunction* GetParentObj();
};

class GDI_EXPORT DCDOperation : public DCDBaseItem {
 public:
  DCDOperation();
  ~DCDOperation() override;
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
};

class GDI_EXPORT GDIOperation : public DCDOperation {
 public:
  GDIOperation();
  ~GDIOperation() override;
  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOGetInputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOGetOutputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOExecute(GDICOMMTYPE commType, GDIERROR* error);

  // The device function that owns the operation; null when it is no longer
  // active.
  GDIDeviceFunction* GetParentObj();
};

// ------------------------------------------------------------ iterators

// An iterator keeps one walking position; its owner shares it among all
// callers. GetFirst restarts the walk, GetNext moves on; -3002 at the end.
class GDI_EXPORT GDIIterator {
 public:
  GDIIterator();
  virtual ~GDIIterator();

  void SetGDIIteratorPtr(GDIIterator_I* iterator);
  GDIIterator_I* GetGDIIteratorPtr() const;

 protected:
  GDIIterator_I* m_pGDIIterator_I;
};

class GDI_EXPORT GDIWorkSpaceIterator : public GDIIterator {
 public:
  GDIWorkSpaceIterator();
  ~GDIWorkSpaceIterator() override;
  virtual int16_t GDICOGetFirstWorkSpace(GDIWorkSpace*& workSpace);
  virtual int16_t GDICOGetNextWorkSpace(GDIWorkSpace*& workSpace);
};

class GDI_EXPORT DCDModuleIterator : public GDIIterator {
 public:
  DCDModuleIterator();
  ~DCDModuleIterator() override;
  virtual int16_t GDICOGetFirstItem(DCDModule*& item);
  virtual int16_t GDICOGetNextItem(DCDModule*& item);
};

class GDI_EXPORT GDIDeviceConnectionIterator : public GDIIterator {
 public:
  GDIDeviceConnectionIterator();
  ~GDIDeviceConnectionIterator() override;
  virtual int16_t GDICOGetFirstItem(GDIDeviceConnection*& item);
  virtual int16_t GDICOGetNextItem(GDIDeviceConnection*& item);
};

class GDI_EXPORT DCDDevFuncIterator : public GDIIterator {
 public:
  DCDDevFuncIterator();
  ~DCDDevFuncIterator() override;
  virtual int16_t GDICOGetFirstItem(DCDDeviceFunction*& item);
  virtual int16_t GDICOGetNextItem(DCDDeviceFunction*& item);
};

class GDI_EXPORT GDIDevFuncIterator : public GDIIterator {
 public:
  GDIDevFuncIterator();
  ~GDIDevFuncIterator() override;
  virtual int16_t GDICOGetFirstItem(GDIDeviceFunction*& item);
  virtual int16_t GDICOGetNextItem(GDIDeviceFunction*& item);
};

class GDI_EXPORT DCDComObjectIterator : public GDIIterator {
 public:
  DCDComObjectIterator();
  ~DCDComObjectIterator() override;
  virtual int16_t GDICOGetFirstItem(DCDComObject*& item);
  virtual int16_t GDICOGetNextItem(DCDComObject*& item);
};

class GDI_EXPORT GDIComObjectIterator : public GDIIterator {
 public:
  GDIComObjectIterator();
  ~GDIComObjectIterator() override;
  virtual int16_t GDICOGetFirstItem(GDIComObject*& item);
  virtual int16_t GDICOGetNextItem(GDIComObject*& item);
};

class GDI_EXPORT DCDOperationIterator : public GDIIterator {
 public:
  DCDOperationIterator();
  ~DCDOperationIterator() override;
  virtual int16_t GDICOGetFirstItem(DCDOperation*& item);
  virtual int16_t GDICOGetNextItem(DCDOperation*& item);
};

class GDI_EXPORT GDIOperationIterator : public GDIIterator {
 public:
  GDIOperationIterator();
  ~GDIOperationIterator() override;
  virtual int16_t GDICOGetFirstItem(GDIOperation*& item);
  virtual int16_t GDICOGetNextItem(GDIOperation*& item);
};

// ------------------------------------------------------------ coordinator

// The application's entry: construct one, create workspaces with it, and
// destroy it at the end (which deletes the workspaces left). Not copyable:
// the coordinator owns its implementation object.
class GDI_EXPORT GDICoordinator {
 public:
  // Throws the integer -1003 (after printing "ERROR in MEMORY!!!!") when
  // the coordinator cannot be made.
  GDICoordinator();
  virtual ~GDICoordinator();
  GDICoordinator(const GDICoordinator&) = delete;
  GDICoordinator& operator=(const GDICoordinator&) = delete;

  // The callbacks in order: completion of a communication object and of an
  // operation, information report, exception, accept, initiate, createFO,
  // createCO; last the time-out of every driver call in milliseconds.
  virtual int16_t GDICOCreateGDIWorkSpace(GDIWorkSpace*& workSpace, GDICB_COMPLETECO completeCO,
                                          GDICB_COMPLETEOP completeOP, GDICB_INFREPORT informationReport,
                                          GDICB_EXCEPTION exception, GDICB_ACCEPT accept,
                                          GDICB_WORKSPACERESULT initiate, GDICB_WORKSPACERESULT createFO,
                                          GDICB_WORKSPACERESULT createCO, uint32_t timeout);
  virtual int16_t GDICOGetGDIWorkSpaceIterator(GDIWorkSpaceIterator*& iterator);
  virtual int16_t GDICODeleteGDIWorkSpace(GDIWorkSpace* workSpace);
  virtual void GDICOStartMonitor(const char* fileName);
  virtual void GDICOStopMonitor();
  // 1.5.9.0.
  virtual void GDICOGetVersion(uint16_t* major, uint16_t* minor, uint16_t* third, uint16_t* fourth);
  virtual int16_t GDICOGetDriverVersion(const char* driverName, const char* dcdFile, uint16_t* first,
                                        uint16_t* second, uint16_t* third, uint16_t* fourth);
  virtual int16_t GDICOGetPAVersion(uint16_t* major, uint16_t* minor, uint16_t* maintenanceMajor,
                                    uint16_t* maintenanceMinor);
  virtual int16_t GDICOGetPAExtVersion(const char* extension, uint16_t* major, uint16_t* minor,
                                       uint16_t* maintenanceMajor, uint16_t* maintenanceMinor);

 private:
  GDICoordinator_I* m_pGDICoordinator_I;
};

#endif  // TOLV_GDI_OBJ_API_H
