/*
 * Everything here serves the API objects' method calls: trace lines, error records, locks with an
 * activation flag, and the rules for calls made from application callbacks. A CMethodFrame traces
 * the call, takes the object's lock and then reads the flag; its destructor undoes this in
 * reverse. Two pieces of state belong to each thread, the list of postponed deletes and the table
 * of callbacks it is running. Shared locking consults that table to join a lock instead of taking
 * it afresh. CCallbackWait combines the table with a process-wide registry to refuse waits that
 * would close a circle between threads.
 */
#include "ApiFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "GDIDeviceFunction_I.h"
#include "GDIInstance.h"
#include "LockOrder/LockOrder.h"

namespace {

constexpr int32_t kCreatedWaitSlice = 100;  // the slice the lock is made with
constexpr int32_t kWaitSlice = 50;          // the slice every API object waits in

}  // namespace

// ------------------------------------------------------------ texts

const char* InstanceNameOf(const GDIINSTANCE* object) {
  return object != nullptr ? Text(object->GetInstanceName()) : "";
}

// ------------------------------------------------------------ tracing

void TraceCall(int32_t line, const char* className, const char* methodName) {
  if (TraceCallsOn(g_TraceModuleTOLV22OBJ_I)) {
    TraceWrite(&g_TraceModuleTOLV22OBJ_I, line, className, methodName, TRACE_KIND_CALL, TRACE_MASK_CALLS,
               "%s", "-> Function Call");
  }
}

void TraceReturn(int32_t line, const char* className, const char* methodName) {
  if (TraceReturnsOn(g_TraceModuleTOLV22OBJ_I)) {
    TraceWrite(&g_TraceModuleTOLV22OBJ_I, line, className, methodName, TRACE_KIND_RETURN,
               TRACE_MASK_CALLS | TRACE_MASK_RETURNS, "%s...", "<- Return");
  }
}

// The trace kind and the missing dots set this line apart from the one TraceReturn writes.
void TraceEarlyReturn(int32_t line, const char* className, const char* methodName) {
  if (TraceReturnsOn(g_TraceModuleTOLV22OBJ_I)) {
    TraceWrite(&g_TraceModuleTOLV22OBJ_I, line, className, methodName, TRACE_KIND_RETURN_EARLY,
               TRACE_MASK_CALLS | TRACE_MASK_RETURNS, "%s", "<- Return");
  }
}

// ------------------------------------------------------------ error records

void ClearGDIError(GDIERROR& record) {
  std::memset(&record, 0, sizeof record);
}

// A null target is ignored, so callers can pass on an optional error pointer unchecked.
void CopyGDIError(GDIERROR* target, const GDIERROR& source) {
  if (target == nullptr) {
    return;
  }
  target->Returncode = source.Returncode;
  target->iQual = source.iQual;
  target->iGrade = source.iGrade;
  target->iCode = source.iCode;
  // The length stops one short of the array, so the fill below has at least one byte to clear. The
  // copy is therefore terminated even when the source text is not, and nothing of the target's
  // earlier text survives.
  const size_t length = ::strnlen(source.szText, sizeof source.szText - 1);
  std::memcpy(target->szText, source.szText, length);
  std::memset(target->szText + length, 0, sizeof target->szText - length);
}

// Cuts the text to fit and terminates it: with size 5, "HALDEN" becomes "HALD" plus the
// terminator. A null text gives an empty string. Unlike CopyGDIError, the bytes behind the
// terminator keep their old content.
void CopyBoundedText(char* target, uint32_t size, const char* text) {
  if (target == nullptr || size == 0) {
    return;
  }
  const size_t length = text != nullptr ? ::strnlen(text, size - 1) : 0;
  if (length > 0) {
    std::memcpy(target, text, length);
  }
  target[length] = '\0';
}

