// The platform-adapter interface: the functions that getFuncAddress answers
// (interface versions 0x403 and 0x404), as the coordinator and the drivers
// call them, and the records they exchange with the adapter.
//
// Every 16-bit result is a signed return code: 0 success, 1 asynchronous job
// pending, negative a failure. Handles of timers, semaphores, mutexes and
// debug channels are small 32-bit integers (0 = failure); extension and
// connection identifiers are 16-bit (negative = failure).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr uint32_t PA_INTERFACE_VERSION_43 = 0x403;
inline constexpr uint32_t PA_INTERFACE_VERSION_44 = 0x404;

// Wait time-out meaning "no limit".
inline constexpr uint32_t PA_WAIT_FOREVER = 0xFFFFFFFFu;

// Return codes the adapter itself produces.
inline constexpr int16_t PA_OK = 0;
inline constexpr int16_t PA_PENDING = 1;
inline constexpr int16_t PA_ERR_UNKNOWN_INTERFACE = -1;
inline constexpr int16_t PA_ERR_EXTENSION = -2;
inline constexpr int16_t PA_ERR_ALREADY_INITIATED = -3;
inline constexpr int16_t PA_ERR_MEMORY = -4;
inline constexpr int16_t PA_ERR_HARDWARE = -5;
inline constexpr int16_t PA_ERR_UNKNOWN_DEVICE = -10;
inline constexpr int16_t PA_ERR_DEVICE_OPEN = -11;
inline constexpr int16_t PA_ERR_NO_DEVICE_NAME = -12;
inline constexpr int16_t PA_ERR_NO_COMPLETE_CALLBACK = -13;
inline constexpr int16_t PA_ERR_NO_EVENT_CALLBACK = -14;
inline constexpr int16_t PA_ERR_NOT_SUPPORTED = -25;
inline constexpr int16_t PA_ERR_SERVICE_HANDLE = -30;
inline constexpr int16_t PA_ERR_CANNOT_CANCEL = -35;
inline constexpr int16_t PA_ERR_TIMEOUT = -40;
inline constexpr int16_t PA_ERR_CANCELED = -42;
inline constexpr int16_t PA_ERR_UNKNOWN_FUNCTION = -50;
inline constexpr int16_t PA_ERR_PARAMETER = -100;
inline constexpr int16_t PA_ERR_UNKNOWN_ID = -90;
inline constexpr int16_t PA_ERR_FAILED = -91;

// Answers of io_initiate(module, "VENDOR_VERSION" / "VENDOR_MAINTENANCE_VERSION").
inline constexpr uint16_t PA_VERSION_ERROR = 0xFFFF;
inline constexpr uint16_t PA_VERSION_NONE = 0xFFFE;

// Completion callback of a driver (io_complete, io_report) and the callback
// of a low-priority timer: the job number and, for an I/O completion, the
// job's two result words {code, transferred length} (null for a timer tick).
typedef int32_t (*PA_COMPLETE_FN)(uint32_t jobPA, uint32_t* completionInfo);
// Device event callback of a driver (io_event).
typedef int32_t (*PA_EVENT_FN)(int16_t deviceId, uint32_t eventId, void* eventMsg);

// What io_open and io_config receive. Every interface's open record starts
// with the device name and the extension identifier; the fields after them
// are those of the serial, TCP and port-scanner interfaces (a USB pipe's
// record carries a pipe descriptor there instead).
struct PA_OPEN_PARAMS {
  const char* deviceName;  // "COM3", "SOCK1", a USB device path, ...
  int16_t extensionId;     // from io_initiate
  int16_t reserved;
  const void* configuration;  // interface-specific settings of the device
  PA_COMPLETE_FN complete;    // completion of asynchronous jobs
  PA_EVENT_FN event;          // device events
};
static_assert(offsetof(PA_OPEN_PARAMS, extensionId) == 8);
static_assert(offsetof(PA_OPEN_PARAMS, configuration) == 16);
static_assert(offsetof(PA_OPEN_PARAMS, complete) == 24);
static_assert(offsetof(PA_OPEN_PARAMS, event) == 32);
static_assert(sizeof(PA_OPEN_PARAMS) == 40);

