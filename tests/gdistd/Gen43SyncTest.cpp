// The 4.3 generation's adapter binding and locks: not-bound codes, failure
// lines, mutexes and semaphores without trace lines.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GDIMutex.h"
#include "PA_API4.h"
#include "TestSupport.h"

// Exercises the 4.3 adapter binding in two states, with nothing resolved and with only the debug
// channel resolved, and then the locks built on it. The fully unbound case re-runs itself in a
// child process that is handed a GDI_PA_HIDE setting, while the failure-line case gives its own
// resolver to a local CPA_API4_3 object. Log output is checked by reading the channel's file back
// through ScopedLogDir.
extern "C" void* getFuncAddress(uint32_t interfaceVersion, const char* name);

namespace {

// Value for GDI_PA_HIDE, joined by commas without blanks. An entry left out that still resolved
// would make GetResolvedCount nonzero in the child, so new adapter entries belong here too.
const char* const kAllAdapterNames =
    "io_initiate,io_conclude,io_open,io_close,io_clear,io_config,io_stat,io_cancel,io_read,io_write,"
    "io_execute,os_allocate,os_reallocate,os_free,os_clock,os_time,os_delay,os_settimer,os_killtimer,"
    "os_setLPTimer,os_killLPTimer,os_createSem,os_deleteSem,os_waitSem,os_releaseSem,os_createMutex,"
    "os_deleteMutex,os_waitMutex,os_releaseMutex,os_getLPNumber,os_openDebug,os_closeDebug,os_writeDebug";

TEST(Gen43Binding, EveryHiddenEntryAnswersItsNotBoundCode) {
  // The parent only starts this same test again in a child and requires the result 0. The checks
  // below run in the child, so hiding the entries leaves the parent's binding alone.
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({std::string("GDI_PA_HIDE=") + kAllAdapterNames}), 0);
    return;
  }
  CPA_API4_3& pa = GetPA();
  EXPECT_EQ(pa.GetResolvedCount(), 0);
  PA_IO_RESULT io{};
  PA_OPEN_PARAMS open{};
  char byte = 0;
  const int16_t ioCodes[] = {pa.io_initiate("m", "i"),
                             pa.io_conclude(1),
                             pa.io_open(&open),
                             pa.io_close(1),
                             pa.io_clear(1),
                             pa.io_config(1, &open),
                             pa.io_cancel(1, 1),
                             pa.io_read(1, &byte, 1, &io, 0, 10),
                             pa.io_write(1, &byte, 1, &io, 0, 10),
                             pa.io_execute(1, 0, nullptr, nullptr, 0, 0, 10)};
  for (int16_t r : ioCodes) EXPECT_EQ(r, -25);
  // The os_ entries share another not-bound code than the io_ entries: -91 here, -25 above.
  const int16_t osCodes[] = {pa.os_free(&byte),         pa.os_killLPTimer(1),      pa.os_deleteSem(1, "s"),
                             pa.os_waitSem(1, 0),       pa.os_releaseSem(1, "s"),  pa.os_deleteMutex(1, "m"),
                             pa.os_waitMutex(1, 0),     pa.os_releaseMutex(1, "m"), pa.os_writeDebug(1, "x")};
  for (int16_t r : osCodes) EXPECT_EQ(r, -91);
  // Entries that return a pointer or a handle cannot carry a code, so they answer null or 0.
  EXPECT_EQ(pa.os_allocate(4), nullptr);
  EXPECT_EQ(pa.os_createMutex("m"), 0u);

  // Locks without an adapter object refuse at once.
  CGDIMutex mutex(100, "Unbound");
  EXPECT_EQ(mutex.GetHandle(), 0u);
  EXPECT_EQ(mutex.Lock(), GDIERROR_EXE_AP_APP_UNR);
  EXPECT_EQ(mutex.Unlock(), GDIERROR_EXE_AP_APP_UNR);
  CGDISemaphore semaphore(1, 100, "Unbound");
  EXPECT_EQ(semaphore.Lock(), GDIERROR_EXE_AP_APP_UNR);
  EXPECT_EQ(semaphore.Unlock(), GDIERROR_EXE_AP_APP_UNR);
  // The variant with a call context records the refusal.
  CCommTask task(GDI_Read_Call);
  EXE_ERROR record{};
  EXPECT_EQ(mutex.Lock(&task, &record), GDIERROR_EXE_AP_APP_UNR);
  EXPECT_EQ(task.GetCode(), GDIERROR_EXE_AP_APP_UNR);
  EXPECT_EQ(record.Grade, 1);
}

