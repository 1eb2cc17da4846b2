// The real adapter's USB extension with a simulated bus plugged in: a
// Halden instrument and a device of another product. Helpers open the
// channels the way the Halden driver does and call the extension functions
// by name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HaldenScript.h"
#include "HaldenUsbSim.h"
#include "PaTestControl.h"
#include "PaUsbBackend.h"
#include "Wexfort4_4.h"

namespace usbtest {

inline constexpr const char* kHalden = "sim:halden-1";
inline constexpr const char* kForeign = "sim:other-1";
inline constexpr uint16_t kForeignProduct = 0x0999;
inline constexpr uint8_t kCommandIn = HALDEN_EP_COMMAND_IN | USB_ENDPOINT_IN;
inline constexpr uint8_t kStatusIn = HALDEN_EP_STATUS_IN | USB_ENDPOINT_IN;

inline uint32_t Code(int16_t code) {
  return static_cast<uint32_t>(static_cast<int32_t>(code));
}

// A Halden block as the driver writes it.
inline std::vector<uint8_t> Block(uint16_t number, const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  const uint32_t length = HALDEN_BLOCK_HEADER + 2 * static_cast<uint32_t>(words.size());
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
  }
  bytes.push_back(static_cast<uint8_t>(number));
  bytes.push_back(static_cast<uint8_t>(number >> 8));
  for (uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

inline uint16_t Le16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

class UsbSimFixture : public ::testing::Test {
 public:
  // A vendor request to the device with a data stage of `data`, which
  // keeps what the device answered.
  static int16_t VendorRequest(int16_t control, uint8_t request, uint16_t value, std::vector<uint8_t>& data) {
    UsbControlRequest setup{};
    setup.RequestType = USB_REQUEST_VENDOR;
    setup.Recipient = USB_RECIPIENT_DEVICE;
    setup.Request = request;
    setup.Value = value;
    setup.Length = static_cast<uint16_t>(data.size());
    UsbDataRecord stage{static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data()};
    const int16_t code =
        io_execute(control, LookUp(control, USB_FN_CTRL_DEVICE_TO_HOST), &setup, &stage, 0, 0, 30000);
    data.resize(stage.Length);
    return code;
  }

  // The handle of an extension function, 0 when the lookup fails.
  static uint32_t LookUp(int16_t connection, const char* name, int16_t* code = nullptr) {
    uint32_t handle = 0;
    const int16_t result = io_execute(connection, 0, const_cast<char*>(name), &handle, 0, 0, 30000);
    if (code != nullptr) {
      *code = result;
    }
    return result == PA_OK ? handle : 0;
  }

 protected:
  void SetUp() override {
    ASSERT_EQ(pa_testLiveHandles(&m_before), PA_OK);
    ASSERT_EQ(pa_testSetUsbBackend(&m_bus.Backend()), PA_OK);
    m_halden.SetOrderModel(m_script.Model());
  }

  // Everything a test opened and initiated is gone again, in the adapter
  // and in the backend.
  void TearDown() override {
    for (int16_t connection : m_connections) {
      io_close(connection);
    }
    for (int16_t extension : m_extensions) {
      io_conclude(extension);
    }
    EXPECT_EQ(pa_testSetUsbBackend(nullptr), PA_OK);
    EXPECT_EQ(m_bus.OpenHandles(), 0);
    PA_TEST_LIVE_HANDLES after{};
    ASSERT_EQ(pa_testLiveHandles(&after), PA_OK);
    EXPECT_EQ(after.interfaces, m_before.interfaces);
    EXPECT_EQ(after.connections, m_before.connections);
  }

  int16_t Initiate(const char* type) {
    const int16_t extension = io_initiate(USB_EXTENSION_MODULE, type);
    if (extension > 0) {
      m_extensions.push_back(extension);
    }
    return extension;
  }

  int16_t Open(const char* type, const char* device, const UsbPipeDescriptor* pipe = nullptr) {
    const int16_t extension = Initiate(type);
    if (extension <= 0) {
      return extension;
    }
    PA_OPEN_PARAMS params{};
    params.deviceName = device;
    params.extensionId = extension;
    params.configuration = pipe;
    const int16_t connection = io_open(&params);
    if (connection > 0) {
      m_connections.push_back(connection);
    }
    return connection;
  }

  int16_t OpenPipe(const char* device, uint8_t in, uint8_t out) {
    UsbPipeDescriptor pipe{};
    pipe.InEndpoint = in;
    pipe.OutEndpoint = out;
    pipe.Transfer = USB_PIPE_TRANSFER_BULK;
    return Open(USB_TYPE_PIPE, device, &pipe);
  }

  int16_t OpenCommandPipe() { return OpenPipe(kHalden, HALDEN_EP_COMMAND_IN, HALDEN_EP_COMMAND_OUT); }
  int16_t OpenStatusPipe() { return OpenPipe(kHalden, HALDEN_EP_STATUS_IN, 0); }

  // Closes now, and not again at the end of the test.
  int16_t Close(int16_t connection) {
    std::erase(m_connections, connection);
    return io_close(connection);
  }

  static int16_t VendorRequest(int16_t control, uint8_t request, uint16_t value) {
    std::vector<uint8_t> none;
    return VendorRequest(control, request, value, none);
  }

  // Reads one status message from the status pipe, waiting without limit.
  static int16_t ReadStatus(int16_t pipe, std::vector<uint8_t>& message) {
    message.assign(64, 0);
    PA_IO_RESULT result{};
    const int16_t code = io_read(pipe, message.data(), 64, &result, 0, PA_WAIT_FOREVER);
    message.resize(result.length);
    return code;
  }

  haldensim::CHaldenUsbSim m_bus;
  haldensim::CHaldenSimDevice& m_halden = m_bus.AddDevice(kHalden);
  haldensim::CHaldenSimDevice& m_foreign = m_bus.AddDevice(kForeign, HALDEN_USB_VENDOR_ID, kForeignProduct);
  haldensim::CHaldenScript m_script;

 private:
  PA_TEST_LIVE_HANDLES m_before{};
  std::vector<int16_t> m_extensions;
  std::vector<int16_t> m_connections;
};

}  // namespace usbtest
