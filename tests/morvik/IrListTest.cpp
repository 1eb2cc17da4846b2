// The information-report queue of the xm virtual device: reports of
// pending values through the coordinator's callback, in the caller's thread
// and by a server on an LP timer of the platform adapter, stopping and
// destroying the queue while its server works.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GDI_API4.h"
#include "MorvikIrSupport.h"
#include "MorvikTransportSupport.h"
#include "PaTestControl.h"

namespace {

using morviktest::CTestIrAttribute;
using morviktest::CTestOwner;
using morviktest::ReportRecorder;

// Drives CIrList queues with test attributes whose values end up in the ReportRecorder callbacks.
// An attribute is pushed, the queue is drained either by startSync on the calling thread or by the
// server that startAsync sets going, and the recorder then shows which values came out. Signaled
// and Reported on the attributes, the timer record and the log lines show what happened inside. A
// server works beside the test thread, so tests wait for a marker value before they look at
// results, and clearAndKill comes before the attributes are destroyed.
class MorvikIrListTest : public ::testing::Test {
 protected:
  // Builds from the bottom up: the owner keeps to the device and the attributes to the owner by
  // raw pointer. The last number given to Make (101 to 103) is the one the recorder is asked for
  // later.
  void SetUp() override {
    ReportRecorder::Get().Clear();
    ASSERT_EQ(GDI_Attach(&ReportRecorder::Complete, &ReportRecorder::Accept, &ReportRecorder::Report), 0);
    m_VD = std::make_unique<morviktest::CTestXmVD>();
    m_VD->SetPhaseForTest(WORKING);
    m_Owner = std::make_unique<CTestOwner>(m_VD.get());
    m_Alpha = Make("alpha", 1, 101);
    m_Beta = Make("beta", 2, 102);
    m_Marker = Make("marker", 3, 103);
  }
  void TearDown() override {
    // A test that ends early on a failed ASSERT may leave the recorder holding the server inside
    // the callback. The hold is lifted first, since destroying a queue waits for its server.
    ReportRecorder::Get().Hold(false);
    // Stops the server and empties the device's queue while the attributes still exist. They then
    // go before their owner, and the owner before the device, in reverse of SetUp.
    m_VD->getIrList().clearAndKill(&m_Task, &m_Record);
    m_Alpha.reset();
    m_Beta.reset();
    m_Marker.reset();
    m_Owner.reset();
    m_VD.reset();
    ResetGDIError(&m_Record);
  }

