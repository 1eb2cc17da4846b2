// The listen pass of the xm virtual device on an LP timer: it reads what the
// module sends on its own, notices a lost link and opens it again.
#include "CTCtrl.h"
#include "DITError.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "ServiceTable.h"
#include "VD5000_xm.h"

namespace {

// Every virtual device, found by its listen ticks by service handle. Never
// destroyed: a timer thread may still look at it while the library unloads.
CServiceTable& ListenTable() {
  return LastingServiceTable<XM_TABLE_LISTEN>();
}

// In milliseconds. ListenRequest sleeps this long after a failed reopen while it still holds the
// stream's listen turn, so passes of other devices on the same module return at once in that time
// and do not each try to reopen the link.
constexpr uint32_t kReopenPauseMs = 5000;
constexpr uint32_t kDestroyWaitMs = 10000;

}  // namespace

// Registers the address of m_ListenSpec, not a copy. From here on the record is shared with timer
// threads, which is why the methods below read and write it under ListenTable().Lock().
void CVD5000_xm::enterListenTable() {
  ListenTable().Add(this, &m_ListenSpec);
}

// The order matters. Disarm takes the timer id out of the record, then the timer is killed so that
// it stops producing ticks, and only then does RemoveWhenIdle wait for a pass that is still
// running. Such a pass uses this object's members, so the object has to outlive it. An id of 0
// means that no timer was armed.
void CVD5000_xm::leaveListenTable() {
  bool busy = false;
  const uint32_t timer = ListenTable().Disarm(this, busy);
  if (timer != 0) GetPA().os_killLPTimer(timer);
  const CXmLabel label = Label("destructor");
  ListenTable().RemoveWhenIdle(this, std::chrono::milliseconds(kDestroyWaitMs), [&] {
    XM_LOG(&m_Log, XM_LOG_WARN, "     %s : listen pass still at work : wait another %ums", label.c_str(),
           kDestroyWaitMs);
  });
  WaitForStrayTicks();
}

// States 0 to 3 are handed on unchanged. Anything else, 4 for example, stores -1 and returns what
// SetErrorText makes of XM_FORMAT_RECV. The -1 lies outside the range that signalizeCalibState
// accepts as a value. A null state pointer is allowed and turns the call into a mere check.
int16_t CVD5000_xm::calibState_ZuvToMt(CCommTask* task, EXE_ERROR* record, uint16_t zuvState, int16_t* state) {
  if (zuvState <= 3) {
    if (state != nullptr) *state = static_cast<int16_t>(zuvState);
    return 0;
  }
  if (state != nullptr) *state = -1;
  const int16_t r = SetErrorText(XM_FORMAT_RECV, task, record, "'calibrationState=%d'", zuvState);
  XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : wrong ZUV calibration state in protocoll (=%d): abort (%d)",
         Label("calibState_ZuvToMt").c_str(), zuvState, XM_FORMAT_RECV);
  return r;
}

int16_t CVD5000_xm::textId_ZuvToMt(CCommTask* task, EXE_ERROR* record, uint16_t zuvTextId, int16_t* code) {
  switch (zuvTextId) {
    case 0: if (code != nullptr) *code = 0; return 0;
    case 1: if (code != nullptr) *code = XM_ERR_CALIB_SZ_STEP; return 0;
    case 2: if (code != nullptr) *code = XM_ERR_CALIB_LOW_OHM; return 0;
    default: break;
  }
  // An unknown id stores the same 0 as the valid id 0, so a caller has to look at the return value
  // to tell the two apart.
  if (code != nullptr) *code = 0;
  const int16_t r = SetErrorText(XM_FORMAT_RECV, task, record, "'TextId=%d'", zuvTextId);
  XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : wrong ZUV text ID in protocoll (=%d) : abort (%d)",
         Label("textId_ZuvToMt").c_str(), zuvTextId, XM_FORMAT_RECV);
  return r;
}

