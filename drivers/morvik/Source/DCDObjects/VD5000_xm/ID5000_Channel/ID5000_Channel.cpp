/*
 * Carries a measurement channel from creation to deletion and decides, in between, which
 * operations it may run and which channels change state with it. Creation runs under the virtual
 * device's general mutex and sets m_bReady as its last step; deletion and killing clear that flag
 * before they take anything apart. isOperationAllowed only checks an operation and tells the state
 * it leads to, while setMeasState makes the move for one channel or for its whole stream group.
 * The virtual device holds what the channels have in common: the measurement, the global state,
 * the report queue and the logical connectors. Channels on one socket with the same quantity share
 * range and coupling, so getRefChannels finds them together.
 */
#include "ID5000_Channel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Device.h"
#include "VD5000_xm.h"

namespace {

constexpr const char* kClass = "CDCD_ID5000_Channel";
// The error lines of isOperationAllowed use this fixed text, while its entry and exit traces use
// the label built from the object.
constexpr const char* kAllowedLabel = "CDCD_ID5000_Channel::isOperationAllowed";

// Skips null and keeps the order of first appearance. setMeasState needs this because the trigger
// channel can also be a member of the measurement, and the calling channel is already first in its
// group; a channel listed twice would be reported twice.
void AppendOnce(std::vector<CDCD_ID5000_Channel*>& list, CDCD_ID5000_Channel* channel) {
  if (channel != nullptr && std::find(list.begin(), list.end(), channel) == list.end()) list.push_back(channel);
}

}  // namespace

// The cast goes to the final class first and then converts to its channel part, so a function
// object of another class, or a null pointer, gives null.
CDCD_ID5000_Channel* XmChannelOf(CFuncObject* object) {
  return dynamic_cast<CID5000_Channel*>(object);
}

CDCD_ID5000_Channel* XmChannelOf(CMeasChannel* channel) {
  return dynamic_cast<CDCD_ID5000_Channel*>(channel);
}

// ---- the interface part ----

CDCD_ID5000_Channel::CDCD_ID5000_Channel(CGdiLog* log) : m_CycleQueue(log) {}

CDCD_ID5000_Channel::~CDCD_ID5000_Channel() = default;

// Null when the owner is no CVD5000_xm. Methods here that need the virtual device test for this
// and mostly answer GDIERROR_EXE_DE_FUNCID_UNDEF.
CVD5000_xm* CDCD_ID5000_Channel::getXmVD() const {
  return dynamic_cast<CVD5000_xm*>(GetVD());
}

CGdiLog* CDCD_ID5000_Channel::Log() const {
  CVD5000_xm* vd = getXmVD();
  return vd != nullptr ? &vd->getLogger(0) : nullptr;
}

CXmLabel CDCD_ID5000_Channel::Label(const char* method) const {
  return CXmLabel(this, kClass, method);
}

int16_t CDCD_ID5000_Channel::Exit(const CXmLabel& label, int16_t code, CCommTask* task) const {
  return XmTraceExit(GetPort(), label, code, task);
}

// The value passes through uint16_t so that a negative one is not sign-extended: -1 becomes 65535
// and not 0xFFFFFFFF.
uint32_t CDCD_ID5000_Channel::getMeasState() const {
  return m_pChannelState ? static_cast<uint32_t>(static_cast<uint16_t>(m_pChannelState->getValue())) : XM_MEAS_BASIC;
}

// Without the attribute the channel counts as running, so neither the cable check nor the frozen
// check of isOperationAllowed refuses it.
int16_t CDCD_ID5000_Channel::getActivationStatus() const {
  return m_pActivationStatus ? m_pActivationStatus->getValue() : int16_t{XM_ACT_RUNNING};
}

int16_t CDCD_ID5000_Channel::CreateDCDFuncObject(CFuncObject*, CCommTask* task, EXE_ERROR* record) {
  return Record(GDIERROR_CALL_NOTEXE, task, record);
}

