// The test-control interface: an extension described by C functions, put
// into the same registry as the built-in ones.
#include <string>

#include "IoExtension.h"
#include "PaCore.h"
#include "PaTestControl.h"

namespace wexfort {

namespace {

// Wraps a table of C callbacks in the adapter's extension classes, so the registry treats it like
// a built-in extension. Registration copies the table into a CTestExtension; Initiate and Open
// then build the interface and connection, each keeping the opaque handle its callback filled in
// and passing it back on later calls. Both refer to the extension's copy of the table, so the
// extension must outlive them. The C entry points at the end forward to the registry and the
// timer, mutex and time services.
class CTestConnection : public CIoConnection {
 public:
  CTestConnection(const PA_TEST_EXTENSION& ops, void* connection) : m_ops(ops), m_connection(connection) {}

  int16_t Close() override {
    return m_ops.close ? m_ops.close(m_ops.context, m_connection) : PA_ERR_NOT_SUPPORTED;
  }
  int16_t Clear() override {
    return m_ops.clear ? m_ops.clear(m_ops.context, m_connection) : PA_ERR_NOT_SUPPORTED;
  }
  int16_t Config(const PA_OPEN_PARAMS* params) override {
    return m_ops.config ? m_ops.config(m_ops.context, m_connection, params) : PA_ERR_NOT_SUPPORTED;
  }
  int16_t Stat(void* status, uint32_t length) override {
    return m_ops.stat ? m_ops.stat(m_ops.context, m_connection, status, length) : PA_ERR_NOT_SUPPORTED;
  }
  int16_t Read(void* data, uint32_t length, PA_IO_RESULT& result, uint32_t timeoutMs) override {
    return m_ops.read ? m_ops.read(m_ops.context, m_connection, data, length, &result, timeoutMs)
                      : PA_ERR_NOT_SUPPORTED;
  }
  int16_t Write(const void* data, uint32_t length, PA_IO_RESULT& result, uint32_t timeoutMs) override {
    return m_ops.write ? m_ops.write(m_ops.context, m_connection, data, length, &result, timeoutMs)
                       : PA_ERR_NOT_SUPPORTED;
  }
  int16_t Execute(uint32_t function, void* input, void* output, uintptr_t value,
                  uint32_t timeoutMs) override {
    return m_ops.execute
               ? m_ops.execute(m_ops.context, m_connection, function, input, output, value, timeoutMs)
               : PA_ERR_NOT_SUPPORTED;
  }
  // A missing cancel function answers PA_ERR_CANNOT_CANCEL, unlike the other operations of this
  // class.
  int16_t Cancel(uint32_t jobPA) override {
    return m_ops.cancel ? m_ops.cancel(m_ops.context, m_connection, jobPA) : PA_ERR_CANNOT_CANCEL;
  }

 private:
  const PA_TEST_EXTENSION& m_ops;
  void* m_connection;
};

class CTestInterface : public CIoInterface {
 public:
  CTestInterface(const PA_TEST_EXTENSION& ops, void* iface) : m_ops(ops), m_interface(iface) {}
  // Conclude runs when the interface object is destroyed, so the extension's context must still be
  // valid then.
  ~CTestInterface() override {
    if (m_ops.conclude) {
      m_ops.conclude(m_ops.context, m_interface);
    }
  }

  int16_t Open(const PA_OPEN_PARAMS* params, TIoOpened& opened) override {
    if (m_ops.open == nullptr) {
      return PA_ERR_NOT_SUPPORTED;
    }
    void* connection = nullptr;
    int16_t code = m_ops.open(m_ops.context, m_interface, params, &connection);
    // Only a negative code is a failure, and it leaves `opened` untouched; a positive code is
    // reported as PA_OK.
    if (code < 0) {
      return code;
    }
    opened.connection = std::make_shared<CTestConnection>(m_ops, connection);
    opened.complete = params->complete;
    opened.event = params->event;
    return PA_OK;
  }

 private:
  const PA_TEST_EXTENSION& m_ops;
  void* m_interface;
};

class CTestExtension : public CIoExtension {
 public:
  explicit CTestExtension(const PA_TEST_EXTENSION& ops) : m_ops(ops), m_name(ops.moduleName) {
    // The copied record still points at the caller's string; repointing it to m_name lets the
    // caller free the name after registration.
    m_ops.moduleName = m_name.c_str();
  }

  const char* ModuleName() const override { return m_name.c_str(); }

  uint16_t Version(const char* key) const override {
    return m_ops.version ? m_ops.version(m_ops.context, key) : PA_VERSION_NONE;
  }

