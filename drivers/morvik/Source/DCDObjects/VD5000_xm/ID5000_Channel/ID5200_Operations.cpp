// The nine channel operations: each asks the measurement state machine,
// then does its work in Run, synchronously, within one GDI_Execute.
#include <cmath>
#include <cstring>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "IrList.h"
#include "ServerError.h"
#include "VD5000_xm.h"
#include "XmMessage.h"

namespace morvik {

namespace {

// The single-value task: 6 on URDI, 5 elsewhere.
uint16_t SingleValueTask(const CDCD_ID5000_Channel* channel) {
  // The measuring requests of getValue (message 49) and prepareForSingleData (message 62) both
  // take their task from here, so a channel's single values are prepared and read at the same
  // task. The diode check in getValue names task 6 itself.
  return channel->m_SocketId == 8 ? 6 : 5;
}

}  // namespace

// The owner goes to the base class alone; the steps below do their work through part. The class
// name becomes the first half of the log label that Run builds.
CID5200_Operation::CID5200_Operation(const char* name, uint32_t operationId, uint32_t kind, CID5000_Channel* owner,
                                     CDCD_ID5000_Channel* part, const char* className, bool needsInput,
                                     bool needsOutput)
    : CXmOperationSteps(name, operationId, owner, needsInput, needsOutput),
      m_pPart(part),
      m_Kind(kind),
      m_ClassName(className) {}

// Yields null when the device is missing or of another class. Run tests this once before it calls
// a step, which is why the steps use VD() without a test of their own.
CVD5000_xm* CID5200_Operation::VD() const {
  return dynamic_cast<CVD5000_xm*>(GetVD());
}

// Has to cope with a missing device, because Run asks for the log before it has tested VD().
CGdiLog* CID5200_Operation::Log() const {
  CVD5000_xm* vd = VD();
  return vd != nullptr ? &vd->getLogger(0) : nullptr;
}

// The frame around an operation: parameters, device, state machine, then the class's own step. A
// parameter error returns before XmApiEnter and so needs no XmApiLeave; the later exits pass
// through XmApiLeave to keep the pair matched.
int16_t CID5200_Operation::Run(CCommTask* task, EXE_ERROR* record) {
  if (int16_t r = CheckParameters(task, record); r != 0) return r;
  const CXmLabel label(this, m_ClassName, "_ExecuteStateRequest");
  XmApiEnter(Log(), label);
  if (VD() == nullptr) return XmApiLeave(Log(), label, SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  uint32_t current = 0, next = 0;
  // Only an error counts as a refusal, a warning goes on. The state that would follow is returned
  // in next and is not entered here: the step sets it once the module has accepted the command.
  if (int16_t r = m_pPart->isOperationAllowed(task, record, m_Kind, &current, &next); IsError(r)) {
    if (!RunsWhenRefused()) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : isOperationAllowed() failed (%d) : abort", label.c_str(), r);
      return XmApiLeave(Log(), label, r, task);
    }
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : isOperationAllowed() failed (%d) : ignore and send command", label.c_str(),
           r);
    // The refusal was recorded; the command goes out all the same and
    // decides the answer.
    task->ClearError(record);
  }
  return XmApiLeave(Log(), label, _ExecuteStateRequest(label, task, record, next), task);
}

// Sends one request and sorts the answer. An error comes back as the result, while a warning of
// the module gives 0 and is left in the warning argument, so the caller has to record and return
// it itself. The finishing flag changes the log text and nothing else; a caller that passes true
// must still call CMD_Finish.
int16_t CID5200_Operation::Exchange(const CXmLabel& label, CCommTask* task, EXE_ERROR* record, uint8_t* request,
                                    uint8_t* reply, uint32_t timeoutMs, int16_t& warning, bool finishing) {
  const char* l = label.c_str();
  const char* then = finishing ? "call CMD_Finish : " : "";
  if (int16_t r = VD()->transceive(task, record, request, reply, timeoutMs); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : transceive failed (%d) : %sabort", l, r, then);
    return r;
  }
  // The module's own status is in word 6 of the reply and has to be translated before IsError can
  // judge it. A successful transceive says nothing yet about whether the command was accepted.
  const int16_t server = errorCode_ZuvToMt(XmWord(reply, 6));
  if (server == 0) return 0;
  if (IsError(server)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : server error received (%d) : %sabort", l, server, then);
    return SetError(server, task, record);
  }
  XM_LOG(Log(), XM_LOG_WARN, "     %s : server warning received (%d) : continue", l, server);
  // The first warning wins. Callers hand the same variable to several exchanges, or bring one
  // already filled by setRange, and a later warning is then logged but does not replace it.
  if (warning == 0) warning = server;
  return 0;
}

