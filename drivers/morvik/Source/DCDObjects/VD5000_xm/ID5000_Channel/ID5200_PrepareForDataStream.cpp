// prepareForDataStream: builds the virtual device's measurement from the
// channel, its hooked channels and an optional trigger channel, configures
// each of them in the module, fixes sample rate and block size, sets up the
// trigger and the record, and moves the group to ePreparedForDataStream.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "IrList.h"
#include "VD5000_xm.h"
#include "XmMessage.h"

namespace morvik {

namespace {

// The start and stop commands of streamCommand go to the same task number.
constexpr uint16_t kStreamTask = 3;

// The values of streamKind, which decide how the union is read: a 16-bit block size at byte 22, a
// double transmission rate at byte 22, or a trigger channel's name with the trigger fields from
// byte 55 on.
enum : int16_t { kStreamBlockSize = 0, kStreamTransmissionRate = 1, kStreamTriggered = 2 };

// The union of the parameters at byte 22, by offset from byte 0.
template <class T>
T Field(const tMeasParam& input, size_t offset) {
  // Copied bytewise because doubles lie at odd offsets such as 67, 75 and 83, where reading
  // through a double pointer is not allowed. The offset is not checked; the caller must keep it
  // and the size of T within tMeasParam.
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&input) + offset, sizeof(value));
  return value;
}

// A non-negative double truncated toward zero, within 0..max; false
// beyond max.
bool Truncate16(double value, uint16_t* out) {
  // Written as a negated comparison so that NaN is refused as well. 65535.9 gives 65535, 65536.0
  // gives false and leaves the output untouched, and a negative value gives 0 with true, so
  // callers that refuse negatives must test for them first.
  if (!(value < 65536.0)) return false;
  *out = value > 0.0 ? static_cast<uint16_t>(value) : 0;
  return true;
}

}  // namespace

// The channels whose ranges matter for the stream: the measured ones of this driver's kind, then
// the trigger channel. Members that XmChannelOf does not recognise are left out.
std::vector<CDCD_ID5000_Channel*> CID5200_OPR_prepareForDataStream::group() {
  CMeasurement& measurement = VD()->getMeasurement();
  std::vector<CDCD_ID5000_Channel*> list;
  for (CMeasChannel* member : measurement.getChannels()) {
    if (CDCD_ID5000_Channel* channel = XmChannelOf(member); channel != nullptr) list.push_back(channel);
  }
  std::lock_guard<std::recursive_mutex> guard(measurement.getLock());
  CDCD_ID5000_Channel* trigger = XmChannelOf(measurement.m_pTriggerChannel);
  // A channel may be measured and trigger at the same time. Without the search it would be listed
  // twice and have its range set and reported twice.
  if (trigger != nullptr && std::find(list.begin(), list.end(), trigger) == list.end()) list.push_back(trigger);
  return list;
}

// Asks the state machine twice, with the device's global state and with this channel's own. It has
// to run before buildMeasurement, which resets the measurement, so that a refused call leaves the
// existing one as it is. The follow-up state found here is dropped.
int16_t CID5200_OPR_prepareForDataStream::checkStates(CCommTask* task, EXE_ERROR* record) {
  const char* name = m_pPart->getChannelName();
  const char* operationName = "unknown";
  const char* stateName = "unknown";
  uint32_t next = 0;
  const CXmLabel label(this, "CID5200_OPR_prepareForDataStream", "_ExecuteStateRequest");
  // A result other than 0 means that the operation is not possible in that state. The call also
  // supplies the names for the error text, which otherwise stay "unknown".
  if (VD()->determineNewMeasState(VD()->getGlobalMeasState(), XM_OP_PREPARE_STREAM, &next, &operationName,
                                  &stateName, nullptr) != 0) {
    SetErrorText(XM_ERR_STATE, task, record, "'%s.%s'@'Device.%s'", name, operationName, stateName);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : operation '%s.%s' not possible in measurement state 'Device.%s' : abort",
           label.c_str(), name, operationName, stateName);
    return XM_ERR_STATE;
  }
  if (VD()->determineNewMeasState(m_pPart->getMeasState(), XM_OP_PREPARE_STREAM, &next, &operationName, &stateName,
                                  nullptr) != 0) {
    SetErrorText(XM_ERR_STATE, task, record, "'%s.%s'@'%s.%s'", name, operationName, name, stateName);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : operation '%s.%s' not possible in measurement state '%s.%s' : abort",
           label.c_str(), name, operationName, name, stateName);
    return XM_ERR_STATE;
  }
  return 0;
}

