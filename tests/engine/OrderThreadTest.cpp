// Driver calls on the order thread against the fake driver: time-outs and
// busy refusals, the job table, faults inside the driver and their reports
// on the exception thread, the loading of a driver library and its
// alignment answer, and the thread's registration with the adapter.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "COErr.h"
#include "DriverGates.h"
#include "DriverProtocolFile.h"
#include "EngineGlobals.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "ExceptionThread.h"
#include "FakeDriverControl.h"
#include "GDIData.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "OrderThread.h"
#include "OutputCapture.h"
#include "PABinding.h"
#include "PaTestControl.h"
#include "RecordingEngineCallback.h"
#include "TestFiles.h"
#include "WaitUntil.h"

namespace {

std::string Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

// The control of a fake driver library, loaded by the test first so that
// the engine's load finds the same library.
const FAKE_DRIVER_CONTROL* Control(const char* path, void*& handle) {
  handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return nullptr;
  }
  auto control = reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(handle, "GdiFakeDriver_Control"));
  return control != nullptr ? control() : nullptr;
}

using enginetest::COrderCallGate;
using enginetest::ProtocolFile;
using enginetest::ProtocolLinesSince;
using enginetest::ProtocolSize;

// An object of kinds 0 to 4 that the calls are made for.
class CTarget : public GDIINSTANCE {
 public:
  explicit CTarget(GDIDRIVER* driver) : GDIINSTANCE(STRING("Target"), STRING("target"), eKindParameter, driver) {}
  uint32_t GetVDHandle() override { return 7; }
  VDCONNECTION* GetVDObj() override { return nullptr; }
};

