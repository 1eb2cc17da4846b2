// A driver written on the driver interface alone, for what the drivers of
// the skeleton cannot do on purpose: refuse or choose the alignment at
// attach, hold a call, fault inside an entry point, answer a chosen result
// with a text list, complete a job later from a thread of its own. Built a
// second time without GDI_Cancel.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <vector>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "FakeDriverControl.h"
#include "GdiDriverInterface.h"
#include "GuardFaults.h"
#include "PlatformAdapter.h"
#include "Wexfort4_4.h"

// extern "C" keeps the name unmangled for dlsym, and the visibility attribute exports it even when
// the library is built with hidden visibility.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards the state below. It is not recursive, so a function that locks it must not be called with
// it held, and it is released before foreign callbacks run.
std::mutex g_lock;
// Shared by calls waiting for the end of a hold and by WaitHeld waiting for its start, hence
// notify_all everywhere.
std::condition_variable g_changed;
int16_t g_attachAnswer = 0;
int16_t g_result = 0;
EXE_ERROR g_error{};
std::string g_text;
bool g_withText = false;
bool g_hold = false;
bool g_holdAttach = false;
bool g_held = false;
int32_t g_fault = eFakeNoFault;
std::map<std::string, uint32_t> g_calls;
uint32_t g_lastJob = 0;
GDI_FN_COMPLETE g_complete = nullptr;
GDI_FN_ACCEPT g_accept = nullptr;
GDI_FN_INFOREPORT g_report = nullptr;
std::string g_callLog;
// Handles are counted, so that connections and device functions can be
// told apart; the first of each is 1.
uint32_t g_nextVDHandle = 1;
uint32_t g_nextFOHandle = 1;
bool g_withReadValue = false;
int32_t g_readValue = 0;
// The block of the asynchronous read whose value completeLater writes.
void* g_pendingRead = nullptr;
// Belongs to g_pendingRead and has a meaning only while that is not null.
uint32_t g_pendingReadJob = 0;
int32_t g_identMode = eFakeIdentNone;
std::string g_identName;
std::string g_identFactory;
bool g_withStatusText = false;
std::string g_statusText;
// Reset leaves this list alone, so texts handed out before a reset can still be freed after it.
std::vector<char*> g_ownTexts;  // handed out by identify and status
// The record each job's call received, by job number, for a completion
// through that record; and the completion the next call makes so.
std::map<uint32_t, EXE_ERROR*> g_jobRecords;
// Job 0 means that no completion is due.
struct TCompletionInCall {
  uint32_t job = 0;
  int16_t qual = 0;
  bool recordFirst = false;
};
TCompletionInCall g_completionInCall;
std::map<std::string, int16_t> g_entryResults;
std::map<std::string, std::vector<uint32_t>> g_jobs;
void (*g_holdObserver)(const char*, void*) = nullptr;
std::string g_holdEntry;  // empty: every entry point
void* g_holdObserverContext = nullptr;

// A text list as the drivers make it: the texts one after the other, each
// ended by a zero, and one more zero.
char* NewTextList(const std::string& text) {
  // The result is null when the allocator is not found or fails. The list is not entered in
  // g_ownTexts, so FreeOwnTexts does not free it.
  auto allocate = reinterpret_cast<PA_os_allocate>(getFuncAddress(0x404, "os_allocate"));
  // Two bytes more than the text: "ab" takes four, a, b and two zeros. An empty text still gives a
  // list, of two zeros.
  char* list = allocate != nullptr ? static_cast<char*>(allocate(static_cast<uint32_t>(text.size() + 2))) : nullptr;
  if (list != nullptr) {
    std::memcpy(list, text.c_str(), text.size() + 1);
    list[text.size() + 1] = '\0';
  }
  return list;
}

