// Streamed scope data of a channel: each received packet becomes one cycle
// of the channel's queue, and the measurementCycle attribute turns the
// oldest cycle into physical values when the report queue asks for it.
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "IrList.h"
#include "VD5000_xm.h"
#include "XmMessage.h"

namespace {

// Words of a scope packet.
enum : uint32_t {
  kWordSequenceLow = 7,
  kWordRateIndex = 12,
  kWordRangeCode = 14,
  kWordCount = 15,
  kWordTriggerOffset = 16,
  kWordTriggerRaw = 17,
  kWordTriggerRange = 18,
  kWordTriggerFound = 20,
  kWordDataKind = 21,
  kWordOffset = 22,
  kWordGain = 23,
  kWordOffsetScope = 24,
  kWordGainScope = 25,
  kWordValues = 26,
};
constexpr uint16_t kOutOfRange = 0x4000;

// The thermocouple linearisation points of the two temperature sensors.
struct Linear {
  double j;
  double k;
};
bool TemperatureLine(int16_t sensor, Linear* line) {
  if (sensor == 5) *line = {1921.84, 3309.57};
  else if (sensor == 6) *line = {1969.0, 2680.0};
  else return false;
  return true;
}
bool PressureSensor(int16_t sensor) {
  return sensor >= 1 && sensor <= 4;
}

// How a raw reading becomes a physical value: base + (v * c1 + shift) *
// slope for the 12-bit value v of a reading inside the range, the range's
// end one step below (v up to 0x7FF) or above it for one out of range.
struct CConversion {
  double base, c1, shift, slope, below, above;
};

// Every step-th reading into values. The value inside the range is always
// made, and the one that counts is picked with bit masks rather than a
// branch, so that the compiler turns the loop into vector code.
template <uint32_t Step>
void ConvertReadings(double* __restrict values, const uint16_t* __restrict raw, uint32_t n, const CConversion& k) {
  const int64_t below = std::bit_cast<int64_t>(k.below), above = std::bit_cast<int64_t>(k.above);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t word = raw[static_cast<size_t>(i) * Step];
    const double inRange = k.base + (static_cast<double>(word & 0xFFF) * k.c1 + k.shift) * k.slope;
    const int64_t high = -static_cast<int64_t>((word >> 11) & 1);
    const int64_t out = -static_cast<int64_t>((word & kOutOfRange) != 0);
    const int64_t outside = (below & ~high) | (above & high);
    values[i] = std::bit_cast<double>((std::bit_cast<int64_t>(inRange) & ~out) | (outside & out));
  }
}

// The smallest and the largest of n values (n > 0), each the earliest of
// its equals, with their indexes. Four running pairs, so that each compare
// waits for the one four values back; a NaN is passed over unless it comes
// first, when it stands for both, at index 0, as it does in a single pass.
struct CExtremes {
  uint32_t iMin, iMax;
};
CExtremes FindExtremes(const double* values, uint32_t n) {
  double lo[4], hi[4];
  for (double& v : lo) v = values[0];
  for (double& v : hi) v = values[0];
  uint32_t i = 1;
  for (; i + 4 <= n; i += 4) {
    for (uint32_t j = 0; j < 4; ++j) {
      lo[j] = values[i + j] < lo[j] ? values[i + j] : lo[j];
      hi[j] = values[i + j] > hi[j] ? values[i + j] : hi[j];
    }
  }
  for (; i < n; ++i) {
    lo[0] = values[i] < lo[0] ? values[i] : lo[0];
    hi[0] = values[i] > hi[0] ? values[i] : hi[0];
  }
  for (uint32_t j = 1; j < 4; ++j) {
    lo[0] = lo[j] < lo[0] ? lo[j] : lo[0];
    hi[0] = hi[j] > hi[0] ? hi[j] : hi[0];
  }
  CExtremes at{0, 0};
  while (at.iMin < n && !(values[at.iMin] == lo[0])) ++at.iMin;
  while (at.iMax < n && !(values[at.iMax] == hi[0])) ++at.iMax;
  if (at.iMin == n) at.iMin = 0;
  if (at.iMax == n) at.iMax = 0;
  return at;
}

}  // namespace

bool XmScopePacketHolds(const uint16_t* packet, uint32_t* n) {
  const uint32_t words = packet[0];
  if (words <= kWordValues) return false;
  *n = packet[kWordCount];
  const uint16_t kind = packet[kWordDataKind];
  const uint64_t needed = kWordValues + static_cast<uint64_t>(*n) * (kind >= 1 && kind <= 3 ? 2 : 1);
  return needed <= words;
}

// ---- the channel ----

