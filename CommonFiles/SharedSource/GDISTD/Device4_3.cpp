// Devices of the 4.3 generation: connections kept by id, and devices made,
// shared and deleted by the virtual devices that name them.
#include "CTCtrl.h"
#include "Connection.h"
#include "Device.h"
#include "GDIError.h"
#include "VD.h"

// Keeps a device's connections by id and lets virtual devices share one device by name. The
// connection methods take the connection mutex, leave making and deleting to the device class's
// overrides, and keep the map in step with the result. AttachDevice looks for a registered device
// of the wanted name and has the virtual device make, register and connect one only when there is
// none; DetachDevice reverses this, deleting the device with its last virtual device. Both work
// under the registry's mutex, so a search and the registration that follows it stay together.
CDevice::CDevice(const char* name, const char* deviceName, const char* serialNumber, CGDIError* errorObject,
                 bool flag)
    : CNamedObject(name),
      m_VDMutex(30000, GDILockName(name ? name : "Noname", "VDControl").c_str()),
      m_ConnectionMutex(30000, GDILockName(name ? name : "Noname", "AccessDevice").c_str()),
      m_IOSem(GDILockName(name ? name : "Noname", "IODevice").c_str()),
      m_TransactionSem(GDILockName(name ? name : "Noname", "TransactionDevice").c_str()),
      m_DeviceName(deviceName ? deviceName : ""),
      m_SerialNumber(serialNumber ? serialNumber : ""),
      m_pError(errorObject),
      m_bFlag(flag) {}

CDevice::~CDevice() {
  GetDeviceControl().RemoveDevice(this);
  // A connection the driver left with the device is closed and goes with it.
  CCommTask task(GDI_Abort_Call);
  // The derived part of the device is already destroyed here, so the pure virtual
  // _DeleteConnection can't be used; each connection is closed, concluded and deleted directly.
  // Results are dropped because a destructor has no caller to report to.
  for (auto& [id, connection] : m_Connections) {
    if (!connection) continue;
    connection->CloseConnection(&task, nullptr);
    connection->ConcludeExtension(&task, nullptr);
    delete connection;
  }
  m_Connections.clear();
}

