// GDIINSTANCE: the common base of every object the engine keeps for a
// loaded driver (connections, device functions, communication objects,
// operations and typed data nodes): names, kind, the owning driver, the
// object lock, the validity flag that turns requests into -1021 once the
// object is torn down, the number of its last driver job, the API object
// that wraps it, the queue of local completions the order thread attaches
// to its next asynchronous job, and the data-node factories, which it
// forwards to its driver.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "EngineGlobals.h"
#include "EngineTypes.h"
#include "FIFO.h"
#include "GDIResultRef.h"
#include "GdiDriverInterface.h"
#include "Lifetime.h"
#include "LockOrder/LockOrder.h"
#include "ObjSave/ObjSave.h"
#include "Strings/GdiString.h"

namespace DCDParser {
class CDataType;
}

// The kinds of engine objects.
enum TInstanceKind : int32_t {
  eKindVDConnection = 0,
  eKindDeviceFunction = 1,
  eKindAttribute = 2,  // communication object declared as an attribute
  eKindParameter = 3,  // communication object declared as a parameter
  eKindOperation = 4,
  eKindData = 5
};

class GDIINSTANCE;

// A hold (GDIINSTANCE::Hold) let go at the end of a scope.
struct CLetGoOfHold {
  void operator()(GDIINSTANCE* object) const;
};
template <class T>
using THeld = std::unique_ptr<T, CLetGoOfHold>;

class VDCONNECTION;

// The connection a value names: the pointer, and the number the connection
// was given when it was made. A value of the application's own may outlive
// its connection: the number finds the connection only while it lives
// (VDCONNECTION::HoldBySerial), and only the number is read then.
struct TVDBinding {
  VDCONNECTION* connection = nullptr;
  uint64_t serial = 0;
};

// What the caller of a deletion does once the driver has taken it on
// (answered 0 or 1), before the object lets go of it: it releases what the
// application holds of the object's children while the engine's nodes
// behind those are still there. A deletion that fails never calls it.
struct TDeletionLetGo {
  void (*release)(void* context) = nullptr;
  void* context = nullptr;
  void operator()() const {
    if (release != nullptr) {
      release(context);
    }
  }
};

// The object's lock held shared for a scope; whether the object is still
// valid under it.
class CInstanceSharedLock {
 public:
  explicit CInstanceSharedLock(GDIINSTANCE& object);
  ~CInstanceSharedLock();
  CInstanceSharedLock(const CInstanceSharedLock&) = delete;
  CInstanceSharedLock& operator=(const CInstanceSharedLock&) = delete;
  bool IsValid() const;

 private:
  GDIINSTANCE& m_object;
};

class GDIINSTANCE {
 public:
  GDIINSTANCE(int32_t kind, GDIDRIVER* driver);
  GDIINSTANCE(const STRING& name, const STRING& instanceName, int32_t kind, GDIDRIVER* driver);
  GDIINSTANCE(uint32_t id, const STRING& instanceName, int32_t kind, GDIDRIVER* driver);
  virtual ~GDIINSTANCE();
  GDIINSTANCE(const GDIINSTANCE&) = delete;

