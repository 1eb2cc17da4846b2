/*
 * Implements the device object: its readable attributes, the check of a logical connector and a
 * timer-driven cyclic read of the scope. The timer callback gets a service handle, finds the
 * device by it and runs a pass, which reads blocks, updates the clamp and trigger channels and
 * hands the data to the measurement channels. A stop flag in the virtual device ends a pass, and a
 * mutex held during the pass lets start, stop and the destructor wait for it. The device state
 * combines an initialization state with the connection, and is reported when it changes.
 */
#include "ID5000_Device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "XmTickFlight.h"
#include "PA_API4.h"
#include "RangeTable.h"
#include "TickTargets.h"
#include "VD5000_xm.h"
#include "VDCtrl.h"

#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace {

constexpr int16_t kDeviceTimerTries = 10;
constexpr uint32_t kDestroyWaitMs = 30000;
constexpr uint32_t kClampOpen = 0x0800;
constexpr uint32_t kNoTrigger = 0x20;

// The device objects the cyclic-read ticks may reach.
CTickTargets<CID5000_Device> g_ReadTargets;
// Each device object takes the next multiple of 10.
std::atomic<uint32_t> g_LastServiceHandle{0};

// fetch_add returns the former value, so the first object gets 10 and the second 20. The gap
// leaves room for the increments made when a timer cannot be started.
uint32_t NextServiceHandle() {
  return g_LastServiceHandle.fetch_add(10) + 10;
}

}  // namespace

const char* deviceStateName(int32_t state) {
  switch (state) {
    case eBasicState: return "eBasicState";
    case eReadyForMeasurement: return "eReadyForMeasurement";
    case eCommError: return "eCommError";
    default: return "Unknown";
  }
}

