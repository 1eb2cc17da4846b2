// The cable status: which cables and sensors the device finds plugged in,
// the channels re-bound to their sockets, their calibration states, and
// device codes of a missing cable mapped to the socket.
#include <cstring>

#include "GdiLog.h"
#include "PA_API4.h"
#include "VD5000_xm.h"

// Keeps the driver's picture of the plugged cables current and passes changes on to the channels.
// retrieveCableStatus asks the device, stores the answer with its time under m_CableLock, then
// updates the connectors, ranges and calibration states that depend on it. signalizeMissingCable
// works from the other end: a device code clears one field of the stored answer and marks the
// channels of that socket as not connected. Device traffic needs the reset mutex first and the API
// mutex second, while m_CableLock is held just for short copies.
#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace {

// A cable answer no older than this is good enough for a request with the
// age check.
constexpr int64_t kCableStaleMs = 1000;

// Widening before the multiplication keeps large second counts from overflowing 32 bits.
// Microseconds are cut, not rounded: 2 s and 1999 us give 2001.
int64_t milliseconds(const PA_TIME& t) {
  return static_cast<int64_t>(t.seconds) * 1000 + t.microseconds / 1000;
}

// Device codes of a missing cable: the socket and the field (1-based) of
// the cable answer that is cleared.
struct TMissingCable {
  int16_t code;
  const char* socket;
  int32_t field;
};
// Fields are 1-based here, so SZ with fields 5 and 6 means field[4] and field[5], the same two
// that actualizeCalibStatus tests.
const TMissingCable kMissingCables[] = {
    {-32653, "SZ", 5},   {-32640, "SZ", 5},   {-32567, "SZ", 5},  {-32560, "SZ", 6},   {-32638, "T/D", 7},
    {-32636, "T/D", 8},  {-32634, "KV", 4},   {-32633, "DSO1", 2}, {-32632, "DSO2", 3}, {-32620, "URDI", 1},
};

}  // namespace

// The clock is read before the lock, so a stamp set in between can make the age slightly negative,
// which still counts as fresh.
int64_t CVD5000_xm::cableRequestAgeMs() const {
  PA_TIME now{};
  GetPA().os_time(&now);
  PA_TIME last{};
  {
    std::lock_guard<std::mutex> guard(m_CableLock);
    last = m_LastCableRequest;
  }
  return milliseconds(now) - milliseconds(last);
}

// A failed request leaves the old stamp, so the next call with the age check asks the device
// again.
void CVD5000_xm::stampCableRequest(int16_t code) {
  if (code != 0) return;
  PA_TIME now{};
  GetPA().os_time(&now);
  std::lock_guard<std::mutex> guard(m_CableLock);
  m_LastCableRequest = now;
}

bool CVD5000_xm::isTriggeredMeasurement() const {
  const int32_t mode = m_ScopeTable.mode.meaMode;
  return mode >= 1 && mode <= 4;
}

int16_t CVD5000_xm::resetActiveInstrument() {
  return _Reset();
}

// The stored answer is copied to info before anything else, so a caller also has it when the
// method returns early with 0 because the scope runs or the answer is fresh. info may be null.
int16_t CVD5000_xm::retrieveCableStatus(ZeCableInfo* info, bool onlyIfStale) {
  static const char* const kLabel = "CVD5000_xm::retrieveCableStatus";
  ZeCableInfo answer = getLastCableInfo();
  if (info != nullptr) *info = answer;
  if (isScopeRunning()) return 0;
  if (onlyIfStale && cableRequestAgeMs() < kCableStaleMs) return 0;
  CGDIMutexLock reset(m_ResetMutex);
  if (!reset.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get Reset-Mutex (%d) : abort", kLabel, reset.GetResult());
    return reset.GetResult();
  }
  CGDIMutexLock api(m_Zelib.getApiMutex());
  if (!api.IsTaken()) {
    XM_LOG(HLOG_ERROR, "%s : Didn't get Zelib-API-Mutex (%d) : abort", kLabel, api.GetResult());
    return api.GetResult();
  }
  // Both conditions are tested again because another thread may have started the scope or
  // refreshed the answer while this one waited for the mutexes.
  if (isScopeRunning()) return 0;
  if (onlyIfStale) {
    const int64_t age = cableRequestAgeMs();
    if (age < kCableStaleMs) return 0;
    XM_LOG(HLOG_INFO, "%s : last cable status request before %d ms : new request necessary", kLabel,
           age > INT32_MAX ? INT32_MAX : static_cast<int32_t>(age));
  }
  // The cable request needs an idle instrument. _Reset takes both mutexes again on this thread, so
  // they must allow nested locking.
  if (m_Zelib.getActiveInstrument() != 0) {
    if (const int16_t r = resetActiveInstrument(); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : _Reset() failed (%d) : abort", kLabel, r);
      return r;
    }
  }
  if (const int16_t r = m_Zelib.ZEbCableZECO(&answer); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CZelib::ZEbCableZECO() failed (%d) : abort", kLabel, r);
    return r;
  }
  if (info != nullptr) *info = answer;
  {
    std::lock_guard<std::mutex> guard(m_CableLock);
    m_LastCableInfo = answer;
  }
  stampCableRequest(0);
  std::vector<IXmChannel*> clamps;
  std::vector<IXmChannel*> sensors;
  if (const int16_t r = findChannelBySocket("SZ", clamps); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::findChannelsBySocked('SZ') :  failed (%d) : ignore and continue", kLabel, r);
  }
  if (const int16_t r = findChannelBySocket("T/D", sensors); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::findChannelsBySocked('T/D') :  failed (%d) : ignore and continue", kLabel,
           r);
  }
  for (IXmChannel* channel : clamps) channel->actualizeConnector(answer);
  for (IXmChannel* channel : sensors) channel->actualizeConnector(answer);
  // The ranges follow in a separate pass, once all connectors have been updated.
  for (IXmChannel* channel : clamps) channel->actualizeSZRange();
  if (const int16_t r = actualizeCalibStatus(answer); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : actualizeCalibStatus() failed (%d) : ignore and continue", kLabel, r);
  }
  return 0;
}

