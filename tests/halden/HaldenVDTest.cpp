// The xm virtual device: its creation in both modes, the global
// measurement states, the device events, the minimum run of a scope, the
// cable status, the calibration table and the data spread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "DITError.h"
#include "Device.h"
#include "GDIError.h"
#include "GDI_API4.h"
#include "HaldenVDFixture.h"
#include "ID5000_fnCS_InspStatus.h"
#include "Operation.h"

namespace haldentest {
namespace {

// The mode byte 0xFF appears in the device name as -1, its value as a signed byte, while 5 stays
// 5. Each case opens and closes its own virtual device, so neither mode leaves state for the
// other.
TEST_F(HaldenVDTest, TheModeByteChoosesSimulationOrDeviceAndNamesTheDevice) {
  struct Case {
    uint8_t mode;
    const char* deviceName;
    const char* modeText;
    bool usb;
  } kCases[] = {
      {0xFF, "Halden_Device@_-1", "!!! Simulation Mode (no device required)!!!", false},
      {5, "Halden_Device@_5", "--- Normal Mode (device required) ---", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The transfer count is taken before the opening because the records can already hold earlier
    // traffic. Comparing it afterwards shows whether Open reached the instrument: simulation must
    // leave it unchanged, device mode must raise it.
    const size_t transfers = m_Halden.Records().size();
    std::unique_ptr<CRecordingXmVD> vd = Open(c.mode);
    ASSERT_NE(vd->GetDevice(), nullptr);
    EXPECT_EQ(vd->GetDevice()->GetDeviceName(), c.deviceName);
    EXPECT_EQ(vd->isSimulation(), !c.usb);
    EXPECT_EQ(CountLog("[INFO ]", c.modeText), 1u);
    EXPECT_EQ(m_Halden.Records().size() > transfers, c.usb);
    Close(*vd);
    CloseLogs();
  }
}

TEST_F(HaldenVDTest, WithoutInitDataNothingIsMadeOrOpened) {
  CRecordingXmVD vd(m_Recorder);
  EXPECT_EQ(vd.GetDeviceName(nullptr), "");
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  EXPECT_EQ(vd.InitiateVD(nullptr, &task, &record), GDIERROR_CALL_NOTEXE);
  EXPECT_EQ(vd.GetDevice(), nullptr);
  // The pointer starts as a non-null dummy that is never dereferenced. Starting from null would
  // prove nothing, as the check below is that a refused CreateDevice itself writes null into the
  // caller's pointer.
  CDevice* device = reinterpret_cast<CDevice*>(&record);
  EXPECT_EQ(vd.CreateDevice(nullptr, "x", &device, &task, nullptr), GDIERROR_CALL_NOTEXE);
  EXPECT_EQ(device, nullptr);
  EXPECT_TRUE(m_Halden.Records().empty());
}

TEST_F(HaldenVDTest, ClassesAndTheirLimits) {
  CRecordingXmVD vd(m_Recorder);
  std::vector<uint32_t> classes;
  // The loop deliberately runs one step past the count: with four classes it asks for indexes 0 to
  // 4, and index 4 must answer 0 rather than a class.
  for (uint32_t i = 0; i <= vd.GetFuncObjectClassCount(); ++i) classes.push_back(vd.GetFuncObjectClass(i));
  EXPECT_EQ(classes, (std::vector<uint32_t>{5100, 5200, 9000, 9100, 0}));
  // 5100 once, 5200 without limit, 9100 unregistered.
  EXPECT_EQ(vd.CanCreateFuncObject(9100), 0);
  EXPECT_EQ(vd.CanCreateFuncObject(5200), 0);
  EXPECT_EQ(vd.CanCreateFuncObject(5100), 0);
  CCommTask task(Placeholder_Call);
  CFuncObject* object = nullptr;
  EXPECT_EQ(vd._CreateFuncObject(5300, nullptr, &object, &task, nullptr), GDIERROR_EXE_DE_FUNCID_UNDEF);
  EXPECT_EQ(object, nullptr);
  // The two control objects are built (the skeleton then refuses to create
  // them, see the driver tests).
  for (uint32_t id : {9000u, 9100u}) {
    // A successful call hands the new object to the caller, which deletes it at the end of each
    // round. Deleting it is needed here because the same pointer receives the next object.
    ASSERT_EQ(vd._CreateFuncObject(id, nullptr, &object, &task, nullptr), 0) << id;
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsFunctionClass(id));
    EXPECT_TRUE(object->IsNotCreatable());
    delete object;
  }
  EXPECT_EQ(vd._DeleteFuncObject(5300, &task, nullptr), GDIERROR_EXE_DE_FUNCID_UNDEF);
  // The delete call takes a class number, not an object, and answers 0 for each known class, even
  // for 5100 and 5200, of which this test has built none. Only the unknown 5300 above is refused.
  for (uint32_t id : {5100u, 5200u, 9000u, 9100u}) EXPECT_EQ(vd._DeleteFuncObject(id, &task, nullptr), 0);
}

// Checks all 40 pairs of state and operation, then one index beyond each end. For example state 3
// (eMeasuring) with operation 3 (stop) leads to ePreparedForDataStream, and stop is refused in the
// three other states.
TEST_F(HaldenVDTest, GlobalMeasurementStateTable) {
  // Row: the state; column: the operation; "-" not allowed.
  const char* const kTable[4][10] = {
      {"eBasic", "-", "-", "-", "-", "eBasic", "ePreparedForDataStream", "ePreparedForSingleData", "-", "eBasic"},
      {"-", "-", "eMeasuring", "-", "ePreparedForDataStream", "-", "-", "-", "eBasic", "-"},
      {"-", "ePreparedForSingleData", "-", "-", "ePreparedForSingleData", "-", "-", "-", "eBasic", "-"},
      {"-", "eMeasuring", "-", "ePreparedForDataStream", "-", "-", "-", "-", "-", "-"},
  };
  const char* const kStates[] = {"eBasic", "ePreparedForDataStream", "ePreparedForSingleData", "eMeasuring"};
  const char* const kOperations[] = {"setRange", "getValue", "start", "stop", "calibrate", "setFilter",
                                     "prepareForDataStream", "prepareForSingleData", "finish", "setCoupling"};
  CRecordingXmVD vd(m_Recorder);
  for (int32_t state = 0; state < 4; ++state) {
    for (int32_t operation = 0; operation < 10; ++operation) {
      SCOPED_TRACE(std::to_string(state) + "/" + std::to_string(operation));
      // The start value 99 is no state, so it shows whether the call wrote its output. A refused
      // operation in a known state must write -1, while the unknown state tested after the loops
      // must leave the 99 in place.
      int32_t next = 99;
      const char *op = nullptr, *current = nullptr, *nextName = nullptr;
      const int16_t r = vd.determineNewMeasState(state, operation, &next, &op, &current, &nextName);
      EXPECT_STREQ(op, kOperations[operation]);
      EXPECT_STREQ(current, kStates[state]);
      const std::string expected = kTable[state][operation];
      if (expected == "-") {
        EXPECT_EQ(r, HALDEN_ERR_STATE);
        EXPECT_EQ(next, -1);
        EXPECT_STREQ(nextName, "unknown");
      } else {
        EXPECT_EQ(r, 0);
        EXPECT_STREQ(nextName, expected.c_str());
        EXPECT_STREQ(CVD5000_xm::measStateName(next), expected.c_str());
      }
    }
  }
  int32_t next = 99;
  const char *op = nullptr, *current = nullptr, *nextName = nullptr;
  EXPECT_EQ(vd.determineNewMeasState(4, 0, &next, &op, &current, &nextName), HALDEN_ERR_STATE);
  EXPECT_EQ(next, 99);
  EXPECT_STREQ(current, "unknown");
  // State 0 is valid here and operation 10 is the first index past the table, so the refusal comes
  // from the operation alone and its name falls back to "unknown".
  EXPECT_EQ(vd.determineNewMeasState(0, 10, &next, &op, &current, &nextName), HALDEN_ERR_STATE);
  EXPECT_STREQ(op, "unknown");
  EXPECT_EQ(CountLogContaining("CVD5000_xm::determineNewMeasState : operation 'setRange' not possible in global "
                               "measurement state 'unknown' : abort (-32716)"),
            1u);
  // Of all the calls above, only the pair state 0 and operation 2 produces this text, so a second
  // line would mean that one refusal was logged twice.
  EXPECT_EQ(CountLogContaining("operation 'start' not possible in measurement state 'eBasic' : abort"), 1u);
}

TEST_F(HaldenVDTest, PushButtonAndConnectionMoveTheActivationStatus) {
  m_VD = Open(5);
  CStandInChannel* channel = AddChannel(*m_VD, "u", "URDI");
  EXPECT_EQ(m_VD->getActivationStatus(), eRunning);
  // Each press toggles between running and frozen, and the device passes the new status on to its
  // channels. The channel is therefore checked next to the device after both presses.
  Press();
  EXPECT_EQ(m_Recorder.Count("onTaster"), 1u);
  EXPECT_EQ(m_VD->getActivationStatus(), eFrozen);
  EXPECT_EQ(channel->m_Status, eFrozen);
  Press();
  EXPECT_EQ(m_VD->getActivationStatus(), eRunning);
  EXPECT_EQ(channel->m_Status, eRunning);

  // Connected again while connected: a warning, nothing changes.
  const std::string again = "CVD5000_xm::setDeviceStatus(Connected) : new connection state already registered : ignore";
  const size_t warnings = CountLog("[WARN ]", again);
  EXPECT_EQ(m_VD->setDeviceStatus(1), 0);
  EXPECT_EQ(CountLog("[WARN ]", again), warnings + 1);
  EXPECT_EQ(m_VD->getActivationStatus(), eRunning);

  // Unplugged: not connected, and a push button changes nothing.
  m_Halden.Unplug();
  // The unplugging is noticed on the listener's thread, so the test has to wait for the recorded
  // event before it reads any status. Reading at once could still find eRunning.
  ASSERT_TRUE(m_Recorder.WaitFor("setDeviceStatus(0)"));
  EXPECT_EQ(m_VD->getActivationStatus(), eNotConnected);
  EXPECT_EQ(channel->m_Status, eNotConnected);
  EXPECT_EQ(m_VD->onTaster(UsbDeviceState{}), 0);
  EXPECT_EQ(m_VD->getActivationStatus(), eNotConnected);

  // Replugged: frozen; the channel keeps its own view until it reads again.
  const size_t connections = m_Recorder.Count("setDeviceStatus(1)");
  // The number of connection events was taken before the replug, because earlier ones may already
  // be recorded. Waiting for one more makes sure that this replug is meant and not the opening.
  m_Halden.Replug();
  ASSERT_TRUE(m_Recorder.WaitFor("setDeviceStatus(1)", connections + 1));
  EXPECT_EQ(m_VD->getActivationStatus(), eFrozen);
  EXPECT_EQ(channel->m_Status, eNotConnected);
  // The listener has to settle before the channels go, since its event handling passes statuses on
  // to them.
  WaitForListener();
  DropChannels(*m_VD);
  Close(*m_VD);
}

// With auto-signal on, a set bit turns required into busy, and a cleared bit turns busy into ok. A
// cleared bit in the required state changes nothing, so ok is reached only through busy. With
// auto-signal off the bit has no effect.
TEST_F(HaldenVDTest, CalibrationBitDrivesTheCalibrationStatus) {
  struct Case {
    bool autoSignal;
    int32_t before;
    bool bit;
    int32_t after;
  } kCases[] = {
      {true, eCalRequired, true, eCalBusy},  {true, eCalBusy, false, eCalOk},
      {true, eCalRequired, false, eCalRequired}, {false, eCalRequired, true, eCalRequired},
      {false, eCalBusy, false, eCalBusy},
  };
  CRecordingXmVD vd(m_Recorder);
  CStandInChannel* channel = AddChannel(vd, "d", "DSO1");
  // Adding a channel to the device does not put it on the measurement list, and the calibration
  // status is passed along that list. Without this line the channel's state would not follow.
  vd.getMeasurementList().m_Channels.push_back(channel);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.before) + (c.bit ? " set" : " clear") + (c.autoSignal ? "" : " no auto-signal"));
    // Auto-signal is on while the start state is set and takes the case's own value only
    // afterwards. This way each case differs in what onCalib finds, not in how its start state was
    // reached.
    vd.setAutoSignal(true);
    vd.setCalibState(c.before);
    vd.setAutoSignal(c.autoSignal);
    UsbDeviceState state;
    state.m_bCAL = c.bit;
    EXPECT_EQ(vd.onCalib(state), 0);
    EXPECT_EQ(vd.getCalibrationStatus(), c.after);
    EXPECT_EQ(channel->m_Calib, c.after);
  }
  // The two lines come from the two cases without auto-signal. Both still return 0, as an ignored
  // bit counts as success.
  EXPECT_EQ(CountLog("[INFO ]", "CVD5000_xm::onCalib : auto-signal on all channels deactivated : abort with no error"),
            2u);
  DropChannels(vd);
}

