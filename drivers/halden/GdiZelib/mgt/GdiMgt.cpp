/*
 * Implements the driver's primitives on top of the USB connections: setup and teardown, orders and
 * responses, and the stop handshake. Orders and stops share one mutex, so no order goes out while
 * a stop is running; reads and closes do not take it. A stop takes the semaphore's unit, sends the
 * request on the control channel and then waits for the same unit again, which ZeOnStopQ gives
 * back as the acknowledgement. Two flags under their own lock record who has to return the unit,
 * so that it goes back once.
 */
#include "GdiMgt.h"

#include "GdiLog.h"

namespace {

constexpr uint32_t kAcknowledgeWaitMs = 500;

// Entry and exit lines of a primitive.
class CTrace {
 public:
  // Only the pointer is kept, so the name must outlive the object, as the literals used here do.
  // The exit line comes from Return alone, so a plain return would leave it out.
  explicit CTrace(const char* name) : m_Name(name) { HALDEN_LOG(HLOG_DEVIC, HLOG_TRACE, "-->> %s", m_Name); }
  int16_t Return(int16_t r) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_TRACE, "<<-- %s (%d)", m_Name, r);
    return r;
  }

 private:
  const char* m_Name;
};

}  // namespace

CGdiMgt::CGdiMgt(IGdiUsbOwner* owner)
    : CGdiUsb(owner), m_StopRequest(1, 1000, "Stop-Request-Semaphore"), m_StopMutex(5000, "Stop-Mutex") {}

CGdiMgt::~CGdiMgt() {
  // The listener runs the stop handshake's entries: it stops before they
  // lose the semaphore.
  shutdown();
}

int16_t CGdiMgt::ZeInit() {
  CTrace trace("CGdiMgt::ZeInit");
  const int16_t r = initConnections();
  if (r != 0) HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "init failed : %d", r);
  return trace.Return(r);
}

int16_t CGdiMgt::ZeEnd() {
  CTrace trace("CGdiMgt::ZeEnd");
  const int16_t r = concludeConnections();
  if (r != 0) HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "conclude failed : %d", r);
  return trace.Return(r);
}

int16_t CGdiMgt::ZeOpen() {
  CTrace trace("CGdiMgt::ZeOpen");
  const int16_t r = openDevice();
  if (r != 0) HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "open failed : %d", r);
  return trace.Return(r);
}

// Can run while ZeStop waits, since it does not take the stop mutex. The unit released below then
// ends that wait as if the device had acknowledged.
int16_t CGdiMgt::ZeClose() {
  CTrace trace("CGdiMgt::ZeClose");
  const int16_t r = closeConnections();
  if (r != 0) HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "close failed : %d", r);
  // A stop that the close interrupted gets its unit back.
  releaseStopUnit(nullptr);
  return trace.Return(r);
}

int16_t CGdiMgt::ZeOrder(const uint16_t* order) {
  CTrace trace("CGdiMgt::ZeOrder");
  CGDIMutexLock lock(m_StopMutex);
  if (!lock.IsTaken()) {
    HALDEN_LOG(HLOG_PROTO, HLOG_ERROR, "Didn't get '%s' : abort", m_StopMutex.GetName().c_str());
    return trace.Return(lock.GetResult());
  }
  if (const int16_t r = checkOpen(); r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "connection error (%d) : map to %d : abort", r, GDIERROR_RUN_CONEC_ERR);
    return trace.Return(GDIERROR_RUN_CONEC_ERR);
  }
  int16_t r = getCommand().write(order);
  // Only a failed transfer is turned into a connection error. Other codes, such as -999 for a
  // missing order, reach the caller unchanged.
  if (r == GDIERROR_RUN_IOERR_WRITE) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR,
               "CGdiUsbConnCommand::write failed (GDIERROR_RUN_IOERR_WRITE=%d) : map to GDIERROR_RUN_CONEC_ERR=%d : "
               "abort",
               r, GDIERROR_RUN_CONEC_ERR);
    r = GDIERROR_RUN_CONEC_ERR;
  } else if (r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "CGdiUsbConnCommand::write failed : %d : abort", r);
  }
  return trace.Return(r);
}

int16_t CGdiMgt::ZeRead(uint16_t* response, uint32_t words) {
  CTrace trace("CGdiMgt::ZeRead");
  if (const int16_t r = checkOpen(); r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "connection error (%d) : map to %d : abort", r, GDIERROR_RUN_CONEC_ERR);
    return trace.Return(GDIERROR_RUN_CONEC_ERR);
  }
  uint32_t received = 0;
  // The word count includes the 3-word header, which is not delivered: a caller that wants 10
  // words of data asks for 13. The received count stays local.
  int16_t r = getCommand().read(response, words, &received);
  if (r == GDIERROR_RUN_IOERR_READ) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR,
               "CGdiUsbConnCommand::read failed (GDIERROR_RUN_IOERR_READ=%d) : map to GDIERROR_RUN_CONEC_ERR=%d : "
               "abort",
               r, GDIERROR_RUN_CONEC_ERR);
    r = GDIERROR_RUN_CONEC_ERR;
  } else if (r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "CGdiUsbConnCommand::read failed (%d) : abort", r);
  }
  return trace.Return(r);
}

bool CGdiMgt::releaseStopUnit(const char* failureText) {
  std::lock_guard<std::mutex> guard(m_StopStateLock);
  // Only a unit a stop holds goes back, and only once: a late or repeated
  // acknowledgement must not let the next stop through without its own.
  if (!m_bStopHeld || m_bStopReleased) return false;
  const int16_t r = m_StopRequest.Unlock();
  // The released flag stays false on failure, so a later acknowledgement or the end of the stop
  // can still return the unit. The text is a format that takes the code as its one number.
  if (r != 0) {
    if (failureText != nullptr) HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, failureText, r);
    return false;
  }
  m_bStopReleased = true;
  return true;
}

