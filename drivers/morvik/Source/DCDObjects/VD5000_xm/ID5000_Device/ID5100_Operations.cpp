// The seven device operations of the xm device function object.
#include <cstring>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Device.h"
#include "ServerError.h"
#include "VD5000_xm.h"
#include "XmMessage.h"

namespace morvik {

namespace {

// A name of an application record read within its 33 bytes and always
// ended by a NUL.
struct CBoundedName {
  explicit CBoundedName(const char (&source)[33]) {
    // Copies all 33 bytes and then overwrites the last, so a name without a NUL is cut to 32
    // characters. The array reference lets the compiler reject a source of any other size.
    std::memcpy(text, source, sizeof(text));
    text[sizeof(text) - 1] = '\0';
  }
  char text[33];
};

}  // namespace

// className is kept as a pointer for the trace label and must outlive the operation; the
// constructors below pass string literals.
CID5100_Operation::CID5100_Operation(const char* name, uint32_t operationId, CID5000_Device* owner,
                                     CDCD_ID5000_Device* part, const char* className, bool needsInput,
                                     bool needsOutput)
    : CXmOperationSteps(name, operationId, owner, needsInput, needsOutput), m_pPart(part), m_ClassName(className) {}

// Run tests this for null before it starts the work, which is why the _ExecuteStateRequest bodies
// use the result untested.
CVD5000_xm* CID5100_Operation::VD() const {
  return dynamic_cast<CVD5000_xm*>(GetVD());
}

CGdiLog* CID5100_Operation::Log() const {
  CVD5000_xm* vd = VD();
  return vd != nullptr ? &vd->getLogger(0) : nullptr;
}

// The frame around each operation: trace entry, parameter check, test for the virtual device,
// work, trace exit. Failures also pass through XmApiLeave, so each entry line gets its exit line.
int16_t CID5100_Operation::Run(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label(this, m_ClassName, "_ExecuteStateRequest");
  XmApiEnter(Log(), label);
  // Must come before the work, because the operations dereference m_ptDataWrite and m_ptDataRead
  // without testing them.
  int16_t r = CheckParameters(task, record);
  if (r == 0) r = VD() != nullptr ? _ExecuteStateRequest(label, task, record)
                                  : SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record);
  return XmApiLeave(Log(), label, r, task);
}

