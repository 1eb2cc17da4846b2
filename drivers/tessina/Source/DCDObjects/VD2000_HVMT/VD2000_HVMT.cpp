/*
 * Ties module 2000 to the driver's registry and carries one opened virtual device through its
 * life. The registry entry leads to CreateVD, which builds the object, and to DeleteVD, which
 * destroys it. In between, Initiate copies the init data, and _CreateFuncObject and
 * _DeleteFuncObject handle objects of class 2100. Conclude and Abort both end in the device's
 * ConcludeDevice, told apart by the last argument.
 */
#include "VD2000_HVMT.h"

#include <string>

#include "ID2000_Device/ID2000_Device.h"
#include "LogCtrl.h"
#include "VDCtrl.h"

namespace {

int16_t DeviceReleased(bool, uint32_t, const std::string&, CCommTask*, EXE_ERROR*) { return 0; }

}  // namespace

// The members are filled by position, so their order must match VDModuleEntry. The extern
// declaration in the header gives this const external linkage; without it the entry would be
// private to this file.
const VDModuleEntry kHvmtModuleEntry = {
    CTessinA_Device::kModuleId,   &CTessinA_Device::MakeDeviceName, &CTessinA_Device::CreateDevice,
    &CVD2000_HVMT::CreateVD,      &CVD2000_HVMT::DeleteVD,          &CTessinA_Device::DeleteDevice,
    &DeviceReleased};

CVD2000_HVMT::CVD2000_HVMT(CTessinA_Device* device, uint32_t handle)
    : CVD(device, "HVMT", CTessinA_Device::kModuleId, handle, false, true) {
  AddFuncObject(kFuncClass, 1);
}

CVD2000_HVMT::~CVD2000_HVMT() { RemoveFuncObject(kFuncClass, 1); }

int16_t CVD2000_HVMT::CreateVD(bool, void* initData, CDevice* device, uint32_t handle, CVD** vd,
                               CCommTask* task, EXE_ERROR* record) {
  *vd = nullptr;
  // Only tests that init data came; Initiate is what copies it.
  if (initData == nullptr) {
    return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  }
  return CreateGuarded("CVD2000_HVMT::CreateVD", nullptr, task, record, [&]() -> int16_t {
    *vd = new CVD2000_HVMT(static_cast<CTessinA_Device*>(device), handle);
    return 0;
  });
}

int16_t CVD2000_HVMT::DeleteVD(bool, CVD** vd, CCommTask* task, EXE_ERROR* record) {
  if (vd == nullptr || *vd == nullptr) {
    return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  }
  delete *vd;
  *vd = nullptr;
  return 0;
}

int16_t CVD2000_HVMT::Initiate(void* initData, CCommTask* task, EXE_ERROR* record) {
  if (initData == nullptr) {
    return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  }
  // Copies the record into the object; the cast relies on initData really pointing to an
  // HvmtInitData.
  m_InitData = *static_cast<const HvmtInitData*>(initData);
  if (GetLogFlag()) {
    const std::string text = "ucSerialPortNb" + std::to_string(m_InitData.ucSerialPortNb) + "\n";
    GetStdLog().LogDCDObject(this, task, Info, text.c_str());
  }
  return 0;
}

int16_t CVD2000_HVMT::Conclude(CCommTask* task, EXE_ERROR* record) {
  return GetTessinDevice().ConcludeDevice(task, record, false);
}

int16_t CVD2000_HVMT::Abort(CCommTask* task, EXE_ERROR* record) {
  return GetTessinDevice().ConcludeDevice(task, record, true);
}

int16_t CVD2000_HVMT::_CreateFuncObject(uint32_t classId, void* createParam, bool permission,
                                        CFuncObject** object, CCommTask* task, EXE_ERROR* record) {
  *object = nullptr;
  if (classId != kFuncClass) {
    return task->SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, record);
  }
  // Class 2100 takes no parameters, so a non-null pointer is refused instead of ignored.
  if (createParam != nullptr) {
    return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  }
  return CreateGuarded("CVD2000_HVMT::_CreateFuncObject", this, task, record, [&]() -> int16_t {
    auto* made = new CID2000_Device(this, classId, permission);
    *object = static_cast<CFuncObject*>(made);
    return 0;
  });
}

int16_t CVD2000_HVMT::_DeleteFuncObject(uint32_t classId, CFuncObject** object, CCommTask* task,
                                        EXE_ERROR* record) {
  if (classId != kFuncClass) {
    return task->SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, record);
  }
  // An object that is already null counts as deleted, whereas DeleteVD reports an error for a null
  // virtual device.
  if (*object != nullptr) {
    delete *object;
    *object = nullptr;
  }
  return 0;
}
