// The shared xm control objects in process, on a Morvik virtual device that
// is not initiated: the inspection status built from codes and records and
// reported through the virtual device's report queue in the order it was
// queued, and the device state's information report switched on after an
// unreported change.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DITError.h"
#include "GDI_API4.h"
#include "ID5000_Device.h"
#include "ID5000_fnCS_InspStatus.h"
#include "MorvikIrSupport.h"
#include "MorvikTransportSupport.h"

namespace {

using morviktest::CTestIrAttribute;
using morviktest::CTestOwner;

// What pfnInfoReport received: the global object id and the report's bytes
// (the size registered for the id).
class ByteRecorder {
 public:
  // One recorder serves the whole process, because the callbacks given to GDI_Attach are plain
  // static functions and have no object to store into. Its contents therefore outlive a single
  // test.
  static ByteRecorder& Get() {
    static ByteRecorder recorder;
    return recorder;
  }
  static int16_t Complete(uint32_t, EXE_ERROR*) { return 0; }
  static int16_t Accept(uint32_t, void*) { return 0; }
  static int16_t Report(uint32_t globObjId, void* data) {
    ByteRecorder& r = Get();
    std::lock_guard<std::mutex> guard(r.m_Lock);
    // The callback is given no length, so the size is chosen by id: id 301 is read as a whole
    // tInspectionStatus, any other id as two bytes. An object registered here with another value
    // size needs its own branch.
    const size_t size = globObjId == kInspectionId ? sizeof(tInspectionStatus) : sizeof(int16_t);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied during the call, so a test can still examine them when the caller's
    // buffer is gone or has been reused.
    r.m_Reports.push_back({globObjId, std::vector<uint8_t>(bytes, bytes + size)});
    return 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Reports.clear();
  }
  // Returns copies in the order of arrival, so the caller can compare them without holding the
  // lock.
  std::vector<std::vector<uint8_t>> Of(uint32_t globObjId) {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<std::vector<uint8_t>> list;
    for (const auto& report : m_Reports) {
      if (report.first == globObjId) list.push_back(report.second);
    }
    return list;
  }

  static constexpr uint32_t kInspectionId = 301;
  static constexpr uint32_t kDeviceStateId = 302;

 private:
  std::mutex m_Lock;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_Reports;
};

// Needs at least sizeof(tInspectionStatus) bytes, which Report stores for kInspectionId. Copying
// avoids reading a byte buffer through a struct pointer.
tInspectionStatus StatusOf(const std::vector<uint8_t>& bytes) {
  tInspectionStatus status{};
  std::memcpy(&status, bytes.data(), sizeof(status));
  return status;
}

// Builds one inspection function on a virtual device, with its status object registered under the
// recorder's id. Report callbacks start switched off, so a test that expects reports must first
// call EnableCallbackInfoReport.
class XmControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ByteRecorder::Get().Clear();
    ASSERT_EQ(GDI_Attach(&ByteRecorder::Complete, &ByteRecorder::Accept, &ByteRecorder::Report), 0);
    m_VD = std::make_unique<morviktest::CTestXmVD>();
    m_VD->SetPhaseForTest(WORKING);
    // The driver's codes are described by its error object, which an
    // initiation would have given the virtual device.
    m_VD->SetErrorObject(&m_Error);
    m_Inspection = std::make_unique<CID5000_fnCS_Inspection>(m_VD.get());
    m_Inspection->SetErrorObject(&m_Error);
    ASSERT_EQ(m_Inspection->CreateFunction(nullptr, &m_Task, &m_Record), 0);
    m_Status = m_Inspection->getInspStatus();
    ASSERT_NE(m_Status, nullptr);
    // The id must be the one on which ByteRecorder::Report bases its size, otherwise only two
    // bytes of each status would be recorded.
    ASSERT_EQ(m_Status->Create(ByteRecorder::kInspectionId, &m_Task, &m_Record), 0);
    m_Owner = std::make_unique<CTestOwner>(m_VD.get());
    m_Cycle = std::make_unique<CTestIrAttribute>("measurementCycle", 11, m_Owner.get());
  }
  // The order matters: the queue is emptied while the virtual device and the status object still
  // exist. After that the attribute goes before its owner, and the virtual device goes last, since
  // the owner and the inspection were built with raw pointers to it.
  void TearDown() override {
    // Some tests end with statuses still queued; StatusesBuiltFromCodes leaves two.
    m_VD->getIrList().clearAndKill(&m_Task, &m_Record);
    m_Cycle.reset();
    m_Owner.reset();
    m_Inspection.reset();
    m_VD.reset();
    ResetGDIError(&m_Record);
  }
  // Reports what was queued, on this thread.
  void Drain() { ASSERT_EQ(m_VD->getIrList().startSync(&m_Task, &m_Record, false), 0); }

  // Declared before m_LogDir, whose initializer uses this path. Members are built in declaration
  // order and destroyed in reverse, so the variable's scope ends before the directory object does.
  gditest::CTempDir m_Dir{"gdi_xm_control_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  CDITError m_Error{nullptr, '@'};
  std::unique_ptr<morviktest::CTestXmVD> m_VD;
  std::unique_ptr<CID5000_fnCS_Inspection> m_Inspection;
  // Not owned: it comes from m_Inspection and must not be used after that is reset.
  CID9100_ARO_InspStatus* m_Status = nullptr;
  std::unique_ptr<CTestOwner> m_Owner;
  std::unique_ptr<CTestIrAttribute> m_Cycle;
  CCommTask m_Task{GDI_Execute_Call};
  EXE_ERROR m_Record{};
};