// A loaded fake driver with its order and exception threads, the driver
// protocol in a private file.
class OrderThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_control = Control(FAKE_DRIVER, m_library);
    ASSERT_NE(m_control, nullptr);
    m_control->reset();
    m_protocolStart = ProtocolSize();
    m_driver = m_engine.CreateGDIDriver(STRING(FAKE_DRIVER), true);
    ASSERT_NE(m_driver, nullptr);
    ASSERT_EQ(m_driver->LoadDriver(), 0);
    ASSERT_EQ(m_driver->GetExceptionTablePtr()->Init(1, 1), 0);
    m_driver->Sinks().Join(&m_owner, &m_owner, true);
    m_exceptionThread = new CEXCEPTIONTHREAD(0, m_driver->GetExceptionTablePtr(), &m_driver->Sinks());
    ASSERT_TRUE(m_exceptionThread->Start());
    m_orderThread = new CGDIORDERTHREAD(0, m_driver, CallTimeout(), m_driver->GetExceptionTablePtr(), &JobTable());
    ASSERT_TRUE(m_orderThread->Start());
    m_target = new CTarget(m_driver);
    ASSERT_NE(m_target->GetResultRef(), nullptr);
  }

  void TearDown() override {
    if (m_control != nullptr) {
      m_control->release();
    }
    delete m_orderThread;
    delete m_exceptionThread;
    delete m_target;
    m_engine.DeleteGDIDriver(m_driver);
    if (m_library != nullptr) {
      dlclose(m_library);
    }
  }

  bool ProtocolHas(const std::string& text) {
    for (const std::string& line : ProtocolLinesSince(m_protocolStart)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Calls that must not time out get all the time a loaded machine may need.
  virtual uint32_t CallTimeout() const { return 30000; }

  int16_t Read(uint32_t jobNumber = 0) { return m_orderThread->GDI_Read(jobNumber, m_target->GetResultRef(), m_target); }

  void* m_library = nullptr;
  const FAKE_DRIVER_CONTROL* m_control = nullptr;
  size_t m_protocolStart = 0;
  GDIENGINE m_engine;
  GDIDRIVER* m_driver = nullptr;
  CRecordingEngineCallback m_owner;
  CEXCEPTIONTHREAD* m_exceptionThread = nullptr;
  CGDIORDERTHREAD* m_orderThread = nullptr;
  CTarget* m_target = nullptr;
};

// The caller waits only briefly for a call, which the test holds. The
// order thread takes back a call it has not begun when that wait ends: so
// that a starved order thread cannot make a held call miss the driver, a
// caller begins its wait only once the thread has begun the call it handed
// over, and a call that must answer within the wait is awaited to its end.
class OrderThreadHeldCallTest : public OrderThreadTest {
 protected:
  void SetUp() override {
    OrderThreadTest::SetUp();
    m_gate = std::make_unique<COrderCallGate>(COrderCallGate::EAwait::kBegun);
  }
  void TearDown() override {
    EXPECT_FALSE(m_gate->Late()) << "the order thread took a call up only after the gate's patience";
    m_gate.reset();
    OrderThreadTest::TearDown();
  }
  uint32_t CallTimeout() const override { return 100; }

  // The test's own use of the order thread's points.
  void AlsoAt(std::function<void(int32_t point)> also) {
    if (!also) return m_gate->Also(nullptr);
    m_gate->Also([this, also = std::move(also)](int32_t point, void* object) {
      if (object == m_orderThread) also(point);
    });
  }
  // The answer of a call that the driver answers at once.
  template <class TCall>
  int16_t ToItsEnd(TCall call) {
    return m_gate->Awaiting(COrderCallGate::EAwait::kEnded, call);
  }

  std::unique_ptr<COrderCallGate> m_gate;
};

TEST_F(OrderThreadHeldCallTest, HeldCallTimesOutAndRefusesTheNextUntilItEnds) {
  m_control->setHold(true);
  EXPECT_EQ(Read(), COERR_TIMEOUT);
  ASSERT_TRUE(m_control->waitHeld(30000));
  EXPECT_TRUE(ProtocolHas("Time out command  - 8 -"));

  EXPECT_EQ(Read(), COERR_TIMEOUT);
  EXPECT_TRUE(ProtocolHas("Task (8) already in execution : return -1004 for GDI_Read"));
  EXPECT_FALSE(ProtocolHas("Coordinator is waiting.")) << "the running call shows itself busy";
  EXPECT_EQ(m_control->callCount("GDI_Read"), 1u) << "the refused call never reached the driver";

  m_control->release();
  ASSERT_TRUE(m_orderThread->WaitForCallEnd(30000));
  EXPECT_EQ(ToItsEnd([this] { return Read(); }), 0);
  EXPECT_EQ(m_control->callCount("GDI_Read"), 2u);
}

// A call handed over while the order thread records the end of a call whose
// caller gave up waiting: it is refused as busy (-1004), instead of being
// taken for the call that ended and answered with that call's result
// without ever reaching the driver. The test points stop the order thread
// in that moment until the second call has been handed over or answered.
TEST_F(OrderThreadHeldCallTest, ACallDuringTheEndOfATimedOutCallIsRefusedNotAnsweredForIt) {
  m_control->setHold(true);
  EXPECT_EQ(Read(), COERR_TIMEOUT);
  ASSERT_TRUE(m_control->waitHeld(30000));
  struct TGate {
    std::function<int16_t()> read;
    std::mutex lock;
    std::condition_variable changed;
    std::thread second;
    bool handedOver = false;
    bool answered = false;
    int16_t answer = 1;
  } gate;
  gate.read = [this] { return Read(); };
  AlsoAt([g = &gate](int32_t point) {
    std::unique_lock<std::mutex> guard(g->lock);
    if (point == eTestPointOrderCallHandedOver) {
      g->handedOver = true;
      g->changed.notify_all();
    } else if (point == eTestPointOrderCallEnds && !g->second.joinable()) {
      g->second = std::thread([g] {
        const int16_t answer = g->read();
        std::lock_guard<std::mutex> done(g->lock);
        g->answer = answer;
        g->answered = true;
        g->changed.notify_all();
      });
      g->changed.wait(guard, [g] { return g->handedOver || g->answered; });
    }
  });
  m_control->release();
  {
    std::unique_lock<std::mutex> guard(gate.lock);
    ASSERT_TRUE(gate.changed.wait_for(guard, std::chrono::seconds(60), [&] { return gate.answered; }));
  }
  gate.second.join();
  AlsoAt(nullptr);
  EXPECT_EQ(gate.answer, COERR_TIMEOUT) << "answered for the call that ended";
  // In flight, no longer busy: the refusal names the call the coordinator
  // still waits for.
  EXPECT_TRUE(ProtocolHas("Coordinator is waiting.  - 8 -"));
  EXPECT_EQ(m_control->callCount("GDI_Read"), 1u);
  ASSERT_TRUE(m_orderThread->WaitUntilIdle(30000));
  EXPECT_EQ(ToItsEnd([this] { return Read(); }), 0);
  EXPECT_EQ(m_control->callCount("GDI_Read"), 2u);
}

// A wait for the end of a target's timed-out call ends only once the order
// thread takes the next call: while the thread still records that call's
// end, the next one would be refused as busy (a deletion that follows its
// object's timed-out call would never reach the driver). A wait for another
// object does not wait for that end. The test point stops the thread in
// that moment and asks the waits there.
TEST_F(OrderThreadHeldCallTest, AWaitForATimedOutCallEndsOnlyWhenTheNextCallIsTaken) {
  m_control->setHold(true);
  EXPECT_EQ(Read(), COERR_TIMEOUT);
  ASSERT_TRUE(m_control->waitHeld(30000));
  struct TSeen {
    bool asked = false;
    bool ended = false;
    bool otherEnded = false;
    int16_t next = 0;
  } seen;
  CTarget other(m_driver);
  AlsoAt([this, &seen, &other](int32_t point) {
    if (point != eTestPointOrderCallEnds || seen.asked) return;
    seen.asked = true;
    seen.ended = m_orderThread->WaitUntilCallEnds(m_target, 0);
    seen.otherEnded = m_orderThread->WaitUntilCallEnds(&other, 0);
    seen.next = Read();
  });
  m_control->release();
  ASSERT_TRUE(m_orderThread->WaitUntilIdle(30000));
  AlsoAt(nullptr);
  ASSERT_TRUE(seen.asked);
  EXPECT_EQ(seen.next, COERR_TIMEOUT) << "the thread still records the call's end";
  EXPECT_FALSE(seen.ended) << "the wait ended while the next call is refused";
  EXPECT_TRUE(seen.otherEnded) << "a wait for another object waited for this call's end";
  EXPECT_TRUE(m_orderThread->WaitUntilCallEnds(m_target, 0));
  EXPECT_EQ(ToItsEnd([this] { return Read(); }), 0);
  EXPECT_EQ(m_control->callCount("GDI_Read"), 2u) << "the refused call never reached the driver";
}

// The text list that a synchronous call's driver writes after its caller
// gave up waiting is taken by no one: the next call frees it.
TEST_F(OrderThreadHeldCallTest, TheTextListOfACallItsCallerGaveUpOnIsFreed) {
  const uint32_t blocks = pa_testLiveBlocks();
  m_control->setResult(-5, 1, 2, 3, "late");
  m_control->setHold(true);
  EXE_ERROR own{};
  EXPECT_EQ(m_orderThread->GDI_Read(0, m_target->GetResultRef(), m_target, &own), COERR_TIMEOUT);
  EXPECT_EQ(own.pText, nullptr) << "the call did not end for its caller";
  ASSERT_TRUE(m_control->waitHeld(30000));
  m_control->release();
  ASSERT_TRUE(m_orderThread->WaitForCallEnd(30000));
  m_control->setResult(0, 0, 0, 0, nullptr);
  EXPECT_EQ(ToItsEnd([&] { return m_orderThread->GDI_Read(0, m_target->GetResultRef(), m_target, &own); }),
            0);
  EXPECT_EQ(own.pText, nullptr);
  EXPECT_EQ(pa_testLiveBlocks(), blocks) << "the late text list is freed";
}

// A caller that gives up while the thread has begun its call but not yet
// shown itself busy leaves the call to the thread: the next call is refused
// (the coordinator still waits for the call in flight) and never replaces
// the call the driver is given.
TEST_F(OrderThreadHeldCallTest, ACallBegunButNotYetBusyRefusesTheNext) {
  struct TGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool open = false;
  } gate;
  AlsoAt([g = &gate](int32_t point) {
    if (point != eTestPointOrderCallBegun) return;
    std::unique_lock<std::mutex> lock(g->mutex);
    if (g->held) return;  // only the first call
    g->held = true;
    g->changed.notify_all();
    g->changed.wait(lock, [&] { return g->open; });
  });
  EXPECT_EQ(Read(), COERR_TIMEOUT);
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate.held; }));
  }
  GDI_STATUS_RECORD status{};
  const uintptr_t argument = reinterpret_cast<uintptr_t>(&status);
  EXPECT_EQ(m_orderThread->GDI_Status(argument, 0, m_target->GetResultRef(), m_target), COERR_TIMEOUT);
  EXPECT_TRUE(ProtocolHas("Coordinator is waiting.  - 8 -"));
  EXPECT_FALSE(ProtocolHas("already in execution")) << "the thread does not show itself busy yet";
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(m_orderThread->WaitForCallEnd(30000));
  AlsoAt(nullptr);
  EXPECT_EQ(m_control->callCount("GDI_Read"), 1u);
  EXPECT_EQ(m_control->callCount("GDI_Status"), 0u);
}

