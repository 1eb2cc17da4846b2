// The two connections of the Halden USB link that carry no blocks: the
// control channel (vendor and standard control requests) and the
// enumerator of attached Halden devices. Both open a channel without pipe.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "GdiUsbConn.h"

class CGdiUsbConnCtrl : public CGdiUsbConn {
 public:
  CGdiUsbConnCtrl() : CGdiUsbConnCtrl(USB_TYPE_DEVICE) {}
  int16_t open(const char* channelName) override;

  int16_t _USBExt_getCfgStatusLen();
  int16_t _USBExt_getVersionInfo();
  int16_t _USBExt_PermitKey();
  int16_t _USBExt_SetStop();
  int16_t _USBExt_ClrStopQ();
  // One CLEAR_FEATURE(ENDPOINT_HALT) for the IN endpoint (address | 0x80),
  // then one for the OUT endpoint, of those the descriptor names; the code
  // of the last one sent, 0 for none.
  int16_t _USBExt_ClearHaltOnEndpoint(const UsbPipeDescriptor& descriptor);
  int16_t _USBExt_SetConfiguration(uint8_t configuration);

  uint8_t getCfgStatusLen() const { return m_CfgStatusLen; }
  bool isVersionValid() const { return m_bVersionValid; }
  uint32_t getVersionFirst() const { return m_VersionFirst; }

 protected:
  explicit CGdiUsbConnCtrl(const char* typeName) : CGdiUsbConn(typeName) {}

  // Looks the extension function up once (its handle kept for the process)
  // and calls it: -32752 when the lookup fails, the open status on a closed
  // channel, else the adapter's code.
  int16_t execute(const char* operation, const char* function, std::atomic<uint32_t>& handle, void* input,
                  void* output);
  // The lookup alone; false after logging the failure.
  bool lookUp(const char* function, std::atomic<uint32_t>& handle, int16_t& code);

 private:
  int16_t vendorRequest(const char* operation, std::atomic<uint32_t>& handle, uint8_t request, uint16_t value,
                        uint16_t length, void* data);

  std::atomic<uint8_t> m_CfgStatusLen{0};
  std::atomic<uint32_t> m_VersionFirst{2};
  uint8_t m_VersionBytes[3] = {0, 0, 0};
  std::atomic<bool> m_bVersionValid{false};
};

class CGdiUsbConnInfo : public CGdiUsbConnCtrl {
 public:
  CGdiUsbConnInfo() : CGdiUsbConnCtrl(USB_TYPE_INFO) {}

  // Attached devices; 0 on any failure.
  uint16_t GetDeviceCount();
  // Symbolic names of the attached Halden devices, in the extension's
  // order; empty on failure.
  std::vector<std::string> GetDeviceInfo();
};
