// The HVMT virtual device (module 2000): one opened connection to a TessinA
// device. It keeps its init data, offers the single function-object class
// 2100 and hands Conclude and Abort to the device; everything else happens
// through the function object.
#pragma once

#include <cstdint>

#include "TessinA_Device.h"
#include "VD.h"
#include "VDCtrl.h"

class CVD2000_HVMT : public CVD {
 public:
  static constexpr uint32_t kFuncClass = 2100;

  CVD2000_HVMT(CTessinA_Device* device, uint32_t handle);
  ~CVD2000_HVMT() override;

  // ---- hooks of the module-2000 entry ----
  static int16_t CreateVD(bool unused, void* initData, CDevice* device, uint32_t handle, CVD** vd,
                          CCommTask* task, EXE_ERROR* record);
  static int16_t DeleteVD(bool unused, CVD** vd, CCommTask* task, EXE_ERROR* record);

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetVDInitData() override { return &m_InitData; }
  int32_t GetVDType() override { return 1; }
  uint32_t GetFuncObjectClass(uint32_t index) override { return index == 0 ? kFuncClass : 0; }

  // The virtual device has no work of its own in any transition.
#define HVMT_TRANSITION(T)                                                                 \
  int16_t T##Begin(CCommTask*, EXE_ERROR*) override { return 0; }                          \
  int16_t T##Execute(CCommTask*, EXE_ERROR*) override { return 0; }                        \
  int16_t T##Poll(bool*, CCommTask*, EXE_ERROR*) override { return 0; }                    \
  int16_t T##Finish(CCommTask*, EXE_ERROR*) override { return 0; }
  HVMT_TRANSITION(StartDefinition)
  HVMT_TRANSITION(EndDefinition)
  HVMT_TRANSITION(AddDefinition)
  HVMT_TRANSITION(StartWorking)
  HVMT_TRANSITION(EndWorking)
  HVMT_TRANSITION(ChangeDefinition)
  HVMT_TRANSITION(ClearAllObject)
#undef HVMT_TRANSITION

  int16_t Initiate(void* initData, CCommTask* task, EXE_ERROR* record) override;
  int16_t Conclude(CCommTask* task, EXE_ERROR* record) override;
  int16_t Abort(CCommTask* task, EXE_ERROR* record) override;
  int16_t _CreateFuncObject(uint32_t classId, void* createParam, bool permission, CFuncObject** object,
                            CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteFuncObject(uint32_t classId, CFuncObject** object, CCommTask* task, EXE_ERROR* record) override;
  int16_t GetStatus(GDI_STATUS_RECORD*, int16_t*, EXE_ERROR*, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t GetIdentification(GDI_IDENT_RECORD*, CCommTask*, EXE_ERROR*) override { return 0; }

  CTessinA_Device& GetTessinDevice() { return *static_cast<CTessinA_Device*>(GetDevice()); }

 private:
  HvmtInitData m_InitData{};
};

// The module-2000 entry of the virtual-device registry.
extern const VDModuleEntry kHvmtModuleEntry;