// The three calls meet the conditions one after the other: no scope started, then a triggered
// scope, then an untriggered one. All return 0, so the caller can't tell an ignored loss from a
// reported one; only the log and the channel's record show it.
TEST_F(HaldenVDTest, DataLossIsReportedOnlyForARunningUntriggeredScope) {
  CRecordingXmVD vd(m_Recorder);
  CStandInChannel* channel = AddChannel(vd, "d", "DSO1");
  vd.getMeasurementList().m_Channels.push_back(channel);
  EXPECT_EQ(vd.onDataLost(UsbDeviceState{}), 0);
  EXPECT_EQ(CountLog("[WARN ]", "scope not active : ignore losing of data : ignore and return (0)"), 1u);
  vd.stampScopeStart();
  vd.getScopeTable().mode.meaMode = 2;
  EXPECT_EQ(vd.onDataLost(UsbDeviceState{}), 0);
  EXPECT_EQ(CountLog("[WARN ]", "triggered measurement : ignore losing of data : ignore and return (0)"), 1u);
  // This zero covers both calls so far. It has to be checked before the third call, which adds the
  // one expected report.
  EXPECT_EQ(channel->Recorder().Count("reportInspectionStatus(-32526)"), 0u);
  vd.getScopeTable().mode.meaMode = 0;
  vd.getMeasurementList().m_SeqNo = 12;
  EXPECT_EQ(vd.onDataLost(UsbDeviceState{}), 0);
  EXPECT_EQ(channel->Recorder().Count("reportInspectionStatus(-32526)"), 1u);
  EXPECT_EQ(CountLogContaining("data loss on non-triggered measurement (seq.no.=12) : signalizing on inspection status"),
            1u);
  DropChannels(vd);
}

