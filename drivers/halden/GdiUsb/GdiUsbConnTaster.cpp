/*
 * Listens for status messages on a timer and brings a lost link back. Each tick finds its pipe in
 * the registry by service handle, counts itself as a running step and calls pollDevice. That
 * reopens the link through the owner if it is closed, then stays in _listenOnIR until an error, a
 * cancel or a destroy request ends the loop. The registry lock guards which pipes can be found,
 * and the step count tells the destructor when the last tick has left the object.
 */
#include "GdiUsbConnTaster.h"

#include <algorithm>
#include <vector>

#include "GdiLog.h"
#include "XmTickFlight.h"
#include "GdiUsb.h"

namespace {

// Serves open twice, as the channel's configuration and as the pipe whose halt is cleared, so both
// address the same endpoint.
const UsbPipeDescriptor kStatusPipe = {HALDEN_EP_STATUS_IN, 0, {0, 0}, USB_PIPE_TRANSFER_BULK, {0, 0, 0}};

// The status pipes whose timers run. A step is counted on its pipe while
// the registry's lock is held, so that a pipe taken out of the registry
// knows every step that still runs on it.
std::mutex& RegistryLock() {
  // Built at first use, so it exists whatever the order in which the globals of other files are
  // constructed.
  static std::mutex lock;
  return lock;
}
std::vector<CGdiUsbConnTaster*>& Registry() {
  static std::vector<CGdiUsbConnTaster*> registry;
  return registry;
}

// Each status pipe's timer gets a service handle of its own: with one for
// all, one link's ticks would poll another's device.
std::atomic<uint32_t> s_NextServiceHandle{1};

// When "No device found" was last written, in milliseconds of os_time.
std::atomic<int64_t> s_LastNoDeviceMessage{0};

}  // namespace

CGdiUsbConnTaster::CGdiUsbConnTaster() : CGdiUsbConn(USB_TYPE_PIPE) {
  m_pStatusBuffer = static_cast<uint8_t*>(os_allocate(kStatusBufferSize));
  // Without a buffer the size is 0 and _listenOnIR treats the pipe as canceled instead of reading.
  m_StatusBufferSize = m_pStatusBuffer != nullptr ? kStatusBufferSize : 0;
}

// The order matters. Stopping the timer first keeps new steps from starting, and the connection is
// concluded before the wait because a running step may sit in io_read without a timeout. The
// buffer goes last, since that read writes into it.
CGdiUsbConnTaster::~CGdiUsbConnTaster() {
  deactivateTaster();
  conclude();
  waitForIdle();
  if (m_pStatusBuffer != nullptr) os_free(m_pStatusBuffer);
}

int16_t CGdiUsbConnTaster::open(const char* channelName) {
  close();
  if (m_InitiateStatus != 0) return m_InitiateStatus;
  PA_OPEN_PARAMS record{};
  record.deviceName = channelName;
  record.configuration = &kStatusPipe;
  if (const int16_t r = CGdiUsbConn::open(record); r != 0) return r;
  if (m_pParent == nullptr) {
    HALDEN_USB_LOG(HLOG_ERROR, "Parent USB-Device is null : needed for clearing endpoint : ignore");
    return 0;
  }
  // Travels over the parent's control channel, which therefore has to be open before this pipe is.
  const int16_t r = m_pParent->getCtrl()._USBExt_ClearHaltOnEndpoint(kStatusPipe);
  if (r != 0) HALDEN_USB_LOG(HLOG_ERROR, "_USBExt_ClearHaltOnEndpoint failed (%d) : abort", r);
  return r;
}

// The registry lock is held from before the timer exists until the pipe is registered. A tick that
// fires at once waits for the lock and then finds its pipe, where it would otherwise end with an
// unknown handle.
int16_t CGdiUsbConnTaster::activateTaster() {
  std::lock_guard<std::mutex> guard(RegistryLock());
  if (m_hTimer != 0) return 0;
  m_ServiceHandle = s_NextServiceHandle++;
  const uint32_t timer = os_setLPTimer(tasterTimerCallback, kPeriodMs, m_ServiceHandle, 0);
  if (timer == 0) {
    HALDEN_USB_LOG(HLOG_WARN, "Can't create timer for taster events (%d) : wait for next timer event",
                   GDIERROR_EXE_RE_PROC_UNA);
    return GDIERROR_EXE_RE_PROC_UNA;
  }
  m_hTimer = timer;
  Registry().push_back(this);
  return 0;
}

