/*
 * Binds the platform adapter's C functions at run time and wraps them so that an unresolved one
 * yields an error value instead of a call through null. The constructor looks up the names in
 * kFunctionNames and copies the addresses into the table m_F by position, so the name list and the
 * struct must keep the same order. Many wrappers go through CallChecked or CallForHandle, which
 * turn non-zero codes and zero handles into trace lines; FormatPACall builds those lines and
 * os_writeDebug sends them to the debug channel. UseDebug, ReopenDebug and the destructor share
 * the channel's handle m_hDebug.
 */
#include "PA_API4.h"

#include "GDITypes.h"

#include <cstdio>
#include <cstring>

extern "C" void* getFuncAddress(uint32_t interfaceVersion, const char* name);

namespace {

// Resolution order of the function table.
const char* const kFunctionNames[] = {
    "io_initiate",   "io_conclude",    "io_open",        "io_close",     "io_clear",        "io_config",
    "io_stat",       "io_cancel",      "io_read",        "io_write",     "io_execute",      "os_allocate",
    "os_reallocate", "os_free",        "os_clock",       "os_time",      "os_delay",        "os_settimer",
    "os_killtimer",  "os_setLPTimer",  "os_killLPTimer", "os_createSem", "os_deleteSem",    "os_waitSem",
    "os_releaseSem", "os_createMutex", "os_deleteMutex", "os_waitMutex", "os_releaseMutex", "os_getLPNumber",
    "os_openDebug",  "os_closeDebug",  "os_writeDebug",
};
constexpr int kFunctionCount = sizeof(kFunctionNames) / sizeof(kFunctionNames[0]);
// The io_ names take indices 0 to 10, so os_allocate sits at index 11; ClearIOFunctions checks
// this against the struct.
constexpr int kIOFunctionCount = 11;

// Answers given in place of a missing function. Both codes also stand in PAReturnCodeTexts, so a
// trace line for them carries a text.
constexpr int16_t kNotBoundIO = -25;
constexpr int16_t kNotBoundOS = -91;

}  // namespace

PAReturnCodeTexts::PAReturnCodeTexts() {
  static const struct {
    int16_t code;
    const char* text;
  } kTexts[] = {
      {0, "Error free function return / synchronous communication completed."},
      {1, "Asynchronous communication is pending."},
      {-2, "Extension cannot bound (not found) or unbound."},
      {-1, "Unknown or not opened interface type."},
      {-3, "Interface type already initialized (from Extension)."},
      {-4, "Memory error."},
      {-5, "Hardware fault."},
      {-10, "Unknown or not opened device (device name not found)."},
      {-11, "Device not opend or already opened (from Extension if exclusive opened)."},
      {-12, "Missing device name."},
      {-13, "Missing callback function io_complete / ext_complete."},
      {-14, "Missing callback function io_event / ext_event."},
      {-15, "Protocol address is invalid or was not found."},
      {-16, "Port address is invalid or was not found."},
      {-17, "Bit rate not adjustable."},
      {-18, "Data bits not adjustable."},
      {-19, "Length of characters is invalid."},
      {-20, "Protocol buffer cannot created / cannot deleted."},
      {-25, "Function not supported by Extension."},
      {-26, "Sending process is busy."},
      {-27, "Receiving process is busy."},
      {-30, "Service handle is unknown or already used with same device ID."},
      {-35, "Cannot cancel communication."},
      {-40, "Time out of communication."},
      {-41, "Resource not available."},
      {-42, "Communication canceled."},
      {-43, "Job queue for sending is full."},
      {-44, "Job queue for receiving is full."},
      {-50, "Name of function not found."},
      {-51, "Function identifier is unknown."},
      {-100, "Unspecified parameter error or missing parameter structure."},
      {-101, "Specified parameter error in parameter 1."},
      {-102, "Specified parameter error in parameter 2."},
      {-103, "Specified parameter error in parameter 3."},
      {-104, "Specified parameter error in parameter 4."},
      {-105, "Specified parameter error in parameter 5."},
      {-106, "Specified parameter error in parameter 6."},
      {-107, "Specified parameter error in parameter 7."},
      {-40, "Time out of operation."},  // never replaces the first text of -40
      {-90, "Unknown unassigned identifier."},
      {-91, "Operation failed."},
  };
  for (const auto& t : kTexts) m_Texts.emplace(t.code, t.text);
}

