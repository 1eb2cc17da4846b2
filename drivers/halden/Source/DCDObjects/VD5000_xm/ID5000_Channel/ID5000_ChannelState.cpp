// The channel's measurement state: which operation it allows, how the
// states of a data stream's channels move together, its calibration state,
// and the scope blocks that reach its cycle queue.
#include <algorithm>
#include <cstring>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "VD5000_xm.h"

// Decides whether an operation may run on a channel, moves the measurement state on, and feeds
// received scope blocks into the channel's cycle queue. isOperationAllowed only checks and hands
// back the next state; setMeasState stores it, through applyMeasState on each channel concerned,
// which also recomputes the calibration state. For data stream work both widen from this channel
// to the virtual device's measurement channels, so that these move together. OnDataReceived runs
// apart from that, under the cycle queue's mutex.
#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace {

bool isOneOf(const char* socket, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::strcmp(socket, name) == 0) return true;
  }
  return false;
}

// The byte of the scope parameter block that asks for a fixed capture.
constexpr size_t kFixedCaptureOffset = 55;

}  // namespace

// The checks run in order: socket limits, then state table and activation status channel by
// channel; the first refusal ends the call. *current is set once the socket limits are passed,
// even if a later check refuses, while *next is written only on success.
int16_t CDCD_ID5000_Channel::isOperationAllowed(CCommTask* task, EXE_ERROR* record, int32_t operation,
                                                int32_t* current, int32_t* next) {
  static const char* const kLabel = "CDCD_ID5000_Channel::isOperationAllowed";
  CFuncObject* self = GetObjectRef();
  const char* name = getChannelName();
  const char* socket = getSocketName();
  if (operation == eOpPrepareForSingleData && isOneOf(socket, {"KV", "TZ", "DSO2"})) {
    XM_LOG(HLOG_ERROR, "%s : Socket '%s' doesn't support DMM::getValue : abort(%d)", kLabel, socket,
           HALDEN_ERR_MEASMODE);
    return self->SetErrorText(HALDEN_ERR_MEASMODE, task, record, "%s(%s)@'preparedForSingleData'", name, socket);
  }
  if (operation == eOpPrepareForDataStream && isOneOf(socket, {"URDI", "TZ"})) {
    XM_LOG(HLOG_ERROR, "%s : Socket '%s' doesn't support data streaming : abort(%d)", kLabel, socket,
           HALDEN_ERR_MEASMODE);
    return self->SetErrorText(HALDEN_ERR_MEASMODE, task, record, "%s(%s)@'preparedForDataStream'", name, socket);
  }
  const int32_t mine = getMeasState();
  if (current != nullptr) *current = mine;
  // This channel goes first, so its own refusal is reported before that of another channel.
  std::vector<IXmChannel*> channels{this};
  // Finish concerns the other channels only when this one is prepared for a data stream; from any
  // other state it is checked for this channel alone.
  const bool stream = operation == eOpPrepareForDataStream || operation == eOpStart || operation == eOpStop ||
                      (operation == eOpFinish && mine == ePreparedForDataStream);
  if (stream) {
    for (IXmChannel* other : getXmVD()->getMeasurementChannels()) {
      // The device's list may hold this channel too; the search keeps it from being checked twice.
      if (std::find(channels.begin(), channels.end(), other) == channels.end()) channels.push_back(other);
    }
  }
  CVD5000_xm& vd = *getXmVD();
  int32_t newState = mine;
  for (IXmChannel* channel : channels) {
    const char* channelName = channel->getChannelName();
    const char* operationName = nullptr;
    const char* stateName = nullptr;
    // Each pass overwrites newState, so *next comes from the last channel checked. The call also
    // supplies the names used in the refusal texts below.
    if (vd.determineNewMeasState(channel->getMeasState(), operation, &newState, &operationName, &stateName,
                                 nullptr) != 0) {
      XM_LOG(HLOG_ERROR, "%s : operation '%s.%s' not possible in measurement state '%s.%s' : abort", kLabel,
             channelName, operationName, channelName, stateName);
      return self->SetErrorText(HALDEN_ERR_STATE, task, record, "'%s.%s'@'%s.%s'", channelName, operationName,
                                channelName, stateName);
    }
    const int32_t status = channel->getActivationStatus();
    // Stop and finish stay possible without a cable, so a channel that lost its connection can
    // still leave its measurement state.
    if (status == eNotConnected && operation != eOpStop && operation != eOpFinish) {
      XM_LOG(HLOG_ERROR, "%s : channel '%s' is not connected , '%s' not possible  : abort (%d)", kLabel, channelName,
             operationName, HALDEN_ERR_NOCABLE);
      return self->SetErrorText(HALDEN_ERR_NOCABLE, task, record, "%s(%s)", channelName, channel->getSocketName());
    }
    if (status == eFrozen && operation == eOpGetValue) {
      XM_LOG(HLOG_ERROR, "%s : channel '%s' is frozen , '%s' not possible  : abort (%d)", kLabel, channelName,
             operationName, HALDEN_ERR_FROZEN);
      return self->SetError(HALDEN_ERR_FROZEN, task, record);
    }
  }
  if (next != nullptr) *next = newState;
  return 0;
}