// Writes the limits and the resolution to the channels that getRefChannels lists for this one, and
// reports those that changed. A failed listing is returned before any attribute is touched.
int16_t CID5200_Operation::reportRanges(const CXmLabel& label, CCommTask* task, EXE_ERROR* record, double lo,
                                        double hi, double resolution) {
  std::vector<CDCD_ID5000_Channel*> channels;
  if (int16_t r = m_pPart->getRefChannels(task, record, channels); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : CDCD_ID5000_Channel::getRefChannels failed (%d) : ignore", label.c_str(),
           r);
    return r;
  }
  // A queue of the operation's own, drained on this thread: every changed
  // range is reported before the operation returns.
  CIrList list(VD());
  bool queued = false;
  for (CDCD_ID5000_Channel* channel : channels) {
    CID5200_ARO_currentRangeAndResolution* attribute = channel->getRangeAndResolution();
    if (attribute == nullptr) continue;
    // Starting from the attribute's present value keeps the remaining fields of its range record,
    // such as the manual flag, as they were for that channel.
    tRangeAndResolution value = attribute->getValue();
    value.range.minimum = lo;
    value.range.maximum = hi;
    value.resolution = resolution;
    if (attribute->setValueAndQueue(value, list, task)) queued = true;
  }
  if (queued) list.startSync(task, nullptr, false);
  return 0;
}

// The macro turns the operation's name into both its registered name and its class name for the
// log, so the two cannot drift apart.
#define XM_CHANNEL_OPERATION_CTOR(NAME, ID, KIND, INPUT, OUTPUT)                                            \
  CID5200_OPR_##NAME::CID5200_OPR_##NAME(CID5000_Channel* owner, CDCD_ID5000_Channel* part)                \
      : CID5200_Operation(#NAME, ID, KIND, owner, part, "CID5200_OPR_" #NAME, INPUT, OUTPUT) {}
// The last two arguments are needsInput and needsOutput. The steps of setRange, setFilter and
// prepareForDataStream copy from m_ptDataWrite, and getValue writes through m_ptDataRead, without
// testing the pointers themselves.
XM_CHANNEL_OPERATION_CTOR(setRange, 5201, XM_OP_SET_RANGE, true, false)
XM_CHANNEL_OPERATION_CTOR(getValue, 5202, XM_OP_GET_VALUE, false, true)
XM_CHANNEL_OPERATION_CTOR(start, 5204, XM_OP_START, false, false)
XM_CHANNEL_OPERATION_CTOR(stop, 5205, XM_OP_STOP, false, false)
XM_CHANNEL_OPERATION_CTOR(calibrate, 5206, XM_OP_CALIBRATE, false, false)
XM_CHANNEL_OPERATION_CTOR(setFilter, 5207, XM_OP_SET_FILTER, true, false)
XM_CHANNEL_OPERATION_CTOR(prepareForDataStream, 5208, XM_OP_PREPARE_STREAM, true, false)
XM_CHANNEL_OPERATION_CTOR(prepareForSingleData, 5209, XM_OP_PREPARE_SINGLE, true, false)
XM_CHANNEL_OPERATION_CTOR(finish, 5210, XM_OP_FINISH, false, false)
#undef XM_CHANNEL_OPERATION_CTOR

// ---- setRange ----

int16_t CID5200_OPR_setRange::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                                   uint32_t) {
  const char* l = label.c_str();
  tRangeRecord range{};
  // Worked on as a local copy, because the channel's setRange takes the record by pointer; what is
  // stored in the attributes further down is the record as that call leaves it.
  std::memcpy(&range, task->m_ptDataWrite, sizeof(range));
  int16_t result = 0;
  if (range.manual != 0) {
    const int16_t r = m_pPart->setRange(task, record, 0, &range);
    // Results below kOperationWarningFloor are errors. From the floor upwards, anything but 0 is a
    // warning, which becomes the operation's answer while the work continues.
    if (r < kOperationWarningFloor) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : setRange failed (%d) : abort", l, r);
      return r;
    }
    if (r != 0) {
      XM_LOG(Log(), XM_LOG_WARN, "     %s : setRange warns (%d) : continue", l, r);
      result = r;
    }
  } else {
    // Code 0 stands for automatic ranging: the module is not asked for a range here, and later
    // requests send an extra word of 1 when they find the code at 0.
    m_pPart->m_RangeCode = 0;
  }
  // The caller's own change raises no report of its own.
  tRangeAndResolution value{range, 0.0};
  CID5200_ARO_currentRangeAndResolution* own = m_pPart->getRangeAndResolution();
  // The resolution is stored as 0.0 for now. The real one is computed when a value is read or a
  // measurement is prepared.
  own->setBoth(value);
  CGDIMutex& queue = VD()->getIrList().getQueueMutex();
  // The lock taken here is given back by queue.Unlock() below, so nothing in between may return.
  // If it cannot be taken, the channel's own range is already stored but its siblings still have
  // the old one.
  if (int16_t r = VD()->getIrList().lockForPause(l); r != 0) return r;
  std::vector<CDCD_ID5000_Channel*> channels;
  if (int16_t r = m_pPart->getRefChannels(task, record, channels); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : CDCD_ID5000_Channel::getRefChannels failed (%d) : ignore", l, r);
    // Emptied instead of returning, so that control still reaches the Unlock; the range then stays
    // with this channel alone.
    channels.clear();
  }
  for (CDCD_ID5000_Channel* channel : channels) {
    if (channel == m_pPart || channel->getRangeAndResolution() == nullptr) continue;
    // The code has to travel with the value, since requests are built from the m_RangeCode of the
    // channel they are made for, not from the attribute.
    channel->m_RangeCode = m_pPart->m_RangeCode;
    channel->getRangeAndResolution()->setValue(value);
    VD()->getIrList().push(task, nullptr, channel->getRangeAndResolution());
  }
  queue.Unlock();
  return result;
}