// Accepts 0 and 1 only. It remembers the status for the whole device, then writes it to each
// channel that is able to take it and queues the changed attributes in m_IrList.
int16_t CVD5000_xm::setGlobalActivationStatus_Ir(CCommTask* task, EXE_ERROR* record, int16_t status) {
  const CXmLabel label = Label("setGlobalActivationStatus_Ir");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  if (status != 0 && status != 1) {
    SetError(XM_ERR_DENIED, task, record);
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : only eFrozen or eRunning settable on global channel state : abort (%d)", l,
           XM_ERR_DENIED);
    return Exit(label, XM_ERR_DENIED, task);
  }
  // Stored before any channel is touched, so the wish survives a failure further down: onReconnect
  // reads it again and applies it to the channels once the link is back.
  m_GlobalActivationStatus = static_cast<uint32_t>(status);
  // Taken before the channel pointers are fetched and held until the method returns, so that it
  // spans every use of them.
  CChannelUse use(m_ChannelUsers);
  std::vector<CFuncObject*> channels;
  if (int16_t r = getAllChannels(task, record, channels); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CDCD_ID5000_Channel::getAllChannels failed (%d) : ignore", l, r);
    return Exit(label, SetError(r, task, record), task);
  }
  CGDIMutex& queue = m_IrList.getQueueMutex();
  // From here to queue.Unlock() the loop may only continue, never return: the mutex is given back
  // by hand, and an early exit would leave the queue locked. When lockForPause itself fails,
  // nothing is unlocked.
  if (int16_t r = m_IrList.lockForPause(l); r != 0) return Exit(label, r, task);
  for (CFuncObject* object : channels) {
    CDCD_ID5000_Channel* channel = XmChannelOf(object);
    if (channel == nullptr) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : null channel in channel vector found : ignore", l);
      continue;
    }
    morvik::CID5200_ARW_eActivationStatus* activation = channel->getActivationStatusAttribute();
    if (activation == nullptr) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : null object for eActivationState within channel found: ignore", l);
      continue;
    }
    const int16_t current = activation->getValue();
    // A channel without a connection or not ready keeps that state. Overwriting it with 0 or 1
    // would hide that it cannot measure; a lost link is cleared by onReconnect instead.
    if (current == XM_ACT_NOT_CONNECTED || current == XM_ACT_NOT_READY) {
      XM_LOG(&m_Log, XM_LOG_INFO, "     %s : eActivationState %d not set because current state is %d : ignore", l,
             status, current);
      continue;
    }
    activation->setValue(status);
    m_IrList.push(task, nullptr, activation);
  }
  queue.Unlock();
  return Exit(label, 0, task);
}

int16_t CVD5000_xm::signalizeCalibState(CCommTask* task, EXE_ERROR* record, const char* socket, int16_t quantity,
                                        int16_t state) {
  const CXmLabel label = Label("signalizeCalibState");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CGDIMutex& queue = m_IrList.getQueueMutex();
  if (int16_t r = m_IrList.lockForPause(l); r != 0) return Exit(label, r, task);
  CChannelUse use(m_ChannelUsers);
  std::vector<CDCD_ID5000_Channel*> channels;
  // A failed lookup is logged and the list emptied, so the loop does nothing and control still
  // reaches queue.Unlock(). The method then returns 0, so callers do not learn of the failure from
  // the result.
  if (int16_t r = getChannelsBySocket(task, record, socket, channels, quantity); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CDCD_ID5000_Channel::getRefChannels failed (%d) : ignore", l, r);
    channels.clear();
  }
  for (CDCD_ID5000_Channel* channel : channels) {
    morvik::CID5200_ARO_calibrationState* calibration = channel->getCalibrationState();
    if (calibration == nullptr) continue;
    // A state outside 0 to 3, such as the -1 from calibState_ZuvToMt, leaves the attribute's value
    // alone, but the attribute is queued all the same.
    if (state >= 0 && state <= 3) calibration->setValue(state);
    m_IrList.push(task, nullptr, calibration);
  }
  queue.Unlock();
  return Exit(label, 0, task);
}