  // Uses EXPECT because the ASSERT macros need a function returning void, so a failed Create still
  // hands the attribute back. With reports false the callback reports are left off.
  std::unique_ptr<CTestIrAttribute> Make(const char* name, uint32_t member, uint32_t glob, bool reports = true) {
    auto attribute = std::make_unique<CTestIrAttribute>(name, member, m_Owner.get());
    EXPECT_EQ(attribute->Create(glob, &m_Task, &m_Record), 0);
    if (reports) {
      EXPECT_EQ(attribute->EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
    }
    return attribute;
  }

  // A line counts when it holds both the label and the text. The file is read anew on each call,
  // so counts cover everything logged so far in the test.
  std::vector<std::string> Lines(const std::string& label, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : gditest::ReadLines(m_Dir.File("ZUV_Morvik_General.log"))) {
      if (line.find(label) != std::string::npos && line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // An empty label is found in any line, so this looks at the text alone, whichever object wrote
  // it.
  bool LogHas(const std::string& text) { return !Lines("", text).empty(); }

  gditest::CTempDir m_Dir{"gdi_morvik_ir_"};
  // Members are initialised in declaration order: the directory must exist before its path is used
  // here, and the variable is set before SetUp creates the device. Destruction runs the other way,
  // so the directory outlasts the device.
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  std::unique_ptr<morviktest::CTestXmVD> m_VD;
  std::unique_ptr<CTestOwner> m_Owner;
  std::unique_ptr<CTestIrAttribute> m_Alpha, m_Beta, m_Marker;
  CCommTask m_Task{GDI_Execute_Call};
  EXE_ERROR m_Record{};
};

// The object goes into the label, so that lines of one queue can be counted apart from those of
// another queue in the same log.
std::string Label(const void* object, const char* method) {
  return XmTraceLabel(object, "CIrList", method);
}

TEST_F(MorvikIrListTest, AnUnchangedValueIsReportedOnceHoweverOftenItIsQueued) {
  // A queue of the caller's own, drained on this thread.
  CIrList queue(m_VD.get());
  m_Alpha->Set(5);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Alpha.get()), 0);
  EXPECT_EQ(queue.startSync(&m_Task, &m_Record, false), 0);
  EXPECT_EQ(ReportRecorder::Get().ValuesOf(101), std::vector<int32_t>{5});
  EXPECT_EQ(m_Alpha->Reported(), 5);
  // The attribute was asked for all three entries although one report went out, so the comparison
  // with the last reported value happens while draining, not in push.
  EXPECT_EQ(m_Alpha->Signaled(), 3);
  EXPECT_EQ(queue.getEntryCount(), 0u);
  // Again, unchanged: nothing; changed: one more.
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Alpha.get()), 0);
  EXPECT_EQ(queue.startSync(&m_Task, &m_Record, false), 0);
  m_Alpha->Set(6);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Alpha.get()), 0);
  EXPECT_EQ(queue.startSync(&m_Task, &m_Record, false), 0);
  EXPECT_EQ(ReportRecorder::Get().ValuesOf(101), (std::vector<int32_t>{5, 6}));
}

TEST_F(MorvikIrListTest, TheServerOfTheVirtualDeviceReportsWhatWasQueuedBeforeItStarted) {
  CIrList& queue = m_VD->getIrList();
  m_Alpha->Set(7);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Alpha.get()), 0);
  m_Marker->Set(1);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Marker.get()), 0);
  // Four entries already wait here: alpha three times, then the marker. The server has to work off
  // this backlog without a further push to wake it.
  ASSERT_EQ(queue.startAsync(&m_Task, &m_Record), 0);
  // First in, first out: the marker comes after the three.
  ASSERT_TRUE(ReportRecorder::Get().WaitFor(103, 1));
  EXPECT_EQ(ReportRecorder::Get().ValuesOf(101), std::vector<int32_t>{7});
  // Pushed while the server runs.
  m_Beta->Set(3);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Beta.get()), 0);
  EXPECT_TRUE(ReportRecorder::Get().WaitFor(102, 3));
}

TEST_F(MorvikIrListTest, RemovedEntriesAreDroppedWithoutAskingTheAttribute) {
  CIrList queue(m_VD.get());
  m_Alpha->Set(1);
  m_Beta->Set(2);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Alpha.get()), 0);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Beta.get()), 0);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Alpha.get()), 0);
  // Entries are blanked rather than taken out: alpha, beta, alpha becomes empty, beta, empty. The
  // count therefore stays at 3 until the drain passes over the blanks and reports beta's 2.
  EXPECT_EQ(queue.remove(m_Alpha.get()), 0);
  EXPECT_EQ(queue.getEntryCount(), 3u);  // emptied in place
  EXPECT_EQ(Lines(Label(&queue, "remove"), "set to 0 in IR-List").size(), 2u);
  EXPECT_EQ(queue.startSync(&m_Task, &m_Record, false), 0);
  EXPECT_EQ(m_Alpha->Signaled(), 0);
  EXPECT_TRUE(ReportRecorder::Get().ValuesOf(101).empty());
  EXPECT_EQ(ReportRecorder::Get().ValuesOf(102), std::vector<int32_t>{2});
  // Null attributes are refused with a line and no failure.
  EXPECT_EQ(queue.push(&m_Task, &m_Record, nullptr), 0);
  EXPECT_EQ(queue.remove(nullptr), 0);
  EXPECT_EQ(queue.getEntryCount(), 0u);
  EXPECT_EQ(Lines(Label(&queue, "push"), "null object for Communication Object").size(), 1u);
}