// The wait is the rest of the minimum run: 100 - 30 = 70 ms after 30 ms, and nothing after 120 ms.
// The test clock is held, so the differences in the log are exact and don't depend on the
// machine's speed.
TEST_F(HaldenVDTest, AScopeRunsAtLeastOneHundredMillisecondsBeforeItsStop) {
  CRecordingXmVD vd(m_Recorder);
  vd.waitForStopPermission();  // no scope: nothing
  pa_testHoldTime(1);
  vd.stampScopeStart();
  pa_testAdvanceTime(30);
  vd.waitForStopPermission();
  EXPECT_EQ(CountLogContaining(": min.delay(100) : diff(30) : delay(70 ms)"), 1u);
  // A new stamp starts the second run from zero. Without it the 120 ms would be added to the time
  // of the first run and the logged difference would not be 120.
  vd.stampScopeStart();
  pa_testAdvanceTime(120);
  vd.waitForStopPermission();
  EXPECT_EQ(CountLogContaining(": min.delay(100) : diff(120) : no wait"), 1u);
  // The pattern begins with a colon and a space, so it does not match "min.delay(", which both log
  // lines contain. One hit therefore means that only the first run waited.
  EXPECT_EQ(CountLogContaining(": delay("), 1u);
}

// The first answer is kept and handed out again while it is young enough. At 600 ms the stored
// record is returned, at 1200 ms a second order goes to the instrument. The logged age of 1200 ms
// shows that the reuse at 600 ms did not renew the time stamp.
TEST_F(HaldenVDTest, CableStatusIsAskedForAtMostOnceASecond) {
  m_VD = Open(5);
  pa_testHoldTime(1);
  ZeCableInfo first{};
  ASSERT_EQ(m_VD->retrieveCableStatus(&first, true), 0);
  EXPECT_EQ(CableOrders(), 1u);
  EXPECT_EQ(first.field[8], 1u);
  EXPECT_NE(first.field[0], 0u);  // URDI plugged

  pa_testAdvanceTime(600);
  ZeCableInfo second{};
  ASSERT_EQ(m_VD->retrieveCableStatus(&second, true), 0);
  EXPECT_EQ(CableOrders(), 1u);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);

  pa_testAdvanceTime(600);
  ASSERT_EQ(m_VD->retrieveCableStatus(&second, true), 0);
  EXPECT_EQ(CableOrders(), 2u);
  EXPECT_EQ(CountLogContaining("last cable status request before 1200 ms : new request necessary"), 1u);

  // None while a scope runs, with or without the age check.
  m_VD->stampScopeStart();
  // Five seconds make the stored answer too old by far, so the age check alone would ask again.
  // That the count stays at 2 is due to the running scope.
  pa_testAdvanceTime(5000);
  ASSERT_EQ(m_VD->retrieveCableStatus(&second, false), 0);
  ASSERT_EQ(m_VD->retrieveCableStatus(&second, true), 0);
  EXPECT_EQ(CableOrders(), 2u);
  m_VD->clearScopeStart();

  // A missing cable clears its socket's field; other codes change nothing.
  CStandInChannel* urdi = AddChannel(*m_VD, "u", "URDI");
  CStandInChannel* dso = AddChannel(*m_VD, "d", "DSO1");
  // The function returns the code it was given, so a caller can pass its error through it. A code
  // that does not stand for a missing cable leaves the stored record and the channels untouched.
  EXPECT_EQ(m_VD->signalizeMissingCable(-32700), -32700);
  const ZeCableInfo unchanged = m_VD->getLastCableInfo();
  EXPECT_EQ(std::memcmp(&first, &unchanged, sizeof first), 0);
  EXPECT_EQ(m_VD->signalizeMissingCable(-32620), -32620);
  // The expectation is the earlier answer with one field cleared, and the whole record is
  // compared. This also catches a change to any other socket's field.
  ZeCableInfo expected = first;
  expected.field[0] = 0;
  const ZeCableInfo last = m_VD->getLastCableInfo();
  EXPECT_EQ(std::memcmp(&expected, &last, sizeof last), 0);
  // Only the channel on the socket concerned is disconnected, and it reports this once. The
  // channel on DSO1 keeps running although it belongs to the same device.
  EXPECT_EQ(urdi->m_Status, eNotConnected);
  EXPECT_EQ(urdi->Recorder().Count("reportActivationStatus"), 1u);
  EXPECT_EQ(dso->m_Status, eRunning);
  EXPECT_EQ(CountLogContaining("disconnect on 'URDI' detected : mapping to general error code to -32620 (no cable)"),
            1u);
  DropChannels(*m_VD);
  Close(*m_VD);
}

