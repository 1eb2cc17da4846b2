/*
 * Plays the I/O extension's side of the adapter: the constructor hands over a table of static
 * callbacks with the object itself as context, and each callback that needs state casts that
 * context back. Tests prepare refusals, input bytes and execute answers, the callbacks consume
 * them, and the tests then read back what was written or called. State shared between the two
 * sides is guarded by m_lock, while m_changed wakes blocked reads and tests that wait for such
 * reads. Registration itself is tracked outside the lock. The object must stay at its address
 * while it is registered.
 */
#include "LoopbackExtension.h"

#include <chrono>
#include <cstring>

namespace gditest {

namespace {

// Its address serves as the handle of every interface: it is non-null, and since no callback looks
// at the handle, one token is enough.
int g_interfaceToken = 0;

// The adapter hands time-outs on already scaled; 0 polls.
template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
             Pred ready) {
  // Waiting forever needs its own branch, because the constant is a marker and not a duration.
  // With a time-out of 0, wait_for checks the condition and returns without sleeping.
  if (timeoutMs == PA_WAIT_FOREVER) {
    cv.wait(lock, ready);
    return true;
  }
  // The result is the condition's value at the end, so a change that arrives just as the time runs
  // out still counts as success.
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

// Registers at once; a failure does not throw but is kept for RegisterResult, so tests have to
// check it. The name passed on points into m_moduleName, which is initialized before the body
// runs.
CLoopbackExtension::CLoopbackExtension(std::string moduleName, uint16_t version, uint16_t maintenance)
    : m_moduleName(std::move(moduleName)), m_version(version), m_maintenance(maintenance) {
  PA_TEST_EXTENSION ops{};
  ops.size = sizeof(ops);
  ops.moduleName = m_moduleName.c_str();
  ops.context = this;
  ops.version = &CLoopbackExtension::Version;
  ops.initiate = &CLoopbackExtension::Initiate;
  ops.conclude = &CLoopbackExtension::Conclude;
  ops.open = &CLoopbackExtension::Open;
  ops.close = &CLoopbackExtension::Close;
  ops.clear = &CLoopbackExtension::Clear;
  ops.config = &CLoopbackExtension::Config;
  ops.read = &CLoopbackExtension::Read;
  ops.write = &CLoopbackExtension::Write;
  ops.execute = &CLoopbackExtension::Execute;
  ops.cancel = &CLoopbackExtension::Cancel;
  m_registerResult = pa_testRegisterExtension(&ops);
  m_registered = m_registerResult == PA_OK;
}

CLoopbackExtension::~CLoopbackExtension() {
  Deregister();
}

int16_t CLoopbackExtension::Deregister() {
  // Covers a registration that failed as well as one already undone, so the destructor can call
  // this unconditionally. An explicit second call gets PA_ERR_EXTENSION.
  if (!m_registered) {
    return PA_ERR_EXTENSION;
  }
  m_registered = false;
  return pa_testDeregisterExtension(m_moduleName.c_str());
}

// The refusal applies to later Initiate calls with exactly this name; setting it again replaces
// the code.
void CLoopbackExtension::RefuseInterface(const std::string& name, int16_t code) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_refusedInterfaces[name] = code;
}

void CLoopbackExtension::RefuseDevice(const std::string& name, int16_t code) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_refusedDevices[name] = code;
}

void CLoopbackExtension::Feed(const std::string& device, const std::vector<uint8_t>& bytes) {
  {
    // The inner scope releases the lock before the notification, so a woken read does not run
    // straight into it. The device entry is created on first use, which lets a test feed a device
    // before it is opened.
    std::lock_guard<std::mutex> guard(m_lock);
    auto& incoming = m_devices[device].incoming;
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
  }
  m_changed.notify_all();
}

void CLoopbackExtension::SetEcho(bool echo) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_echo = echo;
}

std::vector<uint8_t> CLoopbackExtension::Written(const std::string& device) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_devices[device].written;
}

void CLoopbackExtension::ScriptExecute(uint32_t function, int16_t result, std::vector<uint8_t> output) {
  std::lock_guard<std::mutex> guard(m_lock);
  // One answer per function id, used for every later call; scripting the same id again replaces
  // it.
  m_executeScripts[function] = TScript{result, std::move(output)};
}

std::vector<CLoopbackExtension::TExecuteCall> CLoopbackExtension::ExecuteCalls() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_executeCalls;
}

// Relies on Read raising m_blockedReads and notifying. More blocked reads than asked for also
// satisfy it; false means 60 seconds went by.
bool CLoopbackExtension::WaitForBlockedReads(int count) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_blockedReads >= count; });
}

int CLoopbackExtension::OpenConnections() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_openConnections;
}

int CLoopbackExtension::OpenInterfaces() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_openInterfaces;
}

uint32_t CLoopbackExtension::LastReadTimeout() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lastReadTimeout;
}

uint16_t CLoopbackExtension::Version(void* context, const char* key) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  // Every key other than VENDOR_VERSION is answered with the maintenance number.
  return std::strcmp(key, "VENDOR_VERSION") == 0 ? self->m_version : self->m_maintenance;
}

int16_t CLoopbackExtension::Initiate(void* context, const char* interfaceName, void** iface) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  std::lock_guard<std::mutex> guard(self->m_lock);
  // A refused name returns before the count goes up and leaves *iface untouched, so no Conclude is
  // due for it.
  auto refused = self->m_refusedInterfaces.find(interfaceName);
  if (refused != self->m_refusedInterfaces.end()) {
    return refused->second;
  }
  ++self->m_openInterfaces;
  *iface = &g_interfaceToken;
  return PA_OK;
}

void CLoopbackExtension::Conclude(void* context, void* /*iface*/) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  std::lock_guard<std::mutex> guard(self->m_lock);
  --self->m_openInterfaces;
}