// A call held inside its entry point: seen by waitHeld and the hold
// observer, until holding() is false.
template <class THolding>
void WaitWhileHeld(std::unique_lock<std::mutex>& lock, const char* entry, THolding holding) {
  // Expects the lock held and returns with it held. The flag is set before the observer runs, so
  // WaitHeld already succeeds while the observer is at work.
  g_held = true;
  g_changed.notify_all();
  if (g_holdObserver != nullptr) {
    // Observer and context are copied under the lock because another thread may replace them once
    // it is released. The observer runs unlocked so that it can call the control functions itself;
    // if it ends the hold, the wait below returns at once.
    const auto observer = g_holdObserver;
    void* const context = g_holdObserverContext;
    lock.unlock();
    observer(entry, context);
    lock.lock();
  }
  g_changed.wait(lock, [&] { return !holding(); });
  g_held = false;
}

// The common path of the entry points other than GDI_Attach: log the call, wait if held, take the
// prepared answer, fill the record, make a completion that is due, then fault or return.
int16_t Enter(const char* entry, uint32_t jobNumber, EXE_ERROR* error) {
  std::unique_lock<std::mutex> lock(g_lock);
  // Logged before the hold, so CallCount, LastJob and JobOf already know a call that is still
  // waiting.
  ++g_calls[entry];
  g_callLog += entry;
  g_callLog += ';';
  g_lastJob = jobNumber;
  g_jobs[entry].push_back(jobNumber);
  if (g_hold && (g_holdEntry.empty() || g_holdEntry == entry)) {
    WaitWhileHeld(lock, entry, [] { return g_hold; });
  }
  // Fault, result and record are read after the hold, so what a test sets while the call waits
  // applies to this very call.
  const int32_t fault = g_fault;
  const auto entryResult = g_entryResults.find(entry);
  // An entry's own result replaces just the return value; the record below is still filled from
  // g_error.
  const int16_t result = entryResult != g_entryResults.end() ? entryResult->second : g_result;
  // Remembers the caller's record without copying it, so it must stay alive as long as a
  // completion for the job may come. A later call with the same job number replaces it.
  if (jobNumber != 0 && error != nullptr) {
    g_jobRecords[jobNumber] = error;
  }
  TCompletionInCall completion = g_completionInCall;
  // Taken and cleared in one go under the lock, so exactly one call makes the completion,
  // whichever entry point comes next.
  g_completionInCall = TCompletionInCall{};
  if (completion.job == kFakeOwnJob) {
    // The call's own record was stored just above, so the lookup finds it. If the call has job
    // number 0 the completion falls away.
    completion.job = jobNumber;
  }
  const auto found = g_jobRecords.find(completion.job);
  // A job whose record was never received gives null here, and then neither a record is written
  // nor the callback made.
  EXE_ERROR* jobRecord = completion.job != 0 && found != g_jobRecords.end() ? found->second : nullptr;
  auto writeJobRecord = [&] {
    if (jobRecord != nullptr) *jobRecord = EXE_ERROR{completion.qual, 0, 0, nullptr};
  };
  // The order shows when both writes hit the same record. With qualifier 4 from SetResult and 2
  // for the completion of the call's own job, recordFirst ends with 4 in the record and the other
  // order with 2.
  if (completion.recordFirst) writeJobRecord();
  if (error != nullptr) {
    error->Qual = g_error.Qual;
    error->Grade = g_error.Grade;
    error->Code = g_error.Code;
    error->pText = g_withText ? NewTextList(g_text) : nullptr;
  }
  if (!completion.recordFirst) writeJobRecord();
  const GDI_FN_COMPLETE complete = g_complete;
  // Released before the callback, which may lead back into this driver or its control functions
  // and would otherwise block on g_lock.
  lock.unlock();
  if (jobRecord != nullptr && complete != nullptr) {
    std::thread worker([&] { complete(completion.job, jobRecord); });
    // Joined so that the completion has been delivered in full before the entry point returns; the
    // worker also refers to locals of this call.
    worker.join();
  }
  // The fault comes after the unlock, so g_lock is not left locked if control never returns here.
  if (fault == eFakeWriteNull) {
    guardfaults::WriteNull();
  } else if (fault == eFakeDivideByZero) {
    return static_cast<int16_t>(guardfaults::DivideByZero(static_cast<int>(result) + 1));
  }
  return result;
}

