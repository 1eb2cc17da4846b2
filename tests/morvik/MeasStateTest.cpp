// The measurement-state table of the xm virtual device and its listen
// timer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Connector.h"
#include "DITError.h"
#include "MorvikTransportSupport.h"

namespace {

// Checks how the virtual device moves between measurement states, how a failed channel query
// travels up through its callers, how sensor words behave under two threads, and how listen timers
// get their service handles. The base fixture supplies the task, the error record and the log
// search; a fresh device is made for each test after the base has been set up. Results are read
// from return codes, output arguments and log lines together.
class MorvikMeasStateTest : public morviktest::MorvikVDTest {
 protected:
  void SetUp() override {
    morviktest::MorvikVDTest::SetUp();
    m_VD = std::make_unique<morviktest::CTestXmVD>();
  }
};

TEST_F(MorvikMeasStateTest, TheTableOfStatesAndOperations) {
  // Each row gives a state and an operation, then the expected result and names. Besides forbidden
  // pairs, the table covers values outside the known ones: states 4 and 65535 get a name built
  // from the number, operation 10 is "unknown".
  struct Case {
    uint32_t state, operation;
    int16_t result;
    const char* operationName;
    const char* stateName;
    const char* next;
  } kCases[] = {
      {XM_MEAS_BASIC, XM_OP_GET_VALUE, XM_ERR_STATE, "getValue", "eBasic", "unknown"},
      {XM_MEAS_BASIC, XM_OP_PREPARE_STREAM, 0, "prepareForDataStream", "eBasic", "ePreparedForDataStream"},
      {XM_MEAS_BASIC, XM_OP_PREPARE_SINGLE, 0, "prepareForSingleData", "eBasic", "ePreparedForSingleData"},
      {XM_MEAS_BASIC, XM_OP_SET_COUPLING, 0, "setCoupling", "eBasic", "eBasic"},
      {XM_MEAS_PREPARED_STREAM, XM_OP_START, 0, "start", "ePreparedForDataStream", "eMeasuring"},
      {XM_MEAS_PREPARED_STREAM, XM_OP_FINISH, 0, "finish", "ePreparedForDataStream", "eBasic"},
      {XM_MEAS_PREPARED_SINGLE, XM_OP_GET_VALUE, 0, "getValue", "ePreparedForSingleData", "ePreparedForSingleData"},
      {XM_MEAS_MEASURING, XM_OP_STOP, 0, "stop", "eMeasuring", "ePreparedForDataStream"},
      {XM_MEAS_MEASURING, XM_OP_FINISH, XM_ERR_STATE, "finish", "eMeasuring", "unknown"},
      {4, XM_OP_SET_RANGE, XM_ERR_STATE, "setRange", "UNDEFINED_CHANNELSTATE[4]", "unknown"},
      {65535, XM_OP_START, XM_ERR_STATE, "start", "UNDEFINED_CHANNELSTATE[65535]", "unknown"},
      {XM_MEAS_BASIC, 10, XM_ERR_STATE, "unknown", "eBasic", "unknown"},
  };
  for (const Case& c : kCases) {
    // 99 is not a state, so finding it again after a refused operation proves that the output was
    // left untouched. Allowed operations are checked through the name of the new state.
    uint32_t next = 99;
    const char *operation = nullptr, *state = nullptr, *nextName = nullptr;
    EXPECT_EQ(m_VD->determineNewMeasState(c.state, c.operation, &next, &operation, &state, &nextName), c.result)
        << c.state << "/" << c.operation;
    EXPECT_STREQ(operation, c.operationName);
    EXPECT_STREQ(state, c.stateName);
    EXPECT_STREQ(nextName, c.next);
    if (c.result != 0) {
      EXPECT_EQ(next, 99u);
    }
  }
  EXPECT_TRUE(LogHas("operation 'getValue' not possible in measurement state 'eBasic' : abort"));
  EXPECT_TRUE(LogHas("operation 'setRange' not possible in global measurement state 'UNDEFINED_CHANNELSTATE[4]' : "
                     "abort (-32716)"));
}

// A failed query of the channels is logged and recorded with its code, and
// the lookups that rest on it fail with it.
TEST_F(MorvikMeasStateTest, AFailedQueryOfTheChannelsIsLoggedAndRecorded) {
  m_VD->FailChannelQuery(-40);
  // Starts with one null entry, so the empty vector afterwards shows that a failing call clears
  // what the caller passed in.
  std::vector<CFuncObject*> channels{nullptr};
  EXPECT_EQ(m_VD->getAllChannels(&m_Task, &m_Record, channels), -40);
  EXPECT_TRUE(channels.empty());
  EXPECT_EQ(m_Task.GetCode(), -40);
  EXPECT_TRUE(LogHas("::CVD5000_xm::getAllChannels : GetAllFuncObjects(eFOID5000_Channel) failed (-40) : abort (-40)"));
  std::vector<CDCD_ID5000_Channel*> onSocket;
  // The injected failure is still in force for this second query, and the code -40 comes through
  // the outer lookup unchanged.
  EXPECT_EQ(m_VD->getChannelsBySocket(&m_Task, &m_Record, "DSO1", onSocket, -1), -40);
  EXPECT_TRUE(LogHas("::CVD5000_xm::getChannelsBySocket : getAllChannels() failed (-40) : abort (-40)"));
}

// The listen pass writes the sensor words as the module reports sensors
// plugged in and out, while calls on the order thread read them.
TEST_F(MorvikMeasStateTest, SensorWordsAreWrittenAndReadOnTwoThreads) {
  constexpr int kRounds = 2000;
  // Set before the thread starts, so the reader can never meet a value other than 1 or 2.
  m_VD->SetSensorWord(7, 1);
  std::thread listen([&] {
    for (int round = 0; round < kRounds; ++round) {
      // The word alternates: round 0 writes 1, round 1 writes 2. The last round, 1999, is odd and
      // leaves 2, which the check after the join relies on.
      const std::vector<uint8_t> packet =
          morviktest::EventPacket(132, {1, 1, static_cast<uint16_t>(1 + round % 2)});
      m_VD->onOtherPacket(packet.data());
    }
  });
  CCommTask task(Placeholder_Call);
  for (int round = 0; round < kRounds; ++round) {
    int16_t socket = 0, sensor = 0;
    // EXPECT rather than ASSERT matters while the thread runs: an early return would destroy a
    // joinable std::thread, and that ends the process.
    EXPECT_EQ(m_VD->checkConnector(&task, nullptr, "DSO1", XM_QUANTITY_VOLTAGE, true, &socket, &sensor), 0);
    const uint16_t word = m_VD->getSensorWord(7);
    EXPECT_TRUE(word == 1 || word == 2) << word;
  }
  listen.join();
  EXPECT_EQ(m_VD->getSensorWord(7), 2);
}

}  // namespace