TEST_F(OrderThreadTest, OnlyAnAcceptedAsynchronousJobStaysInTheJobTable) {
  const uint32_t before = JobTable().Count();
  EXPECT_EQ(Read(0), 0);
  EXPECT_EQ(JobTable().Count(), before) << "job number 0 never touches the table";

  const uint32_t accepted = GDIDRIVER::NextJobNumber();
  m_control->setResult(COERR_ASYNC_OK, 0, 0, 0, nullptr);
  EXPECT_EQ(Read(accepted), COERR_ASYNC_OK);
  TAsyncCom entry;
  ASSERT_EQ(JobTable().Find(accepted, entry), 0);
  EXPECT_EQ(entry.target, m_target);
  EXPECT_EQ(entry.callCode, CGDIORDERTHREAD::eRead);
  EXPECT_EQ(entry.jobNumber, accepted);
  EXPECT_EQ(m_target->GetLastJobId(), accepted);

  for (int16_t result : {int16_t{0}, int16_t{-3}}) {
    const uint32_t job = GDIDRIVER::NextJobNumber();
    m_control->setResult(result, 1, 2, 3, "text");
    EXPECT_EQ(Read(job), result);
    EXPECT_NE(JobTable().Find(job, entry), 0) << result;
    EXPECT_EQ(*m_target->GetResultRef()->qual, 1);
    EXPECT_EQ(*m_target->GetResultRef()->code, 3);
    ASSERT_NE(*m_target->GetResultRef()->textList, nullptr);
    PaFree(*m_target->GetResultRef()->textList);
    *m_target->GetResultRef()->textList = nullptr;
  }
  JobTable().Remove(accepted);
}

