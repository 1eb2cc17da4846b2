/*
 * Keeps two process-wide tables: a growing array of module entries, and each CVDControl's map from
 * handle to living virtual device. Modules fill the array through Register. CreateVD and DeleteVD
 * then look up the entry by module id and run its hooks, telling them whether the device is the
 * module's first or last. Public map operations take m_Mutex, while the private helpers rely on
 * their caller holding it. At tear-down the devices go first and the module array last, because
 * deleting a device still needs its module's entry.
 */
#include "VDCtrl.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "CTCtrl.h"
#include "Device.h"
#include "GDI_API4.h"
#include "PA_API4.h"
#include "VD.h"

namespace {

// Plain zero-initialised data: filled by the modules' registrars at load,
// before any constructor of the skeleton's globals may run.
VDModuleEntry* g_pModules = nullptr;
uint32_t g_ModuleCapacity = 0;
uint32_t g_ModuleCount = 0;

}  // namespace

bool CVDModuleRegistry::Reserve() {
  // Grows only when full: the first entry makes room for 10, the eleventh for 20. A failed realloc
  // leaves the old array and capacity intact, so the final comparison answers false. A successful
  // one may move the array, which invalidates pointers that Find returned earlier.
  if (g_ModuleCount == g_ModuleCapacity) {
    void* p = std::realloc(g_pModules, sizeof(VDModuleEntry) * (g_ModuleCapacity + 10));
    if (p) {
      g_pModules = static_cast<VDModuleEntry*>(p);
      g_ModuleCapacity += 10;
    }
  }
  return g_ModuleCount < g_ModuleCapacity;
}

void CVDModuleRegistry::Register(const VDModuleEntry& entry) {
  if (!Reserve()) throw std::bad_alloc();
  g_pModules[g_ModuleCount++] = entry;
}

const VDModuleEntry* CVDModuleRegistry::Find(uint32_t moduleId) {
  // Register does not check for duplicate ids; the entry registered first wins.
  for (uint32_t i = 0; i < g_ModuleCount; ++i)
    if (g_pModules[i].ModuleId == moduleId) return &g_pModules[i];
  return nullptr;
}

void CVDModuleRegistry::Free() {
  std::free(g_pModules);
  g_pModules = nullptr;
  g_ModuleCapacity = 0;
  g_ModuleCount = 0;
}

uint32_t CVDModuleRegistry::GetCapacity() {
  return g_ModuleCapacity;
}
uint32_t CVDModuleRegistry::GetCount() {
  return g_ModuleCount;
}

// ---- CVDControl ----

CVDControl::CVDControl(bool global)
    : m_bGlobal(global), m_Mutex(30000, "VDControl"), m_Counter(0x56440000u) {}

CVDControl::~CVDControl() {
  // A non-global registry deletes nothing: it at most disables its devices.
  if (!m_bGlobal) {
#if !GDI_GEN43
    for (auto& [h, vd] : m_VDs) vd->Disable();
#endif
    return;
  }
  EndAll();
}

void CVDControl::EndAll() {
  if (m_bEnded) return;
  m_bEnded = true;
  GetPA().ClearIOFunctions();
  // Nothing of the driver may run on an adapter thread while it is torn down.
  WaitForCallbacksToLeave(5000);
  {
    CCommTask task(GDI_Abort_Call);
    CGDIMutexLock lock(m_Mutex);
    // Each virtual device is visited once, so a delete hook that keeps
    // failing cannot keep the tear-down going for ever.
    std::vector<uint32_t> handles;
    // Handles are copied first because deletions may change m_VDs during the loop; each is looked
    // up again before use.
    for (auto& [h, vd] : m_VDs) handles.push_back(h);
    for (uint32_t h : handles) {
      auto it = m_VDs.find(h);
      if (it == m_VDs.end()) continue;
      CVD* vd = it->second;
      vd->AbortVD(&task, nullptr);
#if !GDI_GEN43
      vd->Disable();
#endif
      // DeleteVD takes m_Mutex again under the lock held here, so the mutex must allow nested
      // taking by one thread.
      DeleteVD(h, &task, nullptr);
    }
    uint32_t devices = 0;
    // A failed count or a remaining device keeps the entries, which carry the device hooks too.
    if (GetDeviceControl().GetDeviceCount(devices, nullptr, nullptr) == 0 && devices == 0)
      CVDModuleRegistry::Free();
  }
}

