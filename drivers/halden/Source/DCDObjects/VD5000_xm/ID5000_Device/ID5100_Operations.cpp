// The operations of the device object: init and deinit of the logical
// connectors, the watchdog, the socket and connector queries and the self
// test.
#include <cstring>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "ID5000_Device.h"
#include "VD5000_xm.h"

// Changes the device's connector list and state, or answers questions about sockets and
// connectors, one operation per call. Run is the common entry: it checks the parameters, then
// hands over to the _ExecuteStateRequest of the operation, which reaches the attributes and the
// virtual device through m_pOwner. init and deinit form a pair around the connector list: both
// refuse while channels exist, init starts only from eBasicState and deinit only from another
// state. The watchdog operations change just which state the application sees.
#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace halden {

namespace {

// Only getSocketProperties looks here. init checks its sockets against the socket names attribute
// instead, so a name added to this table alone does not become usable for a logical connector.
constexpr const char* kSockets[] = {"URDI", "DSO1", "DSO2", "KV", "SZ", "T/D", "TZ"};

}  // namespace

// ---- the frame ----

CID5100_Operation::CID5100_Operation(const char* name, uint32_t operationId, CID5000_Device* owner, const char* label,
                                     bool input, bool output)
    : CXmOperationSteps(name, operationId, owner, input, output), m_pOwner(owner), m_Label(label) {}

// A failed parameter check returns before the entry line is logged, so the trace holds only calls
// that reached the operation. The operations may therefore use the task's input and output
// pointers they declared without checking them again.
int16_t CID5100_Operation::Run(CCommTask* task, EXE_ERROR* record) {
  if (const int16_t r = CheckParameters(task, record); r != 0) return r;
  if (!traced()) return _ExecuteStateRequest(task, record);
  XM_LOG(HLOG_TRACE, "-->> %s", m_Label);
  const int16_t r = _ExecuteStateRequest(task, record);
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", m_Label, r);
  return r;
}

// ---- init ----

CID5100_OPR_init::CID5100_OPR_init(CID5000_Device* owner)
    : CID5100_Operation("init", 5101, owner, "CID5100_OPR_init::_ExecuteStateRequest", true, false) {}