// ---- getValue ----

int16_t CID5200_OPR_getValue::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                                   uint32_t) {
  const char* l = label.c_str();
  auto* out = static_cast<tMeasurementValue*>(task->m_ptDataRead);
  if (m_pPart->getMeasState() == XM_MEAS_MEASURING) {
    // Nothing in this driver fills a last value while measuring.
    const int16_t r = SetErrorText(XM_ERR_NOT_VALID, task, record, "'lastValue'");
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : getLastValue() hasn't a valid value in state 'eMeasuring' : abort (%d)", l,
           r);
    return r;
  }
  const int16_t quantity = m_pPart->getQuantity();
  int16_t warning = 0;
  // The diode check has a request of its own without parameters, and its answer is a state instead
  // of a floating-point value. States 0 to 3 go into the first two bytes of the output value; any
  // other leaves those bytes untouched.
  if (quantity == XM_QUANTITY_DIODECHECK) {
    uint8_t request[16] = {}, reply[16] = {};
    XmSetRequestHeader(request, 8, 6, 50);
    // Word 0 of the reply buffer is preset with the buffer's size in words, here 8 for 16 bytes.
    // The transceive call has no other argument that tells the size, so array and number must be
    // changed together.
    XmSetWord(reply, 0, 8);
    if (int16_t r = Exchange(label, task, record, request, reply, kOperationTimeoutMs, warning); r != 0)
      return r;
    if (warning != 0) SetError(warning, task, record);
    out->quantity = XM_QUANTITY_DIODECHECK;
    const int16_t state = static_cast<int16_t>(XmWord(reply, 7));
    if (state >= 0 && state <= 3) std::memcpy(out->value, &state, sizeof(state));
    return warning;
  }
  uint8_t request[32] = {}, reply[32] = {};
  XmSetRequestHeader(request, 16, SingleValueTask(m_pPart), 49);
  XmSetWord(request, 7, static_cast<uint16_t>(m_pPart->m_SocketId));
  XmSetWord(request, 8, static_cast<uint16_t>(m_pPart->m_SensorId));
  XmSetWord(request, 9, static_cast<uint16_t>(m_pPart->m_RangeCode));
  XmSetWord(request, 10, static_cast<uint16_t>(m_pPart->m_CouplingCode));
  // Tells the module to choose the range itself: 1 when the range code in word 9 is 0, otherwise
  // 0.
  XmSetWord(request, 11, m_pPart->m_RangeCode == 0 ? 1 : 0);
  XmSetWord(reply, 0, 16);
  if (int16_t r = Exchange(label, task, record, request, reply, kOperationTimeoutMs, warning); r != 0)
    return r;
  if (warning != 0) {
    SetError(warning, task, record);
    XM_LOG(Log(), XM_LOG_WARN, "     %s : server warning received (%d - %s) : continue", l, warning,
           task->GetErrorText().c_str());
  }
  double value = 0.0;
  // The value is a double at byte 24, the last 8 of the 32 reply bytes.
  std::memcpy(&value, reply + 24, sizeof(value));
  // The module's temperatures and pressures are converted to kelvin and pascal: 25.0 becomes
  // 298.15, and 1.5 becomes 150000. The limits fetched below are compared with the converted
  // value, so this has to come first.
  if (quantity == XM_QUANTITY_TEMPERATURE) value += 273.15;
  if (quantity == XM_QUANTITY_PRESSURE) value *= 100000.0;
  std::memcpy(out->value, &value, sizeof(value));
  out->quantity = 0;
  if (quantity >= XM_QUANTITY_VOLTAGE && quantity <= XM_QUANTITY_DIODECHECK) out->quantity = quantity;
  double lo = 0.0, hi = 0.0;
  const int16_t coupling = m_pPart->getCoupling() != nullptr ? m_pPart->getCoupling()->getValue() : int16_t{XM_COUPLING_DC};
  // The limits are looked up by word 9 of the reply, not by m_RangeCode, which is 0 under
  // automatic ranging and names no particular range.
  if (int16_t r = VD()->getFloatRange(m_pPart->getSocketName(), 2, quantity, coupling,
                                      static_cast<int16_t>(XmWord(reply, 9)), &lo, &hi);
      IsError(r)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : getFloatRange failed (%d) : abort", l, r);
    return SetError(r, task, record);
  }
  // NaN needs its own test because both comparisons are false for it. The value has already been
  // handed out, so being out of range is a warning, and it gives way to one the module sent.
  if (warning == 0 && (std::isnan(value) || value < lo || value > hi))
    warning = SetError(XM_ERR_OUT_OF_RANGE, task, record);
  const double resolution = m_pPart->computeResolution(2, lo, hi);
  if (reportRanges(label, task, record, lo, hi, resolution) != 0) return 0;
  return warning;
}