// Returns a copy made under the table's lock, so the fields belong together even if a timer is
// being started or stopped meanwhile. The copy may be out of date as soon as it is returned.
CEventListenerSpec CVD5000_xm::getListenRecord() {
  std::lock_guard<std::mutex> guard(ListenTable().Lock());
  return m_ListenSpec;
}

// Calling it again with the same time span is harmless: the running timer stays and 0 is returned.
// With another span the old timer is stopped first and a new one started. With 1000 armed, a call
// with 1000 changes nothing, while a call with 500 replaces the timer.
int16_t CVD5000_xm::startListenTimer(CCommTask* task, EXE_ERROR* record, uint32_t timeSpan) {
  const CXmLabel label = Label("startListenTimer");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  bool other = false;
  {
    std::lock_guard<std::mutex> guard(ListenTable().Lock());
    if (m_ListenSpec.TimerId != 0) {
      if (m_ListenSpec.TimeSpan == timeSpan) {
        XM_LOG(&m_Log, XM_LOG_INFO,
               "     %s : timer already activated (TimerId=%d) , (ServHandle=%d), (TimeSpan=%d) ", label.c_str(),
               static_cast<int>(m_ListenSpec.TimerId), static_cast<int>(m_ListenSpec.ServHandle),
               static_cast<int>(m_ListenSpec.TimeSpan));
        return Exit(label, 0, task);
      }
      // Only a flag is set here, because stopListenTimer works on the same table and a std::mutex
      // must not be locked twice by one thread. The lock is therefore released before the stop.
      other = true;
    }
  }
  if (other) {
    if (int16_t r = stopListenTimer(task, record); r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR,
             "     %s : stopListenTimer failed (%d) : ignore and continue with creation of new timer", label.c_str(),
             r);
    }
  }
  {
    std::lock_guard<std::mutex> guard(ListenTable().Lock());
    // Cleared before the new timer exists. A stop request left standing would make each new pass
    // end at its first check in ListenRequest.
    m_ListenSpec.bStopRequest = 0;
  }
  const int16_t r = StartServiceTimer(ListenTable(), m_ListenSpec, &CVD5000_xm::_PACB_ListenRequest, timeSpan, 0,
                                      &m_Log, label.c_str());
  return Exit(label, r != 0 ? SetError(r, task, record) : int16_t(0), task);
}

int16_t CVD5000_xm::stopListenTimer(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("stopListenTimer");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  const int16_t r = StopServiceTimer(ListenTable(), m_ListenSpec, &m_Log, label.c_str());
  return Exit(label, r != 0 ? SetError(r, task, record) : int16_t(0), task);
}

// The timer only knows a service handle, not an object. ServeTick gets the table to find the
// device by that handle, along with the device's m_DestroyMutex and the pass to run, so a late
// tick never has to carry a raw pointer to a device that may be gone.
int32_t CVD5000_xm::_PACB_ListenRequest(uint32_t serviceHandle, uint32_t*) {
  return ServeTick<CVD5000_xm>(
      ListenTable(), serviceHandle, "CVD5000_xm::_PACB_ListenRequest", "CVD5000_xm::ListenRequest",
      [](CVD5000_xm* vd) -> CGDIMutex& { return vd->m_DestroyMutex; }, [](CVD5000_xm* vd) { return vd->ListenRequest(); });
}

