// Backends of the USB extension: calls into a backend counted so that a
// backend can be retired safely, handles closed exactly once, and the
// choice between a test backend, a backend library and libusb.
#include "UsbBackend.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PaCore.h"

namespace wexfort {

// Callers take a backend from the choice, list devices or open a handle on it, and run transfers
// through that handle, which calls the backend's record directly. The backend's one mutex guards
// its use count, retired flag and handle set as well as the call count and closing flags of its
// handles; one condition variable announces changes to them. The mutex is not held while a
// function of the record runs, so calls can overlap and a cancel can reach a blocked transfer. The
// handle set and the handles own each other through shared pointers until Close breaks the cycle,
// so dropping a handle without Close does not release its device.
CUsbBackend::CUsbBackend(const PA_USB_BACKEND& ops, std::shared_ptr<void> owner, std::string where)
    : m_ops(ops), m_owner(std::move(owner)), m_where(std::move(where)) {}

bool CUsbBackend::IsComplete(const PA_USB_BACKEND* ops) {
  // The size is tested before the function pointers, so a shorter record is neither read nor later
  // copied past its end. A longer one passes, and only the known part is copied.
  return ops != nullptr && ops->size >= sizeof(PA_USB_BACKEND) && ops->enumerate != nullptr &&
         ops->open != nullptr && ops->transfer != nullptr && ops->control != nullptr &&
         ops->setConfiguration != nullptr && ops->cancel != nullptr && ops->close != nullptr;
}

// Testing the flag and counting happen under one lock, so Retire either waits for this call or the
// call is refused. Each true needs exactly one Leave, a false none.
bool CUsbBackend::Enter() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_retired) {
    return false;
  }
  ++m_uses;
  return true;
}

void CUsbBackend::Leave() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (--m_uses == 0) {
    // Retire and Close wait on the same condition variable for different conditions, so all
    // waiters are woken and each tests its own.
    m_changed.notify_all();
  }
}

int16_t CUsbBackend::Enumerate(std::vector<PA_USB_DEVICE_INFO>& devices) {
  if (!Enter()) {
    return PA_ERR_HARDWARE;
  }
  // Devices come and go between two calls: ask again until the list fits.
  int32_t count = 0;
  devices.resize(16);
  for (;;) {
    count = m_ops.enumerate(m_ops.context, devices.data(), static_cast<uint32_t>(devices.size()));
    if (count < 0 || static_cast<size_t>(count) <= devices.size()) {
      break;
    }
    // With 20 devices the first call, offering 16 entries, answers 20; the next offers 28, which
    // leaves room for devices plugged in meanwhile.
    devices.resize(static_cast<size_t>(count) + 8);
  }
  Leave();
  if (count < 0) {
    devices.clear();
    // Unreadable buses (no access) are no empty ones: said as such, once.
    const auto code = static_cast<int16_t>(count < INT16_MIN ? PA_ERR_HARDWARE : count);
    static std::atomic<bool> s_saidUnreadable{false};
    if (!s_saidUnreadable.exchange(true)) {
      std::fprintf(stderr,
                   "%s: the USB devices could not be listed (code %d), so no instrument can be reached; "
                   "looked %s\n",
                   USB_EXTENSION_MODULE, code, m_where.c_str());
    }
    return code;
  }
  devices.resize(static_cast<size_t>(count));
  bool instrument = false;
  for (auto& device : devices) {
    // The name is used as a C string from here on, so it is terminated even if the backend filled
    // the whole array.
    device.name[PA_USB_NAME_SIZE - 1] = '\0';
    instrument =
        instrument || (device.vendorId == HALDEN_USB_VENDOR_ID && device.productId == HALDEN_USB_PRODUCT_ID);
  }
  // A machine's buses list their hubs at least: what a user misses is the
  // instrument, whatever else is there.
  static std::atomic<bool> s_saidNoInstrument{false};
  // The flag is touched only when no instrument was found, so earlier successful enumerations do
  // not use up the one message.
  if (!instrument && !s_saidNoInstrument.exchange(true)) {
    std::fprintf(
        stderr,
        "%s: no Halden instrument (USB vendor id 0x%04X, product id 0x%04X) among the %zu USB devices "
        "found, so none can be reached; looked %s\n",
        USB_EXTENSION_MODULE, HALDEN_USB_VENDOR_ID, HALDEN_USB_PRODUCT_ID, devices.size(), m_where.c_str());
  }
  return PA_OK;
}