namespace halden {

// ---- the attributes' frame ----

CID5100_Attribute::CID5100_Attribute(const char* name, uint32_t member, CID5000_Device* owner)
    : CXmAttributeSteps(name, owner->GetVDHandle(), owner->GetFuncHandle(), member, owner, false, true, false, false,
                        true),
      m_pOwner(owner) {}

int16_t CID5100_Attribute::_ReadStateBegin(CCommTask* task, EXE_ERROR* record) {
  if (task->m_ptDataRead == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  return 0;
}

int16_t CID5100_Attribute::_AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(HALDEN_ERR_CS_ECB_NOTSUP, task, record);
}

// ---- eDeviceState ----

CID5100_ARO_eDeviceState::CID5100_ARO_eDeviceState(CID5000_Device* owner)
    : CID5100_Attribute("eDeviceState", 1, owner) {
  // The virtual device's start of work sends the state that no report
  // could carry before (the init state, set while reports were not yet
  // allowed): the instrument's connection may have been reported before
  // that, and nothing else would send it.
  keepReportBuffer(&m_ReportValue);
}

// m_CurrentState can become eCommError, while setDeviceInitState refuses that value for
// m_InitState. Which of the two is shown depends on the watchdog, so switching it can change the
// visible state without a new event.
int32_t CID5100_ARO_eDeviceState::getVisibleState() const {
  return m_pOwner->isWatchdogOn() ? m_CurrentState.load() : m_InitState.load();
}

// Starts a delayed report if one is pending and allowed. When reports are not allowed yet,
// m_LastReported stays unchanged, and _StartInfoReport tries again through this method.
// onStartHook only chooses the log text.
void CID5100_ARO_eDeviceState::startReportIfChanged(bool onStartHook) {
  if (!isReportPending()) return;
  CCommTask probe(Placeholder_Call);
  if (IsCallbackInfoReportAllowed(&probe, nullptr) != 0) return;
  // A single report after 1 ms of the state as the report's read finds it.
  if (const int16_t r = StartInfoReportTimer(&m_ReportValue, 1, 1, &probe, nullptr); r != 0) {
    if (onStartHook) {
      XM_LOG(HLOG_ERROR, "Starting of InfReport failed (%d) : ignore", r);
    } else {
      XM_LOG(HLOG_ERROR, "StartCallbackInfoReport on device state failed (%d) : ignore", r);
    }
  }
}

int16_t CID5100_ARO_eDeviceState::setDeviceInitState(int32_t state) {
  if (state == eCommError) {
    XM_LOG(HLOG_ERROR,
           "Internal error : Don't call 'CID5100_ARO_eDeviceState::setDeviceInitState' with DeviceState=CommError : "
           "abort");
    return HALDEN_ERR_STATE;
  }
  m_InitState = state;
  // During a communication error only m_InitState changes. If eReadyForMeasurement is set while
  // the device is disconnected, setDeviceConnectionState(true) later copies it to the current
  // state.
  if (m_CurrentState != eCommError) m_CurrentState = state;
  startReportIfChanged(false);
  return 0;
}

// Returns 0 in all cases: a report that is not pending, not allowed or not sent does not count as
// a failure of the connection change, which is stored first.
int16_t CID5100_ARO_eDeviceState::setDeviceConnectionState(bool connected) {
  static const char* const kLabel = "CID5100_ARO_eDeviceState::setDeviceConnectionState";
  m_CurrentState = connected ? m_InitState.load() : int32_t(eCommError);
  if (!isReportPending()) return 0;
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  if (IsCallbackInfoReportAllowed(&task, nullptr) != 0) return 0;
  // The state the application sees: without the watchdog a lost device
  // stays unseen, also in the report of an init state not sent yet.
  const int32_t visible = getVisibleState();
  // Claimed before it goes out, as a report timer's read claims it: of the
  // two roads only one sends a value.
  const int32_t before = m_LastReported.exchange(visible);
  if (before == visible) return 0;
  XM_LOG(HLOG_INFO, "%s : direct InfReport '%s'", kLabel, deviceStateName(visible));
  int16_t value = static_cast<int16_t>(visible);
  if (const int16_t r = CallbackInfoReport(&task, &value, &record, true); r != 0) {
    XM_LOG(HLOG_ERROR, "direct call of CallbackInfoReport on device state failed (%d) : ignore", r);
    // Not sent: still to be reported, unless another value was claimed since.
    int32_t claimed = visible;
    m_LastReported.compare_exchange_strong(claimed, before);
  }
  ResetGDIError(&record);
  return 0;
}

int16_t CID5100_ARO_eDeviceState::_ReadStateRequest(CCommTask*, EXE_ERROR*) {
  return 0;
}

// Copies the visible state to the reader. An ordinary read also records the value as last
// reported, so a later report of the same state is rejected as needless. A state outside
// eBasicState to eCommError is still returned but not recorded. Clearing *report withdraws only
// the report; the read itself succeeds.
int16_t CID5100_ARO_eDeviceState::_ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR*) {
  static const char* const kLabel = "CID5100_ARO_eDeviceState::_ReadStateResponse";
  if (more != nullptr) *more = false;
  const bool infoReport = report != nullptr && *report;
  const int32_t visible = getVisibleState();
  const int16_t value = static_cast<int16_t>(visible);
  std::memcpy(task->m_ptDataRead, &value, sizeof(value));
  // Taken in one step, so that a direct report of the same value at the
  // same time and this one do not both go out.
  const int32_t before = visible >= eBasicState && visible <= eCommError ? m_LastReported.exchange(visible)
                                                                         : m_LastReported.load();
  if (infoReport && visible == before) {
    XM_LOG(HLOG_WARN, "%s : Needless InfReport on 'Device State' rejected : current state = %d", kLabel, visible);
    *report = false;
  }
  XM_LOG(HLOG_TRACE, infoReport ? "InfReport::%s returns '%s'" : "API::%s returns '%s'", kLabel,
         deviceStateName(visible));
  return 0;
}

int16_t CID5100_ARO_eDeviceState::_StartInfoReport(CCommTask*, EXE_ERROR*) {
  startReportIfChanged(true);
  return 0;
}

// ---- seqSocketNames ----

CID5100_ARO_seqSocketNames::CID5100_ARO_seqSocketNames(CID5000_Device* owner)
    : CID5100_Attribute("seqSocketNames", 2, owner) {
  int32_t count = 0;
  const ZeConnector* table = CZelibConnector::getConnectorTable(count);
  // With an empty table or a failed reservation no names are entered, and the constructor has no
  // way to report this to its caller.
  if (count <= 0 || !XmSeqReserve(m_Value, static_cast<uint32_t>(count))) return;
  for (int32_t i = 0; i < count; ++i) {
    tXmName33& name = XmSeqAt(m_Value, static_cast<uint32_t>(i));
    std::strncpy(name.text, table[i].name, sizeof(name.text) - 1);
  }
}