int16_t CDCD_ID5000_Channel::onScopeData(const uint8_t* message) {
  const CXmLabel label = Label("onScopeData");
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return Exit(label, GDIERROR_EXE_DE_FUNCID_UNDEF, &own);
  const auto* packet = reinterpret_cast<const uint16_t*>(message);
  uint32_t n = 0;
  if (!XmScopePacketHolds(packet, &n)) {
    EXE_ERROR record{};
    Record(XM_FORMAT_RECV, &own, &record);
    ResetGDIError(&record);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : scope packet of %d words can't hold its values (%d) : abort (%d)", l,
           packet[0], static_cast<int>(packet[0] > kWordCount ? packet[kWordCount] : 0), XM_FORMAT_RECV);
    return Exit(label, XM_FORMAT_RECV, &own);
  }
  XM_LOG(Log(), XM_LOG_INFO, "     %s : %d values received on '%s': try to start Information Report", l,
         static_cast<int>(n), getChannelName());
  if (getActivationStatus() == XM_ACT_FROZEN) {
    XM_LOG(Log(), XM_LOG_INFO, "     %s : channel %s (%s) is frozen : reject new data", l, getChannelName(),
           getSocketName());
    return Exit(label, 0, &own);
  }
  // The queue's lock is held only to look at the queue and to decide: the
  // listen pass is the only one that adds cycles, and the report server
  // only takes them, so a decision to insert stays right after the unlock.
  // The log lines and the copy of the packet are made outside the lock,
  // which the report server needs for each cycle.
  CGDIMutex& mutex = m_CycleQueue.getMutex();
  if (int16_t r = mutex.Lock(); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : Didn't get '%s' (%d) : abort", l, mutex.GetNameCStr(), r);
    EXE_ERROR record{};
    Record(r, &own, &record);
    ResetGDIError(&record);
    return Exit(label, r, &own);
  }
  const uint32_t cycles = m_CycleQueue.getCycleCount();
  const uint32_t buffered = m_CycleQueue.getValueCount();
  const uint32_t firstSeqNo = m_CycleQueue.getFirstSeqNo();
  CMeasurement& measurement = vd->getMeasurement();
  const bool triggered = measurement.m_pTriggerChannel != nullptr;
  mutex.Unlock();
  XM_LOG(Log(), XM_LOG_INFO,
         "     %s : Queue of channel '%s' before insertion : cycle count (%d) , first seq.no. (%d) , value count (%d) ",
         l, getChannelName(), static_cast<int>(cycles), static_cast<int>(firstSeqNo), static_cast<int>(buffered));
  int16_t result = 0;
  bool insert = true;
  if (triggered) {
    if (cycles == 0) {
      XM_LOG(Log(), XM_LOG_INFO, "     %s : triggered measurement values (new=%d) will be pushed into queue", l,
             static_cast<int>(n));
    } else {
      XM_LOG(Log(), XM_LOG_INFO, "     %s : triggered measurement values (new=%d) will be ejected : queue size > 0",
             l, static_cast<int>(n));
      insert = false;
    }
  } else if (buffered > 0 && static_cast<uint64_t>(buffered) + n > kMaxBufferedValues) {
    XM_LOG(Log(), XM_LOG_ERROR,
           "     %s : non triggered measurement values (new=%d) will be ejected : buffered=%d + new=%d > max=%d : abort "
           "with %d",
           l, static_cast<int>(n), static_cast<int>(buffered), static_cast<int>(n),
           static_cast<int>(kMaxBufferedValues), XM_ERR_DATA_LOST);
    if (m_pInspStatus) m_pInspStatus->signalizeCode(XM_ERR_DATA_LOST, m_pMeasurementCycle.get());
    insert = false;
    result = XM_ERR_DATA_LOST;
  } else {
    XM_LOG(Log(), XM_LOG_INFO,
           "     %s : non triggered measurement values (new=%d) will be pushed into queue : buffered=%d + new=%d <= "
           "max=%d : ok",
           l, static_cast<int>(n), static_cast<int>(buffered), static_cast<int>(n),
           static_cast<int>(kMaxBufferedValues));
  }
  if (insert) {
    CCycle* cycle = m_CycleQueue.takeSpare();
    if (cycle != nullptr) {
      cycle->reuse(&measurement, packet);
    } else {
      cycle = new (std::nothrow) CCycle(&measurement, packet);
    }
    if (cycle == nullptr || cycle->getData() == nullptr) {
      delete cycle;
      result = GDIERROR_EXE_RE_MEM_UNA;
    } else if (int16_t r = m_CycleQueue.push(cycle); r != 0) {
      m_CycleQueue.recycle(cycle);
      result = r;
    } else if (m_pMeasurementCycle) {
      vd->getIrList().push(&own, nullptr, m_pMeasurementCycle.get());
    }
  }
  XM_LOG(Log(), XM_LOG_INFO,
         "     %s : Queue of channel '%s' after insertion : cycle count (%d) , first seq.no. (%d) , value count (%d) ",
         l, getChannelName(), static_cast<int>(m_CycleQueue.getCycleCount()),
         static_cast<int>(m_CycleQueue.getFirstSeqNo()), static_cast<int>(m_CycleQueue.getValueCount()));
  if (result != 0) {
    EXE_ERROR record{};
    Record(result, &own, &record);
    ResetGDIError(&record);
  }
  return Exit(label, result, &own);
}

