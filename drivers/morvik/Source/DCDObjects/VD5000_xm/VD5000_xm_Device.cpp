// The xm virtual device's view of its device function object (device state,
// logical connectors), its channels by name, and what the shared xm objects
// ask of the driver (CXmDriverPort).
#include <cstring>

#include "CTCtrl.h"
#include "DITError.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "Measurement.h"
#include "VD5000_xm.h"

// Casts the object found by getDeviceObject at run time. Null comes back both when there is no
// such object and when it is of another type, so the callers below test the result before they use
// it.
CDCD_ID5000_Device* CVD5000_xm::getDevice() {
  return dynamic_cast<CID5000_Device*>(getDeviceObject());
}

// Reads the state through the device's state attribute. A missing device and a missing attribute
// give the same code and leave *state untouched. A null state is allowed and turns the call into a
// mere check that the attribute exists.
int16_t CVD5000_xm::getDeviceState(int16_t* state) {
  CDCD_ID5000_Device* device = getDevice();
  morvik::CID5100_ARO_eDeviceState* attribute = device != nullptr ? device->getDeviceState() : nullptr;
  if (attribute == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing device : abort (%d)", "CVD5000_xm::getDeviceState",
           GDIERROR_EXE_DE_FUNCID_UNDEF);
    return GDIERROR_EXE_DE_FUNCID_UNDEF;
  }
  if (state != nullptr) *state = attribute->getState();
  return 0;
}

// Every state but XM_DEVICE_COMM_ERROR counts as connected; a missing device or attribute counts
// as not connected.
bool CVD5000_xm::getConnectionState() {
  CDCD_ID5000_Device* device = getDevice();
  morvik::CID5100_ARO_eDeviceState* attribute = device != nullptr ? device->getDeviceState() : nullptr;
  if (attribute == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing device : abort (%d)", "CVD5000_xm::getConnectionState",
           GDIERROR_EXE_DE_FUNCID_UNDEF);
    return false;
  }
  return attribute->getState() != XM_DEVICE_COMM_ERROR;
}

// Looks the name up in the device's connector sequence. The caller gets the very pointer the
// sequence returned, not a copy. There is no task or record parameter, so errors are noted in a
// local task and the caller learns of them by the return code.
int16_t CVD5000_xm::getLogicalConnector(const char* name, const tLogicalConnector** entry) {
  const CXmLabel label = Label("getLogicalConnector");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  CCommTask own(Placeholder_Call);
  EXE_ERROR scratch{};
  // Common way out for the failures: the scratch record lives only for this call, so it is reset
  // again before the code is returned.
  auto fail = [&](int16_t code) {
    SetError(code, &own, &scratch);
    ResetGDIError(&scratch);
    return Exit(label, code, &own);
  };
  // Cleared before the first check, so that each failure leaves the caller with null instead of an
  // old entry.
  if (entry != nullptr) *entry = nullptr;
  CDCD_ID5000_Device* device = getDevice();
  if (device == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing function object 'Device' : abort (%d)", label.c_str(),
           GDIERROR_EXE_DE_FUNCID_UNDEF);
    return fail(GDIERROR_EXE_DE_FUNCID_UNDEF);
  }
  morvik::CID5100_ARO_seqLogicalConnectors* connectors = device->getLogicalConnectors();
  if (connectors == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing attribute 'LogicalConnector' : abort (%d)", label.c_str(),
           GDIERROR_EXE_DE_FUNCMEM_UNDEF);
    return fail(GDIERROR_EXE_DE_FUNCMEM_UNDEF);
  }
  const tLogicalConnector* found = connectors->findLogicalConnector(name);
  if (found == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : Logical connector '%s' not found : abort (%d)", label.c_str(),
           name != nullptr ? name : "", XM_ERR_LOGICAL_NAME);
    return fail(XM_ERR_LOGICAL_NAME);
  }
  if (entry != nullptr) *entry = found;
  return Exit(label, 0, &own);
}