// ---- start and stop ----

int16_t CID5200_Operation::streamCommand(const CXmLabel& label, CCommTask* task, EXE_ERROR* record, uint16_t msg,
                                         uint32_t timeoutMs, uint32_t next) {
  uint8_t request[14] = {}, reply[14] = {};
  // Seven words are the bare header: start and stop carry no parameters and differ in message
  // number and time-out.
  XmSetRequestHeader(request, 7, 3, msg);
  XmSetWord(reply, 0, 7);
  int16_t warning = 0;
  if (int16_t r = Exchange(label, task, record, request, reply, timeoutMs, warning); r != 0) return r;
  // The state moves after the module has accepted the command; a failed exchange has returned
  // above and leaves it alone.
  if (int16_t r = m_pPart->setMeasState(task, record, next, true); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : setMeasState() failed (%d) : abort", label.c_str(), r);
    return SetError(r, task, record);
  }
  if (warning != 0) SetError(warning, task, record);
  return warning;
}

int16_t CID5200_OPR_start::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                                uint32_t next) {
  // The stream kind and byte 55 come from the parameters that prepareForDataStream stored, which
  // reads the same byte as its flag for a fixed trigger. Without stored parameters the normal
  // time-out stands.
  uint32_t timeoutMs = kOperationTimeoutMs;
  // A triggered stream with a fixed trigger waits longer for its start.
  if (const tMeasParam* parameters = VD()->getMeasurement().getMeasParam();
      parameters != nullptr && parameters->streamKind == 2 && reinterpret_cast<const uint8_t*>(parameters)[55] != 0)
    timeoutMs = 20000;
  XM_LOG(Log(), XM_LOG_INFO, "     %s : Timeout for transceiving set to %d", label.c_str(),
         static_cast<int>(timeoutMs));
  return streamCommand(label, task, record, 58, timeoutMs, next);
}

int16_t CID5200_OPR_stop::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                               uint32_t next) {
  return streamCommand(label, task, record, 59, kOperationTimeoutMs, next);
}

// ---- calibrate ----

int16_t CID5200_OPR_calibrate::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                                    uint32_t) {
  const char* l = label.c_str();
  // A channel without the attribute counts as state 0 and may calibrate; state 3 is refused.
  // CMD_Calibrate gets the address of this variable, and what it leaves there is passed on by
  // signalizeCalibState.
  int16_t state = m_pPart->getCalibrationState() != nullptr ? m_pPart->getCalibrationState()->getValue() : 0;
  if (state == 3) {
    const int16_t r = SetErrorText(XM_ERR_CALIB_ACTIVE, task, record, "'calibrate'");
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : Calbiration already active : abort (%d)", l, XM_ERR_CALIB_ACTIVE);
    return r;
  }
  const int16_t command = m_pPart->CMD_Calibrate(task, record, &state);
  if (IsError(command)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : CMD_Calibrate failed (%d) : abort", l, command);
    return command;
  }
  if (int16_t r = VD()->signalizeCalibState(task, record, m_pPart->getSocketName(), m_pPart->getQuantity(), state);
      IsError(r)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : signalizeCalibState failed (%d) : abort", l, r);
    return r;
  }
  return command;
}

