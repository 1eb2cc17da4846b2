/*
 * Sends control requests to the device through the platform adapter and lists the attached Halden
 * devices. A request method fills a setup record and hands it to execute, which has lookUp resolve
 * the named extension function and then calls it through io_execute. The resolved handles live in
 * process-wide atomics, so a later connection reuses what an earlier one found. The enumerator
 * shares lookUp but calls io_execute itself with records of its own.
 */
#include "GdiUsbConnCtrl.h"

#include <cstring>

#include "GdiLog.h"

namespace {

constexpr uint32_t kExecuteTimeoutMs = 30000;
constexpr uint32_t kNameCapacity = 1024;

// Each operation's extension function, looked up once for the process.
std::atomic<uint32_t> s_CfgStatusLen{0};
// The vendor requests resolve the same function name, yet each keeps its own handle, so the name
// is looked up once per operation.
std::atomic<uint32_t> s_VersionInfo{0};
std::atomic<uint32_t> s_PermitKey{0};
std::atomic<uint32_t> s_SetStop{0};
std::atomic<uint32_t> s_ClrStopQ{0};
std::atomic<uint32_t> s_ClearHalt{0};
std::atomic<uint32_t> s_SetConfiguration{0};
std::atomic<uint32_t> s_DeviceCount{0};
std::atomic<uint32_t> s_DeviceInfo{0};

}  // namespace

// The record names no pipe configuration, so the channel serves control requests only. Closing
// first allows a repeated open, and a failed initiate is reported before the adapter is asked.
int16_t CGdiUsbConnCtrl::open(const char* channelName) {
  close();
  if (m_InitiateStatus != 0) return m_InitiateStatus;
  PA_OPEN_PARAMS record{};
  record.deviceName = channelName;
  return CGdiUsbConn::open(record);
}

bool CGdiUsbConnCtrl::lookUp(const char* function, std::atomic<uint32_t>& handle, int16_t& code) {
  // 0 means not looked up yet. A failure leaves it at 0, so the next call tries again.
  if (handle != 0) return true;
  uint32_t found = 0;
  code = io_execute(m_hChannel, 0, const_cast<char*>(function), &found, 0, 0, kExecuteTimeoutMs);
  if (code != 0 || found == 0) {
    // Success with handle 0 has to count as a failure: io_execute takes function 0 as the lookup
    // itself.
    if (code == 0) code = GDIERROR_RUN_IOERR_EXECUTE;
    HALDEN_USB_LOG(HLOG_ERROR, "PA::getFuncHande (%s) failed (%d) : abort", function, code);
    return false;
  }
  handle = found;
  return true;
}

int16_t CGdiUsbConnCtrl::execute(const char* operation, const char* function, std::atomic<uint32_t>& handle,
                                 void* input, void* output) {
  HALDEN_USB_LOG(HLOG_TRACE, "-->> %s", operation);
  int16_t code = 0;
  if (!lookUp(function, handle, code)) {
    HALDEN_USB_LOG(HLOG_TRACE, "<<-- %s (%d)", operation, GDIERROR_RUN_IOERR_EXECUTE);
    return GDIERROR_RUN_IOERR_EXECUTE;
  }
  // A kept handle lets lookUp succeed without touching the channel, so this check is what stops a
  // request on a closed one.
  if (m_OpenStatus != 0) {
    HALDEN_USB_LOG(HLOG_TRACE, "<<-- %s (%d)", operation, m_OpenStatus.load());
    return m_OpenStatus;
  }
  code = io_execute(m_hChannel, handle, input, output, 0, 0, kExecuteTimeoutMs);
  if (code != 0) HALDEN_USB_LOG(HLOG_ERROR, "PA::%s failed (%d) : abort", function, code);
  HALDEN_USB_LOG(HLOG_TRACE, "<<-- %s (%d)", operation, code);
  return code;
}

int16_t CGdiUsbConnCtrl::vendorRequest(const char* operation, std::atomic<uint32_t>& handle, uint8_t request,
                                       uint16_t value, uint16_t length, void* data) {
  UsbControlRequest setup{};
  setup.RequestType = USB_REQUEST_VENDOR;
  setup.Recipient = USB_RECIPIENT_DEVICE;
  setup.Request = request;
  setup.Value = value;
  setup.Length = length;
  UsbDataRecord stage{length, length != 0 ? data : nullptr};
  return execute(operation, USB_FN_CTRL_DEVICE_TO_HOST, handle, &setup, &stage);
}

int16_t CGdiUsbConnCtrl::_USBExt_getCfgStatusLen() {
  // Reset first, so that after a failed request the getter gives 0 and not an earlier length.
  m_CfgStatusLen = 0;
  uint8_t value = 0;
  const int16_t r = vendorRequest("CGdiUsbConnCtrl::_USBExt_getCfgStatusLen", s_CfgStatusLen,
                                  HALDEN_REQ_CONFIG_STATUS, 0, 1, &value);
  if (r == 0) m_CfgStatusLen = value;
  return r;
}