CID5100_ARO_seqSocketNames::~CID5100_ARO_seqSocketNames() {
  XmSeqFree(m_Value);
}

bool CID5100_ARO_seqSocketNames::hasSocket(const char* name) const {
  for (uint32_t i = 0; i < m_Value.current; ++i) {
    if (std::strncmp(m_Value.elements[i].text, name, sizeof(m_Value.elements[i].text)) == 0) return true;
  }
  return false;
}

int16_t CID5100_ARO_seqSocketNames::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  auto* out = static_cast<tXmSequence<tXmName33>*>(task->m_ptDataRead);
  // Without memory for the copy the read fails rather than answering an
  // empty list as if the device had no sockets.
  if (!XmSeqCopy(*out, m_Value)) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  return 0;
}

// ---- seqLogicalConnectors ----

CID5100_ARO_seqLogicalConnectors::CID5100_ARO_seqLogicalConnectors(CID5000_Device* owner)
    : CID5100_Attribute("seqLogicalConnectors", 3, owner) {}

CID5100_ARO_seqLogicalConnectors::~CID5100_ARO_seqLogicalConnectors() {
  XmSeqFree(m_Value);
}

int16_t CID5100_ARO_seqLogicalConnectors::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const int32_t state = m_pOwner->getVisibleDeviceState();
  if (state != eReadyForMeasurement) {
    XM_LOG(HLOG_ERROR, "Device and its logical connectors not initialized : return %d", HALDEN_ERR_STATE);
    return SetErrorText(HALDEN_ERR_STATE, task, record, "'Device::seqLogicalConnectors::Read'@'%s'",
                        state == eBasicState ? "eBasicState" : "eCommError");
  }
  auto* out = static_cast<tXmSequence<tLogicalConnector>*>(task->m_ptDataRead);
  if (!XmSeqCopy(*out, m_Value)) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  return 0;
}

// Appends a copy under a name that must not be in the list yet. The count is raised only after the
// copy has succeeded, so a failure leaves the visible list as it was.
int16_t CID5100_ARO_seqLogicalConnectors::addLogicalConnector(const tLogicalConnector& element, CCommTask* task,
                                                              EXE_ERROR* record) {
  if (findLogicalConnector(element.name) != nullptr) {
    XM_LOG(HLOG_ERROR, "The logical connector '%s' already exists : abort (%d)", element.name,
           HALDEN_ERR_LOGICAL_EXIST);
    return SetErrorText(HALDEN_ERR_LOGICAL_EXIST, task, record, "%s@", element.name);
  }
  const uint32_t index = m_Value.current;
  if (!XmSeqReserve(m_Value, index + 1)) {
    XM_LOG(HLOG_ERROR, "sequence::append failed : abort (%d)", GDIERROR_EXE_RE_MEM_UNA);
    return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  }
  tLogicalConnector& target = m_Value.elements[index];
  // Clearing the list only sets the count to 0, so this slot may still own the memory of an
  // earlier element. It is freed and zeroed before the copy, or that memory would be lost.
  XmElementFree(target);
  target = {};
  if (!XmElementCopy(target, element)) {
    // A copy that broke off may have filled part of the slot; it is released so that no half-built
    // element stays behind the end of the list.
    XmElementFree(target);
    target = {};
    XM_LOG(HLOG_ERROR, "sequence::append failed : abort (%d)", GDIERROR_EXE_RE_MEM_UNA);
    return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  }
  m_Value.current = index + 1;
  return 0;
}

int16_t CID5100_ARO_seqLogicalConnectors::clearLogicalConnectors() {
  // The elements keep their memory until addLogicalConnector reuses their slots or the destructor
  // frees the sequence.
  m_Value.current = 0;
  return 0;
}

