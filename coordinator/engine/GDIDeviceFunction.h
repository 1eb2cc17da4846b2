// GDIDEVICEFUNCTION: one function object of a virtual device, an instance
// of a DCD interface made on the driver with GDI_CreateFuncObject. It
// belongs to one connection, owns its communication objects and operations,
// makes and deletes them, and finds a communication object by the global
// object id the engine gave it. A static device function is made on request
// by name or id; a dynamic one stands for a function-object handle the
// driver reported, and its deletion is its own kind of call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "GDIInstance.h"
#include "PendingCreations.h"
#include "SharedMap.h"
#include "Strings/GdiString.h"

namespace DCDParser {
class CInterface;
class COperation;
}

class GDICOMOBJECT;
class GDIDEVICEFUNCMEMBER;
class GDIDEVICEFUNCTION;

// A device function taken for its deletion (GDIDEVICEFUNCTION::
// TakeForDeletion): its lock and the locks of the communication objects it
// deletes on the driver first held exclusively, and the function counted
// in deletion, until the deletion ends (EndTakenDeletion) or is given up
// (GiveUpDeletion).
struct TTakenFunction {
  GDIDEVICEFUNCTION* function = nullptr;
  std::vector<GDICOMOBJECT*> members;
  // Those of its communication objects this deletion deleted on the
  // driver: kept retired in the function.
  std::vector<GDICOMOBJECT*> deleted;
  // The driver's answer to the function's deletion: 0 deleted, 1 taken on
  // (or deferred by a transition, deferred set).
  int16_t code = 0;
  bool deferred = false;
};

class GDIDEVICEFUNCTION : public GDIINSTANCE {
 public:
  GDIDEVICEFUNCTION(const STRING& name, const STRING& instanceName, GDIDRIVER* driver, VDCONNECTION* connection,
                    uint8_t dynamic);
  // Removes itself from its connection, deletes its communication objects,
  // then its operations, and, while it and its connection are valid,
  // deletes the function object on the driver.
  ~GDIDEVICEFUNCTION() override;

  uint32_t GetVDHandle() override;
  void EnterComplete(TAsyncCom& job, GDIERROR& record) override;
  void LeaveComplete(TAsyncCom& job, GDIERROR& record) override;
  VDCONNECTION* GetVDObj() override { return m_pVDConnection; }
  // What the order thread reads; none takes the object's lock, since a
  // deletion holds it exclusively while the driver is called.
  uint32_t GetFOHandle() override { return m_FOHandle; }
  uint32_t GetVDId() override;
  GDIDATA* GetCreateData() override { return m_pCreateData.load(std::memory_order_acquire); }
  uint32_t* GetFOHandlePtr() override { return &m_FOHandle; }

  // GDI_CreateFuncObject with the create data (owned from a successful
  // creation on): 0 registered with the connection, 1 accepted, or the
  // failure (the device function is then deactivated; the caller deletes it).
  int16_t CreateOnDriver(uint8_t async, GDIDATA* createData, GDIERROR* error);
  // A dynamic device function's handle, before its connection registers
  // it.
  int16_t SetFOHandle(uint32_t handle);
  // GDI_DeleteFuncObject: 0 and the device function is gone, 1 (gone at
  // completion), -1033 while another holder has its lock or one of its
  // members is in use, or the failure. letGo runs once the driver took the
  // deletion on (also one a transition defers), before the function lets
  // go. With retire, a function the driver deleted at once (0) is kept
  // retired with its connection, its API object still attached, as
  // "ClearAllObject" keeps one. The communication objects of deleteFirst
  // (taken with the function, or the deletion is refused) are deleted on
  // the driver before the function.
  int16_t DeleteGDIDeviceFunction(uint8_t async, GDIERROR* error,
                                  const TDeletionLetGo& letGo = TDeletionLetGo{}, bool retire = false,
                                  const std::vector<GDICOMOBJECT*>& deleteFirst = {});

