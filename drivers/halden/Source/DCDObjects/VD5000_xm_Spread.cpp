// The cyclic data spread: a platform-adapter timer hands the cycles queued
// in the channels to the coordinator as information reports.
#include <algorithm>
#include <atomic>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "GdiTimeScale.h"
#include "XmTickFlight.h"
#include "PA_API4.h"
#include "TickTargets.h"
#include "VD5000_xm.h"
#include "VDCtrl.h"

#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace {

// The virtual devices the ticks may reach.
CTickTargets<CVD5000_xm> g_SpreadTargets;
// Each virtual device its own handle: with one for all, a second virtual
// device's timer would serve the first (and the adapter refuses a second
// timer of the same callback and handle).
std::atomic<uint32_t> g_NextServiceHandle{1};

constexpr int16_t kSpreadTimerTries = 10;
// How much before the next tick's due time a tick of the data spread ends.
constexpr std::chrono::microseconds kTickMargin{1000};
// How long a tick of the data spread gathers cycles before a queued one
// may wake it.
constexpr std::chrono::microseconds kGather{1000};

// The timer's period as it runs: the adapter shortens periods by the time
// scale, and a tick must not outlast the period it was started on.
std::chrono::nanoseconds RunningPeriod(uint32_t periodMs) {
  static const double scale = ReadGdiTimeScale();
  return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(periodMs) * 1e6 / scale));
}

}  // namespace

void CVD5000_xm::enterSpreadTable() {
  uint32_t handle = g_NextServiceHandle.fetch_add(1);
  if (handle == 0) handle = g_NextServiceHandle.fetch_add(1);
  m_ServiceHandle = handle;
  if (!g_SpreadTargets.enter(this)) {
    XM_LOG(HLOG_ERROR, "CVD5000_xm : no room for the data spread of service handle %u : no data spread",
           m_ServiceHandle);
  }
}

void CVD5000_xm::leaveSpreadTable() {
  g_SpreadTargets.leave(this);
}

int16_t CVD5000_xm::_PA_startCyclicDataSpread(uint32_t periodMs) {
  static const char* const kLabel = "CVD5000_xm::_PA_startCyclicDataSpread";
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  int16_t result = 0;
  if (m_SpreadTimer == 0) {
    m_SpreadPeriodMs = periodMs;
    for (int16_t attempt = 1; attempt <= kSpreadTimerTries; ++attempt) {
      const uint32_t timer = GetPA().os_setLPTimer(&CVD5000_xm::_PACB_Timer, periodMs, m_ServiceHandle, 0);
      if (timer != 0) {
        m_SpreadTimer = timer;
        break;
      }
      XM_LOG(HLOG_ERROR, "os_setLPTimer failed (%d) : time=%d , handle=%d : %s", GDIERROR_EXE_RE_PROC_UNA,
             static_cast<int32_t>(periodMs), static_cast<int32_t>(m_ServiceHandle),
             attempt < kSpreadTimerTries ? "try again" : "abort");
      if (attempt == kSpreadTimerTries) {
        result = GDIERROR_EXE_RE_PROC_UNA;
      } else {
        GetPA().os_delay(100);
      }
    }
  }
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, result);
  return result;
}

int16_t CVD5000_xm::_PA_stopCyclicDataSpread() {
  XM_LOG(HLOG_TRACE, "-->> CVD5000_xm::_PA_stopCyclicDataSpread");
  int16_t result = 0;
  if (const uint32_t timer = m_SpreadTimer.exchange(0); timer != 0) {
    if (const int16_t r = GetPA().os_killLPTimer(timer); r != 0) {
      XM_LOG(HLOG_WARN, "os_killLPTimer failed (%d) : ignore", r);
      result = r;
    }
    // A tick waiting for cycles ends now rather than at its deadline.
    ++m_SpreadGeneration;
    wakeSpreadTick();
  } else {
    XM_LOG(HLOG_TRACE, "Timer already deactivated : continue");
  }
  XM_LOG(HLOG_TRACE, "<<-- CVD5000_xm::_PA_stopCyclicDataSpread (%d)", result);
  return result;
}