int16_t CGdiMgt::ZeStop() {
  CTrace trace("CGdiMgt::ZeStop");
  // Counted before the mutex is asked for, so a stop that still waits for its turn is included.
  ++m_StopsBegun;
  ++m_StopsRunning;
  // Lowers the running count on every way out. Being declared before the lock, it is destroyed
  // after it, so the count drops once the mutex is free again.
  struct TRunning {
    std::atomic<uint32_t>& running;
    ~TRunning() { --running; }
  } running{m_StopsRunning};
  CGDIMutexLock lock(m_StopMutex);
  if (!lock.IsTaken()) {
    HALDEN_LOG(HLOG_PROTO, HLOG_ERROR, "Didn't get '%s' : abort", m_StopMutex.GetName().c_str());
    return trace.Return(lock.GetResult());
  }
  if (const int16_t r = checkOpen(); r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "connection error (%d) : map to GDIERROR_RUN_CONEC_ERR=%d : abort", r,
               GDIERROR_RUN_CONEC_ERR);
    return trace.Return(GDIERROR_RUN_CONEC_ERR);
  }
  if (const int16_t r = m_StopRequest.Lock(); r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "Can't lock Stop-Request semaphore : %d : ignore and continue", r);
  }
  {
    // Set before the request goes out: an acknowledgement can follow at once, and releaseStopUnit
    // would drop it while no stop is marked as holding the unit.
    std::lock_guard<std::mutex> guard(m_StopStateLock);
    m_bStopHeld = true;
    m_bStopReleased = false;
  }
  // Gives the stop's own unit back, unless the acknowledgement (or a close)
  // already did while nobody took it.
  auto endStop = [this](bool acknowledged) {
    std::lock_guard<std::mutex> guard(m_StopStateLock);
    // Each path ends with one unit free. Acknowledged: 1, 0 by the first lock, 1 by the device, 0
    // by the second lock, 1 here. Timed out: 1, 0, then 1 here. Acknowledged just after the
    // timeout: 1, 0, 1 by the device, and nothing is added here.
    if (acknowledged || !m_bStopReleased) {
      if (const int16_t r = m_StopRequest.Unlock(); r != 0) {
        HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "Can't release Stop-Request semaphore : %d : ignore", r);
      }
    }
    m_bStopHeld = false;
    m_bStopReleased = false;
  };
  if (const int16_t r = getCtrl()._USBExt_SetStop(); r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR,
               "CGdiUsbConnCtrl::_USBExt_SetStop failed (%d) : map to GDIERROR_RUN_CONEC_ERR=%d : abort", r,
               GDIERROR_RUN_CONEC_ERR);
    endStop(false);
    return trace.Return(GDIERROR_RUN_CONEC_ERR);
  }
  // The unit is already taken by this stop, so this lock succeeds only after releaseStopUnit has
  // returned it.
  const int16_t waited = m_StopRequest.Lock(kAcknowledgeWaitMs);
  if (waited != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR,
               "Can't lock Stop-Request semaphore : timeout : repeating of temporary read-request and try again");
    const int16_t cleared = getCommand().clear();
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "clearing of data after stop request returned with %d", cleared);
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR,
               "Can't lock Stop-Request semaphore : %d : quitting of stop-request : try releasing : ignore and "
               "continue with no error",
               waited);
    // Sends the same request as ZeOnStop, this time from the stop itself because no
    // acknowledgement came.
    if (const int16_t r = getCtrl()._USBExt_ClrStopQ(); r != 0) {
      HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR,
                 "CGdiUsbConnCtrl::_USBExt_ClrStopQ failed (%d) : map to GDIERROR_RUN_CONEC_ERR=%d : abort", r,
                 GDIERROR_RUN_CONEC_ERR);
      return trace.Return(GDIERROR_RUN_CONEC_ERR);
    }
  }
  endStop(waited == 0);
  // Drops what the device still sends for the stopped order, so that it cannot answer the next
  // one. The result is only logged, and a stop that timed out also ends with 0.
  const int16_t cleared = getCommand().clear();
  HALDEN_LOG(HLOG_DEVIC, HLOG_INFO, "Clear returned with %d", cleared);
  return trace.Return(0);
}

// Neither takes the stop mutex nor checks the link first; a closed control channel shows as the
// code that the request returns, passed on unmapped.
int16_t CGdiMgt::ZePermitKey() {
  CTrace trace("CGdiMgt::ZePermitKey");
  const int16_t r = getCtrl()._USBExt_PermitKey();
  if (r != 0) HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "CGdiUsbConnCtrl::_USBExt_PermitKey failed : %d", r);
  return trace.Return(r);
}

// Only sends the clear request. The waiting ZeStop is woken by ZeOnStopQ, not from here.
int16_t CGdiMgt::ZeOnStop() {
  CTrace trace("CGdiMgt::ZeOnStop");
  const int16_t r = getCtrl()._USBExt_ClrStopQ();
  if (r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "CGdiUsbConnCtrl::_USBExt_ClrStopQ failed : %d : abort -> dangerous blocking",
               r);
  }
  return trace.Return(r);
}

// Returns 0 even when no stop is waiting or the unit was already given back, so a repeated call
// does no harm to the count.
int16_t CGdiMgt::ZeOnStopQ() {
  CTrace trace("CGdiMgt::ZeOnStopQ");
  releaseStopUnit("Releasing of Stop-Request semaphore failed : %d : abort -> dangerous blocking");
  return trace.Return(0);
}