int16_t CDCD_ID5000_Channel::isOperationAllowed(int32_t operation, CCommTask* task, EXE_ERROR* record) {
  return isOperationAllowed(task, record, operation, nullptr, nullptr);
}

int16_t CDCD_ID5000_Channel::setMeasState(CCommTask*, EXE_ERROR*, int32_t state, bool report) {
  CVD5000_xm& vd = *getXmVD();
  std::vector<IXmChannel*> channels{this};
  // Read before anything is stored, because the choice below depends on the state being left as
  // well as on the new one.
  const int32_t mine = getMeasState();
  if (mine == ePreparedForDataStream || mine == eMeasuring || state == ePreparedForDataStream) {
    // The trigger channel is added separately, and the search below skips it if the measurement
    // list names it again.
    if (IXmChannel* trigger = vd.getTriggerChannel(); trigger != nullptr && trigger != this) channels.push_back(trigger);
    for (IXmChannel* other : vd.getMeasurementChannels()) {
      if (std::find(channels.begin(), channels.end(), other) == channels.end()) channels.push_back(other);
    }
    vd.setGlobalMeasState(state);
  }
  for (IXmChannel* channel : channels) {
    // Channels of another implementation of IXmChannel give a null cast and are passed over.
    if (auto* part = dynamic_cast<CDCD_ID5000_Channel*>(channel); part != nullptr) part->applyMeasState(state, report);
  }
  return 0;
}

void CDCD_ID5000_Channel::applyMeasState(int32_t state, bool report) {
  // A state outside 0 to 3 or equal to the stored one is neither stored nor reported, but the
  // calibration state below is still recomputed from the state passed in.
  if (m_pChannelState && m_pChannelState->getValue() != state && state >= 0 && state <= 3) {
    m_pChannelState->setValue(state);
    if (report) {
      // The attribute holds 32 bits, but the report carries a 16-bit value.
      const int16_t value = static_cast<int16_t>(state);
      if (const int16_t r = m_pChannelState->reportNow(&value, sizeof(value)); r != 0) {
        XM_LOG(HLOG_ERROR, "%s : eChannelState::CallbackInfoReport() failed (%d) on '%s' : ignore and continue",
               "CDCD_ID5000_Channel::setMeasState", r, getChannelName());
      }
    }
  }
  int32_t calibration = eCalOk;
  if (state != eBasic &&
      getXmVD()->getCalibrationTable().needsCalibration(getSocketName(), state, m_Table.signal)) {
    calibration = eCalRequired;
  }
  setCalibState(calibration);
}