int32_t CVD5000_xm::_PACB_Timer(uint32_t serviceHandle, uint32_t*) {
  CXmTickFlight flight;
  CCommTask task(Placeholder_Call);
  std::vector<CVD*> vds;
  if (const int16_t r = GetVDControl().GetAllVDs(kHaldenXmModuleId, vds, &task, nullptr); r != 0) {
    XM_LOG(HLOG_ERROR, "GetAllVDs failed (%d) : abort", r);
    return r;
  }
  // The virtual device of the module with the handle, reached only while
  // it is in the table.
  int16_t result = 0;
  const bool found = g_SpreadTargets.dispatch(
      [&](CVD5000_xm* vd) {
        return vd->getServiceHandle() == serviceHandle &&
               std::find(vds.begin(), vds.end(), static_cast<CVD*>(vd)) != vds.end();
      },
      [&](CVD5000_xm* vd) { result = vd->runSpreadTick(); });
  if (!found) {
    XM_LOG(HLOG_WARN, "Didn't find module for calling back with service handle %d : ignore",
           static_cast<int32_t>(serviceHandle));
  }
  return result;
}

// A pass ends when the queues are empty; the cycles that the scope read
// queues next would wait for the next tick, up to a whole period, and a
// stream's last block always waits so. The tick therefore stays until
// shortly before the next one is due and runs a further pass whenever
// cycles are queued meanwhile; each pass is a whole pass of its own (its
// mutexes, its loop count from 1), and between passes the tick holds no
// mutex, so `start`, `stop` and the destructor never wait for it.
int16_t CVD5000_xm::runSpreadTick() {
  const uint32_t generation = m_SpreadGeneration;
  const std::chrono::nanoseconds period = RunningPeriod(m_SpreadPeriodMs.load());
  // The next tick's due time less a margin for its lateness, so that this
  // one has returned before it and the next one is not skipped.
  const auto deadline = std::chrono::steady_clock::now() + period - kTickMargin;
  for (;;) {
    const int16_t result = _PACB_CyclicDataSpread();
    if (result != 0 || period <= kTickMargin || !waitForQueuedCycles(deadline, generation)) return result;
  }
}

bool CVD5000_xm::spreadGoesOn(uint32_t generation) const {
  return !m_bMeasStopRequested && !m_bDestroyRequested && m_SpreadTimer != 0 && m_SpreadGeneration == generation;
}

bool CVD5000_xm::waitForQueuedCycles(std::chrono::steady_clock::time_point deadline, uint32_t generation) {
  std::unique_lock<std::mutex> lock(m_SpreadWakeLock);
  const auto stopped = [&] { return !spreadGoesOn(generation); };
  // First a short while in which only a stop ends the wait: small blocks,
  // which come faster than a pass takes them, are gathered for one pass
  // instead of each waking this thread, a cross-core wake-up that costs
  // the scope read more than queuing the block.
  m_SpreadWake.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kGather), stopped);
  if (!m_bCyclesQueued) {
    m_bSpreadWaiting = true;
    m_SpreadWake.wait_until(lock, deadline, [&] { return m_bCyclesQueued || stopped(); });
    m_bSpreadWaiting = false;
  }
  return m_bCyclesQueued && !stopped();
}

void CVD5000_xm::wakeSpreadTick() {
  {
    std::lock_guard<std::mutex> guard(m_SpreadWakeLock);
  }
  m_SpreadWake.notify_all();
}

void CVD5000_xm::notifyCyclesQueued() {
  bool waiting;
  {
    std::lock_guard<std::mutex> guard(m_SpreadWakeLock);
    m_bCyclesQueued = true;
    waiting = m_bSpreadWaiting;
  }
  if (waiting) m_SpreadWake.notify_all();
}