TEST_F(XmControlTest, StatusesBuiltFromCodes) {
  // A lost scope packet concerns the channel's measurement cycle; the
  // current clamp's events concern the channel as a whole and keep the
  // member id of the status before.
  ASSERT_EQ(m_Status->signalizeCode(XM_ERR_DATA_LOST, m_Cycle.get()), 0);
  tInspectionStatus status = m_Status->getValue();
  // The unary plus turns a narrow field into an int, so a failure prints a number rather than a
  // character.
  EXPECT_EQ(+status.kind, 0);
  EXPECT_EQ(+status.memberId, 11u);
  EXPECT_EQ(+status.qualifier, 4);
  EXPECT_EQ(+status.grade, 5200);
  EXPECT_EQ(+status.code, 17);
  EXPECT_EQ(+status.phase, 4);
  // Without a device object the virtual device knows no working link.
  EXPECT_EQ(+status.notConnected, 1);

  ASSERT_EQ(m_Status->signalizeCode(XM_ERR_SZ_OPEN, nullptr), 0);
  status = m_Status->getValue();
  EXPECT_EQ(+status.kind, 1);
  EXPECT_EQ(+status.qualifier, 0);
  EXPECT_EQ(+status.grade, 2);
  EXPECT_EQ(+status.code, 401);
  // The string is built with an explicit length, so all bytes of the field are compared and not
  // just those before the first zero.
  EXPECT_EQ(std::string(status.texts, sizeof(status.texts)), std::string(sizeof(status.texts), '\0'));
  EXPECT_EQ(+status.memberId, 11u);
  // getValue shows just the latest status, but both are still waiting, because nothing has drained
  // the queue.
  EXPECT_EQ(m_Status->getQueuedCount(), 2u);
}

