// A scriptable loopback I/O extension for tests, plugged into the real
// adapter through its test-control interface. Devices are byte queues: what
// a test feeds (or, with echo on, what the driver writes) is what reads on
// that device take. Executes answer what the test scripted per function id.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PaTestControl.h"

namespace gditest {

class CLoopbackExtension {
 public:
  struct TExecuteCall {
    uint32_t function;
    void* input;
    void* output;
    uintptr_t value;
    uint32_t timeoutMs;
  };

  // Registers the module with the adapter; the destructor deregisters it.
  explicit CLoopbackExtension(std::string moduleName, uint16_t version = 0x0300,
                              uint16_t maintenance = 0x0100);
  ~CLoopbackExtension();
  CLoopbackExtension(const CLoopbackExtension&) = delete;
  CLoopbackExtension& operator=(const CLoopbackExtension&) = delete;

  int16_t RegisterResult() const { return m_registerResult; }
  const std::string& ModuleName() const { return m_moduleName; }
  // Deregisters now (the destructor then does nothing).
  int16_t Deregister();

  void RefuseInterface(const std::string& name, int16_t code);
  void RefuseDevice(const std::string& name, int16_t code);

  // What the device sends: appended to what reads of the device take.
  void Feed(const std::string& device, const std::vector<uint8_t>& bytes);
  // Writes are fed back to the device's reads (on by default).
  void SetEcho(bool echo);
  std::vector<uint8_t> Written(const std::string& device);

  void ScriptExecute(uint32_t function, int16_t result, std::vector<uint8_t> output = {});
  std::vector<TExecuteCall> ExecuteCalls();

  // Reads block until their bytes are there; this waits until `count` reads
  // are blocked (or the patience runs out).
  bool WaitForBlockedReads(int count);
  int OpenConnections();
  int OpenInterfaces();
  uint32_t LastReadTimeout();

 private:
  struct TDevice {
    std::vector<uint8_t> incoming;
    std::vector<uint8_t> written;
  };
  struct TConnection {
    std::string device;
    bool closed = false;
    bool canceled = false;
  };
  struct TScript {
    int16_t result;
    std::vector<uint8_t> output;
  };

  static uint16_t Version(void* context, const char* key);
  static int16_t Initiate(void* context, const char* interfaceName, void** iface);
  static void Conclude(void* context, void* iface);
  static int16_t Open(void* context, void* iface, const PA_OPEN_PARAMS* params, void** connection);
  static int16_t Close(void* context, void* connection);
  static int16_t Clear(void* context, void* connection);
  static int16_t Config(void* context, void* connection, const PA_OPEN_PARAMS* params);
  static int16_t Read(void* context, void* connection, void* data, uint32_t length, PA_IO_RESULT* result,
                      uint32_t timeoutMs);
  static int16_t Write(void* context, void* connection, const void* data, uint32_t length,
                       PA_IO_RESULT* result, uint32_t timeoutMs);
  static int16_t Execute(void* context, void* connection, uint32_t function, void* input, void* output,
                         uintptr_t value, uint32_t timeoutMs);
  static int16_t Cancel(void* context, void* connection, uint32_t jobPA);

  std::string m_moduleName;
  uint16_t m_version;
  uint16_t m_maintenance;
  int16_t m_registerResult;
  bool m_registered = false;

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<std::string, int16_t> m_refusedInterfaces;
  std::map<std::string, int16_t> m_refusedDevices;
  std::map<std::string, TDevice> m_devices;
  std::map<uint32_t, TScript> m_executeScripts;
  std::vector<TExecuteCall> m_executeCalls;
  std::vector<std::unique_ptr<TConnection>> m_connections;
  int m_openConnections = 0;
  int m_openInterfaces = 0;
  int m_blockedReads = 0;
  uint32_t m_lastReadTimeout = 0;
  bool m_echo = true;
};

}  // namespace gditest
