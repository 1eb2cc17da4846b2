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

class GDIDEVICEFUNCMEMBER;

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
  // completion), -1033 while another holder has its lock, or the failure.
  // letGo runs once the driver took the deletion on (also one a transition
  // defers), before the function lets go. With retire, a function the
  // driver deleted at once (0) is kept retired with its connection, its
  // API object still attached, as "ClearAllObject" keeps one.
  int16_t DeleteGDIDeviceFunction(uint8_t async, GDIERROR* error, const TDeletionLetGo& letGo = TDeletionLetGo{},
                                  bool retire = false);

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
  // Its valid members taken for its deletion (each one's lock exclusively,
  // without waiting), before the deletion begins; false, with none taken,
  // when one is in use: a completion or report that runs the application's
  // callback for it, or a call that runs on it. Once the deletion has begun
  // (no completion for them begins any more), CloseMembersForDeletion
  // closes what was taken for its run and lets go; ReopenMembers when the
  // deletion fails.
  bool TakeMembersForDeletion(std::vector<GDIDEVICEFUNCMEMBER*>& taken);
  static void CloseMembersForDeletion(const std::vector<GDIDEVICEFUNCMEMBER*>& taken);
  void ReopenMembers();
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
  // Takes the function from its connection for its deletion: true for the
  // first of its deleters (its own deletion, the completion of its
  // deletion, "ClearAllObject"), which alone deletes it (see
  // VDCONNECTION::TakeDeviceFunction). The caller holds the function.
  bool TakeFromConnection();
};