int16_t CVDControl::FindVD(uint32_t handle, CVD*& vd, CCommTask* task, EXE_ERROR* record) {
  vd = nullptr;
  if (handle == 0) return task->SetError(GDIERROR_EXE_AE_NO_VDHND, record);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  auto it = m_VDs.find(handle);
  if (it == m_VDs.end()) return task->SetError(GDIERROR_EXE_AE_NO_VDHND, record);
  vd = it->second;
  return 0;
}

int16_t CVDControl::Register(uint32_t handle, CVD* vd) {
  if (!vd) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  // emplace never replaces: a handle already present keeps its device and the call fails.
  if (!m_VDs.emplace(handle, vd).second) return GDIERROR_EXE_RE_MEM_UNA;
  return 0;
}

int16_t CVDControl::Unregister(uint32_t handle) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  // An empty map counts as success, whereas an unknown handle among others is an error.
  if (m_VDs.empty()) return 0;
  if (m_VDs.erase(handle) == 0) return GDIERROR_EXE_AE_NO_VDHND;
  return 0;
}

int16_t CVDControl::GetVDCount(uint32_t& count, CCommTask* task, EXE_ERROR* record) {
  count = 0;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task ? task->SetError(lock.GetResult(), record) : lock.GetResult();
  count = static_cast<uint32_t>(m_VDs.size());
  return 0;
}

int16_t CVDControl::CountVDsOfModule(uint32_t moduleId, uint32_t& count, CCommTask* task, EXE_ERROR* record) {
  count = 0;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task ? task->SetError(lock.GetResult(), record) : lock.GetResult();
  for (auto& [h, vd] : m_VDs)
    if (vd->GetModuleId() == moduleId) ++count;
  return 0;
}

uint32_t CVDControl::NextHandle() {
  return NextUnusedKey(m_Counter, m_VDs);
}

bool CVDControl::IsFirstOfModule(uint32_t moduleId) {
  for (auto& [h, vd] : m_VDs)
    if (vd->GetModuleId() == moduleId) return false;
  return true;
}

// Expects the device being deleted to be still in the map, so a count of 1 means last; 0, when it
// was never entered, does too.
bool CVDControl::IsLastOfModule(uint32_t moduleId) {
  int n = 0;
  for (auto& [h, vd] : m_VDs)
    if (vd->GetModuleId() == moduleId) ++n;
  return n <= 1;
}

#if !GDI_GEN43
int16_t CVDControl::CreateVD(void* initData, uint32_t moduleId, CDevice* device, CVD*& vd, uint32_t& handle,
                             CCommTask* task, EXE_ERROR* record) {
  handle = 0;
  vd = nullptr;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  const VDModuleEntry* entry = CVDModuleRegistry::Find(moduleId);
  int16_t r;
  if (!entry) {
    r = GDIERROR_EXE_DE_MODID_UNDEF;
  } else {
    handle = NextHandle();
    r = entry->CreateVD(IsFirstOfModule(moduleId), initData, device, handle, &vd, task, record);
    if (r != 0) {
      // The hook may fail after making an object, which is undone here. The null record keeps the
      // clean-up from writing over the caller's; r is reported below.
      if (vd) entry->DeleteVD(IsLastOfModule(moduleId), &vd, task, nullptr);
      vd = nullptr;
    } else if (!vd) {
      r = GDIERROR_EXE_RE_MEM_UNA;
    }
  }
  return task->SetError(r, record);
}

int16_t CVDControl::DeleteVD(uint32_t handle, CCommTask* task, EXE_ERROR* record) {
  if (handle == 0) return task->SetError(GDIERROR_EXE_AE_NO_VDHND, record);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  auto it = m_VDs.find(handle);
  if (it == m_VDs.end()) return task->SetError(GDIERROR_EXE_AE_NO_VDHND, record);
  CVD* vd = it->second;
  // Read before the hook runs, since vd may no longer exist afterwards.
  uint32_t moduleId = vd->GetModuleId();
  CDevice* device = vd->GetDevice();
  const VDModuleEntry* entry = CVDModuleRegistry::Find(moduleId);
  if (!entry) return task->SetError(GDIERROR_EXE_DE_MODID_UNDEF, record);
  int16_t h = entry->DeleteVD(IsLastOfModule(moduleId), &vd, task, record);
  // A refusing hook ends the call here, with the device not released.
  if (h != 0) return task->SetError(h, record);
  // The hook receives &vd and can null it; otherwise the object is deleted here, before its device
  // is released.
  if (vd) delete vd;
  bool released = false;
  return GetDeviceControl().ReleaseDevice(moduleId, &device, released, task, record);
}
#endif  // !GDI_GEN43