int16_t CLoopbackExtension::Open(void* context, void* /*iface*/, const PA_OPEN_PARAMS* params,
                                 void** connection) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  std::lock_guard<std::mutex> guard(self->m_lock);
  auto refused = self->m_refusedDevices.find(params->deviceName);
  if (refused != self->m_refusedDevices.end()) {
    return refused->second;
  }
  // The connection stores only the device name, so two connections to one device share its queues.
  // The raw pointer handed out stays valid when the vector grows, because the vector holds
  // unique_ptrs.
  auto state = std::make_unique<TConnection>();
  state->device = params->deviceName;
  *connection = state.get();
  self->m_connections.push_back(std::move(state));
  ++self->m_openConnections;
  return PA_OK;
}

int16_t CLoopbackExtension::Close(void* context, void* connection) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  {
    std::lock_guard<std::mutex> guard(self->m_lock);
    auto* state = static_cast<TConnection*>(connection);
    // The record is only marked, not freed: a read blocked on another thread still has to look at
    // closed when it wakes. Records live until the extension is destroyed.
    state->closed = true;
    --self->m_openConnections;
  }
  self->m_changed.notify_all();
  return PA_OK;
}

int16_t CLoopbackExtension::Clear(void* context, void* connection) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  std::lock_guard<std::mutex> guard(self->m_lock);
  // Only bytes waiting to be read are dropped; the record of written bytes stays. No notification
  // is needed, since fewer bytes cannot complete a read.
  self->m_devices[static_cast<TConnection*>(connection)->device].incoming.clear();
  return PA_OK;
}

int16_t CLoopbackExtension::Config(void*, void*, const PA_OPEN_PARAMS*) {
  return PA_OK;
}

int16_t CLoopbackExtension::Read(void* context, void* connection, void* data, uint32_t length,
                                 PA_IO_RESULT* result, uint32_t timeoutMs) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  auto* state = static_cast<TConnection*>(connection);
  std::unique_lock<std::mutex> lock(self->m_lock);
  self->m_lastReadTimeout = timeoutMs;
  // This reference survives the unlocked wait because map entries do not move when others are
  // added, and no entry is erased.
  auto& incoming = self->m_devices[state->device].incoming;
  // The count is raised under the lock, which is given up only inside the wait. A test that sees
  // the new count therefore knows that this read has reached its wait.
  ++self->m_blockedReads;
  self->m_changed.notify_all();
  bool complete = WaitFor(self->m_changed, lock, timeoutMs,
                          [&] { return incoming.size() >= length || state->closed || state->canceled; });
  --self->m_blockedReads;
  // Whatever is there is handed over even if the read falls short: with 2 bytes queued and 4 asked
  // for, count is 2, both bytes leave the queue and the result is a time-out unless the connection
  // was closed or canceled.
  uint32_t count = static_cast<uint32_t>(std::min<size_t>(length, incoming.size()));
  if (count > 0) {
    std::memcpy(data, incoming.data(), count);
  }
  incoming.erase(incoming.begin(), incoming.begin() + count);
  result->length = count;
  // Checked before the flags, so a read that got all its bytes succeeds even if a cancel or close
  // came in meanwhile.
  if (count == length) {
    return PA_OK;
  }
  if (state->canceled || state->closed) {
    // A cancel is used up by the read that reports it, so the connection can be read again; closed
    // stays set.
    state->canceled = false;
    return PA_ERR_CANCELED;
  }
  return complete ? PA_OK : PA_ERR_TIMEOUT;
}

int16_t CLoopbackExtension::Write(void* context, void* connection, const void* data, uint32_t length,
                                  PA_IO_RESULT* result, uint32_t /*timeoutMs*/) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  auto* state = static_cast<TConnection*>(connection);
  {
    std::lock_guard<std::mutex> guard(self->m_lock);
    auto& device = self->m_devices[state->device];
    auto* bytes = static_cast<const uint8_t*>(data);
    device.written.insert(device.written.end(), bytes, bytes + length);
    // The echo goes in under the same lock as the written record, so no other thread sees one
    // without the other.
    if (self->m_echo) {
      device.incoming.insert(device.incoming.end(), bytes, bytes + length);
    }
  }
  self->m_changed.notify_all();
  result->length = length;
  return PA_OK;
}

int16_t CLoopbackExtension::Execute(void* context, void* /*connection*/, uint32_t function, void* input,
                                    void* output, uintptr_t value, uint32_t timeoutMs) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  std::lock_guard<std::mutex> guard(self->m_lock);
  // Logged before the lookup, so calls without a script are recorded too. Only the pointer values
  // are kept, not the data behind them, which may be gone once the call returns.
  self->m_executeCalls.push_back(TExecuteCall{function, input, output, value, timeoutMs});
  auto script = self->m_executeScripts.find(function);
  if (script == self->m_executeScripts.end()) {
    return PA_ERR_NOT_SUPPORTED;
  }
  if (output != nullptr && !script->second.output.empty()) {
    // Copies the whole scripted output without knowing the buffer's size, so a script must not be
    // longer than the buffer its caller passes.
    std::memcpy(output, script->second.output.data(), script->second.output.size());
  }
  return script->second.result;
}

int16_t CLoopbackExtension::Cancel(void* context, void* connection, uint32_t /*jobPA*/) {
  auto* self = static_cast<CLoopbackExtension*>(context);
  {
    std::lock_guard<std::mutex> guard(self->m_lock);
    // The flag stays set if no read is waiting; the next read that lacks bytes then returns
    // PA_ERR_CANCELED without blocking.
    static_cast<TConnection*>(connection)->canceled = true;
  }
  self->m_changed.notify_all();
  return PA_OK;
}

}  // namespace gditest