// Returns a pointer into the list's own storage, so it must not be kept while the list is cleared
// and filled again. A null or unknown name gives a null pointer.
const tLogicalConnector* CID5100_ARO_seqLogicalConnectors::findLogicalConnector(const char* name) const {
  if (name == nullptr) return nullptr;
  for (uint32_t i = 0; i < m_Value.current; ++i) {
    if (std::strncmp(m_Value.elements[i].name, name, sizeof(m_Value.elements[i].name)) == 0) {
      return &m_Value.elements[i];
    }
  }
  return nullptr;
}

}  // namespace halden

// ---- the interface part ----

int16_t CDCD_ID5000_Device::CreateDCDFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record) {
  return CreateMembers(object, task, record, static_cast<CID5000_Device*>(object));
}

// ---- class 5100 ----

CID5000_Device::CID5000_Device(CVD5000_xm* vd)
    : CXmFuncObject("Device", vd, kHaldenDeviceClass, false, true),
      m_pXmVD(vd),
      m_pZelib(&vd->getZelib()),
      m_ServiceHandle(NextServiceHandle()),
      m_DestroyMutex(kDestroyWaitMs, "Destroy-Protection-Mutex[Device]") {
  // Without a place in the list the object still exists, but the timer's ticks cannot find it, so
  // no cyclic read runs for it.
  if (!g_ReadTargets.enter(this)) {
    XM_LOG(HLOG_ERROR, "CID5000_Device : no room for the cyclic scope read of service handle %u",
           m_ServiceHandle.load());
  }
}

// The order matters: the timer is stopped, a pass blocked in the device is released, the object
// leaves the tick list, and only then are the mutex and the channel users waited for and the
// members destroyed. The waits for the mutex and the users are limited in time; when one runs out,
// the destruction goes on after a log line.
CID5000_Device::~CID5000_Device() {
  static const char* const kLabel = "CID5000_Device::~CID5000_Device";
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  // Called without waiting, because a pass may be blocked in a read until ZebStopDEV below
  // releases it; waiting here could use up the whole time-out.
  if (const int16_t r = stopCyclicScopeRead(false); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : _PA_stopCyclicScopeRead failed (%d) : ignore", kLabel, r);
  }
  // A pass waiting for a block the device does not send would keep this
  // object: the stop request ends the wait.
  if (m_PassThread.load() != std::thread::id()) m_pZelib->getDev().ZebStopDEV();
  // No tick reaches this object from here on, and none is still inside it.
  g_ReadTargets.leave(this);
  const int16_t locked = m_DestroyMutex.Lock(kDestroyWaitMs);
  if (locked != 0) {
    XM_LOG(HLOG_ERROR,
           "%s : Didn't get Destroy-Protection-Mutex[Device] in %d ms : returned with (%d) : ignore and destroy "
           "object",
           kLabel, static_cast<int32_t>(kDestroyWaitMs), locked);
  }
  if (locked == 0) m_DestroyMutex.Unlock();
  // Out of the virtual device's list already; its members go once the
  // listener passes that found it there have left.
  if (!m_pXmVD->getChannelUsers().waitForEarlier(kXmUsersWaitMs)) {
    XM_LOG(HLOG_ERROR, "%s : device object still in use after %d ms : destroy object", kLabel,
           static_cast<int32_t>(kXmUsersWaitMs));
  }
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, locked);
  DestroyMembers();
}

int32_t CID5000_Device::getCurrentDeviceState() {
  return m_pDeviceState ? m_pDeviceState->getCurrentState() : int32_t(eBasicState);
}

int32_t CID5000_Device::getVisibleDeviceState() {
  return m_pDeviceState ? m_pDeviceState->getVisibleState() : int32_t(eBasicState);
}

const tLogicalConnector* CID5000_Device::findLogicalConnector(const char* name) {
  return m_pLogicalConnectors ? m_pLogicalConnectors->findLogicalConnector(name) : nullptr;
}