TEST_F(XmControlTest, TwoQueuedStatusesAreReportedEachInItsOrder) {
  ASSERT_EQ(m_Status->EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
  ASSERT_EQ(m_Status->signalizeCode(XM_ERR_SZ_OPEN, nullptr), 0);
  ASSERT_EQ(m_Status->signalizeCode(XM_ERR_SZ_CLOSE, nullptr), 0);
  Drain();
  const auto reports = ByteRecorder::Get().Of(ByteRecorder::kInspectionId);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(+StatusOf(reports[0]).code, 401);
  EXPECT_EQ(+StatusOf(reports[1]).code, 402);
  EXPECT_EQ(m_Status->getQueuedCount(), 0u);
}

TEST_F(XmControlTest, AQueuedStatusWhileReportsAreOffIsDroppedNotDeliveredLater) {
  ASSERT_EQ(m_Status->signalizeCode(XM_ERR_SZ_OPEN, nullptr), 0);
  // Draining with reports off uses up the 401 status. Had it stayed queued, the second drain would
  // deliver two reports, 401 before 402.
  Drain();
  ASSERT_EQ(m_Status->EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
  ASSERT_EQ(m_Status->signalizeCode(XM_ERR_SZ_CLOSE, nullptr), 0);
  Drain();
  const auto reports = ByteRecorder::Get().Of(ByteRecorder::kInspectionId);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(+StatusOf(reports[0]).code, 402);
}

TEST_F(XmControlTest, SignalizeReportsTheRecordAtOnceWithItsTextsCut) {
  ASSERT_EQ(m_Status->EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
  struct Case {
    std::string list;      // the record's text list, its final empty text included
    std::string expected;  // the 128 bytes of texts
  };
  const std::string longText(150, 'x');
  // The lengths are given because the literals contain zeros, at which a plain conversion would
  // stop. Each expected value fills the 128 bytes: 9 + 119, 6 + 122, and 128 of the 150 letters.
  const std::vector<Case> cases = {
      {std::string("one\0two\0\0", 9), std::string("one\0two\0\0", 9) + std::string(119, '\0')},
      // An empty first text does not end the list.
      {std::string("\0two\0\0", 6), std::string("\0two\0\0", 6) + std::string(122, '\0')},
      // Longer lists are cut after 128 bytes, without their end.
      {longText + std::string("\0\0", 2), std::string(128, 'x')},
  };
  for (const Case& c : cases) {
    ByteRecorder::Get().Clear();
    // The record takes a pointer to writable characters, so each case gets its own copy, which
    // lives until the checks are done.
    std::vector<char> list(c.list.begin(), c.list.end());
    EXE_ERROR record{4, 5100, 7, list.data()};
    // No Drain follows: unlike signalizeCode, signalize has delivered the report by the time it
    // returns.
    ASSERT_EQ(m_Status->signalize(&m_Task, &record, nullptr), 0);
    const auto reports = ByteRecorder::Get().Of(ByteRecorder::kInspectionId);
    ASSERT_EQ(reports.size(), 1u);
    const tInspectionStatus status = StatusOf(reports[0]);
    EXPECT_EQ(+status.kind, 1);
    EXPECT_EQ(+status.grade, 5100);
    EXPECT_EQ(+status.code, 7);
    EXPECT_EQ(std::string(status.texts, sizeof(status.texts)), c.expected);
  }
  // Nothing to report without a record.
  ByteRecorder::Get().Clear();
  EXPECT_EQ(m_Status->signalize(&m_Task, nullptr, nullptr), 0);
  EXPECT_TRUE(ByteRecorder::Get().Of(ByteRecorder::kInspectionId).empty());
}

TEST_F(XmControlTest, SignalizeWhileReportsAreOffAnswersTheRefusal) {
  char list[] = {'a', '\0', '\0'};
  EXE_ERROR record{4, 5100, 7, list};
  // The caller learns of the refusal here, whereas signalizeCode answers 0 with reports off and
  // the status is lost at the drain.
  EXPECT_EQ(m_Status->signalize(&m_Task, &record, nullptr), GDIERROR_CALL_NOTRUN);
  EXPECT_TRUE(ByteRecorder::Get().Of(ByteRecorder::kInspectionId).empty());
}

TEST_F(XmControlTest, InspStatusCannotBeReadOrAccepted) {
  int16_t out = 0;
  CCommTask withOutput(GDI_Read_Call, 0, nullptr, &out);
  // The answer depends on the task: with an output pointer the call is not available, without one
  // it is not executable.
  EXPECT_EQ(m_Status->_ReadStateBegin(&withOutput, &m_Record), GDIERROR_CALL_NOTAVA);
  CCommTask without(GDI_Read_Call);
  EXPECT_EQ(m_Status->_ReadStateBegin(&without, &m_Record), GDIERROR_CALL_NOTEXE);
  EXPECT_EQ(m_Status->EnableCallbackAccept(1, &m_Task, &m_Record), XM_ERR_CS_ECB_NOTSUP);
  EXPECT_FALSE(m_Status->IsAcceptActive());
}

TEST_F(XmControlTest, SwitchingDeviceStateReportsOnDeliversAnUnreportedChangeOnceOnlyInWorking) {
  struct Case {
    int32_t phase;
    bool readFirst;
    size_t reports;
  };
  // An unread change is delivered in WORKING and also in REVISE; in PREPARATION and CHECK it is
  // not.
  const std::vector<Case> cases = {{WORKING, false, 1}, {REVISE, false, 1}, {WORKING, true, 0},
                                   {PREPARATION, false, 0}, {CHECK, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    ByteRecorder::Get().Clear();
    m_VD->SetPhaseForTest(c.phase);
    CID5000_Device device(m_VD.get());
    ASSERT_EQ(device.CreateFunction(nullptr, &m_Task, &m_Record), 0);
    morvik::CID5100_ARO_eDeviceState* state = device.getDeviceState();
    ASSERT_EQ(state->Create(ByteRecorder::kDeviceStateId, &m_Task, &m_Record), 0);
    // Reports are still off, so the change to XM_DEVICE_COMM_ERROR stays unreported. The null
    // shows that the changed flag is optional.
    ASSERT_EQ(state->setConnectionState(false, false, nullptr), 0);
    // Reading hands the new value to the client, so switching reports on afterwards has nothing
    // left to deliver.
    if (c.readFirst) {
      int16_t value = -1;
      CCommTask read(GDI_Read_Call, 0, nullptr, &value);
      bool more = false, report = false;
      ASSERT_EQ(state->_ReadStateResponse(&more, &report, &read, &m_Record), 0);
      EXPECT_EQ(value, XM_DEVICE_COMM_ERROR);
      EXPECT_TRUE(report);
    }
    ASSERT_EQ(state->EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
    const auto reports = ByteRecorder::Get().Of(ByteRecorder::kDeviceStateId);
    ASSERT_EQ(reports.size(), c.reports);
    if (c.reports == 1) {
      int16_t reported = -1;
      std::memcpy(&reported, reports[0].data(), sizeof(reported));
      EXPECT_EQ(reported, XM_DEVICE_COMM_ERROR);
    }
    // Switching again finds nothing new.
    ASSERT_EQ(state->EnableCallbackInfoReport(1, &m_Task, &m_Record), 0);
    // The recorder was not cleared in between, so an unchanged count means that the second switch
    // sent nothing.
    EXPECT_EQ(ByteRecorder::Get().Of(ByteRecorder::kDeviceStateId).size(), c.reports);
    ASSERT_EQ(device.KillFunction(&m_Task, &m_Record), 0);
  }
}

TEST_F(XmControlTest, WithoutADeviceObjectTheDeviceStateIsUnknownAndTheLinkDown) {
  int16_t state = -1;
  EXPECT_EQ(m_VD->getDeviceState(&state), GDIERROR_EXE_DE_FUNCID_UNDEF);
  // The starting value of -1 shows that the failed call leaves the output untouched.
  EXPECT_EQ(state, -1);
  EXPECT_FALSE(m_VD->getConnectionState());
  const tLogicalConnector* connector = nullptr;
  EXPECT_EQ(m_VD->getLogicalConnector("probe", &connector), GDIERROR_EXE_DE_FUNCID_UNDEF);
  EXPECT_EQ(m_VD->getChannelByName(&m_Task, &m_Record, "channel"), nullptr);
  EXPECT_EQ(m_VD->getChannelByName(&m_Task, &m_Record, nullptr), nullptr);
}

// The state combines an initiation state with the link: while the link is down, getState answers
// XM_DEVICE_COMM_ERROR, whatever initiation state is stored.
TEST_F(XmControlTest, DeviceStateTransitions) {
  CID5000_Device device(m_VD.get());
  ASSERT_EQ(device.CreateFunction(nullptr, &m_Task, &m_Record), 0);
  morvik::CID5100_ARO_eDeviceState* state = device.getDeviceState();
  EXPECT_EQ(state->getState(), XM_DEVICE_BASIC);
  bool changed = false;
  // A communication error is refused as an initiation state; it arises through setConnectionState.
  EXPECT_EQ(state->setInitState(XM_DEVICE_COMM_ERROR, false, &changed), XM_ERR_DENIED);
  EXPECT_EQ(state->getState(), XM_DEVICE_BASIC);
  ASSERT_EQ(state->setConnectionState(false, false, &changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(state->getState(), XM_DEVICE_COMM_ERROR);
  // READY is stored behind the lost link: changed is true although getState still answers
  // XM_DEVICE_COMM_ERROR. READY shows once the link is back.
  ASSERT_EQ(state->setInitState(XM_DEVICE_READY, false, &changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(state->getState(), XM_DEVICE_COMM_ERROR);
  ASSERT_EQ(state->setConnectionState(true, false, &changed), 0);
  EXPECT_EQ(state->getState(), XM_DEVICE_READY);
  ASSERT_EQ(device.KillFunction(&m_Task, &m_Record), 0);
}

}  // namespace