// The checks that can refuse a channel (name, device state, connector) come before any member is
// made. A failure at any step leaves m_bReady false.
int16_t CDCD_ID5000_Channel::CreateDCDFuncObject(CID5000_Channel* channel, const ChannelCreateParam* createParam,
                                                 CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("CreateDCDFuncObject");
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "===API===========================");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  // Each way out passes through here, so that the opening trace frame is always closed; the inner
  // function's returns arrive through result.
  auto leave = [&](int16_t code) {
    Exit(label, code, task);
    XM_LOG(Log(), XM_LOG_TRACE, "===API-END=======================");
    return code;
  };
  // The parameters are kept before the checks because existChannel, the error texts, the connector
  // check and getRefChannels all work from m_CreateParam.
  KeepCreateParam(createParam);
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return leave(Record(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record));
  // Held from the name check until m_bReady is set. Two creations under this mutex therefore
  // cannot both find the same name free.
  CGDIMutex& general = vd->getGeneralMutex();
  if (int16_t r = general.Lock(); r != 0) {
    Record(r, task, record);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : Didn't get general mutex (%d) : abort", l, r);
    return leave(r);
  }
  // The work sits in a function of its own so that its many early returns all reach the single
  // Unlock below.
  const int16_t result = [&]() -> int16_t {
    if (int16_t r = existChannel(&m_CreateParam); r != 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : Channel '%s' already exists : abort (%d)", l,
             m_CreateParam.channelName, r);
      // existChannel records nothing in the caller's task, so its code is recorded here. Only the
      // duplicate name gets a text with the name; other codes come from listing the channels.
      if (r == XM_ERR_CHANNEL_EXIST)
        return GetObjectRef()->SetErrorText(r, task, record, "'%s'", m_CreateParam.channelName);
      return Record(r, task, record);
    }
    int16_t state = XM_DEVICE_BASIC;
    if (int16_t r = vd->getDeviceState(&state); r != 0) {
      Record(r, task, record);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : getDeviceState() failed (%d) : abort", l, r);
      return r;
    }
    if (state != XM_DEVICE_READY) {
      // Any state other than basic and ready is named eCommError in the text.
      const char* name = state == XM_DEVICE_BASIC ? "eBasicState" : "eCommError";
      GetObjectRef()->SetErrorText(XM_ERR_STATE, task, record, "'CreateChannel'@'%s'", name);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : Wrong state of device ('%s') : 'eReadyForMeasurement' required : abort",
             l, name);
      return XM_ERR_STATE;
    }
    const tLogicalConnector* connector = nullptr;
    if (int16_t r = vd->getLogicalConnector(m_CreateParam.logicalConnector, &connector); r != 0) {
      GetObjectRef()->SetErrorText(r, task, record, "%s", m_CreateParam.logicalConnector);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : getLogicalConnector() failed (%d) : abort", l, r);
      return r;
    }
    // One byte more than is copied: the 33 bytes start as zero and at most 32 are filled, so the
    // text ends in NUL even when the source uses all 32. A connector without sockets leaves it
    // empty, and checkConnector decides on that.
    char socket[33] = {};
    if (connector->sockets.current > 0 && connector->sockets.elements != nullptr)
      std::memcpy(socket, connector->sockets.elements[0].socket, sizeof(socket) - 1);
    // Fills m_SocketId and m_SensorId, which later checks rely on; isOperationAllowed picks its
    // socket restrictions by m_SocketId.
    if (int16_t r = vd->checkConnector(task, record, socket, m_CreateParam.quantity, true, &m_SocketId, &m_SensorId);
        r != 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : checkConnector() failed (%d) : abort", l, r);
      return r;
    }
    // From here the attributes and operations exist. The lines below use m_pName,
    // m_pCalibrationState, m_pRangeAndResolution and m_pCoupling without a null test, so they must
    // stay after this call.
    if (int16_t r = MakeMembers(channel, this, task, record); r != 0) return r;
    for (COperation* operation : OwnOperations()) {
      if (int16_t r = operation->Create(task, record); r != 0) return r;
    }
    if (int16_t r = CreateControlOperations(task, record); r != 0) return r;
    m_pName->setValue(m_CreateParam.channelName);
    int16_t calibration = 0;
    // Only an error ends the creation; a warning code from the module lets it go on with the state
    // received.
    if (int16_t r = retrieveCalibrationState(task, record, &calibration); GetObjectRef()->IsError(r)) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : retrieveCalibrationState failed (%d) : abort", l, r);
      return Record(r, task, record);
    }
    // A state outside 0..3, such as 4, leaves the attribute as it was made. Setting both values
    // makes the state count as already reported, so it alone causes no report when the attribute
    // is created.
    if (calibration >= 0 && calibration <= 3) m_pCalibrationState->setBoth(calibration);
    std::vector<CDCD_ID5000_Channel*> siblings;
    if (int16_t r = getRefChannels(task, record, siblings); r != 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : getRefChannels failed (%d) : abort", l, r);
      return Record(r, task, record);
    }
    // One other channel is enough, since channels on the same socket and quantity are kept at one
    // range and coupling. The codes are taken along with the values because getChannelFloatRange
    // works from m_RangeCode. Only the pending values are set here, so where they differ from the
    // reported ones CreateCommObject queues a report.
    for (CDCD_ID5000_Channel* sibling : siblings) {
      if (sibling == this) continue;
      if (sibling->m_pRangeAndResolution) m_pRangeAndResolution->setValue(sibling->m_pRangeAndResolution->getValue());
      m_RangeCode = sibling->m_RangeCode;
      if (sibling->m_pCoupling) m_pCoupling->setValue(sibling->m_pCoupling->getValue());
      m_CouplingCode = sibling->m_CouplingCode;
      break;
    }
    // Last on purpose: once the flag is set, other threads can find the channel through the
    // virtual device's lists and will use its members.
    m_bReady = true;
    return 0;
  }();
  general.Unlock();
  return leave(result);
}

