/*
 * Tracks the virtual devices and connections of a device and keeps the registry of devices.
 * AttachDevice looks a device up by its device name, so several virtual devices can share one, and
 * ReleaseDevice deletes it once its count of virtual devices is zero. Separate mutexes guard the
 * registry, the virtual device map and the connection map, while a semaphore covers I/O
 * completion. A cancel goes from the job registry through the connection map to the adapter, and
 * lets go of the map before it waits for a running step.
 */
#include "Device.h"

#include <algorithm>

#include "CTCtrl.h"
#include "Connection.h"
#include "GDIError.h"
#include "PA_API4.h"
#include "VD.h"
#include "VDCtrl.h"

#if !GDI_GEN43
CDevice::CDevice(CGDIError* errorObject, const char* name, const char* deviceName, const char* serialNumber,
                 bool flag)
    : CNamedObject(name),
      m_VDMutex(30000, GDILockName(name ? name : "Noname", "VDControl").c_str()),
      m_ConnectionMutex(30000, GDILockName(name ? name : "Noname", "AccessDevice").c_str()),
      m_IOSem(GDILockName(name ? name : "Noname", "IODevice").c_str()),
      m_TransactionSem(GDILockName(name ? name : "Noname", "TransactionDevice").c_str()),
      m_DeviceName(deviceName ? deviceName : ""),
      m_SerialNumber(serialNumber ? serialNumber : ""),
      m_pError(errorObject),
      m_bFlag(flag) {
  // Registration comes last, when the members are built. A failure is thrown as an int16_t, so a
  // creator has to catch that type; the destructor does not run for an object whose constructor
  // threw.
  int16_t r = GetDeviceControl().AddDevice(this);
  if (r != 0) throw static_cast<int16_t>(r);
}

// Unregistering takes the device control's mutex. AttachDevice, ReleaseDevice and the control's
// destructor delete devices while they hold it, so the same thread enters it twice.
CDevice::~CDevice() {
  GetDeviceControl().RemoveDevice(this);
}
#endif  // !GDI_GEN43

int16_t CDevice::AddVD(uint32_t handle, CVD* vd) {
  if (!vd) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_VDMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  // A handle that is already in the map is refused and its existing entry stays as it was.
  if (!m_VDs.emplace(handle, vd).second) return GDIERROR_EXE_RE_MEM_UNA;
  return 0;
}

