// The slots of the 4.3 CVD that both xm virtual devices (module 5000,
// name "xm") fill alike: the four function-object classes in index order,
// every phase of the seven transitions answering 0 without work, and the
// status and identify hooks adding nothing. A driver's CVD5000_xm derives
// from it and overrides only the phases that do work on its device.
#pragma once

#include <cstdint>

#include "VD.h"

inline constexpr uint32_t kXmModuleId = 5000;

class CXmVD : public CVD {
 public:
  CXmVD() : CVD("xm", kXmModuleId, 1, 0) {}

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  uint32_t GetFuncObjectClassCount() override { return 4; }
  // The function-object classes in index order: device, channel, callback
  // control, inspection.
  static constexpr uint32_t kXmClasses[4] = {5100, 5200, 9000, 9100};
  // The class by index; 0 for any other index.
  uint32_t GetFuncObjectClass(uint32_t index) override { return index < 4 ? kXmClasses[index] : 0; }

#define XM_VD_STEPS(T)                                             \
  int16_t T##Begin(CCommTask*, EXE_ERROR*) override {              \
    return 0;                                                      \
  }                                                                \
  int16_t T##Execute(CCommTask*, EXE_ERROR*) override {            \
    return 0;                                                      \
  }                                                                \
  int16_t T##Poll(bool* repeat, CCommTask*, EXE_ERROR*) override { \
    if (repeat != nullptr) *repeat = false;                        \
    return 0;                                                      \
  }                                                                \
  int16_t T##Finish(CCommTask*, EXE_ERROR*) override {             \
    return 0;                                                      \
  }
  XM_VD_STEPS(StartDefinition)
  XM_VD_STEPS(EndDefinition)
  XM_VD_STEPS(AddDefinition)
  XM_VD_STEPS(StartWorking)
  XM_VD_STEPS(EndWorking)
  XM_VD_STEPS(ChangeDefinition)
  XM_VD_STEPS(ClearAllObject)
#undef XM_VD_STEPS

  int16_t GetStatus(GDI_STATUS_RECORD*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }
  int16_t GetIdentification(GDI_IDENT_RECORD*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }
};
