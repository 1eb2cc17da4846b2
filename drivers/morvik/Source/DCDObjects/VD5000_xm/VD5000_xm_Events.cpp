// What the module reports on its own: errors, the push button, sensors
// plugged in or out, the current clamp, calibration changes and scope data.
// Each arrives on the listen pass (with the response mutex held) and
// changes channel attributes, which are queued for their reports under the
// report queue's mutex so that the queue's server sees one event whole.
#include <string>
#include <vector>

#include "CTCtrl.h"
#include "Connector.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "ServerError.h"
#include "VD5000_xm.h"

namespace {

// Word of the sensor information that holds the sensor of socket 1..8.
constexpr uint32_t kSensorWordOfSocket[9] = {0, 7, 10, 13, 14, 16, 17, 15, 18};

// The quantity a T/D sensor measures (pressure or temperature), else any.
int16_t QuantityOfSensor(uint16_t socket, uint16_t sensor) {
  // Only sockets 5 and 6 are told apart by their sensor. Socket 5 with sensor 3 gives pressure,
  // with sensor 6 temperature, and with sensor 7 -1; socket 1 gives -1 whatever the sensor.
  // getChannelsBySocket takes -1 as any quantity.
  if (socket != 5 && socket != 6) return -1;
  if (sensor >= 1 && sensor <= 4) return XM_QUANTITY_PRESSURE;
  if (sensor == 5 || sensor == 6) return XM_QUANTITY_TEMPERATURE;
  return -1;
}

// Word i of the packet; a word beyond the packet's length reads as 0 (the
// buffer may hold an older, longer message there).
uint16_t Word(const uint8_t* message, uint32_t i) {
  // Word 0 holds the packet's length in words and counts itself, so the comparison is strict: in a
  // packet of 9 words, word 8 is the last one read and word 9 gives 0.
  return i < XmWord(message, 0) ? XmWord(message, i) : 0;
}

// The range is checked before the connector table is asked. The result is never null, so it can be
// compared as a string without a further test.
const char* SocketNameOf(uint16_t socket) {
  const char* name = socket >= 1 && socket <= 8 ? CConnector::getConnectorNameById(socket) : nullptr;
  return name != nullptr ? name : "";
}

}  // namespace

// Offers the packet to the listeners on the module's stream, this virtual device possibly among
// them. Only this one's own result is returned; a failure in another listener does not show in the
// return value.
int16_t CVD5000_xm::dispatchOtherPacket(const uint8_t* message) {
  const uint16_t kind = XmWord(message, 2);
  const bool scope = XmWord(message, 3) == kXmUnsolicited && kind >= 144 && kind <= 147;
  int16_t result = 0;
  bool served = false;
  stream().forEachListener(this, [&](CVD5000_xm* vd) {
    if (scope) {
      uint32_t entries = 0;
      // Channel numbers start at 1 (onScopeData refuses 0), so this call is made for the number of
      // entries alone.
      vd->getMeasurement().getChannel(0, &entries);
      // Leaves the lambda and not the method: this listener is passed over and the next one is
      // asked.
      if (entries == 0) return;
    }
    served = true;
    const int16_t r = vd->onOtherPacket(message);
    if (vd == this) result = r;
  });
  // Scope data that no measurement takes are refused here.
  if (!served) result = onOtherPacket(message);
  return result;
}

// Picks the handler by the message kind in word 2, provided that word 3 marks the packet as
// unsolicited. Whatever finds no handler, be it an unknown kind or another receiver, ends in the
// log line below and returns XM_FORMAT_RECV.
int16_t CVD5000_xm::onOtherPacket(const uint8_t* message) {
  const CXmLabel label = Label("onOtherPacket");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "===DEV===========================");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  // The channels the handlers find stay whole until they are done.
  CChannelUse use(m_ChannelUsers);
  if (XmWord(message, 3) == kXmUnsolicited) {
    const uint16_t kind = XmWord(message, 2);
    // Stays null for a kind without a handler, which then falls through to the undefined packet
    // branch. The name set beside it serves the log line if the handler fails.
    int16_t (CVD5000_xm::*handler)(const uint8_t*) = nullptr;
    const char* name = nullptr;
    switch (kind) {
      case 128: handler = &CVD5000_xm::onTellError, name = "onTellError"; break;
      case 131: handler = &CVD5000_xm::onButtonPressed, name = "onButtonPressed"; break;
      case 132: handler = &CVD5000_xm::onSensorChanged, name = "onSensorChanged"; break;
      case 133: handler = &CVD5000_xm::onIzngState, name = "onIzngState"; break;
      case 134: handler = &CVD5000_xm::onCalibChanged, name = "onCalibChanged"; break;
      case 144: case 145: case 146: case 147: handler = &CVD5000_xm::onScopeData, name = "onScopeData"; break;
      default: break;
    }
    if (handler != nullptr) {
      const int16_t r = (this->*handler)(message);
      if (r != 0) XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : %s failed (%d) : abort", l, name, r);
      return Exit(label, r, &own);
    }
  }
  XM_LOG(&m_Log, XM_LOG_ERROR,
         "     %s : undefined packet received : Sender(Task=hx%04x,Msg=hx%04x) Receiver(Task=hx%04x,Msg=hx%04x) : "
         "abort (%d)",
         l, XmWord(message, 1), XmWord(message, 2), XmWord(message, 3), XmWord(message, 4), XM_FORMAT_RECV);
  // No caller's record is at hand on the listen pass, so the error is noted in a local one, which
  // is reset before it goes out of scope.
  EXE_ERROR record{};
  SetError(XM_FORMAT_RECV, &own, &record);
  ResetGDIError(&record);
  return Exit(label, XM_FORMAT_RECV, &own);
}