int16_t CVD5000_xm::ListenRequest() {
  CCommTask task(Placeholder_Call);
  const CXmLabel label = Label("ListenRequest");
  const char* l = label.c_str();
  // Both flags are read under the table's lock. The check is repeated after each step that may
  // have taken time, since a stop or a conclusion can arrive in between.
  auto stopped = [this] {
    std::lock_guard<std::mutex> guard(ListenTable().Lock());
    return m_ListenSpec.bStopRequest != 0 || m_bConcluding;
  };
  if (stopped()) {
    XM_LOG(&m_Log, XM_LOG_INFO, "     %s : listen stop request detected : abort with OK", l);
    return 0;
  }
  // One pass at a time reads the module's events, for every virtual device
  // on the module: the others have nothing to do meanwhile.
  CMorvikStream& shared = stream();
  if (!shared.takeListenTurn(this)) return 0;
  // Gives the turn back on every return below. A path that kept it would shut out all later listen
  // passes on this stream.
  struct Turn {
    CMorvikStream& stream;
    ~Turn() { stream.giveListenTurn(); }
  } turn{shared};
  // A conclusion that began before the turn was taken did not see it.
  if (stopped()) return 0;
  if (!m_bConnected) {
    CConnection* connection = getRequestConnection();
    if (connection == nullptr) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getRequestConnection() returns a null object : abort (%d)", l,
             GDIERROR_RUN_CONEC_ERR);
      return GDIERROR_RUN_CONEC_ERR;
    }
    // The error record serves this one call and is reset whatever the outcome; only the code r is
    // passed on.
    EXE_ERROR scratch{};
    const int16_t r = reopenStream(connection, &task, &scratch);
    ResetGDIError(&scratch);
    if (r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : ReopenConnection() failed (%d) : abort", l, r);
      GetPA().os_delay(kReopenPauseMs);
      return r;
    }
    // The stream is shared, so one successful reopen brings back the other devices on it too. A
    // device whose onReconnect failed keeps m_bConnected false, and its next pass comes through
    // this branch again.
    if (int16_t rc = markReconnected(&task); rc != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : OnReconnect() failed (%d) : abort", l, rc);
      return rc;
    }
  }
  if (m_pReceiveBuffer == nullptr || m_ReceiveBufferSize < kXmReceiveBufferBytes) return 0;
  bool streamFailed = false;
  const int16_t r = receive(&task, nullptr, 0xFFFF, 0xFFFF, m_pReceiveBuffer, 0xFFFFFFFFu, &streamFailed);
  if (r == 0) return 0;
  // A read that a conclusion ended is no lost link.
  if (stopped()) return 0;
  if (r != -40) XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : receive failed (%d) : abort", l, r);
  // Only the stream's failure is a lost link: a lock that an exchange held
  // longer than its wait (a triggered start waits 20 s for its reply) or a
  // malformed message leaves the link as it is.
  if (streamFailed) markLinkLost();
  return r;
}

// The exchange lets only the caller that turns m_bConnected from true to false run onCommError, so
// each device reports a loss once, even if several failures are noticed for it.
void CVD5000_xm::markLinkLost() {
  stream().forEachListener(this, [](CVD5000_xm* vd) {
    if (vd->m_bConnected.exchange(false)) vd->onCommError();
  });
}

// One device's failure does not stop the others. If the second of three fails, the third is still
// reconnected and the second's code is returned. The flag is set only after onReconnect succeeded,
// so a device never counts as connected with its reconnect work undone.
int16_t CVD5000_xm::markReconnected(CCommTask* task) {
  int16_t first = 0;
  stream().forEachListener(this, [&](CVD5000_xm* vd) {
    if (vd->m_bConnected) return;
    if (int16_t r = vd->onReconnect(task, nullptr); r != 0) {
      if (first == 0) first = r;
      return;
    }
    vd->m_bConnected = true;
  });
  return first;
}

// Both callers in the code below hold the queue's mutex while calling this. Problems are only
// logged, and the state is queued even when setConnectionState fails. The task may be null.
void CVD5000_xm::markDeviceConnection(bool connected, CCommTask* task, const char* label) {
  CDCD_ID5000_Device* device = getDevice();
  if (device == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing CID5000_Device : ignore", label);
    return;
  }
  morvik::CID5100_ARO_eDeviceState* state = device->getDeviceState();
  if (state == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing CID5100_ARO_eDeviceState : ignore", label);
    return;
  }
  if (int16_t r = state->setConnectionState(connected, false, nullptr); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR,
           "     %s : CID5100_ARO_eDeviceState::setConnectionState() failed (%d : %s) : ignore and abort with no error",
           label, r, task != nullptr ? task->GetErrorText().c_str() : "");
  }
  m_IrList.push(task, nullptr, state);
}