// The pointer belongs to the map, which is filled once in the constructor, so it stays valid as
// long as this object.
const char* PAReturnCodeTexts::Find(int16_t code) const {
  auto it = m_Texts.find(code);
  return it == m_Texts.end() ? nullptr : it->second.c_str();
}

CPA_API4::CPA_API4(const char* debugName) : CPA_API4(debugName, &::getFuncAddress) {}

// A null name becomes the empty string, because building a std::string from a null pointer is
// undefined.
CPA_API4::CPA_API4(const char* debugName, PA_getFuncAddress resolver)
    : m_DebugName(debugName ? debugName : "") {
  Resolve(resolver);
}

// A name that cannot be resolved leaves its slot null and does not stop the binding;
// GetResolvedCount tells how many of the 33 were found. The assertion compares sizes, not order:
// two swapped members would still compile and leave both bound to the wrong function.
void CPA_API4::Resolve(PA_getFuncAddress resolver) {
  static_assert(sizeof(Table) == kFunctionCount * sizeof(void*));
  void* entries[kFunctionCount] = {};
  m_nResolved = 0;
  for (int i = 0; i < kFunctionCount; ++i) {
    entries[i] = resolver ? resolver(PA_INTERFACE_VERSION_43, kFunctionNames[i]) : nullptr;
    if (entries[i]) ++m_nResolved;
  }
  // Copies the addresses as raw bytes: entries[0] lands in io_initiate, entries[11] in
  // os_allocate. This relies on function pointers having the size of void*.
  std::memcpy(&m_F, entries, sizeof(m_F));
  // The adapter may build its object tables on first use. Asking once for an
  // unknown handle builds them now, before the skeleton's own globals exist,
  // so that at process exit they outlive every object still using them.
  if (m_F.os_deleteMutex) m_F.os_deleteMutex(0);
  if (m_F.os_deleteSem) m_F.os_deleteSem(0);
  if (m_F.os_killLPTimer) m_F.os_killLPTimer(0);
  if (m_F.os_closeDebug) m_F.os_closeDebug(0);
}

// The channel must be closed while os_closeDebug is still in the table. Once the table is zeroed,
// the wrappers answer with their not-bound values.
CPA_API4::~CPA_API4() {
  if (m_F.os_closeDebug && m_hDebug != 0) {
    m_F.os_closeDebug(m_hDebug);
    m_hDebug = 0;
  }
  ClearIOFunctions();
  std::memset(&m_F, 0, sizeof(m_F));
}

// Cuts off the adapter's I/O while memory, timers, locks and the debug channel keep working.
// Afterwards the io_ wrappers return -25; m_nResolved keeps the count from the load.
void CPA_API4::ClearIOFunctions() {
  // Catches an I/O entry added to or removed from the struct: with 8-byte pointers, os_allocate
  // must start at byte 88 (11 * 8).
  static_assert(kIOFunctionCount * sizeof(void*) == offsetof(Table, os_allocate));
  m_F.io_initiate = nullptr;
  m_F.io_conclude = nullptr;
  m_F.io_open = nullptr;
  m_F.io_close = nullptr;
  m_F.io_clear = nullptr;
  m_F.io_config = nullptr;
  m_F.io_stat = nullptr;
  m_F.io_cancel = nullptr;
  m_F.io_read = nullptr;
  m_F.io_write = nullptr;
  m_F.io_execute = nullptr;
}

// Takes effect at the next opening; a channel that is already open keeps the name it was opened
// with.
int16_t CPA_API4::SetDebugName(const char* name) {
  m_DebugName = name ? name : "";
  return 0;
}

// Counts the users of one shared channel. After two opens and one close the count is 1 and the
// channel stays open; the second close brings it to 0 and closes it.
int16_t CPA_API4::UseDebug(bool open) {
  if (open) {
    if (m_hDebug == 0 && m_F.os_openDebug) {
      uint32_t h = m_F.os_openDebug(m_DebugName.c_str());
      // Returning before the count goes up means a failed open must not be matched by a close.
      if (h == 0) return -11;
      m_hDebug = h;
    }
    // Stops at 65535, since wrapping to 0 would make a used channel look unused.
    if (m_nDebugRef != 0xFFFF) ++m_nDebugRef;
    return 0;
  }
  // A surplus close at 0 is ignored instead of wrapping to 65535.
  if (m_nDebugRef > 0) --m_nDebugRef;
  if (m_nDebugRef == 0 && m_hDebug != 0 && m_F.os_closeDebug) {
    m_F.os_closeDebug(m_hDebug);
    m_hDebug = 0;
  }
  return 0;
}

