// Calls of the skeleton's entry points as the coordinator makes them, with a
// result record per call.
#pragma once

#include <cstdint>
#include <cstring>

#include "GDIError.h"
#include "GDI_API4.h"
#include "TestModuleDefs.h"

struct GdiResult {
  int16_t ret = 0;
  EXE_ERROR record{};
  ~GdiResult() { ResetGDIError(&record); }
};

inline uint32_t InitiateVD(uint32_t moduleId, const TestInitData* init = nullptr, int16_t* ret = nullptr) {
  uint32_t handle = 0;
  EXE_ERROR record{};
  int16_t r = GDI_Initiate(moduleId, &handle, const_cast<TestInitData*>(init), 0, &record);
  ResetGDIError(&record);
  if (ret) *ret = r;
  return handle;
}

inline TestInitData DeviceInit(const char* name, uint32_t maxVDs = 0) {
  TestInitData init{};
  std::strncpy(init.deviceName, name, sizeof(init.deviceName) - 1);
  init.maxVDs = maxVDs;
  return init;
}

// Runs a transition of an application VD through the control VD.
inline int16_t Transition(uint32_t controlVD, uint32_t transitionFct, uint32_t operation, uint32_t target,
                          EXE_ERROR* record) {
  return GDI_Execute(controlVD, transitionFct, operation, &target, nullptr, 0, record);
}

// The control VD with its transition function object.
struct ControlVD {
  uint32_t vd = 0;
  uint32_t transitions = 0;
  ControlVD() {
    EXE_ERROR record{};
    GDI_Initiate(0, &vd, nullptr, 0, &record);
    GDI_CreateFuncObject(vd, 2, nullptr, &transitions, 0, &record);
    ResetGDIError(&record);
  }
  ~ControlVD() {
    // Leaves the driver attachable again for the next test of the process.
    GDI_Abort(vd);
  }
  ControlVD(const ControlVD&) = delete;
  ControlVD& operator=(const ControlVD&) = delete;
  int16_t Run(uint32_t operation, uint32_t target) {
    EXE_ERROR record{};
    int16_t r = Transition(vd, transitions, operation, target, &record);
    ResetGDIError(&record);
    return r;
  }
};
