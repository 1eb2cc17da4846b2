// The port-scanner and flash extension "zuv_tessin_paext_433", interface
// "SYSTEM", devices "PortScanner" and "FlashProgram". Both offer the same
// functions, found by name through io_execute with function id 0 (input the
// NUL-terminated name, output a u32 id):
//   "GetTessinConnectionName": output one byte, the serial port number in
//     GDI_TESSIN_PORT (decimal 1 to 255);
//   "ExecuteFlashProgram": input {u16 firmware version, 2 bytes not read,
//     u32 device type}; runs the flasher named by GDI_FLASHER.
// The settings are read at every call.
#include <cstdlib>
#include <cstring>

#include "PaFlasher.h"
#include "PaIoGate.h"
#include "PaStdExtension.h"

namespace wexfort {

namespace {

constexpr uint32_t kLookupFunction = 0;
constexpr uint32_t kConnectionNameFunction = 1;
constexpr uint32_t kFlashFunction = 2;

constexpr int16_t kErrUnknownFunctionId = -51;
constexpr int16_t kErrInput = -103;   // the third argument of io_execute
constexpr int16_t kErrOutput = -104;  // the fourth

// The port in GDI_TESSIN_PORT; 0 when it is absent or not a number from 1 to 255.
uint8_t TessinPort() {
  const char* text = std::getenv("GDI_TESSIN_PORT");
  if (text == nullptr || *text == '\0') {
    return 0;
  }
  uint32_t port = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return 0;
    }
    port = port * 10 + static_cast<uint32_t>(*p - '0');
    if (port > 255) {
      return 0;
    }
  }
  return static_cast<uint8_t>(port);
}

class CSystemConnection : public CIoConnection {
 public:
  bool Valid() const noexcept { return m_gate.Valid(); }

  int16_t Close() override {
    // Ends a flash that is still running.
    m_gate.Shut(true);
    return PA_OK;
  }

  int16_t Execute(uint32_t function, void* input, void* output, uintptr_t /*value*/,
                  uint32_t timeoutMs) override {
    CGatePass pass(m_gate);
    if (!pass) {
      return PA_ERR_CANCELED;
    }
    switch (function) {
      case kLookupFunction:
        return Lookup(static_cast<const char*>(input), output);
      case kConnectionNameFunction: {
        if (output == nullptr) {
          return kErrOutput;
        }
        uint8_t port = TessinPort();
        if (port == 0) {
          return PA_ERR_UNKNOWN_DEVICE;
        }
        *static_cast<uint8_t*>(output) = port;
        return PA_OK;
      }
      case kFlashFunction: {
        if (input == nullptr) {
          return kErrInput;
        }
        uint16_t version;
        uint32_t type;
        std::memcpy(&version, input, sizeof(version));
        std::memcpy(&type, static_cast<const char*>(input) + 4, sizeof(type));
        return RunFlasher(version, type, timeoutMs, m_gate);
      }
      default:
        return kErrUnknownFunctionId;
    }
  }

 private:
  static int16_t Lookup(const char* name, void* output) {
    if (name == nullptr) {
      return kErrInput;
    }
    if (output == nullptr) {
      return kErrOutput;
    }
    uint32_t id;
    if (std::strcmp(name, "GetTessinConnectionName") == 0) {
      id = kConnectionNameFunction;
    } else if (std::strcmp(name, "ExecuteFlashProgram") == 0) {
      id = kFlashFunction;
    } else {
      return PA_ERR_UNKNOWN_FUNCTION;
    }
    std::memcpy(output, &id, sizeof(id));
    return PA_OK;
  }

  CIoGate m_gate;
};

class CSystemInterface : public CIoInterface {
 public:
  // The open record's settings block is not read.
  int16_t Open(const PA_OPEN_PARAMS* params, TIoOpened& opened) override {
    if (std::strcmp(params->deviceName, "PortScanner") != 0 &&
        std::strcmp(params->deviceName, "FlashProgram") != 0) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    auto connection = std::make_shared<CSystemConnection>();
    if (!connection->Valid()) {
      return PA_ERR_MEMORY;
    }
    opened.connection = std::move(connection);
    opened.complete = params->complete;
    opened.event = params->event;
    return PA_OK;
  }
};

class CTessinExtension : public CIoExtension {
 public:
  const char* ModuleName() const override { return "zuv_tessin_paext_433"; }
  uint16_t Version(const char* key) const override { return ExtensionVersion(key); }
  int16_t Initiate(const char* interfaceName, std::unique_ptr<CIoInterface>& iface) override {
    if (std::strcmp(interfaceName, "SYSTEM") != 0) {
      return PA_ERR_UNKNOWN_INTERFACE;
    }
    iface = std::make_unique<CSystemInterface>();
    return PA_OK;
  }
};

CIoExtensionRegistrar<CTessinExtension> s_registrar;

}  // namespace

}  // namespace wexfort
