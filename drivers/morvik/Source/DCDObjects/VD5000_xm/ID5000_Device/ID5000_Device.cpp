/*
 * Implements the attributes of the device object and that object's setup and teardown. The device
 * state combines an initialisation state with a link flag, and the last value signaled decides
 * whether a change is still owed to the coordinator. The socket names are copied from the
 * connector table at construction. The logical connectors are filled by the init operation,
 * emptied by init and deinit, and readable only in the ready state. Both lists are answered as
 * copies into the caller's record, so the caller never holds the attribute's own storage.
 */
#include "ID5000_Device.h"

#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "VD5000_xm.h"

const char* XmDeviceStateName(int32_t state) {
  if (state == XM_DEVICE_BASIC) return "eBasicState";
  if (state == XM_DEVICE_READY) return "eReadyForMeasurement";
  return "eCommError";
}

namespace morvik {

// ---- the attributes' frame ----

CID5100_Attribute::CID5100_Attribute(const char* name, uint32_t member, CID5000_Device* owner,
                                     CDCD_ID5000_Device* part)
    : CXmAttributeSteps(name, owner->GetVDHandle(), owner->GetFuncHandle(), member, owner, false, true, false, false,
                 true),
      m_pPart(part) {}

// Looks the logger up through the virtual device on every call and gives null when there is no
// virtual device.
CGdiLog* CID5100_Attribute::Log() const {
  CVD5000_xm* vd = getXmVD();
  return vd != nullptr ? &vd->getLogger(0) : nullptr;
}

void CID5100_Attribute::Enter(const CXmLabel& label) const {
  XmApiEnter(Log(), label);
}

// Hands back the result of the trace call, so a step can close its frame and return its code in
// one statement.
int16_t CID5100_Attribute::Leave(const CXmLabel& label, int16_t code, CCommTask* task) const {
  return XmApiLeave(Log(), label, code, task);
}

// The read steps further down write through m_ptDataRead without testing it, so they depend on
// this refusal having come first.
int16_t CID5100_Attribute::_ReadStateBegin(CCommTask* task, EXE_ERROR* record) {
  if (task->m_ptDataRead == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  return 0;
}

int16_t CID5100_Attribute::_AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(XM_ERR_CS_ECB_NOTSUP, task, record);
}

// The default for the attributes; eDeviceState overrides it because it is the one that reports
// changes.
int16_t CID5100_Attribute::_AllowCallbackInfoReport(int32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(XM_ERR_CS_ECB_NOTSUP, task, record);
}

// ---- eDeviceState ----

CID5100_ARO_eDeviceState::CID5100_ARO_eDeviceState(CID5000_Device* owner, CDCD_ID5000_Device* part)
    : CID5100_Attribute("eDeviceState", 1, owner, part) {}

// getNextDataForIr hands out a pointer into this object, so the object must be off the list before
// its members go.
CID5100_ARO_eDeviceState::~CID5100_ARO_eDeviceState() {
  withdrawFromIrList();
}

// The state is copied into a member because the caller receives a pointer that has to outlive this
// call.
void* CID5100_ARO_eDeviceState::getNextDataForIr() {
  m_IrRecord = getState();
  return &m_IrRecord;
}

// Stores the value that was delivered, not the current state. If 1 was handed out and the link
// drops before this call, the state is 2 and the last signaled value becomes 1, so
// areNextDataSignaled stays false and the 2 is still reported. The data must be the int16_t record
// from getNextDataForIr.
void CID5100_ARO_eDeviceState::onNextDataSignaled(void* data) {
  if (data != nullptr) m_LastSignaled = *static_cast<const int16_t*>(data);
}

int16_t CID5100_ARO_eDeviceState::_ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR*) {
  const CXmLabel label(this, "CID5100_ARO_eDeviceState", "_ReadStateResponse");
  Enter(label);
  if (more != nullptr) *more = false;
  const int16_t state = getState();
  std::memcpy(task->m_ptDataRead, &state, sizeof(state));
  // The comparison has to come before the next line overwrites m_LastSignaled. A read counts as
  // delivery, and *report is left as it was when the state is already known.
  if (report != nullptr && state != m_LastSignaled) *report = true;
  m_LastSignaled = state;
  return Leave(label, 0, task);
}