int32_t CDCD_ID5000_Channel::getCalibState() {
  if (!m_pChannelState || !m_pCalibrationState) return eCalOk;
  const int32_t held = m_pCalibrationState->getTarget();
  // An incomplete or running calibration outranks the table, which could only answer required or
  // OK.
  if (held == eCalIncomplete || held == eCalBusy) return held;
  return getXmVD()->getCalibrationTable().needsCalibration(getSocketName(), getMeasState(), m_Table.signal)
             ? int32_t(eCalRequired)
             : int32_t(eCalOk);
}

int16_t CDCD_ID5000_Channel::OnDataReceived(int32_t scopeIndex) {
  static const char* const kLabel = "CDCD_ID5000_Channel::OnDataReceived";
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  CVD5000_xm& vd = *getXmVD();
  const ZEB_SCOPE_RESULT& result = vd.getScopeResult();
  // Index 0 takes the first count and 1 the second; any other index counts as no data and ends in
  // a return of 0.
  const int32_t count = scopeIndex == 0 ? result.nVal1 : scopeIndex == 1 ? result.nVal2 : 0;
  const char* name = getChannelName();
  if (count <= 0) {
    XM_LOG(HLOG_INFO, "no data on '%s': continue", name);
    return 0;
  }
  XM_LOG(HLOG_INFO, "%d values received on '%s': try to start Information Report", count, name);
  // Held until the return, so the fill level tested below still applies when the cycle is pushed.
  CGDIMutexLock lock(m_CycleQueue.mutex());
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get %s (%d) : abort", kLabel, m_CycleQueue.mutex().GetNameCStr(),
           lock.GetResult());
    return lock.GetResult();
  }
  // The queue's figures are taken once per line: the mutex held here keeps
  // them between the lines.
  auto logQueue = [&](const char* when, const CCycleQueue::TFigures& queue) {
    XM_LOG(HLOG_INFO,
           "%s : Queue of channel '%s' %s : cycle count (%d) , first seq.no. (%d) , value count (%d) ", kLabel, name,
           when, static_cast<int32_t>(queue.count), static_cast<int32_t>(queue.firstSequenceNumber),
           static_cast<int32_t>(queue.valueCount));
  };
  const CCycleQueue::TFigures before = m_CycleQueue.figures();
  logQueue("before insertion of cycle", before);
  if (vd.getTriggerChannel() != nullptr) {
    // Read as a raw byte, so the offset depends on the layout of the scope parameter structure.
    const uint8_t fixedCapture = reinterpret_cast<const uint8_t*>(&vd.getScopeParameters())[kFixedCaptureOffset];
    // With a trigger channel at most one cycle waits: a block arriving before it is taken is
    // dropped, and the caller still gets 0.
    bool drop = before.count > 0;
    if (!drop && fixedCapture != 0 && vd.getMeasurementList().m_SeqNo == 1) {
      XM_LOG(HLOG_WARN,
             "%s : first data block of AutoSetup : reject values (the first result of AutoSetup of Halden is wrong)",
             kLabel);
      drop = true;
    }
    if (drop) {
      logQueue("after insertion of cycle", before);
      return 0;
    }
  } else if (before.count > 0 && before.valueCount + static_cast<uint64_t>(count) > kMaxQueuedValues) {
    XM_LOG(HLOG_ERROR, "%s : to many buffered data (len=%d) : abort (%d)", kLabel,
           static_cast<int32_t>(before.valueCount), HALDEN_ERR_DATA_LOST);
    reportInspectionStatus(HALDEN_ERR_DATA_LOST);
    logQueue("after data lost", before);
    return HALDEN_ERR_DATA_LOST;
  }
  std::unique_ptr<CCycle> cycle = m_CycleQueue.make(vd, scopeIndex);
  if (!cycle) return GDIERROR_EXE_RE_MEM_UNA;
  // The data spread may report the cycle at once: what led to it is in the
  // log before.
  CGdiLog::FlushBatch();
  // Ownership passes to the queue here, so the cycle must not be used afterwards.
  if (const int16_t r = m_CycleQueue.push(std::move(cycle)); r != 0) return r;
  // The figures are read anew, since the push changes the queue and may already have led to a
  // report.
  logQueue("after insertion of cycle", m_CycleQueue.figures());
  return 0;
}