TEST_F(MorvikIrListTest, ADeletedAttributeLeavesTheQueueOfItsVirtualDevice) {
  CIrList& queue = m_VD->getIrList();
  m_Alpha->Set(1);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Alpha.get()), 0);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Alpha.get()), 0);
  // Destroying the attribute must blank both of its entries in the device's queue, or the server
  // started below would follow pointers to a deleted object.
  m_Alpha.reset();
  EXPECT_EQ(Lines(Label(&queue, "remove"), "set to 0 in IR-List").size(), 2u);
  m_Marker->Set(4);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, m_Marker.get()), 0);
  ASSERT_EQ(queue.startAsync(&m_Task, &m_Record), 0);
  // The marker was queued behind the two blanked entries, so its arrival shows the server has
  // passed them and the check on 101 is final.
  ASSERT_TRUE(ReportRecorder::Get().WaitFor(103, 4));
  EXPECT_TRUE(ReportRecorder::Get().ValuesOf(101).empty());
}

TEST_F(MorvikIrListTest, ASynchronousDrainOfAnEmptyQueueReturnsAtOnce) {
  CIrList queue(m_VD.get());
  EXPECT_EQ(queue.startSync(&m_Task, &m_Record, false), 0);
  EXPECT_EQ(Lines(Label(&queue, "startSync"), "IR-queue is empty : abort synchron call with no error").size(), 1u);
  // A synchronous drain sets up no timer, so the id stays 0.
  EXPECT_EQ(queue.getTimerRecord().TimerId, 0u);
}

TEST_F(MorvikIrListTest, AValueNotReportedBecauseReportsAreOffBecomesTheReportedValue) {
  auto quiet = Make("quiet", 4, 104, false);
  CIrList queue(m_VD.get());
  quiet->Set(9);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, quiet.get()), 0);
  EXPECT_EQ(queue.startSync(&m_Task, &m_Record, false), 0);
  // The drain succeeds and 9 is stored as reported although no callback ran. That is why switching
  // reports on later sends nothing: 9 is compared with 9.
  EXPECT_EQ(quiet->Reported(), 9);
  EXPECT_EQ(Lines(XmTraceLabel(quiet.get(), "CCO_BaseIr", "sendNextInfReport"), "IsCallbackInfoReportAllowed()").size(),
            1u);
  // Switched on now, the unchanged value still goes nowhere.
  ASSERT_EQ(quiet->EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
  ASSERT_EQ(queue.push(&m_Task, &m_Record, quiet.get()), 0);
  EXPECT_EQ(queue.startSync(&m_Task, &m_Record, false), 0);
  EXPECT_TRUE(ReportRecorder::Get().ValuesOf(104).empty());
  EXPECT_EQ(quiet->Signaled(), 2);
  // Called directly: the refusal is the skeleton's.
  quiet->Set(10);
  ASSERT_EQ(quiet->EnableCallbackInfoReport(0, &m_Task, &m_Record), 0);
  // A direct call returns the refusal to its caller, whereas startSync above returned 0 in the
  // same situation. The value 10 is still taken as reported.
  EXPECT_EQ(quiet->sendNextInfReport(&m_Task, &m_Record), GDIERROR_CALL_NOTRUN);
  EXPECT_EQ(quiet->Reported(), 10);
}

