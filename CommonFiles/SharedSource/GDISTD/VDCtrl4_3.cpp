// The 4.3 generation's virtual-device registry: virtual devices made by the
// factories of the modules, handles issued once a virtual device exists.
#include "CTCtrl.h"
#include "Device.h"
#include "VD.h"
#include "VDCtrl.h"

int16_t CVDControl::CreateVD(uint32_t moduleId, CVD*& vd, uint32_t& handle, CCommTask* task, EXE_ERROR* record) {
  vd = nullptr;
  handle = 0;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  const VDModuleEntry* entry = CVDModuleRegistry::Find(moduleId);
  if (!entry || !entry->Factory) return task->SetError(GDIERROR_EXE_DE_MODID_UNDEF, record);
  CVD* made = entry->Factory();
  if (!made) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  uint32_t next = NextHandle();
  made->SetVDHandle(next);
  if (Register(next, made) != 0) {
    made->SetVDHandle(0);
    delete made;
    return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  }
  vd = made;
  handle = next;
  return 0;
}

int16_t CVDControl::DeleteVD(uint32_t handle, CCommTask* task, EXE_ERROR* record) {
  if (handle == 0) return task->SetError(GDIERROR_EXE_AE_NO_VDHND, record);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  auto it = m_VDs.find(handle);
  if (it == m_VDs.end()) return task->SetError(GDIERROR_EXE_AE_NO_VDHND, record);
  CVD* vd = it->second;
  // A device still attached (a detach that failed) is let go first; should
  // that fail again, the virtual device leaves the device on deletion.
  if (vd->GetDevice()) GetDeviceControl().DetachDevice(vd, task, nullptr);
  delete vd;
  return 0;
}

int16_t CVDControl::GetAllVDs(std::vector<CVD*>& list, CCommTask* task, EXE_ERROR* record) {
  list.clear();
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  for (auto& [h, vd] : m_VDs) list.push_back(vd);
  return 0;
}

int16_t CVDControl::GetAllVDs(uint32_t moduleId, std::vector<CVD*>& list, CCommTask* task, EXE_ERROR* record) {
  list.clear();
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  for (auto& [h, vd] : m_VDs)
    if (vd->GetModuleId() == moduleId) list.push_back(vd);
  return 0;
}