int16_t CVD5000_xm::actualizeCalibStatus(const ZeCableInfo& info) {
  static const char* const kLabel = "CVD5000_xm::actualizeCalibStatus";
  static const char* const kSockets[] = {"URDI", "DSO1", "DSO2", "SZ"};
  for (const char* socket : kSockets) {
    // SZ counts as plugged when either of its two fields is set; the other sockets have one field
    // each, for example DSO1 uses field[1].
    const bool plugged =
        std::strcmp(socket, "SZ") == 0
            ? (info.field[4] != 0 || info.field[5] != 0)
            : info.field[std::strcmp(socket, "URDI") == 0 ? 0 : std::strcmp(socket, "DSO1") == 0 ? 1 : 2] != 0;
    if (!plugged) {
      m_CalibTable.forget(socket);
      continue;
    }
    std::vector<IXmChannel*> channels;
    if (const int16_t r = findChannelBySocket(socket, channels); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : CVD5000_xm::findChannelsBySocked :  failed (%d) : ignore and continue", kLabel, r);
      continue;
    }
    for (IXmChannel* channel : channels) {
      int32_t state = 0;
      if (channel->getCalibState(&state) != 0) continue;
      // Unchanged states are skipped, so setCalibState runs for real changes alone.
      if (state == channel->getCalibrationStateValue()) continue;
      if (const int16_t r = channel->setCalibState(state); r != 0) {
        XM_LOG(HLOG_ERROR, "%s : CID5000_Channel::setCalibState :  failed (%d) : ignore", kLabel, r);
      }
    }
  }
  return 0;
}

// Returns the code unchanged whether or not it is in the table, so a caller can pass its result
// straight on.
int16_t CVD5000_xm::signalizeMissingCable(int16_t code) {
  static const char* const kLabel = "CVD5000_xm::signalizeMissingCable";
  const TMissingCable* missing = nullptr;
  for (const TMissingCable& m : kMissingCables) {
    if (m.code == code) missing = &m;
  }
  if (missing == nullptr) {
    XM_LOG(HLOG_TRACE, "<<-- %s (%s)", kLabel, "no cable connection error detected");
    return code;
  }
  XM_LOG(HLOG_INFO, "%s : disconnect on '%s' detected : mapping to general error code to %d (no cable)", kLabel,
         missing->socket, code);
  {
    std::lock_guard<std::mutex> guard(m_CableLock);
    // For example, -32634 clears field[3] and then reaches the KV channels. The time stamp stays
    // as it was, so this does not delay the next request to the device.
    m_LastCableInfo.field[missing->field - 1] = 0;
  }
  std::vector<IXmChannel*> channels;
  if (const int16_t r = findChannelBySocket(missing->socket, channels); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : findChannelsBySocket failed (%d) : don't signalize 'not connected' to any channel", kLabel,
           r);
  } else if (channels.empty()) {
    XM_LOG(HLOG_WARN, "%s : no channels reference the socket '%s': don't signalize 'not connected' to any channel",
           kLabel, missing->socket);
  }
  for (IXmChannel* channel : channels) {
    channel->setNotConnected();
    channel->reportActivationStatus();
  }
  XM_LOG(HLOG_TRACE, "<<-- %s (%s)", kLabel, "cable connection error detected");
  return code;
}