// Turns the module's error number into a driver code and signals it on one channel, the first
// whose inspection status accepts it. If every channel refuses, the event is dropped with a
// warning each and the method still returns 0; only a failed channel query is returned as an
// error.
int16_t CVD5000_xm::onTellError(const uint8_t* message) {
  const CXmLabel label = Label("onTellError");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  EXE_ERROR event{};
  // Resets the event record on every way out. The record has to stay filled until then, because
  // each signalize call in the loop is given a pointer to it.
  struct Release {
    EXE_ERROR& e;
    ~Release() { ResetGDIError(&e); }
  } release{event};
  const uint16_t zuv = Word(message, 6);
  const int16_t code = errorCode_ZuvToMt(zuv);
  SetError(code, &own, &event);
  XM_LOG(&m_Log, XM_LOG_INFO, "     %s : Error Event (%d) -> Dit Code (%d) : %s", l, zuv, code,
         own.GetErrorText().c_str());
  std::vector<CFuncObject*> channels;
  if (int16_t r = getAllChannels(&own, nullptr, channels); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : VD::getAllChannels() failed (%d) : abort", l, r);
    return Exit(label, r, &own);
  }
  if (channels.empty()) {
    XM_LOG(&m_Log, XM_LOG_WARN, "     %s : no channel for signaling of Error Event : abort with no error", l);
    return Exit(label, 0, &own);
  }
  for (CFuncObject* object : channels) {
    CDCD_ID5000_Channel* channel = XmChannelOf(object);
    if (channel == nullptr) {
      XM_LOG(&m_Log, XM_LOG_WARN, "     %s : null channel pointer in channel vector of VD : ignore and continue", l);
      continue;
    }
    // A fresh task for each attempt: the text logged for a failed channel is that of this attempt,
    // and the error noted in the outer task stays as it is.
    CCommTask call(Placeholder_Call);
    // A channel without an inspection status is treated like one that refused: it gets a code of
    // its own and the loop goes on.
    const int16_t r = channel->getInspStatus() != nullptr ? channel->getInspStatus()->signalize(&call, &event, nullptr)
                                                          : int16_t(GDIERROR_EXE_AE_NO_FUNCMEM);
    // Stops at the first success, so that one event of the module is not reported once per
    // channel.
    if (r == 0) return Exit(label, 0, &own);
    XM_LOG(&m_Log, XM_LOG_WARN, "     %s : signalize failed (%d - %s) : ignore and retry on next channel", l, r,
           call.GetErrorText().c_str());
  }
  return Exit(label, 0, &own);
}

// Word 7 other than 0 is a press and toggles the activation of the whole virtual device; 0 is
// logged and changes nothing.
int16_t CVD5000_xm::onButtonPressed(const uint8_t* message) {
  const CXmLabel label = Label("onButtonPressed");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  const uint16_t pressed = Word(message, 7);
  XM_LOG(&m_Log, XM_LOG_INFO, "     %s : Button event (%d)", l, pressed);
  if (pressed != 0) {
    // Running becomes frozen and every state other than running becomes running, so a press also
    // starts a device that was not frozen before.
    const int16_t status = m_GlobalActivationStatus == XM_ACT_RUNNING ? XM_ACT_FROZEN : XM_ACT_RUNNING;
    if (int16_t r = setGlobalActivationStatus_Ir(&own, nullptr, status); r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : setGlobalActivationStatus_Ir failed (%d) : abort", l, r);
      return Exit(label, r, &own);
    }
  }
  return Exit(label, 0, &own);
}

