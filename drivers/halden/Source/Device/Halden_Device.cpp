/*
 * Supplies the device side of the driver: connection and completion hooks that just return 0, and
 * a table-driven check of which virtual devices may attach.
 */
#include "Halden_Device.h"

#include "CTCtrl.h"
#include "VD.h"

const char* HaldenDeviceNamePrefix() {
  return "Halden_Device@";
}

// The largest uint32_t as limit means no count can exceed it, so module 5000 is never refused for
// its number.
const CHalden_Device::ModuleLimit CHalden_Device::kModuleLimits[] = {
    {5000, 0xFFFFFFFFu},  // xm
};
const size_t CHalden_Device::kModuleLimitCount = sizeof(kModuleLimits) / sizeof(kModuleLimits[0]);

CHalden_Device::CHalden_Device(const char* deviceName, CGDIError* errorObject)
    : CDevice("Halden_Device", deviceName, "", errorObject) {}

CHalden_Device::~CHalden_Device() = default;

int16_t CHalden_Device::_CreateConnection(CVD*, void*, uint32_t, CConnection**, CCommTask*, EXE_ERROR*) {
  return 0;
}

int16_t CHalden_Device::_DeleteConnection(uint32_t, CConnection*, CCommTask*, EXE_ERROR*) {
  return 0;
}

int16_t CHalden_Device::OnIODeviceComplete(CCommTask*, EXE_ERROR*) {
  return 0;
}

int16_t CHalden_Device::DriverHookB(CCommTask*, EXE_ERROR*) {
  return 0;
}

bool CHalden_Device::CanAttachVD(CVD* vd) {
  if (vd == nullptr) return false;
  const uint32_t moduleId = vd->GetModuleId();
  bool known = false;
  // A module id without a row in the table is refused before anything is counted.
  for (size_t i = 0; i < kModuleLimitCount; ++i) known = known || kModuleLimits[i].moduleId == moduleId;
  if (!known) return false;
  CCommTask task(Placeholder_Call);
  for (size_t i = 0; i < kModuleLimitCount; ++i) {
    uint32_t count = 0;
    // A failed count refuses the attachment.
    if (CountVDs(kModuleLimits[i].moduleId, &count, &task, nullptr) != 0) return false;
    // A count equal to the limit still passes.
    if (kModuleLimits[i].maxVDs < count) return false;
  }
  return true;
}
