// The USB extension "ksv_paext_usb_433", built into the adapter: pipes
// ("GDI_USB_PIPE:3.0"), the control channel ("GDI_USB_DEVICE:3.0") and the
// enumerator ("GDI_USB_INFO:3.0") over the device backend that
// UsbBackendChoice names.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "IoExtension.h"
#include "UsbBackend.h"

namespace wexfort {

namespace {

// Maps three interface names to connections on a USB device or on the list of devices. Initiate
// turns a name into an EUsbType and hands out a CUsbInterface, whose Open fetches the current
// backend and builds a pipe, a control channel or an enumerator. Pipe and control channel reach
// their device through a CUsbHandle, while the enumerator keeps the backend itself and a list of
// its devices under a lock. On the control channel and the enumerator, a caller first executes
// function 0 with a name to learn the handle for later calls.
enum class EUsbType { Pipe, Device, Info };

// Extension functions by name; their handles are fixed numbers.
struct TUsbFunction {
  const char* name;
  uint32_t handle;
};

// Zero must stay unused here, because Execute takes handle 0 as the request to look up a name. A
// new function needs a value here, a row in its channel's table and a case in that channel's
// Execute.
enum : uint32_t {
  kFnCtrlDeviceToHost = 1,
  kFnCtrlHostToDevice = 2,
  kFnSetConf = 3,
  kFnGetDeviceCount = 4,
  kFnGetDeviceInfo = 5,
};

const TUsbFunction kControlFunctions[] = {
    {USB_FN_CTRL_DEVICE_TO_HOST, kFnCtrlDeviceToHost},
    {USB_FN_CTRL_HOST_TO_DEVICE, kFnCtrlHostToDevice},
    {USB_FN_SET_CONF, kFnSetConf},
};

const TUsbFunction kInfoFunctions[] = {
    {USB_FN_GET_DEVICE_COUNT, kFnGetDeviceCount},
    {USB_FN_GET_DEVICE_INFO, kFnGetDeviceInfo},
};

// io_execute with function handle 0: the input names a function, the
// output receives its handle.
template <size_t N>
int16_t LookUpFunction(const TUsbFunction (&functions)[N], const void* input, void* output) {
  if (input == nullptr || output == nullptr) {
    return PA_ERR_PARAMETER;
  }
  const char* name = static_cast<const char*>(input);
  for (const auto& function : functions) {
    if (std::strcmp(function.name, name) == 0) {
      std::memcpy(output, &function.handle, sizeof(function.handle));
      return PA_OK;
    }
  }
  return PA_ERR_UNKNOWN_FUNCTION;
}

// A channel on one device: closing it ends what runs on it.
class CUsbDeviceChannel : public CIoConnection {
 public:
  explicit CUsbDeviceChannel(std::shared_ptr<CUsbHandle> handle) : m_handle(std::move(handle)) {}

  // Ends the handle but keeps the reference, so a transfer still returning on another thread finds
  // the handle object alive as long as this connection lives.
  int16_t Close() override {
    m_handle->Close();
    return PA_OK;
  }

 protected:
  std::shared_ptr<CUsbHandle> m_handle;
};

class CUsbPipe : public CUsbDeviceChannel {
 public:
  CUsbPipe(std::shared_ptr<CUsbHandle> handle, const UsbPipeDescriptor& pipe)
      : CUsbDeviceChannel(std::move(handle)), m_in(pipe.InEndpoint), m_out(pipe.OutEndpoint) {}

  // The descriptor holds a bare endpoint number, so the direction bit is added here: IN endpoint 1
  // becomes address 0x81. Zero marks a direction the pipe was opened without, and then result
  // stays untouched.
  int16_t Read(void* data, uint32_t length, PA_IO_RESULT& result, uint32_t timeoutMs) override {
    if (m_in == 0) {
      return PA_ERR_NOT_SUPPORTED;
    }
    return m_handle->Transfer(static_cast<uint8_t>(m_in | USB_ENDPOINT_IN), data, length, result.length,
                              timeoutMs);
  }

  int16_t Write(const void* data, uint32_t length, PA_IO_RESULT& result, uint32_t timeoutMs) override {
    if (m_out == 0) {
      return PA_ERR_NOT_SUPPORTED;
    }
    // An OUT transfer only reads the buffer.
    return m_handle->Transfer(m_out, const_cast<void*>(data), length, result.length, timeoutMs);
  }

 private:
  uint8_t m_in;
  uint8_t m_out;
};

class CUsbControlChannel : public CUsbDeviceChannel {
 public:
  using CUsbDeviceChannel::CUsbDeviceChannel;

