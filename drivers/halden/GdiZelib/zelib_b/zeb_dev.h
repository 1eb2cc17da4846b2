// The device object of the Halden instrument layer: orders to the device and
// responses from it, with the hardware through the management layer or, in
// simulation, through the device simulator; the response checks and the
// setup, cyclic read and reset patterns.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "GdiMgt.h"
#include "zeb_def.h"
#include "zeb_test.h"

// The device status block the instrument layer and the simulator share.
struct ZeDeviceStatus {
  uint8_t realDevice = 1;  // 0 in simulation
  // The cyclic scope read on the instrument runs without the API mutex, so
  // that a reset can end it: what it and the reset both write is atomic.
  std::atomic<uint32_t> async{0};          // the running measurement is asynchronous
  std::atomic<uint32_t> orderSent{0};      // an asynchronous order is outstanding
  std::atomic<uint32_t> updatePending{0};  // a running scope got new parameters
  std::atomic<uint32_t> setupOrReset{0};
  std::atomic<uint32_t> continuous{0};     // a read came back busy: the next one does not order
  // Which instrument runs: set and cleared under the API mutex, but also
  // looked at without it (the cyclic scope read's check for a reset).
  std::atomic<uint32_t> dmmActive{0};
  std::atomic<uint32_t> scopeActive{0};
  std::atomic<uint32_t> multiActive{0};
  uint32_t remoteActive = 0;
  uint32_t deviceWord = 0;     // the device object's own
  uint32_t openWord = 0;       // cleared by ZEbOpenZECO
  int32_t gainCal1 = 0;
  int32_t gainCal2 = 0;
  uint8_t deviceByte = 0;      // the device object's own

  ZeDeviceStatus() = default;
  ZeDeviceStatus(const ZeDeviceStatus&) = delete;
  ZeDeviceStatus& operator=(const ZeDeviceStatus&) = delete;
  // Every field back to its first value.
  void clear() {
    realDevice = 1;
    async = orderSent = updatePending = setupOrReset = continuous = 0;
    dmmActive = 0;
    scopeActive = 0;
    multiActive = 0;
    remoteActive = deviceWord = openWord = 0;
    gainCal1 = gainCal2 = 0;
    deviceByte = 0;
  }
};

class CZebDev : public CGdiMgt {
 public:
  explicit CZebDev(IGdiUsbOwner* owner);
  ~CZebDev() override;

  int16_t ZebInitDEV();
  int16_t ZebEndDEV();
  int16_t ZebOpenDEV();
  int16_t ZebCloseDEV();
  bool ZeIsOpen();
  int16_t ZebOrderDEV(const uint16_t* order);
  // Reads a response of `length` words (the transport's 3 header words
  // included) into a buffer of that length and checks it: busy -32709, a
  // firmware error its code, a wrong length -32477.
  int16_t ZebReadDEV(uint16_t* response, uint32_t length);
  // The checks of a response read into a buffer of `length` words.
  static int16_t checkResponse(const uint16_t* response, uint32_t length);
  int16_t ZebStopDEV();
  int16_t ZebPermitKeyDEV();

  int16_t ZEbSetup(const uint16_t* order, uint16_t* response, uint32_t length);
  int16_t ZEbRead(const uint16_t* order, uint16_t* response, uint32_t length);
  int16_t ZEbReset(const uint16_t* order, uint16_t* response, uint32_t length);

  ZeDeviceStatus& getStatus() { return m_Status; }
  CZEbTEST& getSimulator() { return *m_pTest; }

 private:
  bool simulated() const { return m_Status.realDevice == 0; }
  // One order and its answer, each failure logged; the setup's and reset's
  // common part.
  int16_t orderAndRead(const uint16_t* order, uint16_t* response, uint32_t length);
  // A link primitive, or its simulation.
  template <class Primitive>
  int16_t linkStep(const char* name, const char* primitive, uint16_t event, Primitive run);

  ZeDeviceStatus m_Status;
  CZEbTEST* m_pTest;
};