// Answers whether a logical connector accepts a quantity, judged by its first socket only. A
// connector without sockets, or with a socket that has no row, gives HALDEN_ERR_NOCABLE; a listed
// socket with an unsuitable quantity gives the refusal of its row.
int16_t CID5000_Device::zebCheckConnector(const char* name, int32_t quantity) {
  const tLogicalConnector* connector = findLogicalConnector(name);
  if (connector == nullptr) {
    XM_LOG(HLOG_ERROR, "Logical connector '%s' not found : abort", name != nullptr ? name : "");
    return HALDEN_ERR_LOGICAL_NAME;
  }
  char socket[34] = {};
  if (connector->sockets.current > 0 && connector->sockets.elements != nullptr) {
    std::memcpy(socket, connector->sockets.elements[0].socket, sizeof(connector->sockets.elements[0].socket));
  }
  struct TRow {
    const char* socket;
    uint8_t quantities;  // bit q: quantity q accepted
    int16_t refusal;
  };
  static const TRow kRows[] = {
      {"URDI", 0x2B, HALDEN_ERR_PHYS_UNIT}, {"DSO1", 0x01, HALDEN_ERR_PHYS_UNIT}, {"DSO2", 0x01, HALDEN_ERR_PHYS_UNIT},
      {"KV", 0x01, HALDEN_ERR_PHYS_UNIT},   {"TZ", 0x01, HALDEN_ERR_PHYS_UNIT},   {"SZ", 0x02, HALDEN_ERR_PHYS_UNIT},
      {"T/D", 0x14, HALDEN_ERR_NOCABLE},
  };
  int16_t result = HALDEN_ERR_NOCABLE;
  for (const TRow& row : kRows) {
    if (std::strcmp(row.socket, socket) != 0) continue;
    // The limits are tested before the shift, which would be undefined for a negative count. For
    // URDI with 0x2B, quantity 3 tests 0x08, which is set, and is accepted; quantity 2 tests 0x04,
    // which is not set, and is refused.
    const bool accepted = quantity >= 0 && quantity < 8 && (row.quantities & (1u << quantity)) != 0;
    result = accepted ? int16_t(0) : row.refusal;
    break;
  }
  if (result == HALDEN_ERR_PHYS_UNIT) XM_LOG(HLOG_INFO, "Capability request : Physical quantity not supported");
  if (result == HALDEN_ERR_NOCABLE) XM_LOG(HLOG_INFO, "Capability request : Cable not connected");
  return result;
}

int16_t CID5000_Device::setDeviceConnectionState(bool connected) {
  return m_pDeviceState ? m_pDeviceState->setDeviceConnectionState(connected) : int16_t(0);
}

bool CID5000_Device::isDeviceStateReportPending() {
  return m_pDeviceState && m_pDeviceState->isReportPending();
}

// Tells whether the caller runs inside the pass. Such a caller already holds m_DestroyMutex
// through the pass and must not wait for its own end.
bool CID5000_Device::onPassThread() const {
  return m_PassThread.load() == std::this_thread::get_id();
}

// ---- the cyclic scope read ----

int16_t CID5000_Device::_PA_startCyclicScopeRead(uint32_t periodMs) {
  static const char* const kLabel = "CID5000_Device::_PA_startCyclicScopeRead";
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  // A running timer is kept with its present period; only the stop flag is cleared, so a second
  // start does not create a second timer.
  if (m_Timer != 0) {
    m_pXmVD->requestMeasurementStop(false);
    XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, 0);
    return 0;
  }
  // A pass of the stopped read that has not left yet would go on reading
  // once the stop flag is cleared: it leaves first.
  if (!onPassThread()) {
    if (m_DestroyMutex.Lock(kDestroyWaitMs) == 0) m_DestroyMutex.Unlock();
  }
  m_pXmVD->requestMeasurementStop(false);
  for (int16_t attempt = 1; attempt <= kDeviceTimerTries; ++attempt) {
    // A period of 0 is raised to 1. The callback is static and is given the service handle, by
    // which _PACB_Timer finds this object again.
    const uint32_t timer =
        GetPA().os_setLPTimer(&CID5000_Device::_PACB_Timer, periodMs == 0 ? 1 : periodMs, m_ServiceHandle, 0);
    if (timer != 0) {
      m_Timer = timer;
      break;
    }
    XM_LOG(HLOG_ERROR, "os_setLPTimer (%d) failed (%d) : %s", static_cast<int32_t>(m_ServiceHandle.load()),
           GDIERROR_EXE_RE_PROC_UNA, attempt < kDeviceTimerTries ? "try again" : "abort");
    if (attempt == kDeviceTimerTries) {
      m_pXmVD->requestMeasurementStop(true);
      XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, GDIERROR_EXE_RE_PROC_UNA);
      return GDIERROR_EXE_RE_PROC_UNA;
    }
    // The next try uses a new handle. An object that began with 20 reaches at most 29 in one
    // start, nine increments for ten tries, and so does not meet the 30 of the next object.
    ++m_ServiceHandle;
    GetPA().os_delay(100);
  }
  if (const int16_t r = m_pXmVD->_PA_startCyclicDataSpread(periodMs); r != 0) {
    XM_LOG(HLOG_ERROR, "_PA_startCyclicDataSpread failed (%d) : abort : stop cyclic scope reading", r);
    // The timer exists already; without this stop its ticks would go on reading although the start
    // returns an error.
    _PA_stopCyclicScopeRead();
    XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, r);
    return r;
  }
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, 0);
  return 0;
}