// Compares the name with those of the listed channels. Null parameters or a missing virtual device
// count as no duplicate and give 0; a failed listing gives its own code, so a nonzero result does
// not always mean that the name is taken.
int16_t CDCD_ID5000_Channel::existChannel(const ChannelCreateParam* createParam) {
  const CXmLabel label = Label("existChannel");
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  CVD5000_xm* vd = getXmVD();
  if (createParam == nullptr || vd == nullptr) {
    XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (OK) : channel doesn't exist", l);
    return 0;
  }
  // The listing gets its own task and error record so that a failure does not mark the caller's;
  // the record is released before the result is looked at, on success as well.
  CCommTask own(Placeholder_Call);
  EXE_ERROR scratch{};
  std::vector<CFuncObject*> channels;
  const int16_t r = vd->getAllChannels(&own, &scratch, channels);
  ResetGDIError(&scratch);
  if (r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : getAllChannels() failed (%d) : abort", l, r);
    return Exit(label, r, &own);
  }
  for (CFuncObject* object : channels) {
    CDCD_ID5000_Channel* channel = XmChannelOf(object);
    // The channel itself is left out because its kept parameters already carry the name being
    // looked for.
    if (channel == nullptr || channel == this) continue;
    // The comparison is case-sensitive and reads no further than the size of the name member.
    if (std::strncmp(channel->m_CreateParam.channelName, createParam->channelName,
                     sizeof(createParam->channelName)) == 0) {
      XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (%d) : channel already exists", l, XM_ERR_CHANNEL_EXIST);
      return XM_ERR_CHANNEL_EXIST;
    }
  }
  XM_LOG(Log(), XM_LOG_TRACE, "<<-- %s (OK) : channel doesn't exist", l);
  return 0;
}