  int16_t Initiate(const char* interfaceName, std::unique_ptr<CIoInterface>& iface) override {
    if (m_ops.initiate == nullptr) {
      return PA_ERR_NOT_SUPPORTED;
    }
    void* handle = nullptr;
    int16_t code = m_ops.initiate(m_ops.context, interfaceName, &handle);
    if (code < 0) {
      return code;
    }
    iface = std::make_unique<CTestInterface>(m_ops, handle);
    return PA_OK;
  }

 private:
  PA_TEST_EXTENSION m_ops;  // interfaces and connections refer to this copy
  std::string m_name;
};

}  // namespace

}  // namespace wexfort

extern "C" {

int16_t pa_testRegisterExtension(const PA_TEST_EXTENSION* extension) {
  // The size is tested before any later field is read, as a shorter record would be read past its
  // end by the copy below. A larger one is accepted and only the known part copied.
  if (extension == nullptr || extension->size < sizeof(PA_TEST_EXTENSION) ||
      extension->moduleName == nullptr || *extension->moduleName == '\0') {
    return PA_ERR_PARAMETER;
  }
  return wexfort::RegisterExtension(std::make_unique<wexfort::CTestExtension>(*extension));
}

int16_t pa_testDeregisterExtension(const char* moduleName) {
  return wexfort::DeregisterExtension(moduleName);
}

int16_t pa_testLiveHandles(PA_TEST_LIVE_HANDLES* handles) {
  if (handles == nullptr) {
    return PA_ERR_PARAMETER;
  }
  // The counts are taken one after another, not as one snapshot, so compare them while nothing
  // else creates or frees objects.
  handles->timers = wexfort::LiveTimers();
  handles->semaphores = wexfort::LiveSemaphores();
  handles->mutexes = wexfort::LiveMutexes();
  handles->debugChannels = wexfort::LiveDebugChannels();
  wexfort::LiveIoIdentifiers(handles->interfaces, handles->connections);
  return PA_OK;
}

uint32_t pa_testLiveBlocks(void) {
  return wexfort::LiveBlocks();
}

uint32_t pa_testRunningCallbacks(void) {
  return wexfort::RunningTimerCallbacks();
}

// Looks only at active timers, so a killed timer reads 0 at once, even while its callback still
// runs.
uint32_t pa_testTimerPeriod(uint32_t timer) {
  return wexfort::TimerPeriodMs(timer);
}

// A time-out is not reported separately: with `most` 2 and five threads still busy it answers 5,
// so compare the result with `most`.
uint32_t pa_testWaitTimerThreads(uint32_t most, uint32_t timeoutMs) {
  return wexfort::WaitTimerThreads(most, timeoutMs);
}

int32_t pa_testTimerWatcherLooked(uint32_t timeoutMs) {
  return wexfort::TimerWatcherLooked(timeoutMs) ? 1 : 0;
}

// The old peak is answered before the restart: with a peak of 9 and 3 threads now, it returns 9
// and counts on from 3.
uint32_t pa_testTimerThreadPeak(int32_t restart) {
  return wexfort::TimerThreadPeak(restart != 0);
}

// The value is set only around the callback itself, so both stages of the tick hook read 0.
int64_t pa_testTickDue(void) {
  return wexfort::CurrentTickDueNs();
}

uint32_t pa_testMutexTimeouts(void) {
  return wexfort::MutexTimeouts();
}

uint32_t pa_testMutexWaiters(uint32_t mutex) {
  return wexfort::MutexWaiters(mutex);
}

void pa_testSetMutexReleaseHook(PA_TEST_RELEASE_HOOK hook, void* context) {
  wexfort::SetMutexReleaseHook(hook, context);
}

// A second hold keeps the first reading, since only a running clock can be stopped.
void pa_testHoldTime(int32_t hold) {
  wexfort::HoldTime(hold != 0);
}

// Also moves a held time: held at 1000 s, an advance of 5000 ms reads 1005 s.
void pa_testAdvanceTime(uint32_t milliseconds) {
  wexfort::AdvanceTime(milliseconds);
}

// The hook runs outside the timer service's lock, so it may kill or query timers; the timer's next
// tick is queued only after it returns.
void pa_testSetTickHook(PA_TEST_TICK_HOOK hook, void* context) {
  wexfort::SetTickHook(hook, context);
}

// Added after the time scale is applied. os_clock is a 32-bit microsecond count that wraps after
// about 71.6 minutes, so 3600000 ms still fits in one turn, while a longer advance may show only
// its remainder.
void pa_testAdvanceClock(uint32_t milliseconds) {
  wexfort::AdvanceClock(milliseconds);
}

}  // extern "C"