int16_t CID5100_ARO_eDeviceState::_DeleteCommObject(CCommTask* task, EXE_ERROR*) {
  const CXmLabel label(this, "CID5100_ARO_eDeviceState", "_DeleteCommObject");
  Enter(label);
  withdrawFromIrList();
  return Leave(label, 0, task);
}

int16_t CID5100_ARO_eDeviceState::_KillCommObject(CCommTask*, EXE_ERROR*) {
  withdrawFromIrList();
  return 0;
}

// Sends the effective state on a task of its own, as no request of the coordinator is being
// answered here. It does nothing if the state is already signaled or reports are not allowed.
void CID5100_ARO_eDeviceState::reportNow(const CXmLabel& label) {
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  if (areNextDataSignaled() || IsCallbackInfoReportAllowed(&task, nullptr) != 0) return;
  // Read once, so that the value sent is also the value recorded, even if another thread changes
  // the state during the call.
  int16_t state = getState();
  int16_t reported;
  {
    CXmLogCallOut out(XmDriverPortOf(GetVD()));
    reported = CallbackInfoReport(&task, &state, &record, true);
  }
  // A failed report leaves m_LastSignaled alone, so the change stays pending for a later read or
  // report.
  if (int16_t r = reported; r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : CallbackInfoReport on eDeviceState failed (%d : %s) : ignore",
           label.c_str(), r, task.GetErrorText().c_str());
  } else {
    m_LastSignaled = state;
  }
  ResetGDIError(&record);
}

// Only 0 and 1 are accepted, because eCommError follows from the link flag alone and must not be
// stored as an initialisation state.
int16_t CID5100_ARO_eDeviceState::setInitState(int32_t state, bool notify, bool* changed) {
  const CXmLabel label(this, "CID5100_ARO_eDeviceState", "setInitState");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  if (state != XM_DEVICE_BASIC && state != XM_DEVICE_READY) {
    CCommTask own(Placeholder_Call);
    EXE_ERROR record{};
    SetError(XM_ERR_DENIED, &own, &record);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : don't use this function for setting of connection errors : abort (%d)",
           label.c_str(), XM_ERR_DENIED);
    XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (%d : %s)", label.c_str(), XM_ERR_DENIED, own.GetErrorText().c_str());
    ResetGDIError(&record);
    return XM_ERR_DENIED;
  }
  // Compares the stored initialisation state, not the effective one: going from 0 to 1 with the
  // link down counts as changed although getState stays at 2. It must run before the new value is
  // stored.
  if (changed != nullptr) *changed = state != m_InitState;
  m_InitState = state;
  if (!notify) {
    // Takes the effective state rather than the argument: with the link down, setting 1 records 2
    // as signaled, so the 1 is still reported once the link returns.
    m_LastSignaled = static_cast<int16_t>(getState());
  } else {
    reportNow(label);
  }
  XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  return 0;
}

// Leaves m_InitState untouched, so the earlier state comes back with the link: a ready device goes
// from 1 to 2 on loss and to 1 again on reconnection.
int16_t CID5100_ARO_eDeviceState::setConnectionState(bool connected, bool notify, bool* changed) {
  const CXmLabel label(this, "CID5100_ARO_eDeviceState", "setConnectionState");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  if (changed != nullptr) *changed = connected != m_bConnectionState;
  m_bConnectionState = connected;
  if (notify) reportNow(label);
  XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  return 0;
}