// Stays silent only when all three signs are good. A result of 0 with Returncode 0 but iQual 3 is
// still printed. A null record counts as all zeros, so then the result alone decides.
void PrintGDIError(const char* method, int16_t result, const GDIERROR* record) {
  GDIERROR none{};
  const GDIERROR& r = record != nullptr ? *record : none;
  if (result >= 0 && r.Returncode >= 0 && r.iQual <= 0) {
    return;
  }
  // The precision bounds the read of szText, which may fill its array without a terminator.
  std::printf(">> Error: <%d>  <%s>  GDI-RC: <%d>  Qual: <%d>  Grade: <%d>  Code: <%d> / <%.*s>\n", result,
              Text(method), r.Returncode, r.iQual, r.iGrade, r.iCode,
              static_cast<int>(::strnlen(r.szText, sizeof r.szText - 1)), r.szText);
  std::fflush(stdout);
}

void LogGDIError(const TLogContext& context, const char* method, const GDIERROR& record, int16_t result,
                 const char* extraText) {
  // Checked first, so that no strings are built while the monitor log is not started.
  if (g_MonitorLog.GetStartCount() == 0) {
    return;
  }
  const STRING vd = STRING("VD: ") + STRING(Text(context.vdName));
  // Calls on a connection itself have no function context at all.
  const STRING fo = context.foName != nullptr ? STRING("FO: ") + STRING(context.foName) : STRING("");
  const STRING object = context.objectLabel != nullptr
                            ? STRING(context.objectLabel) + STRING(Text(context.objectName))
                            : STRING("");
  g_MonitorLog.LogError(vd, fo, object, method, &record, result, extraText);
}

// Result 0 picks the created text and 1 the request text; other results print nothing. Both
// formats go straight to printf with one string argument, so each must hold exactly one %s and no
// other conversion.
void PrintCreationLine(int16_t result, const char* createdFormat, const char* requestFormat,
                       const char* instanceName) {
  const char* format = result == 0 ? createdFormat : (result == 1 ? requestFormat : nullptr);
  if (format != nullptr) {
    std::printf(format, Text(instanceName));
    std::fflush(stdout);
  }
}

// ------------------------------------------------------------ items

DCDBaseItem_I::DCDBaseItem_I() : m_ObjSave("Tolv22", kCreatedWaitSlice) {
  m_ObjSave.SetWaitSlice(kWaitSlice);
  m_ObjSave.SetDebugName(STRING("Typ_DCDBaseItem_I"));
}

// The derived part is already gone here, so the base's own Deactivate runs. It has to finish
// before the lock member is destroyed.
DCDBaseItem_I::~DCDBaseItem_I() {
  DCDBaseItem_I::Deactivate();
}

int16_t DCDBaseItem_I::GetCreationStatus() {
  return m_CreationStatus;
}

bool DCDBaseItem_I::IsActivated() {
  TraceCall(__LINE__, "DCDBaseItem_I", "IsActivated");
  CApplicationCallback::LockShared(m_ObjSave);
  const bool activated = m_bObjActivated;
  m_ObjSave.UnLockNonExclusive();
  TraceReturn(__LINE__, "DCDBaseItem_I", "IsActivated");
  return activated;
}

// The flag changes only under the exclusive lock, so a frame holding the lock sees a steady value.
// AwaitLeaving is called after the unlock, not while this thread still holds the lock exclusively.
void DCDBaseItem_I::Deactivate() {
  m_ObjSave.LockExclusive(true);
  m_bObjActivated = false;
  m_ObjSave.UnLockExclusive();
  AwaitLeaving();
}

void DCDBaseItem_I::AwaitLeaving() {
  m_ObjSave.AwaitLeaving();
}

// ------------------------------------------------------------ deferred frees

namespace {
// Points to the list of the thread's outermost CDeferredFrees, or is null when no such scope is
// open.
thread_local std::vector<DCDBaseItem_I*>* t_DeferredFrees = nullptr;
}  // namespace

// A nested scope leaves the pointer alone, so objects disposed of inside it live until the
// outermost scope ends.
CDeferredFrees::CDeferredFrees() : m_Outermost(t_DeferredFrees == nullptr) {
  if (m_Outermost) {
    t_DeferredFrees = &m_Objects;
  }
}