namespace morvik {

// ---- the measurementCycle attribute ----

CXmCycleRecord::~CXmCycleRecord() {
  XmSeqFree(value.values1);
  XmSeqFree(value.values2);
  XmSeqFree(value.values3);
}

namespace {

// The range of a channel for a cycle into every channel on its socket with
// its quantity, reported on the caller's thread before the cycle; false
// (logged) when the range or the channels cannot be had. Only a range that
// differs from the one a channel reported last is queued, and the queue is
// drained only when something was queued: an unchanged range is no report.
// The group is listed into the caller's buffer, which keeps its room.
bool ReportCycleRange(CDCD_ID5000_Channel* channel, uint16_t rangeCode, const CXmLabel& label, CGdiLog* log,
                      CIrList& list, std::vector<CDCD_ID5000_Channel*>& group, CCommTask* task, double* low,
                      double* high) {
  CVD5000_xm* vd = channel->getXmVD();
  const int16_t coupling = channel->getCoupling() != nullptr ? channel->getCoupling()->getValue()
                                                             : int16_t{XM_COUPLING_DC};
  const int16_t r = vd->getFloatRange(channel->getSocketName(), 3, channel->getQuantity(), coupling,
                                      static_cast<int16_t>(rangeCode), low, high);
  if (vd->IsError(r)) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : getFloatRange() failed : abort (%d)", label.c_str(), r);
    return false;
  }
  const double resolution = channel->computeResolution(3, *low, *high);
  group.clear();
  EXE_ERROR scratch{};
  const int16_t g = channel->getRefChannels(task, &scratch, group);
  ResetGDIError(&scratch);
  if (g != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : CDCD_ID5000_Channel::getRefChannels failed (%d) : ignore", label.c_str(), g);
    return false;
  }
  tRangeAndResolution value =
      channel->getRangeAndResolution() != nullptr ? channel->getRangeAndResolution()->getValue() : tRangeAndResolution{};
  value.range.minimum = *low;
  value.range.maximum = *high;
  value.resolution = resolution;
  bool queued = false;
  for (CDCD_ID5000_Channel* member : group) {
    CID5200_ARO_currentRangeAndResolution* attribute = member->getRangeAndResolution();
    if (attribute != nullptr && attribute->setValueAndQueue(value, list, task)) queued = true;
  }
  if (queued) list.startSync(task, nullptr, false);
  return true;
}

}  // namespace