// The event lists are compared as a whole, so the order counts: the clamp channel renews its
// connector first and its range second. The sensor channel renews only the connector, and the
// voltage channel is left alone.
TEST_F(HaldenVDTest, ACableCheckRebindsClampAndSensorChannels) {
  m_VD = Open(5);
  CStandInChannel* clamp = AddChannel(*m_VD, "i", "SZ");
  CStandInChannel* sensor = AddChannel(*m_VD, "p", "T/D");
  CStandInChannel* voltage = AddChannel(*m_VD, "u", "URDI");
  ZeCableInfo info{};
  // The false skips the age check, so a recent stored answer would not keep this call from asking
  // the instrument.
  ASSERT_EQ(m_VD->retrieveCableStatus(&info, false), 0);
  EXPECT_EQ(clamp->Recorder().Events(), (std::vector<std::string>{"actualizeConnector", "actualizeSZRange"}));
  EXPECT_EQ(sensor->Recorder().Events(), (std::vector<std::string>{"actualizeConnector"}));
  EXPECT_TRUE(voltage->Recorder().Events().empty());
  DropChannels(*m_VD);
  Close(*m_VD);
}

// A URDI resistance setting of the lowest ranges, measured as single values.
ZEB_SIGNAL LowResistance(int32_t range) { return ZEB_SIGNAL{3, 23, range, 0, 0, 0}; }

