/*
 * Connects the simulated instruments of one bus to the function table through which the USB
 * extension reaches a device backend. Enumerate and Open look through the bus's list of devices;
 * Open hands out a channel, and transfers, requests and cancels on that handle go from the table
 * straight to the channel's own device. The bus's lock guards the list and the count of open
 * handles but is not held during a transfer, so a blocked read does not hold up an Open or a
 * Close.
 */
#include "HaldenUsbSim.h"

#include <cstdio>
#include <cstring>

namespace haldensim {

namespace {

CHaldenSimDevice::TChannel& Channel(void* device) {
  return *static_cast<CHaldenSimDevice::TChannel*>(device);
}

}  // namespace

// The table holds plain function pointers, so the lambdas capture nothing and get the bus back
// from context. As context is this object's address, the bus must outlive every use of the table.
CHaldenUsbSim::CHaldenUsbSim() {
  m_backend.size = sizeof(m_backend);
  m_backend.context = this;
  m_backend.enumerate = [](void* self, PA_USB_DEVICE_INFO* devices, uint32_t capacity) {
    return static_cast<CHaldenUsbSim*>(self)->Enumerate(devices, capacity);
  };
  m_backend.open = [](void* self, const char* name, void** device) {
    return static_cast<CHaldenUsbSim*>(self)->Open(name, device);
  };
  m_backend.transfer = [](void*, void* device, uint8_t endpoint, void* data, uint32_t length,
                          uint32_t* transferred, uint32_t timeoutMs) {
    return Channel(device).device->Transfer(Channel(device), endpoint, data, length, *transferred, timeoutMs);
  };
  m_backend.control = [](void*, void* device, const PA_USB_SETUP* setup, void* data, uint32_t* transferred,
                         uint32_t /*timeoutMs*/) {
    return Channel(device).device->Control(Channel(device), *setup, data, *transferred);
  };
  m_backend.setConfiguration = [](void*, void* device, uint8_t configuration) {
    return Channel(device).device->SetConfiguration(Channel(device), configuration);
  };
  m_backend.cancel = [](void*, void* device) { Channel(device).device->CancelChannel(Channel(device)); };
  m_backend.close = [](void* self, void* device) {
    static_cast<CHaldenUsbSim*>(self)->Close(&Channel(device));
  };
}

CHaldenSimDevice& CHaldenUsbSim::AddDevice(std::string name, uint16_t vendorId, uint16_t productId) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Devices are held by pointer so that the returned reference stays valid when a later AddDevice
  // makes the vector grow.
  m_devices.push_back(std::make_unique<CHaldenSimDevice>(std::move(name), vendorId, productId));
  return *m_devices.back();
}

int CHaldenUsbSim::OpenHandles() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_openHandles;
}

// Returns the number of plugged devices, counting those that found no room: with three plugged and
// a capacity of 2, two entries are filled and 3 is returned.
int32_t CHaldenUsbSim::Enumerate(PA_USB_DEVICE_INFO* devices, uint32_t capacity) {
  std::lock_guard<std::mutex> guard(m_lock);
  uint32_t listed = 0;
  for (const auto& device : m_devices) {
    if (!device->Plugged()) {
      continue;
    }
    if (listed < capacity) {
      std::snprintf(devices[listed].name, sizeof(devices[listed].name), "%s", device->Name().c_str());
      devices[listed].vendorId = device->VendorId();
      devices[listed].productId = device->ProductId();
    }
    ++listed;
  }
  return static_cast<int32_t>(listed);
}

// Writes *device only on success; an unknown name and an unplugged device give the same error.
int16_t CHaldenUsbSim::Open(const char* name, void** device) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& candidate : m_devices) {
    if (candidate->Name() == name) {
      CHaldenSimDevice::TChannel* channel = candidate->OpenChannel();
      if (channel == nullptr) {
        break;  // unplugged
      }
      ++m_openHandles;
      *device = channel;
      return PA_OK;
    }
  }
  return PA_ERR_DEVICE_OPEN;
}

// Frees the channel, so the handle must not be used again, not even to cancel.
void CHaldenUsbSim::Close(CHaldenSimDevice::TChannel* channel) {
  delete channel;
  std::lock_guard<std::mutex> guard(m_lock);
  --m_openHandles;
}

}  // namespace haldensim