  // The driver's handle of the virtual device the object lives on.
  virtual uint32_t GetVDHandle() = 0;
  // The object's flat data; null but for data nodes.
  virtual uint8_t* GetDataPtr();
  // Queues a completion step for the object's next asynchronous job: 0.
  virtual int16_t QueueLocalComplete(const TLocalComplete& entry);
  // The step of a handler: the target of the completed job, the context
  // the handler queued, the record it may write into; false stops the
  // report of the completion.
  virtual uint8_t Complete(GDIINSTANCE* target, const TLocalComplete& context, GDIERROR* record);
  // Runs the job's local completion: the record is cleared; 0 when the
  // object is no longer valid, 1 without handler, else the handler's answer.
  // With the record the driver passed to its completion callback, the
  // cleared record is filled from it (a driver error or a warning) before
  // the handler runs.
  virtual uint8_t CallLocalComplete(const TAsyncCom& job, GDIERROR* record, const EXE_ERROR* driverResult = nullptr);
  virtual void EnterComplete(TAsyncCom& job, GDIERROR& record);
  virtual void LeaveComplete(TAsyncCom& job, GDIERROR& record);
  virtual VDCONNECTION* GetVDObj() = 0;
  virtual void SetName(const STRING& name);
  virtual void SetInstanceName(const STRING& instanceName);
  virtual void CopyName(STRING& name);
  virtual const STRING& GetName() const { return m_Name; }
  virtual const STRING& GetInstanceName() const { return m_InstanceName; }
  virtual void CopyInstanceName(STRING& instanceName);
  virtual uint32_t GetId();
  virtual int16_t CreateDataTypeChar(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeBoolean(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeShort(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeUShort(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeEnum(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeLong(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeULong(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeFloat(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeDouble(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeArray(STRING name, STRING instanceName, uint32_t elementCount,
                                      GDIDATA* elementType, GDIDATA*& node);
  virtual int16_t CreateDataTypeSequence(STRING name, STRING instanceName, uint32_t maximumLength,
                                         GDIDATA* elementType, GDIDATA*& node);
  virtual int16_t CreateDataTypeStruct(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeUnion(STRING name, STRING instanceName, GDIDATA* switchNode,
                                      GDIDATA* defaultMember, GDIDATA*& node);
  virtual int16_t CreateDataTypeOctet(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataTypeFuncObjRef(STRING name, STRING instanceName, GDIDATA*& node);
  virtual int16_t CreateDataType(const DCDParser::CDataType* type, GDIDATA*& node);

  // What the order thread reads of the target of a driver call. Each kind
  // of object answers those of its calls; the rest answer 0 or null.
  virtual uint32_t GetVDId();  // the connection's module id
  virtual uint32_t* GetVDHandlePtr();
  virtual GDIDATA* GetInitiateData();
  virtual GDIDATA* GetCreateData();
  virtual uint32_t GetFOHandle();
  virtual uint32_t* GetFOHandlePtr();
  virtual uint32_t GetDevFuncMemberId();
  virtual uint32_t GetGlobObjId();
  virtual uint32_t* GetGlobObjIdPtr();
  virtual GDIDATA* GetInDataObj();
  virtual GDIDATA* GetOutDataObj();
  virtual GDIINSTANCE* GetGDIDeviceFunctionObject();
  // Cancels the object's last driver job (GDI_Cancel with a job number when
  // jobFlag is set): 0, 1 accepted, -1021, or the translated driver result.
  virtual int16_t DoCancel(uint8_t jobFlag, GDIERROR* record);

  int16_t Cancel(GDIERROR* record) { return DoCancel(1, record); }

  // The struct "Result" of a driver result record (qual, grade, code and the
  // version's fourth member, an 8-byte slot) with a fixed layout, so that it
  // is the system's EXE_ERROR at every alignment; not in the driver's member
  // map, no block yet. Null when a node cannot be made; members receives the
  // four member nodes.
  static GDIDATA* BuildResultStruct(GDIDRIVER* driver, const STRING& instanceName, GDIDATA* members[4]);

  // The driver call of a call pattern: a job number when async is set, the
  // call on the driver's order thread with this object's result reference,
  // -1004 of a creating call also drops the order thread's target (the
  // object counts as being deleted until the call has ended, as for
  // CallDriverDeleting), and the result translated into the record (a
  // positive answer as 1). A connection's call step (VDCONNECTION::
  // LockCallStep) that the caller passes is let go once the driver has
  // returned the call: the state it was checked for is behind it.
  int16_t CallDriver(int32_t callCode, uint8_t async, uintptr_t argumentA, GDIERROR* record,
                     std::unique_lock<CCheckedRecursiveMutex>* callStep = nullptr);
  // After a destructor's driver call that answered -1004: a call that timed
  // out may still run inside the driver, which may write into the object
  // (a communication object's id) until it returns, and the order thread
  // reports the call on it: so the object waits for its end before it
  // goes, at most as long as an unload waits for the order thread.
  void AwaitDriverCallEnd(int16_t code);
  // Deletes an object whose creation failed, also before its call (its
  // values could not be made): nothing of it is deleted on the driver. One
  // whose creating call still runs inside the driver (its caller gave up
  // waiting) goes when that call has ended, on the order thread: the driver
  // writes into it (a function's handle, an asynchronous creation's result
  // record) until then.
  static void DeleteFailedCreation(GDIINSTANCE* object);
  // Deletes an object refused before its creation call (its name taken,
  // its declaration missing): nothing of it is deleted on the driver,
  // which never had it.
  static void DiscardUncreated(GDIINSTANCE* object);
  // CallDriver for the object's own deletion on the driver (GDI_Conclude,
  // GDI_DeleteFuncObject, GDI_DeleteCommObject): the object counts as
  // being deleted from now until the driver's call has ended, which may be
  // after this returned -1004.
  int16_t CallDriverDeleting(int32_t callCode, uint8_t async, GDIERROR* record);

  // Holds (docs/object-lifetimes.md). A walk, lookup or completion that
  // finds the object in a container (its owner's map, the job table) holds
  // it, under that container's lock, until it lets go: the object is not
  // freed before. A hold belongs to the thread that took it. It is not the
  // object's lock: a deletion meanwhile is not refused for it.
  void Hold();
  void LetGo() { LetGoOf(this); }
  // The same for a holder whose own thread may have deleted the object
  // since (a completion): nothing of a deleted object is touched.
  static void LetGoOf(GDIINSTANCE* object);
  // A child that keeps the object for the child's whole life (a device
  // function its connection), let go at the end of the child's destructor,
  // on whichever thread that runs.
  void HoldForChild();
  void LetGoForChild();

  // Makes every later lock-taking request fail with -1021.
  void Deactivate();
  bool LockExclusive(bool wait);
  void UnLockExclusive();
  bool LockNonExclusive(bool wait);
  void UnLockNonExclusive();
  // The shared lock for a completion of one of the object's jobs: it waits
  // for other holders, but not for a deletion on the driver (false then):
  // the driver may wait for this completion before it ends the deletion,
  // and what the completion would touch is going. False too for an object
  // a deletion has made invalid.
  bool LockForCompletion();
  // Whether the driver is deleting the object, its device function or its
  // connection: from the deletion's call until that call has ended, also
  // when its caller gave up waiting for it.
  bool IsInDeletionOnDriver() const;
  // The states and marks of a deletion, and what becomes of the
  // completions that meet it: docs/object-lifetimes.md.
  // The object's own deletion (GDI_Conclude, GDI_DeleteFuncObject,
  // GDI_DeleteCommObject) counts as being deleted from before its first
  // driver call (the transition that may precede it) until its caller has
  // let go of the object: completions for it that arrive meanwhile are
  // dropped at once instead of waiting for the caller's lock. The
  // completion of the deletion's own job is kept meanwhile and delivered
  // when the caller ends it with deliver set (the deletion was taken on),
  // on the caller's thread; otherwise it is dropped. The object may be gone
  // when EndDeletion returns.
  void BeginDeletion();
  void EndDeletion(bool deliver);
  // What becomes of a completion of a job of the object: kept when it is
  // the own job of a deletion whose caller has not ended it, dropped when
  // the object, its function or its connection is in deletion, delivered
  // otherwise. One decision under the lock under which EndDeletion ends
  // the caller's deletion, so that a completion meeting that end is
  // either kept for the caller or delivered after it, never lost.
  enum TCompletionFate { eDeliverCompletion, eKeepCompletion, eDropCompletion };
  TCompletionFate DecideCompletion(const TAsyncCom& job, const EXE_ERROR* driverResult);
  // The API object, read without the object's lock: waiting out a
  // deletion would not keep the object for the reader (it may be gone
  // after), and an API call that reads it while it holds an API object of
  // the deletion's members would wait for the deletion that waits for the
  // call. A reader keeps the object from going otherwise (a lookup's hold,
  // its owner, a value that references it).
  void* GetAPIObject() const { return m_pAPIObject.load(std::memory_order_acquire); }
  // Attaches an API object whose owner deletes it before this object.
  void SetAPIObject(void* apiObject);
  // Attaches an API object that belongs to this object (one the API layer
  // made for it on its own, with no other owner): a destructor that finds
  // it still attached hands it to release.
  void SetOwnedAPIObject(void* apiObject, void (*release)(void* apiObject));
  // The owned API object, detached, to be released; null when there is none.
  void ReleaseOwnedAPIObject();
  // Whether an API object of the application's own is attached (one whose
  // owner deletes it, not one that belongs to this object).
  bool HasApplicationObject();
  // Detaches an API object of the application's own; the caller holds the
  // object's lock exclusively.
  void ForgetApplicationObject() {
    if (m_pfnReleaseAPIObject == nullptr) {
      m_pAPIObject = nullptr;
    }
  }
  // Out of use for good while it stays (a device function that
  // "ClearAllObject" deleted under the application's objects, its members
  // and their data): API objects bound to it answer -1021.
  void MarkRetired() { m_Lifetime.Retire(); }
  bool IsRetired() const { return m_Lifetime.IsRetired(); }
  // On its way out: it, its device function or its connection is gone,
  // retired, taken or in deletion. Nothing of it is handed out any more:
  // not to a lookup, a walk, a report or the resolution of a reference.
  bool IsGoing() const;
  void* GetExternObjPtr() { return GetAPIObject(); }
  void SetId(uint32_t id);
  int32_t GetKind();
  // The oldest queued completion step, or an empty one.
  TLocalComplete TakeLocalComplete();
  bool IsDCDAvailable() const;

  COBJSAVE& GetLockObj() { return m_ObjSave; }
  STRING GetDebugName() const { return m_ObjSave.GetDebugName(); }
  uint32_t GetLastJobId() const { return m_LastJobId.load(std::memory_order_relaxed); }
  void SetLastJobId(uint32_t jobId) { m_LastJobId.store(jobId, std::memory_order_relaxed); }
  uint8_t IsObjectValid() const { return m_Lifetime.IsValid() ? 1 : 0; }
  GDIDRIVER* GetGDIDriverPtr() const { return m_pDriver; }
  TGDIResultRef* GetResultRef() const { return m_pResultRef; }
  GDIDATA* GetResultTree() const { return m_pResultTree; }
  // At the end of its function's deletion, the object's lock taken
  // exclusively with the function: closed for good, as InvalidateLocked
  // closes it, and let go.
  void CloseTakenForDeletion();

 protected:
  // Out of use for good (-1021 from now on), under the exclusive lock that
  // the caller holds: whoever takes the lock or a hold later finds that and
  // leaves (a completion that took its hold before gives up at the lock).
  void InvalidateLocked() {
    m_Lifetime.Invalidate();
    TakeOverTeardown();
  }
  // Closes the object's lock and its holds for the lock-order check: the
  // object's teardown is the calling thread's from here on, whichever
  // thread closed them before (a destructor's first step: a deletion begun
  // on the caller's thread may end on a completion thread).
  void TakeOverTeardown() {
    m_ObjSave.Close();
    lockorder::Close(&m_Holds);
  }
  // Name, instance name, kind and id of another object.
  void AssignBase(const GDIINSTANCE& other);
  // For a destructor, once the object is out of every container (no new
  // hold can be taken): waits until the holds of other threads are let go,
  // passing the test point first when it must wait. The calling thread's
  // own holds (a completion that deletes its target) end here; its later
  // LetGo of them does nothing.
  void AwaitLetGo(int32_t testPoint);
  // For the end of a destructor: waits until the children that another
  // deleter took have gone.
  void AwaitChildren();

  STRING m_Name;
  STRING m_InstanceName;
  std::atomic<void*> m_pAPIObject{nullptr};
  void (*m_pfnReleaseAPIObject)(void*) = nullptr;
  int32_t m_Kind;
  COBJSAVE m_ObjSave;
  FIFO<TLocalComplete> m_LocalCompletes;
  std::atomic<uint32_t> m_LastJobId{0};
  GDIDATA* m_pResultTree = nullptr;
  GDIDRIVER* m_pDriver;
  // Read without the object's lock: the order thread reads it inside a
  // driver call, while a deletion may hold that lock and wait for the call.
  std::atomic<uint32_t> m_Id{0};
  TGDIResultRef* m_pResultRef = nullptr;
  // Its whole lifetime: gone, retired, taken, and the deletions that run.
  CLifetime m_Lifetime;
  // The deletion's caller's hold of the mark, the job of its driver call
  // and the completion of that job kept meanwhile.
  std::mutex m_OwnDeletionLock;
  int32_t m_DeletionsByCaller = 0;
  uint32_t m_OwnDeletionJob = 0;
  bool m_bOwnCompletionKept = false;
  TAsyncCom m_OwnCompletion;
  EXE_ERROR m_OwnCompletionResult{};
  bool m_bOwnCompletionResult = false;

 private:
  std::mutex m_HoldLock;
  std::condition_variable m_HoldsEnded;
  // Also the node of the holds in the lock-order check (LockOrder.h).
  int32_t m_Holds = 0;
  int32_t m_ChildHolds = 0;

  void Construct();
  // The kind of object, which names its lock's kind.
  const char* LockOrderKind() const;
  std::string LockOrderName() const;
  std::string HoldsName() const;
  // The driver result record as a tree of the driver's nodes, laid out as
  // the system's EXE_ERROR record whatever the alignment.
  void BuildResultTree();
};

// The holder may have deleted the object since (a macro's conclude of the
// connection it found).
inline void CLetGoOfHold::operator()(GDIINSTANCE* object) const {
  GDIINSTANCE::LetGoOf(object);
}