// Puts back the prepared answers and the logs. The callbacks from GDI_Attach stay, so completions
// and pushes still work after a reset without a new attach.
void Reset() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_attachAnswer = 0;
  g_result = 0;
  g_error = EXE_ERROR{};
  g_text.clear();
  g_withText = false;
  g_hold = false;
  g_holdAttach = false;
  g_fault = eFakeNoFault;
  g_calls.clear();
  g_callLog.clear();
  g_withReadValue = false;
  g_pendingRead = nullptr;
  g_pendingReadJob = 0;
  g_nextVDHandle = 1;
  g_nextFOHandle = 1;
  g_lastJob = 0;
  g_identMode = eFakeIdentNone;
  g_withStatusText = false;
  g_jobRecords.clear();
  g_completionInCall = TCompletionInCall{};
  g_entryResults.clear();
  g_jobs.clear();
  g_holdObserver = nullptr;
  g_holdObserverContext = nullptr;
  g_holdEntry.clear();
  // Both holds are off now, so this lets waiting calls go on. g_held is cleared by the held call
  // itself when it wakes.
  g_changed.notify_all();
}

void SetHoldAttach(bool hold) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_holdAttach = hold;
  g_changed.notify_all();
}

void SetAttachAnswer(int16_t answer) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Stays in force for later attaches too, until it is set again or reset.
  g_attachAnswer = answer;
}

void SetResult(int16_t result, int16_t qual, int16_t grade, int16_t code, const char* text) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_result = result;
  g_error.Qual = qual;
  g_error.Grade = grade;
  g_error.Code = code;
  // Null and empty differ: null gives no text list, an empty text gives an empty one. The text is
  // copied, so the caller's string may go away.
  g_withText = text != nullptr;
  g_text = text != nullptr ? text : "";
}

void SetHold(bool hold) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_hold = hold;
  // Needed when the hold ends, as waiting calls look at g_hold again only when woken.
  g_changed.notify_all();
}

bool WaitHeld(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(g_lock);
  // A call already held counts at once, and so does a held GDI_Attach. False means the time ran
  // out.
  return g_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_held; });
}

void Release() {
  SetHold(false);
}

void SetFault(int32_t fault) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_fault = fault;
}

int16_t CompleteLater(uint32_t jobNumber, int16_t qual) {
  // Returned unchanged when no completion callback is attached.
  int16_t answer = -1;
  GDI_FN_COMPLETE complete = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    complete = g_complete;
    // The value is put into the read's block before the callback, so the data is there when the
    // coordinator learns of the completion. A pending read of another job stays pending.
    if (g_pendingRead != nullptr && g_pendingReadJob == jobNumber) {
      std::memcpy(g_pendingRead, &g_readValue, sizeof g_readValue);
      g_pendingRead = nullptr;
    }
  }
  if (complete == nullptr) {
    return answer;
  }
  std::thread worker([&] {
    // Unlike CompleteInNextCall, this passes a record of its own, which lives just as long as the
    // callback runs.
    EXE_ERROR error{};
    error.Qual = qual;
    answer = complete(jobNumber, &error);
  });
  // The join also makes the worker's write to answer visible to this thread.
  worker.join();
  return answer;
}

void CompleteInNextCall(uint32_t jobNumber, int16_t qual, bool recordFirst) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Replaces a completion not yet made; job number 0 cancels it.
  g_completionInCall = TCompletionInCall{jobNumber, qual, recordFirst};
}

void SetEntryResult(const char* entryName, int16_t result) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (entryName == nullptr) {
    g_entryResults.clear();
  } else {
    g_entryResults[entryName] = result;
  }
}

uint32_t JobOf(const char* entryName, uint32_t index) {
  std::lock_guard<std::mutex> lock(g_lock);
  const auto it = g_jobs.find(entryName != nullptr ? entryName : "");
  // Looks up with find so that asking adds no entry. GDI_Attach has no job number and gives 0
  // here, although CallCount counts it.
  return it != g_jobs.end() && index < it->second.size() ? it->second[index] : 0;
}

void SetHoldObserver(void (*observer)(const char*, void*), void* context) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_holdObserver = observer;
  g_holdObserverContext = context;
}

