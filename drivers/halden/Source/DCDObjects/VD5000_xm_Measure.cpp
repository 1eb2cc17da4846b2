// The measurement control: the channels' requests turned into instrument
// setups and reads of the multimeter ("multi") and scope functions, the
// reset of whatever runs and the self test.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "PA_API4.h"
#include "RangeTable.h"
#include "InstrumentSection.h"
#include "VD5000_xm.h"

// Runs the device in one of two ways and keeps the tables both sides share. For the multimeter,
// _ReadDmm reads through m_MultiList and calls _SetupDmm itself when the instrument or the channel
// list does not fit. The scope needs a fixed order: setScopeParameters stores the request,
// _PrepareForScope turns it into m_ScopeTable, _SetupScope sends that table to the device, and
// _ReadScope fetches blocks and counts them in m_MeasList. The setup steps run inside a
// CInstrumentSection over the reset and API mutexes, while the channel list has its own
// m_MeasListLock. _Reset ends either way of measuring and also clears the path for a new setup or
// the self test.
#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace {

constexpr double kResolutionFactor = 1.0 / 481.0;
constexpr uint32_t kScopeReadTimeoutMs = 30000;
constexpr uint16_t kStatusDataLost = 0x10;
constexpr uint16_t kStatusNoTrigger = 0x20;
constexpr int32_t kMaxScopeChannels = 2;
// The largest value count of one scope block a channel buffer takes.
constexpr uint32_t kMaxScopeValues = 65535;

// Offsets in the scope parameter block (the input of prepareForDataStream).
constexpr size_t kOffCount = 22;
// Three offsets are equal because the stream kind decides what the bytes from 22 on hold: a count,
// a divisor or a trigger channel name.
constexpr size_t kOffDivisor = 22;
constexpr size_t kOffTriggerName = 22;
// The trigger name takes 33 bytes from offset 22, so this flag follows directly at 55.
constexpr size_t kOffFixedCapture = 55;
constexpr size_t kOffLevel = 56;
constexpr size_t kOffSlope = 64;
constexpr size_t kOffPercent = 66;
constexpr size_t kOffDelay = 67;
constexpr size_t kOffRecordTime = 75;
constexpr size_t kOffTimeout = 83;

template <class T>
T Field(const tMeasParam& block, size_t offset) {
  // The fields are packed, for example a double at offset 67, so they are copied bytewise instead
  // of being read through a misaligned pointer. T must be trivially copyable and offset plus its
  // size must stay inside the block, as nothing is checked here.
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + offset, sizeof(T));
  return value;
}

// Runs the body between the entry and exit lines of the label.
template <class Body>
int16_t Traced(const char* label, Body body) {
  // The methods pass their whole work as a lambda, so an early return inside it still reaches the
  // exit line with its code.
  XM_LOG(HLOG_TRACE, "-->> %s", label);
  const int16_t r = body();
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", label, r);
  return r;
}

// The scope input mode of an input mode selector (0 → 6, 1 → 2, 2 → 3,
// 3 → 5).
int32_t ScopeInputMode(int16_t selector) {
  switch (selector) {
    case 0: return ZEB_SAM_AVERAGE;
    case 1: return ZEB_SAM_MIN;
    case 2: return ZEB_SAM_MAX;
    case 3: return ZEB_SAM_MINMAX;
    // Any other selector is treated like 0.
    default: return ZEB_SAM_AVERAGE;
  }
}

bool IsSocket(IXmChannel* channel, const char* socket) {
  return std::strcmp(channel->getSocketName(), socket) == 0;
}

// The bounds of a range in the unit the trigger level uses (pressure in
// bar, temperature in degrees Celsius).

constexpr const char* kNoApiMutex = "Didn't get Zelib-API-Mutex";

}  // namespace

// ---- the measurement list ----

void CVD5000_xm::setMeasurementChannels(const std::vector<IXmChannel*>& channels) {
  // The report mutex is taken before the list lock. _SetupScope keeps the same order when it
  // clears the counters, and new code must do so too.
  CGDIMutexLock lock(m_InfReportMutex);
  std::lock_guard<std::mutex> list(m_MeasListLock);
  m_MeasList.reset();
  m_MeasList.m_Channels = channels;
}

// Returns a copy, so callers can walk the list without holding the lock; the channels behind the
// pointers are not protected by it.
std::vector<IXmChannel*> CVD5000_xm::getMeasurementChannels() {
  std::lock_guard<std::mutex> list(m_MeasListLock);
  return m_MeasList.m_Channels;
}

// Starts the counting again but keeps the channel list. The data-lost flag survives unless the
// caller asks for it to be cleared.
void CVD5000_xm::clearMeasurementCounters(bool withDataLost) {
  std::lock_guard<std::mutex> list(m_MeasListLock);
  m_MeasList.m_PrevIndex = 0;
  m_MeasList.m_NextIndex = 0;
  m_MeasList.m_SeqNo = 0;
  if (withDataLost) m_MeasList.m_bDataLost = false;
}

bool CVD5000_xm::isMeasured(IXmChannel* channel) {
  const std::vector<IXmChannel*> channels = getMeasurementChannels();
  return std::find(channels.begin(), channels.end(), channel) != channels.end();
}

void CVD5000_xm::setScopeParameters(const tMeasParam& block) {
  // The plain copy would also keep the caller's pointer to the hooked channel names. It is
  // therefore emptied at once, and the names are kept as strings of their own in m_ScopeNames.
  std::memcpy(&m_ScopeParam, &block, sizeof(m_ScopeParam));
  m_ScopeParam.hookedChannels = {};
  m_ScopeNames.clear();
  const tXmSequence<tXmChannelName43>& names = block.hookedChannels;
  // Both current and allocated limit the loop, and a null sequence gives no names. strnlen copes
  // with a name that fills its array without a terminator.
  for (uint32_t i = 0; names.elements != nullptr && i < names.current && i < names.allocated; ++i) {
    m_ScopeNames.emplace_back(names.elements[i].text, strnlen(names.elements[i].text, sizeof(names.elements[i].text)));
  }
}