// One device stores and the other asks, which works only because both see the same table. The hour
// is tested from both sides: after 3599 s the entry still counts, after 3601 s it has run out.
TEST_F(HaldenVDTest, ACalibrationHoldsForAnHourAndIsSharedByEveryVD) {
  CRecordingXmVD a(m_Recorder);
  CRecordingXmVD b(m_Recorder);
  pa_testHoldTime(1);
  // The table outlives the single device objects, so entries of earlier tests could still be in
  // it. It is emptied before the first question.
  ASSERT_TRUE(a.getCalibrationTable().clearAll());
  EXPECT_TRUE(b.getCalibrationTable().needsCalibration("URDI", 2, LowResistance(41)));
  ASSERT_TRUE(a.getCalibrationTable().remember("URDI", 2, LowResistance(41)));
  pa_testAdvanceTime(3599 * 1000);
  EXPECT_FALSE(b.getCalibrationTable().needsCalibration("URDI", 2, LowResistance(41)));
  pa_testAdvanceTime(2 * 1000);
  EXPECT_TRUE(b.getCalibrationTable().needsCalibration("URDI", 2, LowResistance(41)));
  // Opening the instrument forgets every calibration.
  ASSERT_TRUE(a.getCalibrationTable().remember("URDI", 2, LowResistance(41)));
  // With false the calibrations are kept, with true they are dropped, for the other device as
  // well. The false call comes first because nothing would be left to keep after the other one.
  EXPECT_EQ(b.resetConnectorSettings(false), 0);
  EXPECT_FALSE(a.getCalibrationTable().needsCalibration("URDI", 2, LowResistance(41)));
  EXPECT_EQ(b.resetConnectorSettings(true), 0);
  EXPECT_TRUE(a.getCalibrationTable().needsCalibration("URDI", 2, LowResistance(41)));
}