void* CID5200_ARO_measurementCycle::getNextDataForIr() {
  const CXmLabel label(this, "CID5200_ARO_measurementCycle", "getNextDataForIr");
  const char* l = label.c_str();
  CGdiLog* log = Log();
  XM_LOG(log, XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  auto leave = [&](void* data) -> void* {
    if (data != nullptr) {
      XM_LOG(log, XM_LOG_TRACE, "<<-- %s (OK)", l);
    } else {
      XM_LOG(log, XM_LOG_TRACE, "<<-- %s (NULL)", l);
    }
    return data;
  };
  tMeasurementCycle& out = m_Record.value;
  out.values1.current = out.values2.current = out.values3.current = 0;
  out.min1 = out.timeOfMin1 = out.max1 = out.timeOfMax1 = 0.0;
  out.min2 = out.timeOfMin2 = out.max2 = out.timeOfMax2 = 0.0;
  out.kind1 = out.kind2 = 0;
  out.timeOfFirstValue = out.timeOfLastValue = out.triggerLevel = 0.0;
  out.triggered = 1;
  out.sequenceNumber = 0;
  CVD5000_xm* vd = VD();
  if (vd == nullptr || m_pPart == nullptr) return leave(nullptr);
  // The channels the cycle's range goes to stay whole until it is reported.
  CChannelUse use(vd->getChannelUsers());
  // The delivered cycle is kept for the next packet of the channel.
  CCycleQueue& queue = m_pPart->getCycleQueue();
  const auto recycle = [&queue](CCycle* c) { queue.recycle(c); };
  std::unique_ptr<CCycle, decltype(recycle)> cycle(queue.pop(), recycle);
  if (!cycle) {
    XM_LOG(log, XM_LOG_WARN, "     %s : null cycle detected : abort (NULL)", l);
    return leave(nullptr);
  }
  const uint16_t* packet = cycle->getData();
  if (packet == nullptr) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : scope data in cycle are null : abort (NULL)", l);
    return leave(nullptr);
  }
  uint32_t n = 0;
  if (!XmScopePacketHolds(packet, &n)) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : scope packet of %d words can't hold its values : abort (%d)", l, packet[0],
           XM_FORMAT_RECV);
    return leave(nullptr);
  }
  if (n == 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : scope data count in cycle is 0 : abort (%d)", l, 0);
    return leave(nullptr);
  }
  if (!m_pDrain) m_pDrain.reset(new (std::nothrow) CIrList(vd));
  if (!m_pDrain) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : Didn't get memory for the report queue : abort (NULL)", l);
    return leave(nullptr);
  }
  CIrList& list = *m_pDrain;
  CMeasurement* measurement = cycle->getMeasurement();
  bool triggered = false;
  if (measurement != nullptr && measurement->m_pTriggerChannel.load() != nullptr) {
    // The trigger channel stays whole while its group's range is reported.
    std::lock_guard<std::recursive_mutex> guard(measurement->getLock());
    CDCD_ID5000_Channel* trigger = XmChannelOf(measurement->m_pTriggerChannel.load());
    if (trigger != nullptr) {
      triggered = true;
      double lowT = 0.0, highT = 0.0;
      if (!ReportCycleRange(trigger, packet[kWordTriggerRange], label, log, list, m_Group, &own, &lowT, &highT))
        return leave(nullptr);
      const double t = packet[kWordTriggerRaw] & 0xFFF;
      double level = 0.0;
      Linear line{};
      if (trigger->getQuantity() == XM_QUANTITY_TEMPERATURE) {
        if (!TemperatureLine(trigger->m_SensorId, &line)) {
          XM_LOG(log, XM_LOG_ERROR, "     %s : unknown temperature sensor : can't convert raw trigger values abort (%d)",
                 l, XM_ERR_SENSOR_ID);
          return leave(nullptr);
        }
        level = lowT + (highT - lowT) * (t - line.j) / (line.k - line.j);
      } else if (trigger->getQuantity() == XM_QUANTITY_PRESSURE) {
        if (!PressureSensor(trigger->m_SensorId)) {
          XM_LOG(log, XM_LOG_ERROR, "     %s : unknown pressure sensor : can't convert raw trigger values abort (%d)", l,
                 XM_ERR_SENSOR_ID);
          return leave(nullptr);
        }
        level = lowT + (highT - lowT) * (t - 2458.0) / 1638.0;
      } else {
        level = lowT + (highT - lowT) / 4096.0 * t;
      }
      out.triggerLevel = level;
      out.triggered = packet[kWordTriggerFound] == 0 ? 1 : 0;
    }
  }
  double low = 0.0, high = 0.0;
  if (!ReportCycleRange(m_pPart, packet[kWordRangeCode], label, log, list, m_Group, &own, &low, &high)) return leave(nullptr);
  double interval = 0.0, rate = 0.0;
  if (int16_t r = CDCD_ID5000_Channel::getSampleRateByIndex(static_cast<int16_t>(packet[kWordRateIndex]), &interval,
                                                            &rate);
      IsError(r)) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : getSampleRate() failed : abort (%d)", l, r);
    return leave(nullptr);
  }
  if (CID5200_ARO_currentSampleRate* sampleRate = m_pPart->getSampleRate(); sampleRate != nullptr) {
    if (sampleRate->setValueAndQueue(rate, list, &own)) list.startSync(&own, nullptr, false);
  }
  const double duration = n * interval;
  const uint32_t sequence = cycle->getSequenceNumber();
  double start;
  if (triggered) {
    start = static_cast<int16_t>(packet[kWordTriggerOffset]) * interval;
  } else {
    start = sequence > 0 ? (sequence - 1.0) * duration : -duration;
  }
  out.timeOfFirstValue = start;
  out.timeOfLastValue = start + duration - interval;
  out.sequenceNumber = sequence;
  if (!convert(label, packet, n, low, high, start, interval)) return leave(nullptr);
  return leave(&out);
}

