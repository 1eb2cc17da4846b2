// The USB extension's libusb backend against a stand-in of libusb's host
// side: this program answers libusb's calls itself, as a host controller
// with one device would, so that the backend's own code runs as it does with
// hardware. The device has a bulk IN endpoint of 512-byte packets; what it
// sends is queued transfer by transfer.
#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "OutputCapture.h"
#include "UsbBackend.h"

// libusb's opaque types, as the stand-in has them.
struct libusb_context {
  int unused;
};
struct libusb_device {
  uint8_t bus;
  uint8_t port;
};
struct libusb_device_handle {
  libusb_device* device;
};

namespace {

constexpr uint8_t kBulkIn = 0x82;
constexpr uint8_t kBulkOut = 0x01;
constexpr uint16_t kPacket = 512;

// The host controller with its one device on bus 1, port 4; or a machine
// without a USB file system, on which libusb starts and lists nothing, not
// even a root hub.
struct TStandInHost {
  libusb_context context{};
  bool usbFileSystem = true;
  libusb_device device{1, 4};
  libusb_device_handle handle{&device};
  libusb_endpoint_descriptor endpoints[2]{};
  libusb_interface_descriptor setting{};
  libusb_interface iface{};
  libusb_config_descriptor config{};
  // What the device sends on its IN endpoint, one transfer each, and how
  // much of the first the host has taken.
  std::deque<std::vector<uint8_t>> sends;
  size_t taken = 0;
  std::vector<libusb_transfer*> submitted;

  TStandInHost() {
    endpoints[0].bEndpointAddress = kBulkIn;
    endpoints[0].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    endpoints[0].wMaxPacketSize = kPacket;
    endpoints[1].bEndpointAddress = kBulkOut;
    endpoints[1].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    endpoints[1].wMaxPacketSize = kPacket;
    setting.bInterfaceNumber = 0;
    setting.bNumEndpoints = 2;
    setting.endpoint = endpoints;
    iface.altsetting = &setting;
    iface.num_altsetting = 1;
    config.bNumInterfaces = 1;
    config.interface = &iface;
  }

  // An IN transfer ends when its buffer is full or a packet shorter than
  // kPacket ends the device's transfer; a transfer of whole packets ends
  // with an empty one. Packets that do not fit the rest of the buffer
  // overflow it.
  void Complete(libusb_transfer* transfer) {
    transfer->actual_length = 0;
    if ((transfer->endpoint & LIBUSB_ENDPOINT_IN) == 0) {
      transfer->actual_length = transfer->length;
      transfer->status = LIBUSB_TRANSFER_COMPLETED;
    } else if (sends.empty()) {
      transfer->status = LIBUSB_TRANSFER_TIMED_OUT;
    } else {
      const std::vector<uint8_t>& send = sends.front();
      const size_t left = send.size() - taken;
      const size_t length = static_cast<size_t>(transfer->length);
      if (left > length && length % kPacket != 0) {
        transfer->status = LIBUSB_TRANSFER_OVERFLOW;
      } else {
        const size_t moved = std::min(left, length);
        std::memcpy(transfer->buffer, send.data() + taken, moved);
        transfer->actual_length = static_cast<int>(moved);
        transfer->status = LIBUSB_TRANSFER_COMPLETED;
        taken += moved;
        if (taken == send.size()) {
          sends.pop_front();
          taken = 0;
        }
      }
    }
    transfer->callback(transfer);
  }
};

TStandInHost* g_Host = nullptr;

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** context) {
  *context = &g_Host->context;
  return LIBUSB_SUCCESS;
}
void LIBUSB_CALL libusb_exit(libusb_context*) {}
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
  *list = static_cast<libusb_device**>(std::calloc(2, sizeof(libusb_device*)));
  if (!g_Host->usbFileSystem) {
    return 0;
  }
  (*list)[0] = &g_Host->device;
  return 1;
}
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) {
  std::free(list);
}
int LIBUSB_CALL libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* descriptor) {
  *descriptor = {};
  descriptor->idVendor = 0x1234;
  descriptor->idProduct = 0x5678;
  return LIBUSB_SUCCESS;
}
uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* device) {
  return device->bus;
}
int LIBUSB_CALL libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int) {
  ports[0] = device->port;
  return 1;
}
int LIBUSB_CALL libusb_open(libusb_device*, libusb_device_handle** handle) {
  *handle = &g_Host->handle;
  return LIBUSB_SUCCESS;
}
void LIBUSB_CALL libusb_close(libusb_device_handle*) {}
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) {
  return LIBUSB_SUCCESS;
}
libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle) {
  return handle->device;
}
int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device*, libusb_config_descriptor** config) {
  *config = &g_Host->config;
  return LIBUSB_SUCCESS;
}
void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor*) {}
int LIBUSB_CALL libusb_claim_interface(libusb_device_handle*, int) {
  return LIBUSB_SUCCESS;
}
int LIBUSB_CALL libusb_release_interface(libusb_device_handle*, int) {
  return LIBUSB_SUCCESS;
}
int LIBUSB_CALL libusb_get_configuration(libusb_device_handle*, int* configuration) {
  *configuration = 1;
  return LIBUSB_SUCCESS;
}
int LIBUSB_CALL libusb_set_configuration(libusb_device_handle*, int) {
  return LIBUSB_SUCCESS;
}
libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int) {
  return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}