void SetHoldEntry(const char* entryName) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Decides just whether a call begins to wait. A call already waiting looks at g_hold alone, so a
  // change here does not free it.
  g_holdEntry = entryName != nullptr ? entryName : "";
}

uint32_t CallCount(const char* entryName) {
  std::lock_guard<std::mutex> lock(g_lock);
  const auto it = g_calls.find(entryName != nullptr ? entryName : "");
  return it != g_calls.end() ? it->second : 0;
}

uint32_t LastJob() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_lastJob;
}

void SetIdentify(int32_t mode, const char* driverName, const char* factory) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_identMode = mode;
  // A null name is stored as an empty text; a null pointer in the record takes the mode
  // eFakeIdentNullName.
  g_identName = driverName != nullptr ? driverName : "";
  g_identFactory = factory != nullptr ? factory : "";
}

void SetStatusText(const char* text) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_withStatusText = text != nullptr;
  g_statusText = text != nullptr ? text : "";
}

// A text of the driver's own, from os_allocate.
char* NewText(const std::string& text) {
  // Call with g_lock held, as the copy is entered in g_ownTexts. It has a single closing zero,
  // unlike a text list.
  auto allocate = reinterpret_cast<PA_os_allocate>(getFuncAddress(0x404, "os_allocate"));
  char* copy = allocate != nullptr ? static_cast<char*>(allocate(static_cast<uint32_t>(text.size() + 1))) : nullptr;
  if (copy != nullptr) {
    std::memcpy(copy, text.c_str(), text.size() + 1);
    g_ownTexts.push_back(copy);
  }
  return copy;
}

void FreeOwnTexts() {
  std::lock_guard<std::mutex> lock(g_lock);
  auto release = reinterpret_cast<PA_os_free>(getFuncAddress(0x404, "os_free"));
  for (char* text : g_ownTexts) {
    if (release != nullptr) release(text);
  }
  // Emptied so that a second call does not free the same texts again.
  g_ownTexts.clear();
}

void ForgetOwnTexts() {
  std::lock_guard<std::mutex> lock(g_lock);
  // Drops the pointers without freeing them, because the caller frees the texts itself.
  g_ownTexts.clear();
}

void FillIdentify(GDI_IDENT_RECORD* record) {
  // Takes g_lock itself, so it runs after Enter has returned.
  std::lock_guard<std::mutex> lock(g_lock);
  if (record == nullptr || g_identMode == eFakeIdentNone) {
    return;
  }
  record->DeviceVersion = kFakeDeviceVersion;
  record->DriverVersion = kFakeDriverVersion;
  if (g_identMode == eFakeIdentWriteBuffers) {
    // The buffers must hold 256 bytes; a longer text is cut to 255 characters and its zero.
    if (record->DriverName != nullptr) std::snprintf(record->DriverName, 256, "%s", g_identName.c_str());
    if (record->Factory != nullptr) std::snprintf(record->Factory, 256, "%s", g_identFactory.c_str());
    return;
  }
  // The pointers the caller put into the record are overwritten here, not written through.
  record->DriverName = g_identMode == eFakeIdentNullName ? nullptr : NewText(g_identName);
  record->Factory = NewText(g_identFactory);
}

void FillStatus(GDI_STATUS_RECORD* record) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (record == nullptr) {
    return;
  }
  record->Log = 0;
  record->Phys = 1;
  record->Phase = 7;
  record->Error.Qual = 4;
  record->Error.Grade = 20;
  record->Error.Code = 3;
  // Without a prepared text the pointer is set to null, whatever the caller had in it.
  record->Error.pText = g_withStatusText ? NewText(g_statusText) : nullptr;
}

// The block of a sequence of longs: capacity, length, buffer.
struct TSequenceBlock {
  uint32_t capacity;
  uint32_t length;
  int32_t* buffer;
};