int16_t CID5000_Device::_PA_stopCyclicScopeRead() {
  return stopCyclicScopeRead(true);
}

// Stops the timer and the data spread. The flag is set first, so that a running pass ends at its
// next check, and exchange(0) lets only one of several callers kill the timer. Failures are
// logged, and the result is 0 in all cases.
int16_t CID5000_Device::stopCyclicScopeRead(bool waitForPass) {
  XM_LOG(HLOG_TRACE, "-->> CID5000_Device::_PA_stopCyclicScopeRead");
  m_pXmVD->requestMeasurementStop(true);
  if (const uint32_t timer = m_Timer.exchange(0); timer != 0) {
    if (const int16_t r = GetPA().os_killLPTimer(timer); r != 0) XM_LOG(HLOG_WARN, "os_killLPTimer failed (%d) : ignore", r);
  } else {
    XM_LOG(HLOG_TRACE, "Timer already deactivated : continue");
  }
  if (const int16_t r = m_pXmVD->_PA_stopCyclicDataSpread(); r != 0) {
    XM_LOG(HLOG_WARN, "CVD5000_xm::_PA_stopCyclicDataSpread failed (%d) : ignore", r);
  }
  // A running pass sees the stop flag at its next step; the caller returns
  // once it has left, so that a following start cannot run two passes.
  if (waitForPass && !onPassThread()) {
    if (m_DestroyMutex.Lock(kDestroyWaitMs) == 0) m_DestroyMutex.Unlock();
  }
  XM_LOG(HLOG_TRACE, "<<-- CID5000_Device::_PA_stopCyclicScopeRead (%d)", 0);
  return 0;
}

int32_t CID5000_Device::_PACB_Timer(uint32_t serviceHandle, uint32_t*) {
  CXmTickFlight flight;
  CCommTask task(Placeholder_Call);
  std::vector<CVD*> vds;
  if (const int16_t r = GetVDControl().GetAllVDs(kHaldenXmModuleId, vds, &task, nullptr); r != 0) {
    XM_LOG(HLOG_ERROR, "GetAllVDs failed (%d) : abort", r);
    return r;
  }
  int16_t result = 0;
  const bool found = g_ReadTargets.dispatch(
      [&](CID5000_Device* device) {
        // Both conditions must hold: the handle belongs to this tick, and the device's virtual
        // device is still in the list just fetched. A late tick for an object that is gone matches
        // nothing and is only logged.
        return device->getServiceHandle() == serviceHandle &&
               std::find(vds.begin(), vds.end(), static_cast<CVD*>(device->getXmVD())) != vds.end();
      },
      [&](CID5000_Device* device) { result = device->_PACB_CyclicScopeRead(); });
  if (!found) {
    XM_LOG(HLOG_WARN, "Didn't find device for calling back with service handle %d : ignore",
           static_cast<int32_t>(serviceHandle));
  }
  return result;
}