int16_t CGdiUsbConnTaster::deactivateTaster() {
  std::lock_guard<std::mutex> guard(RegistryLock());
  // The exchange lets only one caller kill the timer; a second call sees 0 and returns. Running
  // steps are not waited for, which is why pollDevice can call this from inside its own step.
  const uint32_t timer = m_hTimer.exchange(0);
  if (timer == 0) return 0;
  auto& registry = Registry();
  registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
  return os_killLPTimer(timer);
}

// Must not be called from a timer step: the step's own count would keep the condition false for
// good.
void CGdiUsbConnTaster::waitForIdle() {
  std::unique_lock<std::mutex> lock(m_StepLock);
  m_StepDone.wait(lock, [this] { return m_RunningSteps == 0; });
}

int32_t CGdiUsbConnTaster::tasterTimerCallback(uint32_t serviceHandle, uint32_t* /*unused*/) {
  CXmTickFlight flight;
  CGdiUsbConnTaster* taster = nullptr;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (CGdiUsbConnTaster* t : Registry()) {
      if (t->m_ServiceHandle == serviceHandle) {
        taster = t;
        break;
      }
    }
    if (taster != nullptr) {
      std::lock_guard<std::mutex> step(taster->m_StepLock);
      ++taster->m_RunningSteps;
    }
  }
  if (taster == nullptr) {
    HALDEN_USB_LOG(HLOG_ERROR, "Didn't find Taster-Object with ServHandle=%d : ignoring of PA-Callback",
                   static_cast<int>(serviceHandle));
    return GDIERROR_RUN_IOHND_ERR;
  }
  // Runs with no lock held, because it can block for as long as the device stays attached and may
  // itself take the registry lock in deactivateTaster.
  const int16_t r = taster->pollDevice();
  // Notified under the lock: once the count reads 0, the destructor may
  // free the pipe, its lock and its condition.
  std::lock_guard<std::mutex> step(taster->m_StepLock);
  --taster->m_RunningSteps;
  taster->m_StepDone.notify_all();
  return r;
}

int16_t CGdiUsbConnTaster::pollDevice() {
  CGdiUsb* parent = m_pParent;
  if (parent == nullptr) return 0;
  parent->setListenerStopped(false);
  // Also finishes a destroy request that ended _listenOnIR: the loop just returns, and the next
  // tick stops the timer and reports the listener as stopped.
  if (parent->isDestroyRequested()) {
    deactivateTaster();
    parent->setListenerStopped(true);
    return 0;
  }
  IGdiUsbOwner* owner = parent->getOwner();
  if (owner != nullptr && !owner->ZeIsOpen()) {
    CGdiUsbConnInfo& info = parent->getInfo();
    // The enumerator is set up on the first tick that finds the link closed and is kept for later
    // ones.
    if (info.getChannelHandle() == 0) {
      if (const int16_t r = info.initiate(parent); r != 0) {
        HALDEN_USB_LOG(HLOG_WARN, "Intitialization of USB-Device-Enumerator failed (%d) : abort", r);
        return r;
      }
      if (const int16_t r = info.open("Connection Listener"); r != 0) {
        HALDEN_USB_LOG(HLOG_WARN, "Opening of USB-Device-Enumerator failed (%d) : abort", r);
        return r;
      }
    }
    if (info.GetDeviceInfo().empty()) {
      PA_TIME now{};
      os_time(&now);
      const int64_t nowMs = static_cast<int64_t>(now.seconds) * 1000 + now.microseconds / 1000;
      // With a tick every 500 ms and the last message at 10000, the tick at 15000 stays silent
      // (5000 is not above 5000) and the one at 15500 writes.
      if (nowMs - s_LastNoDeviceMessage.load() > 5000) {
        HALDEN_USB_LOG(HLOG_INFO, "Message every 5 seconds : No device found");
        s_LastNoDeviceMessage = nowMs;
      }
      return 0;
    }
    if (const int16_t r = owner->ZEbOpenZECO(1); r != 0) {
      HALDEN_USB_LOG(HLOG_WARN, "Test of reopening of zelib failed (%d) : wait for next timer event", r);
      return 0;
    }
  }
  parent->setDeviceStatus(1);
  _listenOnIR();
  if (!parent->isDestroyRequested()) parent->setDeviceStatus(0);
  return 0;
}