int16_t CID5200_OPR_prepareForDataStream::buildMeasurement(const tMeasParam& input, CCommTask* task,
                                                           EXE_ERROR* record) {
  const CXmLabel label(this, "CID5200_OPR_prepareForDataStream", "_ExecuteStateRequest");
  const char* l = label.c_str();
  CMeasurement& measurement = VD()->getMeasurement();
  // Empties the cycle queues of the previous measurement's channels. This goes before reset(),
  // because it finds them through the old channel list.
  for (CMeasChannel* member : measurement.getChannels()) {
    CDCD_ID5000_Channel* channel = XmChannelOf(member);
    if (channel == nullptr) continue;
    if (int16_t r = channel->getCycleQueue().deleteAll(); r != 0)
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : CCycleQueue::deleteAll failed (%d) : ignore and continue", l, r);
  }
  measurement.reset();
  measurement.setMeasParam(&input);
  measurement.addChannel(m_pPart);
  const tXmSequence<tXmChannelName43>& hooked = input.hookedChannels;
  for (uint32_t i = 0; i < hooked.current && hooked.elements != nullptr; ++i) {
    // The names are fixed-width records that may fill their whole width without a terminator. The
    // zeroed buffer is one byte longer, so the copy is terminated in any case.
    char name[sizeof(tXmChannelName43) + 1] = {};
    std::memcpy(name, hooked.elements[i].text, sizeof(tXmChannelName43));
    // The lookup gets no record, so the error the caller sees is the one set below, with the
    // missing name in it. Members added before an abort stay in the measurement until the next
    // call resets it.
    CMeasChannel* channel = VD()->getChannelByName(task, nullptr, name);
    if (channel == nullptr) {
      SetErrorText(XM_ERR_CHANNEL_NAME, task, record, "'%s'", name);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : hooked channel '%s' not found : abort (%d)", l, name,
             XM_ERR_CHANNEL_NAME);
      return XM_ERR_CHANNEL_NAME;
    }
    measurement.addChannel(channel);
  }
  if (input.streamKind == kStreamTriggered) {
    char name[34] = {};
    // The trigger's name takes the first 33 bytes of the union, from byte 22 to byte 54, which is
    // why the trigger's own fields start at byte 55.
    std::memcpy(name, input.streamData, 33);
    CMeasChannel* trigger = VD()->getChannelByName(task, nullptr, name);
    if (trigger == nullptr) {
      SetErrorText(XM_ERR_CHANNEL_NAME, task, record, "'%s'", name);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : trigger channel '%s' not found : abort (%d)", l, name,
             XM_ERR_CHANNEL_NAME);
      return XM_ERR_CHANNEL_NAME;
    }
    // The trigger pointer is written under the measurement's lock, the same one that group() holds
    // while reading it.
    std::lock_guard<std::recursive_mutex> guard(measurement.getLock());
    measurement.m_pTriggerChannel = trigger;
  }
  return 0;
}

