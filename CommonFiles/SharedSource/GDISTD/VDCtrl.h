// The registry of virtual-device modules (filled at library load) and the
// registry of living virtual devices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "GDIMutex.h"
#include "GDITypes.h"

class CCommTask;
class CDevice;
class CVD;

#if GDI_GEN43
// A module of the 4.3 generation: its id and the factory of its virtual
// devices (null when it cannot make one). The virtual device creates and
// deletes its device itself.
struct VDModuleEntry {
  uint32_t ModuleId;
  CVD* (*Factory)();
};
#else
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
#endif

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
#if GDI_GEN43
  CVDModuleRegistrar(uint32_t moduleId, CVD* (*factory)()) {
    CVDModuleRegistry::Register(VDModuleEntry{moduleId, factory});
  }
#endif
};

class CVDControl {
 public:
  explicit CVDControl(bool global);
  virtual ~CVDControl();
  // The global registry's tear-down at unload, done once: every virtual
  // device aborted and deleted, the module registry freed when no device is
  // left.
  void EndAll();

  int16_t FindVD(uint32_t handle, CVD*& vd, CCommTask* task, EXE_ERROR* record);
  int16_t Register(uint32_t handle, CVD* vd);
  int16_t Unregister(uint32_t handle);
  int16_t GetVDCount(uint32_t& count, CCommTask* task, EXE_ERROR* record);
  int16_t CountVDsOfModule(uint32_t moduleId, uint32_t& count, CCommTask* task, EXE_ERROR* record);
#if GDI_GEN43
  // Makes a virtual device with the module's factory and issues its handle:
  // a module without factory stores GDIERROR_EXE_DE_MODID_UNDEF and counts
  // no handle, a factory that makes nothing or a handle that cannot be
  // entered GDIERROR_EXE_RE_MEM_UNA.
  int16_t CreateVD(uint32_t moduleId, CVD*& vd, uint32_t& handle, CCommTask* task, EXE_ERROR* record);
  // Deletes the virtual device (its device detached first when it still has
  // one).
  int16_t DeleteVD(uint32_t handle, CCommTask* task, EXE_ERROR* record);
  // Every virtual device of the driver, or of one module, in handle order;
  // the list is filled anew.
  int16_t GetAllVDs(std::vector<CVD*>& list, CCommTask* task, EXE_ERROR* record);
  int16_t GetAllVDs(uint32_t moduleId, std::vector<CVD*>& list, CCommTask* task, EXE_ERROR* record);
#else
  int16_t CreateVD(void* initData, uint32_t moduleId, CDevice* device, CVD*& vd, uint32_t& handle,
                   CCommTask* task, EXE_ERROR* record);
  int16_t DeleteVD(uint32_t handle, CCommTask* task, EXE_ERROR* record);
#endif
  uint32_t GetHandleCounter() const { return m_Counter; }

 private:
  uint32_t NextHandle();
  bool IsFirstOfModule(uint32_t moduleId);
  bool IsLastOfModule(uint32_t moduleId);

  bool m_bGlobal;
  bool m_bEnded = false;
  std::map<uint32_t, CVD*> m_VDs;
  // Taken by every call and only by the driver's own threads: in-process.
  CGDILocalMutex m_Mutex;
  uint32_t m_Counter;
};

CVDControl& GetVDControl();