int16_t CGdiUsbConnCtrl::_USBExt_getVersionInfo() {
  uint8_t version[4] = {};
  const int16_t r =
      vendorRequest("CGdiUsbConnCtrl::_USBExt_getVersionInfo", s_VersionInfo, HALDEN_REQ_VERSION, 0, 4, version);
  // An answer of 1, 2, 3, 4 puts 1 in the first field and 2, 3, 4 in the bytes. The flag is set
  // last, so whoever sees it set also finds the values; a failure leaves earlier ones standing.
  if (r == 0) {
    m_VersionFirst = version[0];
    std::memcpy(m_VersionBytes, version + 1, 3);
    m_bVersionValid = true;
  }
  return r;
}

int16_t CGdiUsbConnCtrl::_USBExt_PermitKey() {
  return vendorRequest("CGdiUsbConnCtrl::_USBExt_PermitKey", s_PermitKey, HALDEN_REQ_STOP, HALDEN_STOP_PERMIT_KEY, 0,
                       nullptr);
}

int16_t CGdiUsbConnCtrl::_USBExt_SetStop() {
  return vendorRequest("CGdiUsbConnCtrl::_USBExt_SetStop", s_SetStop, HALDEN_REQ_STOP, HALDEN_STOP_SET, 0, nullptr);
}

int16_t CGdiUsbConnCtrl::_USBExt_ClrStopQ() {
  return vendorRequest("CGdiUsbConnCtrl::_USBExt_ClrStopQ", s_ClrStopQ, HALDEN_REQ_STOP, HALDEN_STOP_CLEAR, 0,
                       nullptr);
}

int16_t CGdiUsbConnCtrl::_USBExt_ClearHaltOnEndpoint(const UsbPipeDescriptor& descriptor) {
  int16_t r = 0;
  // The command pipe with OUT 1 and IN 2 gives 0x82 and then 0x01. An endpoint of 0 stays 0
  // without the direction bit, so that the loop can skip it.
  for (uint16_t endpoint : {static_cast<uint16_t>(descriptor.InEndpoint != 0 ? descriptor.InEndpoint | USB_ENDPOINT_IN : 0),
                            static_cast<uint16_t>(descriptor.OutEndpoint)}) {
    if (endpoint == 0) continue;
    UsbControlRequest setup{};
    setup.RequestType = USB_REQUEST_STANDARD;
    setup.Recipient = USB_RECIPIENT_ENDPOINT;
    setup.Request = USB_REQ_CLEAR_FEATURE;
    setup.Value = USB_FEATURE_ENDPOINT_HALT;
    setup.Index = endpoint;
    r = execute("CGdiUsbConnCtrl::_USBExt_ClearHaltOnEndpoint", USB_FN_CTRL_HOST_TO_DEVICE, s_ClearHalt, &setup,
                nullptr);
  }
  return r;
}

int16_t CGdiUsbConnCtrl::_USBExt_SetConfiguration(uint8_t configuration) {
  return execute("CGdiUsbConnCtrl::_USBExt_SetConfiguration", USB_FN_SET_CONF, s_SetConfiguration, &configuration,
                 nullptr);
}

uint16_t CGdiUsbConnInfo::GetDeviceCount() {
  int16_t code = 0;
  if (!lookUp(USB_FN_GET_DEVICE_COUNT, s_DeviceCount, code)) return 0;
  uint16_t count = 0;
  code = io_execute(m_hChannel, s_DeviceCount, nullptr, &count, 0, 0, kExecuteTimeoutMs);
  if (code != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "PA::%s failed (%d) : abort", USB_FN_GET_DEVICE_COUNT, code);
    return 0;
  }
  return count;
}

std::vector<std::string> CGdiUsbConnInfo::GetDeviceInfo() {
  std::vector<std::string> names;
  int16_t code = 0;
  if (!lookUp(USB_FN_GET_DEVICE_INFO, s_DeviceInfo, code)) return names;
  const uint16_t count = GetDeviceCount();
  for (uint16_t i = 0; i < count; ++i) {
    char name[kNameCapacity] = {};
    UsbDeviceInfoRecord record{};
    record.Capacity = kNameCapacity;
    record.Name = name;
    uint16_t index = i;
    code = io_execute(m_hChannel, s_DeviceInfo, &index, &record, 0, 0, kExecuteTimeoutMs);
    if (code != 0) {
      HALDEN_USB_LOG(HLOG_ERROR, "PA::%s failed (%d) : continue", USB_FN_GET_DEVICE_INFO, code);
      continue;
    }
    // Tested before the name, so a foreign device without a name is passed over without an error
    // line.
    if (record.VendorId != HALDEN_USB_VENDOR_ID || record.ProductId != HALDEN_USB_PRODUCT_ID) continue;
    if (record.Name == nullptr || record.NameValid == 0) {
      HALDEN_USB_LOG(HLOG_ERROR, "Empty symbolic name on Device %u : continue enumeration of devices",
                     static_cast<unsigned>(i));
      continue;
    }
    // Bounds the copy below even if the buffer was filled to its last byte.
    name[kNameCapacity - 1] = '\0';
    names.emplace_back(name);
  }
  return names;
}