// Notes the sensor for its socket and then brings the activation, measurement and calibration
// state of the socket's channels in line. With a sensor present, only channels of its quantity are
// touched; without one, all channels at the socket are.
int16_t CVD5000_xm::onSensorChanged(const uint8_t* message) {
  const CXmLabel label = Label("onSensorChanged");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  const uint16_t socket = Word(message, 8);
  const uint16_t sensor = Word(message, 9);
  // Keeps the table filled by retrieveSensorInfo up to date between requests. Socket 3 goes to
  // word 13 and socket 7 to word 15. Entry 0 of the word table is a filler, and the range check
  // keeps other socket numbers away from it.
  if (socket >= 1 && socket <= 8) m_SensorInfo[kSensorWordOfSocket[socket]] = sensor;
  // Both words must be nonzero. A packet too short to hold them reads as 0 and so counts as a
  // removal.
  const bool present = sensor != 0 && Word(message, 7) != 0;
  const int16_t quantity = present ? QuantityOfSensor(socket, sensor) : int16_t{-1};
  const int16_t status = present ? static_cast<int16_t>(m_GlobalActivationStatus.load()) : int16_t{XM_ACT_NOT_CONNECTED};
  std::vector<CDCD_ID5000_Channel*> channels;
  // The channels are collected before the report queue is locked; the lock on the channel list is
  // given back by then, so the two are not held together here.
  if (int16_t r = getChannelsBySocket(&own, nullptr, SocketNameOf(socket), channels, quantity); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getChannelsBySocket failed (%d) : abort", l, r);
    return Exit(label, r, &own);
  }
  CGDIMutex& queue = m_IrList.getQueueMutex();
  // On success the queue's mutex is held until the Unlock after the loop. It is released by hand,
  // so a return added inside the loop would have to release it too.
  if (int16_t r = m_IrList.lockForPause(l); r != 0) return Exit(label, r, &own);
  for (CDCD_ID5000_Channel* channel : channels) {
    if (channel == nullptr) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : null object (channel) found : ignore and continue", l);
      continue;
    }
    // A removal leaves the channel's last sensor number standing, and socket 8 does not set it at
    // all.
    if (present && socket != 8) channel->m_SensorId = static_cast<int16_t>(sensor);
    if (auto* activation = channel->getActivationStatusAttribute(); activation == nullptr) {
      XM_LOG(&m_Log, XM_LOG_WARN, "     %s : null object (eActivationState) found : ignore and continue", l);
    } else {
      // The value is set before the push, both under the queue's mutex.
      activation->setValue(status);
      m_IrList.push(&own, nullptr, activation);
    }
    // A channel whose sensor is gone cannot go on measuring. One that is already in the basic
    // state is left alone, and a failure does not stop the other channels from being updated.
    if (!present && channel->getMeasState() != XM_MEAS_BASIC) {
      if (int16_t r = channel->setMeasState(&own, nullptr, XM_MEAS_BASIC, true); r != 0)
        XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : setMeasState(eBasic) failed (%d) : ignore and continue", l, r);
    }
    if (auto* calibration = channel->getCalibrationState(); calibration == nullptr) {
      XM_LOG(&m_Log, XM_LOG_WARN, "     %s : null object (eCalibrationState) found : ignore and continue", l);
    } else if (status == XM_ACT_NOT_CONNECTED) {
      // Only a channel that is now not connected loses its calibration state here. For a newly
      // plugged sensor the state is left as it is; onCalibChanged sets it when the module reports
      // it.
      calibration->setValue(0);
      m_IrList.push(&own, nullptr, calibration);
    }
  }
  queue.Unlock();
  return Exit(label, 0, &own);
}

// Word 7 tells the clamp's position: 1 is open and makes the channels not ready, 2 is closed and
// gives them back the global activation status. Both are also signaled on each channel's
// inspection status.
int16_t CVD5000_xm::onIzngState(const uint8_t* message) {
  const CXmLabel label = Label("onIzngState");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  const uint16_t clamp = Word(message, 7);
  // Checked before anything is changed. A packet too short for word 7 reads as 0 and is refused
  // here as well.
  if (clamp != 1 && clamp != 2) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : unknown IZng-Status=%d : abort (%d)", l, clamp, XM_FORMAT_RECV);
    EXE_ERROR record{};
    SetError(XM_FORMAT_RECV, &own, &record);
    ResetGDIError(&record);
    return Exit(label, XM_FORMAT_RECV, &own);
  }
  std::vector<CDCD_ID5000_Channel*> channels;
  if (int16_t r = getChannelsBySocket(&own, nullptr, "SZ", channels, -1); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getChannelsBySocket failed (%d) : abort", l, r);
    return Exit(label, r, &own);
  }
  CGDIMutex& queue = m_IrList.getQueueMutex();
  if (int16_t r = m_IrList.lockForPause(l); r != 0) return Exit(label, r, &own);
  // Read once, so that all channels in the loop get the same status even if it changes meanwhile.
  const uint32_t global = m_GlobalActivationStatus;
  for (CDCD_ID5000_Channel* channel : channels) {
    auto* activation = channel != nullptr ? channel->getActivationStatusAttribute() : nullptr;
    // Skips the whole channel, the inspection signal included.
    if (activation == nullptr) continue;
    if (clamp == 1) {
      activation->setValue(XM_ACT_NOT_READY);
    } else if (global <= 3) {
      // The cast comes after the check against 3, so only the values 0 to 3 are written.
      activation->setValue(static_cast<int16_t>(global));
    }
    m_IrList.push(&own, nullptr, activation);
    if (CID9100_ARO_InspStatus* inspection = channel->getInspStatus(); inspection != nullptr)
      inspection->signalizeCode(clamp == 1 ? XM_ERR_SZ_OPEN : XM_ERR_SZ_CLOSE, nullptr);
  }
  queue.Unlock();
  return Exit(label, 0, &own);
}