// Checks in a fixed order: what the socket supports, then state and activation of each channel
// concerned, then for range and coupling the states of the channels sharing them. The first
// refusal is recorded and returned, so the order decides which error a caller sees.
int16_t CDCD_ID5000_Channel::isOperationAllowed(CCommTask* task, EXE_ERROR* record, uint32_t kind,
                                                uint32_t* current, uint32_t* next) {
  const CXmLabel label = Label("isOperationAllowed");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return Exit(label, Record(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  const char* name = getChannelName();
  const std::string socket = getSocketName();
  auto object = GetObjectRef();
  // These sockets refuse single values in every state: with m_SocketId 4, preparing for single
  // data gives XM_ERR_MEASMODE before the state table is asked. current and next are not written
  // in that case, nor by the streaming check below.
  if (kind == XM_OP_PREPARE_SINGLE && (m_SocketId == 2 || m_SocketId == 4 || m_SocketId == 7)) {
    object->SetErrorText(XM_ERR_MEASMODE, task, record, "%s(%s)@'preparedForSingleData'", name, socket.c_str());
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : Socket '%s' doesn't support DMM::getValue : abort(%d)", kAllowedLabel,
           socket.c_str(), XM_ERR_MEASMODE);
    return Exit(label, XM_ERR_MEASMODE, task);
  }
  if (kind == XM_OP_PREPARE_STREAM && m_SocketId == 8) {
    object->SetErrorText(XM_ERR_MEASMODE, task, record, "%s(%s)@'preparedForDataStream'", name, socket.c_str());
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : Socket '%s' doesn't support data streaming : abort(%d)", kAllowedLabel,
           socket.c_str(), XM_ERR_MEASMODE);
    return Exit(label, XM_ERR_MEASMODE, task);
  }
  const uint32_t own = getMeasState();
  if (current != nullptr) *current = own;
  // A data stream is prepared, started and stopped for all channels of the measurement together,
  // so each of them must allow the step. Finishing concerns the group only when this channel is
  // prepared for a stream; from another state only this channel is checked.
  std::vector<CDCD_ID5000_Channel*> group{this};
  if (kind == XM_OP_START || kind == XM_OP_STOP || kind == XM_OP_PREPARE_STREAM ||
      (kind == XM_OP_FINISH && own == XM_MEAS_PREPARED_STREAM)) {
    for (CMeasChannel* member : vd->getMeasurement().getChannels()) {
      CDCD_ID5000_Channel* channel = XmChannelOf(member);
      if (channel != nullptr && channel != this) group.push_back(channel);
    }
  }
  // The pair (state, kind) of a channel in the table; STATE naming the
  // listed channel otherwise.
  auto lookUp = [&](CDCD_ID5000_Channel* channel, const char* firstName) -> int16_t {
    // The defaults stay in the error text when the table supplies no name.
    const char* operationName = "unknown";
    const char* stateName = "unknown";
    uint32_t state = 0;
    const int16_t r =
        vd->determineNewMeasState(channel->getMeasState(), kind, &state, &operationName, &stateName, nullptr);
    if (r != 0) {
      object->SetErrorText(XM_ERR_STATE, task, record, "'%s.%s'@'%s.%s'", firstName, operationName,
                           channel->getChannelName(), stateName);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : operation '%s.%s' not possible in measurement state '%s.%s' : abort",
             kAllowedLabel, firstName, operationName, channel->getChannelName(), stateName);
      return XM_ERR_STATE;
    }
    // Written anew for each channel looked up, so the caller gets the state found for the last
    // one.
    if (next != nullptr) *next = state;
    return 0;
  };
  for (CDCD_ID5000_Channel* channel : group) {
    // The state is tested before the activation: a channel that is both in a wrong state and
    // without a cable answers XM_ERR_STATE.
    if (int16_t r = lookUp(channel, channel->getChannelName()); r != 0) return Exit(label, r, task);
    const int16_t activation = channel->getActivationStatus();
    const char* operationName = CVD5000_xm::measOperationName(kind);
    // Stop and finish stay possible without a cable, so that a measurement can still be ended
    // after the cable was pulled.
    if (activation == XM_ACT_NOT_CONNECTED && kind != XM_OP_STOP && kind != XM_OP_FINISH) {
      object->SetErrorText(XM_ERR_NOCABLE, task, record, "%s(%s)", channel->getChannelName(),
                           channel->getSocketName());
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : channel '%s' is not connected , '%s' not possible  : abort (%d)",
             kAllowedLabel, channel->getChannelName(), operationName, XM_ERR_NOCABLE);
      return Exit(label, XM_ERR_NOCABLE, task);
    }
    // Freezing bars only the reading of single values; the other operations pass this check.
    if (activation == XM_ACT_FROZEN && kind == XM_OP_GET_VALUE) {
      Record(XM_ERR_FROZEN, task, record);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : channel '%s' is frozen , '%s' not possible  : abort (%d)", kAllowedLabel,
             channel->getChannelName(), operationName, XM_ERR_FROZEN);
      return Exit(label, XM_ERR_FROZEN, task);
    }
  }
  // A new range or coupling also applies to the siblings on the socket, so their states must
  // permit it too. The text then names both sides: setting the range on channel A while sibling B
  // is measuring gives A with the operation and B with its state.
  if (kind == XM_OP_SET_RANGE || kind == XM_OP_SET_COUPLING) {
    std::vector<CDCD_ID5000_Channel*> siblings;
    if (int16_t r = getRefChannels(task, record, siblings); r != 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : getRefChannels failed (%d : %s) : abort", kAllowedLabel, r,
             task != nullptr ? task->GetErrorText().c_str() : "");
      return Exit(label, r, task);
    }
    for (CDCD_ID5000_Channel* channel : siblings) {
      if (int16_t r = lookUp(channel, name); r != 0) return Exit(label, r, task);
    }
  }
  return Exit(label, 0, task);
}

