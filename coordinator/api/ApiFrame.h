// What every implementation object of the API layer shares: the two roots
// DCDBaseItem_I (items and values) and GDIIterator_I (iterators) with their
// activation flag and reader/writer lock, the walk of a list iterator, and
// the steps of the method pattern (trace, lock, activation check, local
// error record, coordinator log, console error print, creation steps).
//
// A public facade is a member of its implementation object, which
// constructs it, binds it and hands out its address; the facade lives and
// dies with the implementation object.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "COErr.h"
#include "EngineGlobals.h"
#include "EngineText.h"
#include "ObjSave/ObjSave.h"
#include "SharedMemory.h"
#include "TolvGDIObjAPI.h"

// Codes of the API layer that the engine does not name: a workspace
// without a loaded driver, and a data value that is not one the object
// handed out (or a module without driver).
inline constexpr int16_t COCODE_NO_DRIVER = -1022;
inline constexpr int16_t COCODE_DATA_NOT_FOUND = -1014;

// An implementation object made with std::nothrow: null when there is no
// storage, or when its lock cannot be made (which throws its integer).
template <class T, class... TArgs>
T* NewObject(TArgs&&... args) {
  try {
    return new (std::nothrow) T(std::forward<TArgs>(args)...);
  } catch (int) {
    return nullptr;
  }
}

// ------------------------------------------------------------ texts

// A text that may be null, "" for none; an engine text, "" when empty.
inline const char* Text(const char* text) {
  return text != nullptr ? text : "";
}
using enginetext::Text;
// The instance name of an engine object, "" for none.
const char* InstanceNameOf(const GDIINSTANCE* object);

// ------------------------------------------------------------ tracing

// "-> Function Call" of a method, when the viewer traces calls.
void TraceCall(int32_t line, const char* className, const char* methodName);
// "<- Return" of a method, when the viewer traces calls or returns.
void TraceReturn(int32_t line, const char* className, const char* methodName);
// The early "<- Return" of a constructor whose sub-object could not be made.
void TraceEarlyReturn(int32_t line, const char* className, const char* methodName);

// ------------------------------------------------------------ error records

// All numbers 0 and the whole text cleared.
void ClearGDIError(GDIERROR& record);
// Field by field, the text cut to 1023 characters and terminated in the
// last position. A null target is left alone.
void CopyGDIError(GDIERROR* target, const GDIERROR& source);
// Copies a text into a fixed field of the given size, cut and terminated.
void CopyBoundedText(char* target, uint32_t size, const char* text);

// The console line after a failing call: only when the result is negative,
// the record's return code negative or its qualifier positive.
void PrintGDIError(const char* method, int16_t result, const GDIERROR* record);

// The coordinator log's error dump of a call: the context texts are
// "VD: ", "FO: " and "CO: " (or "OP: ") each followed by an instance name;
// they are built only while the log is open (a null VD or object name
// counts as empty; a null function name or label leaves its text empty, as
// calls on a connection itself have no function context).
struct TLogContext {
  const char* vdName = nullptr;
  const char* foName = nullptr;
  const char* objectLabel = nullptr;  // "CO: " or "OP: "
  const char* objectName = nullptr;
};
void LogGDIError(const TLogContext& context, const char* method, const GDIERROR& record, int16_t result,
                 const char* extraText);

// Steps 6 to 8 of a method that reaches the engine with an error record:
// the engine call on a cleared local record, the caller's record filled from
// it (also on failure), the coordinator log's dump and the console print.
// engineCall(GDIERROR& local) answers the engine's result.
template <class TEngineCall>
int16_t CallEngine(const char* method, GDIERROR* callerRecord, const TLogContext& context,
                   const char* extraText, TEngineCall&& engineCall) {
  GDIERROR local;
  ClearGDIError(local);
  const int16_t result = engineCall(local);
  CopyGDIError(callerRecord, local);
  LogGDIError(context, method, local, result, extraText);
  PrintGDIError(method, result, &local);
  return result;
}

// ------------------------------------------------------------ application callbacks