int16_t CVD5000_xm::getPhysicalByLogicalConnector(CCommTask* task, EXE_ERROR* record, const char* name,
                                                  std::string& socket) {
  const CXmLabel label = Label("getPhysicalByLogicalConnector");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  // Emptied before the lookup; after a failure the caller does not see the socket of an earlier
  // call.
  socket.clear();
  const tLogicalConnector* connector = nullptr;
  if (int16_t r = getLogicalConnector(name, &connector); r != 0) {
    // getLogicalConnector noted its error in a task of its own, so the code is set again here for
    // the caller's task and record, with the name as its text.
    SetErrorText(r, task, record, "%s", name != nullptr ? name : "");
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getLogicalConnector() failed (%d) : abort", label.c_str(), r);
    return Exit(label, r, task);
  }
  // A connector always holds one socket (init stores exactly one); without
  // one the name is empty, and the stored connector is left as it is.
  if (connector->sockets.current > 0 && connector->sockets.elements != nullptr) {
    const tConnectedSocket& first = connector->sockets.elements[0];
    // The length is bounded by the field's size, so a name that fills the field without a
    // terminating zero is still read within it.
    socket.assign(first.socket, strnlen(first.socket, sizeof(first.socket)));
  }
  return Exit(label, 0, task);
}

// Returns the first ready channel whose name matches exactly, case included. Null stands for a
// null name, a failed query and no match alike; a failed query is told apart by the task and
// record.
CMeasChannel* CVD5000_xm::getChannelByName(CCommTask* task, EXE_ERROR* record, const char* name) {
  const CXmLabel label = Label("getChannelByName");
  if (name == nullptr) return nullptr;
  std::vector<CFuncObject*> channels;
  if (int16_t r = getAllChannels(task, record, channels); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getAllChannels() failed (%d) : abort with NULL-object", label.c_str(), r);
    return nullptr;
  }
  for (CFuncObject* object : channels) {
    auto* channel = dynamic_cast<CMeasChannel*>(object);
    if (channel != nullptr && std::strcmp(channel->getChannelName(), name) == 0) return channel;
  }
  return nullptr;
}

// Appends the matching channels to the caller's vector without clearing it first. A quantity of -1
// takes every quantity at the socket. A null socket matches nothing and still succeeds.
int16_t CVD5000_xm::getChannelsBySocket(CCommTask* task, EXE_ERROR* record, const char* socket,
                                        std::vector<CDCD_ID5000_Channel*>& channels, int16_t quantity) {
  const CXmLabel label = Label("getChannelsBySocket");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  // The list is a member shared by all calls, so the lock is held until the loop is done with it.
  // The mutex is not recursive: nothing called from here may come back into this method.
  std::lock_guard<std::mutex> guard(m_ChannelListLock);
  std::vector<CFuncObject*>& all = m_ChannelList;
  if (int16_t r = getAllChannels(task, record, all); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getAllChannels() failed (%d) : abort (%d)", label.c_str(), r, r);
    return Exit(label, SetError(r, task, record), task);
  }
  if (socket != nullptr) {
    for (CFuncObject* object : all) {
      CDCD_ID5000_Channel* channel = XmChannelOf(object);
      if (channel == nullptr) continue;
      if (quantity != -1 && channel->getQuantity() != quantity) continue;
      if (std::strcmp(channel->getSocketName(), socket) == 0) channels.push_back(channel);
    }
  }
  return Exit(label, 0, task);
}

// ---- CXmDriverPort ----

int16_t CVD5000_xm::xmCallbackCode(EXmCallbackCode which) const {
  // There is no default case; a value outside the four enumerators leaves the switch and is
  // answered as not supported.
  switch (which) {
    case EXmCallbackCode::NoReference: return XM_ERR_CS_ECB_NOREF;
    case EXmCallbackCode::NoInfoReport: return XM_ERR_CS_ECB_NOINF;
    case EXmCallbackCode::NoAccept: return XM_ERR_CS_ECB_NOACC;
    case EXmCallbackCode::NotSupported: return XM_ERR_CS_ECB_NOTSUP;
  }
  return XM_ERR_CS_ECB_NOTSUP;
}

// A threshold of 0 lets nothing pass. Otherwise levels up to and including it pass: with a
// threshold of 3, level 3 is logged and level 4 is not.
bool CVD5000_xm::xmLogPasses(int32_t level) {
  const int32_t threshold = m_Log.GetThreshold();
  return threshold != 0 && level <= threshold;
}

// The text goes in as an argument and not as the format, so a percent sign in it is printed as it
// stands.
void CVD5000_xm::xmLogLine(int32_t level, const char* text) {
  XM_LOG(&m_Log, level, "%s", text);
}

int16_t CVD5000_xm::xmQueueReport(CXmReportHooks* attribute, CCommTask* task, EXE_ERROR* record) {
  return m_IrList.push(task, record, attribute);
}

void CVD5000_xm::xmWithdrawReports(CXmReportHooks* attribute) {
  m_IrList.remove(attribute);
}
