// The USB link to one Halden device: its four connections, the choice of
// the device from the enumeration, the decoding of the device's status
// messages and the events they raise for the owner.
#pragma once

#include <atomic>
#include <cstdint>

#include "GdiUsbConnCommand.h"
#include "GdiUsbConnCtrl.h"
#include "GdiUsbConnTaster.h"

// The decoded 4-byte status of the device.
struct UsbDeviceState {
  bool m_bValid = false;
  int16_t m_nERROR_STAT = 0;    // firmware status word
  uint16_t m_unSTATUS = 0;      // status bits
  bool m_bRESET_IN = false;     // bit 0
  bool m_bWDTR = false;
  bool m_bKEYF = false;
  bool m_bERROR = false;
  bool m_bRDY = false;
  bool m_bDLFA = false;
  bool m_bMTFA = false;
  bool m_bSTOPQ = false;        // stop queued
  bool m_bASYN = false;
  bool m_bDCOFF = false;
  bool m_bDZS = false;          // data lost
  bool m_bCAL = false;          // calibration
  bool m_bKEY = false;          // push button pressed
  bool m_bBUSY = false;
  bool m_bMIB = false;          // bit 14

  // A status message: bytes 0, 1 the firmware word, bytes 2, 3 the bits.
  static UsbDeviceState Decode(const uint8_t (&message)[4]);
};

// What the link tells the instrument layer that owns it.
class IGdiUsbOwner {
 public:
  virtual ~IGdiUsbOwner() = default;
  virtual bool ZeIsOpen() = 0;
  virtual int16_t ZEbOpenZECO(int32_t mode) = 0;
  virtual int16_t ZEbCloseZECO() = 0;
  // 1 while the listener listens, 0 once it lost the device.
  virtual void setDeviceStatus(int32_t state) = 0;
  virtual void onTaster(const UsbDeviceState& state) = 0;
  virtual void onCalib(const UsbDeviceState& state) = 0;
  virtual void onDataLost(const UsbDeviceState& state) = 0;
};

class CGdiUsb : public CPA_API4_3 {
 public:
  explicit CGdiUsb(IGdiUsbOwner* owner);
  // Ends the connections and waits for the listener to let go.
  ~CGdiUsb() override;
  CGdiUsb(const CGdiUsb&) = delete;
  CGdiUsb& operator=(const CGdiUsb&) = delete;

  int16_t initConnections();
  int16_t concludeConnections();
  int16_t openDevice();
  int16_t closeConnections();
  int16_t checkInitiated();
  int16_t checkOpen();

  CGdiUsbConnInfo& getInfo() { return m_Info; }
  CGdiUsbConnCtrl& getCtrl() { return m_Ctrl; }
  CGdiUsbConnCommand& getCommand() { return m_Command; }
  CGdiUsbConnTaster& getTaster() { return m_Taster; }
  IGdiUsbOwner* getOwner() const { return m_pOwner; }

  void onNewState(const UsbDeviceState& state);
  void setDeviceStatus(int32_t state);

  // The stop handshake's entries, run when the device's stop-queued bit
  // rises and falls; the management layer gives them their work.
  virtual int16_t ZeOnStop() { return 0; }
  virtual int16_t ZeOnStopQ() { return 0; }

  // The destructor's work: the destroy request, the connections ended and
  // the listener awaited. A derived link runs it first of all, so that the
  // listener never reaches a part of it already gone.
  void shutdown();

  bool isDestroyRequested() const { return m_bDestroyRequest; }
  void setDestroyRequest() { m_bDestroyRequest = true; }
  bool isListenerStopped() const { return m_bListenerStopped; }
  void setListenerStopped(bool stopped) { m_bListenerStopped = stopped; }

 private:
  CGdiUsbConnInfo m_Info;
  CGdiUsbConnCtrl m_Ctrl;
  CGdiUsbConnCommand m_Command;
  CGdiUsbConnTaster m_Taster;
  UsbDeviceState m_PrevState;  // the listener's
  IGdiUsbOwner* m_pOwner;
  std::atomic<bool> m_bDestroyRequest{false};
  std::atomic<bool> m_bListenerStopped{true};
  std::atomic<bool> m_bShutDown{false};
};