// Marks the device and all its channels as not connected and puts their measuring state back to
// basic. Errors on single channels are logged and skipped, so that one bad channel does not keep
// the rest from showing the loss.
int16_t CVD5000_xm::onCommError() {
  const CXmLabel label = Label("onCommError");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  CGDIMutex& queue = m_IrList.getQueueMutex();
  if (int16_t r = m_IrList.lockForPause(l); r != 0) return r;
  CChannelUse use(m_ChannelUsers);
  CCommTask task(Placeholder_Call);
  markDeviceConnection(false, &task, l);
  std::vector<CFuncObject*> channels;
  if (int16_t r = getAllChannels(&task, nullptr, channels); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getAllChannels() failed (%d : %s) : ignore", l, r,
           task.GetErrorText().c_str());
  }
  for (CFuncObject* object : channels) {
    CDCD_ID5000_Channel* channel = XmChannelOf(object);
    if (channel == nullptr) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : null channel object found in vector : ignore", l);
      continue;
    }
    morvik::CID5200_ARW_eActivationStatus* activation = channel->getActivationStatusAttribute();
    if (activation == nullptr) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : null ActivationState object in channel : ignore", l);
      continue;
    }
    // Until onReconnect replaces it, this value also makes setGlobalActivationStatus_Ir pass the
    // channel over.
    activation->setValue(XM_ACT_NOT_CONNECTED);
    m_IrList.push(&task, nullptr, activation);
    if (int16_t r = channel->setMeasState(&task, nullptr, XM_MEAS_BASIC, true); r != 0)
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : setMeasState failed (%d) : ignore and continue", l, r);
  }
  queue.Unlock();
  return Exit(label, 0, nullptr);
}

int16_t CVD5000_xm::onReconnect(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("onReconnect");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  // Comes before the queue is locked and before any state is changed. If it fails, the device and
  // its channels still show the lost link, and the error makes markReconnected leave m_bConnected
  // false.
  if (int16_t r = retrieveSensorInfo(task, record, nullptr); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CVD5000_xm::retrieveSensorInfo() failed (%d) : abort", l, r);
    return Exit(label, SetError(r, task, record), task);
  }
  CGDIMutex& queue = m_IrList.getQueueMutex();
  if (int16_t r = m_IrList.lockForPause(l); r != 0) return Exit(label, r, task);
  CChannelUse use(m_ChannelUsers);
  markDeviceConnection(true, task, l);
  std::vector<CFuncObject*> channels;
  if (int16_t r = getAllChannels(task, nullptr, channels); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getAllChannels() failed (%d : %s) : ignore", l, r,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  for (CFuncObject* object : channels) {
    CDCD_ID5000_Channel* channel = XmChannelOf(object);
    if (channel == nullptr) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : null channel object found in vector : ignore", l);
      continue;
    }
    EXE_ERROR scratch{};
    // A channel whose connector check fails is skipped, so it keeps the not connected status that
    // onCommError gave it, while the other channels go on.
    if (int16_t r = channel->checkChannelConnector(task, &scratch); r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CID5000_Channel::isConnected() failed (%d : %s) : ignore", l, r,
             task != nullptr ? task->GetErrorText().c_str() : "");
      ResetGDIError(&scratch);
      continue;
    }
    ResetGDIError(&scratch);
    morvik::CID5200_ARW_eActivationStatus* activation = channel->getActivationStatusAttribute();
    if (activation == nullptr) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : null ChannelState object in channel : ignore", l);
      continue;
    }
    // Read once into a local, so the range check and the cast see the same value even if another
    // thread sets a new status. Above 3 the channel's value stays as it is and is still queued.
    const uint32_t global = m_GlobalActivationStatus;
    if (global <= 3) activation->setValue(static_cast<int16_t>(global));
    m_IrList.push(task, nullptr, activation);
  }
  // The resets send requests: the queue's mutex is given back first, so
  // that no pass holds it while it waits for the response mutex.
  queue.Unlock();
  if (int16_t r = resetAllMeasStates(task, record); IsError(r)) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : resetAllMeasStates failed (%d) : ignore and continue", l, r);
  }
  return Exit(label, 0, task);
}