bool CID5200_ARO_measurementCycle::convert(const CXmLabel& label, const uint16_t* packet, uint32_t n, double low,
                                           double high, double start, double interval) {
  const char* l = label.c_str();
  CGdiLog* log = Log();
  const auto word = [&](uint32_t i) { return static_cast<double>(static_cast<int16_t>(packet[i])); };
  const double gainScope = word(kWordGainScope) / 100000.0 + 1.0;
  const double gain = word(kWordGain) / 100000.0 + 1.0;
  const double offsetScope = word(kWordOffsetScope) * 2048.0 / 100000.0;
  const double offset = word(kWordOffset) * 2048.0 / 100000.0;
  const double c1 = gainScope * gain;
  const double c2 = gain * offsetScope;
  const double c3 = offset + gain * offsetScope;
  XM_LOG(log, XM_LOG_INFO,
         "     %s : GainScope=%d->%f , OffsetScope=%d->%f , Gain=%d->%f , Offset=%d->%f , C1=%f , C2=%f , C3=%f", l,
         static_cast<int16_t>(packet[kWordGainScope]), gainScope, static_cast<int16_t>(packet[kWordOffsetScope]),
         offsetScope, static_cast<int16_t>(packet[kWordGain]), gain, static_cast<int16_t>(packet[kWordOffset]), offset,
         c1, c2, c3);
  // The physical value of a corrected reading c is base + c * slope inside
  // the range; below and above it the range's ends one step beyond.
  double base = low, slope = (high - low) / 4096.0, below = low - slope, above = high + slope;
  const int16_t quantity = m_pPart->getQuantity();
  if (quantity == XM_QUANTITY_TEMPERATURE) {
    Linear line{};
    if (!TemperatureLine(m_pPart->m_SensorId, &line)) {
      XM_LOG(log, XM_LOG_ERROR, "     %s : unknown temperature sensor : can't convert raw measured values abort (%d)", l,
             XM_ERR_SENSOR_ID);
      return false;
    }
    slope = (high - low) / (line.k - line.j);
    base = low - line.j * slope;
    below = low - slope;
    above = high + slope;
  } else if (quantity == XM_QUANTITY_PRESSURE) {
    if (!PressureSensor(m_pPart->m_SensorId)) {
      XM_LOG(log, XM_LOG_ERROR, "     %s : unknown pressure sensor : can't convert raw measured values abort (%d)", l,
             XM_ERR_SENSOR_ID);
      return false;
    }
    slope = (high - low) / 1638.0;
    base = low - 2458.0 * slope;
    below = low - slope;
    above = high + slope;
  }
  const double shift = c3 + 2048.0 - 2048.0 * c1;
  tMeasurementCycle& out = m_Record.value;
  const uint16_t kind = packet[kWordDataKind];
  const bool pairs = kind >= 1 && kind <= 3;
  // Each sequence is reserved whole before it is filled.
  if (!XmSeqReserve(out.values1, n) || (kind == 3 && !XmSeqReserve(out.values2, n))) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : Didn't get memory for %d values : abort (NULL)", l, static_cast<int>(n));
    return false;
  }
  // Fills one sequence from every step-th word from the first, with its
  // minimum and maximum (the earlier index on a tie).
  struct Extremes {
    double minimum, timeOfMin, maximum, timeOfMax;
  };
  const CConversion conversion{base, c1, shift, slope, below, above};
  const auto fill = [&](tXmSequence<double>& seq, uint32_t first, uint32_t step) {
    double* const values = seq.elements;
    if (step == 1) {
      ConvertReadings<1>(values, packet + first, n, conversion);
    } else {
      ConvertReadings<2>(values, packet + first, n, conversion);
    }
    const CExtremes at = FindExtremes(values, n);
    seq.current = n;
    return Extremes{values[at.iMin], start + at.iMin * interval, values[at.iMax], start + at.iMax * interval};
  };
  const uint32_t step = pairs ? 2 : 1;
  const uint32_t first = kind == 2 ? kWordValues + 1 : kWordValues;
  const Extremes one = fill(out.values1, first, step);
  out.min1 = one.minimum, out.timeOfMin1 = one.timeOfMin, out.max1 = one.maximum, out.timeOfMax1 = one.timeOfMax;
  out.kind1 = static_cast<int16_t>(pairs ? (kind == 2 ? 2 : 1) : 0);
  if (kind == 3) {
    const Extremes two = fill(out.values2, kWordValues + 1, 2);
    out.min2 = two.minimum, out.timeOfMin2 = two.timeOfMin, out.max2 = two.maximum, out.timeOfMax2 = two.timeOfMax;
    out.kind2 = 2;
  }
  return true;
}

}  // namespace morvik