CDeferredFrees::~CDeferredFrees() {
  if (!m_Outermost) {
    return;
  }
  // Reset before the deletes: a destructor below may itself call Dispose, which then deletes at
  // once. Otherwise it would append to the vector being walked and invalidate the loop's
  // iterators.
  t_DeferredFrees = nullptr;
  for (DCDBaseItem_I* object : m_Objects) {
    delete object;
  }
}

// Takes ownership of the object. Without an open scope it is deleted immediately; within one it is
// only deactivated, and its memory stays valid until the scope closes. Hand in each object once,
// as the list is not checked for duplicates.
void CDeferredFrees::Dispose(DCDBaseItem_I* object) {
  if (object == nullptr) {
    return;
  }
  if (t_DeferredFrees == nullptr) {
    delete object;
    return;
  }
  object->Deactivate();
  t_DeferredFrees->push_back(object);
}

int16_t MonitorHLP::GDICOGetIdentifier(char (*)[256]) {
  return 0;
}

// ------------------------------------------------------------ iterators

GDIIterator_I::GDIIterator_I() : m_ObjSave("Tolv22", kCreatedWaitSlice) {
  m_ObjSave.SetWaitSlice(kWaitSlice);
  m_ObjSave.SetDebugName(STRING("Typ_GDIIterator_I"));
}

GDIIterator_I::~GDIIterator_I() {
  // Nothing is changed under the lock; taking it exclusively lets the current holders finish
  // before the lock is destroyed.
  m_ObjSave.LockExclusive(true);
  m_ObjSave.UnLockExclusive();
  m_ObjSave.AwaitLeaving();
}

void GDIIterator_I::Deactivate() {
  m_ObjSave.LockExclusive(true);
  m_bObjActivated = false;
  m_ObjSave.UnLockExclusive();
  m_ObjSave.AwaitLeaving();
}

bool GDIIterator_I::IsActivated() {
  m_ObjSave.LockNonExclusive(true);
  const bool activated = m_bObjActivated;
  m_ObjSave.UnLockNonExclusive();
  return activated;
}

// ------------------------------------------------------------ application callbacks