// The override runs with the connection mutex held. The caller's pointer is cleared first and
// filled only after the map has taken the connection, so it is null after any failure.
int16_t CDevice::CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                                  CCommTask* task, EXE_ERROR* record) {
  CConnection* made = nullptr;
  if (connection) *connection = nullptr;
  CGDIMutexLock lock(m_ConnectionMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  int16_t r = _CreateConnection(vd, initData, connectId, &made, task, record);
  if (r != 0) return task->SetError(r, record);
  if (!made) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  // emplace never replaces an entry: if id 7 is in use, the older connection stays under 7 and
  // only the new one is given up.
  if (!m_Connections.emplace(connectId, made).second) {
    // The id is taken: the new connection goes back to the driver.
    _DeleteConnection(connectId, made, task, nullptr);
    return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  }
  if (connection) *connection = made;
  return 0;
}

int16_t CDevice::GetConnectionByConnectId(uint32_t connectId, CConnection** connection, CCommTask* task,
                                          EXE_ERROR* record) {
  if (connection) *connection = nullptr;
  CGDIMutexLock lock(m_ConnectionMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  auto it = m_Connections.find(connectId);
  if (it == m_Connections.end() || !it->second) return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
  if (connection) *connection = it->second;
  return 0;
}

// When the driver refuses, the entry stays in the map, so the connection can still be found and is
// still cleaned up by the destructor.
int16_t CDevice::DeleteConnection(uint32_t connectId, CCommTask* task, EXE_ERROR* record) {
  CGDIMutexLock lock(m_ConnectionMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  auto it = m_Connections.find(connectId);
  if (it == m_Connections.end() || !it->second) return task->SetError(GDIERROR_RUN_IOHND_ERR, record);
  int16_t r = _DeleteConnection(connectId, it->second, task, record);
  if (r != 0) return task->SetError(r, record);
  // Erasing by id rather than by iterator stays valid even if the override has changed the map.
  m_Connections.erase(connectId);
  return 0;
}

// Walks the attached virtual devices under their own mutex, not the connection mutex. With
// attached modules 5, 5 and 8, asking for 5 gives 2.
int16_t CDevice::CountVDs(uint32_t moduleId, uint32_t* count, CCommTask* task, EXE_ERROR* record) {
  if (count) *count = 0;
  if (moduleId == 0) return task->SetError(GDIERROR_EXE_DE_MODID_UNDEF, record);
  CGDIMutexLock lock(m_VDMutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  uint32_t n = 0;
  for (auto& [h, vd] : m_VDs)
    if (vd->GetModuleId() == moduleId) ++n;
  if (count) *count = n;
  return 0;
}

// ---- CDeviceControl ----

int16_t CDeviceControl::AttachDevice(CVD* vd, void* initData, CCommTask* task, EXE_ERROR* record) {
  if (!vd) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  const uint32_t handle = vd->GetVDHandle();
  std::string name = vd->GetDeviceName(initData);
  for (CDevice* d : m_Devices) {
    if (d->GetDeviceName() != name) continue;
    // A device of that name only takes the virtual device on.
    if (!d->CanAttachVD(vd)) return task->SetError(GDIERROR_CALL_NOTAVA, record);
    // Sharing only adds the virtual device to the list; no device connection is made on this path.
    if (int16_t r = d->AddVD(handle, vd); r != 0) return task->SetError(r, record);
    vd->TakeDevice(d);
    return 0;
  }
  CDevice* device = nullptr;
  int16_t r = vd->CreateDevice(initData, name.c_str(), &device, task, record);
  // From here each step runs only while r is 0, so r keeps the first failure for the common
  // clean-up below.
  if (r == 0 && !device) r = GDIERROR_EXE_RE_MEM_UNA;
  if (r == 0 && !device->CanAttachVD(vd)) r = GDIERROR_CALL_NOTAVA;
  if (r == 0) r = device->AddVD(handle, vd);
  if (r == 0) {
    r = AddDevice(device);
    if (r != 0) device->RemoveVD(handle);
  }
  if (r != 0) {
    if (device) vd->DeleteDevice(device, task, nullptr);
    return task->SetError(r, record);
  }
  vd->TakeDevice(device);
  r = vd->_CreateDeviceConnection(device, initData, task, record);
  // IsError decides here, not a test against 0: a nonzero answer that it doesn't count as an error
  // still leads to success.
  if (!vd->IsError(r)) r = vd->CheckDeviceCreated(device, true, task, record);
  if (vd->IsError(r)) {
    // The registration is undone, and the device made for nothing goes.
    RemoveDevice(device);
    device->RemoveVD(handle);
    vd->TakeDevice(nullptr);
    vd->DeleteDevice(device, task, nullptr);
    return task->SetError(r, record);
  }
  return 0;
}

int16_t CDeviceControl::DetachDevice(CVD* vd, CCommTask* task, EXE_ERROR* record) {
  if (!vd) return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  CDevice* device = vd->GetDevice();
  if (!device) return 0;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return task->SetError(lock.GetResult(), record);
  uint32_t count = 0;
  if (int16_t r = device->GetVDCount(count); r != 0) return task->SetError(r, record);
  const uint32_t handle = vd->GetVDHandle();
  // With a count of 3 the device just loses this user and lives on; with 1 the checks and the
  // deletion below follow.
  if (count > 1) {
    device->RemoveVD(handle);
    vd->TakeDevice(nullptr);
    return 0;
  }
  // The last virtual device of the device checks it, then deletes it.
  int16_t r = vd->_CheckDeleteDevice(device, task, record);
  // Both checks come before any change, so a refusal leaves the virtual device attached and the
  // device registered.
  if (r == 0) r = vd->CheckDevice(device, task, record);
  if (r != 0) return task->SetError(r, record);
  device->RemoveVD(handle);
  RemoveDevice(device);
  vd->TakeDevice(nullptr);
  // The device is already unregistered and detached by now; a failure here is reported but doesn't
  // bring it back.
  r = vd->DeleteDevice(device, task, record);
  return r != 0 ? task->SetError(r, record) : int16_t(0);
}
