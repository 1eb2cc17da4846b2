// The registry of virtual-device modules (filled at library load) and the
// registry of living virtual devices.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "GDIMutex.h"
#include "GDITypes.h"

class CCommTask;
class CDevice;
class CVD;

struct VDModuleEntry {
  uint32_t ModuleId;
  int16_t (*CheckInitData)(bool nameUnused, void* initData, uint32_t moduleId, std::string& deviceName,
                           CCommTask* task, EXE_ERROR* record);
  int16_t (*CreateDevice)(bool nameUnused, void* initData, uint32_t moduleId, const std::string& deviceName,
                          CDevice** device, CCommTask* task, EXE_ERROR* record);
  int16_t (*CreateVD)(bool firstOfModule, void* initData, CDevice* device, uint32_t handle, CVD** vd,
                      CCommTask* task, EXE_ERROR* record);
  int16_t (*DeleteVD)(bool lastOfModule, CVD** vd, CCommTask* task, EXE_ERROR* record);
  int16_t (*DeleteDevice)(bool nameUnique, CDevice** device, CCommTask* task, EXE_ERROR* record);
  int16_t (*DeviceReleased)(bool nameUnique, uint32_t moduleId, const std::string& deviceName,
                            CCommTask* task, EXE_ERROR* record);
};

class CVDModuleRegistry {
 public:
  // Room for one more entry (grows by ten).
  static bool Reserve();
  // Appends an entry; throws std::bad_alloc when the array cannot grow.
  static void Register(const VDModuleEntry& entry);
  static const VDModuleEntry* Find(uint32_t moduleId);
  static void Free();
  static uint32_t GetCapacity();
  static uint32_t GetCount();
};

// A module's static registrar: its constructor runs at library load.
struct CVDModuleRegistrar {
  explicit CVDModuleRegistrar(const VDModuleEntry& entry) { CVDModuleRegistry::Register(entry); }
};

class CVDControl {
 public:
  explicit CVDControl(bool global);
  virtual ~CVDControl();

  int16_t FindVD(uint32_t handle, CVD*& vd, CCommTask* task, EXE_ERROR* record);
  int16_t Register(uint32_t handle, CVD* vd);
  int16_t Unregister(uint32_t handle);
  int16_t GetVDCount(uint32_t& count, CCommTask* task, EXE_ERROR* record);
  int16_t CountVDsOfModule(uint32_t moduleId, uint32_t& count, CCommTask* task, EXE_ERROR* record);
  int16_t CreateVD(void* initData, uint32_t moduleId, CDevice* device, CVD*& vd, uint32_t& handle,
                   CCommTask* task, EXE_ERROR* record);
  int16_t DeleteVD(uint32_t handle, CCommTask* task, EXE_ERROR* record);
  uint32_t GetHandleCounter() const { return m_Counter; }

 private:
  uint32_t NextHandle();
  bool IsFirstOfModule(uint32_t moduleId);
  bool IsLastOfModule(uint32_t moduleId);

  bool m_bGlobal;
  std::map<uint32_t, CVD*> m_VDs;
  CGDIMutex m_Mutex;
  uint32_t m_Counter;
};

CVDControl& GetVDControl();