// Derives the trigger value from the last scope block and brings the trigger channel's range up to
// date. Without a trigger channel or a result it returns 0 and changes nothing. In the two
// automatic modes the value comes from the channel's calcTrgVal, otherwise from the level in the
// result.
int16_t CID5000_Device::computeTriggerValue(const char* label) {
  CVD5000_xm& vd = *m_pXmVD;
  IXmChannel* trigger = vd.getTriggerChannel();
  const ZEB_SCOPE& table = vd.getScopeTable();
  const ZEB_SCOPE_RESULT* result = table.result;
  if (trigger == nullptr || result == nullptr) return 0;
  double lo = 0.0;
  double hi = 0.0;
  if (const int16_t r = getFloatRange(3, 0, result->trigRange, &lo, &hi); r != 0) {
    XM_LOG(HLOG_ERROR, "CID5000_Channel::getFloatRange failed (%d) : abort", r);
    return r;
  }
  const int32_t function = table.trigSignal.function;
  toLevelUnit(function, lo, hi);
  const double m = std::max(std::fabs(lo), std::fabs(hi));
  double value = 0.0;
  if (table.mode.meaMode == ZEB_MODE_AUTO_SETUP || table.mode.meaMode == ZEB_MODE_AUTO_LEVEL) {
    if (const int16_t r = trigger->calcTrgVal(&value); r != 0) {
      XM_LOG(HLOG_ERROR, "CID5000_Channel::calcTrgVal failed (%d) : ignore", r);
    }
  } else {
    // The level is a percentage of the larger limit: limits of -10 and 10 with a trigLevel of 25
    // give 2.5. For ZEB_PRESSURE the factor then makes 250000 of it.
    value = m * result->trigLevel * 0.01;
    if (function == ZEB_PRESSURE) value *= 100000.0;
    if (function == ZEB_TEMPERATURE) value += 273.15;
  }
  vd.setTriggerValue(value, true);
  tHaldenRangeRecord range = trigger->getRangeValue();
  // This runs for each block handed on with a trigger channel, so the range is stored and reported
  // only when a limit has changed.
  if (range.minimum != lo || range.maximum != hi) {
    range.minimum = lo;
    range.maximum = hi;
    trigger->setRangeValue(range);
    CCommObject* attribute = trigger->getRangeAttribute();
    CCommTask probe(Placeholder_Call);
    if (attribute != nullptr && attribute->IsCallbackInfoReportAllowed(&probe, nullptr) == 0) {
      if (const int16_t r = trigger->reportRange(); r != 0) {
        XM_LOG(HLOG_ERROR, "%s : StartCallbackInfoReport() on Range failed (%d) : ignore", label, r);
      }
    }
  }
  return 0;
}

