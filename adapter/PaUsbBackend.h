// The device backend of the USB extension "ksv_paext_usb_433": what lists,
// opens and talks to USB devices. Real devices are served through
// libusb-1.0; a simulated device plugs in as a backend of its own, either
// in-process through pa_testSetUsbBackend or in any process through the
// setting GDI_USB_BACKEND, which names a library exporting
// PA_USB_BACKEND_ENTRY.
//
// A backend is plain C so that it can live in another library. Every call
// may come from any thread, also at the same time, and is synchronous; the
// adapter runs asynchronous jobs on threads of its own.
#pragma once

#include <cstdint>

#include "GdiExport.h"
#include "PlatformAdapter.h"
#include "UsbExtension.h"

extern "C" {

inline constexpr uint32_t PA_USB_NAME_SIZE = 256;

// One attached device. The symbolic name identifies it for open.
typedef struct PA_USB_DEVICE_INFO {
  char name[PA_USB_NAME_SIZE];  // zero-terminated
  uint16_t vendorId;
  uint16_t productId;
} PA_USB_DEVICE_INFO;

// A USB setup packet as it goes on the wire.
typedef struct PA_USB_SETUP {
  uint8_t requestType;  // direction bit 7, type bits 5 and 6, recipient bits 0 to 4
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;  // bytes of the data stage
} PA_USB_SETUP;

// Codes: PA_OK; PA_USB_MORE_DATA for an IN transfer that filled its length
// before the device ended its transfer, or that filled it with whole
// packets, so that the end cannot be seen (a device that ends such a
// transfer sends an empty packet, which the next read receives as a
// transfer of 0 bytes); PA_USB_TRY_AGAIN for an OUT transfer
// that the device did not take in time, nothing of it sent; PA_ERR_TIMEOUT
// for any other time-out; PA_ERR_CANCELED once the handle is cancelled;
// PA_ERR_HARDWARE for a device that is gone, a halted endpoint or another
// transfer failure; PA_ERR_DEVICE_OPEN when a device cannot be opened.
// Time-outs are milliseconds; PA_WAIT_FOREVER waits without limit.
typedef struct PA_USB_BACKEND {
  uint32_t size;  // sizeof(PA_USB_BACKEND)
  void* context;  // passed back to every call
  // Fills up to `capacity` entries and answers how many devices are
  // attached (more than `capacity` when they did not all fit). Buses that
  // cannot be read at all (no access to them, no USB file system) are
  // answered with a negative code, PA_ERR_HARDWARE for instance, never as
  // an empty bus: the extension says so on standard error, naming the
  // code, and the enumerator's device count fails with it.
  int32_t (*enumerate)(void* context, PA_USB_DEVICE_INFO* devices, uint32_t capacity);
  // Opens the device of that symbolic name for one channel: every open
  // gives a handle of its own, also for a device that is open already.
  int16_t (*open)(void* context, const char* name, void** device);
  // A bulk or interrupt transfer, by the endpoint's own type; the endpoint
  // address carries the direction bit (0x80 IN). `transferred` receives the
  // bytes moved, also on failure.
  int16_t (*transfer)(void* context, void* device, uint8_t endpoint, void* data, uint32_t length,
                      uint32_t* transferred, uint32_t timeoutMs);
  // A control transfer; `data` holds setup->length bytes.
  int16_t (*control)(void* context, void* device, const PA_USB_SETUP* setup, void* data,
                     uint32_t* transferred, uint32_t timeoutMs);
  int16_t (*setConfiguration)(void* context, void* device, uint8_t configuration);
  // Ends every transfer running on the handle with PA_ERR_CANCELED, soon,
  // and answers every later one so at once. Called while transfers run.
  void (*cancel)(void* context, void* device);
  // Releases the handle; no call on it runs any more or follows.
  void (*close)(void* context, void* device);
} PA_USB_BACKEND;

// What a backend library exports under PA_USB_BACKEND_ENTRY: its record,
// valid until the library is unloaded.
typedef const PA_USB_BACKEND* (*PA_USB_BACKEND_FN)(void);
#define PA_USB_BACKEND_ENTRY "pa_usbBackend"

// Makes `backend` (copied; its context must stay valid) the backend of the
// USB extension in this process, in place of the one GDI_USB_BACKEND names
// or libusb. Null goes back to that one. Handles a test backend that is
// replaced holds are cancelled and closed before this returns, so its
// context may then be destroyed. Must not be called from inside a backend
// call. 0, PA_ERR_PARAMETER for a record that is too short or incomplete,
// PA_ERR_EXTENSION when the USB extension is not registered.
GDI_EXPORT int16_t pa_testSetUsbBackend(const PA_USB_BACKEND* backend);

}  // extern "C"
