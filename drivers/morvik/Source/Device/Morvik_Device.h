// The physical side of the Morvik driver: the device standing for one
// module, shared by the xm virtual devices that name its endpoint, and its
// TCP request connection; the module's firmware flash.
#pragma once

#include <cstdint>
#include <string>

#include "Connection.h"
#include "Device.h"

class CGdiLog;

#pragma pack(push, 1)
// The init data of module 5000: the module's IPv4 address, first octet
// first, and its TCP port in host order.
struct T_XM_INIT_DATA {
  uint8_t ucIpAddress[4];
  uint16_t usPort;
};
#pragma pack(pop)
static_assert(sizeof(T_XM_INIT_DATA) == 6);

// The module's factory default endpoint: GDI_MORVIK_ENDPOINT ("a.b.c.d:port",
// read at each call), else 127.0.0.1:55555. False only when the setting is
// malformed (the built-in value is then used).
bool GetMorvikDefaultEndpoint(T_XM_INIT_DATA& endpoint);

// "Morvik_Device@TCP/IP4: a.b.c.d:port"; "Morvik_Device@" without init data.
std::string MorvikDeviceName(const T_XM_INIT_DATA* initData);

#pragma pack(push, 1)
// What the TCP extension's open takes: the module's endpoint, a second
// address (filled only for the factory default endpoint) and fixed values.
struct T_XM_OPEN_RECORD {
  uint8_t address[4];
  uint16_t port;
  uint8_t secondAddress[4];
  uint16_t secondPort;
  uint32_t value1;
  uint32_t value2;
  uint32_t value3;
  uint8_t flag;
  uint8_t spare[3];
};
#pragma pack(pop)
static_assert(sizeof(T_XM_OPEN_RECORD) == 28);

class CMorvik_CommandConnection : public CConnection {
 public:
  CMorvik_CommandConnection(const char* name, uint32_t connectId, CDevice* device, uint32_t value);
  ~CMorvik_CommandConnection() override;
  int16_t OnOpened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) override {
    return OnOpened(opened, task, record);
  }
  int16_t OnClosing(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  virtual int16_t HookA(CCommTask*, EXE_ERROR*) { return 0; }
  virtual int16_t HookB(CCommTask*, EXE_ERROR*) { return 0; }

  // The device it opened ("SOCK<n>") and the record it opened it with.
  const std::string& GetOpenedDeviceName() const { return m_DeviceName; }
  T_XM_OPEN_RECORD GetOpenRecord() const;
};

class CMorvik_UpdateConnection : public CConnection {
 public:
  CMorvik_UpdateConnection(const char* name, uint32_t connectId, CDevice* device, uint32_t value);
  ~CMorvik_UpdateConnection() override;
  int16_t OnOpened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) override {
    return OnOpened(opened, task, record);
  }
  int16_t OnClosing(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  virtual int16_t HookA(CCommTask*, EXE_ERROR*) { return 0; }
  virtual int16_t HookB(CCommTask*, EXE_ERROR*) { return 0; }

  // Flashes the module's firmware of the required version through the
  // flash extension: initiate, open "FlashProgram", look up and run
  // "ExecuteFlashProgram", then always close and conclude. The first failing
  // step's code (a failed flash: -32752), else 0.
  int16_t StartFlashProgram(CCommTask* task, EXE_ERROR* record, uint16_t requiredVersion);

  // The log lines of the flash; the device's log when null.
  void SetLog(CGdiLog* log) { m_pLog = log; }

 private:
  CGdiLog* m_pLog = nullptr;
};

class CMorvik_Device : public CDevice {
 public:
  CMorvik_Device(const char* deviceName, CGDIError* errorObject);
  ~CMorvik_Device() override;

  // Opens the request connection "RequestConnection" to the endpoint of the
  // init data on the TCP device "SOCK<id + 1>"; a zero address or port is
  // replaced by the factory default's (written back into the init data).
  int16_t _CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                            CCommTask* task, EXE_ERROR* record) override;
  // Closes, concludes and deletes the connection; always 0.
  int16_t _DeleteConnection(uint32_t connectId, CConnection* connection, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t OnIODeviceComplete(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t DriverHookB(CCommTask*, EXE_ERROR*) override { return 0; }
  // Module 5000 only, any number of virtual devices.
  bool CanAttachVD(CVD* vd) override;

  // The log of the virtual device that made the connection, else a static
  // fallback log.
  CGdiLog& GetLog();
  void SetLog(CGdiLog* log) { m_pLog = log; }

 private:
  CGdiLog* m_pLog = nullptr;
};
