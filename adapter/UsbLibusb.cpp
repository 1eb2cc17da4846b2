// The USB extension's backend for real devices, on libusb-1.0.
//
// A device is opened once, whatever number of channels use it: its
// interfaces can be claimed only once per process. Each channel runs its
// transfers asynchronously and waits for them by handling libusb's events
// itself, so that closing the channel can cancel exactly its own transfers.
#include <libusb.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "UsbBackend.h"

namespace wexfort {

namespace {

// An endpoint of the active configuration.
struct TLibusbEndpoint {
  uint8_t type = 0;        // LIBUSB_TRANSFER_TYPE_*
  uint16_t maxPacket = 0;  // bytes of one packet
};

// One opened device, shared by the channels open on it.
struct TLibusbDevice {
  std::string name;
  libusb_device_handle* handle = nullptr;
  std::map<uint8_t, TLibusbEndpoint> endpoints;  // by address
  std::vector<int> claimed;
  int channels = 0;
};

struct TLibusbChannel {
  TLibusbDevice* device = nullptr;
  std::mutex lock;
  std::set<libusb_transfer*> running;
  bool canceled = false;
};

// "usb:<bus>-<port>.<port>...", the bus and the chain of hub ports that
// leads to the device, so that a device keeps its name while it stays
// plugged into the same socket.
std::string SymbolicName(libusb_device* device) {
  std::string name = "usb:" + std::to_string(libusb_get_bus_number(device));
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof(ports));
  for (int i = 0; i < depth; ++i) {
    name += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
  }
  return name;
}

void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer) {
  *static_cast<int*>(transfer->user_data) = 1;
}

unsigned int LibusbTimeout(uint32_t timeoutMs) {
  if (timeoutMs == PA_WAIT_FOREVER) {
    return 0;  // libusb's "no limit"
  }
  return timeoutMs == 0 ? 1 : timeoutMs;
}

class CLibusbBackend {
 public:
  CLibusbBackend() {
    if (libusb_init(&m_context) != LIBUSB_SUCCESS) {
      m_context = nullptr;
    }
    m_record.size = sizeof(m_record);
    m_record.context = this;
    m_record.enumerate = [](void* self, PA_USB_DEVICE_INFO* devices, uint32_t capacity) {
      return static_cast<CLibusbBackend*>(self)->Enumerate(devices, capacity);
    };
    m_record.open = [](void* self, const char* name, void** device) {
      return static_cast<CLibusbBackend*>(self)->Open(name, device);
    };
    m_record.transfer = [](void* self, void* device, uint8_t endpoint, void* data, uint32_t length,
                           uint32_t* transferred, uint32_t timeoutMs) {
      return static_cast<CLibusbBackend*>(self)->Transfer(*static_cast<TLibusbChannel*>(device), endpoint,
                                                          data, length, *transferred, timeoutMs);
    };
    m_record.control = [](void* self, void* device, const PA_USB_SETUP* setup, void* data,
                          uint32_t* transferred, uint32_t timeoutMs) {
      return static_cast<CLibusbBackend*>(self)->Control(*static_cast<TLibusbChannel*>(device), *setup, data,
                                                         *transferred, timeoutMs);
    };
    m_record.setConfiguration = [](void* self, void* device, uint8_t configuration) {
      return static_cast<CLibusbBackend*>(self)->SetConfiguration(*static_cast<TLibusbChannel*>(device),
                                                                  configuration);
    };
    m_record.cancel = [](void*, void* device) { Cancel(*static_cast<TLibusbChannel*>(device)); };
    m_record.close = [](void* self, void* device) {
      static_cast<CLibusbBackend*>(self)->Close(static_cast<TLibusbChannel*>(device));
    };
  }

  ~CLibusbBackend() {
    if (m_context != nullptr) {
      libusb_exit(m_context);
    }
  }

  CLibusbBackend(const CLibusbBackend&) = delete;
  CLibusbBackend& operator=(const CLibusbBackend&) = delete;

  const PA_USB_BACKEND& Record() const { return m_record; }