  // The deletion in its steps, for a caller that deletes several functions
  // of a connection and decides every refusal before its first driver call
  // (the application's deletion of a connection). The caller holds the
  // connection's call step (VDCONNECTION::LockCallStep) from the first
  // TakeForDeletion to the last DeleteTakenOnDriver, and lets go of it
  // before it ends or gives up any.
  //
  // The function's lock and those of its valid members taken exclusively
  // without waiting, and the function counted in deletion: from then on no
  // completion, report or call reaches it or its members. The members are
  // let go then, but for the communication objects of deleteFirst, which
  // stay taken until their deletion on the driver. 0; -1033 with nothing
  // taken when one of them is in use (a call on it, a completion or report
  // that runs the application's callback for it); -1021 when the function
  // is no longer valid.
  int16_t TakeForDeletion(TTakenFunction& taken, GDIERROR* error,
                          const std::vector<GDICOMOBJECT*>& deleteFirst = {});
  // On the driver: the communication objects taken to be deleted first,
  // then the function, with the transitions that lead there. Its answer
  // (also kept in taken): 0, 1 (taken on or deferred), or the failure,
  // after which the caller gives the deletion up.
  int16_t DeleteTakenOnDriver(TTakenFunction& taken, uint8_t async, GDIERROR* error);
  // After a DeleteTakenOnDriver that answered 0 or 1: the members closed
  // for good and let go, letGo, and the function gone (0), kept retired
  // (retire with 0), or left to its completion (1). answered runs once the
  // function has let go of everything, before the kept completion of the
  // deletion is delivered; the function may be gone when this returns.
  static void EndTakenDeletion(TTakenFunction& taken, const TDeletionLetGo& letGo, bool retire,
                               const std::function<void(int16_t)>& answered = nullptr);
  // A deletion that was refused after this one was taken, or that failed:
  // the function and its members let go as they were, but for the
  // communication objects it deleted on the driver, which stay retired.
  static void GiveUpDeletion(TTakenFunction& taken);

  // Members. The instance name of a communication object or operation is
  // unique within the device function (-1011); the out pointers stay null
  // on failure.
  int16_t CreateGDIComObj(const STRING& name, const STRING& instanceName, uint8_t async, GDICOMOBJECT*& comObject,
                          GDIDATA*& writeData, GDIDATA*& readData, GDIERROR* error);
  int16_t CreateGDIComObjById(uint32_t attributeId, int32_t kind, const STRING& name, const STRING& instanceName,
                              uint8_t async, GDICOMOBJECT*& comObject, GDIDATA* data, uint8_t readOnly,
                              GDIERROR* error);
  // With retire, see GDICOMOBJECT::DeleteOnDriver.
  int16_t DeleteGDIComObj(uint8_t async, GDICOMOBJECT* comObject, GDIERROR* error, bool retire = false);
  int16_t InitGDIOperation(const STRING& name, const STRING& instanceName, GDIOPERATION*& operation,
                           GDIDATA*& inputData, GDIDATA*& outputData);
  int16_t InitDCDOperationById(uint32_t operationId, const STRING& instanceName, GDIOPERATION*& operation,
                               GDIDATA*& inputData, GDIDATA*& outputData);
  int16_t InitGDIOperationById(uint32_t operationId, const STRING& name, const STRING& instanceName,
                               GDIOPERATION*& operation, GDIDATA* inputData, GDIDATA* outputData);

  // Iteration: 0, -1021, -3002 at the end (out null); a retired function
  // is walked still. A next step starts after the member its argument
  // holds (the walk's own position).
  int16_t GetFirstComObject(GDICOMOBJECT*& comObject);
  int16_t GetNextComObject(GDICOMOBJECT*& comObject);
  int16_t GetFirstOperation(GDIOPERATION*& operation);
  int16_t GetNextOperation(GDIOPERATION*& operation);