TEST_F(OrderThreadTest, FaultInsideTheDriverBecomesACodeAndOneReport) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer delivers signals itself and cannot host the signal guard";
#endif
  const struct {
    int32_t fault;
    int16_t code;
  } cases[] = {{eFakeWriteNull, -2000}, {eFakeDivideByZero, -2012}};
  size_t reports = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    m_control->setFault(c.fault);
    gditest::COutputCapture error(STDERR_FILENO);
    EXPECT_EQ(Read(), c.code);
    EXPECT_NE(error.Finish().find("$ Exception: GDI driver processing"), std::string::npos);
    ++reports;
    ASSERT_TRUE(m_owner.WaitForCalls(reports));
    const CRecordingEngineCallback::TCall call = m_owner.Calls().back();
    EXPECT_EQ(call.slot, "Exception");
    EXPECT_EQ(call.object, m_target);
    EXPECT_EQ(call.code, c.code);
    EXPECT_EQ(call.threadName, "EXCEPTIONTHREAD");
  }
  EXPECT_TRUE(ProtocolHas("<!EXCEPTION!> -2000"));
  EXPECT_TRUE(ProtocolHas("Rip:"));
  m_control->setFault(eFakeNoFault);
  EXPECT_EQ(Read(), 0) << "the order thread survives";
  EXPECT_EQ(m_owner.Calls().size(), reports) << "one report per fault";
}