// An application callback of a workspace that the calling thread runs
// (which calls it refuses, and why: docs/object-lifetimes.md):
// set around the call while the thread holds the workspace's lock shared.
// From inside, a call that needs that lock exclusively (a deletion, an
// unload) would wait for the thread's own hold for ever: such calls are
// refused with -1033 instead. A further shared hold of the workspace's lock
// by the thread joins the one it has, so that a query answers also while a
// connection deletion lets the callback work beside it.
class CApplicationCallback {
 public:
  // The engine device function of the object the callback reports, or
  // null; the running report keeps it while the callback runs.
  CApplicationCallback(const DCDBaseItem_I* workSpace, COBJSAVE& workSpaceLock,
                       const GDIINSTANCE* reportedFunction);
  ~CApplicationCallback();
  CApplicationCallback(const CApplicationCallback&) = delete;
  CApplicationCallback& operator=(const CApplicationCallback&) = delete;

  // Whether the calling thread runs a callback of the workspace; of one
  // for which matches(workspace, context) holds.
  static bool IsRunningFor(const DCDBaseItem_I* workSpace);
  static bool IsRunningFor(bool (*matches)(const DCDBaseItem_I* workSpace, const void* context),
                           const void* context);
  // Whether it runs a callback of any workspace.
  static bool IsRunningAny();
  // Whether it runs a callback that reports an object of the function the
  // application names: compared with the facade of the reported function's
  // API object, so that the application's pointer is never read and the
  // answer needs no lock.
  static bool Reports(const GDIDeviceFunction* deviceFunction);
  // The lock held shared, waiting for it, or joined when the thread holds
  // it shared already in a callback.
  static void LockShared(COBJSAVE& lock);
  // The refusal of a call from inside a callback: the console error line
  // and the coordinator log's message under the context; -1033.
  static int16_t Refuse(const char* method, const char* context);
  // The refusal of a wait that CCallbackWait found closing a circle.
  static int16_t RefuseCircle(const char* method, const char* context);

 private:
  // The thread's callbacks are kept by value, not as links between these
  // objects: a fault that the engine's guard catches inside a callback
  // jumps past their ends, and must leave nothing that points into the
  // stack it left.
  uint32_t m_Depth;
};

// A wait of the calling thread, from inside application callbacks, for the
// callbacks of another workspace to end (its deletion or unload, the
// deletion of one of its connections): registered while it lasts. Two
// such threads, each running a callback of the workspace the other waits
// for, would wait for each other for ever (and so would a longer circle):
// the wait that would close the circle is refused instead, and the one
// that began first goes on. A thread outside callbacks is in no circle.
class CCallbackWait {
 public:
  explicit CCallbackWait(const DCDBaseItem_I* workSpace);
  ~CCallbackWait();
  CCallbackWait(const CCallbackWait&) = delete;
  CCallbackWait& operator=(const CCallbackWait&) = delete;

  // The wait would close a circle; nothing was registered.
  bool Refused() const { return m_refused; }

 private:
  uint64_t m_entry = 0;
  bool m_refused = false;
};

// ------------------------------------------------------------ items

class DCDBaseItem_I {
 public:
  DCDBaseItem_I();
  // Runs the root Deactivate, whatever the object's class, so that no
  // method of it is still running; then the lock goes.
  virtual ~DCDBaseItem_I();
  DCDBaseItem_I(const DCDBaseItem_I&) = delete;
  DCDBaseItem_I& operator=(const DCDBaseItem_I&) = delete;

  // 0, or -1003 when a sub-object that the object owns could not be made;
  // the creator then deletes the object.
  virtual int16_t GetCreationStatus();
  virtual bool IsActivated();
  // One way: afterwards every method answers -1021. Returns once no thread
  // is inside the object or waiting at its lock: a destructor calls it (or
  // AwaitLeaving) before it frees anything.
  virtual void Deactivate();
  virtual int16_t GDICOGetIdentifier(char (*identifier)[256]) = 0;

  COBJSAVE& ObjSave() { return m_ObjSave; }
  // The flag as it stands, for a caller that holds the lock exclusively.
  bool IsActivatedLocked() const { return m_bObjActivated; }