TEST_F(HaldenVDTest, WhichSettingsNeedACalibration) {
  CRecordingXmVD vd(m_Recorder);
  CCalibrationTable& table = vd.getCalibrationTable();
  pa_testHoldTime(1);
  ASSERT_TRUE(table.clearAll());
  // Stored now: a URDI range 40 single value, a clamp of type 1 on scope
  // index 2 and as single value (coupling 0).
  ASSERT_TRUE(table.remember("URDI", 2, LowResistance(40)));
  // In these clamp records the second number is the clamp type, the fourth the coupling and the
  // sixth the scope index. The cases below change them one at a time to show which of them select
  // a slot or decide on a match.
  ASSERT_TRUE(table.remember("SZ", 1, ZEB_SIGNAL{1, 1, 10, 0, 0, 2}));
  ASSERT_TRUE(table.remember("SZ", 2, ZEB_SIGNAL{1, 1, 10, 0, 0, 0}));
  EXPECT_FALSE(table.remember("URDI", 2, ZEB_SIGNAL{1, 23, 4, 0, 0, 0}));  // voltage: not kept
  EXPECT_FALSE(table.remember("DSO1", 2, ZEB_SIGNAL{1, 1, 4, 0, 0, 0}));
  // A result of false has two sources: a slot with a fresh matching entry, or a setting that the
  // table does not track at all. Range 41 belongs to the first kind, as it is covered by the
  // stored range 40; range 42, ground coupling and the unknown socket belong to the second.
  struct Case {
    const char* what;
    const char* socket;
    int32_t kind;
    ZEB_SIGNAL record;
    bool needed;
  } kCases[] = {
      {"URDI range 41 within the hour", "URDI", 2, LowResistance(41), false},
      {"URDI voltage is not tracked", "URDI", 2, ZEB_SIGNAL{1, 23, 4, 0, 0, 0}, false},
      {"URDI higher resistance range", "URDI", 2, LowResistance(42), false},
      {"no slot for kind 0", "URDI", 0, LowResistance(40), false},
      {"ground coupling", "URDI", 2, ZEB_SIGNAL{3, 23, 40, 5, 0, 0}, false},
      {"unknown socket", "DSO1", 2, LowResistance(40), false},
      {"URDI slot of another coupling is empty", "URDI", 2, ZEB_SIGNAL{3, 23, 40, 1, 0, 0}, true},
      {"clamp on the stored scope index", "SZ", 1, ZEB_SIGNAL{1, 1, 10, 0, 0, 2}, false},
      {"clamp on another scope index", "SZ", 1, ZEB_SIGNAL{1, 1, 10, 0, 0, 3}, true},
      {"clamp scope index out of range", "SZ", 3, ZEB_SIGNAL{1, 1, 10, 0, 0, 7}, false},
      {"same clamp type as single value", "SZ", 2, ZEB_SIGNAL{1, 1, 12, 0, 0, 0}, false},
      {"another clamp type", "SZ", 2, ZEB_SIGNAL{1, 2, 12, 0, 0, 0}, true},
      {"clamp with ground coupling", "SZ", 2, ZEB_SIGNAL{1, 1, 12, 5, 0, 0}, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(table.needsCalibration(c.socket, c.kind, c.record), c.needed) << c.what;
  }
  // The scope index moves: the stored one is cleared first.
  ASSERT_TRUE(table.remember("SZ", 1, ZEB_SIGNAL{1, 1, 10, 0, 0, 3}));
  EXPECT_FALSE(table.needsCalibration("SZ", 1, ZEB_SIGNAL{1, 1, 10, 0, 0, 3}));
  EXPECT_FALSE(table.clearScopeSlot("SZ", 5));
  // Clearing by scope index, forgetting one slot and forgetting a whole socket are tested in turn.
  // After each successful call the setting asked for before needs a calibration again. Forgetting
  // "SZ" also removes its single value entry, which clearing a scope index does not address.
  EXPECT_TRUE(table.clearScopeSlot("SZ", 3));
  EXPECT_TRUE(table.needsCalibration("SZ", 1, ZEB_SIGNAL{1, 1, 10, 0, 0, 3}));
  EXPECT_TRUE(table.forgetSlot("URDI", 2, LowResistance(40)));
  EXPECT_TRUE(table.needsCalibration("URDI", 2, LowResistance(40)));
  EXPECT_TRUE(table.forget("SZ"));
  EXPECT_TRUE(table.needsCalibration("SZ", 2, ZEB_SIGNAL{1, 1, 12, 0, 0, 0}));
  EXPECT_FALSE(table.forget("KV"));
}

TEST_F(HaldenVDTest, ASpreadPassTakesTheOldestCycleFirstAndStopsOnRequest) {
  CRecordingXmVD vd(m_Recorder);
  CStandInChannel* later = AddChannel(vd, "seven", "DSO1");
  CStandInChannel* earlier = AddChannel(vd, "five", "DSO2");
  // The channel with the higher cycle number stands first on the list. A pass that simply followed
  // the list would spread 7 before 5 and fail the check of the log order.
  vd.getMeasurementList().m_Channels = {later, earlier};
  later->Push(7);
  earlier->Push(5);
  EXPECT_EQ(vd._PACB_CyclicDataSpread(), 0);
  EXPECT_EQ(later->Queued() + earlier->Queued(), 0u);
  const long five = LogIndexOf("Information Report on 'five' is deactivated");
  const long seven = LogIndexOf("Information Report on 'seven' is deactivated");
  // The first line has to be found at all before the positions are compared. A negative index for
  // a missing line would otherwise count as coming first.
  ASSERT_GE(five, 0);
  EXPECT_GT(seven, five);

  later->Push(8);
  vd.requestMeasurementStop(true);
  EXPECT_EQ(vd._PACB_CyclicDataSpread(), 0);
  // The stop request is seen before the next cycle is taken, so cycle 8 stays in its queue. The
  // pass still returns 0, since a requested stop is no error.
  EXPECT_EQ(later->Queued(), 1u);
  EXPECT_EQ(CountLog("[INFO ]", "CVD5000_xm::_PACB_CyclicDataSpread : MeasStop-Request detected : abort with no error"),
            1u);
  DropChannels(vd);
}

// Each device has a timer of its own, and the timer callback is static and receives only a service
// handle. The two handles must differ, or the ticks of one device would serve the other's
// channels.
TEST_F(HaldenVDTest, TheSpreadTimersOfTwoVDsServeEachItsOwn) {
  CCommTask task(Placeholder_Call);
  CVD* made[2] = {};
  uint32_t handles[2] = {};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(GetVDControl().CreateVD(kHaldenXmModuleId, made[i], handles[i], &task, nullptr), 0);
  auto* a = dynamic_cast<CVD5000_xm*>(made[0]);
  auto* b = dynamic_cast<CVD5000_xm*>(made[1]);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->getServiceHandle(), b->getServiceHandle());
  CStandInChannel* channels[2] = {AddChannel(*a, "a", "DSO1"), AddChannel(*b, "b", "DSO1")};
  a->getMeasurementList().m_Channels = {channels[0]};
  b->getMeasurementList().m_Channels = {channels[1]};
  for (CStandInChannel* c : channels) {
    for (uint32_t s = 1; s <= 3; ++s) c->Push(s);
  }
  ASSERT_EQ(a->_PA_startCyclicDataSpread(5), 0);
  ASSERT_EQ(b->_PA_startCyclicDataSpread(5), 0);
  EXPECT_NE(a->getSpreadTimer(), 0u);
  EXPECT_NE(b->getSpreadTimer(), 0u);
  // A second start keeps the timer.
  const uint32_t timer = a->getSpreadTimer();
  ASSERT_EQ(a->_PA_startCyclicDataSpread(5), 0);
  EXPECT_EQ(a->getSpreadTimer(), timer);
  // The cycles are taken by the timers in the background, so the test waits until each channel has
  // lost all three. Stopping earlier could leave some of them queued.
  for (CStandInChannel* c : channels) ASSERT_TRUE(c->Recorder().WaitFor("dropHeadCycle", 3));
  for (CVD5000_xm* vd : {a, b}) {
    ASSERT_EQ(vd->_PA_stopCyclicDataSpread(), 0);
    EXPECT_EQ(vd->getSpreadTimer(), 0u);
    // A pass still running holds the mutex; none starts after the stop.
    CGDIMutexLock passOver(vd->getDestroyMutex());
    ASSERT_TRUE(passOver.IsTaken());
  }
  // Three lines for three cycles means that none was spread twice. The count is taken after both
  // timers have stopped, when no further pass can add a line.
  EXPECT_EQ(CountLogContaining("Information Report on 'a' is deactivated"), 3u);
  EXPECT_EQ(CountLogContaining("Information Report on 'b' is deactivated"), 3u);
  // A second stop is allowed and returns 0. The single log line also shows that the first stop of
  // either device did find its timer.
  EXPECT_EQ(a->_PA_stopCyclicDataSpread(), 0);
  EXPECT_EQ(CountLogContaining("Timer already deactivated : continue"), 1u);
  // The channels go before the devices, because they were made for these devices and stand on
  // their measurement lists.
  DropChannels(*a);
  DropChannels(*b);
  for (uint32_t handle : handles) EXPECT_EQ(GetVDControl().DeleteVD(handle, &task, nullptr), 0);
}

