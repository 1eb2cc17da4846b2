// Simulated Halden instruments on a simulated USB bus: a device backend of
// the USB extension (PaUsbBackend.h). A test plugs it into the adapter with
// pa_testSetUsbBackend(&sim.Backend()); libHaldenSim.so offers one with a
// single instrument to any process through GDI_USB_BACKEND.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HaldenSimDevice.h"

namespace haldensim {

class CHaldenUsbSim {
 public:
  CHaldenUsbSim();
  CHaldenUsbSim(const CHaldenUsbSim&) = delete;
  CHaldenUsbSim& operator=(const CHaldenUsbSim&) = delete;

  // A device on the bus, plugged in; listed after those added before it.
  // It lives as long as the bus.
  CHaldenSimDevice& AddDevice(std::string name, uint16_t vendorId = HALDEN_USB_VENDOR_ID,
                              uint16_t productId = HALDEN_USB_PRODUCT_ID);

  const PA_USB_BACKEND& Backend() const { return m_backend; }

  // Handles the backend has open (every open not yet closed).
  int OpenHandles() const;

 private:
  int32_t Enumerate(PA_USB_DEVICE_INFO* devices, uint32_t capacity);
  int16_t Open(const char* name, void** device);
  void Close(CHaldenSimDevice::TChannel* channel);

  PA_USB_BACKEND m_backend{};
  mutable std::mutex m_lock;
  std::vector<std::unique_ptr<CHaldenSimDevice>> m_devices;
  int m_openHandles = 0;
};

}  // namespace haldensim