 protected:
  // For a Deactivate that finds the object deactivated already (its
  // deletion cleared the flag): the callers still waiting leave first.
  void AwaitLeaving();

  bool m_bObjActivated = true;
  COBJSAVE m_ObjSave;
  int16_t m_CreationStatus = 0;
};

// The API objects a teardown of a driver's objects (its unload, which a
// workspace's deletion runs) takes out of use: each is deactivated at once
// and freed only when the teardown ends, so that a call the application
// makes on one of them before the teardown has returned answers -1021
// instead of meeting freed memory (docs/object-lifetimes.md). The
// outermost scope on a thread keeps them; one inside it adds to it.
class CDeferredFrees {
 public:
  CDeferredFrees();
  // Frees what was kept, in the order it was taken out of use.
  ~CDeferredFrees();
  CDeferredFrees(const CDeferredFrees&) = delete;
  CDeferredFrees& operator=(const CDeferredFrees&) = delete;

  // Deletes the object, or, inside such a teardown on this thread,
  // deactivates it and keeps it for the teardown's end.
  static void Dispose(DCDBaseItem_I* object);

 private:
  std::vector<DCDBaseItem_I*> m_Objects;
  bool m_Outermost;
};

// The coordinator's helper object: an item without identifier.
class MonitorHLP : public DCDBaseItem_I {
 public:
  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
};

// ------------------------------------------------------------ iterators

class GDIIterator_I {
 public:
  GDIIterator_I();
  // Waits for running methods (exclusive lock, released at once).
  virtual ~GDIIterator_I();
  GDIIterator_I(const GDIIterator_I&) = delete;
  GDIIterator_I& operator=(const GDIIterator_I&) = delete;

  virtual void Deactivate();
  virtual bool IsActivated();

  COBJSAVE& ObjSave() { return m_ObjSave; }
  bool IsActivatedLocked() const { return m_bObjActivated; }
  uint32_t GetPosition() const { return m_Position; }
  uint32_t GetCount() const { return m_Count; }

 protected:
  bool m_bObjActivated = true;
  uint32_t m_Position = 0;
  uint32_t m_Count = 0;  // elements seen by the last GDICOGetFirstItem (or at construction)
  COBJSAVE m_ObjSave;
};

// ------------------------------------------------------------ scoped locks

// An object's lock held shared (or exclusively) for a scope, waiting for it;
// Release gives it back early.
class CSharedLock {
 public:
  explicit CSharedLock(COBJSAVE& lock) : m_pLock(&lock) { CApplicationCallback::LockShared(lock); }
  ~CSharedLock() { Release(); }
  CSharedLock(const CSharedLock&) = delete;
  CSharedLock& operator=(const CSharedLock&) = delete;
  // Takes the lock again after Release.
  void Acquire(COBJSAVE& lock) {
    Release();
    CApplicationCallback::LockShared(lock);
    m_pLock = &lock;
  }
  void Release() {
    if (m_pLock != nullptr) {
      m_pLock->UnLockNonExclusive();
      m_pLock = nullptr;
    }
  }

 private:
  COBJSAVE* m_pLock;
};

class CExclusiveLock {
 public:
  explicit CExclusiveLock(COBJSAVE& lock) : m_pLock(&lock) { lock.LockExclusive(true); }
  ~CExclusiveLock() { m_pLock->UnLockExclusive(); }
  CExclusiveLock(const CExclusiveLock&) = delete;
  CExclusiveLock& operator=(const CExclusiveLock&) = delete;

 private:
  COBJSAVE* m_pLock;
};

// A list's container lock held for a scope.
template <class T>
class CListLock {
 public:
  explicit CListLock(SharedMemory<T>& list) : m_list(list) { list.LockMemory(); }
  ~CListLock() { m_list.UnLockMemory(); }
  CListLock(const CListLock&) = delete;
  CListLock& operator=(const CListLock&) = delete;

 private:
  SharedMemory<T>& m_list;
};

// ------------------------------------------------------------ method frame