int16_t CID5100_OPR_init::_ExecuteStateRequest(CCommTask* task, EXE_ERROR* record) {
  CID5100_ARO_seqSocketNames* sockets = m_pOwner->getSocketNames();
  CID5100_ARO_seqLogicalConnectors* connectors = m_pOwner->getLogicalConnectors();
  CID5100_ARO_eDeviceState* state = m_pOwner->getDeviceState();
  // The state attribute is not in this list because init can run without it: getCurrentDeviceState
  // then gives eBasicState, and the state change at the end is skipped. The numbers 2 and 3 serve
  // only the log line.
  for (auto [member, present] : {std::pair<int, bool>{2, sockets != nullptr}, {3, connectors != nullptr}}) {
    if (present) continue;
    XM_LOG(HLOG_ERROR, "FuncMember %d doesn't exist : abort", member);
    return SetError(GDIERROR_EXE_DE_FUNCMEM_UNDEF, task, record);
  }
  // The channel count is tested before the state, so an initialized device with open channels
  // answers HALDEN_ERR_CHAN_COUNT, not HALDEN_ERR_STATE.
  uint32_t channels = 0;
  if (const int16_t r = m_pOwner->getXmVD()->getChannelCount(&channels); r != 0) {
    XM_LOG(HLOG_ERROR, "CVD5000_xm::getChannelCount failed : abort");
    return SetError(r, task, record);
  }
  if (channels > 0) {
    XM_LOG(HLOG_ERROR, "%s : There are %d referencing channels : operation rejected : abort", m_Label,
           static_cast<int32_t>(channels));
    return SetError(HALDEN_ERR_CHAN_COUNT, task, record);
  }
  const int32_t current = m_pOwner->getCurrentDeviceState();
  // Both other states are refused, with the state named in the error text: a second init gives
  // 'Device::init'@'eReadyForMeasurement'.
  if (current != eBasicState) {
    XM_LOG(HLOG_ERROR, "Device %s : return %d",
           current == eReadyForMeasurement ? "already initialized" : "not connected", HALDEN_ERR_STATE);
    return SetErrorText(HALDEN_ERR_STATE, task, record, "'Device::init'@'%s'",
                        current == eReadyForMeasurement ? "eReadyForMeasurement" : "eCommError");
  }
  // Clearing comes after all refusals above, so a rejected init leaves the existing list alone. An
  // abort further down keeps the connectors added so far, but the state stays eBasicState, so init
  // can be called again and starts by clearing.
  if (const int16_t r = connectors->clearLogicalConnectors(); r != 0) {
    XM_LOG(HLOG_ERROR, "clearLogicalConnectors failed (%d) : ignore (%d)", r, 0);
  }
  const auto* input = static_cast<const tXmSequence<tLogicalConnector>*>(task->m_ptDataWrite);
  // An empty sequence or a null element pointer skips the loop, and init still succeeds, with no
  // logical connectors defined.
  for (uint32_t i = 0; input->elements != nullptr && i < input->current; ++i) {
    const tLogicalConnector& given = input->elements[i];
    char name[34] = {};
    std::memcpy(name, given.name, sizeof(given.name));
    // Exactly one socket per connector is accepted; zero, two or more, or a null pointer end init
    // with the connector's name as the error text.
    if (given.sockets.current != 1 || given.sockets.elements == nullptr) {
      XM_LOG(HLOG_ERROR, "The logical connector '%s' is only connectable to one physical socket : abort %d", name,
             HALDEN_ERR_SOCKET_REF);
      return SetErrorText(HALDEN_ERR_SOCKET_REF, task, record, "%s", name);
    }
    char socket[34] = {};
    std::memcpy(socket, given.sockets.elements[0].socket, sizeof(given.sockets.elements[0].socket));
    if (!sockets->hasSocket(socket)) {
      XM_LOG(HLOG_ERROR, "Socket '%s' doesn't exist : abort %d", socket, HALDEN_ERR_SOCKET_NAME);
      return SetErrorText(HALDEN_ERR_SOCKET_NAME, task, record, "'%s'", socket);
    }
    tConnectedSocket place{};
    // One byte less than the field is copied into the zeroed structure, so the last byte stays
    // zero and the name is always terminated.
    std::memcpy(place.socket, socket, sizeof(place.socket) - 1);
    // A missing position is no reason to abort: the connector is still added, and x and y keep
    // their initial values.
    if (const ZeConnector* known = CZelibConnector::getConnector(socket); known != nullptr) {
      place.x = known->x;
      place.y = known->y;
    } else {
      XM_LOG(HLOG_WARN, "Connector '%s' not found in CZelibConnector (missing position) : ignore", socket);
    }
    tLogicalConnector element{};
    std::memcpy(element.name, name, sizeof(element.name) - 1);
    // The sequence points at the local place, which lives only for this loop pass, so the pointer
    // must not be kept beyond the call below.
    element.sockets = tXmSequence<tConnectedSocket>{1, 1, &place};
    if (const int16_t r = connectors->addLogicalConnector(element, task, record); r != 0) {
      XM_LOG(HLOG_ERROR, "addLogicalConnector failed (%d) : abort", r);
      return r;
    }
  }
  // Set last, so that eReadyForMeasurement is reached only when every connector of the input has
  // been added.
  if (const int16_t r = state != nullptr ? state->setDeviceInitState(eReadyForMeasurement) : int16_t(0); r != 0) {
    XM_LOG(HLOG_ERROR, "setDeviceInitState failed (%d) : abort", r);
    return SetError(r, task, record);
  }
  return 0;
}