  int16_t Execute(uint32_t function, void* input, void* output, uintptr_t /*value*/,
                  uint32_t timeoutMs) override {
    switch (function) {
      case 0:
        return LookUpFunction(kControlFunctions, input, output);
      case kFnCtrlDeviceToHost:
        return Request(true, input, output, timeoutMs);
      case kFnCtrlHostToDevice:
        return Request(false, input, output, timeoutMs);
      case kFnSetConf:
        return input == nullptr ? PA_ERR_PARAMETER
                                : m_handle->SetConfiguration(*static_cast<const uint8_t*>(input));
      default:
        return PA_ERR_UNKNOWN_FUNCTION;
    }
  }

 private:
  // The data stage lives in the UsbDataRecord that `output` points to: it
  // receives what the device sends, or holds what goes to the device.
  int16_t Request(bool toHost, const void* input, void* output, uint32_t timeoutMs) {
    if (input == nullptr) {
      return PA_ERR_PARAMETER;
    }
    UsbControlRequest request;
    std::memcpy(&request, input, sizeof(request));
    auto* stage = static_cast<UsbDataRecord*>(output);
    // Room is 0 without a record or without a buffer in it, so a request with a data stage then
    // fails the check below, while one with Length 0 passes even with a null output. A request for
    // 64 bytes against a record of 32 is refused before anything reaches the device.
    const uint32_t room = stage != nullptr && stage->Data != nullptr ? stage->Length : 0;
    if (request.RequestType > USB_REQUEST_VENDOR || request.Recipient > USB_RECIPIENT_OTHER ||
        request.Length > room) {
      return PA_ERR_PARAMETER;
    }
    PA_USB_SETUP setup{};
    // Direction goes in bit 7, type in bits 5 and 6, recipient in the low bits: a device-to-host
    // request with type 2 and recipient 1 gives 0x80 | 0x40 | 0x01 = 0xC1. The range checks above
    // keep one field from spilling into the next.
    setup.requestType =
        static_cast<uint8_t>((toHost ? USB_ENDPOINT_IN : 0) | (request.RequestType << 5) | request.Recipient);
    setup.request = request.Request;
    setup.value = request.Value;
    setup.index = request.Index;
    setup.length = request.Length;
    uint32_t transferred = 0;
    const int16_t code =
        m_handle->Control(setup, request.Length > 0 ? stage->Data : nullptr, transferred, timeoutMs);
    // Length now means bytes received instead of room, also when the request failed. A caller that
    // reuses the record must set it to the buffer's size again, or the next request sees too
    // little room.
    if (stage != nullptr && toHost) {
      stage->Length = transferred;
    }
    return code;
  }
};

// The enumerator lists the devices of its backend. A count takes a new
// list; the device information answers from that list, so that indices stay
// what the count meant while devices come and go.
class CUsbEnumerator : public CIoConnection {
 public:
  explicit CUsbEnumerator(std::shared_ptr<CUsbBackend> backend) : m_backend(std::move(backend)) {}

  int16_t Close() override { return PA_OK; }

  int16_t Execute(uint32_t function, void* input, void* output, uintptr_t /*value*/,
                  uint32_t /*timeoutMs*/) override {
    switch (function) {
      case 0:
        return LookUpFunction(kInfoFunctions, input, output);
      case kFnGetDeviceCount:
        return Count(output);
      case kFnGetDeviceInfo:
        return Info(input, output);
      default:
        return PA_ERR_UNKNOWN_FUNCTION;
    }
  }

 private:
  int16_t Count(void* output) {
    if (output == nullptr) {
      return PA_ERR_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    const int16_t code = TakeList();
    // The caller gets 16 bits. Without the cap, 70000 devices would wrap to 4464; with it they
    // count as 65535.
    const uint16_t count = static_cast<uint16_t>(m_devices.size() < 0xFFFF ? m_devices.size() : 0xFFFF);
    std::memcpy(output, &count, sizeof(count));
    return code;
  }

  int16_t Info(const void* input, void* output) {
    if (input == nullptr || output == nullptr) {
      return PA_ERR_PARAMETER;
    }
    uint16_t index;
    std::memcpy(&index, input, sizeof(index));
    auto* record = static_cast<UsbDeviceInfoRecord*>(output);
    std::lock_guard<std::mutex> guard(m_lock);
    // Lets a caller ask for a device without counting first. A list that was already taken is not
    // renewed here, only by Count.
    if (!m_listed) {
      const int16_t code = TakeList();
      if (code != PA_OK) {
        return code;
      }
    }
    if (index >= m_devices.size()) {
      return PA_ERR_PARAMETER;
    }
    const PA_USB_DEVICE_INFO& device = m_devices[index];
    record->VendorId = device.vendorId;
    record->ProductId = device.productId;
    record->NameValid = 0;
    // With capacity 8 the seven characters of "usb:1-2" fit with their terminator; with capacity 7
    // Name becomes empty and NameValid stays 0. The call returns PA_OK either way, as both ids are
    // filled in, so callers must check NameValid before they use the name.
    if (record->Name != nullptr && record->Capacity > 0) {
      const size_t length = std::strlen(device.name);
      if (length < record->Capacity) {
        std::memcpy(record->Name, device.name, length + 1);
        record->NameValid = 1;
      } else {
        record->Name[0] = '\0';  // half a name would open another device
      }
    }
    return PA_OK;
  }

  // Under m_lock.
  int16_t TakeList() {
    m_listed = true;
    return m_backend->Enumerate(m_devices);
  }

  std::shared_ptr<CUsbBackend> m_backend;
  // Guards m_devices and m_listed, so that Info cannot read an entry while Count on another thread
  // replaces the list.
  std::mutex m_lock;
  std::vector<PA_USB_DEVICE_INFO> m_devices;
  bool m_listed = false;
};

// A USB endpoint number has four bits. An address that already carries the direction bit, such as
// 0x81, is 129 and is refused.
bool ValidEndpoint(uint8_t number) {
  return number <= 15;
}

class CUsbInterface : public CIoInterface {
 public:
  explicit CUsbInterface(EUsbType type) : m_type(type) {}