int16_t Push(bool report, uint32_t globalObjectId, int32_t first, uint32_t count, bool* released) {
  GDI_FN_ACCEPT accept = nullptr;
  GDI_FN_INFOREPORT inform = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    accept = g_accept;
    inform = g_report;
  }
  auto allocate = reinterpret_cast<PA_os_allocate>(getFuncAddress(0x404, "os_allocate"));
  auto release = reinterpret_cast<PA_os_free>(getFuncAddress(0x404, "os_free"));
  // Only the callback for the chosen kind must be attached; the other may be null.
  if ((report ? inform == nullptr : accept == nullptr) || allocate == nullptr || release == nullptr) {
    return -1;
  }
  // The extra byte keeps the request above zero when count is 0, so the buffer is a real block
  // there too. First 5 and count 3 ask for 13 bytes and hold 5, 6 and 7.
  TSequenceBlock block{count, count, static_cast<int32_t*>(allocate(count * sizeof(int32_t) + 1))};
  for (uint32_t i = 0; i < count && block.buffer != nullptr; ++i) {
    block.buffer[i] = first + static_cast<int32_t>(i);
  }
  int16_t answer = -1;
  // The callback gets the address of the block itself, so it can clear the buffer pointer, and
  // that is how a release is seen after the join.
  std::thread worker([&] { answer = report ? inform(globalObjectId, &block) : accept(globalObjectId, &block); });
  worker.join();
  if (released != nullptr) {
    *released = block.buffer == nullptr;
  }
  // A pointer still set means the buffer is still ours to free, so it is freed once, by one side
  // or the other.
  if (block.buffer != nullptr) {
    release(block.buffer);
  }
  return answer;
}

void SetReadValue(int32_t value) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_withReadValue = true;
  g_readValue = value;
}

size_t CallLog(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (buffer != nullptr && size != 0) {
    std::snprintf(buffer, size, "%s", g_callLog.c_str());
  }
  // The full length even when the text was cut, so a first call with a null buffer tells the size
  // needed. "GDI_Read;" gives 9 and needs a buffer of 10.
  return g_callLog.size();
}

// Filled by position, so the order must be that of the struct's members. Several share a
// signature, such as SetHold and SetHoldAttach, and the compiler would not notice them swapped.
const FAKE_DRIVER_CONTROL kControl = {
    Reset,           SetAttachAnswer, SetResult,          SetHold,        WaitHeld,
    Release,         SetFault,        CompleteLater,      CallCount,      LastJob,
    SetIdentify,     SetStatusText,   FreeOwnTexts,       ForgetOwnTexts, Push,
    CallLog,         SetReadValue,    CompleteInNextCall, SetEntryResult, JobOf,
    SetHoldObserver, SetHoldEntry,    SetHoldAttach};

}  // namespace

FAKE_EXPORT const FAKE_DRIVER_CONTROL* GdiFakeDriver_Control() {
  return &kControl;
}

FAKE_EXPORT int16_t GDI_Attach(GDI_FN_COMPLETE fnComplete, GDI_FN_ACCEPT fnAccept, GDI_FN_INFOREPORT pfnInfoReport) {
  std::unique_lock<std::mutex> lock(g_lock);
  // Attach does not go through Enter: it is counted, but does not appear in the call log or the
  // job lists and takes no fault.
  ++g_calls["GDI_Attach"];
  if (g_holdAttach) {
    WaitWhileHeld(lock, "GDI_Attach", [] { return g_holdAttach; });
  }
  // Stored after the hold, so until then completions and pushes use the callbacks of an earlier
  // attach. They are stored even when the answer refuses the attach.
  g_complete = fnComplete;
  g_accept = fnAccept;
  g_report = pfnInfoReport;
  return g_attachAnswer;
}

FAKE_EXPORT int16_t GDI_Initiate(uint32_t, uint32_t* VDHandle, void*, uint32_t JobCO, EXE_ERROR* pErr) {
  // The handle is written before Enter, so the caller gets one whatever the result. The guard must
  // end with this block, because Enter locks the same mutex.
  if (VDHandle != nullptr) {
    std::lock_guard<std::mutex> lock(g_lock);
    *VDHandle = g_nextVDHandle++;
  }
  return Enter("GDI_Initiate", JobCO, pErr);
}