// ---- deinit ----

CID5100_OPR_deinit::CID5100_OPR_deinit(CID5000_Device* owner)
    : CID5100_Operation("deinit", 5102, owner, "CID5100_OPR_deinit::_ExecuteStateRequest", false, false) {}

int16_t CID5100_OPR_deinit::_ExecuteStateRequest(CCommTask* task, EXE_ERROR* record) {
  CID5100_ARO_seqLogicalConnectors* connectors = m_pOwner->getLogicalConnectors();
  CID5100_ARO_eDeviceState* state = m_pOwner->getDeviceState();
  // Unlike init, deinit requires the state attribute, since it reads and sets the state through it
  // directly.
  for (auto [member, present] : {std::pair<int, bool>{3, connectors != nullptr}, {1, state != nullptr}}) {
    if (present) continue;
    XM_LOG(HLOG_ERROR, "FuncMember %d doesn't exist : abort", member);
    return SetError(GDIERROR_EXE_DE_FUNCMEM_UNDEF, task, record);
  }
  // Only eBasicState is refused, so deinit also works from eCommError. This test precedes the
  // channel count, the reverse of init.
  if (state->getCurrentState() == eBasicState) {
    XM_LOG(HLOG_ERROR, "Device and its logical connectors already deinitialized : return %d", HALDEN_ERR_STATE);
    return SetErrorText(HALDEN_ERR_STATE, task, record, "'Device::deinit'@'eBasicState'");
  }
  uint32_t channels = 0;
  if (const int16_t r = m_pOwner->getXmVD()->getChannelCount(&channels); r != 0) {
    XM_LOG(HLOG_ERROR, "CVD5000_xm::getChannelCount failed : abort");
    return SetError(r, task, record);
  }
  if (channels > 0) {
    XM_LOG(HLOG_WARN, "%s : There are %d existing channels : abort", m_Label, static_cast<int32_t>(channels));
    return SetError(HALDEN_ERR_CHAN_COUNT, task, record);
  }
  connectors->clearLogicalConnectors();
  if (const int16_t r = state->setDeviceInitState(eBasicState); r != 0) {
    XM_LOG(HLOG_ERROR, "setDeviceInitState failed (%d) : abort", r);
    return SetError(r, task, record);
  }
  return 0;
}

// ---- the watchdog ----

CID5100_OPR_startWatchdog::CID5100_OPR_startWatchdog(CID5000_Device* owner)
    : CID5100_Operation("startWatchdog", 5103, owner, "CID5100_OPR_startWatchdog::_ExecuteStateRequest", true,
                        false) {}

int16_t CID5100_OPR_startWatchdog::_ExecuteStateRequest(CCommTask*, EXE_ERROR*) {
  // The flag must change before the report call, because it decides which state is visible. With
  // init state 1, current state 2 and 1 last reported, switching it on makes 2 visible, which
  // differs and is due for a report.
  m_pOwner->setWatchdog(true);
  if (CID5100_ARO_eDeviceState* state = m_pOwner->getDeviceState(); state != nullptr) state->startReportIfChanged(true);
  return 0;
}

CID5100_OPR_stopWatchdog::CID5100_OPR_stopWatchdog(CID5000_Device* owner)
    : CID5100_Operation("stopWatchdog", 5104, owner, "CID5100_OPR_stopWatchdog::_ExecuteStateRequest", false,
                        false) {}

int16_t CID5100_OPR_stopWatchdog::_ExecuteStateRequest(CCommTask*, EXE_ERROR*) {
  // Here too the flag goes first: the visible state falls back to the init state, and the
  // comparison with the last reported one has to use that.
  m_pOwner->setWatchdog(false);
  if (CID5100_ARO_eDeviceState* state = m_pOwner->getDeviceState(); state != nullptr) state->startReportIfChanged(true);
  return 0;
}

// ---- the queries ----