// The operation name and the class name in the trace are both made from NAME, so they cannot drift
// apart.
#define XM_DEVICE_OPERATION_CTOR(NAME, ID, INPUT, OUTPUT)                                                   \
  CID5100_OPR_##NAME::CID5100_OPR_##NAME(CID5000_Device* owner, CDCD_ID5000_Device* part)                 \
      : CID5100_Operation(#NAME, ID, owner, part, "CID5100_OPR_" #NAME, INPUT, OUTPUT) {}
// The two flags must match what the operation's body touches: true, false means it may read
// m_ptDataWrite but not write m_ptDataRead. A body that starts to use the other pointer needs its
// flag changed here.
XM_DEVICE_OPERATION_CTOR(init, 5101, true, false)
XM_DEVICE_OPERATION_CTOR(deinit, 5102, false, false)
XM_DEVICE_OPERATION_CTOR(startWatchdog, 5103, true, false)
XM_DEVICE_OPERATION_CTOR(stopWatchdog, 5104, false, false)
XM_DEVICE_OPERATION_CTOR(getSocketProperties, 5105, true, true)
XM_DEVICE_OPERATION_CTOR(getConnectorCapability, 5106, true, true)
XM_DEVICE_OPERATION_CTOR(selfTest, 5107, false, false)
#undef XM_DEVICE_OPERATION_CTOR

namespace {

// CHAN_COUNT while a channel exists; the count's own failure recorded.
int16_t CheckNoChannel(CID5100_Operation& op, CVD5000_xm* vd, CGdiLog* log, const CXmLabel& label,
                       CCommTask* task, EXE_ERROR* record) {
  // Shared by init and deinit: both empty the list of logical connectors, which must not happen
  // while channels still exist.
  uint32_t count = 0;
  if (int16_t r = vd->getChannelCount(task, record, &count); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : CVD5000_xm::getChannelCount failed (%d) : abort", label.c_str(), r);
    return op.SetError(r, task, record);
  }
  if (count > 0) {
    int16_t r = op.SetError(XM_ERR_CHAN_COUNT, task, record);
    XM_LOG(log, XM_LOG_ERROR, "     %s : There are %d referencing channels : operation rejected : abort (%d)",
           label.c_str(), static_cast<int>(count), r);
    return r;
  }
  return 0;
}

}  // namespace

// Checks for channels and for the basic state, rebuilds the connector list from the input and sets
// the ready state last. If the second of three definitions fails, the first stays stored, but the
// state is still basic, so reads of the list are refused and the next init clears it.
int16_t CID5100_OPR_init::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record) {
  CVD5000_xm* vd = VD();
  CGdiLog* log = Log();
  if (int16_t r = CheckNoChannel(*this, vd, log, label, task, record); r != 0) return r;
  // Preset to the error state, so that init is refused unless getDeviceState supplies eBasicState.
  int16_t state = XM_DEVICE_COMM_ERROR;
  vd->getDeviceState(&state);
  if (state != XM_DEVICE_BASIC) {
    const char* name = state == XM_DEVICE_READY ? "eReadyForMeasurement" : "eCommError";
    int16_t r = SetErrorText(XM_ERR_STATE, task, record, "'Device::init'@'%s'", name);
    XM_LOG(log, XM_LOG_ERROR, "     %s : Current device state is '%s' : operation rejected : abort (%d)",
           label.c_str(), name, r);
    return r;
  }
  CID5100_ARO_seqLogicalConnectors* connectors = m_pPart->getLogicalConnectors();
  // Drops what an earlier init that failed midway may have left; otherwise repeating it would hit
  // its own names as duplicates.
  if (int16_t r = connectors->clearLogicalConnectors(); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : clearLogicalConnectors failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  const auto* input = static_cast<const tXmSequence<tConnectorDefinition>*>(task->m_ptDataWrite);
  // An empty list may come without an element pointer. It passes, the loop does not run, and the
  // device becomes ready with no logical connectors.
  if (input->current > 0 && input->elements == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  for (uint32_t i = 0; i < input->current; ++i) {
    const tConnectorDefinition& definition = input->elements[i];
    const CBoundedName logical(definition.logicalName);
    // Exactly one socket is needed: a definition with 0 or 2 socket names is refused, and so is a
    // count of 1 without an element pointer.
    if (definition.socketNames.current != 1 || definition.socketNames.elements == nullptr) {
      int16_t r = SetErrorText(XM_ERR_SOCKET_REF, task, record, "%s", logical.text);
      XM_LOG(log, XM_LOG_ERROR,
             "     %s : The logical connector '%s' is only connectable to one physical socket : abort %d",
             label.c_str(), logical.text, r);
      return r;
    }
    const CBoundedName socket(definition.socketNames.elements[0].text);
    const CConnector::Entry* entry = CConnector::getConnector(socket.text);
    if (entry == nullptr) {
      int16_t r = SetErrorText(XM_ERR_SOCKET_NAME, task, record, "'%s'", socket.text);
      XM_LOG(log, XM_LOG_ERROR, "     %s : Socket '%s' doesn't exist : abort %d", label.c_str(), socket.text, r);
      return r;
    }
    tLogicalConnector connector{};
    std::memcpy(connector.name, logical.text, sizeof(connector.name));
    // Makes room for the single socket. The reference may be used only after the test of the
    // element pointer below, which is how a failed allocation shows.
    tConnectedSocket& connected = XmSeqAt(connector.sockets, 0);
    int16_t r = 0;
    if (connector.sockets.elements == nullptr) {
      r = SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
    } else {
      std::memset(connected.socket, 0, sizeof(connected.socket));
      // Takes the name from the connector table, not from the application. The memset before it
      // and the size less one keep the field terminated.
      std::strncpy(connected.socket, entry->name, sizeof(connected.socket) - 1);
      connected.x = entry->x;
      connected.y = entry->y;
      r = connectors->addLogicalConnector(task, record, &connector);
    }
    // Runs on success and failure alike, because addLogicalConnector made its own copy and this
    // temporary one still belongs to the loop.
    XmSeqFree(connector.sockets);
    if (r != 0) {
      XM_LOG(log, XM_LOG_ERROR, "     %s : addLogicalConnector failed (%d) : abort", label.c_str(), r);
      return r;
    }
  }
  // Passing false for notify sends no report: the caller learns of the change from the result of
  // init, and the new state is recorded as already signaled.
  if (int16_t r = m_pPart->getDeviceState()->setInitState(XM_DEVICE_READY, false, nullptr); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : setInitState failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  return 0;
}

// Refused only in the basic state, so it also works during a communication error. With the link
// down the initialisation state goes from 1 to 0 while the effective state stays 2, and the device
// shows 0 when the link is back.
int16_t CID5100_OPR_deinit::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record) {
  CVD5000_xm* vd = VD();
  CGdiLog* log = Log();
  int16_t state = XM_DEVICE_COMM_ERROR;
  vd->getDeviceState(&state);
  if (state == XM_DEVICE_BASIC) {
    int16_t r = SetErrorText(XM_ERR_STATE, task, record, "'Device::deinit'@'eBasicState'");
    XM_LOG(log, XM_LOG_ERROR,
           "     %s : Current device state is 'eBasicState' : operation rejected : abort (%d)", label.c_str(), r);
    return r;
  }
  // Comes after the state check, the reverse of init: in the basic state the caller gets the state
  // error whether or not channels exist.
  if (int16_t r = CheckNoChannel(*this, vd, log, label, task, record); r != 0) return r;
  if (int16_t r = m_pPart->getLogicalConnectors()->clearLogicalConnectors(); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : clearLogicalConnectors failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  // Set only after the connectors are gone, so a failure before this point leaves the
  // initialisation state unchanged.
  if (int16_t r = m_pPart->getDeviceState()->setInitState(XM_DEVICE_BASIC, false, nullptr); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : setInitState failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  return 0;
}

int16_t CID5100_OPR_startWatchdog::_ExecuteStateRequest(const CXmLabel&, CCommTask*, EXE_ERROR*) {
  return 0;
}

int16_t CID5100_OPR_stopWatchdog::_ExecuteStateRequest(const CXmLabel&, CCommTask* task, EXE_ERROR* record) {
  return SetError(GDIERROR_CALL_NOTAVA, task, record);
}

// Success says that the socket name is in the connector table. The output count is set to 0 before
// the lookup, so the caller finds an empty list after a failure too and never an old count.
int16_t CID5100_OPR_getSocketProperties::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task,
                                                              EXE_ERROR* record) {
  auto* output = static_cast<tXmSequence<uint8_t>*>(task->m_ptDataRead);
  output->current = 0;
  const char* name = static_cast<const char*>(task->m_ptDataWrite);
  if (CConnector::getConnector(name) != nullptr) return 0;
  int16_t r = SetErrorText(XM_ERR_SOCKET_NAME, task, record, "%s", name);
  XM_LOG(Log(), XM_LOG_ERROR, "     %s : getConnector('%s') failed (%d) : abort", label.c_str(), name, r);
  return r;
}

// Answers whether a logical connector can serve a quantity. The logical name is first resolved to
// its physical socket, then that socket is checked against the quantity. The output byte is
// written only when there is an answer, 1 or 0, and is left alone when the call fails.
int16_t CID5100_OPR_getConnectorCapability::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task,
                                                                 EXE_ERROR* record) {
  CVD5000_xm* vd = VD();
  CGdiLog* log = Log();
  tConnectorQuery query;
  // Copied into a local record, which makes no demand on the alignment of the caller's buffer.
  std::memcpy(&query, task->m_ptDataWrite, sizeof(query));
  const CBoundedName logical(query.logicalConnector);
  auto* output = static_cast<uint8_t*>(task->m_ptDataRead);
  std::string physical;
  if (int16_t r = vd->getPhysicalByLogicalConnector(task, record, logical.text, physical); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : getPhysicalByLogicalConnector() failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  // checkConnector delivers both ids, but the answer here needs only its return code.
  int16_t socketId = 0;
  int16_t sensorId = 0;
  int16_t r = vd->checkConnector(task, record, physical.c_str(), query.quantity, false, &socketId, &sensorId);
  if (r == 0) {
    *output = 1;
    return 0;
  }
  // This code is a valid answer, not a failure: the connector does not support the quantity, so
  // the byte becomes 0 and the call succeeds. Any other nonzero code fails the operation.
  if (r == XM_ERR_PHYS_UNIT) {
    *output = 0;
    return 0;
  }
  XM_LOG(log, XM_LOG_ERROR, "     %s : checkConnector() failed (%d) : abort", label.c_str(), r);
  return SetError(r, task, record);
}

int16_t CID5100_OPR_selfTest::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task,
                                                   EXE_ERROR* record) {
  CVD5000_xm* vd = VD();
  CGdiLog* log = Log();
  const uint16_t version = vd->getVersionWord();
  if (version < 0x112) {
    int16_t r = SetErrorText(XM_ERR_WRONG_FIRMWARE, task, record, "%x.%x@%x.%x", version >> 8, version & 0xFF, 1,
                             0x12);
    XM_LOG(log, XM_LOG_ERROR, "     %s : wrong FW version=hx%04x , required=hx%04x for selfTest : abort with %d",
           label.c_str(), version, 0x112, r);
    return r;
  }
  // Both buffers hold seven 16-bit words. The loop fills words 0 to 4 of the request, and words 5
  // and 6 stay zero.
  uint8_t request[14] = {};
  uint8_t reply[14] = {};
  const uint16_t header[5] = {7, 8, 77, 8, 77};
  for (uint32_t i = 0; i < 5; ++i) XmSetWord(request, i, header[i]);
  // Word 0 of the reply is set before the exchange, to the same value as word 0 of the request.
  XmSetWord(reply, 0, 7);
  int16_t r = vd->transceive(task, record, request, reply, 10000);
  // This covers a failure of the exchange itself; the reply may be evaluated only after it has
  // passed.
  if (IsError(r)) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : transceive failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  // The device's own result is in word 6, the last of the reply, and is translated to a driver
  // code before IsError judges it.
  const int16_t status = errorCode_ZuvToMt(XmWord(reply, 6));
  if (IsError(status)) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : server error received (%d) : abort", label.c_str(), status);
    return SetError(status, task, record);
  }
  // A nonzero status that is no error is a warning: it is logged, and the self-test still returns
  // 0.
  if (status != 0) XM_LOG(log, XM_LOG_WARN, "     %s : server warning received (%d) : continue", label.c_str(), status);
  return 0;
}

}  // namespace morvik
