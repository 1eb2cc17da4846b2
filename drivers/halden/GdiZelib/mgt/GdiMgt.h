// The management layer over the Halden USB link: the primitives the device
// object needs (init, end, open, close, order, read, stop, push-button
// permit), every link failure mapped to -32759, and the stop handshake with
// the device.
#pragma once

#include <atomic>
#include <mutex>

#include "GDIMutex.h"
#include "GdiUsb.h"

class CGdiMgt : public CGdiUsb {
 public:
  explicit CGdiMgt(IGdiUsbOwner* owner);
  ~CGdiMgt() override;

  int16_t ZeInit();
  int16_t ZeEnd();
  int16_t ZeOpen();
  int16_t ZeClose();
  // Sends the order (word 0 = the words that follow).
  int16_t ZeOrder(const uint16_t* order);
  // Reads one response of `words` words, the 3-word header included.
  int16_t ZeRead(uint16_t* response, uint32_t words);
  // Stops the running order: the vendor stop request, then up to 500 ms for
  // the device's acknowledgement; without it, the pipe is drained and the
  // stop-queued state cleared here. A stop is never an error by itself.
  int16_t ZeStop();
  int16_t ZePermitKey();
  // The listener's entries: the stop-queued bit rose, and fell.
  int16_t ZeOnStop() override;
  int16_t ZeOnStopQ() override;

  CGDISemaphore& getStopSemaphore() { return m_StopRequest; }

  // A stop ends the device's running transfer with a short block, which a
  // waiting read reports as ZEBERR_STOP. Whether a read was ended so: the
  // count of stops begun taken before the read, then stopSince(count).
  uint32_t getStopCount() const { return m_StopsBegun.load(); }
  bool stopSince(uint32_t count) const { return m_StopsRunning.load() != 0 || m_StopsBegun.load() != count; }

 private:
  // Gives the stop's unit back once: by the acknowledgement, a close, or
  // the stop itself when neither came. True when this call gave it.
  bool releaseStopUnit(const char* failureText);

  CGDISemaphore m_StopRequest;
  CGDIMutex m_StopMutex;
  // Whether a stop holds the semaphore's unit, and whether it has been
  // given back while the stop still runs.
  std::mutex m_StopStateLock;
  bool m_bStopHeld = false;
  bool m_bStopReleased = false;
  std::atomic<uint32_t> m_StopsBegun{0};
  std::atomic<uint32_t> m_StopsRunning{0};
};