TEST_F(HaldenVDTest, ATickSpreadsCyclesQueuedAfterItsPassAndEndsOnStop) {
  CCommTask task(Placeholder_Call);
  CVD* made = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(GetVDControl().CreateVD(kHaldenXmModuleId, made, handle, &task, nullptr), 0);
  auto* vd = dynamic_cast<CVD5000_xm*>(made);
  ASSERT_NE(vd, nullptr);
  CStandInChannel* channel = AddChannel(*vd, "c", "DSO1");
  vd->getMeasurementList().m_Channels = {channel};
  // A period far longer than any wait here: every pass below comes from the
  // one tick this test runs itself.
  ASSERT_EQ(vd->_PA_startCyclicDataSpread(600000), 0);
  const uint32_t service = vd->getServiceHandle();
  for (int round = 0; round < 2; ++round) {
    channel->Push(1);
    // The tick needs its own thread because it does not return after its pass: it goes on waiting
    // for further cycles until a stop ends it. Called directly, it would block this test before
    // the second push.
    auto tick = std::async(std::launch::async, [&] { return CVD5000_xm::_PACB_Timer(service, nullptr); });
    // The recorder counts over both rounds, so the targets go on rising: 1 and 2 in the first
    // round, 3 and 4 in the second.
    ASSERT_TRUE(channel->Recorder().WaitFor("dropHeadCycle", 2 * round + 1));
    // Queued after the tick's pass: spread by the same tick.
    channel->Push(2);
    // The push only fills the channel's queue. This call tells the waiting tick that there is
    // something to fetch.
    vd->notifyCyclesQueued();
    ASSERT_TRUE(channel->Recorder().WaitFor("dropHeadCycle", 2 * round + 2));
    // The waiting tick ends with the measurement's stop, then with the
    // timer's.
    if (round == 0) {
      vd->requestMeasurementStop(true);
    } else {
      ASSERT_EQ(vd->_PA_stopCyclicDataSpread(), 0);
    }
    ASSERT_EQ(tick.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(tick.get(), 0);
    // The stop request stays set until it is withdrawn. Left in place after the first round, it
    // would end the second round's tick before it spread anything.
    vd->requestMeasurementStop(false);
  }
  EXPECT_EQ(CountLogContaining("Information Report on 'c' is deactivated"), 4u);
  DropChannels(*vd);
  EXPECT_EQ(GetVDControl().DeleteVD(handle, &task, nullptr), 0);
}

// What the coordinator's callbacks received: the inspection statuses.
struct CInspectionReports {
  // The callbacks are plain functions without a context, so the lock and the list have to be
  // static. They are made on first use, and each access to the list here happens under the lock.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<tInspectionStatus>& List() {
    static std::vector<tInspectionStatus> list;
    return list;
  }
  static int16_t Complete(uint32_t, EXE_ERROR*) { return 0; }
  static int16_t Accept(uint32_t, void*) { return 0; }
  // The status is copied out during the call, so nothing depends on how long the caller keeps its
  // data. The copy is made before the lock is taken, which keeps the locked part short.
  static int16_t Report(uint32_t, void* data) {
    tInspectionStatus status{};
    std::memcpy(&status, data, sizeof status);
    std::lock_guard<std::mutex> guard(Lock());
    List().push_back(status);
    return 0;
  }
};