namespace {

// The callbacks the thread runs, the outermost first; those nested deeper
// than the table holds are not looked at.
struct TCallbackEntry {
  const DCDBaseItem_I* workSpace;
  const COBJSAVE* lock;
  const GDIINSTANCE* reportedFunction;
};
constexpr uint32_t kCallbackDepth = 8;
thread_local TCallbackEntry t_Callbacks[kCallbackDepth];
// The true nesting depth, which may exceed the table; readers must clamp it as AnyCallback does.
thread_local uint32_t t_CallbackCount = 0;

template <class TMatch>
bool AnyCallback(TMatch&& match) {
  // At a depth of 10 only the 8 outermost entries are examined.
  const uint32_t count = t_CallbackCount < kCallbackDepth ? t_CallbackCount : kCallbackDepth;
  for (uint32_t i = 0; i < count; ++i) {
    if (match(t_Callbacks[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace

CApplicationCallback::CApplicationCallback(const DCDBaseItem_I* workSpace, COBJSAVE& workSpaceLock,
                                           const GDIINSTANCE* reportedFunction)
    : m_Depth(t_CallbackCount) {
  // The ninth nested callback has m_Depth 8: it writes no entry but raises the count to 9, and its
  // destructor restores 8. These objects must end on their own thread in reverse order of
  // creation.
  if (m_Depth < kCallbackDepth) {
    t_Callbacks[m_Depth] = TCallbackEntry{workSpace, &workSpaceLock, reportedFunction};
  }
  t_CallbackCount = m_Depth + 1;
}

CApplicationCallback::~CApplicationCallback() {
  t_CallbackCount = m_Depth;
}

bool CApplicationCallback::IsRunningFor(const DCDBaseItem_I* workSpace) {
  return AnyCallback([&](const TCallbackEntry& entry) { return entry.workSpace == workSpace; });
}

bool CApplicationCallback::IsRunningFor(bool (*matches)(const DCDBaseItem_I*, const void*),
                                        const void* context) {
  return AnyCallback([&](const TCallbackEntry& entry) { return matches(entry.workSpace, context); });
}

bool CApplicationCallback::IsRunningAny() {
  return t_CallbackCount != 0;
}

bool CApplicationCallback::Reports(const GDIDeviceFunction* deviceFunction) {
  // The API object is read when asked, not when the callback began: a
  // creation the driver completed at once attaches its object after the
  // completion's callback has begun.
  return deviceFunction != nullptr && AnyCallback([&](const TCallbackEntry& entry) {
           // The cast is unchecked, so a reportedFunction passed to the constructor must be one
           // whose API object is a GDIDeviceFunction_I. While no API object is attached, the entry
           // does not match.
           auto* object = entry.reportedFunction != nullptr
                              ? static_cast<GDIDeviceFunction_I*>(entry.reportedFunction->GetAPIObject())
                              : nullptr;
           return object != nullptr && object->GetDeviceFunctionFacade() == deviceFunction;
         });
}

// Locks are compared by address with those of the thread's recorded callbacks. Either way the
// caller releases with UnLockNonExclusive.
void CApplicationCallback::LockShared(COBJSAVE& lock) {
  if (AnyCallback([&](const TCallbackEntry& entry) { return entry.lock == &lock; })) {
    lock.JoinShared();
  } else {
    lock.LockNonExclusive(true);
  }
}

namespace {

int16_t RefuseWith(const char* method, const char* context, const char* reason) {
  g_MonitorLog.LogMessage(context, reason);
  // With a zeroed record, the result code alone decides whether PrintGDIError prints.
  GDIERROR none;
  ClearGDIError(none);
  PrintGDIError(method, COERR_OBJECTLOCKED, &none);
  return COERR_OBJECTLOCKED;
}

}  // namespace

int16_t CApplicationCallback::Refuse(const char* method, const char* context) {
  return RefuseWith(method, context,
                    "Failed - COERR_OBJECTLOCKED: called from an application callback of the workspace");
}

int16_t CApplicationCallback::RefuseCircle(const char* method, const char* context) {
  return RefuseWith(method, context,
                    "Failed - COERR_OBJECTLOCKED: a callback of the workspace waits for a workspace whose "
                    "callback calls");
}

// ------------------------------------------------------------ waits for callbacks

namespace {

// A thread's wait: the workspace it waits for, and those whose callbacks
// it runs meanwhile.
struct TCallbackWaitEntry {
  uint64_t id;
  std::thread::id thread;
  const DCDBaseItem_I* target;
  std::vector<const DCDBaseItem_I*> running;
};

constexpr const char* kTornDownFromCallback = "waited for from a callback of another workspace";

struct TCallbackWaits {
  CCheckedMutex lock{"registry of waits for callbacks"};
  std::vector<TCallbackWaitEntry> entries;
  // Raised before use, so the first id is 1 and 0 is left to mean "not registered", which the
  // destructor of CCallbackWait tests.
  uint64_t last = 0;
};

TCallbackWaits& CallbackWaits() {
  // Never deleted, so threads still waiting during process exit find a live registry and mutex.
  static TCallbackWaits* const waits = new TCallbackWaits();
  return *waits;
}

bool Contains(const std::vector<const DCDBaseItem_I*>& list, const DCDBaseItem_I* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Outside callbacks nothing is registered. Example: thread A, in a callback of W1, waits for W2;
// thread B, in a callback of W2, now asks for W1. The awaited list starts with W1, A's entry adds
// W2, and W2 is among B's running callbacks, so B is refused. Waiting for a workspace whose
// callback this thread itself runs is refused in the first round.
CCallbackWait::CCallbackWait(const DCDBaseItem_I* workSpace) {
  if (t_CallbackCount == 0) {
    return;
  }
  std::vector<const DCDBaseItem_I*> running;
  // Returning false makes the search visit every recorded entry, which turns it into a copy loop.
  AnyCallback([&](const TCallbackEntry& entry) {
    running.push_back(entry.workSpace);
    return false;
  });
  const std::thread::id self = std::this_thread::get_id();
  TCallbackWaits& waits = CallbackWaits();
  // Held over both the check and the registration. If it were released in between, two threads
  // could each pass the check before either was listed, and then wait for each other.
  std::lock_guard<CCheckedMutex> guard(waits.lock);
  // What this thread would wait for: the workspace, and through each
  // thread that runs a callback of a workspace waited for and waits
  // itself, the workspace that one waits for.
  std::vector<const DCDBaseItem_I*> awaited{workSpace};
  // Walked by index because the list grows inside the loop. Each target is added only once, so the
  // loop ends.
  for (size_t next = 0; next < awaited.size(); ++next) {
    if (Contains(running, awaited[next])) {
      m_refused = true;
      return;
    }
    for (const TCallbackWaitEntry& entry : waits.entries) {
      if (entry.thread != self && Contains(entry.running, awaited[next]) &&
          !Contains(awaited, entry.target)) {
        awaited.push_back(entry.target);
      }
    }
  }
  m_entry = ++waits.last;
  waits.entries.push_back(TCallbackWaitEntry{m_entry, self, workSpace, std::move(running)});
  // What the wait takes of the other workspace (its lock, its deliveries,
  // the holds of its objects) nests under what the callbacks hold of their
  // own: of two such nestings in opposite directions the registry refuses
  // the second, so that the lock-order check counts them a kind of their
  // own.
  lockorder::Nest(nullptr, kTornDownFromCallback);
}

CCallbackWait::~CCallbackWait() {
  if (m_entry == 0) {
    return;
  }
  // Pairs with the Nest at the end of the constructor, which a refused wait never reaches.
  lockorder::Unnest(nullptr);
  TCallbackWaits& waits = CallbackWaits();
  std::lock_guard<CCheckedMutex> guard(waits.lock);
  // Removed by id, not by thread, since one thread can have several waits registered.
  waits.entries.erase(std::remove_if(waits.entries.begin(), waits.entries.end(),
                                     [this](const TCallbackWaitEntry& entry) { return entry.id == m_entry; }),
                      waits.entries.end());
}

// ------------------------------------------------------------ method frame

CMethodFrame::CMethodFrame(COBJSAVE& lock, int32_t line, const char* className, const char* methodName,
                           TLockMode mode)
    : m_lock(lock), m_line(line), m_className(className), m_methodName(methodName), m_mode(mode) {
  // Traced before locking, so a call stuck on the lock already shows in the trace.
  TraceCall(line, className, methodName);
  lockorder::Name(&m_lock, className);
  if (m_mode == kShared) {
    CApplicationCallback::LockShared(m_lock);
  } else {
    m_lock.LockExclusive(true);
  }
}

// Under the exclusive lock the flag is read directly: asking IsActivated
// would wait for the shared lock that this frame itself blocks.
CMethodFrame::CMethodFrame(DCDBaseItem_I* object, int32_t line, const char* className, const char* methodName,
                           TLockMode mode)
    : CMethodFrame(object->ObjSave(), line, className, methodName, mode) {
  // The delegated constructor already holds the lock here. In shared mode IsActivated takes and
  // returns a second share on top of the frame's own. The object must not be null, as its lock is
  // fetched first.
  m_active = mode == kShared ? object->IsActivated() : object->IsActivatedLocked();
}

CMethodFrame::CMethodFrame(GDIIterator_I* iterator, int32_t line, const char* className,
                           const char* methodName, TLockMode mode)
    : CMethodFrame(iterator->ObjSave(), line, className, methodName, mode) {
  m_active = mode == kShared ? iterator->IsActivated() : iterator->IsActivatedLocked();
}

// The lock lives inside the object, so the object must outlast the frame. A method that disposes
// of its own object therefore needs a CDeferredFrees scope opened before the frame.
CMethodFrame::~CMethodFrame() {
  if (m_mode == kShared) {
    m_lock.UnLockNonExclusive();
  } else {
    m_lock.UnLockExclusive();
  }
  TraceReturn(m_line, m_className, m_methodName);
}