  int16_t Open(const PA_OPEN_PARAMS* params, TIoOpened& opened) override {
    UsbPipeDescriptor pipe{};
    if (m_type == EUsbType::Pipe) {
      if (params->configuration == nullptr) {
        return PA_ERR_PARAMETER;
      }
      // Copied, so the caller's block needs no alignment and is not needed after the open. One
      // endpoint may be 0, which leaves that direction out; a pipe with neither is refused before
      // any device is opened.
      std::memcpy(&pipe, params->configuration, sizeof(pipe));
      if ((pipe.InEndpoint == 0 && pipe.OutEndpoint == 0) || !ValidEndpoint(pipe.InEndpoint) ||
          !ValidEndpoint(pipe.OutEndpoint)) {
        return PA_ERR_PARAMETER;
      }
    }
    int16_t code = PA_OK;
    std::shared_ptr<CUsbBackend> backend = UsbBackendChoice().Current(code);
    if (backend == nullptr) {
      return code;
    }
    if (m_type == EUsbType::Info) {
      opened.connection = std::make_shared<CUsbEnumerator>(std::move(backend));
    } else {
      std::shared_ptr<CUsbHandle> handle;
      code = backend->Open(params->deviceName, handle);
      if (code != PA_OK) {
        return code;
      }
      if (m_type == EUsbType::Pipe) {
        opened.connection = std::make_shared<CUsbPipe>(std::move(handle), pipe);
      } else {
        opened.connection = std::make_shared<CUsbControlChannel>(std::move(handle));
      }
    }
    opened.complete = params->complete;
    opened.event = params->event;
    return PA_OK;
  }

 private:
  EUsbType m_type;
};

class CUsbExtension : public CIoExtension {
 public:
  const char* ModuleName() const override { return USB_EXTENSION_MODULE; }

  uint16_t Version(const char* key) const override {
    if (std::strcmp(key, "VENDOR_VERSION") == 0) {
      return USB_EXTENSION_VERSION;
    }
    if (std::strcmp(key, "VENDOR_MAINTENANCE_VERSION") == 0) {
      return USB_EXTENSION_MAINTENANCE_VERSION;
    }
    return PA_VERSION_NONE;
  }

  // The backend is only tested here, not kept: Open asks for the current one again. On failure
  // iface stays untouched.
  int16_t Initiate(const char* interfaceName, std::unique_ptr<CIoInterface>& iface) override {
    EUsbType type;
    if (std::strcmp(interfaceName, USB_TYPE_PIPE) == 0) {
      type = EUsbType::Pipe;
    } else if (std::strcmp(interfaceName, USB_TYPE_DEVICE) == 0) {
      type = EUsbType::Device;
    } else if (std::strcmp(interfaceName, USB_TYPE_INFO) == 0) {
      type = EUsbType::Info;
    } else {
      return PA_ERR_UNKNOWN_INTERFACE;
    }
    // A backend that cannot serve (a GDI_USB_BACKEND library that does not
    // load) shows at once, not only with the first open.
    int16_t code = PA_OK;
    if (UsbBackendChoice().Current(code) == nullptr) {
      return code;
    }
    iface = std::make_unique<CUsbInterface>(type);
    return PA_OK;
  }
};

// Constructed during static initialisation, as no function here creates the extension. The order
// against static objects of other source files is not fixed, so its construction must not rely on
// them.
CIoExtensionRegistrar<CUsbExtension> s_usbExtension;

}  // namespace

}  // namespace wexfort
