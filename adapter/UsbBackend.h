// The USB extension's side of a device backend (PaUsbBackend.h): a backend
// in use, the handles open on it, and the choice of the backend that new
// channels and enumerations use.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PaUsbBackend.h"

namespace wexfort {

class CUsbHandle;

// One backend record and what keeps its context alive (the libusb state,
// a loaded library). Once retired it is never called again: its handles
// are closed and no enumeration or open runs in it any more.
class CUsbBackend : public std::enable_shared_from_this<CUsbBackend> {
 public:
  // `where` says where the backend looks for devices, for the line that an
  // enumeration finding none writes ("looked <where>").
  CUsbBackend(const PA_USB_BACKEND& ops, std::shared_ptr<void> owner, std::string where);
  CUsbBackend(const CUsbBackend&) = delete;
  CUsbBackend& operator=(const CUsbBackend&) = delete;

  // Complete: every function of the record is there.
  static bool IsComplete(const PA_USB_BACKEND* ops);

  // The devices attached, or the backend's negative code for buses it
  // cannot read. The first enumeration of the process that finds no Halden
  // instrument (by its vendor and product ids) says so on standard error,
  // with the number of devices found and where it looked; the first that
  // cannot read the buses says that: a driver that finds no instrument
  // fails its connection with a text of its own.
  int16_t Enumerate(std::vector<PA_USB_DEVICE_INFO>& devices);
  int16_t Open(const char* name, std::shared_ptr<CUsbHandle>& handle);

  // Refuses new calls, closes every open handle and waits until no call is
  // inside the backend any more.
  void Retire();

 private:
  friend class CUsbHandle;

  bool Enter();
  void Leave();

  PA_USB_BACKEND m_ops;
  std::shared_ptr<void> m_owner;
  std::string m_where;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::set<std::shared_ptr<CUsbHandle>> m_handles;
  uint32_t m_uses = 0;  // enumerations and opens running
  bool m_retired = false;
};

// One channel's handle on a device. Close cancels what runs on it, waits
// until its calls have returned and then releases it; calls after that
// answer PA_ERR_CANCELED.
class CUsbHandle {
 public:
  CUsbHandle(std::shared_ptr<CUsbBackend> backend, void* device)
      : m_backend(std::move(backend)), m_device(device) {}
  CUsbHandle(const CUsbHandle&) = delete;
  CUsbHandle& operator=(const CUsbHandle&) = delete;

  int16_t Transfer(uint8_t endpoint, void* data, uint32_t length, uint32_t& transferred, uint32_t timeoutMs);
  int16_t Control(const PA_USB_SETUP& setup, void* data, uint32_t& transferred, uint32_t timeoutMs);
  int16_t SetConfiguration(uint8_t configuration);
  void Close();

 private:
  template <class Call>
  int16_t Run(Call call);

  std::shared_ptr<CUsbBackend> m_backend;
  void* m_device;
  // Under the backend's lock.
  uint32_t m_calls = 0;
  bool m_closing = false;
  bool m_closed = false;
};

// The backend a new channel or enumeration uses: the one a test plugged
// in, else the library GDI_USB_BACKEND names, else libusb.
class CUsbBackendChoice {
 public:
  // Null, with the code, when no backend can serve.
  std::shared_ptr<CUsbBackend> Current(int16_t& code);
  int16_t SetTestBackend(const PA_USB_BACKEND* ops);
  bool Shutdown();

 private:
  std::mutex m_lock;
  std::shared_ptr<CUsbBackend> m_test;
  std::shared_ptr<CUsbBackend> m_default;
  bool m_defaultTried = false;
};

CUsbBackendChoice& UsbBackendChoice();

// The backend over libusb-1.0. Without USB access (no USB file system, so
// that not even a root hub is listed, or the device list refused) it
// answers the enumeration with PA_ERR_HARDWARE and opens no device.
std::shared_ptr<CUsbBackend> CreateLibusbBackend();

}  // namespace wexfort