// Covers all channels of the device, not just the measured ones. The label is the caller's and
// serves the log lines; the code is returned bare, so callers wrap it in SetError themselves.
int16_t CVD5000_xm::deleteAllCycles(const char* label) {
  std::vector<CFuncObject*> objects;
  CCommTask query(Placeholder_Call);
  if (const int16_t r = GetAllFuncObjects(kHaldenChannelClass, objects, &query, nullptr); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : GetAllFuncObjects() failed (%d) : abort", label, r);
    return r;
  }
  for (CFuncObject* object : objects) {
    auto* channel = dynamic_cast<IXmChannel*>(object);
    if (channel == nullptr) {
      XM_LOG(HLOG_ERROR, "%s : NULL channel object detected : ignore and continue", label);
      continue;
    }
    channel->deleteAllCycles();
  }
  return 0;
}

// ---- the multimeter path ----

int16_t CVD5000_xm::_SetupDmm(CCommTask* task, EXE_ERROR* record, IXmChannel* preferred) {
  static const char* const kLabel = "CVD5000_xm::_SetupDmm";
  // Collects the channels, thins them out to what the multimeter can read together and links the
  // rest into m_MultiList. That list is a member because _ReadDmm later reads through the same
  // entries. A failed reset or remote setup is logged and does not end the setup.
  return Traced(kLabel, [&]() -> int16_t {
    CInstrumentSection section(m_ResetMutex, m_Zelib.getApiMutex(), kLabel, kNoApiMutex);
    if (section.result() != 0) return SetError(section.result(), task, record);
    if (m_Zelib.getActiveInstrument() != 0) {
      if (const int16_t r = _Reset(); r != 0) XM_LOG(HLOG_WARN, "_Reset() failed (%d) : continue", r);
    }
    // Emptied first, so that after an early abort no channel counts as measured and the next
    // _ReadDmm does not rely on the former list.
    setMeasurementChannels({});
    if (const int16_t r = m_Zelib.getRemote().ZEbSetupREMOTE(); r != 0) {
      XM_LOG(HLOG_WARN, "CZelib::ZEbSetupREMOTE() failed (%d) : continue", r);
    }
    // Done before the channels are collected, because it updates connectors, clamp ranges and
    // calibration states that the setup builds on.
    retrieveCableStatus(nullptr, false);
    std::vector<IXmChannel*> list;
    if (const int16_t r = collect(kHaldenChannelClass, list); r != 0) {
      XM_LOG(HLOG_ERROR, "GetAllFuncObjects() failed (%d) : abort", r);
      return SetError(r, task, record);
    }
    if (list.empty()) {
      XM_LOG(HLOG_WARN, "no channels activated for SetupDMM() : abort (%d)", 0);
      return 0;
    }
    auto describe = [](const std::vector<IXmChannel*>& channels) {
      std::string text;
      for (IXmChannel* c : channels) text += std::string(c->getChannelName()) + "-" + c->getSocketName() + " , ";
      return text;
    };
    XM_LOG(HLOG_INFO, "%s : original channel list for DMM : { %s}", kLabel, describe(list).c_str());
    // The loop below keeps the first channel of each socket, so moving the preferred one to the
    // front makes it win over others on its socket. A null or unlisted channel leaves the order
    // alone.
    if (auto it = std::find(list.begin(), list.end(), preferred); it != list.end() && it != list.begin()) {
      list.erase(it);
      list.insert(list.begin(), preferred);
    }
    // The first channel of each socket.
    for (size_t i = 0; i < list.size(); ++i) {
      // j stays put after an erase because the next entry has moved into its place. Sockets SZ,
      // KV, SZ become SZ, KV.
      for (size_t j = i + 1; j < list.size();) {
        if (std::strcmp(list[i]->getSocketName(), list[j]->getSocketName()) == 0) {
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
        } else {
          ++j;
        }
      }
    }
    bool urdiMoved = false;
    for (size_t i = 0; i < list.size();) {
      IXmChannel* c = list[i];
      const int32_t input = c->getDeviceTable()->signal.source;
      if (c->getActivationStatus() != eRunning) {
        XM_LOG(HLOG_WARN, "%s : channel '%s(%s)' frozen : reject and continue", kLabel, c->getChannelName(),
               c->getSocketName());
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // Channels on these three sockets take part only with the ZEB_URD input.
      if (input != ZEB_URD && (IsSocket(c, "KV") || IsSocket(c, "DSO2") || IsSocket(c, "TZ"))) {
        XM_LOG(HLOG_WARN, "%s : channel '%s(%s)' deactivated for DMM measurement : reject and continue", kLabel,
               c->getChannelName(), c->getSocketName());
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // The first channel with this input is moved to the front, where the check of the front
      // socket below looks for it. The flag keeps a later one from being moved as well.
      if (input == ZEB_URD && !urdiMoved) {
        urdiMoved = true;
        if (i != 0) {
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          list.insert(list.begin(), c);
          continue;  // the entry now at i is the next one
        }
      }
      ++i;
    }
    XM_LOG(HLOG_INFO, "%s : prepared channel list for DMM : { %s}", kLabel, describe(list).c_str());
    size_t used = list.size();
    // A URDI channel at the front is measured alone, whatever else is in the list.
    if (!list.empty() && IsSocket(list.front(), "URDI")) used = 1;
    if (used < list.size()) {
      XM_LOG(HLOG_INFO, "%s : use %d channels of %d channels in list", kLabel, static_cast<int32_t>(used),
             static_cast<int32_t>(list.size()));
    }
    used = std::min(used, std::size(m_MultiList));
    std::vector<IXmChannel*> measured;
    int32_t nextIndex = 2;
    for (size_t i = 0; i < used; ++i) {
      ZEB_DMM* table = list[i]->getDeviceTable();
      // A ZEB_URD input has the fixed number 1 and the others count up from 2, so two channels
      // without that input get 2 and 3.
      table->signal.channel = table->signal.source == ZEB_URD ? 1 : nextIndex++;
      // The entry points at the channel's own device table, so the channel must outlive its place
      // in the list. next starts as null, which ends the chain for a single channel.
      m_MultiList[i] = ZEB_MULTI{ZEB_MULTI_DMM, table, nullptr};
      measured.push_back(list[i]);
    }
    if (used >= 2) m_MultiList[0].next = &m_MultiList[1];
    setMeasurementChannels(measured);
    if (used == 0) {
      XM_LOG(HLOG_WARN, "no channels activated for SetupDMM() : abort (%d)", 0);
      // Having nothing to measure is not an error: the measurement list is empty by now and the
      // device is not set up.
      return 0;
    }
    if (const int16_t r = m_Zelib.getMulti().ZEbSetupMULTI(m_MultiList); r != 0) {
      XM_LOG(HLOG_WARN, "ZEbSetupMULTI() failed (%d) : abort", r);
      return SetError(r, task, record);
    }
    return 0;
  });
}

// Reads the whole multimeter list at once and brings up the setup first if needed. Every failure,
// also one from _SetupDmm, is passed through SetError with the caller's task and record.
int16_t CVD5000_xm::_ReadDmm(CCommTask* task, EXE_ERROR* record, IXmChannel* channel) {
  static const char* const kLabel = "CVD5000_xm::_ReadDmm";
  return Traced(kLabel, [&]() -> int16_t {
    CInstrumentSection section(m_ResetMutex, m_Zelib.getApiMutex(), kLabel, kNoApiMutex);
    if (section.result() != 0) return SetError(section.result(), task, record);
    // Instrument 2 is the scope, which a multimeter read must not interrupt, so it is refused
    // instead of reset.
    if (m_Zelib.getActiveInstrument() == 2) {
      XM_LOG(HLOG_WARN, "%s : Device in DSO-Mode : can setup DMM : abort with %d", kLabel, HALDEN_ERR_PROTO);
      return SetError(HALDEN_ERR_PROTO, task, record);
    }
    // A channel outside the current list would get no value from this read. After the reset, the
    // test for instrument 3 below decides on a new setup, which then prefers this channel.
    if (!isMeasured(channel)) {
      if (const int16_t r = m_Zelib.ResetAll(); r != 0) {
        XM_LOG(HLOG_WARN, "%s : ResetAll failed (%d) : abort", kLabel, r);
        return SetError(r, task, record);
      }
    }
    if (m_Zelib.getActiveInstrument() != 3) {
      if (const int16_t r = _SetupDmm(task, record, channel); r != 0) {
        XM_LOG(HLOG_WARN, "_SetupDmm() failed (%d) : abort", r);
        return SetError(r, task, record);
      }
    }
    int16_t r = m_Zelib.getMulti().ZEbReadMULTI(m_MultiList);
    if (r == HALDEN_ERR_CLOCKRATE) {
      // A stored block of another length: no values yet. As the warning it
      // is in the code table, the read would succeed with an unfilled value.
      r = HALDEN_ERR_BUSY;
    }
    if (r != 0) {
      XM_LOG(HLOG_WARN, "ZEbReadMULTI() failed (%d) : abort", r);
      return SetError(r, task, record);
    }
    m_LastReadKind = eReadDmm;
    // A successful read also counts as a fresh cable contact, so a cable request with the age
    // check within the next second uses the stored answer.
    stampCableRequest(0);
    return 0;
  });
}

// ---- the scope path ----

int16_t CVD5000_xm::_PrepareForScope(CCommTask* task, EXE_ERROR* record, IXmChannel* caller) {
  static const char* const kLabel = "CVD5000_xm::_PrepareForScope";
  // Holds the instrument section over the whole preparation, because prepareScope rewrites the
  // shared scope table in many steps and takes no lock for it itself.
  return Traced(kLabel, [&]() -> int16_t {
    CInstrumentSection section(m_ResetMutex, m_Zelib.getApiMutex(), kLabel, kNoApiMutex);
    if (section.result() != 0) return SetError(section.result(), task, record);
    return prepareScope(kLabel, task, record, caller);
  });
}

// Builds m_ScopeTable from the stored request: defaults first, then channels, ranges, sample rate,
// inputs, buffer size and trigger, each resting on the steps before. HALDEN_ERR_CLOCKRATE is
// returned with a completely prepared table and means that the rate was adapted; after other
// errors the table may be half filled.
int16_t CVD5000_xm::prepareScope(const char* label, CCommTask* task, EXE_ERROR* record, IXmChannel* caller) {
  retrieveCableStatus(nullptr, false);
  ZEB_SCOPE& t = m_ScopeTable;
  ZEB_SCOPE_RESULT* result = t.result;
  for (ZEB_SIGNAL* s : {&t.meaSignal1, &t.meaSignal2, &t.trigSignal}) *s = ZEB_SIGNAL{0, 0, ZEB_R_AUTO, 1, 0, 0};
  t.mode = ZEB_MODE{1, 1, 0, 0, 0, 0, 1, ZEB_MODE_LONGTERM, 0, 1000};
  t.trigger = ZEB_TRIGGER{0.0, 0, 0};
  t.frame = ZEB_FRAME{ZEB_S_AUTO, ZEB_SAM_AVERAGE, ZEB_SAM_AVERAGE, 0.0, 0.0, ZEB_BUFF_ON, 1, 1, 0, 0, 0, 0, 1, 1};
  // Old curve pointers are dropped early, so an aborted preparation does not leave the table
  // pointing at buffers of the previous measurement.
  if (result != nullptr) {
    result->nVal1 = 0;
    result->nVal2 = 0;
    result->curve1 = nullptr;
    result->curve2 = nullptr;
  }
  if (const int16_t r = deleteAllCycles(label); r != 0) return SetError(r, task, record);

  // The measurement list: the calling channel and the block's names.
  m_pTriggerChannel = nullptr;
  // The caller is always first and so becomes the first signal; the list therefore holds at least
  // one channel.
  std::vector<IXmChannel*> measured{caller};
  setMeasurementChannels(measured);
  for (const std::string& name : m_ScopeNames) {
    IXmChannel* channel = findChannelByName(name.c_str());
    // A repeated name, including the caller's own, is skipped, while an unknown name ends the
    // preparation.
    if (channel != nullptr && std::find(measured.begin(), measured.end(), channel) != measured.end()) {
      XM_LOG(HLOG_ERROR, "%s : channel '%s' already hooked : continue", label, name.c_str());
      continue;
    }
    if (channel == nullptr) {
      XM_LOG(HLOG_ERROR, "%s : channel '%s' doesn't exist : abort (%d)", label, name.c_str(),
             HALDEN_ERR_CHANNEL_NAME);
      return SetError(HALDEN_ERR_CHANNEL_NAME, task, record);
    }
    measured.push_back(channel);
    setMeasurementChannels(measured);
  }
  const tMeasParam& block = m_ScopeParam;
  const int16_t selector = block.streamKind;
  // The flag is looked at for stream kind 2 alone, since the same bytes are not defined as a flag
  // for the other kinds.
  const bool fixedCapture = selector == 2 && Field<uint8_t>(block, kOffFixedCapture) != 0;
  if (selector == 2) {
    char name[34] = {};
    // 33 bytes go into a zeroed array of 34, so the name is terminated even if the block holds no
    // zero.
    std::memcpy(name, reinterpret_cast<const uint8_t*>(&block) + kOffTriggerName, 33);
    if (name[0] == '\0') {
      XM_LOG(HLOG_ERROR, "%s : empty trigger channel name : abort (%d)", label, HALDEN_ERR_CHANNEL_NAME);
      return SetError(HALDEN_ERR_CHANNEL_NAME, task, record);
    }
    IXmChannel* trigger = findChannelByName(name);
    if (trigger == nullptr) {
      XM_LOG(HLOG_ERROR, "%s : trigger channel '%s' doesn't exist : abort (%d)", label, name,
             HALDEN_ERR_CHANNEL_NAME);
      return SetError(HALDEN_ERR_CHANNEL_NAME, task, record);
    }
    m_pTriggerChannel = trigger;
  }
  // Asked after the channel list and the trigger channel have been set. The task and record are
  // handed in, so the code is returned without another SetError.
  if (const int16_t r = caller->isOperationAllowed(eOpPrepareForDataStream, task, record); r != 0) {
    XM_LOG(HLOG_ERROR, "     %s : isOperationAllowed() failed (%d) : abort", label, r);
    return r;
  }
  const int32_t n = static_cast<int32_t>(measured.size());
  // Leaves room for the caller and one hooked channel. The trigger channel is not counted.
  if (n > kMaxScopeChannels) {
    XM_LOG(HLOG_WARN, "%s : To many measurement channels activated (%d/%d): abort with (%d)", label, n,
           kMaxScopeChannels, HALDEN_ERR_CHAN_COUNT);
    return SetError(HALDEN_ERR_CHAN_COUNT, task, record);
  }
  for (IXmChannel* c : measured) {
    if (IsSocket(c, "URDI") || IsSocket(c, "TZ")) {
      XM_LOG(HLOG_WARN, "%s : its not possible to start cyclic measurement on URDI : abort with %d", label,
             HALDEN_ERR_MEASMODE);
      return SetErrorText(HALDEN_ERR_MEASMODE, task, record, "'%s (%s)'", c->getChannelName(), c->getSocketName());
    }
  }
  // The trigger is held to a looser rule than the measured channels: TZ is accepted here.
  if (m_pTriggerChannel != nullptr && IsSocket(m_pTriggerChannel, "URDI")) {
    XM_LOG(HLOG_WARN, "%s : its not possible to trigger with URDI channel : abort with %d", label,
           HALDEN_ERR_MEASMODE);
    return SetErrorText(HALDEN_ERR_MEASMODE, task, record, "'%s (%s)'", m_pTriggerChannel->getChannelName(),
                        m_pTriggerChannel->getSocketName());
  }
  // The trigger channel needs a settled range too, because its absolute level is later turned into
  // a percentage of that range. n was taken before, so it is not counted as a measured input.
  std::vector<IXmChannel*> ranged = measured;
  if (m_pTriggerChannel != nullptr) ranged.push_back(m_pTriggerChannel);
  if (const int16_t r = prepareScopeRanges(label, ranged, task, record); r != 0) return r;

  // The sample rate.
  double requested = block.sampleRate;
  double realized = requested;
  int16_t rateResult = 0;
  // A fixed capture skips the rate search, since its sample code is set to automatic further down.
  if (!fixedCapture) {
    int32_t code = 0;
    rateResult = zebGetSample(selector == 2, requested, &code, &realized);
    if (rateResult != 0 && rateResult != HALDEN_ERR_CLOCKRATE) {
      XM_LOG(HLOG_ERROR, "%s : zebGetSample() failed (%d) : abort", label, rateResult);
      return SetError(rateResult, task, record);
    }
    if (rateResult == HALDEN_ERR_CLOCKRATE) {
      XM_LOG(HLOG_WARN, "%s : zebGetSample() warns (%d) adaption of sample rate : continue", label, rateResult);
      // block refers to m_ScopeParam, so this changes block.sampleRate as well. The value first
      // asked for survives in requested for the warning at the end.
      m_ScopeParam.sampleRate = realized;
    }
    t.frame.sample = code;
    for (IXmChannel* c : measured) c->setSampleRate(realized);
  }

  // The inputs.
  int32_t k = 1;
  int32_t nextIndex = 1;
  IXmChannel* curveOwner[2] = {nullptr, nullptr};
  for (int32_t i = 0; i < n && i < kMaxScopeChannels; ++i) {
    IXmChannel* c = measured[static_cast<size_t>(i)];
    ZEB_DMM* table = c->getDeviceTable();
    table->signal.channel = IsSocket(c, "TZ") ? ZEB_CHN_TIG : nextIndex++;
    // The input now belongs to another socket, so a scope slot kept for SZ on the same number
    // would no longer fit.
    if (!IsSocket(c, "SZ")) m_CalibTable.clearScopeSlot("SZ", table->signal.channel);
    int32_t mode = ScopeInputMode(block.sampleMode);
    // Two cases override the requested mode. A realized rate of 20000000 or more forces normal
    // sampling, except in a fixed capture. Otherwise averaging becomes maximum in the ranges from
    // ZEB_R_400_V to ZEB_R_40_KV, a comparison that relies on the order of the range codes.
    if (realized >= 20000000.0 && !fixedCapture) {
      mode = ZEB_SAM_NORMAL;
    } else if (block.sampleMode == 0 && table->signal.range >= ZEB_R_400_V && table->signal.range <= ZEB_R_40_KV) {
      mode = ZEB_SAM_MAX;
    }
    (i == 0 ? t.meaSignal1 : t.meaSignal2) = table->signal;
    (i == 0 ? t.frame.samsel1 : t.frame.samsel2) = mode;
    curveOwner[i] = c;
    // Min/max sampling delivers two values per sample. Neither override above depends on the
    // channel when the request is min/max, so k comes out the same for both channels even though
    // the last one sets it.
    k = mode == ZEB_SAM_MINMAX ? 2 : 1;
  }
  if (selector == 2 && m_pTriggerChannel != nullptr) {
    ZEB_DMM* table = m_pTriggerChannel->getDeviceTable();
    // The measured signals were copied into the scope table above, so renumbering here does not
    // disturb them when the trigger channel is also measured.
    table->signal.channel = IsSocket(m_pTriggerChannel, "TZ") ? ZEB_CHN_TIG : ZEB_CHN3;
    t.trigSignal = table->signal;
    if (!IsSocket(m_pTriggerChannel, "SZ")) m_CalibTable.clearScopeSlot("SZ", table->signal.channel);
  }
  const int32_t trigIndex = t.trigSignal.channel;
  // Without a trigger the index is 0 and so is the multiplexer; ZEB_CHN_TIG has its own setting,
  // and any other input uses its number directly.
  t.trigger.mux = trigIndex == 0 ? 0 : trigIndex == ZEB_CHN_TIG ? ZEB_MUX_T4 : trigIndex;

  // The buffer size.
  int64_t values = 0;
  int64_t pretrigger = 0;
  switch (selector) {
    // The count is per channel and sample: 100 with min/max and two channels gives 100 * 2 * 2 =
    // 400 values.
    case 0: values = static_cast<int64_t>(Field<uint16_t>(block, kOffCount)) * k * n; break;
    case 1: {
      const double divisor = Field<double>(block, kOffDivisor);
      // A rate of 1000 and a divisor of 4 give 250 samples per block. A zero divisor gives 0,
      // which the next line raises to the minimum of 2; the cap at 1e9 keeps the conversion to an
      // integer defined.
      const double perBlock = divisor != 0.0 ? std::floor(realized / divisor) : 0.0;
      values = std::max<int64_t>(2, perBlock > 1e9 ? int64_t(1e9) : static_cast<int64_t>(perBlock)) * k * n;
      break;
    }
    case 2: {
      if (fixedCapture) {
        // A fixed capture ignores record time and delay: 500 samples per channel, half of them
        // before the trigger.
        values = 500LL * k * n;
        pretrigger = values / 2;
        break;
      }
      const double recordTime = Field<double>(block, kOffRecordTime);
      const double delay = Field<double>(block, kOffDelay);
      // The negated form also rejects NaN, which would pass a plain test for <= 0.
      if (!(recordTime > 0.0)) {
        XM_LOG(HLOG_ERROR, "%s : bad record time (Rec=%d <= 0) : abort with (%d)", label,
               static_cast<int32_t>(recordTime), HALDEN_ERR_REC_TIME);
        return SetErrorText(HALDEN_ERR_REC_TIME, task, record, "%f <= 0.0", recordTime);
      }
      const double perBlock = std::floor(realized * recordTime);
      values = std::max<int64_t>(2, perBlock > 1e9 ? int64_t(1e9) : static_cast<int64_t>(perBlock)) * k * n;
      // The delay must be zero or negative and shorter than the record time, so the trigger lies
      // inside the record. Again the negations catch NaN.
      if (!(delay <= 0.0) || !(-delay < recordTime)) {
        XM_LOG(HLOG_ERROR, "%s : bad time intervals (Rec=%d < -Delay=%d) with Delay<=0.0 : abort with (%d)", label,
               static_cast<int32_t>(recordTime), static_cast<int32_t>(-delay), HALDEN_ERR_DELAY);
        return SetErrorText(HALDEN_ERR_DELAY, task, record, "(%.2f)@(%.2f)@: delay<=0 , |delay|<recInterval",
                            recordTime, delay);
      }
      // The share of the block before the trigger: 1000 values, a record time of 2 and a delay of
      // -0.5 give 1000 * 0.5 / 2 = 250.
      pretrigger = static_cast<int64_t>(std::floor(static_cast<double>(values) * -delay / recordTime));
      break;
    }
    default:
      XM_LOG(HLOG_WARN, "%s : bad selector of configuration of transmission : abort with (%d)", label,
             GDIERROR_CALL_NOTEXE);
      return SetError(GDIERROR_CALL_NOTEXE, task, record);
  }
  // The channels' sample buffers take the whole block.
  const uint32_t perChannel = static_cast<uint32_t>(std::min<int64_t>(values, kMaxScopeValues));
  for (int32_t i = 0; i < 2; ++i) {
    if (curveOwner[i] == nullptr) continue;
    uint16_t* buffer = curveOwner[i]->getSampleBuffer(perChannel);
    if (buffer == nullptr) {
      XM_LOG(HLOG_ERROR, "%s : sample buffer of '%s' for %u values not available : abort (%d)", label,
             curveOwner[i]->getChannelName(), perChannel, GDIERROR_EXE_RE_MEM_UNA);
      return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
    }
    // The table keeps the bare pointer, so the channel's buffer must stay where it is for as long
    // as blocks are read into it.
    if (result != nullptr) (i == 0 ? result->curve1 : result->curve2) = buffer;
  }
  // Values can reach 1e9 * 2 * 2, which fits 64 bits but not the table's 32-bit field, hence the
  // limit.
  t.frame.frameLen = static_cast<int32_t>(std::min<int64_t>(values, INT32_MAX));
  t.frame.nVal = t.frame.frameLen;
  t.frame.trigDelay = static_cast<int32_t>(std::min<int64_t>(pretrigger, INT32_MAX));
  if (selector == 2) t.frame.buffering = ZEB_BUFF_FREE;

  // The trigger.
  if (selector == 2) {
    const double timeout = Field<double>(block, kOffTimeout);
    if (!(timeout >= 0.0 && timeout <= 120.0)) {
      XM_LOG(HLOG_ERROR, "%s : bad timeout (%d) for trigger (0-120s) : abort with (%d)", label,
             static_cast<int32_t>(timeout), HALDEN_ERR_TRGTIME);
      return SetErrorText(HALDEN_ERR_TRGTIME, task, record, "(%.2f)@ : 0...120 sec", timeout);
    }
    const bool percent = Field<uint8_t>(block, kOffPercent) != 0;
    // The order decides: a fixed capture wins over a percent level, and that over the timeout. The
    // fixed capture also undoes the ranges settled above and replaces the requested timeout with
    // 10000.
    if (fixedCapture) {
      t.mode.meaMode = ZEB_MODE_AUTO_SETUP;
      t.meaSignal1.range = ZEB_R_AUTO;
      t.meaSignal2.range = ZEB_R_AUTO;
      t.trigSignal.range = ZEB_R_AUTO;
      t.frame.sample = ZEB_S_AUTO;
      t.mode.timeout = 10000;
    } else if (percent) {
      t.mode.meaMode = ZEB_MODE_AUTO_LEVEL;
      // The request is in seconds and the table in milliseconds, so 1.5 becomes 1500. The check
      // above keeps the result at 120000 or less.
      t.mode.timeout = static_cast<uint32_t>(timeout * 1000.0);
    } else if (timeout != 0.0) {
      t.mode.meaMode = ZEB_MODE_AUTO;
      t.mode.timeout = static_cast<uint32_t>(timeout * 1000.0);
    } else {
      // With a timeout of 0 the table keeps the timeout from its defaults.
      t.mode.meaMode = ZEB_MODE_NORMAL;
    }
    const int16_t slope = Field<int16_t>(block, kOffSlope);
    t.trigger.slope = slope == 0 ? ZEB_POS_SLOPE : slope == 1 ? ZEB_NEG_SLOPE : 0;
    double level = Field<double>(block, kOffLevel);
    if (fixedCapture || percent) {
      if (!(level >= -100.0 && level <= 100.0)) {
        XM_LOG(HLOG_ERROR, "%s : bad level (%d) for trigger (-100 - 100%%) : abort with (%d)", label,
               static_cast<int32_t>(level), HALDEN_ERR_TRGLEVEL);
        return SetErrorText(HALDEN_ERR_TRGLEVEL, task, record, "(%.2f)@ : -100...100 %%", level);
      }
    } else if (m_pTriggerChannel != nullptr) {
      // An absolute level becomes a percentage of the larger bound: in a range from -100 to 400 a
      // level of 200 gives 200 * 100 / 400 = 50. Level and bounds must be in the same unit first,
      // so pascal is turned into bar and kelvin into degrees Celsius. A range of zero width around
      // 0 gives level 0 instead of a division by zero.
      const tHaldenRangeRecord range = m_pTriggerChannel->getRangeValue();
      double lo = range.minimum;
      double hi = range.maximum;
      if (t.trigSignal.function == ZEB_PRESSURE) level *= 0.00001;
      if (t.trigSignal.function == ZEB_TEMPERATURE) level -= 273.15;
      toLevelUnit(t.trigSignal.function, lo, hi);
      const double m = std::max(std::fabs(lo), std::fabs(hi));
      level = m == 0.0 ? 0.0 : level * 100.0 / m;
    }
    t.trigger.level = level;
  }

  m_CycleTime = 10;
  // The adapted rate is reported last, when the table is complete, with the requested and the
  // realized value in the text. Other rate errors have returned before, so the final return yields
  // 0.
  if (rateResult == HALDEN_ERR_CLOCKRATE) {
    return SetErrorText(HALDEN_ERR_CLOCKRATE, task, record, "%.1f@'%s'@%.1f", requested, caller->getChannelName(),
                        realized);
  }
  return rateResult;
}

// Settles the range of each channel and copies it to the other channels that share its socket and
// quantity, so that they do not show different ranges for one input. A failed zebSetRange ends the
// preparation; a failed search for siblings skips that step alone.
int16_t CVD5000_xm::prepareScopeRanges(const char* label, const std::vector<IXmChannel*>& channels, CCommTask* task,
                                       EXE_ERROR* record) {
  for (IXmChannel* c : channels) {
    tHaldenRangeRecord range = c->getRangeValue();
    if (range.mode != 0) {
      // The code -32452 is let through like success.
      if (const int16_t r = c->zebSetRange(1, task, record); r != 0 && r != -32452) {
        XM_LOG(HLOG_WARN, "%s : zebSetRange() failed (%d - %s) : abort", label, r,
               task != nullptr ? task->GetErrorText().c_str() : "");
        return r;
      }
      // Read again because setting the range may have changed the record, and the resolution must
      // come from the new bounds.
      range = c->getRangeValue();
      if (range.minimum == range.maximum) {
        XM_LOG(HLOG_ERROR, "%s : the resolution is not valid (min=max) in %s : ignore and continue", label,
               "ManualRange");
      }
      double lo = range.minimum;
      double hi = range.maximum;
      // For quantity 2 the bounds are moved from kelvin to degrees Celsius for the calculation;
      // the stored bounds keep their unit.
      if (c->getPhysicalQuantity() == 2) {
        lo -= 273.15;
        hi -= 273.15;
      }
      // Bounds of -100 and 400 give 400 / 481, about 0.83.
      range.resolution = std::max(std::fabs(lo), std::fabs(hi)) * kResolutionFactor;
      c->setRangeValue(range);
    }
    std::vector<IXmChannel*> siblings;
    if (const int16_t r = findChannelBySocket_Unit(c->getSocketName(), c->getPhysicalQuantity(), siblings); r != 0) {
      // The preparation goes on with the sample rate and the inputs.
      XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::findChannelsBySocket failed (%d) : ignore", label, r);
      continue;
    }
    for (IXmChannel* sibling : siblings) {
      if (sibling == c) continue;
      const tHaldenRangeRecord other = sibling->getRangeValue();
      // Siblings with an identical record are left alone, which avoids a needless report to the
      // application.
      if (std::memcmp(&other, &range, sizeof(range)) == 0) continue;
      sibling->getDeviceTable()->signal.range = c->getDeviceTable()->signal.range;
      sibling->setRangeValue(range);
      CCommObject* attribute = sibling->getRangeAttribute();
      CCommTask probe(Placeholder_Call);
      // The new range is stored in any case; just the report depends on the attribute being
      // present and allowing it.
      if (attribute != nullptr && attribute->IsCallbackInfoReportAllowed(&probe, nullptr) == 0) {
        if (const int16_t r = sibling->reportRange(); r != 0) {
          XM_LOG(HLOG_ERROR, "%s : CallbackInfoReport() on Range failed (%d) : ignore", label, r);
        }
      }
    }
  }
  return 0;
}

// Sends the table that prepareScope filled, so a preparation must come first. The device is reset
// beforehand, and failures of these resets or of the remote setup are logged without ending the
// start.
int16_t CVD5000_xm::_SetupScope(CCommTask* task, EXE_ERROR* record) {
  static const char* const kLabel = "CVD5000_xm::_SetupScope";
  return Traced(kLabel, [&]() -> int16_t {
    CInstrumentSection section(m_ResetMutex, m_Zelib.getApiMutex(), kLabel, kNoApiMutex);
    if (section.result() != 0) return SetError(section.result(), task, record);
    {
      CGDIMutexLock reports(m_InfReportMutex);
      // Cleared before the device starts, so the first block read is counted from zero.
      clearMeasurementCounters(true);
    }
    if (const int16_t r = deleteAllCycles(kLabel); r != 0) return SetError(r, task, record);
    if (const int16_t r = m_Zelib.getScope().ZEbResetSCOPE(); r != 0) {
      XM_LOG(HLOG_WARN, "%s : ZEbResetSCOPE() failed (%d) : continue", kLabel, r);
    }
    if (m_Zelib.getActiveInstrument() != 0) {
      if (const int16_t r = _Reset(); r != 0) XM_LOG(HLOG_WARN, "%s : _Reset() failed (%d) : ignore", kLabel, r);
    }
    if (const int16_t r = m_Zelib.getRemote().ZEbSetupREMOTE(); r != 0) {
      XM_LOG(HLOG_WARN, "%s : CZelib::ZEbSetupREMOTE() failed (%d) : continue", kLabel, r);
    }
    retrieveCableStatus(nullptr, false);
    const int32_t sample = m_ScopeTable.frame.sample;
    // With this trigger source the setup is sent with a rate that differs from the wanted one in
    // every case: 10 Hz if 5 Hz is wanted, else 5 Hz. The wanted code is put back right after the
    // call, also on failure, so the next read passes a table with the real rate.
    if (m_ScopeTable.trigSignal.source == ZEB_TIG) {
      m_ScopeTable.frame.sample = sample == ZEB_S_5_HZ ? ZEB_S_10_HZ : ZEB_S_5_HZ;
      XM_LOG(HLOG_ERROR, "%s : Workaround : temporary setting of 5Hz : resetting on next read request", kLabel);
    }
    const int16_t r = m_Zelib.getScope().ZEbSetupSCOPE(&m_ScopeTable);
    m_ScopeTable.frame.sample = sample;
    if (r != 0) {
      XM_LOG(HLOG_ERROR, "%s : ZEbSetupSCOPE() failed (%d) : abort", kLabel, r);
      // A failed setup must not leave an older start stamp behind, as if a scope measurement were
      // under way.
      clearScopeStart();
      return SetError(r, task, record);
    }
    stampScopeStart();
    return 0;
  });
}

// Fetches one scope block and moves the counters. A return of 0 does not promise data: on a
// timeout or a stop m_bLastScopeReadEmpty stays true, so callers must look at both. The device
// read, which may take up to 30 seconds, runs before this method takes the API mutex.
int16_t CVD5000_xm::_ReadScope() {
  static const char* const kLabel = "CVD5000_xm::_ReadScope";
  return Traced(kLabel, [&]() -> int16_t {
    m_bLastScopeReadEmpty = true;
    if (m_Zelib.getActiveInstrument() != 2) {
      XM_LOG(HLOG_WARN, "Scope was resetted : abort (%d=%s)", HALDEN_ERR_PROTO, "ZEBERR_PROTO");
      return HALDEN_ERR_PROTO;
    }
    // Counted before the read, so a stop that comes while the read is waiting is noticed
    // afterwards.
    const uint32_t stops = m_Zelib.getDev().getStopCount();
    const int16_t read = m_Zelib.getScope().ZEbReadSCOPE(&m_ScopeTable, kScopeReadTimeoutMs);
    if (read == HALDEN_ERR_TIMEOUT) {
      XM_LOG(HLOG_WARN, "CZelib::ZEbReadSCOPE returned TIMEOUT : this timer loop continues with no data and no error");
      return 0;
    }
    // A short block is the stop's doing only while a stop runs; otherwise
    // the device's answer was cut, and the application must learn of it.
    if (read == HALDEN_ERR_CLOCKRATE && (isMeasurementStopRequested() || m_Zelib.getDev().stopSince(stops))) {
      XM_LOG(HLOG_WARN,
             "CZelib::ZEbReadSCOPE returned STOP : stop request assumed : this timer loop continues with no data and "
             "no error");
      return 0;
    }
    if (read != 0) {
      XM_LOG(HLOG_WARN, "CZelib::ZEbReadSCOPE() failed (%d) : abort", read);
      return read;
    }
    CGDIMutexLock api(m_Zelib.getApiMutex());
    if (!api.IsTaken()) {
      XM_LOG(HLOG_ERROR, "%s : Didn't get Zelib-API-Mutex (%d) : abort", kLabel, api.GetResult());
      return api.GetResult();
    }
    m_bLastScopeReadEmpty = false;
    const ZEB_SCOPE_RESULT* result = m_ScopeTable.result;
    if (result == nullptr) return 0;
    const uint32_t status = result->status0;
    // Negative counts become 0 before the conversion, which would otherwise turn them into huge
    // numbers.
    uint32_t n1 = static_cast<uint32_t>(std::max(result->nVal1, 0));
    uint32_t n2 = static_cast<uint32_t>(std::max(result->nVal2, 0));
    // Min/max blocks hold two values per sample, so 1000 values count as 500 samples.
    if (m_ScopeTable.frame.samsel1 == ZEB_SAM_MINMAX) n1 /= 2;
    if (m_ScopeTable.frame.samsel2 == ZEB_SAM_MINMAX) n2 /= 2;
    const uint32_t size = std::max(n1, n2);
    {
      std::lock_guard<std::mutex> list(m_MeasListLock);
      // Triggered measurements count whole blocks, and a block without trigger or values does not
      // count. Continuous ones advance by the number of samples instead.
      if (isTriggeredMeasurement()) {
        if ((status & kStatusNoTrigger) == 0 && size != 0) ++m_MeasList.m_SeqNo;
      } else if (size != 0) {
        m_MeasList.advance(size, true);
        if ((status & kStatusDataLost) != 0) {
          XM_LOG(HLOG_ERROR, "Data lost registered in Status 0 : incrementing conditional of indizes : continue");
          // Advancing a second time by the same size leaves a gap for the lost data: a block of
          // 500 samples moves the position by 500 twice.
          m_MeasList.advance(size, true);
        }
      }
    }
    m_LastReadKind = eReadScope;
    return 0;
  });
}

// Stops the active instrument, tells the cyclic reads to end and then resets the device. Many
// callers already hold the reset mutex, so it is taken here a second time on the same thread.
int16_t CVD5000_xm::_Reset() {
  static const char* const kLabel = "CVD5000_xm::_Reset";
  return Traced(kLabel, [&]() -> int16_t {
    CGDIMutexLock reset(m_ResetMutex);
    if (!reset.IsTaken()) {
      XM_LOG(HLOG_ERROR, "%s : Didn't get Reset-Mutex (%d) : abort", kLabel, reset.GetResult());
      return reset.GetResult();
    }
    waitForStopPermission();
    if (m_Zelib.getActiveInstrument() != 0) {
      const int16_t r = m_Zelib.getDev().ZebStopDEV();
      // A lost connection does not end the reset, so the cyclic reads are still told to stop and
      // ResetAll is still tried. Any other stop error aborts before that.
      if (r == GDIERROR_RUN_CONEC_ERR) {
        XM_LOG(HLOG_ERROR, "%s : CZebDev::ZebStop failed (GDIERROR_RUN_CONEC_ERR=%d) : reset of busy flag : ignore",
               kLabel, r);
      } else if (r != 0) {
        XM_LOG(HLOG_ERROR, "%s : CZebDev::ZebStop failed (%d) : abort", kLabel, r);
        return r;
      }
    }
    CGDIMutexLock api(m_Zelib.getApiMutex());
    if (!api.IsTaken()) {
      XM_LOG(HLOG_ERROR, "%s : Didn't get Zelib-API-Mutex (%d) : abort", kLabel, api.GetResult());
      return api.GetResult();
    }
    // The passes are not waited for: in simulation a pass waits for the API
    // mutex held here, and on the instrument its read ends only with the
    // answer to the reset below. The stop flag ends them afterwards.
    std::vector<IXmDeviceObject*> devices;
    collect(kHaldenDeviceClass, devices);
    for (IXmDeviceObject* device : devices) device->stopCyclicScopeRead(false);
    if (const int16_t r = m_Zelib.ResetAll(); r != 0) {
      XM_LOG(HLOG_ERROR, "CZelib::ResetAll failed (%d) : abort", r);
      return r;
    }
    // Reached only after a successful reset; on failure the start stamp stays as it was.
    clearScopeStart();
    return 0;
  });
}

// Runs the device's own test after a reset. A running scope measurement is not stopped for it; the
// test is refused instead.
int16_t CVD5000_xm::_SelfTest(CCommTask* task, EXE_ERROR* record) {
  static const char* const kLabel = "CVD5000_xm::_SelfTest";
  return Traced(kLabel, [&]() -> int16_t {
    CInstrumentSection section(m_ResetMutex, m_Zelib.getApiMutex(), kLabel, "Didn't API-Mutex");
    if (section.result() != 0) return SetError(section.result(), task, record);
    if (isScopeRunning()) {
      XM_LOG(HLOG_ERROR, "Measurement progress is currently activ : Execution of operation not possible : abort with %d",
             HALDEN_ERR_MEAS_ACTIVE);
      return HALDEN_ERR_MEAS_ACTIVE;
    }
    if (const int16_t r = _Reset(); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::_Reset failed (%d) : abort", kLabel, r);
      return SetError(r, task, record);
    }
    uint16_t words[3] = {};
    if (const int16_t r = m_Zelib.ZEbSelfTest(words); r != 0) {
      XM_LOG(HLOG_ERROR, "CZelib::ZEbSelfTest failed (%d) : abort", r);
      return SetError(r, task, record);
    }
    // words: DAC, ADC, FPGA; reported FPGA first.
    const std::pair<const char*, uint16_t> parts[] = {{"FPGA", words[2]}, {"ADC", words[1]}, {"DAC", words[0]}};
    std::string text;
    for (const auto& [name, value] : parts) {
      if (value == 0) continue;
      // Only parts with an error appear: the words 3, 0, 7 give "FPGA:7 , DAC:3".
      text += (text.empty() ? "" : " , ") + std::string(name) + ":" + std::to_string(value);
      XM_LOG(HLOG_ERROR, "ZEbSelfTest returns %s-Error (%d) : set error code (%d) and continue", name,
             static_cast<int32_t>(value), HALDEN_ERR_SELFTEST);
    }
    // The test call itself can succeed while a part reports an error, so success needs all three
    // words to be zero.
    if (text.empty()) return 0;
    return SetErrorText(HALDEN_ERR_SELFTEST, task, record, "{ %s }", text.c_str());
  });
}