int16_t CUsbBackend::Open(const char* name, std::shared_ptr<CUsbHandle>& handle) {
  if (!Enter()) {
    return PA_ERR_DEVICE_OPEN;
  }
  void* device = nullptr;
  int16_t code = m_ops.open(m_ops.context, name, &device);
  if (code >= 0) {
    auto opened = std::make_shared<CUsbHandle>(shared_from_this(), device);
    std::lock_guard<std::mutex> guard(m_lock);
    // Retire may have run while the device was being opened. It sets the flag and copies the set
    // under one lock, so a handle is either in that copy or turned away here.
    if (m_retired) {
      code = PA_ERR_DEVICE_OPEN;
    } else {
      m_handles.insert(opened);
      handle = std::move(opened);
    }
  }
  // A device refused above is released directly, since destroying a CUsbHandle does not close it.
  // This comes before Leave, so that Retire waits for it too.
  if (code < 0 && device != nullptr) {
    m_ops.close(m_ops.context, device);
  }
  Leave();
  return code < 0 ? code : PA_OK;
}

void CUsbBackend::Retire() {
  std::set<std::shared_ptr<CUsbHandle>> handles;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_retired = true;
    handles = m_handles;
  }
  // Close takes the same lock, which is not recursive, and erases from m_handles; hence the loop
  // over a copy with the lock released.
  for (const auto& handle : handles) {
    handle->Close();
  }
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return m_uses == 0; });
}

template <class Call>
int16_t CUsbHandle::Run(Call call) {
  CUsbBackend& backend = *m_backend;
  {
    std::lock_guard<std::mutex> guard(backend.m_lock);
    if (m_closing) {
      return PA_ERR_CANCELED;
    }
    ++m_calls;
  }
  // The count raised above keeps the device from being released during the call, although the lock
  // is free.
  const int16_t code = call(backend.m_ops);
  std::lock_guard<std::mutex> guard(backend.m_lock);
  if (--m_calls == 0) {
    backend.m_changed.notify_all();
  }
  return code;
}

int16_t CUsbHandle::Transfer(uint8_t endpoint, void* data, uint32_t length, uint32_t& transferred,
                             uint32_t timeoutMs) {
  // A call refused because the handle is closing never reaches the backend, so the count must be 0
  // beforehand.
  transferred = 0;
  return Run([&](const PA_USB_BACKEND& ops) {
    return ops.transfer(ops.context, m_device, endpoint, data, length, &transferred, timeoutMs);
  });
}

int16_t CUsbHandle::Control(const PA_USB_SETUP& setup, void* data, uint32_t& transferred,
                            uint32_t timeoutMs) {
  transferred = 0;
  return Run([&](const PA_USB_BACKEND& ops) {
    return ops.control(ops.context, m_device, &setup, data, &transferred, timeoutMs);
  });
}

int16_t CUsbHandle::SetConfiguration(uint8_t configuration) {
  return Run(
      [&](const PA_USB_BACKEND& ops) { return ops.setConfiguration(ops.context, m_device, configuration); });
}

void CUsbHandle::Close() {
  CUsbBackend& backend = *m_backend;
  std::shared_ptr<CUsbHandle> self;
  {
    std::unique_lock<std::mutex> lock(backend.m_lock);
    if (m_closing) {
      // A second caller returns only after the first has released the device, so Close means the
      // same for both.
      backend.m_changed.wait(lock, [&] { return m_closed; });
      return;
    }
    m_closing = true;
  }
  // m_closing already stops new calls. One that was counted but has not yet entered the backend is
  // covered too, because the backend answers transfers after a cancel at once.
  backend.m_ops.cancel(backend.m_ops.context, m_device);
  {
    std::unique_lock<std::mutex> lock(backend.m_lock);
    backend.m_changed.wait(lock, [&] { return m_calls == 0; });
  }
  backend.m_ops.close(backend.m_ops.context, m_device);
  std::lock_guard<std::mutex> guard(backend.m_lock);
  m_closed = true;
  for (auto it = backend.m_handles.begin(); it != backend.m_handles.end(); ++it) {
    if (it->get() == this) {
      // The set may hold the last reference to this handle, and the handle the last one to the
      // backend with its mutex. self is declared before the guard and so destroyed after it.
      self = *it;  // freed after the lock is released
      backend.m_handles.erase(it);
      break;
    }
  }
  backend.m_changed.notify_all();
}