// Without an owner (an unload has begun) the exception thread takes the
// reports out of the queue and drops them.
TEST_F(OrderThreadTest, ReportsWithoutOwnerAreDropped) {
  m_driver->ReleaseEngineCallback(&m_owner);
  FIFO<TException>* exceptions = m_driver->GetExceptionTablePtr();
  ASSERT_EQ(exceptions->Push(static_cast<void*>(m_target), int32_t{-2001}), 0);
  ASSERT_EQ(exceptions->Push(static_cast<void*>(nullptr), int32_t{-2012}), 0);
  EXPECT_TRUE(gditest::WaitUntil([&] { return exceptions->Count() == 0; }, std::chrono::seconds(30)));
  // Stopped, so that no report is still on its way to an owner.
  delete m_exceptionThread;
  m_exceptionThread = nullptr;
  EXPECT_TRUE(m_owner.Calls().empty());
}

TEST_F(OrderThreadTest, ReportsArriveInOrderAlsoWithoutObject) {
  FIFO<TException>* exceptions = m_driver->GetExceptionTablePtr();
  ASSERT_EQ(exceptions->Push(static_cast<void*>(m_target), int32_t{-2001}), 0);
  ASSERT_EQ(exceptions->Push(static_cast<void*>(nullptr), int32_t{-5005}), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(2));
  const std::vector<CRecordingEngineCallback::TCall> calls = m_owner.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].object, m_target);
  EXPECT_EQ(calls[0].code, -2001);
  EXPECT_EQ(calls[1].object, nullptr);
  EXPECT_EQ(calls[1].code, -5005);
}

TEST_F(OrderThreadTest, AbortForgetsItsTargetSoNoResultIsReported) {
  EXPECT_EQ(m_orderThread->GDI_Abort(m_target), 0);
  EXPECT_EQ(m_control->callCount("GDI_Abort"), 1u);
  EXPECT_TRUE(ProtocolHas("GDI_Abort - Target - target - DriverId:")) << "the report before the call";
  EXPECT_FALSE(ProtocolHas("<Errorcodes>")) << "no report after it";
  EXPECT_EQ(Read(), 0);
  EXPECT_TRUE(ProtocolHas("<Errorcodes>")) << "a read reports its result";
}

TEST_F(OrderThreadTest, ThreadIsRegisteredWithTheAdapterWhileItRuns) {
  const uint32_t threadId = m_orderThread->GetThreadId();
  EXPECT_EQ(Read(), 0);  // the thread has passed its registration
  EXPECT_EQ(pa_testDriverRegistrations(FAKE_DRIVER, threadId), 1);
  ASSERT_TRUE(m_orderThread->StopAndWait(30000, nullptr, THREAD_EXIT_DESTROYED));
  EXPECT_EQ(pa_testDriverRegistrations(FAKE_DRIVER, threadId), 0);
}

