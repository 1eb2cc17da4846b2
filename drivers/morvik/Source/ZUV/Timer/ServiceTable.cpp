/*
 * Ties LP timers to the objects they serve. An object is listed with Add and its timer started; a
 * tick then brackets its work with Acquire and Release. For teardown, Disarm hides the record,
 * RemoveWhenIdle waits for the use count to reach 0, and WaitForStrayTicks covers ticks outside
 * that count. One mutex guards the map, the counts and the timer records.
 */
#include "ServiceTable.h"

#include <atomic>
#include <thread>

#include "GdiLog.h"
#include "PA_API4.h"

void CServiceTable::Add(void* object, CEventListenerSpec* spec) {
  std::lock_guard<std::mutex> guard(m_Lock);
  // Listing an object again resets its use count, so no tick may hold it then. The record must
  // outlive the entry, which keeps only its address.
  m_Entries[object] = Entry{spec, 0};
}

void* CServiceTable::Acquire(uint32_t serviceHandle) {
  std::lock_guard<std::mutex> guard(m_Lock);
  for (auto& [object, entry] : m_Entries) {
    if (entry.spec->TimerId != 0 && entry.spec->ServHandle == serviceHandle) {
      ++entry.users;
      return object;
    }
  }
  return nullptr;
}

void CServiceTable::Release(void* object) {
  std::lock_guard<std::mutex> guard(m_Lock);
  auto it = m_Entries.find(object);
  // Notified under the lock: the waiter may leave and take the entry once
  // the lock is free.
  if (it != m_Entries.end() && --it->second.users == 0) m_Idle.notify_all();
}

uint32_t CServiceTable::Disarm(void* object, bool& busy) {
  std::lock_guard<std::mutex> guard(m_Lock);
  busy = false;
  auto it = m_Entries.find(object);
  if (it == m_Entries.end()) return 0;
  CEventListenerSpec& spec = *it->second.spec;
  const uint32_t timer = spec.TimerId;
  // Clearing the record and reading users under one lock leaves no gap for a tick to Acquire the
  // object in between.
  spec = CEventListenerSpec{0, 0, 0, 1};
  busy = it->second.users != 0;
  return timer;
}

int16_t StartServiceTimer(CServiceTable& table, CEventListenerSpec& spec, PA_COMPLETE_FN callback, uint32_t span,
                          uint32_t count, CGdiLog* log, const char* label) {
  constexpr uint32_t kTries = 10;
  for (uint32_t i = 1; i <= kTries; ++i) {
    uint32_t handle = 0;
    {
      // The record is complete before a tick can look for it.
      std::lock_guard<std::mutex> guard(table.Lock());
      if (spec.ServHandle == 0) spec.ServHandle = 1;
      handle = spec.ServHandle;
      // Called under the lock, so a tick that fires at once waits in Acquire until TimerId is
      // stored.
      const uint32_t id = GetPA().os_setLPTimer(callback, span, handle, count);
      if (id != 0) {
        spec.TimerId = id;
        spec.TimeSpan = span;
        return 0;
      }
    }
    XM_LOG(log, XM_LOG_ERROR, "     %s : os_setLPTimer failed (%d) : TimeSpan=%d , ServHandle=%d : %s", label,
           GDIERROR_EXE_RE_PROC_UNA, static_cast<int>(span), static_cast<int>(handle),
           i < kTries ? "try again with increment" : "abort");
    if (i == kTries) break;
    {
      std::lock_guard<std::mutex> guard(table.Lock());
      // From handle 0 the ten tries use 1 to 10, with nine waits of 100 ms between them.
      ++spec.ServHandle;
    }
    GetPA().os_delay(100);
  }
  return GDIERROR_EXE_RE_PROC_UNA;
}

int16_t StopServiceTimer(CServiceTable& table, CEventListenerSpec& spec, CGdiLog* log, const char* label) {
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> guard(table.Lock());
    id = spec.TimerId;
    if (id == 0) spec.bStopRequest = 1;
  }
  if (id == 0) {
    XM_LOG(log, XM_LOG_TRACE, "     %s : Timer already deactivated : continue", label);
    return 0;
  }
  // The table's lock is free during the kill, so ticks can still Acquire and Release.
  const int16_t r = GetPA().os_killLPTimer(id);
  if (r != 0) XM_LOG(log, XM_LOG_WARN, "     %s : os_killLPTimer failed (%d) : ignore", label, r);
  std::lock_guard<std::mutex> guard(table.Lock());
  spec.bStopRequest = 1;
  spec.ServHandle = 0;
  spec.TimerId = 0;
  spec.TimeSpan = 0;
  return r;
}

CGdiLog& XmCallbackLog() {
  static CGdiLog log("DD_TD_Morvik_CALLBACK", 1);
  return log;
}

namespace {

// Made at load, so that a tick never makes it while the library unloads.
[[maybe_unused]] CGdiLog& s_CallbackLogAtLoad = XmCallbackLog();

}  // namespace

namespace {

// ServeTick raises this before Release and lowers it afterwards, so a tick leaving its object
// passes from one count to the other without a gap.
std::atomic<int> g_StrayTicks{0};

}  // namespace

void EnterStrayTick() {
  ++g_StrayTicks;
}

void LeaveStrayTick() {
  --g_StrayTicks;
}

void WaitForStrayTicks() {
  // Such a tick only logs and leaves: it never waits for anything.
  while (g_StrayTicks.load() != 0) std::this_thread::yield();
}