// When reports are being switched, a state not yet signaled is sent at once, but only in the
// WORKING or REVISE phase. A missing virtual device counts as INITIALIZED and sends nothing. The
// result is 0 even if the report fails, and the change then stays pending.
int16_t CID5100_ARO_eDeviceState::_AllowCallbackInfoReport(int32_t, CCommTask* task, EXE_ERROR* record) {
  CVD* vd = GetVD();
  const int32_t phase = vd != nullptr ? vd->GetPhase() : INITIALIZED;
  if ((phase != WORKING && phase != REVISE) || areNextDataSignaled()) return 0;
  int16_t state = getState();
  int16_t reported;
  {
    CXmLogCallOut out(XmDriverPortOf(vd));
    reported = CallbackInfoReport(task, &state, record, true);
  }
  if (int16_t r = reported; r != 0) {
    const CXmLabel label(this, "CID5100_ARO_eDeviceState", "_AllowCallbackInfoReport");
    XM_LOG(Log(), XM_LOG_ERROR, "%s : CallbackInfoReport failed (%d) : ignore", label.c_str(), r);
  } else {
    m_LastSignaled = state;
  }
  return 0;
}

// ---- seqSocketNames ----

CID5100_ARO_seqSocketNames::CID5100_ARO_seqSocketNames(CID5000_Device* owner, CDCD_ID5000_Device* part)
    : CID5100_Attribute("seqSocketNames", 2, owner, part) {
  uint32_t count = 0;
  const CConnector::Entry* table = CConnector::getConnectorTable(&count);
  if (!XmSeqReserve(m_Value, count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    tXmName33& name = XmSeqAt(m_Value, i);
    // strncpy writes no terminator when the name fills the space, so the last byte is set
    // separately.
    std::strncpy(name.text, table[i].name, sizeof(name.text) - 1);
    name.text[sizeof(name.text) - 1] = '\0';
  }
}

CID5100_ARO_seqSocketNames::~CID5100_ARO_seqSocketNames() {
  XmSeqFree(m_Value);
}

// Needs no state check, unlike seqLogicalConnectors, since the names come from the connector table
// and not from init.
int16_t CID5100_ARO_seqSocketNames::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label(this, "CID5100_ARO_seqSocketNames", "_ReadStateRequest");
  Enter(label);
  auto* out = static_cast<tXmSequence<tXmName33>*>(task->m_ptDataRead);
  // No memory for the copy fails the read rather than answering an empty
  // list as if the module had no sockets.
  if (!XmSeqCopy(*out, m_Value)) return Leave(label, SetError(GDIERROR_EXE_RE_MEM_UNA, task, record), task);
  return Leave(label, 0, task);
}

// ---- seqLogicalConnectors ----

CID5100_ARO_seqLogicalConnectors::CID5100_ARO_seqLogicalConnectors(CID5000_Device* owner,
                                                                   CDCD_ID5000_Device* part)
    : CID5100_Attribute("seqLogicalConnectors", 3, owner, part) {}

CID5100_ARO_seqLogicalConnectors::~CID5100_ARO_seqLogicalConnectors() {
  XmSeqFree(m_Value);
}

int16_t CID5100_ARO_seqLogicalConnectors::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label(this, "CID5100_ARO_seqLogicalConnectors", "_ReadStateRequest");
  Enter(label);
  // Starts as a communication error, so a missing virtual device is refused like a device that is
  // not ready.
  int16_t state = XM_DEVICE_COMM_ERROR;
  if (CVD5000_xm* vd = getXmVD(); vd != nullptr) vd->getDeviceState(&state);
  if (state != XM_DEVICE_READY) {
    int16_t r = SetErrorText(XM_ERR_STATE, task, record, "'Device::seqLogicalConnectors::Read'@'%s'",
                             state == XM_DEVICE_BASIC ? "eBasicState" : "eCommError");
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : Device and its logical connectors not initialized : abort (%d)",
           label.c_str(), r);
    return Leave(label, r, task);
  }
  auto* out = static_cast<tXmSequence<tLogicalConnector>*>(task->m_ptDataRead);
  if (!XmSeqCopy(*out, m_Value)) return Leave(label, SetError(GDIERROR_EXE_RE_MEM_UNA, task, record), task);
  return Leave(label, 0, task);
}

