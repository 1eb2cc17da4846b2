// The device class of the Halden driver: one physical Halden device, shared
// by the xm virtual devices attached to it.
#pragma once

#include <cstdint>

#include "Device.h"

// The prefix of every Halden device name.
const char* HaldenDeviceNamePrefix();

class CHalden_Device : public CDevice {
 public:
  // The module ids whose virtual devices a device admits, each with the
  // most it takes (compared unsigned; 0xFFFFFFFF sets no limit).
  struct ModuleLimit {
    uint32_t moduleId;
    uint32_t maxVDs;
  };
  static const ModuleLimit kModuleLimits[];
  static const size_t kModuleLimitCount;

  CHalden_Device(const char* deviceName, CGDIError* errorObject);
  ~CHalden_Device() override;

  // The device keeps no connections of the skeleton: the instrument layer
  // holds its own USB link.
  int16_t _CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                            CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteConnection(uint32_t connectId, CConnection* connection, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t OnIODeviceComplete(CCommTask* task, EXE_ERROR* record) override;
  int16_t DriverHookB(CCommTask* task, EXE_ERROR* record) override;
  // Only modules of the table, each within its limit.
  bool CanAttachVD(CVD* vd) override;
};
