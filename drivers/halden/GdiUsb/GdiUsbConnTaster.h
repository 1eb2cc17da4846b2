// The status pipe of the Halden USB link: a platform-adapter timer that
// listens on the device's interrupt endpoint for its 4-byte status
// messages, notices a lost device and reopens it when it comes back.
#pragma once

#include <condition_variable>
#include <mutex>

#include "GdiUsbConn.h"

class CGdiUsbConnTaster : public CGdiUsbConn {
 public:
  static constexpr uint32_t kPeriodMs = 500;
  static constexpr uint32_t kStatusBufferSize = 64;

  CGdiUsbConnTaster();
  ~CGdiUsbConnTaster() override;

  // Opens the interrupt pipe and clears a halt on its endpoint.
  int16_t open(const char* channelName) override;

  // Starts the timer (once): 0, or -32738 when the adapter gives none.
  int16_t activateTaster();
  // Stops the timer; the kill result, 0 without timer.
  int16_t deactivateTaster();

  // One timer step and the listening loop it runs while the device is
  // attached.
  int16_t pollDevice();
  int16_t _listenOnIR();

  // The adapter's timer callback: the status pipe registered under the
  // service handle polls; -32756 for an unknown handle.
  static int32_t tasterTimerCallback(uint32_t serviceHandle, uint32_t* unused);

  uint32_t getServiceHandle() const { return m_ServiceHandle; }
  // Returns once no timer step of this pipe runs (after deactivateTaster,
  // none starts any more).
  void waitForIdle();

 private:
  std::mutex m_StepLock;
  std::condition_variable m_StepDone;
  int m_RunningSteps = 0;  // under m_StepLock
  std::atomic<uint32_t> m_hTimer{0};
  std::atomic<uint32_t> m_ServiceHandle{0};
  uint8_t* m_pStatusBuffer = nullptr;
  uint32_t m_StatusBufferSize = 0;
};