namespace {

// Listen timers of two virtual devices: the second finds handle 1 taken.
TEST_F(MorvikMeasStateTest, TwoVirtualDevicesListenWithServiceHandlesOneAndTwo) {
  morviktest::CTestXmVD second;
  // Both timers run at the same time, and the order of the starts decides the handles: this device
  // gets 1, the second one 2.
  ASSERT_EQ(m_VD->startListenTimer(&m_Task, &m_Record, 1000), 0);
  ASSERT_EQ(second.startListenTimer(&m_Task, &m_Record, 1000), 0);
  EXPECT_EQ(m_VD->getListenRecord().ServHandle, 1u);
  EXPECT_EQ(second.getListenRecord().ServHandle, 2u);
  EXPECT_NE(second.getListenRecord().TimerId, 0u);
  // The same span again keeps the timer.
  const uint32_t timer = m_VD->getListenRecord().TimerId;
  EXPECT_EQ(m_VD->startListenTimer(&m_Task, &m_Record, 1000), 0);
  EXPECT_EQ(m_VD->getListenRecord().TimerId, timer);
  // Both timers are stopped before their devices go out of scope at the end of the test.
  EXPECT_EQ(second.stopListenTimer(&m_Task, &m_Record), 0);
  EXPECT_EQ(m_VD->stopListenTimer(&m_Task, &m_Record), 0);
  EXPECT_EQ(m_VD->getListenRecord().TimerId, 0u);
}

}  // namespace