CID5100_OPR_getSocketProperties::CID5100_OPR_getSocketProperties(CID5000_Device* owner)
    : CID5100_Operation("getSocketProperties", 5105, owner, "CID5100_OPR_getSocketProperties::_ExecuteStateRequest",
                        true, true) {}

int16_t CID5100_OPR_getSocketProperties::_ExecuteStateRequest(CCommTask* task, EXE_ERROR* record) {
  // Bytes 4 to 7 of the output are zeroed before the name is checked, so they are defined for a
  // refused socket as well.
  const uint32_t none = 0;
  std::memcpy(static_cast<uint8_t*>(task->m_ptDataRead) + 4, &none, sizeof(none));
  // The 33 copied bytes leave the 34th at zero, so even a name that fills its whole field is
  // terminated for strcmp.
  char name[34] = {};
  std::memcpy(name, task->m_ptDataWrite, 33);
  // The match is exact and case-sensitive: "DSO1" succeeds, "dso1" ends in HALDEN_ERR_SOCKET_NAME.
  for (const char* socket : kSockets) {
    if (std::strcmp(socket, name) == 0) return 0;
  }
  XM_LOG(HLOG_ERROR, "Socket Name doesn't exist() : abort");
  return SetErrorText(HALDEN_ERR_SOCKET_NAME, task, record, "%s", name);
}

CID5100_OPR_getConnectorCapability::CID5100_OPR_getConnectorCapability(CID5000_Device* owner)
    : CID5100_Operation("getConnectorCapability", 5106, owner,
                        "CID5100_OPR_getConnectorCapability::_ExecuteStateRequest", true, true) {}

int16_t CID5100_OPR_getConnectorCapability::_ExecuteStateRequest(CCommTask* task, EXE_ERROR* record) {
  tConnectorQuery query{};
  std::memcpy(&query, task->m_ptDataWrite, sizeof(query));
  char name[34] = {};
  std::memcpy(name, query.logicalConnector, sizeof(query.logicalConnector));
  const int16_t r = m_pOwner->zebCheckConnector(name, query.quantity);
  // The answer is written before the result is judged, so the output byte is 0 on every failure,
  // including those returned as errors.
  const uint8_t capable = r == 0 ? 1 : 0;
  std::memcpy(task->m_ptDataRead, &capable, sizeof(capable));
  // A wrong quantity or a missing cable is a valid answer, not a failed call: the operation
  // returns 0 with the byte at 0. An unknown logical name does fail, with that name in the error
  // text.
  if (r == 0 || r == HALDEN_ERR_PHYS_UNIT || r == HALDEN_ERR_NOCABLE) return 0;
  XM_LOG(HLOG_ERROR, "zebCheckConnector failed (%d) : abort", r);
  if (r == HALDEN_ERR_LOGICAL_NAME) return SetErrorText(r, task, record, "%s", name);
  return SetError(r, task, record);
}

// ---- the self test ----

CID5100_OPR_selfTest::CID5100_OPR_selfTest(CID5000_Device* owner)
    : CID5100_Operation("selfTest", 5107, owner, "CID5100_OPR_selfTest::_ExecuteStateRequest", false, false) {}

// Run logs nothing for this operation because traced() is false, so the entry and exit lines are
// written here, after a separator. Each return path needs its own exit line.
int16_t CID5100_OPR_selfTest::_ExecuteStateRequest(CCommTask* task, EXE_ERROR* record) {
  XM_LOG(HLOG_TRACE, "==========");
  XM_LOG(HLOG_TRACE, "-->> %s", m_Label);
  const int16_t r = m_pOwner->getXmVD()->_SelfTest(task, record);
  if (r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::_SelfTest failed (%d) : abort", m_Label, r);
    XM_LOG(HLOG_TRACE, "<<-- %s (%d)", m_Label, r);
    return SetError(r, task, record);
  }
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", m_Label, 0);
  return 0;
}

}  // namespace halden
