// The platform adapter's USB extension "ksv_paext_usb_433" as a driver sees
// it: the three communication types, the extension functions reached
// through io_execute, the records they exchange and the codes beyond the
// adapter's own. Also the constants of the Halden instrument that both its
// driver and its simulator need: ids, endpoints, vendor requests and the
// bits of its status message.
//
// Records are laid out for x86_64: pointers take 8-byte slots, so the
// records that hold one are wider than on a 32-bit host.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr const char* USB_EXTENSION_MODULE = "ksv_paext_usb_433";

// Communication types (io_initiate's interface names).
inline constexpr const char* USB_TYPE_PIPE = "GDI_USB_PIPE:3.0";      // bulk and interrupt pipes
inline constexpr const char* USB_TYPE_DEVICE = "GDI_USB_DEVICE:3.0";  // control requests
inline constexpr const char* USB_TYPE_INFO = "GDI_USB_INFO:3.0";      // device enumeration

// What "VENDOR_VERSION" and "VENDOR_MAINTENANCE_VERSION" answer for the module.
inline constexpr uint16_t USB_EXTENSION_VERSION = 0x0300;
inline constexpr uint16_t USB_EXTENSION_MAINTENANCE_VERSION = 0x0100;

// Extension functions. io_execute(connection, 0, name, &handle, ...) looks
// one up: the input is its name, the output a uint32_t that receives its
// non-zero function handle. The control functions belong to the control
// channel, the enumeration functions to the enumerator.
//   "CtrlDeviceToHost": input UsbControlRequest, output UsbDataRecord (the
//       data stage; null or length 0 for a request without one). The
//       record's length becomes the number of bytes received.
//   "CtrlHostToDevice": input UsbControlRequest, output null or a
//       UsbDataRecord holding the bytes of the data stage.
//   "SetConf": input a pointer to one byte, the configuration number.
//   "GetDeviceCount": output a uint16_t, the number of attached devices.
//       The list it counts is the one that "GetDeviceInfo" indexes, until
//       the next count.
//   "GetDeviceInfo": input a uint16_t index, output UsbDeviceInfoRecord.
inline constexpr const char* USB_FN_CTRL_DEVICE_TO_HOST = "CtrlDeviceToHost";
inline constexpr const char* USB_FN_CTRL_HOST_TO_DEVICE = "CtrlHostToDevice";
inline constexpr const char* USB_FN_SET_CONF = "SetConf";
inline constexpr const char* USB_FN_GET_DEVICE_COUNT = "GetDeviceCount";
inline constexpr const char* USB_FN_GET_DEVICE_INFO = "GetDeviceInfo";

// Codes of the USB extension beyond the adapter's own (PlatformAdapter.h):
// a read that filled its length before the device ended its transfer (more
// of the transfer follows with the next read), and a write that the device
// did not take in time, nothing of it sent (the write may be repeated).
// A read blocked on a channel that is closed ends with PA_ERR_CANCELED
// (-42); a device that is gone, a halted endpoint or another transfer
// failure answers PA_ERR_HARDWARE (-5); a device that cannot be opened
// PA_ERR_DEVICE_OPEN (-11).
inline constexpr int16_t PA_USB_MORE_DATA = -20;
inline constexpr int16_t PA_USB_TRY_AGAIN = -41;

// The pipe a "GDI_USB_PIPE:3.0" connection uses, passed in
// PA_OPEN_PARAMS.configuration. Endpoint numbers 1 to 15, 0 for none; the
// transfer type of each endpoint is the device's own (bulk or interrupt).
struct UsbPipeDescriptor {
  uint8_t InEndpoint;
  uint8_t OutEndpoint;
  uint8_t Reserved[2];
  uint32_t Transfer;  // USB_PIPE_TRANSFER_BULK
  uint32_t Unused[3];
};
static_assert(offsetof(UsbPipeDescriptor, InEndpoint) == 0);
static_assert(offsetof(UsbPipeDescriptor, OutEndpoint) == 1);
static_assert(offsetof(UsbPipeDescriptor, Transfer) == 4);
static_assert(sizeof(UsbPipeDescriptor) == 20);

inline constexpr uint32_t USB_PIPE_TRANSFER_BULK = 2;

// A USB setup packet with its first byte split into type and recipient;
// the direction comes from the function it is passed to.
struct UsbControlRequest {
  uint32_t RequestType;  // USB_REQUEST_STANDARD, _CLASS or _VENDOR
  uint32_t Recipient;    // USB_RECIPIENT_DEVICE, _INTERFACE, _ENDPOINT or _OTHER
  uint8_t Request;
  uint8_t Unused;
  uint16_t Value;
  uint16_t Index;
  uint16_t Length;  // bytes of the data stage
};
static_assert(offsetof(UsbControlRequest, RequestType) == 0);
static_assert(offsetof(UsbControlRequest, Recipient) == 4);
static_assert(offsetof(UsbControlRequest, Request) == 8);
static_assert(offsetof(UsbControlRequest, Value) == 10);
static_assert(offsetof(UsbControlRequest, Index) == 12);
static_assert(offsetof(UsbControlRequest, Length) == 14);
static_assert(sizeof(UsbControlRequest) == 16);