// The frame of one method: traces the call, takes the object's lock
// (always waiting) and checks the activation; its end releases the lock in
// the mode taken and traces the return. A method whose object is no longer
// active answers -1021 without calling the engine.
class CMethodFrame {
 public:
  enum TLockMode { kShared, kExclusive };

  CMethodFrame(DCDBaseItem_I* object, int32_t line, const char* className, const char* methodName,
               TLockMode mode = kShared);
  CMethodFrame(GDIIterator_I* iterator, int32_t line, const char* className, const char* methodName,
               TLockMode mode = kShared);
  ~CMethodFrame();
  CMethodFrame(const CMethodFrame&) = delete;
  CMethodFrame& operator=(const CMethodFrame&) = delete;

  bool IsActive() const { return m_active; }

 private:
  // Traces the call and takes the lock.
  CMethodFrame(COBJSAVE& lock, int32_t line, const char* className, const char* methodName, TLockMode mode);

  COBJSAVE& m_lock;
  int32_t m_line;
  const char* m_className;
  const char* m_methodName;
  TLockMode m_mode;
  bool m_active = false;
};

// Steps 9 and 10 of a creating method: on failure the half-built object is
// deleted (which detaches it from its engine object) and the caller's
// pointer reset; on success the console line of a finished (0) or an
// accepted (1) creation is printed with the instance name. Answers the
// result unchanged.
template <class TObject_I, class TFacade>
int16_t FinishCreation(int16_t result, TObject_I*& created, TFacade*& out, const char* createdFormat,
                       const char* requestFormat, const char* instanceName);
void PrintCreationLine(int16_t result, const char* createdFormat, const char* requestFormat,
                       const char* instanceName);

template <class TObject_I, class TFacade>
int16_t FinishCreation(int16_t result, TObject_I*& created, TFacade*& out, const char* createdFormat,
                       const char* requestFormat, const char* instanceName) {
  if (result < 0) {
    delete created;
    created = nullptr;
    out = nullptr;
    return result;
  }
  PrintCreationLine(result, createdFormat, requestFormat, instanceName);
  return result;
}

// ------------------------------------------------------------ list walk

// The walk of an iterator over a lock-guarded list of implementation
// objects, handing out each element's facade (TElement_I::GetFacade). The
// count is taken at construction and by every GDICOGetFirstItem; the list
// belongs to the iterator's owner.
template <class TElement_I, class TFacade>
class GDIListIterator_I : public GDIIterator_I {
 public:
  GDIListIterator_I(SharedMemory<TElement_I*>* list, const char* className)
      : m_pList(list), m_className(className) {
    m_Count = list != nullptr ? list->CountElements() : 0;
  }

  virtual int16_t GDICOGetFirstItem(TFacade*& item) {
    CMethodFrame frame(this, __LINE__, m_className, "GDICOGetFirstItem");
    if (!frame.IsActive()) {
      return COERR_INVALIDOBJECT;
    }
    if (m_pList == nullptr) {
      return COERR_MEMORY;
    }
    m_Count = m_pList->CountElements();
    m_Position = 0;
    return ReadAt(0, item);
  }

  virtual int16_t GDICOGetNextItem(TFacade*& item) {
    CMethodFrame frame(this, __LINE__, m_className, "GDICOGetNextItem");
    if (!frame.IsActive()) {
      return COERR_INVALIDOBJECT;
    }
    if (m_pList == nullptr) {
      return COERR_MEMORY;
    }
    // Also past the end: every later call stays past it.
    if (m_Position < UINT32_MAX) {
      ++m_Position;
    }
    return ReadAt(m_Position, item);
  }

 protected:
  int16_t ReadAt(uint32_t position, TFacade*& item) {
    if (position >= m_Count) {
      return COCODE_END_OF_ITERATION;
    }
    TElement_I* element = nullptr;
    if (m_pList->Read(position, element) != 0 || element == nullptr) {
      return COERR_MEMORY;
    }
    item = element->GetFacade();
    return 0;
  }

  SharedMemory<TElement_I*>* m_pList;
  const char* m_className;
};
