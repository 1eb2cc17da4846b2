// Test-control interface of libWexfort4_4.so: lets a test library plug an
// I/O extension of its own into the adapter's registry (a loopback or a
// simulated device) and look at what the adapter keeps. Nothing in the
// coordinator or the drivers calls it.
#pragma once

#include <cstdint>

#include "GdiExport.h"
#include "PlatformAdapter.h"

extern "C" {

// An extension described by plain C functions. `context` is passed back to
// every call. A function left null answers PA_ERR_NOT_SUPPORTED (version:
// PA_VERSION_NONE). Calls come from any thread, also at the same time, and
// asynchronous jobs are run by the adapter on its own threads, so every call
// here is synchronous.
typedef struct PA_TEST_EXTENSION {
  uint32_t size;           // sizeof(PA_TEST_EXTENSION)
  const char* moduleName;  // copied at registration
  void* context;
  uint16_t (*version)(void* context, const char* key);
  // Fills *iface with a value of the extension's choosing.
  int16_t (*initiate)(void* context, const char* interfaceName, void** iface);
  void (*conclude)(void* context, void* iface);
  // Fills *connection; the driver's callbacks are taken from params.
  int16_t (*open)(void* context, void* iface, const PA_OPEN_PARAMS* params, void** connection);
  // Must make a read, write or execute blocked on the connection return.
  int16_t (*close)(void* context, void* connection);
  int16_t (*clear)(void* context, void* connection);
  int16_t (*config)(void* context, void* connection, const PA_OPEN_PARAMS* params);
  int16_t (*stat)(void* context, void* connection, void* status, uint32_t length);
  int16_t (*read)(void* context, void* connection, void* data, uint32_t length, PA_IO_RESULT* result,
                  uint32_t timeoutMs);
  int16_t (*write)(void* context, void* connection, const void* data, uint32_t length, PA_IO_RESULT* result,
                   uint32_t timeoutMs);
  int16_t (*execute)(void* context, void* connection, uint32_t function, void* input, void* output,
                     uintptr_t value, uint32_t timeoutMs);
  int16_t (*cancel)(void* context, void* connection, uint32_t jobPA);
} PA_TEST_EXTENSION;

// 0, PA_ERR_ALREADY_INITIATED when the module name is taken, PA_ERR_PARAMETER
// for a missing record or name.
GDI_EXPORT int16_t pa_testRegisterExtension(const PA_TEST_EXTENSION* extension);

// Concludes and closes everything of the module and returns once no call is
// inside it any more; afterwards its context may be destroyed. Must not be
// called from inside one of the module's own functions. 0 or PA_ERR_EXTENSION.
GDI_EXPORT int16_t pa_testDeregisterExtension(const char* moduleName);

// Reports a device event of an open connection to the driver's event
// callback, on an adapter thread. 0 or PA_ERR_UNKNOWN_DEVICE.
GDI_EXPORT int16_t pa_testRaiseEvent(int16_t connectionId, uint32_t eventId, void* eventMsg);

// How many registrations of (name, thread id) ksv_registerDriver holds.
GDI_EXPORT int32_t pa_testDriverRegistrations(const char* name, uint32_t threadId);

// The objects the adapter holds for its callers right now: timers not
// killed and not run out, semaphores and mutexes not deleted, debug channels
// not closed, interfaces initiated and connections open. A test compares two
// counts to see that what it loaded and unloaded left nothing behind.
typedef struct PA_TEST_LIVE_HANDLES {
  uint32_t timers;
  uint32_t semaphores;
  uint32_t mutexes;
  uint32_t debugChannels;
  uint32_t interfaces;
  uint32_t connections;
} PA_TEST_LIVE_HANDLES;

// 0, or PA_ERR_PARAMETER without a record.
GDI_EXPORT int16_t pa_testLiveHandles(PA_TEST_LIVE_HANDLES* handles);

// How many blocks os_allocate and os_reallocate have handed out and
// os_free has not taken back yet: a test compares two counts to see that
// what it allocated through the adapter was freed.
GDI_EXPORT uint32_t pa_testLiveBlocks(void);

// How many LP-timer ticks are in progress right now: counted from before
// the pool thread may call the callback until the timer's next tick is
// queued or the timer has ended. A test that reads 0 after killing its
// timers knows that no callback runs or is called any more, and that every
// timer that ran out is gone.
GDI_EXPORT uint32_t pa_testRunningCallbacks(void);

// The name of the timers' pool threads (pthread_setname_np), by which a
// test tells them among the process's threads.
#define PA_TIMER_THREAD_NAME "PaTimerPool"

// Waits up to timeoutMs (real milliseconds) until the timers' pool of
// threads, which shrinks when idle, has at most `most` threads, and joins
// those that have left. Answers how many threads the pool has.
GDI_EXPORT uint32_t pa_testWaitTimerThreads(uint32_t most, uint32_t timeoutMs);
// Wakes the pool's thread that watches the timers' deadlines and waits up to
// timeoutMs (real milliseconds) until it has looked at the timers once more
// and gone back to waiting, or has left the pool. Answers 0 when no such
// thread runs or the time ran out, else 1. A test knows that the watching
// thread has seen what the test made of the timers before the call.
GDI_EXPORT int32_t pa_testTimerWatcherLooked(uint32_t timeoutMs);
// The most threads the timers' pool had at once (those being started
// included) since the last call with restart non-zero, which begins a new
// count from the threads the pool has now. A benchmark reads how far the
// pool grew under its load.
GDI_EXPORT uint32_t pa_testTimerThreadPeak(int32_t restart);

// The due time of the tick that the calling thread runs, in nanoseconds of
// the monotonic clock (std::chrono::steady_clock); 0 outside a timer
// callback. A benchmark measures how late each tick runs.
GDI_EXPORT int64_t pa_testTickDue(void);

// How many waits in os_waitMutex have ended with PA_ERR_TIMEOUT since the
// library loaded: a test compares two counts to see that a lock's time-out
// was never needed.
GDI_EXPORT uint32_t pa_testMutexTimeouts(void);

// How many threads wait in os_waitMutex for the mutex right now (0 for an
// unknown handle): a test waits for a thread to have reached its wait.
GDI_EXPORT uint32_t pa_testMutexWaiters(uint32_t mutex);

// Called on the releasing thread right after a release that left the mutex
// free, with its handle: a test holds that thread there to open the window
// in which the next holder works. Null removes it; the hook must return.
typedef void (*PA_TEST_RELEASE_HOOK)(void* context, uint32_t mutex);
GDI_EXPORT void pa_testSetMutexReleaseHook(PA_TEST_RELEASE_HOOK hook, void* context);

// os_time for rules of seconds and hours: with hold non-zero os_time stands
// still at its current reading until it is called with 0; advance moves
// every later reading forward by the milliseconds (for the rest of the
// process). The clock of timers, delays and waits (os_clock) is untouched.
GDI_EXPORT void pa_testHoldTime(int32_t hold);
GDI_EXPORT void pa_testAdvanceTime(uint32_t milliseconds);

// Called on the pool thread that runs a timer's tick: with
// PA_TEST_TICK_PICKED once the tick is taken from the deadline queue, before
// its callback is called, and with PA_TEST_TICK_OVER after the callback
// returned or was left out (the timer was killed in between). A test holds
// the thread in the first call to open the window between the two. Null
// removes it; the hook must return.
#define PA_TEST_TICK_PICKED 0
#define PA_TEST_TICK_OVER 1
typedef void (*PA_TEST_TICK_HOOK)(void* context, uint32_t timer, int32_t stage);
GDI_EXPORT void pa_testSetTickHook(PA_TEST_TICK_HOOK hook, void* context);
// The period in milliseconds (as os_setLPTimer was given it) of a timer not
// killed and not run out; 0 for a handle that names none. A tick hook tells
// by it the timer of one kind of work among the process's timers.
GDI_EXPORT uint32_t pa_testTimerPeriod(uint32_t timer);

// Puts os_clock forward by this many of its milliseconds, for good: a test
// lets a device time-out of minutes pass at once, while every wait, delay
// and I/O time-out keeps its length. os_time is pa_testAdvanceTime's. Run
// such a test in a process of its own.
GDI_EXPORT void pa_testAdvanceClock(uint32_t milliseconds);

}  // extern "C"