int16_t CID5100_ARO_seqLogicalConnectors::clearLogicalConnectors() {
  // Frees what each element owns before the count drops, as later loops stop at the count and
  // would no longer reach it.
  for (uint32_t i = 0; i < m_Value.current; ++i) XmElementFree(m_Value.elements[i]);
  m_Value.current = 0;
  return 0;
}

// Stores a copy of the connector, sockets included, so the caller keeps and frees its own. The
// count is raised last, so a failure at any step leaves the visible list as it was.
int16_t CID5100_ARO_seqLogicalConnectors::addLogicalConnector(CCommTask* task, EXE_ERROR* record,
                                                              const tLogicalConnector* connector) {
  const CXmLabel label(this, "CID5100_ARO_seqLogicalConnectors", "addLogicalConnector");
  if (findLogicalConnector(connector->name) != nullptr) {
    int16_t r = SetErrorText(XM_ERR_LOGICAL_EXIST, task, record, "%s@", connector->name);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : The logical connector '%s' already exists : abort (%d)",
           "CID5100_ARO_seqLogicalConnectors::addLogicalConnector", connector->name, r);
    return r;
  }
  const uint32_t index = m_Value.current;
  if (!XmSeqReserve(m_Value, index + 1)) {
    int16_t r = SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : std::sequence::append failed : abort (%d)", label.c_str(), r);
    return r;
  }
  tLogicalConnector& element = m_Value.elements[index];
  // The slot lies beyond the count and may have been used before a clear, so it is freed and
  // zeroed before the copy goes in.
  XmElementFree(element);
  element = {};
  if (!XmElementCopy(element, *connector)) {
    // A copy that failed halfway may already own memory; it is released and the slot zeroed, so
    // nothing half-built remains.
    XmElementFree(element);
    element = {};
    int16_t r = SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : std::sequence::append failed : abort (%d)", label.c_str(), r);
    return r;
  }
  m_Value.current = index + 1;
  return 0;
}

// Compares case-sensitively and within the size of the stored field. The result points into the
// list, so it must not be kept across an add or a clear.
const tLogicalConnector* CID5100_ARO_seqLogicalConnectors::findLogicalConnector(const char* name) const {
  if (name == nullptr) return nullptr;
  for (uint32_t i = 0; i < m_Value.current; ++i) {
    if (std::strncmp(m_Value.elements[i].name, name, sizeof(m_Value.elements[i].name)) == 0)
      return &m_Value.elements[i];
  }
  return nullptr;
}

}  // namespace morvik

// ---- the interface part ----

CVD5000_xm* CDCD_ID5000_Device::getXmVD() const {
  // Null when the virtual device is missing or of another class, so callers have to test the
  // result.
  return dynamic_cast<CVD5000_xm*>(GetVD());
}

int16_t CDCD_ID5000_Device::CreateDCDFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record) {
  // The cast is unchecked: the object must really be a CID5000_Device, as it is passed on as the
  // owner of the members.
  return CreateMembers(object, task, record, static_cast<CID5000_Device*>(object), this);
}

// ---- class 5100 ----

CID5000_Device::CID5000_Device(CVD* vd) : CXmFuncObject("Device", vd, kXmClassDevice, false, true) {}

CID5000_Device::~CID5000_Device() {
  // Out of the virtual device's list already; it and its members go once
  // the event handlers that may have found it there have left.
  CVD5000_xm* vd = getXmVD();
  if (vd != nullptr && !vd->getChannelUsers().waitForEarlier(kXmUsersWaitMs)) {
    XM_LOG(&vd->getLogger(0), XM_LOG_ERROR,
           "     CID5000_Device::~CID5000_Device : device object still in use after %d ms : destroy object",
           static_cast<int>(kXmUsersWaitMs));
  }
}