// Selects the streaming range for each channel of the group that has a manual one, and passes the
// resulting limits and resolution to the channels getRefChannels lists for it. It needs the group
// that buildMeasurement has set up.
int16_t CID5200_OPR_prepareForDataStream::selectStreamRanges(const CXmLabel& label, CCommTask* task,
                                                             EXE_ERROR* record, int16_t& warning) {
  const char* l = label.c_str();
  for (CDCD_ID5000_Channel* channel : group()) {
    CID5200_ARO_currentRangeAndResolution* attribute = channel->getRangeAndResolution();
    if (attribute == nullptr) continue;
    const tRangeAndResolution stored = attribute->getValue();
    // Channels on automatic ranging have no range to select. Their resolution is brought up to
    // date at the end of the operation.
    if (stored.range.manual == 0) continue;
    tRangeRecord range = stored.range;
    const int16_t r = channel->setRange(task, record, 1, &range);
    if (r < kOperationWarningFloor) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : setRange failed (%d) : abort", l, r);
      return r;
    }
    if (r != 0) {
      XM_LOG(Log(), XM_LOG_WARN, "     %s : setRange warns (%d=%s) : continue", l, r, task->GetErrorText().c_str());
      if (warning == 0) warning = r;
    }
    const double resolution = channel->computeResolution(1, range.minimum, range.maximum);
    std::vector<CDCD_ID5000_Channel*> siblings;
    if (int16_t g = channel->getRefChannels(task, record, siblings); g != 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : CDCD_ID5000_Channel::getRefChannels failed (%d) : ignore", l, g);
      return g;
    }
    // Limits and resolution are the new ones and the rest comes from the stored record, so the
    // siblings also take over this channel's manual flag.
    tRangeAndResolution value = stored;
    value.range.minimum = range.minimum;
    value.range.maximum = range.maximum;
    value.resolution = resolution;
    for (CDCD_ID5000_Channel* sibling : siblings) {
      if (sibling->getRangeAndResolution() == nullptr) continue;
      sibling->getRangeAndResolution()->setValue(value);
      // These reports go to the device's common queue, unlike those at the end of the operation,
      // which use a queue of their own that is drained before returning.
      VD()->getIrList().push(task, nullptr, sibling->getRangeAndResolution());
    }
  }
  return 0;
}

// The way out once the module has been given part of a set-up: it is told to finish, and the
// original error is returned whatever comes of that. CMD_Finish gets no record, so that it cannot
// overwrite the recorded reason.
int16_t CID5200_OPR_prepareForDataStream::finishAfter(const CXmLabel& label, int16_t code, CCommTask* task) {
  const int16_t r = m_pPart->CMD_Finish(task, nullptr);
  XM_LOG(Log(), XM_LOG_WARN, "     %s : CMD_Finish() returned (%d)", label.c_str(), r);
  return code;
}