// Runs one tick's pass, which repeats as long as blocks arrive and the channels take them. A stop
// request, an empty read, a missing trigger or data not yet fetched end it with 0, and a later
// tick can go on. A failed read or a channel that refuses its data resets the instrument, stops
// the timer and freezes the channels.
int16_t CID5000_Device::_PACB_CyclicScopeRead() {
  static const char* const kLabel = "CID5000_Device::_PACB_CyclicScopeRead";
  CVD5000_xm& vd = *m_pXmVD;
  // Declared before the mutex lock and therefore released after it, so the destructor's wait for
  // the channel users covers the whole pass.
  CChannelUse use(vd.getChannelUsers());
  // The lines of the pass are written together: before each cycle is
  // queued, before a read of the device waits, on a warning or an error.
  CGdiLog::Batch batch(CGdiLog::getLogger(HLOG_GENER));
  XM_LOG(HLOG_TRACE, "==========");
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  CGDIMutexLock destroy(m_DestroyMutex);
  if (!destroy.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get Destroy-Protection-Mutex (%d) : abort", kLabel, destroy.GetResult());
    vd.setActivationStatus(eFrozen, nullptr);
    return destroy.GetResult();
  }
  // Notes the thread of the pass and clears the note on every return. Being declared after the
  // lock, it is cleared before the mutex is released and so cannot wipe the mark of a following
  // pass.
  struct TPassMark {
    std::atomic<std::thread::id>& thread;
    explicit TPassMark(std::atomic<std::thread::id>& t) : thread(t) { thread = std::this_thread::get_id(); }
    ~TPassMark() { thread = std::thread::id(); }
  } mark(m_PassThread);
  for (int32_t pass = 1;; ++pass) {
    if (vd.isMeasurementStopRequested()) {
      XM_LOG(HLOG_ERROR, "%s : Cancel-Request detected : abort with no error", kLabel);
      return 0;
    }
    XM_LOG(HLOG_TRACE, "%s : pass no. %d", kLabel, pass);
    if (const int16_t r = vd._ReadScope(); r != 0) {
      // A read that a stop ended under the pass (the scope reset, the API
      // mutex held by the reset) is the stop, not a failure of the device.
      if (vd.isMeasurementStopRequested()) {
        XM_LOG(HLOG_WARN, "measurement stopped : registerd in timer for cyclic reading : return with OK");
        return 0;
      }
      XM_LOG(HLOG_WARN, "_ReadScope() failed (%d) : abort", r);
      // The error is mapped before the reset, and the mapped code is returned whatever the
      // clean-up yields. The stop below runs on the pass thread, so it does not wait for the mutex
      // this pass holds.
      const int16_t result = vd.signalizeMissingCable(r);
      vd.setActivationStatus(eFrozen, nullptr);
      if (const int16_t c = vd._Reset(); c != 0) XM_LOG(HLOG_WARN, "_Reset() failed (%d) : ignore and continue", c);
      if (const int16_t c = _PA_stopCyclicScopeRead(); c != 0) {
        XM_LOG(HLOG_WARN, "_PA_stopCyclicScopeRead() failed (%d) : ignore and continue", c);
      }
      return result;
    }
    if (vd.isMeasurementStopRequested()) {
      XM_LOG(HLOG_WARN, "measurement stopped : registerd in timer for cyclic reading : return with OK");
      return 0;
    }
    // No block came (time-out or a stored block held the pipe): the next
    // tick, one cycle later, reads again rather than this pass spinning.
    if (vd.lastScopeReadWasEmpty()) return 0;
    const ZEB_SCOPE_RESULT* result = vd.getScopeTable().result;
    const uint32_t status = result != nullptr ? result->status0 : 0;
    const bool clampOpen = (status & kClampOpen) != 0;
    if (clampOpen) XM_LOG(HLOG_WARN, "Current plier opened");
    std::vector<IXmChannel*> clamps;
    vd.findChannelBySocket("SZ", clamps);
    for (IXmChannel* channel : clamps) {
      const int32_t activation = channel->getActivationStatus();
      if (activation == eNotConnected) continue;
      if (clampOpen) {
        channel->setActivationStatus(eNotReady);
      } else if (activation == eNotReady) {
        channel->setActivationStatus(eRunning);
      }
    }
    // A block without a trigger ends the tick before the channels get it; the clamp states have
    // already been updated from its status.
    if ((status & kNoTrigger) != 0) {
      XM_LOG(HLOG_ERROR, "there was no trigger : 0 values transmitted ");
      return 0;
    }
    const std::vector<IXmChannel*> channels = vd.getMeasurementChannels();
    if (vd.getTriggerChannel() != nullptr) {
      // All channels are checked before one of them gets new data, so the block is taken by all or
      // skipped for all and their cycles stay in step. If the data is fetched too slowly, blocks
      // are dropped here. Without a trigger channel this check is not made.
      for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i]->cycleCount() == 0) continue;
        XM_LOG(HLOG_ERROR, "Channel %d '%s' holds data : new data (seq=%d) on all channels skipped : abort with no error",
               static_cast<int32_t>(i), channels[i]->getChannelName(),
               static_cast<int32_t>(vd.getMeasurementList().m_SeqNo));
        return 0;
      }
      if (const int16_t r = computeTriggerValue(kLabel); r != 0) return r;
    }
    for (size_t i = 0; i < channels.size(); ++i) {
      // The first channel that fails ends the pass and the cyclic read. Channels before it have
      // already received the block, but notifyCyclesQueued is then not called for it.
      if (const int16_t r = channels[i]->OnDataReceived(static_cast<int32_t>(i)); r != 0) {
        XM_LOG(HLOG_ERROR, "'%s'::OnDataReceived() failed (%d) : ignore", channels[i]->getChannelName(), r);
        vd._Reset();
        _PA_stopCyclicScopeRead();
        vd.setActivationStatus(eFrozen, nullptr);
        return r;
      }
    }
    vd.notifyCyclesQueued();
  }
}