// Moves the states without asking the state table; that check belongs to isOperationAllowed. The
// error record is not used, so failures come back only as the result.
int16_t CDCD_ID5000_Channel::setMeasState(CCommTask* task, EXE_ERROR*, uint32_t state, bool report) {
  const CXmLabel label = Label("setMeasState");
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return Exit(label, GDIERROR_EXE_DE_FUNCID_UNDEF, task);
  std::vector<CDCD_ID5000_Channel*> group{this};
  const uint32_t own = getMeasState();
  // Stays as it is, and is written back unchanged, unless the stream group moves below.
  uint32_t global = vd->getGlobalMeasState();
  CMeasurement& measurement = vd->getMeasurement();
  // Leaving a stream state, or entering the prepared one, moves the trigger channel and all
  // measurement channels and makes the new state the global one. For example, a measuring channel
  // set to XM_MEAS_BASIC takes its whole group along, while a basic channel set to basic changes
  // alone.
  if (own == XM_MEAS_PREPARED_STREAM || own == XM_MEAS_MEASURING || state == XM_MEAS_PREPARED_STREAM) {
    AppendOnce(group, XmChannelOf(measurement.m_pTriggerChannel));
    for (CMeasChannel* member : measurement.getChannels()) AppendOnce(group, XmChannelOf(member));
    global = state;
  }
  CGDIMutex& queue = vd->getIrList().getQueueMutex();
  // The report queue stays locked over all the changes and pushes below, and lockForPause must
  // leave this same mutex held for the Unlock at the end. When it fails, neither the global state
  // nor any channel has changed yet.
  if (report) {
    if (int16_t r = vd->getIrList().lockForPause(l); r != 0) return Exit(label, r, nullptr);
  }
  vd->setGlobalMeasState(global);
  // A state above XM_MEAS_MEASURING is not stored in the attributes, though with report set they
  // are still queued.
  const bool inTable = state <= XM_MEAS_MEASURING;
  for (CDCD_ID5000_Channel* channel : group) {
    morvik::CID5200_ARO_eChannelState* attribute = channel->m_pChannelState.get();
    if (attribute == nullptr) continue;
    if (inTable) attribute->setValue(static_cast<int16_t>(state));
    if (report) {
      vd->getIrList().push(task, nullptr, attribute);
    } else if (inTable) {
      // Without a report the new state is also marked as reported, so that the attribute does not
      // look changed and cause a report later.
      attribute->setReported(static_cast<int16_t>(state));
    }
  }
  if (report) queue.Unlock();
  return Exit(label, 0, task);
}

// Never frees or hands over anything: the pointer leads into the connector's socket list or to a
// static empty text. Callers can pass it on as a string even after a failed lookup.
const char* CDCD_ID5000_Channel::getSocketName(CCommTask* task, EXE_ERROR* record) {
  static const char kNone[33] = {};
  const CXmLabel label = Label("getSocketName");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  CVD5000_xm* vd = getXmVD();
  const tLogicalConnector* connector = nullptr;
  const int16_t r = vd != nullptr ? vd->getLogicalConnector(m_CreateParam.logicalConnector, &connector)
                                  : int16_t(GDIERROR_EXE_DE_FUNCID_UNDEF);
  if (r != 0) {
    Record(r, task, record);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : getLogicalConnector() failed (%d : %s) : abort", label.c_str(), r,
           task != nullptr ? task->GetErrorText().c_str() : "");
    Exit(label, r, task);
    return kNone;
  }
  Exit(label, 0, task);
  if (connector->sockets.current == 0 || connector->sockets.elements == nullptr) return kNone;
  return connector->sockets.elements[0].socket;
}