int16_t CPA_API4::ReopenDebug() {
  if (m_hDebug != 0 && m_F.os_closeDebug) m_F.os_closeDebug(m_hDebug);
  // Cleared before the new attempt, so a failed open leaves the channel marked closed and not with
  // a stale handle.
  m_hDebug = 0;
  uint32_t h = m_F.os_openDebug ? m_F.os_openDebug(m_DebugName.c_str()) : 0;
  if (h == 0) return -11;
  m_hDebug = h;
  // With no user counted, the channel is given one, so that a later UseDebug(false) can bring the
  // count to 0 and close it. An existing count stays as it is.
  if (m_nDebugRef == 0) m_nDebugRef = 1;
  return 0;
}

int16_t CPA_API4::DebugPrintf(const char* format, ...) {
  if (m_hDebug == 0) return 0;
  va_list args;
  va_start(args, format);
  int16_t r = DebugVPrintf(format, args);
  va_end(args);
  return r;
}

// Repeats the check of DebugPrintf because it can be called directly. Formatting uses up args, so
// the caller must not read further arguments from it.
int16_t CPA_API4::DebugVPrintf(const char* format, va_list args) {
  if (m_hDebug == 0) return 0;
  // Text beyond 4095 characters is cut off; the last byte is kept for the terminator.
  char buf[4096];
  std::vsnprintf(buf, sizeof(buf), format, args);
  buf[sizeof(buf) - 1] = '\0';
  return os_writeDebug(m_hDebug, buf);
}

// Builds the line piece by piece, with n as the running length. Function io_read, an empty name
// and value -25 give "CPA_API4::io_read()", spaces, then "PA-ERROR: <-25>  Function not supported
// by Extension." A non-empty name appears twice, in the parentheses and again cut to 50
// characters.
void CPA_API4::FormatPACall(char* buf, size_t size, const char* function, const char* name, int16_t value,
                            bool identifier) const {
  // For an empty buffer, size - 1 below would wrap to a huge number.
  if (size == 0) return;
  if (!name) name = "";
  int n = std::snprintf(buf, size, "%s::%.30s(%s)   ", GDI_GEN43 ? "CPA_API4_3" : "CPA_API4", function, name);
  // snprintf returns the length it wanted, not what it wrote, so n can pass the end of buf. With
  // size 16 the 22 characters of "CPA_API4::io_read()   " are cut to 15 and n becomes 22; 22 >= 15
  // then keeps the later pieces from writing outside the buffer.
  auto append = [&](const char* fmt, auto... args) {
    if (n < 0 || static_cast<size_t>(n) >= size - 1) return;
    int m = std::snprintf(buf + n, size - n, fmt, args...);
    if (m > 0) n += m;
  };
  if (*name)
    append("(%.50s)   ", name);
  else
    append("%s", "   ");
  // A positive value is an identifier here and must not be looked up as a return code: identifier
  // 1 would otherwise read as pending communication. Negative values fall through to the normal
  // error text.
  if (identifier) {
    if (value > 0) {
      append("<%hd>  Return identifier.", value);
      return;
    }
    if (value == 0) {
      append("PA-ERROR: <%hd>  Return invalid identifier.", value);
      return;
    }
  }
  if (value < 0)
    append("PA-ERROR: <%hd>  ", value);
  else
    append("<%hd>  ", value);
  const char* text = m_Texts.Find(value);
  append("%s", text ? text : "Unknown return code.");
  buf[size - 1] = '\0';
}

void CPA_API4::ReportPAError(const char* function, int16_t value, bool identifier) {
  ReportPAErrorData(function, "", value, identifier);
}

void CPA_API4::ReportPAErrorData(const char* function, const char* name, int16_t value, bool identifier) {
  if (!m_bErrorTrace) return;
  char line[1024];
  FormatPACall(line, sizeof(line), function, name, value, identifier);
  if (m_hDebug != 0) os_writeDebug(m_hDebug, line);
}

// ---- I/O functions ----