// What io_read and io_write fill, and what an asynchronous job passes to
// the completion callback: the code (low 16 bits the adapter's return code)
// and the number of bytes transferred.
struct PA_IO_RESULT {
  uint32_t code;
  uint32_t length;
};
static_assert(sizeof(PA_IO_RESULT) == 8);

// os_time: seconds and microseconds of real time.
struct PA_TIME {
  int32_t seconds;
  uint32_t microseconds;
};
static_assert(sizeof(PA_TIME) == 8);

typedef void* (*PA_getFuncAddress)(uint32_t interfaceVersion, const char* name);

typedef int16_t (*PA_io_initiate)(const char* moduleName, const char* interfaceName);
typedef int16_t (*PA_io_conclude)(int16_t extensionId);
typedef int16_t (*PA_io_open)(const PA_OPEN_PARAMS* params);
typedef int16_t (*PA_io_close)(int16_t connectionId);
typedef int16_t (*PA_io_clear)(int16_t connectionId);
typedef int16_t (*PA_io_config)(int16_t connectionId, const PA_OPEN_PARAMS* params);
typedef int16_t (*PA_io_stat)(int16_t connectionId, void* status, uint32_t length);
typedef int16_t (*PA_io_cancel)(int16_t connectionId, uint32_t jobPA);
typedef int16_t (*PA_io_read)(int16_t connectionId, void* data, uint32_t length, PA_IO_RESULT* result,
                              uint32_t jobPA, uint32_t timeoutMs);
typedef int16_t (*PA_io_write)(int16_t connectionId, const void* data, uint32_t length, PA_IO_RESULT* result,
                               uint32_t jobPA, uint32_t timeoutMs);
typedef int16_t (*PA_io_execute)(int16_t connectionId, uint32_t function, void* input, void* output,
                                 uintptr_t value, uint32_t jobPA, uint32_t timeoutMs);

typedef void* (*PA_os_allocate)(uint32_t size);
typedef void* (*PA_os_reallocate)(void* block, uint32_t size);
typedef int16_t (*PA_os_free)(void* block);
typedef uint32_t (*PA_os_clock)(void);
typedef void (*PA_os_time)(PA_TIME* now);
typedef void (*PA_os_delay)(uint32_t milliseconds);
typedef uint32_t (*PA_os_settimer)(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA,
                                   uint32_t count);
typedef int16_t (*PA_os_killtimer)(uint32_t timer);
typedef uint32_t (*PA_os_setLPTimer)(PA_COMPLETE_FN callback, uint32_t periodMs, uint32_t jobPA,
                                     uint32_t count);
typedef int16_t (*PA_os_killLPTimer)(uint32_t timer);
typedef uint32_t (*PA_os_getLPNumber)(void);
typedef uint32_t (*PA_os_createSem)(uint32_t initialCount);
typedef int16_t (*PA_os_deleteSem)(uint32_t semaphore);
typedef int16_t (*PA_os_waitSem)(uint32_t semaphore, uint32_t timeoutMs);
typedef int16_t (*PA_os_releaseSem)(uint32_t semaphore);
typedef uint32_t (*PA_os_createMutex)(void);
typedef int16_t (*PA_os_deleteMutex)(uint32_t mutex);
typedef int16_t (*PA_os_waitMutex)(uint32_t mutex, uint32_t timeoutMs);
typedef int16_t (*PA_os_releaseMutex)(uint32_t mutex);
typedef uint32_t (*PA_os_openDebug)(const char* name);
typedef int16_t (*PA_os_closeDebug)(uint32_t channel);
typedef int16_t (*PA_os_writeDebug)(uint32_t channel, const char* text);

typedef int32_t (*PA_ksv_registerDriver)(const char* name, uint32_t threadId);
typedef int32_t (*PA_ksv_deregisterDriver)(const char* name, uint32_t threadId);

}  // extern "C"
