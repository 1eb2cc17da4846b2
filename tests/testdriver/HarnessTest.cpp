// The test driver loaded as the coordinator loads drivers: exports, the
// entry points end to end, two drivers side by side, and unloading.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "DriverHarness.h"
#include "HarnessSession.h"
#include "PaTestControl.h"
#include "ProcessThreads.h"
#include "TestModule.h"
#include "TestScript.h"
#include "WaitUntil.h"
#include "Wexfort4_4.h"

namespace {

TEST(TestDriver, ExportsExactlyTheFourteenEntryPoints) {
  for (const char* path : {TEST_DRIVER_A, TEST_DRIVER_B, TEST_DRIVER_43}) {
    std::vector<std::string> exported = ExportedSymbols(path);
    std::sort(exported.begin(), exported.end());
    std::vector<std::string> expected(std::begin(CDriverHarness::kEntryPoints),
                                      std::end(CDriverHarness::kEntryPoints));
    EXPECT_EQ(exported, expected) << path;
  }
  CDriverHarness h;
  ASSERT_TRUE(h.Load(TEST_DRIVER_A)) << h.Error();
  EXPECT_NE(h.Write, nullptr);
}

TEST(TestDriver, EntryPointsEndToEnd) {
  Session s;
  s.Open(TEST_DRIVER_A);
  Record r;
  auto& h = s.h;
  EXPECT_EQ(h.CreateCommObject(s.vd, s.fn, kMemberValue, 301, 0, &r), 0);
  EXPECT_EQ(h.CreateCommObject(s.vd, s.fn, kMemberScript, 309, 0, &r), 0);
  int32_t value = 5;
  EXPECT_EQ(h.Write(s.vd, s.fn, kMemberValue, &value, 0, &r), 0);
  int32_t read = 0;
  EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 0, &r), 0);
  EXPECT_EQ(read, 5);
  int32_t runs = 0;
  EXPECT_EQ(h.Execute(s.vd, s.fn, kOperationRun, nullptr, &runs, 0, &r), 0);
  EXPECT_EQ(runs, 1);

  // A member that was not created.
  EXPECT_EQ(h.Write(s.vd, s.fn, kMemberSerial, &value, 0, &r), -1);
  EXPECT_EQ(r.e.Qual, 2);
  EXPECT_EQ(r.e.Grade, 7);
  EXPECT_EQ(r.e.Code, 3);
  // Null data and asynchronous calls.
  EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, nullptr, 0, &r), -15);
  EXPECT_EQ(h.Cancel(s.vd, 0, 0, &r), -1);
  EXPECT_EQ(r.e.Grade, 10);
  EXPECT_EQ(r.e.Code, 2);  // GDIERROR_EXE_CA_CANC_NP

  // Scripted failures of a step.
  ASSERT_EQ(s.Script("value.ReadRun", {kActThrowBadAlloc, kActThrowCode, kActThrowOther}), 0);
  EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 0, &r), -1);
  EXPECT_EQ(r.e.Qual, 2);
  EXPECT_EQ(r.e.Grade, 3);
  EXPECT_EQ(r.e.Code, 1);  // GDIERROR_EXE_RE_MEM_UNA
  EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 0, &r), -1);
  EXPECT_EQ(r.e.Grade, 2);
  EXPECT_EQ(r.e.Code, 6);                                         // the thrown code -32741
  EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 0, &r), -2);  // GDIERROR_CALL_NOTRUN
  ASSERT_EQ(s.Script("run.Run", {GDIERROR_EXE_AE_HW_ERR}), 0);
  EXPECT_EQ(h.Execute(s.vd, s.fn, kOperationRun, nullptr, &runs, 0, &r), -1);
  EXPECT_EQ(r.e.Code, 8);

  // Continued and accepted work completes through the callback.
  ASSERT_EQ(s.Script("run.Run", {kActContinued}), 0);
  EXPECT_EQ(h.Execute(s.vd, s.fn, kOperationRun, nullptr, &runs, 55, &r), 2);
  ASSERT_TRUE(h.WaitForCompletions(1));
  ASSERT_EQ(s.Script("value.ReadRun", {kActAccepted}), 0);
  EXPECT_EQ(h.Read(s.vd, s.fn, kMemberValue, &read, 56, &r), 1);
  ASSERT_TRUE(h.WaitForCompletions(2));
  std::vector<CDriverHarness::Completion> done = h.Completions();
  EXPECT_EQ(done[0].jobCO, 55u);
  EXPECT_EQ(done[1].jobCO, 56u);
  EXPECT_EQ(done[1].qual, 0);

  // Delete everything and conclude.
  ASSERT_EQ(s.Transition(12), 0);  // CHECK
  ASSERT_EQ(s.Transition(15), 0);  // EVALUATION
  uint32_t glob = 0;
  EXPECT_EQ(h.DeleteCommObject(s.vd, s.fn, kMemberValue, &glob, 0, &r), 0);
  EXPECT_EQ(glob, 301u);
  EXPECT_EQ(h.DeleteCommObject(s.vd, s.fn, kMemberScript, &glob, 0, &r), 0);
  EXPECT_EQ(h.DeleteFuncObject(s.vd, s.fn, 0, &r), 0);
  ASSERT_EQ(s.Transition(17), 0);  // ClearAllObject: back to INITIALIZED
  EXPECT_EQ(h.Conclude(s.vd, 0, &r), 0);
  EXPECT_EQ(h.Conclude(s.vd, 0, &r), -1);  // gone
  EXPECT_EQ(h.DeleteFuncObject(s.control, s.transitions, 0, &r), 0);
  EXPECT_EQ(h.Conclude(s.control, 0, &r), 0);
  EXPECT_EQ(h.Attach(), 0);  // no control VD any more
}