namespace {

// A backend library named by GDI_USB_BACKEND. It stays loaded until the
// process ends, so that a backend may keep its devices for the life of the
// process: channels may still be closed on them while the process ends.
std::shared_ptr<CUsbBackend> LoadBackendLibrary(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const char* reason = dlerror();
    std::fprintf(stderr, "%s: GDI_USB_BACKEND '%s' cannot be loaded: %s\n", USB_EXTENSION_MODULE, path,
                 reason != nullptr ? reason : "unknown failure");
    return nullptr;
  }
  std::shared_ptr<void> owner(library, [](void* handle) { dlclose(handle); });
  auto entry = reinterpret_cast<PA_USB_BACKEND_FN>(dlsym(library, PA_USB_BACKEND_ENTRY));
  // A missing entry point leaves ops null, which IsComplete rejects like an incomplete record.
  const PA_USB_BACKEND* ops = entry != nullptr ? entry() : nullptr;
  if (!CUsbBackend::IsComplete(ops)) {
    std::fprintf(stderr, "%s: GDI_USB_BACKEND '%s' offers no complete %s\n", USB_EXTENSION_MODULE, path,
                 PA_USB_BACKEND_ENTRY);
    return nullptr;
  }
  return std::make_shared<CUsbBackend>(
      *ops, std::move(owner),
      "in the backend library '" + std::string(path) + "' that GDI_USB_BACKEND names");
}

}  // namespace

std::shared_ptr<CUsbBackend> CUsbBackendChoice::Current(int16_t& code) {
  std::lock_guard<std::mutex> guard(m_lock);
  code = PA_OK;
  if (m_test != nullptr) {
    return m_test;
  }
  if (!m_defaultTried) {
    // Set before the attempt, so a failure is remembered: later calls answer PA_ERR_EXTENSION
    // without loading again, and a library that fails is not replaced by libusb.
    m_defaultTried = true;
    const char* path = std::getenv("GDI_USB_BACKEND");
    m_default = (path != nullptr && *path != '\0') ? LoadBackendLibrary(path) : CreateLibusbBackend();
  }
  if (m_default == nullptr) {
    code = PA_ERR_EXTENSION;
  }
  return m_default;
}

int16_t CUsbBackendChoice::SetTestBackend(const PA_USB_BACKEND* ops) {
  if (ops != nullptr && !CUsbBackend::IsComplete(ops)) {
    return PA_ERR_PARAMETER;
  }
  std::shared_ptr<CUsbBackend> replaced;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    replaced = std::move(m_test);
    m_test = ops != nullptr ? std::make_shared<CUsbBackend>(*ops, nullptr, "in the backend a test plugged in")
                            : nullptr;
  }
  if (replaced != nullptr) {
    // Runs without the choice's lock, since it can wait for running calls; meanwhile Current
    // already hands out the new backend.
    replaced->Retire();
  }
  return PA_OK;
}

// Open handles keep their backend alive on their own; the choice only lets
// go of it.
bool CUsbBackendChoice::Shutdown() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_test.reset();
  // m_defaultTried stays as it is, so a default backend that was already tried is not created
  // again after this.
  m_default.reset();
  return true;
}

CUsbBackendChoice& UsbBackendChoice() {
  return ServiceUntilUnload<CUsbBackendChoice>();
}

}  // namespace wexfort

extern "C" int16_t pa_testSetUsbBackend(const PA_USB_BACKEND* backend) {
  return wexfort::UsbBackendChoice().SetTestBackend(backend);
}