TEST(OrderThreadWithoutLibrary, CallWithoutEntryPointsIsSkipped) {
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING("none"), true);
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->GetExceptionTablePtr()->Init(1, 1), 0);
  auto* thread = new CGDIORDERTHREAD(0, driver, 30000, driver->GetExceptionTablePtr(), &JobTable());
  ASSERT_TRUE(thread->Start());
  {
    CTarget target(driver);
    EXPECT_EQ(thread->GDI_Read(0, target.GetResultRef(), &target), COCODE_ENTRY_MISSING);
    EXPECT_EQ(thread->GDI_Write(0, target.GetResultRef(), &target), COCODE_ENTRY_MISSING);
  }
  delete thread;
  engine.DeleteGDIDriver(driver);
}

// ------------------------------------------------------------ loading

TEST(LoadDriverTest, EntryPointsAttachAndAlignment) {
  struct TCase {
    const char* title;
    const char* file;
    int16_t attachAnswer;
    bool callerAlignment;
    int16_t result;
    uint16_t alignment;
    TeAligmentSetting setting;
  };
  const TCase cases[] = {
      {"no GDI_Cancel", FAKE_DRIVER_NO_CANCEL, 0, false, COCODE_ENTRY_MISSING, 1, eAlignmentDefault},
      {"attach refuses", FAKE_DRIVER, -5, false, COCODE_ATTACH_REFUSED, 1, eAlignmentDefault},
      {"driver names 4", FAKE_DRIVER, 4, true, 0, 4, eAlignmentDriver},
      {"driver names none", FAKE_DRIVER, 0, true, 0, 8, eAlignmentCaller},
      {"Windows name", "GdiFakeDriver.dll", 2, false, 0, 2, eAlignmentDriver},
  };
  for (const TCase& c : cases) {
    const size_t protocolStart = ProtocolSize();
    SCOPED_TRACE(c.title);
    void* library = nullptr;
    const FAKE_DRIVER_CONTROL* control =
        Control(std::string(c.file) == FAKE_DRIVER_NO_CANCEL ? FAKE_DRIVER_NO_CANCEL : FAKE_DRIVER, library);
    ASSERT_NE(control, nullptr);
    control->reset();
    control->setAttachAnswer(c.attachAnswer);
    GDIENGINE engine;
    GDIDRIVER* driver = engine.CreateGDIDriver(STRING(c.file), true);
    ASSERT_NE(driver, nullptr);
    if (c.callerAlignment) {
      driver->SetDriverAlignment(8);
    }
    GDIERROR error{};
    EXPECT_EQ(driver->LoadDriver(&error), c.result);
    TeAligmentSetting setting = eAlignmentDefault;
    EXPECT_EQ(driver->GetDriverAlignment(setting), c.alignment);
    EXPECT_EQ(setting, c.setting);
    if (c.result == COCODE_ENTRY_MISSING) {
      EXPECT_NE(Text(driver->GetDebugName()).find(std::string("Load GDI_Cancel Error : ") + c.file),
                std::string::npos)
          << Text(driver->GetDebugName());
    }
    if (c.result == COCODE_ATTACH_REFUSED) {
      bool found = false;
      for (const std::string& line : ProtocolLinesSince(protocolStart)) {
        found = found || line.find("GDI_Attach returned with error (-5)") != std::string::npos;
      }
      EXPECT_TRUE(found);
      EXPECT_EQ(std::string(error.szText),
                std::string("GDI_Attach Error : ") + c.file + " : GDI_Attach returned with error (-5)");
    }
    if (c.result == 0) {
      EXPECT_TRUE(driver->AllEntryPointsBound());
      EXPECT_EQ(control->callCount("GDI_Attach"), 1u) << "the engine loaded the test's library";
    }
    engine.DeleteGDIDriver(driver);
    dlclose(library);
  }
}

TEST(LoadDriverTest, JobNumbersAreSharedByAllDriversAndNeverZero) {
  const uint32_t first = GDIDRIVER::NextJobNumber();
  const uint32_t second = GDIDRIVER::NextJobNumber();
  EXPECT_GE(first, 2u);
  EXPECT_EQ(second, first + 1);
}

}  // namespace