// ---- setFilter ----

int16_t CID5200_OPR_setFilter::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                                    uint32_t) {
  tFilterRecord filter{};
  std::memcpy(&filter, task->m_ptDataWrite, sizeof(filter));
  const int16_t r = m_pPart->setFilter(task, record, &filter);
  if (IsError(r)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : setFilter failed (%d) : abort", label.c_str(), r);
    return r;
  }
  // Stored after the channel has taken the filter, so this step does not touch the attribute on an
  // error. The trigger set-up of prepareForDataStream reads its filter from there.
  if (m_pPart->getCurrentFilter() != nullptr) m_pPart->getCurrentFilter()->setValue(filter);
  return r;
}

// ---- prepareForSingleData ----

int16_t CID5200_OPR_prepareForSingleData::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task,
                                                               EXE_ERROR* record, uint32_t next) {
  const char* l = label.c_str();
  int16_t result = 0;
  // The range comes from the attribute that setRange filled, not from the operation's input.
  const tRangeAndResolution stored = m_pPart->getRangeAndResolution()->getValue();
  tRangeRecord range = stored.range;
  if (range.manual != 0) {
    // The 2 goes with the 2 given to computeResolution here and in getValue; the streaming code
    // passes 1 to both calls.
    const int16_t r = m_pPart->setRange(task, record, 2, &range);
    if (r < kOperationWarningFloor) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : setRange failed (%d) : abort", l, r);
      return r;
    }
    if (r != 0) {
      XM_LOG(Log(), XM_LOG_WARN, "     %s : setRange warns (%d=%s) : continue", l, r, task->GetErrorText().c_str());
      result = r;
    }
  }
  // Read after setRange, so these are the limits as that call left them. With automatic ranging
  // they are the stored ones.
  const double lo = range.minimum, hi = range.maximum;
  const double resolution = m_pPart->computeResolution(2, lo, hi);
  // A failure to list the socket's channels is answered with its code (it
  // was recorded), not taken as success.
  if (int16_t r = reportRanges(label, task, record, lo, hi, resolution); r != 0) return r;
  uint8_t request[24] = {}, reply[24] = {};
  XmSetRequestHeader(request, 12, SingleValueTask(m_pPart), 62);
  XmSetWord(request, 7, static_cast<uint16_t>(m_pPart->m_SocketId));
  XmSetWord(request, 8, static_cast<uint16_t>(m_pPart->m_SensorId));
  XmSetWord(request, 9, static_cast<uint16_t>(m_pPart->m_RangeCode));
  XmSetWord(request, 10, static_cast<uint16_t>(m_pPart->m_CouplingCode));
  XmSetWord(request, 11, m_pPart->m_RangeCode == 0 ? 1 : 0);
  XmSetWord(reply, 0, 12);
  // A warning of setRange may already be in result; Exchange then keeps it and merely logs one
  // from the module.
  if (int16_t r = Exchange(label, task, record, request, reply, kOperationTimeoutMs, result); r != 0)
    return r;
  if (int16_t r = m_pPart->setMeasState(task, record, next, true); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : setMeasState() failed (%d) : abort", l, r);
    return SetError(r, task, record);
  }
  if (result != 0) SetError(result, task, record);
  return result;
}

// ---- finish ----

int16_t CID5200_OPR_finish::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                                 uint32_t next) {
  const int16_t r = m_pPart->CMD_Finish(task, record);
  // An error returns before setMeasState, so this step does not move the group out of its state.
  if (IsError(r)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : CMD_Finish() failed (%d) : abort", label.c_str(), r);
    return r;
  }
  // After a refused finish the state the machine would give is eBasic too
  // (finish leads to eBasic from every state that allows it).
  if (int16_t s = m_pPart->setMeasState(task, record, next, true); s != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : setMeasState() failed (%d) : abort", label.c_str(), s);
    return SetError(s, task, record);
  }
  // A warning of the command is not the operation's answer.
  task->ClearError(record);
  return 0;
}

}  // namespace morvik