// Works out the trigger words and sends them to the module, and returns the block size to the
// caller. A fixed trigger takes set numbers for the times; the others have theirs checked and
// converted. The channels are already configured when this runs, so its errors leave through
// finishAfter, and the caller must not finish again.
int16_t CID5200_OPR_prepareForDataStream::setUpTrigger(const CXmLabel& label, const tMeasParam& input,
                                                       double rate, CCommTask* task, EXE_ERROR* record,
                                                       uint16_t* blockSize, int16_t& warning) {
  const char* l = label.c_str();
  CDCD_ID5000_Channel* trigger = XmChannelOf(VD()->getMeasurement().m_pTriggerChannel);
  // The trigger was found by name in buildMeasurement, but it may be a channel that XmChannelOf
  // does not recognise.
  if (trigger == nullptr) return finishAfter(label, SetError(XM_ERR_CHANNEL_NAME, task, record), task);
  const bool fixed = Field<uint8_t>(input, 55) != 0;
  const bool percent = !fixed && Field<uint8_t>(input, 66) != 0;
  const tFilterRecord filter = trigger->getCurrentFilter() != nullptr ? trigger->getCurrentFilter()->getValue()
                                                                      : tFilterRecord{};
  uint16_t filterCode = 0;
  // The filter decides before the coupling, and just within these limits: type 1 at 500 gives 2
  // and type 2 at 10000 gives 3, while type 1 at 2000 falls through to the coupling and gives 1 or
  // 0.
  if (filter.type == 1 && filter.frequency <= 1000.0) filterCode = 2;
  else if (filter.type == 2 && filter.frequency >= 5000.0) filterCode = 3;
  else if (trigger->m_CouplingCode == 1) filterCode = 1;
  const uint16_t kindWord = fixed ? 0 : (percent ? 1 : 2);
  const uint16_t slopeWord = Field<int16_t>(input, 64) != 0 ? 2 : 1;
  double level = Field<double>(input, 56);
  double percentage = level;
  // The module takes the level as a percentage of the range, so an absolute level is divided by
  // the limit on its own side of zero: 2.5 with an upper limit of 10 gives 25, and -5 with a lower
  // limit of -10 gives -50. A level of zero, or one on a side the range does not have, gives 0.
  if (!fixed && !percent) {
    double lo = 0.0, hi = 0.0;
    trigger->getChannelFloatRange(1, &lo, &hi);
    // A ratio depends on where zero lies, so kelvin are turned back into degrees Celsius first:
    // 323.15 in a range up to 373.15 becomes 50 of 100, which is 50 percent.
    if (trigger->getQuantity() == XM_QUANTITY_TEMPERATURE) {
      level -= 273.15;
      lo -= 273.15;
      hi -= 273.15;
    }
    percentage = 0.0;
    if (level < 0.0 && lo < 0.0) percentage = level / lo * -100.0;
    else if (level > 0.0 && hi > 0.0) percentage = level / hi * 100.0;
  }
  // The negated form refuses NaN too. Levels given directly as a percentage pass the same test.
  if (!(percentage >= -100.0 && percentage <= 100.0)) {
    SetErrorText(XM_ERR_TRGLEVEL, task, record, "%.2f%% ! (-100%% <= TriggerLevel <= +100%%)", percentage);
    XM_LOG(Log(), XM_LOG_ERROR,
           "     %s : trigger level out of range : %.2f%% ! (-100%% <= TriggerLevel <= +100%%) : call CMD_Finish : abort "
           "(%d)",
           l, percentage, XM_ERR_TRGLEVEL);
    return finishAfter(label, XM_ERR_TRGLEVEL, task);
  }
  // Cut toward zero, so -50.7 is sent as -50.
  const auto levelWord = static_cast<int16_t>(std::trunc(percentage));
  // The set numbers for a fixed trigger: no time-out, and 500 of 1000 samples ahead of the
  // trigger. They go with the rate of 1000 that the caller keeps in that case.
  uint16_t timeoutMs = 0, preTrigger = 500;
  *blockSize = 1000;
  if (!fixed) {
    // Given in seconds, so 1.5 is sent as 1500. The sign is tested apart because Truncate16 would
    // quietly turn a negative time into 0.
    const double timeout = Field<double>(input, 83);
    // The module takes the time-out in ms as 16 bits: longer ones are
    // refused rather than cut.
    if (!(timeout >= 0.0) || !Truncate16(timeout * 1000.0, &timeoutMs)) {
      SetErrorText(XM_ERR_TRGTIME, task, record, "%.2f ! ( 0 <= TriggerTimeout <= 65.535 )", timeout);
      XM_LOG(Log(), XM_LOG_ERROR,
             "     %s : trigger timeout out of range : %.2f%% ! ( 0 <= TriggerTimeout ) : call CMD_Finish : abort (%d)", l,
             timeout, XM_ERR_TRGTIME);
      return finishAfter(label, XM_ERR_TRGTIME, task);
    }
    const double interval = Field<double>(input, 75);
    uint16_t block = 0;
    // The block is the number of samples in the record time: a rate of 10000 over 0.5 gives 5000,
    // while 10000 over 7 would be 70000 and is refused for not fitting into 16 bits.
    if (!(interval > 0.0) || !Truncate16(rate * interval, &block)) {
      SetErrorText(XM_ERR_REC_TIME, task, record, "(recInterval=%f)", interval);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : bad record time (recInterval=%f) : call CMD_Finish : abort with (%d)", l,
             interval, XM_ERR_REC_TIME);
      return finishAfter(label, XM_ERR_REC_TIME, task);
    }
    // A record time shorter than one sample period, such as 0.05 at a rate of 10, is cut to 0
    // samples and raised to 1.
    if (block == 0) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : BlockSize=dCorrectRate/dTransRate=0 : Blocksize adjusted to 1 : continue",
             l);
      block = 1;
    }
    const double delay = Field<double>(input, 67);
    // The delay is zero or negative, because recording starts at or before the trigger, and it
    // must be shorter than the record. That also keeps the sample count below from exceeding the
    // block.
    if (delay > 0.0 || interval <= std::fabs(delay)) {
      SetErrorText(XM_ERR_DELAY, task, record, "delay (=%.2f)<=0 , |delay|<recInterval (=%.2f)", delay, interval);
      XM_LOG(Log(), XM_LOG_ERROR,
             "     %s : bad time intervals (Rec=%f < -Delay=%f) with Delay<=0.0 : call CMD_Finish : abort with (%d)", l,
             interval, -delay, XM_ERR_DELAY);
      return finishAfter(label, XM_ERR_DELAY, task);
    }
    *blockSize = block;
    // The share of the block that lies before the trigger: a delay of -0.125 in a record of 0.5
    // with 5000 samples gives 1250.
    preTrigger = static_cast<uint16_t>(std::fabs(delay) * block / interval);
  }
  uint8_t request[36] = {}, reply[36] = {};
  XmSetRequestHeader(request, 18, kStreamTask, 49);
  // The order is the module's: these eleven words fill the request from word 7 to its end at word
  // 17. The count before the trigger is sent negated in 16 bits, so 500 goes out as 65036.
  const uint16_t words[] = {static_cast<uint16_t>(trigger->m_SocketId),
                            static_cast<uint16_t>(trigger->m_SensorId),
                            static_cast<uint16_t>(trigger->m_RangeCode),
                            static_cast<uint16_t>(trigger->m_CouplingCode),
                            filterCode,
                            static_cast<uint16_t>(trigger->m_RangeCode == 0 ? 1 : 0),
                            kindWord,
                            slopeWord,
                            static_cast<uint16_t>(levelWord),
                            timeoutMs,
                            static_cast<uint16_t>(-preTrigger)};
  for (uint32_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i) XmSetWord(request, 7 + i, words[i]);
  XmSetWord(reply, 0, 18);
  if (int16_t r = Exchange(label, task, record, request, reply, kOperationTimeoutMs, warning, true); r != 0)
    return finishAfter(label, r, task);
  return 0;
}