template <class Fn, class... Args>
int16_t CPA_API4::CallChecked(const char* function, const char* name, bool identifier, int16_t notBound,
                              Fn fn, Args... args) {
  // A missing function becomes the code notBound and then follows the same path as an adapter
  // error. The test is for non-zero, not for negative, so a positive identifier from io_open is
  // traced too.
  int16_t r = fn ? fn(args...) : notBound;
  if (r != 0) ReportPAErrorData(function, name, r, identifier);
  return r;
}

template <class Fn, class... Args>
uint32_t CPA_API4::CallForHandle(const char* function, const char* name, Fn fn, Args... args) {
  // The adapter gives no code along with a zero handle, so the trace line uses -91.
  uint32_t h = fn ? fn(args...) : 0;
  if (h == 0) ReportPAErrorData(function, name, kNotBoundOS, false);
  return h;
}

int16_t CPA_API4::io_initiate(const char* moduleName, const char* interfaceName) {
  return CallChecked("io_initiate", "", true, kNotBoundIO, m_F.io_initiate, moduleName, interfaceName);
}

// On success the trace shows the identifier that was concluded, not the 0: identifier 3 gives "<3>
// Return identifier." and can be matched with the line from io_initiate. On failure it shows the
// code.
int16_t CPA_API4::io_conclude(int16_t extensionId) {
  int16_t r = m_F.io_conclude ? m_F.io_conclude(extensionId) : kNotBoundIO;
  if (r == 0)
    ReportPAError("io_conclude", extensionId, true);
  else
    ReportPAError("io_conclude", r, false);
  return r;
}

int16_t CPA_API4::io_open(const PA_OPEN_PARAMS* params) {
  return CallChecked("io_open", "", true, kNotBoundIO, m_F.io_open, params);
}

int16_t CPA_API4::io_close(int16_t connectionId) {
  int16_t r = m_F.io_close ? m_F.io_close(connectionId) : kNotBoundIO;
  if (r == 0)
    ReportPAError("io_close", connectionId, true);
  else
    ReportPAError("io_close", r, false);
  return r;
}

int16_t CPA_API4::io_clear(int16_t connectionId) {
  return CallChecked("io_clear", "", false, kNotBoundIO, m_F.io_clear, connectionId);
}

int16_t CPA_API4::io_config(int16_t connectionId, const PA_OPEN_PARAMS* params) {
  return CallChecked("io_config", "", false, kNotBoundIO, m_F.io_config, connectionId, params);
}

int16_t CPA_API4::io_cancel(int16_t connectionId, uint32_t jobPA) {
  return CallChecked("io_cancel", "", false, kNotBoundIO, m_F.io_cancel, connectionId, jobPA);
}

// An answer of 1 means pending, not failed, though it is traced like other non-zero codes; callers
// must tell the two apart by sign.
int16_t CPA_API4::io_read(int16_t connectionId, void* data, uint32_t length, PA_IO_RESULT* result,
                          uint32_t jobPA, uint32_t timeoutMs) {
  return CallChecked("io_read", "", false, kNotBoundIO, m_F.io_read, connectionId, data, length, result,
                     jobPA, timeoutMs);
}

int16_t CPA_API4::io_write(int16_t connectionId, const void* data, uint32_t length, PA_IO_RESULT* result,
                           uint32_t jobPA, uint32_t timeoutMs) {
  return CallChecked("io_write", "", false, kNotBoundIO, m_F.io_write, connectionId, data, length, result,
                     jobPA, timeoutMs);
}

int16_t CPA_API4::io_execute(int16_t connectionId, uint32_t function, void* input, void* output,
                             uintptr_t value, uint32_t jobPA, uint32_t timeoutMs) {
  return CallChecked("io_execute", "", false, kNotBoundIO, m_F.io_execute, connectionId, function, input,
                     output, value, jobPA, timeoutMs);
}

// ---- operating-system functions ----

void* CPA_API4::os_allocate(uint32_t size) {
  void* p = m_F.os_allocate ? m_F.os_allocate(size) : nullptr;
  if (!p) ReportPAError("os_allocate", kNotBoundOS, false);
  return p;
}

// Null as block means a first allocation, so a growing buffer can start from null. On failure the
// answer is null and not the old block: a caller that stores it over its sole pointer loses the
// block's address.
void* CPA_API4::os_reallocate(void* block, uint32_t size) {
  if (!block) return os_allocate(size);
  void* p = m_F.os_reallocate ? m_F.os_reallocate(block, size) : nullptr;
  if (!p) ReportPAError("os_reallocate", kNotBoundOS, false);
  return p;
}