TEST(TestDriver, FrameChecksBeforeAndAfterAttach) {
  CDriverHarness h;
  ASSERT_TRUE(h.Load(TEST_DRIVER_A)) << h.Error();
  Record r;
  int32_t data = 0;
  // Before any attach a job number is refused: GDIERROR_CALL_NOTASYNC.
  EXPECT_EQ(h.Read(0, 0, 1, &data, 5, &r), -12);
  EXPECT_EQ(h.AttachFn(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(h.Read(0, 0, 1, &data, 5, &r), -12);
  EXPECT_EQ(r.e.Qual, 0);
  // The null data pointer is refused before the handle is looked at.
  EXPECT_EQ(h.Read(0, 0, 1, nullptr, 0, &r), -15);
  EXPECT_EQ(h.Read(0, 0, 1, &data, 0, &r), -1);
  EXPECT_EQ(r.e.Grade, 7);
  EXPECT_EQ(r.e.Code, 1);  // GDIERROR_EXE_AE_NO_VDHND
  EXPECT_EQ(h.Identify(0, nullptr, 0, &r), -1);
  EXPECT_EQ(r.e.Code, 6);  // GDIERROR_EXE_AE_DOM_ERROR
  EXPECT_EQ(h.Abort(0), -1);
  uint32_t handle = 9;
  EXPECT_EQ(h.Initiate(4711, &handle, nullptr, 0, &r), -1);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(r.e.Grade, 2);
  EXPECT_EQ(r.e.Code, 1);  // GDIERROR_EXE_DE_MODID_UNDEF
  // Init data for the control VD is refused and leaves nothing behind.
  int32_t init = 1;
  EXPECT_EQ(h.Initiate(0, &handle, &init, 0, &r), -1);
  EXPECT_EQ(r.e.Code, 4);  // GDIERROR_EXE_DE_DAT_ERR
  EXPECT_EQ(h.Initiate(0, &handle, nullptr, 0, &r), 0);
  EXPECT_EQ(handle, 0x56440001u);  // refused initiations issue no handle
  EXPECT_EQ(h.Conclude(handle, 0, &r), 0);
}

TEST(TestDriver, AsynchronousInitiateHandsOutTheHandle) {
  Session s;
  s.Open(TEST_DRIVER_A);
  ASSERT_EQ(s.h.CreateCommObject(s.vd, s.fn, kMemberScript, 309, 0, nullptr), 0);
  ASSERT_EQ(s.Script("vd.Initiate", {kActAccepted}), 0);
  TestInitData init{};
  std::strcpy(init.deviceName, "Later");
  uint32_t handle = 0;
  Record r;
  EXPECT_EQ(s.h.Initiate(kTestModuleId, &handle, &init, 61, &r), 1);
  EXPECT_NE(handle, 0u);
  ASSERT_TRUE(s.h.WaitForCompletions(1));
  EXPECT_EQ(s.h.Completions()[0].jobCO, 61u);
}

TEST(TestDriver, TwoDriversKeepSeparateSkeletonState) {
  CDriverHarness a, b;
  ASSERT_TRUE(a.Load(TEST_DRIVER_A)) << a.Error();
  ASSERT_TRUE(b.Load(TEST_DRIVER_B)) << b.Error();
  ASSERT_NE(reinterpret_cast<void*>(a.AttachFn), reinterpret_cast<void*>(b.AttachFn));
  ASSERT_EQ(a.Attach(), 0);
  ASSERT_EQ(b.Attach(), 0);
  Record r;
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(a.Initiate(0, &ca, nullptr, 0, &r), 0);
  // B has no control VD yet: its attach still succeeds, A's is refused.
  EXPECT_EQ(a.Attach(), -2);
  EXPECT_EQ(b.Attach(), 0);
  ASSERT_EQ(b.Initiate(0, &cb, nullptr, 0, &r), 0);
  EXPECT_EQ(ca, 0x56440001u);
  EXPECT_EQ(cb, 0x56440001u);
  GDI_IDENT_RECORD ia{}, ib{};
  ASSERT_EQ(a.Identify(ca, &ia, 0, &r), 0);
  ASSERT_EQ(b.Identify(cb, &ib, 0, &r), 0);
  EXPECT_STREQ(ia.DriverName, "GdiTestDriverA");
  EXPECT_STREQ(ib.DriverName, "GdiTestDriverB");
  os_free(ia.DriverName);
  os_free(ia.Factory);
  os_free(ib.DriverName);
  os_free(ib.Factory);
  EXPECT_EQ(a.Conclude(ca, 0, &r), 0);
  EXPECT_EQ(b.Abort(cb), 0);
}

TEST(TestDriver, UnloadLeavesNoAdapterObjectOpen) {
  {
    Session s;
    s.Open(TEST_DRIVER_A);
    Record r;
    ASSERT_EQ(s.h.CreateCommObject(s.vd, s.fn, kMemberScript, 309, 0, &r), 0);
    ASSERT_EQ(s.h.CreateCommObject(s.vd, s.fn, kMemberValue, 301, 0, &r), 0);
    // A running information report and an open VD at unload.
    ASSERT_EQ(s.Transition(12), 0);
    ASSERT_EQ(s.Transition(14), 0);  // WORKING
    TestCycleRecord cycle{kMemberValue, 1, 5, 0, 0};
    ASSERT_EQ(s.h.Execute(s.vd, s.fn, kOperationStartCycle, &cycle, nullptr, 0, &r), 0);
    ASSERT_TRUE(s.h.WaitForReports(2));
    s.h.Unload();
  }
  ExpectNoAdapterObjectLeft();
}

uint32_t LiveTimers() {
  PA_TEST_LIVE_HANDLES live{};
  pa_testLiveHandles(&live);
  return live.timers;
}

// The driver is unloaded while an information-report tick, the last of its
// count, is inside its step: the unload kills the timers of every job while
// the tick goes on to end its job, and neither waits for the other until a
// lock times out.
TEST(TestDriver, UnloadWhileAReportTickIsInsideItsStepNeedsNoLockTimeOut) {
  const uint32_t entered = os_createSem(0);
  const uint32_t release = os_createSem(0);
  ASSERT_NE(entered, 0u);
  ASSERT_NE(release, 0u);
  const uint32_t timeouts = pa_testMutexTimeouts();
  {
    Session s;
    s.Open(TEST_DRIVER_A);
    Record r;
    ASSERT_EQ(s.h.CreateCommObject(s.vd, s.fn, kMemberScript, 309, 0, &r), 0);
    ASSERT_EQ(s.h.CreateCommObject(s.vd, s.fn, kMemberValue, 301, 0, &r), 0);
    ASSERT_EQ(s.Transition(12), 0);
    ASSERT_EQ(s.Transition(14), 0);  // WORKING
    ASSERT_EQ(s.Script("hold.entered", {static_cast<int32_t>(entered)}), 0);
    ASSERT_EQ(s.Script("hold.release", {static_cast<int32_t>(release)}), 0);
    ASSERT_EQ(s.Script("value.ReadRun", {kActHold}), 0);
    const uint32_t timers = LiveTimers();
    TestCycleRecord cycle{kMemberValue, 1, 1, 1, 0};  // one tick
    ASSERT_EQ(s.h.Execute(s.vd, s.fn, kOperationStartCycle, &cycle, nullptr, 0, &r), 0);
    ASSERT_EQ(os_waitSem(entered, 20000), PA_OK);
    auto unload = std::async(std::launch::async, [&] { s.h.Unload(); });
    // The unload has begun: it has killed the report's timer.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         LiveTimers() > timers && std::chrono::steady_clock::now() < end;) {
      std::this_thread::yield();
    }
    EXPECT_EQ(LiveTimers(), timers);
    EXPECT_EQ(os_releaseSem(release), PA_OK);
    ASSERT_EQ(unload.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }
  EXPECT_EQ(pa_testMutexTimeouts(), timeouts);
  os_deleteSem(entered);
  os_deleteSem(release);
  ExpectNoAdapterObjectLeft();
}

std::vector<uint32_t> LiveHandles() {
  PA_TEST_LIVE_HANDLES live{};
  pa_testLiveHandles(&live);
  return {live.timers, live.semaphores, live.mutexes, live.debugChannels, live.interfaces, live.connections};
}

// Every continuation of a job runs on an adapter timer: after a thousand of
// them and the unload of the driver, the adapter holds no more objects than
// before, and its timer threads, idle, have left.
TEST(TestDriver, AThousandContinuationsLeaveNoAdapterObjectAndNoThreadBehind) {
  // A runtime helper that comes with the first thread of a process (a
  // sanitizer's) is there before the count; the thread that brought it is
  // not, and neither are the timer threads an earlier test left.
  ASSERT_TRUE(gditest::RunOnAThreadUntilUnlisted([] {}));
  ASSERT_EQ(pa_testWaitTimerThreads(0, 60000), 0u);
  ASSERT_TRUE(gditest::WaitUntilNoThreadNamed(PA_TIMER_THREAD_NAME));
  const size_t threads = gditest::ProcessThreadCount();
  const std::vector<uint32_t> handles = LiveHandles();
  {
    Session s;
    s.Open(TEST_DRIVER_A);
    Record r;
    ASSERT_EQ(s.h.CreateCommObject(s.vd, s.fn, kMemberScript, 309, 0, &r), 0);
    // One after the other: a continued run phase takes the next scripted
    // action too.
    constexpr int kContinuations = 1000;
    for (uint32_t job = 1; job <= kContinuations; ++job) {
      ASSERT_EQ(s.Script("run.Run", {kActContinued}), 0);
      int32_t runs = 0;
      ASSERT_EQ(s.h.Execute(s.vd, s.fn, kOperationRun, nullptr, &runs, job, &r), 2);
      ASSERT_TRUE(s.h.WaitForCompletions(job));
    }
    TestScriptRecord calls{};
    std::strcpy(calls.key, "run.Run");
    ASSERT_EQ(s.h.Read(s.vd, s.fn, kMemberScript, &calls, 0, &r), 0);
    EXPECT_EQ(calls.calls, 2 * kContinuations) << "each job's run phase, then its continuation's";
    s.h.Unload();
  }
  EXPECT_EQ(LiveHandles(), handles);
  // The pool's threads leave after a while without work; the adapter tells
  // when they have and joins them.
  EXPECT_EQ(pa_testWaitTimerThreads(0, 60000), 0u);
  EXPECT_TRUE(gditest::WaitUntilNoThreadNamed(PA_TIMER_THREAD_NAME)) << "a timer thread left behind";
  EXPECT_EQ(gditest::ProcessThreadCount(), threads);
}

TEST(TestDriver, LoadAndUnloadWithoutCallsLeavesNothing) {
  {
    CDriverHarness h;
    ASSERT_TRUE(h.Load(TEST_DRIVER_B)) << h.Error();
  }
  ExpectNoAdapterObjectLeft();
}

}  // namespace