inline constexpr uint32_t USB_REQUEST_STANDARD = 0;
inline constexpr uint32_t USB_REQUEST_CLASS = 1;
inline constexpr uint32_t USB_REQUEST_VENDOR = 2;
inline constexpr uint32_t USB_RECIPIENT_DEVICE = 0;
inline constexpr uint32_t USB_RECIPIENT_INTERFACE = 1;
inline constexpr uint32_t USB_RECIPIENT_ENDPOINT = 2;
inline constexpr uint32_t USB_RECIPIENT_OTHER = 3;

// Standard requests the drivers send.
inline constexpr uint8_t USB_REQ_CLEAR_FEATURE = 1;
inline constexpr uint16_t USB_FEATURE_ENDPOINT_HALT = 0;
inline constexpr uint16_t USB_ENDPOINT_IN = 0x80;  // direction bit of an endpoint address

// The data stage of a control request.
struct UsbDataRecord {
  uint32_t Length;
  void* Data;
};
static_assert(offsetof(UsbDataRecord, Length) == 0);
static_assert(offsetof(UsbDataRecord, Data) == 8);
static_assert(sizeof(UsbDataRecord) == 16);

// One attached device, as "GetDeviceInfo" fills it. The caller sets the
// capacity and the name buffer; the extension writes the zero-terminated
// symbolic name and sets NameValid when the whole name fitted.
struct UsbDeviceInfoRecord {
  uint32_t Capacity;
  uint32_t NameValid;
  char* Name;
  uint16_t VendorId;
  uint16_t ProductId;
  uint8_t Unused[36];
};
static_assert(offsetof(UsbDeviceInfoRecord, Capacity) == 0);
static_assert(offsetof(UsbDeviceInfoRecord, NameValid) == 4);
static_assert(offsetof(UsbDeviceInfoRecord, Name) == 8);
static_assert(offsetof(UsbDeviceInfoRecord, VendorId) == 16);
static_assert(offsetof(UsbDeviceInfoRecord, ProductId) == 18);
static_assert(sizeof(UsbDeviceInfoRecord) == 56);

// The Halden instrument on USB.
inline constexpr uint16_t HALDEN_USB_VENDOR_ID = 0x2F5A;
inline constexpr uint16_t HALDEN_USB_PRODUCT_ID = 0x0210;

// Order and response blocks: bulk OUT 1 to the device, bulk IN 2 back;
// status messages: interrupt IN 3.
inline constexpr uint8_t HALDEN_EP_COMMAND_OUT = 1;
inline constexpr uint8_t HALDEN_EP_COMMAND_IN = 2;
inline constexpr uint8_t HALDEN_EP_STATUS_IN = 3;

// A Halden block: u32 LE total length, u16 LE block number, then n + 1 LE
// words of which the first is n.
inline constexpr uint32_t HALDEN_BLOCK_HEADER = 6;

// Vendor requests (device to host, recipient device).
inline constexpr uint8_t HALDEN_REQ_CONFIG_STATUS = 0;      // one byte
inline constexpr uint8_t HALDEN_REQ_STOP = 3;               // no data; by value:
inline constexpr uint16_t HALDEN_STOP_SET = 0;              //   stop the running order
inline constexpr uint16_t HALDEN_STOP_CLEAR = 1;            //   clear the stop-queued state
inline constexpr uint16_t HALDEN_STOP_PERMIT_KEY = 0x0102;  // re-arm the push button
inline constexpr uint8_t HALDEN_REQ_VERSION = 4;            // four bytes

// The status message: u16 LE firmware status word, then these bits (u16 LE).
inline constexpr uint16_t HALDEN_STATUS_RESET_IN = 1u << 0;
inline constexpr uint16_t HALDEN_STATUS_WDTR = 1u << 1;
inline constexpr uint16_t HALDEN_STATUS_KEYF = 1u << 2;
inline constexpr uint16_t HALDEN_STATUS_ERROR = 1u << 3;
inline constexpr uint16_t HALDEN_STATUS_RDY = 1u << 4;
inline constexpr uint16_t HALDEN_STATUS_DLFA = 1u << 5;
inline constexpr uint16_t HALDEN_STATUS_MTFA = 1u << 6;
inline constexpr uint16_t HALDEN_STATUS_STOPQ = 1u << 7;
inline constexpr uint16_t HALDEN_STATUS_ASYN = 1u << 8;
inline constexpr uint16_t HALDEN_STATUS_DCOFF = 1u << 9;
inline constexpr uint16_t HALDEN_STATUS_DZS = 1u << 10;
inline constexpr uint16_t HALDEN_STATUS_CAL = 1u << 11;
inline constexpr uint16_t HALDEN_STATUS_KEY = 1u << 12;
inline constexpr uint16_t HALDEN_STATUS_BUSY = 1u << 13;
inline constexpr uint16_t HALDEN_STATUS_MIB = 1u << 14;
inline constexpr uint32_t HALDEN_STATUS_MESSAGE = 4;

}  // extern "C"
