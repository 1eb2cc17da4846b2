// COBJSAVE: the shared/exclusive lock that every coordinator object carries.
//
// Queries and the calls that read, write or execute take it shared;
// creation, deletion and deactivation take it exclusively. A waiting caller
// looks again after every wait slice (or earlier, when an exclusive holder
// leaves) and writes one wait line per slice into the driver protocol and
// on standard output, so that a blocked object shows its name, type,
// address and access count. The lock is not re-entrant and not fair.
//
// It counts the threads that wait for it beside those that hold it, so that
// the owner of an object can let everyone who entered it leave before the
// object goes (AwaitLeaving; docs/object-lifetimes.md). Where the build
// checks its lock order (LockOrder.h), every taking, waiting and leaving of
// the lock is recorded under its debug name.
#pragma once

#include <atomic>
#include <cstdint>

#include "GdiExport.h"
#include "LockOrder/LockOrder.h"
#include "OSLib/CritSec.h"
#include "OSLib/Handle.h"
#include "Strings/GdiString.h"

class GDI_EXPORT COBJSAVE {
 public:
  // Throws the integer -1003 when the section or the event cannot be made.
  COBJSAVE(const char* typeName, int32_t waitSlice);
  ~COBJSAVE();
  COBJSAVE(const COBJSAVE&) = delete;
  COBJSAVE& operator=(const COBJSAVE&) = delete;

  // Debug name: type name, ":", the name and "(<address of this lock>)".
  // It may change while other threads wait for the lock and print it.
  void SetDebugName(const STRING& name);
  void SetWaitSlice(int32_t waitSliceMs);

  bool LockNonExclusive(bool wait);
  // As LockNonExclusive(true), but gives up (false) once giveUp is not 0,
  // looked at before the first and after every wait slice: a caller that
  // must not wait for a holder of a certain kind learns of it while it
  // waits. The lock's owner tells the lock-order check the same test
  // (lockorder::Yields) where it makes the lock.
  bool LockNonExclusiveUnless(const std::atomic<int32_t>& giveUp);
  // The same with a test of the caller's: giveUp(context) true gives up.
  bool LockNonExclusiveUnless(bool (*giveUp)(const void* context), const void* context);
  // Counts the caller as one more shared holder, also while the lock is
  // held exclusively: for a caller that the exclusive holder lets work
  // beside it. Released with UnLockNonExclusive; an exclusive request waits
  // for it as for any shared holder.
  void JoinShared();
  void UnLockNonExclusive();
  // 0 when taken, -1 when wait is false and the lock is busy.
  int LockExclusive(bool wait);
  void UnLockExclusive();

  // Waits until no thread holds the lock or waits for it. The caller holds
  // it in no way and has made the object answer -1021 to whoever gets the
  // lock from now on (its flag cleared under the exclusive lock): those
  // still waiting get the lock, find that and leave. Whoever enters after
  // this has returned uses an object its owner is deleting. A caller that
  // must wait passes a test point first.
  void AwaitLeaving();
  // The caller holds the lock exclusively and has made the object answer
  // -1021 for good: whoever takes the lock from now on finds that and
  // leaves without waiting for anything. The lock-order check counts a
  // wait for the lock, once the holders of this moment have gone, as a
  // wait for such passers only, and reports a holder that waits.
  void Close() { lockorder::Close(this); }
  // In use again after a Close for a deletion that failed.
  void Reopen() { lockorder::Reopen(this); }

  // A copy: the name may change meanwhile.
  STRING GetDebugName() const;
  const STRING& GetTypeName() const { return m_typeName; }
  int32_t GetWaitSlice() const { return m_waitSlice; }
  int32_t GetAccessCount();
  bool IsLockedExclusive();

 private:
  // Writes the wait line with what the caller read under the section and
  // waits one slice.
  void WaitOneSlice(const char* format, const STRING& debugName, int32_t accessCount, bool exclusive);
  // A waiter counts itself under the section before its first slice and
  // passes the test point; EndWaiting, under the section, counts it out.
  void BeginWaiting(bool& counted);
  void EndWaiting(bool counted);

  CFastCriticalSection* m_section;
  int32_t m_accessCount;
  // Threads inside a Lock call that found the lock busy.
  int32_t m_waiters = 0;
  // Threads in AwaitLeaving: a leaving holder or waiter wakes them.
  int32_t m_leaveWatchers = 0;
  int32_t m_waitSlice;
  bool m_exclusive;
  CFastEvent* m_event;
  STRING m_debugName;
  STRING m_typeName;
};