int16_t CGdiUsbConnTaster::_listenOnIR() {
  CGdiUsb* parent = m_pParent;
  for (;;) {
    if (parent->isDestroyRequested()) {
      HALDEN_USB_LOG(HLOG_INFO, "_listenOnIR : before io_read : destroy request detected : abort with no error");
      return 0;
    }
    HALDEN_USB_LOG(HLOG_INFO, "_listenOnIR : before io_read : non destroy request detected : continue");
    parent->setListenerStopped(false);
    PA_IO_RESULT result{};
    // Read once, so that the test and the read use the same handle even if the channel is closed
    // in between.
    const int16_t channel = m_hChannel;
    const int16_t code = channel != 0 && m_pStatusBuffer != nullptr
                             ? io_read(channel, m_pStatusBuffer, m_StatusBufferSize, &result, 0, PA_WAIT_FOREVER)
                             : PA_ERR_CANCELED;
    const uint32_t length = std::min(result.length, m_StatusBufferSize);
    HALDEN_USB_LOG(HLOG_INFO, "io_read returned :  nReturn=%d : received=%d", code, static_cast<int>(length));
    if (parent->isDestroyRequested()) {
      HALDEN_USB_LOG(HLOG_INFO, "_listenOnIR : after io_read : destroy request detected : abort with no error");
      return 0;
    }
    HALDEN_USB_LOG(HLOG_INFO, "_listenOnIR : after io_read : non destroy request detected : continue");
    // The length is tested before the code: a complete message is decoded even when the read
    // reports an error, which then only raises the log level.
    if (length == HALDEN_STATUS_MESSAGE) {
      HALDEN_USB_LOG(HLOG_TRACE, "==========");
      const int32_t level = code == 0 ? HLOG_DATA : HLOG_ERROR;
      HALDEN_USB_LOG(level, "Receiving on interrupt endpoint returned with %d : len=%d : valid data will be proceeded",
                     code, static_cast<int>(length));
      CGdiLog::getLogger(HLOG_PROTO)->logBuffer(level, __FILE__, __LINE__, 0, m_pStatusBuffer, length, true);
      uint8_t message[4];
      std::copy(m_pStatusBuffer, m_pStatusBuffer + 4, message);
      parent->onNewState(UsbDeviceState::Decode(message));
      os_delay(1);
      continue;
    }
    if (code == 0) {
      HALDEN_USB_LOG(HLOG_ERROR, "Wrong status length (%d) : ignore data", static_cast<int>(length));
      continue;
    }
    // A missing channel or buffer arrives here too. The destroy request makes the next tick stop
    // the timer.
    if (code == PA_ERR_CANCELED) {
      HALDEN_USB_LOG(HLOG_INFO,
                     "_listenOnIR : IOE_COMMUNICATION : Cancel detected : set destroy request and detection flag");
      parent->setDestroyRequest();
      parent->setListenerStopped(true);
      return 0;
    }
    HALDEN_USB_LOG(HLOG_ERROR,
                   "Receiving on interrupt endpoint returned with %d : (len=%d) : error count = %d : abort of polling, "
                   "disconnect zelib",
                   code, static_cast<int>(length), 1);
    // Closing the owner's link is what leads the next tick to the reopening branch of pollDevice,
    // which is entered only while ZeIsOpen gives false.
    if (IGdiUsbOwner* owner = parent->getOwner()) {
      if (const int16_t r = owner->ZEbCloseZECO(); r != 0) {
        HALDEN_USB_LOG(HLOG_ERROR, "ZEbCloseZECO() failed (%d) : ignore", r);
      }
    }
    return code;
  }
}