void LIBUSB_CALL libusb_free_transfer(libusb_transfer* transfer) {
  std::free(transfer);
}
int LIBUSB_CALL libusb_submit_transfer(libusb_transfer* transfer) {
  g_Host->submitted.push_back(transfer);
  return LIBUSB_SUCCESS;
}
int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer*) {
  return LIBUSB_ERROR_NOT_FOUND;
}
int LIBUSB_CALL libusb_handle_events_completed(libusb_context*, int*) {
  std::vector<libusb_transfer*> due;
  due.swap(g_Host->submitted);
  for (libusb_transfer* transfer : due) g_Host->Complete(transfer);
  return LIBUSB_SUCCESS;
}

}  // extern "C"

namespace {

class UsbLibusbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Host = &m_Host;
    m_Backend = wexfort::CreateLibusbBackend();
    ASSERT_EQ(m_Backend->Open("usb:1-4", m_Handle), PA_OK);
  }
  void TearDown() override {
    m_Handle->Close();
    m_Handle.reset();
    m_Backend->Retire();
    m_Backend.reset();
    g_Host = nullptr;
  }

  TStandInHost m_Host;
  std::shared_ptr<wexfort::CUsbBackend> m_Backend;
  std::shared_ptr<wexfort::CUsbHandle> m_Handle;
};

TEST_F(UsbLibusbTest, AFullBufferIsToldFromATransferThatGoesOn) {
  struct TRead {
    uint32_t length;
    int16_t code;
    uint32_t bytes;
  };
  struct TCase {
    const char* title;
    std::vector<uint32_t> sends;  // the device's transfers, in bytes
    std::vector<TRead> reads;
  } const cases[] = {
      // A short last packet ends the device's transfer, also when it fills
      // the buffer exactly.
      {"filled by a short packet", {100}, {{100, PA_OK, 100}}},
      {"filled by packets and a short one", {1000}, {{1000, PA_OK, 1000}}},
      {"shorter than the buffer", {300}, {{16384, PA_OK, 300}}},
      // Whole packets: the device may go on, so the host cannot tell.
      {"filled by whole packets", {1024}, {{1024, PA_USB_MORE_DATA, 1024}}},
      {"longer than the buffer", {1000}, {{512, PA_USB_MORE_DATA, 512}, {16384, PA_OK, 488}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    for (uint32_t bytes : c.sends) {
      std::vector<uint8_t> send(bytes);
      for (size_t i = 0; i < send.size(); ++i) send[i] = static_cast<uint8_t>(i);
      m_Host.sends.push_back(send);
    }
    uint32_t offset = 0;
    for (const TRead& read : c.reads) {
      std::vector<uint8_t> buffer(read.length);
      uint32_t transferred = 0;
      EXPECT_EQ(m_Handle->Transfer(kBulkIn, buffer.data(), read.length, transferred, 1000), read.code);
      ASSERT_EQ(transferred, read.bytes);
      for (uint32_t i = 0; i < transferred; ++i) ASSERT_EQ(buffer[i], static_cast<uint8_t>(offset + i)) << i;
      offset += transferred;
    }
    EXPECT_TRUE(m_Host.sends.empty());
  }
}

// What the enumeration answers and says on standard error (once per
// process, so one machine per test): a machine whose bus lists a device that
// is no instrument, and one without a USB file system, whose buses cannot
// be listed at all.
TEST(UsbLibusbEnumerationTest, AMachineWithoutAUsbFileSystemIsNoEmptyBus) {
  const struct {
    const char* what;
    bool usbFileSystem;
    int16_t code;
    size_t devices;
    std::string line;
  } cases[] = {
      {"one device", true, PA_OK, 1,
       "ksv_paext_usb_433: no Halden instrument (USB vendor id 0x2F5A, product id 0x0210) among the 1 USB "
       "devices found, so none can be reached; looked through libusb-1.0 on this machine's USB buses "
       "(GDI_USB_BACKEND is not set)\n"},
      {"no USB file system", false, PA_ERR_HARDWARE, 0,
       "ksv_paext_usb_433: the USB devices could not be listed (code -5), so no instrument can be reached; "
       "looked through libusb-1.0 on this machine's USB buses (GDI_USB_BACKEND is not set)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStandInHost host;
    host.usbFileSystem = c.usbFileSystem;
    g_Host = &host;
    std::shared_ptr<wexfort::CUsbBackend> backend = wexfort::CreateLibusbBackend();
    std::vector<PA_USB_DEVICE_INFO> devices;
    gditest::COutputCapture said(STDERR_FILENO);
    EXPECT_EQ(backend->Enumerate(devices), c.code);
    EXPECT_EQ(said.Finish(), c.line);
    EXPECT_EQ(devices.size(), c.devices);
    backend->Retire();
    g_Host = nullptr;
  }
}

}  // namespace