// For callers that want the name without an error entry: a failed lookup ends in the local record
// and is dropped. The name does not point into that record, so it outlives the reset.
const char* CDCD_ID5000_Channel::getSocketName() {
  CCommTask own(Placeholder_Call);
  EXE_ERROR scratch{};
  const char* name = getSocketName(&own, &scratch);
  ResetGDIError(&scratch);
  return name;
}

// The socket name comes from the form that records nothing, so what reaches the caller's task
// comes from the search by socket and quantity.
int16_t CDCD_ID5000_Channel::getRefChannels(CCommTask* task, EXE_ERROR* record,
                                            std::vector<CDCD_ID5000_Channel*>& channels) {
  const CXmLabel label = Label("getRefChannels");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return Exit(label, Record(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  return Exit(label, vd->getChannelsBySocket(task, record, getSocketName(), channels, m_CreateParam.quantity), task);
}

int16_t CDCD_ID5000_Channel::checkChannelConnector(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("checkChannelConnector");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return Exit(label, Record(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  // The ids found are dropped; m_SocketId and m_SensorId keep the values from the creation.
  int16_t socket = 0, sensor = 0;
  return Exit(label, vd->checkConnector(task, record, getSocketName(), m_CreateParam.quantity, true, &socket, &sensor),
              task);
}

// Works from the channel's current coupling and range code, with DC assumed while there is no
// coupling attribute. With no task to record in, errors are only returned.
int16_t CDCD_ID5000_Channel::getChannelFloatRange(int32_t mode, double* minimum, double* maximum) {
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return GDIERROR_EXE_DE_FUNCID_UNDEF;
  const int16_t coupling = m_pCoupling ? m_pCoupling->getValue() : int16_t{XM_COUPLING_DC};
  return vd->getFloatRange(getSocketName(), mode, m_CreateParam.quantity, coupling, m_RangeCode, minimum, maximum);
}

bool CDCD_ID5000_Channel::leaveLists(const CXmLabel& label) {
  // The flag is cleared before the wait: new lookups then no longer find the channel, and only the
  // threads that found it earlier remain to be waited for. In the other order a new user could
  // slip in after the wait.
  const bool listed = m_bReady.exchange(false);
  CVD5000_xm* vd = getXmVD();
  // The wait is bounded. After kXmUsersWaitMs the delay is logged and the removal goes on.
  if (vd != nullptr && !vd->getChannelUsers().waitForEarlier(kXmUsersWaitMs)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : channel still in use after %d ms : ignore", label.c_str(),
           static_cast<int>(kXmUsersWaitMs));
  }
  return listed;
}

// Ends the channel's work on the module and takes it out of the measurement while its members
// still exist, then deletes the operations and finally the members.
int16_t CDCD_ID5000_Channel::DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("DeleteDCDFuncObject");
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  // No event handler or report touches the channel while it goes.
  const bool listed = leaveLists(label);
  // A failed finish is only logged and kept out of the caller's record, so that a module which
  // does not answer cannot block the deletion.
  if (int16_t r = CMD_Finish(task, nullptr); r != 0)
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : CMD_Finish() failed (%d) : ignore", l, r);
  // Must run before removeChannel and DestroyMembers: it finds the stream group through the
  // measurement and writes the state attributes. No reports are queued.
  if (int16_t r = setMeasState(task, nullptr, XM_MEAS_BASIC, false); r != 0)
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : setMeasState() failed (%d) : ignore", l, r);
  if (CVD5000_xm* vd = getXmVD(); vd != nullptr) {
    CMeasurement& measurement = vd->getMeasurement();
    for (CMeasChannel* member : measurement.getChannels()) {
      if (member == this)
        XM_LOG(Log(), XM_LOG_INFO, "     %s : delete measurement channel 0x%x from measurement object", l,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    }
    if (measurement.m_pTriggerChannel == this)
      XM_LOG(Log(), XM_LOG_INFO, "     %s : delete trigger channel 0x%x from measurement object", l,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    // The measurement holds plain pointers to its channels, so this one has to be gone from it
    // before the object is.
    measurement.removeChannel(this);
  }
  // A refused deletion leaves the channel listed as it was.
  for (COperation* operation : OwnOperations()) {
    // Operations that are missing or not enabled are passed over, which also lets a partly created
    // channel be deleted.
    if (operation == nullptr || !operation->IsEnabled()) continue;
    if (int16_t r = operation->Delete(task, record); r != 0) {
      // Only the listing is restored; the channel stays out of the measurement.
      m_bReady = listed;
      return Exit(label, r, task);
    }
  }
  if (int16_t r = DeleteControlOperations(task, record); r != 0) {
    m_bReady = listed;
    return Exit(label, r, task);
  }
  DestroyMembers();
  return Exit(label, 0, task);
}

// The removal without any module command: no finish is sent and no measurement state is set.
// Unlike the deletion, it also ends the attributes that are still created, and a failure returns
// at once with the members in place and the channel unlisted.
int16_t CDCD_ID5000_Channel::KillDCDFuncObject(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("KillDCDFuncObject");
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", label.c_str());
  leaveLists(label);
  for (CCommObject* attribute : Attributes()) {
    if (attribute == nullptr || !attribute->IsCreated()) continue;
    if (int16_t r = attribute->Kill(task, record); r != 0) return Exit(label, r, task);
  }
  for (COperation* operation : OwnOperations()) {
    if (operation == nullptr || !operation->IsEnabled()) continue;
    if (int16_t r = operation->Kill(task, record); r != 0) return Exit(label, r, task);
  }
  if (int16_t r = KillControlOperations(task, record); r != 0) return Exit(label, r, task);
  if (CVD5000_xm* vd = getXmVD(); vd != nullptr) vd->getMeasurement().removeChannel(this);
  DestroyMembers();
  return Exit(label, 0, task);
}

// ---- class 5200 ----

CID5000_Channel::CID5000_Channel(CVD5000_xm* vd)
    : CXmFuncObject("Channel", vd, kXmClassChannel, false, true, &vd->getLogger(0)) {}

CID5000_Channel::~CID5000_Channel() = default;

// Gives out the channel's own kept parameters, so the pointer is valid only as long as the
// channel; the cast serves the untyped signature.
void* CID5000_Channel::GetInitData() {
  return const_cast<ChannelCreateParam*>(&getCreateParam());
}

// The pointer is taken as a ChannelCreateParam without a check of its type, so the caller must
// pass exactly that.
int16_t CID5000_Channel::CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) {
  if (createParam == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  return CDCD_ID5000_Channel::CreateDCDFuncObject(this, static_cast<const ChannelCreateParam*>(createParam), task,
                                                  record);
}

int16_t CID5000_Channel::CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task, EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (object == nullptr) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
  // Null for attributes that send no information reports; those are simply created.
  auto* hooks = dynamic_cast<CCO_BaseIr*>(object);
  CVD5000_xm* vd = getXmVD();
  if (hooks == nullptr || vd == nullptr) return object->Create(globObjId, task, record);
  // Has to come before Create, and dropping the entries loses nothing: reports still due are
  // queued again below.
  vd->getIrList().remove(hooks);
  const int16_t r = object->Create(globObjId, task, record);
  // After a failed creation the attribute stays out of the queue.
  if (r != 0) return r;
  // The cycle attribute never counts as signalled, so the general branch would queue it just once.
  // With three cycles waiting it is pushed three times here; one push would leave two cycles
  // without a report.
  if (hooks == getMeasurementCycle()) {
    // One report per queued cycle: each entry reports the oldest one.
    for (uint32_t n = getCycleQueue().getCycleCount(); n > 0; --n) vd->getIrList().push(task, nullptr, hooks);
  } else if (!hooks->areNextDataSignaled()) {
    vd->getIrList().push(task, nullptr, hooks);
  }
  return r;
}