int16_t CDevice::RemoveVD(uint32_t handle) {
  CGDIMutexLock lock(m_VDMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (m_VDs.erase(handle) == 0) return GDIERROR_EXE_AE_NO_VDHND;
  return 0;
}

// ReleaseDevice decides on this number whether to delete the device. A failed lock leaves it at 0,
// so the result must be checked before the count is believed.
int16_t CDevice::GetVDCount(uint32_t& count) {
  count = 0;
  CGDIMutexLock lock(m_VDMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  count = static_cast<uint32_t>(m_VDs.size());
  return 0;
}

#if !GDI_GEN43
// With virtual devices of modules 5, 5 and 7, asking for 5 gives 2. Module 0 is refused before the
// lock is tried.
int16_t CDevice::CountVDs(uint32_t moduleId, uint32_t& count) {
  count = 0;
  if (moduleId == 0) return GDIERROR_EXE_DE_MODID_UNDEF;
  CGDIMutexLock lock(m_VDMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [h, vd] : m_VDs)
    if (vd->GetModuleId() == moduleId) ++count;
  return 0;
}
#endif  // !GDI_GEN43

// False together with a non-zero result means that the connections could not be examined, not that
// they are closed.
int16_t CDevice::IsAnyConnectionOpen(bool& open) {
  open = false;
  CGDIMutexLock lock(m_ConnectionMutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [k, c] : m_Connections)
    if (c && c->IsOpened()) open = true;
  return 0;
}

// A continuation runs this on the thread of its job's step, so nobody may wait for a step to end
// while holding the connection mutex. Without a task the bare lock code is answered and nothing is
// recorded.
int16_t CDevice::ResetConnectionStates(CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(m_ConnectionMutex);
  if (!lock.IsTaken()) return task ? task->SetError(lock.GetResult(), record) : lock.GetResult();
  for (auto& [k, c] : m_Connections)
    if (c) c->ResetIOState();
  return 0;
}

int16_t CDevice::LockIO(CCommTask* task, EXE_ERROR* record) {
  int16_t r = m_IOSem.Lock();
  if (r != 0 && task) task->SetError(r, record);
  return r;
}

int16_t CDevice::UnlockIO(CCommTask* task, EXE_ERROR* record) {
  int16_t r = m_IOSem.Unlock();
  if (r != 0 && task) task->SetError(r, record);
  return r;
}

int16_t CDevice::IODeviceComplete(CCommTask* task, EXE_ERROR* record) {
  int16_t r = LockIO(task, record);
  if (r != 0) return r;
  r = OnIODeviceComplete(task, record);
  // An unlock failure goes into a scratch record, so the caller's record keeps what the completion
  // step wrote, and the answer stays that step's own.
  EXE_ERROR scratch{};
  UnlockIO(task, &scratch);
  ResetGDIError(&scratch);
  return r;
}

// For example, round one stops jobs 11 and 12, but the step of 11 had already started 13. Round
// two finds and stops 13, and round three finds nothing new and answers 0.
int16_t CDevice::CancelJobs(uint32_t jobCO, CCommTask* task, EXE_ERROR* record) {
  // A step that was already running when its job was collected may hand the
  // job on to a new one (a continuation or an asynchronous I/O job) before
  // its stop reaches it: the registry is asked again until a round finds no
  // job of the number that this cancel has not stopped yet.
  std::vector<uint32_t> stopped;
  for (;;) {
    // Each list is pinned: a job that ends on its own while an earlier one
    // is being stopped stays allocated until this call has let go of it.
    CPinnedTasks jobs;
    int16_t r = GetCommTaskControl().CollectJobsOfJobCO(jobCO, jobs.Tasks(), true);
    if (r != 0) return task->SetError(r, record);
    bool any = false;
    while (CCommTask* job = jobs.Current()) {
      // The number is read while the job is still pinned; after the hand-on below, the pointer is
      // no longer this loop's to use.
      uint32_t jobPA = job->m_JobPA;
      // A stopped job may still be listed. It is unpinned without setting any, otherwise the
      // rounds would go on for as long as it stays in the registry.
      if (std::find(stopped.begin(), stopped.end(), jobPA) != stopped.end()) {
        jobs.HandOn()->Unpin();
        continue;
      }
      any = true;
      r = CancelConnectionIO(job, task, record);
      if (r != 0) return r;
      // The connection map is not held while the stop waits for a running
      // step: that step may well need it (a continuation resets the
      // device's connection states).
      r = CCommTask::StopAndRelease(jobs.HandOn(), PA_WAIT_FOREVER);
      if (r != 0) return task->SetError(r, record);
      stopped.push_back(jobPA);
    }
    if (!any) return 0;
  }
}

int16_t CDevice::CancelConnectionIO(CCommTask* job, CCommTask* task, EXE_ERROR* record) {
  // A job that is leaving has its I/O behind it: there is nothing left to
  // cancel at the adapter, only its end to wait for.
  if (job->IsLeaving()) return 0;
  CGDIMutexLock lock(m_ConnectionMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  for (auto& [k, c] : m_Connections) {
    // The job's connection is only compared with the map's entries and used when found there. A
    // job between two steps has a null connection, matches nothing and gives 0.
    if (c && c == job->m_pConnection) {
      int16_t r = c->CancelConnection(job->m_JobPA, task, record);
      if (r != 0) return r;
    }
  }
  return 0;
}

// ---- CDeviceControl ----

CDeviceControl::CDeviceControl(bool global) : m_bGlobal(global), m_Mutex(30000, "DeviceControl") {}

CDeviceControl::~CDeviceControl() {
  if (!m_bGlobal) return;
  GetPA().ClearIOFunctions();
  CGDIMutexLock lock(m_Mutex);
  // The front is fetched anew in each round because deleting a device can take it out of this
  // list, which would upset an iterator.
  while (!m_Devices.empty()) {
    CDevice* device = m_Devices.front();
    delete device;
    // A device class that failed to unregister must not keep the loop going.
    m_Devices.erase(std::remove(m_Devices.begin(), m_Devices.end(), device), m_Devices.end());
  }
}

int16_t CDeviceControl::AddDevice(CDevice* device) {
  if (!device) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
#if GDI_GEN43
  // Devices of this generation are registered under their name, once.
  if (!IsNameUnused(device->GetDeviceName())) return GDIERROR_RUN_IOHND_ERR;
#endif
  m_Devices.push_back(device);
  return 0;
}

// A device that is not in the list is no error: the erase removes nothing and the answer is 0.
int16_t CDeviceControl::RemoveDevice(CDevice* device) {
  if (!device) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  m_Devices.erase(std::remove(m_Devices.begin(), m_Devices.end(), device), m_Devices.end());
  return 0;
}

int16_t CDeviceControl::GetDeviceCount(uint32_t& count, CCommTask* task, EXE_ERROR* record) {
  count = 0;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task ? task->SetError(lock.GetResult(), record) : lock.GetResult();
  count = static_cast<uint32_t>(m_Devices.size());
  return 0;
}

// The pointer is compared but not dereferenced, so a caller may ask about a device that has
// already been deleted.
int16_t CDeviceControl::IsRegistered(CDevice* device, CCommTask* task, EXE_ERROR* record) {
  auto fail = [&](int16_t code) { return task ? task->SetError(code, record) : code; };
  if (!device) return fail(GDIERROR_EXE_RE_MEM_UNA);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return fail(lock.GetResult());
  if (std::find(m_Devices.begin(), m_Devices.end(), device) == m_Devices.end())
    return fail(GDIERROR_RUN_KPAFU_ERR);
  return 0;
}

// Takes no lock itself: AddDevice and AttachDevice call it with the control's mutex held, and
// other callers need to do the same.
bool CDeviceControl::IsNameUnused(const std::string& name) {
  for (CDevice* d : m_Devices)
    if (d->GetDeviceName() == name) return false;
  return true;
}

// Unlike IsNameUnused this allows one holder. With a single device "A" registered, "A" is unique
// but not unused, which is what a delete sees while its device is still in the list. The mutex
// must be held here too.
bool CDeviceControl::IsNameUnique(const std::string& name) {
  int n = 0;
  for (CDevice* d : m_Devices)
    if (d->GetDeviceName() == name) ++n;
  return n <= 1;
}

#if !GDI_GEN43
// The module derives the device name from the init data. A registered device of that name is
// reused if it accepts the module, and otherwise the call fails instead of making a second one.
int16_t CDeviceControl::AttachDevice(void* initData, uint32_t moduleId, CDevice*& device, bool& created,
                                     CCommTask* task, EXE_ERROR* record) {
  device = nullptr;
  created = false;
  // Held to the end, so no other thread can register the same name between the search and the
  // creation. The new device's constructor takes it again through AddDevice.
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  const VDModuleEntry* entry = CVDModuleRegistry::Find(moduleId);
  if (!entry) return task->SetError(GDIERROR_EXE_DE_MODID_UNDEF, record);
  std::string name;
  int16_t r = entry->CheckInitData(IsNameUnused(name), initData, moduleId, name, task, record);
  if (r != 0) return r;
  for (CDevice* d : m_Devices) {
    if (d->GetDeviceName() == name) {
      if (d->CanAddVD(moduleId)) {
        device = d;
        return 0;
      }
      return task->SetError(GDIERROR_CALL_NOTAVA, record);
    }
  }
  // Set before the attempt, so it is also true after a failed creation; the result has to be
  // looked at first.
  created = true;
  CDevice* made = nullptr;
  r = entry->CreateDevice(IsNameUnused(name), initData, moduleId, name, &made, task, record);
  if (r != 0) {
    // A half-made device is handed back to its module. The clean-up gets no record, and r still
    // holds the code of the failed creation.
    if (made) entry->DeleteDevice(IsNameUnique(name), &made, task, nullptr);
    return task->SetError(r, record);
  }
  if (!made) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  // Even a new device may refuse the module it was made for. Deleting it also unregisters it.
  if (!made->CanAddVD(moduleId)) {
    delete made;
    return task->SetError(GDIERROR_CALL_NOTAVA, record);
  }
  device = made;
  return 0;
}

int16_t CDeviceControl::ReleaseDevice(uint32_t moduleId, CDevice** device, bool& released, CCommTask* task,
                                      EXE_ERROR* record) {
  released = false;
  if (!device || !*device) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  // The name is copied because it is needed after the device may have been deleted.
  std::string name = (*device)->GetDeviceName();
  uint32_t count = 0;
  // This takes the virtual device mutex inside the control's mutex; code that needs both must keep
  // that order to avoid a deadlock.
  int16_t r = (*device)->GetVDCount(count);
  if (r != 0) return task->SetError(r, record);
  const VDModuleEntry* entry = CVDModuleRegistry::Find(moduleId);
  if (!entry) return task->SetError(GDIERROR_EXE_DE_MODID_UNDEF, record);
  if (count == 0) {
    if (!task->UsesOwnErrorObject()) task->SetErrorObject(nullptr);
    r = entry->DeleteDevice(IsNameUnique(name), device, task, record);
    if (r != 0) return task->SetError(r, record);
    // A module that deletes the device itself must null the pointer, or the device would be
    // deleted a second time here.
    if (*device) {
      delete *device;
      *device = nullptr;
    }
    released = true;
  }
  // The module is told even when other virtual devices keep the device alive; released then stays
  // false and the answer is still 0.
  entry->DeviceReleased(IsNameUnique(name), moduleId, name, task, record);
  return 0;
}
#endif  // !GDI_GEN43