// Finds the channels by socket and quantity, converts the module's calibration state from word 7
// and sets it on each of them. For sockets 5 and 6 the sensor tells the quantity, for socket 8
// word 10 does, and for the others every channel at the socket is meant.
int16_t CVD5000_xm::onCalibChanged(const uint8_t* message) {
  const CXmLabel label = Label("onCalibChanged");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  const uint16_t socket = Word(message, 8);
  const uint16_t sensor = Word(message, 9);
  int16_t quantity = QuantityOfSensor(socket, sensor);
  if (socket == 8) {
    // Several quantities share socket 8. Word 10 = 2, for instance, limits the change to the ohmic
    // channels; a value outside 1 to 4 applies to all of the socket's channels.
    switch (Word(message, 10)) {
      case 1: quantity = XM_QUANTITY_VOLTAGE; break;
      case 2: quantity = XM_QUANTITY_OHMIC; break;
      case 3: quantity = XM_QUANTITY_DIODECHECK; break;
      case 4: quantity = XM_QUANTITY_CURRENT; break;
      default: quantity = -1; break;
    }
  }
  // Starts outside the valid range 0 to 3. If the conversion fails and leaves it so, the range
  // check in the loop keeps the channels' present values.
  int16_t state = -1;
  {
    EXE_ERROR record{};
    if (int16_t r = calibState_ZuvToMt(&own, &record, Word(message, 7), &state); r != 0)
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : calibState_ZuvToMt failed (%d) : ignore and continue", l, r);
    ResetGDIError(&record);
  }
  std::vector<CDCD_ID5000_Channel*> channels;
  if (int16_t r = getChannelsBySocket(&own, nullptr, SocketNameOf(socket), channels, quantity); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getRefChannels failed (%d) : abort", l, r);
    return Exit(label, r, &own);
  }
  CGDIMutex& queue = m_IrList.getQueueMutex();
  if (int16_t r = m_IrList.lockForPause(l); r != 0) return Exit(label, r, &own);
  for (CDCD_ID5000_Channel* channel : channels) {
    auto* calibration = channel != nullptr ? channel->getCalibrationState() : nullptr;
    if (calibration == nullptr) continue;
    if (state >= 0 && state <= 3) calibration->setValue(state);
    m_IrList.push(&own, nullptr, calibration);
  }
  queue.Unlock();
  return Exit(label, 0, &own);
}

// Hands the packet to the channel that word 9 names by its place in the measurement; the channel
// itself evaluates the data. The measurement's lock is held for the whole of that call.
int16_t CVD5000_xm::onScopeData(const uint8_t* message) {
  const CXmLabel label = Label("onScopeData");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CCommTask own(Placeholder_Call);
  const uint16_t n = Word(message, 9);
  // The channel stays in the measurement (and whole) while it takes the
  // packet: its deletion waits for the lock.
  std::lock_guard<std::recursive_mutex> guard(m_Measurement.getLock());
  uint32_t entries = 0;
  CMeasChannel* entry = m_Measurement.getChannel(n, &entries);
  // Places count from 1: with 3 entries, 1 to 3 are valid, while 0 and 4 are refused. The entry
  // fetched above is not used before this check.
  if (n == 0 || n > entries) {
    EXE_ERROR record{};
    SetError(XM_FORMAT_RECV, &own, &record);
    ResetGDIError(&record);
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : unknown scope channel ( %d / %d ) : abort (%d)", l, n,
           static_cast<int>(entries), XM_FORMAT_RECV);
    return Exit(label, XM_FORMAT_RECV, &own);
  }
  CDCD_ID5000_Channel* channel = XmChannelOf(entry);
  // An entry that is no xm channel is logged, and the packet counts as done.
  if (channel == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : null channel in measurement list : abort with no error", l);
    return Exit(label, 0, &own);
  }
  if (int16_t r = channel->onScopeData(message); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CID5000_Channel::onScopeData() failed: abort", l);
    return Exit(label, r, &own);
  }
  return Exit(label, 0, &own);
}
