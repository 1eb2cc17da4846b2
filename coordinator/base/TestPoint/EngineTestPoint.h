// Points of the coordinator (the object lock, the engine and the API layer)
// where a test may stop a thread to open a window that otherwise lasts an
// instant (a lookup and the use of what it found, a field written while
// others read it). No hook is set in a real run; a point then costs one
// atomic load.
#pragma once

#include <cstdint>
#include <mutex>

enum TEngineTestPoint : int32_t {
  // An accept or information report has found its communication object
  // (the object) and is about to use it.
  eTestPointComObjectFound = 1,
  // A preparation or extension has set the workspace's driver (the object)
  // and still holds the workspace shared.
  eTestPointWorkSpaceDriverSet = 2,
  // A load road found the library of its driver (the object) not loaded
  // and begins the first load; further loads of the object wait for it.
  eTestPointDriverFirstLoad = 10,
  // A load road waits for a load of its driver (the object) that runs on
  // another thread.
  eTestPointDriverLoadWaits = 11,
  // The last holder's deletion has taken its driver (the object) out of
  // the registry and is about to unload it.
  eTestPointDriverDeletion = 12,
  // A creation by name (the object: the name, a char text) waits for the
  // deletion of the driver of that name.
  eTestPointDriverCreationWaits = 13,
  // A driver call of an engine object (the object) has returned to its
  // caller, which has not yet translated the call's result.
  eTestPointDriverCallReturned = 14,
  // A preparation or extension waits for another one that uses its driver
  // (the object).
  eTestPointDriverPreparationWaits = 15,
  // "ClearAllObject" has taken a device function (the object) of its
  // connection and is about to deactivate it.
  eTestPointClearAllObjectTakes = 16,
  // The deletion of a device function (the object) on the driver begins,
  // before it takes the function's lock.
  eTestPointDeviceFunctionDeletion = 17,
  // An object's destructor (the object's) waits for the end of its driver
  // call, which timed out.
  eTestPointDriverCallAwaited = 18,
  // The order thread (the object) has run a call and no longer counts as
  // busy, but the call's end is not recorded yet.
  eTestPointOrderCallEnds = 19,
  // A release has taken a sequence's buffer (the object: the sequence node)
  // from the block and not yet given it back.
  eTestPointSequenceBufferTaken = 20,
  // A switch change finds its union (the object) busy and is about to wait
  // for it.
  eTestPointUnionBusy = 21,
  // A switch change, or a release, resize or import of sequence buffers,
  // finds the lock of blocks and buffers held by another thread and is
  // about to wait for it (the object: its node).
  eTestPointBlockLockBusy = 22,
  // A caller has handed its call over to the order thread (the object) and
  // is about to wait for it.
  eTestPointOrderCallHandedOver = 23,
  // A completion has let its object (the object) go and is about to run
  // what follows the owner's callback.
  eTestPointCompletionLetsGo = 24,
  // The order thread (the object) has begun a call and not yet shown
  // itself busy.
  eTestPointOrderCallBegun = 25,
  // A creation of a communication object or operation of a device
  // function (the object: the function's API object) found no object of
  // its declaration and is about to make one.
  eTestPointMemberCreationBegins = 26,
  // A creation of a member of a device function (the object: the
  // function's API object) finds another one running and is about to wait
  // for it.
  eTestPointMemberCreationWaits = 27,
  // A version query has found a loaded driver (the object) of the name,
  // held it, and is about to ask it.
  eTestPointDriverVersionFound = 28,
  // A lookup of the workspace (the name lookup, the device-function
  // iterator), the resolution of a device-function reference, or a walk
  // of a connection over its functions (the search of a deletion, the
  // deletion of the connection's functions) holds a device function (the
  // object) and is about to use it.
  eTestPointLookupHoldsFunction = 41,
  // The destructor of a device function (the object) waits for the
  // lookups that hold it.
  eTestPointDeviceFunctionAwaitsLookups = 42,
  // A read, write or execute of a member (the object) has found the
  // virtual device's state right for it and is about to call the driver.
  eTestPointCallStateChecked = 43,
  // A call finds the call step of its connection (the object) taken by
  // another call and is about to wait for it.
  eTestPointCallStepWaits = 44,
  // A walk of the workspace over the driver's connections (the iterators,
  // the name lookup, the deletions' searches) holds a connection (the
  // object) and is about to look at it.
  eTestPointLookupHoldsConnection = 45,
  // The destructor of a connection (the object) waits for the walks that
  // hold it.
  eTestPointConnectionAwaitsLookups = 46,
  // A thread finds an object's lock (the object: the COBJSAVE) held in a
  // way it must wait for, and is about to wait.
  eTestPointObjectLockWaits = 47,
  // The destructor of a communication object or operation (the object)
  // waits for the completion that holds it.
  eTestPointMemberAwaitsHolds = 48,
  // A completion holds its target and what its deferred call names (the
  // object: the target) and is about to hand it over.
  eTestPointCompletionHolds = 49,
  // A deletion that the driver took on (answered 1) is about to end its
  // object's (the object's) deletion, which delivers the deletion's own
  // completion if it came meanwhile.
  eTestPointDeletionEnds = 50,
  // A completion of a job of the object (the object) is about to decide
  // whether it is delivered, kept for a deletion or dropped.
  eTestPointCompletionDecides = 51,
  // A deletion of a workspace (the object: its implementation object), or
  // the coordinator's destruction, has found it and is about to delete it,
  // which waits for the calls running on it.
  eTestPointWorkSpaceDeletion = 60,
  // A load, teardown or version query of a driver file (the object: its
  // name, a char text) finds another one of that file running on another
  // thread and is about to wait for it.
  eTestPointDriverFileWaits = 61,
  // A first load of a driver (the object) has loaded, attached and, on the
  // application's road, prepared it, and still holds its driver file.
  eTestPointDriverLoaded = 62,
  // A version query has loaded the driver (the object) into its temporary
  // workspace and is about to identify it.
  eTestPointDriverVersionLoaded = 63,
  // A driver call finds the call lock of the order thread (the object)
  // taken by another caller's call and is about to wait for it.
  eTestPointOrderCallWaits = 64,
  // An operation on the coordinator's list of workspaces finds the list's
  // lock (the object: the list) held by another thread and is about to
  // wait for it.
  eTestPointWorkSpaceListWaits = 65,
  // A step of a walk over a device function's communication objects or
  // operations has found a member (the object) and is about to look at
  // its API object.
  eTestPointMemberWalkFound = 66,
  // A thread waits until everyone who entered an object's lock (the
  // object: the COBJSAVE), holding it or waiting for it, has left.
  eTestPointObjectLockAwaitsLeaving = 67,
  // An owner that leaves a driver's report sinks (the object: the owner,
  // or the sinks for the teardown's close) waits for the deliveries to it
  // that run on other threads.
  eTestPointReportSinkAwaitsDeliveries = 68,
  // The caller of a macro item (the object: the run control) has handed it
  // to the run control's thread and is about to wait for it.
  eTestPointMacroItemAwaited = 69,
  // A transition step finds the transition lock of its driver (the object)
  // taken by another thread's step and is about to wait for it.
  eTestPointTransitionWaits = 70,
  // A preparation or extension of a workspace (the object: its
  // implementation object) finds another one of that workspace running and
  // is about to wait for it.
  eTestPointMacroRunWaits = 71,
  // A creation of a device function or communication object has taken
  // the instance name of the new member (the object) and is about to
  // create it on the driver.
  eTestPointMemberNameTaken = 81,
  // A walk of the workspace's device functions has let go of the function
  // (the object) it hands out, and is about to hand it out.
  eTestPointWalkLetsGo = 82,
  // The resolution of a device-function reference found its handle
  // unknown and has made a dynamic device function (the object) for it,
  // which it is about to register with its connection.
  eTestPointDynamicFunctionMade = 83,
  // The deletion of a device function found one of its communication
  // objects or operations (the object) in use and is about to refuse.
  eTestPointDeletionFindsMemberInUse = 84,
  // A workspace (the object: its implementation object) is about to let go
  // of a macro host, the drivers its macro loaded and its run control.
  eTestPointMacroHostLetGo = 85
};

using PFN_ENGINE_TEST_HOOK = void (*)(int32_t point, void* object, void* context);

// Replaces the hook (null: none); a hook must stay callable until it is
// replaced and every thread has left it.
void SetEngineTestHook(PFN_ENGINE_TEST_HOOK hook, void* context);
void EngineTestPoint(int32_t point, void* object);

// Takes the lock; a thread that finds it held passes the point (with the
// object) before it waits, so that a test can see the wait begin.
template <class TMutex>
std::unique_lock<TMutex> LockPassingTestPoint(TMutex& mutex, int32_t point, void* object) {
  std::unique_lock<TMutex> lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    EngineTestPoint(point, object);
    lock.lock();
  }
  return lock;
}