// Only the debug channel is bound, so that failure lines can be read.
void* ResolveDebugOnly(uint32_t version, const char* name) {
  // Both conditions must hold: os_writeDebug passes, while os_waitSem starts with os_ but lacks
  // "Debug" and stays unbound.
  if (std::strncmp(name, "os_", 3) == 0 && std::strstr(name, "Debug") != nullptr)
    return getFuncAddress(version, name);
  return nullptr;
}

TEST(Gen43Binding, FailureLinesCarryTheGenerationsPrefix) {
  ScopedLogDir dir;
  CPA_API4_3 pa("Gen43Binding", &ResolveDebugOnly);
  ASSERT_EQ(pa.UseDebug(true), 0);
  pa.SetErrorTrace(true);
  PA_IO_RESULT io{};
  char byte = 0;
  pa.io_read(1, &byte, 1, &io, 0, 10);
  // Fails like its neighbours but adds no line, which is why three failing calls leave two lines.
  pa.os_waitSem(1, 0);
  pa.os_releaseMutex(3, "AccessConnection");
  pa.UseDebug(false);
  std::vector<std::string> lines = dir.ReadLines("Gen43Binding");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "CPA_API4_3::io_read()      PA-ERROR: <-25>  Function not supported by Extension.");
  // The lock's name appears twice, once inside the call's parentheses and once as a field of its
  // own.
  EXPECT_EQ(lines[1],
            "CPA_API4_3::os_releaseMutex(AccessConnection)   (AccessConnection)   PA-ERROR: <-91>  "
            "Operation failed.");
}

TEST(Gen43Locks, DefaultNamesAndWaits) {
  CGDIMutex mutex;
  EXPECT_EQ(mutex.GetName(), "GDIMutex");
  EXPECT_EQ(mutex.GetTimeout(), 0xFFFFFFFFu);
  CGDISemaphore semaphore(2, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(semaphore.GetName(), "GDISemaphore");
  EXPECT_EQ(semaphore.Lock(), 0);
  EXPECT_EQ(semaphore.Lock(), 0);
  // Both units are taken by now. The explicit 0 replaces the object's own timeout of 0xFFFFFFFF,
  // so the call returns at once. It acquired nothing, so only two Unlock calls follow.
  EXPECT_EQ(semaphore.Lock(0), PA_ERR_TIMEOUT);
  EXPECT_EQ(semaphore.Unlock(), 0);
  EXPECT_EQ(semaphore.Unlock(), 0);
  EXPECT_EQ(semaphore.GetCount(), 2u);
  // The skeleton's own locks carry their role as their name.
  EXPECT_EQ(GDILockName("RequestConnection", "AccessConnection"), "AccessConnection");
}

TEST(Gen43Locks, HolderReentersAndWritesNoLines) {
  ScopedLogDir dir;
  // The channel is open during the whole test; without it the empty file checked at the end would
  // prove nothing about the locks.
  ScopedDebugChannel channel("Gen43Locks");
  CGDIMutex mutex(5000, "Reentered");
  ASSERT_NE(mutex.GetHandle(), 0u);
  ASSERT_EQ(mutex.Lock(), 0);
  // Second lock by the same thread: it succeeds and raises the count to 2, so two Unlock calls are
  // needed before another thread can enter.
  ASSERT_EQ(mutex.Lock(100), 0);
  EXPECT_EQ(mutex.GetLockCount(), 2);
  // Held: another thread does not get it.
  EXPECT_EQ(std::async(std::launch::async, [&] { return mutex.Lock(0); }).get(), PA_ERR_TIMEOUT);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(mutex.GetLockCount(), 0);
  EXPECT_EQ(std::async(std::launch::async,
                       [&] {
                         int16_t r = mutex.Lock(0);
                         // Released on the thread that locked it, because the mutex belongs to its
                         // holding thread and this one ends with the lambda.
                         if (r == 0) mutex.Unlock();
                         return r;
                       })
                .get(),
            0);
  EXPECT_EQ(dir.ReadFile("Gen43Locks"), "");
}

}  // namespace