TEST_F(MorvikIrListTest, StartingTwiceStartsOneTimer) {
  PA_TEST_LIVE_HANDLES before{};
  ASSERT_EQ(pa_testLiveHandles(&before), 0);
  CIrList& queue = m_VD->getIrList();
  ASSERT_EQ(queue.startAsync(&m_Task, &m_Record), 0);
  // A copy, not a reference, so the comparison after the second start is with the record as it was
  // after the first.
  const CEventListenerSpec first = queue.getTimerRecord();
  EXPECT_NE(first.TimerId, 0u);
  EXPECT_EQ(first.TimeSpan, 1u);
  ASSERT_EQ(queue.startAsync(&m_Task, &m_Record), 0);
  EXPECT_EQ(queue.getTimerRecord().TimerId, first.TimerId);
  PA_TEST_LIVE_HANDLES after{};
  ASSERT_EQ(pa_testLiveHandles(&after), 0);
  EXPECT_LE(after.timers, before.timers + 1);
  // A second start with the same span keeps the timer.
  EXPECT_EQ(queue.startIrTimer(&m_Task, &m_Record, 1), 0);
  // One line in total: it comes from the direct call just above, so the second startAsync did not
  // log it.
  EXPECT_EQ(Lines(Label(&queue, "startIrTimer"), "timer already activated").size(), 1u);
  EXPECT_EQ(queue.clearAndKill(&m_Task, &m_Record), 0);
  // A TimerId of 0 marks a queue without a timer, the same state as before the first start.
  EXPECT_EQ(queue.getTimerRecord().TimerId, 0u);
}

TEST_F(MorvikIrListTest, AnEleventhServerFindsNoFreeServiceHandle) {
  if (!gditest::IsChild()) {
    // The nine pauses between failed starts of each queue, 100 ms each, in
    // a tenth of the time.
    EXPECT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=10"}), 0);
    return;
  }
  std::vector<std::unique_ptr<CIrList>> queues;
  for (uint32_t i = 1; i <= 10; ++i) {
    queues.push_back(std::make_unique<CIrList>(m_VD.get()));
    ASSERT_EQ(queues.back()->startAsync(&m_Task, &m_Record), 0);
    // The expected handles run from 1 to 10, which needs a process where no other timer has taken
    // one. The child process provides that.
    EXPECT_EQ(queues.back()->getTimerRecord().ServHandle, i);
  }
  CIrList eleventh(m_VD.get());
  EXPECT_EQ(eleventh.startAsync(&m_Task, &m_Record), GDIERROR_EXE_RE_PROC_UNA);
  const std::vector<std::string> failures = Lines(Label(&eleventh, "startIrTimer"), "os_setLPTimer failed (-32738)");
  // Ten attempts fail, with a pause after each of the first nine: 900 ms in all, or 90 ms at the
  // scale of 10. ASSERT guards the indexing up to failures[9] below.
  ASSERT_EQ(failures.size(), 10u);
  for (size_t i = 0; i < 9; ++i) EXPECT_NE(failures[i].find("try again with increment"), std::string::npos);
  EXPECT_NE(failures[9].find("ServHandle=10 : abort"), std::string::npos);
  // The log keeps the adapter's code -32738, while the caller of startAsync gets
  // GDIERROR_EXE_RE_PROC_UNA.
  EXPECT_EQ(Lines(Label(&eleventh, "startAsync"), "startIrTimer failed (-32738) : abort").size(), 1u);
  EXPECT_EQ(eleventh.getTimerRecord().TimerId, 0u);
  for (auto& queue : queues) EXPECT_EQ(queue->clearAndKill(&m_Task, &m_Record), 0);
  queues.clear();
  EXPECT_FALSE(LogHas("and destroy VD"));
}