  // Exact comparison; an empty or all-blank name is never used.
  bool IsMemberNameUsed(const STRING& instanceName);
  // The communication object's instance name checked and taken in one step
  // under the map's lock, in which its registration moves it from the
  // pending creations to the map; false when the name is used.
  bool TakeComObjectName(GDICOMOBJECT* comObject);
  // Registers the object; -1021 once the function's destructor has begun
  // (a creation completed then goes with the function).
  int16_t AddComObj(GDICOMOBJECT* comObject);
  // The communication objects whose creation the driver has not completed
  // yet, held: not in the walks above, but the function's
  // (PendingCreations.h).
  std::vector<THeld<GDICOMOBJECT>> HoldCreatingComObjects();
  int16_t RemoveComObj(GDICOMOBJECT* comObject);
  // A communication object deleted on the driver that stays retired in the
  // map until the function goes; its name is free again.
  void RetireComObj(GDICOMOBJECT* comObject);
  int16_t AddOperation(GDIOPERATION* operation);
  GDICOMOBJECT* FindComObjByGlobObjId(uint32_t globalObjectId);

  // Its members out of use for good (Retire): the function was deleted
  // while the application holds API objects of it.
  void Retire();
  std::vector<GDIDEVICEFUNCMEMBER*> ValidMembers();
  // Taken by the first of its deleters, under its connection's map lock:
  // true for that one only.
  bool MarkTaken() { return m_Lifetime.Take(); }

  const DCDParser::CInterface* GetDCDParserObj() const { return m_pDCDInterface; }
  void SetDCDParserObj(const DCDParser::CInterface* interface, uint32_t id);
  uint8_t IsDynFO() const { return m_bDynamic; }
  uint32_t ComObjectCount() { return m_ComObjects.Count(); }
  uint32_t OperationCount() { return m_Operations.Count(); }

 private:
  // The texts of the entry line and exit entry.
  STRING VDPart() const;
  STRING FOPart() const;
  // The common frame of a member creation: entry line, the shared lock,
  // validity and the name check around make; the exit entry.
  template <class F>
  int16_t CreateMember(const char* function, const char* memberPart, const STRING& instanceName, GDIERROR* error,
                       F&& make);
  int16_t FinishOperation(GDIOPERATION* operation, GDIDATA*& inputData, GDIDATA*& outputData, bool handed,
                          GDIOPERATION*& out);
  // The creation of an operation with its DCD operation, found by name or
  // by id.
  int16_t InitDeclaredOperation(const char* function, const STRING& instanceName, bool byName, const STRING& name,
                                uint32_t operationId, GDIOPERATION*& operation, GDIDATA*& inputData,
                                GDIDATA*& outputData);
  // The operation of the interface with the id; null without one.
  const DCDParser::COperation* FindDCDOperation(uint32_t id) const;

  const DCDParser::CInterface* m_pDCDInterface = nullptr;
  // Read by the order thread when it begins the creation call, which may
  // be after its caller gave up waiting and took the data back.
  std::atomic<GDIDATA*> m_pCreateData{nullptr};
  uint32_t m_FOHandle = 0;
  VDCONNECTION* m_pVDConnection;
  SharedMap<GDICOMOBJECT*, GDICOMOBJECT*> m_ComObjects;
  // Registered into m_ComObjects, and closed, under that map's lock.
  CPendingCreations<GDICOMOBJECT> m_CreatingComObjects;
  SharedMap<GDIOPERATION*, GDIOPERATION*> m_Operations;
  uint8_t m_bDynamic;
  SharedMap<uint32_t, GDICOMOBJECT*> m_ComObjectsByGlobalId;
  // Its valid members taken for its deletion (each one's lock exclusively,
  // without waiting); false, with none taken, when one is in use.
  bool TakeMembersForDeletion(std::vector<GDIDEVICEFUNCMEMBER*>& taken);
  // The members of a deletion let go: closed for good when the function is
  // deleted, else as they were; the communication objects it deleted on
  // the driver stay retired either way.
  static void LetGoOfMembers(TTakenFunction& taken, bool close);
  // Takes the function from its connection for its deletion: true for the
  // first of its deleters (its own deletion, the completion of its
  // deletion, "ClearAllObject"), which alone deletes it (see
  // VDCONNECTION::TakeDeviceFunction). The caller holds the function.
  bool TakeFromConnection();
};