TEST_F(HaldenVDTest, TheSharedControlLayerAnswersWithTheHaldenCodes) {
  {
    // The list is static and keeps what an earlier run reported, so it is emptied first. The block
    // ends the lock before the callbacks are attached, since Report takes the same lock.
    std::lock_guard<std::mutex> guard(CInspectionReports::Lock());
    CInspectionReports::List().clear();
  }
  ASSERT_EQ(GDI_Attach(&CInspectionReports::Complete, &CInspectionReports::Accept, &CInspectionReports::Report), 0);
  CRecordingXmVD vd(m_Recorder);
  CDITError error(nullptr, '@');
  vd.SetErrorObject(&error);
  vd.SetPhaseForTest(WORKING);
  CCommTask task(GDI_Execute_Call);
  EXE_ERROR record{};
  {
    CID5000_fnCS_Inspection inspection(&vd);
    inspection.SetErrorObject(&error);
    ASSERT_EQ(inspection.CreateFunction(nullptr, &task, &record), 0);
    CID9100_ARO_InspStatus* status = inspection.getInspStatus();
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->Create(301, &task, &record), 0);

    struct Case {
      const char* what;
      bool callbacks;
      uint32_t operation;
      tCallbackSwitch input;
      int16_t code;
    } kCases[] = {
        {"accept on InspStatus", true, kXmOpAccept, {1, 1}, -32456},
        {"report of no member", true, kXmOpInfReport, {5, 1}, -32461},
        {"report of InspStatus", true, kXmOpInfReport, {1, 1}, 0},
        {"accept without its callback", false, kXmOpAccept, {1, 1}, -32457},
        {"report without its callback", false, kXmOpInfReport, {1, 1}, -32458},
    };
    for (const Case& c : kCases) {
      // The callbacks are attached anew for each case, with null for those the case goes without.
      // The same accept input gives -32456 with the callback and -32457 without it, so a missing
      // callback is noticed before the member is judged.
      ASSERT_EQ(GDI_Attach(&CInspectionReports::Complete, c.callbacks ? &CInspectionReports::Accept : nullptr,
                           c.callbacks ? &CInspectionReports::Report : nullptr),
                0);
      tCallbackSwitch input = c.input;
      CCommTask call(GDI_Execute_Call, 0, &input);
      COperation* operation = inspection.GetOperation(c.operation);
      ASSERT_NE(operation, nullptr);
      EXPECT_EQ(operation->Prepare(&call, nullptr), c.code) << c.what;
    }
    ASSERT_EQ(GDI_Attach(&CInspectionReports::Complete, &CInspectionReports::Accept, &CInspectionReports::Report), 0);

    // A lost scope block reaches the coordinator at once, with the Halden
    // record of DATA_LOST, the phase and the closed instrument.
    ASSERT_EQ(status->signalizeCode(HALDEN_ERR_DATA_LOST, nullptr), 0);
    // The lock is taken only after signalizeCode, because Report needs it during that call. A
    // std::mutex can't be locked twice by one thread, so taking it earlier could block the test
    // forever.
    std::lock_guard<std::mutex> guard(CInspectionReports::Lock());
    ASSERT_EQ(CInspectionReports::List().size(), 1u);
    const tInspectionStatus reported = CInspectionReports::List().front();
    EXPECT_EQ(reported.kind, 1);
    EXPECT_EQ(reported.qualifier, 4);
    EXPECT_EQ(reported.grade, 5200);
    EXPECT_EQ(reported.code, 17);
    EXPECT_EQ(reported.phase, 4);
    EXPECT_EQ(reported.notConnected, 1);
    // Nothing may remain queued: the status was delivered directly, and a leftover entry would
    // mean a second report later.
    EXPECT_EQ(status->getQueuedCount(), 0u);
  }
  ResetGDIError(&record);
}

// The calibration status walks the measurement list while a measurement's
// setup replaces it (the listener's thread against the order thread): the
// walk takes the list as it stood and lets go of its lock, so a new list
// neither waits nor pulls the walk's channels away. The first channel's
// calibration state opens the window here.
class CListSwappingXmVD : public CRecordingXmVD {
 public:
  using CRecordingXmVD::CRecordingXmVD;
  using CVD5000_xm::setMeasurementChannels;
};

class CCalibratedChannel : public CStandInChannel {
 public:
  using CStandInChannel::CStandInChannel;
  int16_t setCalibState(int32_t status) override {
    // The hook is emptied before it is called, so it runs once, even if the called function were
    // to set this channel's state again. It runs before the state is stored, which places the
    // replacement in the middle of the walk.
    if (m_OnCalib) std::exchange(m_OnCalib, nullptr)();
    return CStandInChannel::setCalibState(status);
  }
  std::function<void()> m_OnCalib;
};

TEST_F(HaldenVDTest, TheCalibrationStatusReachesTheListItFoundWhileTheListIsReplaced) {
  CListSwappingXmVD vd(m_Recorder);
  std::vector<std::unique_ptr<CCalibratedChannel>> channels;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"})
    channels.push_back(std::make_unique<CCalibratedChannel>(&vd, name, "DSO1"));
  const std::vector<IXmChannel*> found{channels[0].get(), channels[1].get(), channels[2].get()};
  std::vector<IXmChannel*> next;
  for (size_t i = 3; i < channels.size(); ++i) next.push_back(channels[i].get());
  vd.setMeasurementChannels(found);
  // The list is replaced from inside the walk, on the same thread. This hits the critical moment
  // in each run, where two real threads would meet it only by chance.
  channels[0]->m_OnCalib = [&] { vd.setMeasurementChannels(next); };
  EXPECT_EQ(vd.setCalibState(eCalBusy), 0);
  for (size_t i = 0; i < channels.size(); ++i) {
    SCOPED_TRACE(i);
    // The first three channels were on the list when the walk began and become busy, although they
    // are no longer on it at the end. The other five came too late and keep their initial
    // eCalRequired.
    EXPECT_EQ(channels[i]->m_Calib, i < found.size() ? eCalBusy : eCalRequired);
  }
  EXPECT_EQ(vd.getMeasurementChannels(), next);
  // The channels are declared after the device and are therefore destroyed before it. The list
  // holds plain pointers to them, so it is emptied while they still exist.
  vd.getMeasurementList().reset();
}

}  // namespace
}  // namespace haldentest