TEST_F(MorvikIrListTest, ClearAndKillStopsAWorkingServerAndTheQueueGoesAtOnce) {
  auto queue = std::make_unique<CIrList>(m_VD.get());
  // Both labels are built now because the log is read after the queue has been destroyed.
  const std::string serve = Label(queue.get(), "startSync");
  const std::string loop = Label(queue.get(), "irRequest");
  ASSERT_EQ(queue->startAsync(&m_Task, &m_Record), 0);
  // The server is held inside the coordinator's callback ...
  ReportRecorder::Get().Hold(true);
  m_Marker->Set(1);
  ASSERT_EQ(queue->push(&m_Task, &m_Record, m_Marker.get()), 0);
  // Once the server is inside the callback, the marker has left the queue. The five entries pushed
  // next are then exactly what clearAndKill finds.
  ASSERT_TRUE(ReportRecorder::Get().WaitInside());
  // ... while five more entries wait.
  for (int i = 0; i < 5; ++i) {
    m_Alpha->Set(10 + i);
    ASSERT_EQ(queue->push(&m_Task, &m_Record, m_Alpha.get()), 0);
  }
  // Returns while the server is still held, since this same thread lifts the hold further down. A
  // clearAndKill that waited for the server would hang here.
  EXPECT_EQ(queue->clearAndKill(&m_Task, &m_Record), 0);
  EXPECT_EQ(Lines(Label(queue.get(), "clearAndKill"), "remove 5 elements from list").size(), 1u);
  EXPECT_EQ(queue->getEntryCount(), 0u);
  // Must come before the reset: the destructor waits for a server that cannot leave the callback
  // while held.
  ReportRecorder::Get().Hold(false);
  queue.reset();  // waits for the server
  const std::vector<std::string> all = gditest::ReadLines(m_Dir.File("ZUV_Morvik_General.log"));
  // The size of the log stands for "not found", and std::min keeps the first match. The drain has
  // to notice the stop before the listening loop around it does.
  size_t stop = all.size(), listen = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].find(serve) != std::string::npos && all[i].find("stop request detected") != std::string::npos)
      stop = std::min(stop, i);
    if (all[i].find(loop) != std::string::npos && all[i].find("listen stop request detected") != std::string::npos)
      listen = std::min(listen, i);
  }
  ASSERT_LT(stop, all.size());
  ASSERT_LT(listen, all.size());
  EXPECT_LT(stop, listen);
  EXPECT_FALSE(LogHas("and destroy VD"));
  EXPECT_TRUE(ReportRecorder::Get().ValuesOf(101).empty());
}

TEST_F(MorvikIrListTest, StartPushStopAndDestroyTwoHundredTimes) {
  // The timer callback's log (and its mutex) lives from its first line on.
  ASSERT_EQ(CIrList::_PACB_IrRequest(0, nullptr), 0);
  PA_TEST_LIVE_HANDLES before{};
  ASSERT_EQ(pa_testLiveHandles(&before), 0);
  // Whether the value is reported before the stop depends on timing, so no reports are checked,
  // just clean returns and handle counts.
  for (int round = 0; round < 200; ++round) {
    auto queue = std::make_unique<CIrList>(m_VD.get());
    ASSERT_EQ(queue->startAsync(&m_Task, &m_Record), 0) << round;
    m_Alpha->Set(round);
    ASSERT_EQ(queue->push(&m_Task, &m_Record, m_Alpha.get()), 0);
    ASSERT_EQ(queue->clearAndKill(&m_Task, &m_Record), 0) << round;
    queue.reset();
  }
  PA_TEST_LIVE_HANDLES after{};
  ASSERT_EQ(pa_testLiveHandles(&after), 0);
  // Equality after 200 rounds: a single handle kept per round would show as a difference of 200.
  EXPECT_EQ(after.timers, before.timers);
  EXPECT_EQ(after.mutexes, before.mutexes);
  EXPECT_EQ(after.semaphores, before.semaphores);
  EXPECT_FALSE(LogHas("and destroy VD"));
}

TEST_F(MorvikIrListTest, ATickForAnUnknownServiceHandleIsIgnored) {
  if (!gditest::IsChild()) {
    // The callback's log opens with its first line, here in this test's
    // log directory.
    EXPECT_EQ(gditest::RunThisTestInChild({}), 0);
    return;
  }
  // The callback returns 0 even though no queue owns handle 4711; the log line is the sole trace
  // of the tick.
  EXPECT_EQ(CIrList::_PACB_IrRequest(4711, nullptr), 0);
  bool found = false;
  for (const std::string& line : gditest::ReadLines(m_Dir.File("DD_TD_Morvik_CALLBACK.log"))) {
    if (line.find("[LAY 2]") != std::string::npos &&
        line.find("CIrList::_PACB_IrRequest : Didn't find module for calling back with service handle 4711 : "
                  "ignore") != std::string::npos)
      found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
