// Devices (one piece of hardware shared by virtual devices) and their
// registry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "GDIMutex.h"
#include "GDITypes.h"
#include "NamedObject.h"

class CCommTask;
class CConnection;
class CDCDObject;
class CGDIError;
class CVD;

class CDevice : public CNamedObject {
 public:
#if GDI_GEN43
  // name: the device class's label; deviceName: the name the device is
  // shared under; serialNumber: a text the log shows. The device control
  // registers the device once a virtual device has made it.
  CDevice(const char* name, const char* deviceName, const char* serialNumber, CGDIError* errorObject,
          bool flag = false);
  // Deletes the connections the device still holds.
  ~CDevice() override;

  virtual int16_t CancelJobs(uint32_t jobCO, CCommTask* task, EXE_ERROR* record);
  // Makes the connection of a virtual device (vd, its init data) under the
  // connection id.
  virtual int16_t _CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                                    CCommTask* task, EXE_ERROR* record) = 0;
  // Deletes a connection made by _CreateConnection.
  virtual int16_t _DeleteConnection(uint32_t connectId, CConnection* connection, CCommTask* task,
                                    EXE_ERROR* record) = 0;
  virtual int16_t OnIODeviceComplete(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t DriverHookB(CCommTask* task, EXE_ERROR* record) = 0;
  // Asked by the device control before a virtual device is attached.
  virtual bool CanAttachVD(CVD* vd) = 0;

  // Under the device's access mutex: _CreateConnection, then the connection
  // is kept under its id (success without a connection, or an id in use:
  // GDIERROR_EXE_RE_MEM_UNA).
  int16_t CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                           CCommTask* task, EXE_ERROR* record);
  // An unknown id: GDIERROR_RUN_IOHND_ERR.
  int16_t GetConnectionByConnectId(uint32_t connectId, CConnection** connection, CCommTask* task,
                                   EXE_ERROR* record);
  // Hands the connection to _DeleteConnection and forgets it when that
  // succeeds; an unknown id: GDIERROR_RUN_IOHND_ERR.
  int16_t DeleteConnection(uint32_t connectId, CCommTask* task, EXE_ERROR* record);
  // The virtual devices of the module attached to the device; module 0
  // stores GDIERROR_EXE_DE_MODID_UNDEF.
  int16_t CountVDs(uint32_t moduleId, uint32_t* count, CCommTask* task, EXE_ERROR* record);
#else
  CDevice(CGDIError* errorObject, const char* name, const char* deviceName, const char* serialNumber,
          bool flag);
  ~CDevice() override;

  virtual int16_t CancelJobs(uint32_t jobCO, CCommTask* task, EXE_ERROR* record);
  virtual bool CanAddVD(uint32_t moduleId) = 0;
  virtual int16_t CheckVDInitData(CDCDObject* object, uintptr_t a, uintptr_t b, int32_t* result,
                                  CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t DriverHookA(uintptr_t a, uintptr_t b, CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t DriverHookB(CCommTask* task, EXE_ERROR* record) = 0;
  virtual int16_t OnIODeviceComplete(CCommTask* task, EXE_ERROR* record) = 0;

  int16_t CountVDs(uint32_t moduleId, uint32_t& count);
#endif

  int16_t AddVD(uint32_t handle, CVD* vd);
  int16_t RemoveVD(uint32_t handle);
  int16_t GetVDCount(uint32_t& count);
  int16_t IsAnyConnectionOpen(bool& open);
  int16_t ResetConnectionStates(CCommTask* task, EXE_ERROR* record);
  int16_t LockIO(CCommTask* task, EXE_ERROR* record);
  int16_t UnlockIO(CCommTask* task, EXE_ERROR* record);
  int16_t IODeviceComplete(CCommTask* task, EXE_ERROR* record);

  const std::string& GetDeviceName() const { return m_DeviceName; }
  const std::string& GetSerialNumber() const { return m_SerialNumber; }
  CGDIError* GetErrorObject() const { return m_pError; }
  uint32_t GetLogId() const { return m_LogId; }
  void SetLogId(uint32_t id) { m_LogId = id; }
  uint32_t GetVersion() const { return m_Version; }
  void SetVersion(uint32_t version) { m_Version = version; }
  CGDISemaphore& GetTransactionSemaphore() { return m_TransactionSem; }
  CGDIMutex& GetConnectionMutex() { return m_ConnectionMutex; }

 protected:
  // Connections the skeleton may cancel, reset and ask; filled by the device class.
  std::map<uint32_t, CConnection*> m_Connections;

 private:
  // Asks the job's connection to cancel the job's adapter I/O, under the
  // connection map's mutex.
  int16_t CancelConnectionIO(CCommTask* job, CCommTask* task, EXE_ERROR* record);

  std::map<uint32_t, CVD*> m_VDs;
  CGDIMutex m_VDMutex;
  CGDIMutex m_ConnectionMutex;
  CGDISemaphore m_IOSem;
  CGDISemaphore m_TransactionSem;
  std::string m_DeviceName;
  std::string m_SerialNumber;
  CGDIError* m_pError;
  bool m_bFlag;
  uint32_t m_LogId = 0;
  uint32_t m_Version = 0;
};

class CDeviceControl {
 public:
  explicit CDeviceControl(bool global);
  virtual ~CDeviceControl();

  int16_t AddDevice(CDevice* device);
  int16_t RemoveDevice(CDevice* device);
  int16_t GetDeviceCount(uint32_t& count, CCommTask* task, EXE_ERROR* record);
  int16_t IsRegistered(CDevice* device, CCommTask* task, EXE_ERROR* record);
  bool IsNameUnused(const std::string& name);
  bool IsNameUnique(const std::string& name);
#if GDI_GEN43
  // Gives the virtual device its device, found by the name it gives for its
  // init data or made by it; on success the virtual device has taken the
  // device and the device's error object.
  int16_t AttachDevice(CVD* vd, void* initData, CCommTask* task, EXE_ERROR* record);
  // Takes the device from the virtual device; the last virtual device of a
  // device checks it and deletes it.
  int16_t DetachDevice(CVD* vd, CCommTask* task, EXE_ERROR* record);
#else
  int16_t AttachDevice(void* initData, uint32_t moduleId, CDevice*& device, bool& created, CCommTask* task,
                       EXE_ERROR* record);
  int16_t ReleaseDevice(uint32_t moduleId, CDevice** device, bool& released, CCommTask* task,
                        EXE_ERROR* record);
#endif

 private:
  bool m_bGlobal;
  std::vector<CDevice*> m_Devices;
  CGDIMutex m_Mutex;
};

CDeviceControl& GetDeviceControl();
