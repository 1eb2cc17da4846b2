// I/O extensions of the adapter: the modules that io_initiate opens by name
// ("ksv_paext_std_433", "ksv_paext_usb_433", ...). An extension built into
// the adapter implements CIoExtension and registers itself at library load
// with a CIoExtensionRegistrar; the adapter's io_* functions dispatch to it.
//
// The adapter owns the identifiers and the threads: it hands out extension
// and connection identifiers, runs every asynchronous job (a non-zero job
// number) on an adapter thread and reports it through the driver's
// completion callback. An extension therefore only implements synchronous,
// thread-safe calls; time-outs arrive already shortened by GDI_TIME_SCALE.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "PlatformAdapter.h"

namespace wexfort {

// One open device of an extension (io_open).
class CIoConnection {
 public:
  virtual ~CIoConnection() = default;

  // Ends the connection. A call blocked on it must return soon after.
  virtual int16_t Close() = 0;
  virtual int16_t Clear() { return PA_ERR_NOT_SUPPORTED; }
  virtual int16_t Config(const PA_OPEN_PARAMS* /*params*/) { return PA_ERR_NOT_SUPPORTED; }
  virtual int16_t Stat(void* /*status*/, uint32_t /*length*/) { return PA_ERR_NOT_SUPPORTED; }
  // Fill result.length with the bytes transferred, also on failure; the
  // adapter sets result.code from the answer.
  virtual int16_t Read(void* /*data*/, uint32_t /*length*/, PA_IO_RESULT& /*result*/,
                       uint32_t /*timeoutMs*/) {
    return PA_ERR_NOT_SUPPORTED;
  }
  virtual int16_t Write(const void* /*data*/, uint32_t /*length*/, PA_IO_RESULT& /*result*/,
                        uint32_t /*timeoutMs*/) {
    return PA_ERR_NOT_SUPPORTED;
  }
  virtual int16_t Execute(uint32_t /*function*/, void* /*input*/, void* /*output*/, uintptr_t /*value*/,
                          uint32_t /*timeoutMs*/) {
    return PA_ERR_NOT_SUPPORTED;
  }
  // Asks a job of this connection that is running right now to end early;
  // it then completes with whatever its call answers.
  virtual int16_t Cancel(uint32_t /*jobPA*/) { return PA_ERR_CANNOT_CANCEL; }

  // The connection identifier that io_open answered; 0 until then.
  int16_t ConnectionId() const noexcept { return m_connectionId; }

 protected:
  // Reports a device event to the driver's event callback on an adapter
  // thread; PA_ERR_UNKNOWN_DEVICE before io_open has answered or after close.
  int16_t RaiseEvent(uint32_t eventId, void* eventMsg);

 private:
  friend class CIoRegistry;
  std::atomic<int16_t> m_connectionId{0};
};

// What an interface hands back from a successful open.
struct TIoOpened {
  std::shared_ptr<CIoConnection> connection;
  PA_COMPLETE_FN complete = nullptr;  // the driver's completion callback, for asynchronous jobs
  PA_EVENT_FN event = nullptr;        // the driver's event callback
};

// One initiated interface of an extension ("GDI_COM:3.0", "GDI_USB_PIPE:3.0", ...).
class CIoInterface {
 public:
  virtual ~CIoInterface() = default;
  // The open record starts with the device name and the extension identifier;
  // what follows depends on the interface type, so only the interface reads
  // it (and takes the callbacks from it where its record carries them).
  virtual int16_t Open(const PA_OPEN_PARAMS* params, TIoOpened& opened) = 0;
};

class CIoExtension {
 public:
  virtual ~CIoExtension() = default;
  // The module name io_initiate asks for, compared without regard to case.
  virtual const char* ModuleName() const = 0;
  // The answer to "VENDOR_VERSION" and "VENDOR_MAINTENANCE_VERSION": major
  // in the high byte, minor in the low; PA_VERSION_NONE when there is none.
  virtual uint16_t Version(const char* key) const = 0;
  // A negative code refuses the interface (PA_ERR_UNKNOWN_INTERFACE).
  virtual int16_t Initiate(const char* interfaceName, std::unique_ptr<CIoInterface>& iface) = 0;
};

// Registers an extension under its module name. PA_ERR_ALREADY_INITIATED
// when the name is taken, PA_ERR_PARAMETER without a name.
int16_t RegisterExtension(std::unique_ptr<CIoExtension> extension);

// Concludes every interface and closes every connection of the module, waits
// until no call is inside its code any more, and destroys it.
// PA_ERR_EXTENSION when no such module is registered.
int16_t DeregisterExtension(const char* moduleName);

// Registers an extension built into the adapter when the library loads:
//   static wexfort::CIoExtensionRegistrar<CStdExtension> s_registrar;
template <class T>
class CIoExtensionRegistrar {
 public:
  CIoExtensionRegistrar() { RegisterExtension(std::make_unique<T>()); }
};

}  // namespace wexfort