int16_t CPA_API4::os_free(void* block) {
  return CallChecked("os_free", "", false, kNotBoundOS, m_F.os_free, block);
}

// Without the function the answer is 0, which a caller cannot tell from a clock reading of 0.
uint32_t CPA_API4::os_clock() {
  if (!m_F.os_clock) {
    ReportPAError("os_clock", kNotBoundOS, false);
    return 0;
  }
  return m_F.os_clock();
}

void CPA_API4::os_time(PA_TIME* now) {
  if (!now) {
    ReportPAError("os_time", kNotBoundOS, false);
    return;
  }
  if (!m_F.os_time) {
    // Gives the caller defined values instead of leaving its structure unset.
    now->seconds = 0;
    now->microseconds = 0;
    ReportPAError("os_time", kNotBoundOS, false);
    return;
  }
  m_F.os_time(now);
}

// Without the function this returns at once, so a loop that paces itself with it would run without
// pause.
void CPA_API4::os_delay(uint32_t milliseconds) {
  if (!m_F.os_delay) {
    ReportPAError("os_delay", kNotBoundOS, false);
    return;
  }
  m_F.os_delay(milliseconds);
}

uint32_t CPA_API4::os_setLPTimer(PA_COMPLETE_FN callback, uint32_t period, uint32_t jobPA, uint32_t count) {
  return CallForHandle("os_setLPTimer", "", m_F.os_setLPTimer, callback, period, jobPA, count);
}

int16_t CPA_API4::os_killLPTimer(uint32_t timer) {
  return CallChecked("os_killLPTimer", "", false, kNotBoundOS, m_F.os_killLPTimer, timer);
}

// The name is not passed to the adapter; it serves the failure line. The same holds for deleting
// and releasing semaphores and for the mutex counterparts.
uint32_t CPA_API4::os_createSem(uint32_t initialCount, const char* name) {
  return CallForHandle("os_createSem", name, m_F.os_createSem, initialCount);
}

int16_t CPA_API4::os_deleteSem(uint32_t semaphore, const char* name) {
  return CallChecked("os_deleteSem", name, false, kNotBoundOS, m_F.os_deleteSem, semaphore);
}

// Bypasses CallChecked, so a non-zero answer such as the time-out -40 is returned without a
// failure line. The name is not used.
int16_t CPA_API4::os_waitSem(uint32_t semaphore, uint32_t timeoutMs, const char*) {
  if (!m_F.os_waitSem) return kNotBoundOS;
  return m_F.os_waitSem(semaphore, timeoutMs);
}

int16_t CPA_API4::os_releaseSem(uint32_t semaphore, const char* name) {
  return CallChecked("os_releaseSem", name, false, kNotBoundOS, m_F.os_releaseSem, semaphore);
}

uint32_t CPA_API4::os_createMutex(const char* name) {
  return CallForHandle("os_createMutex", name, m_F.os_createMutex);
}

int16_t CPA_API4::os_deleteMutex(uint32_t mutex, const char* name) {
  return CallChecked("os_deleteMutex", name, false, kNotBoundOS, m_F.os_deleteMutex, mutex);
}

int16_t CPA_API4::os_waitMutex(uint32_t mutex, uint32_t timeoutMs, const char*) {
  if (!m_F.os_waitMutex) return kNotBoundOS;
  return m_F.os_waitMutex(mutex, timeoutMs);
}

int16_t CPA_API4::os_releaseMutex(uint32_t mutex, const char* name) {
  return CallChecked("os_releaseMutex", name, false, kNotBoundOS, m_F.os_releaseMutex, mutex);
}

// Not a handle, but 0 counts as failure in the same way.
uint32_t CPA_API4::os_getLPNumber() {
  return CallForHandle("os_getLPNumber", "", m_F.os_getLPNumber);
}

// Must not report its own failure: ReportPAErrorData writes through this method, so with trace and
// channel on, a failing write would call itself without end.
int16_t CPA_API4::os_writeDebug(uint32_t channel, const char* text) {
  if (!m_F.os_writeDebug) return kNotBoundOS;
  return m_F.os_writeDebug(channel, text);
}

void* PA_Allocate(uint32_t size) {
  return GetPA().os_allocate(size);
}
void* PA_Reallocate(void* block, uint32_t size) {
  return GetPA().os_reallocate(block, size);
}