// The order matters. Up to the range selection an error simply returns; once the channel requests
// begin, errors in the requests and parameters go through finishAfter, because the module then
// holds part of a set-up. The follow-up state that Run passes in is ignored in favour of the one
// asked for below.
int16_t CID5200_OPR_prepareForDataStream::_ExecuteStateRequest(const CXmLabel& label, CCommTask* task,
                                                               EXE_ERROR* record, uint32_t) {
  const char* l = label.c_str();
  tMeasParam input{};
  std::memcpy(&input, task->m_ptDataWrite, sizeof(input));
  if (int16_t r = checkStates(task, record); r != 0) return r;
  if (int16_t r = buildMeasurement(input, task, record); r != 0) return r;
  uint32_t current = 0, next = 0;
  // Asked again although Run has already done so, because buildMeasurement has meanwhile replaced
  // the group. The state entered at the end is the one returned here.
  if (int16_t r = m_pPart->isOperationAllowed(task, record, XM_OP_PREPARE_STREAM, &current, &next); IsError(r)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : isOperationAllowed() failed (%d) : abort", l, r);
    return r;
  }
  int16_t warning = 0;
  if (int16_t r = selectStreamRanges(label, task, record, warning); r != 0) return r;
  const bool triggered = input.streamKind == kStreamTriggered;
  const bool fixed = triggered && Field<uint8_t>(input, 55) != 0;

  // Each channel of the measurement, numbered from 1.
  uint16_t number = 0;
  for (CMeasChannel* member : VD()->getMeasurement().getChannels()) {
    CDCD_ID5000_Channel* channel = XmChannelOf(member);
    // Counted before the test, so a number is the channel's place in the whole list. If the second
    // of three members is skipped, the others are still sent as 1 and 3.
    ++number;
    if (channel == nullptr) continue;
    uint8_t request[28] = {}, reply[28] = {};
    XmSetRequestHeader(request, 14, kStreamTask, 48);
    const uint16_t words[] = {number,
                              static_cast<uint16_t>(channel->m_SocketId),
                              static_cast<uint16_t>(channel->m_SensorId),
                              static_cast<uint16_t>(channel->m_RangeCode),
                              static_cast<uint16_t>(channel->m_CouplingCode),
                              static_cast<uint16_t>(channel->m_FilterCode),
                              static_cast<uint16_t>(channel->m_RangeCode == 0 ? 1 : 0)};
    for (uint32_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i) XmSetWord(request, 7 + i, words[i]);
    XmSetWord(reply, 0, 14);
    if (int16_t r = Exchange(label, task, record, request, reply, kOperationTimeoutMs, warning, true); r != 0)
      return finishAfter(label, r, task);
  }

  // Rate code and rate for a fixed trigger, which does not use the caller's sample rate and skips
  // the adjustment.
  int16_t rateCode = 14;
  double rate = 1000.0;
  if (!fixed) {
    // Returns the code for the module and the rate that belongs to it. Everything after this,
    // including the block sizes, must use that rate and not the one in input.
    const int16_t r = m_pPart->adjustSampleRate(task, record, triggered, input.sampleRate, &rateCode, &rate);
    if (IsError(r)) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : adjustSampleRate() failed (%d) : call CMD_Finish : abort", l, r);
      return finishAfter(label, r, task);
    }
    if (r != 0) {
      XM_LOG(Log(), XM_LOG_WARN,
             "     %s : adjustSampleRate() warns (%d) by sample rate adjustment (%f->%f) : continue", l, r,
             input.sampleRate, rate);
      if (warning == 0) warning = r;
      // Needed when the rate was changed, since the measurement still has the requested one from
      // setMeasParam.
      VD()->getMeasurement().setSampleRate(rate);
    }
  }
  // Modes 0 to 3 are sent as they are, any other as 0xFFFF.
  const uint16_t sampleMode =
      input.sampleMode >= 0 && input.sampleMode <= 3 ? static_cast<uint16_t>(input.sampleMode) : uint16_t{0xFFFF};

  uint16_t blockSize = 0;
  if (input.streamKind == kStreamBlockSize) {
    blockSize = Field<uint16_t>(input, 22);
    if (blockSize == 0) {
      SetErrorText(XM_ERR_REC_TIME, task, record, "(blocksize=%d)", 0);
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : bad block size (blocksize=%d) : call CMD_Finish : abort with (%d)", l, 0,
             XM_ERR_REC_TIME);
      return finishAfter(label, XM_ERR_REC_TIME, task);
    }
  } else if (input.streamKind == kStreamTransmissionRate) {
    const double transmission = Field<double>(input, 22);
    // Refuses zero, negative rates and NaN before the division below.
    if (!(transmission > 0.0)) {
      SetErrorText(XM_ERR_REC_TIME, task, record, "(transmissionRate=%f)", transmission);
      XM_LOG(Log(), XM_LOG_ERROR,
             "     %s : bad transmission rate (transmissionRate=%f) : call CMD_Finish : abort with (%d)", l,
             transmission, XM_ERR_REC_TIME);
      return finishAfter(label, XM_ERR_REC_TIME, task);
    }
    const auto whole = static_cast<uint16_t>(static_cast<int64_t>(rate));
    // Samples per transmission, cut to a whole number: a rate of 1000 with 4 transmissions gives
    // 250, with 3 it gives 333.
    const double quotient = whole / transmission;
    blockSize = static_cast<uint16_t>(static_cast<int64_t>(quotient));
  } else if (triggered) {
    // Returned as it is, since setUpTrigger has already told the module to finish.
    if (int16_t r = setUpTrigger(label, input, rate, task, record, &blockSize, warning); r != 0) return r;
  }

  uint8_t request[20] = {}, reply[20] = {};
  // The record request comes last because its block size may not be known until the trigger has
  // been set up.
  XmSetRequestHeader(request, 10, kStreamTask, 62);
  XmSetWord(request, 7, static_cast<uint16_t>(rateCode));
  XmSetWord(request, 8, sampleMode);
  XmSetWord(request, 9, blockSize);
  XmSetWord(reply, 0, 10);
  if (int16_t r = Exchange(label, task, record, request, reply, kOperationTimeoutMs, warning, true); r != 0)
    return finishAfter(label, r, task);

  if (int16_t r = m_pPart->setMeasState(task, record, next, true); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : setMeasState() failed (%d) : abort", l, r);
    return SetError(r, task, record);
  }
  // The resolutions of the streaming ranges, reported before the operation
  // returns.
  CIrList list(VD());
  bool queued = false;
  for (CDCD_ID5000_Channel* channel : group()) {
    CID5200_ARO_currentRangeAndResolution* attribute = channel->getRangeAndResolution();
    if (attribute == nullptr) continue;
    tRangeAndResolution value = attribute->getValue();
    // Computed from the limits now stored, so channels on automatic ranging, passed over by
    // selectStreamRanges, get a streaming resolution as well.
    value.resolution = channel->computeResolution(1, value.range.minimum, value.range.maximum);
    if (attribute->setValueAndQueue(value, list, task)) queued = true;
  }
  if (queued) list.startSync(task, nullptr, false);
  // Holds the first warning met on the way, be it from a range, an exchange or the sample rate. It
  // is recorded at the end, when no later step can fail any more.
  if (warning != 0) SetError(warning, task, record);
  return warning;
}

}  // namespace morvik