 private:
  int32_t Enumerate(PA_USB_DEVICE_INFO* devices, uint32_t capacity) {
    // No USB access: the buses cannot be read, which is no empty bus.
    if (m_context == nullptr) {
      return PA_ERR_HARDWARE;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0) {
      return PA_ERR_HARDWARE;
    }
    // A bus lists its root hub at least. Without a USB file system libusb
    // starts all the same and lists nothing: no bus could be read.
    if (count == 0) {
      libusb_free_device_list(list, 1);
      return PA_ERR_HARDWARE;
    }
    int32_t listed = 0;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) {
        continue;
      }
      if (static_cast<uint32_t>(listed) < capacity) {
        PA_USB_DEVICE_INFO& info = devices[listed];
        std::snprintf(info.name, sizeof(info.name), "%s", SymbolicName(list[i]).c_str());
        info.vendorId = descriptor.idVendor;
        info.productId = descriptor.idProduct;
      }
      ++listed;
    }
    libusb_free_device_list(list, 1);
    return listed;
  }

  int16_t Open(const char* name, void** device) {
    if (m_context == nullptr) {
      return PA_ERR_DEVICE_OPEN;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_devices.find(name);
    if (it == m_devices.end()) {
      auto opened = OpenDevice(name);
      if (opened == nullptr) {
        return PA_ERR_DEVICE_OPEN;
      }
      it = m_devices.emplace(name, std::move(opened)).first;
    }
    auto channel = std::make_unique<TLibusbChannel>();
    channel->device = it->second.get();
    ++channel->device->channels;
    *device = channel.release();
    return PA_OK;
  }

  // Under m_lock.
  std::unique_ptr<TLibusbDevice> OpenDevice(const std::string& name) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0) {
      return nullptr;
    }
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < count && handle == nullptr; ++i) {
      if (SymbolicName(list[i]) == name && libusb_open(list[i], &handle) != LIBUSB_SUCCESS) {
        handle = nullptr;
        break;
      }
    }
    libusb_free_device_list(list, 1);
    if (handle == nullptr) {
      return nullptr;
    }
    auto device = std::make_unique<TLibusbDevice>();
    device->name = name;
    device->handle = handle;
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (!ClaimInterfaces(*device)) {
      libusb_close(handle);
      return nullptr;
    }
    return device;
  }

  // Claims every interface of the active configuration and learns the type
  // and packet size of each endpoint. A device without a configuration
  // claims nothing.
  static bool ClaimInterfaces(TLibusbDevice& device) {
    device.endpoints.clear();
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(device.handle), &config) != LIBUSB_SUCCESS) {
      return true;
    }
    bool claimed = true;
    for (uint8_t i = 0; i < config->bNumInterfaces && claimed; ++i) {
      const libusb_interface& iface = config->interface[i];
      if (iface.num_altsetting < 1) {
        continue;
      }
      const libusb_interface_descriptor& setting = iface.altsetting[0];
      for (uint8_t e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
        device.endpoints[endpoint.bEndpointAddress] = {
            static_cast<uint8_t>(endpoint.bmAttributes & 0x03),
            static_cast<uint16_t>(endpoint.wMaxPacketSize & 0x07FF)};
      }
      claimed = libusb_claim_interface(device.handle, setting.bInterfaceNumber) == LIBUSB_SUCCESS;
      if (claimed) {
        device.claimed.push_back(setting.bInterfaceNumber);
      }
    }
    libusb_free_config_descriptor(config);
    if (!claimed) {
      ReleaseInterfaces(device);
    }
    return claimed;
  }

  static void ReleaseInterfaces(TLibusbDevice& device) {
    for (int number : device.claimed) {
      libusb_release_interface(device.handle, number);
    }
    device.claimed.clear();
  }

  void Close(TLibusbChannel* channel) {
    std::unique_ptr<TLibusbChannel> owned(channel);
    std::lock_guard<std::mutex> guard(m_lock);
    TLibusbDevice* device = channel->device;
    if (--device->channels == 0) {
      ReleaseInterfaces(*device);
      libusb_close(device->handle);
      m_devices.erase(device->name);
    }
  }

  static void Cancel(TLibusbChannel& channel) {
    std::lock_guard<std::mutex> guard(channel.lock);
    channel.canceled = true;
    for (libusb_transfer* transfer : channel.running) {
      libusb_cancel_transfer(transfer);
    }
  }

  int16_t Transfer(TLibusbChannel& channel, uint8_t endpoint, void* data, uint32_t length,
                   uint32_t& transferred, uint32_t timeoutMs) {
    transferred = 0;
    if (length > static_cast<uint32_t>(INT32_MAX)) {
      return PA_ERR_PARAMETER;
    }
    TLibusbEndpoint known;
    {
      std::lock_guard<std::mutex> guard(m_lock);  // a change of configuration renews the endpoints
      auto found = channel.device->endpoints.find(endpoint);
      if (found != channel.device->endpoints.end()) known = found->second;
    }
    const bool interrupt = known.type == LIBUSB_TRANSFER_TYPE_INTERRUPT;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
      return PA_ERR_MEMORY;
    }
    auto* buffer = static_cast<unsigned char*>(data);
    if (interrupt) {
      libusb_fill_interrupt_transfer(transfer, channel.device->handle, endpoint, buffer,
                                     static_cast<int>(length), OnTransferDone, nullptr,
                                     LibusbTimeout(timeoutMs));
    } else {
      libusb_fill_bulk_transfer(transfer, channel.device->handle, endpoint, buffer, static_cast<int>(length),
                                OnTransferDone, nullptr, LibusbTimeout(timeoutMs));
    }
    const bool in = (endpoint & USB_ENDPOINT_IN) != 0;
    int16_t code = Run(channel, transfer);
    transferred = static_cast<uint32_t>(transfer->actual_length);
    if (code == PA_OK && in && length > 0 && transferred == length &&
        (known.maxPacket == 0 || length % known.maxPacket == 0)) {
      // Filled at a packet boundary: the device may go on, or may have
      // ended without the empty packet that would tell. A buffer that a
      // short packet filled has seen the end of the device's transfer.
      code = PA_USB_MORE_DATA;
    } else if (code == PA_ERR_TIMEOUT && !in && transferred == 0) {
      code = PA_USB_TRY_AGAIN;
    }
    libusb_free_transfer(transfer);
    return code;
  }

  int16_t Control(TLibusbChannel& channel, const PA_USB_SETUP& setup, void* data, uint32_t& transferred,
                  uint32_t timeoutMs) {
    transferred = 0;
    std::vector<unsigned char> buffer(LIBUSB_CONTROL_SETUP_SIZE + setup.length);
    libusb_fill_control_setup(buffer.data(), setup.requestType, setup.request, setup.value, setup.index,
                              setup.length);
    const bool in = (setup.requestType & LIBUSB_ENDPOINT_IN) != 0;
    if (!in && setup.length > 0) {
      std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, setup.length);
    }
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
      return PA_ERR_MEMORY;
    }
    libusb_fill_control_transfer(transfer, channel.device->handle, buffer.data(), OnTransferDone, nullptr,
                                 LibusbTimeout(timeoutMs));
    const int16_t code = Run(channel, transfer);
    transferred = static_cast<uint32_t>(transfer->actual_length);
    if (in && transferred > 0) {
      std::memcpy(data, buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, transferred);
    }
    libusb_free_transfer(transfer);
    return code;
  }

  // Submits the transfer and handles libusb's events on this thread until
  // it has ended; another thread may be handling them meanwhile.
  int16_t Run(TLibusbChannel& channel, libusb_transfer* transfer) {
    int completed = 0;
    transfer->user_data = &completed;
    {
      std::lock_guard<std::mutex> guard(channel.lock);
      if (channel.canceled) {
        return PA_ERR_CANCELED;
      }
      const int submitted = libusb_submit_transfer(transfer);
      if (submitted != LIBUSB_SUCCESS) {
        return PA_ERR_HARDWARE;
      }
      channel.running.insert(transfer);
    }
    while (completed == 0) {
      const int handled = libusb_handle_events_completed(m_context, &completed);
      if (handled < 0 && handled != LIBUSB_ERROR_INTERRUPTED) {
        libusb_cancel_transfer(transfer);
      }
    }
    {
      std::lock_guard<std::mutex> guard(channel.lock);
      channel.running.erase(transfer);
    }
    switch (transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED:
        return PA_OK;
      case LIBUSB_TRANSFER_TIMED_OUT:
        return PA_ERR_TIMEOUT;
      case LIBUSB_TRANSFER_CANCELLED:
        return PA_ERR_CANCELED;
      default:  // gone, stalled, overflow, error
        return PA_ERR_HARDWARE;
    }
  }

  // Switching takes the interfaces down and brings those of the new
  // configuration up; asking for the configuration the device already has
  // changes nothing (it would only reset the device).
  int16_t SetConfiguration(TLibusbChannel& channel, uint8_t configuration) {
    std::lock_guard<std::mutex> guard(m_lock);
    TLibusbDevice& device = *channel.device;
    int active = -1;
    if (libusb_get_configuration(device.handle, &active) == LIBUSB_SUCCESS && active == configuration) {
      return PA_OK;
    }
    ReleaseInterfaces(device);
    const int set = libusb_set_configuration(device.handle, configuration);
    const bool claimed = ClaimInterfaces(device);
    return set == LIBUSB_SUCCESS && claimed ? PA_OK : PA_ERR_HARDWARE;
  }

  libusb_context* m_context = nullptr;
  PA_USB_BACKEND m_record{};
  std::mutex m_lock;  // the open devices and their configuration
  std::map<std::string, std::unique_ptr<TLibusbDevice>> m_devices;
};

}  // namespace

std::shared_ptr<CUsbBackend> CreateLibusbBackend() {
  auto libusb = std::make_shared<CLibusbBackend>();
  const PA_USB_BACKEND record = libusb->Record();
  return std::make_shared<CUsbBackend>(
      record, std::move(libusb),
      "through libusb-1.0 on this machine's USB buses (GDI_USB_BACKEND is not set)");
}

}  // namespace wexfort