int16_t CVD5000_xm::_PACB_CyclicDataSpread() {
  static const char* const kLabel = "CVD5000_xm::_PACB_CyclicDataSpread";
  CChannelUse use(m_ChannelUsers);
  CGDIMutexLock destroy(m_DestroyMutex);
  if (!destroy.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get Destroy-Protection-Mutex (%d) : abort", kLabel, destroy.GetResult());
    setActivationStatus(eFrozen, nullptr);
    return destroy.GetResult();
  }
  CGDIMutexLock reports(m_InfReportMutex);
  if (!reports.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get %s (%d) : abort", kLabel, m_InfReportMutex.GetNameCStr(),
           reports.GetResult());
    setActivationStatus(eFrozen, nullptr);
    return reports.GetResult();
  }
  {
    // What is queued from here on is found by this pass or wakes the next.
    std::lock_guard<std::mutex> guard(m_SpreadWakeLock);
    m_bCyclesQueued = false;
  }
  CCommTask task(Placeholder_Call);
  // The lines of each cycle are written together, before its report goes
  // to the application.
  CGdiLog::Batch batch(CGdiLog::getLogger(HLOG_GENER));
  for (int32_t loop = 1;; ++loop) {
    const bool measStop = m_bMeasStopRequested;
    if (measStop || m_bDestroyRequested) {
      XM_LOG(HLOG_INFO, "%s : %s-Request detected : abort with no error", kLabel, measStop ? "MeasStop" : "Destroy");
      return 0;
    }
    IXmChannel* next = nullptr;
    uint32_t oldest = 0;
    for (IXmChannel* channel : m_MeasList.m_Channels) {
      const uint32_t sequence = channel->firstSequenceNumber();
      if (sequence != 0 && (oldest == 0 || sequence < oldest)) {
        oldest = sequence;
        next = channel;
      }
    }
    if (next == nullptr) return 0;
    XM_LOG(HLOG_INFO, "_PACB_CyclicDataSpread : loop count = %d : channel with data found", loop);
    const char* name = next->getChannelName();
    CCommObject* cycle = next->getMeasurementCycleAttribute();
    const int16_t allowed =
        cycle != nullptr ? cycle->IsCallbackInfoReportAllowed(&task, nullptr) : int16_t(GDIERROR_CALL_NOTRUN);
    if (allowed != 0) {
      XM_LOG(HLOG_WARN, "Information Report on '%s' is deactivated (%d) : delete next cycle : continue without IR",
             name, allowed);
      next->dropHeadCycle();
      continue;
    }
    if (next->getActivationStatus() == eFrozen) {
      XM_LOG(HLOG_WARN, "Channel '%s' is frozen : reject values", name);
      next->dropHeadCycle();
      continue;
    }
    const int32_t sequence = static_cast<int32_t>(oldest);
    if (const int16_t r = next->copyValuesToAttribute(); r != 0) {
      XM_LOG(HLOG_ERROR, "measurementCycle::CopyValuesToAttribute() failed (%d) : '%s' (seq.no.=%d) : ignore", r,
             name, sequence);
      // A cycle that could not be taken would be found again and again.
      if (next->firstSequenceNumber() == oldest) next->dropHeadCycle();
    }
    XM_LOG(HLOG_INFO, "Start of calling of Information Report on '%s' (seq.no.=%d)", name, sequence);
    CGdiLog::FlushBatch();
    if (const int16_t r = next->reportMeasurementCycle(); r != 0) {
      XM_LOG(HLOG_ERROR, "measurementCycle::CallbackInfoReport() failed (%d) : '%s' (seq.no.=%d) : ignore", r, name,
             sequence);
    }
    XM_LOG(HLOG_INFO, "End of calling of Information Report on '%s' (seq.no.=%d)", name, sequence);
  }
}