FAKE_EXPORT int16_t GDI_Conclude(uint32_t, uint32_t JobCO, EXE_ERROR* pErr) {
  return Enter("GDI_Conclude", JobCO, pErr);
}

FAKE_EXPORT int16_t GDI_CreateFuncObject(uint32_t, uint32_t, void*, uint32_t* FuncHandle, uint32_t JobCO,
                                         EXE_ERROR* pErr) {
  // As in GDI_Initiate, a number is used up even by a call that then answers an error.
  if (FuncHandle != nullptr) {
    std::lock_guard<std::mutex> lock(g_lock);
    *FuncHandle = g_nextFOHandle++;
  }
  return Enter("GDI_CreateFuncObject", JobCO, pErr);
}

FAKE_EXPORT int16_t GDI_DeleteFuncObject(uint32_t, uint32_t, uint32_t JobCO, EXE_ERROR* pErr) {
  return Enter("GDI_DeleteFuncObject", JobCO, pErr);
}

FAKE_EXPORT int16_t GDI_CreateCommObject(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t JobCO, EXE_ERROR* pErr) {
  return Enter("GDI_CreateCommObject", JobCO, pErr);
}

FAKE_EXPORT int16_t GDI_DeleteCommObject(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t JobCO, EXE_ERROR* pErr) {
  return Enter("GDI_DeleteCommObject", JobCO, pErr);
}

FAKE_EXPORT int16_t GDI_Execute(uint32_t, uint32_t, uint32_t, void*, void*, uint32_t JobCO, EXE_ERROR* pErr) {
  return Enter("GDI_Execute", JobCO, pErr);
}

FAKE_EXPORT int16_t GDI_Read(uint32_t, uint32_t, uint32_t, void* pData, uint32_t JobCO, EXE_ERROR* pErr) {
  const int16_t result = Enter("GDI_Read", JobCO, pErr);
  std::lock_guard<std::mutex> lock(g_lock);
  // Result 0 is a finished read and gets its value now, a positive one is still open and has its
  // block noted for CompleteLater, and a negative one writes nothing. The block must hold at least
  // four bytes.
  if (g_withReadValue && pData != nullptr && result == 0) {
    std::memcpy(pData, &g_readValue, sizeof g_readValue);
  } else if (g_withReadValue && pData != nullptr && result > 0) {
    // One pending read is kept, so a later asynchronous read takes the place of an earlier one.
    g_pendingRead = pData;
    g_pendingReadJob = JobCO;
  }
  return result;
}

FAKE_EXPORT int16_t GDI_Write(uint32_t, uint32_t, uint32_t, void*, uint32_t JobCO, EXE_ERROR* pErr) {
  return Enter("GDI_Write", JobCO, pErr);
}

#ifndef FAKE_DRIVER_WITHOUT_CANCEL
// A build without this function fails CDriverHarness::Load with "missing GDI_Cancel".
FAKE_EXPORT int16_t GDI_Cancel(uint32_t, uint32_t JobCO, uint32_t, EXE_ERROR* pErr) {
  return Enter("GDI_Cancel", JobCO, pErr);
}
#endif

FAKE_EXPORT int16_t GDI_Abort(uint32_t) {
  // Abort has neither job nor record, so it is logged with job 0 and LastJob answers 0 after it.
  return Enter("GDI_Abort", 0, nullptr);
}

FAKE_EXPORT int16_t GDI_Identify(uint32_t, GDI_IDENT_RECORD* record, uint32_t JobCO, EXE_ERROR* pErr) {
  const int16_t result = Enter("GDI_Identify", JobCO, pErr);
  // A positive, asynchronous answer fills the record at once too, not when the job completes. A
  // negative one leaves it untouched.
  if (result >= 0) {
    FillIdentify(record);
  }
  return result;
}

FAKE_EXPORT int16_t GDI_Status(uint32_t, GDI_STATUS_RECORD* record, uint32_t JobCO, EXE_ERROR* pErr) {
  const int16_t result = Enter("GDI_Status", JobCO, pErr);
  // Same rule as in GDI_Identify: filled during the call unless the answer is negative.
  if (result >= 0) {
    FillStatus(record);
  }
  return result;
}
